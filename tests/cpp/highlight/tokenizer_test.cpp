// Tokenizing with small hand-written definitions: the line loop, context
// switches and what each rule kind matches.
#include "highlight/highlighter.hpp"
#include "highlight/parse.hpp"
#include "highlight/registry.hpp"
#include "highlight/tokenizer.hpp"

#include <gtest/gtest.h>

using namespace velorin::highlight;

namespace {

// Item data shared by the test definitions.
const char* kItems =
    "<itemDatas><itemData name=\"n\" defStyleNum=\"dsNormal\"/><itemData name=\"kw\" defStyleNum=\"dsKeyword\"/>"
    "<itemData name=\"st\" defStyleNum=\"dsString\"/><itemData name=\"co\" defStyleNum=\"dsComment\"/></itemDatas>";

std::string definition(const std::string& contexts, const std::string& extra = "") {
  return "<language name=\"T\"><highlighting><list name=\"l\"><item>bar</item><item>Select</item></list>"
         "<contexts>" + contexts + "</contexts>" + kItems + "</highlighting>" + extra + "</language>";
}

// Tokens as text, with non-Normal ones marked "[class:text]"; lines on
// separate lines. "(none)" when the language is unknown.
std::string render(const std::optional<std::vector<TokenLine>>& lines) {
  if (!lines) return "(none)";
  std::string out;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (i) out += "\n";
    for (const Token& t : (*lines)[i]) {
      if (t.kind == TokenKind::Normal) out += t.text;
      else out += "[" + std::string(token_css_class(t.kind)) + ":" + t.text + "]";
    }
  }
  return out;
}

std::unique_ptr<Highlighter> highlighter_for(const std::string& xml) {
  auto reg = std::make_unique<Registry>();
  parse::ParseFailure f;
  auto g = parse::parse_grammar(xml, &f);
  EXPECT_TRUE(g) << f.message.value_or("no language");
  if (g) reg->add_grammar("t", g);
  return std::make_unique<Highlighter>(std::move(reg));
}

std::string run(const std::string& xml, std::string_view code) {
  return render(highlighter_for(xml)->highlight("t", code));
}

// One context (attribute n) with the given rules.
std::string one_context(const std::string& rules, const std::string& extra = "") {
  return definition("<context name=\"main\" attribute=\"n\">" + rules + "</context>", extra);
}

}  // namespace

TEST(Tokenizer, LinesAndDefaultTokens) {
  std::string plain = one_context("");
  struct Case {
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},     {"x", "x"}, {"x\n", "x"}, {"x\n\n", "x\n"}, {"\n", ""}, {"x\r\ny", "x\r\ny"},
      {"   ", "   "}, {"foo_bar \xC3\xA9" "a", "foo_bar \xC3\xA9" "a"},
  };
  auto hl = highlighter_for(plain);
  for (const auto& c : cases) EXPECT_EQ(render(hl->highlight("t", c.code)), c.expected) << c.code;
  auto lines = hl->highlight("t", "x\n\n");
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_TRUE((*lines)[1].empty());
  EXPECT_EQ((*hl->highlight("t", "x\r\ny"))[0][0].text, "x\r");
  EXPECT_EQ((*hl->highlight("t", "foo_bar"))[0].size(), 1u);  // default tokens merge
  EXPECT_EQ(render(hl->highlight("nope", "x")), "(none)");
  EXPECT_TRUE(hl->highlight("t", "")->empty());

  // Default words start with an ASCII letter or digit and run over letters
  // and numbers, so a keyword inside one is never seen.
  std::string kw = one_context("<keyword String=\"l\" attribute=\"kw\"/>");
  EXPECT_EQ(run(kw, "bar a\xC3\xA9" "1bar \xC3\xA9" "bar _bar"), "[kw:bar] a\xC3\xA9" "1bar \xC3\xA9" "bar _bar");
}

TEST(Tokenizer, LineEndAndLineBeginSwitches) {
  // Each '(' pushes a context whose line end pops it; the pops chain at the
  // end of one line.
  std::string nest = definition(
      "<context name=\"a\" attribute=\"n\"><DetectChar char=\"(\" context=\"b\"/></context>"
      "<context name=\"b\" attribute=\"kw\" lineEndContext=\"#pop\"><DetectChar char=\"(\" context=\"c\"/></context>"
      "<context name=\"c\" attribute=\"st\" lineEndContext=\"#pop\"><DetectChar char=\"(\" context=\"c\"/></context>");
  EXPECT_EQ(run(nest, "(x(y\nz"), "([kw:x(][st:y]\nz");

  // A line end that enters its own context does so once.
  std::string self = definition(
      "<context name=\"base\" attribute=\"n\"><DetectChar char=\"(\" context=\"a\" attribute=\"co\"/></context>"
      "<context name=\"a\" attribute=\"st\" lineEndContext=\"a\"><DetectChar char=\")\" context=\"#pop\" "
      "attribute=\"kw\"/></context>");
  EXPECT_EQ(run(self, "(\n))x"), "[co:(]\n[kw:))]x");

  // A line continuation keeps the context and the column.
  std::string cont = definition(
      "<context name=\"a\" attribute=\"n\"><DetectChar char=\"'\" context=\"s\" attribute=\"st\"/></context>"
      "<context name=\"s\" attribute=\"st\" lineEndContext=\"#pop\">"
      "<LineContinue attribute=\"kw\"/><DetectChar char=\"x\" column=\"0\" attribute=\"co\"/></context>");
  EXPECT_EQ(run(cont, "'a\\\nxb\nc"), "[st:'a][kw:\\]\n[st:xb]\nc");
  EXPECT_EQ(run(cont, "'a\nxb"), "[st:'a]\nxb");
  EXPECT_EQ(run(cont, "'a \\ \nb"), "[st:'a \\ ]\nb");

  // lineBeginContext pushes once per line, but not on an empty continued
  // line; on an empty line it comes before lineEmptyContext.
  std::string begin = definition(
      "<context name=\"a\" attribute=\"n\" lineBeginContext=\"b\" lineEmptyContext=\"#pop\"></context>"
      "<context name=\"b\" attribute=\"kw\" lineEndContext=\"#pop\"><LineContinue attribute=\"co\"/></context>");
  EXPECT_EQ(run(begin, "x\n\ny"), "[kw:x]\n\n[kw:y]");
  EXPECT_EQ(run(begin, "x\\\n\ny"), "[kw:x][co:\\]\n\n[kw:y]");

  // A pop on the bottom frame changes nothing.
  std::string pop = definition(
      "<context name=\"a\" attribute=\"n\" lineEndContext=\"#pop#pop\"><DetectChar char=\")\" context=\"#pop\" "
      "attribute=\"kw\"/></context>");
  EXPECT_EQ(run(pop, "))\n)"), "[kw:))]\n[kw:)]");
}

TEST(Tokenizer, FallthroughAndStepLimit) {
  std::string ft = definition(
      "<context name=\"a\" attribute=\"n\"><DetectChar char=\"{\" context=\"b\" attribute=\"kw\"/></context>"
      "<context name=\"b\" attribute=\"st\" fallthrough=\"true\"><DetectChar char=\"x\" attribute=\"co\"/></context>");
  EXPECT_EQ(run(ft, "{xxy{"), "[kw:{][co:xx]y[kw:{]");

  // Fallthrough on the bottom frame pops nothing: the line ends at the step
  // limit as one token, the later 'b' never seen by its rule.
  std::string stuck = definition(
      "<context name=\"a\" attribute=\"st\" fallthrough=\"true\"><DetectChar char=\"b\" attribute=\"kw\"/></context>");
  EXPECT_EQ(run(stuck, "ab\nb"), "[st:ab]\n[kw:b]");

  // Two contexts falling through into each other: the line ends at the step
  // limit with the context that is on top at that step (an even one here),
  // and the next line starts there.
  std::string cycle = definition(
      "<context name=\"base\" attribute=\"n\" fallthroughContext=\"term\">"
      "<DetectChar char=\"a\" attribute=\"kw\"/><DetectChar char=\"b\" attribute=\"kw\"/></context>"
      "<context name=\"term\" attribute=\"st\" fallthroughContext=\"#pop\">"
      "<DetectChar char=\"b\" attribute=\"co\"/></context>");
  EXPECT_EQ(run(cycle, "a!a\nb"), "[kw:a][st:!a]\n[co:b]");
  EXPECT_EQ(run(cycle, "!a\nb"), "!a\n[kw:b]");

  // A look-ahead rule matching the empty text with #stay never moves.
  std::string look = one_context("<RegExpr String=\"x*\" lookAhead=\"true\"/><DetectChar char=\"a\" attribute=\"kw\"/>");
  EXPECT_EQ(run(look, "ab"), "ab");

  // A look-ahead rule switches without consuming; the next context takes
  // the text.
  std::string ahead = definition(
      "<context name=\"a\" attribute=\"n\"><StringDetect String=\"a\" lookAhead=\"true\" context=\"s\"/></context>"
      "<context name=\"s\" attribute=\"n\"><DetectChar char=\"a\" attribute=\"st\" context=\"#pop\"/></context>");
  EXPECT_EQ(run(ahead, "a b a"), "[st:a] b [st:a]");
}

TEST(Tokenizer, RuleKinds) {
  struct Case {
    const char* rule;
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"<DetectChar char=\"x\" column=\"0\" attribute=\"kw\"/>", "xx", "[kw:x]x"},
      {"<DetectChar char=\"x\" firstNonSpace=\"true\" attribute=\"kw\"/>", "   xx", "   [kw:x]x"},
      {"<DetectChar char=\"\xC3\xA9\" attribute=\"kw\"/>", "a \xC3\xA9", "a [kw:\xC3\xA9]"},
      {"<Detect2Chars char=\"/\" char1=\"/\" attribute=\"kw\"/>", "a/b//", "a/b[kw://]"},
      {"<AnyChar String=\"+\xE2\x82\xAC\" attribute=\"kw\"/>", "1+\xE2\x82\xAC", "1[kw:+\xE2\x82\xAC]"},
      {"<StringDetect String=\"Ab\" insensitive=\"true\" attribute=\"kw\"/>", "aB x", "[kw:aB] x"},
      {"<StringDetect String=\"\xC3\x89t\xC3\xA9\" insensitive=\"true\" attribute=\"kw\"/>", "\xC3\xA9T\xC3\x89",
       "[kw:\xC3\xA9T\xC3\x89]"},
      {"<WordDetect String=\"if\" attribute=\"kw\"/>", "if x if", "[kw:if] x [kw:if]"},
      {"<WordDetect String=\"if\" attribute=\"kw\"/>", "aif ifa if1 if_", "aif ifa if1 if_"},
      {"<WordDetect String=\"-x\" attribute=\"kw\"/>", "a-x -x", "a[kw:-x] -x"},
      {"<Int attribute=\"kw\"/>", "0x1F 017 08 079 12ab", "[kw:0x1F] [kw:017] [kw:08] [kw:07]9 [kw:12]ab"},
      {"<Int attribute=\"kw\"/>", " -5 a-5", " -[kw:5] a[kw:-5]"},
      {"<Float attribute=\"kw\"/>", "a.5 .5 1.5", "a[kw:.5] .5 [kw:1.5]"},
      {"<HlCOct attribute=\"kw\"/>", "0 017", "0 [kw:017]"},
      {"<HlCHex attribute=\"kw\"/>", "0x 0xG 0xA", "0x 0xG [kw:0xA]"},
      {"<RangeDetect char=\"(\" char1=\")\" attribute=\"kw\"/>", "(a(b)c)", "[kw:(a(b)]c)"},
      {"<RangeDetect char=\"(\" char1=\")\" attribute=\"kw\"/>", "(ab", "(ab"},
      {"<DetectSpaces attribute=\"kw\"/>", "a\t b\vc", "a[kw:\t ]b\vc"},
      {"<DetectIdentifier attribute=\"kw\"/>", "_a1 9x \xC3\xA9", "[kw:_a1] 9x \xC3\xA9"},
      {"<LineContinue attribute=\"kw\"/>", "a\\", "a[kw:\\]"},
      {"<LineContinue char=\";\" attribute=\"kw\"/>", "a;b;", "a;b[kw:;]"},
      {"<keyword String=\"l\" attribute=\"kw\"/>", "foo.bar bar2 Bar", "foo.[kw:bar] bar2 Bar"},
      {"<keyword String=\"missing\" attribute=\"kw\"/>", "bar", "bar"},
      {"<RegExpr String=\"^#\" attribute=\"kw\"/>", "a#", "a[kw:#]"},
      {"<RegExpr String=\"\\bfoo\" attribute=\"kw\"/>", " foo afoo", " [kw:foo] afoo"},
      {"<RegExpr String=\"x*\" attribute=\"kw\"/>", "y xx", "y [kw:xx]"},
      {"<RegExpr String=\"a.*b\" attribute=\"kw\"/>", "aabxb", "[kw:aabxb]"},
      {"<RegExpr String=\"a.*b\" minimal=\"true\" attribute=\"kw\"/>", "aabxb", "[kw:aab]xb"},
      {"<RegExpr String=\"a.*?b\" minimal=\"true\" attribute=\"kw\"/>", "aabxb", "[kw:aabxb]"},
      {"<RegExpr String=\"AB\" insensitive=\"true\" attribute=\"kw\"/>", "ab", "[kw:ab]"},
      {"<RegExpr String=\"(?&lt;=a)b\" attribute=\"kw\"/>", "ab", "ab"},  // nothing before the position
      {"<RegExpr String=\"x$\" attribute=\"kw\"/>", "x x", "x [kw:x]"},
      {"<RegExpr String=\"(\" attribute=\"kw\"/><DetectChar char=\"(\" attribute=\"st\"/>", "(", "[st:(]"},
      // Over the backtracking limit: no match there, and the next rule is tried.
      {"<RegExpr String=\"(a|aa)*c\" attribute=\"kw\"/><RegExpr String=\"a+\" attribute=\"st\"/>",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa c", "[st:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa] [kw:c]"},
      {"<StringDetect String=\"a\" attribute=\"kw\"><DetectChar char=\"b\" attribute=\"st\"/></StringDetect>",
       "ab ac", "[kw:ab] [kw:a]c"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(one_context(c.rule), c.line), c.expected) << c.rule;

  std::string insensitive = one_context("<keyword String=\"l\" attribute=\"kw\"/>",
                                        "<general><keywords casesensitive=\"false\"/></general>");
  EXPECT_EQ(run(insensitive, "SELECT select Select BAR"), "[kw:SELECT] [kw:select] [kw:Select] [kw:BAR]");
}

TEST(Tokenizer, NumberAndEscapeGrammars) {
  using Fn = std::optional<std::size_t> (*)(std::string_view);
  struct Case {
    Fn fn;
    const char* text;
    int length;  // -1: no match
  };
  const Case cases[] = {
      {helpers::match_float, "1.5", 3},       {helpers::match_float, "1.", 2},
      {helpers::match_float, "1e5", 3},       {helpers::match_float, "1.5e+", 3},
      {helpers::match_float, "1.5e-3", 6},    {helpers::match_float, "123", -1},
      {helpers::match_float, "1.e5", -1},     {helpers::match_float, "1.5.3", -1},
      {helpers::match_float, "1e5.", -1},     {helpers::match_float, ".5", 2},
      {helpers::match_float, "-.", -1},       {helpers::match_float, "+2.0", 4},
      {helpers::match_octal, "0", -1},        {helpers::match_octal, "017", 3},
      {helpers::match_hex, "0x", -1},         {helpers::match_hex, "-0xfF", 5},
      {helpers::match_decimal, "-", -1},      {helpers::match_decimal, "42x", 2},
      {helpers::match_c_string_char, "\\n", 2},   {helpers::match_c_string_char, "\\0", 2},
      {helpers::match_c_string_char, "\\012", 4}, {helpers::match_c_string_char, "\\x41", 4},
      {helpers::match_c_string_char, "\\x", -1},  {helpers::match_c_string_char, "\\q", -1},
      {helpers::match_c_string_char, "\\", -1},   {helpers::match_c_char, "'a'", 3},
      {helpers::match_c_char, "'\\n'", 4},        {helpers::match_c_char, "''", -1},
      {helpers::match_c_char, "'\xC3\xA9'", 4},   {helpers::match_c_char, "'ab'", -1},
  };
  for (const auto& c : cases) {
    auto r = c.fn(c.text);
    EXPECT_EQ(r ? static_cast<int>(*r) : -1, c.length) << c.text;
  }
}

TEST(Tokenizer, DynamicRules) {
  std::vector<std::string> caps = {"x", "a.b"};
  EXPECT_EQ(helpers::substitute("%1+", caps, true), "a\\.b+");
  EXPECT_EQ(helpers::substitute("%1", caps, false), "a.b");
  EXPECT_EQ(helpers::substitute("%5x", caps, false), "x");
  EXPECT_EQ(helpers::substitute("ab%", caps, false), "ab%");
  EXPECT_EQ(helpers::substitute("%%1", caps, false), "%a.b");
  EXPECT_EQ(helpers::substitute("%0%z", caps, false), "x%z");

  // Raw strings closed by the same number of '#' that opened them.
  std::string raw = definition(
      "<context name=\"a\" attribute=\"n\"><RegExpr String=\"r(#*)&quot;\" attribute=\"st\" context=\"raw\"/></context>"
      "<context name=\"raw\" attribute=\"st\"><StringDetect String=\"&quot;%1\" dynamic=\"true\" attribute=\"kw\" "
      "context=\"#pop\"/></context>");
  EXPECT_EQ(run(raw, "r##\"a\"#b\"##c"), "[st:r##\"a\"#b][kw:\"##]c");

  // Dynamic characters and patterns; a missing capture makes DetectChar fail.
  std::string dyn = definition(
      "<context name=\"a\" attribute=\"n\"><RegExpr String=\"&lt;(.)(x?)\" attribute=\"st\" context=\"q\"/></context>"
      "<context name=\"q\" attribute=\"st\" lineEndContext=\"#pop\">"
      "<DetectChar char=\"2\" dynamic=\"true\" attribute=\"co\"/>"
      "<RegExpr String=\"%1%1\" dynamic=\"true\" attribute=\"co\"/>"
      "<DetectChar char=\"1\" dynamic=\"true\" attribute=\"kw\" context=\"#pop\"/></context>");
  EXPECT_EQ(run(dyn, "<.a..b.c"), "[st:<.a][co:..][st:b][kw:.]c");
  EXPECT_EQ(run(dyn, "<.xx.x"), "[st:<.x][co:x][kw:.]x");
}

TEST(Tokenizer, IncludedRules) {
  // include_attrib recolours only Normal tokens, with the including
  // context's attribute.
  std::string inc = definition(
      "<context name=\"a\" attribute=\"kw\"><IncludeRules context=\"inc\" includeAttrib=\"true\"/></context>"
      "<context name=\"inc\" attribute=\"n\"><DetectChar char=\"a\"/><DetectChar char=\"b\" attribute=\"st\"/>"
      "</context>");
  EXPECT_EQ(run(inc, "abc"), "[kw:a][st:b][kw:c]");
  std::string plain = definition(
      "<context name=\"a\" attribute=\"kw\"><IncludeRules context=\"inc\"/></context>"
      "<context name=\"inc\" attribute=\"st\"><DetectChar char=\"a\"/></context>");
  EXPECT_EQ(run(plain, "ab"), "[st:a][kw:b]");

  // Self-inclusion stops at the depth limit; unresolved includes and
  // switches do nothing.
  std::string self = definition(
      "<context name=\"a\" attribute=\"n\"><IncludeRules context=\"a\"/><IncludeRules context=\"nope\"/>"
      "<IncludeRules context=\"##NoSuchLanguage\"/><DetectChar char=\"x\" attribute=\"kw\" context=\"nope\"/>"
      "</context>");
  EXPECT_EQ(run(self, "a x a"), "a [kw:x] a");

  // A context that includes itself twice, with a rule that can start at the
  // byte but fails: every include fails in the end, in linear time.
  std::string twice = definition(
      "<context name=\"a\" attribute=\"n\"><IncludeRules context=\"a\"/><IncludeRules context=\"a\"/>"
      "<StringDetect String=\"ab\" attribute=\"kw\"/><IncludeRules context=\"b\"/></context>"
      "<context name=\"b\" attribute=\"st\"><DetectChar char=\"c\"/></context>");
  EXPECT_EQ(run(twice, "a c ab"), "a [st:c] [kw:ab]");

  // Switching into another language by reference.
  std::string foreign = definition(
      "<context name=\"a\" attribute=\"n\"><DetectChar char=\"@\" context=\"##Alerts\" attribute=\"kw\"/></context>");
  EXPECT_EQ(run(foreign, "@ TODO x"), "[kw:@] [al:TODO] x");
}

TEST(Tokenizer, BuiltinLanguagesEndToEnd) {
  Highlighter hl;
  EXPECT_TRUE(hl.is_known("rust"));
  EXPECT_FALSE(hl.is_known("cobol"));
  EXPECT_EQ(render(hl.highlight("rust", "fn main() {}")), "[kw:fn] main() [op:{}]");
  EXPECT_EQ(render(hl.highlight("Rust", "let x = 0x1F; // hi\n")), "[kw:let] x [op:=] [dv:0x1F][op:;] [co:// hi]");
  EXPECT_EQ(render(hl.highlight("notes.txt", "a")), "(none)");
  EXPECT_EQ(render(hl.highlight("default", "a b")), "a b");
}

TEST(Tokenizer, KeywordListIncludes) {
  // Lists include each other (a cycle) and a list of another language; the
  // asking grammar's case-insensitivity applies to every included word.
  auto g = parse::parse_grammar(
      "<language name=\"T\"><highlighting>"
      "<list name=\"l\"><item>bar</item><include>m</include><include>x##Other</include>"
      "<include>y##NoSuchLanguage</include></list>"
      "<list name=\"m\"><item>Moo</item><include>l</include></list>"
      "<contexts><context name=\"c\" attribute=\"n\"><keyword String=\"l\" attribute=\"kw\"/></context></contexts>" +
      std::string(kItems) + "</highlighting><general><keywords casesensitive=\"0\"/></general></language>");
  auto other = parse::parse_grammar(
      "<language name=\"Other\"><highlighting><list name=\"x\"><item>Zed</item></list></highlighting>"
      "<general><keywords casesensitive=\"1\"/></general></language>");
  ASSERT_TRUE(g && other);
  auto reg = std::make_unique<Registry>();
  reg->add_grammar("t", g);
  reg->add_grammar("other", other);
  Highlighter hl(std::move(reg));
  EXPECT_EQ(render(hl.highlight("t", "BAR moo zed ZED nope")), "[kw:BAR] [kw:moo] [kw:zed] [kw:ZED] nope");
}
