// Shared reader tables and text utilities: character references, URI
// schemes, emoji aliases, smart punctuation folds and math-span scanners.
#include <gtest/gtest.h>

#include <algorithm>

#include "readers/common/emoji.hpp"
#include "readers/common/entities.hpp"
#include "readers/common/math_spans.hpp"
#include "readers/common/smart_fold.hpp"
#include "readers/common/uri_schemes.hpp"

using namespace velorin::readers;

namespace {

// Reads from index 0 and joins the decoded text and the end index as "text@end", so one comparison
// checks both. The index counts code points, since the buffer is UTF-32, and a failed read stays
// nullopt.
std::optional<std::string> ref(std::u32string_view buf, std::size_t limit, bool hex = true) {
  auto r = entities::read_reference(buf, 0, limit, hex);
  if (!r) return std::nullopt;
  return r->text + "@" + std::to_string(r->end);
}

}  // namespace

TEST(InlineTables, NamedReferencesAreSortedAndExact) {
  auto t = entities::table();
  ASSERT_EQ(t.size(), 2125u);
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), [](auto& a, auto& b) { return a.name < b.name; }));
  EXPECT_EQ(t.front().name, "AElig");
  EXPECT_EQ(t.back().name, "zwnj");
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](auto& e) {
              std::size_t n = 0;
              for (unsigned char c : e.text) n += (c & 0xC0) != 0x80;
              return n == 2;
            }),
            93);
  struct Case { const char* name; const char* text; };
  for (auto [name, text] : {Case{"amp", "&"}, Case{"AMP", "&"}, Case{"nbsp", "\u00A0"}, Case{"Tab", "\t"},
                            Case{"NewLine", "\n"}, Case{"NotEqualTilde", "\u2242\u0338"},
                            Case{"ThickSpace", "\u205F\u200A"}, Case{"fjlig", "fj"}, Case{"bne", "=\u20E5"},
                            Case{"race", "\u223D\u0331"}, Case{"zwnj", "\u200C"}}) {
    auto got = entities::lookup_named(name);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, text) << name;
  }
  // Names match exactly and without the ";". "Amp" misses although "amp" and "AMP" are both
  // entries, so folding case before the lookup would change results.
  for (const char* miss : {"Amp", "amp;", "", "nosuchname"}) EXPECT_FALSE(entities::lookup_named(miss)) << miss;
}

TEST(InlineTables, ReadReference) {
  const std::u32string amp = U"&amp;";
  EXPECT_EQ(ref(amp, amp.size()), "&@5");
  EXPECT_EQ(ref(U"&AMP;", 5), "&@5");
  EXPECT_EQ(ref(U"&#65;", 5), "A@5");
  EXPECT_EQ(ref(U"&#0065;", 7), "A@7");
  EXPECT_EQ(ref(U"&#x41;", 6), "A@6");
  EXPECT_EQ(ref(U"&#X41;", 6), "A@6");
  // With hex off, the "&#x" form is no reference at all, though the same text gives "A" when it is
  // on.
  EXPECT_EQ(ref(U"&#x41;", 6, false), std::nullopt);
  // Zero, a surrogate and a value above U+10FFFF still read as references, but give U+FFFD in
  // place of the character.
  EXPECT_EQ(ref(U"&#0;", 4), "\uFFFD@4");
  EXPECT_EQ(ref(U"&#xD800;", 8), "\uFFFD@8");
  EXPECT_EQ(ref(U"&#x110000;", 10), "\uFFFD@10");
  // 4294967296 is 2^32: it must be refused, neither wrapped to zero nor turned into U+FFFD as
  // 0x110000 is. The others lack a known name, digits or the ";".
  for (std::u32string bad : {U"&Amp;", U"&amp", U"&#4294967296;", U"&#;", U"&#x;", U"&;", U"&#65", U"&"})
    EXPECT_EQ(ref(bad, bad.size()), std::nullopt);
  EXPECT_EQ(ref(amp, 3), std::nullopt);  // the name stops at the limit, on "p"
  // The end returned here is 5, one past the limit of 4, so callers can't assume that a reference
  // ends within the limit.
  EXPECT_EQ(ref(amp, 4), "&@5");         // the ";" may sit at the limit
}

TEST(InlineTables, UriSchemes) {
  EXPECT_EQ(url_schemes::all().size(), 253u);
  for (const char* s : {"http", "mailto", "z39.50r", "ms-settings-wifi", "hxxp", "aaa", "z39.50s"})
    EXPECT_TRUE(url_schemes::is_scheme(s)) << s;
  // The lookup wants the whole scheme in lower case without its colon; a prefix such as "htt"
  // doesn't count.
  for (const char* s : {"HTTP", "http:", "", "htt"}) EXPECT_FALSE(url_schemes::is_scheme(s)) << s;
}

TEST(InlineTables, EmojiAliases) {
  ASSERT_EQ(emoji::EMOJI_TABLE.size(), 255u);
  EXPECT_EQ(emoji::EMOJI_TABLE.front().alias, "+1");
  EXPECT_EQ(emoji::EMOJI_TABLE.back().alias, "zzz");
  EXPECT_EQ(emoji::lookup("smile"), "\U0001F604");
  EXPECT_EQ(emoji::lookup("+1"), "\U0001F44D");
  EXPECT_EQ(emoji::lookup("thumbsup"), "\U0001F44D");
  // The value is two code points, the plane and the variation selector U+FE0F, so an alias can't
  // be assumed to yield a single character.
  EXPECT_EQ(emoji::lookup("airplane"), "\u2708\uFE0F");
  EXPECT_EQ(emoji::lookup("Smile"), std::nullopt);
  EXPECT_EQ(emoji::lookup("smile:"), std::nullopt);
}

TEST(InlineTables, DashAndEllipsisFolds) {
  const std::string em = "\u2014", en = "\u2013", ell = "\u2026";
  struct Case { std::size_t n; std::string thirds; };
  // The cases fit this order: a multiple of three is all em dashes, another even length all en
  // dashes, and the rest take em dashes until two or four hyphens remain for en dashes. So 6 gives
  // two em, 8 four en, and 7 = 3 + 2 + 2.
  for (auto& [n, want] : {Case{2, en}, Case{3, em}, Case{4, en + en}, Case{5, em + en}, Case{6, em + em},
                          Case{7, em + en + en}, Case{8, en + en + en + en}, Case{10, en + en + en + en + en},
                          Case{11, em + em + em + en}})
    EXPECT_EQ(smart_fold::fold_dash_run_thirds(n), want) << n;
  // The greedy fold takes threes first, then an en dash for two left over or a plain hyphen for
  // one: 8 = 3 + 3 + 2, but 7 = 3 + 3 + 1.
  EXPECT_EQ(smart_fold::fold_dash_run_greedy(4), em + "-");
  EXPECT_EQ(smart_fold::fold_dash_run_greedy(7), em + em + "-");
  EXPECT_EQ(smart_fold::fold_dash_run_greedy(8), em + em + en);
  EXPECT_EQ(smart_fold::fold_ellipsis_run(1), ".");
  EXPECT_EQ(smart_fold::fold_ellipsis_run(3), ell);
  EXPECT_EQ(smart_fold::fold_ellipsis_run(4), ell + ".");
  EXPECT_EQ(smart_fold::fold_ellipsis_run(6), ell + ell);
}

TEST(InlineTables, QuoteNeighbourTests) {
  using smart_fold::can_close_quote;
  using smart_fold::left_flanking;
  // The second argument is the quote's index. A quote followed by a space or the end of text isn't
  // left-flanking. Before a comma it depends on the other side: a letter there gives false, a
  // space true.
  EXPECT_FALSE(left_flanking(U"a\"", 1));
  EXPECT_FALSE(left_flanking(U"\" a", 0));
  EXPECT_TRUE(left_flanking(U"\"a", 0));
  EXPECT_FALSE(left_flanking(U"a\",", 1));
  EXPECT_TRUE(left_flanking(U" \",", 1));
  EXPECT_FALSE(can_close_quote(U"\"a", 0, U'"'));
  EXPECT_FALSE(can_close_quote(U" \"a", 1, U'"'));
  // A single quote between letters must stay an apostrophe, while a double quote in the same place
  // may close.
  EXPECT_FALSE(can_close_quote(U"a'b", 1, U'\''));
  EXPECT_TRUE(can_close_quote(U"a\"b", 1, U'"'));
  EXPECT_FALSE(can_close_quote(U".\"a", 1, U'"'));
  EXPECT_TRUE(can_close_quote(U".\"", 1, U'"'));
  EXPECT_TRUE(smart_fold::is_punct_opt(U'\u0001'));
  EXPECT_TRUE(smart_fold::is_punct_opt(U'$'));
  EXPECT_FALSE(smart_fold::is_punct_opt(U'\u0416'));
  EXPECT_FALSE(smart_fold::is_punct_opt(U'7'));
  EXPECT_FALSE(smart_fold::is_punct_opt(U'\u00A0'));
  // A missing neighbour counts as whitespace, which is how the start and end of a text need no
  // case of their own.
  EXPECT_TRUE(smart_fold::is_ws_opt(std::nullopt));
}

TEST(InlineTables, DollarMath) {
  using inline_scan::scan_display_math_bytes;
  using inline_scan::scan_inline_math_bytes;
  auto in = [](std::string_view t) {
    auto r = scan_inline_math_bytes(t, 0);
    return r ? std::optional(r->content) : std::nullopt;
  };
  EXPECT_EQ(in("$x$"), "x");
  // A space just inside either dollar, or a digit right after the closing one, rules math out.
  // That keeps prices as text: in "$20 and $30" the second dollar fails on both counts.
  EXPECT_EQ(in("$ x$"), std::nullopt);
  EXPECT_EQ(in("$x $"), std::nullopt);
  EXPECT_EQ(in("$x$1"), std::nullopt);
  EXPECT_EQ(in("$x$ and $y$"), "x");
  EXPECT_EQ(in("$a\\$b$"), "a\\$b");
  EXPECT_EQ(in("$20 and $30"), std::nullopt);
  // The backslash is the last byte, so skipping an escaped character must not run past the end of
  // the text.
  EXPECT_EQ(in("$a\\"), std::nullopt);
  auto r = scan_inline_math_bytes("$é$", 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->content, "é");
  // The byte scanner reports byte offsets and the UTF-32 one code points: "é" takes two bytes,
  // hence 4 here and 3 below. Mixing them up would misplace whatever follows the span.
  EXPECT_EQ(r->end, 4u);
  auto c = inline_scan::scan_inline_math(U"$é$", 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->content, "é");
  EXPECT_EQ(c->end, 3u);
  EXPECT_EQ(scan_display_math_bytes("$$a + b$$", 0)->content, "a + b");
  EXPECT_EQ(scan_display_math_bytes("$$$$", 0)->content, "");
  EXPECT_EQ(scan_display_math_bytes("$$a", 0), std::nullopt);
  EXPECT_EQ(inline_scan::scan_display_math(U"$$a\n$$", 0)->content, "a\n");
}

TEST(InlineTables, BackslashMath) {
  // The count n is how many backslashes stand before each bracket. The result shows display or
  // inline, the content and the end index.
  auto bm = [](std::string_view t, int n) -> std::optional<std::string> {
    auto r = inline_scan::scan_backslash_math_bytes(t, 0, n);
    if (!r) return std::nullopt;
    return (r->display ? "D:" : "I:") + r->content + "@" + std::to_string(r->end);
  };
  // Inline content is trimmed, while the display form below keeps its spaces.
  EXPECT_EQ(bm("\\(  x  \\)", 1), "I:x@9");
  EXPECT_EQ(bm("\\[ x \\]", 1), "D: x @7");
  EXPECT_EQ(bm("\\(\\)", 1), std::nullopt);
  // The doubled backslash is an escaped pair, so the ")" after it doesn't close the span. With n =
  // 2, in the next case, a single backslash before ")" is content likewise.
  EXPECT_EQ(bm("\\(a\\\\)b\\)", 1), "I:a\\\\)b@9");
  EXPECT_EQ(bm("\\\\(a\\)\\\\)", 2), "I:a\\)@9");
  EXPECT_EQ(bm("\\\\[x\\\\]", 2), "D:x@7");
  EXPECT_EQ(bm("\\x", 1), std::nullopt);
  EXPECT_EQ(bm("\\(x", 1), std::nullopt);
  auto c = inline_scan::scan_backslash_math(U"\\(é\\)", 0, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->end, 5u);
}
