#include <gtest/gtest.h>

#include <string>

#include "writers/html/wrap.hpp"

using namespace velorin::writers::html;
using velorin::core::WrapMode;

namespace {
std::string s(const char* p, std::size_t n) { return std::string(p, n); }
}  // namespace

TEST(HtmlReflow, ModesAndColumns) {
  struct Case {
    std::string in;
    WrapMode mode;
    std::uint64_t cols;
    std::string out;
  };
  const Case cases[] = {
      {s("a\0b", 3), WrapMode::Auto, 72, "a b"},
      {s("a\0b", 3), WrapMode::Auto, 2, "a\nb"},
      {s("a\0b", 3), WrapMode::Auto, 3, "a b"},
      {s("a\0b\0c", 5), WrapMode::Auto, 0, "a\nb\nc"},
      {s("a\0b", 3), WrapMode::None, 0, "a b"},
      {s("a\0\2\0b", 5), WrapMode::Auto, 72, "a b"},
      {s("a\0\2\0b", 5), WrapMode::None, 72, "a b"},
      {s("a\0\2\0b", 5), WrapMode::Preserve, 72, "a \n b"},
      {s("\0a", 2), WrapMode::Auto, 0, "\na"},
      {s("a\0", 2), WrapMode::Auto, 72, "a "},
      // A chunk wider than the columns stands whole on its own line.
      {s("x\0abcdef\0y", 10), WrapMode::Auto, 4, "x\nabcdef\ny"},
      // A hard newline restarts the column.
      {s("aaaa\nbb\0cc", 10), WrapMode::Auto, 5, "aaaa\nbb cc"},
      // Chunks joined by the chunk-end marker count as one stretch.
      {s("<pre><code>\3xx\0y", 16), WrapMode::Auto, 14, "<pre><code>xx\ny"},
  };
  for (const auto& c : cases) EXPECT_EQ(reflow(c.in, c.mode, c.cols), c.out) << c.out;
}

TEST(HtmlReflow, ChunkWidths) {
  EXPECT_EQ(scan_chunk("\u4e00\u4e01", 0).second, 4u);
  EXPECT_EQ(scan_chunk("e\u0301", 0).second, 1u);
  EXPECT_EQ(scan_chunk("\u00ad\t", 0).second, 0u);
  EXPECT_EQ(scan_chunk(s("ab\x01" "0c\0d", 7), 0), std::make_pair(std::size_t{5}, std::size_t{4}));
  // Long runs: silent bytes and ends inside and after eight-byte blocks.
  EXPECT_EQ(scan_chunk("abcdefgh\x7fijklmnop\tq\u00e9r", 0).second, 19u);
  EXPECT_EQ(scan_chunk(s("abcdefghijklmnopq\nrs", 20), 0), std::make_pair(std::size_t{17}, std::size_t{17}));
  EXPECT_EQ(scan_chunk(s("abcdefgh\3", 9), 0), std::make_pair(std::size_t{8}, std::size_t{8}));
}

TEST(HtmlEscape, MarkersAndQuotes) {
  std::string both, neither;
  escape_into(both, "<&'\">", true, true);
  escape_into(neither, "<&'\">", false, false);
  EXPECT_EQ(both, "&lt;&amp;&#39;&quot;&gt;");
  EXPECT_EQ(neither, "&lt;&amp;'\"&gt;");

  // Literal marker bytes survive reflow and restore as themselves.
  std::string marked;
  escape_into(marked, s("a\2b\0c\1", 6), false, false);
  EXPECT_EQ(restore(reflow(marked, WrapMode::Auto, 1)), s("a\2b\0c\1", 6));
  // A stray escape byte of raw content followed by another letter stays.
  EXPECT_EQ(restore(protect("\1x")), "\1x");
  EXPECT_EQ(restore(std::string("\1x")), "\1x");
  EXPECT_EQ(restore(std::string("end\1")), "end\1");
}
