// The inline scanner: pairs, monospace, smart quotes and dashes, TeX math,
// line breaks, references, bare URLs and the link family.
#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/common/entities.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/common/uri_schemes.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"

namespace velorin::readers::dokuwiki::inline_ {

using helpers::Finder;
using helpers::is_ws;

namespace {

// Bounds the recursion: pair, quote, monospace and nearly all the link markers stop opening at
// this depth and their characters stay text. Callers pass depth + 1 on each nested scan.
constexpr unsigned kMaxDepth = core::limits::kDokuWikiNesting;

// The budget is handed down by reference, so nested scans draw on one count. At zero, pairs,
// quotations and link markers are read as text, which keeps input full of unclosed markers from
// being rescanned without limit.
std::size_t fresh_budget(std::size_t n) { return core::limits::scan_steps(n); }

// Top runs to the end of the text and counts as closed there. Quote and Pair must meet their
// closer; running out of text first is a failure the caller handles.
enum class Mode { Top, Quote, Pair };

// Keys under which the Finder remembers searches. The last two are bases to which the marker's
// code is added: quotes give 10 + 34 = 44 and 10 + 39 = 49, pairs give 62, 67 and 115. The link
// parsers use 2 and 3 on the same Finder, so a new key must avoid all of these.
enum MemoKey { kSingleDollar = 1, kQuoteCloser = 10, kPairCloser = 20 };

// Flattens a scanned monospace run to text. A Quoted node holds its marks only as a type, so they
// are written back here as curly characters; raw inlines and notes add nothing.
void push_mono_text(const ast::Inlines& list, std::string& out) {
  using K = ast::Inline::Kind;
  for (const ast::Inline& in : list) {
    switch (in.kind()) {
      case K::Str: out += in.as<ast::Inline::Str>().text.view(); break;
      case K::Code: out += in.as<ast::Inline::Code>().text.view(); break;
      case K::Math: out += in.as<ast::Inline::Math>().text.view(); break;
      case K::Space:
      case K::SoftBreak:
      case K::LineBreak: out += ' '; break;
      case K::Quoted: {
        bool dbl = in.as<ast::Inline::Quoted>().type == ast::QuoteType::DoubleQuote;
        out += dbl ? "\u201C" : "\u2018";
        push_mono_text(in.as<ast::Inline::Quoted>().content, out);
        out += dbl ? "\u201D" : "\u2019";
        break;
      }
      case K::RawInline:
      case K::Note: break;
      default:
        if (const ast::Inlines* ch = in.children()) push_mono_text(*ch, out);
    }
  }
}

// Joins neighbouring strings and folds neighbouring gaps. Separate steps push pieces side by side:
// "a%%b%%c" arrives as three strings and leaves as "abc". Where a space and a soft break meet, in
// either order, the space wins.
ast::Inlines coalesce(ast::Inlines in) {
  using K = ast::Inline::Kind;
  ast::Inlines out;
  out.reserve(in.size());
  for (ast::Inline& x : in) {
    if (x.kind() == K::Str) {
      const ast::Text& t = x.as<ast::Inline::Str>().text;
      if (t.empty()) continue;
      if (!out.empty() && out.back().kind() == K::Str) {
        ast::Text& prev = out.back().as<ast::Inline::Str>().text;
        prev = ast::Text(prev.str() + t.str());
        continue;
      }
    } else if (x.kind() == K::Space || x.kind() == K::SoftBreak) {
      if (!out.empty()) {
        K last = out.back().kind();
        if (last == K::Space) continue;
        if (last == K::SoftBreak) {
          if (x.kind() == K::Space) out.back() = ast::Inline::space();
          continue;
        }
      }
    }
    out.push_back(std::move(x));
  }
  return out;
}

class Scanner {
 public:
  Scanner(Finder& f, const Flags& flags) : f_(f), c_(f.chars()), end_(f.end()), flags_(flags) {}

  struct Result {
    ast::Inlines inlines;
    bool closed;
  };

  // Reads from pos until the closer or the end and stores the stopping place in pos, on failure
  // too. The in_single and in_double flags say which quotations are already open around this scan.
  Result scan(std::size_t& pos, Mode mode, char32_t closer, bool in_single, bool in_double, unsigned depth,
              std::size_t& budget) {
    State s{pos, {}, {}};
    while (s.p < end_) {
      char32_t ch = c_[s.p];
      // Closing checks.
      if (mode == Mode::Quote && ch == closer && smart_fold::can_close_quote(c_.substr(0, end_), s.p, closer)) {
        s.p += 1;
        return finish(s, pos, true);
      }
      if (mode == Mode::Pair) {
        // A pair closes at its next marker pair whatever
        // stands before it ("**a **", "****"), as the wiki reads it.
        if (ch == closer && s.p + 1 < end_ && c_[s.p + 1] == closer) {
          s.p += 2;
          return finish(s, pos, true);
        }
      }
      // Tried before the switch, because the "//" of an address would otherwise open emphasis and
      // an "_" pair in it an underline.
      if (bare_url(s)) continue;
      switch (ch) {
        case '\t':
        case '\n':
        case ' ': {
          flush(s);
          bool lf = false;
          while (s.p < end_ && (c_[s.p] == '\t' || c_[s.p] == '\n' || c_[s.p] == ' ')) {
            // The whole run of blanks makes one gap, and one newline anywhere in it decides the
            // kind: " \n " is a single soft break.
            if (c_[s.p] == '\n') lf = true;
            ++s.p;
          }
          s.out.push_back(lf ? ast::Inline::soft_break() : ast::Inline::space());
          break;
        }
        case '*':
        case '/':
        case '_': pair(s, ch, in_single, in_double, depth, budget); break;
        case '\'': apostrophe(s, in_single, in_double, depth, budget); break;
        case '"':
          if (flags_.smart) quote(s, ch, in_single, in_double, depth, budget);
          else text(s, ch);
          break;
        case '-':
        case '.': {
          if (!flags_.smart) {
            text(s, ch);
            break;
          }
          std::size_t n = 0;
          while (s.p + n < end_ && c_[s.p + n] == ch) ++n;
          // The run is folded as a whole, since the result depends on its length; taking one
          // character at a time would lose that.
          s.pending += ch == '-' ? smart_fold::fold_dash_run_greedy(n) : smart_fold::fold_ellipsis_run(n);
          s.p += n;
          break;
        }
        case '$': dollar(s); break;
        case '\\': backslash(s); break;
        case '&': {
          if (auto ref = entities::read_reference(c_, s.p, end_, true)) {
            s.pending += ref->text;
            s.p = ref->end;
          } else {
            text(s, ch);
          }
          break;
        }
        case '(':
        case '<':
        case '[':
        case '{':
        case '%':
        case '~': link_family(s, ch, depth, budget); break;
        default: text(s, ch);
      }
    }
    return finish(s, pos, mode == Mode::Top);
  }

 private:
  // Text gathers in pending and moves to out on flush. Any code that pushes a node to out must
  // flush first, or the text before the node would land after it.
  struct State {
    std::size_t p;
    std::string pending;
    ast::Inlines out;
  };

  void text(State& s, char32_t ch) {
    unicode::append_utf8(s.pending, ch);
    ++s.p;
  }
  void flush(State& s) {
    if (s.pending.empty()) return;
    s.out.push_back(ast::Inline::str(ast::Text(s.pending)));
    s.pending.clear();
  }
  Result finish(State& s, std::size_t& pos, bool closed) {
    flush(s);
    pos = s.p;
    return Result{coalesce(std::move(s.out)), closed};
  }

  // Stops at zero instead of wrapping: spending 8 from a budget of 5 leaves 0, where unsigned
  // subtraction would give a huge number.
  static void spend(std::size_t& budget, std::size_t n) { budget = n >= budget ? 0 : budget - n; }

  // Reads a doubled marker as strong, emphasis or underline. When no pair comes of it, only the
  // marker is written as text and scanning resumes just after it, so what follows is still read as
  // markup.
  void pair(State& s, char32_t m, bool in_single, bool in_double, unsigned depth, std::size_t& budget) {
    std::size_t p = s.p;
    if (!(p + 1 < end_ && c_[p + 1] == m) || depth >= kMaxDepth) {
      text(s, m);
      return;
    }
    if (p + 2 >= end_ || budget == 0) {
      unicode::append_utf8(s.pending, m);
      unicode::append_utf8(s.pending, m);
      s.p = p + 2;
      return;
    }
    --budget;
    // A text with no closing pair after this one cannot close it: the
    // nested scan would run to the end and fail, so take that result at once.
    if (!closer_after(kPairCloser + static_cast<int>(m), p + 2, m, false)) {
      // Charges the distance to the end although nothing was scanned, the same cost as the failed
      // scan it replaces.
      spend(budget, end_ - p);
      unicode::append_utf8(s.pending, m);
      unicode::append_utf8(s.pending, m);
      s.p = p + 2;
      return;
    }
    std::size_t q = p + 2;
    // This can still fail after closer_after found a pair, because the pair it saw may be
    // swallowed by something inside, such as a %% span or a link.
    Result r = scan(q, Mode::Pair, m, in_single, in_double, depth + 1, budget);
    if (r.closed) {
      flush(s);
      if (m == '*') s.out.push_back(ast::Inline::strong(std::move(r.inlines)));
      else if (m == '/') s.out.push_back(ast::Inline::emph(std::move(r.inlines)));
      else s.out.push_back(ast::Inline::underline(std::move(r.inlines)));
      s.p = q;
      return;
    }
    // A failed scan leaves q at the end of the text, so this pays for everything that was read in
    // vain and will be read again.
    spend(budget, q - p);
    unicode::append_utf8(s.pending, m);
    unicode::append_utf8(s.pending, m);
    s.p = p + 2;
  }

  // Whether a doubled `m` that may close a pair or monospace run stands at
  // or after `from`; with `after_text`, only one after a non-blank.
  bool closer_after(int key, std::size_t from, char32_t m, bool after_text = true) {
    // Keeps end_ - 1 below from wrapping on empty text. The search stops one short of the end
    // because the test also reads c_[i + 1].
    if (end_ == 0) return false;
    return f_.custom(key)
        .find(from, end_ - 1,
              [&](std::size_t i) { return c_[i] == m && c_[i + 1] == m && !(after_text && is_ws(c_[i - 1])); })
        .has_value();
  }

  // Chooses between monospace for a closed "''" and a quotation or plain apostrophe for the rest.
  // Without a closing pair only one apostrophe is consumed, and the second is looked at afresh.
  void apostrophe(State& s, bool in_single, bool in_double, unsigned depth, std::size_t& budget) {
    std::size_t p = s.p;
    bool doubled = p + 1 < end_ && c_[p + 1] == '\'';
    bool can_mono = doubled && depth < kMaxDepth && p + 2 < end_;
    if (!can_mono) {
      if (flags_.smart) quote(s, U'\'', in_single, in_double, depth, budget);
      else text(s, U'\'');
      return;
    }
    // Monospace closes at the first "''" after it outside the %% and
    // <nowiki> spans it holds, whatever it holds: a quote opened inside it
    // ends there too ("'''a'' b" is monospace "'a"). Its text is read on
    // its own, with smart quotes when they are on.
    if (auto k = f_.verbatim().mono_close(p + 2)) {
      // The run gets a Finder of its own because positions inside it start at zero. For "''ab''"
      // at p = 0 the close is k = 4, the length 4 - 0 - 2 = 2, and reading goes on at 6.
      Finder inner(c_.substr(p + 2, *k - p - 2), *k - p - 2);
      std::size_t b = fresh_budget(*k - p - 2);
      std::size_t q = 0;
      Scanner sc(inner, flags_);
      Result r = sc.scan(q, Mode::Top, 0, false, false, depth + 1, b);
      std::string t;
      if (flags_.smart) push_mono_text(r.inlines, t);
      else t = ast::to_plain_text(r.inlines);
      flush(s);
      s.out.push_back(ast::Inline::code(ast::Attr{}, ast::Text(t)));
      s.p = *k + 2;
      return;
    }
    if (!flags_.smart) {
      text(s, U'\'');
      return;
    }
    quote(s, U'\'', in_single, in_double, depth, budget);
  }

  void quote(State& s, char32_t q, bool in_single, bool in_double, unsigned depth, std::size_t& budget) {
    std::size_t h = s.p;
    Chars view = c_.substr(0, end_);
    // Writes the quote as a single curly character and steps over it, for each case where no
    // quotation is made. A single quote is then an apostrophe; a double one takes its side from
    // the text around it.
    auto mark = [&] {
      s.p = h + 1;
      if (q == '\'') s.pending += "\u2019";
      else s.pending += smart_fold::left_flanking(view, h) ? "\u201C" : "\u201D";
    };
    // A quotation is not opened inside another of the same kind, at whatever distance, so double
    // and single quotes can nest only by alternating.
    if ((q == '\'' && in_single) || (q == '"' && in_double)) {
      mark();
      return;
    }
    // An apostrophe after a letter or digit ("There's") is one, and opens
    // no quotation that a later quote could close.
    bool opens = smart_fold::left_flanking(view, h) && !(q == '\'' && h > 0 && is_alnum_any(c_[h - 1]));
    if (!opens || depth >= kMaxDepth || budget == 0) {
      mark();
      return;
    }
    --budget;
    std::size_t p = h + 1;
    auto closes = f_.custom(kQuoteCloser + static_cast<int>(q)).find(h + 1, end_, [&](std::size_t i) {
      return c_[i] == q && smart_fold::can_close_quote(view, i, q);
    });
    if (!closes) {
      // With no possible closer ahead, the nested scan is skipped but its cost is still charged.
      spend(budget, end_ - h);
      mark();
      return;
    }
    Result r = scan(p, Mode::Quote, q, q == '\'' ? true : in_single, q == '"' ? true : in_double, depth + 1, budget);
    // An empty quotation is kept for double quotes only; an empty single one falls back to an
    // apostrophe.
    bool ok = r.closed && (q == '"' || !r.inlines.empty());
    if (ok) {
      flush(s);
      s.out.push_back(ast::Inline::quoted(q == '\'' ? ast::QuoteType::SingleQuote : ast::QuoteType::DoubleQuote,
                                          std::move(r.inlines)));
      s.p = p;
      return;
    }
    spend(budget, p - h);
    mark();
  }

  void dollar(State& s) {
    std::size_t p = s.p;
    if (!flags_.tex || p + 1 >= end_) {
      text(s, U'$');
      return;
    }
    if (c_[p + 1] == '$') {
      auto k = f_.find(p + 2, U"$$");
      // Empty display math is refused: in "$$$$" the close is found at p + 2, so the first "$"
      // becomes text. In "$$x$$" k is 3, the formula is the one character at 2, and reading goes
      // on at 5.
      if (k && *k > p + 2) {
        flush(s);
        s.out.push_back(ast::Inline::math(ast::MathType::DisplayMath, ast::Text(unicode::to_utf8(c_.substr(p + 2, *k - p - 2)))));
        s.p = *k + 2;
      } else {
        text(s, U'$');
      }
      return;
    }
    if (is_ws(c_[p + 1])) {
      text(s, U'$');
      return;
    }
    // The closing "$": not after white space, not before an ASCII digit.
    auto k = f_.custom(kSingleDollar).find(p + 2, end_, [&](std::size_t i) {
      // In "$5 and $6" the second "$" follows a space and so cannot close, and both amounts stay
      // text. The test depends on i alone, not on the opener, which lets one remembered search
      // serve later openers. The search starts at p + 2, so i - 1 is in range.
      return c_[i] == '$' && !is_ws(c_[i - 1]) && !(i + 1 < end_ && c_[i + 1] >= '0' && c_[i + 1] <= '9');
    });
    if (k) {
      flush(s);
      s.out.push_back(ast::Inline::math(ast::MathType::InlineMath, ast::Text(unicode::to_utf8(c_.substr(p + 1, *k - p - 1)))));
      s.p = *k + 1;
    } else {
      text(s, U'$');
    }
  }

  void backslash(State& s) {
    std::size_t p = s.p;
    if (p + 1 < end_ && c_[p + 1] == '\\') {
      if (p + 2 >= end_) {
        flush(s);
        s.out.push_back(ast::Inline::line_break());
        s.p = p + 2;
      } else if (is_ws(c_[p + 2])) {
        flush(s);
        s.out.push_back(ast::Inline::line_break());
        // Takes the one blank that marks the break; further blanks are read by the main loop as a
        // gap after it.
        s.p = p + 3;
      } else {
        // Both are consumed together, so of three backslashes before a space the last two do not
        // form a line break.
        s.pending += "\\\\";
        s.p = p + 2;
      }
      return;
    }
    if (flags_.tex && p + 1 < end_ && c_[p + 1] == '$') {
      // The backslash is kept in the text, and passing over the "$" here keeps it from opening
      // math.
      s.pending += "\\$";
      s.p = p + 2;
      return;
    }
    text(s, U'\\');
  }

  bool is_alnum_any(char32_t c) {
    return (c < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) ||
           unicode::is_alphabetic(c) || unicode::is_numeric(c);
  }

  // Turns an address standing in the text into a link and returns true; otherwise returns false
  // with the state untouched, and the caller reads the character normally.
  bool bare_url(State& s) {
    std::size_t p = s.p;
    char32_t ch = c_[p];
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return false;
    if (p > 0 && is_alnum_any(c_[p - 1])) return false;
    // Every letter of a run like "a.a.a..." starts a try: the run's end (and
    // its host's end) is found once and shared by the tries inside it.
    if (!(p >= run_from_ && p < run_end_)) {
      run_from_ = p;
      run_end_ = p;
      while (run_end_ < end_ && helpers::is_scheme_char(c_[run_end_])) ++run_end_;
      // Trailing dots and hyphens are not part of a host: for "a.b.." from 0 the run ends at 5 and
      // the host at 3.
      host_end_ = run_end_;
      while (host_end_ > p && (c_[host_end_ - 1] == '.' || c_[host_end_ - 1] == '-')) --host_end_;
    }
    const auto [e, www] = helpers::bare_address(c_, end_, p, run_end_, host_end_);
    if (e == p) return false;
    std::string url = unicode::to_utf8(c_.substr(p, e - p));
    flush(s);
    ast::Inlines label;
    label.push_back(ast::Inline::str(ast::Text(url)));
    ast::Target t;
    // An address without a scheme gets one in the target only; the label keeps the text as
    // written.
    t.url = ast::Text(www ? "http://" + url : url);
    s.out.push_back(ast::Inline::link(ast::Attr{}, std::move(label), std::move(t)));
    s.p = e;
    return true;
  }

  // Hands the marker to its parser and takes over the nodes and end position it returns. If none
  // applies or the parser gives up, one character becomes text.
  void link_family(State& s, char32_t ch, unsigned depth, std::size_t& budget) {
    std::size_t p = s.p;
    char32_t next = p + 1 < end_ ? c_[p + 1] : 0;
    links::Found r;
    bool tried = false;
    if (budget != 0) {
      if (ch == '(' && next == '(' && depth < kMaxDepth) {
        tried = true;
        r = links::parse_footnote(f_, p, flags_, depth);
      } else if (ch == '<' && depth < kMaxDepth) {
        tried = true;
        r = links::parse_angle(f_, p, flags_, depth);
      } else if (ch == '[' && next == '[' && depth < kMaxDepth) {
        tried = true;
        r = links::parse_link(f_, p);
      } else if (ch == '{' && next == '{' && depth < kMaxDepth) {
        tried = true;
        r = links::parse_media(f_, p);
      } else if (ch == '%' && next == '%') {
        tried = true;
        r = links::parse_nowiki_pct(f_, p);
      } else if (ch == '~' && next == '~') {
        tried = true;
        // A macro is consumed but shows nothing, hence the empty list.
        if (auto e = links::parse_macro(c_, end_, p)) r = std::pair{ast::Inlines{}, *e};
      }
    }
    if (!tried || !r) {
      text(s, ch);
      return;
    }
    // The charge is the length consumed, and never zero, so each construct uses up some of the
    // budget.
    spend(budget, std::max<std::size_t>(1, r->second - p));
    flush(s);
    for (ast::Inline& in : r->first) s.out.push_back(std::move(in));
    s.p = r->second;
  }

  // Shared with the nested scans and the link parsers so that they reuse its remembered searches.
  // It is held by reference, as are the flags, and must outlive the scanner.
  Finder& f_;
  Chars c_;
  std::size_t end_;
  const Flags& flags_;
  // The run of scheme characters bare_url last measured: [run_from_, run_end_).
  std::size_t run_from_ = 0, run_end_ = 0, host_end_ = 0;
};

// Removes gaps at the two ends only; those between other inlines stay. A list of nothing but gaps
// becomes empty.
ast::Inlines trim_gaps(ast::Inlines v) {
  using K = ast::Inline::Kind;
  std::size_t b = 0, e = v.size();
  while (b < e && (v[b].kind() == K::Space || v[b].kind() == K::SoftBreak)) ++b;
  while (e > b && (v[e - 1].kind() == K::Space || v[e - 1].kind() == K::SoftBreak)) --e;
  if (b == 0 && e == v.size()) return v;
  return ast::Inlines(std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(b)),
                      std::make_move_iterator(v.begin() + static_cast<std::ptrdiff_t>(e)));
}

}  // namespace

// Starts a scan with its own Finder and budget, but the depth comes from the caller, so the
// nesting limit still holds when a tag's contents are scanned from here. Gaps at the ends are
// kept.
ast::Inlines scan_all(Chars chars, const Flags& flags, unsigned depth) {
  Finder f(chars, chars.size());
  std::size_t budget = fresh_budget(chars.size());
  std::size_t pos = 0;
  return Scanner(f, flags).scan(pos, Mode::Top, 0, false, false, depth, budget).inlines;
}

ast::Inlines inline_content(std::string_view text, const Flags& flags, unsigned depth) {
  // The scan works on a view of this buffer, so it has to stay alive until scan_all returns.
  std::u32string chars = unicode::to_utf32(text);
  return trim_gaps(scan_all(chars, flags, depth));
}

}  // namespace velorin::readers::dokuwiki::inline_
