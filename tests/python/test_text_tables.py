"""Tables written by the markdown and plain writers: pipe tables, simple,
multiline and grid tables, and the HTML fallback; checked by cmark, by
docutils' grid-table parser and by our own markdown reader."""
import json
import pathlib
import re
import subprocess

import pytest

from _velorin import convert
from tools import need_module, need_program
from tree import HR, LB, attr, bullets, cell, div, doc, note, p, para, plain, quote, row, s, table, ws

D, L, R = "AlignDefault", "AlignLeft", "AlignRight"


def out(fmt, *blocks, **kw):
    return convert("json", fmt, doc(*blocks), **kw).rstrip("\n")


def with_attr(t, a):
    t["c"][0] = a
    return t


def grid_example():
    """A head row over a row whose second cell holds two paragraphs."""
    return table([(D, None), (D, None)], head=[row("Name", "Notes")],
                 body=[row(cell(p("x")), cell(p("alpha beta"), p("gamma")))])


GRID_EXAMPLE = ("+------+------------+\n"
                "| Name | Notes      |\n"
                "+======+============+\n"
                "| x    | alpha beta |\n"
                "|      |            |\n"
                "|      | gamma      |\n"
                "+------+------------+")

MULTILINE_EXAMPLE = ("  " + "-" * 50 + "\n  Term           Meaning\n  -------------- " + "-" * 35 +
                     "\n  a              first letter\n\n  b              second letter\n  " + "-" * 50)

SIMPLE_EXAMPLE = "  Name      Qty\n  ------- -----\n  apple       3\n  fig        12"


@pytest.mark.parametrize("src,dst,text,kw,expected", [
    ("gfm", "gfm", "| a |\n|---|\n| b |\n", {}, "| a   |\n|-----|\n| b   |"),
    ("gfm", "gfm", "| a |\n|--:|\n| b |\n", {}, "|   a |\n|----:|\n|   b |"),
    ("gfm", "gfm", "| a |\n|:-:|\n| b |\n", {}, "|  a  |\n|:---:|\n|  b  |"),
    ("gfm", "markdown", "| Name | Qty |\n|:--|--:|\n| apple | 3 |\n| fig | 12 |\n", {}, SIMPLE_EXAMPLE),
    # Wider than the line: rows unpadded, four-character rule segments.
    ("gfm", "gfm", "| a | bbbbbbbb |\n|---|---|\n| c | d |\n", {"columns": 10},
     "| a | bbbbbbbb |\n|----|----|\n| c | d |"),
    # A pipe in text keeps its escape doubled, one in code gets one.
    ("gfm", "gfm", "| a \\| `b\\|c` |\n|---|\n", {}, "| a \\\\| `b\\|c` |\n|--------------|"),
    ("gfm", "commonmark", "| a |\n|---|\n| b |\n", {},
     "<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n</table>"),
])
def test_converted_tables(src, dst, text, kw, expected):
    assert convert(src, dst, text, **kw).rstrip("\n") == expected


def multiline_example():
    return table([(D, 0.2), (D, 0.5)], head=[row("Term", "Meaning")],
                 body=[row("a", "first letter"), row("b", "second letter")])


@pytest.mark.parametrize("fmt,blocks,expected", [
    ("markdown", [multiline_example()], MULTILINE_EXAMPLE),
    ("markdown", [grid_example()], GRID_EXAMPLE),
    ("plain", [grid_example()], GRID_EXAMPLE),
    # Without head rows: no header, alignment marks on the top rule.
    ("markdown", [table([(L, None), (R, None)], body=[row(cell(p("a"), p("b")), "c")])],
     "+:--+--:+\n| a | c |\n|   |   |\n| b |   |\n+---+---+"),
    # Foot rows force the grid form and close on "=" rules.
    ("markdown", [table([(D, None)], head=[row("h")], body=[row("b")], foot=[row("f")])],
     "+---+\n| h |\n+===+\n| b |\n+===+\n| f |\n+===+"),
    # Spans: a head cell over both columns, a body cell over two rows.
    ("markdown", [table([(D, None), (D, None)], head=[row(cell(plain(s("A")), cols=2))],
                        body=[row(cell(plain(s("X")), rows=2), "b"), row("d")])],
     "+-------+\n| A     |\n+===+===+\n| X | b |\n|   +---+\n|   | d |\n+---+---+"),
    # Captions: two spaces before ": " under the simple form, none under grid.
    ("plain", [table([(D, None)], body=[row("a")], caption=[plain(s("Cap"))])], "  ---\n  a\n  ---\n\n  : Cap"),
    ("plain", [with_attr(table([(D, None)], foot=[row("f")], caption=[plain(s("Cap"))]), attr("t"))],
     "+---+\n| f |\n+===+\n\n: Cap {#t}"),
    ("markdown", [with_attr(table([(D, None)], body=[row("a")], caption=[plain(s("Cap"))]), attr("t", ["c"]))],
     "  ---\n  a\n  ---\n\n  : Cap {#t .c}"),
    # The markdown simple cell keeps room for a trimmed leading space.
    ("markdown", [table([(D, None), (D, None)], head=[row(cell(plain(*([{"t": "Space"}] + ws("ab")))), "x")],
                        body=[row("c", "d")])],
     "  ab    x\n  ----- ---\n  c     d"),
    # Pipe dialect: caption as a paragraph below, with the attributes.
    ("gfm", [with_attr(table([(D, None)], head=[row("a")], body=[row("b")], caption=[plain(s("Cap"))]),
                       attr("t"))], "| a   |\n|-----|\n| b   |\n\nCap {#t}"),
    ("gfm", [table([(D, None)], body=[row("b")])], "|     |\n|-----|\n| b   |"),
    # Caption blocks without text give no caption: the hard break put
    # between them is not caption text.
    ("gfm", [with_attr(table([(D, None)], body=[row("b")], caption=[plain(), plain()]), attr("t"))],
     "|     |\n|-----|\n| b   |"),
    ("gfm", [table([], body=[row("b")])], "||\n||"),
    # A rule in a cell takes the column's width, not the width cells are
    # measured at.
    ("markdown", [table([(D, None)], body=[row(cell(HR, p("word")))])],
     "+------+\n| ---- |\n|      |\n| word |\n+------+"),
    ("plain", [table([(D, None)], body=[row(cell(HR))])], "+-----+\n| --- |\n+-----+"),
    ("markdown", [table([], body=[row("b")])], ""),
    ("plain", [table([], body=[row("b")])], ""),
])
def test_tree_tables(fmt, blocks, expected):
    assert out(fmt, *blocks) == expected


@pytest.mark.parametrize("fmt", ["gfm", "markdown_phpextra"])
@pytest.mark.parametrize("t", [
    table([(D, None)], body=[row(cell(p("one"), p("two")))]),
    table([(D, None), (D, None)], body=[row(cell(plain(s("x")), cols=2))]),
    table([(D, None)], body=[row(cell(plain(s("a"), LB, s("b"))))]),
    # Two head rows: a pipe table would keep only the first.
    table([(D, None)], head=[row("h1"), row("h2")], body=[row("b")]),
])
def test_pipe_dialects_fall_back_to_html_without_blank_lines(fmt, t):
    written = out(fmt, t)
    assert written.startswith("<table>") and written.endswith("</table>")
    assert "\n\n" not in written
    if "h2" in json.dumps(t):
        assert "h1" in written and "h2" in written


@pytest.mark.parametrize("fmt", ["markdown", "plain"])
def test_grid_cell_note_is_numbered_once(fmt):
    t = table([(D, None)], foot=[row(cell(para(s("x"), note(p("n")))))])
    written = out(fmt, t)
    marker = "[^1]" if fmt == "markdown" else "[1]"
    assert marker in written and "2]" not in written
    assert written.count("n") == 1


def nested(depth, inner):
    t = inner
    for _ in range(depth):
        t = table([(D, None), (D, None)], foot=[row(cell(t), "z")])
    return t


@pytest.mark.parametrize("fmt", ["markdown", "plain"])
def test_tables_in_cells_taken_as_measured_keep_rules_and_notes(fmt):
    # An inner table is drawn while the levels around it measure their cells
    # and taken as drawn: one holding a rule (drawn short while measuring)
    # is drawn again, and one holding a note records it once.
    ruled = out(fmt, nested(2, table([(D, None)], body=[row(cell(HR, p("wordy text")))])))
    assert "| ---------- |" in ruled
    noted = out(fmt, nested(3, table([(D, None)], body=[row(cell(para(s("x"), note(p("deep note")))))])))
    marker = "[^1]" if fmt == "markdown" else "[1]"
    assert noted.count(marker) == 2 and "2]" not in noted and noted.count("deep note") == 1


# A table in a grid cell is written once, into the table around it: where
# it starts a line of the cell under no prefix its lines are read from its
# own text, elsewhere (list items, quotes, divs, captions) it is copied in.
# Expected texts: tables_in_cells.json, one per writer and case.
def cells_cases():
    def inner(caption=()):
        return table([(D, None), (D, None)], body=[row("b", "c"), row("d", cell(p("e f")))], caption=caption)

    def outer(*blocks):
        return table([(D, None), (D, None)], body=[row(cell(*blocks), "z")])

    return {
        "alone": outer(inner()),
        "between": outer(p("a"), inner(), p("c")),
        "two": outer(inner(), inner()),
        "item": outer(bullets([inner()])),
        "quote": outer(quote(inner())),
        "div": outer(div(attr("d"), inner())),
        "caption": outer(inner(caption=[p("cap")])),
        "noted": outer(p("a"), table([(D, None)], body=[row(cell(para(s("x"), note(p("n")))))])),
        "deep": outer(outer(p("a"), outer(inner(), p("y")))),
    }


CELLS_EXPECTED = json.loads((pathlib.Path(__file__).parent / "data" / "tables_in_cells.json").read_text())


@pytest.mark.parametrize("fmt", ["rst", "markdown", "plain"])
@pytest.mark.parametrize("case", list(cells_cases()))
def test_tables_in_cells_wherever_they_stand(fmt, case):
    assert convert("json", fmt, doc(cells_cases()[case])) == CELLS_EXPECTED[f"{fmt} {case}"]


def test_seven_deep_tables_share_widths_evenly():
    leaf = table([(D, None), (D, None), (D, None)], foot=[row("a", "b", "c")])
    written = out("plain", nested(6, leaf), columns=200)
    # The innermost table, at depth 7, is not measured: its three columns
    # share its width evenly instead of fitting "a", "b" and "c".
    inner = [line for line in written.split("\n") if "| a " in line][0]
    cells = re.search(r"\| a +\| b +\| c +\|", inner).group(0)
    widths = [len(c) for c in cells.split("|")[1:-1]]
    assert widths[0] == widths[1] == widths[2] > 3
    shallow = out("plain", nested(1, leaf), columns=200)
    assert "| a | b | c |" in shallow


# ------------------------------------------------------------ consumers

PIPE_CORPUS = [
    "| a | b |\n|---|:-:|\n| 1 | 2 |\n| 3 | 4 |\n",
    "| Name | Qty |\n|:--|--:|\n| apple | 3 |\n| *fig* tree | `1\\|2` |\n",
    "| x |\n|---|\n| a \\| b |\n| [l](u) and **s** |\n",
    "| long header cell | y |\n|---|---|\n| z | very long content in this cell here |\n",
]


def test_cmark_reads_gfm_tables_back_to_the_same_cells():
    cmark = need_program("cmark-gfm")

    def html(text):
        res = subprocess.run([cmark, "-e", "table"], input=text.encode(), capture_output=True, check=True)
        return re.sub(r"\s+", " ", res.stdout.decode())

    for text in PIPE_CORPUS:
        for columns in (72, 20):
            written = convert("gfm", "gfm", text, columns=columns)
            assert "<table" in html(written)
            assert html(written) == html(text), (text, written)


def grid_cells(text):
    """docutils' view of a grid table: (spans and text lines) per cell."""
    tableparser = need_module("docutils.parsers.rst.tableparser")
    statemachine = need_module("docutils.statemachine")
    # Alignment colons are not part of docutils' grid syntax.
    lines = [line.replace(":", "=" if "=" in line else "-")
             if re.fullmatch(r"[-+|:= ]*[-=][-+|:= ]*", line) else line for line in text.split("\n")]
    colspecs, head, body = tableparser.GridTableParser().parse(statemachine.StringList(lines))

    def flat(rows):
        return [[None if c is None else (c[0], c[1], [x.strip() for x in c[3] if x.strip()]) for c in r] for r in rows]
    return flat(head), flat(body)


def test_docutils_reads_our_grid_tables():
    head, body = grid_cells(GRID_EXAMPLE)
    assert head == [[(0, 0, ["Name"]), (0, 0, ["Notes"])]]
    assert body == [[(0, 0, ["x"]), (0, 0, ["alpha beta", "gamma"])]]
    spans = out("markdown", table([(L, None), (R, None), (D, None)],
                                  head=[row(cell(plain(s("A")), cols=2), "h")],
                                  body=[row(cell(plain(s("X")), rows=2), "b", "c"), row("d", "e")]))
    head, body = grid_cells(spans)
    assert head == [[(0, 1, ["A"]), None, (0, 0, ["h"])]]
    assert body == [[(1, 0, ["X"]), (0, 0, ["b"]), (0, 0, ["c"])], [None, (0, 0, ["d"]), (0, 0, ["e"])]]


def cells_of(blocks):
    """Every table's cells as plain text, row by row."""
    found = []

    def text(x):
        if isinstance(x, dict):
            if x.get("t") == "Str":
                return x["c"]
            if x.get("t") in ("Space", "SoftBreak", "LineBreak"):
                return " "
            return text(x.get("c"))
        if isinstance(x, list):
            return "".join(text(e) for e in x)
        return ""

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Table":
                _, _, _, head, bodies, foot = x["c"]
                rows = head[1] + [r for b in bodies for r in b[2] + b[3]] + foot[1]
                found.append([[re.sub(r"\s+", " ", text(c[4])).strip() for c in r[1]] for r in rows])
            walk(x.get("c"))
        elif isinstance(x, list):
            for e in x:
                walk(e)
    walk(blocks)
    return found


@pytest.mark.parametrize("t", [
    table([(L, None), (R, None)], head=[row("Name", "Qty")], body=[row("apple", "3"), row("fig", "12")]),
    table([(D, None)], body=[row("a"), row("b")]),
    multiline_example(),
    table([(D, None), (D, None)], head=[row("h", "i")], body=[row(cell(plain(s("a"), LB, s("b"))), "c")]),
    table([(D, None), (D, None)], head=[row("Name", "Notes")],
          body=[row(cell(p("x")), cell(p("alpha beta"), p("gamma"))), row("y", "z")], foot=[row("f", "g")]),
])
def test_markdown_reader_reads_our_tables_back(t):
    written = out("markdown", t)
    back = json.loads(convert("markdown", "json", written))["blocks"]
    assert cells_of(back) == cells_of([t]), written
