"""The Beamer writer, end to end through `convert`."""
import pytest

import _velorin
from docjson import doc_json

convert = _velorin.convert


def deck(text, **kw):
    return convert("markdown", "beamer", text, **kw)


CODE_FRAME = ("\\begin{frame}[t,fragile]{Code}\n\\protect\\phantomsection\\label{code}\n"
              "\\begin{verbatim}\nx = 1\n\\end{verbatim}\n\\end{frame}")


@pytest.mark.parametrize(
    "source, expected",
    [
        ("## Code {#code .t}\n\n```\nx = 1\n```\n", CODE_FRAME),
        ("one block", "\\begin{frame}\none block\n\\end{frame}"),
        # Two rules in a row leave no empty frame; rules never appear.
        ("a\n\n---\n\n---\n\nb", "\\begin{frame}\na\n\\end{frame}\n\n\\begin{frame}\nb\n\\end{frame}"),
        # Options in class order, no second fragile; label= unescaped.
        ("## C {.fragile .t label=a_b}\n\n```\nx\n```",
         "\\begin{frame}[fragile,t,label=a_b]{C}\n\\protect\\phantomsection\\label{c}\n"
         "\\begin{verbatim}\nx\n\\end{verbatim}\n\\end{frame}"),
        ("## C {.Fragile .top}\n\ntext", "\\begin{frame}{C}\n\\protect\\phantomsection\\label{c}\ntext\n\\end{frame}"),
        # Headings above the slide level become sections.
        ("# A\n\n## B\n\ntext",
         "\\section{A}\\label{a}\n\n\\begin{frame}{B}\n\\protect\\phantomsection\\label{b}\ntext\n\\end{frame}"),
    ],
)
def test_frames(source, expected):
    assert deck(source) == expected


def test_empty_document():
    assert convert("json", "beamer", doc_json([])) == "\\begin{frame}\n\\end{frame}"


def test_blocks_nest_under_the_frame():
    out = deck("## F\n\nfirst\n\n### Outer\n\nouter\n\n#### Inner\n\ninner\n\n### Next\n\nnext")
    assert out == (
        "\\begin{frame}{F}\n\\protect\\phantomsection\\label{f}\nfirst\n\n"
        "\\begin{block}{Outer}\n\\protect\\phantomsection\\label{outer}\nouter\n\n"
        "\\begin{block}{Inner}\n\\protect\\phantomsection\\label{inner}\ninner\n\\end{block}\n\\end{block}\n\n"
        "\\begin{block}{Next}\n\\protect\\phantomsection\\label{next}\nnext\n\\end{block}\n\\end{frame}")


def test_deeper_heading_before_the_first_block_heads_a_block():
    # A sectioning command inside a frame shows nothing: the heading would be lost.
    out = deck("## F\n\nfirst\n\n#### Early\n\nearly\n\n### Outer\n\nouter")
    assert out == (
        "\\begin{frame}{F}\n\\protect\\phantomsection\\label{f}\nfirst\n\n"
        "\\begin{block}{Early}\n\\protect\\phantomsection\\label{early}\nearly\n\\end{block}\n\n"
        "\\begin{block}{Outer}\n\\protect\\phantomsection\\label{outer}\nouter\n\\end{block}\n\\end{frame}")


def test_headings_of_any_order_nest_by_level():
    # Shallower after deeper closes the deeper blocks; a block whose body
    # writes nothing still shows its title.
    out = deck("# F\n\nx\n\n##### Five\n\na\n\n#### Four\n\n```{=html}\n<x>\n```\n\n### Three\n\n"
               "###### Six\n\nb\n\n#### Four again\n\nc\n\n## Two")
    block = "\\begin{{block}}{{{0}}}\n\\protect\\phantomsection\\label{{{1}}}\n"
    assert out == (
        "\\begin{frame}{F}\n\\protect\\phantomsection\\label{f}\nx\n\n"
        + block.format("Five", "five") + "a\n\\end{block}\n\n"
        + block.format("Four", "four") + "\\end{block}\n\n"
        + block.format("Three", "three") + block.format("Six", "six") + "b\n\\end{block}\n\n"
        + block.format("Four again", "four-again") + "c\n\\end{block}\n\\end{block}\n\n"
        + block.format("Two", "two") + "\\end{block}\n\\end{frame}")


def test_lists():
    out = deck("## L\n\n1) one\n2) two\n\n> - a\n> - b")
    assert "\\begin{enumerate}\n[1)]\n" in out
    assert "\\begin{itemize}[<+->]\n" in out


@pytest.mark.parametrize(
    "source, fragile",
    [
        ("text[^n]\n\n[^n]: with `code`", True),
        ("[`c`](https://e.com)", True),
        ("| a |\n|---|\n| 1 |\n\n: with `code`", True),
        ("| a |\n|---|\n| `1` |", True),
        ("`\\relax`{=latex} and $x$", False),
    ],
)
def test_hidden_code_makes_the_frame_fragile(source, fragile):
    assert deck(source).startswith("\\begin{frame}[fragile]") == fragile


def test_frame_title_wraps_at_72_columns():
    title = " ".join(["word"] * 30)
    first = deck("## " + title + "\n\ntext").split("\n")[0]
    assert first.startswith("\\begin{frame}{word") and len(first) <= 72
    assert deck("## " + title + "\n\ntext", wrap="none").split("\n")[0] == "\\begin{frame}{" + title + "}"


def test_default_template():
    out = deck("---\ntitle: The *talk*\n---\n\n## F\n\nx", standalone=True)
    assert out.startswith("\\PassOptionsToPackage{dvipsnames}{xcolor}\n\\documentclass[\n]{beamer}\n")
    assert "\\usepackage{longtable,booktabs,caption}\n" in out and "\\newcounter{none}\n" in out
    assert "\\title{The \\emph{talk}}\n" in out and "\\frame{\\titlepage}\n" in out
    assert out.endswith("\\end{frame}\n\\end{document}\n")
