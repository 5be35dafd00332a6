"""Raw HTML blocks in CommonMark output: blocks that only an end marker
closes (script, style, pre, comments, processing instructions, declarations,
CDATA) keep their blank lines, since a character reference there would reach
the script or comment undecoded; other HTML blocks get "&#10;" for each blank
line so they stay one block."""
import json
import subprocess

import pytest

import _velorin
from tools import need_program
from tree import bullets, doc, p, quote, raw_block

convert = _velorin.convert

KEPT = [
    "<script>\nvar a = 1;\n\nvar b = 2;\n</script>",
    "<SCRIPT type=\"module\">\nlet x;\n\n\nlet y;\n</SCRIPT>",
    "<style>\np { color: red }\n\nem { color: blue }\n</style>",
    "<pre>\nline one\n\nline three\n</pre>",
    "<!-- a note\n\nspanning a blank line -->",
    "<?php\necho 1;\n\necho 2;\n?>",
    "<!DOCTYPE html\n\n>",
    "<![CDATA[\na < b\n\nc\n]]>",
    "  <script>\nf();\n\ng();\n</script>",
    "<!-- c -->\n<script>\nf();\n\ng();\n</script>",
]


def written(fmt, text):
    return convert("json", fmt, doc(p("before"), raw_block("html", text), p("after")))


# The markdown-family writers (gfm among them) write raw HTML as it is; the
# CommonMark writer collapses it: both must leave these blocks intact.
@pytest.mark.parametrize("fmt", ["commonmark", "gfm"])
@pytest.mark.parametrize("text", KEPT)
def test_marker_closed_block_keeps_blank_lines(fmt, text):
    md = written(fmt, text)
    assert "&#10;" not in md
    assert "\n" + text + "\n" in md
    blocks = json.loads(convert(fmt, "json", md))["blocks"]
    # A comment followed by a script on the next line reads as two blocks.
    raws = [b["c"][1].rstrip("\n") for b in blocks if b["t"] == "RawBlock"]
    assert "\n".join(raws) == text
    assert [b["t"] for b in blocks if b["t"] != "RawBlock"] == ["Para", "Para"]


@pytest.mark.parametrize("fmt", ["commonmark", "gfm"])
@pytest.mark.parametrize("text", KEPT)
def test_cmark_reads_marker_closed_block_whole(fmt, text):
    cmark = need_program("cmark-gfm")
    html = subprocess.run([cmark, "--unsafe"], input=written(fmt, text).encode(),
                          capture_output=True, check=True).stdout.decode()
    assert html == "<p>before</p>\n" + text + "\n<p>after</p>\n"


def trimmed(x):
    """The tree with the line feed that ends a read raw block dropped."""
    if isinstance(x, dict) and x.get("t") == "RawBlock":
        return {"t": "RawBlock", "c": [x["c"][0], x["c"][1].rstrip("\n")]}
    if isinstance(x, dict):
        return {k: trimmed(v) for k, v in x.items()}
    if isinstance(x, list):
        return [trimmed(v) for v in x]
    return x


SCRIPT = "<script>\nf();\n\ng();\n</script>"


# Inside a container the blank line gets the container's prefix or none; the
# block must still run on to its end marker.
@pytest.mark.parametrize("tree,html", [
    (doc(quote(raw_block("html", SCRIPT)), p("z")),
     "<blockquote>\n" + SCRIPT + "\n</blockquote>\n<p>z</p>\n"),
    (doc(bullets([raw_block("html", SCRIPT), p("x")], [p("y")])),
     "<ul>\n<li>\n" + SCRIPT + "\n<p>x</p>\n</li>\n<li>\n<p>y</p>\n</li>\n</ul>\n"),
])
def test_marker_closed_block_in_containers(tree, html):
    md = convert("json", "commonmark", tree)
    assert "&#10;" not in md
    back = json.loads(convert("commonmark", "json", md))["blocks"]
    assert trimmed(back) == json.loads(tree)["blocks"]
    cmark = need_program("cmark-gfm")
    assert subprocess.run([cmark, "--unsafe"], input=md.encode(), capture_output=True,
                          check=True).stdout.decode() == html


COLLAPSED = [
    # Blocks a blank line would end keep the reference.
    ("<div>\na\n\nb\n</div>", "<div>\na\n&#10;b\n</div>"),
    ("<script>x</script>\n\n<div>\n\n</div>", "<script>x</script>\n&#10;<div>\n&#10;</div>"),
    ("<script>\n\n</script>\n<div>\n\n</div>\n", "<script>\n\n</script>\n<div>\n&#10;</div>"),
    ("<scripts>\n\n</scripts>", "<scripts>\n&#10;</scripts>"),
    # A textarea decodes the reference, and older readers end it at a blank line.
    ("<TextArea>\na\n\nb\n</TextArea>", "<TextArea>\na\n&#10;b\n</TextArea>"),
    ("    <script>\n\n</script>", "    <script>\n&#10;</script>"),
    # Without its end marker the block runs to the end of the document, where
    # blank lines are still inside it.
    ("<script>\nf();\n\ng();\n", "<script>\nf();\n\ng();"),
    ("<!-- open\n\n", "<!-- open"),
]


@pytest.mark.parametrize("text,expected", COLLAPSED)
def test_raw_html_block_forms(text, expected):
    assert convert("json", "commonmark", doc(raw_block("html", text))) == expected
