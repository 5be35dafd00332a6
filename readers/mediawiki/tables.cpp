// Tables: "{|" to "|}", cut into rows of cells written with "|" and "!",
// then laid out on a grid of row and column spans.
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <tuple>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Block;
using ast::Blocks;

namespace {

constexpr std::int32_t kMaxColSpan = core::limits::kMediaWikiColSpan;
constexpr std::int32_t kMaxRowSpan = core::limits::kMediaWikiRowSpan;

bool starts_with(Chars text, std::size_t p, char32_t a, char32_t b) {
  return p + 1 < text.size() && text[p] == a && text[p + 1] == b;
}

std::u32string lower_ascii(Chars text) {
  std::u32string out(text);
  for (char32_t& c : out)
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return out;
}

Chars trim(Chars text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && is_white_space(text[b])) ++b;
  while (e > b && is_white_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// A span value: a signed 32-bit decimal above 0, at most `max`.
std::optional<std::int32_t> span_value(Chars value, std::int32_t max) {
  const auto n = parse_int32(unicode::to_utf8(trim(value)));
  if (!n || *n <= 0) return std::nullopt;
  return std::min(*n, max);
}

// Square-bracket and brace depths of a cell line, neither below 0.
struct Depths {
  std::size_t square = 0;
  std::size_t curly = 0;
  void step(char32_t c) {
    if (c == '[') ++square;
    else if (c == ']' && square) --square;
    else if (c == '{') ++curly;
    else if (c == '}' && curly) --curly;
  }
  bool zero() const { return square == 0 && curly == 0; }
};

}  // namespace

std::size_t table_block_end(Chars chars, std::size_t start) {
  const std::size_t n = chars.size();
  std::size_t depth = 0;
  std::size_t line = start;
  while (line < n) {
    std::size_t k = line;
    while (k < n && (chars[k] == ' ' || chars[k] == '\t')) ++k;
    if (starts_with(chars, k, '{', '|')) {
      ++depth;
    } else if (starts_with(chars, k, '|', '}')) {
      if (depth < 2) return k + 2;
      --depth;
    }
    const std::size_t lf = chars.find(U'\n', k);
    if (lf == Chars::npos) break;
    line = lf + 1;
  }
  return n;
}

bool parse_cell_attrs(Chars text, RawCell& cell) {
  const std::size_t n = text.size();
  ast::Attr attr;
  std::int32_t col_span = 1;
  std::int32_t row_span = 1;
  ast::Alignment alignment = ast::Alignment::AlignDefault;
  bool any = false;
  std::size_t i = 0;
  while (true) {
    while (i < n && is_white_space(text[i])) ++i;
    if (i >= n) break;
    const std::size_t key_from = i;
    while (i < n && !is_white_space(text[i]) && text[i] != '=') ++i;
    if (i == key_from || i >= n || text[i] != '=') return false;
    const Chars key = text.substr(key_from, i - key_from);
    ++i;
    Chars value;
    if (i < n && text[i] == '"') {
      const std::size_t close = text.find(U'"', i + 1);
      const std::size_t to = close == Chars::npos ? n : close;
      value = text.substr(i + 1, to - i - 1);
      i = close == Chars::npos ? n : close + 1;
    } else {
      const std::size_t from = i;
      while (i < n && !is_white_space(text[i])) ++i;
      value = text.substr(from, i - from);
    }
    any = true;
    const std::u32string lower = lower_ascii(key);
    const std::string value_text = unicode::to_utf8(value);
    if (lower == U"id") {
      attr.identifier = ast::Text(value_text);
    } else if (lower == U"class") {
      std::size_t k = 0;
      while (k < value.size()) {
        while (k < value.size() && is_white_space(value[k])) ++k;
        const std::size_t w = k;
        while (k < value.size() && !is_white_space(value[k])) ++k;
        if (k > w) attr.classes.emplace_back(unicode::to_utf8(value.substr(w, k - w)));
      }
    } else if (lower == U"align") {
      const std::u32string a = lower_ascii(value);
      if (a == U"left") alignment = ast::Alignment::AlignLeft;
      else if (a == U"right") alignment = ast::Alignment::AlignRight;
      else if (a == U"center") alignment = ast::Alignment::AlignCenter;
      else attr.attributes.emplace_back("align", ast::Text(value_text));
    } else if (lower == U"colspan" || lower == U"rowspan") {
      const bool col = lower == U"colspan";
      if (auto v = span_value(value, col ? kMaxColSpan : kMaxRowSpan)) (col ? col_span : row_span) = *v;
      else attr.attributes.emplace_back(col ? "colspan" : "rowspan", ast::Text(value_text));
    } else {
      attr.attributes.emplace_back(ast::Text(unicode::to_utf8(key)), ast::Text(value_text));
    }
  }
  if (!any) return false;
  cell.attr = std::move(attr);
  cell.col_span = col_span;
  cell.row_span = row_span;
  cell.alignment = alignment;
  return true;
}

RawCell parse_cell_chunk(bool header, Chars chunk) {
  RawCell cell;
  cell.header = header;
  // The attribute bar: the first "|" outside quotes and brackets.
  Depths depths;
  bool quoted = false;
  std::size_t bar = Chars::npos;
  for (std::size_t k = 0; k < chunk.size(); ++k) {
    const char32_t c = chunk[k];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '|' && depths.zero()) {
        bar = k;
        break;
      }
      depths.step(c);
    }
  }
  if (bar != Chars::npos && parse_cell_attrs(chunk.substr(0, bar), cell)) {
    cell.text = chunk.substr(bar + 1);
    return cell;
  }
  cell.text = chunk;
  return cell;
}

// The position after a ref element or a verbatim element (nowiki, pre,
// math, source, syntaxhighlight) that opens at k and closes within `text`:
// the wiki takes these out before it splits cells or counts braces, so a
// "||" or "{{" inside one is its text. None for any other "<".
namespace {

std::optional<std::size_t> element_end(std::unique_ptr<TextIndex>& index, Chars text, std::size_t k) {
  if (k + 1 >= text.size() || !is_ascii_alpha(text[k + 1])) return std::nullopt;
  if (!index) index = std::make_unique<TextIndex>(text);
  auto tag = open_tag_bounded(*index, k);
  if (!tag || (tag->name != "ref" && !is_verbatim_tag(tag->name))) return std::nullopt;
  if (tag->self_closing) return tag->end;
  if (auto close = index->matching_close(tag->end, tag->name)) return close->second;
  return std::nullopt;
}

}  // namespace

std::vector<RawCell> parse_cell_line(bool header, Chars text, std::u32string* continued) {
  std::vector<RawCell> cells;
  // The text before the first separator, when it goes on a cell begun on
  // an earlier line, is that cell's text, attributes and all.
  auto chunk = [&](Chars piece) {
    if (continued) {
      *continued += piece;
      continued = nullptr;
    } else {
      cells.push_back(parse_cell_chunk(header, piece));
    }
  };
  Depths depths;
  std::unique_ptr<TextIndex> index;
  std::size_t from = 0;
  std::size_t k = 0;
  while (k < text.size()) {
    const char32_t c = text[k];
    if (c == '<') {
      if (auto end = element_end(index, text, k)) {
        k = *end;
        continue;
      }
    }
    if (depths.zero() && k + 1 < text.size() && text[k + 1] == c && (c == '|' || (header && c == '!'))) {
      chunk(text.substr(from, k - from));
      k += 2;
      from = k;
      depths = Depths{};
      continue;
    }
    depths.step(c);
    ++k;
  }
  chunk(text.substr(from));
  return cells;
}

TableRegion scan_table_region(Chars text) {
  TableRegion region;
  std::vector<RawCell> row;
  enum class Target { None, Caption, Cell } target = Target::None;
  std::size_t depth = 0;
  auto append = [&](Chars line) {
    std::u32string* to = nullptr;
    if (target == Target::Caption && region.caption) to = &*region.caption;
    if (target == Target::Cell && !row.empty()) to = &row.back().text;
    if (!to) return;
    *to += U'\n';
    *to += line;
  };
  // A template or a ref (or a verbatim element) that a cell or the caption
  // opens and that closes on a later line holds the lines up to its close,
  // whatever they begin with: the wiki expands and takes these out before
  // it reads table lines, so a "|url=..." line of a citation is not a cell.
  // `covered` is where the last such element ends; only closed ones count.
  std::unique_ptr<TextIndex> index;
  std::size_t covered = 0;
  auto reach = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k + 1 < to; ++k) {
      const char32_t c = text[k];
      if (c == '{' && text[k + 1] == '{') {
        if (!index) index = std::make_unique<TextIndex>(text);
        const std::size_t e = index->template_end(k);
        if (e != kNone && e > to) covered = std::max(covered, e);
        ++k;
      } else if (c == '<') {
        // Braces and tags inside the element are its text: jump over it.
        if (auto e = element_end(index, text, k)) {
          if (*e > to) covered = std::max(covered, *e);
          k = *e - 1;
        }
      }
    }
  };
  std::size_t p = text.find(U'\n');  // the opening line is skipped
  p = p == Chars::npos ? text.size() : p + 1;
  while (p < text.size()) {
    const std::size_t lf = text.find(U'\n', p);
    const std::size_t end = lf == Chars::npos ? text.size() : lf;
    const std::size_t from = p;
    Chars line = text.substr(p, end - p);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    p = lf == Chars::npos ? text.size() : lf + 1;
    std::size_t w = 0;
    while (w < line.size() && is_white_space(line[w])) ++w;
    const Chars t = line.substr(w);
    if (depth == 0 && from < covered && target != Target::None) {
      // After the element closes, the rest of its last line goes on as the
      // line it began on would: a "||" there starts the next cell.
      const std::size_t split = covered - from;
      if (target == Target::Cell && split < line.size() && !row.empty()) {
        std::u32string& text_of_cell = row.back().text;
        text_of_cell += U'\n';
        text_of_cell += line.substr(0, split);
        const bool header = row.back().header;
        for (RawCell& c : parse_cell_line(header, line.substr(split), &text_of_cell)) row.push_back(std::move(c));
      } else {
        append(line);
      }
      reach(from, end);
      continue;
    }
    if (depth > 0) {
      if (starts_with(t, 0, '{', '|')) ++depth;
      else if (starts_with(t, 0, '|', '}')) --depth;
      append(line);
    } else if (starts_with(t, 0, '|', '}')) {
      break;
    } else if (starts_with(t, 0, '{', '|')) {
      depth = 1;
      append(line);
    } else if (starts_with(t, 0, '|', '+')) {
      // "|+ style=... | text": the attributes before the bar are not words of
      // the caption; a caption has no attributes of its own here.
      region.caption = parse_cell_chunk(false, t.substr(2)).text;
      target = Target::Caption;
      reach(from, end);
    } else if (starts_with(t, 0, '|', '-')) {
      region.rows.push_back(std::move(row));
      row.clear();
      target = Target::None;
    } else if (t.empty()) {
      append(line);
    } else if (t[0] == '!' || t[0] == '|') {
      for (RawCell& c : parse_cell_line(t[0] == '!', t.substr(1))) row.push_back(std::move(c));
      target = Target::Cell;
      reach(from, end);
    } else {
      append(line);
      reach(from, end);
    }
  }
  region.rows.push_back(std::move(row));
  return region;
}

std::vector<ast::ColSpec> column_specs(const std::vector<std::vector<RawCell>>& rows, std::size_t count) {
  std::vector<ast::ColSpec> specs;
  if (!rows.empty())
    for (const RawCell& c : rows.front())
      for (std::int32_t k = 0; k < std::max<std::int32_t>(1, c.col_span); ++k) specs.push_back(ast::ColSpec{c.alignment, {}});
  while (specs.size() < count) specs.push_back(ast::ColSpec{});
  return specs;
}

namespace {

// Columns still covered by cells of rows above, as disjoint ranges that hold
// until a row: a row costs its written cells, not the column count.
class SpanCover {
 public:
  // Drops the ranges that no longer cover row `r`.
  void expire(std::size_t r) {
    while (!expiries_.empty() && std::get<0>(expiries_.top()) <= r) {
      auto [until, start, id] = expiries_.top();
      expiries_.pop();
      auto it = cover_.find(start);
      if (it != cover_.end() && it->second.id == id) {
        covered_ -= it->second.end - it->first;
        cover_.erase(it);
      }
    }
  }

  // The first column at or after `pos` that no cell above covers.
  std::size_t skip(std::size_t pos, std::size_t limit) const {
    while (pos < limit) {
      auto it = cover_.upper_bound(pos);
      if (it == cover_.begin()) break;
      --it;
      if (it->second.end <= pos) break;
      pos = it->second.end;
    }
    return pos;
  }

  // Columns [from, to) are covered up to (not including) row `until`.
  void assign(std::size_t from, std::size_t to, std::size_t until) {
    split_at(from);
    split_at(to);
    for (auto it = cover_.lower_bound(from); it != cover_.end() && it->first < to;) {
      covered_ -= it->second.end - it->first;
      it = cover_.erase(it);
    }
    const Cover c{to, until, next_id_++};
    cover_.emplace(from, c);
    expiries_.emplace(until, from, c.id);
    covered_ += to - from;
  }

  std::size_t covered() const { return covered_; }

 private:
  struct Cover {
    std::size_t end;
    std::size_t until;  // first row no longer covered
    std::uint64_t id;
  };

  void split_at(std::size_t x) {
    auto it = cover_.upper_bound(x);
    if (it == cover_.begin()) return;
    --it;
    if (it->first < x && it->second.end > x) {
      Cover right{it->second.end, it->second.until, next_id_++};
      it->second.end = x;
      cover_.emplace(x, right);
      expiries_.emplace(right.until, x, right.id);
    }
  }

  std::map<std::size_t, Cover> cover_;
  std::priority_queue<std::tuple<std::size_t, std::size_t, std::uint64_t>,
                      std::vector<std::tuple<std::size_t, std::size_t, std::uint64_t>>, std::greater<>>
      expiries_;
  std::size_t covered_ = 0;
  std::uint64_t next_id_ = 0;
};

std::size_t span_of(std::int32_t span) { return static_cast<std::size_t>(std::max<std::int32_t>(1, span)); }

// The table's width: the widest row's, spans included and columns covered
// from rows above skipped, so that no written cell falls off a row that is
// wider than the first.
std::size_t grid_width(const std::vector<std::vector<RawCell>>& rows) {
  constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();
  SpanCover cover;
  std::size_t width = 0;
  const std::size_t count = rows.size();
  for (std::size_t r = 0; r < count; ++r) {
    cover.expire(r);
    const std::size_t remaining = std::min<std::size_t>(count - r, 2147483647);
    std::size_t pos = 0;
    for (const RawCell& raw : rows[r]) {
      pos = cover.skip(pos, unbounded);
      const std::size_t end = pos + span_of(raw.col_span);
      cover.assign(pos, end, r + std::min(span_of(raw.row_span), remaining));
      pos = end;
    }
    width = std::max(width, pos);
  }
  return width;
}

}  // namespace

std::pair<Block, std::size_t> Parser::parse_table(TextIndex& index, std::size_t p) {
  const Chars chars = index.chars();
  const std::size_t end = table_block_end(chars, p);
  TableRegion region = scan_table_region(chars.substr(p, end - p));
  auto& rows = region.rows;
  if (!rows.empty() && rows.front().empty()) rows.erase(rows.begin());
  if (rows.empty()) rows.emplace_back();

  std::size_t columns = grid_width(rows);

  ast::Table table;
  // Column specifications beyond the first row's written cells are padding.
  // Past the budget the spans are dropped and the table is as wide as its
  // widest row's written cells, so that every written cell is kept.
  if (columns > rows.front().size() && !padding.take(columns - rows.front().size())) {
    columns = 0;
    for (auto& row : rows) {
      columns = std::max(columns, row.size());
      for (RawCell& c : row) c.col_span = c.row_span = 1;
    }
    for (const RawCell& c : rows.front()) table.colspecs.push_back(ast::ColSpec{c.alignment, {}});
    table.colspecs.resize(columns, ast::ColSpec{});
  } else {
    table.colspecs = column_specs(rows, columns);
  }
  const bool header = !rows.front().empty() && rows.front().front().header;

  SpanCover cover;
  const std::size_t count = rows.size();
  std::vector<ast::Row> built;
  built.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    cover.expire(r);
    const std::size_t remaining = std::min<std::size_t>(count - r, 2147483647);
    ast::Row row;
    std::size_t pos = 0;
    for (RawCell& raw : rows[r]) {
      pos = cover.skip(pos, columns);
      if (pos >= columns) break;
      const std::size_t col_span =
          std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(1, raw.col_span)), columns - pos);
      const std::size_t row_span =
          std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(1, raw.row_span)), remaining);
      ast::Cell cell;
      cell.attr = std::move(raw.attr);
      cell.alignment = raw.alignment;
      cell.row_span = static_cast<std::int32_t>(row_span);
      cell.col_span = static_cast<std::int32_t>(col_span);
      const Chars contents = trim(raw.text);
      if (!contents.empty()) {
        // Text on the cell's own line follows the bar, so it opens no list
        // and no heading; nor does a later line indented with spaces: only
        // a marker in a line's first column starts one.
        const std::size_t lead = static_cast<std::size_t>(contents.data() - raw.text.data());
        const bool starts_line = lead > 0 && raw.text[lead - 1] == '\n';
        const char32_t c = contents[0];
        bool opens_nothing = !starts_line && (c == '#' || c == '*' || c == ';');
        if (!starts_line && c == '=') {
          TextIndex probe(contents);
          HeaderScan fresh;
          opens_nothing = is_header_line(probe, 0, fresh);
        }
        if (opens_nothing) {
          // The first line is a paragraph: it opens no list and no heading.
          TextIndex cell_index(contents);
          HeaderScan scan;
          auto [blocks, next] = parse_paragraph(cell_index, 0, scan);
          if (next < contents.size())
            for (Block& b : parse_blocks(contents.substr(next))) blocks.push_back(std::move(b));
          cell.content = std::move(blocks);
        } else {
          cell.content = parse_blocks(contents);
        }
      }
      row.cells.push_back(std::move(cell));
      cover.assign(pos, pos + col_span, r + row_span);
      pos += col_span;
    }
    // Every column left uncovered gets a filler cell: the columns before
    // the last cell are all covered, so the fillers are the columns not
    // covered at all.
    const std::size_t fillers = columns - std::min(columns, cover.covered());
    if (fillers > 0 && padding.take(fillers)) row.cells.resize(row.cells.size() + fillers);
    built.push_back(std::move(row));
  }

  if (header) {
    table.head.rows.push_back(std::move(built.front()));
    built.erase(built.begin());
  }
  ast::TableBody body;
  body.body = std::move(built);
  table.bodies.push_back(std::move(body));
  if (region.caption) {
    ast::Inlines inlines = parse_inlines(unicode::to_utf8(trim(*region.caption)));
    if (!inlines.empty()) table.caption.long_caption.push_back(Block::plain(std::move(inlines)));
  }
  return {Block::table(std::move(table)), end};
}

}  // namespace velorin::readers::mediawiki
