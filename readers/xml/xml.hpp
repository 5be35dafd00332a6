// The forgiving XML parser of the package readers: one element tree from
// bytes in a single pass, qualified names kept as written, the five
// predefined entities and numeric references decoded, and never an error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velorin::readers::xml {

struct Node;

struct Element {
  std::string name;                                          // qualified, as written
  std::vector<std::pair<std::string, std::string>> attributes;  // source order, decoded
  std::vector<Node> children;

  Element() = default;
  explicit Element(std::string n) : name(std::move(n)) {}
  Element(const Element&);
  Element(Element&&) noexcept = default;
  Element& operator=(const Element&);
  Element& operator=(Element&&) noexcept;
  // Frees the subtree without recursion, however deep.
  ~Element();

  // First direct child element of this local name.
  const Element* child(std::string_view local) const;
  // First element below this one of this local name, depth-first in
  // document order; the element itself is not tested.
  const Element* descendant(std::string_view local) const;
  // Value of the first attribute of this local name, whatever its prefix.
  std::optional<std::string_view> attr(std::string_view local) const;
  // First attribute named exactly `qualified`, else the first of local name
  // `local`.
  std::optional<std::string_view> attr_qualified(std::string_view qualified, std::string_view local) const;
  // Appends every descendant text in document order, no separators.
  void collect_text(std::string& out) const;
  std::string text() const;
  // The child elements in order.
  std::vector<const Element*> elements() const;

  // The tree interface of the MathML converter.
  std::string_view local_name() const;
  std::vector<const Element*> element_children() const { return elements(); }
  std::optional<std::string> attribute(std::string_view local) const;
  std::string inner_text() const { return text(); }
  // The element's own text children, without descending.
  std::vector<std::string_view> direct_texts() const;
};

struct Node {
  std::variant<Element, std::string> value;  // an element or decoded text

  Node(Element e) : value(std::in_place_index<0>, std::move(e)) {}
  Node(std::string t) : value(std::in_place_index<1>, std::move(t)) {}

  const Element* element() const { return std::get_if<0>(&value); }
  Element* element() { return std::get_if<0>(&value); }
  const std::string* text() const { return std::get_if<1>(&value); }
};

// The document element of `input`, or none when it holds no element. At
// most `max_depth` elements are open at once, counting an implicit root, so
// the tree holds at most max_depth - 1 levels; deeper start tags give empty
// elements whose content goes to the innermost open one.
std::optional<Element> parse(std::string_view input, std::size_t max_depth);

// The part of a qualified name after its last ":".
std::string_view local_name(std::string_view qualified);

// bytes[begin, end) as text, or none when out of bounds or not UTF-8.
std::optional<std::string_view> slice_str(std::string_view bytes, std::size_t begin, std::size_t end);

}  // namespace velorin::readers::xml
