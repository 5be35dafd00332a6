// Deeply nested quotes, lists and notes through the DOCX writer: no stack
// overflow, and parts that grow with the depth.
#include <gtest/gtest.h>

#include <string>

#include "core/container/zip.hpp"
#include "deep_render.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

constexpr int kDepth = 10000;

std::string part(const std::string& package, std::string_view name) {
  auto entries = core::container::zip::read(package);
  EXPECT_TRUE(entries.ok());
  if (!entries.ok()) return {};
  for (auto& e : *entries)
    if (e.name == name) return e.data;
  ADD_FAILURE() << "no entry " << name;
  return {};
}

std::size_t count(const std::string& s, std::string_view what) { return test_support::occurrences(s, what); }

}  // namespace

TEST(DocxDeep, QuotesListsAndNotes) {
  Block quote = test_support::nest(kDepth, Block::plain({Inline::str("q")}), test_support::in_quote);
  Block list = Block::plain({Inline::str("x")});
  for (int i = 0; i < kDepth; ++i) {
    std::vector<Blocks> items(1);
    items[0].push_back(std::move(list));
    list = i % 2 ? Block::bullet_list(std::move(items)) : Block::ordered_list(ast::ListAttributes{}, std::move(items));
  }
  // A note whose text holds a note, and so on.
  Inline note = Inline::str("n");
  for (int i = 0; i < kDepth; ++i) {
    Block p = Block::para({Inline::str("w")});
    p.as<Block::Para>().content.push_back(std::move(note));
    Blocks content;
    content.push_back(std::move(p));
    note = Inline::note(std::move(content));
  }
  Inline quoted = Inline::str("z");
  for (int i = 0; i < kDepth; ++i) {
    Inline q = Inline::quoted(ast::QuoteType::DoubleQuote, {});
    q.as<Inline::Quoted>().content.push_back(std::move(quoted));
    quoted = std::move(q);
  }
  Blocks blocks;
  blocks.push_back(std::move(quote));
  blocks.push_back(std::move(list));
  Block last = Block::para({Inline::str("t")});
  last.as<Block::Para>().content.push_back(std::move(note));
  last.as<Block::Para>().content.push_back(std::move(quoted));
  blocks.push_back(std::move(last));
  const std::string out = test_support::render_blocks("docx", std::move(blocks));
  const std::string body = part(out, "word/document.xml");
  const std::string notes = part(out, "word/footnotes.xml");
  EXPECT_EQ(count(body, "<w:pStyle w:val=\"BlockText\" />"), 1u);
  EXPECT_EQ(count(body, "<w:ilvl w:val=\"9999\" />"), 1u);
  // Every reference mark stands in the body; note text holds markers only.
  EXPECT_EQ(count(body, "<w:footnoteReference "), std::size_t(kDepth));
  EXPECT_EQ(count(notes, "<w:footnoteReference "), 0u);
  EXPECT_EQ(count(notes, "<w:footnoteRef />"), std::size_t(kDepth));
  // The quotation marks join the text into one run.
  EXPECT_EQ(count(body, "\xE2\x80\x9Cz\xE2\x80\x9D</w:t>"), 1u);
}
