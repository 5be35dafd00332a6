"""Small inputs that ask for huge outputs, and markup a caller switched off.

Output size is measured here and peak memory in a child process, so the
figures are the conversion's own and no other test's.
"""
import json
import os
import subprocess
import sys

import pytest

from _velorin import convert
from docjson import doc_json, para, words
from tools import need_module

MB = 1 << 20

# A 4,000-cell header over 4,000 one-cell rows: padding every row would
# make 16 million cells.
WIDE_PIPE = "|" + "a|" * 4000 + "\n|" + "-|" * 4000 + "\n" + "|x|\n" * 4000
# The same with a simple table: 4,000 columns of dashes, rows of one letter.
WIDE_SIMPLE = "-- " * 4000 + "\n" + "x\n" * 4000 + "-- \n"
# A 10 KB note referenced 4,000 times (34 KB).
NOTE_BOMB = "[^n1]\n" * 4000 + "\n[^n1]: " + "word " * 2000 + "\n"
# A 5 KB destination referenced 5,000 times (30 KB).
REF_BOMB = "[ab]\n" * 5000 + "\n[ab]: /" + "u" * 5000 + "\n"

# The peak is read from the child's own memory map (VmHWM): the rusage
# figure of a forked child starts from the parent's size, which a long test
# session makes large.
CHILD = """
import sys
from _velorin import convert
text = sys.stdin.read()
out = convert(sys.argv[1], sys.argv[2], text)
hwm = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM:"))
print(len(out.encode()), hwm * 1024)
"""


def convert_in_child(fmt, text, to="html"):
    """(output bytes, peak resident bytes) of one conversion in a fresh interpreter."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", CHILD, fmt, to], input=text, capture_output=True, text=True,
                          env=env, check=True)
    size, peak = done.stdout.split()
    return int(size), int(peak)


@pytest.mark.parametrize(
    "fmt,text",
    [("gfm", WIDE_PIPE), ("markdown", WIDE_PIPE), ("markdown", WIDE_SIMPLE), ("markdown", NOTE_BOMB),
     ("markdown", REF_BOMB), ("commonmark", REF_BOMB)],
    ids=["pipe-gfm", "pipe-markdown", "simple", "notes", "refs-markdown", "refs-commonmark"],
)
def test_amplifying_inputs_stay_bounded(fmt, text):
    size, peak = convert_in_child(fmt, text)
    assert size < 20 * MB
    assert peak < 300 * MB


# A macro calling itself inside a note's group: every nested note copied the
# rest of the expansion again (2 KB held about 470 MB). Nested notes, and
# LaTeX groups nested 100,000 deep (about a kilobyte of tree and stack a
# level: 180 MB).
RECURSIVE_NOTES = ("\\DeclareRobustCommand\\footnote{" + "\\footnote{" * 4 + "*{\\x}[1]{%\n"
                   + "  \\sbox\\box{\\resizebox{\\linewidth}{!}{\\usebox\\box}}%\n" * 40
                   + "}\n\\begin{document}\nq\\footnote{n}\n\\end{document}\n")


@pytest.mark.parametrize("text", [RECURSIVE_NOTES, "a\\footnote{" * 100_000, "\\emph{" * 100_000 + "x"],
                         ids=["recursive-notes", "nested-notes", "nested-groups"])
def test_latex_nesting_stays_bounded(text):
    size, peak = convert_in_child("latex", text)
    assert peak < 100 * MB


def test_notebook_cells_share_one_padding_budget():
    table = "|" + "a|" * 1000 + "\n|" + "-|" * 1000 + "\n" + "|x|\n" * 1000
    cell = {"cell_type": "markdown", "metadata": {}, "source": table}
    nb = json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": [cell] * 100})
    # Padded cell by cell, a hundred tables of a million filler cells each.
    size, peak = convert_in_child("ipynb", nb)
    assert size < 20 * MB
    assert peak < 300 * MB


def body_widths(doc):
    table = next(b for b in doc["blocks"] if b["t"] == "Table")["c"]
    return [len(row[1]) for row in table[4][0][3]]


def test_padding_stops_at_the_budget_and_rows_keep_what_they_wrote():
    doc = json.loads(convert("gfm", "json", WIDE_PIPE))
    widths = body_widths(doc)
    # 32 MB of filler cells at 256 bytes each (131,072 cells), 3,999 per row.
    padded = (32 << 20) // 256 // 3999
    assert widths == [4000] * padded + [1] * (4000 - padded)
    # An ordinary table is padded as before, and cut to its columns.
    small = json.loads(convert("gfm", "json", "|a|b|c|\n|-|-|-|\n|1|\n|1|2|3|4|\n"))
    assert body_widths(small) == [3, 3]


def test_copies_past_the_budget_stay_literal_text():
    out = convert("markdown", "html", NOTE_BOMB)
    copies = out.count('class="footnote-ref"')
    assert 0 < copies < 4000
    assert out.count("[^n1]") == 4000 - copies
    out = convert("markdown", "html", REF_BOMB)
    links = out.count('href="/uuu')
    assert 0 < links < 5000
    assert out.count("[ab]") == 5000 - links


@pytest.mark.parametrize("note", ["[" + "w " * 50000 + "](u)", "`" + "c " * 50000 + "`", "*" + "e " * 50000 + "*",
                                  "$" + "m+" * 50000 + "m$"], ids=["link", "code", "emph", "math"])
def test_note_copies_count_the_text_of_every_inline_kind(note):
    # A 100 KB note referenced 100 times: the copy budget stops it well
    # before the 10 MB the copies would make.
    out = convert("markdown", "html", "x[^a] " * 100 + "\n\n[^a]: " + note + "\n")
    copies = out.count('class="footnote-ref"')
    assert 0 < copies < 100
    assert len(out) < 3 * MB


def test_ordinary_notes_and_references_are_copied_every_time():
    text = "x[^n] y[^n] z[^n] [a] [a]\n\n[^n]: " + "note " * 100 + "\n\n[a]: /" + "d" * 1000 + "\n"
    out = convert("markdown", "html", text)
    assert out.count('class="footnote-ref"') == 3
    assert out.count('href="/ddd') == 2


@pytest.mark.parametrize("fmt", ["gfm-raw_html", "commonmark-raw_html", "commonmark_x-raw_html",
                                 "markdown-raw_html"])
def test_raw_html_off_lets_no_markup_through(fmt):
    out = convert(fmt, "html", "<script>alert(1)</script>\n\nx <img src=x onerror=alert(1)>")
    assert "<script" not in out and "<img" not in out
    assert "&lt;script&gt;alert(1)&lt;/script&gt;" in out


@pytest.mark.parametrize("fmt", ["gfm", "commonmark", "commonmark_x"])
def test_raw_html_stays_on_by_default(fmt):
    out = convert(fmt, "html", "<div>\nb\n</div>\n\nx <img src=x>")
    assert "<div>\nb\n</div>" in out and '<img src=x>' in out


@pytest.mark.parametrize("writer", ["html", "html4", "revealjs"])
def test_note_reference_inside_link_text_is_no_nested_anchor(writer):
    html5lib = need_module("html5lib")
    out = convert("markdown", writer, "[a^[note]](u) and [b][^m]\n\n[^m]: other\n")
    parser = html5lib.HTMLParser(strict=True)
    parser.parseFragment(out)
    assert not parser.errors
    assert "note" in out and 'id="fnref1"' in out
    # Outside links, references stay anchors to their notes.
    assert 'href="#fn2"' in out or 'href="#/fn2"' in out


def test_div_attributes_decode_character_references():
    out = convert("markdown", "html", '<div title="a&amp;b" data-x="&lt;&#65;">\nx\n</div>')
    assert 'title="a&amp;b"' in out and 'data-x="&lt;A"' in out


@pytest.mark.parametrize("writer", ["html4", "html"])
def test_prefixed_attribute_keys_leave_xhtml_well_formed(writer):
    etree = need_module("lxml.etree")
    out = convert("markdown", writer, "[x]{a:b=1 xmlns=u c=2 xml:lang=en}\n", standalone=True)
    if writer == "html4":
        root = etree.fromstring(out.encode())  # namespace-aware XML parser
        span = root.find(".//{http://www.w3.org/1999/xhtml}span")
        assert span.get("c") == "2" and span.get("{http://www.w3.org/XML/1998/namespace}lang") == "en"
        assert "a:b" not in out and 'xmlns="u"' not in out
    else:
        assert 'data-a:b="1"' in out  # HTML5 has no namespaces to break


def test_mathjax_without_url_writes_no_script():
    out = convert("markdown", "html", "$x$", standalone=True, math_method="mathjax")
    assert "<script" not in out
    out = convert("markdown", "html", "$x$", standalone=True, math_method="mathjax", math_url="https://m/j.js")
    assert '<script defer="" src="https://m/j.js"' in out


def cell(*ws, rowspan=1, colspan=1):
    return [["", [], []], {"t": "AlignDefault"}, rowspan, colspan, [{"t": "Plain", "c": words(*ws)}] if ws else []]


def row(*cells):
    return [["", [], []], list(cells)]


def ragged_table():
    spec = [{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]
    head = [["", [], []], [row(cell("heading"))]]
    body = [["", [], []], 0, [row()], [row(cell("spanning", rowspan=3)), row(),
                                       row(cell("bee"), cell("cee"), cell("dee"), cell("eee")),
                                       row(cell("widest", colspan=9))]]
    foot = [["", [], []], [row(cell("footing"))]]
    return {"t": "Table", "c": [["", [], []], [None, []], [spec] * 3, head, [body], foot]}


OUTPUT_FORMATS = ("html html5 html4 json plain native latex commonmark markdown commonmark_x markdown_github "
                  "markdown_phpextra markdown_mmd markdown_strict gfm rst mediawiki typst dokuwiki jira asciidoc "
                  "man opml org beamer revealjs ipynb rtf epub epub3 epub2 docx odt").split()


@pytest.mark.parametrize("writer", OUTPUT_FORMATS)
def test_writers_take_rows_shorter_than_the_table(writer):
    doc = doc_json([para("x"), ragged_table()])
    try:
        out = convert("json", writer, doc)
    except RuntimeError as e:
        if "not enabled in this build" in str(e):
            pytest.skip(f"no {writer} writer in this build")
        raise
    if isinstance(out, bytes):
        assert out
        return
    # A writer that writes the table (some do not write tables yet) writes
    # the short rows too.
    assert ("heading" in out) == ("widest" in out) == ("bee" in out)
    if writer == "json":
        assert json.loads(out)["blocks"][1] == ragged_table()
    elif writer in ("html", "html5", "html4", "revealjs"):
        assert "widest" in out and out.count("<tr") == 7


def test_filler_cells_in_native_output_stay_bounded():
    # A header of 800 fields over 250 short rows: the filler cells (what the
    # padding allowance grants) printed as native text took about 600 bytes
    # of layout each; blank cells now share one.
    text = "\t" * 800 + "\n" + "x\ty\n" * 250
    size, peak = convert_in_child("tsv", text, "native")
    assert peak < 60 * MB


# One long cell over many short rows: a text table padded to its columns
# would write rows x length characters.
LONG_CELL_CSV = "a,b\n" + "x" * 20000 + ",y\n" + "1,2\n" * 20000


@pytest.mark.parametrize("writer, kept", [
    ("plain", None), ("markdown", "| 1"), ("markdown-pipe_tables", "<td>1</td>"),
    ("markdown-pipe_tables-multiline_tables-grid_tables", "<td>1</td>"), ("org", "| 1 | 2 |"),
])
def test_padding_of_wide_text_tables_stays_bounded(writer, kept):
    out = convert("csv", writer, LONG_CELL_CSV)
    assert len(out) < 16 * len(LONG_CELL_CSV)
    assert "x" * 20000 in out and out.count("2") >= 20000
    if kept:
        assert kept in out  # still a table, in a form without padding
    # A wide table of a few rows is still drawn padded.
    small = convert("csv", writer, "a,b\n" + "x" * 300 + ",y\n1,2\n")
    assert any("2" in line and len(line) > 300 for line in small.splitlines()), small
