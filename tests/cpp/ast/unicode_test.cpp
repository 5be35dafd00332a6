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

TEST(Unicode, DocumentText) {
  using namespace std::string_literals;
  EXPECT_EQ(code_page_named(" ISO-8859-1\t"), 1252);
  EXPECT_EQ(code_page_named("Shift_JIS"), 932);
  EXPECT_EQ(code_page_named("EUC-JP"), 20932);
  EXPECT_FALSE(code_page_named("iso-8859-16"));
  // UTF-16 by its mark or by the "<" opening it; a pair joins, a lone
  // surrogate and an odd last byte are U+FFFD.
  EXPECT_EQ(document_text("\xFF\xFE" "a\0\x3D\xD8\x00\xDE"s, ""), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(document_text("\0<\xD8\x00\0b\0"s, ""), "<\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // A named code page reads what is not UTF-8; no label, bad bytes as U+FFFD.
  EXPECT_EQ(document_text("\x82\xA0", "shift_jis"), "\xE3\x81\x82");
  EXPECT_EQ(document_text("\xC3\xA9\xFF", ""), "\xC3\xA9\xEF\xBF\xBD");
  // ISO-2022-JP is seven-bit: UTF-8 sequences say the label is wrong; a
  // stray byte from 0x80 up in text that is not UTF-8 is lost alone.
  EXPECT_EQ(document_text("\x1B$B$\"\x1B(B", "iso-2022-jp"), "\xE3\x81\x82");
  EXPECT_EQ(document_text("caf\xC3\xA9 \x1B x", "iso-2022-jp"), "caf\xC3\xA9 \x1B x");
  EXPECT_EQ(document_text("caf\xE9 \x1B$B$\"", "iso-2022-jp"), "caf\xEF\xBF\xBD \xE3\x81\x82");
  EXPECT_EQ(document_text("\xE3\x81\x82 caf\xC3", "iso-2022-jp"), "\xE3\x81\x82 caf\xEF\xBF\xBD");
  // Only an escape that shifts into a Japanese set makes it ISO-2022-JP.
  EXPECT_EQ(document_text("\xE3\x81\x82 \x1B(B \xC3", "iso-2022-jp"), "\xE3\x81\x82 \x1B(B \xEF\xBF\xBD");
  EXPECT_EQ(document_text("\x1B$B$\"\x1B(B \xC3\xA9", "iso-2022-jp"), "\xE3\x81\x82 \xEF\xBF\xBD\xEF\xBF\xBD");
  // Declared Latin-1: UTF-8 with a stray Windows quote stays UTF-8, the quote
  // read alone; "\xDF\x93" (a lone U+07D3, ß“ in Latin-1) with an accented
  // letter left stray is Latin-1 throughout.
  EXPECT_EQ(document_text("caf\xC3\xA9 \x93x\x94", "latin1"), "caf\xC3\xA9 \xE2\x80\x9Cx\xE2\x80\x9D");
  EXPECT_EQ(document_text("Ma\xDF\x93 \xE9", "latin1"), "Ma\xC3\x9F\xE2\x80\x9C \xC3\xA9");
}
