/*
 * Folds hyphen and dot runs, given by their length alone, into UTF-8 dashes and ellipses, and
 * judges from the characters on either side whether a straight quote may open or close a
 * quotation.
 */
#include "readers/common/smart_fold.hpp"

#include "ast/unicode.hpp"

namespace velorin::readers::smart_fold {
namespace {

constexpr std::string_view kEm = "\u2014";
constexpr std::string_view kEn = "\u2013";
constexpr std::string_view kEllipsis = "\u2026";

bool is_ws(char32_t c) { return unicode::is_white_space(c); }
bool is_alnum(char32_t c) { return unicode::is_alphanumeric(c); }

std::optional<char32_t> at(std::u32string_view chars, std::size_t i, int delta) {
  if (delta < 0 && i == 0) return std::nullopt;
  // A delta of -1 wraps in unsigned arithmetic to i - 1; index 0 has already left above.
  std::size_t j = i + delta;
  if (j >= chars.size()) return std::nullopt;
  return chars[j];
}

std::string repeat(std::string_view piece, std::size_t n, std::size_t extra = 0) {
  std::string out;
  out.reserve(piece.size() * n + extra);
  for (std::size_t k = 0; k < n; ++k) out += piece;
  return out;
}

}  // namespace

bool is_punct_opt(std::optional<char32_t> c) { return c && !is_alnum(*c) && !is_ws(*c); }

bool is_ws_opt(std::optional<char32_t> c) { return !c || is_ws(*c); }

bool left_flanking(std::u32string_view chars, std::size_t i) {
  auto prev = at(chars, i, -1);
  auto next = at(chars, i, 1);
  if (is_ws_opt(next)) return false;
  // Before punctuation, as in a"(b, the quote opens only after white space, punctuation or the
  // start of the text.
  if (is_punct_opt(next)) return is_ws_opt(prev) || is_punct_opt(prev);
  return true;
}

bool can_close_quote(std::u32string_view chars, std::size_t i, char32_t quote) {
  auto prev = at(chars, i, -1);
  auto next = at(chars, i, 1);
  if (is_ws_opt(prev)) return false;
  if (is_punct_opt(prev) && !(is_ws_opt(next) || is_punct_opt(next))) return false;
  // A single quote before a letter or digit is taken as an apostrophe, as in "don't".
  if (quote == U'\'' && next && is_alnum(*next)) return false;
  return true;
}

std::string fold_ellipsis_run(std::size_t n) {
  std::string out = repeat(kEllipsis, n / 3, n % 3);
  out.append(n % 3, '.');
  return out;
}

std::string fold_dash_run_greedy(std::size_t n) {
  std::string out = repeat(kEm, n / 3, kEn.size());
  // Four hyphens give an em dash and a hyphen, five an em and an en dash.
  if (n % 3 == 1) out += '-';
  if (n % 3 == 2) out += kEn;
  return out;
}

std::string fold_dash_run_thirds(std::size_t n) {
  if (n < 2) return std::string(n, '-');
  std::size_t em = 0, en = 0;
  if (n % 3 == 0) {
    em = n / 3;
  } else if (n % 2 == 0) {
    en = n / 2;
  } else if (n % 3 == 2) {
    em = (n - 2) / 3, en = 1;
  } else {
    // What is left is odd and one more than a multiple of three, so at least 7, which gives one em
    // and two en dashes.
    em = (n - 4) / 3, en = 2;
  }
  std::string out = repeat(kEm, em, en * kEn.size());
  for (std::size_t k = 0; k < en; ++k) out += kEn;
  return out;
}

}  // namespace velorin::readers::smart_fold
