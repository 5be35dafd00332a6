"""rst, AsciiDoc and man output that its own processor refused or misread,
read back by docutils, asciidoctor and groff: no complaint, and the words
where they belong."""
import html
import io
import re
import subprocess

import pytest

from _velorin import convert
from tools import need_module, need_program
from tree import SP, bullets, cell, code, code_block, deflist, doc, math, p, para, plain, row, s, table, wrap, ws

COLS3 = [("AlignDefault", None)] * 3


def docutils_read(text):
    """docutils' complaints about rst text and its tree."""
    core = need_module("docutils.core")
    err = io.StringIO()
    tree = core.publish_doctree(text, settings_overrides={
        "report_level": 2, "halt_level": 5, "warning_stream": err, "syntax_highlight": "none",
        "doctitle_xform": False})
    return err.getvalue(), tree


def asciidoctor_read(text, tmp_path):
    """asciidoctor's complaints about AsciiDoc text and its HTML."""
    src = tmp_path / "t.adoc"
    src.write_text(text)
    run = subprocess.run([need_program("asciidoctor"), "-s", "-o", "-", str(src)], capture_output=True, text=True,
                         timeout=120)
    return run.stderr, run.stdout


def groff_read(text):
    """groff's complaints about a man page body and its text."""
    run = subprocess.run([need_program("groff"), "-man", "-t", "-Kutf8", "-Tutf8", "-ww", "-P", "-cbou"],
                         input=('.TH "T" "1"\n' + text).encode(), capture_output=True, timeout=120)
    return run.stderr.decode(), run.stdout.decode()


# Formulas and inline code whose edges the closing backtick could not
# follow: a trailing backslash escaped it, white space at the edges (any
# that docutils strips) was no role at all; and a line end inside (of any
# kind docutils splits lines at) started a line, indented or blank, that
# ended the text before its end-string.
@pytest.mark.parametrize("node, tag, shown", [
    (math("item\\"), "math", "item\\ "),
    (math("a\\\\\\"), "math", "a\\\\\\ "),
    (math("x \\\\"), "math", "x \\\\"),
    (math(" y^2 "), "math", "y^2"),
    (math("x\u00a0"), "math", "x"),
    (math("\u3000y\x1f"), "math", "y"),
    (math("z\x85"), "math", "z"),
    (code("a\r  b"), "literal", "a b"),
    (code("a\n  b"), "literal", "a b"),
    (code("x\r\n"), "literal", "x"),
    (code("a \r b"), "literal", "a b"),
    (code("one\u2028  two\x85three"), "literal", "one two three"),
    (code("t\u00a0"), "literal", "t"),
])
def test_rst_role_edges_and_line_ends(node, tag, shown):
    out = convert("json", "rst", doc(para(s("see"), SP, node, SP, s("here"))))
    errors, tree = docutils_read(out)
    assert not errors, out
    assert [n.astext() for n in tree.findall(lambda n: n.tagname == tag)] == [shown], out
    assert tree.astext().endswith("here"), out


# A display formula with nothing in it made a math directive without
# content, an error to docutils: it shows nothing and is left out.
@pytest.mark.parametrize("tex", ["", " ", "\n \n", "\u00a0"])
def test_rst_blank_display_formula(tex):
    out = convert("json", "rst", doc(para(s("see"), SP, math(tex, True), SP, s("end")), para(math(tex, True))))
    errors, tree = docutils_read(out)
    assert not errors, out
    assert tree.astext().split() == ["see", "end"], out


# Line ends other than a line feed in code: docutils splits lines at each,
# so one of them left in place started an unindented line that ended the
# literal block and spilled the rest into the text. groff refuses a
# carriage return, and control characters, as input.
CODE_ENDS = ["\r<?xml?>\n<a>\r\n  <b/>\n</a>", "one\ftwo\u2028three\x85four\x1cfive\vsix"]


@pytest.mark.parametrize("code", CODE_ENDS)
def test_rst_code_line_ends(code):
    out = convert("json", "rst", doc(para(s("code:")), code_block(code), para(s("after"))))
    errors, tree = docutils_read(out)
    assert not errors, out
    blocks = [n.astext() for n in tree.findall(lambda n: n.tagname == "literal_block")]
    assert len(blocks) == 1 and blocks[0].split() == code.split(), out
    assert tree.astext().split()[-1] == "after", out


@pytest.mark.parametrize("code", CODE_ENDS + ["bell\a and escape\x1b[0m and \x7f delete"])
def test_man_code_line_ends(code):
    errors, text = groff_read(convert("json", "man", doc(code_block(code), para(s("after")))))
    assert not errors
    want = re.findall(r"\w+", code) + ["after"]
    got = re.findall(r"\w+", text)
    assert any(got[i:i + len(want)] == want for i in range(len(got))), text


# Line ends in running text, a cell and inline code separate words: groff
# refuses them as input, and a line feed in code started a request line.
def test_man_text_line_ends():
    text = "one\ftwo four\u0085five six\vseven a\u2028b c\x1dd e\rf g\x01h"
    tree = doc(para(s(text), SP, code("x\fy\n.SH z")),
               table([("AlignDefault", None)] * 2, body=[row("p\fq", "r")]))
    errors, shown = groff_read(convert("json", "man", tree))
    assert not errors
    got = re.findall(r"\w+", shown)
    assert "one" in got and got[got.index("one"):-2] == [
        "one", "two", "four", "five", "six", "seven", "a", "b", "c", "d", "e", "f", "gh", "x", "y", "SH", "z",
        "p", "q", "r"], shown
    # Beside a space a line end adds none: groff prints every space. Nor
    # with a font switch between them.
    spaced = doc(para(s("one\n"), SP, s("two"), SP, s("\u2028three"), SP, s("\f"), SP, s("four\n\nfive"), SP,
                      wrap("Emph", s("\nsix")), SP, s("seven"), SP, wrap("Strong", wrap("Emph", s("eight\n"))), SP,
                      s("nine")))
    errors, shown = groff_read(convert("json", "man", spaced))
    assert not errors and "one two three four five six seven eight nine" in shown, shown


# A row shorter than the table: asciidoctor fills each row from the cells
# that follow, so the next row's cells moved up and a spanning cell was
# dropped. Columns a row span from above covers take no empty cell.
def test_asciidoc_short_rows(tmp_path):
    tree = doc(table(COLS3, body=[
        row("a1", "a2"),
        row(),
        row("b1", "b2", "b3"),
        row("c1", cell(plain(s("tall")), rows=2)),
        row("d1"),
        row(cell(plain(s("wide")), cols=3)),
    ]))
    errors, out = asciidoctor_read(convert("json", "asciidoc", tree), tmp_path)
    assert not errors
    rows = [[html.unescape(re.sub(r"<[^>]+>", "", c)).strip() for c in re.findall(r"<td[^>]*>(.*?)</td>", r, re.S)]
            for r in re.findall(r"<tr>(.*?)</tr>", out, re.S)]
    assert rows == [["a1", "a2", ""], ["", "", ""], ["b1", "b2", "b3"], ["c1", "tall", ""], ["d1", ""], ["wide"]]


# The empty cells draw on the bound shared with the other writers that pad
# tables (1,000,000 + 8 x the table's cells): a wide table of one-cell rows
# no longer multiplies the input past it.
def test_asciidoc_short_rows_bound():
    n = 3000
    tree = doc(table([("AlignDefault", None)] * n, body=[row("x")] * n))
    out = convert("json", "asciidoc", tree)
    assert out.count("|x |") > 100 and len(out) < 2 * (1_000_000 + 8 * n) + 20 * n, len(out)


# A description term is one line to asciidoctor: a long term filled over two
# lines left its first line as text, and a term that starts like a numbered
# item ("1. Background") opened an ordered list instead.
@pytest.mark.parametrize("term", [
    "1. Background",
    "iv) Compiling, installing and configuring the program on a machine of your own choosing",
    "a. b",
])
def test_asciidoc_term_on_one_line(term, tmp_path):
    tree = doc(deflist((ws(term), [[para(s("body"))]])))
    errors, out = asciidoctor_read(convert("json", "asciidoc", tree), tmp_path)
    assert not errors
    terms = [html.unescape(re.sub(r"<[^>]+>", "", t)) for t in re.findall(r"<dt[^>]*>(.*?)</dt>", out, re.S)]
    assert terms == [term] and "<ol" not in out, out


# Emoji that terminals and docutils set two columns wide: a grid table
# measured at one column each had its right border out of line.
@pytest.mark.parametrize("word", ["\u2705", "\u274c done", "\U0001f680", "\u231a\u231b"])
def test_rst_grid_table_of_wide_emoji(word):
    md = f"| a | b |\n|---|---|\n| {word} | a longer cell that makes the table a grid table of its own |\n"
    out = convert("gfm", "rst", md, columns=40)
    errors, tree = docutils_read(out)
    assert not errors, out
    assert word in tree.astext(), out


# A definition of several blocks: an indented "+" between them was read as
# text (the blocks ran into one paragraph), an indented delimiter as text,
# and a block after a list joined its last item. A term ending in a colon
# lost it, its "::" read as a deeper list's ":::".
@pytest.mark.parametrize("items, terms, bodies", [
    ([(ws("key:"), [[p("one para"), p("two para")], [p("second def")]]), (ws("other"), [[p("x")]])],
     ["key:", "other"], [["one para", "two para", "second def"], ["x"]]),
    ([(ws("list"), [[bullets([p("item")]), p("after list")]])], ["list"], [["item", "after list"]]),
    ([(ws("code"), [[p("a"), code_block("x\ny"), p("b")]])], ["code"], [["a", "x\ny", "b"]]),
])
def test_asciidoc_definition_blocks(items, terms, bodies, tmp_path):
    errors, out = asciidoctor_read(convert("json", "asciidoc", doc(deflist(*items), p("end"))), tmp_path)
    assert not errors

    def text(h):
        return html.unescape(re.sub(r"<[^>]+>", "", h)).strip()
    assert [text(t) for t in re.findall(r"<dt[^>]*>(.*?)</dt>", out, re.S)] == terms, out
    dds = re.findall(r"<dd>(.*?)</dd>", out, re.S)
    assert [[text(b) for _, b in re.findall(r"<(p|pre)>(.*?)</\1>", dd, re.S)] for dd in dds] == bodies, out
    assert all(text(li) == "item" for li in re.findall(r"<li>(.*?)</li>", out, re.S)), out
