/*
 * Pins down how the reader budgets limit filler cells. An allowance grants a request whole or
 * leaves its balance alone, and the starting balance has a floor and grows with the input size.
 * Padding a row draws one unit for each cell added. The balance carries over between calls on the
 * same object, so the expectations inside a test depend on their order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "readers/common/budget.hpp"

namespace {

using velorin::readers::budget::Allowance;
using velorin::readers::budget::PaddingBudget;
using velorin::readers::budget::scaled_allowance;

TEST(Budget, AllowanceIsAllOrNothing) {
  Allowance a(10);
  EXPECT_TRUE(a.take(4));
  EXPECT_FALSE(a.take(7));  // refused: nothing taken
  EXPECT_EQ(a.left(), 6u);
  EXPECT_TRUE(a.take(6));
  // Asking for nothing succeeds even on the empty allowance, while asking for one unit fails.
  EXPECT_TRUE(a.take(0));
  EXPECT_FALSE(a.take(1));
}

namespace {
constexpr std::size_t max_bytes() { return std::numeric_limits<std::size_t>::max(); }
}  // namespace

TEST(Budget, PaddingAllowanceFollowsTheInput) {
  EXPECT_EQ(PaddingBudget::allowance_for(0), 1'000'000u);
  EXPECT_EQ(PaddingBudget::allowance_for(999'999), 1'000'000u);
  EXPECT_EQ(PaddingBudget::allowance_for(5'000'000), 5'000'000u);
  // Filler cells are bounded in bytes: 32 MB, or 16 bytes per input byte
  // past 2 MB, at 256 bytes a cell.
  EXPECT_EQ(PaddingBudget::cells_for(0), 131'072u);
  // 2,000,000 * 16 is 32,000,000 bytes, still under the 33,554,432-byte floor, so the result is
  // 33,554,432 / 256 = 131,072 cells.
  EXPECT_EQ(PaddingBudget::cells_for(2'000'000), 131'072u);
  EXPECT_EQ(PaddingBudget::cells_for(32'000'000), 2'000'000u);
  EXPECT_EQ(PaddingBudget::for_input(100).left(), 131'072u);
  // The multiplication by 16 saturates at the largest size_t instead of wrapping, so a huge input
  // can't end up with a tiny budget.
  EXPECT_EQ(PaddingBudget::cells_for(max_bytes()), max_bytes() / 256);
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(scaled_allowance(max / 2, 16, 1), max);
  EXPECT_EQ(scaled_allowance(100, 16, 1'000'000), 1'000'000u);
  EXPECT_EQ(scaled_allowance(100'000, 16, 1'000'000), 1'600'000u);
}

TEST(Budget, PadRowPadsWithinTheBudgetAndKeepsWrittenCellsPastIt) {
  PaddingBudget budget(5);
  std::vector<std::string> row{"a"};
  EXPECT_TRUE(budget.pad_row(row, 4, [] { return std::string("-"); }));
  EXPECT_EQ(row, (std::vector<std::string>{"a", "-", "-", "-"}));
  // Growing from 1 to 4 cells cost 3 of the 5.
  EXPECT_EQ(budget.left(), 2u);

  std::vector<std::string> wide{"a", "b", "c"};
  EXPECT_TRUE(budget.pad_row(wide, 2));  // never cut, never charged
  EXPECT_EQ(wide.size(), 3u);

  std::vector<std::string> short_row{"x"};
  EXPECT_FALSE(budget.pad_row(short_row, 4));  // needs 3, 2 left
  EXPECT_EQ(short_row, std::vector<std::string>{"x"});
  EXPECT_TRUE(budget.pad_row(short_row, 3));  // a smaller request still fits
  EXPECT_EQ(short_row.size(), 3u);
  EXPECT_EQ(budget.left(), 0u);
}

TEST(Budget, CallerMayRaiseTheAllowance) {
  // A reader that treats several parts as one conversion gives the sum.
  PaddingBudget budget(PaddingBudget::allowance_for(0) * 3);
  std::vector<int> row;
  EXPECT_TRUE(budget.pad_row(row, 2'500'000));
  EXPECT_EQ(row.size(), 2'500'000u);
  // An empty input gets only the floor of 131,072 cells.
  EXPECT_FALSE(PaddingBudget::for_input(0).pad_row(row, 4'000'000));
}

}  // namespace
