// The marked text of the HTML renderer. Renderers never break lines while
// they write; they mark every breakable space and soft break with a byte of
// its own, and reflow() fills the finished body to the column width in one
// pass. Literal bytes 0x00 to 0x03 of the content are escaped so that they
// never act as markers; restore() turns them back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/options.hpp"

namespace velorin::writers::html {

inline constexpr char MARK_SPACE = '\x00';
inline constexpr char MARK_ESCAPE = '\x01';
inline constexpr char MARK_SOFT_BREAK = '\x02';
inline constexpr char MARK_CHUNK_END = '\x03';

// Appends the character, escaping the marker bytes.
void protect_char(char32_t c, std::string& out);
// The text with every byte 0x00 to 0x03 escaped.
std::string protect(std::string_view text);
// Appends protect(text).
void protect_into(std::string& out, std::string_view text);
// Undoes the escapes of literal marker bytes; returns the text itself when
// it holds none.
std::string restore(std::string marked);

namespace detail {

// Flags of the ASCII bytes escape_into has to look at: 1 always, 2 only for
// the double quote, 4 only for the apostrophe.
struct EscapeTable {
  unsigned char flag[256] = {};
  constexpr EscapeTable() {
    flag[0] = flag[1] = flag[2] = flag[3] = 1;
    flag[static_cast<unsigned char>('&')] = 1;
    flag[static_cast<unsigned char>('<')] = 1;
    flag[static_cast<unsigned char>('>')] = 1;
    flag[static_cast<unsigned char>('"')] = 2;
    flag[static_cast<unsigned char>('\'')] = 4;
  }
};
inline constexpr EscapeTable kEscape;

// escape_into from `first`, the first byte to escape under `mask`.
void escape_from(std::string& out, std::string_view text, std::size_t first, unsigned char mask);

}  // namespace detail

// Appends the text with & < > as entities, the double quote as &quot; when
// `quote`, the apostrophe as &#39; when `apostrophe`, and marker bytes
// escaped. Inline: it runs for every word, and most words need no escape.
inline void escape_into(std::string& out, std::string_view text, bool quote, bool apostrophe) {
  const auto mask = static_cast<unsigned char>(1 | (quote ? 2 : 0) | (apostrophe ? 4 : 0));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (detail::kEscape.flag[static_cast<unsigned char>(text[i])] & mask) {
      detail::escape_from(out, text, i, mask);
      return;
    }
  }
  out.append(text);
}
// The same for one character.
void escape_char(char32_t c, bool quote, bool apostrophe, std::string& out);
// escape_into with both flags, as a new text.
std::string escape_attr(std::string_view text);

// End of the chunk that starts at `start` (the first 0x00, 0x02, 0x03 or
// line feed at or after it) and its width in columns.
std::pair<std::size_t, std::size_t> scan_chunk(std::string_view text, std::size_t start);

// Fills the marked text by the wrap mode; escapes pass through unchanged.
std::string reflow(std::string_view marked, core::WrapMode mode, std::uint64_t columns);

}  // namespace velorin::writers::html
