"""Markdown tables read into the document tree: pipe, simple, multiline and
grid tables, their column specs, sections and captions."""
import json
import re
import subprocess

import pytest

from _velorin import convert
from mdjson import inline_text
from tools import need_program

D, L, R, C = "AlignDefault", "AlignLeft", "AlignRight", "AlignCenter"


def blocks(fmt, text):
    return json.loads(convert(fmt, "json", text))["blocks"]


def cell_text(cell):
    """A cell as text: its blocks' inlines joined by " / "."""
    return " / ".join(inline_text(b["c"]) for b in cell[4])


def rows(rs):
    return [[cell_text(c) for c in r[1]] for r in rs]


def summary(block):
    """The parts of a Table block that tests compare."""
    assert block["t"] == "Table", block
    attr, caption, colspecs, head, bodies, foot = block["c"]
    widths = [None if w["t"] == "ColWidthDefault" else round(w["c"] * 72, 6) for _, w in colspecs]
    assert len(bodies) == 1
    cap = caption[1]
    return {
        "attr": attr,
        "caption": None if not cap else " / ".join(inline_text(b["c"]) for b in cap),
        "aligns": [a["t"] for a, _ in colspecs],
        "widths": widths,
        "head": rows(head[1]),
        "body": rows(bodies[0][3]),
        "foot": rows(foot[1]),
    }


def only_table(fmt, text):
    bs = blocks(fmt, text)
    assert [b["t"] for b in bs] == ["Table"], bs
    return summary(bs[0])


def kinds(fmt, text):
    return [b["t"] for b in blocks(fmt, text)]


# ------------------------------------------------------------------ pipe tables

PIPE = [
    # fmt, text, aligns, head, body
    ("gfm", "| a | b |\n|---|:-:|", [D, C], [["a", "b"]], []),
    ("markdown", "a | b\n--|--", [D, D], [["a", "b"]], []),
    ("commonmark_x", "a |\n--- |", [D], [["a"]], []),
    ("gfm", "|l|r|c|\n|:-|-:|:-:|\n|1|2|3|", [L, R, C], [["l", "r", "c"]], [["1", "2", "3"]]),
    ("gfm", "| a \\| b |\n|---|", [D], [["a | b"]], []),
    # short rows are padded, long ones cut; an empty cell has no blocks
    ("gfm", "|a|b|\n|-|-|\n|1|\n|1|2|3|", [D, D], [["a", "b"]], [["1", ""], ["1", "2"]]),
    # header cells all empty: the head still has its row
    ("gfm", "| |\n|--|\n| x |", [D], [[""]], [["x"]]),
    # a code span protects "|" only in the markdown family
    ("markdown", "| `a|b` | c |\n|---|---|", [D, D], [["`a|b`", "c"]], []),
    ("gfm", "| `a|b` | c |\n|---|---|---|", [D, D, D], [["`a", "b`", "c"]], []),
    # unclosed backtick run: the pipe after it still separates
    ("markdown", "| `a | b |\n|---|---|", [D, D], [["`a", "b"]], []),
    # a span closes only on a run of its own length
    ("markdown", "| ``a|`b`` | c |\n|---|---|", [D, D], [["`a|`b`", "c"]], []),
    # an unclosed run passes one backtick; the rest of it may still open a span
    ("markdown", "| ``a|` | b |\n|---|---|", [D, D], [["``a|`", "b"]], []),
]


@pytest.mark.parametrize("fmt,text,aligns,head,body", PIPE)
def test_pipe_table(fmt, text, aligns, head, body):
    t = only_table(fmt, text)
    assert (t["aligns"], t["head"], t["body"], t["foot"]) == (aligns, head, body, [])
    assert t["widths"] == [None] * len(aligns)
    assert t["caption"] is None and t["attr"] == ["", [], []]


@pytest.mark.parametrize("fmt,text", [
    ("gfm", "|\n|---|"),                    # one pipe, no content: no header row
    ("gfm", "a|b\n:|--"),                   # lone colon
    ("gfm", "a|b\n- -|--"),                 # inner space
    ("gfm", "|a|b|c|\n|--||--|"),           # empty delimiter cell
    ("gfm", "|a|b|c|\n|--|--|"),            # three header cells over two
    ("markdown", "| `a|b` | c |\n|---|---|---|"),
    ("commonmark", "| a | b |\n|---|---|"),  # no pipe_tables
])
def test_pipe_table_rejected(fmt, text):
    assert "Table" not in kinds(fmt, text)


# A delimiter row that is a lazy line, or indented four columns past its
# container, leaves the paragraph a paragraph; a body row so indented ends
# the table and starts indented code. (text, block tags in order)
GFM_DELIMITER_FORMS = [
    ("| a | b |\n   |---|---|\n", "table"),
    ("| a | b |\n    |---|---|\n", "p"),
    ("| a | b |\n\t|---|---|\n", "p"),
    ("| a | b |\n \t|---|---|\n", "p"),
    ("a | b\n    ---|---\n", "p"),
    ("| a | b |\n    |---|---|\n    |---|---|\n", "p"),
    ("p\n| a | b |\n    |---|---|\n", "p"),
    ("p\n| a | b |\n|---|---|\n", "p table"),
    ("| a | b |\n|---|---|\n    | c | d |\n", "table pre"),
    ("| a | b |\n|---|---|\n| c | d |\n    | e | f |\n", "table pre"),
    ("> | a | b |\n>    |---|---|\n", "blockquote table"),
    ("> | a | b |\n>     |---|---|\n", "blockquote p"),
    ("> | a | b |\n>\t|---|---|\n", "blockquote table"),
    ("> | a | b |\n   |---|---|\n", "blockquote p"),
    ("- | a | b |\n     |---|---|\n", "ul li table"),
    ("- | a | b |\n      |---|---|\n", "ul li"),
    ("- | a | b |\n|---|---|\n", "ul li"),
    ("1. x\n\n   | a | b |\n       |---|---|\n", "ol li p p"),
    # lazy lines after a paragraph of two lines; a table after them
    ("> a\n> b\nc\n> | x |\n> |---|\n", "blockquote p table"),
    ("> a\n> b\nc\n| x |\n|---|\n", "blockquote p"),
    ("> | a |\n> |---|\nc\n", "blockquote table p"),
    ("- a\n  b\nc\n  | x |\n  |---|\n  | y |\n", "ul li table"),
    # a table is no paragraph: a rule or a dash after it underlines nothing
    ("| a |\n|---|\n| b |\n---\n", "table hr"),
    ("a | b\n--|--\nc | d\n---\n", "table hr"),
    ("| c |\n|-|\n- \n", "table ul li"),
    ("| a |\n---\n", "h2"),
]


def block_tags(html):
    return " ".join(re.findall(r"<(table|p|pre|blockquote|ul|ol|li|hr|h2)[ />]", html))


@pytest.mark.parametrize("text,tags", GFM_DELIMITER_FORMS)
def test_gfm_delimiter_row_forms(text, tags):
    assert block_tags(convert("gfm", "html", text)) == tags


@pytest.mark.parametrize("text,tags", GFM_DELIMITER_FORMS)
def test_gfm_delimiter_row_forms_as_cmark_reads_them(text, tags):
    cmark = need_program("cmark-gfm")
    html = subprocess.run([cmark, "-e", "table"], input=text, capture_output=True, text=True, check=True).stdout
    assert block_tags(html) == tags


def test_pipe_table_rows_end_at_a_non_row():
    bs = blocks("gfm", "|a|b|\n|-|-|\n|1|2|\nplain text\n")
    assert [b["t"] for b in bs] == ["Table", "Para"]
    assert summary(bs[0])["body"] == [["1", "2"]]


def test_pipe_cells_are_parsed_inline():
    t = blocks("gfm", "| *x* | [l](/u) |\n|---|---|")[0]
    cells = t["c"][3][1][0][1]
    assert cells[0][4][0]["t"] == "Plain" and cells[0][4][0]["c"][0]["t"] == "Emph"
    assert cells[1][4][0]["c"][0]["t"] == "Link"
    # cells carry no alignment or span: the columns do
    assert all(c[1] == {"t": D} and c[2:4] == [1, 1] for c in cells)


# ------------------------------------------------------------------ grid tables

GRID = "+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+"


def test_grid_head_and_body():
    t = only_table("markdown", GRID)
    assert (t["head"], t["body"], t["foot"]) == ([["a", "b"]], [["c", "d"]], [])
    assert t["aligns"] == [D, D] and t["widths"] == [4, 4]


@pytest.mark.parametrize("text,aligns,head,body,foot", [
    # no "=" rule: all body
    ("+---+---+\n| a | b |\n+---+---+", [D, D], [], [["a", "b"]], []),
    # alignment from the "=" rule
    ("+----+----+----+\n| a  | b  | c  |\n+:===+===:+:==:+\n| d  | e  | f  |\n+----+----+----+",
     [L, R, C], [["a", "b", "c"]], [["d", "e", "f"]], []),
    # alignment from the top border when there is no "=" rule
    ("+:--+--:+\n| a | b |\n+---+---+", [L, R], [], [["a", "b"]], []),
    # the closing rule is the only "=" rule: every row is head
    ("+---+\n| a |\n+---+\n| b |\n+===+", [D], [["a"], ["b"]], [], []),
    # "=" after the first row, before the last row and as the closing rule
    ("+---+\n| h |\n+===+\n| b |\n+===+\n| f |\n+===+", [D], [["h"]], [["b"]], [["f"]]),
    # "=" after the first row and as the closing rule: the rest is foot
    ("+---+\n| h |\n+===+\n| x |\n+---+\n| y |\n+===+", [D], [["h"]], [], [["x"], ["y"]]),
    # two rules in a row give a row of empty cells
    ("+---+---+\n| a | b |\n+---+---+\n+---+---+", [D, D], [], [["a", "b"], ["", ""]], []),
    # multi-line cells; each line loses one leading space
    ("+-----+\n| one |\n| two |\n+-----+", [D], [], [["one\ntwo"]], []),
    # an indented table
    ("  +---+\n  | a |\n  +---+", [D], [], [["a"]], []),
])
def test_grid_sections(text, aligns, head, body, foot):
    t = only_table("markdown", text)
    assert (t["aligns"], t["head"], t["body"], t["foot"]) == (aligns, head, body, foot)


@pytest.mark.parametrize("text", [
    "+---+---+\n| a x b |\n+---+---+",       # no separator at a boundary
    "+---+---+\n| a |\n+---+---+",           # content line shorter than the border
    "+---+---+\n| a | b |\n+----+--+",       # rule with other "+" positions
    "+---+---+\n| a | b |\n+:--+---+\n| c | d |\n+---+---+",  # ":" in a plain row rule
    "+---+\n| a |\nx\n+---+",                 # a line of text inside
    "+---+\n| a |\n\n+---+",                   # an empty line inside
])
def test_grid_irregular_is_no_table(text):
    assert "Table" not in kinds("markdown", text)


def test_grid_cells_are_documents():
    text = ("+----------+---------+\n"
            "| one      | - x     |\n"
            "|          | - y     |\n"
            "| two      |         |\n"
            "+----------+---------+\n")
    t = blocks("markdown", text)[0]
    c1, c2 = t["c"][4][0][3][0][1]
    # a blank line inside the cell: paragraphs stay paragraphs
    assert [b["t"] for b in c1[4]] == ["Para", "Para"]
    assert [b["t"] for b in c2[4]] == ["BulletList"]
    t = blocks("markdown", "+-----+\n| one |\n+-----+")[0]
    assert [b["t"] for b in t["c"][4][0][3][0][1][0][4]] == ["Plain"]


def test_grid_cell_references_stay_local():
    text = "+------------+\n| [a]        |\n|            |\n| [a]: /cell |\n+------------+\n\n[a]"
    bs = blocks("markdown", text)
    cell = bs[0]["c"][4][0][3][0][1][0][4]
    assert cell[0]["c"][0]["t"] == "Link"
    assert bs[1]["t"] == "Para" and inline_text(bs[1]["c"]) == "[a]"


# --------------------------------------------------------- simple and multiline

def test_simple_table_alignments_from_header():
    text = "  Right     Left\n-------     ------\n     12     a\n    123     bb\n"
    t = only_table("markdown", text)
    assert t["aligns"] == [R, L] and t["widths"] == [None, None]
    assert t["head"] == [["Right", "Left"]] and t["body"] == [["12", "a"], ["123", "bb"]]


def test_simple_table_center_and_default():
    text = " Ctr   Default\n-----  ------\n a      b\n"
    assert only_table("markdown", text)["aligns"] == [C, D]


def test_headerless_simple_table():
    text = "-----  -----\n    a      b\n    c      d\n-----  -----\n"
    t = only_table("markdown", text)
    assert (t["head"], t["body"], t["aligns"]) == ([], [["a", "b"], ["c", "d"]], [R, R])


@pytest.mark.parametrize("text,want", [
    # no closing dash line: the top line is a rule, the rest a paragraph
    ("-----  -----\n  a      b\n", ["HorizontalRule", "Para"]),
    # a closing line but no row
    ("-----  -----\n-----  -----\n", ["HorizontalRule", "HorizontalRule"]),
    # a short unparsed table line stays text
    ("--\nfoo\n", ["Para", "Para"]),
    # a blank line right after the dash line: no simple table
    ("  a    b\n----  ----\n\n  1    2\n", ["Para", "HorizontalRule", "Para"]),
])
def test_text_table_fallbacks(text, want):
    assert kinds("markdown", text) == want


MULTI = "\n".join([
    "-" * 43,
    " Centered   Default      Right Left",
    "  Header    Aligned    Aligned Aligned",
    "----------- -------- --------- ------------",
    "   First    row" + " " * 11 + "12.0 Example of a",
    " " * 31 + "row.",
    "",
    "  Second    row" + " " * 12 + "5.0 Another.",
    "-" * 43,
    "",
])


def test_multiline_table():
    t = only_table("markdown", MULTI)
    assert t["head"] == [["Centered\nHeader", "Default\nAligned", "Right\nAligned", "Left\nAligned"]]
    assert t["body"] == [["First", "row", "12.0", "Example of a\nrow."],
                         ["Second", "row", "5.0", "Another."]]
    assert t["aligns"] == [C, L, R, L]
    # starts 0, 12, 21, 31; the last run is 12 long and 10 after the one
    # before it, so it gets max(13, 10)
    assert t["widths"] == [12, 9, 10, 13]


@pytest.mark.parametrize("last,widths", [("--------", [10, 10, 10]), ("-----", [10, 10, 6])])
def test_multiline_last_width(last, widths):
    top = "--------- --------- " + last
    text = top + "\na" + " " * 9 + "b" + " " * 9 + "c\n\nd\n" + top + "\n"
    t = only_table("markdown", text)
    assert t["widths"] == widths and t["head"] == []
    assert t["body"] == [["a", "b", "c"], ["d", "", ""]]


def test_multiline_single_run_over_72_characters():
    text = "-" * 100 + "\nx\n\ny\n" + "-" * 100 + "\n"
    t = only_table("markdown", text)
    assert t["widths"] == [101] and t["body"] == [["x"], ["y"]]


def test_text_tables_need_their_extensions():
    assert "Table" not in kinds("markdown-simple_tables", "  a    b\n----  ----\n  1    2\n")
    assert "Table" not in kinds("markdown-simple_tables-multiline_tables", MULTI)
    assert "Table" not in kinds("commonmark_x", "  a    b\n----  ----\n  1    2\n")


# ---------------------------------------------------------------------- captions

PIPE1 = "| a |\n|---|\n"


@pytest.mark.parametrize("fmt,text,caption,attr", [
    ("markdown", PIPE1 + "Table: Results {#tbl .wide}", "Results", ["tbl", ["wide"], []]),
    ("markdown", PIPE1 + "\nTable: Results {#tbl .wide}", "Results", ["tbl", ["wide"], []]),
    ("markdown-table_attributes", PIPE1 + "\nTable: Results {#tbl .wide}", "Results {#tbl .wide}", ["", [], []]),
    ("markdown", PIPE1 + "\ntable: x", "x", ["", [], []]),
    ("markdown", PIPE1 + "\n: x", "x", ["", [], []]),
    ("markdown", PIPE1 + "\nTable:x", "x", ["", [], []]),
    ("markdown", PIPE1 + "\nTable: a\nb", "a\nb", ["", [], []]),
    ("markdown", "Table: before\n\n" + PIPE1, "before", ["", [], []]),
    ("markdown", "+---+\n| a |\n+---+\n\nTable: grid", "grid", ["", [], []]),
    ("markdown", "  a    b\n----  ----\n  1    2\n\nTable: simple", "simple", ["", [], []]),
    # the first "{" whose block closes at the end holds the attributes
    ("markdown", PIPE1 + "\nTable: x {#a k={#b}", "x", ["a", [], [["k", "{#b"]]]),
    ("markdown", PIPE1 + "\nTable: a {b {#i}", "a {b", ["i", [], []]),
    # a caption that parses to nothing leaves the caption empty
    ("markdown", PIPE1 + "\nTable:", None, ["", [], []]),
])
def test_caption(fmt, text, caption, attr):
    t = only_table(fmt, text)
    assert (t["caption"], t["attr"]) == (caption, attr)


@pytest.mark.parametrize("fmt,text", [
    ("markdown", PIPE1 + "\nTABLE: x"),
    ("gfm", PIPE1 + "\nTable: x"),  # no table_captions
    ("markdown", "Table: alone"),
])
def test_no_caption(fmt, text):
    bs = blocks(fmt, text)
    assert bs[-1]["t"] == "Para"
    assert all(summary(b)["caption"] is None for b in bs if b["t"] == "Table")


def test_caption_between_two_tables_goes_to_the_first_free_one():
    bs = blocks("markdown", PIPE1 + "\nTable: one\n\n" + PIPE1 + "\nTable: two\n\n" + PIPE1)
    assert [summary(b)["caption"] for b in bs] == ["one", "two", None]
    bs = blocks("markdown", PIPE1 + "\nTable: one\n\nTable: two\n\n" + PIPE1)
    assert [summary(b)["caption"] for b in bs] == ["one", "two"]


def test_caption_in_nested_blocks():
    bs = blocks("markdown", "> | a |\n> |---|\n>\n> Table: quoted\n\n- | b |\n  |---|\n\n  : listed\n")
    assert bs[0]["t"] == "BlockQuote" and summary(bs[0]["c"][0])["caption"] == "quoted"
    assert bs[1]["t"] == "BulletList" and summary(bs[1]["c"][0][0])["caption"] == "listed"
