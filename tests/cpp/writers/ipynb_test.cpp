// Notebook cells whose media bag items lack a MIME type: no reader makes
// such items, so convert() cannot reach this failure.
#include <gtest/gtest.h>

#include "core/media.hpp"
#include "writers/ipynb/ipynb.hpp"

namespace velorin::writers::ipynb {
namespace {

ast::Blocks image_para(std::string url) {
  ast::Inlines inl;
  inl.push_back(ast::Inline(ast::Inline::Image{ast::Attr{}, {}, ast::Target{std::move(url), ""}}));
  ast::Blocks blocks;
  blocks.push_back(ast::Block(ast::Block::Para{std::move(inl)}));
  return blocks;
}

TEST(IpynbCells, AttachmentWithoutMimeTypeIsUnrepresentable) {
  auto bag = std::make_shared<core::media::MediaBag>();
  bag->insert("a\"b.png", std::nullopt, "xyz");
  core::WriterOptions options;
  options.media = bag;
  CellCounter counter;
  auto cell = markdown_cell(image_para("a\"b.png"), ast::Attr{}, options, counter);
  ASSERT_FALSE(cell.ok());
  EXPECT_EQ(cell.error().kind(), core::Error::Kind::Unrepresentable);
  EXPECT_EQ(cell.error().message(),
            "cannot represent this content in the target format: the image output \"a\\\"b.png\" carries no MIME "
            "type, so its data bundle cannot be rebuilt");
}

TEST(IpynbCells, ExplicitIdsOnlyWhenValidAndUnused) {
  CellCounter counter;
  EXPECT_EQ(next_id("intro", "x", counter), "intro");
  EXPECT_NE(next_id("intro", "x", counter), "intro");  // taken
  EXPECT_EQ(next_id("", "abc", counter).size(), 36u);
  EXPECT_NE(next_id("has space", "", counter), "has space");
  EXPECT_NE(next_id(std::string(65, 'a'), "", counter), std::string(65, 'a'));
  EXPECT_EQ(counter.next, 5u);
}

}  // namespace
}  // namespace velorin::writers::ipynb
