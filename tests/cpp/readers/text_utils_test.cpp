/*
 * Pins the results of small text helpers: Roman numerals, tab expansion, decimal formatting,
 * folding to ASCII and splitting text into inlines. The tests share no state and can run in any
 * order. The larger ones walk a table and print a field of the failing row. Non-ASCII input is
 * spelled as UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "readers/common/inline_text.hpp"
#include "readers/common/numeric.hpp"
#include "readers/common/roman.hpp"
#include "readers/common/tabs.hpp"
#include "readers/common/transliterate.hpp"

namespace {

using namespace velorin::readers;

TEST(Roman, Strict) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"xiv", 14},  {"XIV", 14},   {"Xiv", 14},  {"", std::nullopt},       {"m", 1000},
      {"mmmm", 4000}, {"dcccc", 900}, {"iiii", 4}, {"viiii", 9},            {"MCMXCIX", 1999},
      {"xm", std::nullopt}, {"iiiii", std::nullopt}, {"il", std::nullopt}, {"ic", std::nullopt},
      {"vx", std::nullopt}, {"mcmxcixi", std::nullopt}, {"x1", std::nullopt},
  };
  // Case is ignored and a run of four is accepted, so dcccc is 500 + 400 = 900, but a fifth i is
  // not. A smaller digit before a larger one must form a usual pair: ix passes, while il, ic, xm
  // and vx give no value.
  for (const auto& c : cases) EXPECT_EQ(roman::roman_value_strict(c.text), c.value) << c.text;
  // The thousands run is bounded so the value always fits.
  EXPECT_EQ(roman::roman_value_strict(std::string(2147483, 'm')), 2147483000u);
  // 2147483 * 1000 = 2147483000 still lies below 2^31 - 1 = 2147483647; one more m would make
  // 2147484000 and pass it.
  EXPECT_EQ(roman::roman_value_strict(std::string(2147484, 'm')), std::nullopt);
}

TEST(Roman, Loose) {
  EXPECT_EQ(roman::roman_value_loose_forward("iv"), 4);
  EXPECT_EQ(roman::roman_value_loose_forward("vi"), 6);
  EXPECT_EQ(roman::roman_value_loose_forward("iiv"), 5);
  EXPECT_EQ(roman::roman_value_loose_forward("iix"), 10);
  EXPECT_EQ(roman::roman_value_loose_forward("ab"), std::nullopt);
  EXPECT_EQ(roman::roman_value_loose_forward(""), std::nullopt);
  // Read from the right, both i's are taken off the v: 5 - 1 - 1 = 3. The forward reading of the
  // same text gives 1 + 4 = 5.
  EXPECT_EQ(roman::roman_value_loose_reverse("iiv"), 3);
  EXPECT_EQ(roman::roman_value_loose_reverse("xix"), 19);
  EXPECT_EQ(roman::roman_value_loose_reverse("iix"), 8);
  EXPECT_EQ(roman::roman_value_loose_reverse("IIX"), 8);
  EXPECT_EQ(roman::roman_value_loose_reverse(""), std::nullopt);
}

TEST(Tabs, Expand) {
  EXPECT_EQ(tabs::expand_tabs("a\tb", 4), "a   b");
  EXPECT_EQ(tabs::expand_tabs("\tb", 4), "    b");
  EXPECT_EQ(tabs::expand_tabs("abcd\te", 4), "abcd    e");
  // Columns count characters, not bytes: the two-byte letter fills one column, so seven spaces
  // reach the stop at 8.
  EXPECT_EQ(tabs::expand_tabs("\xC3\xA9\tx", 8), "\xC3\xA9       x");
  EXPECT_EQ(tabs::expand_tabs("no tabs", 8), "no tabs");
}

TEST(Numeric, GeneralDecimal) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},        {-0.0, "0.0"},         {3.0, "3.0"},          {-2.5, "-2.5"},
      {0.1, "0.1"},        {0.05, "5.0e-2"},      {0.025, "2.5e-2"},     {1e-5, "1.0e-5"},
      {0.125, "0.125"},    {3.25, "3.25"},        {1234.5, "1234.5"},    {1200.0, "1200.0"},
      {1234567.0, "1234567.0"}, {12345678.0, "1.2345678e7"}, {1e7, "1.0e7"}, {100000000.0, "1.0e8"},
  };
  // Plain digits are used from 0.1 up to below 10^7 and an exponent outside that range, so
  // 1234567.0 stays plain and 1e7 becomes 1.0e7. At least one digit follows the point, and
  // negative zero loses its sign.
  for (const auto& c : cases) EXPECT_EQ(numeric::general_decimal(c.x), c.text) << c.text;
  EXPECT_EQ(numeric::general_decimal(std::nan("")), "0.0");
  EXPECT_EQ(numeric::general_decimal(std::numeric_limits<double>::infinity()), "0.0");
}

TEST(Transliterate, Variants) {
  using namespace transliterate;
  EXPECT_EQ(rst_asciify("\xC3\x89lan"), "elan");
  EXPECT_EQ(rst_asciify("\xC3\x89LAN"), "eLAN");
  EXPECT_EQ(rst_asciify("\xC3\x98re"), "re");
  EXPECT_EQ(rst_asciify("na\xC3\xAFve caf\xC3\xA9"), "naive cafe");
  EXPECT_EQ(docx_asciify("\xC3\x98re"), "ore");
  // The d is written \x64 because a plain d after \xB3 would be read as a further hex digit of
  // that escape. The stroked L has an l here but is dropped by rst_asciify.
  EXPECT_EQ(docx_asciify("\xC5\x81\xC3\xB3\x64\xC5\xBA"), "lodz");
  EXPECT_EQ(rst_asciify("\xC5\x81\xC3\xB3\x64\xC5\xBA"), "odz");
  EXPECT_EQ(rst_asciify("\xE1\xB8\x8A"), "d");
  EXPECT_EQ(docx_asciify("\xE1\xB8\x8A"), "");
  EXPECT_EQ(fold_to_ascii("Vi\xE1\xBB\x87t"), "Viet");
  EXPECT_EQ(fold_to_ascii("\xC4\xB1"), "i");
  EXPECT_EQ(transliterate_ascii("\xC4\xB1"), "");
  EXPECT_EQ(transliterate_ascii("\xE2\x84\xAA"), "k");
  EXPECT_EQ(transliterate_ascii("\xE2\x84\xAB"), "a");
  // Listing the functions in braces works because they share one signature. Characters without an
  // ASCII form vanish and leave no placeholder.
  for (auto f : {rst_asciify, docx_asciify, fold_to_ascii, transliterate_ascii}) {
    EXPECT_EQ(f("\xE6\x97\xA5\xE6\x9C\xAC"), "");
    EXPECT_EQ(f("a-b_c 1"), "a-b_c 1");
  }
}

TEST(InlineText, WordsToInlines) {
  auto show = [](const velorin::ast::Inlines& xs) {
    std::string out;
    for (const auto& x : xs) {
      if (auto* s = x.get_if<velorin::ast::Inline::Str>())
        out += "[" + s->text.str() + "]";
      else if (x.is<velorin::ast::Inline::Space>())
        out += "_";
      else
        out += "?";
    }
    return out;
  };
  EXPECT_EQ(show(inline_text::words_to_inlines("  a  b\n c ")), "[a]_[b]_[c]");
  // The no-break space separates words like a plain one. The literal is split because b is a hex
  // digit and would join the \xA0 escape.
  EXPECT_EQ(show(inline_text::words_to_inlines("a\xC2\xA0" "b")), "[a]_[b]");
  EXPECT_EQ(show(inline_text::words_to_inlines("\xE3\x80\x80x\xE2\x80\x82y")), "[x]_[y]");
  EXPECT_EQ(show(inline_text::words_to_inlines("")), "");
  EXPECT_EQ(show(inline_text::words_to_inlines(" \t\n")), "");
}

}  // namespace
