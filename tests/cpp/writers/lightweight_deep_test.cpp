// Deeply nested lists through the AsciiDoc and Org writers: no stack
// overflow, and output that grows with the depth as the markup does.
#include <gtest/gtest.h>

#include <string>

#include "ast/document.hpp"
#include "core/options.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/org/org.hpp"

using namespace velorin;
using ast::Block;
using ast::Inline;

namespace {

constexpr std::size_t kDepth = 10000;

Block leaf() { return Block::plain({Inline::str("a")}); }

// Lists nested `depth` deep, each item holding only the next list; the
// innermost item holds one word. Ordered and bullet lists alternate when
// `mixed` is set.
ast::Document chain(std::size_t depth, bool mixed, bool text_per_level) {
  Block inner = leaf();
  for (std::size_t i = 0; i < depth; ++i) {
    ast::Blocks item;
    if (text_per_level && i > 0) item.push_back(leaf());
    item.push_back(std::move(inner));
    std::vector<ast::Blocks> items;
    items.push_back(std::move(item));
    if (mixed && i % 2) {
      inner = Block(Block::OrderedList{ast::ListAttributes{}, std::move(items)});
    } else {
      inner = Block(Block::BulletList{std::move(items)});
    }
  }
  ast::Document doc;
  doc.blocks.push_back(std::move(inner));
  return doc;
}

std::string run(const core::Writer& w, const ast::Document& doc) {
  core::WriterOptions opts;
  auto r = w.write(doc, opts);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::string();
}

}  // namespace

TEST(LightweightDeep, AsciidocListChain) {
  // Every item keeps its marker line, the next list under it: bounded by
  // the nesting allowance as in TextAtEveryLevel.
  std::string out = run(writers::asciidoc::AsciidocWriter(), chain(kDepth, false, false));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + kDepth * 12);
  EXPECT_TRUE(out.starts_with("* {empty}\n** {empty}\n*** {empty}\n"));
  EXPECT_TRUE(out.ends_with("\n* a"));
  out = run(writers::asciidoc::AsciidocWriter(), chain(kDepth, true, false));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + kDepth * 12 + 5000 * std::string("[arabic]\n").size());
  EXPECT_TRUE(out.starts_with("[arabic]\n. {empty}\n* {empty}\n[arabic]\n.. {empty}\n"));
  EXPECT_TRUE(out.ends_with("\n* a"));
}

TEST(LightweightDeep, OrgListChain) {
  // An item opening with a list has it on the next line (on the marker's
  // line Org reads it as text), so the chain's lines are indented as in
  // TextAtEveryLevel: bounded by the nesting allowance.
  std::string out = run(writers::org::OrgWriter(), chain(kDepth, false, false));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + kDepth * 4);
  EXPECT_TRUE(out.starts_with("-\n  -\n    -\n"));
  EXPECT_TRUE(out.ends_with("\n- a"));
  out = run(writers::org::OrgWriter(), chain(kDepth, true, false));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + kDepth * 4);
  EXPECT_TRUE(out.starts_with("1.\n   -\n     1.\n"));
  EXPECT_TRUE(out.ends_with("a"));
}

TEST(LightweightDeep, TextAtEveryLevel) {
  // Each level's line carries the depth in markers or indentation, which
  // would grow with the square of the depth: past the nesting allowance
  // (1,000,000 characters here) markers are written with one character and
  // lines without indentation.
  const std::size_t depth = 2000;
  std::string out = run(writers::asciidoc::AsciidocWriter(), chain(depth, false, true));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + depth * 4);
  EXPECT_TRUE(out.starts_with("* a\n** a\n*** a\n"));
  EXPECT_TRUE(out.ends_with("\n* a"));
  out = run(writers::org::OrgWriter(), chain(depth, false, true));
  EXPECT_LT(out.size(), std::size_t(1'000'000) + depth * 4);
  EXPECT_TRUE(out.starts_with("- a\n  - a\n    - a\n"));
  EXPECT_TRUE(out.ends_with("\n- a"));
}
