// Deep and large documents through the ODT writer: no stack overflow, and
// work that grows with the output.
#include <gtest/gtest.h>

#include <string>

#include "core/container/zip.hpp"
#include "deep_render.hpp"

using namespace velorin;
using ast::Block;
using ast::Inline;

namespace {

// Picks the second archive entry by position, not by name, so it depends on the order in which the
// writer packs its entries. A failed read is recorded without ending the test and gives an empty
// string, which the callers' searches then report as missing text.
std::string content_of(std::string package) {
  auto entries = core::container::zip::read(package);
  EXPECT_TRUE(entries.ok());
  return entries.ok() ? entries.value()[1].data : std::string();
}

}  // namespace

TEST(OdtDeep, QuotesEmphasesAndNotes) {
  constexpr int kDepth = 100000;
  Block quote = test_support::nest(kDepth, Block::plain({Inline::str("q")}), test_support::in_quote);
  Inline emph = test_support::nest(kDepth, Inline::str("e"), test_support::in_emph);
  // Each level is a note holding one paragraph: "x" followed by the previous level. The innermost
  // note therefore holds "x" and "n", and the other 19999 hold "x" and the next note.
  Inline note = test_support::nest(20000, Inline::str("n"), [](Inline i) {
    ast::Inlines content;
    content.push_back(Inline::str("x"));
    content.push_back(std::move(i));
    ast::Blocks body;
    body.push_back(Block::para(std::move(content)));
    return Inline::note(std::move(body));
  });
  ast::Blocks blocks;
  blocks.push_back(std::move(quote));
  ast::Inlines para;
  para.push_back(std::move(emph));
  para.push_back(std::move(note));
  blocks.push_back(Block::para(std::move(para)));
  std::string out = content_of(test_support::render_blocks("odt", std::move(blocks)));
  EXPECT_NE(out.find("<text:p text:style-name=\"Quotations\">q</text:p>"), std::string::npos);
  EXPECT_NE(out.find("<text:span text:style-name=\"Emphasis\">e</text:span>"), std::string::npos);
  // This count also guards the comparison below: if neither search string occurred, both finds
  // would give npos and compare equal.
  EXPECT_EQ(test_support::occurrences(out, "</text:note>"), 20000u);
  // Notes never nest: each closes before the next opens.
  EXPECT_EQ(out.find("<text:note-body><text:p text:style-name=\"Footnote\">x</text:p></text:note-body>"),
            out.find("<text:note-body>"));
}

// Builds 10000 rows of three one-word cells with default column specs. The row tag is counted
// without attributes, so a row written with a style name would not be counted.
TEST(OdtDeep, LargeTable) {
  ast::Table t;
  t.colspecs.resize(3);
  t.bodies.emplace_back();
  for (int r = 0; r < 10000; ++r) {
    ast::Row row;
    for (int c = 0; c < 3; ++c) {
      ast::Cell cell;
      cell.content.push_back(Block::plain({Inline::str("c")}));
      row.cells.push_back(std::move(cell));
    }
    t.bodies[0].body.push_back(std::move(row));
  }
  ast::Blocks blocks;
  blocks.push_back(Block::table(std::move(t)));
  std::string out = content_of(test_support::render_blocks("odt", std::move(blocks)));
  EXPECT_EQ(test_support::occurrences(out, "<table:table-row>"), 10000u);
}
