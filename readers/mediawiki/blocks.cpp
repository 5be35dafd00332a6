// The block parser: lines decide on their first character between
// preformatted text, rules, headings, templates and paragraphs.
#include <algorithm>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Block;
using ast::Blocks;

namespace {

std::size_t line_end(Chars chars, std::size_t p) {
  const std::size_t lf = chars.find(U'\n', p);
  return lf == Chars::npos ? chars.size() : lf;
}

bool blank(Chars chars, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k)
    if (!is_white_space(chars[k])) return false;
  return true;
}

std::size_t run_of(Chars chars, std::size_t p, std::size_t to, char32_t c) {
  std::size_t k = p;
  while (k < to && chars[k] == c) ++k;
  return k - p;
}

bool is_rule_line(Chars chars, std::size_t p) {
  const std::size_t e = line_end(chars, p);
  const std::size_t dashes = run_of(chars, p, e, '-');
  return dashes >= 4 && blank(chars, p + dashes, e);
}

// The first "=" from `from` before `to` that is not inside a template,
// link or tag; kNone when there is none.
std::size_t first_equals(TextIndex& index, std::size_t from, std::size_t to) {
  const Chars chars = index.chars();
  std::size_t j = from;
  while (j < to) {
    auto [closed, f] = skip_construct(index, j);
    if (closed && f > j) {
      j = std::min(to, f);
      continue;
    }
    if (chars[j] == '=') return j;
    ++j;
  }
  return kNone;
}

bool is_list_marker(char32_t c) { return c == '#' || c == '*' || c == ':' || c == ';'; }

// The position after the element whose opening tag is at p when it is
// verbatim text, a gallery or a poem, a note when `notes`, or a block
// (code, quotation, HTML list) when `blocks`, and is closed.
std::optional<std::size_t> closed_element_end(TextIndex& index, std::size_t p, bool notes, bool blocks) {
  auto tag = open_tag_bounded(index, p);
  if (!tag || tag->self_closing) return std::nullopt;
  const std::string& name = tag->name;
  if (!(is_verbatim_tag(name) || (blocks && starts_block_tag(index.chars(), p)) || name == "gallery" ||
        name == "poem" || (notes && name == "ref")))
    return std::nullopt;
  auto close = index.matching_close(tag->end, tag->name);
  if (!close) return std::nullopt;
  return close->second;
}

// The end of a list line that starts at `from` and would end at `le`: an
// element the wiki takes whole before it splits lines (a <pre> of several
// lines, a note of several paragraphs, a gallery or a poem), opened on it
// and closed on a later line, belongs to the item whole, so the line runs
// on to the end of the line that closes it. A plain HTML block (a list, a
// quotation) ends with the line like any text.
std::size_t list_line_end(TextIndex& index, std::size_t from, std::size_t le) {
  const Chars chars = index.chars();
  // Only the line (as it grows) is looked at: a search of the whole text
  // per line would make a long list quadratic.
  for (std::size_t k = from; k < le; ++k) {
    if (chars[k] != '<') continue;
    auto end = closed_element_end(index, k, true, false);
    if (!end) continue;
    k = *end - 1;
    if (*end > le) le = line_end(chars, *end);
  }
  return le;
}

}  // namespace

bool holds_block_element(TextIndex& index) {
  const Chars chars = index.chars();
  for (std::size_t k = chars.find(U'<'); k != Chars::npos; k = chars.find(U'<', k + 1)) {
    if (!starts_block_tag(chars, k) && !tag_name_matches(chars, k + 1, "gallery") &&
        !tag_name_matches(chars, k + 1, "poem"))
      continue;
    // Code takes the rest of the text when unclosed, as elsewhere.
    if (tag_name_matches(chars, k + 1, "pre") || tag_name_matches(chars, k + 1, "source") ||
        tag_name_matches(chars, k + 1, "syntaxhighlight") || closed_element_end(index, k, false, true))
      return true;
  }
  return false;
}

namespace {

bool is_template_start(Chars chars, std::size_t p) {
  if (p + 2 >= chars.size() || chars[p] != '{' || chars[p + 1] != '{') return false;
  const char32_t c = chars[p + 2];
  return is_ascii_alnum(c) || unicode::is_alphanumeric(c) || c == ':';
}

}  // namespace

std::pair<bool, std::size_t> skip_construct(TextIndex& index, std::size_t pos) {
  const Chars chars = index.chars();
  const std::size_t end = chars.size();
  if (pos >= end) return {false, pos};
  const char32_t c = chars[pos];
  if (c == '<') {
    // Only a tag or a comment is a construct: "a < b" is text. A tag ends on
    // its line; a comment may run over lines.
    const char32_t n = pos + 1 < end ? chars[pos + 1] : 0;
    const bool comment = n == '!';
    if (!comment && n != '/' && !is_ascii_alpha(n)) return {false, pos};
    const std::size_t gt = index.next_gt(pos);
    if (gt == kNone) return {false, end + 1};
    if (!comment && index.next_line_feed(pos) < gt) return {false, pos};
    return {true, gt + 1};
  }
  if (c == '{') {
    if (pos + 1 >= end || chars[pos + 1] != '{') return {false, pos};
    const std::size_t e = index.template_end(pos);
    return e == kNone ? std::make_pair(false, end) : std::make_pair(true, e);
  }
  if (c == '[') {
    if (pos + 1 >= end) return {false, pos + 2};
    if (chars[pos + 1] != '[') {
      // An address in brackets ends on its line: a "]" on a later line
      // closes nothing opened here.
      const std::size_t b = index.next_bracket(pos + 1);
      if (b == kNone) return {false, end + 1};
      const std::size_t lf = index.next_line_feed(pos);
      return lf < b ? std::make_pair(false, pos) : std::make_pair(true, b + 1);
    }
    if (pos + 3 >= end) return {false, pos};
    const std::size_t b = index.next_double_bracket(pos + 2);
    return b == kNone ? std::make_pair(false, end) : std::make_pair(true, b + 2);
  }
  return {false, pos};
}

std::pair<std::size_t, bool> finish_inline_block(Chars chars, std::size_t p) {
  const std::size_t e = line_end(chars, p);
  if (blank(chars, p, e)) return {e < chars.size() ? e + 1 : e, true};
  return {p, false};
}

Blocks degraded_blocks(Chars chars) {
  const std::string text = trim_white_space(collect_range(chars, 0, chars.size()));
  Blocks out;
  if (!text.empty()) out.push_back(Block::para({ast::Inline::str(ast::Text(text))}));
  return out;
}

bool line_starts_block_scan(TextIndex& index, std::size_t p, HeaderScan& scan) {
  const Chars chars = index.chars();
  if (p >= chars.size()) return false;
  switch (chars[p]) {
    case ' ': case '#': case '*': case ':': case ';':
      return true;
    case '-':
      return is_rule_line(chars, p);
    case '<':
      return starts_block_tag(chars, p);
    case '=':
      return is_header_line(index, p, scan);
    case '{':
      return p + 1 < chars.size() && (chars[p + 1] == '{' || chars[p + 1] == '|');
    default:
      return false;
  }
}

std::size_t header_region_end_scan(TextIndex& index, std::size_t p, HeaderScan& scan) {
  if (auto it = scan.region_ends.find(p); it != scan.region_ends.end()) return it->second;
  const Chars chars = index.chars();
  const std::size_t n = chars.size();
  // The region of a line runs on through the next line unless that line is
  // blank or starts a block, which for a heading line depends on the region
  // of that line in turn. So the run of candidate lines is collected first
  // and resolved from its last line backwards, without recursion.
  std::vector<std::size_t> starts{p};
  std::size_t known = kNone;  // the memoised region of the line after the run
  while (true) {
    const std::size_t e = line_end(chars, starts.back());
    if (!(e < n && e + 1 < n)) break;
    const std::size_t next = e + 1;
    if (blank(chars, next, line_end(chars, next))) break;
    if (auto it = scan.region_ends.find(next); it != scan.region_ends.end()) {
      known = next;
      break;
    }
    if (chars[next] != '=' && line_starts_block_scan(index, next, scan)) break;
    starts.push_back(next);
  }
  for (std::size_t i = starts.size(); i-- > 0;) {
    const std::size_t line = starts[i];
    const std::size_t e = line_end(chars, line);
    std::size_t region = e;
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : known;
    if (next != kNone && !(chars[next] == '=' && is_header_line(index, next, scan)) &&
        !(chars[next] != '=' && line_starts_block_scan(index, next, scan)))
      region = scan.region_ends.at(next);
    scan.region_ends[line] = region;
  }
  return scan.region_ends.at(p);
}

namespace {

// The "=" run that ends the opener's own line, trailing white space aside,
// as its start and length; length 0 when the line ends otherwise or the run
// sits inside a template, link or tag opened earlier on the line.
std::pair<std::size_t, std::size_t> line_closing_run(TextIndex& index, std::size_t from, std::size_t e) {
  const Chars chars = index.chars();
  std::size_t t = e;
  while (t > from && is_white_space(chars[t - 1])) --t;
  std::size_t s = t;
  while (s > from && chars[s - 1] == '=') --s;
  if (s == t) return {t, 0};
  for (std::size_t j = from; j < s;) {
    auto [closed, f] = skip_construct(index, j);
    if (closed && f > j) {
      if (f > s) return {t, 0};
      j = f;
    } else {
      ++j;
    }
  }
  return {s, t - s};
}

}  // namespace

// The wiki's own rule first: "=" runs at both ends of the line make a
// heading of the shorter run (at most 6), with any surplus "=" and every "="
// in between kept as text, so "== a = b ==" reads "a = b". A line holding
// only "=" is a heading of the middle ones ("=====" reads "=" at level 2).
// Otherwise the first run after the opener closes it, when it is as long;
// the heading may then run over the following lines of its region and text
// after the closer goes on as a paragraph.
HeadingShape heading_shape(TextIndex& index, std::size_t p, HeaderScan& scan) {
  const Chars chars = index.chars();
  const std::size_t e = line_end(chars, p);
  const std::size_t k = run_of(chars, p, e, '=');
  // A heading of `level` whose closing run ends at `after`: its title lies
  // between the opening and closing `level` signs.
  auto shape = [p](std::size_t level, std::size_t after) { return HeadingShape{level, p + level, after - level, after}; };
  if (k == 0) return {};
  if (k >= 3 && blank(chars, p + k, e)) return shape(std::min<std::size_t>((k - 1) / 2, 6), p + k);
  if (auto [closer, m] = line_closing_run(index, p + k, e); m > 0)
    return shape(std::min<std::size_t>({k, m, 6}), closer + m);
  const std::size_t region = header_region_end_scan(index, p, scan);
  const std::size_t closer = first_equals(index, p + k, region);
  if (closer == kNone) return {};
  const std::size_t m = run_of(chars, closer, region, '=');
  // The run ends a later line of the region: the shorter run decides.
  if (finish_inline_block(chars, closer + m).second) return shape(std::min<std::size_t>({k, m, 6}), closer + m);
  if (m < k || k > 6) return {};
  return shape(k, closer + k);
}

bool is_header_line(TextIndex& index, std::size_t p, HeaderScan& scan) {
  if (auto it = scan.header_lines.find(p); it != scan.header_lines.end()) return it->second;
  const bool answer = heading_shape(index, p, scan).level > 0;
  scan.header_lines[p] = answer;
  return answer;
}

void flush_para_segment(std::vector<Tok>& tokens, Blocks& blocks, bool smart, bool east_asian) {
  if (tokens.empty()) return;
  std::vector<Tok> taken = std::move(tokens);
  tokens.clear();
  ast::Inlines inlines = coalesce(strip_outer_whitespace(resolve_emphasis(std::move(taken))));
  if (east_asian) inlines = drop_east_asian_breaks(std::move(inlines));
  if (smart) inlines = apply_smart_quotes(std::move(inlines));
  if (!inlines.empty()) blocks.push_back(para_or_figure(std::move(inlines)));
}

Blocks Parser::parse_blocks(Chars chars) {
  if (depth + 1 > kMaxDepth || (depth > 0 && !reparsed.take(chars.size()))) return degraded_blocks(chars);
  ++depth;
  Blocks blocks;
  core::stack::ensure_writer_stack([&] {
    TextIndex index(chars);
    HeaderScan scan;
    const std::size_t n = chars.size();
    std::size_t pos = 0;
    bool at_line_start = true;
    auto next_line = [&](std::size_t p) {
      const std::size_t e = line_end(chars, p);
      return e < n ? e + 1 : n;
    };
    auto paragraph = [&](std::size_t from) {
      auto [bs, next] = parse_paragraph(index, from, scan);
      for (Block& b : bs) blocks.push_back(std::move(b));
      pos = next > from ? next : next_line(from);
      at_line_start = true;
    };
    auto continue_after = [&](std::size_t p) {
      auto [next, line_start] = finish_inline_block(chars, p);
      pos = next;
      at_line_start = line_start;
    };
    while (pos < n) {
      if (!at_line_start) {
        paragraph(pos);
        continue;
      }
      const std::size_t e = line_end(chars, pos);
      if (blank(chars, pos, e)) {
        pos = e < n ? e + 1 : n;
        continue;
      }
      const char32_t c = chars[pos];
      if (c == ' ') {
        // Preformatted lines: every following line that starts with a space.
        ast::Inlines line_inlines;
        bool first = true;
        std::size_t p = pos;
        while (p < n && chars[p] == ' ') {
          const std::size_t le = line_end(chars, p);
          if (!first) line_inlines.push_back(ast::Inline::line_break());
          first = false;
          for (ast::Inline& x : preformat_transform(resolve_emphasis(lex(chars.substr(p + 1, le - p - 1), true, false))))
            line_inlines.push_back(std::move(x));
          p = le < n ? le + 1 : n;
        }
        blocks.push_back(Block::para(std::move(line_inlines)));
        pos = p;
        continue;
      }
      if (c == '#' || c == '*' || c == ':' || c == ';') {
        // A list. A run that mixes markers (":;", "*#") opens the lists it
        // names, one inside the other, as a deeper line would.
        std::vector<ListItem> items;
        std::size_t p = pos;
        bool text_after_table = false;
        while (p < n && is_list_marker(chars[p])) {
          std::size_t le = line_end(chars, p);
          std::size_t m = p;
          while (m < le && is_list_marker(chars[m])) ++m;
          // Colons before "{|" indent a table: it is the item, to its "|}".
          std::size_t t = m;
          while (t < le && is_white_space(chars[t])) ++t;
          bool colons = true;
          for (std::size_t k2 = p; k2 < m; ++k2) colons = colons && chars[k2] == ':';
          if (colons && t + 1 < le && chars[t] == '{' && chars[t + 1] == '|') {
            auto [table, end] = parse_table(index, t);
            items.push_back(ListItem{std::u32string(chars.substr(p, m - p)), {}, std::move(table)});
            auto [next, line_start] = finish_inline_block(chars, end);
            p = next;
            if (!line_start) {
              text_after_table = true;
              break;
            }
            continue;
          }
          le = list_line_end(index, m, le);
          items.push_back(ListItem{std::u32string(chars.substr(p, m - p)),
                                   trim_white_space(collect_range(chars, m, le))});
          p = le < n ? le + 1 : n;
        }
        for (Block& b : build_lists(items, 0, items.size(), 0)) blocks.push_back(std::move(b));
        pos = p;
        at_line_start = !text_after_table;
        continue;
      }
      if (c == '<') {
        if (auto tag = parse_block_tag(index, pos)) {
          blocks.push_back(std::move(tag->first));
          continue_after(tag->second);
          continue;
        }
      }
      if (c == '{' && pos + 1 < n && chars[pos + 1] == '|') {
        auto [table, end] = parse_table(index, pos);
        blocks.push_back(std::move(table));
        continue_after(end);
        continue;
      }
      if (c == '-' && is_rule_line(chars, pos)) {
        blocks.push_back(Block(Block::HorizontalRule{}));
        pos = next_line(pos);
        continue;
      }
      if (c == '=') {
        if (const HeadingShape shape = heading_shape(index, pos, scan); shape.level > 0) {
          ast::Inlines inlines = parse_inlines(trim_white_space(collect_range(chars, shape.from, shape.to)));
          ast::Attr attr;
          attr.identifier = ast::Text(heading_identifier(inlines));
          blocks.push_back(Block::header(static_cast<std::int32_t>(shape.level), std::move(attr), std::move(inlines)));
          continue_after(shape.after);
          continue;
        }
      }
      if (c == '{' && is_template_start(chars, pos)) {
        const std::size_t end = index.template_end(pos);
        if (end != kNone) {
          blocks.push_back(Block::raw_block(ast::Text("mediawiki"), ast::Text(collect_range(chars, pos, end))));
          continue_after(end);
          continue;
        }
      }
      paragraph(pos);
    }
  });
  --depth;
  return blocks;
}

ast::Blocks Parser::note_blocks(Chars chars) {
  Blocks blocks = parse_blocks(chars);
  if (blocks.size() == 1 && blocks[0].kind() == Block::Kind::Para)
    blocks[0] = Block::plain(std::move(blocks[0].as<Block::Para>().content));
  return blocks;
}

}  // namespace velorin::readers::mediawiki
