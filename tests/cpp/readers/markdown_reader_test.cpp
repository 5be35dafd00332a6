// Metadata values are read as documents of their own: their references stay
// theirs. Front matter reaches this only with a YAML block.
#include <gtest/gtest.h>

#include "readers/commonmark/reader.hpp"

namespace {

using namespace velorin;

TEST(MarkdownEntry, MetadataValuesKeepTheirReferences) {
  core::ReaderOptions o;
  o.greedy_paragraphs = true;
  ast::Blocks value = readers::commonmark::parse_meta_blocks("[a]: /u\n\n[a]\n", o, true);
  ASSERT_EQ(value.size(), 1u);
  const auto& para = value[0].as<ast::Block::Para>().content;
  ASSERT_EQ(para.size(), 1u);
  EXPECT_EQ(para[0].as<ast::Inline::Link>().target->url, "/u");

  readers::commonmark::CommonmarkReader reader;
  auto doc = reader.read("[a]\n", o);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->blocks[0].as<ast::Block::Para>().content[0].is<ast::Inline::Str>());
}

}  // namespace
