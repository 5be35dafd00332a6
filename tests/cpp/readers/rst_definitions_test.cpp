/*
 * Checks how reStructuredText definitions are gathered and how the values behind them are
 * computed. The date tests run fixed timestamps through the formatter and the ISO week
 * calculation, so they do not depend on the clock. The remaining tests decode character codes and
 * then collect a mixed set of footnotes, citations, targets and substitutions from a list of lines
 * in one call.
 */
#include <gtest/gtest.h>

#include <string>

#include "readers/rst/definitions.hpp"
#include "readers/rst/parser.hpp"

namespace {

using namespace velorin::readers::rst;
using definitions::format_date;

constexpr std::int64_t kSunday = 1609682709;  // 2021-01-03 14:05:09 UTC
constexpr std::int64_t kMonday = 1735516800;  // 2024-12-30 00:00:00 UTC

// Sunday 3 January 2021 precedes that year's first Monday, so "%U" gives 01 but "%W" gives 00, and
// its ISO week still belongs to 2020. Unknown codes and a lone final "%" are copied as written.
// "%%" is consumed as a pair, which leaves the "d" after it literal. Negative times are treated as
// the epoch.
TEST(RstDate, Formats) {
  struct Case {
    std::int64_t at;
    const char* format;
    const char* want;
  } cases[] = {
      {kSunday, "", "2021-01-03"},
      {kSunday, "%A %a %B %b %h", "Sunday Sun January Jan Jan"},
      {kSunday, "%e|%j", " 3|003"},
      {kSunday, "%I %l %p %P", "02  2 PM pm"},
      {kSunday, "%H:%M:%S %k", "14:05:09 14"},
      {kSunday, "%r", "02:05:09 PM"},
      {kSunday, "%u %w", "7 0"},
      {kSunday, "%U %W", "01 00"},
      {kSunday, "%G-W%V %g", "2020-W53 20"},
      {kSunday, "%C %y", "20 21"},
      {kSunday, "%D %F %R %T", "01/03/21 2021-01-03 14:05 14:05:09"},
      {kMonday, "%G-W%V-%u", "2025-W01-1"},
      {kMonday, "%H:%M %I %l", "00:00 12 12"},
      {kMonday, "%j %U %W", "365 52 53"},
      {kSunday, "100%", "100%"},
      {kSunday, "%%d %Q%z", "%d %Q%z"},
      {kSunday, "a%nb%tc", "a\nb\tc"},
      {kSunday, "\xC3\xA9 %\xC3\xA9", "\xC3\xA9 %\xC3\xA9"},
      {-5, "%Y-%m-%d %A %H", "1970-01-01 Thursday 00"},
      {951782400, "%F %j %a", "2000-02-29 060 Tue"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date(c.format, c.at), c.want) << c.format;
  EXPECT_EQ(format_date("", kMonday), format_date("%Y-%m-%d", kMonday));
}

// An ISO week belongs to the year that holds its Thursday. For 30 December 2024 that is 2 January
// 2025, hence week 1 of 2025.
TEST(RstDate, IsoWeeks) {
  auto week = [](std::int64_t secs) { return definitions::DateParts::from_seconds(secs).iso_week(); };
  EXPECT_EQ(week(kSunday), std::make_pair(std::int64_t{2020}, std::int64_t{53}));
  EXPECT_EQ(week(kMonday), std::make_pair(std::int64_t{2025}, std::int64_t{1}));
  EXPECT_EQ(week(1104537600), std::make_pair(std::int64_t{2004}, std::int64_t{53}));  // 2005-01-01
}

// Codes are hexadecimal in several spellings. Surrogates, values above 0x10FFFF and decimal
// entities stay as written, and text from " .. " on is dropped.
TEST(RstDefinitions, UnicodeChars) {
  EXPECT_EQ(definitions::unicode_chars("U+00A9 .. a comment"), "\xC2\xA9");
  EXPECT_EQ(definitions::unicode_chars("0x41 0x42"), "A B");
  EXPECT_EQ(definitions::unicode_chars("x41 u00e9"), "A \xC3\xA9");
  EXPECT_EQ(definitions::unicode_chars("&#x263A; smile"), "\xE2\x98\xBA smile");
  EXPECT_EQ(definitions::unicode_chars("&#169; U+D800 0x110000 \\u41 \\x0042"), "&#169; U+D800 0x110000 A B");
  // Leading zeros do not count against the range: twelve digits still give 0x41, while a leading 1
  // makes the value too large.
  EXPECT_EQ(definitions::code_point("000000000041"), U'A');
  EXPECT_EQ(definitions::code_point("1000000000041"), std::nullopt);
  EXPECT_EQ(definitions::code_point(""), std::nullopt);
  EXPECT_EQ(definitions::code_point("4g"), std::nullopt);
}

TEST(RstDefinitions, Collect) {
  // The note's indented body must stay out of the result, so "n" is not collected, whereas "q" in
  // a block quote is. Names ignore case and the later definition wins, so "a" ends up as "B".
  Lines lines{
      ".. [#] auto",       ".. [*] star",     ".. [1] one",         "   more",
      ".. [#n] named",     ".. [CIT] e",      "__ docs/a b.html",   ".. __: other_",
      ".. __: http://x/",  "   y",            ".. |a| replace:: A", ".. |A| REPLACE:: B",
      ".. note::",         "",                "   .. |n| replace:: hidden",
      "",                  "para",            "",                   "  .. |q| replace:: quoted",
  };
  auto defs = definitions::collect_definitions(lines, lines.size());
  ASSERT_EQ(defs.auto_numbered_footnotes.size(), 1u);
  EXPECT_EQ(defs.auto_numbered_footnotes[0], definitions::Body{"auto"});
  EXPECT_EQ(defs.auto_symbol_footnotes[0], definitions::Body{"star"});
  EXPECT_EQ(defs.footnotes.at("1"), (definitions::Body{"one", "more"}));
  // A labelled automatic footnote is filed under its label, "#" included, and not in the list of
  // unlabelled ones.
  EXPECT_EQ(defs.footnotes.at("#n"), definitions::Body{"named"});
  ASSERT_EQ(defs.citations.size(), 1u);
  EXPECT_EQ(defs.citations[0].first, "CIT");
  // A target naming another one waits for the resolution of names.
  EXPECT_EQ(defs.anonymous_targets,
            (std::vector<std::string>{"docs/a%20b.html", defer_reference("other"), "http://x/y"}));
  ASSERT_EQ(defs.substitutions.count("a"), 1u);
  EXPECT_EQ(std::get<definitions::SubstitutionText>(defs.substitutions.at("a")).text, "B");
  EXPECT_EQ(defs.substitutions.count("n"), 0u);
  EXPECT_EQ(defs.substitutions.count("q"), 1u);
}

}  // namespace
