// Facts about the lines of one block list that the table steps ask again and
// again, worked out once on first need so that trying a table at each line
// stays linear.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "readers/rst/text.hpp"

namespace velorin::readers::rst {

class TableIndex {
 public:
  explicit TableIndex(const Lines& lines) : lines_(lines) {}

  // Index after the run of non-empty lines starting with "+" or "|" that
  // begins at i (i itself when line i is no such line).
  std::size_t grid_extent_end(std::size_t i);
  // Bytes of the lines [i, j).
  std::size_t bytes(std::size_t i, std::size_t j);
  // The first simple-table border line at index k or later that is
  // followed by a blank line or ends the lines (a bottom border), and the
  // first one followed by a non-blank line (a header separator).
  std::optional<std::size_t> next_bottom(std::size_t k);
  std::optional<std::size_t> next_separator(std::size_t k);

 private:
  void build_grid();
  void build_simple();

  const Lines& lines_;
  bool grid_built_ = false;
  bool simple_built_ = false;
  std::vector<std::size_t> extent_end_;
  std::vector<std::size_t> prefix_bytes_;
  std::vector<std::size_t> next_bottom_;
  std::vector<std::size_t> next_separator_;
};

// A line of "=" runs and spaces only (leading spaces allowed).
bool is_simple_border(std::string_view line);

}  // namespace velorin::readers::rst
