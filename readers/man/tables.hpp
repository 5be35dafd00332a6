// Tables written for the tbl preprocessor, between "TS" and "TE".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/common/budget.hpp"

namespace velorin::readers::man::tables {

// One Table, the paragraph "TABLE" for a format with a horizontal span, or
// nothing when the region has no usable format. Filler cells come from
// `padding`.
std::optional<ast::Block> build_tbl(const std::vector<std::string>& region, budget::PaddingBudget& padding);

ast::Row tbl_row(std::string_view row, std::string_view tab, std::size_t columns, budget::PaddingBudget& padding);
ast::Cell tbl_cell(std::string_view text);

}  // namespace velorin::readers::man::tables
