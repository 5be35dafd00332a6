// Block renderers of the LaTeX writer, also under the Beamer flavours.
#include <gtest/gtest.h>

#include <string>

#include "writers/latex/latex.hpp"

using namespace velorin;
using namespace velorin::writers::latex;
using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

Block plain(std::string_view text) { return Block::plain({Inline::str(ast::Text(text))}); }

Attr attr(std::string_view id, std::vector<ast::Text> classes = {},
          std::vector<std::pair<ast::Text, ast::Text>> kvs = {}) {
  return Attr{ast::Text(id), std::move(classes), std::move(kvs)};
}

// Shares its remaining arguments with latex below, so the same blocks can be compared across
// flavours with nothing but the flavour changing.
std::string beamer(const Blocks& blocks, LatexFlavour f = LatexFlavour::Beamer) {
  return render_fragment(blocks, f, core::WrapMode::Auto, false, nullptr, false);
}

std::string latex(const Blocks& blocks) {
  return render_fragment(blocks, LatexFlavour::Latex, core::WrapMode::Auto, false, nullptr, false);
}

// The items are plain blocks, not paragraphs, which is why \tightlist is expected in the lists
// made from it.
Block bullets() { return Block::bullet_list({{plain("a")}, {plain("b")}}); }

}  // namespace

TEST(LatexBlocks, QuotedListTogglesIncrementalDisplay) {
  Blocks quoted{Block::block_quote({bullets()})};
  // A quote holding only a list is not printed as a quote in Beamer. It flips the display instead:
  // plain Beamer gains [<+->], and the incremental flavour loses it.
  EXPECT_EQ(beamer(quoted), "\\begin{itemize}[<+->]\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}");
  EXPECT_EQ(beamer(quoted, LatexFlavour::BeamerIncremental),
            "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}");
  // With more than the list inside, it is a quote and incremental display
  // stops within it.
  Blocks mixed{Block::block_quote({bullets(), plain("p")})};
  EXPECT_EQ(beamer(mixed, LatexFlavour::BeamerIncremental),
            "\\begin{quote}\n\\begin{itemize}\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}\n\np\n"
            "\\end{quote}");
  // Outside Beamer the quote stays a quote. 29 is the length of the expected prefix.
  EXPECT_EQ(latex(quoted).substr(0, 29), "\\begin{quote}\n\\begin{itemize}");
}

TEST(LatexBlocks, BeamerColumnsAndIncrementalDivs) {
  // The widths cover three cases: "30 %" becomes 0.3 despite the space, while "ab%" is not a
  // number and "30" lacks the percent sign, so both fall back to 0.48.
  Blocks cols{Block::div(attr("c%", {"columns"}, {{"align", "bottom"}, {"totalwidth", "8cm"}}),
                         {Block::div(attr("", {"column"}, {{"width", "30 %"}}), {plain("x")}),
                          plain("dropped"),
                          Block::div(attr("k", {"column"}, {{"width", "ab%"}}), {}),
                          Block::div(attr("", {"column"}, {{"width", "30"}}), {plain("y")})})};
  // The % in the id is written as ux25, from its hexadecimal code, to form a usable label. Of the
  // blocks directly inside the columns Div only columns are kept, so "dropped" vanishes here,
  // though it stays in the plain LaTeX output.
  EXPECT_EQ(beamer(cols),
            "\\protect\\phantomsection\\label{cux25}\n\\begin{columns}[b,totalwidth=8cm]\n"
            "\\begin{column}{0.3\\linewidth}\nx\n\\end{column}\n\n"
            "\\protect\\phantomsection\\label{k}\n\\begin{column}{0.48\\linewidth}\n\\end{column}\n\n"
            "\\begin{column}{0.48\\linewidth}\ny\n\\end{column}\n\\end{columns}");
  // Plain LaTeX has no columns: an ordinary Div.
  EXPECT_EQ(latex(cols), "\\protect\\phantomsection\\label{cux25}\nx\n\ndropped\n\n"
                         "\\protect\\phantomsection\\label{k}\n\n\ny");
  Blocks inc{Block::div(attr("i", {"incremental"}), {bullets()})};
  // The Div only switches the list display: neither a wrapper nor a label for its id "i" is
  // printed.
  EXPECT_EQ(beamer(inc), "\\begin{itemize}[<+->]\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}");
  Blocks non{Block::div(attr("", {"nonincremental"}), {bullets()})};
  EXPECT_EQ(beamer(non, LatexFlavour::BeamerIncremental).substr(0, 16), "\\begin{itemize}\n");
}

TEST(LatexBlocks, BeamerListLabelsAndNotes) {
  auto ol = [](ast::ListNumberStyle s, ast::ListNumberDelim d) {
    return Blocks{Block::ordered_list(ast::ListAttributes{1, s, d}, {{plain("a")}})};
  };
  using S = ast::ListNumberStyle;
  using D = ast::ListNumberDelim;
  // Decimal with a period gets no label template in Beamer; other styles add one in brackets after
  // \begin{enumerate}. Plain LaTeX redefines \labelenumi instead.
  EXPECT_EQ(beamer(ol(S::Decimal, D::Period)), "\\begin{enumerate}\n\\tightlist\n\\item\n  a\n\\end{enumerate}");
  EXPECT_EQ(beamer(ol(S::Decimal, D::OneParen)).substr(0, 23), "\\begin{enumerate}\n[1)]\n");
  EXPECT_EQ(beamer(ol(S::LowerRoman, D::TwoParens)).substr(0, 23), "\\begin{enumerate}\n[(i)]");
  EXPECT_EQ(latex(ol(S::UpperAlpha, D::TwoParens)).substr(0, 49),
            "\\begin{enumerate}\n\\def\\labelenumi{(\\Alph{enumi})}");
  Blocks note{Block::plain({Inline::str("a"), Inline::note({plain("n")})})};
  EXPECT_EQ(beamer(note), "a\\footnote<\\value{beamerpauses}->[frame]{n}");
  // The opening string ends in an open brace, and the function adds the closing one after the
  // rendered title.
  EXPECT_EQ(render_titled_open("\\begin{frame}{", {Inline::emph({Inline::str("T")})}, LatexFlavour::Beamer,
                               core::WrapMode::Auto, false, nullptr, false),
            "\\begin{frame}{\\emph{T}}");
}

TEST(LatexBlocks, FiguresLineBlocksAndRawBlocks) {
  // An id forces an empty \caption, since the label is attached to it; the next figure has neither
  // id nor caption and prints no \caption at all.
  Blocks fig{Block::figure(attr("f"), ast::Caption{}, {})};
  EXPECT_EQ(latex(fig), "\\begin{figure}\n\\centering\n\n\\caption{}\\label{f}\n\\end{figure}");
  Blocks bare{Block::figure(attr(""), ast::Caption{}, {plain("x")})};
  EXPECT_EQ(latex(bare), "\\begin{figure}\n\\centering\nx\n\\end{figure}");
  ast::Caption two;
  two.long_caption = {plain("a"), Block::horizontal_rule(), Block::para({})};
  EXPECT_EQ(latex({Block::figure(attr(""), two, {})}),
            "\\begin{figure}\n\\centering\n\n\\caption{a\\\\\n}\n\\end{figure}");
  // The format name matches regardless of case, and the html block disappears without leaving an
  // extra gap before "y".
  Blocks raw{Block::raw_block("LaTeX", "\\x\n\n"), Block::raw_block("html", "<b>"), plain("y")};
  // Of the two line feeds that end the raw text, one is kept.
  EXPECT_EQ(block_to_string(raw[0], RenderSettings{}), "\\x\n");
  EXPECT_EQ(latex(raw), "\\x\n\n\ny");
  RenderSettings narrow;
  // With zero columns nothing fits beside anything else, so the space becomes a line break.
  narrow.columns = 0;
  EXPECT_EQ(block_to_string(Block::para({Inline::str("a"), Inline::space(), Inline::str("b")}), narrow), "a\nb");
}

TEST(LatexBlocks, IndentedBodiesKeepEmptyLinesEmpty) {
  // The first line of an item body carries the indent even when empty.
  EXPECT_EQ(latex({Block::bullet_list({{Block::raw_block("tex", "\nz")}})}),
            "\\begin{itemize}\n\\item\n  \n  z\n\\end{itemize}");
  // The blank line inside the code gets no indent, nor does the empty line that starts the raw
  // block, because here it is not the first line of the item.
  Blocks item{Block::code_block(attr(""), "x\n\ny"), Block::raw_block("tex", "\nz")};
  Blocks list{Block::bullet_list({item})};
  EXPECT_EQ(latex(list),
            "\\begin{itemize}\n\\item\n  \\begin{verbatim}\n  x\n\n  y\n  \\end{verbatim}\n\n\n  z\n"
            "\\end{itemize}");
}
