/*
 * Checks how raw content is passed to a writer of the same format and how far text runs before a
 * byte needs escaping. The first test is a table of inputs and results, the second passes its own
 * predicates to the scan.
 */
#include "writers/common/raw.hpp"

#include <gtest/gtest.h>

#include <optional>

using velorin::writers::common::clean_prefix_len;
using velorin::writers::common::raw_passthrough;

TEST(RawPassthrough, FormatsAndTrimModes) {
  struct Case {
    const char* raw_format;
    const char* content;
    const char* writer;
    std::uint8_t mode;
    std::optional<std::string> out;
  };
  // Formats match whole and without regard to case. Mode 0 keeps the content, mode 1 drops one
  // final newline and mode 2 all of them, though not a `\r`. Content that ends up empty gives no
  // result.
  const Case cases[] = {
      {"HTML", "<b>", "html", 0, "<b>"},
      {"latex", "\\x", "rtf", 0, std::nullopt},
      {"rtf", "{\\b}", "rtfx", 0, std::nullopt},
      {"jira", "a\n\n", "jira", 0, "a\n\n"},
      {"jira", "a\n\n", "jira", 1, "a\n"},
      {"jira", "a\n\n", "jira", 2, "a"},
      {"jira", "a\r\n", "jira", 2, "a\r"},
      {"jira", "\n\n", "jira", 2, std::nullopt},
      {"jira", "\n", "jira", 1, std::nullopt},
      {"jira", "\n\n", "jira", 1, "\n"},
      {"jira", "", "jira", 0, std::nullopt},
      {"jira", "", "jira", 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(raw_passthrough(c.raw_format, c.content, c.writer, c.mode), c.out)
        << c.raw_format << " mode " << int(c.mode);
}

TEST(CleanPrefixLen, StopsAtFirstFlaggedByte) {
  auto typst = [](unsigned char b) {
    return b >= 0x80 || std::string_view("\"#$'(*-./;<>@[\\]_`~").find(char(b)) !=
                            std::string_view::npos;
  };
  EXPECT_EQ(clean_prefix_len("", typst), 0u);
  EXPECT_EQ(clean_prefix_len("abc123", typst), 6u);
  EXPECT_EQ(clean_prefix_len("abc.def", typst), 3u);
  // Captured by reference, so setting it later makes the same predicate stop at the space.
  bool flag = false;
  auto latex = [&flag](unsigned char b) {
    return b >= 0x80 || (flag && (b == ' ' || b == '`')) ||
           std::string_view("#$%&'-<>[\\]^_{|}~").find(char(b)) != std::string_view::npos;
  };
  EXPECT_EQ(clean_prefix_len("a b", latex), 3u);
  flag = true;
  EXPECT_EQ(clean_prefix_len("a b", latex), 1u);
}
