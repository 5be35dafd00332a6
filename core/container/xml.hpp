// The one XML element tree of the library: the package readers parse into
// it, the package writers and the MathML renderer build and write it. Also
// the XML escaper that every XML and HTML writer shares.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velorin::core::container::xml {

bool is_xml_char(char32_t c);

// What the escaper turns into references besides "&", "<" and ">".
struct Escapes {
  bool quote = false;     // '"' as &quot; (attribute values)
  bool controls = false;  // tab, line feed and carriage return as &#9; &#10; &#13; (attribute values)
  // Characters XML cannot hold (other control characters, U+FFFE/U+FFFF,
  // undecodable bytes) left out, so the output stays well-formed.
  bool drop_invalid = true;
};

void escape(std::string_view text, std::string& out, Escapes escapes);
// Text content: invalid characters left out.
void escape_text(std::string_view text, std::string& out);
// Attribute values: quotes and whitespace controls escaped too.
void escape_attribute(std::string_view text, std::string& out);

struct Node;

// Markup copied through as it stands when written.
struct Raw {
  std::string markup;
};

// How an element without children is written.
enum class Empty : unsigned char {
  SelfClosing,  // <x />
  EndTag,       // <x></x>: some formula consumers read the short form badly
};

struct Element {
  std::string name;                                             // qualified, as written
  std::vector<std::pair<std::string, std::string>> attributes;  // source order, decoded
  // The content: `lead`, a text the builders keep in the element when it
  // comes first (a token such as <mi>x</mi> or <w:t>word</w:t> then needs no
  // child node), followed by `children`. Empty when there is no such text;
  // the parser leaves it empty and keeps every text as a child node.
  std::string lead;
  std::vector<Node> children;

  Element() = default;
  explicit Element(std::string n) : name(std::move(n)) {}
  explicit Element(const char* n) : name(n) {}
  Element(const Element&);
  Element(Element&&) noexcept = default;
  Element& operator=(const Element&);
  Element& operator=(Element&&) noexcept;
  // Frees the subtree without deep recursion, however deep. Inline for the
  // many elements left empty (moved from, or tokens of one text).
  ~Element() {
    if (!children.empty()) release_children();
  }

  // --- building
  Element& attr(std::string key, std::string value) &;
  Element&& attr(std::string key, std::string value) && { return std::move(attr(std::move(key), std::move(value))); }
  Element& text(std::string_view t) &;
  Element&& text(std::string_view t) && { return std::move(text(t)); }
  Element&& child(Element c) && {
    push(std::move(c));
    return std::move(*this);
  }
  Element& node(Node n) &;
  Element&& node(Node n) &&;
  void push(Element c);
  void push_raw(std::string_view markup);

  // --- reading
  bool is(std::string_view n) const { return name == n; }
  std::string_view local_name() const;
  bool empty() const { return lead.empty() && children.empty(); }
  bool has_attribute(std::string_view qualified) const;
  // Value of the first attribute of this local name, whatever its prefix.
  std::optional<std::string_view> attribute(std::string_view local) const;
  // The first attribute named exactly `qualified`, else the first of local
  // name `local`.
  std::optional<std::string_view> attribute(std::string_view qualified, std::string_view local) const;
  // First direct child element of this local name.
  const Element* child(std::string_view local) const;
  // First element below this one of this local name, depth-first in
  // document order; the element itself is not tested.
  const Element* descendant(std::string_view local) const;
  // The child elements in order.
  std::vector<const Element*> element_children() const;
  std::optional<std::string> last_child_element_name() const;
  // Every text below, in document order, without separators: appended to
  // `out`, or returned.
  void collect_text(std::string& out) const;
  std::string inner_text() const;
  // The element's own texts, without descending.
  std::vector<std::string_view> direct_texts() const;
  // The text when the content is exactly one text, else null.
  const std::string* only_text() const;
  void set_only_text(std::string t);

  // --- writing
  void render_into(std::string& out, Empty empty = Empty::SelfClosing) const;
  void render_pretty(std::string& out, std::size_t depth) const;
  void render_open_tag(std::string& out) const;
  std::string render_document() const;
  std::string render_document_pretty() const;

 private:
  void release_children();
};

// An element, a text (escaped when written) or raw markup.
struct Node {
  std::variant<Element, std::string, Raw> value;

  // By reference: a by-value parameter would move every element twice.
  Node(Element&& e) : value(std::in_place_index<0>, std::move(e)) {}
  Node(const Element& e) : value(std::in_place_index<0>, e) {}
  // An element made in place, where moving a finished one would cost more.
  Node(std::in_place_type_t<Element>, const char* name) : value(std::in_place_index<0>, name) {}
  Node(std::string t) : value(std::in_place_index<1>, std::move(t)) {}
  // A text made in place from its characters, without an intermediate string.
  Node(std::in_place_type_t<std::string>, std::string_view t) : value(std::in_place_index<1>, t) {}
  Node(Raw r) : value(std::in_place_index<2>, std::move(r)) {}

  const Element* element() const { return std::get_if<0>(&value); }
  Element* element() { return std::get_if<0>(&value); }
  const std::string* text() const { return std::get_if<1>(&value); }
  const Raw* raw() const { return std::get_if<2>(&value); }
};

using Nodes = std::vector<Node>;

inline Element& Element::node(Node n) & {
  children.push_back(std::move(n));
  return *this;
}

inline Element&& Element::node(Node n) && { return std::move(node(std::move(n))); }

// The part of a qualified name after its last ":".
std::string_view local_name(std::string_view qualified);

}  // namespace velorin::core::container::xml
