/*
 * Caches, per needle, the ascending list of its start positions, so the first query scans the text
 * and later ones bisect or take the back.
 */
#include "readers/commonmark/inline/text_index.hpp"

#include <algorithm>

namespace velorin::readers::commonmark::scan {

const std::vector<std::size_t>& TextIndex::positions(std::string_view needle) {
  for (auto& [n, list] : lists_)
    if (n == needle) return list;
  std::vector<std::size_t> list;
  if (!needle.empty()) {
    // Stepping by one byte keeps overlapping hits: "--" in "---" gives 0 and 1.
    for (std::size_t p = text_.find(needle); p != npos; p = text_.find(needle, p + 1)) list.push_back(p);
  }
  lists_.emplace_back(std::string(needle), std::move(list));
  return lists_.back().second;
}

std::size_t TextIndex::find(std::string_view needle, std::size_t from) {
  const auto& list = positions(needle);
  auto it = std::lower_bound(list.begin(), list.end(), from);
  return it == list.end() ? npos : *it;
}

std::size_t TextIndex::rfind(std::string_view needle) {
  const auto& list = positions(needle);
  return list.empty() ? npos : list.back();
}

}  // namespace velorin::readers::commonmark::scan
