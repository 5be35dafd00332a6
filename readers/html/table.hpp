// The parts of an HTML table that do not need the converter: spans, cell
// alignment and style, column widths from a "colgroup", and the row head
// columns of a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/common/budget.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::html::table {

// The width one "col" element declares.
struct DeclaredWidth {
  enum Kind : std::uint8_t { Fraction, Star, Unset } kind = Unset;
  double fraction = 0.0;  // Fraction: the percentage divided by 100
};

// Whether the element, in a table, keeps its identifier: rows, the parts,
// the caption and the cells.
bool holds_id(std::string_view name);
// Whether the table has a caption showing something, with which formats
// write its identifier.
bool has_caption(const tree::Element& table);

std::vector<const tree::Element*> row_elements(std::span<const tree::Node> nodes);
std::size_t row_width(const ast::Row& row);

// The widths of the "col" children. A column repeated by "span" takes its
// repeats from `padding`; when that is spent the column stands once.
std::vector<ast::ColWidth> column_widths(const tree::Element& colgroup, budget::PaddingBudget& padding);

ast::Alignment cell_alignment(const tree::Element& cell);
std::optional<ast::Alignment> parse_alignment(std::string_view text);
// "rowspan" is capped at 65534, every other span at 1000; at least 1.
std::int32_t span_attr(const tree::Element& e, std::string_view name);
// "property: value" declarations joined by "; ", text-align left out.
void normalize_cell_style(ast::Attr& attr);
std::int32_t row_head_columns(const std::vector<const tree::Element*>& rows);

}  // namespace velorin::readers::html::table
