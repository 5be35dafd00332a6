#include "writers/grid/grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>

#include "core/saturating.hpp"
#include "writers/common/width.hpp"

namespace velorin::writers::grid {

namespace {

using common::width::display_width;
constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();

template <typename RowAt>
RowPlacements place(std::size_t row_count, std::size_t columns, RowAt row_at) {
  RowPlacements out(row_count);
  ColumnPlacer placer(columns);
  for (std::size_t r = 0; r < row_count; ++r) out[r] = placer.next(row_at(r));
  return out;
}

// Truncation toward zero; NaN gives 0, out-of-range values saturate.
std::int64_t to_int(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// The columns of a relative width: floor(v × W), at most W.
std::int64_t relative_columns(double v, std::size_t available) {
  const double w = static_cast<double>(available);
  return to_int(std::min(std::floor(v * w), w));
}

bool has_relative(const ast::ColSpec& spec) { return !spec.width.is_default && spec.width.value > 0; }

// Code points that separate words: Unicode White_Space.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes one UTF-8 sequence at i (an invalid byte reads as itself) and
// moves i past it.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) n = 1;
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      n = 1;
      c = b;
      break;
    }
    c = (c << 6) | (t & 0x3F);
  }
  i += n;
  return c;
}

struct PlacedCell {
  const GridCell* cell = nullptr;  // null for a filler
  std::size_t row = 0, col = 0, col_span = 1;
};

struct Layout {
  std::size_t columns = 0;
  std::vector<PlacedCell> cells;
  std::vector<std::size_t> slots;  // row-major, rows × columns
  std::vector<std::uint8_t> sections;
  std::vector<std::size_t> heights;

  std::size_t slot(std::size_t r, std::size_t c) const { return slots[r * columns + c]; }
  std::size_t& slot(std::size_t r, std::size_t c) { return slots[r * columns + c]; }
};

// Marks off, in `run`, the display columns `at` (rising) where the line
// holds neither '|' nor '+': a column past its end, or one a wide character
// covers beyond its first, holds a space. The line is decoded once.
void keep_border_runs(std::string_view line, std::span<const std::size_t> at, std::vector<char>& run) {
  std::size_t col = 0, i = 0, b = 0;
  while (b < at.size() && i < line.size()) {
    const char32_t c = next_code_point(line, i);
    const std::size_t w = c < 0x80 ? 1 : common::width::char_width(c);
    for (; b < at.size() && (at[b] == col || at[b] < col + w); ++b)
      if (at[b] != col || (c != U'|' && c != U'+')) run[b] = 0;
    col += w;
  }
  for (; b < at.size(); ++b) run[b] = 0;
}

// Whether every line of a cell spanning columns holds '|' or '+' where one
// of the borders between the columns it covers falls.
bool runs_down_a_border(const GridTable& t, const PlacedCell& c) {
  std::vector<std::size_t> at;  // the inner borders' columns in the cell's text
  std::size_t border = 0;       // from the cell's left border
  for (std::size_t j = c.col; j + 1 < c.col + c.col_span && j < t.widths.size(); ++j) {
    border += t.widths[j] + 1;
    if (border >= 2) at.push_back(border - 2);  // the text starts after "| "
  }
  if (at.empty()) return false;
  std::vector<char> run(at.size(), 1);
  const CellLines& lines = c.cell->lines;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    keep_border_runs(lines[k], at, run);
    if (std::find(run.begin(), run.end(), 1) == run.end()) return false;
  }
  return true;
}

Layout build_layout(const GridTable& t) {
  Layout l;
  l.columns = t.widths.size();
  const std::vector<GridRow>* sections[3] = {&t.head, &t.body, &t.foot};
  const std::size_t rows = t.head.size() + t.body.size() + t.foot.size();
  l.slots.assign(rows * l.columns, kEmpty);
  l.sections.reserve(rows);
  l.heights.assign(rows, 1);
  std::size_t first = 0;
  for (std::uint8_t s = 0; s < 3; ++s) {
    const auto& section = *sections[s];
    for (std::size_t i = 0; i < section.size(); ++i) {
      const std::size_t r = first + i;
      l.sections.push_back(s);
      std::size_t cursor = 0;
      for (const GridCell& cell : section[i].cells) {
        while (cursor < l.columns && l.slot(r, cursor) != kEmpty) ++cursor;
        if (cursor >= l.columns) break;
        const std::size_t cols = std::min(std::max<std::size_t>(cell.col_span, 1), l.columns - cursor);
        const std::size_t down = std::min(std::max<std::size_t>(cell.row_span, 1), section.size() - i);
        const std::size_t index = l.cells.size();
        l.cells.push_back({&cell, r, cursor, cols});
        for (std::size_t rr = r; rr < r + down; ++rr)
          for (std::size_t c = cursor; c < cursor + cols; ++c) l.slot(rr, c) = index;
        l.heights[r] = std::max(l.heights[r], cell.lines.size());
        cursor += cols;
      }
    }
    first += section.size();
  }
  if (t.break_border_runs)
    for (const PlacedCell& c : l.cells)
      if (c.cell && c.col_span > 1 && c.cell->lines.size() == l.heights[c.row] &&
          runs_down_a_border(t, c))
        ++l.heights[c.row];
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < l.columns; ++c)
      if (l.slot(r, c) == kEmpty) {
        l.slot(r, c) = l.cells.size();
        l.cells.push_back({nullptr, r, c, 1});
      }
  return l;
}

// `Shaped`: the lines are recorded in `shape` (kept apart so that a table
// drawn without one pays nothing for it).
template <bool Shaped>
void append_text_lines(std::string& out, const GridTable& t, const Layout& l, std::size_t r, LineShape* shape) {
  for (std::size_t k = 0; k < l.heights[r]; ++k) {
    if constexpr (Shaped) shape->ends.push_back(static_cast<std::uint32_t>(out.size()));
    out += '\n';
    std::size_t shown = 1;  // the closing border
    for (std::size_t c = 0; c < l.columns;) {
      const PlacedCell& cell = l.cells[l.slot(r, c)];
      const std::size_t span = std::max<std::size_t>(cell.col_span, 1);
      std::size_t s = span;
      for (std::size_t j = c; j < c + span && j < l.columns; ++j) s += t.widths[j];
      const std::size_t width = core::saturating_sub(s, 3);
      std::string_view text;
      std::size_t used = 0;
      if (cell.row == r && cell.cell && k < cell.cell->lines.size()) {
        text = cell.cell->lines[k];
        used = cell.cell->lines.widths()[k];
      }
      out += "| ";
      out += text;
      if (used < width) out.append(width - used, ' ');
      out += ' ';
      if constexpr (Shaped) shown += 3 + std::max(used, width);
      c += span;
    }
    out += '|';
    if constexpr (Shaped) shape->widths.push_back(static_cast<std::uint32_t>(shown));
  }
}

// Per section: the column boundaries (before column c) that some row of it
// uses, that is where two different cells meet.
std::vector<std::vector<bool>> section_boundaries(const Layout& l) {
  std::vector<std::vector<bool>> out(3, std::vector<bool>(l.columns, false));
  for (std::size_t r = 0; r < l.sections.size(); ++r)
    for (std::size_t c = 1; c < l.columns; ++c)
      if (l.slot(r, c - 1) != l.slot(r, c)) out[l.sections[r]][c] = true;
  return out;
}

std::string separator(const GridTable& t, const Layout& l, const std::vector<std::vector<bool>>& bounds,
                      std::size_t p) {
  const std::size_t n = l.sections.size();
  char fill = '-';
  bool marks = false, opens = false;
  if (p == 0) {
    marks = t.head.empty();
    opens = n > 0;
  } else if (p < n) {
    const bool same = l.sections[p - 1] == l.sections[p];
    fill = same ? '-' : '=';
    marks = l.sections[p - 1] == 0 && l.sections[p] != 0;
    opens = !same;
  } else {
    fill = l.sections[n - 1] == 1 ? '-' : '=';
  }
  const std::vector<ast::Alignment>* aligns = marks && t.aligns ? &*t.aligns : nullptr;
  auto align_at = [&](std::size_t c) {
    return aligns && c < aligns->size() ? (*aligns)[c] : ast::Alignment::AlignDefault;
  };
  auto drawn = [&](std::size_t c) { return p == 0 || p == n || l.slot(p - 1, c) != l.slot(p, c); };

  std::string out;
  auto segment = [&](std::size_t c) {
    const std::size_t w = t.widths[c];
    if (!drawn(c)) {
      out.append(w, ' ');
      return;
    }
    const std::size_t at = out.size();
    out.append(w, fill);
    if (w == 0 || !aligns || c >= aligns->size()) return;
    const ast::Alignment a = (*aligns)[c];
    if (a == ast::Alignment::AlignLeft || a == ast::Alignment::AlignCenter) out[at] = ':';
    if (a == ast::Alignment::AlignRight || a == ast::Alignment::AlignCenter) out[at + w - 1] = ':';
  };

  out += drawn(0) ? '+' : '|';
  segment(0);
  for (std::size_t c = 1; c < l.columns; ++c) {
    bool needed = false;
    if (aligns) {
      const ast::Alignment left = align_at(c - 1), right = align_at(c);
      needed = left == ast::Alignment::AlignRight || left == ast::Alignment::AlignCenter ||
               right == ast::Alignment::AlignLeft || right == ast::Alignment::AlignCenter;
    }
    if (opens) needed = needed || bounds[l.sections[p]][c];
    else if (p < n) needed = needed || l.slot(p, c - 1) != l.slot(p, c);
    if (p > 0) needed = needed || l.slot(p - 1, c - 1) != l.slot(p - 1, c);
    if (drawn(c - 1) || drawn(c)) out += needed ? '+' : fill;
    else out += needed ? '|' : ' ';
    segment(c);
  }
  out += drawn(l.columns - 1) ? '+' : '|';
  return out;
}

}  // namespace

const std::vector<Placement>& ColumnPlacer::next(const ast::Row& row) {
  current_.clear();
  placer_.place(
      row.cells, [&](std::size_t, std::size_t start, std::size_t span) { current_.push_back({start, span}); },
      [](std::size_t) {});
  return current_;
}

RowPlacements place_columns(std::span<const ast::Row> rows, std::size_t columns) {
  return place(rows.size(), columns, [&](std::size_t r) -> const ast::Row& { return rows[r]; });
}

RowPlacements place_columns(std::span<const ast::Row* const> rows, std::size_t columns) {
  return place(rows.size(), columns, [&](std::size_t r) -> const ast::Row& { return *rows[r]; });
}

std::optional<Placement> next_spanning_cell(std::span<const RowPlacements* const> sections, SpanCursor& at) {
  for (; at.section < sections.size(); ++at.section, at.row = 0) {
    const RowPlacements& rows = *sections[at.section];
    for (; at.row < rows.size(); ++at.row, at.cell = 0) {
      const auto& row = rows[at.row];
      while (at.cell < row.size()) {
        const Placement p = row[at.cell++];
        if (p.span > 1) return p;
      }
    }
  }
  return std::nullopt;
}

std::vector<Placement> spanning_placements(std::span<const RowPlacements* const> sections) {
  std::vector<Placement> out;
  SpanCursor at;
  while (auto p = next_spanning_cell(sections, at)) out.push_back(*p);
  return out;
}

namespace {

// Whether every stand-in of the text is a line of its own, one for each
// part.
bool stand_ins_alone(std::string_view text, std::size_t parts) {
  std::size_t found = 0;
  for (std::size_t i = text.find(CellLines::kStandIn); i != std::string_view::npos;
       i = text.find(CellLines::kStandIn, i + 1)) {
    if ((i > 0 && text[i - 1] != '\n') || (i + 1 < text.size() && text[i + 1] != '\n')) return false;
    ++found;
  }
  return found == parts;
}

}  // namespace

CellLines::CellLines(std::string text, std::vector<Part> parts, std::vector<std::string_view>* spare) {
  if (!parts.empty() && !stand_ins_alone(text, parts.size())) {
    // Something shares a line with a stand-in: the parts are copied in.
    std::string joined;
    std::size_t next = 0;
    for (const char c : text) {
      if (c != kStandIn || next == parts.size()) {
        joined += c;
        continue;
      }
      const Part& p = parts[next++];
      joined += p.is_owned ? std::string_view(p.owned) : p.kept;
    }
    text = std::move(joined);
    parts.clear();
  }
  std::size_t owned = 0;
  for (const Part& p : parts) owned += p.is_owned;
  texts_.reserve(1 + owned);
  texts_.push_back(std::move(text));
  for (Part& p : parts)
    if (p.is_owned) {
      texts_.push_back(std::move(p.owned));
      p.kept = texts_.back();
    }
  const std::string_view own = texts_.front();
  if (own.empty()) return;
  // Tables spliced in with their lines bring them by the hundred thousand
  // in a long chain: the lists are sized once rather than grown by
  // doubling, which would touch their pages again at each step.
  std::size_t shaped = 0;
  for (const Part& p : parts) {
    const LineShape& shape = p.shape ? *p.shape : p.owned_shape;
    if (shape.fits(p.kept.size())) shaped += shape.ends.size() - 1;
  }
  if (shaped > 0) {
    const std::size_t lines = shaped + static_cast<std::size_t>(std::count(own.begin(), own.end(), '\n')) + 1;
    if (spare && spare->capacity() >= lines) {
      lines_ = std::move(*spare);
      lines_.clear();
      spare->clear();
    } else {
      // Some room over: the level around this cell brings a few lines more,
      // and may take this list over (release_views).
      lines_.reserve(lines + lines / 16);
    }
    widths_.reserve(lines);
  }
  std::size_t next = 0, from = 0;
  for (;;) {
    const std::size_t nl = own.find('\n', from);
    const std::string_view line = own.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (line.size() == 1 && line[0] == kStandIn && next < parts.size()) {
      const Part& p = parts[next++];
      add_lines(p.kept, p.shape ? p.shape : &p.owned_shape);
    } else {
      add_lines(line);  // one line: it holds no line feed
    }
    if (nl == std::string_view::npos) return;
    from = nl + 1;
  }
}

CellLines::CellLines(const CellLines& other)
    : texts_(other.texts_), bytes_(other.bytes_), widths_(other.widths_), measured_(other.measured_) {
  lines_.reserve(other.lines_.size());
  for (const std::string_view line : other.lines_) {
    std::string_view copied = line;  // a kept part's line stays where it is
    const auto at = reinterpret_cast<std::uintptr_t>(line.data());
    for (std::size_t k = 0; k < texts_.size(); ++k) {
      const auto from = reinterpret_cast<std::uintptr_t>(other.texts_[k].data());
      if (at >= from && at - from + line.size() <= other.texts_[k].size()) {
        copied = std::string_view(texts_[k]).substr(at - from, line.size());
        break;
      }
    }
    lines_.push_back(copied);
  }
}

void CellLines::add_lines(std::string_view text, const LineShape* shape) {
  bytes_ += text.size() + 1;
  std::size_t from = 0;
  if (shape && shape->fits(text.size())) {
    // A drawn table: its lines and their widths are known.
    widths_.resize(lines_.size(), kUnmeasured);
    for (std::size_t k = 0; k < shape->ends.size(); ++k) {
      lines_.push_back(text.substr(from, shape->ends[k] - from));
      widths_.push_back(shape->widths[k]);
      from = shape->ends[k] + 1;
    }
    return;
  }
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', from)) {
    lines_.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
  lines_.push_back(text.substr(from));
}

void CellLines::measure_widths() const {
  measured_ = true;
  // Lines of a drawn table brought their widths; the rest are measured here.
  widths_.resize(lines_.size(), kUnmeasured);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (widths_[i] != kUnmeasured) continue;
    const std::size_t back = repeats(i);
    widths_[i] = back ? widths_[i - back] : display_width(lines_[i]);
  }
}

// Measures an ASCII line in one pass; false, with nothing measured, at the
// first byte past ASCII.
bool measure_ascii(std::string_view line, LineMeasure& m) {
  std::size_t width = 0, word = 0, widest_word = 0;
  for (const char ch : line) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80) return false;
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) {
      widest_word = std::max(widest_word, word);
      word = 0;
      width += b == ' ';
      continue;
    }
    const std::size_t w = b > 0x20 && b != 0x7F;  // control characters take no column
    width += w;
    word += w;
  }
  m.widest_line = std::max(m.widest_line, width);
  m.widest_word = std::max({m.widest_word, widest_word, word});
  return true;
}

void measure_line(std::string_view line, LineMeasure& m) {
  if (measure_ascii(line, m)) return;
  m.widest_line = std::max(m.widest_line, display_width(line));
  std::size_t i = 0, word_start = 0;
  while (i < line.size()) {
    const std::size_t at = i;
    if (is_white_space(next_code_point(line, i))) {
      if (at > word_start) m.widest_word = std::max(m.widest_word, display_width(line.substr(word_start, at - word_start)));
      word_start = i;
    }
  }
  if (line.size() > word_start) m.widest_word = std::max(m.widest_word, display_width(line.substr(word_start)));
}

LineMeasure measure_lines(const CellLines& lines) {
  LineMeasure m;
  for (std::size_t k = 0; k < lines.size(); ++k)
    if (!lines.repeats(k)) measure_line(lines[k], m);
  return m;
}

std::vector<std::size_t> grid_content_widths(std::span<const ast::ColSpec> specs,
                                             std::span<const std::size_t> natural,
                                             std::span<const std::size_t> minimal,
                                             std::span<const Placement> spanning, std::size_t columns,
                                             std::size_t available, bool natural_only) {
  auto nat = [&](std::size_t j) { return j < natural.size() ? natural[j] : 0; };
  auto min = [&](std::size_t j) { return j < minimal.size() ? minimal[j] : 0; };
  std::vector<std::size_t> out(columns, 0);

  const bool relative = std::any_of(specs.begin(), specs.end(), [&](const ast::ColSpec& s) {
    return has_relative(s) && relative_columns(s.width.value, available) > 3;
  });
  if (relative) {
    for (std::size_t j = 0; j < columns; ++j) {
      if (j < specs.size() && has_relative(specs[j])) {
        const std::int64_t w = relative_columns(specs[j].width.value, available);
        out[j] = std::max(w > 3 ? static_cast<std::size_t>(w - 3) : std::size_t{0}, min(j));
      } else {
        out[j] = nat(j);
      }
    }
    for (const Placement& p : spanning) {
      const std::size_t end = std::min(columns, p.start + std::max<std::size_t>(p.span, 1));
      double s = 0;
      for (std::size_t j = p.start; j < end; ++j)
        if (j < specs.size() && has_relative(specs[j])) s += specs[j].width.value;
      const std::int64_t b = relative_columns(s, available);
      const auto n = static_cast<std::int64_t>(std::max<std::size_t>(p.span, 1));
      // Floored division and modulo: b is never negative here, but the
      // arithmetic stays signed.
      std::int64_t q = b / n, r = b % n;
      if (r < 0) {
        r += n;
        --q;
      }
      const std::int64_t share = q + r - 1;
      const std::size_t w = share > 0 ? static_cast<std::size_t>(share) : 0;
      for (std::size_t j = p.start; j < end; ++j) out[j] = std::max(out[j], w);
    }
    return out;
  }
  if (natural_only) {
    for (std::size_t j = 0; j < columns; ++j) out[j] = nat(j);
    return out;
  }

  // A drawn row is 1 + Σ (content + 3) wide. Columns whose natural width fits
  // the even share of what is left keep it; the rest share the remainder.
  // Taking the open columns in order of natural width makes each round cost
  // only the columns it settles.
  const std::size_t overhead = 3 * columns;
  std::size_t budget = available > 1 + overhead ? available - 1 - overhead : 0;
  std::vector<std::size_t> order(columns);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return nat(a) < nat(b); });
  std::size_t next = 0;
  while (next < columns) {
    const std::size_t share = budget / (columns - next);
    const std::size_t before = next;
    while (next < columns && nat(order[next]) <= share) {
      const std::size_t j = order[next++];
      out[j] = nat(j);
      budget = budget > nat(j) ? budget - nat(j) : 0;
    }
    if (next == before) {
      for (std::size_t k = next; k < columns; ++k) out[order[k]] = std::max(share, min(order[k]));
      break;
    }
  }
  return out;
}

std::string render(const GridTable& t, LineShape* shape, std::string* buffer) {
  if (shape) shape->clear();
  if (t.widths.empty() || (t.head.empty() && t.body.empty() && t.foot.empty())) return {};
  const Layout l = build_layout(t);
  const auto bounds = section_boundaries(l);
  const std::size_t n = l.sections.size();
  // One allocation for the whole text: a table inside a cell is copied into
  // every level around it, and growing the text by doubling would touch its
  // pages again at each step. Every line is the row's width in columns plus
  // what its cells' text holds beyond one byte a column.
  std::size_t line_bytes = 2;
  for (std::size_t w : t.widths) line_bytes += w + 1;
  std::size_t lines = n + 1, extra = 0;
  for (std::size_t r = 0; r < n; ++r) lines += l.heights[r];
  for (const PlacedCell& c : l.cells)
    if (c.cell) extra += c.cell->lines.bytes();
  std::string out;
  if (buffer && buffer->capacity() >= lines * line_bytes) {
    // Pages already in use: each line takes line_bytes when its text is
    // ASCII, and the text grows in the rare other case.
    out = std::move(*buffer);
    out.clear();
    buffer->clear();
  } else {
    out.reserve(lines * line_bytes + extra);
  }
  if (out.capacity() > std::numeric_limits<std::uint32_t>::max()) shape = nullptr;
  if (shape) {
    shape->ends.reserve(lines);
    shape->widths.reserve(lines);
  }
  // Rules are ASCII: as wide as they are long.
  const auto rule = [&](std::size_t p) {
    const std::size_t at = out.size();
    out += separator(t, l, bounds, p);
    if (shape) shape->widths.push_back(static_cast<std::uint32_t>(out.size() - at));
  };
  for (std::size_t r = 0; r < n; ++r) {
    if (r > 0) {
      if (shape) shape->ends.push_back(static_cast<std::uint32_t>(out.size()));
      out += '\n';
    }
    rule(r);
    if (shape) append_text_lines<true>(out, t, l, r, shape);
    else append_text_lines<false>(out, t, l, r, nullptr);
  }
  if (shape) shape->ends.push_back(static_cast<std::uint32_t>(out.size()));
  out += '\n';
  rule(n);
  if (shape) shape->ends.push_back(static_cast<std::uint32_t>(out.size()));
  return out;
}

}  // namespace velorin::writers::grid
