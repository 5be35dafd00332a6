// MathML element trees, written compact. Unlike the package writers' XML
// builder, an element without children keeps its end tag
// (<mspace width="1em"></mspace>): some formula consumers read the
// self-closing form badly.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velorin::writers::math::mathml {

struct Node;

struct Element {
  std::string_view name;  // a literal of the renderer
  std::vector<std::pair<std::string_view, std::string>> attributes;
  // The content: a text added first is kept here (token elements hold
  // nothing else), everything after it in `children`.
  std::string lead;
  bool has_lead = false;
  std::vector<Node> children;

  explicit Element(const char* n) : name(n) {}

  Element& attr(std::string_view key, std::string value) &;
  Element&& attr(std::string_view key, std::string value) && { return std::move(attr(key, std::move(value))); }
  Element& text(std::string_view t) &;
  Element&& text(std::string_view t) && { return std::move(text(t)); }
  Element& node(Node n) &;
  Element&& node(Node n) &&;

  bool is(std::string_view n) const { return name == n; }
  bool has_attribute(std::string_view key) const;
  // The text when the content is exactly one text, else null.
  const std::string* only_text() const;
  void set_only_text(std::string t);

  // Appends the element's XML text to out.
  void render(std::string& out) const;
};

// An element or a text (escaped when written).
struct Node {
  std::variant<Element, std::string> v;

  Node(Element e) : v(std::move(e)) {}
  // An element made in place, where moving a finished one would cost more.
  Node(std::in_place_type_t<Element>, const char* name) : v(std::in_place_type<Element>, name) {}
  explicit Node(std::string text) : v(std::move(text)) {}

  Element* element() { return std::get_if<Element>(&v); }
  const Element* element() const { return std::get_if<Element>(&v); }
  const std::string* text() const { return std::get_if<std::string>(&v); }
};

using Nodes = std::vector<Node>;

inline Element& Element::node(Node n) & {
  children.push_back(std::move(n));
  return *this;
}

inline Element&& Element::node(Node n) && { return std::move(node(std::move(n))); }

}  // namespace velorin::writers::math::mathml
