"""LaTeX reader: where paragraphs and lines end inside groups and arguments,
and table rows with more cells than columns. pdflatex is the judge of what
the source means; the tree is shown as in test_latex_reader."""
import json
import subprocess

import pytest

import _velorin
from test_markdown_inlines import render
from tools import need_program


def paragraphs(src):
    bs = json.loads(_velorin.convert("latex", "json", src))["blocks"]
    assert all(b["t"] == "Para" for b in bs), bs
    return [render(b["c"]) for b in bs]


@pytest.mark.parametrize("src,want", [
    # A page break or \par inside a group ends the paragraph, as a blank
    # line there does; the group's font holds on in the next one.
    ("Q {one\\newpage two} Z", ["Q·one", "two·Z"]),
    ("Q {one\\par two} Z", ["Q·one", "two·Z"]),
    ("Q {a {one\\cleardoublepage two} b} Z", ["Q·a·one", "two·b·Z"]),
    ("Q {\\bf one\\clearpage two} Z", ["Q·S(one)", "S(two)·Z"]),
    ("{\\centering text\\par}\n\nnext", ["text", "next"]),
    # babel's argument takes paragraphs.
    ("Q \\foreignlanguage{english}{X a\n\nb Y} Z", ["Q·X·a", "b·Y·Z"]),
    ("\\foreignlanguage{en} {a\n\nb}", ["a", "b"]),
    ("\\foreignlanguage{en}%\n{a\n\nb}", ["a", "b"]),
    # A break the document made something else ends nothing.
    ("\\let\\par\\relax Q {a\\par b} Z", ["Q·Sp(ab)·Z"]),
    ("\\let\\par\\relax Q a\\par b Z", ["Q·ab·Z"]),
    ("\\renewcommand\\newpage{} Q {a\\newpage b} Z", ["Q·Sp(ab)·Z"]),
    # A copy of another break still is one.
    ("\\let\\par\\endgraf Q {a\\par b} Z", ["Q·a", "b·Z"]),
    # \textbf's argument takes no \par (LaTeX stops): one paragraph, every
    # word kept, and a page break inside still parts the words.
    ("Q \\textbf{a\n\nb} Z", ["Q·S(a↵b)·Z"]),
    ("Q \\textbf{one\\newpage two} Z", ["Q·S(one·two)·Z"]),
    ("Q \\mbox{one\\clearpage two} Z", ["Q·one·two·Z"]),
    # Not a paragraph's end: a longer name.
    ("Q {one\\partial two} Z", ["Q·Sp(onetwo)·Z"]),
])
def test_paragraph_ends_in_groups(src, want):
    assert paragraphs(src) == want


@pytest.mark.parametrize("src,want", [
    # The spacing argument of "\\" is looked for past blanks, one line end
    # and comments, as LaTeX does; its star only right after it. A "[" whose
    # "]" does not come before the paragraph, the group around it or an
    # "\end" ends is text, and so is all that follows it.
    ("a\\\\\n[2pt] b", ["a⏎b"]),
    ("a\\\\ *[3pt] b", ["a⏎*[3pt]·b"]),
    ("x\\\\\n* ~ invalid", ["x⏎*·\xa0·invalid"]),
    ("a\\\\*[2pt] b", ["a⏎b"]),
    ("a\\\\\n[b\n\nnext", ["a⏎[b", "next"]),
    ("a\\\\ [see\n\nThe [x] rest", ["a⏎[see", "The·[x]·rest"]),
    ("a {x\\\\ [y} z\n\nnext", ["a·Sp(x⏎[y)·z", "next"]),
    ("a\\\\ [{]}] b", ["a⏎b"]),
    ("a\\\\\n%c\n[3pt] b", ["a⏎b"]),
    ("a\\\\\n\\\\ b", ["a⏎⏎b"]),
    ("a\\\\ [x] b", ["a⏎b"]),
    ("a\\\\\n\n[2pt] b", ["a⏎", "[2pt]·b"]),
    ("a\\\\ b*", ["a⏎b*"]),
])
def test_line_break_arguments_past_the_line_end(src, want):
    assert paragraphs(src) == want


@pytest.mark.parametrize("src,md", [
    ("\\begin{itemize}\\item a\\\\\n[ b\n\\item c\\end{itemize} after", "- a\\\n  \\[ b\n\n- c\n\nafter"),
    # Any bracket argument left open ends with its paragraph.
    ("\\section[a\n\nb}\n\nnext", "# {#section}\n\nb}\n\nnext"),
    # Control symbols are the argument's text: "\\}", "\\{" and "\\]"
    # neither end it nor count as braces.
    ("\\section[Set \\}x]{Long}\nbody", "# Long\n\nbody"),
    ("\\section[a \\{b]{Title}\nbody", "# Title\n\nbody"),
    ("\\section[a\\]b]{Title}\nbody", "# Title\n\nbody"),
    ("\\section[a\\\\]{T}\nbody", "# T\n\nbody"),
    ("\\newcommand{\\foo}[2][d]{<#1|#2>} \\foo[a\\}b]{c} after", "\\<a}b\\|c\\> after"),
    ("\\begin{figure}\\caption[s\\}]{Cap}\\end{figure}",
     "<figure>\n\n<figcaption>Cap</figcaption>\n</figure>"),
])
def test_open_brackets_keep_the_text_after(src, md):
    assert _velorin.convert("latex", "markdown", src) == md


EXTRA = "\\begin{tabular}{ll}A & B \\\\ \\hline a & b & c \\\\ d\\end{tabular}"


def test_extra_cells_widen_the_table():
    t = json.loads(_velorin.convert("latex", "json", EXTRA))["blocks"][0]["c"]
    assert [c[0]["t"] for c in t[2]] == ["AlignLeft", "AlignLeft", "AlignDefault"]
    texts = lambda rows: [[render(c[4][0]["c"]) if c[4] else "" for c in r[1]] for r in rows]
    assert texts(t[3][1]) == [["A", "B", ""]]
    assert texts(t[4][0][3]) == [["a", "b", "c"], ["d", "", ""]]
    # Writers that lay rows out in the table's columns keep the cell.
    for fmt in ("markdown", "plain", "rst", "gfm"):
        assert " c" in _velorin.convert("latex", fmt, EXTRA), fmt


def test_extra_cells_reach_pdflatex(tmp_path):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    (tmp_path / "t.tex").write_text(_velorin.convert("latex", "latex", EXTRA, standalone=True))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "t.tex"], cwd=tmp_path,
                         capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, run.stdout[-3000:]
    shown = subprocess.run(["pdftotext", "t.pdf", "-"], cwd=tmp_path, capture_output=True, text=True).stdout.split()
    assert {"A", "B", "a", "b", "c", "d"} <= set(shown)
