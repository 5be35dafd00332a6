#include "readers/html/smart.hpp"

#include <functional>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "readers/common/math_spans.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/html/helpers.hpp"

namespace velorin::readers::html::convert::smart {
namespace {

using ast::Inline;
using ast::Inlines;
namespace h = helpers;

constexpr std::string_view kLeftDouble = "\u201C";
constexpr std::string_view kRightDouble = "\u201D";
constexpr std::string_view kLeftSingle = "\u2018";
constexpr std::string_view kRightSingle = "\u2019";

bool ascii_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first index at or after a position that passes a test. Answers for
// positions that only move forward test every index at most once, which
// keeps the scans of a text node linear however many openers share one
// closer (or find none).
class NextMatch {
 public:
  NextMatch(std::size_t n, std::function<bool(std::size_t)> test) : n_(n), test_(std::move(test)) {}

  // The first i >= from with test(i), or n when there is none.
  std::size_t from(std::size_t from) {
    if (known_ && from >= from_ && from <= at_) return at_;
    std::size_t i = from;
    while (i < n_ && !test_(i)) ++i;
    known_ = true;
    from_ = from;
    at_ = i;
    return i;
  }

 private:
  std::size_t n_;
  std::function<bool(std::size_t)> test_;
  bool known_ = false;
  std::size_t from_ = 0, at_ = 0;  // no index in [from_, at_) passes
};

// A formatting inline of `kind` around new content (built afresh rather
// than copied, so that nested formatting is not copied once per level).
Inline same_kind(Inline::Kind kind, Inlines content) {
  switch (kind) {
    case Inline::Kind::Emph: return Inline::emph(std::move(content));
    case Inline::Kind::Underline: return Inline::underline(std::move(content));
    case Inline::Kind::Strong: return Inline::strong(std::move(content));
    case Inline::Kind::Strikeout: return Inline::strikeout(std::move(content));
    case Inline::Kind::Superscript: return Inline::superscript(std::move(content));
    case Inline::Kind::Subscript: return Inline::subscript(std::move(content));
    default: return Inline::small_caps(std::move(content));
  }
}

// A quotation mark left unpaired: a double one curls by whether it could
// open, an apostrophe always becomes a right single quotation mark.
std::string_view unpaired(char32_t mark, bool opens) {
  if (mark == U'"') return opens ? kLeftDouble : kRightDouble;
  return kRightSingle;
}

Inline math_inline(const TexMath& m) {
  return Inline::math(m.display ? ast::MathType::DisplayMath : ast::MathType::InlineMath, ast::Text(m.tex));
}

// Where the quotation opened at an index closes: the next double quotation
// mark, or the next apostrophe that is not followed by a letter or digit.
class Closers {
 public:
  explicit Closers(const Items& items)
      : doubles_(items.size(), [&items](std::size_t t) { return !items.is_math(t) && items.codes[t] == U'"'; }),
        singles_(items.size(), [&items](std::size_t t) {
          if (items.is_math(t) || items.codes[t] != U'\'') return false;
          return t + 1 == items.size() || items.is_math(t + 1) || !unicode::is_alphanumeric(items.codes[t + 1]);
        }) {}

  // The closer of the quotation that `mark` opens at c.
  std::size_t after(char32_t mark, std::size_t c) { return mark == U'"' ? doubles_.from(c + 1) : singles_.from(c + 1); }

 private:
  NextMatch doubles_;
  NextMatch singles_;
};

class Resolver {
 public:
  explicit Resolver(const Items& items) : items_(items), closers_(items) {}

  Inlines resolve(std::size_t start, std::size_t end) {
    Inlines out;
    std::string buffer;
    auto flush = [&] {
      if (buffer.empty()) return;
      h::push_text(out, fold_smart_punct(buffer));
      buffer.clear();
    };
    std::size_t c = start;
    while (c < end) {
      if (items_.is_math(c)) {
        flush();
        out.push_back(math_inline(items_.math(c)));
        ++c;
        continue;
      }
      char32_t ch = items_.codes[c];
      if (ch == U'"' || ch == U'\'') {
        bool opens = can_open(items_, c);
        if (opens && c + 1 < end) {
          std::size_t t = closers_.after(ch, c);
          if (t < end) {
            flush();
            Inlines inner = core::stack::ensure_writer_stack([&] { return resolve(c + 1, t); });
            out.push_back(Inline::quoted(ch == U'"' ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote,
                                         std::move(inner)));
            c = t + 1;
            continue;
          }
        }
        buffer += unpaired(ch, opens);
      } else {
        unicode::append_utf8(buffer, ch);
      }
      ++c;
    }
    flush();
    return out;
  }

 private:
  const Items& items_;
  Closers closers_;
};

// Moves the run into the text: folded when smart, each run of white space
// one space, and none at the start when the text already ends in one.
void finalize_run(std::string& run, std::string& text, bool smart) {
  if (run.empty()) return;
  std::string piece = smart ? fold_smart_punct(run) : std::move(run);
  run.clear();
  for (std::size_t i = 0; i < piece.size();) {
    if (!ascii_ws(piece[i])) {
      text += piece[i++];
      continue;
    }
    bool at_start = i == 0;
    while (i < piece.size() && ascii_ws(piece[i])) ++i;
    if (!(at_start && !text.empty() && text.back() == ' ')) text += ' ';
  }
}

class CodeText {
 public:
  explicit CodeText(const Items& items) : items_(items), closers_(items) {}

  void emit(bool smart, Inlines& out) {
    std::string run, text;
    walk(0, items_.size(), smart, run, text, &out);
    finalize_run(run, text, smart);
    if (!text.empty()) h::push_str(out, text);
  }

 private:
  // The text of a quotation inside code: math gives its TeX text.
  std::string build(std::size_t start, std::size_t end) {
    std::string run, text;
    walk(start, end, true, run, text, nullptr);
    finalize_run(run, text, true);
    return text;
  }

  // With `out`, math spans become Math there; without, their TeX joins the text.
  void walk(std::size_t start, std::size_t end, bool smart, std::string& run, std::string& text, Inlines* out) {
    std::size_t i = start;
    while (i < end) {
      if (items_.is_math(i)) {
        finalize_run(run, text, smart);
        if (out) {
          if (!text.empty()) h::push_str(*out, text);
          text.clear();
          out->push_back(math_inline(items_.math(i)));
        } else {
          text += items_.math(i).tex;
        }
        ++i;
        continue;
      }
      char32_t ch = items_.codes[i];
      if (smart && (ch == U'"' || ch == U'\'')) {
        bool opens = can_open(items_, i);
        std::size_t t = end;
        if (opens) t = closers_.after(ch, i);
        if (opens && t < end) {
          finalize_run(run, text, true);
          text += ch == U'"' ? kLeftDouble : kLeftSingle;
          text += core::stack::ensure_writer_stack([&] { return build(i + 1, t); });
          text += ch == U'"' ? kRightDouble : kRightSingle;
          i = t + 1;
          continue;
        }
        run += unpaired(ch, opens);
      } else {
        unicode::append_utf8(run, ch);
      }
      ++i;
    }
  }

  const Items& items_;
  Closers closers_;
};

}  // namespace

void Items::push_math(TexMath m) {
  codes.push_back(kMathBase + static_cast<char32_t>(maths.size()));
  maths.push_back(std::move(m));
}

Items scan_items(std::string_view text, MathSyntax syntax) {
  Items items;
  std::u32string chars = unicode::to_utf32(text);
  if (!syntax.any()) {
    items.codes = std::move(chars);
    return items;
  }
  const std::size_t n = chars.size();
  const std::u32string_view view(chars);
  // Where a scan starting after a "$" or an opening bracket meets a
  // backslash, that backslash takes the next character along; every such
  // scan starts on the boundary of these pairs, so one pass decides them.
  std::vector<bool> pair_start;
  if (syntax.dollars || syntax.single_backslash) {
    pair_start.resize(n);
    bool taken = false;
    for (std::size_t i = 0; i < n; ++i) {
      pair_start[i] = !taken;
      taken = !taken && chars[i] == U'\\';
    }
  }
  // Whether a scan would succeed is decided from the next delimiter, so a
  // scanner runs only for the span it returns.
  NextMatch dollar(n, [&](std::size_t c) { return chars[c] == U'$' && pair_start[c]; });
  NextMatch dollars(n, [&](std::size_t c) { return chars[c] == U'$' && c + 1 < n && chars[c + 1] == U'$'; });
  auto single_closer = [&](char32_t close) {
    return [&, close](std::size_t c) { return pair_start[c] && chars[c] == U'\\' && c + 1 < n && chars[c + 1] == close; };
  };
  auto double_closer = [&](char32_t close) {
    return [&, close](std::size_t c) {
      return chars[c] == U'\\' && c + 2 < n && chars[c + 1] == U'\\' && chars[c + 2] == close;
    };
  };
  NextMatch single_paren(n, single_closer(U')')), single_bracket(n, single_closer(U']'));
  NextMatch double_paren(n, double_closer(U')')), double_bracket(n, double_closer(U']'));

  auto backslash = [&](std::size_t i, int k) -> std::optional<inline_scan::BackslashMathSpan> {
    std::size_t open = i + static_cast<std::size_t>(k);
    if (open >= n || (chars[open] != U'(' && chars[open] != U'[')) return std::nullopt;
    bool paren = chars[open] == U'(';
    std::size_t start = open + 1;
    std::size_t c = k == 1 ? (paren ? single_paren : single_bracket).from(start)
                           : (paren ? double_paren : double_bracket).from(start);
    if (c >= n || c == start) return std::nullopt;
    return inline_scan::scan_backslash_math(view, i, k);
  };

  std::size_t i = 0;
  while (i < n) {
    char32_t c = chars[i];
    if (c == U'$' && syntax.dollars) {
      if (i + 1 < n && chars[i + 1] == U'$') {
        if (dollars.from(i + 2) < n) {
          if (auto m = inline_scan::scan_display_math(view, i)) {
            items.push_math({true, std::move(m->content)});
            i = m->end;
            continue;
          }
        }
      } else if (i + 1 < n && !unicode::is_white_space(chars[i + 1])) {
        std::size_t close = dollar.from(i + 1);
        bool found = close < n && !unicode::is_white_space(chars[close - 1]) &&
                     !(close + 1 < n && chars[close + 1] >= U'0' && chars[close + 1] <= U'9');
        if (found) {
          if (auto m = inline_scan::scan_inline_math(view, i)) {
            items.push_math({false, std::move(m->content)});
            i = m->end;
            continue;
          }
        }
      }
    } else if (c == U'\\') {
      std::optional<inline_scan::BackslashMathSpan> m;
      if (syntax.double_backslash && i + 1 < n && chars[i + 1] == U'\\') m = backslash(i, 2);
      if (!m && syntax.single_backslash) m = backslash(i, 1);
      if (m) {
        items.push_math({m->display, std::move(m->content)});
        i = m->end;
        continue;
      }
    }
    items.push_char(c);
    ++i;
  }
  return items;
}

bool can_open(const Items& items, std::size_t i) {
  auto ws = [](char32_t c) { return unicode::is_white_space(c); };
  bool before = i == 0 || items.is_math(i - 1);
  if (!before) {
    char32_t p = items.codes[i - 1];
    switch (p) {
      case U'"': case U'\'': case U'-': case U'.': case U'\\':
      case U'\u2018': case U'\u2019': case U'\u201C': case U'\u201D':
        before = true;
        break;
      default:
        before = ws(p);
    }
  }
  if (!before || i + 1 >= items.size()) return false;
  return items.is_math(i + 1) || !ws(items.codes[i + 1]);
}

Inlines resolve_smart(const Items& items, std::size_t start, std::size_t end) {
  end = std::min(end, items.size());
  return Resolver(items).resolve(start, end);
}

std::string fold_smart_punct(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    if (c != '-' && c != '.') {
      out += c;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && text[j] == c) ++j;
    out += c == '-' ? smart_fold::fold_dash_run_greedy(j - i) : smart_fold::fold_ellipsis_run(j - i);
    i = j;
  }
  return out;
}

void emit_math_only(const Items& items, Inlines& out) {
  std::string buffer;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items.is_math(i)) {
      h::push_text(out, buffer);
      buffer.clear();
      out.push_back(math_inline(items.math(i)));
    } else {
      unicode::append_utf8(buffer, items.codes[i]);
    }
  }
  h::push_text(out, buffer);
}

void emit_code(const Items& items, bool smart, Inlines& out) { CodeText(items).emit(smart, out); }

void codify(Inlines& out, Inlines list, ast::Attr& attr) {
  std::string buffer;
  // Every piece carries the element's attributes, its identifier the first
  // alone: one name, one place.
  auto flush = [&] {
    if (buffer.empty()) return;
    out.push_back(Inline::code(attr, ast::Text(buffer)));
    if (!attr.identifier.empty()) attr.identifier = ast::Text();
    buffer.clear();
  };
  auto inner = [&](Inlines& content) {
    Inlines result;
    core::stack::ensure_writer_stack([&] { codify(result, std::move(content), attr); });
    return result;
  };
  for (Inline& i : list) {
    switch (i.kind()) {
      case Inline::Kind::Str:
        buffer += i.as<Inline::Str>().text.view();
        break;
      case Inline::Kind::Space: case Inline::Kind::SoftBreak:
        buffer += ' ';
        break;
      case Inline::Kind::Emph: case Inline::Kind::Underline: case Inline::Kind::Strong:
      case Inline::Kind::Strikeout: case Inline::Kind::Superscript: case Inline::Kind::Subscript:
      case Inline::Kind::SmallCaps:
        flush();
        out.push_back(same_kind(i.kind(), inner(*i.children())));
        break;
      case Inline::Kind::Link: {
        flush();
        auto& l = i.as<Inline::Link>();
        out.push_back(Inline::link(std::move(*l.attr), inner(l.content), std::move(*l.target)));
        break;
      }
      case Inline::Kind::Span: {
        flush();
        auto& s = i.as<Inline::Span>();
        out.push_back(Inline::span(std::move(*s.attr), inner(s.content)));
        break;
      }
      default:
        flush();
        out.push_back(std::move(i));
    }
  }
  flush();
}

}  // namespace velorin::readers::html::convert::smart
