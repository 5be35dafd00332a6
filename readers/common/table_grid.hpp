// The columns of a table whose rows place their cells by edge positions
// (Word's and RTF's cell boundaries): every distinct edge of every row is a
// grid line, and a cell spans the grid columns between its edges.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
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

// The vertically merged cells open in the row above, by their grid columns
// [from, to): a continuation joins only the cell directly above it with the
// same columns, so merged cells never overlap or reach past a row.
class OpenMerges {
 public:
  using Columns = std::pair<std::size_t, std::size_t>;
  using Where = std::pair<std::size_t, std::size_t>;  // (row, cell) of the merged cell

  // The merged cell above with these columns, or null.
  const Where* above(Columns columns) const {
    auto it = above_.find(columns);
    return it == above_.end() ? nullptr : &it->second;
  }
  // The merged cell goes on below this row's cell of these columns.
  void keep(Columns columns, Where where) { here_[columns] = where; }
  void next_row() {
    std::swap(above_, here_);
    here_.clear();
  }

 private:
  std::map<Columns, Where> above_, here_;
};

}  // namespace velorin::readers::table_grid
