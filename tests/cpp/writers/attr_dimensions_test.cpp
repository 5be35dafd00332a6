/*
 * Covers the helpers that writers use for HTML attributes and image sizes. The first tests check
 * escaping, the table of known attribute names and the rendering of an attribute set. The rest
 * parse sizes such as "2.5cm", convert units to inches, format numbers, and finally combine these
 * steps when an image's width and height are normalised into attributes or a style.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "writers/common/dimensions.hpp"
#include "writers/common/html_attr.hpp"

using namespace velorin;
using namespace velorin::writers::common;
using namespace velorin::writers::common::dimensions;

namespace {

// Keeps the order of the pairs and any repeated keys, which several tests below depend on.
ast::Attr attr_of(std::vector<std::pair<const char*, const char*>> pairs) {
  ast::Attr a;
  for (auto [k, v] : pairs) a.attributes.emplace_back(k, v);
  return a;
}

}  // namespace

TEST(HtmlAttr, Escapes) {
  EXPECT_EQ(html_attr::escape_xml("a<b>&\"c'", false), "a&lt;b&gt;&amp;\"c'");
  // The flag adds the escaping of double quotes. Apostrophes stay as they are here and in
  // escape_attr; escape_html_attr writes them as &#39;.
  EXPECT_EQ(html_attr::escape_xml("a<b>&\"c'", true), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(html_attr::escape_attr("\"'"), "&quot;'");
  EXPECT_EQ(html_attr::escape_html_attr("a\"&'<>z"), "a&quot;&amp;&#39;&lt;&gt;z");
  EXPECT_EQ(html_attr::escape_html_attr("plain"), "plain");
}

TEST(HtmlAttr, KnownAttributes) {
  EXPECT_EQ(html_attr::known_attribute_count(), 208u);
  for (const char* n : {"data-x", "aria-label", "xml:lang", "epub:type", "xmlns", "onclick",
                        "rowspan", "data", "data-", "abbr", "wrap"})
    EXPECT_TRUE(html_attr::is_known_attribute(n)) << n;
  // Names are case-sensitive, so Data-x does not count as a data- attribute.
  for (const char* n : {"Data-x", "DATA-x", "xmlns:x", "Width", "dat", "", "foo"})
    EXPECT_FALSE(html_attr::is_known_attribute(n)) << n;
}

TEST(HtmlAttr, RenderAttrTokens) {
  ast::Attr a = attr_of({{"width", "50"}, {"foo", "x\"y"}});
  a.identifier = "s1";
  a.classes = {"a", "b"};
  // The id comes first, then the classes, then the attributes in order. An unknown name gets a
  // data- prefix, so foo becomes data-foo. The leading space lets the result directly follow a tag
  // name.
  EXPECT_EQ(html_attr::render_attr_tokens(a, html_attr::escape_attr),
            " id=\"s1\" class=\"a b\" width=\"50\" data-foo=\"x&quot;y\"");
  EXPECT_EQ(html_attr::render_attr_tokens(attr_of({{"k", "'"}}), html_attr::escape_html_attr),
            " data-k=\"&#39;\"");
  EXPECT_EQ(html_attr::render_attr_tokens(ast::Attr{}, html_attr::escape_attr), "");
}

TEST(Dimensions, Parse) {
  struct Case {
    const char* text;
    std::optional<Dimension> dim;
  };
  // A bare number means pixels. Pixel fractions are cut off, so 12.7px is 12, and a number too
  // large for 64 bits stops at UINT64_MAX. Units are case-sensitive, and "inch" is stored as "in".
  // Digits are needed on both sides of a decimal point, and signs, exponents and leading blanks
  // are refused.
  const Case cases[] = {
      {"100", Pixels{100}},
      {"7", Pixels{7}},
      {"100px", Pixels{100}},
      {"12.7px", Pixels{12}},
      {"50%", Percent{50}},
      {"2.5cm", Length{2.5, "cm"}},
      {"4mm", Length{4, "mm"}},
      {"3inch", Length{3, "in"}},
      {"3in", Length{3, "in"}},
      {"12pt", Length{12, "pt"}},
      {"1pc", Length{1, "pc"}},
      {"1.5em", Length{1.5, "em"}},
      {"99999999999999999999999", Pixels{UINT64_MAX}},
      {"10PX", std::nullopt},
      {"-5", std::nullopt},
      {".5in", std::nullopt},
      {"5.", std::nullopt},
      {"1e3", std::nullopt},
      {"1.2.3", std::nullopt},
      {" 5", std::nullopt},
      {"", std::nullopt},
      {"px", std::nullopt},
      {"%", std::nullopt},
      {"inch", std::nullopt},
      {"auto", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_dimension(c.text), c.dim) << c.text;
  std::string huge(400, '9');
  // 400 nines exceed the largest double, about 1.8e308, which gives no value instead of infinity.
  EXPECT_EQ(parse_dimension_number(huge), std::nullopt);
  // Too small for a double is 0, not a failure.
  std::string tiny = "0." + std::string(400, '0') + "1";
  EXPECT_EQ(parse_dimension_number(tiny), 0.0);
  EXPECT_EQ(parse_dimension(tiny + "cm"), Dimension(Length{0, "cm"}));
}

TEST(Dimensions, UnitInches) {
  EXPECT_EQ(unit_inches("in"), 1.0);
  EXPECT_EQ(unit_inches("em"), 0.171875);
  EXPECT_EQ(unit_inches("pt"), 1.0 / 72);
  EXPECT_EQ(unit_inches("cm"), 0.3937007874);
  // Units without an inch value give 0.0. The spelling "inch" is one of them, because
  // parse_dimension has already shortened it to "in".
  EXPECT_EQ(unit_inches("px"), 0.0);
  EXPECT_EQ(unit_inches("inch"), 0.0);
}

TEST(Dimensions, FormatLength) {
  EXPECT_EQ(format_length_dimension(2.5, "cm"), "2.5cm");
  EXPECT_EQ(format_length_dimension(3.0, "in"), "3in");
  // Rounded to five decimals this is 1.00000, and then the zeros and the point go. Zeros of the
  // whole part must stay, as 120pt below shows.
  EXPECT_EQ(format_length_dimension(1.000004, "pt"), "1pt");
  EXPECT_EQ(format_length_dimension(0.333333, "in"), "0.33333in");
  EXPECT_EQ(format_length_dimension(0.000005, "mm"), "0.00001mm");  // half rounds away from 0
  EXPECT_EQ(format_length_dimension(120, "pt"), "120pt");
  // Too large to scale by 10^5: written whole in digits, never "inf".
  std::string big = format_length_dimension(1e305, "pt");
  ASSERT_TRUE(big.ends_with("pt"));
  // The first character that is not a digit has to be the p of "pt", which rules out a sign, a
  // point and an exponent.
  EXPECT_EQ(big.find_first_not_of("0123456789"), big.size() - 2);
  EXPECT_GT(big.size(), 300u);
}

TEST(Dimensions, FormatShortest) {
  // Plain notation runs from 0.0001 up to below 1e16. Whole numbers get ".0" in plain form, but a
  // mantissa does not: 1e16, not 1.0e16.
  const std::pair<double, const char*> cases[] = {
      {50, "50.0"},   {12.5, "12.5"},      {0, "0.0"},       {0.1, "0.1"},
      {1e16, "1e16"}, {1.5e16, "1.5e16"},  {1e15, "1000000000000000.0"},
      {0.0001, "0.0001"}, {0.00001, "1e-5"}, {3.25e-7, "3.25e-7"},
  };
  for (const auto& [v, s] : cases) EXPECT_EQ(format_shortest(v), s) << s;
}

TEST(Dimensions, AttributeValue) {
  ast::Attr a = attr_of({{"Width", "1"}, {"width", "2"}, {"width", "3"}});
  // The first exact match wins: "Width" is passed over for its case, and the later "3" is ignored.
  EXPECT_EQ(attribute_value(a, "width"), "2");
  EXPECT_EQ(attribute_value(attr_of({{"Width", "1"}}), "width"), std::nullopt);
}

TEST(Dimensions, NormalizeImageAttr) {
  using Pairs = std::vector<std::pair<ast::Text, ast::Text>>;
  struct Case {
    std::vector<std::pair<const char*, const char*>> in;
    Pairs out;
  };
  // Percentages and lengths move into style, while pixel sizes stay attributes and lose their
  // unit, so 20px becomes 20. Width is written before height even if it came second. Of repeated
  // widths the first counts, but of repeated styles the last. A size that does not parse, such as
  // auto, is dropped, and other attributes pass through.
  const Case cases[] = {
      {{{"width", "50%"}, {"alt", "x"}, {"height", "100"}},
       {{"style", "width:50.0%"}, {"alt", "x"}, {"height", "100"}}},
      {{{"style", "border:0"}, {"width", "2cm"}}, {{"style", "border:0;width:2cm"}}},
      {{{"style", "a"}, {"k", "v"}, {"style", "b"}}, {{"style", "b"}, {"k", "v"}}},
      {{{"width", "auto"}, {"k", "v"}}, {{"k", "v"}}},
      {{{"height", "3in"}, {"width", "10%"}, {"width", "99"}},
       {{"style", "width:10.0%;height:3in"}}},
      {{{"height", "20px"}, {"width", "30"}}, {{"width", "30"}, {"height", "20"}}},
  };
  for (const Case& c : cases) {
    ast::Attr in = attr_of(c.in);
    in.identifier = "id";
    in.classes = {"c"};
    ast::Attr out = normalize_image_attr(in);
    // The label reads the first input pair, so a new row needs at least one.
    EXPECT_EQ(out.attributes, c.out) << c.in.front().first << "=" << c.in.front().second;
    EXPECT_EQ(out.identifier, "id");
    EXPECT_EQ(out.classes, std::vector<ast::Text>{"c"});
  }
}
