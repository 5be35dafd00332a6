// Entry points of the markdown reader that documents reach only through
// metadata values and grid-table cells.
#include <gtest/gtest.h>

#include "md_show.hpp"
#include "readers/commonmark/reader.hpp"

namespace {

using namespace velorin;
using readers::commonmark::normalize;
using readers::commonmark::parse_meta_blocks;
using readers::commonmark::parse_table_cell;
using velorin::testing::dialect;
using velorin::testing::show;

TEST(MarkdownEntry, Normalize) {
  EXPECT_EQ(normalize("\xEF\xBB\xBF" "a\r\nb\rc"), "a\nb\nc");
  EXPECT_EQ(normalize("\xEF\xBB\xBF"), "");
  EXPECT_EQ(normalize("a\tb"), "a   b");
  EXPECT_EQ(normalize("abcd\tb"), "abcd    b");
  EXPECT_EQ(normalize("\xC3\xA9\tx"), "\xC3\xA9   x");
  EXPECT_EQ(normalize("a\r\n\tb"), "a\n    b");
}

TEST(MarkdownEntry, TableCells) {
  auto o = dialect("markdown");
  EXPECT_EQ(show(parse_table_cell("one\ntwo", true, o, true)), "[Plain \"one\\ntwo\"]");
  EXPECT_EQ(show(parse_table_cell("- a\n\n- b", true, o, true)), "[BulletList [[Para \"a\"], [Para \"b\"]]]");
  EXPECT_EQ(show(parse_table_cell("a\n\nb", false, o, true)), "[Para \"a\", Para \"b\"]");
  EXPECT_EQ(show(parse_table_cell("", true, o, true)), "[]");
}

TEST(MarkdownEntry, MetadataValuesKeepTheirReferences) {
  auto o = dialect("markdown");
  EXPECT_EQ(show(parse_meta_blocks("[a]: /u\n\n[a]\n", o, true)), "[Para \"<a>\"]");
  EXPECT_EQ(velorin::testing::md("markdown", "[a]\n"), "[Para \"[a]\"]");
}

}  // namespace
