#include <gtest/gtest.h>

#include "writers/common/lists.hpp"
#include "writers/common/notes.hpp"

using namespace velorin;
using namespace velorin::writers::common;
using ast::ListNumberDelim;
using ast::ListNumberStyle;

TEST(Lists, OrderedMarker) {
  struct Case {
    std::int32_t n;
    ListNumberStyle style;
    ListNumberDelim delim;
    const char* marker;
  };
  const Case cases[] = {
      {3, ListNumberStyle::Decimal, ListNumberDelim::Period, "3."},
      {3, ListNumberStyle::Decimal, ListNumberDelim::OneParen, "3)"},
      {3, ListNumberStyle::Decimal, ListNumberDelim::TwoParens, "(3)"},
      {3, ListNumberStyle::DefaultStyle, ListNumberDelim::DefaultDelim, "3."},
      {3, ListNumberStyle::Example, ListNumberDelim::Period, "3."},
      {4, ListNumberStyle::UpperRoman, ListNumberDelim::TwoParens, "(IV)"},
      {0, ListNumberStyle::LowerRoman, ListNumberDelim::Period, "0."},
      {-2, ListNumberStyle::LowerAlpha, ListNumberDelim::OneParen, "-2)"},
      {28, ListNumberStyle::UpperAlpha, ListNumberDelim::Period, "AB."},
      {-7, ListNumberStyle::Decimal, ListNumberDelim::Period, "-7."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lists::ordered_marker(c.n, c.style, c.delim), c.marker) << c.n;
}

TEST(Lists, RomanAndAlpha) {
  EXPECT_EQ(lists::roman(1994, false), "mcmxciv");
  EXPECT_EQ(lists::roman(3999, false), "mmmcmxcix");
  EXPECT_EQ(lists::roman(3999, true), "MMMCMXCIX");
  EXPECT_EQ(lists::roman(4000, false), "4000");
  EXPECT_EQ(lists::roman(-1, true), "-1");
  const std::pair<std::int32_t, const char*> alphas[] = {
      {1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"}, {53, "ba"},
      {702, "zz"}, {703, "aaa"}, {0, "0"}, {-5, "-5"}, {2147483647, "fxshrxw"},
  };
  for (const auto& [n, s] : alphas) EXPECT_EQ(lists::alpha(n, false), s) << n;
  EXPECT_EQ(lists::alpha(28, true), "AB");
}

TEST(Lists, PadMarkerCountsCharacters) {
  EXPECT_EQ(lists::pad_marker("1.", 4), "1.  ");
  EXPECT_EQ(lists::pad_marker("(iv).", 4), "(iv).");
  EXPECT_EQ(lists::pad_marker("\xE4\xB8\xAD.", 4), "\xE4\xB8\xAD.  ");  // one wide char
}

TEST(Lists, JoinLoose) {
  using Items = std::vector<std::pair<bool, std::string>>;
  EXPECT_EQ(lists::join_loose(Items{{true, "first"}, {false, ""}, {false, "second"}}),
            "first\nsecond");
  EXPECT_EQ(lists::join_loose(Items{{true, "first"}, {false, "second"}}), "first\n\nsecond");
  EXPECT_EQ(lists::join_loose(Items{{false, "first"}, {false, ""}, {false, "second"}}),
            "first\n\nsecond");
  EXPECT_EQ(lists::join_loose(Items{{true, ""}, {true, "a"}, {false, "b"}}), "a\n\nb");
  EXPECT_EQ(lists::join_loose(Items{{true, ""}, {false, ""}}), "");
}

TEST(Notes, AppendNotes) {
  EXPECT_EQ(notes::append_notes("", {}), "");
  EXPECT_EQ(notes::append_notes("body\n\n", {}), "body");
  EXPECT_EQ(notes::append_notes("", {"[1] a", "[2] b\n"}), "[1] a\n\n[2] b");
  EXPECT_EQ(notes::append_notes("body", {"[1] a"}), "body\n\n[1] a");
}

namespace {

// Renders a block as its kind name and width, a paragraph as its word count
// and offset, so the calls can be checked.
struct FakeHost : notes::NotesHost {
  std::string record_note(const ast::Blocks&) override { return "[1]"; }
  std::string render_offset_paragraph(const ast::Inlines& inlines, std::size_t width,
                                      std::size_t first_column) override {
    return "para " + std::to_string(inlines.size()) + " @" + std::to_string(first_column) +
           "/" + std::to_string(width);
  }
  std::string render_note_block(const ast::Block& b, std::size_t width, bool at_start) override {
    if (b.is<ast::Block::HorizontalRule>()) return "";
    return std::string(ast::name(b.kind())) + "\nline/" + std::to_string(width) +
           (at_start ? " first" : "");
  }
};

}  // namespace

TEST(Notes, HostBodies) {
  FakeHost host;
  ast::Blocks blocks = {ast::Block::plain({ast::Inline::str("a")}),
                        ast::Block::horizontal_rule(),
                        ast::Block::code_block({}, "x")};
  auto body = host.note_body(blocks, 30);
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0], (notes::NoteItem{true, "Plain\nline/30"}));
  EXPECT_EQ(body[1], (notes::NoteItem{false, ""}));  // nothing to indent
  EXPECT_EQ(body[2], (notes::NoteItem{false, "    CodeBlock\n    line/30"}));

  auto offset = host.offset_note_body(blocks, 30, 4);
  ASSERT_EQ(offset.size(), 3u);
  EXPECT_EQ(offset[0], (notes::NoteItem{true, "para 1 @4/30"}));
  EXPECT_EQ(offset[2], (notes::NoteItem{false, "CodeBlock\nline/30"}));
  EXPECT_EQ(lists::join_loose(offset), "para 1 @4/30\nCodeBlock\nline/30");

  // Only a first paragraph goes through the offset renderer.
  ast::Blocks later = {ast::Block::code_block({}, "x"), ast::Block::para({})};
  auto items = host.offset_note_body(later, 10, 4);
  EXPECT_EQ(items[1].second, "Para\nline/10");
}
