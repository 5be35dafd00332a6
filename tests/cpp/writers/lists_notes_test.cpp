/*
 * Pins the exact strings that the shared list and note helpers return: ordered markers, roman and
 * alphabetic numerals, padded markers, and notes joined to a body. The tests call the helpers
 * directly and share no state.
 */
#include <gtest/gtest.h>

#include "writers/common/lists.hpp"
#include "writers/common/notes.hpp"

using namespace velorin;
using namespace velorin::writers::common;
using ast::ListNumberDelim;
using ast::ListNumberStyle;

TEST(Lists, OrderedMarker) {
  struct Case {
    std::int32_t n;
    ListNumberStyle style;
    ListNumberDelim delim;
    const char* marker;
  };
  // A number the style can't express falls back to decimal digits but keeps its delimiter, as 0 in
  // LowerRoman and -2 in LowerAlpha show.
  const Case cases[] = {
      {3, ListNumberStyle::Decimal, ListNumberDelim::Period, "3."},
      {3, ListNumberStyle::Decimal, ListNumberDelim::OneParen, "3)"},
      {3, ListNumberStyle::Decimal, ListNumberDelim::TwoParens, "(3)"},
      {3, ListNumberStyle::DefaultStyle, ListNumberDelim::DefaultDelim, "3."},
      {3, ListNumberStyle::Example, ListNumberDelim::Period, "3."},
      {4, ListNumberStyle::UpperRoman, ListNumberDelim::TwoParens, "(IV)"},
      {0, ListNumberStyle::LowerRoman, ListNumberDelim::Period, "0."},
      {-2, ListNumberStyle::LowerAlpha, ListNumberDelim::OneParen, "-2)"},
      {28, ListNumberStyle::UpperAlpha, ListNumberDelim::Period, "AB."},
      {-7, ListNumberStyle::Decimal, ListNumberDelim::Period, "-7."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lists::ordered_marker(c.n, c.style, c.delim), c.marker) << c.n;
}

TEST(Lists, RomanAndAlpha) {
  EXPECT_EQ(lists::roman(1994, false), "mcmxciv");
  EXPECT_EQ(lists::roman(3999, false), "mmmcmxcix");
  EXPECT_EQ(lists::roman(3999, true), "MMMCMXCIX");
  // Roman numerals stop at 3999; from 4000 on the digits come back.
  EXPECT_EQ(lists::roman(4000, false), "4000");
  EXPECT_EQ(lists::roman(-1, true), "-1");
  // Letters count in base 26 without a zero digit: 702 = 26*26 + 26 is "zz", and 703 = 676 + 26 +
  // 1 needs a third letter.
  const std::pair<std::int32_t, const char*> alphas[] = {
      {1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"},
      {702, "zz"}, {703, "aaa"}, {0, "0"}, {-5, "-5"}, {2147483647, "fxshrxw"},
  };
  for (const auto& [n, s] : alphas) EXPECT_EQ(lists::alpha(n, false), s) << n;
  EXPECT_EQ(lists::alpha(28, true), "AB");
}

TEST(Lists, PadMarkerCountsCharacters) {
  EXPECT_EQ(lists::pad_marker("1.", 4), "1.  ");
  // A marker already wider than the field (five characters here) is neither cut nor padded.
  EXPECT_EQ(lists::pad_marker("(iv).", 4), "(iv).");
  EXPECT_EQ(lists::pad_marker("\xE4\xB8\xAD.", 4), "\xE4\xB8\xAD.  ");  // one wide char
}

TEST(Notes, AppendNotes) {
  EXPECT_EQ(notes::append_notes("", {}), "");
  // Trailing newlines of the body go even when there are no notes; with notes, one blank line
  // separates the parts.
  EXPECT_EQ(notes::append_notes("body\n\n", {}), "body");
  EXPECT_EQ(notes::append_notes("", {"[1] a", "[2] b\n"}), "[1] a\n\n[2] b");
  EXPECT_EQ(notes::append_notes("body", {"[1] a"}), "body\n\n[1] a");
}
