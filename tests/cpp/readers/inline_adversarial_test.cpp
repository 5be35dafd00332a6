// Pathological input: deep nesting must give a result (no stack
// exhaustion), and long unmatched runs must not blow up.
#include <gtest/gtest.h>

#include "inline_helpers_test.hpp"
#include "readers/commonmark/attr.hpp"
#include "readers/commonmark/inline/attr_memo.hpp"

using namespace inline_test;
using E = Extension;

namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t k = 0; k < n; ++k) out += s;
  return out;
}

const Extensions kAll{E::inline_notes, E::superscript, E::subscript, E::strikeout, E::citations,
                      E::footnotes,    E::bracketed_spans, E::native_spans, E::autolink_bare_uris,
                      E::smart,        E::mark, E::raw_tex, E::tex_math_dollars, E::emoji,
                      E::link_attributes, E::raw_html, E::short_subsuperscripts};

}  // namespace

TEST(InlineAdversarial, DeepNestingGivesAResult) {
  constexpr std::size_t n = 100000;
  for (bool md : {false, true}) {
    Doc doc;
    doc.refs["x"] = velorin::readers::commonmark::LinkDef{"/x", ""};
    EXPECT_FALSE(parse_with(repeat("^[", n) + "a" + repeat("]", n), kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("[", n) + "a" + repeat("]", n), kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("*", n) + "a" + repeat("*", n), kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("*a ", n) + repeat(" a*", n), kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("<span>", n) + "a" + repeat("</span>", n), kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("<span>", n) + "a", kAll, md, doc).empty());
    EXPECT_FALSE(parse_with(repeat("[@a ", n) + repeat("]", n), kAll, md, doc).empty());
  }
}

// The work bounds for nested parses and link targets must not cost ordinary
// text anything: every one of many links, notes and citations forms, also
// after failing link targets.
TEST(InlineAdversarial, BoundsLeaveOrdinaryTextAlone) {
  constexpr std::size_t n = 2000;
  for (bool md : {false, true}) {
    Doc doc;
    std::string text = repeat("[a](x \"unclosed ", 20) + repeat("[a](b \"t\") ^[n @k] [@c, p. 1] ", n);
    auto out = parse_with(text, kAll, md, doc);
    std::size_t links = 0, notes = 0, cites = 0;
    for (const auto& inl : out) {
      links += inl.kind() == ast::Inline::Kind::Link;
      notes += inl.kind() == ast::Inline::Kind::Note;
      cites += inl.kind() == ast::Inline::Kind::Cite;
    }
    EXPECT_EQ(links, n);
    EXPECT_EQ(notes, n);
    EXPECT_EQ(cites, n);
    EXPECT_EQ(doc.counter, static_cast<std::int32_t>(2 * n));
  }
}

// The linear-time closing test of attribute blocks must agree with the
// attribute parser on every block, including blocks that start inside
// earlier ones.
TEST(InlineAdversarial, AttributeClosingAgreesWithTheParser) {
  const char* pieces[] = {"{", "}", "#", ".", "=", "\"", "'", "\\", " ", "\n", "\t", "a", "k=", "b"};
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text = "{";
    for (int k = next() % 16; k > 0; --k) text += pieces[next() % std::size(pieces)];
    // Asked front to back and back to front, so remembered outcomes are
    // reused in both directions.
    velorin::readers::commonmark::inlines::AttrBlockMemo forward(text), backward(text);
    for (std::size_t k = 0; k < text.size(); ++k) {
      for (std::size_t at : {k, text.size() - 1 - k}) {
        if (text[at] != '{') continue;
        const bool parses =
            velorin::readers::commonmark::attr::parse_attributes_bytes_with(text, at, true).has_value();
        auto& memo = at == k ? forward : backward;
        ASSERT_EQ(memo.closes(at), parses) << "text: " << text << " at " << at;
      }
    }
  }
}
