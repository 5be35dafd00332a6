// The HTML element tree: void elements, a short table of implied end tags,
// end tags that close the nearest open element of their name, stray end tags
// kept as empty markers, and open elements closed at the end. With the
// queries the converter uses and the tree interface of the MathML converter.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "readers/html/arena.hpp"
#include "readers/html/tokenize.hpp"

namespace velorin::readers::html::tree {

struct Node;
using Attribute = tokenize::Attribute;

// Every view of a tree (names, attribute lists and values, children, text)
// points into the parsed input or into the arena of the `Tree` that holds
// it: nodes own nothing, so a tree is freed by dropping its arena.
struct Element {
  std::string_view name;                   // lower-cased by the tokenizer
  std::span<const Attribute> attributes;   // source order; lookups take the first
  std::span<const Node> children;
  bool void_element = false;  // a void name whose start tag did not end in "/>"
  bool closed = false;        // closed by its own end tag, "/>" or being void
  bool stray_end = false;     // stands for an end tag that matched nothing
  bool fostered = false;      // put before the table it was met in
  // A style or script of a formula: the formula's own element of that name,
  // no style sheet or program, so its text is shown with the formula's.
  bool formula_text = false;
  // The page's title, whose text is the metadata's and shown nowhere.
  bool page_title = false;

  // The tree interface of the MathML converter.
  std::string_view local_name() const { return name; }
  std::vector<const Element*> element_children() const;
  std::optional<std::string> attribute(std::string_view n) const;
  std::string inner_text() const;
  // The element's own text children, without descending.
  std::vector<std::string_view> direct_texts() const;
};

struct Text {
  std::string_view text;
};
struct Comment {
  std::string_view text;  // "<!--" and "-->" included
};

struct Node {
  std::variant<Element, Text, Comment> value;

  Node(const Element& e) : value(std::in_place_index<0>, e) {}
  Node(const Text& t) : value(std::in_place_index<1>, t) {}
  Node(const Comment& c) : value(std::in_place_index<2>, c) {}

  const Element* element() const { return std::get_if<0>(&value); }
  const Text* text() const { return std::get_if<1>(&value); }
  const Comment* comment() const { return std::get_if<2>(&value); }
};

// A parsed page or fragment: its top-level nodes and the arena that holds
// them. Text may also be a view of the parsed input, which must outlive it.
class Tree {
 public:
  // What the builder noticed on the way, so that the converter need not
  // walk the tree for it.
  struct Marks {
    bool endnotes = false;  // an element may hold or be a note (a role or epub:type)
    bool inputs = false;    // an "input" element
    bool noterefs = false;  // a note reference (role "doc-noteref")
    // The page's title: its first "title" element in document order,
    // wherever it stands (a drawing's own titles aside). `title_name` is
    // that element's name view, which tells it from every other element;
    // `title` its text.
    const char* title_name = nullptr;
    std::string_view title;
  };

  // An element written with an identifier: an "id", or an anchor's "name".
  struct Named {
    // Where it stands, as far as its identifier goes: preformatted text
    // shows only its text, and the identifier of its first "code" child alone
    // (when the block names none itself); a table part without rows is no
    // part of the table.
    enum class Place : std::uint8_t { Plain, PreCode, InPre, EmptyPart };
    std::string_view name;
    std::span<const Attribute> attributes;
    Place place = Place::Plain;
  };

  Tree() = default;
  Tree(Arena arena, std::span<const Node> top, Marks marks, std::vector<Named> named = {})
      : arena_(std::move(arena)), top_(top), marks_(marks), named_(std::move(named)) {}

  std::span<const Node> nodes() const { return top_; }
  operator std::span<const Node>() const { return top_; }
  std::size_t size() const { return top_.size(); }
  bool empty() const { return top_.empty(); }
  const Node& operator[](std::size_t i) const { return top_[i]; }
  auto begin() const { return top_.begin(); }
  auto end() const { return top_.end(); }
  const Marks& marks() const { return marks_; }
  // The elements with an identifier, in source order, gathered while
  // building so that no walk of the tree looks for them.
  std::span<const Named> named() const { return named_; }

 private:
  Arena arena_;
  std::span<const Node> top_;
  Marks marks_;
  std::vector<Named> named_;
};

// Tokenizes `text` and builds its tree in one pass, without a token list.
// The tree's text may be a view of `text`.
Tree parse(std::string_view text);

// A name whose start tag stands on lines of its own: a block that ends an
// open paragraph, a list item, a term or a definition.
bool is_block_tag(std::string_view name);

// One of the 14 void element names.
bool is_void(std::string_view name);

// Tag and attribute names are a few bytes: compared a byte at a time in
// place, which costs less than a call to compare them.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The value of the first attribute named exactly `name`.
std::optional<std::string_view> attr_value(const Element& e, std::string_view name);

// Appends all text below `nodes` in document order (comments skipped);
// with `shown`, the text as preformatted text shows it: each "br" element
// adds a line feed, and a style sheet's or program's text (`shows_no_text`)
// adds nothing. The page's title adds nothing.
void gather_text(std::span<const Node> nodes, std::string& out, bool shown = false);

// A script whose type is TeX ("math/tex", any case, options after it),
// which pages show as a formula.
bool is_tex_script(const Element& e);

// A style sheet or program a browser does not show: a style or script
// (neither a formula's own nor TeX).
bool shows_no_text(const Element& e);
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
