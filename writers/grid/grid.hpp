// Grid tables: the text table form bordered with "+", "-", "=" and "|" that
// holds cells spanning rows and columns and cells of several lines. This
// module knows no writer: a caller places each row section's cells on the
// column grid (place_columns), measures each cell's rendered text
// (measure_lines), picks the column widths (grid_content_widths), renders
// the cells again at those widths and hands the GridTable to render.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "writers/common/tables.hpp"

namespace velorin::writers::grid {

// A cell's place on the column grid: its first column and its column span
// (at least 1, clipped to the columns left).
struct Placement {
  std::size_t start = 0;
  std::size_t span = 1;
  bool operator==(const Placement&) const = default;
};

// One list per row; entry i belongs to cell i of the row. Cells that find no
// free column are left out, and only trailing cells can be.
using RowPlacements = std::vector<std::vector<Placement>>;

// Places the rows of one section one at a time (the one column placer, cells
// past the columns left out), into one buffer reused from row to row: a
// caller that consumes each row at once allocates no list per row.
class ColumnPlacer {
 public:
  explicit ColumnPlacer(std::size_t columns) : placer_(columns) {}
  // The placements of the next row (valid until the next call).
  const std::vector<Placement>& next(const ast::Row& row);

 private:
  common::tables::ColumnPlacer placer_;
  std::vector<Placement> current_;
};

// Places the rows of one section (row spans never reach beyond it).
RowPlacements place_columns(std::span<const ast::Row> rows, std::size_t columns);
RowPlacements place_columns(std::span<const ast::Row* const> rows, std::size_t columns);

// Walks the placements of the sections in order (section, row, cell) from
// the cursor and gives the next one spanning more than one column, or
// nothing at the end.
struct SpanCursor {
  std::size_t section = 0, row = 0, cell = 0;
};
std::optional<Placement> next_spanning_cell(std::span<const RowPlacements* const> sections, SpanCursor& cursor);
// Every such placement, in that order.
std::vector<Placement> spanning_placements(std::span<const RowPlacements* const> sections);

// Where each line of a drawn text ends (the offset of its line feed, or of
// the text's end) and how wide it shows, found as the text is drawn, so
// that the tables around it need not find them again. Held in 32 bits (a
// text past 4 GiB gets no shape): a chain of tables keeps one per level.
struct LineShape {
  std::vector<std::uint32_t> ends;
  std::vector<std::uint32_t> widths;
  void clear() {
    ends.clear();
    widths.clear();
  }
  // Whether the shape describes a text of `size` bytes.
  bool fits(std::size_t size) const { return !ends.empty() && ends.size() == widths.size() && ends.back() == size; }
};

// A cell's rendered text, held once, and its lines as views into it: the
// text of a table laid out in a cell is neither split into a string per
// line nor copied into the cell's text. Such a table stands in the cell's
// text as one line of a stand-in byte, and its lines are read from its own
// text where that is kept (or handed over), so a chain of tables in cells
// writes each table's text once, into the table around it.
class CellLines {
 public:
  // Never part of UTF-8 text.
  static constexpr char kStandIn = '\xFF';
  // The text of one stand-in, in order: read in place from where it is
  // kept (which outlives these lines), or handed over in `owned`.
  struct Part {
    std::string_view kept;
    std::string owned;
    bool is_owned = false;
    // The text's lines when known: kept beside a kept text (`shape`), or
    // handed over with the text (`owned_shape`).
    const LineShape* shape = nullptr;
    LineShape owned_shape;
  };

  CellLines() = default;
  // The text split at every line feed, empty lines kept (no lines for the
  // empty text), each stand-in line replaced by the lines of its part.
  // `spare`, when given, is a list of line views another cell let go
  // (release_views): taken for the lines when parts bring many and it
  // holds them, else left as it is.
  explicit CellLines(std::string text, std::vector<Part> parts = {},
                     std::vector<std::string_view>* spare = nullptr);
  CellLines(CellLines&&) noexcept = default;
  CellLines& operator=(CellLines&&) noexcept = default;
  // A copy views its own copy of the texts it holds.
  CellLines(const CellLines& other);
  CellLines& operator=(const CellLines& other) {
    if (this != &other) *this = CellLines(other);
    return *this;
  }

  // Empties these lines and hands over their list of views, for a cell
  // laid out later (see the constructor).
  std::vector<std::string_view> release_views() {
    std::vector<std::string_view> views = std::move(lines_);
    *this = CellLines();
    views.clear();
    return views;
  }

  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  std::string_view operator[](std::size_t i) const { return lines_[i]; }
  // The bytes of the lines, a line feed after each.
  std::size_t bytes() const { return bytes_; }

  // The display width of each line, measured once (a repeated line takes
  // the width of the line it repeats) unless the caller set them.
  const std::vector<std::size_t>& widths() const {
    if (!measured_) measure_widths();
    return widths_;
  }
  // The list the widths are kept in, handed over (emptied) for a caller
  // that measures every line and gives it back with set_widths.
  std::vector<std::size_t> take_widths() {
    measured_ = false;
    std::vector<std::size_t> out = std::move(widths_);
    widths_.clear();
    out.clear();
    return out;
  }
  void set_widths(std::vector<std::size_t> widths) {
    widths_ = std::move(widths);
    measured_ = widths_.size() == lines_.size();
  }

  // How many lines back (1 or 2) line i repeats a line, or 0: the padding
  // lines of cells and the rows of a table inside a cell repeat, and a
  // repeated line measures the same.
  std::size_t repeats(std::size_t i) const {
    if (i >= 1 && lines_[i] == lines_[i - 1]) return 1;
    if (i >= 2 && lines_[i] == lines_[i - 2]) return 2;
    return 0;
  }

 private:
  static constexpr std::size_t kUnmeasured = static_cast<std::size_t>(-1);
  // Adds the lines of `text`, found by `shape` when it fits the text.
  void add_lines(std::string_view text, const LineShape* shape = nullptr);
  void measure_widths() const;

  // The cell's text, then the parts handed over: filled before any line
  // views them, and moved only as a whole, which keeps every string where
  // it is.
  std::vector<std::string> texts_;
  std::vector<std::string_view> lines_;
  std::size_t bytes_ = 0;
  // Per line once measured; before, the widths that parts brought (the
  // others kUnmeasured), or empty.
  mutable std::vector<std::size_t> widths_;
  mutable bool measured_ = false;
};

struct LineMeasure {
  std::size_t widest_line = 0;  // display width of the widest line
  std::size_t widest_word = 0;  // display width of the widest white-space-separated word
  bool operator==(const LineMeasure&) const = default;
};
LineMeasure measure_lines(const CellLines& lines);
// Widens `m` to take in one line.
void measure_line(std::string_view line, LineMeasure& m);

// Content width of every column (without the space on each side). Relative
// column widths win when one of them leaves room for text; else the natural
// widths when `natural_only`; else the natural widths fitted into
// `available` columns.
std::vector<std::size_t> grid_content_widths(std::span<const ast::ColSpec> specs,
                                             std::span<const std::size_t> natural,
                                             std::span<const std::size_t> minimal,
                                             std::span<const Placement> spanning, std::size_t columns,
                                             std::size_t available, bool natural_only);

struct GridCell {
  CellLines lines;           // the rendered text
  std::size_t row_span = 1;  // 0 is read as 1
  std::size_t col_span = 1;
};

struct GridRow {
  std::vector<GridCell> cells;
};

struct GridTable {
  // Per column: content width + 2 (the space on each side of the text).
  std::vector<std::size_t> widths;
  std::vector<GridRow> head, body, foot;
  // Alignment marks (":") on the rule under the head, or on the top rule
  // without head rows; none when absent.
  std::optional<std::vector<ast::Alignment>> aligns;
  // A spanning cell whose lines run '|' or '+' from top to bottom where a
  // border of the columns it covers falls (a table inside it) reads, to a
  // reader that finds cells by their corners, as two cells cut there: its
  // row gets one more line, blank across that column.
  bool break_border_runs = false;
};

// The whole table, lines joined by "\n" with none after the last; the empty
// text without columns or without rows. `shape`, when given, receives its
// lines. `buffer`, when given, is a text no longer needed whose memory the
// table takes over when it has room for the table's lines.
std::string render(const GridTable& table, LineShape* shape = nullptr, std::string* buffer = nullptr);

}  // namespace velorin::writers::grid
