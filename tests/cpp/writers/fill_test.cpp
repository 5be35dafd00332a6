#include "writers/common/fill.hpp"

#include <gtest/gtest.h>

#include "core/options.hpp"

using namespace velorin::writers::common::fill;

namespace {

// Mini syntax: ' ' Space, '~' SoftBreak, '|' LineBreak, '+' separates two
// Text fragments of one word; everything else is text.
Pieces parse(std::string_view s) {
  Pieces out;
  std::string cur;
  bool in_word = false;
  auto flush = [&] {
    if (in_word) out.push_back(Piece::text(cur));
    cur.clear();
    in_word = false;
  };
  for (char c : s) {
    switch (c) {
      case ' ': flush(); out.push_back(Piece::space()); break;
      case '~': flush(); out.push_back(Piece::soft_break()); break;
      case '|': flush(); out.push_back(Piece::line_break()); break;
      case '+': flush(); in_word = true; break;
      default: cur += c; in_word = true; break;
    }
  }
  flush();
  return out;
}

std::string fill(std::string_view spec, std::size_t width, std::size_t first = 0,
                 bool preserve = false, bool leading = false,
                 std::vector<ProtectedRange> ranges = {}) {
  std::string out;
  LineSink sink(out);
  Pieces p = parse(spec);
  fill_pieces(sink, p, width, first, preserve, leading, ranges);
  return out;
}

}  // namespace

TEST(Fill, BreakingRules) {
  struct Case {
    const char* pieces;
    std::size_t width;
    std::size_t first;
    bool preserve;
    bool leading;
    const char* out;
  };
  const Case cases[] = {
      {"", 72, 0, false, false, ""},
      {"a b", 3, 0, false, false, "a b"},          // 1 + 1 + 1 is not beyond 3
      {"ab c", 3, 0, false, false, "ab\nc"},
      {"abcdefghij", 4, 0, false, false, "abcdefghij"},  // never split
      {"a abcdefghij b", 4, 0, false, false, "a\nabcdefghij\nb"},
      {"a+b+c d", 4, 0, false, false, "abc\nd"},   // fragments form one word
      {" a", 10, 0, false, false, "a"},
      {" a", 10, 0, false, true, " a"},
      {" a", 10, 2, false, false, " a"},
      {"a   b ", 10, 0, false, false, "a b"},
      {"a||b", 10, 0, false, false, "a\nb"},
      {"|a", 10, 0, false, false, "a"},
      {"|a", 10, 0, false, true, "\na"},
      {"|a", 10, 3, false, false, "\na"},
      {"a|~b", 10, 0, true, false, "a\nb"},
      {"a~b", 10, 0, true, false, "a\nb"},
      {"a~b", 10, 0, false, false, "a b"},
      {"a| b", 10, 0, false, false, "a\nb"},
      {"a\nbc d", 4, 0, false, false, "a\nbc d"},  // column after the line feed is 2
      {"a\nbc d", 3, 0, false, false, "a\nbc\nd"},
      {"abc d", 6, 3, false, false, "abc\nd"},     // first column counts
      {"aaaa bbbb cccc dddd", kNoWrap, 0, false, false, "aaaa bbbb cccc dddd"},
      // Wide characters count two columns, combining marks none.
      {"\xE4\xB8\xAD \xE4\xB8\xAD", 5, 0, false, false, "\xE4\xB8\xAD \xE4\xB8\xAD"},
      {"\xE4\xB8\xAD\xE4\xB8\xAD \xE4\xB8\xAD", 5, 0, false, false,
       "\xE4\xB8\xAD\xE4\xB8\xAD\n\xE4\xB8\xAD"},
      {"e\xCC\x81" "e\xCC\x81 x", 4, 0, false, false, "e\xCC\x81" "e\xCC\x81 x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fill(c.pieces, c.width, c.first, c.preserve, c.leading), c.out)
        << '"' << c.pieces << "\" width " << c.width;
}

TEST(Fill, LineSinkPrefixSkipsFirstAndEmptyLines) {
  std::string out;
  LineSink sink(out, "> ");
  Pieces p = parse("a b c\n\nd");
  fill_pieces(sink, p, 3, 0, false, false);
  EXPECT_EQ(out, "a b\n> c\n\n> d");
}

TEST(Fill, SinkWriteLeavesTrailingBreakPending) {
  std::string out;
  LineSink sink(out);
  sink.write("a\n");
  EXPECT_EQ(out, "a");
  EXPECT_EQ(sink.pending_breaks, 1u);
  sink.write("b");
  EXPECT_EQ(out, "a\nb");
}

TEST(Fill, ProtectedRanges) {
  // x ( aa bb ) at width 5: the range does not fit after "x " and moves whole.
  EXPECT_EQ(fill("x aa bb", 5, 0, false, false, {{2, 5}}), "x\naa bb");
  EXPECT_EQ(fill("x aa bb", 5), "x aa\nbb");
  // A multi-line range is placed by its first line, then filled again from
  // the current column.
  EXPECT_EQ(fill("x aaa bbb ccc", 7, 0, false, false, {{2, 7}}), "x\naaa bbb\nccc");
  EXPECT_EQ(fill("xxxxx+aaa bbb cccccc", 7, 0, false, false, {{1, 6}}),
            "xxxxxaaa\nbbb\ncccccc");
  // A one-line range wider than the width stays one unit.
  EXPECT_EQ(fill("x abcdefgh", 4, 0, false, false, {{2, 3}}), "x\nabcdefgh");
  // Directly after a word: no space between them.
  EXPECT_EQ(fill("x+(y)", 10, 0, false, false, {{1, 2}}), "x(y)");
  // At the start of the output.
  EXPECT_EQ(fill("aa bb c", 5, 0, false, false, {{0, 3}}), "aa bb\nc");
  // The test applies at column 0 too, after a leading space.
  EXPECT_EQ(fill(" abcdefgh", 4, 0, false, true, {{1, 2}}), "\nabcdefgh");
  // Ranges that overlap an earlier one or run past the end are ignored.
  EXPECT_EQ(fill("x aa bb", 5, 0, false, false, {{0, 3}, {2, 5}}), "x aa\nbb");
  EXPECT_EQ(fill("x aa bb", 5, 0, false, false, {{2, 9}}), "x aa\nbb");
}

TEST(Fill, WordLineMetrics) {
  std::string_view frags[] = {"ab", "c\nde", "f\nghi"};
  WordMetrics m = word_line_metrics(frags, 11);
  EXPECT_EQ(m.first_width, 3u);
  EXPECT_TRUE(m.has_line_feed);
  EXPECT_EQ(m.last_width, 3u);
  std::string_view plain[] = {"ab", "cd"};
  m = word_line_metrics(plain, 4);
  EXPECT_EQ(m.first_width, 4u);
  EXPECT_FALSE(m.has_line_feed);
  EXPECT_EQ(m.last_width, 4u);
}

TEST(Fill, FillLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* pieces;
    std::size_t width;
    Lines lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"a||b", 10, {"a", "b"}},
      {"a|", 10, {"a"}},
      {"ab c", 3, {"ab", "c"}},
      {"a b", 3, {"a b"}},
      {"a b", 0, {"a", "b"}},  // width 0 fills as width 1
      {"a\nb c", 3, {"a", "b c"}},
      {" a", 10, {"a"}},
      {"a\n\n", 10, {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_lines(parse(c.pieces), c.width), c.lines) << c.pieces;
}

TEST(Fill, IndentBlock) {
  EXPECT_EQ(indent_block("", "> ", "  "), "> ");
  EXPECT_EQ(indent_block("a\n\nb", "* ", "  "), "* a\n\n  b");
  EXPECT_EQ(indent_block("a\n", "- ", "  "), "- a\n");
}

TEST(Fill, FillOffset) {
  using velorin::core::WrapMode;
  Pieces p = parse("aaa bbb~ccc");
  EXPECT_EQ(fill_offset(p, 7, 0, WrapMode::Auto), "aaa bbb\nccc");
  EXPECT_EQ(fill_offset(p, 7, 2, WrapMode::Auto), "aaa\nbbb ccc");
  EXPECT_EQ(fill_offset(p, 0, 0, WrapMode::Auto), "aaa\nbbb\nccc");  // columns 0 acts as 1
  EXPECT_EQ(fill_offset(p, 3, 0, WrapMode::None), "aaa bbb ccc");
  EXPECT_EQ(fill_offset(p, 3, 0, WrapMode::Preserve), "aaa bbb\nccc");
  EXPECT_EQ(fill_offset({}, 72, 0, WrapMode::Auto), "");
}

namespace {

std::string escape_dash(std::string_view word) {
  return word.starts_with('-') ? "\\" + std::string(word) : std::string(word);
}

// Fills under rules into a text that keeps every break.
std::string ruled(const Pieces& p, std::size_t width, const Rules& rules, bool preserve = false,
                  std::size_t first = 0) {
  std::string out;
  TextSink sink(out);
  fill_pieces(sink, p, width, first, preserve, rules);
  return out;
}

// A sink whose held pieces stand for a text of `held_text`, written at "|".
class HoldingSink final : public Sink {
 public:
  explicit HoldingSink(std::string held_text) : held_text_(std::move(held_text)) {}
  void write_segment(std::string_view s) override { out.append(s); }
  void line_break() override { out.push_back('\n'); }
  std::size_t held_width(const Piece&) override { return held_text_.size(); }
  void write_held(const Piece& piece) override {
    const std::size_t at = piece.str.find('|');
    out.append(piece.str.substr(0, at)).append(held_text_).append(piece.str.substr(at + 1));
  }
  std::string out;

 private:
  std::string held_text_;
};

}  // namespace

TEST(Fill, RulesInWords) {
  // A line break inside the line, glued to the words around it.
  EXPECT_EQ(ruled(parse("a |b c"), 72, {.inline_break = " \\ "}), "a \\ b c");
  // The rewrite applies to text that starts a line, not to markup.
  Pieces p = parse("aaaa -b -c");
  EXPECT_EQ(ruled(p, 4, {.line_start = escape_dash}), "aaaa\n\\-b\n\\-c");
  p[4].markup = true;
  EXPECT_EQ(ruled(p, 4, {.line_start = escape_dash}), "aaaa\n\\-b\n-c");
  // Room kept after the last word only; lines after a break start at the
  // rest column.
  EXPECT_EQ(ruled(parse("aa bb cc"), 8, {.reserve = 2}), "aa bb\ncc");
  EXPECT_EQ(ruled(parse("aa bb cc"), 8, {.reserve = 2, .rest_column = 4}), "aa bb\ncc");
  EXPECT_EQ(ruled(parse("aa bb cc dd"), 8, {.rest_column = 4}), "aa bb cc\ndd");
  EXPECT_EQ(ruled(parse("aa bb cc dd ee"), 8, {.rest_column = 4}), "aa bb cc\ndd\nee");
  // Piece words: only the piece after a space is weighed.
  EXPECT_EQ(ruled(parse("aaaa bb+cccccccc"), 8, {}), "aaaa\nbbcccccccc");
  EXPECT_EQ(ruled(parse("aaaa bb+cccccccc"), 8, {.piece_words = true}), "aaaa bbcccccccc");
  // Soft breaks kept under preserve collapse where a line is fresh.
  EXPECT_EQ(ruled(parse("~a~~b~"), 72, {.piece_words = true}, true), "a\nb\n");
}

TEST(Fill, HeldPieces) {
  Pieces p = parse("aa bb h x");
  p[4] = Piece::markup_text("[|]");
  p[4].held = 1;
  // Weighed with what the sink holds for it, written by the sink.
  HoldingSink wide("123456");
  fill_pieces(wide, p, 12, 0, false, Rules{});
  EXPECT_EQ(wide.out, "aa bb\n[123456] x");
  HoldingSink narrow("1");
  fill_pieces(narrow, p, 12, 0, false, Rules{});
  EXPECT_EQ(narrow.out, "aa bb [1] x");
  // Without a width the sink is not asked to measure.
  HoldingSink unbounded("123456");
  fill_pieces(unbounded, p, kNoWrap, 0, false, Rules{});
  EXPECT_EQ(unbounded.out, "aa bb [123456] x");
}

namespace {

// A sink whose held pieces stand for a text that may span lines, written
// at "|" and weighed by its lines.
class SpanningSink final : public Sink {
 public:
  explicit SpanningSink(std::string held_text) : held_text_(std::move(held_text)) {}
  void write_segment(std::string_view s) override { out.append(s); }
  void line_break() override { out.push_back('\n'); }
  void write_held(const Piece& piece) override { out.append(expanded(piece)); }
  WordMetrics held_metrics(const Piece& piece) override {
    const std::string text = expanded(piece);
    std::string_view whole[] = {text};
    return word_line_metrics(whole, text.size());
  }
  std::string out;

 private:
  std::string expanded(const Piece& piece) const {
    const std::size_t at = piece.str.find('|');
    return piece.str.substr(0, at) + held_text_ + piece.str.substr(at + 1);
  }
  std::string held_text_;
};

// Fills the pieces, "H" standing for a held piece "[|]", weighed by its
// lines.
std::string held_lines(std::string_view spec, std::string held_text, std::size_t width, Rules rules = {}) {
  Pieces p = parse(spec);
  for (Piece& pc : p) {
    if (pc.str == "H") {
      pc = Piece::markup_text("[|]");
      pc.held = 1;
    }
  }
  rules.held_lines = true;
  SpanningSink sink(std::move(held_text));
  fill_pieces(sink, p, width, 0, false, rules);
  return sink.out;
}

}  // namespace

TEST(Fill, HeldPiecesByLines) {
  struct Case {
    const char* pieces;
    const char* held;
    std::size_t width;
    const char* out;
  };
  const Case cases[] = {
      // The line breaks before a held piece only when its first line passes
      // the width, whatever its other lines.
      {"aaaaa H z", "b\nccccc", 8, "aaaaa [b\nccccc] z"},
      {"aaaaa H z", "bb\nc", 8, "aaaaa\n[bb\nc] z"},
      // The words after it continue from its last line.
      {"aaaaa H z", "b\ncccccc", 8, "aaaaa [b\ncccccc]\nz"},
      {"H z", "bbbbbbbbbbbb\nc", 8, "[bbbbbbbbbbbb\nc] z"},
      // Glued to the words around it, the whole word moves.
      {"aaa x+H+y", "b\nc", 5, "aaa\nx[b\nc]y"},
      {"aaa x+H+y", "b\nc", 7, "aaa x[b\nc]y"},
      // Held pieces in a row, the second continuing the first's last line.
      {"a H+H b", "b\ncc", 4, "a [b\ncc][b\ncc]\nb"},
      // On one line it weighs as a word.
      {"aaaa H", "bb", 8, "aaaa\n[bb]"},
      {"aaaa H", "b", 8, "aaaa [b]"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(held_lines(c.pieces, c.held, c.width), c.out) << c.pieces << " holding " << c.held;
  // Piece words: a held piece is still never parted from a piece glued to it.
  EXPECT_EQ(held_lines("aaaaa H+z", "b\nc", 8, {.piece_words = true}), "aaaaa [b\nc]z");
  EXPECT_EQ(held_lines("aaaaa H+z", "bb\nc", 8, {.piece_words = true}), "aaaaa\n[bb\nc]z");
  // Room is kept after a held piece that ends the text, as after a word.
  EXPECT_EQ(held_lines("aaaa H", "b", 8, {.reserve = 1}), "aaaa\n[b]");
}

TEST(Fill, RuledWordsSpanningLines) {
  // The line a word's own line feed begins starts at the rest column, as a
  // line after a break does.
  EXPECT_EQ(ruled(parse("aa b\nc dd"), 7, {.rest_column = 4}), "aa b\nc\ndd");
  EXPECT_EQ(ruled(parse("aa b\nc dd"), 7, {}), "aa b\nc dd");
  // A word of several fragments is rewritten at a line start by its first.
  EXPECT_EQ(ruled(parse("aaaa -b+c"), 4, {.line_start = escape_dash}), "aaaa\n\\-bc");
}
