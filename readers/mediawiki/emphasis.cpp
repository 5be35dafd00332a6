// Apostrophe emphasis and the passes over inline lists that follow it:
// merging, outer white space, East Asian line breaks, smart quotes and the
// code text of preformatted lines.
#include <algorithm>
#include <iterator>
#include <limits>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "core/stack.hpp"
#include "readers/mediawiki/parser.hpp"

namespace velorin::readers::mediawiki {

using ast::Inline;
using ast::Inlines;
using IKind = ast::Inline::Kind;

namespace {

// ------------------------------------------------------------ emphasis
//
// Runs of apostrophes pair up by three rules, one per context (top level,
// inside emphasis, inside strong emphasis): the walk from a position in a
// context goes the same way whoever started it. So the outcome of every
// (position, context) is worked out once, right to left, instead of being
// re-walked by every enclosing attempt. Each opening attempt costs one unit
// of a budget; the walk is replayed against the budget exactly: an attempt
// whose whole walk fits in what is left takes the worked-out result, and
// only the one attempt during which the budget runs out is walked step by
// step, after which every walk is the one without attempts.

enum Ctx : std::uint8_t { kTop = 0, kEmph = 1, kStrong = 2 };
enum Step : std::uint8_t { kEnd, kInline, kLiteral, kNestStrong, kNestEmph, kStop };

// Attempt counts only meet the budget, which is far smaller: they saturate
// here, and a saturated count still exceeds every budget.
constexpr std::uint32_t kSaturated = (std::uint32_t{1} << 28) - 1;
static_assert(core::limits::kScanStepsCap < kSaturated);

struct Outcome {
  std::uint32_t end = 0;  // position after the walk (after the closer when closed)
  Step step = kEnd;
  bool closed = false;
};

// The worked-out walk from one (position, context), packed: a table holds
// one per unit and context, so it is kept to eight bytes. Where a step goes
// on is not stored: past a unit or a literal apostrophe it is the next
// unit, past a nested walk it is that walk's end.
struct Cell {
  std::uint32_t end = 0;
  std::uint32_t bits = 0;  // step (3 bits), closed (1 bit), attempts (28 bits)

  Step step() const { return static_cast<Step>(bits & 7u); }
  bool closed() const { return (bits & 8u) != 0; }
  std::uint32_t attempts() const { return bits >> 4; }
  Outcome outcome() const { return Outcome{end, step(), closed()}; }
  void set(Step s, std::uint32_t at, bool closed_walk, std::uint64_t tried) {
    end = at;
    bits = static_cast<std::uint32_t>(s) | (closed_walk ? 8u : 0u) |
           (static_cast<std::uint32_t>(std::min<std::uint64_t>(tried, kSaturated)) << 4);
  }
};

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

class Resolver {
 public:
  explicit Resolver(std::vector<Tok> tokens) {
    for (Tok& t : tokens) {
      if (auto* in = std::get_if<Inline>(&t)) {
        unit_.push_back(static_cast<std::int32_t>(inlines_.size()));
        inlines_.push_back(std::move(*in));
      } else if (auto* a = std::get_if<Apostrophes>(&t)) {
        unit_.insert(unit_.end(), a->run, -1);
      } else if (auto* h = std::get_if<HtmlBlock>(&t)) {
        unit_.push_back(static_cast<std::int32_t>(inlines_.size()));
        inlines_.push_back(raw_html(std::move(h->source)));
      }
    }
    // The wiki closes what is still open at the end of the line: a run of
    // five marks that print nothing stands there and closes either kind.
    unit_.insert(unit_.end(), 5, kUnseen);
    // The moved-from tokens go before the tables are made.
    std::vector<Tok>().swap(tokens);
    n_ = unit_.size();
    // Only runs of two, three and five are told apart: longer runs are
    // counted up to a byte.
    run_.assign(n_ + 1, 0);
    for (std::size_t j = n_; j-- > 0;)
      run_[j] = unit_[j] < 0 ? static_cast<std::uint8_t>(std::min(run_[j + 1] + 1, 255)) : 0;
    full_.resize((n_ + 1) * 3);
    for (std::size_t q = n_ + 1; q-- > 0;)
      for (int c = 0; c < 3; ++c) work_out(q, static_cast<Ctx>(c));
  }

  Inlines resolve() {
    std::uint64_t budget = core::limits::scan_steps(n_);
    Inlines out;
    replay(0, kTop, budget, out);
    return out;
  }

 private:
  const Cell& full(std::size_t q, Ctx c) const { return full_[q * 3 + c]; }
  std::uint64_t attempts(std::size_t q, Ctx c) const { return full(q, c).attempts(); }

  // A nested walk counts when it closed and took at least one unit.
  static bool nests(const Cell& o, std::size_t start, std::size_t closer) {
    return o.closed() && o.end > start + closer;
  }

  void work_out(std::size_t q, Ctx c) {
    Cell& f = full_[q * 3 + c];
    if (q == n_) {
      f.set(kEnd, static_cast<std::uint32_t>(n_), c == kTop, 0);
      return;
    }
    std::uint64_t tried = 0;
    auto add = [&](std::uint64_t x) { tried = std::min<std::uint64_t>(kSaturated, tried + x); };
    auto go_on = [&](Step step, const Cell& rest) {
      add(rest.attempts());
      f.set(step, rest.end, rest.closed(), tried);
    };
    auto stop = [&](std::size_t closer) { f.set(kStop, static_cast<std::uint32_t>(q + closer), true, tried); };
    if (unit_[q] >= 0) return go_on(kInline, full(q + 1, c));
    const std::size_t run = run_[q];
    if (c == kEmph && run == 5) {
      // Five inside emphasis close it and open strong emphasis (the wiki's
      // "''a'''''b'''''c''", and strong text written right before
      // emphasised text), rather than nest strong emphasis in it.
      return stop(2);
    }
    if (run >= 3) {
      if (c == kStrong) return stop(3);
      add(1 + attempts(q + 3, kStrong));
      const Cell& child = full(q + 3, kStrong);
      if (nests(child, q + 3, 3)) return go_on(kNestStrong, full(child.end, c));
    }
    if (c == kEmph && run >= 2) return stop(2);
    if ((c == kTop && run >= 2) || (c == kStrong && run == 2)) {
      add(1 + attempts(q + 2, kEmph));
      const Cell& child = full(q + 2, kEmph);
      if (nests(child, q + 2, 2)) return go_on(kNestEmph, full(child.end, c));
    }
    go_on(kLiteral, full(q + 1, c));
  }

  static constexpr std::int32_t kUnseen = -2;  // a closing mark at the line's end
  // A mark left unpaired, shown as written.
  void literal(std::size_t q, Inlines& out) const {
    if (unit_[q] != kUnseen) out.push_back(Inline::str("'"));
  }

  // Appends the output of the walk from (q, c) with all the budget it needs.
  void build(std::size_t q, Ctx c, Inlines& out) {
    core::stack::ensure_writer_stack([&] {
      while (true) {
        switch (full(q, c).step()) {
          case kEnd:
          case kStop:
            return;
          case kInline:
            out.push_back(inlines_[static_cast<std::size_t>(unit_[q])]);
            ++q;
            break;
          case kLiteral:
            literal(q, out);
            ++q;
            break;
          case kNestStrong: {
            Inlines inner;
            build(q + 3, kStrong, inner);
            wrap_emphasis(std::move(inner), &Inline::strong, out);
            q = full(q + 3, kStrong).end;
            break;
          }
          case kNestEmph: {
            Inlines inner;
            build(q + 2, kEmph, inner);
            wrap_emphasis(std::move(inner), &Inline::emph, out);
            q = full(q + 2, kEmph).end;
            break;
          }
        }
      }
    });
  }

  // Appends the output of the walk from (q, c) with no budget left: only
  // the closers count, so it goes straight to the first one.
  Outcome build_bare(std::size_t q, Ctx c, Inlines& out) {
    for (; q < n_; ++q) {
      if (unit_[q] >= 0) {
        out.push_back(inlines_[static_cast<std::size_t>(unit_[q])]);
        continue;
      }
      const std::size_t run = run_[q];
      if (run >= 3 && c == kStrong) return Outcome{static_cast<std::uint32_t>(q + 3), kStop, true};
      if (run >= 2 && c == kEmph) return Outcome{static_cast<std::uint32_t>(q + 2), kStop, true};
      literal(q, out);
    }
    return Outcome{static_cast<std::uint32_t>(n_), kEnd, c == kTop};
  }

  // The walk from (q, c) against the budget left; appends its output and
  // returns its outcome.
  Outcome replay(std::size_t q, Ctx c, std::uint64_t& budget, Inlines& out) {
    return core::stack::ensure_writer_stack([&]() -> Outcome {
      while (true) {
        if (budget >= attempts(q, c)) {
          budget -= attempts(q, c);
          build(q, c, out);
          return full(q, c).outcome();
        }
        if (budget == 0) return build_bare(q, c, out);
        // The budget runs out somewhere in this walk: step by step.
        if (unit_[q] >= 0) {
          out.push_back(inlines_[static_cast<std::size_t>(unit_[q])]);
          ++q;
          continue;
        }
        const std::size_t run = run_[q];
        // An attempt at a nested walk; true when it took the units.
        auto attempt = [&](std::size_t start, Ctx inner_ctx, ast::InlineWrapper make) {
          if (budget == 0) return false;
          --budget;
          Inlines inner;
          const Outcome r = replay(start, inner_ctx, budget, inner);
          if (!r.closed || inner.empty()) return false;
          wrap_emphasis(std::move(inner), make, out);
          q = r.end;
          return true;
        };
        if (c == kEmph && run == 5) return Outcome{static_cast<std::uint32_t>(q + 2), kStop, true};
        if (run >= 3) {
          if (c == kStrong) return Outcome{static_cast<std::uint32_t>(q + 3), kStop, true};
          if (attempt(q + 3, kStrong, &Inline::strong)) continue;
        }
        if (c == kEmph && run >= 2) return Outcome{static_cast<std::uint32_t>(q + 2), kStop, true};
        if ((c == kTop && run >= 2) || (c == kStrong && run == 2)) {
          if (attempt(q + 2, kEmph, &Inline::emph)) continue;
        }
        literal(q, out);
        ++q;
      }
    });
  }

  std::vector<std::int32_t> unit_;  // index into inlines_, -1 for an apostrophe, or kUnseen
  Inlines inlines_;
  std::size_t n_ = 0;
  std::vector<std::uint8_t> run_;  // apostrophes from here on, up to 255
  std::vector<Cell> full_;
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
      for (Inline& x : Resolver(std::move(line)).resolve()) out.push_back(std::move(x));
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
