// The MediaWiki tag scanners and the per-text tables behind them.
#include <gtest/gtest.h>

#include <random>

#include "ast/unicode.hpp"
#include "readers/mediawiki/parser.hpp"
#include "readers/mediawiki/scan.hpp"

using namespace velorin;
using namespace velorin::readers::mediawiki;

namespace {

// Offsets in these tests index the UTF-32 text, so they count code points rather than UTF-8 bytes.
std::u32string u(std::string_view s) { return unicode::to_utf32(s); }

// Folds a parsed tag into one comparable string: the name, a "/" if self-closing, then "@" and the
// end offset. "<br />" becomes "br/@6", where 6 is one past the ">". An empty optional means that
// no opening tag parses at offset 0.
std::optional<std::string> open_name(std::string_view text) {
  const std::u32string chars = u(text);
  TextIndex index(chars);
  auto tag = open_tag_bounded(index, 0);
  if (!tag) return std::nullopt;
  return tag->name + (tag->self_closing ? "/" : "") + "@" + std::to_string(tag->end);
}

}  // namespace

// Names come back in lower case. A ">" inside quotes does not end a tag, so "<span title='a>b'>x"
// ends at 18 and not at 15, while a quote left open refuses the whole tag.
TEST(MediawikiScan, OpeningAndClosingTags) {
  EXPECT_EQ(open_name("<Span>"), "span@6");
  EXPECT_EQ(open_name("<h1x>"), "h1x@5");
  EXPECT_EQ(open_name("<_x>"), std::nullopt);
  EXPECT_EQ(open_name("<span title='a>b'>x"), "span@18");
  EXPECT_EQ(open_name("<span title='x>"), std::nullopt);
  EXPECT_EQ(open_name("<br/>"), "br/@5");
  EXPECT_EQ(open_name("<br />"), "br/@6");
  EXPECT_EQ(open_name("<span"), std::nullopt);
  // An end of 0 stands for "no closing tag", which is unambiguous because a tag starting at offset
  // 0 must end later. Spaces or words after the name are tolerated, but the name must follow the
  // slash directly.
  for (auto [text, end] : std::initializer_list<std::pair<const char*, std::size_t>>{
           {"</b   >", 7}, {"</div foo>", 10}, {"</>", 0}, {"</ b>", 0}}) {
    const std::u32string chars = u(text);
    TextIndex index(chars);
    auto tag = close_tag_parse(index, 0);
    EXPECT_EQ(tag ? tag->end : 0, end) << text;
  }
}

// The outer content starts at 6 and the inner at 13. Their closing tags start at 14 (inner) and 22
// (outer), so a search from 6 has to step over the nested pair. The result holds the start of the
// closing tag and the offset just past it.
TEST(MediawikiScan, MatchingElementsAndRegions) {
  const std::u32string spans = u("<span>a<span>b</span>c</span>d");
  TextIndex index(spans);
  auto close = index.matching_close(6, "span");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->first, 22u);
  EXPECT_EQ(close->second, 29u);
  EXPECT_EQ(index.matching_close(13, "span")->first, 14u);
  EXPECT_FALSE(index.matching_close(29, "span"));
  // A note ends at its first closing tag: notes do not nest.
  const std::u32string refs = u("<ref>a<ref>b</ref>c</ref>");
  TextIndex ref_index(refs);
  EXPECT_EQ(ref_index.matching_close(5, "ref")->first, 12u);

  const std::u32string open = u("abc");
  // With no closing tag, the enclosed text runs to the end of the input and the returned offset is
  // the text's size.
  TextIndex open_index(open);
  EXPECT_EQ(enclosed(open_index, 0, "nowiki"), std::make_pair(std::string("abc"), std::size_t{3}));

  // An unclosed region extends to the end of the text, hence 14 for the second case. A second
  // "<pre>" does not nest, so the third case ends at the first "</pre>", at 18. The 0 stands for a
  // tag that opens no verbatim region.
  for (auto [text, end] : std::initializer_list<std::pair<const char*, std::size_t>>{
           {"<nowiki/>x", 9}, {"<pre>x<!-- -->", 14}, {"<pre>a<pre>b</pre>c</pre>d", 18},
           {"<PRE>a</pre>b", 12}, {"<span>x</span>", 0}}) {
    const std::u32string chars = u(text);
    TextIndex idx(chars);
    EXPECT_EQ(verbatim_region_end(idx, 0).value_or(0), end) << text;
  }
}

// The depth rises only for a tag that opens a body, so the self-closing form leaves it at 1. Stray
// closing tags stop at zero, and tags inside "<pre>" do not count. A note counts as block-bodied
// when a line break comes before its first text, and this is forgotten once the note closes.
TEST(MediawikiScan, RefDepth) {
  auto scan = [](std::string_view text) {
    const std::u32string chars = u(text);
    TextIndex index(chars);
    RefScan refs(0);
    refs.advance(index, chars.size());
    return std::make_pair(refs.depth(), refs.innermost_block_bodied());
  };
  EXPECT_EQ(scan("<ref>a<ref name=x/>b"), std::make_pair(1, false));
  EXPECT_EQ(scan("</ref></ref>"), std::make_pair(0, false));
  EXPECT_EQ(scan("<ref>  \nx"), std::make_pair(1, true));
  EXPECT_EQ(scan("<ref>\n</ref>"), std::make_pair(0, false));
  EXPECT_EQ(scan("<pre><ref></pre>"), std::make_pair(0, false));
}

TEST(MediawikiScan, AttributesAndRoles) {
  EXPECT_EQ(tag_attribute(u("<source lang=lua>"), "lang"), "lua");
  EXPECT_EQ(tag_attribute(u("<ol start = '3'>"), "start"), "3");
  EXPECT_EQ(tag_attribute(u("<ol reversed start=2>"), "start"), "2");
  EXPECT_EQ(tag_attribute(u("<source LANG='c'>"), "lang"), "c");
  // An attribute without a value reads the same as an absent one.
  EXPECT_EQ(tag_attribute(u("<source lang>"), "lang"), std::nullopt);
  EXPECT_EQ(html_tag_role("rp"), TagRole::Block);
  EXPECT_EQ(html_tag_role("rb"), TagRole::Inline);
  EXPECT_EQ(html_tag_role("p"), TagRole::ParagraphBreak);
  EXPECT_EQ(html_tag_role("sub"), TagRole::None);
}

// The pair is the end of the item's content and the place to resume. From 0 the nested list is
// skipped, so content ends at the "</li>" at 21 and scanning resumes after it at 26. A following
// "<li>" or a closing list tag also ends the item but is not consumed, so both numbers are then
// equal.
TEST(MediawikiScan, ListItemBounds) {
  const std::u32string chars = u("a<ul><li>x</li></ul>b</li><li>c");
  TextIndex index(chars);
  EXPECT_EQ(html_li_content_bounds(index, 0), std::make_pair(std::size_t{21}, std::size_t{26}));
  EXPECT_EQ(html_li_content_bounds(index, 26), std::make_pair(std::size_t{26}, std::size_t{26}));
  const std::u32string end = u("x</ol>");
  TextIndex end_index(end);
  EXPECT_EQ(html_li_content_bounds(end_index, 0), std::make_pair(std::size_t{1}, std::size_t{1}));
}

// Braces are paired from left to right, starting at the given offset. In "{{a}}}}" the first "}}"
// closes the template at 5 and the rest is left over, while an unclosed template yields kNone.
TEST(MediawikiScan, TemplatesAndConstructs) {
  auto tpl = [](std::string_view text, std::size_t at) {
    const std::u32string chars = u(text);
    TextIndex index(chars);
    return index.template_end(at);
  };
  EXPECT_EQ(tpl("{{foo|{{bar}}}}x", 0), 15u);
  EXPECT_EQ(tpl("{{{a}}", 0), 6u);  // pairs counted from where the scan starts
  EXPECT_EQ(tpl("{{{a}}", 1), 6u);
  EXPECT_EQ(tpl("{{a}}}}", 0), 5u);
  EXPECT_EQ(tpl("{{a {{b}} {{c", 0), kNone);
  EXPECT_EQ(tpl("{{a }} }}", 0), 6u);
  const std::u32string chars = u("[[a]] [b] <x> {{y}} [");
  TextIndex index(chars);
  EXPECT_EQ(skip_construct(index, 0), std::make_pair(true, std::size_t{5}));
  EXPECT_EQ(skip_construct(index, 6), std::make_pair(true, std::size_t{9}));
  EXPECT_EQ(skip_construct(index, 10), std::make_pair(true, std::size_t{13}));
  EXPECT_EQ(skip_construct(index, 14), std::make_pair(true, std::size_t{19}));
  EXPECT_EQ(skip_construct(index, 20), std::make_pair(false, std::size_t{22}));
}

namespace {

// The forward scans the tables stand for, written out.
std::size_t naive_template_end(const std::u32string& c, std::size_t s) {
  // Checking the size first keeps the read of c[s + 1] in range. It also ensures that the loop's
  // first step raises depth to 1, so the count cannot fall below that before the return.
  if (s + 1 >= c.size() || c[s] != '{' || c[s + 1] != '{') return kNone;
  int depth = 0;
  for (std::size_t i = s; i < c.size();) {
    if (c[i] == '{' && i + 1 < c.size() && c[i + 1] == '{') {
      ++depth;
      i += 2;
    } else if (c[i] == '}' && i + 1 < c.size() && c[i + 1] == '}') {
      if (depth == 1) return i + 2;
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return kNone;
}

// Starts inside an element, so depth 0 means that the next closing tag is the wanted one. Every
// matching opening tag raises the depth, with no check for a self-closing form.
std::optional<std::pair<std::size_t, std::size_t>> naive_close(const std::u32string& c, std::size_t s,
                                                               std::string_view name) {
  int depth = 0;
  for (std::size_t q = s; q < c.size(); ++q) {
    if (c[q] != '<') continue;
    if (q + 1 >= c.size() || c[q + 1] != '/') {
      if (tag_name_matches(c, q + 1, name)) ++depth;
    } else if (tag_name_matches(c, q + 2, name)) {
      if (depth > 0) {
        --depth;
      } else {
        // The first ">" after the tag's start ends it, even inside quotes. If there is none the
        // search gives up, since no later closing tag could have one either.
        const std::size_t gt = c.find(U'>', q);
        if (gt == std::u32string::npos) return std::nullopt;
        return std::make_pair(q, gt + 1);
      }
    }
  }
  return std::nullopt;
}

// Quote state starts out clear at p, so the answer depends on where the scan begins. An apostrophe
// opens a quote that only another apostrophe ends, and a quote left open hides each later ">" and
// gives kNone.
std::size_t naive_tag_gt(const std::u32string& c, std::size_t p) {
  char32_t quote = 0;
  for (std::size_t i = p; i < c.size(); ++i) {
    if (quote) {
      if (c[i] == quote) quote = 0;
    } else if (c[i] == '"' || c[i] == '\'') {
      quote = c[i];
    } else if (c[i] == '>') {
      return i;
    }
  }
  return kNone;
}

}  // namespace

// Compares the per-text tables with the plain scans at each offset of random texts. The fixed seed
// makes a failure repeatable with the same standard library, and the message prints the text and
// offset.
TEST(MediawikiScan, TablesAnswerAsTheScansDo) {
  std::mt19937 rng(99);
  // The draw below uses indices 0 to 13, so its upper bound must change along with this list. The
  // cut-off pieces "<b" and "</b" produce tags whose ">" comes much later or not at all.
  const char* pieces[] = {"{", "}", "{{", "}}", "a", "<b>", "</b>", "<b/>", "<b", "</b", ">", "'", "\"", " "};
  for (int trial = 0; trial < 4000; ++trial) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<int>(0, 13)(rng)];
    const std::u32string c = u(text);
    TextIndex index(c);
    for (std::size_t s = 0; s <= c.size(); ++s) {
      if (s < c.size() && c[s] == '{') ASSERT_EQ(index.template_end(s), naive_template_end(c, s)) << text << " @" << s;
      std::optional<std::pair<std::size_t, std::size_t>> want;
      // The expected result stays empty where the hints rule out a closing tag, and also at the
      // end of the text, where hints and scan are not consulted.
      if (s < c.size() && index.hints().close_possible(s)) want = naive_close(c, s, "b");
      ASSERT_EQ(index.matching_close(s, "b"), want) << text << " @" << s;
      if (s < c.size()) ASSERT_EQ(index.tag_gt(s), naive_tag_gt(c, s)) << text << " @" << s;
    }
  }
}

namespace {

// Unlike the template scan, this one starts after the opening brackets, so the first "]]" at depth
// 0 ends the label. For "|[[a]]b]]" from 1, the inner pair takes the depth to 1 and back to 0, and
// the result is 9.
std::size_t naive_label_end(const std::u32string& c, std::size_t s) {
  int depth = 0;
  for (std::size_t i = s; i < c.size();) {
    if (c[i] == '[' && i + 1 < c.size() && c[i + 1] == '[') {
      ++depth;
      i += 2;
    } else if (c[i] == ']' && i + 1 < c.size() && c[i + 1] == ']') {
      if (depth == 0) return i + 2;
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  return kNone;
}

}  // namespace

TEST(MediawikiScan, LabelEndsAnswerAsTheScanDoes) {
  std::mt19937 rng(7);
  // Runs of three brackets test the pairing from the left, where "]]]" is a pair followed by a
  // single bracket. The draw below must cover exactly these eight entries.
  const char* pieces[] = {"[", "]", "[[", "]]", "a", "|", "]]]", "[[["};
  for (int trial = 0; trial < 4000; ++trial) {
    std::string text;
    const int count = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < count; ++i) text += pieces[std::uniform_int_distribution<int>(0, 7)(rng)];
    const std::u32string c = u(text);
    TextIndex index(c);
    // Labels start after a "|", never inside a run of brackets.
    for (std::size_t s = 1; s <= c.size(); ++s) {
      if (c[s - 1] == '|') {
        ASSERT_EQ(index.label_end(s), naive_label_end(c, s)) << text << " @" << s;
      }
    }
  }
}
