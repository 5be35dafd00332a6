// The marked text of the HTML renderer. Renderers never break lines while
// they write; they mark every breakable space and soft break with a byte of
// its own, and reflow() fills the finished body to the column width in one
// pass. Literal bytes 0x00 to 0x03 of the content are escaped so that they
// never act as markers; restore() turns them back afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "core/options.hpp"

namespace velorin::writers::html {

inline constexpr char MARK_SPACE = '\x00';
inline constexpr char MARK_ESCAPE = '\x01';
inline constexpr char MARK_SOFT_BREAK = '\x02';
inline constexpr char MARK_CHUNK_END = '\x03';

// Escape code of a literal marker byte.
inline constexpr char kEscapeCode[4] = {'0', '\x01', '2', '3'};

// Appends the character, escaping the marker bytes.
void protect_char(char32_t c, std::string& out);
// The text with every byte 0x00 to 0x03 escaped.
std::string protect(std::string_view text);
// Appends protect(text) to a std::string or an Out.
template <class O>
void protect_into(O& out, std::string_view text) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b > 3) continue;
    out.append(text.data() + run, i - run);
    const char esc[2] = {MARK_ESCAPE, kEscapeCode[b]};
    out.append(esc, 2);
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}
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
    flag[static_cast<unsigned char>('\r')] = 1;
    flag[static_cast<unsigned char>('&')] = 1;
    flag[static_cast<unsigned char>('<')] = 1;
    flag[static_cast<unsigned char>('>')] = 1;
    flag[static_cast<unsigned char>('"')] = 2;
    flag[static_cast<unsigned char>('\'')] = 4;
  }
};
inline constexpr EscapeTable kEscape;

// The offset of the first byte of a text of 16 bytes or more to escape
// under `mask`, or its size.
std::size_t first_escape_long(const char* p, std::size_t n, unsigned char mask);

// Eight (or four) bytes in one word: whether one of them is below 4, a
// carriage return, '&', '<', '>', or under the mask's flags '"' or '\''.
template <class W>
[[gnu::always_inline]] inline bool word_needs_escape(W x, unsigned char mask) {
  constexpr W ones = static_cast<W>(0x0101010101010101ULL), highs = static_cast<W>(0x8080808080808080ULL);
  auto has_zero = [](W v) { return static_cast<W>(v - ones) & ~v & highs; };
  W hit = (static_cast<W>(x - 4 * ones) & ~x & highs) | has_zero(x ^ ('&' * ones)) | has_zero(x ^ ('<' * ones)) |
                      has_zero(x ^ ('>' * ones)) | has_zero(x ^ ('\r' * ones));
  if (mask & 2) hit |= has_zero(x ^ ('"' * ones));
  if (mask & 4) hit |= has_zero(x ^ ('\'' * ones));
  return hit != 0;
}

// The offset of the first byte to escape under `mask`, or the size.
// For a text of one to two words of type W: two words that may overlap
// cover it, and a word without a hit needs no byte-wise look. The offset
// that look starts from: n when neither word has a hit.
template <class W>
[[gnu::always_inline]] inline std::size_t clear_words(const char* p, std::size_t n, unsigned char mask) {
  W a, b;
  std::memcpy(&a, p, sizeof(W));
  std::memcpy(&b, p + n - sizeof(W), sizeof(W));
  if (word_needs_escape(a, mask)) return 0;
  return word_needs_escape(b, mask) ? sizeof(W) : n;
}

[[gnu::always_inline]] inline std::size_t first_escape(const char* p, std::size_t n, unsigned char mask) {
  if (n >= 16) return first_escape_long(p, n, mask);
  std::size_t i = n >= 8 ? clear_words<std::uint64_t>(p, n, mask) : n >= 4 ? clear_words<std::uint32_t>(p, n, mask) : 0;
  for (; i < n; ++i)
    if (kEscape.flag[static_cast<unsigned char>(p[i])] & mask) return i;
  return n;
}

// escape_into from `first`, the first byte to escape under `mask`.
template <class O>
void escape_from(O& out, std::string_view text, std::size_t first, unsigned char mask) {
  const char* p = text.data();
  const std::size_t n = text.size();
  out.append(p, first);
  std::size_t i = first;
  while (i < n) {
    const auto b = static_cast<unsigned char>(p[i]);
    switch (b) {
      case '&': out.append("&amp;", 5); break;
      case '<': out.append("&lt;", 4); break;
      case '>': out.append("&gt;", 4); break;
      case '"': out.append("&quot;", 6); break;
      case '\'': out.append("&#39;", 5); break;
      // A page's raw carriage return reads back as a line feed.
      case '\r': out.append("&#13;", 5); break;
      default: {
        const char esc[2] = {MARK_ESCAPE, kEscapeCode[b]};
        out.append(esc, 2);
        break;
      }
    }
    const std::size_t run = i + 1;
    i = run + first_escape(p + run, n - run, mask);
    out.append(p + run, i - run);
  }
}

}  // namespace detail

// Appends the text with & < > as entities, the double quote as &quot; when
// `quote`, the apostrophe as &#39; when `apostrophe`, and marker bytes
// escaped, to a std::string or an Out. Inline: it runs for every word, and
// most words need no escape.
template <class O>
[[gnu::always_inline]] inline void escape_into(O& out, std::string_view text, bool quote, bool apostrophe) {
  const auto mask = static_cast<unsigned char>(1 | (quote ? 2 : 0) | (apostrophe ? 4 : 0));
  const std::size_t first = detail::first_escape(text.data(), text.size(), mask);
  if (first == text.size()) out.append(text.data(), text.size());
  else detail::escape_from(out, text, first, mask);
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
// restore(reflow(marked)) in one pass over the text, in place.
void fill(std::string& marked, core::WrapMode mode, std::uint64_t columns);
// The same over a buffer, whose bytes it changes, appending the filled text
// to `out`. A text filled in pieces that each begin at a line feed (or at
// its start) fills as it does whole: the fill carries nothing past a line
// feed.
void fill_append(char* marked, std::size_t size, core::WrapMode mode, std::uint64_t columns, std::string& out);

}  // namespace velorin::writers::html
