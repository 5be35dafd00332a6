// Plain-text table layout: choosing the drawn form of a table and laying
// cells out in padded, aligned columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "writers/common/fill.hpp"

namespace velorin::writers::common::table_layout {

enum class TableForm : std::uint8_t { Simple = 0, Multiline = 1, Grid = 2 };

// Grid when the foot has rows, a cell spans, or a cell holds anything but at
// most one Plain or Para; else Multiline when a column has a relative width
// above 0 or a cell's paragraph holds a top-level LineBreak; else Simple.
TableForm table_form(const ast::Table& table);

// The lines joined with line feeds, each non-empty line indented by n spaces.
std::string indent_lines(std::span<const std::string> lines, std::size_t n);
// One run of the rule character per width, runs separated by one space.
std::string dash_rule(std::span<const std::size_t> widths, char fill = '-');
// Pads the text with spaces to the width (display columns) by alignment;
// a wider text is returned unchanged.
std::string pad_align(std::string_view text, std::size_t width, ast::Alignment alignment);
// Each cell filled with fill::fill_lines at its column's width (0 beyond the
// widths given).
std::vector<std::vector<std::string>> filled_cells(std::span<const fill::Pieces> cells,
                                                   std::span<const std::size_t> widths);
// line_count physical lines of one row: each cell's line padded and aligned,
// joined by one space, the last cell's trailing white space removed.
std::vector<std::string> lay_row(std::size_t line_count,
                                 std::span<const std::vector<std::string>> cells,
                                 std::span<const std::size_t> widths,
                                 std::span<const ast::Alignment> alignments);
// Appends the rows of a multiline table body, an empty line after each row
// but the last (and after a lone row).
void extend_multiline_body(std::vector<std::string>& out,
                           std::span<const std::vector<fill::Pieces>> rows,
                           std::span<const std::size_t> widths,
                           std::span<const ast::Alignment> alignments);

}  // namespace velorin::writers::common::table_layout
