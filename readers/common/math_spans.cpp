/*
 * Scans for the end of a math span whose opening delimiter the caller has found at `p`, and
 * returns its content with the index just after the closing one. Each scanner is a template
 * written once over Chars or Bytes, which supply decoding and slicing, so both text forms follow
 * the same rules. Indices going in and coming out count code points for the first form and bytes
 * for the second. An empty result means that no span starts at `p`.
 */
#include "readers/common/math_spans.hpp"

#include "ast/unicode.hpp"
#include "readers/commonmark/inline/chars.hpp"

namespace velorin::readers::inline_scan {
namespace {

// Uniform access to the two text forms: characters are decoded on the fly
// for UTF-8 so the byte scanners step over multi-byte characters whole.
struct Chars {
  std::u32string_view t;
  std::size_t size() const { return t.size(); }
  char32_t at(std::size_t i, std::size_t& next) const {
    next = i + 1;
    return t[i];
  }
  std::string slice(std::size_t a, std::size_t b) const {
    std::string out;
    for (std::size_t i = a; i < b; ++i) unicode::append_utf8(out, t[i]);
    return out;
  }
};

struct Bytes {
  std::string_view t;
  std::size_t size() const { return t.size(); }
  char32_t at(std::size_t i, std::size_t& next) const {
    // decode_utf8 advances the index it is given, so `next` starts at `i` and ends after the whole
    // character.
    next = i;
    return unicode::decode_utf8(t, next);
  }
  std::string slice(std::size_t a, std::size_t b) const { return std::string(t.substr(a, b - a)); }
};

template <class T>
char32_t prev_char(const T& text, std::size_t p);

template <>
char32_t prev_char(const Chars& text, std::size_t p) {
  return text.t[p - 1];
}

template <>
char32_t prev_char(const Bytes& text, std::size_t p) {
  // The dereference needs a character before `p`. inline_math meets this, as it asks only about
  // positions after the opening dollar.
  return *commonmark::chars::char_before(text.t, p);
}

template <class T>
std::optional<MathSpan> inline_math(const T& text, std::size_t p) {
  std::size_t start = p + 1, next = 0;
  if (start >= text.size()) return std::nullopt;
  if (unicode::is_white_space(text.at(start, next))) return std::nullopt;
  std::size_t i = start;
  while (i < text.size()) {
    char32_t c = text.at(i, next);
    if (c == U'\\') {
      if (next >= text.size()) return std::nullopt;
      // Steps over the escaped character by writing the index after it into `i`, so an escaped
      // dollar does not close the span.
      text.at(next, i);
      continue;
    }
    if (c == U'$') {
      // A dollar that cannot close ends the whole scan rather than being skipped. In "$5 and $6"
      // the second dollar follows a space, so there is no math; "$x$5" fails on the digit after
      // it.
      if (unicode::is_white_space(prev_char(text, i))) return std::nullopt;
      if (next < text.size()) {
        std::size_t after = 0;
        char32_t d = text.at(next, after);
        if (d >= U'0' && d <= U'9') return std::nullopt;
      }
      return MathSpan{text.slice(start, i), next};
    }
    i = next;
  }
  return std::nullopt;
}

template <class T>
std::optional<MathSpan> display_math(const T& text, std::size_t p) {
  std::size_t i = p + 2, next = 0;
  // Closing takes two characters, hence the bound. A single dollar is content: "$$a$b$$" gives
  // "a$b". Backslashes have no special meaning here, unlike in inline_math.
  while (i + 1 < text.size()) {
    char32_t c = text.at(i, next);
    if (c == U'$') {
      std::size_t after = 0;
      if (text.at(next, after) == U'$') return MathSpan{text.slice(p + 2, i), after};
    }
    i = next;
  }
  return std::nullopt;
}

template <class T>
std::string trim_ws(const T& text, std::size_t a, std::size_t b) {
  std::string s = text.slice(a, b);
  return std::string(commonmark::chars::trim_white_space(s));
}

template <class T>
std::optional<BackslashMathSpan> backslash_math(const T& text, std::size_t p, int n) {
  std::size_t next = 0;
  // `n` is the number of backslashes in the delimiter, so the bracket stands at `p` + `n`. For
  // "\(x\)" with `n` 1, the bracket is at 1, the content at 2 and the returned end is 5.
  std::size_t open = p + static_cast<std::size_t>(n);
  if (open >= text.size()) return std::nullopt;
  char32_t o = text.at(open, next);
  if (o != U'(' && o != U'[') return std::nullopt;
  const bool display = o == U'[';
  const char32_t close = display ? U']' : U')';
  const std::size_t start = next;
  std::size_t i = start;
  while (i < text.size()) {
    char32_t c = text.at(i, next);
    if (c != U'\\') {
      i = next;
      continue;
    }
    if (n == 1) {
      if (next >= text.size()) return std::nullopt;
      std::size_t after = 0;
      char32_t d = text.at(next, after);
      if (d == close) {
        // Empty content gives up the span. The test looks at the text before trimming, so white
        // space alone passes.
        if (i == start) return std::nullopt;
        std::string content = display ? text.slice(start, i) : trim_ws(text, start, i);
        return BackslashMathSpan{std::move(content), display, after};
      }
      // With single-backslash delimiters a backslash and the character after it are skipped as a
      // pair, so the second of two backslashes cannot begin a closing delimiter.
      i = after;
    } else {
      std::size_t second = 0, after = 0;
      if (next < text.size() && text.at(next, second) == U'\\' && second < text.size() &&
          text.at(second, after) == close) {
        if (i == start) return std::nullopt;
        std::string content = display ? text.slice(start, i) : trim_ws(text, start, i);
        return BackslashMathSpan{std::move(content), display, after};
      }
      // Only one backslash is passed here, since the next may begin the closing pair. With three
      // backslashes before the bracket, the last two close the span and the first stays in the
      // content.
      i = next;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<MathSpan> scan_inline_math(std::u32string_view text, std::size_t p) {
  return inline_math(Chars{text}, p);
}
std::optional<MathSpan> scan_inline_math_bytes(std::string_view text, std::size_t p) {
  return inline_math(Bytes{text}, p);
}
std::optional<MathSpan> scan_display_math(std::u32string_view text, std::size_t p) {
  return display_math(Chars{text}, p);
}
std::optional<MathSpan> scan_display_math_bytes(std::string_view text, std::size_t p) {
  return display_math(Bytes{text}, p);
}
std::optional<BackslashMathSpan> scan_backslash_math(std::u32string_view text, std::size_t p, int n) {
  return backslash_math(Chars{text}, p, n);
}
std::optional<BackslashMathSpan> scan_backslash_math_bytes(std::string_view text, std::size_t p, int n) {
  return backslash_math(Bytes{text}, p, n);
}

}  // namespace velorin::readers::inline_scan
