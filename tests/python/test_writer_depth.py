"""Writers on deeply nested trees: the output stays in proportion to the tree
(what a writer adds for nesting draws on one allowance per conversion) and
every word of the content is still there, in order."""
import re

import pytest

from _velorin import convert


def words_in_order(out, n):
    """Whether w0 ... w{n-1} each appear, in this order."""
    found = [int(m) for m in re.findall(r"w(\d+)", out)]
    return found == list(range(n))


def bounded(src_format, src, out):
    tree = len(convert(src_format, "json", src).encode())
    size = len(out.encode()) if isinstance(out, str) else len(out)
    return size <= 16 * tree + (1 << 20)


def nested(open_tag, n, close=""):
    return "".join(open_tag.format(i=i) for i in range(n)) + close * n


# Each case nests far enough that the indentation or marker text of the
# old writers ran to tens or hundreds of megabytes.
CASES = [
    ("man", "<dl><dt>t</dt><dd>w{i} ", 8000, "</dd></dl>"),
    ("typst", "<dl><dt>t</dt><dd>w{i} ", 8000, "</dd></dl>"),
    ("typst", "<ol><li>w{i} ", 10000, ""),
    ("typst", "<ul><li>w{i} ", 10000, ""),
    ("rst", "<ul><li>w{i} ", 30000, ""),
    ("rst", "<ol><li>w{i} ", 30000, ""),
    ("org", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    ("org", "<ul><li>w{i} ", 30000, ""),
    ("asciidoc", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    ("asciidoc", "<ul><li>w{i} ", 30000, ""),
    ("asciidoc", "<ol><li>w{i} ", 30000, ""),
    ("native", "<ul><li>w{i} ", 20000, ""),
    ("native", "<p>" + "<em>w{i} <strong>", 10000, ""),
]


@pytest.mark.parametrize("writer,open_tag,n,close", CASES, ids=lambda v: v if isinstance(v, str) and len(v) < 10 else None)
def test_deep_nesting_is_bounded_and_keeps_content(writer, open_tag, n, close):
    src = nested(open_tag, n, close)
    out = convert("html", writer, src)
    assert bounded("html", src, out)
    assert words_in_order(out, n)


def test_native_output_past_the_allowance_reads_back_the_same():
    # Lines whose indentation the allowance cannot pay start at column 0;
    # the native text still means the same tree.
    src = "<p>" + nested("<em>w{i} <strong>", 2400)
    native = convert("html", "native", src)
    assert re.search(r"\n(Str|,|\[|\])", native), "the allowance was not reached"
    assert convert("native", "json", native) == convert("html", "json", src)


def test_typst_list_indentation_stops_past_the_allowance():
    # The first levels keep their indentation; deeper items are written
    # without, so the text stays near the tree's size.
    out = convert("html", "typst", nested("<ul><li>w{i} ", 10000))
    lines = [line for line in out.split("\n") if line]
    assert lines[:3] == ["- w0", "  - w1", "    - w2"]
    assert max(len(line) for line in lines) < 3000
    assert "\n- w9999" in out


def test_asciidoc_markers_stop_growing_past_the_allowance():
    out = convert("html", "asciidoc", nested("<ul><li>w{i} ", 30000))
    assert out.startswith("* w0\n** w1\n*** w2\n")
    assert max(len(m) for m in re.findall(r"^\*+", out, re.M)) < 3000
    assert re.search(r"^\* w29999$", out, re.M)


def test_ordinary_nesting_is_unchanged():
    # Nothing near the allowance: full indentation at every level.
    src = nested("<ul><li>w{i} ", 40)
    assert convert("html", "typst", src).split("\n")[78] == "  " * 39 + "- w39"
    assert convert("html", "asciidoc", src).split("\n")[39] == "*" * 40 + " w39"
