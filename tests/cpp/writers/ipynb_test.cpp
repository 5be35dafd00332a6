// Notebook cells whose media bag items lack a MIME type, or carry an empty
// one, built directly rather than through a reader.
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

TEST(IpynbCells, AttachmentWithoutMimeTypeKeepsItsBytes) {
  auto bag = std::make_shared<core::media::MediaBag>();
  // The three items reach their type in different ways: the first from its .png extension, the
  // second has no extension and becomes application/octet-stream, and the third shows that an
  // empty type is treated like a missing one.
  bag->insert("a\"b.png", std::nullopt, "xyz");
  bag->insert("Pictures/c", std::nullopt, "xyz");
  bag->insert("Pictures/d.wmf", std::string(), "xyz");
  core::WriterOptions options;
  options.media = bag;
  CellCounter counter;
  ast::Blocks blocks = image_para("a\"b.png");
  for (const char* url : {"Pictures/c", "Pictures/d.wmf"}) {
    ast::Blocks more = image_para(url);
    blocks.push_back(std::move(more.front()));
  }
  auto cell = markdown_cell(blocks, ast::Attr{}, options, counter);
  ASSERT_TRUE(cell.ok());
  std::string text;
  cell->write_to(text, 0);
  // eHl6 is the Base64 form of xyz; the line feed after it appears as an escape in the JSON text.
  EXPECT_NE(text.find("\"image/png\": \"eHl6\\n\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"application/octet-stream\": \"eHl6\\n\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"image/x-wmf\": \"eHl6\\n\""), std::string::npos) << text;
}

TEST(IpynbCells, ExplicitIdsOnlyWhenValidAndUnused) {
  CellCounter counter;
  // The counter remembers ids already handed out, so the same request gives another id the second
  // time.
  EXPECT_EQ(next_id("intro", "x", counter), "intro");
  EXPECT_NE(next_id("intro", "x", counter), "intro");  // taken
  EXPECT_EQ(next_id("", "abc", counter).size(), 36u);
  EXPECT_NE(next_id("has space", "", counter), "has space");
  // The notebook format allows at most 64 characters in a cell id.
  EXPECT_NE(next_id(std::string(65, 'a'), "", counter), std::string(65, 'a'));
  // One step per call, including the first, which kept its explicit id.
  EXPECT_EQ(counter.next, 5u);
}

}  // namespace
}  // namespace velorin::writers::ipynb
