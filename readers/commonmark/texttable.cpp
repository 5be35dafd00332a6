/*
 * Recognises tables drawn with runs of dashes and cuts their lines into cells by display column.
 * parse picks a reader from the first two lines and the enabled extensions; the readers keep no
 * state between calls, so after one returns nothing another can try the same lines. A reader takes
 * its dash runs from one defining line: the starts of the runs cut the header and the rows, and
 * the runs together with one sample line of text give the alignments. The column list has one
 * entry per run, while a row may hold fewer cells.
 */
#include "readers/commonmark/texttable.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/commonmark/columns.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::texttable {

using core::extensions::Extension;

namespace {

std::string trimmed_slice(const ColumnLine& line, std::size_t from, std::size_t to) {
  std::u32string_view v = line.between(from, to);
  if (v.empty()) return {};
  // trim hands back a view of the temporary UTF-8 string, so the copy has to be made within this
  // same expression.
  return std::string(postprocess::trim(unicode::to_utf8(v)));
}

std::vector<std::size_t> starts_of(const std::vector<DashRun>& runs) {
  std::vector<std::size_t> s;
  for (const auto& r : runs) s.push_back(r.start);
  return s;
}

bool blank(std::string_view line) { return postprocess::is_white(line); }

// Widths of a multiline table from the runs of its column-defining line.
std::vector<double> widths_of(const std::vector<DashRun>& runs) {
  std::vector<double> w;
  // A lone run has no neighbour to measure to, so its own length plus one counts: 35 dashes give
  // 36 / 72 = 0.5.
  if (runs.size() == 1) {
    w.push_back(static_cast<double>(runs[0].length + 1) / 72.0);
    return w;
  }
  for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
    double d = static_cast<double>(runs[i + 1].start) - static_cast<double>(runs[i].start);
    w.push_back(std::max(0.0, d) / 72.0);
  }
  // The last column has no next start, so the distance from the previous start stands in when it
  // is at most length + 3. Starts 0 and 12 with a last run of 10 give max(11, 12) / 72; with a
  // last run of 5, 12 exceeds 8 and the width is 6 / 72.
  const auto& last = runs.back();
  double n1 = static_cast<double>(last.length + 1);
  double d = static_cast<double>(last.start) - static_cast<double>(runs[runs.size() - 2].start);
  w.push_back((d <= static_cast<double>(last.length + 3) ? std::max(n1, d) : n1) / 72.0);
  return w;
}

std::optional<Parsed> multiline(Lines lines) {
  // The header ends at the first dash line after L0, unless a blank line
  // comes first.
  std::size_t k = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (blank(lines[i])) break;
    if (is_dash_line(lines[i])) {
      k = i;
      break;
    }
  }
  std::size_t body_start = 1;
  std::vector<std::string_view> header;
  std::size_t defining = 0;
  if (k >= 2) {
    header.assign(lines.begin() + 1, lines.begin() + static_cast<std::ptrdiff_t>(k));
    body_start = k + 1;
    defining = k;
  }
  std::vector<DashRun> runs = dash_runs(lines[defining]);
  if (runs.empty()) return std::nullopt;
  std::vector<std::size_t> starts = starts_of(runs);
  std::vector<std::vector<std::string_view>> groups;
  std::vector<std::string_view> group;
  // Zero stands for "no closing dash line found"; a real value is at least 2.
  std::size_t consumed = 0;
  for (std::size_t i = body_start; i < lines.size(); ++i) {
    if (is_dash_line(lines[i])) {
      consumed = i + 1;
      break;
    }
    if (blank(lines[i])) {
      // Blank lines separate rows, and several of them together make no empty row. The moved-from
      // group is cleared before it collects the next row.
      if (!group.empty()) groups.push_back(std::move(group));
      group.clear();
    } else {
      group.push_back(lines[i]);
    }
  }
  if (consumed == 0) return std::nullopt;
  if (!group.empty()) groups.push_back(std::move(group));
  if (groups.empty()) return std::nullopt;
  std::string_view align_line = header.empty() ? groups.front().front() : header.front();
  Parsed p;
  p.table.columns = column_specs(runs, align_line);
  std::vector<double> widths = widths_of(runs);
  // The columns and the widths both have one entry per run, so one index serves both.
  for (std::size_t i = 0; i < p.table.columns.size(); ++i) p.table.columns[i].width = widths[i];
  if (!header.empty()) {
    p.table.has_header = true;
    p.table.header = slice_group(header, starts);
  }
  for (const auto& g : groups) p.table.rows.push_back(slice_group(g, starts));
  p.consumed = consumed;
  return p;
}

std::optional<Parsed> headerless_simple(Lines lines) {
  std::vector<DashRun> runs = dash_runs(lines[0]);
  if (runs.empty()) return std::nullopt;
  std::vector<std::size_t> starts = starts_of(runs);
  Parsed p;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_dash_line(lines[i])) {
      // Past this check lines[1] is known to be the first row, so it can show the alignments
      // below.
      if (p.table.rows.empty()) return std::nullopt;
      p.consumed = i + 1;
      p.table.columns = column_specs(runs, lines[1]);
      return p;
    }
    if (blank(lines[i])) return std::nullopt;
    p.table.rows.push_back(slice_row(lines[i], starts));
  }
  return std::nullopt;
}

std::optional<Parsed> simple_with_header(Lines lines) {
  std::vector<DashRun> runs = dash_runs(lines[1]);
  if (runs.empty() || lines.size() == 2) return std::nullopt;
  std::vector<std::size_t> starts = starts_of(runs);
  Parsed p;
  // The closing dash line is optional here: without one the table takes all the lines given.
  p.consumed = lines.size();
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (is_dash_line(lines[i])) {
      p.consumed = i + 1;
      break;
    }
    if (blank(lines[i])) return std::nullopt;
    p.table.rows.push_back(slice_row(lines[i], starts));
  }
  if (p.table.rows.empty()) return std::nullopt;
  p.table.columns = column_specs(runs, lines[0]);
  p.table.has_header = true;
  p.table.header = slice_row(lines[0], starts);
  return p;
}

}  // namespace

bool is_dash_line(std::string_view line) {
  std::string_view t = postprocess::trim(line);
  if (t.empty()) return false;
  bool dash = false;
  for (char c : t) {
    if (c == '-')
      dash = true;
    else if (c != ' ')
      return false;
  }
  return dash;
}

bool opens_dash_table(std::string_view line) {
  if (!is_dash_line(line)) return false;
  auto runs = dash_runs(line);
  return !runs.empty() && runs.front().length > 1;
}

std::vector<DashRun> dash_runs(std::string_view line) {
  std::vector<DashRun> runs;
  ColumnLine l(line);
  const std::u32string& chars = l.chars;
  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i] != U'-') {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < chars.size() && chars[j] == U'-') ++j;
    // The start is a display column and the length a count of dashes, so the starts can cut other
    // lines whatever characters those hold.
    runs.push_back({l.col[i], j - i});
    i = j;
  }
  return runs;
}

std::vector<std::string> slice_row(std::string_view line, const std::vector<std::size_t>& starts) {
  ColumnLine l(line);
  std::vector<std::string> out;
  // Starts ascend: the first one past the line ends the row.
  for (std::size_t i = 0; i < starts.size() && starts[i] < l.width; ++i) {
    // A cell runs up to the next start, the last one to the end of the line. With starts 0 and 6,
    // "ab    cd" gives "ab" and "cd", while "ab" ends before column 6 and gives one cell.
    std::size_t to = i + 1 < starts.size() ? starts[i + 1] : l.width;
    out.push_back(trimmed_slice(l, starts[i], to));
  }
  return out;
}

std::vector<std::string> slice_group(const std::vector<std::string_view>& lines,
                                     const std::vector<std::size_t>& starts) {
  std::vector<std::string> out;
  for (std::string_view line : lines) {
    std::vector<std::string> cells = slice_row(line, starts);
    if (out.size() < cells.size()) out.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      // Empty cells add no line feed: a column holding "a", nothing and "b" on three lines becomes
      // "a\nb".
      if (cells[i].empty()) continue;
      if (!out[i].empty()) out[i].push_back('\n');
      out[i] += cells[i];
    }
  }
  return out;
}

std::vector<Column> column_specs(const std::vector<DashRun>& runs, std::string_view align_line) {
  ColumnLine l(align_line);
  std::vector<Column> cols;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t s = runs[i].start;
    const std::size_t n = runs[i].length;
    const std::size_t to = i + 1 < runs.size() ? runs[i + 1].start : l.width;
    Column col;
    // First and past-the-last column of the text under the run.
    std::size_t a = std::u32string::npos, b = 0;
    for (std::size_t k = l.index_at(s); k < l.chars.size() && l.col[k] < to; ++k) {
      if (l.chars[k] != U' ') {
        if (a == std::u32string::npos) a = l.col[k];
        b = std::max(b, l.col[k] + unicode::char_width(l.chars[k]));
      }
    }
    // The alignment follows from which edges of the run the text touches. Under a run at column 0
    // of length 6, "ab" at column 0 is left, at column 4 right (it ends at 6) and at column 2
    // centred; text touching both edges, or no text at all, keeps the default.
    if (a != std::u32string::npos) {
      bool left = a == s;
      bool right = b >= s + n;
      if (left && right)
        col.alignment = ast::Alignment::AlignDefault;
      else if (left)
        col.alignment = ast::Alignment::AlignLeft;
      else if (right)
        col.alignment = ast::Alignment::AlignRight;
      else
        col.alignment = ast::Alignment::AlignCenter;
    }
    cols.push_back(col);
  }
  return cols;
}

std::optional<Parsed> parse(Lines lines, const core::extensions::Extensions& ext) {
  if (lines.empty()) return std::nullopt;
  if (is_dash_line(lines[0])) {
    // Multiline has to be tried first: given dashes, header, dashes, body, dashes, the headerless
    // reader would stop at the second dash line and take the header for a row. What multiline
    // turns down, such as dashes, row, dashes, can still be a simple table.
    if (ext.contains(Extension::multiline_tables))
      if (auto p = multiline(lines)) return p;
    if (ext.contains(Extension::simple_tables)) return headerless_simple(lines);
    return std::nullopt;
  }
  if (ext.contains(Extension::simple_tables) && lines.size() >= 2 && is_dash_line(lines[1]))
    return simple_with_header(lines);
  return std::nullopt;
}

}  // namespace velorin::readers::commonmark::texttable
