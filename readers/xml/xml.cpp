#include "readers/xml/xml.hpp"

#include <cstring>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/common/tree_free.hpp"
#include "readers/xml/entities.hpp"

namespace velorin::readers::xml {
namespace {

inline bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }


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

std::size_t find_from(std::string_view s, std::size_t from, std::string_view what) {
  if (from > s.size()) return std::string_view::npos;
  return s.find(what, from);
}

std::size_t find_byte(std::string_view s, std::size_t from, char c) {
  if (from >= s.size()) return std::string_view::npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : std::string_view::npos;
}

}  // namespace

Element::Element(const Element& o) : name(o.name), attributes(o.attributes) {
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
  }
  return *this;
}

Element::~Element() { readers::free_children(children); }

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

std::optional<std::string_view> Element::attr(std::string_view local) const {
  for (const auto& [k, v] : attributes)
    if (xml::local_name(k) == local) return std::string_view(v);
  return std::nullopt;
}

std::optional<std::string_view> Element::attr_qualified(std::string_view qualified, std::string_view local) const {
  for (const auto& [k, v] : attributes)
    if (k == qualified) return std::string_view(v);
  return attr(local);
}

void Element::collect_text(std::string& out) const {
  preorder(*this, [&](const Node& n) {
    if (const std::string* t = n.text()) out += *t;
    return true;
  });
}

std::string Element::text() const {
  std::string out;
  collect_text(out);
  return out;
}

std::vector<const Element*> Element::elements() const {
  std::vector<const Element*> out;
  for (const Node& n : children)
    if (const Element* e = n.element()) out.push_back(e);
  return out;
}

std::string_view Element::local_name() const { return xml::local_name(name); }

std::optional<std::string> Element::attribute(std::string_view local) const {
  if (auto v = attr(local)) return std::string(*v);
  return std::nullopt;
}

std::string_view local_name(std::string_view qualified) {
  std::size_t c = qualified.rfind(':');
  return c == std::string_view::npos ? qualified : qualified.substr(c + 1);
}

std::optional<std::string_view> slice_str(std::string_view bytes, std::size_t begin, std::size_t end) {
  if (begin > end || end > bytes.size()) return std::nullopt;
  std::string_view s = bytes.substr(begin, end - begin);
  if (!unicode::is_valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<Element> parse(std::string_view in, std::size_t max_depth) {
  if (in.size() >= 3 && static_cast<unsigned char>(in[0]) == 0xEF && static_cast<unsigned char>(in[1]) == 0xBB &&
      static_cast<unsigned char>(in[2]) == 0xBF)
    in.remove_prefix(3);
  const std::size_t n = in.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };

  std::vector<Element> open;
  open.emplace_back();
  auto close_top = [&] {
    Element done = std::move(open.back());
    open.pop_back();
    open.back().children.emplace_back(std::move(done));
  };

  std::size_t p = 0;
  while (p < n) {
    if (in[p] != '<') {
      std::size_t q = find_byte(in, p, '<');
      if (q == std::string_view::npos) q = n;
      std::string_view run = in.substr(p, q - p);
      if (unicode::is_valid_utf8(run)) open.back().children.emplace_back(xml_entities::decode_entities(run));
      p = q;
      continue;
    }
    std::string_view rest = in.substr(p);
    if (rest.starts_with("<!--")) {
      if (n - (p + 4) < 3) break;
      std::size_t q = find_from(in, p + 4, "-->");
      if (q == std::string_view::npos) break;
      p = q + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      std::size_t b = p + 9;
      std::size_t q = find_from(in, b, "]]>");
      std::size_t e = q == std::string_view::npos ? n : q;
      std::string_view content = in.substr(b, e - b);
      if (unicode::is_valid_utf8(content)) open.back().children.emplace_back(std::string(content));
      p = q == std::string_view::npos ? n : q + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      std::size_t q = find_byte(in, p + 2, '>');
      if (q == std::string_view::npos) break;
      p = q + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      std::size_t q = find_byte(in, p + 2, '>');
      p = q == std::string_view::npos ? n : q + 1;
      if (open.size() > 1) close_top();
      continue;
    }

    // A start tag.
    std::size_t s = p + 1;
    std::size_t e = s;
    while (e < n && !is_space(at(e)) && in[e] != '/' && in[e] != '>') ++e;
    Element el;
    std::string_view nm = in.substr(s, e - s);
    if (unicode::is_valid_utf8(nm)) el.name.assign(nm);
    bool self_closing = false;
    p = e;
    while (p < n) {
      unsigned char c = at(p);
      if (is_space(c)) {
        ++p;
      } else if (c == '/') {
        self_closing = true;
        ++p;
      } else if (c == '>') {
        ++p;
        break;
      } else {
        std::size_t ns = p;
        while (p < n && !is_space(at(p)) && in[p] != '/' && in[p] != '=' && in[p] != '>') ++p;
        std::string_view an = in.substr(ns, p - ns);
        while (p < n && is_space(at(p))) ++p;
        std::string value;
        if (p < n && in[p] == '=') {
          ++p;
          while (p < n && is_space(at(p))) ++p;
          if (p < n && (in[p] == '"' || in[p] == '\'')) {
            char quote = in[p];
            std::size_t vs = p + 1;
            std::size_t ve = find_byte(in, vs, quote);
            if (ve == std::string_view::npos) ve = n;
            std::string_view raw = in.substr(vs, ve - vs);
            if (unicode::is_valid_utf8(raw)) value = xml_entities::decode_entities(raw);
            p = ve < n ? ve + 1 : n;
          }
        }
        if (!an.empty() && unicode::is_valid_utf8(an)) el.attributes.emplace_back(std::string(an), std::move(value));
      }
    }
    if (self_closing || open.size() >= max_depth) {
      open.back().children.emplace_back(std::move(el));
    } else {
      open.push_back(std::move(el));
    }
  }
  while (open.size() > 1) close_top();

  Element& root = open.front();
  for (Node& node : root.children)
    if (Element* e = node.element()) return std::optional<Element>(std::move(*e));
  return std::nullopt;
}

}  // namespace velorin::readers::xml

namespace velorin::readers::xml {

std::vector<std::string_view> Element::direct_texts() const {
  std::vector<std::string_view> out;
  for (const Node& n : children)
    if (const std::string* t = n.text()) out.push_back(*t);
  return out;
}

}  // namespace velorin::readers::xml
