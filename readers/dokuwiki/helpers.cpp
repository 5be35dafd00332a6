#include "ast/unicode.hpp"
#include "readers/common/white_space.hpp"
#include "readers/dokuwiki/dokuwiki.hpp"

namespace velorin::readers::dokuwiki::helpers {

std::size_t leading_spaces(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] == ' ') ++n;
  return n;
}

std::optional<std::size_t> find_subsequence(Chars chars, std::size_t end, std::size_t start, std::u32string_view needle) {
  end = std::min(end, chars.size());
  if (needle.size() > end || start > end - needle.size()) return std::nullopt;
  std::size_t k = chars.substr(0, end).find(needle, start);
  if (k == Chars::npos) return std::nullopt;
  return k;
}

bool is_ws(char32_t c) { return unicode::is_white_space(c); }

std::string_view trim(std::string_view s) { return white_space::trim(s); }
bool is_blank(std::string_view s) { return white_space::is_white(s); }

std::size_t VerbatimSpans::skip(std::size_t i) {
  const std::size_t n = t_.size();
  auto ws = [&](std::size_t k) { return is_ws(static_cast<unsigned char>(t_[k])); };
  auto pair_at = [&](std::size_t k, char c) { return k + 1 < n && t_[k] == c && t_[k + 1] == c; };
  // As the inline reader takes them: ''x...'' and %%x...%% open before a
  // non-blank and close at the first mark not after a blank.
  if (pair_at(i, '\'') && i + 2 < n && !ws(i + 2)) {
    auto k = mono_.find(i + 2, n, [&](std::size_t m) { return pair_at(m, '\''); });
    if (k && *k > i + 2 && !ws(*k - 1)) return *k + 2;
    return i;
  }
  if (pair_at(i, '%') && i + 2 < n && !ws(i + 2)) {
    auto k = percent_.find(i + 3, n, [&](std::size_t m) { return pair_at(m, '%') && !ws(m - 1); });
    return k ? *k + 2 : i;
  }
  constexpr std::string_view kOpen = "<nowiki>", kClose = "</nowiki>";
  if (t_.compare(i, kOpen.size(), kOpen) == 0) {
    auto k = nowiki_.find(i + kOpen.size(), n, [&](std::size_t m) { return t_.compare(m, kClose.size(), kClose) == 0; });
    return k ? *k + kClose.size() : i;
  }
  return i;
}

std::size_t line_holding(const std::vector<std::size_t>& offsets, std::size_t from, std::size_t pos) {
  while (from + 1 < offsets.size() && offsets[from + 1] <= pos) ++from;
  return from;
}

std::optional<std::size_t> Finder::find(std::size_t start, std::u32string_view needle) {
  auto it = by_needle_.find(needle);
  if (it == by_needle_.end()) it = by_needle_.emplace(std::u32string(needle), NextHit{}).first;
  std::size_t limit = std::min(end_, c_.size());
  if (needle.size() > limit) return std::nullopt;
  // The memo answers for every start up to its hit; the search itself is
  // the plain forward search.
  return it->second.find(start, limit - needle.size() + 1,
                         [&](std::size_t i) { return c_.compare(i, needle.size(), needle) == 0; });
}

}  // namespace velorin::readers::dokuwiki::helpers
