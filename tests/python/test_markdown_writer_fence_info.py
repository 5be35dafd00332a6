"""A code block's class in the fence line: each dialect writes what its
reader takes back as a fence with that language, and leaves out a class the
fence line cannot hold rather than lose the code block."""
import json

import pytest

import _velorin
from tree import attr, code_block, doc

convert = _velorin.convert

DIALECTS = ["markdown", "gfm", "commonmark_x", "markdown_github", "markdown_phpextra", "markdown_mmd",
            "markdown_phpextra+fenced_code_attributes", "markdown_strict+fenced_code_blocks"]


@pytest.mark.parametrize("fmt", DIALECTS)
@pytest.mark.parametrize("classes", [["a}b"], ["{a}", "y"], ["{"], ["x{"], ["py"], [".a"]])
def test_class_in_fence_line_reads_back(fmt, classes):
    block = code_block("c", attr("", classes))
    out = convert("json", fmt, doc(block))
    back = json.loads(convert(fmt, "json", out))["blocks"]
    assert [b["t"] for b in back] == ["CodeBlock"], out
    assert back[0]["c"][1] == "c"
    got = back[0]["c"][0][1]
    # Whatever class is written reads back as one the block had.
    assert set(got) <= set(classes), out
    if all(ch not in classes[0] for ch in "{}"):
        assert got[:1] == classes[:1], out
