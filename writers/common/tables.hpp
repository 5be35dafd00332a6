// Row collection and row-span placement for writers that emit tables row by
// row, cell by cell.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <queue>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::common::tables {

// For each body in order: its intermediate head rows, then its body rows.
// Head and foot rows are not included.
std::vector<const ast::Row*> table_rows(const std::vector<ast::TableBody>& bodies);
// Every row of the table in reading order: the head, each body's head and
// rows, the foot.
std::vector<const ast::Row*> all_rows(const ast::Table& table);

// Calls fn(row, section) for every row of the table in reading order, the
// section counting from 0 (the head) and rising with each body and the foot.
template <class Fn>
void each_row(const ast::Table& table, Fn&& fn) {
  std::size_t section = 0;
  for (const ast::Row& r : table.head.rows) fn(r, section);
  for (const ast::TableBody& b : table.bodies) {
    ++section;
    for (const ast::Row& r : b.head) fn(r, section);
    for (const ast::Row& r : b.body) fn(r, section);
  }
  ++section;
  for (const ast::Row& r : table.foot.rows) fn(r, section);
}

// Column widths, as fractions of the text width, that a word processor can
// lay out. A width that is not a finite number above 0 counts as default.
// A column's width counts when it is set, finite and above 0.
bool given_width(const ast::ColSpec& spec);

// Without given widths every column gets 1/n. Otherwise default columns
// share what the given widths leave, but get at least half the mean given
// width, and a total above the full width is scaled down to it. No column
// is narrower than min(5%, half of 1/n) of the width.
// With `keep_within_width`, given widths that fit within the full width are
// kept as they are: the default columns share what is left, each at least
// that narrowest width, and only a total past the full width is scaled
// down.
std::vector<double> fitted_column_widths(const std::vector<ast::ColSpec>& specs, bool keep_within_width = false);

// One column position of a laid-out row: a cell placed at its start column,
// or a column covered by a row span from above or by the column span of a
// cell to its left.
struct GridSlot {
  const ast::Cell* cell = nullptr;  // null when covered
  std::size_t column = 0;           // start column of a placed cell

  static GridSlot placed(const ast::Cell& c, std::size_t col) { return GridSlot{&c, col}; }
  static GridSlot covered() { return GridSlot{}; }
  bool is_placed() const { return cell != nullptr; }
  bool is_covered() const { return cell == nullptr; }
  friend bool operator==(const GridSlot&, const GridSlot&) = default;
};

// Places the cells of a table's rows on its columns, one row at a time in
// document order: a cell takes the first column no cell above still
// covers, and as many more as its column span asks for, clipped to the
// columns left (at least 1); its row span covers those columns below. Only
// the columns of the row's cells and those covered from above are visited,
// so a wide table of short rows stays linear in its cells.
class ColumnPlacer {
 public:
  // Cells that find no free column: left out (a drawn grid of fixed
  // columns), or each given a column past the last (a writer that adds
  // columns so that every cell shows), up to `Options::limit`.
  enum class Past : std::uint8_t { Drop, Add };
  // A spanning cell over a column that a row span from above still covers:
  // the longer cover holds; or the cell's own rows replace the cover, the
  // current row counting as spent; or the cell's own rows replace it when
  // it spans rows, and otherwise the cover, hidden on this row, shows a
  // row longer below; or the span stops at the first covered column (two
  // cells on one place make no drawn grid), and covers are kept as runs of
  // adjacent columns that the cursor crosses in one step, so a staircase of
  // row spans costs no more than its cells. Stop keeps no merge allowance.
  enum class Overlap : std::uint8_t { Longest, Replace, Wait, Stop };
  // Covers from above reported column by column, or as continuations: a
  // covered column continues the whole column span of the cell that covers
  // it (a word processor's vertical merge continues the cell above as one).
  enum class Covers : std::uint8_t { Columns, Spans };

  struct Options {
    Past past = Past::Drop;
    Overlap overlap = Overlap::Longest;
    Covers covers = Covers::Columns;
    // With Past::Add: no cell starts at or past this column.
    std::size_t limit = SIZE_MAX;
    // Columns that row spans may still cover, each placed column of a cell
    // spanning rows and each continued column counting one. Once spent,
    // covers end and row spans are no longer kept: cells spanning many rows
    // and columns over many short rows would otherwise cost the square of
    // the input. UINT64_MAX: no bound.
    std::uint64_t merges = UINT64_MAX;
  };

  explicit ColumnPlacer(std::size_t columns, Past past = Past::Drop, Overlap overlap = Overlap::Longest)
      : ColumnPlacer(columns, Options{past, overlap}) {}
  ColumnPlacer(std::size_t columns, const Options& o)
      : until_(columns, 0),
        spans_(o.covers == Covers::Spans ? columns : 0, 1),
        columns_(columns),
        stop_(o.past == Past::Drop ? columns : o.limit),
        merges_(o.merges),
        overlap_(o.overlap),
        covers_(o.covers) {}

  // Places one row: `placed(i, start, span)` for cell i and `continued(start,
  // columns)` for each run of columns covered from above, in column order,
  // up to the last placed cell or covered run. Returns how many cells found
  // no column (always 0 with Past::Add and no limit).
  template <class Placed, class Continued>
  std::size_t place_runs(const std::vector<ast::Cell>& cells, Placed&& placed, Continued&& continued) {
    if (overlap_ == Overlap::Stop) return place_stopping(cells, placed, continued);
    const std::size_t r = row_++;
    std::size_t c = 0;
    auto continue_covers = [&] {
      while (taken(c, r)) {
        const std::size_t run = covers_ == Covers::Spans ? std::min(spans_[c], stop_ - c) : 1;
        spend(run);
        continued(c, run);
        c += run;
      }
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
      continue_covers();
      if (c >= stop_) return cells.size() - i;
      const ast::Cell& cell = cells[i];
      const std::size_t left = c < columns_ ? columns_ - c : 1;
      const std::size_t span = std::min(span_of(cell.col_span), left);
      const std::size_t down = span_of(cell.row_span);
      placed(i, c, span);
      // A cell of one row and one column changes no cover.
      if ((down > 1 || span > 1) && merges_ > 0) cover(c, span, down, r);
      c += span;
    }
    continue_covers();
    return 0;
  }

  // place_runs with every covered column reported as `covered(column)`:
  // those covered from above and those a placed cell's column span covers.
  template <class Placed, class Covered>
  std::size_t place(const std::vector<ast::Cell>& cells, Placed&& placed, Covered&& covered) {
    return place_runs(
        cells,
        [&](std::size_t i, std::size_t start, std::size_t span) {
          placed(i, start, span);
          for (std::size_t k = start + 1; k < start + span; ++k) covered(k);
        },
        [&](std::size_t start, std::size_t run) {
          for (std::size_t k = start; k < start + run; ++k) covered(k);
        });
  }

  // Whether a cell's column span has lain over a column still covered from
  // above: only then do the overlap policies place cells apart.
  bool overlapped() const { return overlapped_; }

  // Whether a row span from above covers `column` on the row last placed
  // (not kept with Overlap::Stop).
  bool covered_from_above(std::size_t column) const { return row_ > 0 && taken(column, row_ - 1); }

  std::size_t columns() const { return columns_; }

 private:
  // place_runs with Overlap::Stop.
  template <class Placed, class Continued>
  std::size_t place_stopping(const std::vector<ast::Cell>& cells, Placed& placed, Continued& continued) {
    const std::size_t r = row_++;
    while (!endings_.empty() && std::get<0>(endings_.top()) <= r) {
      free_run(std::get<1>(endings_.top()), std::get<2>(endings_.top()));
      endings_.pop();
    }
    std::size_t c = 0;
    // The run may have begun left of the cursor since: a span placed on
    // this row joins the run right after it. Runs are kept apart by a free
    // column, so one step crosses them.
    auto continue_covers = [&] {
      if (auto it = runs_.upper_bound(c); it != runs_.begin() && std::prev(it)->second > c) {
        continued(c, std::prev(it)->second - c);
        c = std::prev(it)->second;
      }
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
      continue_covers();
      if (c >= stop_) return cells.size() - i;
      const ast::Cell& cell = cells[i];
      const std::size_t left = c < columns_ ? columns_ - c : 1;
      std::size_t span = std::min(span_of(cell.col_span), left);
      if (auto it = runs_.upper_bound(c); it != runs_.end() && it->first < c + span) {
        span = it->first - c;
        overlapped_ = true;
      }
      placed(i, c, span);
      if (span_of(cell.row_span) > 1) {
        cover_run(c, c + span);
        endings_.emplace(r + span_of(cell.row_span), c, c + span);
      }
      c += span;
    }
    continue_covers();
    return 0;
  }

  // Covers the free columns [a, b), joining the runs next to them.
  void cover_run(std::size_t a, std::size_t b) {
    if (auto next = runs_.find(b); next != runs_.end()) {
      b = next->second;
      runs_.erase(next);
    }
    auto it = runs_.lower_bound(a);
    if (it != runs_.begin() && std::prev(it)->second == a) std::prev(it)->second = b;
    else runs_.emplace(a, b);
  }

  // Frees the columns [a, b) of the run that holds them.
  void free_run(std::size_t a, std::size_t b) {
    auto it = std::prev(runs_.upper_bound(a));
    const std::size_t first = it->first, past = it->second;
    runs_.erase(it);
    if (first < a) runs_.emplace(first, a);
    if (b < past) runs_.emplace(b, past);
  }

  static std::size_t span_of(std::int32_t n) { return n < 2 ? 1 : static_cast<std::size_t>(n); }

  bool taken(std::size_t c, std::size_t r) const { return c < until_.size() && until_[c] > r; }

  // Records the cover of a cell placed on row r at `c`.
  void cover(std::size_t c, std::size_t span, std::size_t down, std::size_t r) {
    if (down == 1) {
      // Only columns a cover from above still holds change: the cell's
      // first column is free.
      const std::size_t end = std::min(c + span, until_.size());
      for (std::size_t k = c + 1; k < end; ++k) {
        if (until_[k] <= r) continue;
        overlapped_ = true;
        if (overlap_ == Overlap::Replace) until_[k] = r;
        else if (overlap_ == Overlap::Wait) ++until_[k];
      }
      return;
    }
    if (spend(span)) return;
    if (until_.size() < c + span) {
      until_.resize(c + span, 0);
      if (covers_ == Covers::Spans) spans_.resize(c + span, 1);
    }
    for (std::size_t k = c; k < c + span; ++k) {
      std::size_t& u = until_[k];
      if (u > r) overlapped_ = true;
      if (overlap_ == Overlap::Longest) u = std::max(u, r + down);
      else if (overlap_ == Overlap::Replace && u > r) u = r + down - 1;
      else u = r + down;
      if (covers_ == Covers::Spans) spans_[k] = span;
    }
  }

  // Spends `columns` of the merge allowance; true when it is spent, and
  // then every cover ends.
  bool spend(std::size_t columns) {
    if (merges_ == UINT64_MAX) return false;
    merges_ -= std::min<std::uint64_t>(merges_, columns);
    if (merges_ > 0) return false;
    until_.assign(until_.size(), 0);
    return true;
  }

  std::vector<std::size_t> until_;  // per column: the first row no cell above covers
  std::vector<std::size_t> spans_;  // per column, with Covers::Spans: the column span of the cell covering it
  std::size_t columns_ = 0, stop_ = 0, row_ = 0;
  std::uint64_t merges_;
  // With Overlap::Stop: the covered columns as runs (first column, column
  // past the last), and the row at which each span's columns come free.
  std::map<std::size_t, std::size_t> runs_;
  using Ending = std::tuple<std::size_t, std::size_t, std::size_t>;  // row, first column, past the last
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> endings_;
  bool overlapped_ = false;
  Overlap overlap_;
  Covers covers_;
};

// The columns a word processor's grid needs so that every cell of the table
// shows: at least `declared`, more where a row's cells run past them. Cells
// are placed as a placer with Past::Add and `overlap` places them on
// `declared` columns (a column span clipped to the declared columns left,
// so a cell past them takes one column); with `one_grid` row spans run on
// across head, bodies and foot, otherwise the head, each body and the foot
// start afresh. Columns are added while padding the other rows to them
// stays within a bound on the table's cells.
std::size_t grid_columns(const ast::Table& table, std::size_t declared, bool one_grid,
                         ColumnPlacer::Overlap overlap = ColumnPlacer::Overlap::Replace);

// The columns a word processor's grid needs so that every cell shows when
// the table's rows are placed on one grid by a placer with the options
// `own` (Past::Add, its limit set to the grid): at least those grid_columns
// counts, widened while a row's cells find no column, within the same bound
// on added columns and a bound on the passes.
std::size_t grid_columns(const ast::Table& table, std::size_t declared, ColumnPlacer::Options own);

// The rows and cells of a table, for a writer that needs them before its
// grid (to set its placer's options) and hands them to grid_columns.
struct TableSize {
  std::uint64_t rows = 0;
  std::uint64_t cells = 0;
};
TableSize table_size(const ast::Table& table);
std::size_t grid_columns(const ast::Table& table, std::size_t declared, ColumnPlacer::Options own,
                         const TableSize& size);

// The placer for writers that emit cells row by row (a row span runs on for
// as long as the writer keeps one grid): every cell is placed, past the
// columns if need be, and each row comes back as its slots.
class RowSpanGrid {
 public:
  explicit RowSpanGrid(std::size_t column_count = 0, ColumnPlacer::Overlap overlap = ColumnPlacer::Overlap::Replace)
      : placer_(column_count, ColumnPlacer::Past::Add, overlap) {}

  // The slots of one row, in column order.
  std::vector<GridSlot> place_slots(const std::vector<ast::Cell>& cells);

  // Whether a row span from above covers `column` on the row last placed.
  bool covered_from_above(std::size_t column) const { return placer_.covered_from_above(column); }

  // The columns the grid was made with.
  std::size_t columns() const { return placer_.columns(); }

 private:
  ColumnPlacer placer_;
};

// Code written inside a grid cell: its consumer expands a tab from the
// table's edge, not the cell's, which would move the cell's border, so each
// line's tabs become the spaces up to the next multiple of `tab_stop`.
std::string code_for_cell(std::string_view code, std::size_t tab_stop);

}  // namespace velorin::writers::common::tables
