#include "core/container/xml.hpp"

#include "ast/unicode.hpp"

namespace velorin::core::container::xml {

bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

namespace {

// Copies runs that need no change in one piece; `attribute` selects the
// attribute table (quotes and whitespace controls escaped too).
void escape(std::string_view s, std::string& out, bool attribute) {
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
        case '"': rep = attribute ? "&quot;" : nullptr; break;
        case '\t': rep = attribute ? "&#9;" : nullptr; break;
        case '\n': rep = attribute ? "&#10;" : nullptr; break;
        case '\r': rep = attribute ? "&#13;" : nullptr; break;
        default: drop = b < 0x20; break;
      }
    } else {
      std::size_t j = i;
      char32_t c = unicode::decode_utf8(s, j);
      len = j - i;
      // Undecodable bytes come back as U+FFFD with length 1: drop them so the
      // output stays well-formed.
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

void indent(std::string& out, std::size_t depth) { out.append(depth * 2, ' '); }

}  // namespace

void escape_text(std::string_view text, std::string& out) { escape(text, out, false); }
void escape_attribute(std::string_view text, std::string& out) { escape(text, out, true); }

Element Element::attr(std::string name, std::string value) && {
  attrs_.emplace_back(std::move(name), std::move(value));
  return std::move(*this);
}

Element& Element::attr(std::string name, std::string value) & {
  attrs_.emplace_back(std::move(name), std::move(value));
  return *this;
}

Element Element::text(std::string_view text) && {
  push_text(text);
  return std::move(*this);
}

Element Element::child(Element child) && {
  push(std::move(child));
  return std::move(*this);
}

void Element::push(Element child) {
  Node n{Node::Kind::Element, {}, {}};
  n.element.push_back(std::move(child));
  children_.push_back(std::move(n));
}

void Element::push_text(std::string_view text) {
  children_.push_back(Node{Node::Kind::Text, std::string(text), {}});
}

void Element::push_raw(std::string_view markup) {
  children_.push_back(Node{Node::Kind::Raw, std::string(markup), {}});
}

std::optional<std::string> Element::last_child_element_name() const {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (it->kind == Node::Kind::Element) return it->element.front().name();
  return std::nullopt;
}

void Element::render_open_tag(std::string& out) const {
  out += '<';
  out += name_;
  for (const auto& [k, v] : attrs_) {
    out += ' ';
    out += k;
    out += "=\"";
    escape_attribute(v, out);
    out += '"';
  }
}

void Element::render_into(std::string& out) const {
  render_open_tag(out);
  if (children_.empty()) {
    out += " />";
    return;
  }
  out += '>';
  for (const auto& c : children_) {
    switch (c.kind) {
      case Node::Kind::Element: c.element.front().render_into(out); break;
      case Node::Kind::Text: escape_text(c.text, out); break;
      case Node::Kind::Raw: out += c.text; break;
    }
  }
  out += "</";
  out += name_;
  out += '>';
}

void Element::render_pretty(std::string& out, std::size_t depth) const {
  indent(out, depth);
  render_open_tag(out);
  if (children_.empty()) {
    out += " />";
    return;
  }
  bool all_text = true;
  for (const auto& c : children_) all_text &= c.kind == Node::Kind::Text;
  out += '>';
  if (all_text) {
    for (const auto& c : children_) escape_text(c.text, out);
  } else {
    out += '\n';
    for (const auto& c : children_) {
      switch (c.kind) {
        case Node::Kind::Element: c.element.front().render_pretty(out, depth + 1); break;
        case Node::Kind::Text:
          indent(out, depth + 1);
          escape_text(c.text, out);
          break;
        case Node::Kind::Raw:
          indent(out, depth + 1);
          out += c.text;
          break;
      }
      out += '\n';
    }
    indent(out, depth);
  }
  out += "</";
  out += name_;
  out += '>';
}

static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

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

}  // namespace velorin::core::container::xml
