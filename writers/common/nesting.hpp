// The allowance for what writers add for nesting: indentation, list markers,
// quote prefixes and longer delimiters. On a deep tree that text grows with
// the square of the depth, so each conversion may add at most
// max(1,000,000, 16 x the tree's size) characters of it; past that, deeper
// levels are written without further indentation or longer delimiters and
// their content stays in order.
#pragma once

#include <cstddef>

#include "ast/document.hpp"
#include "readers/common/budget.hpp"

namespace velorin::writers::common {

// The size of a tree: one per node plus the bytes of its text.
std::size_t tree_size(const ast::Blocks& blocks);

class NestingAllowance : public readers::budget::Allowance {
 public:
  static constexpr std::size_t kMinimum = 1'000'000;
  static constexpr std::size_t kFactor = 16;

  static constexpr std::size_t allowance_for(std::size_t tree_size) noexcept {
    return readers::budget::scaled_allowance(tree_size, kFactor, kMinimum);
  }
  // The allowance of one conversion of `blocks`.
  static NestingAllowance for_blocks(const ast::Blocks& blocks) {
    return NestingAllowance(allowance_for(tree_size(blocks)));
  }

  constexpr explicit NestingAllowance(std::size_t units) noexcept : Allowance(units) {}
};

}  // namespace velorin::writers::common
