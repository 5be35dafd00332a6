// Display width in terminal columns, shared by the plain-text writers and the
// readers of column-aligned tables, so both sides count the same columns.
#include <cstdint>
#include <cstring>

#include "ast/unicode.hpp"

namespace velorin::unicode {

namespace {

struct Range {
  char32_t lo, hi;
};

// Both tables are sorted and disjoint; a linear scan with an early exit is
// cheap because the zero-width set is tested only above U+02FF.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
};

constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2329, 0x232A},   {0x2E80, 0x303E},   {0x3041, 0x33FF},
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1B000, 0x1B2FF}, {0x1F200, 0x1F2FF},
    {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

template <std::size_t N>
bool in_ranges(const Range (&table)[N], char32_t c) {
  for (const Range& r : table) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

bool printable_ascii(std::string_view s) {
  // Eight bytes at a time (table lines pass here once per level of tables
  // around them): a byte past ASCII, below a space or a DEL marks the word.
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    const std::uint64_t del = x ^ (0x7F * kOnes);
    const std::uint64_t bad = (x & kHigh) | ((x - 0x20 * kOnes) & ~x & kHigh) | ((del - kOnes) & ~del & kHigh);
    if (bad) return false;
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b > 0x7E) return false;
  }
  return true;
}

}  // namespace

bool is_wide(char32_t c) {
  if (c < 0x1100) return false;
  if (in_ranges(kWide, c)) return true;
  // Wide and fullwidth characters the ranges above miss (emoji such as
  // U+2705 and U+1F680, later CJK blocks): terminals and table readers give
  // them two columns, and a table padded to one would come out ragged.
  const EastAsianWidth w = east_asian_width(c);
  return w == EastAsianWidth::Wide || w == EastAsianWidth::Fullwidth;
}

std::size_t char_width(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0;
  if (c < 0x300) return 1;
  if (in_ranges(kZeroWidth, c)) return 0;
  return is_wide(c) ? 2 : 1;
}

std::size_t display_width(std::string_view text) {
  if (printable_ascii(text)) return text.size();
  std::size_t w = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      w += (b >= 0x20 && b != 0x7F) ? 1 : 0;
      ++i;
      continue;
    }
    w += char_width(decode_utf8(text, i));
  }
  return w;
}

}  // namespace velorin::unicode
