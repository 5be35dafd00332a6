"""Curly quotes, dashes and the ellipsis in ASCII, as each text writer spells them."""
import pytest

from _velorin import convert

# Marks beside others of the same encoding block (bullet, per mille,
# fraction slash) that no writer folds, and a mark as the last character.
SOURCE = "\u201cq\u201d \u2018s\u2019 a\u2013b\u2014c\u2026 \u2022\u2030\u2044 end\u2013"
KEPT = "\u2022\u2030\u2044"


@pytest.mark.parametrize("writer, expected", [
    ("rst+smart", f"\"q\" 's' a--b---c... {KEPT} end--"),
    ("rst", SOURCE),
    # Org reads dashes and the ellipsis back; quotes stay curly.
    ("org", f"\u201cq\u201d \u2018s\u2019 a--b---c... {KEPT} end--"),
    # Typst keeps the ellipsis.
    ("typst", f"\"q\" 's' a--b---c\u2026 {KEPT} end--"),
    ("typst-smart", SOURCE),
])
def test_marks_per_writer(writer, expected):
    assert convert("markdown-smart", writer, SOURCE) == expected


@pytest.mark.parametrize("writer, expected", [
    ("rst+smart", "\"a 'b'\""),
    ("rst", "\u201ca \u2018b\u2019\u201d"),
    ("org+smart", "\"a 'b'\""),
    ("org", "\u201ca \u2018b\u2019\u201d"),
    ("typst", "\"a 'b'\""),
    ("typst-smart", "\u201ca \u2018b\u2019\u201d"),
])
def test_quotations_per_writer(writer, expected):
    assert convert("markdown+smart", writer, "\"a 'b'\"") == expected
