// The characters Org takes into a citation key after its "@": letters,
// digits and combining marks, and the ASCII punctuation below. The reader
// finds keys with it, and the writer keeps the text around a key from
// running into it.
#pragma once

#include <string_view>

#include "ast/unicode.hpp"

namespace velorin::readers::org {

inline bool is_citation_key_char(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-.:?!`'/*@+|(){}<>&_^$#%~").find(static_cast<char>(c)) != std::string_view::npos;
  return unicode::is_alphanumeric(c) || unicode::is_mark(c);
}

// Whether Org takes the "@" at `at` of the UTF-8 `s` for the start of a
// key: a key character follows it.
inline bool starts_citation_key(std::string_view s, std::size_t at) {
  std::size_t next = at + 1;
  return s[at] == '@' && next < s.size() && is_citation_key_char(unicode::decode_utf8(s, next));
}

}  // namespace velorin::readers::org
