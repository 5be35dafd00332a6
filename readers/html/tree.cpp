#include "readers/html/tree.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_map>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/common/white_space.hpp"
#include "readers/common/tree_free.hpp"

namespace velorin::readers::html::tree {
namespace {


bool closes_paragraph(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "p",     "dl",      "h1",     "h2",     "h3",     "h4",         "h5",     "h6",    "hr",      "ol",
      "ul",    "div",     "nav",    "pre",    "form",   "main",       "menu",   "aside", "table",   "figure",
      "footer", "header", "address", "article", "details", "section", "fieldset", "blockquote", "figcaption",
  };
  static_assert(std::size(kNames) == 29);
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

// Whether a start tag named `tag` implies the end of the open element `open`.
// A list item or a term starts a block of its own, so it ends a paragraph
// left open before it, rather than nesting inside it.
bool implies_end(std::string_view tag, std::string_view open) {
  if (tag == "a") return open == "a";
  if (tag == "li") return open == "li" || open == "p";
  if (tag == "dt" || tag == "dd") return open == "dt" || open == "dd" || open == "p";
  if (tag == "tr") return open == "td" || open == "th" || open == "tr";
  if (tag == "td" || tag == "th") return open == "td" || open == "th";
  if (tag == "thead" || tag == "tbody" || tag == "tfoot")
    return open == "td" || open == "th" || open == "tr" || open == "thead" || open == "tbody" || open == "tfoot";
  if (tag == "option") return open == "option";
  // A heading left open ends where the next one starts.
  if (is_heading(tag) && is_heading(open)) return true;
  return open == "p" && closes_paragraph(tag);
}


// An "a" left open at the end that holds nothing but comments and blank text.
bool empty_anchor(const Element& e) {
  if (e.name != "a") return false;
  for (const Node& n : e.children) {
    if (n.comment()) continue;
    if (const Text* t = n.text(); t && white_space::is_white(t->text)) continue;
    return false;
  }
  return true;
}

// What may stand in a head; anything else ends a head left open.
bool head_content(std::string_view n) {
  static constexpr std::string_view kNames[] = {"base",   "link",  "meta",     "noscript",
                                                "script", "style", "template", "title"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

// Where the nearest open list item, term or definition, cell, row and
// table section stand on the stack of open elements (0: none), not looking
// past the list or table that holds them. Kept per open element, so that a
// new item or cell finds the one it ends in constant time.
struct Scope {
  std::uint32_t item = 0, term = 0, cell = 0, row = 0, section = 0;

  Scope enter(std::string_view n, std::uint32_t at) const {
    Scope s = *this;
    if (n == "table") return Scope{};
    if (n == "ul" || n == "ol" || n == "menu" || n == "dl") s.item = 0;
    if (n == "ul" || n == "ol" || n == "menu" || n == "dl") s.term = 0;
    if (n == "li") s.item = at;
    if (n == "dt" || n == "dd") s.term = at;
    if (n == "td" || n == "th") s.cell = at;
    if (n == "tr") s.row = at;
    if (n == "thead" || n == "tbody" || n == "tfoot") s.section = at;
    return s;
  }

  // The open element that a start tag named `n` ends, with everything
  // opened inside it: an item left open ends at the next item of its list,
  // a cell at the next cell or row, a row at the next row or section.
  std::uint32_t ended_by(std::string_view n) const {
    auto lowest = [](std::uint32_t a, std::uint32_t b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); };
    if (n == "li") return item;
    if (n == "dt" || n == "dd") return term;
    if (n == "td" || n == "th") return cell;
    if (n == "tr") return lowest(row, cell);
    if (n == "thead" || n == "tbody" || n == "tfoot") return lowest(section, lowest(row, cell));
    return 0;
  }
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

Element::Element(const Element& o)
    : name(o.name),
      attributes(o.attributes),
      void_element(o.void_element),
      closed(o.closed),
      stray_end(o.stray_end) {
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
  if (this != &o) {
    readers::free_children(children);
    name = std::move(o.name);
    attributes = std::move(o.attributes);
    children = std::move(o.children);
    void_element = o.void_element;
    closed = o.closed;
    stray_end = o.stray_end;
  }
  return *this;
}

Element::~Element() { readers::free_children(children); }

std::vector<const Element*> Element::element_children() const {
  std::vector<const Element*> out;
  for (const Node& n : children)
    if (const Element* e = n.element()) out.push_back(e);
  return out;
}

std::optional<std::string> Element::attribute(std::string_view n) const {
  if (auto v = attr_value(*this, n)) return std::string(*v);
  return std::nullopt;
}

std::string Element::inner_text() const { return collect_text(*this); }

std::vector<std::string_view> Element::direct_texts() const {
  std::vector<std::string_view> out;
  for (const Node& n : children)
    if (const Text* t = n.text()) out.push_back(t->text);
  return out;
}

bool is_void(std::string_view n) {
  static constexpr std::string_view kNames[] = {"area", "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

namespace {

// Builds the tree from the tokens as they come.
class Builder final : public tokenize::TokenSink {
 public:
  Builder() : open_(1), scopes_(1) {}

  void token(tokenize::Token&& token) override {
    if (auto* st = std::get_if<tokenize::StartTag>(&token)) start(*st);
    else if (auto* et = std::get_if<tokenize::EndTag>(&token)) end(*et);
    else if (auto* tx = std::get_if<tokenize::Text>(&token)) text(*tx);
    else if (auto* cm = std::get_if<tokenize::Comment>(&token)) open_.back().children.emplace_back(Comment{std::move(cm->text)});
  }

  std::vector<Node> finish() {
    while (open_.size() > 1) {
      if (empty_anchor(open_.back())) {
        open_.pop_back();
        scopes_.pop_back();
        continue;
      }
      pop(false);
    }
    return std::move(open_.front().children);
  }

  bool endnotes() const { return endnotes_; }

 private:
  void pop(bool closed) {
    Element done = std::move(open_.back());
    open_.pop_back();
    scopes_.pop_back();
    if (auto it = open_count_.find(std::string_view(done.name)); it != open_count_.end()) --it->second;
    done.closed = closed;
    open_.back().children.emplace_back(std::move(done));
  }

  // Pages often leave the head open: body content, non-blank text or the
  // body itself ends it, so that the page's content is not taken for head
  // matter.
  void leave_head() {
    if (open_.size() > 1 && open_.back().name == "head") pop(false);
  }

  void start(tokenize::StartTag& st) {
    if (!head_content(st.name)) leave_head();
    if (std::uint32_t at = scopes_.back().ended_by(st.name))
      while (open_.size() > at) pop(false);
    while (open_.size() > 1 && implies_end(st.name, open_.back().name)) pop(false);
    if (!endnotes_)
      for (const auto& [k, v] : st.attributes) endnotes_ = endnotes_ || (k == "role" && v == "doc-endnotes");
    Element el(std::move(st.name), std::move(st.attributes));
    if (st.self_closing) {
      el.closed = true;
      open_.back().children.emplace_back(std::move(el));
    } else if (is_void(el.name)) {
      el.void_element = true;
      el.closed = true;
      open_.back().children.emplace_back(std::move(el));
    } else {
      auto it = open_count_.find(std::string_view(el.name));
      if (it == open_count_.end()) it = open_count_.emplace(el.name, 0).first;
      ++it->second;
      scopes_.push_back(scopes_.back().enter(el.name, static_cast<std::uint32_t>(open_.size())));
      open_.push_back(std::move(el));
    }
  }

  void end(tokenize::EndTag& et) {
    if (is_void(et.name)) return;
    auto it = open_count_.find(std::string_view(et.name));
    if (it != open_count_.end() && it->second > 0) {
      while (open_.back().name != et.name) pop(false);
      pop(true);
    } else {
      Element marker(std::move(et.name), {});
      marker.closed = true;
      marker.stray_end = true;
      open_.back().children.emplace_back(std::move(marker));
    }
  }

  void text(tokenize::Text& tx) {
    if (!white_space::is_white(tx.text)) leave_head();
    open_.back().children.emplace_back(Text{std::move(tx.text)});
  }

  bool endnotes_ = false;      // an element has the role "doc-endnotes"
  std::vector<Element> open_;  // the root (no name) first
  std::vector<Scope> scopes_;
  // How many open elements (the root aside) carry each name, so that an end
  // tag learns whether it matches without scanning the stack.
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> open_count_;
};

}  // namespace

std::vector<Node> build_tree(std::vector<tokenize::Token> tokens) {
  Builder b;
  for (tokenize::Token& t : tokens) b.token(std::move(t));
  return b.finish();
}

std::vector<Node> parse(std::string_view text, bool* endnotes) {
  Builder b;
  tokenize::tokenize(text, b);
  if (endnotes) *endnotes = b.endnotes();
  return b.finish();
}

std::optional<std::string_view> attr_value(const Element& e, std::string_view name) {
  for (const auto& [k, v] : e.attributes)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

void gather_text(const std::vector<Node>& nodes, std::string& out, bool line_breaks) {
  // Document order with an explicit stack of positions: no recursion.
  std::vector<std::pair<const std::vector<Node>*, std::size_t>> stack;
  stack.emplace_back(&nodes, 0);
  while (!stack.empty()) {
    auto& [list, i] = stack.back();
    if (i >= list->size()) {
      stack.pop_back();
      continue;
    }
    const Node& n = (*list)[i++];
    if (const Text* t = n.text()) {
      out += t->text;
    } else if (const Element* e = n.element()) {
      if (line_breaks && e->name == "br") out += '\n';
      if (!e->children.empty()) stack.emplace_back(&e->children, 0);
    }
  }
}

std::string collect_text(const Element& e) {
  std::string out;
  gather_text(e.children, out);
  return out;
}

std::optional<std::string> style_property(std::string_view decl, std::string_view property) {
  auto trim = [](std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
  };
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::size_t start = 0;
  while (true) {
    std::size_t semi = decl.find(';', start);
    std::string_view piece = decl.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      std::string_view name = trim(piece.substr(0, colon));
      if (name.size() == property.size() &&
          std::equal(name.begin(), name.end(), property.begin(),
                     [&](char a, char b) { return lower(a) == lower(b); }))
        return std::string(trim(piece.substr(colon + 1)));
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return std::nullopt;
}

void escape_attribute(std::string& out, std::string_view v) {
  for (char c : v) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

std::string serialize_element(const Element& e) {
  std::string out = "<" + e.name;
  for (const auto& [k, v] : e.attributes) {
    out += ' ';
    out += k;
    out += "=\"";
    escape_attribute(out, v);
    out += '"';
  }
  out += '>';
  gather_text(e.children, out);
  out += "</";
  out += e.name;
  out += '>';
  return out;
}

}  // namespace velorin::readers::html::tree
