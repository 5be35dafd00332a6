// What a writer carries down its tree for nesting: the conversion's
// allowance, and the table cells being written with the tables in them that
// the allowance lays out.
#pragma once

#include <cstddef>

#include "ast/document.hpp"
#include "writers/common/nesting.hpp"

namespace velorin::writers::common {

struct NestingState {
  // What the conversion may still add for nesting (indentation of list
  // items and bodies); pointed to, so that every level draws on the same
  // allowance; null: no bound.
  NestingAllowance* allowance = nullptr;
  // Table cells being written around the current block.
  std::size_t table_depth = 0;
  TableNesting* tables = nullptr;

  // Whether a table met here gets its layout: always outside table cells,
  // inside one when the allowance lays it out; otherwise the blocks of its
  // cells stand for it.
  bool lays_out(const ast::Table& table) const {
    return table_depth == 0 || !tables || tables->laid_out(table, allowance);
  }
};

}  // namespace velorin::writers::common
