// Character tests and small text helpers shared by the inline parser and
// its scanners.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace velorin::readers::commonmark::chars {

constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_alnum(char c) { return ascii_letter(c) || ascii_digit(c); }
// The 32 ASCII punctuation characters: "!" to "/", ":" to "@", "[" to "`",
// "{" to "~".
constexpr bool ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Unicode White_Space (which includes ASCII 9 to 13 and the space).
bool white_space(char32_t c);

// The character that ends at byte position `p` of UTF-8 text, if any.
std::optional<char32_t> char_before(std::string_view text, std::size_t p);

// `v` without white space at the chosen ends.
std::string_view trim_white_space(std::string_view v, bool leading = true, bool trailing = true);

}  // namespace velorin::readers::commonmark::chars
