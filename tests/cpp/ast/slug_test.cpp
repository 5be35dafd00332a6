// The default identifier rule against its character-wise definition: the
// text lower-cased whole, then every character of the result looked at in
// turn. The fast ways (bytes of ASCII, characters that lower-casing leaves
// alone) must give the same identifiers for every text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"

using namespace velorin;

namespace {

std::string reference_slug(std::string_view text) {
  const std::string lower = unicode::to_lower(text);
  std::string out;
  bool seen_letter = false;
  bool pending_dash = false;
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    char32_t c = unicode::decode_utf8(lower, i);
    if (c == 0xA0) c = ' ';
    if (unicode::is_white_space(c)) {
      pending_dash = true;
      continue;
    }
    const bool letter = unicode::is_letter(c);
    if (!letter && !unicode::is_numeric(c) && c != '-' && c != '.' && c != '_') continue;
    if (!seen_letter && !letter) continue;
    if (pending_dash && seen_letter) out += '-';
    pending_dash = false;
    seen_letter = true;
    out.append(lower, start, i - start);
  }
  return out;
}

// Pieces the texts are made of: ASCII of every class, spaces of several
// kinds, accented letters precomposed and combining, letters whose lower
// case is longer or of another script, CJK, emoji, numbers beyond ASCII,
// and malformed or overlong UTF-8.
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> p = {
      "a", "Z", "q", "M", "0", "7", "-", ".", "_", " ", "  ", "\t", "\n", "\r", "\x0b", "\x0c",
      "!", "?", "&", "'", "\"", "(", ")", "/", ":", "#", "@", "~", "\x01", "\x1f", "\x7f",
      "Hello", "World", "2.1", "v1.2.3", "foo_bar", "-x-", "C++",
      "\xC2\xA0",          // no-break space
      "\xE3\x80\x80",      // ideographic space
      "\xE2\x80\xA8",      // line separator
      "\xE2\x80\x8B",      // zero width space
      "\xC2\x85",          // next line
      "\xC3\xA9", "\xC3\x89", "\xC3\x80", "\xC3\x9F",  // é É À ß
      "e\xCC\x81", "\xCC\x88", "\xCC\x87",              // combining acute, diaeresis, dot
      "\xC4\xB0",          // capital I with dot above: lowers to two characters
      "\xCE\xA3", "\xCF\x82", "\xCE\x91\xCE\xB8",     // Greek
      "\xD0\x96\xD0\xB8",  // Cyrillic
      "\xE2\x84\xAA",      // Kelvin sign: lowers to ASCII k
      "\xE2\x84\xAB",      // angstrom sign
      "\xE2\x85\xAB",      // roman numeral twelve (a number that lowers)
      "\xE2\x92\xB6",      // circled capital A (a symbol that lowers)
      "\xEF\xBC\xA1", "\xEF\xBC\x91",  // fullwidth A and 1
      "\xE4\xB8\xAD\xE6\x96\x87",      // CJK
      "\xE3\x81\x82",                  // hiragana
      "\xD9\xA3", "\xC2\xB2", "\xC2\xBD",  // Arabic-Indic three, superscript two, one half
      "\xF0\x9F\x8E\x89", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x9D\xA4\xEF\xB8\x8F",  // emoji
      "\xF0\x9D\x90\x80",  // mathematical bold capital A
      "\xF0\x90\x90\x80",  // Deseret capital: lowers outside the basic plane
      "\xE2\x80\x94", "\xC2\xAB", "\xE2\x80\x99",  // dash, quotes
      "\xFF", "\xC3", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",  // malformed
      "\xEF\xBF\xBD",      // replacement character
  };
  return p;
}

}  // namespace

TEST(SlugRule, SameAsCharacterWiseDefinition) {
  std::vector<std::string> texts = {"", "Hello World", "  Leading  ", "123 abc", "...", "a b", "\xC4\xB0stanbul",
                                    "\xE2\x84\xAA" "elvin", "1\xE2\x85\xAB" " x"};
  // Every piece alone, after a letter, and between words.
  for (const std::string& p : pieces()) {
    texts.push_back(p);
    texts.push_back("x" + p);
    texts.push_back("Ab " + p + " Cd");
    texts.push_back(p + p + "1");
  }
  // Random texts of up to a dozen pieces, from a fixed seed.
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int n = 0; n < 30000; ++n) {
    std::string t;
    const auto count = next() % 13;
    for (std::uint64_t k = 0; k < count; ++k) t += pieces()[next() % pieces().size()];
    texts.push_back(std::move(t));
  }
  for (const std::string& t : texts) ASSERT_EQ(ast::slug(t), reference_slug(t)) << t;
}

TEST(SlugRule, CharactersThatLowerCasingLeavesAlone) {
  // The rule copies such a character's bytes instead of mapping it: that
  // must be what lower-casing writes, for every scalar value.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (unicode::changes_when_lowercased(c)) continue;
    const std::string s = unicode::to_utf8(c);
    std::string lower;
    unicode::append_lower(lower, c);
    ASSERT_EQ(lower, s) << static_cast<std::uint32_t>(c);
  }
}
