#include <gtest/gtest.h>

#include "core/media.hpp"
#include "readers/docx/blocks.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/helpers.hpp"

namespace docx = velorin::readers::docx;
namespace helpers = velorin::readers::docx::helpers;
namespace xml = velorin::readers::xml;
using velorin::ast::Block;

namespace {

xml::Element parse(std::string_view text) { return *xml::parse(text, docx::kXmlDepth); }

}  // namespace

TEST(DocxHelpers, FieldLinkTargets) {
  struct Case {
    std::string_view instruction;
    std::optional<std::string> target;
  };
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
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::field_link_target(c.instruction), c.target) << c.instruction;
}

TEST(DocxHelpers, NumbersNamesAndPaths) {
  EXPECT_EQ(helpers::parse_int(" 42 "), 42);
  EXPECT_EQ(helpers::parse_int("+7"), 7);
  EXPECT_EQ(helpers::parse_int("-2147483648"), INT32_MIN);
  for (auto bad : {"2147483648", "1.5", "", "-", "3a"}) EXPECT_EQ(helpers::parse_int(bad), std::nullopt) << bad;

  EXPECT_EQ(helpers::heading_level("heading 1"), 1);
  EXPECT_EQ(helpers::heading_level("heading  02"), 2);
  EXPECT_EQ(helpers::heading_level("heading +3"), 3);
  for (auto bad : {"heading 0", "heading 10", "heading1"}) EXPECT_EQ(helpers::heading_level(bad), std::nullopt);
  EXPECT_TRUE(helpers::is_builtin_style(""));
  EXPECT_TRUE(helpers::is_builtin_style("footnote reference"));
  EXPECT_FALSE(helpers::is_builtin_style("caption"));
  EXPECT_EQ(helpers::style_class("My Heading 2"), "My-Heading-2");

  EXPECT_EQ(helpers::normalize_part("styles.xml", "word/"), "word/styles.xml");
  EXPECT_EQ(helpers::normalize_part("././media/a.png", "word/"), "word/media/a.png");
  EXPECT_EQ(helpers::normalize_part("../../customXml/item1.xml", "word/"), "customXml/item1.xml");
  EXPECT_EQ(helpers::normalize_part("word/theme/theme1.xml", "word/"), "word/theme/theme1.xml");
  EXPECT_EQ(helpers::normalize_part("/word/styles.xml", "word/"), "word/styles.xml");
  EXPECT_EQ(helpers::normalize_part("http://x/y", "word/"), "http://x/y");

  EXPECT_EQ(helpers::parse_char_code("F0E0"), U'\uF0E0');
  EXPECT_EQ(helpers::parse_char_code("+0000f0e0"), U'\uF0E0');
  for (auto bad : {"D800", "110000", "100000000", "+", "12G"}) EXPECT_EQ(helpers::parse_char_code(bad), std::nullopt);
}

TEST(DocxHelpers, TogglesLevelsAndIndentation) {
  auto t = helpers::read_toggles(parse(R"(<rPr><b/><b val="0"/><u val="none"/><vertAlign val="superscript"/>
      <vertAlign val="subscript"/><caps/></rPr>)"));
  EXPECT_EQ(t.bold, false);
  EXPECT_EQ(t.underline, false);
  EXPECT_EQ(t.superscript, true);
  EXPECT_EQ(t.subscript, true);
  EXPECT_EQ(t.italic, std::nullopt);
  EXPECT_EQ(helpers::read_toggles(parse(R"(<rPr><vertAlign val="baseline"/></rPr>)")).superscript, false);

  using velorin::ast::ListNumberDelim;
  using velorin::ast::ListNumberStyle;
  auto level = [](std::string_view fmt, std::string_view text) {
    return helpers::read_level(parse("<lvl><numFmt val=\"" + std::string(fmt) + "\"/><lvlText val=\"" +
                                     std::string(text) + "\"/></lvl>"));
  };
  EXPECT_EQ(level("lowerRoman", "(%1)"), (docx::LevelDef{1, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens}));
  EXPECT_EQ(level("upperLetter", "%1)"), (docx::LevelDef{1, ListNumberStyle::UpperAlpha, ListNumberDelim::OneParen}));
  EXPECT_EQ(level("ordinal", "%1"), (docx::LevelDef{1, ListNumberStyle::DefaultStyle, ListNumberDelim::Period}));
  EXPECT_EQ(level("bullet", "x").style, std::nullopt);
  EXPECT_EQ(helpers::read_level(parse("<lvl><start val=\"x\"/></lvl>")).style, ListNumberStyle::Decimal);

  auto indent = [](std::string_view ind) {
    xml::Element ppr = parse("<pPr>" + std::string(ind) + "</pPr>");
    return helpers::net_left_indent(&ppr);
  };
  EXPECT_EQ(indent(R"(<ind left="720" hanging="720"/>)"), 0);
  EXPECT_EQ(indent(R"(<ind left="1440" hanging="360"/>)"), 1080);
  EXPECT_EQ(indent(R"(<ind start="500" left="x"/>)"), 0);
  EXPECT_EQ(indent(R"(<ind start="500"/>)"), 500);
  EXPECT_EQ(indent(R"(<ind left="-2147483648" hanging="1"/>)"), INT32_MIN);
  EXPECT_EQ(helpers::net_left_indent(nullptr), 0);
}

TEST(DocxStyles, ChainsStopAtThirtyThree) {
  std::map<std::string, std::string> pkg;
  velorin::core::media::MediaBag bag;
  docx::Converter c(pkg, bag, {});
  c.styles["a"] = docx::StyleDef{"A", "a", {}, {}, {}};
  c.styles["b"] = docx::StyleDef{"B", "a", {}, {}, {}};
  c.styles["c"] = docx::StyleDef{"C", "missing", {}, {}, {}};
  EXPECT_EQ(c.style_chain(c.styles["a"]).size(), 33u);
  EXPECT_EQ(c.style_chain(c.styles["b"]).size(), 33u);
  EXPECT_EQ(c.style_chain(c.styles["c"]).size(), 1u);
}

TEST(DocxBlocks, ListsStopNestingAtTheDepthCap) {
  docx::blocks::BlockSink sink;
  const int n = 300;
  for (int i = 0; i < n; ++i) sink.push_list({Block::plain({}), 1, i, std::nullopt});
  auto out = std::move(sink).finish();
  // 257 lists nest inside one another; the deeper items start a new list
  // at the top, which nests again.
  ASSERT_EQ(out.size(), 2u);
  int depth = 0;
  const Block* b = &out[0];
  while (true) {
    ++depth;
    const auto& items = b->as<Block::BulletList>().items;
    ASSERT_EQ(items.size(), 1u);
    if (items[0].size() < 2) break;
    b = &items[0][1];
  }
  EXPECT_EQ(depth, 257);
}
