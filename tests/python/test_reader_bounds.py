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


@pytest.mark.parametrize("tag", ["ref", "sup"])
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
