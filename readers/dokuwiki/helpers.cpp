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
