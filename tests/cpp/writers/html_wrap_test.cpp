#include <gtest/gtest.h>

#include <string>

#include "writers/html/out.hpp"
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

namespace {

// The escaping of one byte at a time, for comparison.
std::string escape_bytes(std::string_view text, bool quote, bool apostrophe) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += quote ? "&quot;" : "\""; break;
      case '\'': out += apostrophe ? "&#39;" : "'"; break;
      default:
        if (static_cast<unsigned char>(c) <= 3) {
          out.push_back('\1');
          out.push_back("0\1" "23"[static_cast<unsigned char>(c)]);
        } else {
          out.push_back(c);
        }
    }
  }
  return out;
}

// Fill one character at a time: the width of a chunk is counted up to the
// next mark, chunk end or line feed; ASCII only.
std::string fill_bytes(std::string_view t, WrapMode mode, std::uint64_t cols) {
  std::string out;
  std::uint64_t col = 0;
  auto chunk_width = [&](std::size_t i) {
    std::size_t w = 0;
    for (; i < t.size() && t[i] != '\0' && t[i] != '\2' && t[i] != '\3' && t[i] != '\n'; ++i)
      if (t[i] >= 0x20 && t[i] < 0x7F) ++w;
    return w;
  };
  for (std::size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == '\3') {
      ++i;
    } else if (c == '\n') {
      out += '\n';
      col = 0;
      ++i;
    } else if (c == '\0' || c == '\2') {
      if (mode == WrapMode::Preserve) {
        out += c == '\0' ? ' ' : '\n';
        col = c == '\0' ? col + 1 : 0;
        ++i;
        continue;
      }
      while (i < t.size() && (t[i] == '\0' || t[i] == '\2')) ++i;
      const std::size_t w = chunk_width(i);
      if (mode == WrapMode::Auto && cols < col + 1 + w) {
        out += '\n';
        col = 0;
      } else {
        out += ' ';
        ++col;
      }
    } else if (c == '\1' && i + 1 < t.size() && std::string_view("0\1" "23", 4).find(t[i + 1]) != std::string_view::npos) {
      const char code = t[i + 1];
      out += code == '0' ? '\0' : code == '2' ? '\2' : code == '3' ? '\3' : '\1';
      if (code != '\1') ++col;
      i += 2;
    } else {
      if (c >= 0x20 && c < 0x7F) ++col;
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace

TEST(HtmlEscape, EveryLengthAndPosition) {
  // Short words go through words of four and eight bytes, long texts through
  // sixteen-byte blocks with an overlapping last one.
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t at = 0; at <= n; ++at) {
      for (char c : std::string_view("&<>\"'\0\1\2\3", 9)) {
        std::string text(n, 'x');
        if (at < n) text[at] = c;
        if (n > 2) text[n - 1] = 'y';
        for (int flags = 0; flags < 4; ++flags) {
          std::string got;
          escape_into(got, text, flags & 1, flags & 2);
          ASSERT_EQ(got, escape_bytes(text, flags & 1, flags & 2)) << n << " " << at << " " << int(c);
        }
      }
    }
  }
}

TEST(HtmlReflow, InPlaceFillMatchesOneCharacterAtATime) {
  // Random marked texts with runs of marks, chunk ends and escapes, so that
  // the text shrinks and separators wait for their chunk across moves.
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const char* pieces[] = {"a", "bb", "word", "<p>", "longerword", "x&amp;y", "\0", "\0\2\0", "\2", "\3", "\n",
                          "\1" "0", "\1\1", "\1" "2", "\1" "3", "\1", "\t", "\x7f", "0123456789abcdefghij"};
  const std::size_t lens[] = {1, 2, 4, 3, 10, 7, 1, 3, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 20};
  // Every other text has only words, single marks and line feeds, as most
  // pages have, and is long enough for whole blocks of them.
  const std::size_t plain[] = {0, 1, 2, 3, 4, 6, 8, 10, 18};
  for (int round = 0; round < 3000; ++round) {
    std::string marked;
    const bool simple = round % 2;
    const int parts = static_cast<int>(next() % (simple ? 200 : 60));
    for (int k = 0; k < parts; ++k) {
      const std::size_t which = simple ? plain[next() % 9] : next() % (sizeof lens / sizeof lens[0]);
      if (simple && lens[which] == 1 && (pieces[which][0] == '\0' || pieces[which][0] == '\2')) {
        if (!marked.empty() && (marked.back() == '\0' || marked.back() == '\2')) continue;
      }
      marked.append(pieces[which], lens[which]);
    }
    for (WrapMode mode : {WrapMode::Auto, WrapMode::None, WrapMode::Preserve}) {
      const std::uint64_t cols = next() % 30;
      const std::string want = fill_bytes(marked, mode, cols);
      std::string filled = marked;
      fill(filled, mode, cols);
      ASSERT_EQ(filled, want) << round;
      std::string scratch = marked;
      std::string appended = "head\n";
      fill_append(scratch.data(), scratch.size(), mode, cols, appended);
      ASSERT_EQ(appended, "head\n" + want) << round;
    }
  }
}

// An Out over a string past the size where its room is zeroed only a window
// ahead and moved a step at a time: every byte written arrives, across
// windows, moves and appends of every size.
TEST(HtmlOut, LargeStringKeepsEveryByte) {
  for (std::size_t start : {std::size_t{0}, std::size_t{3} << 20}) {
    std::string page = "lead";
    page.reserve(start);
    std::string want = page;
    {
      Out out(page);
      std::uint32_t seed = 7;
      std::string chunk;
      while (want.size() < (std::size_t{9} << 20)) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t n = (seed >> 8) % (seed & 1 ? 40 : 300000);
        chunk.assign(n, static_cast<char>('a' + want.size() % 26));
        if (n) chunk[n - 1] = '|';
        if (n == 1) out.push_back(chunk[0]);
        else out.append(chunk);
        want += chunk;
      }
      EXPECT_EQ(out.size(), want.size());
    }
    ASSERT_EQ(page.size(), want.size());
    EXPECT_TRUE(page == want) << start;
  }
}
