"""Hostile inputs whose output once grew far beyond their size: each keeps
its content and an output in proportion to its input."""
import json

import pytest

from _velorin import convert

MB = 1 << 20


def doc(fmt, text):
    out = convert(fmt, "json", text)
    return len(out), json.loads(out)["blocks"]


def test_csv_rows_past_the_filler_budget_hold_their_own_cells():
    # A 400,000-field header over short rows: rows once reserved the
    # header's width each, whatever the budget said.
    size, blocks = doc("csv", "," * 400_000 + "\n" + "a\n" * 100)
    table = blocks[0]["c"]
    widths = [len(r[1]) for r in table[4][0][3]]
    assert len(table[3][1][0][1]) == 400_001 and len(widths) == 100
    assert set(widths) == {1}
    assert size < 100 * MB


def test_rtf_columns_declared_alone_draw_on_the_filler_budget():
    # 1,500 tables, each declaring 1,000 columns and writing one cell.
    text = "{\\rtf1 " + ("\\trowd" + "\\cellx1" * 1000 + "\\intbl a\\cell\\row\\pard\\par ") * 1500 + "}"
    size, blocks = doc("rtf", text)
    assert len(blocks) == 1500 and all(b["t"] == "Table" for b in blocks)
    # Filler cells and columns no row writes: 16 bytes per input byte (at
    # least 32 MB) at 256 bytes a cell.
    allowance = max(32 << 20, 16 * len(text)) // 256
    assert sum(len(b["c"][2]) for b in blocks) <= 1500 + allowance < 1500 * 1000
    assert size < 20 * len(text)


@pytest.mark.parametrize("tag", ["sup", "del"])
def test_mediawiki_nested_elements_share_one_reparse_allowance(tag):
    n = 100_000
    text = f"<{tag}>" * n + "x" + f"</{tag}>" * n
    size, blocks = doc("mediawiki", text)
    # The outer levels are elements; past the allowance the rest is text.
    assert f"<{tag}>x</{tag}>" in json.dumps(blocks)
    assert size < 4 * len(text)


def test_mediawiki_unknown_open_tags_are_text():
    text = "<a " * 40_000 + ">"
    size, blocks = doc("mediawiki", text)
    assert blocks[0]["t"] == "Para" and size < 20 * len(text)


CONTAINERS = ("BlockQuote", "BulletList", "OrderedList", "DefinitionList", "Div", "Table")


def _depth(out):
    """How deep block containers nest in the document JSON `out`, read as
    text (the json module refuses such depths)."""
    best = depth = 0
    opened = []  # for each open object, whether it is a container
    i, n = 0, len(out)
    while i < n:
        c = out[i]
        if c == '"':
            i += 1
            while out[i] != '"':
                i += 2 if out[i] == "\\" else 1
        elif c == "{":
            kind = out[i + 6:out.find('"', i + 6)] if out.startswith('{"t":"', i) else ""
            opened.append(kind in CONTAINERS)
            if opened[-1]:
                depth += 1
                best = max(best, depth)
        elif c == "}":
            depth -= opened.pop()
        i += 1
    return best


@pytest.mark.parametrize("fmt,text", [
    ("html", "<table><tr><td>" * 60_000 + "x"),
    ("html", "<ul><li>" * 60_000 + "x"),
    ("html", "<div>" * 60_000 + "x" + "</div>" * 60_000 + "<p>after</p>"),
    ("man", ".IP a\n.RS\n" * 60_000 + "x\n.RE\n" * 60_000 + "after\n"),
    ("man", ".TP\nx\n" * 60_000 + "after\n"),
])
def test_deep_structures_stop_nesting_at_the_bound_and_keep_their_words(fmt, text):
    # Each level costs about a kilobyte in the tree and in every writer:
    # past 10,000 open levels, content stays in order at the depth reached.
    out = convert(fmt, "json", text)
    assert '"x"' in out and ("after" not in text or '"after"' in out)
    assert _depth(out) <= 10_001
    assert len(out) < 64 * len(text) + 64 * MB
