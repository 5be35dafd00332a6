#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ast/unicode.hpp"
#include "writers/math/parse/lexer.hpp"

namespace {

using namespace velorin::writers::math;
namespace lexer = velorin::writers::math::parse::lexer;
using Kind = Token::Kind;

// "C(name)", "N(digits)", "'c'", "_", "^", "{", "}", "S", space separated.
std::string describe(const TokenList& list) {
  std::string out;
  for (const Token& t : list.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case Kind::Command: out += "C(" + std::string(list.text(t)) + ")"; break;
      case Kind::Number: out += "N(" + std::string(list.text(t)) + ")"; break;
      case Kind::Char: out += "'" + velorin::unicode::to_utf8(t.ch()) + "'"; break;
      case Kind::Sub: out += "_"; break;
      case Kind::Sup: out += "^"; break;
      case Kind::Open: out += "{"; break;
      case Kind::Close: out += "}"; break;
      case Kind::Space: out += "S"; break;
    }
  }
  return out;
}

std::string expand(const std::string& source) { return describe(lexer::expand_macros(lexer::tokenize(source))); }

struct Case {
  const char* source;
  const char* tokens;
};

class Tokenize : public ::testing::TestWithParam<Case> {};

TEST_P(Tokenize, Gives) { EXPECT_EQ(describe(lexer::tokenize(GetParam().source)), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokenize,
    ::testing::Values(Case{"", ""}, Case{"  ", "S"}, Case{"\\", "'\\'"}, Case{"\\\\", "C(\\)"}, Case{"\\ ", "C( )"},
                      // A backslash before a tab or a line end is the control space
                      Case{"\\\t", "C( )"}, Case{"\\\nx", "C( ) 'x'"}, Case{"\\\r\nx", "C( ) 'x'"},
                      Case{"\\\r", "C( )"},
                      Case{"\\alpha2", "C(alpha) N(2)"}, Case{"\\alpha\\Beta", "C(alpha) C(Beta)"},
                      Case{"\\1", "C(1)"}, Case{"\\é", "C(é)"}, Case{"x\\", "'x' '\\'"},
                      Case{".5", "N(.5)"}, Case{"..5", "'.' N(.5)"}, Case{"1.2.3", "N(1.2) N(.3)"},
                      Case{"3.", "N(3) '.'"}, Case{"x2", "'x' N(2)"}, Case{"12.34.5", "N(12.34) N(.5)"},
                      Case{"%~&#", "'%' '~' '&' '#'"}, Case{"x_i^{2}", "'x' _ 'i' ^ { N(2) }"},
                      Case{"a \t\n b", "'a' S 'b'"}, Case{"a\u00A0\u2003\u3000b", "'a' S 'b'"},
                      Case{"\u0663", "'\u0663'"}, Case{"\\\u00A0", "C(\u00A0)"},
                      Case{"x\xFFy", "'x' '\uFFFD' 'y'"}));

class Expand : public ::testing::TestWithParam<Case> {};

TEST_P(Expand, Gives) { EXPECT_EQ(expand(GetParam().source), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Expand,
    ::testing::Values(
        // No definition: the list is unchanged.
        Case{"\\f x", "C(f) S 'x'"},
        Case{"\\newcommand{\\R}{\\mathbb{R}} \\R", "S C(mathbb) { 'R' }"},
        Case{"\\newcommand\\f[2]{#1+#2}\\f a{bc}", "'a' '+' 'b' 'c'"},
        // A default value for an optional argument is no definition.
        Case{"\\newcommand\\f[2][x]{#1}", "C(newcommand) C(f) '[' N(2) ']' '[' 'x' ']' { '#' N(1) }"},
        Case{"\\newcommand\\f[2]{#3}\\f ab", "'#' N(3)"},
        Case{"\\newcommand\\f[1]{#12}\\f x", "'x' N(2)"},
        Case{"\\newcommand\\f[02]{#2#1}\\f xy", "'y' 'x'"},
        Case{"\\newcommand\\f[10]{x}", "C(newcommand) C(f) '[' N(10) ']' { 'x' }"},
        Case{"\\newcommand\\f[1.0]{x}", "C(newcommand) C(f) '[' N(1.0) ']' { 'x' }"},
        Case{"\\newcommand\\f [1] {<#1>}\\f x", "'<' 'x' '>'"},
        Case{"\\renewcommand{\\f}{y}\\f", "'y'"},
        Case{"\\newcommand{ \\f}{y}\\f", "C(newcommand) { S C(f) } { 'y' } C(f)"},
        Case{"\\newcommand\\f{", "C(newcommand) C(f) {"},
        Case{"\\newcommand", "C(newcommand)"},
        // Usable before its place; the last definition wins.
        Case{"\\f\\newcommand\\f{x}", "'x'"},
        Case{"\\f\\newcommand\\f{a}\\renewcommand\\f{b}\\f", "'b' 'b'"},
        // Arguments: a group without braces or any one token, a lone } too.
        Case{"\\newcommand\\f[1]{[#1]}\\f}", "'[' } ']'"},
        Case{"\\newcommand\\f[1]{[#1]}\\f{{a}}", "'[' { 'a' } ']'"},
        Case{"\\newcommand\\f[1]{[#1]}\\f\\g", "'[' C(g) ']'"},
        // Too few arguments, or an unclosed group: the use stays.
        Case{"\\newcommand\\f[2]{#1#2}\\f a", "C(f) S 'a'"},
        Case{"\\newcommand\\f[1]{#1}\\f{x", "C(f) { 'x'"},
        // Definitions inside a body define nothing when the body is used.
        Case{"\\newcommand\\a{\\newcommand\\b{x}}\\a\\b", "C(newcommand) C(b) { 'x' } C(b)"},
        // Macros using macros expand over further passes.
        Case{"\\newcommand\\a[1]{\\b{#1}#1}\\newcommand\\b[1]{(#1)}\\a x", "'(' 'x' ')' 'x'"}));

TEST(Expand, SelfReferenceStopsAtTheBudget) {
  auto list = lexer::expand_macros(lexer::tokenize("\\newcommand\\a{\\a x}\\a"));
  ASSERT_EQ(list.tokens.size(), 1 + 2 * lexer::kExpansionBudget);
  EXPECT_EQ(list.text(list.tokens[0]), "a");
  for (std::size_t i = 1; i < list.tokens.size(); i += 2) {
    EXPECT_EQ(list.tokens[i].kind, Kind::Space);
    EXPECT_TRUE(list.tokens[i + 1].is_char('x'));
  }
}

TEST(Expand, DoublingStopsWithinTheLimits) {
  // Every pass doubles the uses until the budget is spent.
  auto list = lexer::expand_macros(lexer::tokenize("\\newcommand\\a{\\a\\a}\\a"));
  EXPECT_LE(list.tokens.size(), 2 * lexer::kExpansionBudget);
  EXPECT_GE(list.tokens.size(), lexer::kExpansionBudget);
}

TEST(Expand, NoFurtherPassPastTheCeiling) {
  // The first pass makes 70,000 tokens holding uses of \b; no pass follows.
  std::string src = "\\newcommand\\a{" + std::string(69999, 'x') + "\\b}\\newcommand\\b{y}\\a";
  auto list = lexer::expand_macros(lexer::tokenize(src));
  ASSERT_EQ(list.tokens.size(), 70000u);
  EXPECT_EQ(list.tokens.back().kind, Kind::Command);
  // At the ceiling itself another pass runs.
  src = "\\newcommand\\a{" + std::string(65535, 'x') + "\\b}\\newcommand\\b{y}\\a";
  list = lexer::expand_macros(lexer::tokenize(src));
  ASSERT_EQ(list.tokens.size(), 65536u);
  EXPECT_TRUE(list.tokens.back().is_char('y'));
}

TEST(Expand, OnePassCannotMultiplyPastTheLimit) {
  // Fifty uses, each asking for five hundred copies of a thousand tokens:
  // the list may grow by sixteen times its own size and a little more.
  std::string src = "\\newcommand\\f[1]{";
  for (int i = 0; i < 500; ++i) src += "#1";
  src += "}";
  for (int i = 0; i < 50; ++i) src += "\\f{" + std::string(1000, 'x') + "}";
  const std::size_t before = lexer::tokenize(src).tokens.size();
  auto list = lexer::expand_macros(lexer::tokenize(src));
  EXPECT_LE(list.tokens.size(), before * (1 + lexer::kGrowthPerToken) + lexer::kGrowthAllowance);
  // The first use expands; those that would pass the limit stay.
  EXPECT_TRUE(list.tokens[0].is_char('x'));
  std::size_t left = 0;
  for (const Token& t : list.tokens) left += t.kind == Kind::Command;
  EXPECT_EQ(left, 49u);
}

TEST(Expand, NestedDoublingStaysBounded) {
  std::string src = "\\newcommand\\d[1]{#1#1}";
  for (int i = 0; i < 60; ++i) src += "\\d{";
  src += "x" + std::string(60, '}');
  auto list = lexer::expand_macros(lexer::tokenize(src));
  EXPECT_LE(list.tokens.size(), lexer::kListLimit + src.size());
}

TEST(Expand, WorstCaseFinishes) {
  // A self-referencing use behind 65,536 tokens: 4,096 passes over the list.
  std::string src = "\\newcommand\\a{\\a}" + std::string(65535, 'x') + "\\a";
  auto list = lexer::expand_macros(lexer::tokenize(src));
  ASSERT_EQ(list.tokens.size(), 65536u);
  EXPECT_EQ(list.text(list.tokens.back()), "a");
}

TEST(Expand, ManyUnclosedArgumentsStayLinear) {
  std::string src = "\\newcommand\\f[1]{#1}";
  for (int i = 0; i < 100000; ++i) src += "\\f{";
  auto list = lexer::expand_macros(lexer::tokenize(src));
  EXPECT_EQ(list.tokens.size(), 200000u);
}

TEST(ReadGroup, FindsTheMatchingClose) {
  auto list = lexer::tokenize("{a{b}c}d");
  std::size_t pos = 0;
  auto inner = lexer::read_group(list.tokens, pos);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->size(), 5u);
  EXPECT_EQ(pos, 7u);
  EXPECT_FALSE(lexer::read_group(list.tokens, pos));  // 'd' is no Open
  EXPECT_EQ(pos, 7u);

  auto open = lexer::tokenize("{a{b}");
  pos = 0;
  EXPECT_FALSE(lexer::read_group(open.tokens, pos));
  EXPECT_EQ(pos, 0u);
}

}  // namespace
