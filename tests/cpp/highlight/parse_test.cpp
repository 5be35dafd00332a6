// Reading definitions: entities, the XML layer and grammar assembly.
#include "highlight/parse.hpp"

#include <gtest/gtest.h>

using namespace velorin::highlight;
using namespace velorin::highlight::parse;

namespace {

// A definition with one context holding the given rules, plus extras.
std::string definition(const std::string& rules, const std::string& context_attrs = "",
                       const std::string& general = "") {
  // The list "l" is there so that keyword rules in the tests have something to name. Extra context
  // attributes go after the fixed ones, inside the same tag.
  return "<language name=\"T\"><highlighting>"
         "<list name=\"l\"><item>a</item></list>"
         "<contexts><context name=\"c\" attribute=\"n\" " + context_attrs + ">" + rules +
         "</context></contexts></highlighting>" + general + "</language>";
}

// ASSERT macros need a void function, so a failed parse is recorded with its message and g is
// returned as it is.
std::shared_ptr<Grammar> parse_ok(const std::string& text) {
  ParseFailure f;
  auto g = parse_grammar(text, &f);
  EXPECT_TRUE(g) << f.message.value_or("(no message)");
  return g;
}

// Null unless the first context holds exactly one rule, which lets a caller ASSERT before reading
// it. The pointer reaches into the grammar and is valid only while g lives.
const Rule* only_rule(const std::shared_ptr<Grammar>& g) {
  if (!g || g->contexts.empty() || g->contexts[0].rules.size() != 1) return nullptr;
  return &g->contexts[0].rules[0];
}

}  // namespace

TEST(Parse, Entities) {
  // Declared inside a comment still counts; a later declaration replaces.
  EXPECT_EQ(expand_entities("<!-- <!ENTITY a \"1\"> <!ENTITY c 'C'> --><!ENTITY a '2'>&a;&c;&b;&a"),
            "<!-- <!ENTITY a \"1\"> <!ENTITY c 'C'> --><!ENTITY a '2'>2C&b;&a");
  // A self-referring entity grows once per pass, 16 passes, leaving one reference.
  std::string out = expand_entities("<!ENTITY e \"x&e;\">[&e;]");
  // Pass one turns &e; into x&e;, pass two into xx&e;, and so on. The cap on passes is what ends
  // this. Only the tail is compared.
  EXPECT_TRUE(out.ends_with("[" + std::string(16, 'x') + "&e;]")) << out;
  // Malformed declarations declare nothing.
  EXPECT_EQ(expand_entities("<!ENTITY \"v\"> <!ENTITY n v> &n;"), "<!ENTITY \"v\"> <!ENTITY n v> &n;");
}

TEST(Parse, UnescapeXml) {
  struct Case {
    const char* in;
    const char* out;
  };
  // References are decoded in one pass, so &amp;lt; becomes &lt; and not '<'. Numbers that are no
  // character, such as the surrogate D800 or anything above 10FFFF, stay as written, as do names
  // outside the five of XML. Decimal 960 is U+03C0, which is CF 80 in UTF-8.
  const Case cases[] = {
      {"&amp;lt;", "&lt;"}, {"&#65;", "A"},          {"&#x41;", "A"},        {"&#+65;", "A"},
      {"&#xD800;", "&#xD800;"}, {"&nbsp;", "&nbsp;"}, {"a & b", "a & b"},     {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#960;", "\xCF\x80"},  {"&#x110000;", "&#x110000;"}, {"&;", "&;"},   {"no refs", "no refs"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescape_xml(c.in), c.out) << c.in;
}

TEST(Parse, XmlLayer) {
  // The quoted entity value holds "]>" and the comment holds a lone quote. Neither may end the
  // DOCTYPE or open a string, or the language element after it would be lost.
  auto g = parse_ok("<?xml version=\"1.0\"?><!DOCTYPE language [<!ENTITY x \"]>\"> <!-- ' -->]>" +
                    definition("") + "<!-- tail -->");
  EXPECT_EQ(g->name, "T");
  g = parse_ok("<language name=\"T\"><highlighting><list name=\"l\">"
               "<item>&lt;=</item><item>&#960;</item><item>\n  spaced\t</item><item><![CDATA[<&>]]></item>"
               "<item>&unknown;</item></list></highlighting></language>");
  // Item text is decoded and trimmed at both ends, CDATA is taken literally, and an unknown
  // reference stays in the text instead of failing the parse.
  EXPECT_EQ(g->lists["l"], (std::vector<std::string>{"<=", "\xCF\x80", "spaced", "<&>", "&unknown;"}));

  // Failures: with the reader's message, or without one when there is no
  // language element.
  struct Case {
    std::string text;
    bool has_message;
  };
  // A bare '&' is an error in element text, though it is accepted in an attribute value further
  // down.
  const Case failures[] = {
      {definition("<item>a & b</item>"), true},
      {"<language name=\"T\"><a></b></language>", true},
      {"</x><language/>", true},
      {"<language name=\"T\"><!-- open", true},
      {"<other/>", false},
      {"<language name=\"T\"><highlighting>", false},  // never closed, so lost
      {"", false},
  };
  for (const auto& c : failures) {
    ParseFailure f;
    EXPECT_FALSE(parse_grammar(c.text, &f)) << c.text;
    EXPECT_EQ(f.message.has_value(), c.has_message) << c.text;
  }
  // A bare '&' in an attribute value goes through; a repeated attribute
  // keeps its first value; a malformed one is dropped.
  g = parse_ok(definition("<StringDetect String=\"a & b\" String=\"x\" attribute=oops/>"));
  // only_rule gives null for any other number of rules, so this has to stop the test before the
  // pointer is used.
  ASSERT_TRUE(only_rule(g));
  EXPECT_EQ(only_rule(g)->text, "a & b");
  // The unquoted attribute=oops is left out without taking the rule or its other attributes with
  // it.
  EXPECT_FALSE(only_rule(g)->attribute);
}

TEST(Parse, RuleElements) {
  struct Case {
    const char* xml;
    bool yields_rule;
  };
  // The character attributes are required and may not be empty, otherwise the element gives no
  // rule. Detect2Char has both of its characters and still yields nothing, because the known name
  // is Detect2Chars. AnyChar gets by without its String, and LineContinue with an empty char.
  const Case cases[] = {
      {"<DetectChar/>", false},
      {"<DetectChar char=\"\"/>", false},
      {"<Detect2Chars char=\"a\"/>", false},
      {"<RangeDetect char=\"a\" char1=\"\"/>", false},
      {"<Detect2Char char=\"a\" char1=\"b\"/>", false},
      {"<AnyChar/>", true},
      {"<Int/>", true},
      {"<LineContinue char=\"\"/>", true},
  };
  for (const auto& c : cases) {
    auto g = parse_ok(definition(c.xml));
    EXPECT_EQ(g->contexts[0].rules.size(), c.yields_rule ? 1u : 0u) << c.xml;
  }

  auto g = parse_ok(definition(
      "<DetectChar char=\"ab\" column=\"+3\"/>"
      "<Detect2Char char=\"a\" char1=\"b\"><DetectChar char=\"x\"/></Detect2Char>"
      "<LineContinue/>"
      "<RegExpr String=\"a+\" insensitive=\"TRUE\" minimal=\"1\" column=\" 3\" lookAhead=\"true\" "
      "  firstNonSpace=\"1\" dynamic=\"true\" context=\"#pop#pop!Bar\" attribute=\"A\">"
      "  <DetectChar char=\"b\" column=\"-1\"/><Bogus/></RegExpr>"
      "<IncludeRules context=\"##Doxygen\" includeAttrib=\"true\"/>"
      "<IncludeRules context=\"Ctx##Doxygen\"/>"
      "<IncludeRules context=\"Local\"/>"
      "<keyword String=\"l\" insensitive=\"true\"/>"));
  const auto& rules = g->contexts[0].rules;
  // Eight elements were given. The unknown Detect2Char vanishes together with its child, so
  // LineContinue moves up to index 1.
  ASSERT_EQ(rules.size(), 7u);
  // Only the first character of "ab" is kept.
  EXPECT_EQ(rules[0].ch, U'a');
  EXPECT_EQ(rules[0].column, 3u);
  EXPECT_EQ(rules[1].kind, RuleKind::LineContinue);
  // With no char attribute, LineContinue falls back to the backslash.
  EXPECT_EQ(rules[1].ch, U'\\');
  const Rule& re = rules[2];
  EXPECT_EQ(re.kind, RuleKind::RegExpr);
  // Flags accept "1" and "true" in any letter case, as "TRUE" shows.
  EXPECT_TRUE(re.insensitive && re.minimal && re.look_ahead && re.first_non_space && re.dynamic);
  // The column is read strictly: "+3" above gave 3, but " 3" with its leading space counts as no
  // column at all.
  EXPECT_FALSE(re.column);
  // "#pop#pop!Bar" leaves two contexts and then enters Bar, so both the pop count and the target
  // are set.
  EXPECT_EQ(re.context.pops, 2u);
  ASSERT_TRUE(re.context.target);
  EXPECT_FALSE(re.context.target->foreign);
  EXPECT_EQ(re.context.target->name, "Bar");
  EXPECT_EQ(re.attribute, "A");
  // The unknown Bogus child is dropped while its sibling stays.
  ASSERT_EQ(re.children.size(), 1u);
  // A negative column is treated like a missing one.
  EXPECT_FALSE(re.children[0].column);
  EXPECT_TRUE(rules[3].target.foreign);
  EXPECT_EQ(rules[3].target.language, "Doxygen");
  // "##Doxygen" names a language without a context, so the context is unset, not empty;
  // "Ctx##Doxygen" in the next rule fills both.
  EXPECT_FALSE(rules[3].target.context);
  EXPECT_TRUE(rules[3].include_attrib);
  EXPECT_EQ(rules[4].target.context, "Ctx");
  EXPECT_EQ(rules[5].target.name, "Local");
  EXPECT_FALSE(rules[6].insensitive);  // only three kinds keep it
  EXPECT_EQ(rules[6].text, "l");
}

TEST(Parse, ContextSwitches) {
  struct Case {
    const char* text;
    std::uint32_t pops;
    const char* target;  // "" for none; "lang|ctx" for foreign
  };
  // Each leading #pop adds one to pops, and what is left, with or without a '!', is the target.
  // "#pop!#stay" therefore pops once and enters nothing, and "A##B" reads as context A of language
  // B.
  const Case cases[] = {
      {"", 0, ""},          {"#stay", 0, ""},          {" #pop#pop ", 2, ""},
      {"#pop!Comment", 1, "Comment"}, {"Comment", 0, "Comment"}, {"!Comment", 0, "Comment"},
      {"#pop##Doxygen", 1, "Doxygen|"}, {"#pop#pop!Bar", 2, "Bar"}, {"#pop!#stay", 1, ""},
      {"A##B", 0, "B|A"},
  };
  for (const auto& c : cases) {
    ContextSwitch s = ContextSwitch::parse(c.text);
    EXPECT_EQ(s.pops, c.pops) << c.text;
    std::string t;
    // Foreign targets are flattened to language, bar, context so that one string covers every
    // case; "Doxygen|" is a language with no context given.
    if (s.target) t = s.target->foreign ? s.target->language + "|" + s.target->context.value_or("") : s.target->name;
    EXPECT_EQ(t, c.target) << c.text;
  }
}

TEST(Parse, ContextAttributes) {
  // There is no fallthrough attribute here: naming a fallthroughContext is enough to switch it on.
  auto g = parse_ok(definition("", "lineEmptyContext=\"#stay\" fallthroughContext=\"Foo\" dynamic=\"1\""));
  const Context& c = g->contexts[0];
  EXPECT_TRUE(c.line_empty_context);
  // An explicit "#stay" is a value of its own, distinct from the unset line_empty_context checked
  // further down.
  EXPECT_TRUE(c.line_empty_context->is_stay());
  EXPECT_TRUE(c.fallthrough);
  EXPECT_TRUE(c.dynamic);
  EXPECT_TRUE(c.line_end_context.is_stay());

  g = parse_ok(definition("", "fallthrough=\"true\""));
  EXPECT_FALSE(g->contexts[0].line_empty_context);
  // The reverse case: the flag alone turns fallthrough on, and the context it leads to defaults to
  // staying.
  EXPECT_TRUE(g->contexts[0].fallthrough);
  EXPECT_TRUE(g->contexts[0].fallthrough_context.is_stay());
}

TEST(Parse, LanguageAndKeywordSettings) {
  auto g = parse_ok("<language name=\"N\" section=\"S\" extensions=\"*.a; *.b;;\" priority=\"-5\" hidden=\" true\">"
                    "<highlighting><list name=\"k\"><item>x</item><include>other</include>"
                    "<include>k2##Lang</include></list><list name=\"k\"><item>y</item></list>"
                    "<itemDatas><itemData name=\"n\" defStyleNum=\"dsKeyword\"/>"
                    "<itemData name=\"n\" defStyleNum=\"dsString\"/></itemDatas></highlighting></language>");
  EXPECT_EQ(g->section, "S");
  // The string is split at ';', each part is trimmed, and the empty parts from ";;" are dropped.
  EXPECT_EQ(g->extensions, (std::vector<std::string>{"*.a", "*.b"}));
  EXPECT_EQ(g->priority, -5);
  EXPECT_TRUE(g->hidden);
  EXPECT_EQ(g->lists["k"], std::vector<std::string>{"y"});  // a later list replaces
  // The first list "k" was replaced, yet the includes it declared are still recorded.
  ASSERT_EQ(g->keyword_includes.size(), 2u);
  // An include without "##" refers to the definition's own language, here N.
  EXPECT_EQ(g->keyword_includes[0].target_language, "N");
  EXPECT_EQ(g->keyword_includes[0].target_list, "other");
  EXPECT_EQ(g->keyword_includes[1].target_language, "Lang");
  EXPECT_EQ(g->keyword_includes[1].target_list, "k2");
  // Two itemData share the name "n", and the later dsString wins. A name without any entry falls
  // back to Normal.
  EXPECT_EQ(g->kind_for("n"), TokenKind::String);
  EXPECT_EQ(g->kind_for("missing"), TokenKind::Normal);
  EXPECT_TRUE(g->keywords.case_sensitive);

  // The value is trimmed and compared without regard to case. Only "true" and "1" turn it on;
  // "yes" counts as false.
  for (auto [value, sensitive] : std::vector<std::pair<const char*, bool>>{
           {"0", false}, {"false", false}, {"yes", false}, {" TRUE ", true}, {"1", true}}) {
    g = parse_ok(definition("", "", std::string("<general><keywords casesensitive=\"") + value + "\"/></general>"));
    EXPECT_EQ(g->keywords.case_sensitive, sensitive) << value;
  }
  g = parse_ok(definition("", "",
                          "<general><keywords weakDeliminator=\".@\" additionalDeliminator=\"#@\xC3\xA9\"/></general>"));
  const KeywordSettings& k = g->keywords;
  // weakDeliminator takes characters out of the delimiter set and additionalDeliminator puts them
  // in, non-ASCII ones too.
  EXPECT_FALSE(k.is_delimiter('.'));
  EXPECT_TRUE(k.is_delimiter('#'));
  EXPECT_FALSE(k.is_delimiter('@'));  // listed in both: a word character
  EXPECT_TRUE(k.is_delimiter(U'\u00e9'));
  EXPECT_TRUE(k.is_delimiter(' '));
  EXPECT_FALSE(k.is_delimiter('_'));
  EXPECT_FALSE(k.is_delimiter('\r'));
  EXPECT_FALSE(k.is_delimiter('$'));
}
