// The Org inline parser: one left-to-right scan over the code points of a
// text. Text outside constructs gathers into Str runs; a construct that does
// not complete leaves its first character as text.
//
// Searches that could run to the end of the text from every opener share a
// step budget; the searches that end at a line end are answered from
// "next closer" tables built once per text, since their closing tests do not
// depend on where the opener stands.
#include <algorithm>
#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/org/internal.hpp"
#include "readers/org/mark_rule.hpp"
#include "readers/org/plain_link.hpp"

namespace velorin::readers::org {

using ast::Inline;

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_ws(char32_t c) { return unicode::is_white_space(c); }
bool is_alnum(char32_t c) { return unicode::is_alphanumeric(c); }
bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string utf8(std::u32string_view s) { return unicode::to_utf8(s); }

class Scanner {
 public:
  // `in_link`: the text is a link's description, or inside one: it holds
  // no links of its own (a link inside a link is no link in any output),
  // and Org allows it no footnote references, citations, line breaks or
  // targets: those stay text. `cite_part`: the text is a citation's prefix
  // or suffix, which Org reads as text but for emphasis, code, entities,
  // math and scripts: no links, notes, targets, line breaks nor export
  // snippets, though the emphasis inside it holds them all.
  Scanner(std::u32string_view text, const core::Extensions& ext, const References& refs, std::size_t depth,
          bool in_link = false, std::span<const std::size_t> margin = {}, bool ends_line = true,
          bool cite_part = false)
      : s_(text),
        n_(text.size()),
        ext_(ext),
        refs_(refs),
        depth_(depth),
        in_link_(in_link),
        cite_part_(cite_part),
        margin_(margin),
        ends_line_(ends_line),
        budget_(core::limits::scan_steps(text.size())) {}

  ast::Inlines run() {
    std::size_t p = 0;
    while (p < n_) {
      if (!text_only() && (p == 0 || !is_alnum(s_[p - 1]))) {
        if (auto next = bare_url(p)) {
          p = *next;
          continue;
        }
      }
      if (auto next = rule(p)) {
        p = *next;
        continue;
      }
      unicode::append_utf8(pending_, s_[p]);
      ++p;
    }
    flush();
    return std::move(out_);
  }

 private:
  // ------------------------------------------------------------ support

  void flush() {
    if (pending_.empty()) return;
    out_.push_back(Inline::str(pending_));
    pending_.clear();
  }
  void push(Inline x) {
    flush();
    out_.push_back(std::move(x));
  }
  bool spend() {
    if (budget_ == 0) return false;
    --budget_;
    return true;
  }
  bool post_ok(std::size_t i) const { return i >= n_ || may_follow_closing_mark(s_[i]); }
  // The text from `from` to `to` parsed on its own. Org parses it in place,
  // so its line starts at the margin stay there; `contents`: it is an
  // object's contents (emphasis, a link's description, a script's braces,
  // a note), whose first character Org also reads as at the margin.
  ast::Inlines parse(std::size_t from, std::size_t to, bool in_link = false, bool contents = false) const {
    std::vector<std::size_t> margin;
    if (contents) margin.push_back(0);
    for (auto it = std::upper_bound(margin_.begin(), margin_.end(), from); it != margin_.end() && *it < to; ++it)
      margin.push_back(*it - from);
    return Scanner(s_.substr(from, to - from), ext_, refs_, depth_ + 1, in_link_ || in_link, margin).run();
  }
  ast::Inlines parse_contents(std::size_t from, std::size_t to, bool in_link = false) const {
    return parse(from, to, in_link, true);
  }
  bool can_nest() const { return depth_ < kMaxInlineDepth; }
  bool text_only() const { return in_link_ || cite_part_; }

  // The first position at or after i that passes a closer's test, or n.
  // The scan asks from positions that only move forward, so the last hit
  // answers every question up to it, and a new search starts past it: each
  // position is tested at most once, with no table the size of the text.
  struct NextHit {
    bool known = false;
    std::size_t from = 0, hit = 0;
  };
  template <class Test>
  std::size_t next_hit(NextHit& memo, std::size_t i, Test test) const {
    if (memo.known && i >= memo.from && i <= memo.hit) return memo.hit;
    std::size_t k = i;
    while (k < n_ && !test(k)) ++k;
    memo = {true, i, k};
    return k;
  }
  // Whether a closer passing `test` exists from i on before the line ends.
  template <class Test>
  bool closes_on_line(NextHit& memo, std::size_t i, std::size_t& at, Test test) {
    at = next_hit(memo, i, test);
    return at < next_hit(newline_, i, [&](std::size_t k) { return s_[k] == '\n'; });
  }

  // ------------------------------------------------------------ rules

  std::optional<std::size_t> rule(std::size_t p) {
    switch (s_[p]) {
      case ' ':
      case '\t': {
        flush();
        std::size_t q = p;
        while (q < n_ && is_blank(s_[q])) ++q;
        out_.push_back(Inline::space());
        return q;
      }
      case '\n':
        push(Inline::soft_break());
        return p + 1;
      case '*':
      case '/':
      case '+':
      case '=':
      case '~':
        return emphasis(p);
      case '_':
        // Org tries the subscript first: after "(" or "-", where both could
        // open, "(_a_)" is a subscript "a", not an underline.
        if (auto r = margin_script(p)) return r;
        if (auto r = subsup(p, false)) return r;
        return emphasis(p);
      case '^':
        if (auto r = margin_script(p)) return r;
        return subsup(p, true);
      case '\'':
      case '"':
        return quote(p);
      case '-':
      case '.':
        return dashes(p);
      case '$':
        return dollar(p);
      case '\\':
        return backslash(p);
      case '@':
        return export_snippet(p);
      case '<':
        return angle(p);
      case '[':
        return bracket(p);
      default:
        return std::nullopt;
    }
  }

  std::optional<std::size_t> emphasis(std::size_t p) {
    const char32_t m = s_[p];
    const bool verbatim = m == '=' || m == '~';
    if (!verbatim && !can_nest()) return std::nullopt;
    if (p > 0) {
      const char32_t b = s_[p - 1];
      if (!may_precede_opening_mark(b)) return std::nullopt;
    }
    if (p + 1 >= n_ || is_mark_space(s_[p + 1])) return std::nullopt;
    int lines = 0;
    for (std::size_t i = p + 1; i < n_; ++i) {
      if (!spend()) return std::nullopt;
      const char32_t c = s_[i];
      if (c == '\n') {
        if (++lines == 2) return std::nullopt;
        continue;
      }
      if (c != m || i == p + 1 || is_mark_space(s_[i - 1]) || !post_ok(i + 1)) continue;
      if (verbatim) {
        std::u32string code(s_.substr(p + 1, i - p - 1));
        std::replace(code.begin(), code.end(), U'\n', U' ');
        ast::Attr attr;
        if (m == '=') attr.classes.emplace_back("verbatim");
        push(Inline::code(std::move(attr), utf8(code)));
        return i + 1;
      }
      ast::Inlines content = parse_contents(p + 1, i);
      switch (m) {
        case '*': push(Inline::strong(std::move(content))); break;
        case '/': push(Inline::emph(std::move(content))); break;
        case '+': push(Inline::strikeout(std::move(content))); break;
        default: push(Inline::underline(std::move(content))); break;
      }
      return i + 1;
    }
    return std::nullopt;
  }

  std::size_t brace_match(std::size_t open) {
    if (brace_.empty()) {
      brace_.assign(n_, kNone);
      std::vector<std::size_t> stack;
      for (std::size_t i = 0; i < n_; ++i) {
        if (s_[i] == '{') {
          stack.push_back(i);
        } else if (s_[i] == '}') {
          if (!stack.empty()) {
            brace_[stack.back()] = i;
            stack.pop_back();
          }
        } else if (s_[i] == '\n') {
          stack.clear();
        }
      }
    }
    return brace_[open];
  }

  // At the left margin Org takes "_" or "^" as the base of a script that
  // follows it: "__init__" there is "_", a subscript "init" and "__", no
  // underline.
  std::optional<std::size_t> margin_script(std::size_t p) {
    if (p + 1 >= n_ || (s_[p + 1] != '_' && s_[p + 1] != '^')) return std::nullopt;
    if (!std::binary_search(margin_.begin(), margin_.end(), p)) return std::nullopt;
    pending_.push_back(static_cast<char>(s_[p]));
    // Org hands a "_" to its subscript parser whatever follows: "_^c" is a
    // subscript too, only "^^c" a superscript.
    if (auto r = subsup(p + 1, s_[p] == '^' && s_[p + 1] == '^', true)) return r;
    pending_.pop_back();
    return std::nullopt;
  }

  // `any_base`: the character before is the script's base whatever it is.
  // Otherwise any character but white space is: "a__b" is "a_" before a
  // subscript "b", "a_^c" "a_" before a superscript "c".
  std::optional<std::size_t> subsup(std::size_t p, bool sup, bool any_base = false) {
    if (!any_base && (p == 0 || is_mark_space(s_[p - 1]))) return std::nullopt;
    auto make = [&](ast::Inlines xs) { return sup ? Inline::superscript(std::move(xs)) : Inline::subscript(std::move(xs)); };
    if (p + 1 < n_ && s_[p + 1] == '{') {
      if (!can_nest()) return std::nullopt;
      const std::size_t close = brace_match(p + 1);
      if (close == kNone) return std::nullopt;
      push(make(parse_contents(p + 2, close)));
      return close + 1;
    }
    std::size_t start = p + 1;
    if (start < n_ && (s_[start] == '+' || s_[start] == '-')) ++start;
    // Org opens no superscript right on a backslash ("x^\\alpha" is "x^"
    // and an alpha), though after a sign ("x^-\\alpha") and a subscript
    // there ("x_\\alpha").
    if (sup && p + 1 < n_ && s_[p + 1] == '\\') return std::nullopt;
    std::size_t last = kNone;
    for (std::size_t q = start; q < n_; ++q) {
      const char32_t c = s_[q];
      if (is_alnum(c)) last = q;
      else if (c != ',' && c != '.' && c != '\\') break;
    }
    if (last == kNone) return std::nullopt;
    // A backslash in the run names entities or LaTeX commands: "x_\\alpha"
    // is a subscript alpha.
    const std::u32string_view run = s_.substr(p + 1, last - p);
    if (run.find(U'\\') != std::u32string_view::npos && can_nest()) push(make(parse(p + 1, last + 1)));
    else push(make({Inline::str(utf8(run))}));
    return last + 1;
  }

  std::optional<std::size_t> quote(std::size_t p) {
    if (!ext_.contains(core::Extension::smart)) return std::nullopt;
    const char32_t m = s_[p];
    if (m == '\'' && p > 0 && is_alnum(s_[p - 1])) {
      pending_.append("\u2019");
      return p + 1;
    }
    if (p + 1 >= n_ || is_mark_space(s_[p + 1]) || !can_nest()) return std::nullopt;
    std::size_t c;
    if (!closes_on_line(m == '"' ? double_close_ : single_close_, p + 1, c, [&](std::size_t k) {
          return s_[k] == m && k > 0 && !is_mark_space(s_[k - 1]) && post_ok(k + 1);
        }))
      return std::nullopt;
    push(Inline::quoted(m == '"' ? ast::QuoteType::DoubleQuote : ast::QuoteType::SingleQuote, parse(p + 1, c)));
    return c + 1;
  }

  std::optional<std::size_t> dashes(std::size_t p) {
    if (s_[p] == '-') {
      if (p + 1 >= n_ || s_[p + 1] != '-') return std::nullopt;
      if (p + 2 < n_ && s_[p + 2] == '-') {
        pending_.append("\u2014");
        return p + 3;
      }
      pending_.append("\u2013");
      return p + 2;
    }
    if (p + 2 < n_ && s_[p + 1] == '.' && s_[p + 2] == '.') {
      pending_.append("\u2026");
      return p + 3;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> dollar(std::size_t p) {
    if (p + 1 < n_ && s_[p + 1] == '$') {
      if (n_ - (p + 2) < 2) return std::nullopt;
      for (std::size_t i = p + 2; i + 1 < n_; ++i) {
        if (!spend()) return std::nullopt;
        if (s_[i] == '$' && s_[i + 1] == '$') {
          push(Inline::math(ast::MathType::DisplayMath, utf8(s_.substr(p + 2, i - p - 2))));
          return i + 2;
        }
      }
      return std::nullopt;
    }
    // A single "$" pairs with the next one only, which must follow neither
    // white space, "," nor "." and stand before white space, punctuation,
    // a bracket or a quote: "$x$-b", "$x.$" and "$5 and $10" are text,
    // "a$x$ b" math.
    if (p > 0 && s_[p - 1] == '$') return std::nullopt;
    if (p + 1 >= n_ || is_ws(s_[p + 1]) || s_[p + 1] == ',' || s_[p + 1] == '.' || s_[p + 1] == ';')
      return std::nullopt;
    const std::size_t c = next_hit(dollar_close_, p + 1, [&](std::size_t k) { return s_[k] == '$'; });
    if (c >= n_ || is_ws(s_[c - 1]) || s_[c - 1] == ',' || s_[c - 1] == '.') return std::nullopt;
    if (c + 1 < n_) {
      const char32_t a = s_[c + 1];
      const bool ascii_mark = a < 0x80 && std::u32string_view(U"!#,.:;?@^`()<>[]{}\"'").find(a) != std::u32string_view::npos;
      if (!is_ws(a) && !ascii_mark && (a < 0x80 || is_alnum(a))) return std::nullopt;
    }
    push(Inline::math(ast::MathType::InlineMath, utf8(s_.substr(p + 1, c - p - 1))));
    return c + 1;
  }

  std::optional<std::size_t> backslash(std::size_t p) {
    if (p + 1 >= n_) return std::nullopt;
    const char32_t c = s_[p + 1];
    if (c == '(' || c == '[') {
      const char32_t closer = c == '(' ? U')' : U']';
      for (std::size_t i = p + 2; i + 1 < n_; ++i) {
        if (!spend()) return std::nullopt;
        if (s_[i] == '\\' && s_[i + 1] == closer) {
          push(Inline::math(c == '(' ? ast::MathType::InlineMath : ast::MathType::DisplayMath,
                            utf8(s_.substr(p + 2, i - p - 2))));
          return i + 2;
        }
      }
      return std::nullopt;
    }
    if (c == '\\') {
      // Two backslashes break the line only where it ends, after blanks at
      // most, and not after another backslash: "a \\\\ b" is text.
      if (text_only() || (p > 0 && s_[p - 1] == '\\')) return std::nullopt;
      std::size_t q = p + 2;
      while (q < n_ && is_blank(s_[q])) ++q;
      if (q < n_ ? s_[q] != '\n' : !ends_line_) return std::nullopt;
      push(Inline::line_break());
      return q < n_ ? q + 1 : q;
    }
    if (c == '_') return space_entity(p);
    if (!is_ascii_letter(c)) return std::nullopt;
    std::size_t q = p + 1;
    while (q < n_ && is_ascii_letter(s_[q])) ++q;
    q += entity_digits(p + 1, q);
    if (auto text = entity(utf8(s_.substr(p + 1, q - p - 1)))) {
      pending_.append(*text);
      return q + 1 < n_ && s_[q] == '{' && s_[q + 1] == '}' ? q + 2 : q;
    }
    // Any other name is a LaTeX command, read whole with its star and its
    // arguments, as LaTeX needs them: "\\textbf{x}", "\\foo*[o]{a}{b}",
    // "\\LaTeX{} is".
    return push_command(p, command_end(q));
  }

  // A command is raw LaTeX, as written. Only a command that sets the
  // words of its one argument in a style ("\\textbf{bold words}") shows
  // them, read as Org text, between its raw pieces, so outputs without
  // LaTeX keep them and LaTeX output gets the style around them. An
  // argument holding a command or math stays raw. Other arguments are no
  // body text ("\\label{sec:intro}", "\\frac{1}{2}", "\\href{u}{site}")
  // and stay in the command. A style takes one argument: brackets after
  // it are text ("\\textbf{x}[y]" sets "[y]" plainly). Returns the end of
  // what was read.
  std::size_t push_command(std::size_t p, std::size_t end) {
    static constexpr std::u32string_view kStyles[] = {
        U"emph", U"textbf", U"textit", U"textsl", U"textsc", U"texttt", U"textsf", U"textrm",
        U"textup", U"textmd", U"textnormal", U"underline", U"mbox"};
    // The style's brace must follow its name: look no further than the
    // command's own end, so runs of bare commands stay linear.
    std::size_t open = p + 1;
    while (open < end && is_ascii_letter(s_[open])) ++open;
    const std::u32string_view name = s_.substr(p + 1, open - p - 1);
    bool style = open < end && s_[open] == '{' &&
                 std::find(std::begin(kStyles), std::end(kStyles), name) != std::end(kStyles);
    if (style) {
      // The argument's brace closes before the command's end: arguments
      // hold no braces. A braced group after it, also after brackets,
      // keeps the whole command raw ("\\textbf{x}[y]{z}"); brackets
      // alone after it are text. Brackets hold no brace, so any brace
      // left before the end opens a group.
      const std::size_t close = s_.find(U'}', open) + 1;
      const bool group_after = std::find(s_.begin() + close, s_.begin() + end, U'{') != s_.begin() + end;
      if (close < end && (s_[close] != '[' || group_after)) style = false;
      else end = close;
    }
    const bool styled = style && open + 2 < end;
    if (!styled || !can_nest() || !plain_argument(open + 1, end - 1)) {
      push(Inline::raw_inline("latex", utf8(s_.substr(p, end - p))));
      return end;
    }
    push(Inline::raw_inline("latex", utf8(s_.substr(p, open + 1 - p))));
    for (auto& x : parse_contents(open + 1, end - 1)) push(std::move(x));
    push(Inline::raw_inline("latex", "}"));
    return end;
  }

  // An argument of text: no command, no math, not blank at its edges.
  bool plain_argument(std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k)
      if (s_[k] == '\\' || s_[k] == '$') return false;
    return !is_ws(s_[from]) && !is_ws(s_[to - 1]);
  }

  // The end of a command's star and bracketed or braced arguments after its
  // name; an argument neither nests nor crosses a line. A failed argument
  // stops at the next bracket or brace, so reading stays linear.
  std::size_t command_end(std::size_t q) const {
    if (q < n_ && s_[q] == '*') ++q;
    while (q < n_ && (s_[q] == '[' || s_[q] == '{')) {
      const char32_t close = s_[q] == '[' ? U']' : U'}';
      std::size_t k = q + 1;
      while (k < n_ && s_[k] != close && s_[k] != '\n' && s_[k] != '{' && s_[k] != '}' &&
             (close == '}' || (s_[k] != '[' && s_[k] != ']')))
        ++k;
      if (k >= n_ || s_[k] != close) break;
      q = k + 1;
    }
    return q;
  }

  // "\\_" and one to twenty spaces: as many en spaces, the blanks of a
  // layout that no output may fold into one. Other runs stay text.
  std::optional<std::size_t> space_entity(std::size_t p) {
    std::size_t q = p + 2;
    while (q < n_ && s_[q] == ' ' && q - (p + 2) <= 20) ++q;
    const std::size_t spaces = q - (p + 2);
    if (spaces == 0 || spaces > 20) return std::nullopt;
    for (std::size_t i = 0; i < spaces; ++i) pending_.append("\u2002");
    return q;
  }

  // The few names that end in digits ("\\frac12", "\\sup2", "\\there4"): the
  // digits belong to the name only when no letter follows them and the name
  // with them is one ("\\frac32" is "\\frac" before the text "32").
  std::size_t entity_digits(std::size_t from, std::size_t to) const {
    auto digit = [&](std::size_t i, std::u32string_view set) {
      return i < n_ && set.find(s_[i]) != std::u32string_view::npos;
    };
    const std::u32string_view name = s_.substr(from, to - from);
    std::size_t k = 0;
    if (name == U"there" && digit(to, U"4")) k = 1;
    else if (name == U"sup" && digit(to, U"123")) k = 1;
    else if (name == U"frac" && digit(to, U"13") && digit(to + 1, U"24")) k = 2;
    if (k != 0 && to + k < n_ && is_ascii_letter(s_[to + k])) k = 0;
    if (k != 0 && !entity(utf8(s_.substr(from, to + k - from)))) k = 0;
    return k;
  }

  std::optional<std::size_t> export_snippet(std::size_t p) {
    if (cite_part_ || p + 1 >= n_ || s_[p + 1] != '@') return std::nullopt;
    std::size_t q = p + 2;
    while (q < n_ && (is_ascii_letter(s_[q]) || (s_[q] >= '0' && s_[q] <= '9') || s_[q] == '-')) ++q;
    if (q == p + 2 || q >= n_ || s_[q] != ':') return std::nullopt;
    for (std::size_t i = q + 1; i + 1 < n_; ++i) {
      if (!spend()) return std::nullopt;
      if (s_[i] == '@' && s_[i + 1] == '@') {
        push(Inline::raw_inline(utf8(s_.substr(p + 2, q - p - 2)), utf8(s_.substr(q + 1, i - q - 1))));
        return i + 2;
      }
    }
    return std::nullopt;
  }

  std::optional<std::size_t> angle(std::size_t p) {
    if (p + 1 < n_ && s_[p + 1] == '<') {
      if (text_only()) return std::nullopt;
      // "<<<name>>>" is a target whose name is also shown as text.
      const bool radio = p + 2 < n_ && s_[p + 2] == '<';
      const std::size_t from = p + (radio ? 3 : 2);
      std::size_t q = from;
      while (q < n_ && s_[q] != '\n' && s_[q] != '<' && s_[q] != '>') ++q;
      const std::size_t closer = radio ? 3 : 2;
      if (q == from || q + closer > n_) return std::nullopt;
      for (std::size_t k = 0; k < closer; ++k)
        if (s_[q + k] != '>') return std::nullopt;
      // A name with blanks at either end is text ("<< a >>"), not a target.
      if (is_blank(s_[from]) || is_blank(s_[q - 1])) return std::nullopt;
      ast::Attr attr;
      attr.identifier = utf8(s_.substr(from, q - from));
      ast::Inlines shown;
      if (radio) shown = plain_words(attr.identifier);
      push(Inline::span(std::move(attr), std::move(shown)));
      q += closer;
      if (!radio)
        while (q < n_ && is_blank(s_[q])) ++q;
      return q;
    }
    std::size_t g;
    if (text_only() || p + 1 >= n_ || !closes_on_line(gt_, p + 1, g, [&](std::size_t k) { return s_[k] == '>'; }))
      return std::nullopt;
    std::u32string_view content = s_.substr(p + 1, g - p - 1);
    // Only a link type Org knows opens one ("<foo:bar>" is text); its path
    // is anything up to the ">", blanks included.
    const std::size_t colon = content.find(U':');
    if (colon == std::u32string_view::npos || !is_link_type(content.substr(0, colon))) {
      // "<URL:http://...>" is the wrapper plain-text mail and notes put
      // around addresses: its "URL:" stays text, no scheme of the target.
      if (!(content.size() > 4 && (content[0] | 0x20) == 'u' && (content[1] | 0x20) == 'r' &&
            (content[2] | 0x20) == 'l' && content[3] == ':' && is_uri(content.substr(4))))
        return std::nullopt;
      push(Inline::str(utf8(content.substr(0, 4))));
      content = content.substr(4);
    }
    std::string url = utf8(content);
    push(link(url, {Inline::str(url)}));
    return g + 1;
  }

  std::optional<std::size_t> bracket(std::size_t p) {
    const std::u32string_view rest = s_.substr(p);
    if (text_only()) return std::nullopt;
    if (rest.starts_with(U"[fn:")) return footnote(p);
    if (ext_.contains(core::Extension::citations) &&
        (rest.starts_with(U"[cite:") || rest.starts_with(U"[cite/")))
      return citation(p);
    if (p + 1 < n_ && s_[p + 1] == '[') return bracket_link(p);
    return std::nullopt;
  }

  // The "]" that balances the "[" at p, or kNone.
  std::size_t closing_bracket(std::size_t p) {
    std::size_t depth = 0;
    for (std::size_t i = p; i < n_; ++i) {
      if (!spend()) return kNone;
      if (s_[i] == '[') {
        ++depth;
      } else if (s_[i] == ']' && --depth == 0) {
        return i;
      }
    }
    return kNone;
  }

  std::optional<std::size_t> citation(std::size_t p) {
    const std::size_t close = closing_bracket(p);
    if (close == kNone || !can_nest()) return std::nullopt;
    // "[cite:items]" or "[cite/style:items]".
    std::u32string_view inner = s_.substr(p + 1, close - p - 1);
    std::optional<std::string> style;
    std::u32string_view items;
    if (inner[4] == ':') {
      items = inner.substr(5);
    } else {
      const std::size_t colon = inner.find(U':', 5);
      if (colon == std::u32string_view::npos) return std::nullopt;
      style = utf8(inner.substr(5, colon - 5));
      items = inner.substr(colon + 1);
    }
    auto cites = parse_citation_items(utf8(items), style ? std::optional<std::string_view>(*style) : std::nullopt,
                                      ext_, refs_, depth_ + 1);
    if (!cites) return std::nullopt;
    push(Inline::cite(std::move(*cites), plain_words(utf8(s_.substr(p, close - p + 1)))));
    return close + 1;
  }

  std::optional<std::size_t> footnote(std::size_t p) {
    const std::size_t close = closing_bracket(p);
    if (close == kNone) return std::nullopt;
    std::u32string_view rest = s_.substr(p + 4, close - p - 4);
    const std::size_t colon = rest.find(U':');
    // A label is a word: "[fn:]", "[fn:a b]" and "[fn:a b:def]" stay text;
    // only a note with a definition may leave it empty ("[fn::def]").
    const std::u32string_view label = rest.substr(0, colon);
    if (!std::all_of(label.begin(), label.end(), [](char32_t c) { return is_alnum(c) || c == '-' || c == '_'; }))
      return std::nullopt;
    if (colon == std::u32string_view::npos) {
      if (rest.empty()) return std::nullopt;
      push(Inline::note(refs_.notes.copy(utf8(rest))));
      return close + 1;
    }
    if (!can_nest()) return std::nullopt;
    const std::size_t start = p + 4 + colon + 1;
    std::size_t a = start, b = close;
    while (a < b && is_ws(s_[a])) ++a;
    while (b > a && is_ws(s_[b - 1])) --b;
    ast::Blocks body;
    body.push_back(ast::Block::para(a == start ? parse_contents(a, b) : parse(a, b)));
    push(Inline::note(std::move(body)));
    return close + 1;
  }

  // A target broken over lines is one line: each line break and the blanks
  // around it become one space, so no URL holds a newline.
  static std::string join_lines(std::u32string_view target) {
    if (target.find(U'\n') == std::u32string_view::npos) return utf8(target);
    std::u32string joined;
    joined.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
      if (target[i] != '\n') {
        joined.push_back(target[i]);
        continue;
      }
      while (!joined.empty() && is_blank(joined.back())) joined.pop_back();
      while (i + 1 < target.size() && (is_blank(target[i + 1]) || target[i + 1] == '\n')) ++i;
      joined.push_back(U' ');
    }
    return utf8(joined);
  }

  std::optional<std::size_t> bracket_link(std::size_t p) {
    if (n_ - (p + 2) < 2) return std::nullopt;
    std::size_t close = kNone;
    for (std::size_t q = p + 2; q + 1 < n_; ++q) {
      if (!spend()) return std::nullopt;
      if (s_[q] == ']' && s_[q + 1] == ']') {
        close = q;
        break;
      }
    }
    if (close == kNone) return std::nullopt;
    std::u32string_view inner = s_.substr(p + 2, close - p - 2);
    const std::size_t split = inner.find(U"][");
    // A link names something: "[[]]" and "[[][x]]" stay text, and so does
    // a target holding a bracket that no backslash protects ("[[a[b]]").
    if (split == 0 || inner.empty()) return std::nullopt;
    const std::u32string_view written = inner.substr(0, split);
    // An odd run of backslashes protects the bracket: "a\\\\[b" is a backslash
    // and a bare bracket.
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] != '[' && written[i] != ']') continue;
      std::size_t slashes = 0;
      while (slashes < i && written[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return std::nullopt;
    }
    std::string target = join_lines(inner.substr(0, split));
    // An abbreviated target ("doc:name" under "#+LINK: doc https://...%s")
    // reads as its expansion, its text included.
    if (auto expanded = refs_.links.expand(target)) target = std::move(*expanded);
    std::string url = process_target(target);
    if (split != std::u32string_view::npos) {
      if (!can_nest()) return std::nullopt;
      const std::size_t from = p + 2 + split + 2;
      push(link(std::move(url), parse_contents(from, close, true)));
    } else if (is_image_target(url)) {
      push(image(std::move(url), {}));
    } else {
      push(link(std::move(url), target_words(target)));
    }
    return close + 2;
  }

  // A target shown as its link's text reads as other text, words and
  // spaces, so that the text can wrap. Blanks a space would not give back
  // (a tab, a run, blanks at an edge, a target of blanks alone) keep the
  // target one piece: the text stays the target as written, and a writer
  // can still tell the link has no description.
  static ast::Inlines target_words(std::string_view target) {
    const bool single_spaces = !target.empty() && target.front() != ' ' && target.back() != ' ' &&
                               target.find('\t') == std::string_view::npos &&
                               target.find("  ") == std::string_view::npos;
    if (!single_spaces) return {Inline::str(ast::Text(target))};
    ast::Inlines out;
    std::size_t i = 0;
    while (true) {
      const std::size_t end = target.find(' ', i);
      out.push_back(Inline::str(ast::Text(target.substr(i, end - i))));
      if (end == std::string_view::npos) return out;
      out.push_back(Inline::space());
      i = end + 1;
    }
  }

  std::optional<std::size_t> bare_url(std::size_t p) {
    const std::size_t q = plain_link_end(s_, p);
    if (q == 0) return std::nullopt;
    std::string written = utf8(s_.substr(p, q - p));
    push(link(process_target(written), {Inline::str(written)}));
    return q;
  }

  std::u32string_view s_;
  std::size_t n_;
  const core::Extensions& ext_;
  const References& refs_;
  std::size_t depth_;
  bool in_link_;
  bool cite_part_;
  std::span<const std::size_t> margin_;
  // Whether the text's end is a line's end: a title, a cell or a term
  // ends inside its line, where two backslashes are text.
  bool ends_line_;
  std::size_t budget_;
  ast::Inlines out_;
  std::string pending_;
  NextHit newline_, dollar_close_, single_close_, double_close_, gt_;
  std::vector<std::size_t> brace_;
};

}  // namespace

ast::Inlines parse_inlines(std::string_view text, const core::Extensions& ext, const References& refs,
                           std::size_t depth, std::span<const std::size_t> margin, bool ends_line) {
  const std::u32string chars = unicode::to_utf32(text);
  return Scanner(chars, ext, refs, depth, false, margin, ends_line).run();
}

ast::Inlines parse_citation_part(std::string_view text, const core::Extensions& ext, const References& refs,
                                 std::size_t depth) {
  const std::u32string chars = unicode::to_utf32(text);
  return Scanner(chars, ext, refs, depth, false, {}, true, true).run();
}

// ---------------------------------------------------------------- links

bool is_link_type(std::u32string_view type) {
  // The types a plain Org setup knows, its default modules' included.
  static constexpr std::u32string_view kTypes[] = {
      U"bbdb", U"bibtex", U"docview", U"doi", U"elisp", U"eww", U"file", U"file+emacs", U"file+sys", U"ftp",
      U"gnus", U"help", U"http", U"https", U"info", U"irc", U"mailto", U"mhe", U"news", U"rmail", U"shell", U"w3m"};
  if (type.empty() || type.size() > 10) return false;
  std::u32string lower(type);
  for (char32_t& c : lower)
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  return std::find(std::begin(kTypes), std::end(kTypes), lower) != std::end(kTypes);
}

bool stops_plain_link(char32_t c) {
  return is_ws(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']';
}

namespace {

// ASCII punctuation, and every other character that is no letter or digit.
bool is_punctuation(char32_t c) {
  if (c < 0x80) return c > ' ' && c < 0x7F && !is_alnum(c);
  return !is_alnum(c);
}
// The end of the parenthesised part of `s` opening at q, or kNone when it
// is not closed before the address ends.
std::size_t parenthesised(std::u32string_view s, std::size_t q) {
  const std::size_t n = s.size();
  std::size_t r = q + 1;
  while (r < n) {
    if (s[r] == ')') return r + 1;
    if (s[r] == '(') {
      std::size_t inner = r + 1;
      while (inner < n && !stops_plain_link(s[inner])) ++inner;
      if (inner >= n || s[inner] != ')') return kNone;
      r = inner + 1;
      continue;
    }
    if (stops_plain_link(s[r])) return kNone;
    ++r;
  }
  return kNone;
}

}  // namespace

std::size_t plain_link_end(std::u32string_view s, std::size_t p) {
  const std::size_t n = s.size();
  // A link type Org knows, in any case ("HTTPS:", "Mailto:", "w3m:"), and
  // its colon.
  std::size_t colon = p;
  while (colon < n && colon - p <= 10 && (is_ascii_letter(s[colon]) || (s[colon] >= '0' && s[colon] <= '9') ||
                                          s[colon] == '+'))
    ++colon;
  if (colon == p || colon >= n || s[colon] != ':' || !is_link_type(s.substr(p, colon - p))) return 0;
  // The address is a run of units, each a character that is neither white
  // space nor a bracket, or a parenthesised part closed before the run
  // ends, one level of parentheses deep ("wiki/Ligatures_(Latin)",
  // "x(y(z))"); an unclosed "(" ends it.
  // "mailto:", "file:", "doi:" and the like are words of prose too: they
  // link only when an address of two units or more follows them. Every
  // address, a web one too, ends on a unit that is no punctuation, a "/"
  // or a parenthesised part, so that the sentence's punctuation after it,
  // "\\" (a line break) and the marks closing an emphasis around it
  // ("file:b.org~", "https://x.org/a-*") stay outside it.
  std::size_t q = colon + 1, units = 0, last_end = kNone;
  while (q < n) {
    std::size_t next = q + 1;
    bool may_end = true;
    if (s[q] == '(') {
      next = parenthesised(s, q);
      if (next == kNone) break;
    } else if (stops_plain_link(s[q])) {
      break;
    } else {
      may_end = s[q] == '/' || !is_punctuation(s[q]);
    }
    q = next;
    if (++units >= 2 && may_end) last_end = q;
  }
  return last_end == kNone ? 0 : last_end;
}

std::vector<std::pair<std::size_t, std::size_t>> plain_links(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (text.find(':') == std::string_view::npos) return out;
  // The characters, and the byte offset of each and of the end.
  std::u32string chars;
  std::vector<std::size_t> at;
  chars.reserve(text.size());
  at.reserve(text.size() + 1);
  for (std::size_t b = 0; b < text.size();) {
    at.push_back(b);
    chars.push_back(unicode::decode_utf8(text, b));
  }
  at.push_back(text.size());
  for (std::size_t p = 0; p < chars.size(); ++p) {
    if (p > 0 && is_alnum(chars[p - 1])) continue;
    if (const std::size_t end = plain_link_end(chars, p)) {
      out.emplace_back(at[p], at[end]);
      p = end - 1;
    }
  }
  return out;
}

bool is_uri(std::u32string_view text) {
  if (text.empty()) return false;
  for (char32_t c : text)
    if (is_ws(c)) return false;
  if (text.find(U"://") != std::u32string_view::npos) return true;
  const std::size_t colon = text.find(U':');
  if (colon == std::u32string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char32_t c = text[i];
    const bool ok = is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string process_target(std::string_view target) {
  // "file:///tmp/x" is an address whole; without its scheme "///tmp/x"
  // would name no file.
  if (target.starts_with("file://")) return std::string(target);
  if (target.starts_with("file:")) return std::string(target.substr(5));
  return std::string(target);
}

bool is_image_target(std::string_view url) {
  if (url.size() < 4) return false;
  std::string lower(url);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".svg", ".bmp", ".webp", ".tiff"})
    if (std::string_view(lower).ends_with(ext)) return true;
  return false;
}

ast::Inline link(std::string url, ast::Inlines inlines) {
  return Inline::link(ast::Attr{}, std::move(inlines), ast::Target{std::move(url), {}});
}

ast::Inline image(std::string url, ast::Inlines inlines) {
  return Inline::image(ast::Attr{}, std::move(inlines), ast::Target{std::move(url), {}});
}

}  // namespace velorin::readers::org
