/*
 * Checks the line-level recognizers of the reStructuredText reader. Most take one line and return
 * an empty optional when the marker is absent, or else its parts and often the column where
 * content starts. Others look at neighbouring lines too, to decide whether an item is well formed
 * or what belongs to a body. The later tests move on to targets, directive arguments and options,
 * and to the small rewrites applied to finished blocks and paragraph text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "readers/rst/block.hpp"
#include "readers/rst/definitions.hpp"
#include "readers/rst/directives.hpp"
#include "readers/rst/markers.hpp"
#include "readers/rst/references.hpp"
#include "readers/rst/text.hpp"

namespace {

using namespace velorin::readers::rst;
using velorin::ast::ListNumberDelim;
using velorin::ast::ListNumberStyle;
using std::nullopt;

// "\r\n" is one line break and a lone "\r" is another, so "\r\r\n" gives three empty lines. A
// final newline leaves an empty last line. Tabs advance to the next multiple of eight: after "ab"
// that takes six spaces. A leading byte order mark and trailing whitespace are removed.
TEST(RstText, Preprocess) {
  EXPECT_EQ(preprocess(""), Lines{""});
  EXPECT_EQ(preprocess("a\r\nb\rc\n"), (Lines{"a", "b", "c", ""}));
  EXPECT_EQ(preprocess("\r\r\n"), (Lines{"", "", ""}));
  EXPECT_EQ(preprocess("ab\tc"), Lines{"ab      c"});
  EXPECT_EQ(preprocess("x \t"), Lines{"x"});
  EXPECT_EQ(preprocess("\xEF\xBB\xBFT \xC2\xA0"), Lines{"T"});
  EXPECT_EQ(preprocess("  a"), Lines{"  a"});
}

TEST(RstText, Utilities) {
  EXPECT_EQ(normalize_name("  Foo \n  BAR "), "foo bar");
  EXPECT_EQ(normalize_name("\xC3\x84rger"), "\xC3\xA4rger");
  EXPECT_EQ(escape_uri("a b<c>"), "a%20b%3Cc%3E");
  // A percent sign is passed through, so text that is already escaped is not escaped twice.
  // Whitespace is escaped byte by byte, which turns a no-break space into "%C2%A0", while letters
  // outside ASCII stay.
  EXPECT_EQ(escape_uri("100% \xC3\xA9\\"), "100%%20\xC3\xA9\\");
  EXPECT_EQ(escape_uri("a\xC2\xA0{|}"), "a%C2%A0%7B%7C%7D");
  EXPECT_EQ(dedent("      x", 4), "  x");
  // Removes at most the given indentation and stops at the first other character, so a shallower
  // line loses no text.
  EXPECT_EQ(dedent("  x", 4), "x");
  // A no-break space makes a line blank but does not count as indentation.
  EXPECT_EQ(indent_of("\xC2\xA0 x"), 0u);
  EXPECT_TRUE(is_blank("\xC2\xA0\xE3\x80\x80"));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank(" x"));
  EXPECT_EQ(drop_chars("\xE2\x80\xA2 x", 2), "x");
}

// The result is a column in characters, so the three-byte bullet with its space gives 2. A marker
// alone on its line is an empty item, but a marker touching its text is none.
TEST(RstMarkers, Bullets) {
  EXPECT_EQ(markers::bullet_content_col("-"), 1u);
  EXPECT_EQ(markers::bullet_content_col("-   x"), 4u);
  EXPECT_EQ(markers::bullet_content_col("-x"), nullopt);
  EXPECT_EQ(markers::bullet_content_col("\xE2\x80\xA2 text"), 2u);
  EXPECT_EQ(markers::bullet_content_col("x"), nullopt);
}

// The expected tuple holds value, delimiter, style and content column. The column includes all the
// spaces after the marker, so "i.   x" gives 5. A single "i" or "I" is read as Roman and not as a
// letter. A value one above the largest 32-bit int is refused instead of wrapping.
TEST(RstMarkers, Enumerators) {
  struct Case {
    const char* line;
    std::optional<std::tuple<int, ListNumberDelim, ListNumberStyle, std::size_t>> want;
  } cases[] = {
      {"3. x", {{3, ListNumberDelim::Period, ListNumberStyle::Decimal, 3}}},
      {"(iv) x", {{4, ListNumberDelim::TwoParens, ListNumberStyle::LowerRoman, 5}}},
      {"B) x", {{2, ListNumberDelim::OneParen, ListNumberStyle::UpperAlpha, 3}}},
      {"#. x", {{1, ListNumberDelim::DefaultDelim, ListNumberStyle::DefaultStyle, 3}}},
      {"I. x", {{1, ListNumberDelim::Period, ListNumberStyle::UpperRoman, 3}}},
      {"i.   x", {{1, ListNumberDelim::Period, ListNumberStyle::LowerRoman, 5}}},
      {"2147483647. x", {{2147483647, ListNumberDelim::Period, ListNumberStyle::Decimal, 12}}},
      {"1.", nullopt},
      {"2147483648. x", nullopt},
      {"(1. x", nullopt},
      {"ab. x", nullopt},
      {"1.x", nullopt},
      {"#1. x", nullopt},
  };
  for (const auto& c : cases) {
    auto e = markers::enumerator(c.line);
    ASSERT_EQ(e.has_value(), c.want.has_value()) << c.line;
    // A rejected line has no expected tuple either, so unpacking it below would be invalid.
    if (!e) continue;
    auto [v, d, s, col] = *c.want;
    EXPECT_EQ(e->value, v) << c.line;
    EXPECT_EQ(e->delimiter, d) << c.line;
    EXPECT_EQ(e->style, s) << c.line;
    EXPECT_EQ(e->content_column, col) << c.line;
  }
}

TEST(RstMarkers, EnumeratorInListStyle) {
  // Returns -1 for a line that does not fit the style, a number that the expected values do not
  // otherwise use.
  auto in = [](const char* line, ListNumberStyle style) {
    auto e = markers::enumerator_in(line, style);
    return e ? e->value : -1;
  };
  EXPECT_EQ(in("v. x", ListNumberStyle::LowerRoman), 5);
  // The style of the open list settles the ambiguity: "i" is the ninth letter here, though it
  // would be 1 at the start of a new list.
  EXPECT_EQ(in("i. x", ListNumberStyle::LowerAlpha), 9);
  EXPECT_EQ(in("I. x", ListNumberStyle::LowerAlpha), -1);
  EXPECT_EQ(in("ii. x", ListNumberStyle::LowerAlpha), -1);
  EXPECT_EQ(in("#. x", ListNumberStyle::Decimal), 1);
  EXPECT_EQ(in("x", ListNumberStyle::Decimal), -1);
  // Roman numerals in their usual form only, up to 4999.
  EXPECT_EQ(in("mmmm. x", ListNumberStyle::LowerRoman), 4000);
  // These are malformed or mixed-case numerals, and "mmmmm" would be 5000, above the limit.
  for (const char* bad : {"iiii. x", "il. x", "vv. x", "ic. x", "mmmmm. x", "Ii. x"})
    EXPECT_EQ(markers::enumerator(bad), nullopt) << bad;
  // The first line must hold a valid enumerator, since the result is dereferenced without a check.
  auto well_formed = [](Lines lines) { return markers::item_well_formed(lines, 0, *markers::enumerator(lines[0])); };
  // An item fails when the next line is neither indented nor the following item. That item needs
  // the same delimiter and the next value or "#", but a list begun with "#" cannot go on with an
  // explicit 2.
  EXPECT_FALSE(well_formed({"1. a", "b"}));
  EXPECT_TRUE(well_formed({"1. a", "   b"}));
  EXPECT_TRUE(well_formed({"1. a", "2. b"}));
  EXPECT_TRUE(well_formed({"1. a", "#. b"}));
  EXPECT_FALSE(well_formed({"1. a", "2) b"}));
  EXPECT_FALSE(well_formed({"#. a", "2. b"}));
  // No item follows the last value of its kind.
  for (Lines last : {Lines{"(z) a", "(#) b"}, Lines{"Z. a", "#. b"}, Lines{"MMMMCMXCIX. a", "#. b"}})
    EXPECT_FALSE(well_formed(last)) << last[0];
  EXPECT_TRUE(well_formed({"#. a", "#. b"}));
  EXPECT_FALSE(well_formed({"(z) a", "(aa) b"}));
  EXPECT_TRUE(well_formed({"IV) a", "V) b"}));
}

// The name ends at a colon followed by a space or the end of the line, so ":a:b: c" yields "a:b"
// with content at 6. Columns count characters, not bytes. A colon followed by a backquote belongs
// to interpreted text and starts no field.
TEST(RstMarkers, Fields) {
  using F = std::optional<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(markers::field_marker(":Author: Jane"), F({"Author", 9}));
  EXPECT_EQ(markers::field_marker(":a:b: c"), F({"a:b", 6}));
  EXPECT_EQ(markers::field_marker(":x:"), F({"x", 3}));
  EXPECT_EQ(markers::field_marker("::x:"), nullopt);
  EXPECT_EQ(markers::field_marker(":x"), nullopt);
  EXPECT_EQ(markers::field_marker(":\xC3\xA9: v"), F({"\xC3\xA9", 4}));
  EXPECT_EQ(markers::field_marker(":func:`f`: x"), nullopt);
}

// The column counts the marker and the spaces after it: "-a, --all" has nine characters, and two
// spaces bring the text to 11. A trailing comma is refused because another option would have to
// follow.
TEST(RstMarkers, Options) {
  using O = std::optional<std::pair<std::string, std::size_t>>;
  EXPECT_EQ(markers::option_marker("-a, --all  Show all"), O({"-a, --all", 11}));
  EXPECT_EQ(markers::option_marker("--output=FILE  Write"), O({"--output=FILE", 15}));
  EXPECT_EQ(markers::option_marker("/V"), O({"/V", 2}));
  EXPECT_EQ(markers::option_marker("---"), O({"---", 3}));
  EXPECT_EQ(markers::option_marker("-fFILE  x"), O({"-fFILE", 8}));
  EXPECT_EQ(markers::option_marker("-o FILE, -q  x"), O({"-o FILE, -q", 13}));
  EXPECT_EQ(markers::option_marker("-"), nullopt);
  EXPECT_EQ(markers::option_marker("--"), nullopt);
  EXPECT_EQ(markers::option_marker("-a,"), nullopt);
  EXPECT_EQ(markers::option_marker("-1 is negative"), nullopt);
  EXPECT_EQ(markers::option_marker("text"), nullopt);
  // An item needs a description on its line or on the next non-blank one,
  // indented.
  Lines lines{"-a", "", "  all", "-b  x", "-c", "text"};
  // The description may follow after blank lines, in which case the returned column is just the
  // marker's length.
  EXPECT_EQ(markers::option_item(lines, 0), O({"-a", 2}));
  EXPECT_EQ(markers::option_item(lines, 3), O({"-b", 4}));
  // The following "text" is not indented, so it is no description and the line is no option item.
  EXPECT_EQ(markers::option_item(lines, 4), nullopt);
  EXPECT_EQ(markers::option_item(Lines{"-a  "}, 0), nullopt);
}

// An adornment repeats one ASCII punctuation character, with surrounding spaces ignored. Mixed
// characters and repeated dashes outside ASCII do not qualify.
TEST(RstMarkers, Adornments) {
  EXPECT_EQ(markers::adornment_char("====="), '=');
  EXPECT_EQ(markers::adornment_char("  ---  "), '-');
  EXPECT_EQ(markers::adornment_char("==-"), nullopt);
  EXPECT_EQ(markers::adornment_char("###"), '#');
  EXPECT_EQ(markers::adornment_char("\xE2\x80\x94\xE2\x80\x94"), nullopt);
  EXPECT_EQ(markers::adornment_char(""), nullopt);
}

TEST(RstMarkers, DirectiveNames) {
  EXPECT_EQ(markers::directive_name("Image:: a.png"), "image");
  // One space before the colons is allowed, more are not.
  EXPECT_EQ(markers::directive_name("image :: a.png"), "image");
  EXPECT_EQ(markers::directive_name("image  :: a.png"), nullopt);
  EXPECT_EQ(markers::directive_name(" :: a.png"), nullopt);
  EXPECT_EQ(markers::directive_name("code-block:: text"), "code-block");
  EXPECT_EQ(markers::directive_name(":: x"), nullopt);
}

// The comment is the fallback: once ".." stands alone or is followed by a space, anything
// unrecognized such as "[]" or an unclosed bracket becomes one. Without that space the line is not
// explicit markup at all. The text carries a label or a lower-cased directive name and is empty
// for the other kinds.
TEST(RstMarkers, ClassifyExplicit) {
  using K = markers::Explicit::Kind;
  struct Case {
    const char* line;
    std::optional<K> kind;
    const char* text;
  } cases[] = {
      {"..", K::Comment, ""},
      {".. some text", K::Comment, ""},
      {".. [1] x", K::Footnote, "1"},
      {".. [#note] x", K::Footnote, "#note"},
      {".. [*] x", K::Footnote, "*"},
      {".. [CIT2002] x", K::Citation, "CIT2002"},
      {".. [X] x", K::Citation, "X"},
      {".. [] x", K::Comment, ""},
      {".. [x", K::Comment, ""},
      {".. |x| replace:: y", K::SubstitutionDefinition, ""},
      {"__ http://e.org", K::AnonymousTarget, ""},
      {"__", K::AnonymousTarget, ""},
      {".. __: x", K::AnonymousTarget, ""},
      {".. _a: x", K::Target, ""},
      {"   .. Note:: x", K::Directive, "note"},
      {"..x", nullopt, ""},
      {".", nullopt, ""},
  };
  for (const auto& c : cases) {
    auto e = markers::classify_explicit(c.line);
    ASSERT_EQ(e.has_value(), c.kind.has_value()) << c.line;
    if (!e) continue;
    EXPECT_EQ(e->kind, *c.kind) << c.line;
    EXPECT_EQ(e->text, c.text) << c.line;
  }
}

// Later lines lose their common indentation, so depths of 6 and 4 leave "two" with two spaces and
// "three" with none. In the second case a single empty entry precedes "a", and the trailing blank
// line is dropped.
TEST(RstMarkers, ExplicitBody) {
  Lines lines{":f:  one", "      two", "    three", ""};
  EXPECT_EQ(markers::explicit_body(lines, 0, 4, 4), (std::vector<std::string>{"one", "  two", "three"}));
  Lines bare{".. x::", "", "   a", "", "     b", ""};
  EXPECT_EQ(markers::explicit_body(bare, 0, 6, 6), (std::vector<std::string>{"", "a", "", "  b"}));
}

// The name ends at an unescaped colon followed by a space or the end of the line, so "_a:b: c" is
// named "a:b". Backquotes must be closed.
TEST(RstTargets, ParseTarget) {
  Lines none;
  using T = std::optional<std::pair<std::string, std::string>>;
  auto parse = [&](const char* line) -> T {
    auto t = definitions::parse_target(line, none, 0, 0, 1, 0);
    if (!t) return nullopt;
    return std::make_pair(t->name, t->link);
  };
  EXPECT_EQ(parse(".. _a\\: b: page.html"), T({"a: b", "page.html"}));
  EXPECT_EQ(parse(".. _`My Name`: page.html"), T({"My Name", "page.html"}));
  EXPECT_EQ(parse("_a:b: c"), T({"a:b", "c"}));
  EXPECT_EQ(parse(".. _a:"), T({"a", ""}));
  EXPECT_EQ(parse(".. _a:b"), nullopt);
  EXPECT_EQ(parse(".. _`open: x"), nullopt);
  Lines cont{".. _t: http://e.org/", "   a b", "x"};
  auto t = definitions::parse_target(cont[0], cont, 3, 0, 2, 0);
  ASSERT_TRUE(t);
  // Continuation lines are joined without a space, so a long address can be broken across lines.
  // The space inside a line is kept, as escaping is not done at this stage.
  EXPECT_EQ(t->link, "http://e.org/a b");
}

// One trailing underscore marks a reference to another name, and two do not. A lone underscore
// gives an empty name, which differs from no reference.
TEST(RstTargets, IndirectReferent) {
  EXPECT_EQ(indirect_referent("other_"), "other");
  EXPECT_EQ(indirect_referent("`a b`_"), "a b");
  EXPECT_EQ(indirect_referent("_"), "");
  EXPECT_EQ(indirect_referent("x__"), nullopt);
  EXPECT_EQ(indirect_referent("http://e.org"), nullopt);
}

// Options must follow the argument without a blank line. After a blank, even a line shaped like an
// option is content, as the second call shows. Blank lines within the content are kept.
TEST(RstDirectives, SplitAndOptions) {
  auto parts = directives::split_directive({"arg", ":a:b: c", ":width:", "", "body", "", "more"});
  EXPECT_EQ(parts.argument, "arg");
  EXPECT_EQ(parts.options, (directives::Options{{"a:b", "c"}, {"width", ""}}));
  EXPECT_EQ(parts.content, (std::vector<std::string>{"body", "", "more"}));
  auto after_blank = directives::split_directive({"", ":a: b"});
  EXPECT_TRUE(after_blank.options.empty());
  EXPECT_EQ(after_blank.content, (std::vector<std::string>{":a: b"}));
  EXPECT_EQ(directives::option_line("::x: y"), nullopt);
}

// A count that is signed negative, fractional, empty or too large for 64 bits becomes 0, the same
// as a missing option. Leading zeros do not switch to octal.
TEST(RstDirectives, CountsAndWidths) {
  auto count = [](const char* v) { return directives::directive_count({{"n", v}}, "n"); };
  EXPECT_EQ(count("-1"), 0u);
  EXPECT_EQ(count("1.5"), 0u);
  EXPECT_EQ(count("+"), 0u);
  EXPECT_EQ(count("18446744073709551616"), 0u);
  EXPECT_EQ(count("18446744073709551615"), 18446744073709551615u);
  EXPECT_EQ(count("+3"), 3u);
  EXPECT_EQ(count(" 007 "), 7u);
  EXPECT_EQ(directives::directive_count({}, "n"), 0u);
  // Widths become fractions of their sum: 1 and 3 give 1/4 and 3/4, both exact in a double. Words
  // between the numbers are skipped, and an infinite entry is dropped before the sum is taken. A
  // zero total yields no widths.
  auto widths = [](const char* v) { return directives::directive_widths({{"widths", v}}); };
  EXPECT_EQ(widths("1, 3"), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(widths("1 x 3"), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(widths("+1e0,3"), (std::vector<double>{0.25, 0.75}));
  EXPECT_EQ(widths("auto"), nullopt);
  EXPECT_EQ(widths("0 0"), nullopt);
  EXPECT_EQ(widths("inf 1"), (std::vector<double>{1.0}));
}

// A header can carry one identifier itself and takes the last name. The others become spans after
// its text, nearest name first, so "b" precedes "a". Other blocks are wrapped in nested divs with
// the first name outermost, and the innermost div holds both paragraphs.
TEST(RstDirectives, AttachTargets) {
  using namespace velorin::ast;
  Blocks header{Block::header(1, {}, {Inline::str("T")})};
  Blocks h = directives::attach_targets(header, {"a", "b", "c"});
  const auto& hd = h[0].as<Block::Header>();
  EXPECT_EQ(hd.attr->identifier.view(), "c");
  ASSERT_EQ(hd.content.size(), 3u);
  EXPECT_EQ(hd.content[1].as<Inline::Span>().attr->identifier.view(), "b");
  EXPECT_EQ(hd.content[2].as<Inline::Span>().attr->identifier.view(), "a");
  Blocks two{Block::para({}), Block::para({})};
  Blocks d = directives::attach_targets(two, {"a", "b", "c"});
  ASSERT_EQ(d.size(), 1u);
  const auto& outer = d[0].as<Block::Div>();
  EXPECT_EQ(outer.attr->identifier.view(), "a");
  const auto& mid = outer.content[0].as<Block::Div>();
  EXPECT_EQ(mid.attr->identifier.view(), "b");
  const auto& inner = mid.content[0].as<Block::Div>();
  EXPECT_EQ(inner.attr->identifier.view(), "c");
  EXPECT_EQ(inner.content.size(), 2u);
}

// A "::" attached to text leaves one colon, but after a space it disappears along with that space.
// A paragraph holding nothing else becomes empty.
TEST(RstParagraph, MinimizeColons) {
  EXPECT_EQ(block::minimize_colons("Para::"), "Para:");
  EXPECT_EQ(block::minimize_colons("Para ::"), "Para");
  EXPECT_EQ(block::minimize_colons("::"), "");
  EXPECT_EQ(block::minimize_colons("  ::  "), "");
}

}  // namespace
