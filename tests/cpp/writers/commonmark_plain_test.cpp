/*
 * Checks the small text helpers of the CommonMark, plain and markdown writers directly on strings,
 * without building a document. The escaping and YAML tables feed one helper many inputs and print
 * the failing input, while the other tests compare single calls. The YAML push helpers append to a
 * string the caller owns, so the literal test clears it between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "writers/commonmark/commonmark.hpp"
#include "writers/markdown/yaml.hpp"
#include "writers/plain/plain.hpp"

using namespace velorin::writers;

// List and fence markers count only at a line start: "+" gains a backslash there and stays bare
// elsewhere. Digit counts matter, since a CommonMark list number has at most nine: "123456789." is
// escaped and the ten-digit form is not. An underscore between word characters is left alone, and
// "&foo;" stays because it names no known entity.
TEST(CommonmarkEscape, LineStartAndEverywhere) {
  // (text, at line start, escaped)
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"#", false, "\\#"},          {"a#", false, "a#"},         {"+", false, "+"},
      {"1.", false, "1."},          {"(1)", false, "(1)"},       {"+", true, "\\+"},
      {"-", true, "\\-"},           {"- a", true, "\\- a"},      {"+\tx", true, "\\+\tx"},
      {"-a", true, "-a"},           {"---", true, "---"},        {"==", true, "=="},
      {"~~~x", true, "\\~~~x"},     {"~~", true, "~~"},          {"123456789.", true, "123456789\\."},
      {"1234567890.", true, "1234567890."}, {"1.5", true, "1.5"}, {"1.x", true, "1.x"},
      {"1) a", true, "1\\) a"},     {"(12345678)", true, "\\(12345678\\)"},
      {"(123456789)", true, "(123456789)"}, {"(a)", true, "(a)"},
      {"a_b", false, "a_b"},        {"_a", false, "\\_a"},       {"a_", false, "a\\_"},
      {"\u00e9_\u00e9", false, "\u00e9_\u00e9"}, {"![x", false, "\\![x"}, {"[x]", false, "\\[x\\]"},
      {"a!", false, "a!"},          {"&amp;", false, "\\&amp;"}, {"&AMP;", false, "\\&AMP;"},
      {"&foo;", false, "&foo;"},    {"&#;", false, "&#;"},       {"&#12", false, "&#12"},
      {"&#x1F;", false, "\\&#x1F;"}, {"a\\b", false, "a\\b"},    {"a\\", false, "a\\\\"},
      {"\\*", false, "\\\\\\*"},    {"<a> `c`", false, "\\<a\\> \\`c\\`"},
  };
  for (const auto& [text, start, expected] : cases)
    EXPECT_EQ(commonmark::escape_str(text, start), expected) << text << " " << start;
}

// Three or more dashes form a rule anywhere, but "--" or "=" matter only under text, where they
// would turn it into a heading. Other characters after the run, as in "= a", end the danger.
TEST(CommonmarkEscape, LineStartRuns) {
  // (text of the line up to its first break, right under a line of text, escaped)
  const std::vector<std::tuple<std::string, bool, bool>> cases = {
      {"---", false, true}, {"-- -", false, true}, {"- -\t-", false, true}, {"--", false, false},
      {"===", false, false}, {"--", true, true},  {"==", true, true},        {"= ", true, true},
      {"=", true, true},    {"= a", true, false}, {"=x", true, false},      {"--- 2.1", false, false},
      {"-=", true, false},  {"", true, false},    {"x", true, false},
  };
  for (const auto& [text, under, escaped] : cases)
    EXPECT_EQ(commonmark::line_start_run(text, under), escaped) << text << " " << under;
}

TEST(CommonmarkEscape, TitleAndCollapse) {
  EXPECT_EQ(commonmark::title_attr(""), "");
  // The quote becomes an entity, so it cannot close the attribute early.
  EXPECT_EQ(commonmark::title_attr("a\"b"), " title=\"a&quot;b\"");
  EXPECT_EQ(commonmark::collapse_html_block("<p>\n"), "<p>");
  EXPECT_EQ(commonmark::collapse_html_block("a\n\n"), "a\n&#10;");
  // A blank line would end the HTML block, so every second newline of a run is written as a
  // character reference. Three newlines give newline, reference, newline.
  EXPECT_EQ(commonmark::collapse_html_block("a\n\n\nb"), "a\n&#10;\nb");
  EXPECT_EQ(commonmark::collapse_html_block("a\n\n\n\nb"), "a\n&#10;\n&#10;b");
}

TEST(PlainScripts, MapScript) {
  EXPECT_EQ(plain::map_script("2", false), "\u00b2");
  EXPECT_EQ(plain::map_script("(-10) =+", false), "\u207d\u207b\u00b9\u2070\u207e \u207c\u207a");
  EXPECT_EQ(plain::map_script("\u2212", false), "\u207b");
  EXPECT_EQ(plain::map_script("2\u00a03", true), "\u2082\u00a0\u2083");
  // The flag selects subscripts. One character without a counterpart makes the whole result empty.
  EXPECT_FALSE(plain::map_script("\u2212", true));
  EXPECT_FALSE(plain::map_script("a", false));
}

TEST(YamlScalar, Quoting) {
  using markdown::yaml::yaml_inline_scalar;
  // These read back as strings without quotes: "1.2.3" is no number, and the "#" in "x#y" follows
  // no space.
  for (const char* t : {"plain words", "a-b", "y2", "1.2.3", "x#y", "\\~"})
    EXPECT_EQ(yaml_inline_scalar(t), t) << t;
  // Left bare, these would be read as syntax, booleans, null or numbers.
  for (const char* t : {"", " a", "a ", "a:b", "a #b", "-a", "?", ",", "[", "]", "{", "}", "#", "&", "*",
                        "!", "|", ">", "'", "\"", "%", "@", "`", "Yes", "NULL", "off", "y", "N", "~",
                        "12", "1.10", "-3", "0x1F", "1e3"})
    EXPECT_EQ(yaml_inline_scalar(t).front(), '"') << t;
  EXPECT_EQ(yaml_inline_scalar("say \"hi\" \\o/:"), "\"say \\\"hi\\\" \\\\o/:\"");
}

TEST(YamlScalar, Literal) {
  std::string out;
  // The text sits two columns past the prefix, CRLF becomes a plain newline, and the blank line
  // gets no indentation.
  markdown::yaml::push_yaml_literal(out, "  ", "a\r\n\nb\n");
  EXPECT_EQ(out, "    a\n\n    b\n");
  out.clear();
  markdown::yaml::push_yaml_literal(out, "", "");
  EXPECT_EQ(out, "");
  out.clear();
  // Text that starts with spaces needs the explicit "2", or a parser would take those spaces as
  // part of the indentation. The first line gets 2 + 4 = 6 spaces.
  markdown::yaml::push_yaml_scalar(out, "", "k", "    code\nx");
  EXPECT_EQ(out, "k: |2-\n      code\n  x\n");
  out.clear();
  markdown::yaml::push_yaml_scalar_item(out, "", "a\nb");
  EXPECT_EQ(out, "- |-\n    a\n    b\n");
}
