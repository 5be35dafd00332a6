#include "readers/commonmark/grid.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "readers/commonmark/columns.hpp"
#include "readers/commonmark/postprocess.hpp"

namespace velorin::readers::commonmark::grid {

namespace {

// A line as characters: leading spaces dropped, trailing white space
// trimmed.
std::u32string prepare(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string_view t = postprocess::trim_end(line.substr(i));
  return unicode::to_utf32(t);
}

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

Cell cell_text(const std::vector<std::u32string_view>& pieces) {
  std::vector<std::string> parts;
  for (std::u32string_view v : pieces) {
    if (!v.empty() && v.front() == U' ') v.remove_prefix(1);
    parts.emplace_back(postprocess::trim_end(unicode::to_utf8(v)));
  }
  std::size_t b = 0, e = parts.size();
  while (b < e && parts[b].empty()) ++b;
  while (e > b && parts[e - 1].empty()) --e;
  Cell c;
  for (std::size_t i = b; i < e; ++i) {
    if (i > b) c.text.push_back('\n');
    c.text += parts[i];
  }
  c.plain = c.text.find("\n\n") == std::string::npos;
  return c;
}

std::vector<Column> collect_aligns(const std::u32string& line, const std::vector<std::size_t>& bounds) {
  std::vector<Column> cols;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    Column col;
    col.width = static_cast<double>(bounds[i + 1] - bounds[i]) / 72.0;
    std::size_t a = bounds[i] + 1, b = bounds[i + 1];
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
  if (l.front() == U'|') return true;
  return is_rule_chars(l, true);
}

std::optional<GridTable> parse(std::string_view text) {
  // The first line must be a rule.
  if (!plus_first(text.substr(0, text.find('\n')))) return std::nullopt;
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view l = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(prepare(l));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.empty()) return std::nullopt;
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
      if (plus_positions(l) != bounds) return std::nullopt;
      if (li == 0) continue;
      bool equals = contains(l, U'=');
      if (!equals && contains(l, U':')) return std::nullopt;
      Row row;
      for (std::size_t c = 0; c < ncols; ++c) {
        std::vector<std::u32string_view> pieces;
        for (const auto& p : pending) pieces.push_back(p.between(bounds[c] + 1, bounds[c + 1]));
        row.push_back(cell_text(pieces));
      }
      rows.push_back(std::move(row));
      pending.clear();
      if (equals) {
        marks.push_back(rows.size());
        if (!align_rule) align_rule = &l;
      }
      continue;
    }
    if (!l.empty() && l.front() == U'|') {
      ColumnLine cl(l);
      for (std::size_t b : bounds) {
        const char32_t c = cl.at(b);
        if (c != U'|' && c != U'+') return std::nullopt;
      }
      pending.push_back(std::move(cl));
      continue;
    }
    return std::nullopt;
  }
  if (rows.empty()) return std::nullopt;
  GridTable t;
  t.columns = collect_aligns(align_rule ? *align_rule : lines.front(), bounds);
  const std::size_t r = rows.size();
  auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<Row>(rows.begin() + static_cast<std::ptrdiff_t>(from),
                            rows.begin() + static_cast<std::ptrdiff_t>(to));
  };
  if (marks.empty()) {
    t.body = rows;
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
  return t;
}

}  // namespace velorin::readers::commonmark::grid
