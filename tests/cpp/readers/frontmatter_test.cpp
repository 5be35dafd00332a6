/*
 * Tests the parts from which front matter is read: typing of plain scalars, splitting of key
 * lines, and storing of a field's lines as metadata. The scalar cases are squeezed into short
 * strings by typed(), so that kind and value are compared in one step. The key and field tests
 * look at the returned pair and at the map entry directly.
 */
#include <gtest/gtest.h>

#include "readers/commonmark/frontmatter.hpp"

using namespace velorin::readers::commonmark::frontmatter;
using velorin::ast::Inline;
using velorin::ast::MetaMap;
using velorin::ast::MetaValue;

namespace {

// N (null), B:true / B:false, #<canonical number>, T (text).
std::string typed(std::string_view text) {
  PlainScalar s = type_plain(text);
  switch (s.kind) {
    case PlainScalar::Kind::Null: return "N";
    case PlainScalar::Kind::Bool: return s.flag ? "B:true" : "B:false";
    case PlainScalar::Kind::Number: return "#" + s.text;
    case PlainScalar::Kind::Text: return "T";
  }
  return "?";
}

}  // namespace

TEST(FrontMatterPlainScalars, TypingAndCanonicalNumbers) {
  // Integers print in full up to the signed 64-bit limits; one past 9223372036854775807 switches
  // to exponent form. Prefixed numbers take their sign after the prefix and reach from -2^127 to
  // 2^127-1, beyond which they are text. Fractions lose trailing zeros, and small or large ones
  // get an exponent: 0.15 stays, 0.05 becomes 5.0e-2.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "N"}, {"~", "N"}, {"null", "N"}, {"NULL", "N"}, {"nULL", "T"},
      {"yes", "B:true"}, {"Y", "B:true"}, {"ON", "B:true"}, {"True", "B:true"}, {"tRUE", "T"},
      {"n", "B:false"}, {"Off", "B:false"}, {"FALSE", "B:false"}, {"nope", "T"},
      // integers
      {"007", "#7"}, {"+5", "#5"}, {"-0", "#0"}, {"-007", "#-7"}, {"00", "#0"},
      {"9223372036854775807", "#9223372036854775807"},
      {"-9223372036854775808", "#-9223372036854775808"},
      {"9223372036854775808", "#9.223372036854775808e18"},
      {"100000000000000000000", "#1.0e20"},
      // prefixed integers
      {"0x1F", "#31"}, {"0xff", "#255"}, {"0o17", "#15"}, {"0x-10", "#-16"}, {"0x+a", "#10"},
      {"0x", "T"}, {"0x-", "T"}, {"0o8", "T"}, {"0xg", "T"}, {"-0x5", "T"}, {"0X1F", "T"},
      {"0x7fffffffffffffffffffffffffffffff", "#1.70141183460469231731687303715884105727e38"},
      {"0x-80000000000000000000000000000000", "#-1.70141183460469231731687303715884105728e38"},
      {"0x80000000000000000000000000000000", "T"},
      {"0x8000000000000000", "#9.223372036854775808e18"},
      // fractions
      {"2.50", "#2.5"}, {"1e3", "#1000"}, {"0.05", "#5.0e-2"}, {"1.", "#1"}, {"-0.0", "#0"},
      {"1E+2", "#100"}, {"1.5e-1", "#0.15"}, {"12345678.9", "#1.23456789e7"},
      {".5", "T"}, {"1e", "T"}, {"1_000", "T"}, {".inf", "T"}, {".nan", "T"}, {"1.2.3", "T"},
      {"1e99999999999999999999", "T"}, {"- 1", "T"}, {"1 ", "T"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(typed(text), want) << text;
}

TEST(FrontMatterKeyLines, KeysAndValues) {
  auto k = meta_key_line("Base Header Level: 2");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->first, "baseheaderlevel");
  EXPECT_EQ(k->second, " 2");
  // The first colon splits, so "x: y" stays whole. Lower-casing covers non-ASCII letters, and the
  // indent and the tab before the colon vanish from the key.
  k = meta_key_line("  Ünï-c_ode\t: x: y");
  ASSERT_TRUE(k);
  EXPECT_EQ(k->first, "ünï-c_ode");
  EXPECT_EQ(k->second, " x: y");
  for (std::string_view no : {"no colon", "a.b: c", " : x", "(x): y", "---"})
    EXPECT_FALSE(meta_key_line(no)) << no;
}

TEST(FrontMatterKeyLines, FieldWordsAndBreaks) {
  MetaMap map;
  // Runs of blanks become one space, and the empty line adds nothing: a single soft break stands
  // between "b" and "c".
  insert_meta_field(map, "k", {"  a  b ", "", "c"});
  const MetaValue* v = map.find("k");
  ASSERT_TRUE(v && v->is<MetaValue::MetaInlines>());
  EXPECT_EQ(v->as<MetaValue::MetaInlines>().content,
            (velorin::ast::Inlines{Inline::str("a"), Inline::space(), Inline::str("b"), Inline::soft_break(),
                                   Inline::str("c")}));
  // A second insert under the same key replaces the first value, here with an empty list.
  insert_meta_field(map, "k", {""});
  EXPECT_TRUE(map.find("k")->as<MetaValue::MetaInlines>().content.empty());
}
