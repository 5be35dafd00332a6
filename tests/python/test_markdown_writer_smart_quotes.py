"""Under smart punctuation the reader curls straight quotes: the markdown
writers keep a text's straight quotes straight, and still write its curly
quotes as the plain marks the reader curls back."""
import json

import pytest

import _velorin
from tree import SP, doc, para, s

convert = _velorin.convert

SMART = ["markdown", "commonmark_x", "gfm+smart", "markdown_strict+smart", "markdown_phpextra+smart",
         "markdown_mmd+smart", "markdown_github+smart"]


@pytest.mark.parametrize("fmt", SMART)
@pytest.mark.parametrize("words", [["it's"], ['"hi"'], ["'a'", "b"], ['5"', "tall"], ["rock'n'roll", '"x']])
def test_straight_quotes_read_back_straight(fmt, words):
    inlines = [s(words[0])]
    for w in words[1:]:
        inlines += [SP, s(w)]
    out = convert("json", fmt, doc(para(*inlines)))
    assert json.loads(convert(fmt, "json", out))["blocks"][0]["c"] == inlines, out


@pytest.mark.parametrize("fmt", SMART)
def test_curly_quotes_stay_plain_marks(fmt):
    out = convert("json", fmt, doc(para(s("it\u2019s"), SP, s("\u201chi\u201d"))))
    assert out == "it's \"hi\""
    assert convert(fmt, "plain", out) == "it\u2019s \u201chi\u201d"
