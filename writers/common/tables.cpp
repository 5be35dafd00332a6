#include "writers/common/tables.hpp"

#include <algorithm>
#include <cmath>

#include "core/limits.hpp"

namespace velorin::writers::common::tables {

std::vector<const ast::Row*> table_rows(const std::vector<ast::TableBody>& bodies) {
  std::vector<const ast::Row*> rows;
  for (const ast::TableBody& b : bodies) {
    for (const ast::Row& r : b.head) rows.push_back(&r);
    for (const ast::Row& r : b.body) rows.push_back(&r);
  }
  return rows;
}

std::vector<const ast::Row*> all_rows(const ast::Table& t) {
  std::vector<const ast::Row*> rows;
  each_row(t, [&](const ast::Row& r, std::size_t) { rows.push_back(&r); });
  return rows;
}

std::vector<GridSlot> RowSpanGrid::place_slots(const std::vector<ast::Cell>& cells) {
  std::vector<GridSlot> slots;
  slots.reserve(cells.size());
  placer_.place(
      cells, [&](std::size_t i, std::size_t start, std::size_t) { slots.push_back(GridSlot::placed(cells[i], start)); },
      [&](std::size_t) { slots.push_back(GridSlot::covered()); });
  return slots;
}

bool given_width(const ast::ColSpec& spec) {
  return !spec.width.is_default && std::isfinite(spec.width.value) && spec.width.value > 0;
}

std::vector<double> fitted_column_widths(const std::vector<ast::ColSpec>& specs, bool keep_within_width) {
  const std::size_t n = specs.size();
  const auto given = given_width;
  double sum = 0;
  std::size_t defaults = 0;
  for (const ast::ColSpec& c : specs) {
    if (given(c)) sum += c.width.value;
    else ++defaults;
  }
  std::vector<double> widths(n, n ? 1.0 / static_cast<double>(n) : 0.0);
  if (defaults == n) return widths;
  // A column next to none at all hides its cells; each keeps a sliver.
  const double floor = std::min(0.05, 0.5 / static_cast<double>(n));
  const bool as_given = keep_within_width && sum <= 1;
  if (!std::isfinite(sum)) {
    // Widths near the largest number: keep only their proportions.
    double top = 0;
    for (const ast::ColSpec& c : specs)
      if (given(c)) top = std::max(top, c.width.value);
    sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum += given(specs[k]) ? specs[k].width.value / top : 0;
    for (std::size_t k = 0; k < n; ++k) widths[k] = given(specs[k]) ? specs[k].width.value / top : 0;
  } else {
    for (std::size_t k = 0; k < n; ++k) widths[k] = given(specs[k]) ? specs[k].width.value : 0;
  }
  if (defaults > 0) {
    double share = std::max((1.0 - sum) / static_cast<double>(defaults),
                            as_given ? floor : sum / static_cast<double>(n - defaults) / 2);
    for (std::size_t k = 0; k < n; ++k)
      if (!given(specs[k])) widths[k] = share;
    sum += share * static_cast<double>(defaults);
  }
  if (sum > 1)
    for (double& w : widths) w /= sum;
  if (as_given) return widths;
  double total = 0;
  for (double& w : widths) total += (w = std::max(w, floor));
  if (total > 1)
    for (double& w : widths) w /= total;
  return widths;
}

namespace {

// How many columns past the declared ones a table of `cells` cells in `rows`
// rows (rows > 0) may add: its share of the bound on added cells.
std::uint64_t added_columns_allowed(std::uint64_t cells, std::uint64_t rows) {
  return (core::limits::kAddedColumnCellsBase + core::limits::kAddedColumnCellsPerCell * cells) / rows;
}

// grid_columns; `overlapped` tells whether a span lay over a cover, `size`
// gets the rows and cells counted on the way.
std::size_t shared_count(const ast::Table& table, std::size_t declared, bool one_grid, bool& overlapped,
                         TableSize& size, ColumnPlacer::Overlap overlap = ColumnPlacer::Overlap::Replace) {
  std::size_t reached = declared;
  std::uint64_t& rows = size.rows;
  std::uint64_t& cells = size.cells;
  rows = cells = 0;
  const ColumnPlacer::Options row_by_row{ColumnPlacer::Past::Add, overlap};
  ColumnPlacer placer(declared, row_by_row);
  std::size_t at = 0;
  overlapped = false;
  each_row(table, [&](const ast::Row& r, std::size_t section) {
    if (!one_grid && section != at) {
      overlapped |= placer.overlapped();
      placer = ColumnPlacer(declared, row_by_row);
    }
    at = section;
    std::size_t end = 0;
    placer.place_runs(
        r.cells, [&](std::size_t, std::size_t start, std::size_t span) { end = start + span; },
        [&](std::size_t start, std::size_t run) { end = start + run; });
    reached = std::max(reached, end);
    ++rows;
    cells += r.cells.size();
  });
  overlapped |= placer.overlapped();
  if (reached == declared || rows == 0) return reached;
  return declared + static_cast<std::size_t>(std::min<std::uint64_t>(reached - declared, added_columns_allowed(cells, rows)));
}

// The shared count widened for the placer with the options `own`.
std::size_t widened(const ast::Table& table, std::size_t declared, ColumnPlacer::Options own, std::size_t n,
                    const TableSize& size) {
  if (size.rows == 0) return n;
  const std::size_t most =
      std::max(n, declared + static_cast<std::size_t>(added_columns_allowed(size.cells, size.rows)));
  // A row that lacks k columns on n needs at least n + k, however the
  // widening moves the cells and merges before it.
  for (int round = 0; round < core::limits::kGridWidenRounds && n < most; ++round) {
    own.limit = n;
    ColumnPlacer trial(declared, own);
    std::size_t short_by = 0;
    each_row(table, [&](const ast::Row& r, std::size_t) {
      short_by = std::max(short_by, trial.place_runs(r.cells, [](std::size_t, std::size_t, std::size_t) {},
                                                     [](std::size_t, std::size_t) {}));
    });
    if (short_by == 0) break;
    n = std::min(most, n + short_by);
  }
  return n;
}

}  // namespace

std::size_t grid_columns(const ast::Table& table, std::size_t declared, bool one_grid,
                         ColumnPlacer::Overlap overlap) {
  bool overlapped = false;
  TableSize size;
  return shared_count(table, declared, one_grid, overlapped, size, overlap);
}

// Without a span over a cover every policy places the cells alike (a spent
// merge allowance only moves them left): the shared count stands.
std::size_t grid_columns(const ast::Table& table, std::size_t declared, ColumnPlacer::Options own) {
  bool overlapped = false;
  TableSize size;
  const std::size_t n = shared_count(table, declared, true, overlapped, size);
  return overlapped ? widened(table, declared, own, n, size) : n;
}

std::size_t grid_columns(const ast::Table& table, std::size_t declared, ColumnPlacer::Options own,
                         const TableSize& size) {
  bool overlapped = false;
  TableSize counted;
  const std::size_t n = shared_count(table, declared, true, overlapped, counted);
  return overlapped ? widened(table, declared, own, n, size) : n;
}

TableSize table_size(const ast::Table& table) {
  TableSize size;
  each_row(table, [&](const ast::Row& r, std::size_t) {
    ++size.rows;
    size.cells += r.cells.size();
  });
  return size;
}

std::string code_for_cell(std::string_view code, std::size_t tab_stop) {
  std::string out;
  out.reserve(code.size() + 16);
  std::size_t column = 0;
  for (const char ch : code) {
    if (ch == '\t') {
      const std::size_t n = tab_stop - column % tab_stop;
      out.append(n, ' ');
      column += n;
      continue;
    }
    out.push_back(ch);
    if (ch == '\n') column = 0;
    else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++column;  // a character's first byte
  }
  return out;
}

}  // namespace velorin::writers::common::tables
