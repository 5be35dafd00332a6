/*
 * Turns the text of a grid table into columns with widths and alignments and into head, body and
 * foot rows. parse first tries parse_regular, which cuts content lines at the "+" positions of the
 * top rule; if that refuses the text, SpanGrid traces each cell's border to find cells that span
 * rows or columns. Both ways work on the same prepared lines, build their cells with cell_text and
 * finish with collect_aligns and split_sections. The row counts they record at "=" rules decide
 * which section a row falls in. is_top_border and is_grid_line judge single lines and need none of
 * this.
 */
#include "readers/commonmark/grid.hpp"

#include <algorithm>
#include <set>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/commonmark/columns.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::grid {

namespace {

// A line as characters: leading spaces dropped, trailing white space
// trimmed.
std::u32string prepare(std::string_view line) {
  // Each line loses its own leading spaces, which puts the left border at position 0 for all the
  // position checks that follow. Tabs are kept.
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string_view t = postprocess::trim_end(line.substr(i));
  return unicode::to_utf32(t);
}

// A rule begins and ends with "+" and has no two "+" side by side, so each column is at least one
// character wide and there are at least two boundaries.
bool is_rule_chars(const std::u32string& l, bool allow_equals) {
  if (l.size() < 3 || l.front() != U'+' || l.back() != U'+') return false;
  for (std::size_t i = 0; i < l.size(); ++i) {
    char32_t c = l[i];
    if (c == U'+' && i + 1 < l.size() && l[i + 1] == U'+') return false;
    if (c != U'+' && c != U'-' && c != U':' && !(allow_equals && c == U'=')) return false;
  }
  return true;
}

// Whether a line, past its leading spaces, begins with "+": every rule does,
// and most lines can be turned away on this without decoding them.
bool plus_first(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  return i < line.size() && line[i] == '+';
}

bool contains(const std::u32string& l, char32_t c) { return l.find(c) != std::u32string::npos; }

std::vector<std::size_t> plus_positions(const std::u32string& l) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i] == U'+') out.push_back(i);
  return out;
}

// Joins the pieces of one cell, one per content line. A single leading space is taken as padding
// and deeper indentation is kept, so "   x " becomes "  x". The text is copied, so the pieces need
// not outlive the call.
Cell cell_text(const std::vector<std::u32string_view>& pieces) {
  std::vector<std::string> parts;
  for (std::u32string_view v : pieces) {
    if (!v.empty() && v.front() == U' ') v.remove_prefix(1);
    parts.emplace_back(postprocess::trim_end(unicode::to_utf8(v)));
  }
  // Blank pieces at the top and bottom are dropped; those between text stay as empty lines.
  std::size_t b = 0, e = parts.size();
  while (b < e && parts[b].empty()) ++b;
  while (e > b && parts[e - 1].empty()) --e;
  Cell c;
  for (std::size_t i = b; i < e; ++i) {
    if (i > b) c.text.push_back('\n');
    c.text += parts[i];
  }
  // The pieces are trimmed, so two line feeds in a row mean a blank line between two others.
  c.plain = c.text.find("\n\n") == std::string::npos;
  return c;
}

// Makes one column for each pair of neighbouring boundaries. The width counts one of the two
// borders: boundaries 0 and 4 give 4/72.
std::vector<Column> collect_aligns(const std::u32string& line, const std::vector<std::size_t>& bounds) {
  std::vector<Column> cols;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    Column col;
    col.width = static_cast<double>(bounds[i + 1] - bounds[i]) / 72.0;
    std::size_t a = bounds[i] + 1, b = bounds[i + 1];
    // The colons are looked for at the first and last character between the boundaries; a segment
    // beyond the end of the line keeps the default alignment.
    if (a < b && b <= line.size()) {
      bool left = line[a] == U':';
      bool right = line[b - 1] == U':';
      if (left && right && b - a >= 1)
        col.alignment = ast::Alignment::AlignCenter;
      else if (left)
        col.alignment = ast::Alignment::AlignLeft;
      else if (right)
        col.alignment = ast::Alignment::AlignRight;
    }
    cols.push_back(col);
  }
  return cols;
}

}  // namespace

bool is_top_border(std::string_view line) {
  if (!plus_first(line)) return false;
  std::u32string l = prepare(line);
  return is_rule_chars(l, false);
}

bool is_grid_line(std::string_view line) {
  std::u32string l = prepare(line);
  if (l.empty()) return false;
  // This also takes a line such as "|   +---+", where a spanning cell crosses the rule at the left
  // edge.
  if (l.front() == U'|') return true;
  if (is_rule_chars(l, true)) return true;
  // A rule that a cell spanning rows crosses at the right edge.
  return l.size() >= 3 && l.front() == U'+' && l.back() == U'|' && l.find(U'-') != std::u32string::npos;
}

namespace {

// Sections of rows by the "=" rules met (row counts at each).
void split_sections(GridTable& t, std::vector<Row>& rows, const std::vector<std::size_t>& marks) {
  const std::size_t r = rows.size();
  // The rows are moved out, so the ranges given to this must not overlap.
  auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<Row>(std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(from)),
                            std::make_move_iterator(rows.begin() + static_cast<std::ptrdiff_t>(to)));
  };
  // Without marks every row is body. A last mark at the end of the table, with another before it,
  // makes a foot: 4 rows with marks 1, 3, 4 give 1 head, 2 body and 1 foot row. Otherwise the
  // first mark ends the head and later ones have no effect: marks 1, 3 give 1 head and 3 body
  // rows.
  if (marks.empty()) {
    t.body = slice(0, r);
  } else if (marks.size() >= 2 && marks.back() == r) {
    std::size_t foot_from = marks[marks.size() - 2];
    std::size_t head_to = std::min(marks.front(), foot_from);
    t.head = slice(0, head_to);
    t.body = slice(head_to, foot_from);
    t.foot = slice(foot_from, r);
  } else {
    t.head = slice(0, marks.front());
    t.body = slice(marks.front(), r);
  }
}

// A grid whose cells span rows or columns: cells are found from their
// top-left corners, each traced right along its top rule, down its right
// border, back along its bottom rule and up its left border. The tracing
// is bounded by a budget proportional to the table's size, so that a
// grid of many "+" cannot make it quadratic.
class SpanGrid {
 public:
  explicit SpanGrid(std::vector<ColumnLine> lines) : lines_(std::move(lines)) {
    // Reads `lines_`, since the parameter has been moved from. The added 1 lets an empty line
    // count too.
    for (const auto& l : lines_) budget_ += core::limits::kGridTraceStepsPerChar * (l.chars.size() + 1);
  }

  std::optional<GridTable> parse();

 private:
  // The four values are the positions of the border itself; the cell's text lies strictly between
  // them.
  struct Rect {
    std::size_t top, left, bottom, right;
  };
  char32_t at(std::size_t y, std::size_t x) const { return y < lines_.size() ? lines_[y].at(x) : 0; }
  // Once this returns false the budget is 0 and stays there, which is how parse tells an exhausted
  // budget from a corner that opens no cell.
  bool spend() { return budget_ > 0 && --budget_ > 0; }
  static bool rule_char(char32_t c) { return c == U'-' || c == U'=' || c == U':'; }
  std::optional<Rect> trace(std::size_t top, std::size_t left);
  bool closes(std::size_t top, std::size_t left, std::size_t bottom, std::size_t right);

  std::vector<ColumnLine> lines_;
  std::size_t budget_ = 0;
};

// Checks the bottom rule from right to left, the lower left corner, then the left border upwards.
// The upper left corner needs no test, because parse queues only positions already found to hold
// "+".
bool SpanGrid::closes(std::size_t top, std::size_t left, std::size_t bottom, std::size_t right) {
  for (std::size_t x = right; x-- > left + 1;) {
    if (!spend()) return false;
    const char32_t c = at(bottom, x);
    if (c != U'+' && !rule_char(c)) return false;
  }
  if (at(bottom, left) != U'+') return false;
  for (std::size_t y = bottom; y-- > top + 1;) {
    if (!spend()) return false;
    const char32_t c = at(y, left);
    // A "+" is allowed within the border, since a neighbouring cell's rule may meet it there.
    if (c != U'|' && c != U'+') return false;
  }
  return true;
}

// Takes the nearest "+" on the top rule from which a border leads down and closes. A "+" that
// belongs only to the cells above has no border under it, so the search goes on to the right.
std::optional<SpanGrid::Rect> SpanGrid::trace(std::size_t top, std::size_t left) {
  const std::size_t width = lines_[top].width;
  for (std::size_t right = left + 1; right < width; ++right) {
    if (!spend()) return std::nullopt;
    const char32_t c = at(top, right);
    if (c != U'+') {
      if (rule_char(c)) continue;
      return std::nullopt;
    }
    for (std::size_t bottom = top + 1; bottom < lines_.size(); ++bottom) {
      if (!spend()) return std::nullopt;
      const char32_t d = at(bottom, right);
      if (d == U'|') continue;
      if (d != U'+') break;
      // A "+" that does not close the cell is passed, as the rule meeting it may lie on the other
      // side of the border.
      if (closes(top, left, bottom, right)) return Rect{top, left, bottom, right};
    }
  }
  return std::nullopt;
}

std::optional<GridTable> SpanGrid::parse() {
  if (lines_.size() < 2 || at(0, 0) != U'+') return std::nullopt;
  std::vector<Rect> cells;
  // Corners still to be traced, starting with the top left one of the table. Each cell found adds
  // its upper right and lower left corners, where its neighbours begin.
  std::vector<std::pair<std::size_t, std::size_t>> corners{{0, 0}};
  std::set<std::pair<std::size_t, std::size_t>> seen;
  while (!corners.empty()) {
    const auto [top, left] = corners.back();
    corners.pop_back();
    // Two neighbours can lead to the same corner; tracing it twice would record the cell twice and
    // fail the overlap test below.
    if (!seen.emplace(top, left).second) continue;
    // Corners on the last line or at the right edge open no cell.
    if (top + 1 >= lines_.size() || left + 1 >= lines_[top].width) continue;
    auto r = trace(top, left);
    if (!r) {
      if (budget_ == 0) return std::nullopt;
      // A corner without a cell is no error yet: if it leaves a gap, the coverage check finds it.
      continue;
    }
    cells.push_back(*r);
    corners.emplace_back(r->top, r->right);
    corners.emplace_back(r->bottom, r->left);
    if (seen.size() > core::limits::kGridCorners) return std::nullopt;
  }
  if (cells.empty()) return std::nullopt;
  // The distinct border positions of all cells become the boundaries of the grid, so n positions
  // make n - 1 columns or rows.
  std::vector<std::size_t> xs, ys;
  for (const Rect& r : cells) {
    xs.push_back(r.left);
    xs.push_back(r.right);
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  for (auto* v : {&xs, &ys}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  auto index = [](const std::vector<std::size_t>& v, std::size_t p) {
    return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), p) - v.begin());
  };
  const std::size_t ncols = xs.size() - 1, nrows = ys.size() - 1;
  // Every slot covered by exactly one cell, and the outline a rectangle.
  if (xs.front() != 0 || ys.front() != 0 || ys.back() + 1 != lines_.size()) return std::nullopt;
  // Bounds the slot table by the number of cells before it is allocated, because a few scattered
  // cells could otherwise ask for a very large one.
  if (ncols * nrows > core::limits::kGridSlotsPerCell * cells.size() + core::limits::kGridSlotsBase) return std::nullopt;
  std::vector<char> taken(ncols * nrows, 0);
  // Cells were found in stack order; sorting them puts the cells of each row in order from left to
  // right as they are appended.
  std::sort(cells.begin(), cells.end(),
            [](const Rect& a, const Rect& b) { return a.top != b.top ? a.top < b.top : a.left < b.left; });
  std::vector<Row> rows(nrows);
  for (const Rect& r : cells) {
    // Spans are differences of boundary indexes: with xs 0, 4, 8, a cell from 0 to 8 has indexes 0
    // and 2 and spans two columns.
    const std::size_t c0 = index(xs, r.left), c1 = index(xs, r.right);
    const std::size_t r0 = index(ys, r.top), r1 = index(ys, r.bottom);
    for (std::size_t y = r0; y < r1; ++y)
      for (std::size_t x = c0; x < c1; ++x) {
        if (taken[y * ncols + x]) return std::nullopt;
        taken[y * ncols + x] = 1;
      }
    std::vector<std::u32string_view> pieces;
    for (std::size_t y = r.top + 1; y < r.bottom; ++y) pieces.push_back(lines_[y].between(r.left + 1, r.right));
    Cell cell = cell_text(pieces);
    cell.row_span = r1 - r0;
    cell.col_span = c1 - c0;
    // A cell is stored only in the row where it starts, so a row covered from above holds fewer
    // cells than there are columns.
    rows[r0].push_back(std::move(cell));
  }
  if (std::find(taken.begin(), taken.end(), 0) != taken.end()) return std::nullopt;
  if (xs.back() + 1 != lines_.front().width) return std::nullopt;
  // Every "+" on a cell's border is a corner of the grid, and only "="
  // rules carry alignment colons.
  auto corner_x = [&](std::size_t x) { return std::binary_search(xs.begin(), xs.end(), x); };
  auto corner_y = [&](std::size_t y) { return std::binary_search(ys.begin(), ys.end(), y); };
  for (const Rect& r : cells) {
    for (std::size_t y : {r.top, r.bottom}) {
      const bool equals = lines_[y].chars.find(U'=') != std::u32string::npos;
      for (std::size_t x = r.left + 1; x < r.right; ++x) {
        const char32_t c = at(y, x);
        // The top rule is exempt from the colon test, since it supplies the alignments when no "="
        // rule does.
        if ((c == U'+' && !corner_x(x)) || (c == U':' && y > 0 && !equals)) return std::nullopt;
      }
    }
    for (std::size_t y = r.top + 1; y < r.bottom; ++y)
      for (std::size_t x : {r.left, r.right})
        if (at(y, x) == U'+' && !corner_y(y)) return std::nullopt;
  }
  // Sections from the "=" rules among the row boundaries; alignments from
  // the first of them, or from the top rule.
  std::vector<std::size_t> marks;
  std::size_t align_line = 0;
  // Starts below the top rule, so `k` is the number of rows above the boundary, the count
  // split_sections expects.
  for (std::size_t k = 1; k < ys.size(); ++k)
    if (lines_[ys[k]].chars.find(U'=') != std::u32string::npos) {
      if (marks.empty()) align_line = ys[k];
      marks.push_back(k);
    }
  GridTable t;
  t.columns = collect_aligns(lines_[align_line].chars, xs);
  split_sections(t, rows, marks);
  return t;
}

}  // namespace

namespace {

// The lines of the text, each prepared (a "\r" before the line feed dropped).
std::vector<std::u32string> prepared_lines(std::string_view text) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  // The test includes the end of the text, so a text ending in a line feed yields a last, empty
  // line. parse_regular then refuses it, as it needs a rule there.
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view l = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(prepare(l));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Every content line has a separator at every boundary: no cell spans.
std::optional<GridTable> parse_regular(const std::vector<std::u32string>& lines) {
  if (lines.empty()) return std::nullopt;
  // "=" is refused in the top rule and allowed in the last, where it can mark the end of a foot.
  if (!is_rule_chars(lines.front(), false) || !is_rule_chars(lines.back(), true)) return std::nullopt;
  const std::vector<std::size_t> bounds = plus_positions(lines.front());
  const std::size_t ncols = bounds.size() - 1;
  std::vector<Row> rows;
  std::vector<std::size_t> marks;
  // Content lines are measured in display columns: the boundaries of the
  // rules are ASCII, so their positions are columns too.
  std::vector<ColumnLine> pending;
  const std::u32string* align_rule = nullptr;
  for (std::size_t li = 0; li < lines.size(); ++li) {
    const std::u32string& l = lines[li];
    if (is_rule_chars(l, true)) {
      // A rule with other boundaries means that a cell spans columns, which is left to SpanGrid.
      if (plus_positions(l) != bounds) return std::nullopt;
      if (li == 0) continue;
      bool equals = contains(l, U'=');
      if (!equals && contains(l, U':')) return std::nullopt;
      // Each rule after the first closes a row made of the lines pending since the last one. Two
      // rules with nothing between them give a row of empty cells.
      Row row;
      for (std::size_t c = 0; c < ncols; ++c) {
        std::vector<std::u32string_view> pieces;
        for (const auto& p : pending) pieces.push_back(p.between(bounds[c] + 1, bounds[c + 1]));
        row.push_back(cell_text(pieces));
      }
      rows.push_back(std::move(row));
      // The pieces are views into `pending`, so it may be cleared only after cell_text has copied
      // them.
      pending.clear();
      if (equals) {
        // Taken after the row is added, so the mark counts the row that this rule closes.
        marks.push_back(rows.size());
        if (!align_rule) align_rule = &l;
      }
      continue;
    }
    if (!l.empty() && l.front() == U'|') {
      ColumnLine cl(l);
      for (std::size_t b : bounds) {
        const char32_t c = cl.at(b);
        // Any other character at a boundary means that a cell's text runs across it.
        if (c != U'|' && c != U'+') return std::nullopt;
      }
      // A rule between two "+" inside a content line is a cell spanning
      // rows beside it: not a regular grid.
      for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        if (cl.at(bounds[k]) != U'+' || cl.at(bounds[k + 1]) != U'+') continue;
        std::u32string_view seg = cl.between(bounds[k] + 1, bounds[k + 1]);
        if (!seg.empty() && seg.find_first_not_of(U"-=:") == std::u32string_view::npos) return std::nullopt;
      }
      pending.push_back(std::move(cl));
      continue;
    }
    return std::nullopt;
  }
  // A single rule is both first and last line and closes no row.
  if (rows.empty()) return std::nullopt;
  GridTable t;
  t.columns = collect_aligns(align_rule ? *align_rule : lines.front(), bounds);
  split_sections(t, rows, marks);
  return t;
}

}  // namespace

std::optional<GridTable> parse(std::string_view text) {
  // The first line must be a rule.
  if (!plus_first(text.substr(0, text.find('\n')))) return std::nullopt;
  std::vector<std::u32string> lines = prepared_lines(text);
  if (auto t = parse_regular(lines)) return t;
  std::vector<ColumnLine> measured;
  measured.reserve(lines.size());
  // The lines can be moved from here, because parse_regular only read them and its result is no
  // longer needed.
  for (auto& l : lines) measured.emplace_back(std::move(l));
  return SpanGrid(std::move(measured)).parse();
}

}  // namespace velorin::readers::commonmark::grid
