/*
 * Matches, searches and slices text held as code points, with indexes counted in characters rather
 * than UTF-8 bytes. The macro and colour tests are built on matches_at, which refuses a token
 * running past the text, so they can probe near its end without a check of their own.
 */
#include "ast/unicode.hpp"
#include "readers/jira/jira.hpp"

namespace velorin::readers::jira::shared {

bool matches_at(Chars chars, std::size_t i, std::string_view token) {
  // Tokens are ASCII.
  if (i > chars.size() || chars.size() - i < token.size()) return false;
  for (std::size_t k = 0; k < token.size(); ++k) {
    if (chars[i + k] != static_cast<unsigned char>(token[k])) return false;
  }
  return true;
}

std::optional<std::size_t> find_token(Chars chars, std::size_t end, std::size_t from, std::string_view token) {
  end = std::min(end, chars.size());
  // The size test must come first, or end - token.size() would wrap around.
  if (token.size() > end || from > end - token.size()) return std::nullopt;
  std::u32string t(token.begin(), token.end());
  std::size_t k = chars.substr(0, end).find(t, from);
  if (k == Chars::npos) return std::nullopt;
  return k;
}

std::string slice_to_string(Chars chars, std::size_t start, std::size_t end) {
  // A range outside the text gives an empty string, where substr could throw.
  if (start > end || end > chars.size()) return {};
  return unicode::to_utf8(chars.substr(start, end - start));
}

bool bare_block_macro_at(Chars chars, std::size_t i) {
  return matches_at(chars, i, "{code}") || matches_at(chars, i, "{noformat}") || matches_at(chars, i, "{quote}") ||
         matches_at(chars, i, "{panel}");
}

int color_tag_at(Chars chars, std::size_t i) {
  if (!matches_at(chars, i, "{color")) return 0;
  // "{color" is 6 characters long, so the next one decides; "{colors}" gives 0.
  if (matches_at(chars, i + 6, ":")) return 1;
  return matches_at(chars, i + 6, "}") ? -1 : 0;
}

}  // namespace velorin::readers::jira::shared
