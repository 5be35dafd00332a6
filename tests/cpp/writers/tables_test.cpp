#include <gtest/gtest.h>

#include "writers/common/table_layout.hpp"
#include "writers/common/tables.hpp"

using namespace velorin;
using namespace velorin::writers::common;
using ast::Alignment;
using fill::Piece;
using table_layout::TableForm;

namespace {

ast::Cell cell(ast::Blocks content = {}, int row_span = 1, int col_span = 1) {
  ast::Cell c;
  c.content = std::move(content);
  c.row_span = row_span;
  c.col_span = col_span;
  return c;
}

ast::Block para(const char* s) { return ast::Block::para({ast::Inline::str(s)}); }

ast::Row row(std::vector<ast::Cell> cells) {
  ast::Row r;
  r.cells = std::move(cells);
  return r;
}

ast::Table body_table(std::vector<ast::Row> rows, std::size_t columns = 2) {
  ast::Table t;
  t.colspecs.resize(columns);
  ast::TableBody b;
  b.body = std::move(rows);
  t.bodies.push_back(std::move(b));
  return t;
}

// 'P' placed at its column, 'c' covered.
std::string slots_of(const std::vector<tables::GridSlot>& slots) {
  std::string s;
  for (const auto& slot : slots)
    s += slot.is_placed() ? std::to_string(slot.column) : std::string("c");
  return s;
}

}  // namespace

TEST(TableForm, Choice) {
  ast::Table plain = body_table({row({cell({para("a")}), cell({})})});
  EXPECT_EQ(table_layout::table_form(plain), TableForm::Simple);

  ast::Table foot = plain;
  foot.foot.rows.push_back(row({cell({para("f")})}));
  EXPECT_EQ(table_layout::table_form(foot), TableForm::Grid);

  ast::Table list = body_table({row({cell({ast::Block::bullet_list({{para("x")}})})})});
  EXPECT_EQ(table_layout::table_form(list), TableForm::Grid);
  ast::Table two = body_table({row({cell({para("x"), para("y")})})});
  EXPECT_EQ(table_layout::table_form(two), TableForm::Grid);
  ast::Table span = body_table({row({cell({para("x")}, 1, 2)})});
  EXPECT_EQ(table_layout::table_form(span), TableForm::Grid);

  ast::Table zero = plain;
  for (auto& cs : zero.colspecs) cs.width = ast::ColWidth::fraction(0.0);
  EXPECT_EQ(table_layout::table_form(zero), TableForm::Simple);
  ast::Table wide = plain;
  wide.colspecs[1].width = ast::ColWidth::fraction(0.25);
  EXPECT_EQ(table_layout::table_form(wide), TableForm::Multiline);

  ast::Table br = body_table({row({cell({ast::Block::plain(
      {ast::Inline::str("a"), ast::Inline::line_break(), ast::Inline::str("b")})})})});
  EXPECT_EQ(table_layout::table_form(br), TableForm::Multiline);
  // A line break nested in emphasis is not searched.
  ast::Table nested = body_table({row({cell({ast::Block::plain(
      {ast::Inline::emph({ast::Inline::line_break()})})})})});
  EXPECT_EQ(table_layout::table_form(nested), TableForm::Simple);

  ast::Table empty;
  EXPECT_EQ(table_layout::table_form(empty), TableForm::Simple);
  empty.colspecs.push_back(ast::ColSpec{Alignment::AlignLeft, ast::ColWidth::fraction(0.5)});
  EXPECT_EQ(table_layout::table_form(empty), TableForm::Multiline);
}

TEST(TableRows, IntermediateHeadsFirst) {
  ast::TableBody b1, b2;
  b1.head = {row({cell({para("h1")})})};
  b1.body = {row({cell({para("r1")})}), row({cell({para("r2")})})};
  b2.body = {row({cell({para("r3")})})};
  std::vector<ast::TableBody> bodies = {b1, b2};
  auto rows = tables::table_rows(bodies);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], &bodies[0].head[0]);
  EXPECT_EQ(rows[1], &bodies[0].body[0]);
  EXPECT_EQ(rows[3], &bodies[1].body[0]);
}

TEST(RowSpanGrid, PlaceSlots) {
  // Three columns; the first cell spans two rows and two columns.
  tables::RowSpanGrid grid(3);
  std::vector<ast::Cell> r1 = {cell({}, 2, 2), cell()};
  std::vector<ast::Cell> r2 = {cell()};
  std::vector<ast::Cell> r3 = {cell(), cell(), cell()};
  auto s1 = grid.place_slots(r1);
  EXPECT_EQ(slots_of(s1), "0c2");
  EXPECT_EQ(s1[0].cell, &r1[0]);
  EXPECT_EQ(s1[2].cell, &r1[1]);
  auto s2 = grid.place_slots(r2);
  EXPECT_EQ(slots_of(s2), "cc2");
  EXPECT_EQ(s2[2].cell, &r2[0]);
  EXPECT_EQ(slots_of(grid.place_slots(r3)), "012");
}

TEST(RowSpanGrid, ClippingAndGrowth) {
  tables::RowSpanGrid grid(3);
  // Column span clipped to the columns left; extra cells take one column.
  EXPECT_EQ(slots_of(grid.place_slots({cell(), cell(), cell({}, 1, 5), cell({}, 1, 4)})),
            "0123");
  EXPECT_EQ(slots_of(grid.place_slots({cell(), cell(), cell(), cell(), cell()})), "01234");
  // Zero and negative spans count as one; row span 0 or 1 leaves nothing.
  tables::RowSpanGrid g2(2);
  EXPECT_EQ(slots_of(g2.place_slots({cell({}, 0, 0), cell({}, 1, -3)})), "01");
  EXPECT_EQ(slots_of(g2.place_slots({cell(), cell()})), "01");
  // Trailing covered columns appear even in a row with no cells.
  tables::RowSpanGrid g3(2);
  EXPECT_EQ(slots_of(g3.place_slots({cell(), cell({}, 3, 1)})), "01");
  EXPECT_EQ(slots_of(g3.place_slots({})), "");  // column 0 is free: stop at once
  EXPECT_EQ(slots_of(g3.place_slots({cell()})), "0c");
  EXPECT_EQ(slots_of(g3.place_slots({cell()})), "0");
  // A grid of no columns grows on demand.
  tables::RowSpanGrid g4;
  EXPECT_EQ(slots_of(g4.place_slots({cell({}, 2, 2)})), "0");
  EXPECT_EQ(slots_of(g4.place_slots({})), "c");
}

// Both placers are one: they differ only in cells past the columns and in a
// span laid over a column a row span still covers.
TEST(ColumnPlacer, PastAndOverlapPolicies) {
  // Column 1 is covered by a span of three rows; row 1 lays a two-column
  // span over it.
  std::vector<ast::Row> rows = {row({cell(), cell({}, 3, 1), cell()}), row({cell({}, 1, 2), cell()}),
                                row({cell(), cell(), cell()})};
  auto trace = [&](tables::ColumnPlacer p) {
    std::string s;
    for (const ast::Row& r : rows) {
      p.place(r.cells, [&](std::size_t, std::size_t start, std::size_t span) {
        s += std::to_string(start) + (span > 1 ? "+" : ""); }, [&](std::size_t) { s += 'c'; });
      s += '|';
    }
    return s;
  };
  using P = tables::ColumnPlacer;
  // The longer cover holds: row 2 still finds column 1 taken.
  EXPECT_EQ(trace(P(3)), "012|0+c2|0c2|");
  // The span replaces the cover: column 1 is free on row 2.
  EXPECT_EQ(trace(P(3, P::Past::Drop, P::Overlap::Replace)), "012|0+c2|012|");
  // Past the columns: dropped, or placed on added columns.
  EXPECT_EQ(trace(P(2)), "01|0+c|0c|");
  EXPECT_EQ(trace(P(2, P::Past::Add, P::Overlap::Longest)), "012|0+c2|0c23|");
  // The span stops at the cover: it takes column 0 alone.
  P stop(3, P::Past::Add, P::Overlap::Stop);
  EXPECT_EQ(trace(stop), "012|0c2|0c23|");
}

// Stopping spans keep their covers as runs of adjacent columns: a staircase
// of row spans is crossed in one step, and a run freed in part splits.
TEST(ColumnPlacer, StopCrossesRuns) {
  using P = tables::ColumnPlacer;
  std::vector<ast::Row> rows = {row({cell({}, 4)}), row({cell({}, 2)}), row({cell({}, 1, 3)}), row({cell()}),
                                row({cell(), cell()})};
  P p(3, P::Past::Add, P::Overlap::Stop);
  std::string s;
  for (const ast::Row& r : rows) {
    p.place_runs(
        r.cells,
        [&](std::size_t, std::size_t start, std::size_t span) {
          s += std::to_string(start) + (span > 1 ? "+" + std::to_string(span) : "");
        },
        [&](std::size_t start, std::size_t run) { s += "(" + std::to_string(start) + ":" + std::to_string(run) + ")"; });
    s += '|';
  }
  // Row 2's span stops at no cover (columns 2.. are free); row 3 finds
  // column 1 free again and column 0 still covered; row 4 all free.
  EXPECT_EQ(s, "0|(0:1)1|(0:2)2|(0:1)1|01|");
  EXPECT_FALSE(p.overlapped());
}

// The office writers' placement: cells past a limit left out, covers
// continued as whole spans, a cover hidden under a one-row span shown a row
// longer, merges that stop once their allowance is spent.
TEST(ColumnPlacer, OfficeOptions) {
  using P = tables::ColumnPlacer;
  // Each row as "start" or "start+span" per cell, "(start:columns)" per
  // continuation, then "-k" for k cells left out.
  auto trace = [](P p, const std::vector<ast::Row>& rows) {
    std::string s;
    for (const ast::Row& r : rows) {
      std::size_t left_out = p.place_runs(
          r.cells,
          [&](std::size_t, std::size_t start, std::size_t span) {
            s += std::to_string(start) + (span > 1 ? "+" + std::to_string(span) : "");
          },
          [&](std::size_t start, std::size_t run) { s += "(" + std::to_string(start) + ":" + std::to_string(run) + ")"; });
      if (left_out) s += "-" + std::to_string(left_out);
      s += '|';
    }
    return s;
  };
  P::Options office{P::Past::Add, P::Overlap::Wait, P::Covers::Spans};

  // A row ending before a merged column still spends a row of its cover:
  // the merge ends where its rows do.
  std::vector<ast::Row> short_row = {row({cell(), cell(), cell({}, 3)}), row({cell()}), row({cell(), cell()}),
                                     row({cell(), cell(), cell()})};
  EXPECT_EQ(trace(P(3, office), short_row), "012|0|01(2:1)|012|");

  // A merge two columns wide is continued as one; past the limit cells are
  // left out.
  P::Options limited = office;
  limited.limit = 3;
  std::vector<ast::Row> wide = {row({cell({}, 3, 2), cell()}), row({}), row({cell(), cell(), cell()})};
  EXPECT_EQ(trace(P(2, limited), wide), "0+22|(0:2)|(0:2)2-2|");

  // A one-row span hides column 1 on row 1; its cover shows on rows 2 and 3.
  std::vector<ast::Row> hidden = {row({cell(), cell({}, 3)}), row({cell({}, 1, 2)}), row({cell()}), row({cell()}),
                                  row({cell(), cell()})};
  EXPECT_EQ(trace(P(2, office), hidden), "01|0+2|0(1:1)|0(1:1)|01|");
  P seen(2, office);
  seen.place_runs(hidden[0].cells, [](auto...) {}, [](auto...) {});
  EXPECT_FALSE(seen.overlapped());
  seen.place_runs(hidden[1].cells, [](auto...) {}, [](auto...) {});
  EXPECT_TRUE(seen.overlapped());

  // Once the allowance is spent, covers end and new row spans are not kept.
  P::Options few = office;
  few.merges = 3;
  std::vector<ast::Row> tall = {row({cell({}, 9, 2)}), row({}), row({cell()}), row({cell({}, 5)}), row({})};
  EXPECT_EQ(trace(P(2, few), tall), "0+2|(0:2)|0|0||")
      << "two columns merged, two continued, then none";

  P p(2, office);
  p.place_runs({cell({}, 2), cell()}, [](auto...) {}, [](auto...) {});
  p.place_runs({}, [](auto...) {}, [](auto...) {});
  EXPECT_TRUE(p.covered_from_above(0));
  EXPECT_FALSE(p.covered_from_above(1));
}

TEST(TableLayout, PadAlignRulesAndIndent) {
  EXPECT_EQ(table_layout::pad_align("abcdef", 3, Alignment::AlignRight), "abcdef");
  EXPECT_EQ(table_layout::pad_align("ab", 5, Alignment::AlignCenter), " ab  ");
  EXPECT_EQ(table_layout::pad_align("ab", 4, Alignment::AlignRight), "  ab");
  EXPECT_EQ(table_layout::pad_align("ab", 4, Alignment::AlignLeft), "ab  ");
  EXPECT_EQ(table_layout::pad_align("ab", 4, Alignment::AlignDefault), "ab  ");
  EXPECT_EQ(table_layout::pad_align("\xE4\xB8\xAD", 4, Alignment::AlignRight), "  \xE4\xB8\xAD");
  std::size_t widths[] = {3, 2};
  EXPECT_EQ(table_layout::dash_rule(widths), "--- --");
  EXPECT_EQ(table_layout::dash_rule({}), "");
  EXPECT_EQ(table_layout::dash_rule(widths, '='), "=== ==");
  std::string lines[] = {"a", "", "b"};
  EXPECT_EQ(table_layout::indent_lines(lines, 2), "  a\n\n  b");
}

TEST(TableLayout, LayRow) {
  std::vector<std::vector<std::string>> cells = {{"a", "bb"}, {"x"}, {"short"}};
  std::size_t widths[] = {3, 2, 10};
  Alignment aligns[] = {Alignment::AlignRight, Alignment::AlignCenter, Alignment::AlignLeft};
  // Only the last cell's own padding is trimmed; earlier cells keep theirs.
  EXPECT_EQ(table_layout::lay_row(2, cells, widths, aligns),
            (std::vector<std::string>{"  a x  short", " bb    "}));
  // Short width and alignment lists count as 0 and AlignDefault.
  EXPECT_EQ(table_layout::lay_row(1, cells, std::span<const std::size_t>(widths, 1), {}),
            (std::vector<std::string>{"a   x short"}));
  EXPECT_EQ(table_layout::lay_row(2, {}, widths, aligns), (std::vector<std::string>{"", ""}));
}

TEST(TableLayout, MultilineBody) {
  std::size_t widths[] = {3, 5};
  Alignment aligns[] = {Alignment::AlignLeft, Alignment::AlignRight};
  auto words = [](std::initializer_list<const char*> ws) {
    fill::Pieces p;
    for (const char* w : ws) {
      if (!p.empty()) p.push_back(Piece::space());
      p.push_back(Piece::text(w));
    }
    return p;
  };
  std::vector<std::vector<fill::Pieces>> one = {{words({"aa", "bb"}), words({"x"})}};
  std::vector<std::string> out;
  table_layout::extend_multiline_body(out, one, widths, aligns);
  EXPECT_EQ(out, (std::vector<std::string>{"aa      x", "bb  ", ""}));

  std::vector<std::vector<fill::Pieces>> two = {{words({"a"})}, {words({"b"})}};
  out.clear();
  table_layout::extend_multiline_body(out, two, widths, aligns);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));

  // A cell beyond the widths gets one word per line.
  auto cells = table_layout::filled_cells(one[0], std::span<const std::size_t>(widths, 1));
  EXPECT_EQ(cells[1], std::vector<std::string>{"x"});
  std::vector<fill::Pieces> extra = {words({"a"}), words({"bb", "cc"})};
  cells = table_layout::filled_cells(extra, std::span<const std::size_t>(widths, 1));
  EXPECT_EQ(cells[1], (std::vector<std::string>{"bb", "cc"}));
}
