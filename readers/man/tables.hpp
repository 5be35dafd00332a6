// Tables written for the tbl preprocessor, between "TS" and "TE".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "readers/common/budget.hpp"
#include "readers/man/inline.hpp"

namespace velorin::readers::man::tables {

// One Table, its cells spanning columns and rows as the format and "\^"
// data entries say, or nothing when the region has no usable format.
// Filler cells come from `padding`. Cell text takes the page's inline
// escapes and strings; its fonts start in `running`, the font set before
// the table.
std::optional<ast::Block> build_tbl(const std::vector<std::string>& region, budget::PaddingBudget& padding,
                                    inline_::Strings& strings, inline_::Font running);

// One cell of `text` starting in `font`, blanks around it dropped.
ast::Cell tbl_cell(std::string_view text, inline_::Strings& strings, inline_::Font font);

}  // namespace velorin::readers::man::tables
