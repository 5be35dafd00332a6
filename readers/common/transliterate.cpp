/*
 * Reduces UTF-8 text to ASCII by looking up each character beyond ASCII in a table of code point
 * ranges. The four tables are put together at compile time from shared parts, sorted, and checked
 * for overlaps before a lookup can rely on them. The public functions differ just in the table
 * they hand to the common loop. Mapped letters come out in lower case whatever their own case,
 * while ASCII capitals are kept, so "ÉA" becomes "eA".
 */
#include "readers/common/transliterate.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <span>

#include "ast/unicode.hpp"

namespace velorin::readers::transliterate {
namespace {

// Code point ranges mapped to one lower-case ASCII letter, sorted and
// disjoint, searched by bisection.
struct Range {
  char32_t lo;
  char32_t hi;
  char letter;
};

// The accented letters of Latin-1 and Latin Extended-A that every variant
// maps, but U+0131 (dotless i), which one variant drops.
constexpr Range kLatin[] = {
    {0x00C0, 0x00C5, 'a'}, {0x00C7, 0x00C7, 'c'}, {0x00C8, 0x00CB, 'e'}, {0x00CC, 0x00CF, 'i'},
    {0x00D1, 0x00D1, 'n'}, {0x00D2, 0x00D6, 'o'}, {0x00D9, 0x00DC, 'u'}, {0x00DD, 0x00DD, 'y'},
    {0x00E0, 0x00E5, 'a'}, {0x00E7, 0x00E7, 'c'}, {0x00E8, 0x00EB, 'e'}, {0x00EC, 0x00EF, 'i'},
    {0x00F1, 0x00F1, 'n'}, {0x00F2, 0x00F6, 'o'}, {0x00F9, 0x00FC, 'u'}, {0x00FD, 0x00FD, 'y'},
    {0x00FF, 0x00FF, 'y'}, {0x0100, 0x0105, 'a'}, {0x0106, 0x010D, 'c'}, {0x010E, 0x010F, 'd'},
    {0x0112, 0x011B, 'e'}, {0x011C, 0x0123, 'g'}, {0x0124, 0x0125, 'h'}, {0x0128, 0x0130, 'i'},
    {0x0134, 0x0135, 'j'}, {0x0136, 0x0137, 'k'}, {0x0139, 0x013E, 'l'}, {0x0143, 0x0148, 'n'},
    {0x014C, 0x0151, 'o'}, {0x0154, 0x0159, 'r'}, {0x015A, 0x0161, 's'}, {0x0162, 0x0165, 't'},
    {0x0168, 0x0173, 'u'}, {0x0174, 0x0175, 'w'}, {0x0176, 0x0178, 'y'}, {0x0179, 0x017E, 'z'},
};
// Kept out of kLatin so that kMediawiki can be built without it.
constexpr Range kDotlessI[] = {{0x0131, 0x0131, 'i'}};
// Used by kBase alone; kWideMore has these two code points within its U+1E0A to U+1E13 range, so a
// table with both parts would overlap.
constexpr Range kDotAboveD[] = {{0x1E0A, 0x1E0B, 'd'}};
// Stroked letters.
constexpr Range kDocxMore[] = {
    {0x00D8, 0x00D8, 'o'}, {0x00F8, 0x00F8, 'o'}, {0x0110, 0x0111, 'd'},
    {0x0126, 0x0127, 'h'}, {0x0141, 0x0142, 'l'}, {0x0166, 0x0167, 't'},
};
// Parts of Latin Extended-B and Latin Extended Additional.
constexpr Range kWideMore[] = {
    {0x01A0, 0x01A1, 'o'}, {0x01AF, 0x01B0, 'u'}, {0x01CD, 0x01CE, 'a'}, {0x01CF, 0x01D0, 'i'},
    {0x01D1, 0x01D2, 'o'}, {0x01D3, 0x01DC, 'u'}, {0x01DE, 0x01E1, 'a'}, {0x01E6, 0x01E7, 'g'},
    {0x01E8, 0x01E9, 'k'}, {0x01EA, 0x01ED, 'o'}, {0x01F0, 0x01F0, 'j'}, {0x01F4, 0x01F5, 'g'},
    {0x01F8, 0x01F9, 'n'}, {0x01FA, 0x01FB, 'a'}, {0x0200, 0x0203, 'a'}, {0x0204, 0x0207, 'e'},
    {0x0208, 0x020B, 'i'}, {0x020C, 0x020F, 'o'}, {0x0210, 0x0213, 'r'}, {0x0214, 0x0217, 'u'},
    {0x0218, 0x0219, 's'}, {0x021A, 0x021B, 't'}, {0x021E, 0x021F, 'h'}, {0x0226, 0x0227, 'a'},
    {0x0228, 0x0229, 'e'}, {0x022A, 0x0231, 'o'}, {0x0232, 0x0233, 'y'}, {0x1E00, 0x1E01, 'a'},
    {0x1E02, 0x1E07, 'b'}, {0x1E08, 0x1E09, 'c'}, {0x1E0A, 0x1E13, 'd'}, {0x1E14, 0x1E1D, 'e'},
    {0x1E1E, 0x1E1F, 'f'}, {0x1E20, 0x1E21, 'g'}, {0x1E22, 0x1E2B, 'h'}, {0x1E2C, 0x1E2F, 'i'},
    {0x1E30, 0x1E35, 'k'}, {0x1E36, 0x1E3D, 'l'}, {0x1E3E, 0x1E43, 'm'}, {0x1E44, 0x1E4B, 'n'},
    {0x1E4C, 0x1E53, 'o'}, {0x1E54, 0x1E57, 'p'}, {0x1E58, 0x1E5F, 'r'}, {0x1E60, 0x1E69, 's'},
    {0x1E6A, 0x1E71, 't'}, {0x1E72, 0x1E7B, 'u'}, {0x1E7C, 0x1E7F, 'v'}, {0x1E80, 0x1E89, 'w'},
    {0x1E8A, 0x1E8D, 'x'}, {0x1E8E, 0x1E8F, 'y'}, {0x1E90, 0x1E95, 'z'}, {0x1E96, 0x1E96, 'h'},
    {0x1E97, 0x1E97, 't'}, {0x1E98, 0x1E98, 'w'}, {0x1E99, 0x1E99, 'y'}, {0x1EA0, 0x1EB7, 'a'},
    {0x1EB8, 0x1EC7, 'e'}, {0x1EC8, 0x1ECB, 'i'}, {0x1ECC, 0x1EE3, 'o'}, {0x1EE4, 0x1EF1, 'u'},
    {0x1EF2, 0x1EF9, 'y'},
};
// Kelvin and Angstrom signs.
constexpr Range kSigns[] = {{0x212A, 0x212A, 'k'}, {0x212B, 0x212B, 'a'}};

// One variant's table: its parts merged and sorted. The parts must not
// overlap, or the bisection would find only one of two ranges.
template <std::size_t... N>
constexpr auto table(const Range (&... parts)[N]) {
  std::array<Range, (N + ...)> out{};
  std::size_t k = 0;
  ((std::copy(std::begin(parts), std::end(parts), out.begin() + k), k += N), ...);
  // Joined parts are not in order: U+0131 is copied after the whole of kLatin but belongs between
  // its ranges ending at U+0130 and starting at U+0134.
  std::sort(out.begin(), out.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  return out;
}

template <std::size_t N>
constexpr bool disjoint(const std::array<Range, N>& t) {
  for (std::size_t i = 0; i < N; ++i) {
    // Equal ends count as an overlap, since both ends belong to their ranges.
    if (t[i].hi < t[i].lo || (i > 0 && t[i].lo <= t[i - 1].hi)) return false;
  }
  return true;
}

constexpr auto kBase = table(kLatin, kDotlessI, kDotAboveD);
constexpr auto kDocx = table(kLatin, kDotlessI, kDocxMore);
constexpr auto kWide = table(kLatin, kDotlessI, kWideMore);
constexpr auto kMediawiki = table(kLatin, kWideMore, kSigns);
// An overlap added to a part stops the build here instead of hiding a mapping at run time.
static_assert(disjoint(kBase) && disjoint(kDocx) && disjoint(kWide) && disjoint(kMediawiki));

std::string apply(std::string_view text, std::span<const Range> table) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // This also moves i past the character, the loop's sole step for text beyond ASCII.
    char32_t c = unicode::decode_utf8(text, i);
    // Finds the first range that starts beyond c, so the one before it is the sole candidate. For
    // U+00E9 that is U+00E8 to U+00EB, giving 'e'; for U+00D7 it is U+00D2 to U+00D6, which ends
    // too early, and the character is dropped.
    auto it = std::upper_bound(table.begin(), table.end(), c,
                               [](char32_t v, const Range& r) { return v < r.lo; });
    // At begin() no range starts at or below c, as for U+00A9, and there is nothing to step back
    // to.
    if (it != table.begin()) {
      --it;
      if (c <= it->hi) out.push_back(it->letter);
    }
  }
  return out;
}

}  // namespace

std::string rst_asciify(std::string_view text) { return apply(text, kBase); }
// The one variant with stroked letters: "Łódź" gives "lodz" here and "odz" in the others.
std::string docx_asciify(std::string_view text) { return apply(text, kDocx); }
std::string fold_to_ascii(std::string_view text) { return apply(text, kWide); }
// Adds the Kelvin and Angstrom signs to the wide set but drops dotless i.
std::string transliterate_ascii(std::string_view text) { return apply(text, kMediawiki); }

}  // namespace velorin::readers::transliterate
