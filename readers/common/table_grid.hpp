// The columns of a table whose rows place their cells by edge positions
// (Word's and RTF's cell boundaries): every distinct edge of every row is a
// grid line, and a cell spans the grid columns between its edges.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velorin::readers::table_grid {

class EdgeGrid {
 public:
  // Edges closer than `near` are one grid line (writers round positions).
  EdgeGrid(std::vector<double> edges, double near) {
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size(); ++i)
      if (i == 0 || edges[i] - edges[i - 1] >= near) lines_.push_back(edges[i]);
  }
  // The grid line of edge `x` (one of the edges the grid was built from):
  // the last line at or left of it, as an edge merged into a line lies
  // before the next line.
  std::size_t line(double x) const {
    auto it = std::upper_bound(lines_.begin(), lines_.end(), x);
    return it == lines_.begin() ? 0 : static_cast<std::size_t>(it - lines_.begin()) - 1;
  }
  std::size_t columns() const { return lines_.empty() ? 0 : lines_.size() - 1; }
  double width(std::size_t column) const { return lines_[column + 1] - lines_[column]; }

 private:
  std::vector<double> lines_;
};

}  // namespace velorin::readers::table_grid
