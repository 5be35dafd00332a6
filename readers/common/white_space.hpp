// Trimming of Unicode white space (the White_Space property) at the ends of
// a UTF-8 text, for the readers whose line tests use it.
#pragma once

#include <string_view>
#include <vector>

#include "ast/unicode.hpp"

namespace velorin::readers::white_space {

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Empty or white space only.
bool is_white(std::string_view s);
// The words of s, split at runs of white space.
std::vector<std::string_view> words(std::string_view s);

// Calls f(word) for each word of s in order, as words() splits them; for
// callers that count the words first or keep them in a list of their own.
template <class F>
void each_word(std::string_view s, F&& f) {
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    std::size_t at = i;
    // ASCII, nearly all of such lists (class names, properties), is told
    // without decoding.
    const auto b = static_cast<unsigned char>(s[i]);
    const bool ws = unicode::is_white_space(b < 0x80 ? static_cast<char32_t>(s[i++]) : unicode::decode_utf8(s, i));
    if (ws && in_word) {
      f(s.substr(start, at - start));
      in_word = false;
    } else if (!ws && !in_word) {
      start = at;
      in_word = true;
    }
  }
  if (in_word) f(s.substr(start));
}

}  // namespace velorin::readers::white_space
