// Delimiters sized after the text is written: the shared pass over the
// stand-ins, as the AsciiDoc and markdown sizers use it, and the AsciiDoc
// one-line layout of joined fragments against the fill engine's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/options.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/asciidoc/delimiters.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/common/render.hpp"
#include "writers/common/stand_ins.hpp"
#include "writers/markdown/div_fences.hpp"

namespace {

using velorin::writers::common::PrefixedOut;
namespace stand_ins = velorin::writers::common::stand_ins;

// Records which blocks close, in order, and which lines are seen.
struct Recorder {
  stand_ins::OpenBlocks<int>* open = nullptr;
  std::vector<std::size_t> closed_order;
  std::vector<std::size_t> lines;
  void line(std::size_t start, std::size_t, std::span<const stand_ins::StandIn>) { lines.push_back(start); }
  void closed(stand_ins::OpenBlocks<int>::Entry& e) { closed_order.push_back(e.record); }
};

TEST(DelimitedPass, BlocksClosedOutOfOrderCloseTheirInnerBlocksFirst) {
  // "A" opens, "B" opens inside it, A's close comes before B's: B closes
  // with A, and its own close later is ignored. C lost its closing
  // stand-in (overwritten) and is not taken.
  const std::string text = "A\nB\nx\nA\nB\nC\ny";
  std::vector<stand_ins::Delimited> blocks = {
      {.open = 0, .close = 6, .prefix = 0, .stand_in = 'A'},
      {.open = 2, .close = 8, .prefix = 0, .stand_in = 'B'},
      {.open = 10, .close = 12, .prefix = 0, .stand_in = 'C'},
  };
  stand_ins::OpenBlocks<int> open(blocks.size());
  Recorder r;
  const std::vector<bool> taken = stand_ins::pass(text, std::span<const stand_ins::Delimited>(blocks), open, r);
  EXPECT_EQ(taken, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(r.closed_order, (std::vector<std::size_t>{1, 0}));
  EXPECT_TRUE(open.empty());
  // Lines from the first stand-in to the last; none after.
  EXPECT_EQ(r.lines, (std::vector<std::size_t>{0, 2, 4, 6, 8}));
}

TEST(DelimitedPass, EachLevelVisitsTheInnermostBlockOfEachLevelInRange) {
  stand_ins::OpenBlocks<int> open(6);
  open.open(0, 0);
  open.open(1, 0);
  open.open(2, 2);
  open.open(3, 1);  // under a deeper prefix: takes the enclosing level
  open.open(4, 5);
  std::vector<std::size_t> seen;
  open.each_level(0, 4, [&](auto& e) { seen.push_back(e.record); });
  EXPECT_EQ(seen, (std::vector<std::size_t>{3, 1}));
  EXPECT_EQ(open.at(5)->record, 4u);
  EXPECT_EQ(open.at(3), nullptr);
  seen.clear();
  open.each_level(3, 4, [&](auto& e) { seen.push_back(e.record); });
  EXPECT_TRUE(seen.empty());
}

TEST(DelimitedPass, EachOutputSizesItsOwnBlocks) {
  // An AsciiDoc quote in an output of its own (an "a|" cell) is sized when
  // that output is taken, apart from the quote around the cell.
  PrefixedOut inner;
  std::size_t q = inner.open_delimited('_', velorin::writers::asciidoc::size_delimiters);
  inner.append("\n____\n");
  inner.close_delimited(q);
  const std::string cell = inner.take();
  EXPECT_EQ(cell, "_____\n____\n_____");

  PrefixedOut outer;
  std::size_t o = outer.open_delimited('_', velorin::writers::asciidoc::size_delimiters, {.open_block = true});
  outer.append("\n");
  outer.append(cell);
  outer.append("\n");
  outer.close_delimited(o);
  EXPECT_EQ(outer.take(), "______\n--\n_____\n____\n_____\n\n--\n______");
}

TEST(DelimitedPass, RolledBackBlocksLeaveNoRecord) {
  PrefixedOut out;
  out.append("a\n");
  const PrefixedOut::Mark m = out.mark();
  out.open_delimited(':', velorin::writers::markdown::size_div_fences);
  out.rollback(m);
  std::size_t d = out.open_delimited(':', velorin::writers::markdown::size_div_fences);
  out.append(" x\n:::: b\n");
  out.close_delimited(d);
  EXPECT_EQ(out.take(), "a\n::::: x\n:::: b\n:::::");
}

// The AsciiDoc writer joins the words of a run by moving the larger side;
// the line it makes must be the fill engine's line without a width.
TEST(AsciidocLine, LaidOutAsTheFillEngineLaysOutOneLine) {
  using velorin::writers::asciidoc::Frag;
  using velorin::writers::asciidoc::Frags;
  using velorin::writers::common::fill::Piece;
  std::mt19937 rng(11);
  const std::vector<std::string> words = {"a", "bb", "c\nd", "", "\n", "eee\n"};
  for (int round = 0; round < 3000; ++round) {
    Frags frags;
    std::vector<Piece> pieces;
    const int n = static_cast<int>(rng() % 7);
    for (int i = 0; i < n; ++i) {
      switch (rng() % 6) {
        case 0: frags.push_back(Frag::of(Frag::Kind::Space)); pieces.push_back(Piece::space()); break;
        case 1: frags.push_back(Frag::of(Frag::Kind::SoftBreak)); pieces.push_back(Piece::soft_break()); break;
        case 2: frags.push_back(Frag::of(Frag::Kind::LineBreak)); pieces.push_back(Piece::line_break()); break;
        case 3: frags.push_back(Frag::of(Frag::Kind::Dead)); break;
        default: {
          Frag f = Frag::word(words[rng() % words.size()]);
          std::string whole;
          if (rng() % 3 == 0) {
            const std::string& o = words[rng() % words.size()];
            f.open(o);
            whole = o;
          }
          whole += f.text;
          frags.push_back(std::move(f));
          pieces.push_back(Piece::text(whole));
        }
      }
    }
    velorin::writers::asciidoc::Line line;
    line.append_laid_out(frags, 0);
    Frag got = line.take();
    std::string text;
    for (auto it = got.openers.rbegin(); it != got.openers.rend(); ++it) text += *it;
    text += got.text;
    const std::string want = velorin::writers::common::render::fill(pieces, {.wrap = velorin::core::WrapMode::None});
    ASSERT_EQ(text, want) << "round " << round;
  }
}

}  // namespace
