// Positions of fixed substrings in one text, found once and then searched by
// bisection, so that repeated forward searches for the same closer ("-->",
// "?>", a quote, ...) cost a logarithm instead of a rescan of the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::readers::commonmark::scan {

class TextIndex {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  explicit TextIndex(std::string_view text) : text_(text) {}

  // First occurrence of `needle` that starts at or after `from`, or npos.
  std::size_t find(std::string_view needle, std::size_t from);

  // Last occurrence of `needle` in the whole text, or npos.
  std::size_t rfind(std::string_view needle);

  std::string_view text() const { return text_; }

 private:
  const std::vector<std::size_t>& positions(std::string_view needle);

  std::string_view text_;
  std::vector<std::pair<std::string, std::vector<std::size_t>>> lists_;
};

}  // namespace velorin::readers::commonmark::scan
