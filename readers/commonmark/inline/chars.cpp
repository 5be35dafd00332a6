/*
 * Finds character boundaries in UTF-8 from either end, so that white space of several bytes is
 * tested and trimmed whole.
 */
#include "readers/commonmark/inline/chars.hpp"

#include "ast/unicode.hpp"

namespace velorin::readers::commonmark::chars {

bool white_space(char32_t c) { return (c >= 9 && c <= 13) || c == 32 || unicode::is_white_space(c); }

std::optional<char32_t> char_before(std::string_view text, std::size_t p) {
  if (p == 0 || p > text.size()) return std::nullopt;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte.
  std::size_t i = p - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return unicode::decode_utf8(text, i);
}

std::string_view trim_white_space(std::string_view v, bool leading, bool trailing) {
  while (leading && !v.empty()) {
    std::size_t i = 0;
    if (!white_space(unicode::decode_utf8(v, i))) break;
    v.remove_prefix(i);
  }
  while (trailing && !v.empty()) {
    auto c = char_before(v, v.size());
    if (!white_space(*c)) break;
    std::size_t i = v.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(v[i]) & 0xC0) == 0x80) --i;
    // Drops the whole character: for "a" followed by the bytes C2 A0, i goes from 2 to 1 and two
    // bytes are removed.
    v.remove_suffix(v.size() - i);
  }
  return v;
}

}  // namespace velorin::readers::commonmark::chars
