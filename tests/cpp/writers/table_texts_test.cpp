// Drafts of tables drawn while outer tables measure their cells: kept only
// when drawing recorded nothing, and, for writers whose drafts are final,
// taken by the table drawn for good and dropped with the draft around them.
#include <gtest/gtest.h>

#include <string>

#include "ast/document.hpp"
#include "writers/common/render.hpp"

using namespace velorin;
using writers::common::render::TableTexts;

namespace {

struct Chain {
  ast::Table outer, inner;
  TableTexts::Key outer_key() const { return {&outer, 72, 0}; }
  TableTexts::Key inner_key() const { return {&inner, 72, 1}; }
};

// The text as a caller reads it, copied out before the next call.
template <class Count, class Draw>
std::string text(TableTexts& texts, const TableTexts::Key& key, bool draft, Count& count, Draw& draw) {
  std::string held;
  return std::string(texts.text_view(key, draft, count, draw, held));
}

}  // namespace

TEST(TableTexts, DraftsAreKeptOnlyWhenNothingWasRecorded) {
  Chain c;
  TableTexts texts;
  std::size_t recorded = 0, draws = 0;
  auto count = [&] { return recorded; };
  auto quiet = [&] { ++draws; return std::string("quiet"); };
  EXPECT_EQ(text(texts, c.inner_key(), true, count, quiet), "quiet");
  EXPECT_EQ(text(texts, c.inner_key(), true, count, quiet), "quiet");
  EXPECT_EQ(draws, 1u);
  // A draft that records (a note) is drawn again each time, so that what it
  // records is recorded again.
  auto noting = [&] { ++draws; ++recorded; return std::string("[" + std::to_string(recorded) + "]"); };
  EXPECT_EQ(text(texts, c.outer_key(), true, count, noting), "[1]");
  EXPECT_EQ(text(texts, c.outer_key(), true, count, noting), "[2]");
  // Not a draft: always drawn, never kept.
  draws = 0;
  EXPECT_EQ(text(texts, c.inner_key(), false, count, quiet), "quiet");
  EXPECT_EQ(draws, 1u);
}

TEST(TableTexts, FinalDraftsAreTakenAndDropTheirInnerDrafts) {
  Chain c;
  TableTexts texts(true);
  std::size_t recorded = 0, draws = 0;
  auto count = [&] { return recorded; };
  auto draw_inner = [&] { ++draws; return std::string("inner"); };
  auto draw_outer = [&] { ++draws; return "outer(" + text(texts, c.inner_key(), true, count, draw_inner) + ")"; };
  EXPECT_EQ(text(texts, c.outer_key(), true, count, draw_outer), "outer(inner)");
  EXPECT_EQ(draws, 2u);
  // The outer draft was kept, so nothing asks for the inner one again.
  EXPECT_FALSE(texts.take(c.inner_key()));
  EXPECT_EQ(texts.take(c.outer_key()).value().text, "outer(inner)");
  EXPECT_FALSE(texts.take(c.outer_key()));

  // An outer draft that records is not kept: the inner draft stays for the
  // outer table's next drawing.
  draws = 0;
  auto noting_outer = [&] { ++draws; ++recorded; return text(texts, c.inner_key(), true, count, draw_inner); };
  text(texts, c.outer_key(), true, count, noting_outer);
  text(texts, c.outer_key(), true, count, noting_outer);
  EXPECT_EQ(draws, 3u);
  EXPECT_EQ(texts.take(c.inner_key()).value().text, "inner");
}
