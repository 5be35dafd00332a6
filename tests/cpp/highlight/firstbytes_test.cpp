// First-byte sets of rules and regular-expression patterns.
#include "highlight/grammar.hpp"
#include "highlight/parse.hpp"

#include <gtest/gtest.h>

using namespace velorin::highlight;

namespace {

// The bytes of `chars`, plus 0x80-0xFF when `high`.
FirstBytes set_of(std::string_view chars, bool high = false) {
  FirstBytes s;
  // The loop variable is unsigned char so that a byte such as 0xC3 arrives as 195, not as a
  // negative number where plain char is signed.
  for (unsigned char c : chars) s.insert(c);
  if (high) s.insert_range(0x80, 0xFF);
  return s;
}

FirstBytes full() { return FirstBytes::full(); }

// Full set minus one byte. The bits sit in 64-bit words: b >> 6 picks the word and b & 63 the bit,
// so 'a' (97) clears bit 33 of word 1.
FirstBytes except(unsigned char b) {
  FirstBytes s = FirstBytes::full();
  s.bits[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
  return s;
}

// The patterns nested(24) and nested(25) pin the depth limit: 24 groups still narrow to 'a', one
// more gives the full set.
std::string nested(int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

}  // namespace

TEST(FirstBytes, Patterns) {
  struct Case {
    std::string pattern;
    bool insensitive;
    FirstBytes expected;
  };
  FirstBytes ws = set_of("\t\n\v\f\r #");
  FirstBytes word = set_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_");
  // A full set means that no byte can be ruled out. It is expected when a pattern can match
  // nothing ("a*", "(?:ab|)c") and when its syntax is not handled ("\\1x", "\\q", "x{a}").
  // Assertions add no byte of their own, so "(?=x)y" gives only y. Ignoring case adds the other
  // ASCII case and 0x80-0xFF. Characters count by their first UTF-8 byte: U+00E9 is C3 A9, hence
  // 0xC3.
  const Case cases[] = {
      {"abc|def", false, set_of("ad")},
      {"a?b", false, set_of("ab")},
      {"a*", false, full()},
      {"", false, full()},
      {"(?i)abc", false, set_of("aA", true)},
      {"abc", true, set_of("aA", true)},
      {"(?i:a)b|c", false, set_of("aAc", true)},
      {"(?i)(?-i)a", false, set_of("a")},
      {"^\\s*#", false, ws},
      {"\\bfoo", false, set_of("f")},
      {"(?=x)y", false, set_of("y")},
      {"(?<=x)y", false, set_of("y")},
      {"(?:ab|)c", false, full()},
      {"(?<name>q)r", false, set_of("q")},
      {"[^a]", false, except('a')},
      {"[a-c]", false, set_of("abc")},
      {"[a-c]", true, set_of("abcABC", true)},
      {"[\\d-z]", false, full()},
      {"[[:digit:]x]", false, set_of("0123456789x")},
      {"[[:foo:]]", false, full()},
      {"[]a]", false, set_of("]a")},
      {"[a-]", false, set_of("a-")},
      {"[\\x{e9}]", false, set_of("\xC3")},
      {"\\w+", false, word},
      {"\\1x", false, full()},
      {"\\kname", false, full()},
      {"(?P<n>x)", false, full()},
      {"*a", false, full()},
      {"a)", false, full()},
      {"x{0,3}y", false, set_of("xy")},
      {"x{2}", false, set_of("x")},
      {"x{a}", false, full()},
      {"\\x41", false, set_of("A")},
      {"\\x{1F600}", false, set_of("\xF0")},
      {"\\u00e9", false, set_of("\xC3")},
      {"\\xZZ", false, full()},
      {"\\.", false, set_of(".")},
      {"\\q", false, full()},
      {"\xC3\xA9t\xC3\xA9", false, set_of("\xC3")},
      {".x", false, full()},
      {"a{1,}?b", false, set_of("a")},
      {nested(24), false, set_of("a")},
      {nested(25), false, full()},
  };
  for (const auto& c : cases) EXPECT_EQ(first_bytes_of_pattern(c.pattern, c.insensitive), c.expected) << c.pattern;
}

TEST(FirstBytes, Rules) {
  // The checks below address these rules by position, 0 for the first StringDetect up to 15 for
  // IncludeRules, so a new element belongs at the end or shifts them.
  auto g = parse::parse_grammar(
      "<language name=\"T\"><highlighting><contexts><context name=\"c\">"
      "<StringDetect String=\"\"/><AnyChar String=\"\"/><DetectChar char=\"\xC3\xA9\"/>"
      "<keyword String=\"l\"/><StringDetect String=\"x\" dynamic=\"true\"/>"
      "<WordDetect String=\"if\" insensitive=\"true\"/><AnyChar String=\"+-\xE2\x82\xAC\"/>"
      "<Int/><Float/><HlCOct/><HlCStringChar/><HlCChar/><DetectSpaces/><DetectIdentifier/>"
      "<LineContinue/><IncludeRules context=\"c\"/>"
      "</context></contexts></highlighting>"
      "<general><keywords weakDeliminator=\".\" additionalDeliminator=\"#\"/></general></language>");
  ASSERT_TRUE(g);
  const auto& r = g->contexts[0].rules;
  auto of = [&](std::size_t i) { return first_bytes_of(r[i], g->keywords); };
  EXPECT_TRUE(of(0).is_empty());
  EXPECT_TRUE(of(1).is_empty());
  EXPECT_EQ(of(2), set_of("\xC3"));
  // A word can begin with any byte that is not a delimiter: the weak '.' is let in, the added '#'
  // and the space are kept out, and non-ASCII bytes stay possible.
  FirstBytes kw = of(3);
  EXPECT_TRUE(kw.contains('.'));
  EXPECT_FALSE(kw.contains('#'));
  EXPECT_FALSE(kw.contains(' '));
  EXPECT_TRUE(kw.contains('a') && kw.contains(0xC3) && kw.contains(0x80));
  // The text of a dynamic rule does not narrow the set, although it is a plain "x" here.
  EXPECT_EQ(of(4), full());
  EXPECT_EQ(of(5), set_of("iI", true));
  // The euro sign is E2 82 AC in UTF-8, and only its lead byte can start a match.
  EXPECT_EQ(of(6), set_of("+-\xE2"));
  EXPECT_EQ(of(7), set_of("-0123456789"));
  EXPECT_EQ(of(8), set_of("+-.0123456789"));
  EXPECT_EQ(of(9), set_of("-0"));
  EXPECT_EQ(of(10), set_of("\\"));
  EXPECT_EQ(of(11), set_of("'"));
  EXPECT_EQ(of(12), set_of("\t\n\v\f\r "));
  EXPECT_EQ(of(13), set_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_"));
  EXPECT_EQ(of(14), set_of("\\"));
  // An include is not followed; here it names its own context.
  EXPECT_EQ(of(15), full());
}
