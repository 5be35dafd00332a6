/*
 * Checks the walks over a document tree against one sample that puts a link or image in many kinds
 * of block and inline. The target walks hand out mutable Targets, so the tests cover both the
 * order of visits and edits made in place. The list walk offers each inline list to a visitor
 * before going down into it, so the visitor may rebuild the list first. splice_words instead
 * flattens a single list. The expected orders and counts come from sample(), so a link added there
 * changes several tests.
 */
#include "core/walk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velorin::ast;
namespace walk = velorin::core::walk;

namespace {

// Each target gets the title "t", which lets a test see that changing a url leaves the title
// alone.
Inline link(std::string url, Inlines content = {}) { return Inline::link(Attr{}, std::move(content), Target{url, "t"}); }
Inline image(std::string url, Inlines content = {}) {
  return Inline::image(Attr{}, std::move(content), Target{url, "t"});
}

Row row(Blocks cell) {
  Row r;
  Cell c;
  c.content = std::move(cell);
  r.cells.push_back(std::move(c));
  return r;
}

Blocks sample() {
  Blocks blocks;
  blocks.push_back(Block::para({link("outer", {image("inner-img"), link("inner")}), Inline::str("http://text")}));
  blocks.push_back(Block::code_block(Attr{}, "[x](code)"));
  blocks.push_back(Block::raw_block("html", "<a href=raw>"));
  blocks.push_back(Block::para({Inline::note({Block::plain({link("note")})})}));
  Citation cit;
  cit.prefix = {link("prefix")};
  cit.suffix = {link("suffix")};
  blocks.push_back(Block::plain({Inline::cite({cit}, {link("cite-content")})}));
  blocks.push_back(Block::definition_list({DefinitionItem{{link("term")}, {{Block::plain({link("def")})}}}}));
  {
    Caption cap;
    cap.short_caption = Inlines{link("fig-short")};
    cap.long_caption = {Block::plain({link("fig-long")})};
    blocks.push_back(Block::figure(Attr{}, std::move(cap), {Block::plain({image("fig-body")})}));
  }
  {
    Table t;
    t.caption.long_caption = {Block::plain({link("tab-cap")})};
    t.head.rows.push_back(row({Block::plain({link("head")})}));
    TableBody body;
    body.head.push_back(row({Block::plain({link("body-head")})}));
    body.body.push_back(row({Block::plain({link("body")})}));
    t.bodies.push_back(std::move(body));
    t.foot.rows.push_back(row({Block::plain({link("foot")})}));
    blocks.push_back(Block::table(std::move(t)));
  }
  blocks.push_back(Block::block_quote({Block::ordered_list(ListAttributes{}, {{Block::header(1, Attr{}, {link("h")})}})}));
  blocks.push_back(Block::line_block({{Inline::emph({link("line")})}}));
  return blocks;
}

}  // namespace

TEST(Walk, VisitsEveryTargetInDocumentOrder) {
  Blocks blocks = sample();
  std::vector<std::string> seen;
  walk::for_each_target(blocks, [&](Target& t, walk::TargetKind k) {
    seen.push_back((k == walk::TargetKind::Image ? "img:" : "") + t.url.str());
  });
  // An element comes before its own content, so "outer" precedes what it wraps. A citation gives
  // its prefix and suffix before its content, a figure its short caption before the long one and
  // the body, and a table runs caption, head, body head, body rows, foot.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "img:inner-img", "inner", "note", "prefix", "suffix",
                                            "cite-content", "term", "def", "fig-short", "fig-long", "img:fig-body",
                                            "tab-cap", "head", "body-head", "body", "foot", "h", "line"}));

  std::vector<std::string> links, images;
  walk::for_each_link_target(blocks, [&](Target& t) { links.push_back(t.url.str()); });
  walk::for_each_image_target(blocks, [&](Target& t) { images.push_back(t.url.str()); });
  // The 19 targets above less the two images.
  EXPECT_EQ(links.size(), 17u);
  EXPECT_EQ(images, (std::vector<std::string>{"inner-img", "fig-body"}));

  Blocks empty;
  int calls = 0;
  walk::for_each_target(empty, [&](Target&, walk::TargetKind) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(Walk, RewritesInPlaceWithoutChangingShape) {
  Blocks blocks = sample();
  Blocks before = blocks;
  // Only links are blanked, so the image inside "outer" must keep its url although its parent is
  // changed.
  walk::for_each_link_target(blocks, [](Target& t) { t.url = ""; });
  ASSERT_EQ(blocks.size(), before.size());
  const auto& outer = blocks[0].as<Block::Para>().content[0].as<Inline::Link>();
  EXPECT_EQ(outer.target->url.view(), "");
  EXPECT_EQ(outer.target->title.view(), "t");
  EXPECT_EQ(outer.content[0].as<Inline::Image>().target->url.view(), "inner-img");
  // Restoring the urls gives the original tree back.
  std::vector<std::string> urls;
  walk::for_each_link_target(before, [&](Target& t) { urls.push_back(t.url.str()); });
  std::size_t i = 0;
  // Urls are paired with links by position alone. This holds only if both trees give the same
  // number of links in the same order, which is what blanking the urls must not disturb.
  walk::for_each_link_target(blocks, [&](Target& t) { t.url = urls[i++]; });
  EXPECT_EQ(blocks, before);
}

TEST(Walk, DeeplyNestedTreeWalks) {
  // Far deeper than an ordinary stack allows for a recursive walk.
  Blocks blocks = {Block::plain({link("deep")})};
  // Each round moves the whole tree into one more quote, so no level is copied. The finished tree
  // is also freed when the test ends, so destruction has to cope with this depth as well as the
  // walk.
  for (int i = 0; i < 200000; ++i) {
    Blocks outer;
    outer.push_back(Block::block_quote(std::move(blocks)));
    blocks = std::move(outer);
  }
  int calls = 0;
  walk::for_each_link_target(blocks, [&](Target& t) { calls += t.url.view() == "deep"; });
  EXPECT_EQ(calls, 1);
}

namespace {

// Replaces each link whose url starts with "drop" by its content, and
// records what the walk offers.
struct Unwrap : walk::ListVisitor {
  int inline_lists = 0, block_lists = 0, attrs = 0;
  std::vector<std::string> elements;
  void blocks(Blocks&) { ++block_lists; }
  void inlines(Inlines& xs) {
    ++inline_lists;
    Inlines out;
    for (Inline& x : xs) {
      auto* l = x.get_if<Inline::Link>();
      if (l && l->target->url.view().starts_with("drop")) {
        // The words moved up are not tested again in this call. A link to drop is therefore found
        // only if it stands in the list itself or in a list the walk offers later.
        for (Inline& c : l->content) out.push_back(std::move(c));
      } else {
        out.push_back(std::move(x));
      }
    }
    // The list is replaced after the loop, because the loop still reads links and their content
    // out of the old one.
    xs = std::move(out);
  }
  void element(Inline& x) {
    if (auto* l = x.get_if<Inline::Link>()) elements.push_back(l->target->url.str());
    if (auto* s = x.get_if<Inline::Str>()) elements.push_back(s->text.str());
  }
  // Counts only an Attr with an identifier, so the many default ones in the sample add nothing.
  void attr(Attr& a) { attrs += !a.identifier.empty(); }
};

}  // namespace

TEST(Walk, ListWalkRewritesListsAndGoesOnIntoWhatTheyHold) {
  Blocks blocks = sample();
  // A link to drop whose words hold a link to keep and one more to drop.
  blocks.push_back(Block::para({Inline::str("a"),
                                link("drop-1", {Inline::str("b"), link("keep", {link("drop-2", {Inline::str("c")})})}),
                                Inline::span(Attr("id", {}, {}), {Inline::str("d")})}));
  Unwrap unwrap;
  walk::walk_lists(blocks, unwrap);
  const auto& last = blocks.back().as<Block::Para>().content;
  // drop-1 gives way to its two elements, so a, drop-1, span becomes a, b, keep, span.
  ASSERT_EQ(last.size(), 4u);
  EXPECT_EQ(last[1].as<Inline::Str>().text.view(), "b");
  const auto& keep = last[2].as<Inline::Link>();
  EXPECT_EQ(keep.target->url.view(), "keep");
  // The nested link went too: the walk entered the kept link's words.
  ASSERT_EQ(keep.content.size(), 1u);
  EXPECT_EQ(keep.content[0].as<Inline::Str>().text.view(), "c");
  // Elements are offered as the rewritten lists hold them, in document order.
  const std::vector<std::string> tail(unwrap.elements.end() - 5, unwrap.elements.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"a", "b", "keep", "c", "d"}));
  EXPECT_EQ(unwrap.attrs, 1);
  EXPECT_GT(unwrap.block_lists, 10);
  // Every link of the sample (citations, notes, captions, cells) and its
  // one text are offered.
  EXPECT_EQ(unwrap.elements.size(), 17u + 1u + 5u);
}

TEST(Walk, SpliceWordsPutsNestedWordsInPlace) {
  // drop-1 [ b, drop-2 [ c, keep [ drop-3 [ d ] ] ], e ], f
  Inlines xs = {link("drop-1", {Inline::str("b"),
                                link("drop-2", {Inline::str("c"), link("keep", {link("drop-3", {Inline::str("d")})})}),
                                Inline::str("e")}),
                Inline::str("f")};
  int calls = 0;
  // Returning a list asks for the element to be replaced by that list's elements; returning null
  // keeps the element as it is.
  walk::splice_words(xs, [&](Inline& x) -> Inlines* {
    ++calls;
    auto* l = x.get_if<Inline::Link>();
    return l && l->target->url.view().starts_with("drop") ? &l->content : nullptr;
  });
  ASSERT_EQ(xs.size(), 5u);
  EXPECT_EQ(xs[0].as<Inline::Str>().text.view(), "b");
  EXPECT_EQ(xs[1].as<Inline::Str>().text.view(), "c");
  // A kept element's own words are left for the walk into it.
  EXPECT_EQ(xs[2].as<Inline::Link>().content[0].as<Inline::Link>().target->url.view(), "drop-3");
  EXPECT_EQ(xs[4].as<Inline::Str>().text.view(), "f");
  // The seven are drop-1, b, drop-2, c, keep, e and f. What replaces an element is offered in
  // turn, while drop-3 and d stay unseen inside the kept link.
  EXPECT_EQ(calls, 7);  // each element once

  Inlines none = {Inline::str("a"), link("keep")};
  const Inlines before = none;
  walk::splice_words(none, [](Inline&) -> Inlines* { return nullptr; });
  EXPECT_EQ(none, before);
}
