// The two-character glyph names of roff and the \[u....] code points.
#include <algorithm>
#include <array>
#include <cstdint>

#include "ast/unicode.hpp"
#include "readers/common/numeric.hpp"
#include "readers/man/inline.hpp"

namespace velorin::readers::man::inline_ {
namespace {

// One table row: the two characters are matched exactly, so case counts ("fo" is U+2039, "Fo" is
// U+00AB).
struct Glyph {
  char a, b;
  char32_t cp;
};

// special_char scans these rows in order and takes the first match, so if a pair were entered
// twice the later row would have no effect.
constexpr Glyph kNamed[] = {
    // dashes and quotation marks
    {'h', 'y', 0x2010}, {'e', 'n', 0x2013}, {'e', 'm', 0x2014}, {'l', 'q', 0x201C},
    {'r', 'q', 0x201D}, {'o', 'q', 0x2018}, {'c', 'q', 0x2019}, {'a', 'q', 0x0027},
    {'d', 'q', 0x0022}, {'B', 'q', 0x201E}, {'b', 'q', 0x201A}, {'F', 'o', 0x00AB},
    {'F', 'c', 0x00BB}, {'f', 'o', 0x2039}, {'f', 'c', 0x203A},
    // ASCII look-alikes and accents
    {'g', 'a', 0x0060}, {'a', 'a', 0x00B4}, {'h', 'a', 0x005E}, {'t', 'i', 0x007E},
    {'u', 'l', 0x005F}, {'r', 'u', 0x005F}, {'r', 's', 0x005C}, {'s', 'l', 0x002F},
    {'a', '-', 0x00AF}, {'a', '.', 0x02D9}, {'a', 'd', 0x00A8}, {'a', 'h', 0x02C7},
    {'a', '^', 0x005E},
    // symbols
    {'b', 'u', 0x2022}, {'c', 'i', 0x25CB}, {'s', 'q', 0x25A1}, {'l', 'z', 0x25CA},
    {'d', 'g', 0x2020}, {'d', 'd', 0x2021}, {'p', 's', 0x00B6}, {'s', 'c', 0x00A7},
    {'l', 'h', 0x261C}, {'r', 'h', 0x261E}, {'c', 'o', 0x00A9}, {'r', 'g', 0x00AE},
    {'t', 'm', 0x2122}, {'f', 'm', 0x2032}, {'s', 'd', 0x2033}, {'d', 'e', 0x00B0},
    {'m', 'c', 0x00B5}, {'%', '0', 0x2030}, {'a', 't', 0x0040}, {'s', 'h', 0x0023},
    {'o', 'r', 0x007C}, {'b', 'a', 0x007C}, {'b', 'r', 0x2502}, {'b', 'b', 0x00A6},
    {'r', 'n', 0x203E},
    // currency and fractions
    {'c', 't', 0x00A2}, {'D', 'o', 0x0024}, {'E', 'u', 0x20AC}, {'e', 'u', 0x20AC},
    {'P', 'o', 0x00A3}, {'Y', 'e', 0x00A5}, {'C', 's', 0x00A4}, {'1', '2', 0x00BD},
    {'1', '4', 0x00BC}, {'3', '4', 0x00BE},
    // ligatures and special letters
    {'f', 'f', 0xFB00}, {'f', 'i', 0xFB01}, {'f', 'l', 0xFB02}, {'F', 'i', 0xFB03},
    {'F', 'l', 0xFB04}, {'o', 'A', 0x00C5}, {'o', 'a', 0x00E5}, {'/', 'L', 0x0141},
    {'/', 'l', 0x0142}, {'/', 'O', 0x00D8}, {'/', 'o', 0x00F8}, {'s', 's', 0x00DF},
    {'a', 'e', 0x00E6}, {'A', 'E', 0x00C6}, {'o', 'e', 0x0153}, {'O', 'E', 0x0152},
    {'-', 'D', 0x00D0}, {'S', 'd', 0x00F0}, {'T', 'P', 0x00DE}, {'T', 'p', 0x00FE},
    // mathematics
    {'p', 'l', 0x002B}, {'m', 'i', 0x2212}, {'m', 'u', 0x00D7}, {'d', 'i', 0x00F7},
    {'+', '-', 0x00B1}, {'*', '*', 0x2217}, {'c', '*', 0x2297}, {'c', '+', 0x2295},
    {'<', '=', 0x2264}, {'>', '=', 0x2265}, {'!', '=', 0x2260}, {'=', '=', 0x2261},
    {'-', '>', 0x2192}, {'<', '-', 0x2190}, {'e', 'q', 0x003D}, {'n', 'o', 0x00AC},
    {'s', 'r', 0x221A}, {'i', 's', 0x222B}, {'p', 'd', 0x2202}, {'g', 'r', 0x2207},
    {'f', 'a', 0x2200}, {'t', 'e', 0x2203}, {'i', 'f', 0x221E}, {'p', 't', 0x221D},
    {'e', 's', 0x2205}, {'c', 'a', 0x2229}, {'c', 'u', 0x222A}, {'s', 'b', 0x2282},
    {'s', 'p', 0x2283}, {'i', 'b', 0x2286}, {'i', 'p', 0x2287}, {'m', 'o', 0x2208},
    {'n', 'm', 0x2209}, {'p', 'p', 0x22A5}, {'3', 'd', 0x2234}, {'A', 'h', 0x2135},
    {'I', 'm', 0x2111}, {'R', 'e', 0x211C}, {'w', 'p', 0x2118}, {'l', 'a', 0x27E8},
    {'r', 'a', 0x27E9}, {'v', 'a', 0x2195}, {'a', 'n', 0x23AF},
};
// The array takes its size from its rows, so adding or removing one means changing this count too,
// or the build stops.
static_assert(std::size(kNamed) == 126);

// Accent mark, the letters it takes, and the precomposed results in order.
struct AccentRow {
  char mark;
  // ASCII only, so that a byte position here is also a letter position in `letters`.
  std::string_view bases;
  // Must hold at least as many letters as `bases`: family_glyph uses an index found there without
  // a check, and no assertion covers these rows.
  std::u32string_view letters;
};
// One row per mark, since family_glyph gives up after the first row whose mark fits. In the '~'
// row "n" is at 1, so "~n" gives U+00F1.
constexpr AccentRow kAccents[] = {
    {':', "aeiouyAEIOUY", U"\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF\u00C4\u00CB\u00CF\u00D6\u00DC\u0178"},
    {'\'', "aceiouyACEIOUY",
     U"\u00E1\u0107\u00E9\u00ED\u00F3\u00FA\u00FD\u00C1\u0106\u00C9\u00CD\u00D3\u00DA\u00DD"},
    {'`', "aeiouAEIOU", U"\u00E0\u00E8\u00EC\u00F2\u00F9\u00C0\u00C8\u00CC\u00D2\u00D9"},
    {'^', "aeiouAEIOU", U"\u00E2\u00EA\u00EE\u00F4\u00FB\u00C2\u00CA\u00CE\u00D4\u00DB"},
    {'~', "anoANO", U"\u00E3\u00F1\u00F5\u00C3\u00D1\u00D5"},
    {',', "cC", U"\u00E7\u00C7"},
};

// "*" and a Latin letter: the Greek letter at the same place of these lists.
constexpr std::string_view kGreekLatin = "abgdezyhiklmncoprstufxqw";
// U+03C2, the final sigma, is left out between rho and sigma to keep the places aligned;
// family_glyph answers "ts" with it instead.
constexpr std::u32string_view kGreekLower = U"\u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9\u03BA\u03BB\u03BC\u03BD\u03BE\u03BF\u03C0\u03C1\u03C3\u03C4\u03C5\u03C6\u03C7\u03C8\u03C9";
constexpr std::u32string_view kGreekUpper = U"\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039A\u039B\u039C\u039D\u039E\u039F\u03A0\u03A1\u03A3\u03A4\u03A5\u03A6\u03A7\u03A8\u03A9";
// An index found in the Latin list is used unchecked on both Greek lists, so all three must stay
// equally long.
static_assert(kGreekLatin.size() == 24 && kGreekLower.size() == 24 && kGreekUpper.size() == 24);

// Resolves the pairs that follow a pattern, where the first character picks the family and the
// second the letter. Nothing comes back for a pair outside every family.
std::optional<char32_t> family_glyph(char a, char b) {
  if (a == '*') {
    if (b >= 'a' && b <= 'z') {
      auto k = kGreekLatin.find(b);
      if (k != std::string_view::npos) return kGreekLower[k];
    } else if (b >= 'A' && b <= 'Z') {
      // Capitals share the lowercase key list: "*W" folds to 'w', found at 23, which is U+03A9 in
      // the upper list.
      auto k = kGreekLatin.find(static_cast<char>(b - 'A' + 'a'));
      if (k != std::string_view::npos) return kGreekUpper[k];
    }
    // Reached for "*j" and "*v", which have no Greek letter here, and for a second character that
    // is no Latin letter.
    return std::nullopt;
  }
  if (a == 't' && b == 's') return U'\u03C2';
  for (const AccentRow& row : kAccents) {
    if (row.mark != a) continue;
    auto k = row.bases.find(b);
    if (k != std::string_view::npos) return row.letters[k];
    // No other row has this mark, so a base it does not take, as in ",a", ends the search.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// The size is in bytes, so a name cut short by the end of the text, or one of two non-ASCII
// characters, yields nothing; scan_into then sets the replacement character.
std::optional<char32_t> special_char(std::string_view name) {
  if (name.size() != 2) return std::nullopt;
  char a = name[0], b = name[1];
  for (const Glyph& g : kNamed) {
    if (g.a == a && g.b == b) return g.cp;
  }
  // The families come second, so a named pair wins over a pattern: "**" is found in the table as
  // U+2217 and never reaches the Greek branch.
  return family_glyph(a, b);
}

std::optional<char32_t> bracket_char(std::string_view name) {
  // Emptiness is tested first because name[0] must not be read from an empty view; special_char
  // then turns the empty name down by its size.
  if (name.empty() || name[0] != 'u') return special_char(name);
  std::string_view hex = name.substr(1);
  // One plus sign after the "u" is dropped, so "u+2014" and "u2014" hand the same digits on.
  if (!hex.empty() && hex[0] == '+') hex.remove_prefix(1);
  return numeric::hex_scalar(hex);
}

}  // namespace velorin::readers::man::inline_
