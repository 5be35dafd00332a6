#include "writers/common/width.hpp"

#include <gtest/gtest.h>

using velorin::writers::common::width::display_width;

TEST(DisplayWidth, Table) {
  struct Case {
    const char* text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"hello, world", 12},
      {"a\tb\nc\x7f", 3},                 // tab, line feed, DEL add nothing
      {"\xC2\xA0\xC2\xAD", 2},            // no-break space, soft hyphen
      {"e\xCC\x81", 1},                   // e + combining acute
      {"\xC3\xA9", 1},                    // precomposed e acute
      {"\xE4\xB8\xAD", 2},                // U+4E2D
      {"\xE3\x80\x80", 2},                // ideographic space
      {"\xEF\xBC\x81", 2},                // fullwidth exclamation mark
      {"\xEF\xBD\xA1", 1},                // halfwidth ideographic full stop
      {"\xF0\x9F\x98\x80", 2},            // U+1F600
      {"\xF0\x9F\x9A\x80", 2},            // U+1F680, wide though past the CJK blocks
      {"\xE2\x9C\x85\xE2\x9D\x8C", 4},    // U+2705 and U+274C, emoji in the BMP
      {"\xE2\x9C\x93", 1},                // U+2713, a text check mark
      {"\xF0\x9F\x8C\xA1", 2},            // U+1F321, in the listed emoji block
      {"\xE2\x80\x8D", 0},                // zero-width joiner
      {"\xEF\xB8\x8F", 0},                // variation selector 16
      {"a\xE4\xB8\xAD", 3},
      {"\xC2\x85", 0},                    // C1 control
      {"\xEA\xB0\x80\xED\x9E\xA3", 4},    // Hangul syllables at both ends of the range
      {"\xF0\xA0\x80\x80", 2},            // U+20000
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
}

// Long printable ASCII is counted eight bytes at a time: a byte that takes
// no column, or one past ASCII, is seen wherever it falls in the word.
TEST(DisplayWidth, OddByteAtEveryPlaceOfALongLine) {
  const std::string line(21, 'x');
  EXPECT_EQ(display_width(line), 21u);
  EXPECT_EQ(display_width(std::string(21, '~')), 21u);  // the last printable byte
  for (std::size_t at = 0; at < line.size(); ++at) {
    for (const char* odd : {"\x1F", "\x7F", "\t", "\xC3\xA9", "\xE4\xB8\xAD"}) {
      std::string s = line;
      s.replace(at, 1, odd);
      const std::size_t expected = std::string_view(odd) == "\xC3\xA9" ? 21 : std::string_view(odd) == "\xE4\xB8\xAD" ? 22 : 20;
      EXPECT_EQ(display_width(s), expected) << at << " " << odd;
    }
  }
}
