/*
 * Tests how a flat block list is cut into slides or heading groups, and how the slide level is
 * picked from it. Small builders make the blocks, and the results are folded into short strings so
 * that a whole structure is compared at once.
 */
#include <gtest/gtest.h>

#include "writers/common/slides.hpp"

using namespace velorin;
using namespace velorin::writers::slides;

namespace {

ast::Block h(int level, const char* text) {
  return ast::Block::header(level, {}, {ast::Inline::str(text)});
}
ast::Block para() { return ast::Block::para({ast::Inline::str("p")}); }
ast::Block hr() { return ast::Block::horizontal_rule(); }

// A null header marks an untitled slide and shows as "-". Otherwise the heading must start with a
// plain string, as those from `h` do.
std::string title(const Header* hd) {
  return hd ? std::string(hd->content[0].as<ast::Inline::Str>().text.view()) : "-";
}

// One token per entry: "S<title><level>" or "<title>:<body size>".
std::string describe(const std::vector<Slide>& slides) {
  std::string s;
  for (const Slide& sl : slides) {
    if (!s.empty()) s += ' ';
    if (const auto* sec = std::get_if<Section>(&sl))
      s += "S" + title(sec->header) + std::to_string(sec->header->level);
    else {
      const auto& c = std::get<Content>(sl);
      s += title(c.title) + ":" + std::to_string(c.body.size());
    }
  }
  return s;
}

std::string describe(const std::vector<Heading>& groups) {
  std::string s;
  for (const Heading& g : groups) {
    if (!s.empty()) s += ' ';
    s += title(g.title) + ":" + std::to_string(g.body.size());
  }
  return s;
}

}  // namespace

TEST(Slides, Segment) {
  // At level 2 the level 1 heading becomes a section, each level 2 heading opens a slide, and the
  // rule opens an untitled one.
  ast::Blocks doc = {h(1, "a"), h(2, "b"), para(), h(2, "c"), para(), hr(), para()};
  EXPECT_EQ(describe(segment(doc, 2)), "Sa1 b:1 c:1 -:1");
  auto slides = segment(doc, 2);
  // The body refers to the document's own blocks instead of copies, so the document must outlive
  // the slides.
  EXPECT_EQ(&std::get<Content>(slides[1]).body[0], &doc[2]);

  ast::Blocks deeper = {h(2, "b"), para(), h(3, "sub"), para(), h(2, "c")};
  EXPECT_EQ(describe(segment(deeper, 2)), "b:3 c:0");
  ast::Blocks leading = {para(), para(), h(2, "b"), para()};
  EXPECT_EQ(describe(segment(leading, 2)), "-:2 b:1");
  // Adjacent rules open only one slide.
  ast::Blocks rules = {h(2, "b"), hr(), hr(), para()};
  EXPECT_EQ(describe(segment(rules, 2)), "b:0 -:1");
  ast::Blocks loose_deep = {h(3, "x"), para()};
  EXPECT_EQ(describe(segment(loose_deep, 2)), "-:2");
  EXPECT_TRUE(segment({}, 2).empty());
}

TEST(Slides, SlideLevel) {
  // The level is that of the highest heading directly followed by a block other than a heading;
  // without one up to level 6, the result is 6.
  EXPECT_EQ(slide_level(ast::Blocks{h(1, "a"), h(2, "b"), para()}), 2);
  EXPECT_EQ(slide_level(ast::Blocks{h(1, "a"), para(), h(2, "b"), para()}), 1);
  EXPECT_EQ(slide_level(ast::Blocks{para(), h(3, "a")}), 6);
  EXPECT_EQ(slide_level(ast::Blocks{h(7, "a"), para()}), 6);
  EXPECT_EQ(slide_level(ast::Blocks{h(1, "a")}), 6);
}

TEST(Slides, GroupHeadings) {
  // The level 2 heading closes group "a" and counts in the body of an untitled group, hence "-:2".
  ast::Blocks blocks = {para(), h(3, "a"), para(), h(2, "b"), para(), h(3, "c")};
  EXPECT_EQ(describe(group_headings(blocks, 3)), "-:1 a:1 -:2 c:0");
  EXPECT_EQ(describe(group_headings(ast::Blocks{para(), para()}, 3)), "-:2");
  EXPECT_TRUE(group_headings({}, 3).empty());
}
