"""The LaTeX reader against pdflatex on where things reach: a command's
argument on the next line, a declaration's font across paragraphs (to the
end of its group, the document's body and a brace group included), the
words around a vertical skip inside a paragraph, and the verbatim text and
unnumbered captions of table rows."""

import json

import pytest

import _velorin
from test_latex_reader import pdf_pages
from test_latex_reader_declarations import pdf_fonts, tree_fonts


def md(text):
    return _velorin.convert("latex", "markdown", text).strip()


def plain(text):
    return " ".join(_velorin.convert("latex", "plain", text).split())


# TeX passes one line end (and the next line's indent, or a comment line)
# before an argument; a blank line ends the search, and a command that
# takes no argument leaves the next line's group a group.
@pytest.mark.parametrize("src, markdown", [
    ("\\section\n  {Title}\n\ntext", "# Title\n\ntext"),
    ("\\section*\n[Short]\n{Long}", "# Long {#long .unnumbered}"),
    ("\\section[Short] {Long}", "# Long"),
    ("\\section%\n{Title}", "# Title"),
    ("\\section\n\n{Title}", "# {#section}\n\nTitle"),
    ("\\begin{itemize}\n\\item\n[lbl] text\n\\end{itemize}", "- lbl text"),
    ("\\begin{description}\n\\item\n  [term] text\n\\end{description}", "term\n\n: text"),
    ("a\\footnote\n{note} b", "a[^1] b\n\n[^1]: note"),
    ("a\\footnote\n[3]\n{note} b", "a[^1] b\n\n[^1]: note"),
    ("a \\textbf\n{x} y", "a **x** y"),
    ("a \\emph\n   {x} y", "a *x* y"),
    ("\\href\n{u}\n{t}", "[t](u)"),
    ("a\\relax\n{x} b", "ax b"),
    ("a\\par\n{x} b", "a\n\nx b"),
    ("\\newcommand\\foo{F}a\\foo\n{x} b", "aFx b"),
    # A \verb with nothing after it on its line takes no text: the argument
    # it stands in closes on the next line.
    ("\\section{A \\verb\nB}\nC\n\n\\section{E}\nF", "# A B\n\nC\n\n# E\n\nF"),
    ("\\textbf{A \\verb\nB}\nC\n\nD", "**A B** C\n\nD"),
    ("{\\itshape alpha \\verb\nxx\n\nbravo} charlie", "*alpha xx*\n\n*bravo* charlie"),
])
def test_argument_on_next_line(src, markdown):
    assert md(src) == markdown


def test_label_on_next_line():
    doc = json.loads(_velorin.convert("latex", "json", "\\section{A}\\label\n{a}\n\ntext"))
    assert doc["blocks"][0]["c"][1][0] == "a"
    assert len(doc["blocks"]) == 2


# pdflatex sets each word in the font the tree gives it, paragraph for
# paragraph.
@pytest.mark.parametrize("body", [
    "\\itshape alpha\n\nbravo {\\em charlie} delta",
    "alpha \\bfseries bravo\n\ncharlie\n\n\\section{Head}\n\ndelta",
    "{\\itshape alpha\n\nbravo} charlie\n\ndelta",
    "x {\\bfseries alpha\n\nbravo \\textit{charlie}} delta\n\necho",
    "{alpha\n\n\\itshape bravo\n\ncharlie} delta",
    "alpha \\textbf\n{bravo} charlie \\textit%\n  {delta} echo",
    # After a group holding a blank line, the font around it goes on.
    "\\bgroup\\bfseries alpha\n\n{bravo\n\ncharlie} delta\\egroup{} echo",
    "{\\itshape alpha {bravo\n\ncharlie} delta} echo",
    "\\itshape alpha\n\n{bravo\n\ncharlie} delta",
    "\\bfseries\\itshape alpha\n\n{bravo\n\ncharlie} delta",
    # A \verb's brace is no group's.
    "{\\itshape alpha \\verb|{| bravo\n\ncharlie} delta",
    # Its only "}" inside an unclosed \verb, or none: the group holds the
    # paragraphs to the end.
    "{\\itshape alpha\n\ncharlie \\verb|x}\n\ndelta",
    "{\\itshape alpha\n\ncharlie",
    # Closed by the words that close groups.
    "{\\itshape alpha \\begingroup bravo\n\ncharlie\\endgroup{} delta} echo",
    "{\\itshape alpha \\bgroup bravo\n\ncharlie\\egroup{} delta} echo",
    # A \verb at its line's end leaves the blank line after the next line.
    "{\\itshape alpha \\let\\foo\\verb\nbravo\n\ncharlie} delta",
])
def test_fonts_as_pdflatex_sets_them(tmp_path, body):
    assert tree_fonts(body) == pdf_fonts(tmp_path, body)


def test_font_goes_on_after_group_of_paragraphs_in_environment():
    assert md("\\begin{quote}\\itshape alpha\n\n{bravo\n\ncharlie} delta\\end{quote}") == \
        "> *alpha*\n>\n> *bravo*\n>\n> *charlie delta*"


def test_switch_in_note_holds_across_its_paragraphs():
    assert md("a\\footnote{\\itshape b\n\nc} d") == "a[^1] d\n\n[^1]: *b*\n\n    *c*"


# A skip inside a paragraph adds space after its line: the words either
# side of it join where TeX joins them.
@pytest.mark.parametrize("src", [
    "one\\bigskip\ntwo", "one\\medskip\ntwo", "one\\smallskip\ntwo", "one\\bigskip two",
    "one \\bigskip\ntwo", "one\\vspace{1em}\ntwo", "one\\vspace*{1em} two",
])
def test_skip_within_paragraph_words(tmp_path, src):
    words = [w for page in pdf_pages(tmp_path, "\\documentclass{article}\n\\begin{document}\n" + src
                                     + "\n\\end{document}\n") for w, _ in page if w != "1"]
    assert plain(src).split() == words


# A page break inside a paragraph ends it (pdflatex starts the next
# paragraph on the new page), unless the document made the name its own.
@pytest.mark.parametrize("src, markdown", [
    ("one\\newpage\ntwo", "one\n\ntwo"),
    ("one \\clearpage two", "one\n\ntwo"),
    ("one\\cleardoublepage two", "one\n\ntwo"),
    ("\\newcommand\\newpage{X}one\\newpage two", "oneXtwo"),
])
def test_page_break_ends_paragraph(src, markdown):
    assert md(src) == markdown


TABLE = "\\begin{{tabular}}{{ll}}\n{}\n\\end{{tabular}}"


# "%", "&" and "\\" inside \verb are its text, in a cell as anywhere.
@pytest.mark.parametrize("rows, cells", [
    ("\\verb|a%b| & c\\\\\nd & e", [["a%b", "c"], ["d", "e"]]),
    ("\\verb|x&y| & \\verb|p\\\\q|\\\\\nd & e", [["x&y", "p\\\\q"], ["d", "e"]]),
    ("\\verb*|{| & c % gone\\\\\nd & e", [["{", "c d", "e"]]),
    ("\\verb+50%+ & c\\\\ d & \\verb!}!", [["50%", "c"], ["d", "}"]]),
    # Unclosed, it ends with its line; the row goes on after it.
    ("a & \\verb|x\\\\\nd\\\\\nf & g", [["a", "x\\\\ d"], ["f", "g"]]),
    # Past a space a "*" is the delimiter, never closed on its line here.
    ("\\verb *|a&b| & c\\\\\nd & e", [["|a&b| & c\\\\ d", "e"]]),
    ("\\verb* |a&b| & c\\\\\nd & e", [["a&b", "c"], ["d", "e"]]),
    # With a line end right after it, the next line stays table text.
    ("a & \\verb\nb & c\\\\\nd & e & f", [["a", "b", "c"], ["d", "e", "f"]]),
    ("a & x \\verb\n\\\\\nd & e", [["a", "x"], ["d", "e"]]),
])
@pytest.mark.parametrize("newline", ["\n", "\r\n"])
def test_verb_in_cells(rows, cells, newline):
    src = TABLE.format(rows).replace("\n", newline)
    doc = json.loads(_velorin.convert("latex", "json", src))
    body = doc["blocks"][0]["c"][4][0][3]

    def text(cell):
        return _velorin.convert("json", "plain", json.dumps(dict(doc, blocks=cell[4]))).strip()

    assert [[text(c) for c in row[1]] for row in body] == cells


def test_unnumbered_caption_row_of_long_table():
    src = ("\\begin{longtable}{ll}\n\\caption*{Plain cap}\\label{t}\\\\\nA & B\\\\\n\\end{longtable}")
    doc = json.loads(_velorin.convert("latex", "json", src))
    table = doc["blocks"][0]
    assert table["c"][0][0] == "t"
    caption = _velorin.convert("json", "plain", json.dumps(dict(doc, blocks=table["c"][1][1]))).strip()
    assert caption == "Plain cap"
    assert len(table["c"][4][0][3]) == 1


@pytest.mark.parametrize("src, markdown", [
    ("\\begin{figure}\\includegraphics{a.png}\\caption*{Cap}\\end{figure}", "![Cap](a.png)"),
    ("\\begin{figure}\\includegraphics{a.png}\\caption\n[s]\n{Cap}\\end{figure}", "![Cap](a.png)"),
    ("\\begin{table}\\caption*{Cap}\\begin{tabular}{l}a\\end{tabular}\\end{table}", "  ---\n  a\n  ---\n\n  : Cap"),
])
def test_float_captions(src, markdown):
    assert md(src) == markdown.strip()
