#include "writers/math/mathml/tree.hpp"

#include "core/container/xml.hpp"

namespace velorin::writers::math::mathml {

namespace xml = core::container::xml;

namespace {

// Most text of a formula is a letter, a digit or an ASCII sign with nothing
// to escape: it is copied whole, and only the rest goes through the XML
// escaper (which also checks multibyte characters).
bool plain(std::string_view s, bool attribute) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || b == '&' || b == '<' || b == '>' || (attribute && b == '"')) return false;
  }
  return true;
}

void put_text(std::string_view s, std::string& out) {
  if (plain(s, false)) {
    out.append(s);
  } else {
    xml::escape_text(s, out);
  }
}

}  // namespace

Element& Element::attr(std::string_view key, std::string value) & {
  attributes.emplace_back(key, std::move(value));
  return *this;
}

Element& Element::text(std::string_view t) & {
  if (!has_lead && children.empty()) {
    lead = t;
    has_lead = true;
  } else {
    children.emplace_back(std::string(t));
  }
  return *this;
}

const std::string* Element::only_text() const {
  if (has_lead) return children.empty() ? &lead : nullptr;
  return children.size() == 1 ? children.front().text() : nullptr;
}

void Element::set_only_text(std::string t) {
  children.clear();
  lead = std::move(t);
  has_lead = true;
}

bool Element::has_attribute(std::string_view key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return true;
  return false;
}

void Element::render(std::string& out) const {
  out += '<';
  out += name;
  for (const auto& [key, value] : attributes) {
    out += ' ';
    out += key;
    out += "=\"";
    if (plain(value, true)) {
      out.append(value);
    } else {
      xml::escape_attribute(value, out);
    }
    out += '"';
  }
  out += '>';
  if (has_lead) put_text(lead, out);
  for (const Node& child : children) {
    if (const Element* e = child.element()) {
      e->render(out);
    } else {
      put_text(*child.text(), out);
    }
  }
  out += "</";
  out += name;
  out += '>';
}

}  // namespace velorin::writers::math::mathml
