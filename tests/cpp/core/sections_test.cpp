/*
 * Checks section numbering and the building of a table of contents on small hand-made trees.
 * Helpers create headers and reduce the results to short strings: the number a header displays,
 * its "number" attribute, and the nested shape of the contents list. number_sections changes the
 * blocks in place, whereas build_toc leaves them alone and returns an optional list. The last test
 * covers the cleaning of inline content on its own.
 */
#include "core/sections.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velorin::ast;
namespace sections = velorin::core::sections;

namespace {

Block header(int level, std::string id, std::string text, std::vector<std::string> classes = {}) {
  Attr a;
  a.identifier = id;
  for (auto& c : classes) a.classes.emplace_back(c);
  return Block::header(level, std::move(a), {Inline::str(text)});
}

// The number shown in a numbered header's leading span, or "-" when none.
std::string shown(const Block& b) {
  const auto& h = b.as<Block::Header>();
  if (h.content.empty() || !h.content[0].is<Inline::Span>()) return "-";
  const auto& span = h.content[0].as<Inline::Span>();
  // "?" marks a leading span that is not a plain section number, so that a wrong class fails
  // differently from a missing number.
  if (span.attr->classes.size() != 1 || span.attr->classes[0].view() != "header-section-number") return "?";
  return span.content[0].as<Inline::Str>().text.str();
}

// Reads the attribute rather than the visible span, so a test can tell when the two disagree. "-"
// means that the header has no such attribute.
std::string number_attr(const Block& b) {
  for (const auto& [k, v] : b.as<Block::Header>().attr->attributes)
    if (k.view() == "number") return v.str();
  return "-";
}

// The table of contents in a compact form: "[text{sub-list}, ...]", with the
// entry number before a "|" when shown.
std::string inline_text(const Inlines& in);
std::string inline_text(const Inline& x) {
  switch (x.kind()) {
    case Inline::Kind::Str: return x.as<Inline::Str>().text.str();
    case Inline::Kind::Space: return " ";
    case Inline::Kind::Span: {
      const auto& s = x.as<Inline::Span>();
      std::string t = inline_text(s.content);
      // A contents number followed by a Space and the title "h0" comes out as "1| h0".
      return s.attr->classes.size() == 1 && s.attr->classes[0].view() == "toc-section-number" ? t + "|" : t;
    }
    case Inline::Kind::Link: return inline_text(x.as<Inline::Link>().content);
    default: return "*";
  }
}
// Calls the overload for a single inline, which calls back here for nested content; the
// declaration further up makes this mutual recursion possible.
std::string inline_text(const Inlines& in) {
  std::string s;
  for (const auto& x : in) s += inline_text(x);
  return s;
}
std::string toc_shape(const Block& list) {
  std::string s = "[";
  bool first = true;
  for (const Blocks& item : list.as<Block::BulletList>().items) {
    if (!first) s += ", ";
    first = false;
    s += inline_text(item[0].as<Block::Plain>().content);
    // An item holds its entry text first and, if it has children, their list second. A list with
    // h0 as the parent of h1 gives "[h0[h1]]".
    if (item.size() > 1) s += toc_shape(item[1]);
  }
  return s + "]";
}

}  // namespace

TEST(Sections, NumbersStartAtTheBaseLevel) {
  struct Case {
    std::vector<int> levels;
    std::vector<std::string> numbers;
  };
  // Counting starts at the lowest level present: with levels 3, 4, 3 the level 3 headers act as
  // the top. Skipped levels show as 0, so 1, 3 gives "1.0.1" and 2, 1 begins with "0.1". The last
  // row shows the limits: level 0 counts like 1, and level 7 like 6, hence six parts.
  const std::vector<Case> cases = {
      {{3, 4, 3}, {"1", "1.1", "2"}},
      {{1, 3}, {"1", "1.0.1"}},
      {{1, 2, 2, 1, 2}, {"1", "1.1", "1.2", "2", "2.1"}},
      {{2, 1}, {"0.1", "1"}},
      {{0, 7, 1}, {"1", "1.0.0.0.0.1", "2"}},
  };
  for (const auto& c : cases) {
    Blocks blocks;
    for (int l : c.levels) blocks.push_back(header(l, "", "h"));
    sections::number_sections(blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(shown(blocks[i]), c.numbers[i]) << i;
      EXPECT_EQ(number_attr(blocks[i]), c.numbers[i]) << i;
    }
  }
}

TEST(Sections, NumberingRespectsClassesAttributesAndScope) {
  Blocks blocks;
  blocks.push_back(header(1, "", "a"));
  blocks.push_back(header(1, "", "skip", {"unnumbered"}));
  blocks.push_back(Block::block_quote({header(1, "", "quoted")}));
  {
    // A header that brings its own number must display that one, and must not be given a second
    // "number" attribute.
    Attr a;
    a.attributes.emplace_back("number", "A.1");
    blocks.push_back(Block::header(1, std::move(a), {Inline::str("given")}));
  }
  blocks.push_back(Block::div(Attr{}, {header(2, "", "in div")}));
  sections::number_sections(blocks);

  EXPECT_EQ(shown(blocks[0]), "1");
  EXPECT_EQ(shown(blocks[1]), "-");
  EXPECT_EQ(number_attr(blocks[1]), "-");
  // Headers inside a block quote get no number and do not advance the count, while those inside a
  // div take part as usual.
  EXPECT_EQ(shown(blocks[2].as<Block::BlockQuote>().content[0]), "-");
  EXPECT_EQ(shown(blocks[3]), "A.1");
  EXPECT_EQ(blocks[3].as<Block::Header>().attr->attributes.size(), 1u);
  // The header with its own number still advanced the counter.
  EXPECT_EQ(shown(blocks[4].as<Block::Div>().content[0]), "2.1");
  // Span, then Space, then the original text.
  const auto& content = blocks[0].as<Block::Header>().content;
  ASSERT_EQ(content.size(), 3u);
  // The checks above fix the layout: the number span and one Space go in front of the content.
  EXPECT_TRUE(content[1].is<Inline::Space>());

  Blocks none;
  sections::number_sections(none);
  EXPECT_TRUE(none.empty());
}

TEST(Sections, TocNestingAndNumbers) {
  struct Case {
    std::vector<int> levels;
    std::size_t depth;
    bool numbers;
    std::string shape;
  };
  // A header nests under the nearest earlier one of lower level, even across a gap, so in 1, 3, 2
  // both later headers are children of h0. Depth 2 leaves out levels 3 and 4. A level 0 header is
  // not listed but still uses up a number, which is why h2 shows 3. With nothing to list there is
  // no table at all.
  const std::vector<Case> cases = {
      {{1, 3}, 3, false, "[h0[h1]]"},
      {{1, 3, 2}, 3, false, "[h0[h1, h2]]"},
      {{2, 1}, 3, false, "[h0, h1]"},
      {{3, 1, 2}, 3, false, "[h0, h1[h2]]"},
      {{1, 2, 3, 4}, 2, false, "[h0[h1]]"},
      {{1, 0, 1}, 3, true, "[1| h0, 3| h2]"},
      {{1, 3}, 3, true, "[1| h0[1.0.1| h1]]"},
      {{1, 9}, 9, false, "[h0[h1]]"},
      {{1}, 0, false, "none"},
      {{}, 3, false, "none"},
  };
  for (const auto& c : cases) {
    Blocks blocks;
    // The text carries the position of the header, not its level, so a shape shows exactly which
    // blocks were listed.
    for (std::size_t i = 0; i < c.levels.size(); ++i)
      blocks.push_back(header(c.levels[i], "", "h" + std::to_string(i)));
    // The blocks have not been through number_sections here: build_toc works out the numbers by
    // itself.
    auto toc = sections::build_toc(blocks, c.depth, c.numbers, true);
    EXPECT_EQ(toc ? toc_shape(*toc) : "none", c.shape);
  }
}

TEST(Sections, TocEntriesLinkAndClean) {
  Blocks blocks;
  {
    Attr a;
    a.identifier = "intro";
    // The heading contains a link and a footnote. The entry is itself a link, so the inner one has
    // to give way to its text and the note must vanish, leaving "1| Intro".
    Inlines content = {Inline::link(Attr{}, {Inline::str("Intro")}, Target{"http://x", ""}),
                       Inline::note({Block::para({Inline::str("fn")})})};
    blocks.push_back(Block::header(1, std::move(a), std::move(content)));
  }
  blocks.push_back(header(1, "", "plain", {"unnumbered"}));
  blocks.push_back(Block::block_quote({header(1, "q", "quoted")}));

  for (bool anchors : {true, false}) {
    auto toc = sections::build_toc(blocks, 3, true, anchors);
    ASSERT_TRUE(toc.has_value());
    const auto& items = toc->as<Block::BulletList>().items;
    // The header within the block quote is not listed, although it has an identifier.
    ASSERT_EQ(items.size(), 2u);
    const Inlines& first = items[0][0].as<Block::Plain>().content;
    ASSERT_EQ(first.size(), 1u);
    const auto& link = first[0].as<Inline::Link>();
    // The last argument controls only the identifier of the entry, "toc-" plus that of the header.
    // The target "#intro" is the same either way.
    EXPECT_EQ(link.attr->identifier.view(), anchors ? "toc-intro" : "");
    EXPECT_EQ(link.target->url.view(), "#intro");
    EXPECT_EQ(link.target->title.view(), "");
    EXPECT_EQ(inline_text(link.content), "1| Intro");
    // Unnumbered: listed, no number, no link for an empty identifier.
    const Inlines& second = items[1][0].as<Block::Plain>().content;
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].is<Inline::Str>());
  }
  // The tree is not changed.
  EXPECT_EQ(blocks[0].as<Block::Header>().content.size(), 2u);
}

TEST(Sections, CleanKeepsSpansImagesAndWrappers) {
  Inlines in = {
      Inline::strong({Inline::link(Attr{}, {Inline::str("a")}, Target{}), Inline::note({})}),
      Inline::span(Attr{"s", {"header-section-number"}, {}}, {Inline::str("1")}),
      Inline::image(Attr{}, {Inline::note({})}, Target{"i.png", ""}),
      Inline::quoted(QuoteType::SingleQuote, {Inline::link(Attr{}, {Inline::str("q")}, Target{})}),
  };
  // Links are replaced by their content and notes are dropped, also inside wrappers such as Strong
  // and Quoted, which themselves stay.
  Inlines out = sections::clean_toc_inlines(in);
  ASSERT_EQ(out.size(), 4u);
  const auto& strong = out[0].as<Inline::Strong>().content;
  // Of the link and the note inside Strong, only the text of the link is left.
  ASSERT_EQ(strong.size(), 1u);
  EXPECT_EQ(strong[0].as<Inline::Str>().text.view(), "a");
  EXPECT_EQ(out[1], in[1]);
  // An image is kept whole: even the note in its description remains.
  EXPECT_EQ(out[2], in[2]);
  EXPECT_EQ(out[3].as<Inline::Quoted>().type, QuoteType::SingleQuote);
  EXPECT_TRUE(out[3].as<Inline::Quoted>().content[0].is<Inline::Str>());
}
