// The characters Org takes into a citation key after its "@": the ASCII
// letters, digits and punctuation below, and beyond ASCII what is neither
// white space, punctuation, a separator nor a zero-width format character;
// below the emoji planes, no symbol (a currency, math or other sign) and no
// format character (a soft hyphen) either, while emoji are word characters
// in an Org buffer. The reader finds keys with it.
#pragma once

#include <string_view>

#include "ast/unicode.hpp"

namespace velorin::readers::org {

inline bool is_citation_key_char(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-.:?!`'/*@+|(){}<>&_^$#%~").find(static_cast<char>(c)) != std::string_view::npos;
  if (c < 0x1F000 && (unicode::is_symbol(c) || unicode::category(c) == unicode::Category::Cf)) return false;
  return !unicode::is_white_space(c) && !unicode::is_punctuation(c) && !unicode::is_separator(c);
}

// Whether a key may take `c`, for the writer, which keeps text from
// running into a key: any character beyond ASCII may, but the zero width
// non-joiner the writer parts text with (punctuation to Org).
inline bool may_be_citation_key_char(char32_t c) { return c >= 0x80 ? c != 0x200C : is_citation_key_char(c); }

// Whether Org takes the "@" at `at` of the UTF-8 `s` for the start of a
// key: a key character follows it.
inline bool starts_citation_key(std::string_view s, std::size_t at) {
  std::size_t next = at + 1;
  return s[at] == '@' && next < s.size() && is_citation_key_char(unicode::decode_utf8(s, next));
}

// Whether the "@" at `at` may start a key, for the writer.
inline bool may_start_citation_key(std::string_view s, std::size_t at) {
  std::size_t next = at + 1;
  return s[at] == '@' && next < s.size() && may_be_citation_key_char(unicode::decode_utf8(s, next));
}

}  // namespace velorin::readers::org
