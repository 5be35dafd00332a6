// Recognisers of the marker at the start of one line: list items, field and
// option list items, explicit markup and section adornments. Pure functions;
// positions and columns are character indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "readers/rst/text.hpp"

namespace velorin::readers::rst::markers {

struct Enumerator {
  std::int32_t value = 1;
  ast::ListNumberDelim delimiter = ast::ListNumberDelim::DefaultDelim;
  ast::ListNumberStyle style = ast::ListNumberStyle::DefaultStyle;
  std::size_t content_column = 0;
  // "#": the item takes the number after the one before it.
  bool automatic = false;
  // The punctuation as written, "#." and "#)" told apart: items of one list
  // share it.
  ast::ListNumberDelim format = ast::ListNumberDelim::DefaultDelim;
};

struct Explicit {
  enum class Kind : std::uint8_t {
    Target, AnonymousTarget, Footnote, Citation, SubstitutionDefinition, Directive, Comment
  };
  Kind kind = Kind::Comment;
  std::string text;  // the label of a footnote or citation, the lower-cased directive name
};

std::optional<std::size_t> bullet_content_col(std::string_view line);
std::optional<Enumerator> enumerator(std::string_view line);
// The line's enumerator read in a list's numbering style ("v" is 5 in a
// roman list, "i" is 9 in a lettered one); nothing when its token is not of
// that style. "#" fits every list.
std::optional<Enumerator> enumerator_in(std::string_view line, ast::ListNumberStyle style);
// Whether the item `e` of line `index` may stand: the next line is blank,
// indented, or starts with the next enumerator in sequence (or "#") in the
// same punctuation; after "#" only "#" follows at once.
bool item_well_formed(const Lines& lines, std::size_t index, const Enumerator& e);
// (field name, content column)
std::optional<std::pair<std::string, std::size_t>> field_marker(std::string_view line);
// (option text, description column)
std::optional<std::pair<std::string, std::size_t>> option_marker(std::string_view line);
// The option marker of line k when the item has a description, on the line
// or indented below it: an option alone is text ("-a" as a paragraph).
std::optional<std::pair<std::string, std::size_t>> option_item(const Lines& lines, std::size_t k);
std::optional<char> adornment_char(std::string_view line);
std::optional<std::string> directive_name(std::string_view text);
std::optional<Explicit> classify_explicit(std::string_view line);
bool is_citation_label(std::string_view label);
// The body of an explicit-markup block: the marker line's rest after `skip`
// characters (left-trimmed, left out when blank), then lines start + 1 to
// end - 1 dedented by their common indentation; trailing empty lines go.
std::vector<std::string> explicit_body(const Lines& lines, std::size_t start, std::size_t end, std::size_t skip);

}  // namespace velorin::readers::rst::markers
