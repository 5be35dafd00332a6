"""Grid, simple, CSV and list tables, the table directive and the include
directive of the reStructuredText reader, read through
convert("rst", "json", text)."""

import json
import os
import time

import pytest

import _velorin
from mdjson import blocks


def doc(text):
    return json.loads(_velorin.convert("rst", "json", text))["blocks"]


def read(text):
    return blocks(doc(text))


def shape(text):
    """(column widths, head rows, body rows) of the first table, each row as
    its cells' (row span, column span)."""
    table = next(b for b in doc(text) if b["t"] == "Table")
    _, _, colspecs, head, bodies, _ = table["c"]
    widths = [None if s[1]["t"] == "ColWidthDefault" else s[1]["c"] for s in colspecs]
    spans = lambda rows: [[(c[2], c[3]) for c in r[1]] for r in rows]
    return widths, spans(head[1]), spans([r for b in bodies for r in b[3]])


CASES = [
    # Grid tables: a head above an "=" border, blocks in cells.
    ("+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+\n",
     '[Table(Default,Default) head [[[Plain "a"], [Plain "b"]]] body [[[Plain "c"], [Plain "d"]]] foot []]'),
    ("+---+---+\n| a | b |\n+---+---+\n| c | d |\n+---+---+\n",
     '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "b"]], [[Plain "c"], [Plain "d"]]] foot []]'),
    ("+===+\n| a |\n+---+\n", '[Table(Default) head [] body [[[Plain "a"]]] foot []]'),
    ("+----+\n+----+\n+----+\n", "[Table(Default) head [] body [[[]], [[]]] foot []]"),
    ("+----------+\n| para one |\n|          |\n| para two |\n+----------+\n",
     '[Table(Default) head [] body [[[Para "para one", Para "para two"]]] foot []]'),
    ("+--------+\n| term   |\n|   def  |\n+--------+\n",
     '[Table(Default) head [] body [[[DefinitionList ["term": [[Para "def"]]]]]] foot []]'),
    # The table ends at its lowest border: a line block right under it is
    # read on its own.
    ("+---+\n| a |\n+---+\n| b\n", '[Table(Default) head [] body [[[Plain "a"]]] foot [], LineBlock ["b"]]'),
    # Malformed drawings stay text: a hole, an open border, and text to the
    # right of the table that no cell would hold.
    ("+--+\n|a |\n+--+--+\n|  b  |\n+-----+\n", None),
    ("+---+\n| a |\n+---\n", '[Para "+---+\\n| a |\\n+---"]'),
    ("+---+---+\n| a | b |\n+---+\n| c |\n+---+---+\n", '[Para "+---+---+\\n| a | b |\\n+---+\\n| c |\\n+---+---+"]'),
    # Simple tables: head, continuation lines, framing.
    ("=====  =====\nA      B\n=====  =====\n1      2\n3      4\n=====  =====\n",
     '[Table(Default,Default) head [[[Plain "A"], [Plain "B"]]] body [[[Plain "1"], [Plain "2"]], '
     '[[Plain "3"], [Plain "4"]]] foot []]'),
    ("=====  =====\n1      2\n3      4\n=====  =====\n",
     '[Table(Default,Default) head [] body [[[Plain "1"], [Plain "2"]], [[Plain "3"], [Plain "4"]]] foot []]'),
    ("=====  =====\nx      first\n       second\n=====  =====\n",
     '[Table(Default,Default) head [] body [[[Plain "x"], [Plain "first\\nsecond"]]] foot []]'),
    ("=====  =====\nA      B long text\n=====  =====\n",
     '[Table(Default,Default) head [] body [[[Plain "A"], [Plain "B long text"]]] foot []]'),
    ("=====\na\nb\n=====\n", '[Table(Default) head [] body [[[Plain "a"]], [[Plain "b"]]] foot []]'),
    # A span line before any row is ignored; a third border followed by
    # text is a body line.
    ("=====  =====\n-----\nA      B\n=====  =====\n",
     '[Table(Default,Default) head [] body [[[Plain "A"], [Plain "B"]]] foot []]'),
    ("===  ===\nA    B\n===  ===\nb1   b2\n===  ===\nb3   b4\n===  ===\n",
     '[Table(Default,Default) head [[[Plain "A"], [Plain "B"]]] body [[[Plain "b1"], [Plain "b2"]], '
     '[[Plain "==="], [Plain "==="]], [[Plain "b3"], [Plain "b4"]]] foot []]'),
    ("=====  =====\na      b\n\nc      d\n", '[Para "===== =====\\na b", Para "c d"]'),
    ("=====  =====\n\nA      B\n=====  =====\n\nafter\n",
     '[Table(Default,Default) head [] body [[[Plain "A"], [Plain "B"]]] foot [], Para "after"]'),
    # CSV tables.
    (".. csv-table::\n\n   a, b, c\n   1, 2\n",
     '[Table(Default,Default,Default) head [] body [[[Plain "a"], [Plain "b"], [Plain "c"]], '
     '[[Plain "1"], [Plain "2"], []]] foot []]'),
    ('.. csv-table::\n\n   "x,y""z", 2\n   " sp ", "q" junk, r\n',
     '[Table(Default,Default,Default) head [] body [[[Plain "x,y"z"], [Plain "2"], []], '
     '[[Plain "sp"], [Plain "q junk"], [Plain "r"]]] foot []]'),
    (".. csv-table::\n\n   a\n\n   b\n", '[Table(Default) head [] body [[[Plain "a"]], [[Plain "b"]]] foot []]'),
    (".. csv-table::\n\n   ,\n   x\n", '[Table(Default,Default) head [] body [[[], []], [[Plain "x"], []]] foot []]'),
    (".. csv-table::\n\n   x\n   ,\n", '[Table(Default) head [] body [[[Plain "x"]]] foot []]'),
    (".. csv-table::\n   :header-rows: 1\n   :header: h1, h2\n\n   a, b\n   c, d\n",
     '[Table(Default,Default) head [[[Plain "h1"], [Plain "h2"]], [[Plain "a"], [Plain "b"]]] '
     'body [[[Plain "c"], [Plain "d"]]] foot []]'),
    (".. csv-table::\n   :header-rows: 5\n\n   a, b\n",
     '[Table(Default,Default) head [[[Plain "a"], [Plain "b"]]] body [] foot []]'),
    (".. csv-table:: The *title*\n\n   a\n", '[Table(Default) cap [Plain "The <Emph title>"] head [] body [[[Plain "a"]]] foot []]'),
    (".. csv-table::\n   :delim: ;\n   :quote: '\n\n   'a;b', c\n",
     "[Table(Default,Default) head [] body [[[Plain \"'a;b'\"], [Plain \"c\"]]] foot []]"),
    ('.. csv-table::\n\n   "unclosed, x\n   y\n', '[Table(Default) head [] body [[[Plain "unclosed, x\\ny"]]] foot []]'),
    (".. csv-table::\n", "[]"),
    # List tables: short rows padded, other blocks dropped.
    (".. list-table::\n\n   * - a\n     - b\n   * - c\n     - d\n     - e\n",
     '[Table(Default,Default,Default) head [] body [[[Plain "a"], [Plain "b"], []], '
     '[[Plain "c"], [Plain "d"], [Plain "e"]]] foot []]'),
    (".. list-table::\n   :header-rows: 1\n\n   Intro.\n\n   * - a\n\n       two\n     - b\n   * - c\n   * d\n",
     '[Table(Default,Default) head [[[Para "a", Para "two"], [Plain "b"]]] body [[[Plain "c"], []], [[], []]] foot []]'),
    (".. list-table::\n", "[]"),
    # The table directive captions its first table only.
    (".. table:: Cap\n\n   Para.\n\n   +---+\n   | a |\n   +---+\n\n   +---+\n   | b |\n   +---+\n",
     '[Para "Para.", Table(Default) cap [Plain "Cap"] head [] body [[[Plain "a"]]] foot [], '
     'Table(Default) head [] body [[[Plain "b"]]] foot []]'),
    (".. table:: Lost\n\n   Para.\n", '[Para "Para."]'),
    (".. table::   \n\n   ==  ==\n   a   b\n   ==  ==\n", '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "b"]]] foot []]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_tables(text, expected):
    got = read(text)
    if expected is None:
        assert not got.startswith("[Table")
    else:
        assert got == expected


def test_spans_and_widths():
    # Grid widths are the drawn widths over max(total, 72).
    assert shape("+---+---+\n| a | b |\n+===+===+\n| c | d |\n+---+---+\n") == (
        [4 / 72, 4 / 72], [[(1, 1), (1, 1)]], [[(1, 1), (1, 1)]])
    assert shape("+" + "-" * 99 + "+" + "-" * 98 + "+\n|" + " " * 99 + "|" + " " * 98 + "|\n+" + "-" * 99 + "+"
                 + "-" * 98 + "+\n")[0] == [100 / 197, 99 / 197]
    # A cell over two columns, a cell over two rows.
    assert shape("+-------+---+\n| a     | b |\n+---+---+---+\n| c | d | e |\n+---+---+---+\n")[2] == [
        [(1, 2), (1, 1)], [(1, 1), (1, 1), (1, 1)]]
    assert shape("+---+---+\n| a | b |\n+---+   +\n| c |   |\n+---+---+\n")[2] == [[(1, 1), (2, 1)], [(1, 1)]]
    # A span line joins the columns its dashes bridge.
    assert shape("=====  =====  =====\nA      B      C\n------------  -----\nD      E      F\n=====  =====  =====\n") == (
        [None, None, None], [], [[(1, 2), (1, 1)], [(1, 1), (1, 1), (1, 1)]])
    # CSV widths apply only when their count matches the columns.
    assert shape(".. csv-table::\n   :widths: 1 2 1\n\n   a, b, c\n")[0] == [0.25, 0.5, 0.25]
    assert shape(".. csv-table::\n   :widths: 1 1\n\n   a, b, c\n")[0] == [None] * 3
    assert shape(".. list-table::\n   :widths: auto\n\n   * - a\n")[0] == [None]


def test_embedded_uri_broken_over_lines():
    # The line breaks inside the URI are no part of it.
    out = doc("See `the guide <https://docs.example.com/developerguide/\ndocument-db.html\n>`_.\n")
    link = out[0]["c"][2]
    assert link["t"] == "Link" and link["c"][2][0] == "https://docs.example.com/developerguide/document-db.html"


@pytest.mark.parametrize("rows, cells", [
    ('"Gannet" Ripple, 1.99', ["Gannet Ripple", "1.99"]),
    ('"a\\"b", c', ['ab"', "c"]),
    ('"x" "y" z, "q"', ['x "y" z', "q"]),
])
def test_csv_text_after_closing_quote_kept(rows, cells):
    # Words written after a field's closing quote stay in the field (docutils
    # rejects such a table and shows its source whole); none is lost.
    out = doc(".. csv-table::\n\n   " + rows + "\n")[0]["c"][4][0][3][0][1]
    assert [" ".join("".join(t["c"] if t["t"] == "Str" else " " for b in c[4] for t in b["c"]).split())
            for c in out] == cells


def test_tables_bound_made_up_cells():
    # A wide row and many one-field rows: filler cells stay in proportion to
    # the input, the written cells are kept.
    text = ".. csv-table::\n\n   " + ",".join("x" * 3000) + "\n" + "   y\n" * 2000
    table = doc(text)[0]["c"]
    rows = table[4][0][3]
    assert len(rows) == 2001 and len(rows[0][1]) == 3000
    assert sum(len(r[1]) for r in rows) <= 3000 + 2000 + 1_000_000


# ---- include


def test_include(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "part.rst").write_text("Part title\n----------\n\nFrom the part.\n")
    (tmp_path / "latin1.rst").write_bytes("caf\xe9\n".encode("latin-1"))
    (tmp_path / "sub").mkdir()
    # Included text is read on its own: its titles start at level 1, its
    # references and substitutions stay inside it.
    got = read("Main\n====\n\n.. include:: part.rst\n\n.. include::   part.rst   \n")
    assert got == ('[Header 1{#main} "Main", Header 1{#part-title} "Part title", Para "From the part.", '
                   'Header 1{#part-title} "Part title", Para "From the part."]')
    # Nothing for a missing file, a directory, text that is not UTF-8, a
    # device or a FIFO (without blocking).
    os.mkfifo(tmp_path / "fifo")
    for path in ("missing.rst", "sub", "latin1.rst", "/dev/zero", "/dev/null", "fifo", str(tmp_path / "fifo")):
        start = time.monotonic()
        assert read(f"a\n\n.. include:: {path}\n\nb\n") == '[Para "a", Para "b"]', path
        assert time.monotonic() - start < 5, path


def test_include_cycles(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "self.rst").write_text("x\n\n.. include:: self.rst\n")
    assert read(".. include:: self.rst\n") == "[" + ", ".join(['Para "x"'] * 64) + "]"
    # Including itself twice would double at every level: the number of
    # files read in one conversion is bounded.
    (tmp_path / "twice.rst").write_text("y\n\n.. include:: twice.rst\n\n.. include:: twice.rst\n")
    start = time.monotonic()
    blocks_read = doc(".. include:: twice.rst\n")
    assert time.monotonic() - start < 30
    assert 64 <= len(blocks_read) <= 1000
