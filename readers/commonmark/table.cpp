#include "readers/commonmark/table.hpp"

#include <algorithm>

#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::table {

using postprocess::trim;

namespace {

void push_cell(Cells& out, std::string& pending, std::string_view text) {
  if (!pending.empty()) {
    pending.append(text);
    out.cells.emplace_back(trim(pending));
    pending.clear();
  } else {
    out.cells.emplace_back(trim(text));
  }
}

bool is_row(const Cells& c) {
  if (c.pipes >= 2) return true;
  if (c.pipes == 1)
    for (const auto& cell : c.cells)
      if (!cell.empty()) return true;
  return false;
}

// The lines of a paragraph, each without a final carriage return.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = cursor::split_lines(text);
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return lines;
}

// The maximal backtick runs of a line, found once, so that looking for the
// run that closes a code span never rescans the line.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view line) {
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] != '`') {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && line[j] == '`') ++j;
      ends_.emplace_back(i, j);
      i = j;
    }
    by_length_.reserve(ends_.size());
    for (const auto& [start, end] : ends_) by_length_.emplace_back(end - start, start);
    std::sort(by_length_.begin(), by_length_.end());
  }
  // The end of the run that holds the backtick at `pos`.
  std::size_t end_of(std::size_t pos) const {
    auto it = std::upper_bound(ends_.begin(), ends_.end(), pos,
                               [](std::size_t p, const auto& run) { return p < run.first; });
    return std::prev(it)->second;
  }
  // The end of the first run of exactly `length` backticks that starts at
  // or after `from`, or npos.
  std::size_t closing(std::size_t from, std::size_t length) const {
    auto it = std::lower_bound(by_length_.begin(), by_length_.end(), std::make_pair(length, from));
    if (it == by_length_.end() || it->first != length) return std::string_view::npos;
    return it->second + length;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> ends_;       // (start, end) in line order
  std::vector<std::pair<std::size_t, std::size_t>> by_length_;  // (length, start), ascending
};

// Where a walk over the line goes on from the backtick at `i`: past the code
// span it opens, or past that one backtick when no run closes it. The runs
// are found on first use.
std::size_t skip_code_span(std::string_view line, std::size_t i, std::optional<BacktickRuns>& runs) {
  if (!runs) runs.emplace(line);
  std::size_t end = runs->end_of(i);
  std::size_t close = runs->closing(end, end - i);
  return close == std::string_view::npos ? i + 1 : close;
}

}  // namespace

bool may_be_delimiter(std::string_view line) {
  bool dash = false;
  for (char ch : line) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '-') dash = true;
    else if (c != '|' && c != ':' && c != ' ' && !(c >= '\t' && c <= '\r') && c < 0x80) return false;
  }
  return dash;
}

namespace {

// The walk over a row that split_cells and is_row_line share: past an
// optional leading "|", reports the text before each "\|" to `escape` and
// the cell text before each separating "|" to `separator` (which returns
// false to stop the walk, and then so does this), skipping code spans when
// `greedy`. `rest` receives where the text after the last of them starts.
template <class Escape, class Separator>
bool walk_row(std::string_view line, bool greedy, Escape escape, Separator separator, std::size_t& rest) {
  std::size_t i = !line.empty() && line[0] == '|' ? 1 : 0;
  std::size_t cell_start = i;
  std::optional<BacktickRuns> runs;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      escape(line.substr(cell_start, i - cell_start));
      i += 2;
      cell_start = i;
      continue;
    }
    if (c == '`' && greedy) {
      i = skip_code_span(line, i, runs);
      continue;
    }
    if (c == '|') {
      if (!separator(line.substr(cell_start, i - cell_start))) return false;
      ++i;
      cell_start = i;
      continue;
    }
    ++i;
  }
  rest = cell_start;
  return true;
}

}  // namespace

Cells split_cells(std::string_view line_in, bool greedy) {
  Cells out;
  std::string_view line = trim(line_in);
  if (!line.empty() && line[0] == '|') out.pipes = 1;
  std::string pending;
  bool last_was_separator = false;
  std::size_t rest = 0;
  walk_row(
      line, greedy,
      [&](std::string_view piece) {
        pending.append(piece);
        pending.push_back('|');
        last_was_separator = false;
      },
      [&](std::string_view cell) {
        push_cell(out, pending, cell);
        ++out.pipes;
        last_was_separator = true;
        return true;
      },
      rest);
  push_cell(out, pending, line.substr(rest));
  // A final "|" closes the row rather than opening an empty cell.
  if (last_was_separator && rest == line.size()) out.cells.pop_back();
  return out;
}

std::optional<ast::Alignment> delimiter_align(std::string_view cell) {
  std::size_t i = 0;
  bool left = false, right = false;
  if (i < cell.size() && cell[i] == ':') {
    left = true;
    ++i;
  }
  std::size_t dashes = 0;
  while (i < cell.size() && cell[i] == '-') {
    ++dashes;
    ++i;
  }
  if (dashes == 0) return std::nullopt;
  if (i < cell.size() && cell[i] == ':') {
    right = true;
    ++i;
  }
  if (i != cell.size()) return std::nullopt;
  if (left && right) return ast::Alignment::AlignCenter;
  if (left) return ast::Alignment::AlignLeft;
  if (right) return ast::Alignment::AlignRight;
  return ast::Alignment::AlignDefault;
}

std::optional<std::vector<ast::Alignment>> parse_delimiter(std::string_view line, bool greedy) {
  if (!may_be_delimiter(line)) return std::nullopt;
  Cells c = split_cells(line, greedy);
  if (!is_row(c)) return std::nullopt;
  std::vector<ast::Alignment> out;
  for (const auto& cell : c.cells) {
    auto a = delimiter_align(cell);
    if (!a) return std::nullopt;
    out.push_back(*a);
  }
  return out;
}

bool opens_table(std::string_view header, std::string_view delimiter, bool greedy) {
  if (!may_be_delimiter(delimiter)) return false;
  Cells h = split_cells(header, greedy);
  if (!is_row(h)) return false;
  auto d = parse_delimiter(delimiter, greedy);
  return d && d->size() == h.cells.size();
}

namespace {

// is_row(split_cells(line, greedy)) without building the cells: the same
// walk, noting only the separators and whether a cell holds anything.
bool is_row_line(std::string_view line_in, bool greedy) {
  std::string_view line = trim(line_in);
  unsigned pipes = !line.empty() && line[0] == '|' ? 1 : 0;
  bool escaped_pipe = false;  // the cell holds a "\|", so it is not empty
  bool filled = false;        // some cell is not empty
  std::size_t rest = 0;
  const bool walked = walk_row(
      line, greedy, [&](std::string_view) { escaped_pipe = true; },
      [&](std::string_view cell) {
        if (++pipes >= 2) return false;
        filled = filled || escaped_pipe || !postprocess::is_white(cell);
        escaped_pipe = false;
        return true;
      },
      rest);
  if (!walked) return true;
  filled = filled || escaped_pipe || !postprocess::is_white(line.substr(rest));
  return pipes == 1 && filled;
}

}  // namespace

int classify_continuation(std::string_view paragraph, std::string_view line, bool greedy, bool known_table) {
  if (!known_table) {
    auto lines = lines_of(paragraph);
    if (lines.size() < 2 || !opens_table(lines[0], lines[1], greedy)) return 2;
  }
  return is_row_line(line, greedy) ? 0 : 1;
}

std::optional<PipeTable> try_parse(std::string_view text, bool greedy) {
  // Look at the second line before splitting the whole text.
  const std::size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  const std::string_view second = text.substr(nl + 1, text.find('\n', nl + 1) - (nl + 1));
  if (!may_be_delimiter(second)) return std::nullopt;
  auto lines = lines_of(text);
  if (lines.size() < 2 || !may_be_delimiter(lines[1])) return std::nullopt;
  Cells h = split_cells(lines[0], greedy);
  if (!is_row(h)) return std::nullopt;
  auto d = parse_delimiter(lines[1], greedy);
  if (!d || d->size() != h.cells.size()) return std::nullopt;
  PipeTable t;
  t.alignments = std::move(*d);
  t.header = std::move(h.cells);
  t.rows.reserve(lines.size() - 2);
  for (std::size_t k = 2; k < lines.size(); ++k) {
    if (postprocess::is_white(lines[k])) continue;
    Cells row = split_cells(lines[k], greedy);
    // Cut to the columns; short rows are padded later, from the
    // conversion's padding budget.
    if (row.cells.size() > t.alignments.size()) row.cells.resize(t.alignments.size());
    t.rows.push_back(std::move(row.cells));
  }
  return t;
}

}  // namespace velorin::readers::commonmark::table
