#include "writers/math/mathml/tree.hpp"

#include "core/container/xml.hpp"

namespace velorin::writers::math::mathml {

namespace xml = core::container::xml;

Element& Element::attr(const char* key, std::string value) & {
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
    xml::escape_attribute(value, out);
    out += '"';
  }
  out += '>';
  if (has_lead) xml::escape_text(lead, out);
  for (const Node& child : children) {
    if (const Element* e = child.element()) {
      e->render(out);
    } else {
      xml::escape_text(*child.text(), out);
    }
  }
  out += "</";
  out += name;
  out += '>';
}

}  // namespace velorin::writers::math::mathml
