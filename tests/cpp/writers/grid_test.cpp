#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "writers/grid/grid.hpp"

using namespace velorin;
using namespace velorin::writers::grid;
using ast::Alignment;

namespace {

CellLines joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return CellLines(std::move(text));
}

GridCell gc(const std::vector<std::string>& lines, std::size_t rows = 1, std::size_t cols = 1) {
  return GridCell{joined(lines), rows, cols};
}

ast::Row span_row(std::vector<std::pair<int, int>> spans) {
  ast::Row r;
  for (auto [rs, cs] : spans) {
    ast::Cell c;
    c.row_span = rs;
    c.col_span = cs;
    r.cells.push_back(c);
  }
  return r;
}

ast::ColSpec rel(double v) { return ast::ColSpec{Alignment::AlignDefault, ast::ColWidth::fraction(v)}; }
ast::ColSpec def() { return ast::ColSpec{}; }

}  // namespace

TEST(GridRender, AlignmentMarksOnTheRuleUnderTheHead) {
  GridTable t;
  t.widths = {3, 3};
  t.aligns = std::vector<Alignment>{Alignment::AlignLeft, Alignment::AlignRight};
  t.head = {GridRow{{gc({"a"}), gc({"b"})}}};
  t.body = {GridRow{{gc({"c"}), gc({"d"})}}};
  EXPECT_EQ(render(t), "+---+---+\n| a | b |\n+:==+==:+\n| c | d |\n+---+---+");
  // Without head rows the marks move to the top rule, and centre marks need
  // a junction even where no cell boundary asks for one.
  t.head.clear();
  t.aligns = std::vector<Alignment>{Alignment::AlignCenter, Alignment::AlignDefault};
  t.body = {GridRow{{gc({"c"}, 1, 2)}}};
  EXPECT_EQ(render(t), "+:-:+---+\n| c     |\n+-------+");
}

TEST(GridRender, SpanningHeadCellAndRowSpan) {
  GridTable t;
  t.widths = {3, 3};
  t.aligns = std::vector<Alignment>{Alignment::AlignDefault, Alignment::AlignDefault};
  t.head = {GridRow{{gc({"A"}, 1, 2)}}};
  t.body = {GridRow{{gc({"c"}), gc({"d"})}}};
  EXPECT_EQ(render(t), "+-------+\n| A     |\n+===+===+\n| c | d |\n+---+---+");

  GridTable s;
  s.widths = {3, 3};
  s.body = {GridRow{{gc({"X", "Y", "Z"}, 2), gc({"b"})}}, GridRow{{gc({"d"})}}};
  EXPECT_EQ(render(s),
            "+---+---+\n| X | b |\n| Y |   |\n| Z |   |\n"
            "|   +---+\n|   | d |\n"
            "+---+---+");
}

TEST(GridRender, FootAndHeadOnlyTablesEndOnEqualsRules) {
  GridTable t;
  t.widths = {3};
  t.aligns = std::vector<Alignment>{Alignment::AlignRight};
  t.body = {GridRow{{gc({"b"})}}};
  t.foot = {GridRow{{gc({"f"})}}};
  // No head rows: the marks stand on the top rule.
  EXPECT_EQ(render(t), "+--:+\n| b |\n+===+\n| f |\n+===+");
  GridTable h;
  h.widths = {3};
  h.aligns = std::vector<Alignment>{Alignment::AlignRight};
  h.head = {GridRow{{gc({"h"})}}};
  EXPECT_EQ(render(h), "+---+\n| h |\n+===+");
}

TEST(GridRender, FillersTrailingDropsAndEmptyTables) {
  GridTable t;
  t.widths = {3, 3};
  t.body = {GridRow{{gc({"a"})}}, GridRow{{gc({"b"}), gc({"c"}), gc({"dropped"})}}};
  EXPECT_EQ(render(t), "+---+---+\n| a |   |\n+---+---+\n| b | c |\n+---+---+");
  EXPECT_EQ(render(GridTable{}), "");
  GridTable no_rows;
  no_rows.widths = {3};
  EXPECT_EQ(render(no_rows), "");
}

TEST(GridPlace, SpansClippedAndTrailingCellsDropped) {
  std::vector<ast::Row> rows = {span_row({{2, 1}, {1, 5}}), span_row({{1, 1}, {1, 1}, {1, 1}}),
                                span_row({{9, 1}})};
  const RowPlacements p = place_columns(rows, 3);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0], (std::vector<Placement>{{0, 1}, {1, 2}}));
  // Column 0 is still taken by the row span: only two cells find room.
  EXPECT_EQ(p[1], (std::vector<Placement>{{1, 1}, {2, 1}}));
  EXPECT_EQ(p[2], (std::vector<Placement>{{0, 1}}));
  std::vector<const RowPlacements*> sections = {&p};
  EXPECT_EQ(spanning_placements(sections), (std::vector<Placement>{{1, 2}}));
}

TEST(GridMeasure, WidestLineAndWord) {
  EXPECT_EQ(measure_lines(joined({"alpha beta", "gamma\u00a0deltadelta", "日本"})), (LineMeasure{16, 10}));
  EXPECT_EQ(measure_lines(CellLines()), (LineMeasure{0, 0}));
  // Tabs and control characters take no column; a tab parts words. ASCII
  // lines and lines past ASCII are measured alike.
  EXPECT_EQ(measure_lines(joined({"a\tbcd", "x\x01yz w"})), (LineMeasure{5, 3}));
  EXPECT_EQ(measure_lines(joined({"a\tbcd\u00e9", "x\x01yz w\u00e9"})), (LineMeasure{6, 4}));
  // Repeated lines are measured once, their widths copied.
  const CellLines repeated = joined({"ab", "ab", "\u65e5\u672c", "ab", "\u65e5\u672c", "a b c"});
  EXPECT_EQ(repeated.widths(), (std::vector<std::size_t>{2, 2, 4, 2, 4, 5}));
  EXPECT_EQ(measure_lines(repeated), (LineMeasure{5, 4}));
}

TEST(GridWidths, FittingSharesTheBudget) {
  std::vector<ast::ColSpec> specs = {def(), def(), def()};
  std::vector<std::size_t> natural = {5, 10, 80}, minimal = {5, 4, 12};
  EXPECT_EQ(grid_content_widths(specs, natural, minimal, {}, 3, 72, false), (std::vector<std::size_t>{5, 10, 47}));
  EXPECT_EQ(grid_content_widths(specs, natural, minimal, {}, 3, 72, true), (std::vector<std::size_t>{5, 10, 80}));
  // No room at all: every column takes its minimal width.
  EXPECT_EQ(grid_content_widths(specs, {{0, 10, 80}}, minimal, {}, 3, 5, false),
            (std::vector<std::size_t>{0, 4, 12}));
}

TEST(GridWidths, RelativeWidthsAndSpanningShare) {
  std::vector<ast::ColSpec> specs = {rel(0.25), def()};
  std::vector<std::size_t> natural = {3, 7}, minimal = {20, 7};
  // floor(0.25 × 72) − 3 = 15, raised to the minimal 20; the other column natural.
  EXPECT_EQ(grid_content_widths(specs, natural, minimal, {}, 2, 72, true), (std::vector<std::size_t>{20, 7}));
  // A spanning cell over both: B = 18, share = 9 + 0 − 1 = 8.
  std::vector<Placement> spanning = {{0, 2}};
  EXPECT_EQ(grid_content_widths(specs, {{3, 3}}, {{3, 3}}, spanning, 2, 72, false),
            (std::vector<std::size_t>{15, 8}));
  // A share of three columns or less does not choose relative mode; NaN and
  // huge values neither crash nor wrap.
  EXPECT_EQ(grid_content_widths(std::vector<ast::ColSpec>{rel(0.05), def()}, natural, minimal, {}, 2, 72, true),
            (std::vector<std::size_t>{3, 7}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(grid_content_widths(std::vector<ast::ColSpec>{rel(nan), rel(1e300)}, natural, minimal, {}, 2, 72, true),
            (std::vector<std::size_t>{3, 69}));
}

TEST(GridCellLines, StandInsTakeTheLinesOfTheirParts) {
  const std::string kept = "+---+\n| k |\n+---+";
  const std::string stand_in(1, CellLines::kStandIn);
  std::vector<CellLines::Part> parts(2);
  parts[0].kept = kept;
  parts[1].owned = "o1\no2";
  parts[1].is_owned = true;
  CellLines lines("a\n" + stand_in + "\n\n" + stand_in, std::move(parts));
  const std::vector<std::string_view> want = {"a", "+---+", "| k |", "+---+", "", "o1", "o2"};
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);
  // A kept part is read where it is kept, not copied.
  EXPECT_EQ(lines[1].data(), kept.data());
  EXPECT_EQ(lines.bytes(), 2 + kept.size() + 1 + 1 + 6);
  EXPECT_EQ(lines.repeats(3), 2u);

  // A copy reads its own copy of the owned texts: it outlives the original.
  auto copy = std::make_unique<CellLines>(lines);
  lines = CellLines();
  EXPECT_EQ((*copy)[0], "a");
  EXPECT_EQ((*copy)[6], "o2");
  EXPECT_EQ((*copy)[1].data(), kept.data());
}

TEST(GridCellLines, AStandInSharingItsLineIsReplacedInTheText) {
  const std::string stand_in(1, CellLines::kStandIn);
  std::vector<CellLines::Part> parts(1);
  parts[0].kept = "t1\nt2";
  CellLines lines("x" + stand_in + "y\nz", std::move(parts));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "xt1");
  EXPECT_EQ(lines[1], "t2y");
  EXPECT_EQ(lines[2], "z");
  EXPECT_TRUE(CellLines("").empty());
  EXPECT_EQ(CellLines("a\n").size(), 2u);
}

// The lines a drawn table reports are the lines of its text and their
// display widths: wide characters, a line wider than its column, row and
// column spans (rules with blank stretches) and alignment marks.
TEST(GridRender, ShapeGivesTheLinesOfTheText) {
  GridTable t;
  t.widths = {4, 5, 3};
  t.aligns = std::vector<Alignment>{Alignment::AlignCenter, Alignment::AlignDefault, Alignment::AlignRight};
  t.head = {GridRow{{gc({"h\xe5\xad\x97", "x"}, 1, 2), gc({"z"})}}};
  t.body = {GridRow{{gc({"a"}, 2), gc({"much too wide"}), gc({"e\xcc\x81"})}}, GridRow{{gc({"b"}), gc({""})}}};
  LineShape shape;
  const std::string text = render(t, &shape);
  const CellLines plain(text);
  ASSERT_TRUE(shape.fits(text.size()));
  ASSERT_EQ(shape.ends.size(), plain.size());
  std::size_t from = 0;
  for (std::size_t k = 0; k < plain.size(); ++k) {
    EXPECT_EQ(text.substr(from, shape.ends[k] - from), plain[k]) << k;
    EXPECT_EQ(shape.widths[k], plain.widths()[k]) << k;
    from = shape.ends[k] + 1;
  }
  // The empty table has no lines.
  EXPECT_EQ(render(GridTable{}, &shape), "");
  EXPECT_FALSE(shape.fits(0));
}

// A part that brings its lines gives the cell those lines and widths (taken
// as given, not measured again); a shape that does not fit its text is not
// used.
TEST(GridCellLines, PartsWithTheirShape) {
  const std::string stand_in(1, CellLines::kStandIn);
  LineShape shape{{4, 12, 17}, {7, 8, 9}};
  std::vector<CellLines::Part> parts(2);
  parts[0].kept = "+--+\n| \xe5\xad\x97 |\n+--+";
  parts[0].shape = &shape;
  parts[1].owned = "+-+\n|x|\n+-+";
  parts[1].is_owned = true;
  parts[1].owned_shape = {{3, 7}, {1, 1}};  // stops short of the text
  const CellLines lines("a\n" + stand_in + "\n" + stand_in + "\nb", std::move(parts));
  const std::vector<std::string_view> want = {"a", "+--+", "| \xe5\xad\x97 |", "+--+", "+-+", "|x|", "+-+", "b"};
  ASSERT_EQ(lines.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(lines[k], want[k]) << k;
  EXPECT_EQ(lines.widths(), (std::vector<std::size_t>{1, 7, 8, 9, 3, 3, 3, 1}));
  const CellLines copy(lines);
  EXPECT_EQ(copy.widths(), lines.widths());
}
