// Pipe tables: a header row, a delimiter row of dashes with optional
// colons, and body rows, cells separated by "|". With `greedy` (the
// markdown family) a "|" inside a backtick code span does not separate
// cells.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::table {

struct Cells {
  std::vector<std::string> cells;
  unsigned pipes = 0;  // separator pipes found
};

struct PipeTable {
  std::vector<ast::Alignment> alignments;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

Cells split_cells(std::string_view line, bool greedy);
// Whether a line can be a delimiter row: besides "|", ":" and "-" (at least
// one) it may hold only white space, and every other character makes some
// cell fail. Turns most lines away without splitting them into cells.
bool may_be_delimiter(std::string_view line);
std::optional<ast::Alignment> delimiter_align(std::string_view cell);
std::optional<std::vector<ast::Alignment>> parse_delimiter(std::string_view line, bool greedy);
bool opens_table(std::string_view header, std::string_view delimiter, bool greedy);
// 0: the line is a row; 1: it is not; 2: the paragraph is no pipe table.
int classify_continuation(std::string_view paragraph, std::string_view line, bool greedy, bool known_table);
std::optional<PipeTable> try_parse(std::string_view text, bool greedy);

}  // namespace velorin::readers::commonmark::table
