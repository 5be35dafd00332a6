// Allowances that keep what a reader makes up on its own (filler cells of
// tables, copies of notes and link targets) in proportion to its input, so
// that a small input cannot make a conversion allocate without bound.
//
// Each allowance belongs to one conversion: a reader creates it when a
// conversion starts and hands it to every nested read of that conversion.
// Nothing here is global, so concurrent conversions stay independent.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "core/limits.hpp"

namespace velorin::readers::budget {

// A count of units that may still be spent. Spending is all or nothing: a
// request larger than what is left takes nothing and is refused, so a later,
// smaller request may still succeed.
class Allowance {
 public:
  constexpr explicit Allowance(std::size_t units) noexcept : left_(units) {}

  // Takes `units` and answers true when that many are left; otherwise takes
  // nothing and answers false.
  constexpr bool take(std::size_t units) noexcept {
    if (units > left_) return false;
    left_ -= units;
    return true;
  }

  constexpr std::size_t left() const noexcept { return left_; }

 private:
  std::size_t left_;
};

// What a package reader may copy from one part into the places referring to
// it: as many bytes as the package's parts hold, at least a floor.
template <class Entries>
std::size_t package_copy_allowance(const Entries& entries) {
  std::size_t held = 0;
  for (const auto& [name, data] : entries) held += data.size();
  return std::max(core::limits::kPackageCopyMinimumBytes, held);
}

// `factor` × `bytes`, at least `floor`, saturating instead of overflowing.
constexpr std::size_t scaled_allowance(std::size_t bytes, std::size_t factor, std::size_t floor) noexcept {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  const std::size_t scaled = factor != 0 && bytes > max / factor ? max : bytes * factor;
  return std::max(floor, scaled);
}

// The one allowance for the filler cells of every table of a conversion:
// cells added so that a row is as wide as its table, and column
// specifications beyond the cells a table writes. Once it is spent, rows keep
// only the cells that were written (writers meet such rows in document JSON
// anyway and handle them).
//
// A filler cell is small in the input's terms but not in memory: an empty
// cell and its column specification cost a couple of hundred bytes in the
// document tree and tens more in the output. So the allowance bounds both the
// number of cells and the bytes they stand for; the cell count alone lets an
// input of a few megabytes of column markup allocate gigabytes.
class PaddingBudget : public Allowance {
 public:
  static constexpr std::size_t kMinimum = core::limits::kMadeUpUnitsMinimum;
  // What one filler cell is charged, in bytes: an empty cell in the document
  // tree plus its share of the output.
  static constexpr std::size_t kCellBytes = core::limits::kFillerCellBytes;
  // Bytes of filler a conversion may make: 16 per input byte, at least 32 MB.
  static constexpr std::size_t kBytesPerInputByte = core::limits::kFillerBytesPerInputByte;
  static constexpr std::size_t kMinimumBytes = core::limits::kFillerMinimumBytes;

  // A count allowance in proportion to an input of `input_bytes` bytes:
  // max(1,000,000, input bytes). (Readers count other made-up units, such
  // as expanded spaces, with it.)
  static constexpr std::size_t allowance_for(std::size_t input_bytes) noexcept {
    return scaled_allowance(input_bytes, 1, kMinimum);
  }

  // The filler cells of a conversion of `input_bytes` bytes: 32 MB or 16
  // bytes per input byte, whichever is more, at 256 bytes a cell (131,072
  // cells up to 2 MB of input, one cell per 16 bytes past that).
  static constexpr std::size_t cells_for(std::size_t input_bytes) noexcept {
    return scaled_allowance(input_bytes, kBytesPerInputByte, kMinimumBytes) / kCellBytes;
  }

  // The budget of one conversion of an input of `input_bytes` bytes.
  static constexpr PaddingBudget for_input(std::size_t input_bytes) noexcept {
    return PaddingBudget(cells_for(input_bytes));
  }

  // A budget of exactly `cells` cells, for a caller that knows better (one
  // that reads several parts of a package as one conversion, or a test).
  constexpr explicit PaddingBudget(std::size_t cells) noexcept : Allowance(cells) {}

  // Pads `row` with `filler()` cells up to `width` when the budget has that
  // many left; a row that is already as wide (or wider) is left alone, and
  // so is a row the budget cannot pad. Answers whether the row now has at
  // least `width` cells.
  template <class Cell, class Filler>
  bool pad_row(std::vector<Cell>& row, std::size_t width, Filler&& filler) {
    if (row.size() >= width) return true;
    if (!take(width - row.size())) return false;
    row.reserve(width);
    while (row.size() < width) row.push_back(filler());
    return true;
  }

  // `pad_row` with default-constructed filler cells.
  template <class Cell>
  bool pad_row(std::vector<Cell>& row, std::size_t width) {
    return pad_row(row, width, [] { return Cell{}; });
  }
};

}  // namespace velorin::readers::budget
