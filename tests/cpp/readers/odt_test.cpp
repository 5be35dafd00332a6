/*
 * Checks the helpers of the ODT reader and then the reader itself on a small archive built in
 * memory. Table rows are compared by their cell counts after squaring, and text and anchor helpers
 * are fed values directly. The last test stores a content.xml with pictures, reads it with and
 * without media, and expects the same blocks both ways. No file on disk is needed.
 */
#include <gtest/gtest.h>

#include "core/container/zip.hpp"
#include "core/media.hpp"
#include "readers/odt/odt.hpp"
#include "readers/odt/support.hpp"

namespace support = velorin::readers::odt::support;
namespace zip = velorin::core::container::zip;
using velorin::ast::Cell;
using velorin::ast::Row;

namespace {

// Each pair becomes one cell, and an empty list gives a row with no cells, which the squaring then
// has to fill.
Row row_of(std::initializer_list<std::pair<int, int>> spans) {  // (column span, row span)
  Row row;
  for (auto [cols, rows] : spans) {
    Cell cell;
    cell.col_span = cols;
    cell.row_span = rows;
    row.cells.push_back(cell);
  }
  return row;
}

// Counts the cells stored in each row, not the columns they cover, so a cell two columns wide adds
// 1.
std::vector<std::size_t> widths(const std::vector<Row>& rows) {
  std::vector<std::size_t> out;
  for (const auto& r : rows) out.push_back(r.cells.size());
  return out;
}

}  // namespace

TEST(OdtSquareRows, CoverageFromRowSpans) {
  // A cell two rows high in column 0 leaves the next row two columns.
  std::vector<Row> rows{row_of({{1, 2}, {1, 1}, {1, 1}}), row_of({{1, 1}}), row_of({{1, 1}})};
  // The first row's tall cell covers column 0 of the second, which needs 3 - 1 = 2 cells. The
  // third row is clear of it and is padded to 3.
  support::square_rows(rows, 3);
  EXPECT_EQ(widths(rows), (std::vector<std::size_t>{3, 2, 3}));

  // A wide, tall cell in the middle: the row below places its cell in
  // column 0 and pads around the covered columns.
  rows = {row_of({{1, 1}, {2, 3}}), row_of({{1, 1}}), row_of({}), row_of({})};
  // The first row already fills 1 + 2 = 3 columns with two cells. Columns 1 and 2 stay covered for
  // two more rows, so those need one cell each, and the fourth row needs all three.
  support::square_rows(rows, 3);
  EXPECT_EQ(widths(rows), (std::vector<std::size_t>{2, 1, 1, 3}));

  // A later mark replaces a longer coverage; rows are never shortened.
  rows = {row_of({{1, 3}}), row_of({{1, 1}, {1, 1}, {1, 1}, {1, 1}}), row_of({})};
  support::square_rows(rows, 2);
  EXPECT_EQ(widths(rows), (std::vector<std::size_t>{2, 4, 1}));

  rows = {row_of({{1, 1}})};
  // With zero columns there is nothing to pad, and the existing cell stays.
  support::square_rows(rows, 0);
  EXPECT_EQ(widths(rows), (std::vector<std::size_t>{1}));
}

TEST(OdtSupport, TextAndAnchors) {
  velorin::ast::Inlines out;
  support::push_text(out, " a\t\tb \r c ");
  // The seven pieces are space, "a", space, "b", soft break, "c", space. A run of whitespace
  // collapses into one piece, and it becomes a soft break when it contains a line break, here the
  // "\r".
  ASSERT_EQ(out.size(), 7u);
  EXPECT_TRUE(out[0].is<velorin::ast::Inline::Space>());
  EXPECT_TRUE(out[4].is<velorin::ast::Inline::SoftBreak>());
  out.push_back(velorin::ast::Inline::str("x"));
  out.push_back(velorin::ast::Inline::str("y"));
  support::coalesce_text(out);
  // A soft break turns into a newline in plain text.
  EXPECT_EQ(support::inlines_to_plain(out), " a b\nc xy");

  // The calls build on one another through the shared registry and map, so their order matters. An
  // empty wish falls back to "section", a second source name wanting "anchor" gets "anchor-1", and
  // asking again for "a" returns its first answer instead of taking a new number.
  velorin::readers::heading_ids::IdRegistry ids;
  std::map<std::string, std::string, std::less<>> anchors;
  EXPECT_EQ(support::intern_anchor(anchors, ids, "", ""), "section");
  EXPECT_EQ(support::intern_anchor(anchors, ids, "a", "anchor"), "anchor");
  EXPECT_EQ(support::intern_anchor(anchors, ids, "b", "anchor"), "anchor-1");
  EXPECT_EQ(support::intern_anchor(anchors, ids, "a", "anchor"), "anchor");
}

TEST(OdtSupport, CopiesKeepNoIdentifier) {
  using velorin::ast::Attr;
  using velorin::ast::Block;
  using velorin::ast::Inline;
  auto id = [](const char* name) {
    Attr a;
    a.identifier = name;
    return a;
  };
  Attr classed = id("c");
  classed.classes.push_back("k");
  // Identifiers sit at several depths and on both blocks and inlines, so the removal has to
  // recurse. The link's target "#t" is a reference, not an identifier, and must survive.
  velorin::ast::Blocks blocks{
      Block::div(id("d"), {Block::code_block(id("cb"), "x"),
                           Block::para({Inline::span(id("bare"), {}), Inline::span(classed, {}),
                                        Inline::link(id("l"), {Inline::str("a")}, {"#t", ""}),
                                        Inline::code(id("co"), "c")})}),
      Block::header(1, id("h"), {Inline::str("H")})};
  support::drop_identifiers(blocks);
  // The bare anchor is gone; what else the span says stays.
  velorin::ast::Blocks expected{
      Block::div({}, {Block::code_block({}, "x"),
                      Block::para({Inline::span(Attr{{}, {"k"}, {}}, {}),
                                   Inline::link({}, {Inline::str("a")}, {"#t", ""}), Inline::code({}, "c")})}),
      Block::header(1, {}, {Inline::str("H")})};
  EXPECT_EQ(blocks, expected);
}

// The frames cover a repeated picture, an upper-case extension, a missing entry and a path written
// with "./". The bag is keyed by the archive's entry names and holds only what the document refers
// to, so the stored but unreferenced picture stays out.
TEST(OdtReader, PicturesGoToTheMediaBagOnce) {
  const std::string content =
      R"(<office:document-content><office:body><office:text><text:p>)"
      R"(<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>)"
      R"(<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>)"
      R"(<draw:frame><draw:image xlink:href="Pictures/b.JPG"/></draw:frame>)"
      R"(<draw:frame><draw:image xlink:href="Pictures/c.emf"/></draw:frame>)"
      R"(<draw:frame><draw:image xlink:href="Pictures/missing.png"/></draw:frame>)"
      R"(<draw:frame><draw:image xlink:href="./Pictures/a.png"/></draw:frame>)"
      R"(</text:p></office:text></office:body></office:document-content>)";
  zip::ZipArchive archive;
  ASSERT_TRUE(archive.store("content.xml", content));
  ASSERT_TRUE(archive.store("Pictures/a.png", "PNGDATA"));
  ASSERT_TRUE(archive.store("Pictures/b.JPG", "JPEGDATA"));
  ASSERT_TRUE(archive.store("Pictures/c.emf", "EMF"));
  ASSERT_TRUE(archive.store("Pictures/unused.png", "X"));
  // Finishing consumes the archive, so each entry has to be stored before this.
  auto bytes = std::move(archive).finish();
  ASSERT_TRUE(bytes);

  velorin::readers::odt::OdtReader reader;
  auto out = reader.read_media(*bytes, {});
  ASSERT_TRUE(out);
  const auto& media = out->media;
  EXPECT_TRUE(media.contains("Pictures/a.png"));
  EXPECT_TRUE(media.contains("Pictures/b.JPG"));
  EXPECT_TRUE(media.contains("Pictures/c.emf"));
  EXPECT_FALSE(media.contains("Pictures/unused.png"));
  EXPECT_FALSE(media.contains("Pictures/missing.png"));
  EXPECT_FALSE(media.contains("./Pictures/a.png"));
  // Stops the test before the next line would dereference a null entry.
  ASSERT_NE(media.get("Pictures/b.JPG"), nullptr);
  // The stored bytes are plain words, so the type has to come from the file name, whatever the
  // case of its extension.
  EXPECT_EQ(media.get("Pictures/b.JPG")->mime, std::optional<std::string>("image/jpeg"));
  EXPECT_EQ(media.get("Pictures/c.emf")->mime, std::optional<std::string>("image/x-emf"));
  EXPECT_EQ(media.get("Pictures/a.png")->data, "PNGDATA");

  auto plain = reader.read(*bytes, {});
  ASSERT_TRUE(plain);
  // Collecting media must not alter the document, so both ways of reading yield equal blocks.
  EXPECT_EQ(plain->blocks, out->document.blocks);
}
