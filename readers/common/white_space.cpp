/*
 * Trims and splits UTF-8 text by decoding one whole character at a time, from the front or from
 * the back, and returns views into the caller's text, which must outlive them.
 */
#include "readers/common/white_space.hpp"

#include "ast/unicode.hpp"

namespace velorin::readers::white_space {

namespace {

// The start of the character that ends s[0, end).
std::size_t last_char_start(std::string_view s, std::size_t end) {
  // end must be above 0, which trim_end's loop ensures.
  std::size_t i = end - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Decoding moves k, so i still marks the character when it turns out not to be white space.
    std::size_t k = i;
    if (!unicode::is_white_space(unicode::decode_utf8(s, k))) break;
    i = k;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = last_char_start(s, end);
    std::size_t k = start;
    if (!unicode::is_white_space(unicode::decode_utf8(s, k))) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
bool is_white(std::string_view s) { return trim_start(s).empty(); }

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  each_word(s, [&](std::string_view w) { out.push_back(w); });
  return out;
}

}  // namespace velorin::readers::white_space
