// Unicode character data for every component: properties, general
// categories, case mapping and normalisation. Backed by ICU; nothing else in
// the tree includes ICU headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// decode_utf8 past its ASCII case.
char32_t decode_utf8_multibyte(std::string_view s, std::size_t& i);

// Decodes the scalar value at s[i] and advances i past it. Malformed UTF-8
// yields U+FFFD and advances by one byte, so a loop always terminates.
// Inline for the ASCII case, which most callers meet on nearly every byte.
inline char32_t decode_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  return decode_utf8_multibyte(s, i);
}

// The scalar value ending just before s[i] (0 at the start): at most three
// continuation bytes back, as one value holds no more.
inline char32_t decode_utf8_before(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  std::size_t j = i - 1;
  while (j > 0 && i - j < 4 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  return decode_utf8(s, j);
}

// Appends the UTF-8 form of c (surrogates and values above U+10FFFF become
// U+FFFD).
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(char32_t c);
std::string to_utf8(std::u32string_view s);

// The scalar values of UTF-8 text, decoded as decode_utf8 does.
std::u32string to_utf32(std::string_view s);

// Strict UTF-8 validation. Returns the number of leading well-formed bytes;
// when that is less than s.size(), *bad_len (if given) receives the length of
// the faulty sequence by the maximal-subpart rule, or 0 when the input ends
// inside an otherwise valid sequence.
std::size_t valid_utf8_prefix(std::string_view s, std::size_t* bad_len = nullptr);
inline bool is_valid_utf8(std::string_view s) { return valid_utf8_prefix(s) == s.size(); }
// The bytes with each bad sequence (or one cut off by the end) as U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Appends to `out` the characters of `bytes` in the Windows code page
// `page` (932, 936, 949, 950 and the other pages the platform's converters
// know). A byte sequence the page leaves unmapped or malformed gives U+FFFD.
// False, with nothing appended, for a page without a converter.
bool decode_code_page(std::uint16_t page, std::string_view bytes, std::u32string& out);

// The code page an encoding label names, as browsers read labels (Latin-1
// and ASCII as Windows Latin-1, the Latin-5 labels as Windows Turkish, GBK
// as GB 18030), case and surrounding blanks ignored; none for a label
// without a code page converter here.
std::optional<std::uint16_t> code_page_named(std::string_view label);

// A stored text document as UTF-8. UTF-16 is told by the byte-order mark or
// by a "<" opening the text; bytes that are UTF-8 throughout are read so;
// otherwise the code page `declared_label` names reads them. Text declared
// Latin-1 is judged whole, since editors often leave that label on UTF-8
// with a stray Windows byte: it stays UTF-8, its stray bytes alone read in
// Windows Latin-1, when its sequences look like UTF-8.
// Everything else is read as UTF-8, a bad sequence as U+FFFD.
std::string document_text(std::string_view bytes, std::string_view declared_label);

// Number of scalar values in well-formed UTF-8 text.
inline std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

enum class Category : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};
Category category(char32_t c);

bool is_letter(char32_t c);        // general category L
bool is_mark(char32_t c);          // general category M
bool is_numeric(char32_t c);       // general category N (Nd, Nl, No)
bool is_punctuation(char32_t c);   // general category P
bool is_symbol(char32_t c);        // general category S
bool is_separator(char32_t c);     // general category Z
bool is_alphabetic(char32_t c);    // derived property Alphabetic
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_white_space_beyond_ascii(char32_t c);
inline bool is_white_space(char32_t c) {  // property White_Space
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return is_white_space_beyond_ascii(c);
}
bool is_uppercase(char32_t c);     // derived property Uppercase
bool is_lowercase(char32_t c);     // derived property Lowercase
// Derived property Changes_When_Lowercased: false means append_lower
// writes the character unchanged.
bool changes_when_lowercased(char32_t c);
bool is_emoji_presentation(char32_t c);
bool is_extended_pictographic(char32_t c);
bool is_grapheme_extend(char32_t c);  // property Grapheme_Extend

// East Asian Width property.
enum class EastAsianWidth : std::uint8_t { Neutral, Ambiguous, Halfwidth, Fullwidth, Narrow, Wide };
EastAsianWidth east_asian_width(char32_t c);

// Whether a character takes two columns on a terminal (East Asian wide or
// fullwidth, emoji presented as pictures).
bool is_wide(char32_t c);
// Columns one character occupies on a terminal: 0 for control characters,
// combining marks and zero-width characters, 2 for East Asian wide
// characters and emoji, 1 otherwise.
std::size_t char_width(char32_t c);
// Columns the text occupies.
std::size_t display_width(std::string_view text);

// Full case mapping of one character with no context (U+0130 lowers to
// "i\u0307"; capital sigma always lowers to the medial form).
void append_lower(std::string& out, char32_t c);
void append_upper(std::string& out, char32_t c);
// Whole-text mapping, character by character with no context.
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Simple one-to-one mappings.
char32_t simple_lower(char32_t c);
char32_t simple_upper(char32_t c);

// Default full case folding.
std::string case_fold(std::string_view s);

// Normalisation forms.
std::string nfd(std::string_view s);
std::string nfc(std::string_view s);
std::string nfkd(std::string_view s);
std::string nfkc(std::string_view s);

// Canonical decomposition of one character (empty when it has none).
std::u32string canonical_decomposition(char32_t c);

// Version of the Unicode data in use, e.g. "15.0".
std::string data_version();

}  // namespace velorin::unicode
