/*
 * Exercises the Word reader from the bottom up: number, style and path helpers, list and table
 * building, formulas turned into TeX, and last a zipped package read for its pictures. Most tests
 * feed a small XML fragment through the parse helper straight into one function and compare the
 * plain value that comes back. The list and table tests build their input structures by hand, and
 * the picture test goes through archive, relationships and media bag together. Malformed, missing
 * and out-of-range input is covered beside the normal cases, because the helpers answer it with an
 * empty or default result.
 */
#include <gtest/gtest.h>

#include "core/container/zip.hpp"
#include "core/media.hpp"
#include "readers/docx/blocks.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/docx.hpp"
#include "readers/docx/helpers.hpp"
#include "readers/docx/omml.hpp"
#include "readers/docx/tables.hpp"

namespace docx = velorin::readers::docx;
namespace helpers = velorin::readers::docx::helpers;
namespace xml = velorin::readers::xml;
using velorin::ast::Block;

namespace {

// Dereferences the parse result directly, so a fragment must be well formed and nest no deeper
// than kXmlDepth. The element is returned by value and can outlive the text it came from only as
// far as its own type allows.
xml::Element parse(std::string_view text) { return *xml::parse(text, docx::kXmlDepth); }

}  // namespace

TEST(DocxHelpers, NumbersNamesAndPaths) {
  EXPECT_EQ(helpers::parse_int(" 42 "), 42);
  EXPECT_EQ(helpers::parse_int("+7"), 7);
  EXPECT_EQ(helpers::parse_int("-2147483648"), INT32_MIN);
  // The range is that of a signed 32-bit integer: 2147483648 is one past the top and gives no
  // value instead of being clamped.
  for (auto bad : {"2147483648", "1.5", "", "-", "3a"}) EXPECT_EQ(helpers::parse_int(bad), std::nullopt) << bad;

  EXPECT_EQ(helpers::heading_level("heading 1"), 1);
  // The number may have extra spaces, leading zeros or a plus sign before it, but at least one
  // space must follow the word, and only levels 1 to 9 count.
  EXPECT_EQ(helpers::heading_level("heading  02"), 2);
  EXPECT_EQ(helpers::heading_level("heading +3"), 3);
  for (auto bad : {"heading 0", "heading 10", "heading1"}) EXPECT_EQ(helpers::heading_level(bad), std::nullopt);
  // An empty style name counts as built in.
  EXPECT_TRUE(helpers::is_builtin_style(""));
  EXPECT_TRUE(helpers::is_builtin_style("footnote reference"));
  EXPECT_FALSE(helpers::is_builtin_style("caption"));
  EXPECT_EQ(helpers::style_class("My Heading 2"), "My-Heading-2");

  EXPECT_EQ(helpers::normalize_part("styles.xml", "word/"), "word/styles.xml");
  EXPECT_EQ(helpers::normalize_part("././media/a.png", "word/"), "word/media/a.png");
  // The leading parent steps are dropped and the base folder is not added, so the part lands at
  // the package root.
  EXPECT_EQ(helpers::normalize_part("../../customXml/item1.xml", "word/"), "customXml/item1.xml");
  // A path that already begins with the base folder must not get it twice.
  EXPECT_EQ(helpers::normalize_part("word/theme/theme1.xml", "word/"), "word/theme/theme1.xml");
  EXPECT_EQ(helpers::normalize_part("/word/styles.xml", "word/"), "word/styles.xml");
  EXPECT_EQ(helpers::normalize_part("http://x/y", "word/"), "http://x/y");

  // Codes are read as hexadecimal.
  EXPECT_EQ(helpers::parse_char_code("F0E0"), U'\uF0E0');
  EXPECT_EQ(helpers::parse_char_code("+0000f0e0"), U'\uF0E0');
  // D800 is a surrogate, 110000 lies just past the last Unicode code point, and 100000000 needs
  // more than 32 bits. None of them is a character.
  for (auto bad : {"D800", "110000", "100000000", "+", "12G"}) EXPECT_EQ(helpers::parse_char_code(bad), std::nullopt);
}

TEST(DocxHelpers, TogglesLevelsAndIndentation) {
  auto t = helpers::read_toggles(parse(R"(<rPr><b/><b val="0"/><u val="none"/><vertAlign val="superscript"/>
      <vertAlign val="subscript"/><caps/></rPr>)"));
  // The later of two b elements wins, so the explicit 0 overrides the earlier bare toggle, which
  // would mean true.
  EXPECT_EQ(t.bold, false);
  EXPECT_EQ(t.underline, false);
  EXPECT_EQ(t.superscript, true);
  // Superscript and subscript are separate flags, and the second vertAlign does not clear what the
  // first one set.
  EXPECT_EQ(t.subscript, true);
  // An element that is absent leaves its toggle unset, which is different from false.
  EXPECT_EQ(t.italic, std::nullopt);
  // A baseline gives an explicit false here, not an unset value.
  EXPECT_EQ(helpers::read_toggles(parse(R"(<rPr><vertAlign val="baseline"/></rPr>)")).superscript, false);

  using velorin::ast::ListNumberDelim;
  using velorin::ast::ListNumberStyle;
  auto level = [](std::string_view fmt, std::string_view text) {
    return helpers::read_level(parse("<lvl><numFmt val=\"" + std::string(fmt) + "\"/><lvlText val=\"" +
                                     std::string(text) + "\"/></lvl>"), 0);
  };
  // A level without a start counts from 0.
  EXPECT_EQ(level("lowerRoman", "(%1)"), (docx::LevelDef{0, ListNumberStyle::LowerRoman, ListNumberDelim::TwoParens}));
  EXPECT_EQ(level("upperLetter", "%1)"), (docx::LevelDef{0, ListNumberStyle::UpperAlpha, ListNumberDelim::OneParen}));
  // An unrecognised number format falls back to the default style, and a label with no parenthesis
  // gets a period.
  EXPECT_EQ(level("ordinal", "%1"), (docx::LevelDef{0, ListNumberStyle::DefaultStyle, ListNumberDelim::Period}));
  // A level without a number style is a bullet level.
  EXPECT_EQ(level("bullet", "x").style, std::nullopt);
  // Without a numFmt the level is decimal, and an unreadable start doesn't discard the level.
  EXPECT_EQ(helpers::read_level(parse("<lvl><start val=\"x\"/></lvl>"), 0).style, ListNumberStyle::Decimal);

  auto indent = [](std::string_view ind) {
    xml::Element ppr = parse("<pPr>" + std::string(ind) + "</pPr>");
    // The net indent is left minus hanging.
    return helpers::net_left_indent(&ppr);
  };
  EXPECT_EQ(indent(R"(<ind left="720" hanging="720"/>)"), 0);
  EXPECT_EQ(indent(R"(<ind left="1440" hanging="360"/>)"), 1080);
  // A left attribute takes precedence over start even when it can't be read; it then counts as
  // zero and the 500 is not used.
  EXPECT_EQ(indent(R"(<ind start="500" left="x"/>)"), 0);
  EXPECT_EQ(indent(R"(<ind start="500"/>)"), 500);
  // Subtracting 1 from the smallest 32-bit value would overflow, so the result stays at that
  // minimum.
  EXPECT_EQ(indent(R"(<ind left="-2147483648" hanging="1"/>)"), INT32_MIN);
  EXPECT_EQ(helpers::net_left_indent(nullptr), 0);
}

TEST(DocxStyles, ChainsStopAtThirtyThree) {
  std::map<std::string, std::string> pkg;
  velorin::core::media::MediaBag bag;
  docx::Converter c(pkg, bag, {});
  // The third field names the parent style. Here "a" is its own parent, "b" leads into that loop,
  // and "c" points to a style that doesn't exist.
  c.styles["a"] = docx::StyleDef{"A", "a", "a", {}, {}, {}};
  c.styles["b"] = docx::StyleDef{"B", "b", "a", {}, {}, {}};
  c.styles["c"] = docx::StyleDef{"C", "c", "missing", {}, {}, {}};
  // A loop is cut by length: the style itself plus 32 steps to a parent make 33 entries. A missing
  // parent ends the chain at once, leaving just the style.
  EXPECT_EQ(c.style_chain(c.styles["a"]).size(), 33u);
  EXPECT_EQ(c.style_chain(c.styles["b"]).size(), 33u);
  EXPECT_EQ(c.style_chain(c.styles["c"]).size(), 1u);
}

TEST(DocxBlocks, ListsStopNestingAtTheDepthCap) {
  docx::blocks::BlockSink sink;
  const int n = 300;
  // Each item asks for a level one deeper than the item before, so without a cap the lists would
  // nest 300 deep.
  for (int i = 0; i < n; ++i) sink.push_list({Block::plain({}), 1, i, std::nullopt});
  auto out = std::move(sink).finish();
  // 257 lists nest inside one another; the deeper items go into lists of
  // their own in the deepest item that may still hold one.
  ASSERT_EQ(out.size(), 1u);
  std::size_t items = 0, deepest = 0;
  auto walk = [&](auto& self, const Block& list, std::size_t depth) -> void {
    deepest = std::max(deepest, depth);
    for (const auto& item : list.as<Block::BulletList>().items) {
      ++items;
      // Block 0 of an item is its own paragraph; the blocks after it are the nested lists, so the
      // walk starts at 1.
      for (std::size_t k = 1; k < item.size(); ++k) self(self, item[k], depth + 1);
    }
  };
  walk(walk, out[0], 1);
  // The cap moves items but loses none: 257 sit one per level and the other 43 are still counted.
  EXPECT_EQ(items, 300u);
  EXPECT_EQ(deepest, 257u);
}

TEST(DocxHelpers, PictureSizesPathsAndTypes) {
  // An inch is 914,400 EMU, and a whole number keeps its ".0".
  EXPECT_EQ(helpers::emu_to_inches(914400), "1.0in");
  EXPECT_EQ(helpers::emu_to_inches(457200), "0.5in");
  EXPECT_EQ(helpers::emu_to_inches(952500), "1.0416666666666667in");
  // Very small sizes are written out in plain decimals, without an exponent.
  EXPECT_EQ(helpers::emu_to_inches(1), "0.0000010936132983377078in");
  EXPECT_EQ(helpers::emu_to_inches(INT64_MAX), "10086802315020.533in");

  auto attrs = [](std::string_view extent) {
    std::string out;
    for (const auto& [k, v] : helpers::image_attr(parse("<drawing><a><extent " + std::string(extent) + "/></a></drawing>")).attributes)
      out += std::string(k.view()) + "=" + std::string(v.view()) + " ";
    return out;
  };
  EXPECT_EQ(attrs(R"(cx="1828800" cy="914400")"), "width=2.0in height=1.0in ");
  // Each dimension stands alone: a zero width is left out while the height is kept.
  EXPECT_EQ(attrs(R"(cx="0" cy="+914400")"), "height=1.0in ");
  EXPECT_EQ(attrs(R"(cx="-5" cy="12px")"), "");
  // The first number overflows, and the second is refused for its leading space, which parse_int
  // would have trimmed.
  EXPECT_EQ(attrs(R"(cx="99999999999999999999" cy=" 914400")"), "");
  EXPECT_TRUE(helpers::image_attr(parse("<pict><imagedata/></pict>")).attributes.empty());

  for (auto t : {"media/image1.png", "./media/image1.png", "../media/image1.png", "word/media/image1.png",
                 "/word/media/image1.png", "././../../media/image1.png"})
    EXPECT_EQ(helpers::normalize_target(t), "media/image1.png") << t;
  // Just one leading "word/" is removed, so a real subfolder of that name survives.
  EXPECT_EQ(helpers::normalize_target("word/word/a.png"), "word/a.png");

  EXPECT_EQ(helpers::mime_for("a/b.EMF"), "image/x-emf");
  EXPECT_EQ(helpers::mime_for("b.wmf"), "image/x-wmf");
  EXPECT_EQ(helpers::mime_for("b.jpeg"), "image/jpeg");
  // The extension is matched without regard to case, and one with no special type is lowercased
  // and put after "image/". That is why a bare trailing dot leaves "image/" alone, while a name
  // with no dot gets the generic binary type.
  EXPECT_EQ(helpers::mime_for("b.JFIF"), "image/jfif");
  EXPECT_EQ(helpers::mime_for("b."), "image/");
  EXPECT_EQ(helpers::mime_for("media/noext"), "application/octet-stream");
}

TEST(DocxHelpers, TableLookFirstRow) {
  struct Case {
    std::string_view look;
    bool first_row;
  };
  // The val attribute is a hexadecimal bit mask in which 0x0020 marks the first row: 04A0 contains
  // that bit and 0400 does not. A firstRow of 1, on or true is enough when val lacks the bit or
  // can't be read. 10020 has the bit but doesn't fit in 16 bits, so it counts as unreadable.
  const Case cases[] = {
      {R"(<tblLook val="04A0"/>)", true},         {R"(<tblLook val=" +0020 "/>)", true},
      {R"(<tblLook val="0400" firstRow="0"/>)", false}, {R"(<tblLook val="0400" firstRow="1"/>)", true},
      {R"(<tblLook firstRow="on"/>)", true},      {R"(<tblLook firstRow="true"/>)", true},
      {R"(<tblLook firstRow="yes"/>)", false},    {R"(<tblLook val="10020"/>)", false},
      {R"(<tblLook val="zz" firstRow="true"/>)", true}, {R"(<tblLook/>)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::table_look_first_row(parse(c.look)), c.first_row) << c.look;
}

TEST(DocxTables, VerticalMergesBecomeRowSpans) {
  using docx::tables::VMerge;
  auto cell = [](std::size_t col, VMerge m) {
    docx::tables::CellRaw c;
    c.col = col;
    c.vmerge = m;
    return c;
  };
  // Column 1: a restart over two continues, then a continue after a break,
  // which has nothing to join and stands as a cell; column 0: a restart
  // with nothing below.
  std::vector<docx::tables::RowRaw> rows(5);
  rows[0].cells = {cell(0, VMerge::Restart), cell(1, VMerge::Restart)};
  rows[1].cells = {cell(0, VMerge::None), cell(1, VMerge::Continue)};
  rows[2].cells = {cell(0, VMerge::None), cell(1, VMerge::Continue)};
  rows[3].cells = {cell(0, VMerge::None), cell(1, VMerge::None)};
  // The only cell of this row sits in grid column 1, so merges have to be matched by column and
  // not by position in the row.
  rows[4].cells = {cell(1, VMerge::Continue)};
  auto out = docx::tables::build_rows(rows);
  ASSERT_EQ(out.size(), 5u);
  std::vector<std::vector<int>> spans;
  for (const auto& r : out) {
    spans.emplace_back();
    for (const auto& c : r.cells) spans.back().push_back(c.row_span);
  }
  // Column 1 of the first row covers rows 0 to 2 and gets span 3, and the two continue cells it
  // absorbs vanish from their rows. A restart with nothing below it stays at span 1.
  EXPECT_EQ(spans, (std::vector<std::vector<int>>{{1, 3}, {1}, {1}, {1, 1}, {1}}));
}

namespace {

// The renderer appends to the string it is given, so each call starts from an empty one.
std::string tex(std::string_view omml) {
  std::string out;
  docx::omml::render_math(parse(omml), out);
  return out;
}

}  // namespace

// Many cases leave out the properties element to fix the defaults: an accent becomes a wide hat, a
// bar goes underneath, an n-ary operator is an integral, and delimiters are parentheses with a
// vertical bar between arguments.
TEST(DocxMath, OfficeMathAsTex) {
  struct Case {
    std::string_view omml, tex;
  };
  // A command made from a symbol is followed by a space, so that it can't merge with a letter
  // after it. Missing parts render as empty text: a fraction with no numerator still gets its
  // empty braces. Delimiters stay plain around one simple argument, as in (x), but become a \left
  // and \right pair around a fraction or several arguments. An empty opening delimiter also needs
  // the pair, since TeX wants both sides and writes the absent one as a dot.
  const Case cases[] = {
      {"<r><t>\u03b1+\u03b2 x_1</t></r>", "\\alpha +\\beta  x\\_1"},
      {"<r><t>\u2264\u2192\u21d4\u03b9\u2202</t></r>", "\\leq \\to \\Leftrightarrow \\iota \\partial "},
      {"<f><fPr><type val=\"lin\"/></fPr><den><r><t>2</t></r></den></f>", "\\frac{}{2}"},
      {"<sSup><sup><r><t>2</t></r></sup></sSup>", "^{2}"},
      {"<sSubSup><e><r><t>x</t></r></e><sub><r><t>i</t></r></sub><sup><r><t>2</t></r></sup></sSubSup>",
       "x_{i}^{2}"},
      {"<sPre><sub><r><t>1</t></r></sub><sup><r><t>2</t></r></sup><e><r><t>X</t></r></e></sPre>", "{}_{1}^{2}X"},
      {"<rad><deg/><e><r><t>x</t></r></e></rad>", "\\sqrt{x}"},
      {"<rad><deg><r><t>3</t></r></deg><e><r><t>x</t></r></e></rad>", "\\sqrt[3]{x}"},
      {"<acc><e><r><t>x</t></r></e></acc>", "\\widehat{x}"},
      {"<acc><accPr><chr val=\"\u20d7\"/></accPr><e><r><t>v</t></r></e></acc>", "\\vec{v}"},
      {"<acc><accPr><chr val=\"\u0302\"/></accPr><e><r><t>v</t></r></e></acc>", "\\widehat{v}"},
      {"<bar><e><r><t>x</t></r></e></bar>", "\\underline{x}"},
      {"<bar><barPr><pos val=\"top\"/></barPr><e><r><t>x</t></r></e></bar>", "\\overline{x}"},
      {"<limLow><e><r><t>lim</t></r></e><lim><r><t>n\u2192\u221e</t></r></lim></limLow>",
       "lim_{n\\to \\infty }"},
      {"<limUpp><e><r><t>x</t></r></e><lim><r><t>*</t></r></lim></limUpp>", "x^{*}"},
      {"<d><e><r><t>x</t></r></e></d>", "(x)"},
      {"<d/>", "()"},
      {"<d><dPr><begChr val=\"[\"/><endChr val=\"]\"/></dPr><e><r><t>x</t></r></e></d>", "\\lbrack x\\rbrack"},
      {"<d><dPr><begChr val=\"[\"/><endChr val=\"]\"/></dPr></d>", "\\lbrack \\rbrack"},
      {"<d><dPr><begChr val=\"|\"/><endChr val=\"|\"/></dPr><e><r><t>x</t></r></e></d>", "|x|"},
      {"<d><e><f><num><r><t>1</t></r></num><den><r><t>2</t></r></den></f></e></d>", "\\left( \\frac{1}{2} \\right)"},
      {"<d><e><r><t>a</t></r></e><e><r><t>b</t></r></e></d>", "\\left( a \\middle| b \\right)"},
      {"<d><dPr><sepChr val=\",\"/></dPr><e><r><t>a</t></r></e><e><r><t>b</t></r></e></d>", "\\left( a,b \\right)"},
      {"<d><dPr><sepChr val=\"|\"/></dPr><e><r><t>a</t></r></e><e><r><t>b</t></r></e></d>",
       "\\left( a \\middle| b \\right)"},
      {"<d><dPr><sepChr val=\"\u2223\"/></dPr><e><r><t>a</t></r></e><e><r><t>b</t></r></e></d>",
       "\\left( a \\middle| b \\right)"},
      {"<d><dPr><begChr val=\"{\"/><endChr val=\"}\"/></dPr><e><r><t>x</t></r></e></d>", "\\{x\\}"},
      {"<d><dPr><begChr val=\"\"/><endChr val=\"\u232a\"/></dPr><e><r><t>x</t></r></e></d>",
       "\\left. x \\right\\rangle"},
      {"<d><dPr><begChr val=\"\u27e8\"/><endChr val=\"\u230b\"/></dPr><e><r><t>x</t></r></e></d>",
       "\\left\\langle x \\right\\rfloor"},
      {"<nary><naryPr><chr val=\"\u2211\"/></naryPr><sub><r><t>i=1</t></r></sub><sup><r><t>n</t></r></sup>"
       "<e><r><t>i</t></r></e></nary>",
       "\\sum_{i=1}^{n}i"},
      {"<nary><naryPr><chr val=\"\u220f\"/></naryPr><sub/><sup/><e><r><t>2</t></r></e></nary>", "\\prod2"},
      {"<nary><sub><r><t>0</t></r></sub><e><r><t>x</t></r></e></nary>", "\\int_{0}x"},
      // Without limits a letter after the operator keeps its own name.
      {"<nary><naryPr><chr val=\"\u222b\"/></naryPr><e><r><t>x dx</t></r></e></nary>", "\\int x dx"},
      {"<oMath><nary><naryPr><chr val=\"\u222e\"/></naryPr><e/></nary><r><t>f</t></r></oMath>", "\\oint f"},
      {"<nary><e><nary><e><r><t>x</t></r></e></nary></e></nary>", "\\int\\int x"},
      {"<func><fName><r><t>sin</t></r></fName><e><r><t>x</t></r></e></func>", "\\sin x"},
      {"<func><fName><r><t> cos </t></r></fName><e><r><t>x</t></r></e></func>", "\\cos x"},
      {"<func><fName><r><t>arcsec</t></r></fName><e><r><t>x</t></r></e></func>", "arcsec x"},
      {"<func><fName><limLow><e><r><t>lim</t></r></e><lim><r><t>n</t></r></lim></limLow></fName>"
       "<e><r><t>a</t></r></e></func>",
       "lim_{n} a"},
      {"<func><fName><r><t> </t></r><func><fName><r><t>cos</t></r></fName><e><r><t>x</t></r></e></func>"
       "<r><t> </t></r></fName><e><r><t>a</t></r></e></func>",
       "\\cos x a"},
      {"<func><fName><func><e><r><t> y</t></r></e></func></fName><e><r><t>a</t></r></e></func>", "y a"},
      {"<func><e><r><t>x</t></r></e></func>", " x"},
      {"<groupChr><e><r><t>x</t></r></e></groupChr>", "\\underbrace{x}"},  // Word draws the brace under the base
      {"<groupChr><groupChrPr><chr val=\"\u23df\"/></groupChrPr><e><r><t>x</t></r></e></groupChr>",
       "\\underbrace{x}"},
      {"<m><mr><e><r><t>a</t></r></e><e><r><t>b</t></r></e></mr><mr><e><r><t>c</t></r></e>"
       "<e><r><t>d</t></r></e></mr></m>",
       "\\begin{matrix}\na & b \\\\\nc & d\n\\end{matrix}"},
      {"<m><mPr/></m>", "\\begin{matrix}\n\n\\end{matrix}"},
      {"<eqArr><e><r><t>x=1</t></r></e><e><r><t>y=2</t></r></e></eqArr>",
       "\\begin{array}{r}\nx=1 \\\\\ny=2\n\\end{array}"},
      {"<borderBox><e><r><rPr><sty val=\"p\"/></rPr><t>z</t></r></e></borderBox>", "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(tex(c.omml), c.tex) << c.omml;
}

TEST(DocxMath, DeepFormulasRenderInOnePass) {
  // Two elements per level make the XML about 3,000 deep, which the limit used by the parse helper
  // has to admit.
  const int depth = 1500;
  std::string omml;
  for (int i = 0; i < depth; ++i) omml += "<nary><e><r><t>x</t></r>";
  for (int i = 0; i < depth; ++i) omml += "</e></nary>";
  std::string expected;
  // Every level has its own x before the next integral, so a level that is dropped or reordered
  // shows up in the text. Rendering a body twice at each level would double the work each time and
  // never finish at this depth.
  for (int i = 0; i < depth; ++i) expected += "\\int x";
  EXPECT_EQ(tex(omml), expected);
}

TEST(DocxPictures, MediaBagHoldsEachPartOnce) {
  namespace zip = velorin::core::container::zip;
  // The bytes begin with the PNG signature, including control characters, to show that picture
  // data passes through unchanged.
  const std::string png = "\x89PNG\r\n\x1a\n-bytes";
  const std::string blip = R"(<w:r><w:drawing><a:blip r:embed="%"/></w:drawing></w:r>)";
  auto use = [&](std::string_view rid) {
    std::string b = blip;
    // The template holds a single percent sign, which stands for the relationship id.
    b.replace(b.find('%'), 1, rid);
    return b;
  };
  zip::ZipArchive a;
  // Four pictures use three relationships: rId1 twice, rId2 for an external link and rId3 for a
  // target written from the package root.
  ASSERT_TRUE(a.store("word/document.xml", "<w:document><w:body><w:p>" + use("rId1") + use("rId1") + use("rId2") +
                                               use("rId3") + "</w:p></w:body></w:document>")
                  .ok());
  ASSERT_TRUE(a.store("word/_rels/document.xml.rels",
                      R"(<Relationships><Relationship Id="rId1" Target="media/image1.png"/>)"
                      R"(<Relationship Id="rId2" Target="http://x/y.png" TargetMode="External"/>)"
                      R"(<Relationship Id="rId3" Target="/word/media/image2.gif"/></Relationships>)")
                  .ok());
  ASSERT_TRUE(a.store("word/media/image1.png", png).ok());
  ASSERT_TRUE(a.store("word/media/image2.gif", "GIF89a").ok());
  // Finishing consumes the archive, so every part must be stored before this.
  auto bytes = std::move(a).finish();
  ASSERT_TRUE(bytes.ok());
  auto out = docx::DocxReader().read_media(*bytes, {});
  ASSERT_TRUE(out.ok());
  std::vector<std::string> paths;
  for (const auto& [path, item] : out->media) paths.push_back(path);
  // The repeated picture is stored once, the external one adds no entry, and both keys are
  // relative to the word folder however the target was written.
  EXPECT_EQ(paths, (std::vector<std::string>{"media/image1.png", "media/image2.gif"}));
  EXPECT_EQ(out->media.get("media/image1.png")->mime, "image/png");
  EXPECT_EQ(out->media.get("media/image1.png")->data, png);
}
