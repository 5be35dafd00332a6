// The block parser: headings, raw regions, indented code, rules, quotations
// and paragraphs; the East Asian pass and heading identifiers; the entry.
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/common/heading_ids.hpp"
#include "readers/common/tabs.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"

#include <utility>

namespace velorin::readers::dokuwiki::blocks {

using helpers::is_blank;
using helpers::leading_spaces;
using helpers::trim;

namespace {

constexpr unsigned kMaxDepth = core::limits::kDokuWikiNesting;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

bool is_ws_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  return unicode::is_white_space(unicode::decode_utf8(s, i));
}

bool starts_named_tag(std::string_view line, std::string_view name) {
  return line.size() >= 6 && line[0] == '<' && line.substr(1, 4) == name && (line[5] == '>' || is_ws_at(line, 5));
}

bool opens_raw(std::string_view line) {
  return starts_named_tag(line, "code") || starts_named_tag(line, "file") ||
         (line.size() >= 6 && line.starts_with("<HTML>")) || (line.size() >= 5 && line.starts_with("<PHP>"));
}

struct Heading {
  std::string title;
  int level;
  std::string_view rest;
};

// A heading line: an optional blank, a run of two or more "=", a title, and a
// run of two or more "=" that ends the line (blanks aside). The opening run
// gives the level (six "=" are level 1, and longer runs are level 1 too);
// every "=" at either end is taken off the title, as the wiki does.
std::optional<Heading> header_split(std::string_view line) {
  // Two blanks or a tab start an indented code line instead.
  std::size_t start = 0;
  if (line.starts_with("\t") || line.starts_with("  ")) return std::nullopt;
  if (line.starts_with(" ")) start = 1;
  std::size_t end = line.size();
  while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  std::string_view core = line.substr(start, end - start);
  std::size_t n = 0;
  while (n < core.size() && core[n] == '=') ++n;
  std::size_t m = 0;
  while (m < core.size() && core[core.size() - 1 - m] == '=') ++m;
  if (n < 2 || n == core.size() || m < 2) return std::nullopt;
  const std::string_view title = core.substr(n, core.size() - m - n);
  const int level = n >= 6 ? 1 : 7 - static_cast<int>(n);
  return Heading{std::string(trim(title)), level, std::string_view()};
}

// The wiki shows a heading's title as written: marks, links and quotes in
// it are text, as our writer writes them.
ast::Block heading_block(const Heading& h) {
  return ast::Block::header(h.level, ast::Attr{}, links::tokenize_text(unicode::to_utf32(h.title)));
}

// Whether a line may end in a heading after text ("preview.txt ======
// Preview ======"): where it starts is the first "==" outside the spans
// before it.
bool ends_in_heading_marks(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return end >= 2 && line.substr(end - 2, 2) == "==";
}

std::size_t indentation(std::string_view line) {
  std::size_t col = 0;
  for (char c : line) {
    if (c == ' ') ++col;
    else if (c == '\t') col = col / 4 * 4 + 4;
    else break;
  }
  return col;
}

bool is_rule(std::string_view line) {
  if (line.size() < 4) return false;
  for (char c : line) {
    if (c != '-') return false;
  }
  return true;
}

// Any line opening with ">" is a line of a quote, an empty one too: the
// wiki keeps "> a", ">", "> b" one quote of three lines.
bool is_quote_line(std::string_view line) { return !line.empty() && line[0] == '>'; }

// A raw region of `text` starting at byte n: its block and the end offset.
// The searches for ">" and closing tags are remembered, so that many
// unclosed openings cost one scan of the text.
class RawRegions {
 public:
  explicit RawRegions(std::string_view text) : t_(text) {}

  std::optional<std::pair<ast::Block, std::size_t>> parse(std::size_t n) {
    if (n >= t_.size() || t_[n] != '<') return std::nullopt;
    enum class Kind { Code, Html, Php } kind;
    std::string_view closing;
    std::string_view after = t_.substr(n);
    auto word_then_end = [&](std::string_view w) {
      return after.size() > 5 && after.substr(1, 4) == w && (after[5] == '>' || is_ws_at(after, 5));
    };
    if (word_then_end("code")) {
      kind = Kind::Code;
      closing = "</code>";
    } else if (word_then_end("file")) {
      kind = Kind::Code;
      closing = "</file>";
    } else if (after.starts_with("<HTML>")) {
      kind = Kind::Html;
      closing = "</HTML>";
    } else if (after.starts_with("<PHP>")) {
      kind = Kind::Php;
      closing = "</PHP>";
    } else {
      return std::nullopt;
    }
    auto f = find(gt_, n, ">");
    if (!f) return std::nullopt;
    auto c = find(closing == "</code>" ? code_ : closing == "</file>" ? file_ : closing == "</HTML>" ? html_ : php_,
                  *f + 1, closing);
    if (!c) return std::nullopt;
    std::string_view content = t_.substr(*f + 1, *c - *f - 1);
    if (!content.empty() && content[0] == '\n') content.remove_prefix(1);
    std::size_t end = *c + closing.size();
    if (kind == Kind::Html) return std::pair{ast::Block::raw_block("html", ast::Text(content)), end};
    if (kind == Kind::Php) {
      return std::pair{ast::Block::raw_block("html", ast::Text("<?php " + std::string(content) + " ?>")), end};
    }
    // The tag's second word is the language ("-" for none).
    std::string_view tag = t_.substr(n + 1, *f - n - 1);
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < tag.size()) {
      while (i < tag.size() && is_ws_at(tag, i)) {
        std::size_t k = i;
        unicode::decode_utf8(tag, k);
        i = k;
      }
      std::size_t s = i;
      while (i < tag.size() && !is_ws_at(tag, i)) {
        std::size_t k = i;
        unicode::decode_utf8(tag, k);
        i = k;
      }
      if (i > s) words.push_back(tag.substr(s, i - s));
    }
    ast::Attr attr;
    if (words.size() >= 2 && words[1] != "-") attr.classes.push_back(ast::Text(words[1]));
    return std::pair{ast::Block::code_block(std::move(attr), ast::Text(content)), end};
  }

 private:
  struct Memo {
    bool known = false;
    std::size_t from = 0, at = std::string_view::npos;
  };
  std::optional<std::size_t> find(Memo& m, std::size_t from, std::string_view needle) {
    if (!(m.known && from >= m.from && (m.at == std::string_view::npos || from <= m.at))) {
      m.known = true;
      m.from = from;
      m.at = t_.find(needle, from);
    }
    if (m.at == std::string_view::npos) return std::nullopt;
    return m.at;
  }

  std::string_view t_;
  Memo gt_, code_, file_, html_, php_;
};

ast::Blocks split_on_embedded_code(std::string_view text, const Flags& flags, unsigned depth, bool plain = false);

class BlockParser {
 public:
  BlockParser(std::string_view text, const Flags& flags, unsigned depth, bool headings = true)
      : text_(text),
        lines_(split_lines(text)),
        raw_(text),
        runs_(text_, lines_, offsets_, flags.tex),
        heads_(text_, lines_, offsets_, flags.tex),
        flags_(flags),
        depth_(depth),
        headings_(headings) {
    offsets_.reserve(lines_.size());
    for (std::string_view l : lines_) offsets_.push_back(static_cast<std::size_t>(l.data() - text.data()));
  }

  ast::Blocks parse() {
    return core::stack::ensure_writer_stack([&] {
      ast::Blocks out;
      while (cursor_ < lines_.size()) step(out);
      return out;
    });
  }

  // parse(), handing the blocks of each step to `sink` once the step is
  // over: no later step changes them.
  void parse_each(core::FunctionRef<void(ast::Blocks&)> sink) {
    core::stack::ensure_writer_stack([&] {
      ast::Blocks out;
      while (cursor_ < lines_.size()) {
        step(out);
        if (!out.empty()) {
          sink(out);
          out.clear();
        }
      }
    });
  }

 private:
  // Where a code or file region opening at byte n ends.
  auto region_end() {
    return [this](std::size_t n) -> std::optional<std::size_t> {
      auto r = raw_.parse(n);
      if (!r) return std::nullopt;
      return r->second;
    };
  }

  void step(ast::Blocks& out) {
    std::string_view line = lines_[cursor_];
    // A table, list, quote or indented code block takes the line break
    // after it, so the line right after one starts no block of those kinds
    // and no rule. Items of either kind go on with a list.
    const Glued glued = std::exchange(glued_, Glued::none);
    if (is_blank(line)) {
      ++cursor_;
      return;
    }
    if (auto h = headings_ ? header_split(line) : std::nullopt) {
      out.push_back(heading_block(*h));
      ++cursor_;
      if (depth_ < kMaxDepth && !is_blank(h->rest)) {
        for (ast::Block& b : BlockParser(h->rest, flags_, depth_ + 1).parse()) out.push_back(std::move(b));
      }
      return;
    }
    if (opens_raw(line)) {
      if (auto r = raw_.parse(offsets_[cursor_])) {
        out.push_back(std::move(r->first));
        std::size_t end = r->second;
        // The line holding the closing tag; what follows the tag on it is
        // read as text after an embedded region is.
        const std::size_t last = helpers::line_holding(offsets_, cursor_, end);
        std::size_t line_end = offsets_[last] + lines_[last].size();
        if (end < line_end) {
          std::string_view tail = text_.substr(end, line_end - end);
          if (!is_blank(tail) && depth_ < kMaxDepth) {
            for (ast::Block& b : split_on_embedded_code(tail, flags_, depth_ + 1)) out.push_back(std::move(b));
          }
        }
        cursor_ = last + 1;
        return;
      }
    }
    if (glued == Glued::block || (glued == Glued::list && !lists::starts_list(line))) {
      paragraph(out);
      return;
    }
    glued_ = Glued::block;
    if ((line[0] == '|' || line[0] == '^') && !lists::split_row(line).empty()) {
      out.push_back(lists::parse_table(lines_, cursor_, flags_, depth_));
      return;
    }
    if (lists::starts_list(line)) {
      glued_ = Glued::list;
      out.push_back(lists::parse_list(text_, lines_, offsets_, cursor_, flags_, depth_, region_end(), runs_));
      return;
    }
    if (indentation(line) >= 2) {
      std::string code;
      while (cursor_ < lines_.size() && !lines_[cursor_].empty() && indentation(lines_[cursor_]) >= 2 &&
             !is_blank(lines_[cursor_])) {
        // The indent the wiki takes off is two spaces or one tab.
        std::string expanded = tabs::expand_tabs(lines_[cursor_], 4);
        const std::size_t indent = lines_[cursor_][0] == '\t' ? 4 : 2;
        code += std::string_view(expanded).substr(std::min<std::size_t>(indent, expanded.size()));
        code += '\n';
        ++cursor_;
      }
      out.push_back(ast::Block::code_block(ast::Attr{}, ast::Text(code)));
      return;
    }
    if (is_rule(line)) {
      glued_ = Glued::none;
      out.push_back(ast::Block::horizontal_rule());
      ++cursor_;
      return;
    }
    if (is_quote_line(line)) {
      std::vector<QuoteLine> quote;
      while (cursor_ < lines_.size() && is_quote_line(lines_[cursor_])) {
        std::string_view l = lines_[cursor_];
        std::size_t m = 0;
        while (m < l.size() && l[m] == '>') ++m;
        std::string_view text = l.substr(m);
        if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
        // A code or file region opened in a quote line is a code block of
        // the quote, and holds the lines up to its closing tag whatever
        // they start with; the quote goes on after the tag's line.
        const std::size_t from = static_cast<std::size_t>(text.data() - text_.data());
        std::size_t end = from + text.size();
        bool code = false;
        for (std::size_t at = from; at < end;) {
          const std::size_t mark = text_.substr(0, end).find('<', at);
          if (mark == std::string_view::npos) break;
          const std::string_view rest = text_.substr(mark, end - mark);
          auto region = rest.starts_with("<code") || rest.starts_with("<file") ? raw_.parse(mark) : std::nullopt;
          if (!region) {
            at = mark + 1;
            continue;
          }
          code = true;
          cursor_ = helpers::line_holding(offsets_, cursor_, region->second);
          end = offsets_[cursor_] + lines_[cursor_].size();
          at = region->second;
        }
        quote.push_back(QuoteLine{m, text_.substr(from, end - from), code});
        ++cursor_;
      }
      std::size_t qc = 0;
      out.push_back(ast::Block::block_quote(build_quote(quote, qc, 1, depth_)));
      return;
    }
    glued_ = Glued::none;
    paragraph(out);
  }

  struct QuoteLine {
    std::size_t level;
    std::string_view text;
    bool code;  // holds a code or file region
  };

  ast::Blocks build_quote(const std::vector<QuoteLine>& q, std::size_t& i, std::size_t level, unsigned depth) {
    return core::stack::ensure_writer_stack([&] {
      ast::Blocks out;
      while (i < q.size() && q[i].level >= level) {
        if (q[i].level == level) {
          ast::Inlines inl;
          bool lines = false;
          while (i < q.size() && q[i].level == level) {
            if (q[i].code) {
              if (lines) out.push_back(ast::Block::plain(std::exchange(inl, {})));
              lines = false;
              ast::Blocks parts = split_on_embedded_code(q[i].text, flags_, depth, true);
              // Text after the region's closing tag goes on with the
              // quote's next lines, as a line of the same run.
              if (auto* tail = parts.empty() ? nullptr : parts.back().get_if<ast::Block::Plain>()) {
                inl = std::move(tail->content);
                parts.pop_back();
                lines = true;
              }
              for (ast::Block& b : parts) out.push_back(std::move(b));
              ++i;
              continue;
            }
            if (!inl.empty()) inl.push_back(ast::Inline::line_break());
            for (ast::Inline& x : inline_::inline_content(q[i].text, flags_, depth)) inl.push_back(std::move(x));
            lines = true;
            ++i;
          }
          if (lines) out.push_back(ast::Block::plain(std::move(inl)));
        } else if (depth >= kMaxDepth) {
          ++i;
        } else {
          out.push_back(ast::Block::block_quote(build_quote(q, i, level + 1, depth + 1)));
        }
      }
      return out;
    });
  }

  bool ends_paragraph(std::string_view l) {
    return is_blank(l) || (headings_ && header_split(l)) || starts_named_tag(l, "code") || starts_named_tag(l, "file") ||
           l.starts_with("<HTML>") || l.starts_with("<PHP>") ||
           ((l[0] == '|' || l[0] == '^') && !lists::split_row(l).empty()) || lists::starts_list(l) ||
           indentation(l) >= 2 || is_rule(l) || is_quote_line(l);
  }

  // A footnote, link, media reference or code region opened in a line runs
  // on over the lines to its close, whatever they hold.
  void paragraph(ast::Blocks& out) {
    const std::size_t first = cursor_;
    auto ends = region_end();
    // A heading may end a line of the paragraph, which then ends with the
    // text before it.
    auto heading_at = [&](std::size_t k) -> std::optional<std::size_t> {
      if (!headings_ || !ends_in_heading_marks(lines_[k])) return std::nullopt;
      auto q = heads_.heading_start(k, ends);
      if (!q) return std::nullopt;
      auto h = header_split(lines_[k].substr(*q));
      return h && !h->title.empty() ? q : std::nullopt;
    };
    std::optional<std::size_t> tail = heading_at(cursor_);
    while (!tail) {
      cursor_ = runs_.extend(cursor_, offsets_[cursor_], ends).last + 1;
      if (cursor_ >= lines_.size() || ends_paragraph(lines_[cursor_])) break;
      tail = heading_at(cursor_);
    }
    std::size_t from = offsets_[first];
    std::size_t to = tail ? offsets_[cursor_] + *tail : offsets_[cursor_ - 1] + lines_[cursor_ - 1].size();
    for (ast::Block& b : split_on_embedded_code(text_.substr(from, to - from), flags_, depth_)) out.push_back(std::move(b));
    if (tail) {
      const auto h = header_split(lines_[cursor_].substr(*tail));
      out.push_back(heading_block(*h));
      ++cursor_;
    }
  }

  std::string_view text_;
  std::vector<std::string_view> lines_;
  std::vector<std::size_t> offsets_;
  RawRegions raw_;
  helpers::Runs runs_;  // over text_, lines_ and offsets_, which it only refers to
  helpers::Runs heads_;  // the same, for the headings ending lines
  const Flags& flags_;
  unsigned depth_;
  bool headings_;  // false in a footnote, where "== x ==" is text
  std::size_t cursor_ = 0;
  // Whether the block before took the current line's break.
  enum class Glued { none, block, list } glued_ = Glued::none;
};

ast::Blocks split_on_embedded_code(std::string_view text, const Flags& flags, unsigned depth, bool plain) {
  return core::stack::ensure_writer_stack([&] {
    ast::Blocks out;
    auto para = [&](std::string_view t) {
      if (is_blank(t)) return;
      ast::Inlines xs = inline_::inline_content(trim(t), flags, depth);
      out.push_back(plain ? ast::Block::plain(std::move(xs)) : ast::Block::para(std::move(xs)));
    };
    if (depth < kMaxDepth) {
      RawRegions raw(text);
      // A span the inline reader takes whole (verbatim text, a footnote,
      // a link or media) keeps a code tag inside it.
      helpers::WholeSpans whole(text);
      for (std::size_t i = text.find_first_of("<'%([{"); i != std::string_view::npos;
           i = text.find_first_of("<'%([{", i + 1)) {
        if (const std::size_t after = whole.skip(i); after != i) {
          i = after - 1;
          continue;
        }
        std::string_view at = text.substr(i);
        bool candidate = at.size() > 5 && at[0] == '<' && (at.substr(1, 4) == "code" || at.substr(1, 4) == "file") &&
                         (at[5] == '>' || is_ws_at(at, 5));
        if (candidate) {
          if (auto r = raw.parse(i)) {
            para(text.substr(0, i));
            out.push_back(std::move(r->first));
            std::string_view rest = text.substr(r->second);
            if (!is_blank(rest)) {
              for (ast::Block& b : split_on_embedded_code(rest, flags, depth + 1, plain)) out.push_back(std::move(b));
            }
            return out;
          }
        }
      }
    }
    para(text);
    return out;
  });
}

// ---- East Asian line breaks

bool is_east_asian_wide(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x1100, 0x115F}, {0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}, {0x2FF0, 0x2FFF}, {0x3000, 0x303E},
      {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F},
      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1B000, 0x1B16F}, {0x1F200, 0x1F2FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
  };
  for (auto [a, b] : kRanges) {
    if (c >= a && c <= b) return true;
  }
  return false;
}

std::optional<char32_t> edge_char(const ast::Inline& in, bool first) {
  using K = ast::Inline::Kind;
  auto of_text = [&](std::string_view t) -> std::optional<char32_t> {
    if (t.empty()) return std::nullopt;
    std::u32string u = unicode::to_utf32(t);
    return first ? u.front() : u.back();
  };
  switch (in.kind()) {
    case K::Str: return of_text(in.as<ast::Inline::Str>().text);
    case K::Code: return of_text(in.as<ast::Inline::Code>().text);
    case K::Math: return of_text(in.as<ast::Inline::Math>().text);
    case K::RawInline: return of_text(in.as<ast::Inline::RawInline>().text);
    case K::Space:
    case K::SoftBreak:
    case K::LineBreak:
    case K::Note: return std::nullopt;
    default: {
      const ast::Inlines& ch = *in.children();
      if (first) {
        for (const ast::Inline& c : ch) {
          if (auto r = edge_char(c, true)) return r;
        }
      } else {
        for (auto it = ch.rbegin(); it != ch.rend(); ++it) {
          if (auto r = edge_char(*it, false)) return r;
        }
      }
      return std::nullopt;
    }
  }
}

void strip_wide_in_inlines(ast::Inlines& list) {
  for (ast::Inline& in : list) {
    if (auto* n = in.get_if<ast::Inline::Note>()) strip_wide_line_breaks(n->content);
    else if (ast::Inlines* ch = in.children()) strip_wide_in_inlines(*ch);
  }
  ast::Inlines out;
  out.reserve(list.size());
  for (std::size_t j = 0; j < list.size(); ++j) {
    if (j > 0 && j + 1 < list.size() && list[j].kind() == ast::Inline::Kind::SoftBreak && !out.empty()) {
      auto l = edge_char(out.back(), false);
      auto r = edge_char(list[j + 1], true);
      if (l && r && is_east_asian_wide(*l) && is_east_asian_wide(*r)) continue;
    }
    out.push_back(std::move(list[j]));
  }
  list = std::move(out);
}

void ids_in(ast::Blocks& blocks, bool gfm, bool ascii, heading_ids::IdRegistry& reg) {
  for (ast::Block& b : blocks) {
    if (auto* h = b.get_if<ast::Block::Header>()) {
      std::string text = ast::to_plain_text(h->content);
      if (ascii) {
        std::string d = unicode::nfd(text), kept;
        for (char c : d) {
          if (static_cast<unsigned char>(c) < 0x80) kept += c;
        }
        text = kept;
      }
      h->attr->identifier = ast::Text(reg.assign(gfm, text));
    } else if (auto* q = b.get_if<ast::Block::BlockQuote>()) {
      ids_in(q->content, gfm, ascii, reg);
    } else if (auto* f = b.get_if<ast::Block::Figure>()) {
      ids_in(f->content, gfm, ascii, reg);
    } else if (auto* d = b.get_if<ast::Block::Div>()) {
      ids_in(d->content, gfm, ascii, reg);
    } else if (auto* u = b.get_if<ast::Block::BulletList>()) {
      for (ast::Blocks& item : u->items) ids_in(item, gfm, ascii, reg);
    } else if (auto* o = b.get_if<ast::Block::OrderedList>()) {
      for (ast::Blocks& item : o->items) ids_in(item, gfm, ascii, reg);
    }
  }
}

}  // namespace

void strip_wide_line_breaks(ast::Blocks& blocks) {
  for (ast::Block& b : blocks) {
    if (auto* p = b.get_if<ast::Block::Plain>()) strip_wide_in_inlines(p->content);
    else if (auto* p = b.get_if<ast::Block::Para>()) strip_wide_in_inlines(p->content);
    else if (auto* h = b.get_if<ast::Block::Header>()) strip_wide_in_inlines(h->content);
    else if (auto* q = b.get_if<ast::Block::BlockQuote>()) strip_wide_line_breaks(q->content);
    else if (auto* f = b.get_if<ast::Block::Figure>()) strip_wide_line_breaks(f->content);
    else if (auto* d = b.get_if<ast::Block::Div>()) strip_wide_line_breaks(d->content);
    else if (auto* u = b.get_if<ast::Block::BulletList>()) {
      for (ast::Blocks& item : u->items) strip_wide_line_breaks(item);
    } else if (auto* o = b.get_if<ast::Block::OrderedList>()) {
      for (ast::Blocks& item : o->items) strip_wide_line_breaks(item);
    }
  }
}

void assign_heading_ids(ast::Blocks& blocks, bool gfm, bool ascii, heading_ids::IdRegistry& registry) {
  ids_in(blocks, gfm, ascii, registry);
}

ast::Blocks item_blocks(std::string_view text, const Flags& flags, unsigned depth) {
  return split_on_embedded_code(text, flags, depth, true);
}

ast::Blocks parse_blocks_str(std::string_view text, const Flags& flags, unsigned depth, bool headings) {
  return BlockParser(text, flags, depth, headings).parse();
}

void parse_blocks_each(std::string_view text, const Flags& flags, core::FunctionRef<void(ast::Blocks&)> sink) {
  BlockParser(text, flags, 0).parse_each(sink);
}

}  // namespace velorin::readers::dokuwiki::blocks

namespace velorin::readers::dokuwiki {

using core::extensions::Extension;

namespace {

// Reads the input's body: its blocks, finished (East Asian line breaks,
// heading identifiers), handed to `sink` a run at a time.
void read_body(std::string_view input, const core::ReaderOptions& options, core::BlockSink sink) {
  // Line ends become line feeds; a text without carriage returns, the
  // common case, is read where it stands.
  std::string text;
  if (input.find('\r') != std::string_view::npos) {
    text.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '\r') {
        text += '\n';
        if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
      } else {
        text += input[i];
      }
    }
    input = text;
  }
  const auto& ext = options.extensions;
  budget::PaddingBudget padding = budget::PaddingBudget::for_input(input.size());
  Flags flags{ext.contains(Extension::smart), ext.contains(Extension::tex_math_dollars), &padding};
  const bool wide = ext.contains(Extension::east_asian_line_breaks);
  const bool ids = ext.contains(Extension::auto_identifiers);
  const bool gfm = ext.contains(Extension::gfm_auto_identifiers), ascii = ext.contains(Extension::ascii_identifiers);
  heading_ids::IdRegistry registry;
  blocks::parse_blocks_each(input, flags, [&](ast::Blocks& run) {
    if (wide) blocks::strip_wide_line_breaks(run);
    if (ids) blocks::assign_heading_ids(run, gfm, ascii, registry);
    sink(run);
  });
}

}  // namespace

core::Result<ast::Document> DokuwikiReader::read(std::string_view input, const core::ReaderOptions& options) const {
  ast::Document doc;
  read_body(input, options, [&](ast::Blocks& run) {
    if (doc.blocks.empty()) doc.blocks = std::move(run);
    else std::move(run.begin(), run.end(), std::back_inserter(doc.blocks));
  });
  return doc;
}

std::optional<core::Result<ast::MetaMap>> DokuwikiReader::read_each(std::string_view input,
                                                                   const core::ReaderOptions& options,
                                                                   core::BlockSink sink) const {
  read_body(input, options, sink);
  return core::Result<ast::MetaMap>(ast::MetaMap{});
}

}  // namespace velorin::readers::dokuwiki
