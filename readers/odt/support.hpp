// Small operations of the OpenDocument reader on inline lists, anchors and
// table rows, kept apart from the converter so they can be tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::odt::support {

// A signed 32-bit decimal: an optional "+" or "-", then digits only.
std::optional<std::int32_t> parse_i32(std::string_view s);
// A numbering's first number; a negative or unreadable one counts from 1.
std::int32_t first_number(std::string_view s);

// Words of `text` as Str, each run of the ASCII white-space characters as one
// Space, or one SoftBreak when the run holds a line end.
void push_text(ast::Inlines& out, std::string_view text);
// Adjacent Str nodes merged into one.
void coalesce_text(ast::Inlines& inlines);
// The text a reader sees of the inlines: line breaks as "\n", notes, formulas
// and quotations left out.
void collect_plain(const ast::Inlines& inlines, std::string& out, bool code_line = false);
std::string inlines_to_plain(const ast::Inlines& inlines);
// The text of a line of code: as above, but with the formulas' TeX and
// without the pictures' descriptions.
std::string code_line_text(const ast::Inlines& inlines);
// The inlines of a code span as code, appended to `out`: their text in Code
// pieces parted around the notes, pictures and formulas among it, which stay
// what they are, and around links and anchors, which keep their text as
// code inside them.
void code_pieces(ast::Inlines& inlines, ast::Inlines& out);
ast::Inline empty_span(std::string identifier);
// A reference as it stands beside the file: references resolve against the
// package as if it were a folder, so "../" steps out of it to the folder of
// the file.
std::string_view beside_package(std::string_view href);
// The identifier remembered for `name`, or a new one made unique from `base`.
std::string intern_anchor(std::map<std::string, std::string, std::less<>>& anchors,
                          heading_ids::IdRegistry& ids, std::string_view name, std::string_view base);
// Clears the identifiers of the headings and anchors in `blocks`, notes and
// nested tables included: a copy of content keeps no identifier of its own.
void drop_identifiers(ast::Blocks& blocks);

// For each row, how many empty cells make it as wide as `columns`, given the
// columns that cells spanning rows above still cover.
std::vector<std::size_t> padding_plan(const std::vector<ast::Row>& rows, std::int32_t columns);
// Appends `pads[i]` empty cells to row i.
void apply_padding(std::vector<ast::Row>& rows, const std::vector<std::size_t>& pads);
// Both steps at once.
void square_rows(std::vector<ast::Row>& rows, std::int32_t columns);

}  // namespace velorin::readers::odt::support
