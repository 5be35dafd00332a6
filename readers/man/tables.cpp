#include "readers/man/tables.hpp"

#include <deque>

#include "readers/common/inline_text.hpp"
#include "readers/man/requests.hpp"

namespace velorin::readers::man::tables {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trim_end(s);
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  return s;
}

// The text a line of a text block adds to its cell: requests other than the
// font ones only shape the block, and the font ones become font escapes
// for the cell's inline reading.
std::string block_line_text(std::string_view line) {
  auto parts = requests::control_parts(line);
  if (!parts) return std::string(line);
  if (requests::is_comment_line(line)) return {};
  std::vector<std::string> args = requests::split_args(parts->args);
  auto font_of = [](inline_::Font f) {
    return f == inline_::Font::Bold ? "\\fB" : f == inline_::Font::Italic ? "\\fI" : "\\fR";
  };
  std::string out;
  if (parts->name == "B" || parts->name == "I") {
    out = parts->name == "B" ? "\\fB" : "\\fI";
    for (std::size_t k = 0; k < args.size(); ++k) out += (k ? " " : "") + args[k];
    out += "\\fR";
  } else if (auto fonts = inline_::alternating_fonts(parts->name)) {
    for (std::size_t k = 0; k < args.size(); ++k) out += font_of(k % 2 ? fonts->second : fonts->first) + args[k];
    out += "\\fR";
  }
  return out;
}

// Splits at every occurrence of `tab`.
std::vector<std::string_view> split_at(std::string_view s, std::string_view tab) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t k = s.find(tab, start);
    if (k == std::string_view::npos) break;
    pieces.push_back(s.substr(start, k - start));
    start = k + tab.size();
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

bool is_rule_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return false;
  for (char c : t) {
    if (c != '_' && c != '=') return false;
  }
  return true;
}

// Reads one format line: the column alignments, and whether "s" occurs
// outside a skipped argument.
void read_format_line(std::string_view line, std::vector<ast::Alignment>* keys, bool& span) {
  std::size_t i = 0, n = line.size();
  while (i < n) {
    char c = line[i++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
      case 'a':
      case 'l':
        if (keys) keys->push_back(ast::Alignment::AlignLeft);
        break;
      case 'c':
        if (keys) keys->push_back(ast::Alignment::AlignCenter);
        break;
      case 'n':
      case 'r':
        if (keys) keys->push_back(ast::Alignment::AlignRight);
        break;
      case 's': span = true; break;
      case 'f':
        if (i >= n) break;
        if (line[i] == '[') {
          std::size_t close = line.find(']', i + 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else if (line[i] == '(') {
          i = std::min(n, i + 3);
        } else {
          ++i;
        }
        break;
      case 'm':
      case 'p':
      case 'v':
      case 'w':
        if (i < n && line[i] == '(') {
          std::size_t close = line.find(')', i + 1);
          i = close == std::string_view::npos ? n : close + 1;
        } else {
          while (i < n && line[i] >= '0' && line[i] <= '9') ++i;
        }
        break;
      default: break;
    }
  }
}

}  // namespace

ast::Cell tbl_cell(std::string_view text, inline_::Strings& strings) {
  ast::Inlines words = inline_::tokenize(text, inline_::Font::Roman, strings);
  // A cell's own blanks around its text are not content.
  auto gap = [](const ast::Inline& in) { return in.kind() == ast::Inline::Kind::Space; };
  while (!words.empty() && gap(words.back())) words.pop_back();
  std::size_t lead = 0;
  while (lead < words.size() && gap(words[lead])) ++lead;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(lead));
  ast::Cell cell;
  if (!words.empty()) cell.content.push_back(ast::Block::plain(std::move(words)));
  return cell;
}

ast::Row tbl_row(const std::vector<std::string_view>& cells, std::size_t columns, budget::PaddingBudget& padding,
                 inline_::Strings& strings) {
  ast::Row r;
  for (std::size_t k = 0; k < cells.size() && r.cells.size() < columns; ++k) r.cells.push_back(tbl_cell(cells[k], strings));
  padding.pad_row(r.cells, columns);
  return r;
}

std::optional<ast::Block> build_tbl(const std::vector<std::string>& region, budget::PaddingBudget& padding,
                                    inline_::Strings& strings) {
  std::string tab = "\t";
  std::size_t first = 0;
  if (!region.empty() && trim_end(region[0]).ends_with(";")) {
    std::string_view opts = region[0];
    // "tab(:)", also written "tab (:)".
    for (std::size_t k = opts.find("tab"); k != std::string_view::npos; k = opts.find("tab", k + 3)) {
      std::size_t open = k + 3;
      while (open < opts.size() && opts[open] == ' ') ++open;
      if (open >= opts.size() || opts[open] != '(') continue;
      std::size_t close = opts.find(')', open + 1);
      if (close != std::string_view::npos && close > open + 1) tab = std::string(opts.substr(open + 1, close - open - 1));
      break;
    }
    first = 1;
  }
  if (first >= region.size()) return std::nullopt;
  std::vector<ast::Alignment> keys;
  bool span = false;
  read_format_line(region[first], &keys, span);
  if (keys.empty()) return std::nullopt;
  std::size_t close = first;
  while (close < region.size() && !trim_end(region[close]).ends_with(".")) ++close;
  if (close >= region.size()) return std::nullopt;
  for (std::size_t i = first + 1; i <= close && !span; ++i) read_format_line(region[i], nullptr, span);
  if (span) {
    ast::Inlines table_word;
    table_word.push_back(ast::Inline::str("TABLE"));
    return ast::Block::para(std::move(table_word));
  }

  // Logical rows, text blocks folded in. A row with text blocks keeps its
  // cells apart, so that the tab character inside a block is text.
  struct LogicalRow {
    std::string text;
    std::vector<std::string> cells;
    bool blocks = false;
  };
  std::vector<LogicalRow> rows;
  for (std::size_t i = close + 1; i < region.size(); ++i) {
    // ".T&" brings a new format for the rows after it: its lines, up to
    // the one ending in ".", are no data.
    if (trim(region[i]) == ".T&") {
      while (i + 1 < region.size() && !trim_end(region[i + 1]).ends_with(".")) ++i;
      ++i;
      continue;
    }
    std::vector<std::string_view> pieces = split_at(region[i], tab);
    bool has_block = false;
    for (std::string_view p : pieces) has_block = has_block || trim(p) == "T{";
    if (!has_block) {
      rows.push_back(LogicalRow{region[i], {}, false});
      continue;
    }
    // Pieces are walked in order; the pieces after a block's "T}" come
    // next, so "T}<tab>T{" opens the next block of the row.
    std::vector<std::string> cells;
    std::deque<std::string_view> todo(pieces.begin(), pieces.end());
    while (!todo.empty()) {
      std::string_view p = todo.front();
      todo.pop_front();
      if (trim(p) != "T{") {
        cells.emplace_back(p);
        continue;
      }
      std::string block;
      std::size_t j = i + 1;
      bool closed = false;
      for (; j < region.size(); ++j) {
        std::string_view l = region[j];
        std::size_t lead = 0;
        while (lead < l.size() && is_ws(l[lead])) ++lead;
        if (l.substr(lead).starts_with("T}")) {
          closed = true;
          break;
        }
        std::string text = block_line_text(l);
        if (text.empty() && !l.empty()) continue;
        if (!block.empty()) block += ' ';
        block += text;
      }
      cells.push_back(std::move(block));
      if (closed) {
        std::vector<std::string_view> after = split_at(region[j], tab);
        for (std::size_t k = after.size(); k-- > 1;) todo.push_front(after[k]);
        i = j;
      } else {
        i = region.size() - 1;
      }
    }
    rows.push_back(LogicalRow{{}, std::move(cells), true});
  }

  ast::Table t;
  for (ast::Alignment a : keys) t.colspecs.push_back(ast::ColSpec{a, ast::ColWidth::default_width()});
  auto is_rule = [](const LogicalRow& r) { return !r.blocks && is_rule_line(r.text); };
  auto make_row = [&](const LogicalRow& r) {
    std::vector<std::string_view> cells;
    if (r.blocks) cells.assign(r.cells.begin(), r.cells.end());
    else cells = split_at(r.text, tab);
    return tbl_row(cells, keys.size(), padding, strings);
  };
  std::size_t body_from = 0;
  if (rows.size() >= 2 && is_rule(rows[1])) {
    t.head.rows.push_back(make_row(rows[0]));
    body_from = 2;
  }
  ast::TableBody body;
  for (std::size_t k = body_from; k < rows.size(); ++k) {
    if (is_rule(rows[k])) continue;
    body.body.push_back(make_row(rows[k]));
  }
  t.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(t));
}

}  // namespace velorin::readers::man::tables
