/*
 * Checks the two heading-identifier rules and the flattening of inline trees, each against fixed
 * expected values. The identifier tables run every input through both rules side by side, so a row
 * shows where they part. The flattening tests cover the string form, the list form and the variant
 * that appends to a list the caller already holds.
 */
#include "ast/plain.hpp"

#include <gtest/gtest.h>

using namespace velorin::ast;

TEST(Slug, BothRules) {
  struct Case {
    const char* in;
    const char* slug;
    const char* gfm;
  };
  // For "2.1 Scope" the first rule drops all before the first letter, giving "scope", while the
  // second loses only the dot, giving "21-scope". In "Salt & Pepper!" the ampersand goes and
  // leaves two spaces: one dash by the first rule, two by the second. Literals such as "\xA0" "b"
  // are split because a hex escape would take the b as another digit.
  const Case cases[] = {
      {"Hello World", "hello-world", "hello-world"},
      {"Hello  World", "hello-world", "hello--world"},
      {"  Leading and trailing  ", "leading-and-trailing", "--leading-and-trailing--"},
      {"1. Introduction", "introduction", "1-introduction"},
      {"2.1 Scope", "scope", "21-scope"},
      {"Section 2.1", "section-2.1", "section-21"},
      {"Salt & Pepper!", "salt-pepper", "salt--pepper"},
      {"a_b-c.d", "a_b-c.d", "a_b-cd"},
      {"_private", "private", "_private"},
      {"-x-", "x-", "-x-"},
      {"123", "", "123"},
      {"What's new?", "whats-new", "whats-new"},
      {"Tab\there", "tab-here", "tab-here"},
      {"a\xC2\xA0" "b", "a-b", "a-b"},
      {"a\xE2\x80\x8B" "b", "ab", "ab"},                    // zero width space
      {"Hello\xE2\x80\x94World", "helloworld", "helloworld"},  // em dash
      {"x\xC2\xB2", "x\xC2\xB2", "x\xC2\xB2"},
      {"\xC4\xB0stanbul", "istanbul", "i\xCC\x87stanbul"},
      {"e\xCC\x81t\xC3\xA9", "et\xC3\xA9", "e\xCC\x81t\xC3\xA9"},
      {"\xF0\x9F\x8E\x89 Party", "party", "-party"},
      {"", "", ""},
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x83", "\xCF\x83\xCF\x83"},  // no final sigma
  };
  for (const auto& c : cases) {
    EXPECT_EQ(slug(c.in), c.slug) << c.in;
    EXPECT_EQ(slug_gfm(c.in), c.gfm) << c.in;
  }
}

TEST(PlainText, Flattening) {
  Target t{"u", "t"};
  struct Case {
    Inlines in;
    const char* out;
  };
  // Notes, raw inlines and images yield nothing, and a citation yields its content but not the
  // prefix "pre".
  const Case cases[] = {
      {{Inline::str("a"), Inline::space(), Inline::str("b")}, "a b"},
      {{Inline::str("x"), Inline::line_break(), Inline::str("y")}, "x y"},
      {{Inline::space(), Inline::soft_break()}, "  "},
      {{Inline::quoted(QuoteType::DoubleQuote, {Inline::str("hi")})}, "hi"},
      {{Inline::note({Block::para({Inline::str("n")})}), Inline::raw_inline("html", "<b>"),
        Inline::image({}, {}, t)},
       ""},
      {{Inline::code({}, "f()"), Inline::math(MathType::DisplayMath, "x^2"),
        Inline::link({}, {Inline::emph({Inline::str("l")})}, t),
        Inline::cite({Citation{"k", {Inline::str("pre")}, {}, CitationMode::NormalCitation, 0, 0}}, {Inline::str("@k")})},
       "f()x^2l@k"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_plain_text(c.in), c.out);
}

TEST(PlainText, Inlines) {
  EXPECT_EQ(to_plain_inlines({Inline::emph({Inline::str("a"), Inline::space(), Inline::str("b")})}),
            (Inlines{Inline::str("a"), Inline::str(" "), Inline::str("b")}));
  // Quoted survives as a node with its content flattened, unlike Strong, which dissolves into its
  // parent's list.
  EXPECT_EQ(to_plain_inlines({Inline::quoted(QuoteType::SingleQuote,
                                             {Inline::strong({Inline::str("x")}), Inline::code({}, "c")}),
                              Inline::note({}), Inline::str("y")}),
            (Inlines{Inline::quoted(QuoteType::SingleQuote, {Inline::str("x"), Inline::str("c")}),
                     Inline::str("y")}));
  Inlines out{Inline::str("kept")};
  push_plain_inlines({Inline::span({}, {Inline::math(MathType::InlineMath, "m")})}, out);
  EXPECT_EQ(out, (Inlines{Inline::str("kept"), Inline::str("m")}));
}
