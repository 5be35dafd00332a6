// Metadata values are read as documents of their own: their references stay
// theirs. Front matter reaches this only with a YAML block.
#include <gtest/gtest.h>

#include "readers/commonmark/reader.hpp"

namespace {

using namespace velorin;

TEST(MarkdownEntry, MetadataValuesKeepTheirReferences) {
  core::ReaderOptions o;
  o.greedy_paragraphs = true;
  auto budgets = readers::commonmark::Budgets::for_input(0);
  ast::Blocks value = readers::commonmark::parse_meta_blocks("[a]: /u\n\n[a]\n", o, true, budgets);
  ASSERT_EQ(value.size(), 1u);
  const auto& para = value[0].as<ast::Block::Para>().content;
  ASSERT_EQ(para.size(), 1u);
  EXPECT_EQ(para[0].as<ast::Inline::Link>().target->url, "/u");

  readers::commonmark::CommonmarkReader reader;
  auto doc = reader.read("[a]\n", o);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->blocks[0].as<ast::Block::Para>().content[0].is<ast::Inline::Str>());
}

// Row widths of the first table's body.
std::vector<std::size_t> body_widths(const ast::Document& doc) {
  std::vector<std::size_t> out;
  for (const auto& row : doc.blocks.at(0).as<ast::Block::Table>().table->bodies.at(0).body)
    out.push_back(row.cells.size());
  return out;
}

TEST(MarkdownEntry, TablesDrawFillerCellsFromTheCallersBudget) {
  core::ReaderOptions o;
  o.extensions = {core::Extension::pipe_tables};
  // Three columns, four rows of one written cell: eight filler cells.
  const char* text = "|a|b|c|\n|-|-|-|\n|1|\n|2|\n|3|\n|4|\n";
  using readers::commonmark::Budgets;
  using readers::budget::PaddingBudget;

  Budgets ample = Budgets::for_input(0);
  auto doc = readers::commonmark::read_markdown(text, o, ample);
  ASSERT_TRUE(doc);
  EXPECT_EQ(body_widths(*doc), (std::vector<std::size_t>{3, 3, 3, 3}));
  EXPECT_EQ(ample.padding.left(), PaddingBudget::cells_for(0) - 8);

  // A budget of five cells pads two rows; the rest keep what they wrote.
  Budgets tight = Budgets::for_input(0);
  tight.padding = PaddingBudget(5);
  doc = readers::commonmark::read_markdown(text, o, tight);
  ASSERT_TRUE(doc);
  EXPECT_EQ(body_widths(*doc), (std::vector<std::size_t>{3, 3, 1, 1}));

  // One budget serves several texts read as one conversion: the second
  // text finds what the first one left.
  Budgets shared = Budgets::for_input(0);
  shared.padding = PaddingBudget(10);
  ASSERT_TRUE(readers::commonmark::read_markdown(text, o, shared));
  doc = readers::commonmark::read_markdown(text, o, shared);
  EXPECT_EQ(body_widths(*doc), (std::vector<std::size_t>{3, 1, 1, 1}));
}

}  // namespace
