/*
 * Tests how field instructions are split into tokens and what is read from them. The tokens lead
 * to a keyword with its arguments, and from these come a link target or, for a macro button, the
 * text it shows. A field that offers neither yields nullopt, which differs from an empty target
 * such as "#".
 */
#include <gtest/gtest.h>

#include "readers/common/field_instructions.hpp"

namespace fields = velorin::readers::field_instructions;

TEST(FieldInstructions, Tokens) {
  using V = std::vector<std::string>;
  // A quote ends its token even with no blank after it, and \" inside quotes gives a plain quote.
  EXPECT_EQ(fields::tokens(R"( HYPERLINK  "a b"\l"c\"d" \o)"), (V{"HYPERLINK", "a b", "\\l", "c\"d", "\\o"}));
  // A no-break space separates tokens, "" counts as an empty token, and an unclosed quote runs to
  // the end.
  EXPECT_EQ(fields::tokens("SEQ\u00A0Figure \"\" \"open"), (V{"SEQ", "Figure", "", "open"}));
  EXPECT_EQ(fields::tokens(" \t "), V{});
  auto f = fields::parse("pageref x \\h");
  EXPECT_EQ(f.keyword, "PAGEREF");
  EXPECT_EQ(f.rest, (V{"x", "\\h"}));
}

TEST(FieldInstructions, LinkTargets) {
  struct Case {
    std::string_view instruction;
    std::optional<std::string> target;
  };
  // The switch \l is case-sensitive, so after \L the string is the target itself, and a final \l
  // without argument discards the earlier "a". PAGEREF does accept \H.
  const Case cases[] = {
      {R"(HYPERLINK "x.html")", "x.html"},
      {R"( hyperlink "x.html" )", "x.html"},
      {R"(HYPERLINK \l "sec2")", "#sec2"},
      {R"(HYPERLINK "x.html" \l "sec2")", "x.html#sec2"},
      {R"(HYPERLINK "x.html" \o "tip")", "x.html"},
      {R"(HYPERLINK \o "tip" "x.html")", "x.html"},
      {R"(HYPERLINK "x.html" \l "a" \l)", "x.html"},
      {R"(HYPERLINK \L "x.html")", "x.html"},
      {R"(HYPERLINK "a\"b")", "a\"b"},
      {R"(HYPERLINK "a\\b\c)", "a\\b\\c"},
      {R"(HYPERLINK"q.html")", "q.html"},
      {"HYPERLINK", std::nullopt},
      {R"(HYPERLINK \o "tip")", std::nullopt},
      {R"(REF _Ref123 \h)", "#_Ref123"},
      {R"(PAGEREF \H "" \p)", "#"},
      {R"(REF _Ref123)", std::nullopt},
      {R"(REF \h \p)", std::nullopt},
      {"PAGE", std::nullopt},
      {R"(TOC \o "1-3" \h)", std::nullopt},
      {"", std::nullopt},
      // As RTF brings them: a quoted path keeps its backslashes.
      {R"(HYPERLINK "#\addinfo" )", "#\\addinfo"},
      {R"(HYPERLINK \l "a\b" \o "t")", "#a\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(fields::link_target(c.instruction), c.target) << c.instruction;
}

TEST(FieldInstructions, MacroButtonText) {
  EXPECT_EQ(fields::macro_button_text("MACROBUTTON None Click here"), "Click here");
  // Blanks around the text go, those within it stay.
  EXPECT_EQ(fields::macro_button_text(" macrobutton  X   spaced  text "), "spaced  text");
  EXPECT_EQ(fields::macro_button_text("MACROBUTTON NoName"), std::nullopt);
  EXPECT_EQ(fields::macro_button_text("MACROBUTTONS a b"), std::nullopt);
  EXPECT_EQ(fields::macro_button_text("HYPERLINK a b"), std::nullopt);
}
