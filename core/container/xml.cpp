#include "core/container/xml.hpp"

#include <algorithm>
#include <cstring>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "core/tree_free.hpp"

namespace velorin::core::container::xml {

bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// Copies runs that need no change in one piece. Compiled once for each
// choice of escapes, so the common ones test no flags byte by byte.
template <bool Quote, bool Controls, bool DropInvalid>
void escape_with(std::string_view s, std::string& out) {
  std::size_t run = 0, i = 0;
  auto flush = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    const char* rep = nullptr;
    std::size_t len = 1;
    bool drop = false;
    if (b < 0x80) {
      switch (b) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = Quote ? "&quot;" : nullptr; break;
        case '\t': rep = Controls ? "&#9;" : nullptr; break;
        case '\n': rep = Controls ? "&#10;" : nullptr; break;
        case '\r': rep = Controls ? "&#13;" : nullptr; break;
        default: drop = DropInvalid && b < 0x20; break;
      }
    } else if (DropInvalid) {
      std::size_t j = i;
      char32_t c = unicode::decode_utf8(s, j);
      len = j - i;
      // Undecodable bytes come back as U+FFFD with length 1.
      drop = !is_xml_char(c) || (c == unicode::kReplacement && len == 1);
    }
    if (rep || drop) {
      flush(i);
      if (rep) out += rep;
      run = i + len;
    }
    i += len;
  }
  flush(s.size());
}

template <bool Quote, bool Controls>
void escape_drop(std::string_view s, std::string& out, bool drop_invalid) {
  if (drop_invalid) return escape_with<Quote, Controls, true>(s, out);
  escape_with<Quote, Controls, false>(s, out);
}

}  // namespace

void escape(std::string_view s, std::string& out, Escapes escapes) {
  if (escapes.quote) {
    if (escapes.controls) return escape_drop<true, true>(s, out, escapes.drop_invalid);
    return escape_drop<true, false>(s, out, escapes.drop_invalid);
  }
  if (escapes.controls) return escape_drop<false, true>(s, out, escapes.drop_invalid);
  escape_drop<false, false>(s, out, escapes.drop_invalid);
}

void escape_text(std::string_view text, std::string& out) { escape_with<false, false, true>(text, out); }
void escape_attribute(std::string_view text, std::string& out) { escape_with<true, true, true>(text, out); }

std::string_view local_name(std::string_view qualified) {
  std::size_t c = qualified.rfind(':');
  return c == std::string_view::npos ? qualified : qualified.substr(c + 1);
}

namespace {

// Visits the nodes below `root` in document order (a node before its
// children) with an explicit stack, until `visit` returns false.
template <class F>
void preorder(const Element& root, F&& visit) {
  std::vector<std::pair<const Element*, std::size_t>> stack;
  stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    auto& [el, i] = stack.back();
    if (i >= el->children.size()) {
      stack.pop_back();
      continue;
    }
    const Node& n = el->children[i++];
    if (!visit(n)) return;
    if (const Element* e = n.element(); e && !e->children.empty()) stack.emplace_back(e, 0);
  }
}

// Where freeing hands over from recursion to the work list of
// free_children. Most trees built here (a formula, a paragraph's runs) are
// a few levels deep and are freed by plain recursion, without the work
// list's allocations; a deeper subtree still leaves the call stack alone.
constexpr int kRecursiveFreeDepth = 16;

void release(Nodes& children, int depth = 0) {
  if (depth >= kRecursiveFreeDepth) return free_children(children);
  for (Node& n : children)
    if (Element* e = n.element(); e && !e->children.empty()) release(e->children, depth + 1);
  children.clear();
}

}  // namespace

// ------------------------------------------------------------- lifetime

Element::Element(const Element& o) : name(o.name), attributes(o.attributes), lead(o.lead) {
  // Copying recurses once per level; deep trees continue on a fresh stack.
  core::stack::ensure_writer_stack([&] { children = o.children; });
}

Element& Element::operator=(const Element& o) {
  if (this != &o) {
    Element copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Element& Element::operator=(Element&& o) noexcept {
  if (this == &o) return *this;
  // `o` may lie inside the old content: take it before freeing that.
  Nodes old;
  if (!children.empty()) old = std::move(children);
  name = std::move(o.name);
  attributes = std::move(o.attributes);
  lead = std::move(o.lead);
  children = std::move(o.children);
  if (!old.empty()) release(old);
  return *this;
}

Node::Node(const Node& o) : kind_(o.kind_) {
  if (kind_ == Kind::Element) {
    new (&element_) Element(o.element_);
  } else {
    new (&text_) std::string(o.text_);
  }
}

Node& Node::operator=(Node&& o) noexcept {
  if (this == &o) return *this;
  if (kind_ == Kind::Element && o.kind_ == Kind::Element) {
    element_ = std::move(o.element_);
    return *this;
  }
  // `o` may lie inside this node's element: take it before freeing that.
  Node moved(std::move(o));
  destroy();
  kind_ = moved.kind_;
  take(std::move(moved));
  return *this;
}

Node& Node::operator=(const Node& o) {
  if (this != &o) *this = Node(o);
  return *this;
}

void Element::release_children() { release(children); }

// ------------------------------------------------------------- building

Element& Element::attr(Name key, std::string value) & {
  // Elements with attributes mostly have one or two: room for both at once.
  if (attributes.capacity() == 0) attributes.reserve(2);
  attributes.emplace_back(std::move(key), std::move(value));
  return *this;
}

Element& Element::text(std::string_view t) & {
  if (empty() && in_lead(t)) {
    lead.assign(t);
  } else {
    children.emplace_back(std::in_place_type<std::string>, t);
  }
  return *this;
}

void Element::push(Element c) { children.emplace_back(std::move(c)); }
void Element::push_raw(std::string_view markup) { children.emplace_back(Raw{std::string(markup)}); }

// -------------------------------------------------------------- reading

bool Element::has_attribute(std::string_view qualified) const {
  for (const auto& [k, v] : attributes)
    if (k == qualified) return true;
  return false;
}

const Element* Element::child(std::string_view local) const {
  for (const Node& n : children)
    if (const Element* e = n.element(); e && xml::local_name(e->name) == local) return e;
  return nullptr;
}

const Element* Element::descendant(std::string_view local) const {
  const Element* found = nullptr;
  preorder(*this, [&](const Node& n) {
    const Element* e = n.element();
    if (e && xml::local_name(e->name) == local) found = e;
    return found == nullptr;
  });
  return found;
}

std::optional<std::string_view> Element::attribute(std::string_view local) const {
  for (const auto& [k, v] : attributes)
    if (xml::local_name(k) == local) return std::string_view(v);
  return std::nullopt;
}

std::optional<std::string_view> Element::attribute(std::string_view qualified, std::string_view local) const {
  for (const auto& [k, v] : attributes)
    if (k == qualified) return std::string_view(v);
  return attribute(local);
}

std::string_view Element::local_name() const { return xml::local_name(name); }

void Element::collect_text(std::string& out) const {
  out += lead.view();
  preorder(*this, [&](const Node& n) {
    if (const std::string* t = n.text()) {
      out += *t;
    } else if (const Element* e = n.element()) {
      out += e->lead.view();  // before the element's children, which come next
    }
    return true;
  });
}

std::string Element::inner_text() const {
  std::string out;
  collect_text(out);
  return out;
}

std::vector<const Element*> Element::element_children() const {
  std::vector<const Element*> out;
  for (const Node& n : children)
    if (const Element* e = n.element()) out.push_back(e);
  return out;
}

std::vector<std::string_view> Element::direct_texts() const {
  std::vector<std::string_view> out;
  if (!lead.empty()) out.push_back(lead.view());
  for (const Node& n : children)
    if (const std::string* t = n.text()) out.push_back(*t);
  return out;
}

std::optional<std::string_view> Element::only_text() const {
  if (!lead.empty()) return children.empty() ? std::optional<std::string_view>(lead.view()) : std::nullopt;
  const std::string* t = children.size() == 1 ? children.front().text() : nullptr;
  return t ? std::optional<std::string_view>(*t) : std::nullopt;
}

void Element::set_only_text(std::string t) {
  release(children);
  if (in_lead(t)) {
    lead.assign(t);
  } else {
    lead.assign({});
    children.emplace_back(std::move(t));
  }
}

std::optional<std::string_view> Element::last_child_element_name() const {
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (const Element* e = it->element()) return e->name.view();
  return std::nullopt;
}

// -------------------------------------------------------------- writing

namespace {

// Most texts and values (a letter, a word, an identifier) have nothing to
// escape: they are copied whole, and only the rest goes through the escaper
// (which also checks multibyte characters).
bool plain(std::string_view s, bool attribute) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || (attribute && b == '"')) return false;
  }
  return true;
}

// Writes into room made ahead in the string through a pointer: a formula
// is mostly short tag names and one-character texts, where appending each
// piece to the string would cost more than the bytes themselves. The room
// grows with what this sink wrote, not with the string, so many small
// renderings into one long string stay linear.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), base_(out.size()) {
    out_.resize(base_ + 64);
    p_ = out_.data() + base_;
    end_ = out_.data() + out_.size();
  }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { out_.resize(static_cast<std::size_t>(p_ - out_.data())); }

  void put(char c) {
    need(1);
    *p_++ = c;
  }
  void put(std::string_view s) {
    const std::size_t n = s.size();
    need(n);
    copy(p_, s.data(), n);
    p_ += n;
  }
  void escaped(std::string_view s, bool attribute) {
    if (plain(s, attribute)) return put(s);
    scratch_.clear();
    if (attribute) {
      escape_attribute(s, scratch_);
    } else {
      escape_text(s, scratch_);
    }
    put(scratch_);
  }

 private:
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
  }
  void grow(std::size_t n) {
    const auto used = static_cast<std::size_t>(p_ - out_.data());
    out_.resize(used + std::max(n, std::max<std::size_t>(64, used - base_)));
    p_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  // Short copies with fixed-size moves, which compile to plain loads and
  // stores; only long ones call the library.
  static void copy(char* to, const char* from, std::size_t n) {
    if (n >= 8) {
      if (n > 16) {
        std::memcpy(to, from, n);
        return;
      }
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else if (n > 0) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    }
  }

  std::string& out_;
  std::size_t base_;
  char* p_ = nullptr;
  char* end_ = nullptr;
  std::string scratch_;
};

void open_tag(const Element& e, Sink& out) {
  out.put('<');
  out.put(e.name);
  for (const auto& [key, value] : e.attributes) {
    out.put(' ');
    out.put(key);
    out.put("=\"");
    out.escaped(value, true);
    out.put('"');
  }
}

void render(const Element& e, Sink& out, Empty empty) {
  open_tag(e, out);
  if (e.empty() && empty == Empty::SelfClosing) {
    out.put(" />");
    return;
  }
  out.put('>');
  if (!e.lead.empty()) out.escaped(e.lead.view(), false);
  for (const Node& c : e.children) {
    if (const Element* el = c.element()) {
      render(*el, out, empty);
    } else if (const std::string* t = c.text()) {
      out.escaped(*t, false);
    } else {
      out.put(*c.raw());
    }
  }
  out.put("</");
  out.put(e.name);
  out.put('>');
}

void indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

}  // namespace

void Element::render_open_tag(std::string& out) const {
  out += '<';
  out += name;
  for (const auto& [k, v] : attributes) {
    out += ' ';
    out += k;
    out += "=\"";
    escape_attribute(v, out);
    out += '"';
  }
}

void Element::render_into(std::string& out, Empty empty) const {
  Sink sink(out);
  render(*this, sink, empty);
}

void Element::render_pretty(std::string& out, std::size_t depth) const {
  indent(out, depth);
  render_open_tag(out);
  if (empty()) {
    out += " />";
    return;
  }
  bool all_text = true;
  for (const auto& c : children) all_text &= c.text() != nullptr;
  out += '>';
  if (all_text) {
    escape_text(lead.view(), out);
    for (const auto& c : children) escape_text(*c.text(), out);
  } else {
    out += '\n';
    if (!lead.empty()) {
      indent(out, depth + 1);
      escape_text(lead.view(), out);
      out += '\n';
    }
    for (const auto& c : children) {
      if (const Element* e = c.element()) {
        e->render_pretty(out, depth + 1);
      } else {
        indent(out, depth + 1);
        if (const std::string* t = c.text()) {
          escape_text(*t, out);
        } else {
          out += *c.raw();
        }
      }
      out += '\n';
    }
    indent(out, depth);
  }
  out += "</";
  out += name;
  out += '>';
}

std::string Element::render_document() const {
  std::string out(kDeclaration);
  render_into(out);
  return out;
}

std::string Element::render_document_pretty() const {
  std::string out(kDeclaration);
  render_pretty(out, 0);
  out += '\n';
  return out;
}

// ------------------------------------------------------------ streaming

OpenElement::OpenElement(std::string& out, const Element& element, Empty empty)
    : OpenElement(out, nullptr, element, empty) {}

OpenElement::OpenElement(OpenElement& parent, const Element& element)
    : OpenElement(parent.take(), &parent, element, parent.empty_) {
  parent.last_ = element.name;
  parent.has_last_ = true;
  parent.child_open_ = true;
}

OpenElement::OpenElement(std::string& out, OpenElement* parent, const Element& element, Empty empty)
    : out_(out), parent_(parent), name_(element.name), empty_(empty) {
  {
    Sink sink(out_);
    open_tag(element, sink);
  }
  // Content given with the open tag is written as if pushed.
  if (!element.lead.empty()) {
    out_ += '>';
    tag_open_ = false;
    escape_text(element.lead.view(), out_);
  }
  for (const Node& c : element.children) {
    if (const Element* el = c.element()) {
      push(*el);
    } else if (const std::string* t = c.text()) {
      text(*t);
    } else {
      push_raw(*c.raw());
    }
  }
}

std::string& OpenElement::take() {
  // Misuse would write markup out of order: refuse it rather than write a
  // malformed part.
  if (closed_ || child_open_) throw std::logic_error("xml: writing into an element that is closed or has a child open");
  if (tag_open_) {
    out_ += '>';
    tag_open_ = false;
  }
  ++count_;
  return out_;
}

void OpenElement::push(const Element& child) {
  child.render_into(take(), empty_);
  last_ = child.name;
  has_last_ = true;
}

void OpenElement::push_raw(std::string_view markup) { take() += markup; }

void OpenElement::text(std::string_view t) { escape_text(t, take()); }

void OpenElement::close() {
  if (closed_ || child_open_) throw std::logic_error("xml: closing an element that is closed or has a child open");
  if (tag_open_ && empty_ == Empty::SelfClosing) {
    out_ += " />";
  } else {
    if (tag_open_) out_ += '>';
    out_ += "</";
    out_ += name_.view();
    out_ += '>';
  }
  tag_open_ = false;
  closed_ = true;
  if (parent_) parent_->child_open_ = false;
}

}  // namespace velorin::core::container::xml
