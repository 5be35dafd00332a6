// The HTML element tree: void elements, a short table of implied end tags,
// end tags that close the nearest open element of their name, stray end tags
// kept as empty markers, and open elements closed at the end. With the
// queries the converter uses and the tree interface of the MathML converter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "readers/html/tokenize.hpp"

namespace velorin::readers::html::tree {

struct Node;

struct Element {
  std::string name;                 // lower-cased by the tokenizer
  tokenize::Attributes attributes;  // source order; lookups take the first
  std::vector<Node> children;
  bool void_element = false;  // a void name whose start tag did not end in "/>"
  bool closed = false;        // closed by its own end tag, "/>" or being void
  bool stray_end = false;     // stands for an end tag that matched nothing

  Element() = default;
  Element(std::string n, tokenize::Attributes a) : name(std::move(n)), attributes(std::move(a)) {}
  Element(const Element&);
  Element(Element&&) noexcept = default;
  Element& operator=(const Element&);
  Element& operator=(Element&&) noexcept;
  // Frees the subtree without recursion, however deep.
  ~Element();

  // The tree interface of the MathML converter.
  std::string_view local_name() const { return name; }
  std::vector<const Element*> element_children() const;
  std::optional<std::string> attribute(std::string_view n) const;
  std::string inner_text() const;
  // The element's own text children, without descending.
  std::vector<std::string_view> direct_texts() const;
};

// Text of a page: most of it is a view of the parsed input, which outlives
// the tree; text with references decoded keeps its own copy.
struct Text {
  std::string_view text;

  Text() = default;
  explicit Text(std::string owned) : own_(std::move(owned)), owning_(true) { text = own_; }
  static Text borrow(std::string_view input_bytes) {
    Text t;
    t.text = input_bytes;
    return t;
  }
  Text(const Text& o) : text(o.text), own_(o.own_), owning_(o.owning_) {
    if (owning_) text = own_;
  }
  Text(Text&& o) noexcept : text(o.text), own_(std::move(o.own_)), owning_(o.owning_) {
    if (owning_) text = own_;
  }
  Text& operator=(const Text& o) {
    if (this != &o) *this = Text(o);
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    own_ = std::move(o.own_);
    owning_ = o.owning_;
    text = owning_ ? std::string_view(own_) : o.text;
    return *this;
  }

 private:
  std::string own_;
  bool owning_ = false;
};
struct Comment {
  std::string text;  // "<!--" and "-->" included
};

struct Node {
  std::variant<Element, Text, Comment> value;

  // By reference: a node is built straight from its parts, without a
  // moved-from copy in between.
  Node(Element&& e) : value(std::in_place_index<0>, std::move(e)) {}
  Node(const Element& e) : value(std::in_place_index<0>, e) {}
  Node(Text&& t) : value(std::in_place_index<1>, std::move(t)) {}
  Node(const Text& t) : value(std::in_place_index<1>, t) {}
  Node(Comment&& c) : value(std::in_place_index<2>, std::move(c)) {}
  Node(const Comment& c) : value(std::in_place_index<2>, c) {}

  const Element* element() const { return std::get_if<0>(&value); }
  Element* element() { return std::get_if<0>(&value); }
  const Text* text() const { return std::get_if<1>(&value); }
  const Comment* comment() const { return std::get_if<2>(&value); }
};

// The top-level nodes built from the tokens.
std::vector<Node> build_tree(std::vector<tokenize::Token> tokens);
// Tokenizes `text` and builds its tree in one pass, without a token list;
// `endnotes`, when given, learns whether an element has the role
// "doc-endnotes".
std::vector<Node> parse(std::string_view text, bool* endnotes = nullptr);

// One of the 14 void element names.
bool is_void(std::string_view name);

// The value of the first attribute named exactly `name`.
std::optional<std::string_view> attr_value(const Element& e, std::string_view name);

// Appends all text below `nodes` in document order (comments skipped);
// with `line_breaks`, each "br" element adds a line feed, as in
// preformatted text.
void gather_text(const std::vector<Node>& nodes, std::string& out, bool line_breaks = false);
std::string collect_text(const Element& e);

// A property of a CSS declaration list (a "style" value); property names
// compare ASCII-case-insensitively, the first match wins.
std::optional<std::string> style_property(std::string_view declarations, std::string_view property);

// Appends an attribute value with '"', '&', '<' and '>' escaped.
void escape_attribute(std::string& out, std::string_view value);

// The start tag (attribute values escaped), the descendant text as is, and
// the end tag.
std::string serialize_element(const Element& e);

}  // namespace velorin::readers::html::tree
