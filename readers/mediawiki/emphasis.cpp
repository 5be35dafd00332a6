// Apostrophe emphasis and the passes over inline lists that follow it:
// merging, outer white space, East Asian line breaks, smart quotes and the
// code text of preformatted lines.
#include <algorithm>
#include <iterator>
#include <limits>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Inline;
using ast::Inlines;
using IKind = ast::Inline::Kind;

namespace {

// ------------------------------------------------------------ emphasis

bool is_space_like(IKind k) { return k == IKind::Space || k == IKind::SoftBreak; }

// Emphasised text with white space at an edge keeps that space, outside the
// emphasis: "''a ''b" reads as emphasised "a", a space and "b".
void wrap_emphasis(Inlines inner, ast::InlineWrapper make, Inlines& out) {
  std::size_t b = 0, e = inner.size();
  while (b < e && is_space_like(inner[b].kind())) ++b;
  while (e > b && is_space_like(inner[e - 1].kind())) --e;
  for (std::size_t k = 0; k < b; ++k) out.push_back(std::move(inner[k]));
  Inlines middle(std::make_move_iterator(inner.begin() + static_cast<std::ptrdiff_t>(b)),
                 std::make_move_iterator(inner.begin() + static_cast<std::ptrdiff_t>(e)));
  out.push_back(make(std::move(middle)));
  for (std::size_t k = e; k < inner.size(); ++k) out.push_back(std::move(inner[k]));
}

// The marks of one line read as the wiki reads them, one pass from left to
// right: what is open is nothing, bold, italic, bold then italic, italic
// then bold, or both at once after a mark of five, whose order the next
// mark decides. Each mark of two, three or five closes or opens from that
// state; a mark that closes the outer of two open kinds closes the inner
// one too and opens it again after. What is open at the line's end closes
// there; a pair with nothing between its marks shows nothing.
class LineMarks {
 public:
  explicit LineMarks(Inlines& out) : out_(out) {}

  void text(Inline x) { (open_.empty() ? out_ : open_.back().content).push_back(std::move(x)); }

  void mark(std::size_t run) {
    const std::size_t n = open_.size();
    const Kind top = n > 0 ? open_.back().kind : kNone;
    if (top == kBoth) return settle_both(run);
    switch (run) {
      case 2:
        if (top == kItalic) return close();
        if (top == kBold && n == 2) {
          close();
          close();
          return open(kBold);
        }
        return open(kItalic);
      case 3:
        if (top == kBold) return close();
        if (top == kItalic && n == 2) {
          close();
          close();
          return open(kItalic);
        }
        return open(kBold);
      default:
        if (n == 0) return open(kBoth);
        if (n == 2) {
          close();
          return close();
        }
        close();
        return open(top == kBold ? kItalic : kBold);
    }
  }

  void finish() {
    if (!open_.empty() && open_.back().kind == kBoth) return settle_both(5);
    while (!open_.empty()) close();
  }

 private:
  enum Kind : std::uint8_t { kNone, kBold, kItalic, kBoth };
  struct Frame {
    Kind kind;
    Inlines content;
  };

  void open(Kind k) { open_.push_back(Frame{k, {}}); }

  void close() {
    Frame f = std::move(open_.back());
    open_.pop_back();
    Inlines& to = open_.empty() ? out_ : open_.back().content;
    if (!f.content.empty()) wrap_emphasis(std::move(f.content), f.kind == kBold ? &Inline::strong : &Inline::emph, to);
  }

  // The text after a mark of five, once the next mark (or the line's end)
  // tells which kind opened first: a mark of two closes the italic inside
  // the bold, one of three the bold inside the italic, and five or the end
  // close both.
  void settle_both(std::size_t run) {
    Inlines buf = std::move(open_.back().content);
    open_.pop_back();
    const bool bold_outside = run != 3;
    open(bold_outside ? kBold : kItalic);
    if (!buf.empty()) {
      Inlines& to = open_.back().content;
      wrap_emphasis(std::move(buf), bold_outside ? &Inline::emph : &Inline::strong, to);
    }
    if (run == 5) close();
  }

  Inlines& out_;
  std::vector<Frame> open_;  // at most two
};

bool is_container(IKind k) {
  switch (k) {
    case IKind::Emph:
    case IKind::Underline:
    case IKind::Strong:
    case IKind::Strikeout:
    case IKind::Superscript:
    case IKind::Subscript:
    case IKind::SmallCaps:
    case IKind::Span:
      return true;
    default:
      return false;
  }
}

// ------------------------------------------------------------ smart quotes

struct SmartUnit {
  enum Kind : std::uint8_t { Mark, Char, SpaceLike, Other } kind;
  char32_t c = 0;
  std::size_t inline_index = 0;  // SpaceLike, Other
};

void flush_smart_buf(std::string& buf, Inlines& out) {
  if (buf.empty()) return;
  out.push_back(Inline::str(ast::Text(buf)));
  buf.clear();
}

Inlines resolve_double_quotes(const std::vector<SmartUnit>& units, const std::vector<std::size_t>& next_mark,
                              Inlines& pool, std::size_t from, std::size_t to) {
  Inlines out;
  std::string buf;
  std::size_t a = from;
  while (a < to && a < units.size()) {
    const SmartUnit& u = units[a];
    switch (u.kind) {
      case SmartUnit::Char:
        unicode::append_utf8(buf, u.c);
        ++a;
        continue;
      case SmartUnit::SpaceLike:
      case SmartUnit::Other:
        flush_smart_buf(buf, out);
        out.push_back(std::move(pool[u.inline_index]));
        ++a;
        continue;
      case SmartUnit::Mark:
        break;
    }
    const bool literal = a + 1 >= to || units[a + 1].kind == SmartUnit::SpaceLike ||
                         (units[a + 1].kind == SmartUnit::Char && is_white_space(units[a + 1].c));
    const std::size_t close = literal ? kNone : next_mark[a + 1];
    if (close == kNone || close >= to) {
      buf += '"';
      ++a;
      continue;
    }
    flush_smart_buf(buf, out);
    Inlines inner = resolve_double_quotes(units, next_mark, pool, a + 1, close);
    out.push_back(Inline::quoted(ast::QuoteType::DoubleQuote, strip_outer_whitespace(std::move(inner))));
    a = close + 1;
  }
  flush_smart_buf(buf, out);
  return out;
}

Inline smart_descend(Inline x) {
  switch (x.kind()) {
    case IKind::Quoted: {
      auto& q = x.as<Inline::Quoted>();
      q.content = apply_smart_quotes(std::move(q.content));
      return x;
    }
    case IKind::Link:
    case IKind::Image:
      *x.children() = apply_smart_quotes(std::move(*x.children()));
      return x;
    default:
      if (is_container(x.kind())) *x.children() = apply_smart_quotes(std::move(*x.children()));
      return x;
  }
}

// ------------------------------------------------------------ East Asian breaks

std::optional<char32_t> edge_char(const Inline& x, bool last);

std::optional<char32_t> text_edge(std::string_view t, bool last) {
  if (t.empty()) return std::nullopt;
  if (!last) {
    std::size_t i = 0;
    return unicode::decode_utf8(t, i);
  }
  std::size_t s = t.size() - 1;
  while (s > 0 && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80) --s;
  return unicode::decode_utf8(t, s);
}

std::optional<char32_t> list_edge(const Inlines& xs, bool last) {
  std::optional<char32_t> found;
  core::stack::ensure_writer_stack([&] {
    if (last) {
      for (auto it = xs.rbegin(); it != xs.rend() && !found; ++it) found = edge_char(*it, true);
    } else {
      for (auto it = xs.begin(); it != xs.end() && !found; ++it) found = edge_char(*it, false);
    }
  });
  return found;
}

std::optional<char32_t> edge_char(const Inline& x, bool last) {
  switch (x.kind()) {
    case IKind::Str: return text_edge(x.as<Inline::Str>().text, last);
    case IKind::Math: return text_edge(x.as<Inline::Math>().text, last);
    case IKind::Code: return text_edge(x.as<Inline::Code>().text, last);
    case IKind::RawInline: return text_edge(x.as<Inline::RawInline>().text, last);
    case IKind::Space:
    case IKind::SoftBreak:
    case IKind::LineBreak:
    case IKind::Image:
    case IKind::Note:
      return std::nullopt;
    default:
      if (const Inlines* c = x.children()) return list_edge(*c, last);
      return std::nullopt;
  }
}

}  // namespace

ast::Inline raw_html(std::string text) { return Inline::raw_inline(ast::Text("html"), ast::Text(text)); }

namespace {
bool is_line_end(const Tok& t) {
  const auto* in = std::get_if<Inline>(&t);
  return in != nullptr && in->kind() == IKind::SoftBreak;
}

// A run of four is an apostrophe and a bold mark, and a run of more than
// five is its extra apostrophes and a mark of five: the extra ones are text
// before the mark, so they count as the character before it.
void split_long_runs(std::vector<Tok>& line) {
  std::vector<Tok> out;
  out.reserve(line.size());
  for (Tok& t : line) {
    if (auto* a = std::get_if<Apostrophes>(&t); a != nullptr && (a->run == 4 || a->run > 5)) {
      const std::size_t mark = a->run == 4 ? 3 : 5;
      out.emplace_back(Inline::str(ast::Text(std::string(a->run - mark, '\''))));
      out.emplace_back(Apostrophes{mark});
      continue;
    }
    out.push_back(std::move(t));
  }
  line.swap(out);
}

// A line with an odd count of both bold and italic marks reads one bold
// mark as an apostrophe and an italic mark, as the wiki does: the first
// after a one-letter word, else the first after a longer word, else the
// first after a blank.
void balance_marks(std::vector<Tok>& line) {
  std::size_t bold = 0, italic = 0;
  for (const Tok& t : line) {
    if (const auto* a = std::get_if<Apostrophes>(&t)) {
      if (a->run == 2 || a->run >= 5) ++italic;
      if (a->run >= 3) ++bold;
    }
  }
  if (bold % 2 == 0 || italic % 2 == 0) return;
  constexpr std::size_t kNo = SIZE_MAX;
  std::size_t single = kNo, multi = kNo, space = kNo;
  for (std::size_t k = 0; k < line.size() && single == kNo; ++k) {
    const auto* a = std::get_if<Apostrophes>(&line[k]);
    if (a == nullptr || a->run != 3) continue;
    // The two characters before the mark; none at the line's start.
    char32_t x1 = 0, x2 = 0;
    if (k > 0) {
      if (const auto* in = std::get_if<Inline>(&line[k - 1])) {
        if (in->kind() == IKind::Space) x1 = ' ';
        else if (in->kind() == IKind::Str) {
          const std::u32string u = unicode::to_utf32(in->as<Inline::Str>().text.view());
          if (!u.empty()) x1 = u.back();
          if (u.size() > 1) x2 = u[u.size() - 2];
          else if (k > 1 && std::holds_alternative<Inline>(line[k - 2]) &&
                   std::get<Inline>(line[k - 2]).kind() == IKind::Space)
            x2 = ' ';
        } else x1 = 'x';
      }
    }
    if (x1 == ' ') {
      if (space == kNo) space = k;
    } else if (x2 == ' ') {
      single = k;
    } else if (multi == kNo) {
      multi = k;
    }
  }
  const std::size_t at = single != kNo ? single : multi != kNo ? multi : space;
  if (at == kNo) return;
  std::get<Apostrophes>(line[at]).run = 2;
  line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), Tok{Inline::str("'")});
}
}  // namespace

Inlines resolve_emphasis(std::vector<Tok> tokens) {
  // The wiki pairs apostrophes within a line and closes what is still open
  // at its end, so each line is resolved on its own.
  Inlines out;
  out.reserve(tokens.size());
  std::size_t from = 0;
  while (from < tokens.size()) {
    const auto stop = std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(from), tokens.end(), is_line_end);
    const std::size_t to = static_cast<std::size_t>(stop - tokens.begin());
    const bool runs = std::any_of(tokens.begin() + static_cast<std::ptrdiff_t>(from), stop,
                                  [](const Tok& t) { return std::holds_alternative<Apostrophes>(t); });
    if (runs) {
      std::vector<Tok> line(std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(from)),
                            std::make_move_iterator(stop));
      split_long_runs(line);
      balance_marks(line);
      LineMarks marks(out);
      for (Tok& t : line) {
        if (auto* in = std::get_if<Inline>(&t)) marks.text(std::move(*in));
        else if (auto* h = std::get_if<HtmlBlock>(&t)) marks.text(raw_html(std::move(h->source)));
        else if (const auto* m = std::get_if<Apostrophes>(&t)) marks.mark(m->run);
      }
      marks.finish();
    } else {
      for (std::size_t k = from; k < to; ++k) {
        if (auto* in = std::get_if<Inline>(&tokens[k])) out.push_back(std::move(*in));
        else if (auto* h = std::get_if<HtmlBlock>(&tokens[k])) out.push_back(raw_html(std::move(h->source)));
      }
    }
    if (to < tokens.size()) out.push_back(std::move(std::get<Inline>(tokens[to])));
    from = to + 1;
  }
  return out;
}

Inlines strip_outer_whitespace(Inlines xs) {
  std::size_t b = 0;
  std::size_t e = xs.size();
  while (b < e && is_space_like(xs[b].kind())) ++b;
  while (e > b && is_space_like(xs[e - 1].kind())) --e;
  if (b == 0 && e == xs.size()) return xs;
  return Inlines(std::make_move_iterator(xs.begin() + static_cast<std::ptrdiff_t>(b)),
                 std::make_move_iterator(xs.begin() + static_cast<std::ptrdiff_t>(e)));
}

Inlines coalesce(Inlines xs) {
  Inlines out;
  out.reserve(xs.size());
  core::stack::ensure_writer_stack([&] {
    for (Inline& x : xs) {
      if (is_container(x.kind())) *x.children() = coalesce(std::move(*x.children()));
      if (x.kind() == IKind::Str && x.as<Inline::Str>().text.empty()) continue;
      if (!out.empty()) {
        Inline& prev = out.back();
        if (x.kind() == IKind::Str && prev.kind() == IKind::Str) {
          prev.as<Inline::Str>().text += x.as<Inline::Str>().text.view();
          continue;
        }
        if (is_space_like(x.kind()) && is_space_like(prev.kind())) {
          if (x.kind() == IKind::SoftBreak) prev = Inline::soft_break();
          continue;
        }
      }
      out.push_back(std::move(x));
    }
  });
  return out;
}

bool is_east_asian_wide(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x4DBF},
      {0x4E00, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
      {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
      {0x1B000, 0x1B2FF}, {0x1F200, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const auto& [lo, hi] : kRanges)
    if (c >= lo && c <= hi) return true;
  return false;
}

Inlines drop_east_asian_breaks(Inlines xs) {
  Inlines out;
  out.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (xs[i].kind() == IKind::SoftBreak && !out.empty() && i + 1 < xs.size()) {
      const auto before = edge_char(out.back(), true);
      if (before && is_east_asian_wide(*before)) {
        const auto after = edge_char(xs[i + 1], false);
        if (after && is_east_asian_wide(*after)) continue;
      }
    }
    out.push_back(std::move(xs[i]));
  }
  return out;
}

Inlines apply_smart_quotes(Inlines xs) {
  Inlines pool;
  std::vector<SmartUnit> units;
  core::stack::ensure_writer_stack([&] {
    for (Inline& x : xs) {
      Inline d = smart_descend(std::move(x));
      if (d.kind() == IKind::Str) {
        const std::string_view t = d.as<Inline::Str>().text;
        for (std::size_t i = 0; i < t.size();) {
          const char32_t c = unicode::decode_utf8(t, i);
          units.push_back(c == '"' ? SmartUnit{SmartUnit::Mark, c, 0} : SmartUnit{SmartUnit::Char, c, 0});
        }
        continue;
      }
      const auto kind = d.kind() == IKind::Space || d.kind() == IKind::SoftBreak || d.kind() == IKind::LineBreak
                            ? SmartUnit::SpaceLike
                            : SmartUnit::Other;
      units.push_back(SmartUnit{kind, 0, pool.size()});
      pool.push_back(std::move(d));
    }
  });
  std::vector<std::size_t> next_mark(units.size() + 1, kNone);
  for (std::size_t i = units.size(); i-- > 0;) next_mark[i] = units[i].kind == SmartUnit::Mark ? i : next_mark[i + 1];
  return resolve_double_quotes(units, next_mark, pool, 0, units.size());
}

Inlines preformat_transform(Inlines xs) {
  Inlines out;
  std::string buf;
  auto flush = [&] {
    if (buf.empty()) return;
    out.push_back(Inline::code(ast::Attr{}, ast::Text(buf)));
    buf.clear();
  };
  core::stack::ensure_writer_stack([&] {
    for (Inline& x : xs) {
      switch (x.kind()) {
        case IKind::Str:
          for (char c : x.as<Inline::Str>().text.view()) {
            if (c == ' ') buf += "\u00A0";
            else buf += c;
          }
          continue;
        case IKind::Space:
        case IKind::SoftBreak:
          buf += "\u00A0";
          continue;
        default:
          break;
      }
      flush();
      if (is_container(x.kind()) || x.kind() == IKind::Link) *x.children() = preformat_transform(std::move(*x.children()));
      out.push_back(std::move(x));
    }
  });
  flush();
  return out;
}

}  // namespace velorin::readers::mediawiki
