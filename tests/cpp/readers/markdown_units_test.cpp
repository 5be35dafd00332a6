// Units of the markdown block parser that documents reach only indirectly:
// attribute blocks, HTML tag scanners, list markers, info strings, table
// recognisers and the heading identifier registry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "readers/common/heading_ids.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/cursor.hpp"
#include "readers/commonmark/grid.hpp"
#include "readers/commonmark/html_block.hpp"
#include "readers/commonmark/html_element.hpp"
#include "readers/commonmark/identifiers.hpp"
#include "readers/commonmark/link_def.hpp"
#include "readers/commonmark/postprocess.hpp"
#include "readers/commonmark/source_text.hpp"
#include "readers/commonmark/table.hpp"
#include "readers/commonmark/texttable.hpp"

namespace {

using namespace velorin;
using namespace velorin::readers::commonmark;
using core::extensions::Extension;
using core::extensions::Extensions;

// The "#" is written even without an identifier, so "#" alone means empty attributes and "# .x" a
// class with no identifier. Classes and pairs keep their order, which makes the comparisons
// order-sensitive.
std::string show(const ast::Attr& a) {
  std::string out = "#" + a.identifier.str();
  for (const auto& c : a.classes) out += " ." + c.str();
  for (const auto& [k, v] : a.attributes) out += " " + k.str() + "=" + v.str();
  return out;
}

TEST(AttributeBlock, Parses) {
  // Repeated classes and keys are kept, not merged; only a repeated identifier is settled, by
  // last_id_wins. An empty value is allowed in "{k=}", but a bare word, an empty name or a missing
  // "}" rejects the whole block.
  struct Case {
    const char* text;
    bool last_id_wins;
    const char* expect;  // nullptr: not an attribute block
  } cases[] = {
      {"{#a .b key=v}", true, "#a .b key=v"},
      {"{#a #b}", true, "#b"},
      {"{#a #b}", false, "#a"},
      {"{.x .x}", true, "# .x .x"},
      {"{k=1 k=2}", true, "# k=1 k=2"},
      {"{k='a b' j='c\\'d'}", true, "# k=a b j=c'd"},
      {"{}", true, "#"},
      {"{k=}", true, "# k="},
      {"{\n#a\n}", true, "#a"},
      {"{foo}", true, nullptr},
      {"{=v}", true, nullptr},
      {"{k v}", true, nullptr},
      {"{#}", true, nullptr},
      {"{.}", true, nullptr},
      {"{#a", true, nullptr},
      {"{k=\"open}", true, nullptr},
      {"{k=", true, nullptr},
  };
  for (const auto& c : cases) {
    auto r = attr::parse_attributes_bytes_with(c.text, 0, c.last_id_wins);
    if (!c.expect) {
      EXPECT_FALSE(r) << c.text;
      continue;
    }
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(show(r->attr), c.expect) << c.text;
    // The end must be the full length, which shows that the closing brace was consumed too.
    EXPECT_EQ(r->end, std::string(c.text).size()) << c.text;
  }
}

TEST(AttributeBlock, Merge) {
  auto a = attr::parse_attributes_bytes_with("{#a .b}", 0, true)->attr;
  attr::merge(a, attr::parse_attributes_bytes_with("{#c .d k=v}", 0, true)->attr);
  // The first operand's identifier wins, so "c" is dropped while the class and the pair are
  // appended. In the second merge the target has no identifier and takes over "c".
  EXPECT_EQ(show(a), "#a .b .d k=v");
  auto b = attr::parse_attributes_bytes_with("{.b}", 0, true)->attr;
  attr::merge(b, attr::parse_attributes_bytes_with("{#c}", 0, true)->attr);
  EXPECT_EQ(show(b), "#c .b");
}

// The linear search for blocks that close at the end of a text must agree
// with parsing at every "{" in turn.
TEST(AttributeBlock, BlocksEndingAtEndAgreeWithParsing) {
  // Only characters that steer the parser, plus one letter, so that short random texts often come
  // close to being a block.
  const char alphabet[] = "{}#.=\"'\\ \na";
  std::uint32_t seed = 12345;
  // A fixed seed repeats the same texts on each run, so a failure can be reproduced. Unsigned
  // overflow wraps, as the generator needs.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int found[3] = {0, 0, 0};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t len = next() % 14;
    // The shift drops the low bits, which repeat with short periods in a generator modulo 2^32.
    // Subtracting one keeps the terminating NUL out of the alphabet.
    for (std::size_t i = 0; i < len; ++i) text.push_back(alphabet[(next() >> 8) % (sizeof alphabet - 1)]);
    const auto ends = attr::blocks_ending_at_end(text);
    ASSERT_EQ(ends.size(), text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
      auto parsed = attr::parse_attributes_bytes_with(text, k, true);
      // The answer is 0 when no block from this position ends at the end of the text, 1 for a
      // block without attributes and 2 for one with some. For "a{}" the answers are 0, 1, 0.
      unsigned char want = 0;
      if (parsed && parsed->end == text.size()) want = parsed->attr.empty() ? 1 : 2;
      ASSERT_EQ(ends[k], want) << text << " at " << k;
      ++found[want];
    }
  }
  // The texts reach every answer.
  EXPECT_GT(found[1], 0);
  EXPECT_GT(found[2], 0);
}

TEST(HtmlTags, OpenCloseAndDepth) {
  auto t = html_element::parse_open_tag("<div class='a b' class='c' id=x id=y>");
  ASSERT_TRUE(t);
  // Repeated attributes are settled in opposite ways: the first class attribute is kept, but the
  // last id wins.
  EXPECT_EQ(show(t->attributes), "#y .a .b");
  EXPECT_TRUE(html_element::parse_open_tag("<DIV>"));
  EXPECT_TRUE(html_element::parse_close_tag("</Div >").first);
  EXPECT_FALSE(html_element::parse_open_tag("<span>"));
  // An attribute without "=" gets an empty value, while "=" with nothing after it spoils the tag.
  EXPECT_EQ(show(html_element::parse_open_tag("<div data-x>")->attributes), "# data-x=");
  EXPECT_FALSE(html_element::parse_open_tag("<div data-x=>"));
  EXPECT_TRUE(html_element::parse_open_tag("<div/>")->self_closing);

  // The last argument is the depth already open. Here it goes 1, 2, 3, 2, 1, so the element that
  // was open before the text remains open.
  auto d = html_element::scan_depth("<div><div></div></div>", "div", 1);
  EXPECT_FALSE(d.closed);
  EXPECT_EQ(d.depth, 1u);
  // A self-closing div adds no depth, so the one closing tag is enough to reach zero.
  EXPECT_TRUE(html_element::scan_depth("<div/></div>", "div", 1).closed);
  auto e = html_element::scan_depth("text</div> tail", "div", 1);
  EXPECT_TRUE(e.closed);
  // The end is just past the closing tag, 4 + 6 = 10, which leaves " tail" unconsumed.
  EXPECT_EQ(e.end, 10u);

  EXPECT_TRUE(html_block::scan_complete_tag("<a href='x'>").first);
  EXPECT_FALSE(html_block::scan_complete_tag("<a href='x'").first);
  EXPECT_FALSE(html_block::scan_complete_tag("<a href=>").first);
  // The number is the kind of HTML block. Kind 1 closes on its tag in either case and anywhere in
  // the line, kind 2 on the comment's end; kind 6 isn't closed by a closing tag.
  EXPECT_TRUE(html_block::closes(1, "x </PRE> y"));
  EXPECT_TRUE(html_block::closes(2, "b -->"));
  EXPECT_FALSE(html_block::closes(6, "</div>"));
}

// Renders a marker as start, style (s), delimiter (d) and width (w). In the cases below d1 is a
// period, d2 a closing parenthesis and d3 a pair of them. The width leaves out the space after the
// marker: "iv." is w3.
std::string marker(const char* line, bool fancy = true, bool example = true, bool hash = false) {
  cursor::Cursor c(line);
  auto m = cursor::list_marker_at(c, fancy, example, hash);
  if (!m) return "none";
  std::string out = std::to_string(m->start) + " s" + std::to_string(m->style) + " d" +
                    std::to_string(m->delimiter) + " w" + std::to_string(m->width);
  if (m->label) out += " @" + *m->label;
  if (m->blank_after) out += " blank";
  return out;
}

TEST(ListMarkers, Recognises) {
  EXPECT_EQ(marker("iv. x"), "4 s3 d1 w3");
  // A lone "v" reads as the 22nd letter, whereas a lone "i" reads as roman one. A list already
  // under way can reinterpret either, as continues_ordered shows further down.
  EXPECT_EQ(marker("v. x"), "22 s5 d1 w2");
  EXPECT_EQ(marker("i. x"), "1 s3 d1 w2");
  // Nine digits are the most a decimal marker takes, which keeps the start within a signed 32-bit
  // integer.
  EXPECT_EQ(marker("1234567890. x"), "none");
  EXPECT_EQ(marker("123456789. x"), "123456789 s2 d1 w10");
  // A capital letter with a period needs two spaces after it, so that an initial at the start of a
  // line stays text. The end of the line also serves.
  EXPECT_EQ(marker("A. item"), "none");
  EXPECT_EQ(marker("A.  item"), "1 s6 d1 w2");
  EXPECT_EQ(marker("A."), "1 s6 d1 w2 blank");
  // A line of spaced dashes is a thematic break, which takes precedence over a bullet.
  EXPECT_EQ(marker("- - -"), "none");
  EXPECT_EQ(marker("-\tx"), "1 s0 d0 w1");
  EXPECT_EQ(marker("@. x"), "1 s1 d1 w2");
  // The width covers both parentheses and the "@", seven characters, but the label is stored
  // without the "@".
  EXPECT_EQ(marker("(@good) x"), "1 s1 d3 w7 @good");
  EXPECT_EQ(marker("(ii) x"), "2 s3 d3 w4");
  EXPECT_EQ(marker("#) x", false, false, true), "1 s0 d2 w2");
  EXPECT_EQ(marker("#. x", false, false, false), "none");
  // A roman value beyond the signed 32-bit start is no marker.
  EXPECT_EQ(marker((std::string(2147484, 'm') + ". x").c_str()), "none");
  // 2147483 thousands plus dcl (650) make 2147483650, three more than the signed 32-bit maximum.
  // The limit must hold for the whole sum, not just for the thousands.
  EXPECT_EQ(marker((std::string(2147483, 'm') + "dcl. x").c_str()), "none");
}

TEST(Cursor, SetextAndDefinitionMarkers) {
  EXPECT_EQ(cursor::setext_underline(cursor::Cursor("  ===  ")), 1);
  EXPECT_EQ(cursor::setext_underline(cursor::Cursor("---")), 2);
  EXPECT_FALSE(cursor::setext_underline(cursor::Cursor("=-=")));
  // A tab counts as four columns of indentation, too many for an underline.
  EXPECT_FALSE(cursor::setext_underline(cursor::Cursor("\t===")));
  // The result is 0 when text follows the colon and a space, 1 when only blanks follow, and 2 when
  // text touches the colon.
  EXPECT_EQ(cursor::definition_marker_at(cursor::Cursor(": x")), 0);
  EXPECT_EQ(cursor::definition_marker_at(cursor::Cursor(":  ")), 1);
  EXPECT_EQ(cursor::definition_marker_at(cursor::Cursor(":x")), 2);
}

TEST(InfoStrings, FenceAttributesAndRawFormats) {
  Extensions attrs{Extension::fenced_code_attributes};
  Extensions none;
  EXPECT_EQ(show(postprocess::fence_attr(" diff  extra", none)), "# .diff");
  EXPECT_EQ(show(postprocess::fence_attr("{#id .c key=v}", attrs)), "#id .c key=v");
  // Text after the closing brace means the info string isn't an attribute block. It then falls
  // back to the plain rule, where the first word becomes the class, braces included.
  EXPECT_EQ(show(postprocess::fence_attr("{.c} x", attrs)), "# .{.c}");
  EXPECT_EQ(show(postprocess::fence_attr("{}", attrs)), "#");
  EXPECT_EQ(show(postprocess::fence_attr("{#a #b}", attrs)), "#b");
  EXPECT_EQ(show(postprocess::fence_attr("{.diff}", none)), "# .{.diff}");
  EXPECT_EQ(postprocess::raw_block_format("{=html}"), "html");
  EXPECT_EQ(postprocess::raw_block_format("{ =latex }"), "latex");
  EXPECT_EQ(postprocess::raw_block_format("{=open-xml}"), "open-xml");
  // Spaces may stand just inside the braces but not between "=" and the format name.
  EXPECT_FALSE(postprocess::raw_block_format("{= html}"));
  EXPECT_FALSE(postprocess::raw_block_format("{=}"));
  EXPECT_FALSE(postprocess::raw_block_format("{html}"));
  EXPECT_EQ(postprocess::raw_tex_env_name("\\begin{x}", "begin"), "x");
  EXPECT_EQ(postprocess::raw_tex_env_name("\\begin {x}", "begin"), "x");
  EXPECT_EQ(postprocess::raw_tex_env_name("\\begin{a b}", "begin"), "a b");
  // The command name must end where "begin" ends, so a longer word doesn't match. Spaces before
  // the brace are accepted and a tab is not.
  EXPECT_FALSE(postprocess::raw_tex_env_name("\\beginning{x}", "begin"));
  EXPECT_FALSE(postprocess::raw_tex_env_name("\\begin\t{x}", "begin"));
  EXPECT_FALSE(postprocess::raw_tex_env_name("\\begin{x", "begin"));
}

TEST(InfoStrings, OrderedContinuationAndLines) {
  // Dereferences the result unchecked, so each text passed in must be a valid marker with fancy
  // styles on and example and hash markers off.
  auto m = [](const char* text) {
    return *cursor::list_marker_at(cursor::Cursor(text), true, false, false);
  };
  EXPECT_TRUE(postprocess::continues_ordered(cursor::kLowerRoman, m("iv. x")));
  // Read alone, "v." is alphabetic 22, but it may also be a roman numeral and so continues a roman
  // list; "b" can't be one. Likewise "i.", roman when read alone, continues an alphabetic list.
  EXPECT_TRUE(postprocess::continues_ordered(cursor::kLowerRoman, m("v. x")));
  EXPECT_FALSE(postprocess::continues_ordered(cursor::kLowerRoman, m("b. x")));
  EXPECT_TRUE(postprocess::continues_ordered(cursor::kLowerAlpha, m("i. x")));
  EXPECT_FALSE(postprocess::continues_ordered(cursor::kDecimal, m("a. x")));
  EXPECT_TRUE(postprocess::single_line("a\n"));
  EXPECT_TRUE(postprocess::single_line("a"));
  // One trailing newline is allowed, but there must be a line before it.
  EXPECT_FALSE(postprocess::single_line("\n"));
  EXPECT_FALSE(postprocess::single_line("a\nb"));
  EXPECT_EQ(postprocess::last_nonempty_line("a\n  \n\n"), "a");
}

TEST(Tables, PipeCells) {
  auto cells = [](const char* line, bool greedy) {
    std::string out;
    for (const auto& c : table::split_cells(line, greedy).cells) out += "[" + c + "]";
    return out;
  };
  // An escaped pipe doesn't split the cell and loses its backslash in the result.
  EXPECT_EQ(cells("| a \\| b |", false), "[a | b]");
  // In greedy mode a code span keeps its pipe. Otherwise the pipe splits first and leaves a stray
  // backtick in each cell.
  EXPECT_EQ(cells("| `a|b` | c |", true), "[`a|b`][c]");
  EXPECT_EQ(cells("| `a|b` | c |", false), "[`a][b`][c]");
  EXPECT_TRUE(table::opens_table("a |", "--- |", false));
  EXPECT_FALSE(table::opens_table("|", "|---|", false));
  // The header has three cells and the delimiter row two. The counts must agree for a table to
  // open.
  EXPECT_FALSE(table::opens_table("a | b | c", "--|--", false));
  EXPECT_FALSE(table::parse_delimiter("| : | --- |", false));
  EXPECT_FALSE(table::parse_delimiter("| - - | --- |", false));
  auto t = table::try_parse("| a | b |\n|---|:-:|\n| 1 |\n| 1 | 2 | 3 |", false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->alignments, (std::vector<ast::Alignment>{ast::Alignment::AlignDefault, ast::Alignment::AlignCenter}));
  // A row with too many cells is cut to the column count, but a short one isn't padded at this
  // stage, so code that reads the rows can't index by column unchecked.
  EXPECT_EQ(t->rows, (std::vector<std::vector<std::string>>{{"1"}, {"1", "2"}}));
}

TEST(Tables, TextTables) {
  Extensions ext{Extension::simple_tables, Extension::multiline_tables};
  // Alignment comes from where a header sits over its dashes. "Right" ends flush with the dashes
  // and starts later, so it aligns right; "Left" starts flush at column 12 and ends early, so it
  // aligns left.
  std::vector<std::string_view> simple = {"  Right     Left", "-------     ------", "      1     2"};
  auto s = texttable::parse(simple, ext);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->table.columns[0].alignment, ast::Alignment::AlignRight);
  EXPECT_EQ(s->table.columns[1].alignment, ast::Alignment::AlignLeft);
  EXPECT_EQ(s->table.header, (std::vector<std::string>{"Right", "Left"}));

  std::vector<std::string_view> multi = {"---------- ---------- --------", "a          b          c",
                                         "           more", "", "d          e          f",
                                         "---------- ---------- --------"};
  auto m = texttable::parse(multi, ext);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->consumed, 6u);
  // Ten dashes and the gap after them make 11 of 72. The last column has only eight dashes yet
  // gets the same width, so widths can't be read from the dashes alone.
  EXPECT_DOUBLE_EQ(*m->table.columns[0].width, 11.0 / 72);
  EXPECT_DOUBLE_EQ(*m->table.columns[2].width, 11.0 / 72);
  // Lines up to the blank one form a single row, so "more" joins the second cell after a newline.
  EXPECT_EQ(m->table.rows[0], (std::vector<std::string>{"a", "b\nmore", "c"}));
  // Without a header, the closing line of dashes is required; two lines like these are no table.
  std::vector<std::string_view> headerless_open = {"------ ------", "a      b"};
  EXPECT_FALSE(texttable::parse(headerless_open, ext));
}

TEST(Tables, Grid) {
  // The colons in the "=" line set the alignment. Each width counts the cell's three characters
  // and one border, giving 4 of 72.
  auto g = grid::parse("+---+---+\n| a | b |\n+:==+==:+\n| 1 | 2 |\n+---+---+");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->head.size(), 1u);
  EXPECT_EQ(g->body.size(), 1u);
  EXPECT_EQ(g->columns[0].alignment, ast::Alignment::AlignLeft);
  EXPECT_EQ(g->columns[1].alignment, ast::Alignment::AlignRight);
  EXPECT_DOUBLE_EQ(g->columns[0].width, 4.0 / 72);
  auto cell = grid::parse("+------+\n| one  |\n|      |\n| two  |\n+------+");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->body[0][0].text, "one\n\ntwo");
  // The blank line splits the cell into two paragraphs, so it can't be treated as plain text.
  EXPECT_FALSE(cell->body[0][0].plain);
  // The three rejected grids have a letter where a border belongs, a "+" out of line with the one
  // above, and a colon that isn't at an edge of its column.
  EXPECT_FALSE(grid::parse("+---+---+\n| a x b |\n+---+---+"));
  EXPECT_FALSE(grid::parse("+---+---+\n| a | b |\n+--+----+"));
  EXPECT_FALSE(grid::parse("+---+\n| a |\n+-:-+\n| b |\n+---+"));
}

TEST(IdRegistry, AssignsUniqueIdentifiers) {
  readers::heading_ids::IdRegistry r;
  EXPECT_EQ(r.assign(false, "Intro"), "intro");
  EXPECT_EQ(r.assign(false, "Intro"), "intro-1");
  // A heading with no letters leaves nothing to build an identifier from, so "section" stands in
  // and is numbered like other repeats.
  EXPECT_EQ(r.assign(false, "123"), "section");
  EXPECT_EQ(r.assign(false, "123"), "section-1");
  // A reserved identifier is skipped when numbering: the third "Intro" would be "intro-2", so it
  // moves on to "intro-3".
  r.reserve_native("intro-2");
  EXPECT_EQ(r.assign(false, "Intro"), "intro-3");

  readers::heading_ids::IdRegistry g;
  EXPECT_EQ(g.assign(true, "Hello World"), "hello-world");
  EXPECT_EQ(g.assign(true, "Hello World"), "hello-world-1");
  EXPECT_EQ(g.assign(true, ""), "");
  // With the flag set, an empty heading keeps an empty identifier and only the repeat gets a
  // suffix. There is no "section" fallback in this mode.
  EXPECT_EQ(g.assign(true, ""), "-1");

  readers::heading_ids::IdRegistry s;
  EXPECT_EQ(s.assign_with_separator("a", '-'), "a");
  EXPECT_EQ(s.assign_with_separator("a", '-'), "a-1");
  // Numbering starts at 1 again for another separator, because "a_1" is still free.
  EXPECT_EQ(s.assign_with_separator("a", '_'), "a_1");

  // Enough names to grow the table many times, and names longer than the
  // chunks they are kept in.
  readers::heading_ids::IdRegistry m;
  const std::string long_name(5000, 'x');
  for (int i = 0; i < 3000; ++i) m.reserve_native("n" + std::to_string(i));
  EXPECT_EQ(m.assign_with_separator(long_name, '-'), long_name);
  EXPECT_EQ(m.assign_with_separator(long_name, '-'), long_name + "-1");
  // "n" is new although 3000 reserved names begin with it, so lookups must compare whole names.
  // "n2999" was reserved itself and gets a suffix on its first assignment.
  EXPECT_EQ(m.assign_with_separator("n", '-'), "n");
  EXPECT_EQ(m.assign_with_separator("n", '-'), "n-1");
  EXPECT_EQ(m.assign_with_separator("n2999", '-'), "n2999-1");
  EXPECT_EQ(m.assign_with_separator(long_name, '-'), long_name + "-2");
}

// Each slot keeps its key's address and a part of its hash together; the
// table hashes its keys again as it grows.
TEST(ViewTable, KeepsEveryKeyAndValueAcrossGrowth) {
  readers::heading_ids::ViewTable t;
  bool added = false;
  // The empty string is a key like others, so an empty key can't be used to mark a free slot. It
  // goes in first to pass through each later growth.
  t.get("", &added) = 7;
  EXPECT_TRUE(added);
  for (std::uint32_t i = 0; i < 20000; ++i) {
    // The key is a temporary that dies with this statement but is looked up again later, so the
    // table has to hold the bytes itself rather than point at the caller's.
    t.get("k" + std::to_string(i), &added) = i;
    ASSERT_TRUE(added);
  }
  // Getting a known key returns the stored value and clears the flag instead of adding it again.
  EXPECT_EQ(t.get("k5", &added), 5u);
  EXPECT_FALSE(added);
  for (std::uint32_t i = 0; i < 20000; ++i) {
    const std::uint32_t* v = t.find("k" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, i);
  }
  ASSERT_NE(t.find(""), nullptr);
  EXPECT_EQ(*t.find(""), 7u);
  EXPECT_EQ(t.find("k20000"), nullptr);
  EXPECT_EQ(t.find("k1 "), nullptr);
}

// The steps share one buffer: an identifier that begins with its source
// keeps only the rest, any other keeps itself whole.
TEST(NumberingSteps, GivesBackEachStep) {
  readers::commonmark::identifiers::NumberingSteps steps;
  // Each push takes the identifier written in the source, the text to derive from and the final
  // identifier. "intro-1" begins with "intro", so only "-1" needs storing; "hello-world" doesn't
  // begin with "Hello World" and is kept whole.
  steps.push("", "intro", "intro");
  steps.push("", "intro", "intro-1");
  steps.push("given", "", "given");
  steps.push("", "Hello World", "hello-world");
  steps.push("", "", "section");
  ASSERT_EQ(steps.size(), 5u);
  const char* want[][3] = {{"", "intro", "intro"},
                           {"", "intro", "intro-1"},
                           {"given", "", "given"},
                           {"", "Hello World", "hello-world"},
                           {"", "", "section"}};
  for (std::size_t k = 0; k < steps.size(); ++k) {
    EXPECT_EQ(steps.written(k), want[k][0]) << k;
    EXPECT_EQ(steps.derived(k), want[k][1]) << k;
    EXPECT_EQ(steps.id(k), want[k][2]) << k;
  }
}

// A block text switches between a slice of the input and a string of its
// own; every operation must see the same text across the switch.
TEST(SourceText, SliceAndOwnedAgree) {
  const std::string input = "one\ntwo\n  three\nfour\n";
  const std::string_view in(input);
  // Gives a line without its newline, as append_line expects, since it adds the newline itself.
  // Passing the input as well lets it tell whether the line continues the current slice.
  auto line = [&](std::size_t from, std::size_t n) { return in.substr(from, n); };

  SourceText t;
  EXPECT_TRUE(t.empty());
  t.append_line(line(0, 3), in);
  t.append_line(line(4, 3), in);  // the next line: still a slice of the input
  EXPECT_EQ(t.view(), "one\ntwo\n");
  // Equal data pointers prove that nothing was copied. Comparing the text alone would miss a
  // needless copy.
  EXPECT_EQ(t.view().data(), input.data());
  t.append_line(line(10, 5), in);  // "three" without its indentation: copied
  EXPECT_EQ(t.view(), "one\ntwo\nthree\n");
  EXPECT_NE(t.view().data(), input.data());

  SourceText copy = t;  // owned: a copy of its own
  // Writes through the owned string after copying; the copy must not show the change.
  t.own()[0] = 'O';
  EXPECT_EQ(copy.view(), "one\ntwo\nthree\n");
  SourceText moved = std::move(copy);
  // The moved-from text is required to be empty, a stronger promise than std::string makes for its
  // own moved-from state.
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(moved.view(), "one\ntwo\nthree\n");
  // The argument is a view into the very text being cut, so cut has to finish reading it before it
  // overwrites or frees the buffer.
  moved.cut(moved.view().substr(4, 3));
  EXPECT_EQ(moved.view(), "two");
  EXPECT_EQ(moved.take(), "two");
  EXPECT_TRUE(moved.empty());

  // An emptied owned text takes a whole line as a slice again.
  t.clear();
  t.append_line(line(16, 4), in);
  EXPECT_EQ(t.view(), "four\n");
  EXPECT_EQ(t.view().data(), input.data() + 16);
  SourceText slice_copy = t;
  // Copying a slice copies only the view, so both texts depend on the input staying alive.
  EXPECT_EQ(slice_copy.view().data(), t.view().data());
  t.cut(t.view().substr(0, 2));
  EXPECT_EQ(t.view(), "fo");
  t = std::string("rewritten");
  EXPECT_EQ(t.view(), "rewritten");
  t += "!";
  EXPECT_EQ(t.view(), "rewritten!");
  // Assigning from an owned text replaces the slice with a copy, which is why it still holds its
  // text after the source is released.
  slice_copy = t;
  EXPECT_EQ(slice_copy.view(), "rewritten!");
  t.release();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(slice_copy.take(), "rewritten!");
}

}  // namespace

// The reference table through its growth: every label found with its first
// definition, absent ones (empty, prefixes, longer) not found.
TEST(MarkdownUnits, LinkRefsKeepFirstDefinitionsAcrossGrowth) {
  LinkRefs refs;
  EXPECT_EQ(refs.find("a"), refs.end());
  constexpr int n = 5000;
  for (int i = 0; i < n; ++i) {
    const auto [entry, added] = refs.try_emplace("label " + std::to_string(i), LinkDef{"/" + std::to_string(i), ""});
    EXPECT_TRUE(added);
    EXPECT_EQ(entry->second.destination, "/" + std::to_string(i));
  }
  // Every seventh label is defined again with another target. The insertion must report false, and
  // the loop below confirms that the first destination survived.
  for (int i = 0; i < n; i += 7) EXPECT_FALSE(refs.try_emplace("label " + std::to_string(i), LinkDef{"/late", ""}).second);
  EXPECT_EQ(refs.size(), static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto it = refs.find("label " + std::to_string(i));
    ASSERT_NE(it, refs.end()) << i;
    EXPECT_EQ(it->second.destination, "/" + std::to_string(i));
  }
  // "label 5000" is the first number not inserted, and "Label 1" shows that the table itself
  // doesn't fold case, so labels must be normalised before they get here.
  for (std::string absent : {"", "label", "label ", "label 5000", "label 12x", "Label 1"})
    EXPECT_EQ(refs.find(absent), refs.end()) << absent;
  // The empty label is absent until it is added, then is found like another key, so it can't
  // double as the mark of a free slot.
  refs.try_emplace("", LinkDef{"/empty", ""});
  ASSERT_NE(refs.find(""), refs.end());
  EXPECT_EQ(refs.find("")->second.destination, "/empty");
}
