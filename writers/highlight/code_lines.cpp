/*
 * Turns a code block's attributes into a first line number and its raw text into token lines, by
 * two functions that share no state.
 */
#include "writers/highlight/code_lines.hpp"

#include <charconv>
#include <string>

namespace velorin::writers::highlight {

std::int64_t start_line(const ast::Attr& attr) {
  for (const auto& [key, value] : attr.attributes) {
    if (key != "startFrom") continue;
    std::string_view v = value.view();
    // from_chars takes a minus sign but no plus sign.
    if (!v.empty() && v.front() == '+') {
      v.remove_prefix(1);
      // Without this test "+-5" would lose its plus and be read as -5.
      if (!v.empty() && v.front() == '-') return 1;
    }
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The end test rejects trailing text such as "12a", and ec reports a number too large for 64
    // bits.
    if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return 1;
    return n;
  }
  return 1;
}

std::vector<TokenLine> plain_source_lines(std::string_view code) {
  std::vector<TokenLine> lines;
  if (code.empty()) return lines;
  // Drops one line feed only: "a\n\n" still gives "a" and an empty line.
  if (code.back() == '\n') code.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t nl = code.find('\n', start);
    std::string_view piece = code.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    TokenLine line;
    if (!piece.empty()) line.push_back(Token{std::string(piece), velorin::highlight::TokenKind::Normal});
    lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace velorin::writers::highlight
