// The ODT writer's lengths, picture sizes, metadata helpers and formula
// objects (with a stand-in formula renderer).
#include <gtest/gtest.h>

#include <string>

#include "core/container/zip.hpp"
#include "writers/odt/odt.hpp"

using namespace velorin;
using namespace velorin::writers::odt;
using ast::Block;
using ast::Inline;

namespace {

// Builds just enough of a PNG to carry a size: signature and IHDR chunk, with no checksum or pixel
// data.
std::string png(std::uint32_t w, std::uint32_t h) {
  // The explicit length of 16 keeps the embedded zero bytes, at which a plain literal would end.
  // It covers the 8-byte signature, the chunk length 13 (written as `\r`) and the chunk type.
  std::string d("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // PNG stores both sizes as four bytes, highest first: 200 becomes 00 00 00 C8.
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) d += static_cast<char>((v >> s) & 0xFF);
  // The remaining five header fields bring the chunk to its 13 bytes: 4 + 4 + 5.
  d += std::string(5, '\0');
  return d;
}

// A JPEG with a JFIF segment and a frame header.
std::string jpeg(std::uint32_t w, std::uint32_t h, unsigned units, unsigned dx, unsigned dy) {
  std::string d = "\xFF\xD8";
  // The segment length 0x10 counts its own two bytes, the five of the identifier, two of version,
  // one of units, four of density and two of thumbnail size: 16 in all.
  d += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x02", 11);
  // Unit 1 means dots per inch, 2 dots per centimetre, and 0 that the densities give only an
  // aspect ratio.
  d += static_cast<char>(units);
  d += static_cast<char>(dx >> 8);
  d += static_cast<char>(dx & 0xFF);
  d += static_cast<char>(dy >> 8);
  d += static_cast<char>(dy & 0xFF);
  d += std::string("\x00\x00", 2);
  // The frame header has a length of 17 and a sample precision of 8. Height is stored before
  // width, the reverse of PNG.
  d += std::string("\xFF\xC0\x00\x11\x08", 5);
  d += static_cast<char>(h >> 8);
  d += static_cast<char>(h & 0xFF);
  d += static_cast<char>(w >> 8);
  d += static_cast<char>(w & 0xFF);
  // Filler for the component data: 2 + 1 + 2 + 2 + 10 gives the declared 17 bytes.
  d += std::string(10, '\x01');
  d += "\xFF\xD9";
  return d;
}

// Builds an extended WebP header only. The RIFF size 0x16 is 22: "WEBP", the chunk name, the chunk
// size and 10 bytes of payload.
std::string webp(std::uint32_t w, std::uint32_t h) {
  std::string d = "RIFF";
  d += std::string("\x16\0\0\0", 4);
  d += "WEBPVP8X";
  d += std::string("\x0a\0\0\0", 4);
  d += std::string(4, '\0');
  // The canvas is stored as size minus one in three bytes, lowest first, so 96 becomes 5F 00 00.
  // Both sizes must be at least 1, or the subtraction wraps.
  for (std::uint32_t v : {w - 1, h - 1})
    for (int s = 0; s < 24; s += 8) d += static_cast<char>((v >> s) & 0xFF);
  return d;
}

// An empty argument leaves the attribute out altogether rather than setting it to an empty value.
ast::Attr sized(std::string_view w, std::string_view h) {
  ast::Attr a;
  if (!w.empty()) a.attributes.emplace_back("width", w);
  if (!h.empty()) a.attributes.emplace_back("height", h);
  return a;
}

}  // namespace

TEST(OdtLengths, ShowNumberAndInches) {
  const std::pair<double, std::string_view> numbers[] = {
      {0, "0.0"},        {1, "1.0"},         {1.5, "1.5"},   {100, "100.0"},  {0.25, "0.25"},   {0.05, "5.0e-2"},
      {1e7, "1.0e7"},    {2.5e7, "2.5e7"},   {-72, "-72.0"}, {0.1, "0.1"},    {9999999, "9999999.0"},
      {0.099, "9.9e-2"}, {123.5, "123.5"},
  };
  for (const auto& [v, want] : numbers) EXPECT_EQ(show_number(v), want) << v;
  EXPECT_EQ(show_inches(2), "2");
  EXPECT_EQ(show_inches(1.5), "1.5");
  EXPECT_EQ(show_inches(0.333333), "0.33333");
  EXPECT_EQ(show_inches(0.000001), "0");
}

TEST(OdtLengths, ParseDimension) {
  // Uses a non-fatal check because a fatal one cannot be used in a function that returns a value;
  // the number is still compared when the kind is wrong.
  auto inches = [](std::string_view t) {
    Dimension d = parse_dimension(t);
    EXPECT_EQ(d.kind, Dimension::Kind::Inches) << t;
    return d.value;
  };
  EXPECT_NEAR(inches("5 cm"), 1.968503937, 1e-12);
  // A bare number counts as pixels at 96 to the inch: 120 / 96 = 1.25.
  EXPECT_DOUBLE_EQ(inches("120"), 1.25);
  EXPECT_DOUBLE_EQ(inches("2in"), 2);
  // One em is worth 16.5 pixels here: 11 * 16.5 / 96 = 1.890625.
  EXPECT_DOUBLE_EQ(inches("11em"), 1.890625);
  EXPECT_DOUBLE_EQ(inches("96px"), 1);
  EXPECT_EQ(parse_dimension("in").kind, Dimension::Kind::None);
  EXPECT_EQ(parse_dimension("wide").kind, Dimension::Kind::None);
  // A percentage keeps its own number instead of being turned into a fraction or inches, and
  // spaces around the number and the sign are accepted.
  Dimension p = parse_dimension(" 12.34 % ");
  EXPECT_EQ(p.kind, Dimension::Kind::Percent);
  EXPECT_DOUBLE_EQ(p.value, 12.34);
}

// Without a stored density a PNG pixel counts as one point. A single given side is written in
// inches and the other follows from the aspect ratio: 2in wide at 200 by 100 gives 1.0in.
TEST(OdtPictures, NaturalSizes) {
  EXPECT_EQ(frame_size_attributes(png(200, 100), {}), " svg:width=\"200.0pt\" svg:height=\"100.0pt\"");
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("2in", "")), " svg:width=\"2in\" svg:height=\"1.0in\"");
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("", "1in")), " svg:width=\"2.0in\" svg:height=\"1in\"");
  // The missing width comes from the unrounded height, 2 * 3 * 0.3937007874, and not from the
  // shortened 1.1811.
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("", "3cm")),
            " svg:width=\"" + show_number(2 * 3 * 0.3937007874) + "in\" svg:height=\"1.1811in\"");
  // A percentage width takes over: the height of 1in is ignored, the relative height becomes
  // "scale" and the absolute size stays the natural one.
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("50%", "1in")),
            " style:rel-width=\"50.0%\" style:rel-height=\"scale\" svg:width=\"200.0pt\" svg:height=\"100.0pt\"");
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("12.34%", "")).substr(0, 24), " style:rel-width=\"12.3%\"");
  // 600 pixels at 300 per inch are 2 inches, or 144 points.
  EXPECT_EQ(frame_size_attributes(jpeg(600, 300, 1, 300, 300), {}), " svg:width=\"144.0pt\" svg:height=\"72.0pt\"");
  EXPECT_EQ(jfif_density(jpeg(600, 300, 2, 118, 118)), std::make_pair(118 * 2.54, 118 * 2.54));
  EXPECT_EQ(jfif_density(jpeg(600, 300, 0, 118, 118)), std::make_pair(72.0, 72.0));
  // WebP is measured at 96 pixels per inch, so 96 pixels make 72 points.
  EXPECT_EQ(frame_size_attributes(webp(96, 48), {}), " svg:width=\"72.0pt\" svg:height=\"36.0pt\"");
  // Non-finite sizes count as not given, so they cannot reach the output as numbers.
  EXPECT_EQ(frame_size_attributes(png(200, 100), sized("inf", "nan%")), frame_size_attributes(png(200, 100), {}));
  EXPECT_EQ(frame_size_attributes("not a picture", {}), " svg:width=\"100.0pt\" svg:height=\"100.0pt\"");
}

TEST(OdtPictures, JfifScanIsBounded) {
  // Thousands of empty segments before the JFIF one: the scan gives up.
  std::string d = "\xFF\xD8";
  // A segment length of 2 covers only the length field itself, so each of these segments takes
  // four bytes and moves the scan on by the least possible.
  for (int i = 0; i < 9000; ++i) d += std::string("\xFF\xE1\x00\x02", 4);
  // Drops the second start marker, so the JFIF segment follows the empty ones in one stream. Had
  // the scan reached it, the density would be 300.
  d += jpeg(10, 10, 1, 300, 300).substr(2);
  EXPECT_EQ(jfif_density(d), std::make_pair(72.0, 72.0));
}

TEST(OdtPictures, SvgSizes) {
  auto size = [](std::string_view svg) { return svg_dimensions(svg); };
  using P = std::pair<std::uint32_t, std::uint32_t>;
  EXPECT_EQ(size("<svg width=\"10cm\" height=\"5cm\">"), P(378, 189));
  // Points come from the whole pixel counts, not from the centimetres: 378 * 72 / 96 = 283.5.
  EXPECT_EQ(frame_size_attributes("<svg width=\"10cm\" height=\"5cm\">", {}),
            " svg:width=\"283.5pt\" svg:height=\"141.75pt\"");
  EXPECT_EQ(size("<svg viewBox=\"0 0 300 150\">"), P(300, 150));
  EXPECT_EQ(size("<svg viewBox='0,0, 300 ,150'>"), P(300, 150));
  EXPECT_EQ(size("<svg viewBox=\"0 0 300\">"), std::nullopt);
  EXPECT_EQ(size("<svg width=\"100%\">"), std::nullopt);
  EXPECT_EQ(size("<svg width=\"1\" height=\"2\""), std::nullopt);  // no ">"
  // The name has to match as a whole; the tail of `data-height` does not count.
  EXPECT_EQ(svg_attribute("<svg data-height=\"1\" height=\"2\">", "height"), "2");
  EXPECT_EQ(svg_attribute("<svg height=x>", "height"), std::nullopt);
  EXPECT_EQ(svg_length_pixels("1in"), 96u);
  // Out-of-range lengths are clamped: negative ones to 0, huge ones to the largest 32-bit value.
  EXPECT_EQ(svg_length_pixels("-5"), 0u);
  EXPECT_EQ(svg_number_pixels("1e30"), 4294967295u);
}

TEST(OdtPackage, HelpersOfTheBuilder) {
  EXPECT_TRUE(is_opendocument("ODT"));
  EXPECT_TRUE(is_opendocument("OpenDocument"));
  EXPECT_FALSE(is_opendocument("odt2"));
  EXPECT_FALSE(is_opendocument("opendoc"));
  // Relative paths yield index 0, with or without a fragment or letters outside ASCII. Fragments,
  // queries, schemes, `//host` forms and strings that are not valid references yield nothing.
  EXPECT_EQ(parent_prefix_index("image.png"), 0u);
  EXPECT_EQ(parent_prefix_index("sub/file.odt#x"), 0u);
  // The literal is split after `\x9f` because a hex escape would otherwise swallow the following
  // "e".
  EXPECT_EQ(parent_prefix_index("docs/Stra\xc3\x9f" "e.pdf#x"), 0u);
  for (std::string_view kept : {"#anchor", "?q", "mailto:x", "http://x/y", "a b", "%zz", "a:b/c", "//host", "//host/p", "//h\xc3\xb4st/p", "x[1]"})
    EXPECT_EQ(parent_prefix_index(kept), std::nullopt) << kept;
  // The country is the two-letter or three-digit part; script and variant parts such as Hant or
  // oxendict are passed over. An empty language leaves both halves empty.
  EXPECT_EQ(language_country("zh-Hant-TW"), std::make_pair(std::string("zh"), std::string("TW")));
  EXPECT_EQ(language_country("EN-GB-oxendict"), std::make_pair(std::string("en"), std::string("GB")));
  EXPECT_EQ(language_country("es-419"), std::make_pair(std::string("es"), std::string("419")));
  EXPECT_EQ(language_country("sr-Latn"), std::make_pair(std::string("sr"), std::string()));
  EXPECT_EQ(language_country("-x"), std::make_pair(std::string(), std::string()));
}

TEST(OdtMetadata, ValuesAsTextAndInlines) {
  using M = ast::MetaValue;
  // The empty middle item separates two joining rules. As inlines it leaves two adjacent spaces,
  // while a leading empty item adds none; as plain text it stays visible between two "; ".
  M list = M::list({M::string("a"), M::string(""), M::string("b")});
  EXPECT_EQ(value_inlines(list),
            (ast::Inlines{Inline::str("a"), Inline::space(), Inline::space(), Inline::str("b")}));
  EXPECT_EQ(value_inlines(M::list({M::string(""), M::string("b")})), (ast::Inlines{Inline::str("b")}));
  EXPECT_EQ(plain_meta(list), "a; ; b");
  // The code block gives no paragraph, so three blocks yield two.
  M abstract = M::blocks({Block::para({Inline::str("x")}), Block::code_block({}, "c"), Block::plain({Inline::str("y")})});
  EXPECT_EQ(abstract_paragraphs(abstract).size(), 2u);
  ast::MetaMap meta;
  meta.insert("keywords", M::list({M::string("a"), M::string("b")}));
  // The same boolean reads "true" in a standard field but "True" in a user-defined one, so the two
  // paths are checked apart.
  meta.insert("title", M::boolean(true));
  meta.insert("flag", M::boolean(true));
  meta.insert("tags", M::list({M::string("x"), M::string("y")}));
  meta.insert("map", M::map({}));
  std::string xml = meta_xml(meta);
  EXPECT_NE(xml.find("<meta:keyword>a, b</meta:keyword>"), std::string::npos);
  EXPECT_NE(xml.find("<dc:title>true</dc:title>"), std::string::npos);
  EXPECT_NE(xml.find("meta:name=\"flag\" meta:value-type=\"string\">True<"), std::string::npos);
  // A list field keeps its items rather than coming out empty.
  EXPECT_NE(xml.find("meta:name=\"tags\" meta:value-type=\"string\">x; y<"), std::string::npos);
  EXPECT_NE(xml.find("meta:name=\"map\" meta:value-type=\"string\"></meta:user-defined>"), std::string::npos);
  EXPECT_EQ(xml.find("dc:language"), std::string::npos);
}

namespace {

// Echoes the TeX and the mode, so the package shows which formula landed in which object. The one
// input "bad" gives no result and drives the fallback.
std::optional<std::string> fake_mathml(std::string_view tex, bool display) {
  if (tex == "bad") return std::nullopt;
  return std::string("<math display=\"") + (display ? "block" : "inline") + "\"><mi>" + std::string(tex) +
         "</mi></math>";
}

}  // namespace

TEST(OdtFormulas, FramesObjectsAndNumbering) {
  ast::Document doc;
  std::string pic = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVQI12NgAAAAAgAB4iG8MwAAAABJRU5ErkJggg==";
  // Formulas and pictures draw on one counter: the first formula takes 0, the picture takes 1 for
  // its frame name and 2 for its file, and the display formula takes 3. The failing formula adds
  // no object.
  doc.blocks.push_back(Block::para({Inline::math(ast::MathType::InlineMath, "a"), Inline::space(),
                                    Inline::image({}, {}, ast::Target{pic, ""}), Inline::space(),
                                    Inline::math(ast::MathType::DisplayMath, "b"), Inline::space(),
                                    Inline::math(ast::MathType::InlineMath, "bad")}));
  auto r = write_odt(doc, core::WriterOptions{}, &fake_mathml);
  ASSERT_TRUE(r.ok());
  auto entries = core::container::zip::read(r.value());
  ASSERT_TRUE(entries.ok());
  std::vector<std::string> names;
  for (const auto& e : entries.value()) names.push_back(e.name);
  // The exact order matters beyond this check, because the lines below pick entries by position.
  EXPECT_EQ(names, (std::vector<std::string>{"mimetype", "content.xml", "styles.xml", "meta.xml", "manifest.rdf",
                                             "META-INF/manifest.xml", "Pictures/2.png", "Formula-0/content.xml",
                                             "Formula-0/settings.xml", "Formula-3/content.xml",
                                             "Formula-3/settings.xml"}));
  const std::string& content = entries.value()[1].data;
  EXPECT_NE(content.find("<text:p text:style-name=\"Text_20_body\"><draw:frame draw:style-name=\"fr1\" "
                         "text:anchor-type=\"as-char\"><draw:object xlink:href=\"Formula-0/\""),
            std::string::npos);
  EXPECT_NE(content.find("<draw:frame draw:name=\"img1\" svg:width=\"1.0pt\" svg:height=\"1.0pt\">"
                         "<draw:image xlink:href=\"Pictures/2.png\""),
            std::string::npos);
  EXPECT_NE(content.find("<draw:frame draw:style-name=\"fr2\" text:anchor-type=\"paragraph\">"
                         "<draw:object xlink:href=\"Formula-3/\""),
            std::string::npos);
  // A formula that cannot be rendered appears as its TeX source, here in a paragraph of its own
  // after the display formula.
  EXPECT_NE(content.find("<text:p text:style-name=\"Text_20_body\">bad</text:p>"), std::string::npos);
  EXPECT_NE(content.find("style:name=\"fr1\""), std::string::npos);
  EXPECT_EQ(content.find("TableRowCell"), std::string::npos);
  EXPECT_EQ(entries.value()[7].data, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<math display=\"inline\"><mi>a</mi></math>");
  // The settings of the two objects differ in one boolean: true for the inline formula, false for
  // the display one.
  EXPECT_NE(entries.value()[8].data.find("config:type=\"boolean\">true<"), std::string::npos);
  EXPECT_NE(entries.value()[10].data.find("config:type=\"boolean\">false<"), std::string::npos);
  const std::string& manifest = entries.value()[5].data;
  // Pictures are listed ahead of formula objects, even where a formula has the lower number.
  EXPECT_LT(manifest.find("Pictures/2.png"), manifest.find("Formula-0/"));
  EXPECT_NE(manifest.find("<manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument.formula\" "
                          "manifest:full-path=\"Formula-3/\" manifest:version=\"1.3\" />"),
            std::string::npos);
}
