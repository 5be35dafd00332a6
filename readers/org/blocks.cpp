// The Org block parser: each construct is recognised by its first line, in
// a fixed order; headlines, comments, rules, fixed-width areas, drawers and
// paragraphs are read here, keywords, greater blocks, lists and tables by
// their own files.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Block;
using ast::Inline;

namespace {

// A paragraph line without its margins, except the spaces after a final
// "\\_": they are en spaces, even at the line's end.
std::string_view paragraph_line(std::string_view line) {
  std::string_view t = trim(line);
  if (!t.ends_with("\\_")) return t;
  const auto start = static_cast<std::size_t>(t.data() - line.data());
  std::size_t end = start + t.size();
  while (end < line.size() && line[end] == ' ') ++end;
  return line.substr(start, end - start);
}

std::size_t star_run(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '*') ++n;
  return n;
}

bool is_headline(std::string_view line) {
  const std::size_t n = star_run(line);
  return n > 0 && n < line.size() && line[n] == ' ';
}

bool is_comment(std::string_view line) {
  std::string_view rest = trim_start(line);
  return rest == "#" || rest.starts_with("# ");
}

bool is_rule(std::string_view line) {
  std::string_view t = trim(line);
  return t.size() >= 5 && t.find_first_not_of('-') == std::string_view::npos;
}

bool is_fixed_width(std::string_view line) {
  std::string_view rest = trim_start(line);
  return rest == ":" || rest.starts_with(": ");
}

// A clock line, "CLOCK: [start]--[end] =>  1:00", anywhere: a record of
// its own, never part of the text around it. Org takes the word in any
// case.
bool is_clock(std::string_view line) { return strip_prefix_ci(trim_start(line), "clock:").has_value(); }

// The characters a headline's priority cookie ("[#A]", any one character
// between "[#" and "]") and the blanks after it take at the title's start;
// 0 without one.
std::size_t priority_cookie_chars(std::string_view title) {
  if (!title.starts_with("[#")) return 0;
  std::size_t i = 2;
  if (i >= title.size()) return 0;
  unicode::decode_utf8(title, i);
  if (i >= title.size() || title[i] != ']') return 0;
  std::size_t chars = 4;
  for (++i; i < title.size() && (title[i] == ' ' || title[i] == '\t'); ++i) ++chars;
  return chars;
}

// A planning line, "SCHEDULED: <date>" (or DEADLINE, CLOSED), as it is
// read right under a headline.
bool is_planning(std::string_view line) {
  const std::string_view t = trim_start(line);
  return strip_prefix_ci(t, "scheduled:") || strip_prefix_ci(t, "deadline:") || strip_prefix_ci(t, "closed:");
}

bool is_tag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '#' ||
         c == '%' || c == '_' || c == ':';
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The start of the last white-space character of the text, or npos.
std::size_t last_white_space(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (unicode::is_white_space(unicode::decode_utf8(s, j))) return start;
    end = start;
  }
  return std::string_view::npos;
}

std::vector<std::string> split_tags(std::string_view tags) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= tags.size()) {
    std::size_t colon = tags.find(':', start);
    std::string_view piece = tags.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
    if (!piece.empty()) out.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return out;
}

bool is_dropped_drawer(std::string_view name) { return equals_ci(name, "logbook") || equals_ci(name, "properties"); }

// The first ":end:" line at or after each line (or the line count), found
// once per line list so that unclosed drawers never rescan.
class DrawerEnds {
 public:
  explicit DrawerEnds(std::span<const std::string_view> lines) : lines_(lines) {}

  std::size_t at_or_after(std::size_t i) {
    if (next_.empty()) {
      next_.assign(lines_.size() + 1, lines_.size());
      for (std::size_t k = lines_.size(); k-- > 0;) next_[k] = is_drawer_end(lines_[k]) ? k : next_[k + 1];
    }
    return next_[std::min(i, lines_.size())];
  }

 private:
  std::span<const std::string_view> lines_;
  std::vector<std::size_t> next_;
};

// Names compared with ASCII letters folded, as block names are.
struct FoldedHash {
  std::size_t operator()(std::string_view s) const noexcept {
    std::size_t h = 14695981039346656037ull;
    for (char c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return h;
  }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return equals_ci(a, b); }
};

}  // namespace

// The closing line of every greater block opening of a line list. A block
// closes at the first "#+end_NAME" line that is not taken by a same-name
// block opened inside it, which is bracket matching with one stack per
// name: done in one pass over the list, and shared with the parses of the
// blocks' contents, so that openings without a closing line never rescan
// the rest of the lines.
class BlockClosers {
 public:
  explicit BlockClosers(std::span<const std::string_view> lines) : lines_(lines) {}

  // The closing line of the block opened at line i, or the line count.
  std::size_t close_of(std::size_t i) {
    if (close_.empty()) match();
    return close_[i];
  }

 private:
  void match() {
    const std::size_t n = lines_.size();
    close_.assign(n, n);
    std::unordered_map<std::string_view, std::vector<std::size_t>, FoldedHash, FoldedEqual> open;
    for (std::size_t k = 0; k < n; ++k) {
      if (auto name = block_opening(lines_[k])) {
        open[*name].push_back(k);
      } else if (auto end = block_closing(lines_[k])) {
        auto it = open.find(*end);
        if (it == open.end() || it->second.empty()) continue;
        close_[it->second.back()] = k;
        it->second.pop_back();
      }
    }
  }

  std::span<const std::string_view> lines_;
  std::vector<std::size_t> close_;
};

namespace {

class BlockParser {
 public:
  BlockParser(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth, Within within)
      : lines_(lines), ctx_(ctx), depth_(depth), ends_(lines), within_(within), first_is_text_(ctx.after_marker),
        first_after_label_(ctx.after_label) {
    if (!within_.closers) within_ = Within{&own_closers_.emplace(lines), 0};
    // Only this region's first line follows a marker; nested regions do not.
    ctx_.after_marker = false;
    ctx_.after_label = false;
  }

  ast::Blocks run() {
    std::size_t i = 0;
    while (i < lines_.size()) i += step(i);
    return std::move(out_);
  }

  // run(), handing each finished block to `sink` at once: a block is never
  // changed once the step that made it is over.
  void run_each(core::BlockSink sink) {
    std::size_t i = 0;
    while (i < lines_.size()) {
      i += step(i);
      if (!out_.empty()) {
        sink(out_);
        out_.clear();
      }
    }
  }

 private:
  ast::Inlines inlines(std::string_view text) {
    return parse_inlines(text, *ctx_.extensions, *ctx_.refs);
  }

  // A drawer opening whose drawer is read as a drawer: properties and
  // logbook drawers without an end line would yield nothing and take the
  // rest of the text with them, so their opening line stays text.
  std::optional<std::string_view> drawer_at(std::size_t i) {
    auto name = drawer_open(lines_[i]);
    if (name && is_dropped_drawer(*name) && ends_.at_or_after(i + 1) == lines_.size()) return std::nullopt;
    return name;
  }

  // The name of a greater block opened at line i. A comment block without
  // a closing line would yield nothing and take the rest of the text with
  // it, so its opening line stays text.
  std::optional<std::string_view> opening_at(std::size_t i) {
    auto name = block_opening(lines_[i]);
    if (name && block_kind(*name) == BlockKind::Comment && close_of(i) == lines_.size()) return std::nullopt;
    return name;
  }

  // The closing line of the block opened at line i, or the line count.
  std::size_t close_of(std::size_t i) {
    const std::size_t close = within_.closers->close_of(within_.offset + i);
    return close < within_.offset + lines_.size() ? close - within_.offset : lines_.size();
  }

  // The run of lines from line i on, as a part of the matched list.
  Within part_from(std::size_t i) const { return Within{within_.closers, within_.offset + i}; }

  bool headline_at(std::string_view l) const { return !ctx_.in_list_item && is_headline(l); }
  std::optional<ListMarker> marker_at(std::string_view l) const {
    return list_marker(l, ctx_.in_list_item, ctx_.extensions->contains(core::Extension::fancy_lists));
  }

  // Whether line i of a paragraph ends it by starting another construct.
  bool starts_other(std::size_t i) {
    std::string_view l = lines_[i];
    return is_blank_line(l) || headline_at(l) || opening_at(i) || keyword_line(l) || is_comment(l) ||
           is_rule(l) || is_fixed_width(l) || drawer_at(i) || is_table_line(l) || marker_at(l) ||
           clock_at(i);
  }

  // Whether line i is a clock line. Org reads one only at a line's start
  // and not as the element that keywords such as "#+caption:" introduce:
  // there it opens a paragraph.
  bool clock_at(std::size_t i) const {
    if (!is_clock(lines_[i])) return false;
    if (i == 0) return !first_after_label_;
    return !affiliated_line(lines_[i - 1]);
  }

  std::size_t step(std::size_t i) {
    std::string_view line = lines_[i];
    if (is_blank_line(line)) return 1;
    // The rest of an item's marker line is its paragraph whatever it holds:
    // "- | a |", "- #+begin_quote" and "- -----" are text.
    if (i == 0 && first_is_text_) return paragraph(i);
    if (headline_at(line)) {
      pending_.clear();
      return headline(i);
    }
    if (auto name = opening_at(i)) {
      Parsed r = parse_greater_block(lines_, i, close_of(i), *name, ctx_, depth_, part_from(i + 1));
      if (r.block) out_.push_back(apply_affiliated(std::move(*r.block), pending_));
      return r.consumed;
    }
    if (auto keyword = keyword_line(line)) {
      handle_keyword(*keyword, line, ctx_, pending_, out_);
      return 1;
    }
    if (is_comment(line)) return 1;
    if (is_rule(line)) {
      pending_.clear();
      out_.push_back(Block(Block::HorizontalRule{}));
      return 1;
    }
    if (is_fixed_width(line)) {
      pending_.clear();
      return fixed_width(i);
    }
    if (clock_at(i)) return line_paragraph(i);
    if (auto name = drawer_at(i)) {
      pending_.clear();
      return drawer(i, *name);
    }
    if (is_table_line(line)) {
      std::size_t consumed = 1;
      const std::vector<TableRow> rows = collect_table(lines_, i, consumed);
      out_.push_back(build_table(rows, ctx_, pending_));
      return consumed;
    }
    if (marker_at(line)) {
      pending_.clear();
      Parsed r = parse_list(lines_, i, ctx_, depth_);
      if (r.block) out_.push_back(std::move(*r.block));
      return r.consumed;
    }
    return paragraph(i);
  }

  std::size_t fixed_width(std::size_t i) {
    std::string text;
    std::size_t j = i;
    for (; j < lines_.size() && is_fixed_width(lines_[j]); ++j) {
      std::string_view rest = trim_start(lines_[j]);
      if (rest.size() > 1) text.append(rest.substr(2));
      text.push_back('\n');
    }
    out_.push_back(Block(Block::CodeBlock{ast::Attr{}, text}));
    return j - i;
  }

  std::size_t drawer(std::size_t i, std::string_view name) {
    const std::size_t end = ends_.at_or_after(i + 1);
    const std::size_t consumed = (end == lines_.size() ? lines_.size() : end + 1) - i;
    if (is_dropped_drawer(name)) return consumed;
    ast::Attr attr;
    attr.classes.emplace_back(name);
    attr.classes.emplace_back("drawer");
    out_.push_back(Block(Block::Div{attr, parse_blocks(lines_.subspan(i + 1, end - i - 1), ctx_, depth_ + 1, part_from(i + 1))}));
    return consumed;
  }

  // A line that is a paragraph of its own (a clock or planning line).
  std::size_t line_paragraph(std::size_t i) {
    out_.push_back(apply_affiliated(Block(Block::Para{inlines(trim(lines_[i]))}), pending_));
    return 1;
  }

  std::size_t paragraph(std::size_t i) {
    std::size_t j = i + 1;
    while (j < lines_.size() && !starts_other(j)) ++j;
    // A line of other white space (a form feed) goes on with the paragraph
    // but adds nothing to it; a paragraph of such lines only is dropped,
    // with the caption it would have taken.
    // Where a line starts at the file's left margin (an item's lines never
    // do) and where an item's or a note's text starts, Org reads scripts
    // differently; the inline parser is told.
    std::string text;
    std::vector<std::size_t> margin;
    std::size_t chars = 0;
    for (std::size_t k = i; k < j; ++k) {
      const std::string_view line = paragraph_line(lines_[k]);
      if (line.empty()) continue;
      if (!text.empty()) {
        text.push_back('\n');
        ++chars;
      }
      const bool opens_text = k == 0 && (first_is_text_ || first_after_label_);
      if (opens_text || (!ctx_.in_list_item && indentation(lines_[k]) == 0)) margin.push_back(chars);
      text.append(line);
      chars += unicode::to_utf32(line).size();
    }
    if (text.empty()) {
      pending_.clear();
      return j - i;
    }
    out_.push_back(apply_affiliated(
        Block(Block::Para{parse_inlines(text, *ctx_.extensions, *ctx_.refs, 0, margin)}), pending_));
    return j - i;
  }

  std::size_t headline(std::size_t i) {
    std::string_view line = lines_[i];
    const std::size_t stars = star_run(line);
    const int level = static_cast<int>(std::min<std::size_t>(stars, 6));
    std::size_t consumed = 1;
    // A planning line may stand between the headline and its properties;
    // it stays a line of its own.
    const bool planning = i + 1 < lines_.size() && is_planning(lines_[i + 1]);
    const std::size_t drawer = i + 1 + (planning ? 1 : 0);
    std::optional<std::string> custom_id;
    if (drawer + 1 < lines_.size() && equals_ci(trim(lines_[drawer]), ":properties:")) {
      const std::size_t end = ends_.at_or_after(drawer + 1);
      if (end < lines_.size()) {
        for (std::size_t k = drawer + 1; k < end; ++k) {
          if (auto rest = strip_prefix_ci(trim(lines_[k]), ":custom_id:")) custom_id = std::string(trim(*rest));
        }
        consumed = end + 1 - i;
      }
    }

    std::string_view text = trim(line.substr(stars));
    std::optional<std::string_view> keyword;
    for (std::string_view kw : {std::string_view("TODO"), std::string_view("DONE")}) {
      if (text == kw || (text.starts_with(kw) && text.size() > 4 && text[4] == ' ')) {
        keyword = kw;
        text = trim_start(text.substr(4));
        break;
      }
    }
    std::vector<std::string> tags;
    std::string_view title = text;
    if (text.ends_with(":")) {
      const std::size_t ws = last_white_space(text);
      if (ws != std::string_view::npos && is_ascii_space(text[ws])) {
        std::string_view tag_text = text.substr(ws + 1);
        const bool shaped = tag_text.size() >= 2 && tag_text.front() == ':' &&
                            tag_text.find_first_not_of(':') != std::string_view::npos &&
                            std::all_of(tag_text.begin(), tag_text.end(), is_tag_char);
        if (shaped) {
          tags = split_tags(tag_text);
          if (!tags.empty()) title = trim_end(text.substr(0, ws));
        }
      }
    }

    // The title proper starts after a priority cookie ("[#A] "), which
    // stays in it as text.
    const std::size_t title_start[] = {priority_cookie_chars(title)};
    ast::Inlines title_inlines = parse_inlines(title, *ctx_.extensions, *ctx_.refs, 0, title_start, false);
    ast::Attr attr;
    if (custom_id) {
      ctx_.ids->reserve_native(*custom_id);
      attr.identifier = *custom_id;
    } else {
      attr.identifier = assign_id(*ctx_.ids, ast::to_plain_text(title_inlines), *ctx_.extensions);
    }

    ast::Inlines content;
    if (keyword) {
      ast::Attr k;
      k.classes.emplace_back(*keyword == "TODO" ? "todo" : "done");
      k.classes.emplace_back(*keyword);
      content.push_back(Inline::span(k, {Inline::str(*keyword)}));
      content.push_back(Inline::space());
    }
    for (Inline& x : title_inlines) content.push_back(std::move(x));
    if (!tags.empty()) {
      content.push_back(Inline::space());
      for (std::size_t t = 0; t < tags.size(); ++t) {
        if (t) content.push_back(Inline::str("\u00A0"));
        ast::Attr a;
        a.classes.emplace_back("tag");
        a.attributes.emplace_back("tag-name", tags[t]);
        content.push_back(Inline::span(a, {Inline::small_caps({Inline::str(tags[t])})}));
      }
    }
    out_.push_back(Block(Block::Header{level, ast::Box<ast::Attr>(std::move(attr)), std::move(content)}));
    if (planning) {
      line_paragraph(i + 1);
      consumed = std::max<std::size_t>(consumed, 2);
    }
    return consumed;
  }

  std::span<const std::string_view> lines_;
  Context ctx_;
  std::size_t depth_;
  DrawerEnds ends_;
  std::optional<BlockClosers> own_closers_;
  Within within_;
  bool first_is_text_;
  bool first_after_label_;
  Affiliated pending_;
  ast::Blocks out_;
};

}  // namespace

Block apply_affiliated(Block b, Affiliated& pending) {
  if (pending.empty()) return b;
  std::optional<ast::Inlines> caption = std::move(pending.caption);
  std::optional<std::string> name = std::move(pending.name);
  pending.clear();
  if (const auto* p = b.get_if<Block::Para>(); p && p->content.size() == 1 && p->content[0].is<Inline::Image>()) {
    ast::Attr attr;
    if (name) attr.identifier = *name;
    ast::Caption cap;
    if (caption) cap.long_caption.push_back(Block::plain(std::move(*caption)));
    ast::Blocks content;
    content.push_back(Block::plain(p->content));
    return Block(Block::Figure{ast::Box<ast::Attr>(std::move(attr)), ast::Box<ast::Caption>(std::move(cap)),
                               std::move(content)});
  }
  if (auto* c = b.get_if<Block::CodeBlock>(); c && name) c->attr->identifier = *name;
  return b;
}

std::size_t indentation(std::string_view line) { return line.size() - trim_start(line).size(); }

std::size_t indent_column(std::string_view line) {
  std::size_t column = 0, i = 0;
  for (; i < line.size(); ++i) {
    if (line[i] == ' ') ++column;
    else if (line[i] == '\t') column = (column / 8 + 1) * 8;
    else break;
  }
  // Other white space is rare: each of its characters takes one column.
  if (i == line.size() || static_cast<unsigned char>(line[i]) < 0x80) return column;
  const std::string_view lead = line.substr(0, indentation(line));
  while (i < lead.size()) {
    if (lead[i] == '\t') {
      column = (column / 8 + 1) * 8;
      ++i;
    } else {
      unicode::decode_utf8(lead, i);
      ++column;
    }
  }
  return column;
}

std::string_view cut_start(std::string_view line, std::size_t n) {
  n = std::min(n, line.size());
  while (n > 0 && n < line.size() && (static_cast<unsigned char>(line[n]) & 0xC0) == 0x80) --n;
  return line.substr(n);
}

std::optional<std::string_view> drawer_open(std::string_view line) {
  std::string_view t = trim(line);
  if (t.size() < 3 || t.front() != ':' || t.back() != ':') return std::nullopt;
  std::string_view name = t.substr(1, t.size() - 2);
  if (equals_ci(name, "end")) return std::nullopt;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                    c == '%' || c == '-' || c == '_' || c == '@';
    if (!ok) return std::nullopt;
  }
  return name;
}

bool is_drawer_end(std::string_view line) { return equals_ci(trim(line), ":end:"); }

ast::Blocks parse_blocks(std::span<const std::string_view> lines, const Context& ctx, std::size_t depth,
                         Within within) {
  if (depth > kMaxBlockDepth) {
    // Too deep to nest further: the lines are read as one paragraph.
    std::string text;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (k) text.push_back('\n');
      text.append(paragraph_line(lines[k]));
    }
    ast::Blocks out;
    out.push_back(Block(Block::Para{parse_inlines(text, *ctx.extensions, *ctx.refs)}));
    return out;
  }
  return BlockParser(lines, ctx, depth, within).run();
}

void parse_blocks_each(std::span<const std::string_view> lines, const Context& ctx, core::BlockSink sink) {
  BlockParser(lines, ctx, 0, {}).run_each(sink);
}

namespace {

bool is_link_keyword(std::string_view line) {
  auto keyword = keyword_line(line);
  return keyword && equals_ci(keyword->key, "link");
}

}  // namespace

LinkAbbreviations link_abbreviations(std::span<const std::string_view> lines) {
  LinkAbbreviations found;
  // Most documents define none: their blocks need not be matched.
  if (std::none_of(lines.begin(), lines.end(), is_link_keyword)) return found;
  BlockClosers closers(lines);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (auto name = block_opening(lines[k])) {
      // A block whose lines are its text holds no keywords; an unclosed
      // opening line is no block.
      if (lines_are_text(block_kind(*name)) && closers.close_of(k) < lines.size()) k = closers.close_of(k);
      continue;
    }
    if (!is_link_keyword(lines[k])) continue;
    const std::string_view value = trim(keyword_line(lines[k])->value);
    std::size_t gap = 0;
    while (gap < value.size() && value[gap] != ' ' && value[gap] != '\t') ++gap;
    const std::string_view replacement = trim(value.substr(gap));
    if (gap == 0 || replacement.empty()) continue;
    found.insert_or_assign(std::string(value.substr(0, gap)), LinkReplacement(std::string(replacement)));
  }
  return found;
}

}  // namespace velorin::readers::org
