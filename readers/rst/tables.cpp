// Grid tables, simple tables, CSV tables, list tables and the table
// directive.
#include "readers/rst/tables.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/inline_helpers.hpp"
#include "readers/rst/parser.hpp"

namespace velorin::readers::rst {

// ---- the index of one block list

namespace {

// Stands for "no such index". Being the largest value, it also serves as the start of a search for
// a minimum.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Looks at the first byte alone, so a run of such lines is only an upper bound for a drawing; the
// scan of its borders decides where the table really ends.
bool is_grid_line(std::string_view line) { return !line.empty() && (line[0] == '+' || line[0] == '|'); }

}  // namespace

// A single run of "=" counts as well as several; the trim only rules out blank lines, which the
// loop would let through.
bool is_simple_border(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return false;
  for (char c : line)
    if (c != '=' && c != ' ') return false;
  return true;
}

// Going backwards lets a line take over the end of the run below it. For "+-+", "|a|", "+-+" and
// an empty line the ends are 3, 3, 3, 3, and 4 for the extra entry past the last line. The prefix
// sums then give the size of a range by one subtraction.
void TableIndex::build_grid() {
  grid_built_ = true;
  const std::size_t n = lines_.size();
  extent_end_.assign(n + 1, 0);
  prefix_bytes_.assign(n + 1, 0);
  extent_end_[n] = n;
  for (std::size_t k = n; k-- > 0;) extent_end_[k] = is_grid_line(lines_[k]) ? extent_end_[k + 1] : k;
  for (std::size_t k = 0; k < n; ++k) prefix_bytes_[k + 1] = prefix_bytes_[k] + lines_[k].size();
}

std::size_t TableIndex::grid_extent_end(std::size_t i) {
  if (!grid_built_) build_grid();
  return i < lines_.size() ? extent_end_[i] : lines_.size();
}

// Counts the bytes of lines i up to but not including j, without line ends; an empty or reversed
// range gives 0.
std::size_t TableIndex::bytes(std::size_t i, std::size_t j) {
  if (!grid_built_) build_grid();
  j = std::min(j, lines_.size());
  return i < j ? prefix_bytes_[j] - prefix_bytes_[i] : 0;
}

void TableIndex::build_simple() {
  simple_built_ = true;
  const std::size_t n = lines_.size();
  next_bottom_.assign(n + 1, kNone);
  next_separator_.assign(n + 1, kNone);
  for (std::size_t k = n; k-- > 0;) {
    next_bottom_[k] = next_bottom_[k + 1];
    next_separator_[k] = next_separator_[k + 1];
    if (!is_simple_border(lines_[k])) continue;
    if (k + 1 == n || is_blank(lines_[k + 1])) next_bottom_[k] = k;
    else next_separator_[k] = k;
  }
}

std::optional<std::size_t> TableIndex::next_bottom(std::size_t k) {
  if (!simple_built_) build_simple();
  if (k >= lines_.size() || next_bottom_[k] == kNone) return std::nullopt;
  return next_bottom_[k];
}

std::optional<std::size_t> TableIndex::next_separator(std::size_t k) {
  if (!simple_built_) build_simple();
  if (k >= lines_.size() || next_separator_[k] == kNone) return std::nullopt;
  return next_separator_[k];
}

// ---- cells

namespace {

// A span that is below 1 or too large for the field falls back to 1 instead of being cut to a
// wrong number.
std::int32_t span_of(std::int64_t n) {
  return n < 1 || n > std::numeric_limits<std::int32_t>::max() ? 1 : static_cast<std::int32_t>(n);
}

ast::Cell empty_cell(std::int32_t col_span = 1) {
  ast::Cell cell;
  cell.col_span = col_span;
  return cell;
}

// Spaces at the front stay, because text_cell measures the common indent from them.
std::string utf8_trimmed_end(std::u32string_view chars) {
  std::size_t e = chars.size();
  while (e > 0 && unicode::is_white_space(chars[e - 1])) --e;
  return unicode::to_utf8(chars.substr(0, e));
}

ast::Table table_of(std::vector<ast::ColSpec> colspecs, std::vector<ast::Row> head, std::vector<ast::Row> body) {
  ast::Table t;
  t.colspecs = std::move(colspecs);
  t.head.rows = std::move(head);
  ast::TableBody tb;
  tb.body = std::move(body);
  t.bodies.push_back(std::move(tb));
  return t;
}

}  // namespace

// Reads a cell's text as a small document of its own: blank lines at both ends go, the smallest
// indent is taken off the rest, and the lines run through the block parser. "  a" over "    b"
// becomes "a" over "  b", so relative indent keeps its meaning.
ast::Cell Parser::text_cell(std::string_view text, std::int64_t row_span, std::int64_t col_span) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    pieces.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::size_t b = 0, e = pieces.size();
  while (b < e && is_blank(pieces[b])) ++b;
  while (e > b && is_blank(pieces[e - 1])) --e;
  std::size_t indent = kNone;
  for (std::size_t k = b; k < e; ++k)
    if (!is_blank(pieces[k])) indent = std::min(indent, indent_of(pieces[k]));
  if (indent == kNone) indent = 0;
  Lines lines;
  lines.reserve(e - b);
  for (std::size_t k = b; k < e; ++k)
    lines.emplace_back(is_blank(pieces[k]) ? std::string_view() : dedent(pieces[k], indent));
  ast::Cell cell;
  cell.row_span = span_of(row_span);
  cell.col_span = span_of(col_span);
  cell.content = nested_blocks(lines);
  // A cell with a single block passes it through to_plain; with several, the blocks keep their
  // form.
  if (cell.content.size() == 1) cell.content[0] = directives::to_plain(std::move(cell.content[0]));
  return cell;
}

// ---- grid tables

namespace {

// The drawing of a grid table: rows read on first use, positions beyond a
// row's end are spaces. Every look at a character is paid from a budget in
// proportion to the drawing's size; a drawing that needs more is no table.
class Grid {
 public:
  // `first` is the line of the list where the drawing starts; row numbers inside the class count
  // from there.
  Grid(const Lines& lines, std::size_t first, std::size_t rows, std::size_t budget)
      : lines_(lines), first_(first), rows_(rows), budget_(budget) {}

  std::size_t rows() const { return rows_; }
  bool exhausted() const { return exhausted_; }

  // The reference holds only until a row further down enlarges the cache. Reading a row costs its
  // length once, and it still works when the budget is gone, so that grid_table can go on using
  // rows after the scan.
  const std::u32string& row(std::size_t r) {
    // Rows are read as far down as the scan goes, not the whole extent.
    if (r >= cache_.size()) {
      cache_.resize(r + 1);
      loaded_.resize(r + 1, false);
    }
    if (!loaded_[r]) {
      loaded_[r] = true;
      cache_[r] = unicode::to_utf32(lines_[first_ + r]);
      pay(cache_[r].size());
    }
    return cache_[r];
  }

  // Once the budget is spent the answer is NUL, which is no border character, so the scanning
  // loops stop by themselves; callers then check exhausted() to tell this from a real break in a
  // border.
  char32_t at(std::size_t r, std::size_t c) {
    pay(1);
    if (exhausted_) return U'\0';
    const std::u32string& s = row(r);
    return c < s.size() ? s[c] : U' ';
  }

 private:
  void pay(std::size_t n) {
    if (n > budget_) {
      budget_ = 0;
      exhausted_ = true;
    } else {
      budget_ -= n;
    }
  }

  const Lines& lines_;
  std::size_t first_;
  std::size_t rows_;
  std::vector<std::u32string> cache_;
  std::vector<bool> loaded_;
  std::size_t budget_;
  bool exhausted_ = false;
};

// The positions of the corner characters themselves. Neighbouring cells share a border, so one
// cell's `right` is the next one's `left`, and the text lies strictly between the four values.
struct ScanCell {
  std::size_t top, left, bottom, right;
};

// "+" counts in both directions, since the corner of a neighbouring cell may sit in the middle of
// this cell's border.
bool horizontal(char32_t c) { return c == '-' || c == '=' || c == '+'; }
bool vertical(char32_t c) { return c == '|' || c == '+'; }

// The cells of the drawing, each found from its upper-left corner; nothing
// when the budget ran out.
std::optional<std::vector<ScanCell>> scan_cells(Grid& g) {
  // Starts at the corner (0, 0) and spreads from each cell found to its upper-right and lower-left
  // corners. For two cells side by side with corners at columns 0, 2 and 4, the first cell queues
  // (0, 2), which gives the second; (0, 4) then finds no border to its right and gives nothing.
  // Cells that cannot be reached this way leave holes, which grid_table rejects.
  std::vector<ScanCell> cells;
  std::deque<std::pair<std::size_t, std::size_t>> queue;
  struct Hash {
    std::size_t operator()(const std::pair<std::size_t, std::size_t>& p) const noexcept {
      return std::hash<std::size_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };
  std::unordered_set<std::pair<std::size_t, std::size_t>, Hash> visited;
  queue.emplace_back(0, 0);
  while (!queue.empty()) {
    auto [top, left] = queue.front();
    queue.pop_front();
    if (top + 1 >= g.rows()) continue;
    // A corner can be queued by both the cell to its left and the cell above it; a second reading
    // would add the cell twice and look like an overlap.
    if (!visited.insert({top, left}).second) continue;
    // Rows below `top` checked so far for the left border, and the first
    // row where it breaks: the same for every right edge tried.
    std::size_t left_checked = top + 1;
    std::size_t left_broken = kNone;
    auto left_border_to = [&](std::size_t bottom) {
      while (left_broken == kNone && left_checked < bottom) {
        if (!vertical(g.at(left_checked, left))) left_broken = left_checked;
        else ++left_checked;
      }
      return left_broken == kNone || left_broken >= bottom;
    };
    // Needs no upper bound: past the end of the row at() gives a space, which ends the loop.
    for (std::size_t right = left + 1;; ++right) {
      char32_t c = g.at(top, right);
      if (g.exhausted()) return std::nullopt;
      if (c == '-' || c == '=') continue;
      if (c != '+') break;
      std::size_t found = kNone;
      // Follows the right border down. A "|" goes on, a "+" may be the lower-right corner, and
      // anything else means that this right edge closes no cell.
      for (std::size_t bottom = top + 1; bottom < g.rows(); ++bottom) {
        char32_t d = g.at(bottom, right);
        if (g.exhausted()) return std::nullopt;
        if (d == '|') continue;
        if (d != '+') break;
        // The box is closed when its bottom border is whole, its lower-left character is "+" and
        // its left border has no break above that.
        bool closes = true;
        for (std::size_t k = left + 1; k < right && closes; ++k) closes = horizontal(g.at(bottom, k));
        closes = closes && g.at(bottom, left) == '+' && left_border_to(bottom);
        if (g.exhausted()) return std::nullopt;
        if (closes) {
          found = bottom;
          break;
        }
      }
      // A "+" in the top border that closes nothing may belong to a cell above, as over a cell
      // that spans two columns, so the next "+" to the right is tried.
      if (found == kNone) continue;
      cells.push_back({top, left, found, right});
      queue.emplace_back(top, right);
      queue.emplace_back(found, left);
      break;
    }
  }
  return cells;
}

std::vector<std::size_t> sorted_unique(std::vector<std::size_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// `x` must be one of the values in `v`, which must be sorted; otherwise the result is merely where
// it would be inserted.
std::size_t position_in(const std::vector<std::size_t>& v, std::size_t x) {
  return static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
}

}  // namespace

// Tries to read a grid table that starts at line i. It scans the cells, lays them on a lattice
// made of their border positions, checks that they fill it exactly, then builds the rows. The
// result is the index of the first line after the table, or nothing, in which case `out` is
// unchanged and the lines can be read as something else.
std::optional<std::size_t> Parser::grid_table(const Lines& lines, std::size_t i, TableIndex& index,
                                              ast::Blocks& out) {
  std::size_t end = index.grid_extent_end(i);
  // The smallest table has a top border, one line of text and a bottom border.
  if (end < i + 3) return std::nullopt;
  if (lines[i].empty() || lines[i][0] != '+' || char_count(lines[i]) < 2) return std::nullopt;
  std::size_t drawing = index.bytes(i, end);
  // The allowance grows with the bytes of the whole extent, which keeps the scan linear in the
  // input even for drawings full of "+".
  Grid grid(lines, i, end - i, core::limits::kRstGridStepsPerByte * drawing + core::limits::kRstGridStepsBase);
  auto found = scan_cells(grid);
  if (!found || found->empty()) return std::nullopt;
  std::vector<ScanCell>& cells = *found;

  std::vector<std::size_t> rows_at, cols_at;
  std::size_t lowest = 0;
  for (const auto& c : cells) {
    rows_at.push_back(c.top);
    rows_at.push_back(c.bottom);
    cols_at.push_back(c.left);
    cols_at.push_back(c.right);
    lowest = std::max(lowest, c.bottom);
  }
  rows_at = sorted_unique(std::move(rows_at));
  cols_at = sorted_unique(std::move(cols_at));
  if (rows_at.size() < 2 || cols_at.size() < 2) return std::nullopt;
  // Text to the right of the table's right border would belong to no cell
  // and be lost: such a drawing is no table (its lines stay text).
  for (std::size_t r = 0; r <= lowest; ++r)
    if (grid.row(r).size() > cols_at.back() + 1) return std::nullopt;
  // Both are at least 1 after the size check above, so the division by nc below is defined.
  const std::size_t nr = rows_at.size() - 1, nc = cols_at.size() - 1;
  // Each lattice position has a character of the drawing at its upper-left
  // corner, so a lattice larger than the drawing has holes.
  if (nr > drawing / nc + 1) return std::nullopt;

  // `covered` marks lattice positions taken by some cell, and `placed` holds a cell's index at its
  // upper-left position alone. An overlap or a hole rejects the drawing, so afterwards each
  // position belongs to exactly one cell.
  std::vector<char> covered(nr * nc, 0);
  std::vector<std::size_t> placed(nr * nc, kNone);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const auto& c = cells[k];
    std::size_t r0 = position_in(rows_at, c.top), r1 = position_in(rows_at, c.bottom);
    std::size_t c0 = position_in(cols_at, c.left), c1 = position_in(cols_at, c.right);
    for (std::size_t r = r0; r < r1; ++r)
      for (std::size_t q = c0; q < c1; ++q) {
        if (covered[r * nc + q]) return std::nullopt;
        covered[r * nc + q] = 1;
      }
    placed[r0 * nc + c0] = k;
  }
  for (char f : covered)
    if (!f) return std::nullopt;

  std::size_t head_rows = 0;
  // The first border row with "=" ends the head, and its place in the list is the number of rows
  // above it: with borders at rows 0, 2 and 4 and "=" in row 2, k is 1 and one row goes to the
  // head. An "=" in the top border gives no head.
  for (std::size_t k = 0; k < rows_at.size(); ++k) {
    if (grid.row(rows_at[k]).find(U'=') != std::u32string::npos) {
      head_rows = k;
      break;
    }
  }

  // Widths are shares of the table's width without its inner borders, but of no less than 72
  // characters, so narrow tables stay narrow. Borders at 0, 10 and 20 give a span of 20 and a
  // total of 18; the divisor is 72 and each column gets 10/72, about 0.14. The comparison with nc
  // keeps the unsigned difference from wrapping.
  std::size_t span = cols_at.back() - cols_at.front();
  std::size_t total = span > nc ? span - nc : 0;
  double denominator = static_cast<double>(total > 72 ? total : 72);
  std::vector<ast::ColSpec> colspecs;
  colspecs.reserve(nc);
  for (std::size_t k = 0; k < nc; ++k)
    colspecs.push_back({ast::Alignment::AlignDefault,
                        ast::ColWidth::fraction(static_cast<double>(cols_at[k + 1] - cols_at[k]) / denominator)});

  std::vector<ast::Row> head, body;
  for (std::size_t r = 0; r < nr; ++r) {
    ast::Row row;
    for (std::size_t q = 0; q < nc; ++q) {
      std::size_t k = placed[r * nc + q];
      // The position lies inside a spanning cell that starts further up or to the left, and gets
      // no cell of its own.
      if (k == kNone) continue;
      const auto& c = cells[k];
      std::string text;
      for (std::size_t y = c.top + 1; y < c.bottom; ++y) {
        if (y > c.top + 1) text.push_back('\n');
        const std::u32string& s = grid.row(y);
        std::u32string_view v(s);
        // A row that ends before the cell's text begins gives an empty line, which keeps the lines
        // below it in place.
        text += utf8_trimmed_end(c.left + 1 < v.size() ? v.substr(c.left + 1, c.right - c.left - 1) : U"");
      }
      // Spans are counted in lattice steps, not characters: a cell from column border 0 to 20 in a
      // table with borders 0, 10 and 20 has c1 = 2 and spans two columns.
      std::size_t r1 = position_in(rows_at, c.bottom), c1 = position_in(cols_at, c.right);
      row.cells.push_back(text_cell(text, static_cast<std::int64_t>(r1 - r),
                                    static_cast<std::int64_t>(c1 - q)));
    }
    (r < head_rows ? head : body).push_back(std::move(row));
  }
  out.push_back(ast::Block::table(table_of(std::move(colspecs), std::move(head), std::move(body))));
  // Lines below the lowest border, even when they look like the drawing's
  // (a line block right under the table), are read on their own.
  return i + lowest + 1;
}

// ---- simple tables

namespace {

// Cell groups of a row: explicit (first, last) column pairs, then each
// column from `singles_from` on alone.
struct Groups {
  // Pairs are column indexes, both ends included, from left to right.
  std::vector<std::pair<std::size_t, std::size_t>> joined;
  // With the default 0 and nothing joined, each column is a group by itself, which is the normal
  // row. With one joined pair (0, 1), singles_from 2 and four columns, count() is 3 and at(1) is
  // (2, 2).
  std::size_t singles_from = 0;
  std::size_t columns = 0;

  std::size_t count() const { return joined.size() + (columns - singles_from); }
  std::pair<std::size_t, std::size_t> at(std::size_t g) const {
    if (g < joined.size()) return joined[g];
    std::size_t c = singles_from + (g - joined.size());
    return {c, c};
  }
};

bool is_span_line(std::u32string_view line) {
  bool dash = false;
  for (char32_t c : line) {
    if (c == '-') dash = true;
    else if (c != ' ') return false;
  }
  return dash;
}

// Two neighbouring columns belong together when a dash lies in the gap between them. Under "== ==
// ==" the line "----- --" has a dash at position 2 and a space at 5, so the groups are (0, 1) and
// (2, 2).
Groups span_groups(std::u32string_view line, const std::vector<SimpleColumn>& cols) {
  Groups g;
  g.columns = cols.size();
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < cols.size(); ++k) {
    if (cols[k].end >= line.size()) {
      // No dash can lie beyond the line: every later column stands alone.
      g.joined.emplace_back(start, k);
      g.singles_from = k + 1;
      return g;
    }
    bool dash = false;
    for (std::size_t p = cols[k].end; p < cols[k + 1].start && p < line.size() && !dash; ++p) dash = line[p] == '-';
    if (!dash) {
      g.joined.emplace_back(start, k);
      start = k + 1;
    }
  }
  g.joined.emplace_back(start, cols.size() - 1);
  g.singles_from = cols.size();
  return g;
}

}  // namespace

// Gathers lines in `pending` until a row is complete. A row ends at a line with text in the first
// column, at a line of dashes, which also says how its columns join, or at the end of the input.
// `pending` holds pointers into `lines`, so no text is copied until make_row cuts it into cells.
std::vector<ast::Row> Parser::simple_rows(const std::vector<std::u32string>& lines,
                                          const std::vector<SimpleColumn>& cols) {
  std::vector<ast::Row> rows;
  std::vector<const std::u32string*> pending;
  // Stands in for blank lines inside a row; it is static so that the pointers to it stay valid.
  static const std::u32string kEmpty;
  Groups singles;
  singles.columns = cols.size();

  auto make_row = [&](const Groups& groups) {
    // Each line gives pieces only to the groups it reaches, so the work is
    // that of the text; pieces are gathered per group.
    std::vector<std::string> texts;
    std::vector<std::size_t> last_line;
    std::size_t longest = 0;
    for (std::size_t j = 0; j < pending.size(); ++j) {
      std::u32string_view line(*pending[j]);
      longest = std::max(longest, line.size());
      for (std::size_t g = 0; g < groups.count(); ++g) {
        auto [first, last] = groups.at(g);
        std::size_t from = cols[first].start;
        // Groups run from left to right, so once one starts past the line's end the later ones do
        // too.
        if (from >= line.size()) break;
        // A group reaches up to the start of the next column, gap included, while the last one
        // takes the rest of the line, even beyond its border.
        std::size_t to = last + 1 < cols.size() ? cols[last + 1].start : line.size();
        std::string piece = utf8_trimmed_end(line.substr(from, std::min(to, line.size()) - from));
        if (g >= texts.size()) {
          texts.resize(g + 1);
          last_line.resize(g + 1, kNone);
        }
        if (is_blank(piece)) continue;
        if (last_line[g] != kNone) {
          // The lines between that give this cell nothing are empty lines
          // of its text; beyond the allowance one stands for many.
          std::size_t gap = j - last_line[g] - 1;
          // With two empty lines between, gap is 2 and three line breaks are written; if the
          // allowance refuses, two are written, which still leaves one empty line and so separates
          // paragraphs. Adjacent lines get one break either way.
          std::size_t breaks = limits.padding.take(gap) ? gap + 1 : std::min<std::size_t>(gap + 1, 2);
          texts[g].append(breaks, '\n');
        }
        texts[g] += piece;
        last_line[g] = j;
      }
    }
    ast::Row row;
    std::size_t g = 0;
    for (; g < groups.count(); ++g) {
      auto [first, last] = groups.at(g);
      // No line of the row reaches this column or the later ones; they are left to the filler
      // below.
      if (cols[first].start >= longest) break;
      std::string_view text = g < texts.size() ? std::string_view(texts[g]) : std::string_view();
      row.cells.push_back(text_cell(text, 1, static_cast<std::int64_t>(last - first + 1)));
    }
    // Groups that no line reaches are empty cells made up to fill the row.
    std::size_t filler = groups.count() - g;
    // When the allowance refuses, the row stays shorter than the table instead of being filled.
    if (limits.padding.take(filler)) {
      for (; g < groups.count(); ++g) {
        auto [first, last] = groups.at(g);
        row.cells.push_back(empty_cell(span_of(static_cast<std::int64_t>(last - first + 1))));
      }
    }
    rows.push_back(std::move(row));
    pending.clear();
  };

  for (const auto& line : lines) {
    if (is_span_line(line)) {
      // The dashes stand under the row they describe, so they close the lines gathered so far;
      // without such lines they are skipped.
      if (!pending.empty()) make_row(span_groups(line, cols));
      continue;
    }
    bool blank = true;
    for (char32_t c : line) blank = blank && unicode::is_white_space(c);
    if (blank) {
      // Blank lines ahead of a row are dropped. Inside one they are kept, as they may separate
      // paragraphs of a cell; they do not end the row.
      if (!pending.empty()) pending.push_back(&kEmpty);
      continue;
    }
    if (!pending.empty()) {
      // Blank text from the first column up to the second marks a continuation. With columns at 0
      // and 4, "    more" goes on with the row, while "b   c" starts a new one. With a single
      // column, each line that has text there is a row of its own.
      std::size_t to = cols.size() > 1 ? cols[1].start : line.size();
      bool continues = true;
      for (std::size_t p = cols[0].start; p < to && p < line.size() && continues; ++p)
        continues = unicode::is_white_space(line[p]);
      if (!continues) make_row(singles);
    }
    pending.push_back(&line);
  }
  if (!pending.empty()) make_row(singles);
  return rows;
}

// Reads a simple table whose top border is line t. The runs of "=" in it fix the columns, and the
// index supplies the closing border and the one under the head. As in grid_table, the result is
// the line after the table, or nothing with `out` unchanged.
std::optional<std::size_t> Parser::simple_table(const Lines& lines, std::size_t t, TableIndex& index,
                                                ast::Blocks& out) {
  const std::string& top = lines[t];
  std::vector<SimpleColumn> cols;
  for (std::size_t p = 0; p < top.size();) {
    if (top[p] == ' ') {
      ++p;
    } else if (top[p] == '=') {
      std::size_t s = p;
      while (p < top.size() && top[p] == '=') ++p;
      // Byte positions serve as character positions here, because the border holds nothing but "="
      // and spaces.
      cols.push_back({s, p});
    } else {
      return std::nullopt;
    }
  }
  if (cols.empty()) return std::nullopt;
  auto bottom = index.next_bottom(t + 1);
  if (!bottom) return std::nullopt;
  auto separator = index.next_separator(t + 1);
  // A separator below the closing border belongs to a later table, so this one has no head.
  if (separator && *separator > *bottom) separator.reset();
  // Columns are counted in characters, so the lines are converted first; cutting UTF-8 at these
  // positions would shift or split letters.
  auto chars = [&](std::size_t from, std::size_t to) {
    std::vector<std::u32string> v;
    v.reserve(to > from ? to - from : 0);
    for (std::size_t k = from; k < to; ++k) v.push_back(unicode::to_utf32(lines[k]));
    return v;
  };
  std::vector<ast::Row> head, body;
  if (separator) {
    head = simple_rows(chars(t + 1, *separator), cols);
    body = simple_rows(chars(*separator + 1, *bottom), cols);
  } else {
    body = simple_rows(chars(t + 1, *bottom), cols);
  }
  std::vector<ast::ColSpec> colspecs(cols.size());
  out.push_back(ast::Block::table(table_of(std::move(colspecs), std::move(head), std::move(body))));
  return *bottom + 1;
}

// ---- CSV tables, list tables and the table directive

namespace directives {

// Splits text into records at line ends and into fields at commas. Between quotes both are plain
// text, and a doubled quote stands for one: the line «a, "b ""c""", d» gives «a», «b "c"» and «d».
// Blanks around a field are dropped, also those just inside its quotes.
std::vector<Record> parse_csv(std::string_view text) {
  std::vector<Record> records;
  Record current;
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (p < n) {
    while (p < n && (text[p] == ' ' || text[p] == '\t')) ++p;
    // Blanks after the last comma still make a field: "a, " gives "a" and an empty one.
    if (p == n) {
      current.emplace_back();
      break;
    }
    std::string field;
    std::size_t stop;  // index of the separator, or n
    if (text[p] == '"') {
      std::size_t k = p + 1;
      // Without a closing quote, k runs to n and the field takes the rest of the text, line ends
      // included.
      while (k < n) {
        if (text[k] == '"') {
          if (k + 1 < n && text[k + 1] == '"') {
            field.push_back('"');
            k += 2;
            continue;
          }
          break;
        }
        field.push_back(text[k]);
        ++k;
      }
      // Text after the closing quote up to the separator stays in the
      // field, as written, rather than being lost: «"a" b» reads as «a b».
      stop = k < n ? text.find_first_of(",\n", k + 1) : n;
      if (stop == std::string_view::npos) stop = n;
      if (k + 1 < stop) field.append(text.substr(k + 1, stop - k - 1));
    } else {
      stop = text.find_first_of(",\n", p);
      if (stop == std::string_view::npos) stop = n;
      field.assign(text.substr(p, stop - p));
    }
    current.emplace_back(trim(field));
    if (stop < n && text[stop] == '\n') {
      records.push_back(std::move(current));
      current.clear();
    }
    p = stop < n ? stop + 1 : n;
  }
  if (!current.empty()) records.push_back(std::move(current));
  // An empty line was read as a record with one empty field; without this step it would become a
  // table row.
  std::erase_if(records, [](const Record& r) { return r.size() == 1 && r[0].empty(); });
  return records;
}

}  // namespace directives

// A blank title gives an empty caption. Otherwise the title is parsed as inline text and its line
// breaks are taken out.
ast::Caption Parser::table_caption(std::string_view title) {
  ast::Caption caption;
  std::string_view t = trim(title);
  if (t.empty()) return caption;
  ast::Inlines text = inlines_no_trim(t);
  inline_helpers::strip_breaks(text);
  caption.long_caption.push_back(ast::Block::plain(std::move(text)));
  return caption;
}

// Builds the table for the CSV and list directives. Widths apply only when there is one for each
// column; any other count leaves the defaults.
ast::Block Parser::make_table(std::string_view title, const std::optional<std::vector<double>>& widths,
                              std::vector<std::vector<ast::Cell>> head, std::vector<std::vector<ast::Cell>> body,
                              std::size_t columns) {
  std::vector<ast::ColSpec> colspecs(columns);
  if (widths && widths->size() == columns)
    for (std::size_t k = 0; k < columns; ++k) colspecs[k].width = ast::ColWidth::fraction((*widths)[k]);
  auto rows = [](std::vector<std::vector<ast::Cell>> cells) {
    std::vector<ast::Row> out;
    out.reserve(cells.size());
    for (auto& c : cells) out.push_back(ast::Row{{}, std::move(c)});
    return out;
  };
  ast::Table t = table_of(std::move(colspecs), rows(std::move(head)), rows(std::move(body)));
  t.caption = table_caption(title);
  return ast::Block::table(std::move(t));
}

// The head is made of the records of the "header" option, followed by the first "header-rows"
// records of the content; the rest is the body. Without a single field no table is added.
void Parser::csv_table(std::string_view title, const directives::Options& options,
                       const std::vector<std::string>& content, ast::Blocks& out) {
  auto widths = directives::directive_widths(options);
  std::string text;
  for (std::size_t k = 0; k < content.size(); ++k) {
    if (k > 0) text.push_back('\n');
    text += content[k];
  }
  std::vector<directives::Record> data = directives::parse_csv(text);
  std::vector<directives::Record> head;
  for (const auto& [name, value] : options) {
    if (name != "header") continue;
    head = directives::parse_csv(value);
    break;
  }
  // Limited to the records there are, so a larger number turns the whole content into head rows
  // and keeps the loop and the erase in range.
  std::size_t moved = static_cast<std::size_t>(std::min<std::uint64_t>(directives::directive_count(options, "header-rows"), data.size()));
  for (std::size_t k = 0; k < moved; ++k) head.push_back(std::move(data[k]));
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(moved));
  // The widest record of head and body sets the number of columns, so this must come after the
  // head is complete and before rows are padded.
  std::size_t columns = 0;
  for (const auto& r : head) columns = std::max(columns, r.size());
  for (const auto& r : data) columns = std::max(columns, r.size());
  if (columns == 0) return;
  auto cells = [&](std::vector<directives::Record>& records) {
    std::vector<std::vector<ast::Cell>> rows;
    rows.reserve(records.size());
    for (auto& record : records) {
      std::vector<ast::Cell> row;
      row.reserve(record.size());
      for (auto& field : record) {
        ast::Cell cell;
        if (!field.empty()) cell.content.push_back(ast::Block::plain(inlines(field)));
        row.push_back(std::move(cell));
      }
      limits.padding.pad_row(row, columns);
      rows.push_back(std::move(row));
    }
    return rows;
  };
  // Head and body are read in two statements to fix their order; as arguments of one call they
  // could be evaluated in either.
  auto head_cells = cells(head);
  auto body_cells = cells(data);
  out.push_back(make_table(title, widths, std::move(head_cells), std::move(body_cells), columns));
}

// Takes the rows from a nested list: an item of an outer bullet list is a row, and the items of
// the bullet lists inside it are its cells. Blocks of other kinds are passed over, and several
// outer lists add their rows to the same table.
void Parser::list_table(std::string_view title, const directives::Options& options,
                        const std::vector<std::string>& content, ast::Blocks& out) {
  auto widths = directives::directive_widths(options);
  ast::Blocks blocks = nested_blocks(content);
  std::vector<std::vector<ast::Blocks>> rows;
  for (auto& b : blocks) {
    auto* list = b.get_if<ast::Block::BulletList>();
    if (!list) continue;
    for (auto& item : list->items) {
      std::vector<ast::Blocks> row;
      for (auto& inner : item)
        if (auto* cells = inner.get_if<ast::Block::BulletList>())
          for (auto& cell : cells->items) row.push_back(std::move(cell));
      // An item without an inner list still counts as a row, with no cells yet, so header counts
      // and row order follow the source.
      rows.push_back(std::move(row));
    }
  }
  std::size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.size());
  if (columns == 0) return;
  std::size_t head_count =
      static_cast<std::size_t>(std::min<std::uint64_t>(directives::directive_count(options, "header-rows"), rows.size()));
  std::vector<std::vector<ast::Cell>> head, body;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    std::vector<ast::Cell> row;
    row.reserve(rows[k].size());
    for (auto& cell_blocks : rows[k]) {
      ast::Cell cell;
      // A lone block is made plain as in text_cell, so that cells look the same whichever way the
      // table was written.
      if (cell_blocks.size() == 1) cell_blocks[0] = directives::to_plain(std::move(cell_blocks[0]));
      cell.content = std::move(cell_blocks);
      row.push_back(std::move(cell));
    }
    limits.padding.pad_row(row, columns);
    (k < head_count ? head : body).push_back(std::move(row));
  }
  out.push_back(make_table(title, widths, std::move(head), std::move(body), columns));
}

// The content is parsed as ordinary blocks, and a title that is not blank becomes the caption of
// the first table among them. The other blocks are passed on in order, so content without a table
// is not lost, though the title then goes unused.
void Parser::table_directive(std::string_view title, const std::vector<std::string>& content, ast::Blocks& out) {
  ast::Blocks blocks = nested_blocks(content);
  if (!trim(title).empty()) {
    for (auto& b : blocks) {
      if (auto* t = b.get_if<ast::Block::Table>()) {
        t->table->caption = table_caption(title);
        break;
      }
    }
  }
  for (auto& b : blocks) out.push_back(std::move(b));
}

}  // namespace velorin::readers::rst
