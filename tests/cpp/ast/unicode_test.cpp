#include "ast/unicode.hpp"

#include <gtest/gtest.h>

using namespace velorin::unicode;

TEST(Unicode, LowerIsPerCharacterAndFull) {
  EXPECT_EQ(to_lower("\xC4\xB0"), "i\xCC\x87");   // U+0130
  EXPECT_EQ(to_lower("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x83");  // no final sigma
  EXPECT_EQ(to_upper("stra\xC3\x9F" "e"), "STRASSE");
}

TEST(Unicode, Properties) {
  EXPECT_TRUE(is_white_space(0x3000));
  EXPECT_FALSE(is_white_space(0x200B));
  EXPECT_TRUE(is_alphabetic(0x4E2D));
  EXPECT_TRUE(is_numeric(0x00BD));
  EXPECT_TRUE(is_mark(0x0301));
  EXPECT_EQ(east_asian_width(0x4E2D), EastAsianWidth::Wide);
}

TEST(Unicode, Utf8Validation) {
  struct Case { std::string in; std::size_t valid; std::size_t bad; };
  const Case cases[] = {
      {"abc", 3, 0},
      {"a\xE0\x80", 1, 1},            // E0 80: bad second byte, length 1
      {"\xF0\x90\x80\x41", 0, 3},     // three-byte maximal subpart
      {"ab\xE2\x82", 2, 0},           // ends inside a valid prefix
      {"\xED\xA0\x80", 0, 1},         // surrogate
      {"\xC0\xAF", 0, 1},             // overlong
  };
  for (const auto& c : cases) {
    std::size_t bad = 99;
    EXPECT_EQ(valid_utf8_prefix(c.in, &bad), c.valid) << c.in;
    if (c.valid < c.in.size()) {
      EXPECT_EQ(bad, c.bad) << c.in;
    }
  }
}

TEST(Unicode, DecodeAndNormalise) {
  std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t i = 0;
  EXPECT_EQ(decode_utf8(s, i), U'a');
  EXPECT_EQ(decode_utf8(s, i), U'\u00E9');
  EXPECT_EQ(decode_utf8(s, i), U'\U0001F600');
  EXPECT_EQ(i, s.size());
  EXPECT_EQ(nfd("\xC3\xA9"), "e\xCC\x81");
  EXPECT_EQ(canonical_decomposition(0xE9), std::u32string(U"e\u0301"));
}
