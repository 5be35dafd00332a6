// The allowance for what writers add for nesting: indentation, list markers,
// quote prefixes and longer delimiters. On a deep tree that text grows with
// the square of the depth, so each conversion may add at most
// max(1,000,000, 16 x the tree's size) characters of it; past that, deeper
// levels are written without further indentation or longer delimiters and
// their content stays in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/limits.hpp"
#include "readers/common/budget.hpp"

namespace velorin::writers::common {

// The size of a tree: one per node plus the bytes of its text.
std::size_t tree_size(const ast::Blocks& blocks);

class NestingAllowance : public readers::budget::Allowance {
 public:
  static constexpr std::size_t kMinimum = core::limits::kNestingTextMinimum;
  static constexpr std::size_t kFactor = core::limits::kNestingTextPerTreeUnit;

  static constexpr std::size_t allowance_for(std::size_t tree_size) noexcept {
    return readers::budget::scaled_allowance(tree_size, kFactor, kMinimum);
  }
  // The allowance of one conversion of `blocks`.
  static NestingAllowance for_blocks(const ast::Blocks& blocks) {
    return NestingAllowance(allowance_for(tree_size(blocks)));
  }

  constexpr explicit NestingAllowance(std::size_t units) noexcept : Allowance(units) {}
};

// Quotes, lists, definition lists and divs: the blocks a writer writes
// nested, indented or marked, inside their own blocks.
bool holds_nested_blocks(const ast::Block& block);

// The block lists directly inside `block` (quote content, list items,
// definitions, div and figure content, a table's caption and cells), in
// reading order.
void for_each_child_blocks(const ast::Block& block, core::FunctionRef<void(const ast::Blocks&)> visit);

// Tables inside table cells: each level draws its borders around every line
// of the tables inside it, so a chain of them grows with the square of its
// depth. A table nested in a cell is laid out when the allowance pays 16 x
// the square of its height (the levels of tables it holds, itself
// included); otherwise it
// is written as the blocks of its cells, in reading order. Heights and
// decisions are found once per table.
class TableNesting {
 public:
  std::size_t height(const ast::Table& table);
  // Whether the nested table gets its layout; the same answer every time
  // it is asked about the same table.
  bool laid_out(const ast::Table& table, NestingAllowance* allowance);
  // Lines that cannot break (code, long words) widen a laid-out table's
  // columns, and every line of the table is padded to the wider columns; a
  // chain of tables around one long line grows with its length times their
  // lines. Whether the allowance pays `units` of such padding for the table:
  // the answer of the first ask, every time.
  bool widening_paid(const ast::Table& table, std::size_t units, NestingAllowance* allowance);
  // Whether the widening of the table was asked about and refused.
  bool widening_refused(const ast::Table& table) const {
    const auto it = widening_paid_.find(&table);
    return it != widening_paid_.end() && !it->second;
  }
  // The caption, then the cells of the head, the bodies and the foot.
  static void for_each_part(const ast::Table& table, core::FunctionRef<void(const ast::Blocks&)> visit);

 private:
  std::size_t height(const ast::Blocks& blocks);
  std::unordered_map<const ast::Table*, std::size_t> heights_;
  std::unordered_map<const ast::Table*, bool> laid_out_;
  std::unordered_map<const ast::Table*, bool> widening_paid_;
};

}  // namespace velorin::writers::common
