// Simple and multiline tables: columns given by runs of dashes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"

namespace velorin::readers::commonmark::texttable {

struct Column {
  std::optional<double> width;  // multiline tables: fraction of 72 characters
  ast::Alignment alignment = ast::Alignment::AlignDefault;
};

struct TextTable {
  std::vector<Column> columns;
  // Rows (and the header) hold the cells their lines reach: columns that
  // start past the end of every line of a row are left to the padding.
  bool has_header = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  ast::Attr attr;
  std::optional<std::string> caption;
};

struct DashRun {
  std::size_t start = 0;  // display column
  std::size_t length = 0;
};

// After trimming: not empty, only "-" and " ", at least one "-".
bool is_dash_line(std::string_view line);
// A dash line whose first run of dashes is longer than one.
bool opens_dash_table(std::string_view line);
std::vector<DashRun> dash_runs(std::string_view line);
// One text per column that starts within the line.
std::vector<std::string> slice_row(std::string_view line, const std::vector<std::size_t>& starts);
// Per column that starts within one of the lines: the non-empty texts of
// the lines joined with "\n".
std::vector<std::string> slice_group(const std::vector<std::string_view>& lines,
                                     const std::vector<std::size_t>& starts);
std::vector<Column> column_specs(const std::vector<DashRun>& runs, std::string_view align_line);

struct Parsed {
  TextTable table;
  std::size_t consumed = 0;  // lines, the closing dash line included
};
using Lines = std::span<const std::string_view>;
std::optional<Parsed> parse(Lines lines, const core::extensions::Extensions& ext);

}  // namespace velorin::readers::commonmark::texttable
