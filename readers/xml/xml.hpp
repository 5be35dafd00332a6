// The one XML parser: one element tree from bytes in a single pass,
// qualified names kept as written, the five predefined entities and
// numeric references decoded. The package readers read forgivingly and
// never fail; the strict reading reports the first well-formedness fault.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/container/xml.hpp"

namespace velorin::readers::xml {

using core::container::xml::Element;
using core::container::xml::local_name;
using core::container::xml::Node;

// The document element of `input`, or none when it holds no element. At
// most `max_depth` elements are open at once, counting an implicit root, so
// the tree holds at most max_depth - 1 levels; deeper start tags give empty
// elements whose content goes to the innermost open one.
std::optional<Element> parse(std::string_view input, std::size_t max_depth);

// The first well-formedness fault of a strict reading: its byte offset and
// what is wrong there.
struct Fault {
  std::size_t offset;
  std::string_view what;
};

// The strict reading of `input` as XML content (what an element may hold:
// any number of elements, texts, comments and processing instructions):
// an unnamed element holding it, or the first fault. Only the five
// predefined entities and numeric references are known; names and
// character data are checked as far as ASCII goes. More than `max_depth`
// open elements is a fault too.
std::variant<Element, Fault> parse_strict(std::string_view input, std::size_t max_depth);

// Where a strict reading met each piece of markup, as byte offsets into
// its input: an entry an element, in the order of their start tags (the
// tree's preorder), its end tag empty at the start tag's end when the
// element closes itself; and the comments, CDATA sections and processing
// instructions, in order.
struct Positions {
  struct Tags {
    std::size_t open_begin, open_end;
    std::size_t close_begin, close_end;
  };
  std::vector<Tags> elements;
  std::vector<std::pair<std::size_t, std::size_t>> others;
};

// parse_strict(), noting the positions of the content read; they stand
// for the whole input when the reading succeeds.
std::variant<Element, Fault> parse_strict(std::string_view input, std::size_t max_depth, Positions& positions);

// XML name characters as far as ASCII goes (other bytes are taken for
// letters of some script); `colon` admits ":", as qualified names do.
bool is_name_start(unsigned char c, bool colon = true);
bool is_name_char(unsigned char c, bool colon = true);
bool is_name(std::string_view s, bool colon = true);

// The XML declaration opening a stored document (after a UTF-8 byte-order
// mark, if any): where the content after it begins, and the encoding label
// it names (empty when it names none).
struct Declaration {
  std::size_t end;
  std::string_view encoding;
};
std::optional<Declaration> read_declaration(std::string_view bytes);

// bytes[begin, end) as text, or none when out of bounds or not UTF-8.
std::optional<std::string_view> slice_str(std::string_view bytes, std::size_t begin, std::size_t end);

}  // namespace velorin::readers::xml
