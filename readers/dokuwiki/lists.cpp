// Lists and tables.
#include <tuple>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"

namespace velorin::readers::dokuwiki::lists {

using helpers::leading_spaces;

namespace {

constexpr unsigned kMaxDepth = core::limits::kDokuWikiNesting;

enum class Kind { None, Bullet, Ordered };

struct Item {
  std::size_t level;
  Kind kind;
  std::string_view text;
  bool code;         // holds a code or file region
  std::size_t last;  // the line it ends on
};

ast::Blocks item_content(const Item& r, const Flags& flags, unsigned depth) {
  if (r.code) return blocks::item_blocks(r.text, flags, depth);
  ast::Blocks item;
  item.push_back(ast::Block::plain(inline_::inline_content(r.text, flags, depth)));
  return item;
}

struct Marker {
  std::size_t indent;  // bytes before the marker
  std::size_t level;
  Kind kind;
};

// An item line is indented by two spaces or more (a level for each two) or
// by tabs (a level for each), however deep, and has "*" or "-"; the text may
// follow the marker at once ("  *a"), and a marker that ends the line is an
// empty item ("  *"), as the wiki reads them.
Marker list_marker(std::string_view line) {
  std::size_t n = leading_spaces(line);
  std::size_t level = n / 2;
  if (n == 0) {
    while (n < line.size() && line[n] == '\t') ++n;
    level = n;
  }
  if (level == 0 || n >= line.size()) return {n, level, Kind::None};
  if (line[n] == '*') return {n, level, Kind::Bullet};
  if (line[n] == '-') return {n, level, Kind::Ordered};
  return {n, level, Kind::None};
}

ast::Block build_list(const std::vector<Item>& items, std::size_t& i, const Flags& flags, unsigned depth) {
  return core::stack::ensure_writer_stack([&]() -> ast::Block {
    if (i >= items.size()) return ast::Block::bullet_list({});
    std::size_t base = items[i].level;
    Kind kind = items[i].kind;
    std::vector<ast::Blocks> out;
    while (i < items.size()) {
      const Item& r = items[i];
      if (r.level < base) break;
      if (r.level == base) {
        if (r.kind != kind) break;
        ast::Blocks item = item_content(r, flags, depth);
        ++i;
        if (depth < kMaxDepth && i < items.size() && items[i].level > base) {
          item.push_back(build_list(items, i, flags, depth + 1));
        }
        out.push_back(std::move(item));
        continue;
      }
      if (depth >= kMaxDepth) {
        // Too deep to nest further: the item joins this level, its text kept.
        out.push_back(item_content(r, flags, depth));
        ++i;
        continue;
      }
      ast::Block nested = build_list(items, i, flags, depth + 1);
      if (out.empty()) {
        ast::Blocks item;
        item.push_back(std::move(nested));
        out.push_back(std::move(item));
      } else {
        out.back().push_back(std::move(nested));
      }
    }
    if (kind == Kind::Ordered) return ast::Block::ordered_list(ast::ListAttributes{}, std::move(out));
    return ast::Block::bullet_list(std::move(out));
  });
}

ast::Alignment cell_align(std::string_view cell) {
  if (cell.empty()) return ast::Alignment::AlignDefault;
  std::size_t l = 0, t = 0;
  while (l < cell.size() && cell[l] == ' ') ++l;
  while (t < cell.size() && cell[cell.size() - 1 - t] == ' ') ++t;
  if (l < 2 && t < 2) return ast::Alignment::AlignDefault;
  if (l < 2) return ast::Alignment::AlignLeft;
  if (t < 2) return ast::Alignment::AlignRight;
  return ast::Alignment::AlignCenter;
}

bool is_table_line(std::string_view line) {
  return !line.empty() && (line[0] == '|' || line[0] == '^') && !split_row(line).empty();
}

}  // namespace

bool starts_list(std::string_view line) { return list_marker(line).kind != Kind::None; }

namespace {
// The next closing tag of each region kind at or after a position, kept
// across the rows of a table: a table of rows that open regions never
// closed searches the text once.
struct RegionCloses {
  // Kept as places in the text, since each row's view starts elsewhere.
  struct Memo {
    const char* from = nullptr;
    const char* hit = nullptr;  // none found when null
  } code, file;
  std::size_t find(std::string_view text, Memo& m, std::string_view close, std::size_t from) {
    const char* at = text.data() + from;
    if (m.from == nullptr || at < m.from || (m.hit != nullptr && at > m.hit)) {
      m.from = at;
      const std::size_t k = text.find(close, from);
      m.hit = k == std::string_view::npos ? nullptr : text.data() + k;
    }
    return m.hit == nullptr ? std::string_view::npos : static_cast<std::size_t>(m.hit - text.data());
  }
  // The "''" closing a monospace opened before `from`: the first one
  // outside %% and <nowiki> spans, as the inline reader finds it. The walk
  // is over the text from the first row asked about on, which every later
  // row's text ends with.
  std::optional<helpers::VerbatimSpans> verbatim;
  const char* base = nullptr;
  std::size_t mono_close(std::string_view text, std::size_t from) {
    if (!verbatim) {
      base = text.data();
      verbatim.emplace(text);
    }
    const auto shift = static_cast<std::size_t>(text.data() - base);
    auto k = verbatim->mono_close(shift + from);
    return k ? *k - shift : std::string_view::npos;
  }
  // Whether the row goes on after a monospace closing at `k`: a separator
  // follows on the close's line. Remembered for the last close asked
  // about, which every row up to it asks about.
  const char* close_at = nullptr;
  bool close_ends_row = false;
  bool row_goes_on(std::string_view text, std::size_t k) {
    if (text.data() + k != close_at) {
      close_at = text.data() + k;
      const std::size_t e = std::min(text.find('\n', k), text.size());
      const std::size_t bar = text.substr(0, e).find_first_of("|^", k + 2);
      close_ends_row = bar != std::string_view::npos;
    }
    return close_ends_row;
  }
};

// The cells of the row that starts `text`, and in `used` where the row
// ends: at the first line break outside a code or file region or a
// monospace run, which may hold the lines up to their close as the wiki
// reads them.
std::vector<std::string> split_row_at(std::string_view text, std::size_t& used, RegionCloses& closes) {
  std::vector<std::string> cells;
  std::string cur;
  std::size_t i = 0, n = text.size();
  // Spans whose separators do not split: copied through their closing text
  // on the same line.
  static constexpr std::pair<std::string_view, std::string_view> kSpans[] = {
      {"[[", "]]"}, {"{{", "}}"}, {"%%", "%%"}, {"<nowiki>", "</nowiki>"}};
  // A code or file region is its cell's whole: a "|" or a line break inside
  // it splits nothing.
  auto region_end = [&](std::size_t at) -> std::size_t {
    for (auto [name, close, memo] : {std::tuple{std::string_view("<code"), std::string_view("</code>"), &closes.code},
                                     std::tuple{std::string_view("<file"), std::string_view("</file>"), &closes.file}}) {
      if (text.compare(at, 5, name) != 0 || at + 5 >= n) continue;
      const char after = text[at + 5];
      if (after != '>' && !helpers::is_ws(static_cast<unsigned char>(after))) continue;
      const std::size_t k = closes.find(text, *memo, close, at + 5);
      if (k == std::string_view::npos) continue;
      return k + close.size();
    }
    return at;
  };
  std::size_t line_end = 0;  // the end of the line i is on, once i reaches it
  while (i < n && text[i] != '\n') {
    if (const std::size_t stop = text[i] == '<' ? region_end(i) : i; stop != i) {
      cur.append(text.substr(i, stop - i));
      i = stop;
      continue;
    }
    // Monospace runs to the next "''", on this line or a later one, and the
    // row with it, as the wiki reads it; with none after it, or one on a
    // later line with no separator after it (the wiki drops the row's text
    // then), its marks are text and the cell ends at the next separator.
    if (text.compare(i, 2, "''") == 0) {
      const std::size_t k = closes.mono_close(text, i + 2);
      if (line_end <= i) line_end = std::min(text.find('\n', i), n);
      const bool ends = k != std::string_view::npos && (k < line_end || closes.row_goes_on(text, k));
      const std::size_t stop = ends ? k + 2 : i + 2;
      cur.append(text.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (line_end <= i) line_end = std::min(text.find('\n', i), n);
    bool spanned = false;
    for (const auto& [open, close] : kSpans) {
      if (text.compare(i, open.size(), open) != 0) continue;
      std::size_t k = text.substr(0, line_end).find(close, i + open.size());
      std::size_t stop = k == std::string_view::npos ? line_end : k + close.size();
      cur.append(text.substr(i, stop - i));
      i = stop;
      spanned = true;
      break;
    }
    if (spanned) continue;
    if (text[i] == '|' || text[i] == '^') {
      cells.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += text[i];
    }
    ++i;
  }
  used = i;
  cells.push_back(std::move(cur));
  cells.erase(cells.begin());
  if (!cells.empty() && cells.back().empty()) cells.pop_back();
  return cells;
}
}  // namespace

std::vector<std::string> split_row(std::string_view line) {
  std::size_t used = 0;
  RegionCloses closes;
  return split_row_at(line.substr(0, std::min(line.find('\n'), line.size())), used, closes);
}

ast::Block parse_list(std::string_view text, const std::vector<std::string_view>& lines,
                      const std::vector<std::size_t>& offsets, std::size_t& cursor, const Flags& flags,
                      unsigned depth, helpers::Runs::RegionEnd region_end, helpers::Runs& runs) {
  std::vector<Item> items;
  std::vector<std::size_t> open;  // the indent levels of the open lists
  for (std::size_t k = cursor; k < lines.size(); ++k) {
    auto [indent, level, kind] = list_marker(lines[k]);
    if (kind == Kind::None) break;
    // Indents are relative: an item indented further than the one before
    // nests one list deeper, however far; one indented less goes back to the
    // deepest open list not deeper than it, and never above the first.
    if (open.empty() || level > open.back()) {
      open.push_back(level);
    } else {
      while (open.size() > 1 && open.back() > level) open.pop_back();
    }
    level = open.size();
    // An item of the other kind at the first level starts the next list:
    // the items after it are gathered by the next call, not this one.
    if (level == 1 && !items.empty() && kind != items.front().kind) break;
    const std::size_t marker = indent + 1;
    const std::size_t start =
        offsets[k] + marker + (marker < lines[k].size() && lines[k][marker] == ' ' ? 1 : 0);
    const helpers::Runs::End run = runs.extend(k, start, region_end);
    items.push_back(Item{level, kind, text.substr(start, run.end - start), run.code, run.last});
    k = run.last;
  }
  std::size_t used = 0;
  ast::Block b = build_list(items, used, flags, depth);
  cursor = used == 0 ? cursor + 1 : items[used - 1].last + 1;
  return b;
}

ast::Block parse_table(const std::vector<std::string_view>& lines, std::size_t& cursor, const Flags& flags,
                       unsigned depth) {
  std::vector<std::pair<bool, std::vector<std::string>>> rows;
  RegionCloses closes;
  // The lines are views of one text: a row reads on from its line into the
  // lines a region in it holds.
  const char* text_end = lines.back().data() + lines.back().size();
  while (cursor < lines.size() && is_table_line(lines[cursor])) {
    const char* start = lines[cursor].data();
    std::size_t used = 0;
    rows.emplace_back(start[0] == '^', split_row_at(std::string_view(start, static_cast<std::size_t>(text_end - start)), used, closes));
    ++cursor;
    while (cursor < lines.size() && lines[cursor].data() < start + used) ++cursor;
  }
  ast::Table t;
  // Every cell is kept: the table is as wide as its widest row, and the
  // first row's cells give the alignments they reach.
  std::size_t columns = 0;
  for (const auto& r : rows) columns = std::max(columns, r.second.size());
  for (std::size_t j = 0; j < columns; ++j) {
    const auto align = j < rows[0].second.size() ? cell_align(rows[0].second[j]) : ast::Alignment::AlignDefault;
    t.colspecs.push_back(ast::ColSpec{align, ast::ColWidth::default_width()});
  }
  ast::TableBody body;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    ast::Row row;
    const auto& cells = rows[r].second;
    for (std::size_t j = 0; j < columns && j < cells.size(); ++j) {
      ast::Cell cell;
      std::string_view text = helpers::trim(cells[j]);
      // A cell holding a code or file region holds its code block, as the
      // wiki reads it, with the text around it.
      if (text.find("<code") != std::string_view::npos || text.find("<file") != std::string_view::npos) {
        for (ast::Block& b : blocks::item_blocks(text, flags, depth)) cell.content.push_back(std::move(b));
      } else if (!text.empty()) {
        cell.content.push_back(ast::Block::plain(inline_::inline_content(text, flags, depth)));
      }
      row.cells.push_back(std::move(cell));
    }
    if (flags.padding) flags.padding->pad_row(row.cells, columns);
    if (r == 0 && rows[0].first) t.head.rows.push_back(std::move(row));
    else body.body.push_back(std::move(row));
  }
  t.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(t));
}

}  // namespace velorin::readers::dokuwiki::lists
