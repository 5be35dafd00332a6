"""Tabs in markdown code and raw blocks: the columns a container's
indentation (a list item, a quote, a fence's own indent) takes from a tab
are spent, the columns it leaves of a split tab become spaces, and a tab
wholly after the indentation stays a tab in code blocks, code spans and raw
HTML and TeX. Checked against cmark-gfm, and as exact trees in every
dialect."""
import json
import subprocess
from html.parser import HTMLParser

import pytest

import _velorin
from mdjson import blocks
from tools import need_program

convert = _velorin.convert

DIALECTS = ["markdown", "gfm", "commonmark", "commonmark_x", "markdown_strict", "markdown_phpextra",
            "markdown_mmd", "markdown_github"]
MD_FAMILY = ["markdown", "markdown_strict", "markdown_phpextra", "markdown_mmd", "markdown_github"]
CM_FAMILY = ["gfm", "commonmark", "commonmark_x"]
FENCED = ["markdown", "gfm", "commonmark", "commonmark_x", "markdown_mmd", "markdown_github"]


class _Canon(HTMLParser):
    """HTML as a list of tags and texts, the way both sides may differ
    left out: attributes, white space between blocks, the line feed that
    ends a code block; outside code a run of white space is one space."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.code = [], 0

    def handle_starttag(self, tag, attrs):
        self.code += tag in ("code", "pre")
        self.out.append("<" + tag)

    def handle_endtag(self, tag):
        if tag in ("code", "pre"):
            self.code -= 1
            if self.out and self.out[-1].endswith('\n"'):
                self.out[-1] = self.out[-1][:-2] + '"'
        self.out.append("/" + tag)

    def handle_data(self, data):
        if not self.code:
            data = " ".join(data.split())
            if not data:
                return
        self.out.append('"' + data + '"')


def canonical(html):
    c = _Canon()
    c.feed(html)
    c.close()
    return c.out


# Tab stops every 4 columns: the cases of a tab split by a list item's or a
# quote's indentation, by a fence's indent, or left whole after it.
CMARK_CASES = [
    "\tfoo\tbaz\t\tbim\n",
    "  \tfoo\tbaz\t\tbim\n",
    "    a\ta\n    \u1f50\ta\n",
    "```\n\tx\n```\n",
    " ```\n\tx\n ```\n",
    "  - foo\n\n\tbar\n",
    "- foo\n\n\t\tbar\n",
    "-\t\tfoo\n",
    ">\t\tfoo\n",
    "    foo\n\tbar\n",
    " - foo\n   - bar\n\t - baz\n",
    "1. a\n\n   ```\n   \tx\n   ```\n",
    "- item\n\n  ```\n  \tx\n  ```\n",
    "- item\n\n  ```\n\tx\n  ```\n",
    "- item\n\n      \tx\n",
    "- a\n\n      x\ty\n",
    "1.\ta\n\n\t\tb\n",
    "> ```\n> \tx\n> ```\n",
    "> - a\n>\n>   ```\n>   \tx\n>   \t\ty\n>   ```\n",
    "- a\n  - b\n\n    ```\n    \tx\n\t  \ty\n    ```\n",
    "1. a\n\n   b\tc\n",
    "#\tFoo\n",
    "*\t*\t*\t\n",
    # Code spans: in a paragraph, a tight list, a quote, after a reference
    # definition, spanning lines.
    "`a\tb` and x `\tb\t` y\n",
    "- `a\tb`\n- c\n",
    "> `a\t\tb` and\n> `c\td`\n",
    "[x]: /u\n`a\tb`\n",
    "``\t`\t``\n",
    "- a\n\n  `x\ty` and `u\n  v\tw`\n",
    "`a\n\tb\tc`\n",
    "1.\t`a\tb`\n\n\tc `\t` d\n",
    # Continuation lines indented past a code block's four columns: their
    # indentation is no part of the paragraph.
    "`a\n    b`\n",
    "a\n\t\t`b\n\t\tc`\n",
    "- `a\n        b`\n",
    "p\n    a | b\n--|--\n",
    # Raw HTML blocks, in and out of containers.
    "<pre>\n\tx\ty\n</pre>\n",
    "> <pre>\n>\tx\n> </pre>\n",
    "- a\n\n  <pre>\n  \tb\n\t  c\n  </pre>\n",
    "<!--\n\tc\t-->\n\n<pre>a\tb</pre>\n",
]


@pytest.mark.parametrize("text", CMARK_CASES)
def test_tabs_read_as_cmark_reads_them(text):
    cmark = need_program("cmark-gfm")
    expected = subprocess.run([cmark, "--unsafe"], input=text, capture_output=True, text=True,
                              check=True).stdout
    assert canonical(convert("commonmark", "html", text)) == canonical(expected)


def read(dialect, text):
    return blocks(json.loads(convert(dialect, "json", text))["blocks"])


# (text, dialects, expected) for what cmark cannot check: the markdown
# family, and front matter read from a normalised copy of the input.
EXACT = [
    # Indented code in a list item of every dialect: the item and the code
    # take six columns, whole tabs or a split one.
    ("- a\n\n  \t  \tx\ty\n", DIALECTS, "[BulletList [[Para \"a\", CodeBlock '\\tx\\ty']]]"),
    ("- a\n\n\t\t  x\n", DIALECTS, "[BulletList [[Para \"a\", CodeBlock '    x']]]"),
    (">\t\tx\n", DIALECTS, "[BlockQuote [CodeBlock '  x']]"),
    ("- a\n\n  ```\n  \tx\n\t  y\n  ```\n", FENCED, "[BulletList [[Para \"a\", CodeBlock '\\tx\\n    y']]]"),
    ("~~~\n\t\tx\n~~~\n", ["markdown", "gfm", "commonmark", "commonmark_x", "markdown_github", "markdown_phpextra"],
      "[CodeBlock '\\t\\tx']"),
    # A fence indented by the two columns a quote leaves of a tab takes two
    # columns off its lines (cmark-gfm takes one: it counts the indent in
    # bytes there).
    (">\t```\n>\t\tx\n>\t```\n", FENCED, "[BlockQuote [CodeBlock '\\tx']]"),
    # Line ends of every kind, the tab kept.
    ("    a\tb\r\n    \tc\r    d\n", DIALECTS, "[CodeBlock 'a\\tb\\n\\tc\\nd']"),
    # Front matter that holds a tab or a carriage return: the metadata is
    # read from a normalised copy, the body keeps its tabs.
    ("---\ntitle: a\tb\n---\n\n\tx\ty\n", ["markdown", "gfm", "commonmark_x"], "[CodeBlock 'x\\ty']"),
    ("Title: a\r\n\tb\r\n\r\n\tx\ty\r\n", ["markdown_mmd"], "[CodeBlock 'x\\ty']"),
    ("% t\n\n- a\n\n\t\tx\ty\n", ["markdown"], "[BulletList [[Para \"a\", CodeBlock '  x\\ty']]]"),
    # Paragraph text: a tab is white space between words, as before.
    ("- a\tb\n\n  c\td\n", DIALECTS, '[BulletList [[Para "a b", Para "c d"]]]'),
    # Code spans: the markdown family trims all white space at their ends.
    ("`a\tb` x\t`\tc\t`\n", MD_FAMILY, '[Para "<Code a\tb> x <Code c>"]'),
    ("`a\tb` x\t`\tc\t`\n", CM_FAMILY, '[Para "<Code a\tb> x <Code \tc\t>"]'),
    ("[x]: /u\n\n- `a\tb`\n", DIALECTS, '[BulletList [[Plain "<Code a\tb>"]]]'),
    # A line's own indentation inside a span is kept as spaces in the
    # markdown family; CommonMark drops it with the line end.
    ("`a\n\tb\tc`\n", MD_FAMILY, '[Para "<Code a     b\tc>"]'),
    ("`a\n\tb\tc`\n", CM_FAMILY, '[Para "<Code a b\tc>"]'),
    # Raw HTML and TeX blocks, and the pieces of a line cut at their end.
    ("<pre>\n\tx\ty\n</pre>\n", MD_FAMILY, "[RawBlock html '<pre>\\n\\tx\\ty\\n</pre>']"),
    ("> <pre>\n>\tx\n> </pre>\n", MD_FAMILY, "[BlockQuote [RawBlock html '<pre>\\n  x\\n</pre>']]"),
    ("<div>a\tb</div>\tc\n", ["markdown_strict", "markdown_phpextra", "markdown_mmd", "markdown_github"],
     "[RawBlock html '<div>a\\tb</div>', Para \"c\"]"),
    ("\\begin{foo}\n\ta\tb\n\\end{foo}\n", ["markdown"], "[RawBlock tex '\\\\begin{foo}\\n\\ta\\tb\\n\\\\end{foo}']"),
    ("\\begin{x}\ta\\end{x} b\tc\n", ["markdown"], "[RawBlock tex '\\\\begin{x}\\ta\\\\end{x}', Para \"b c\"]"),
]


@pytest.mark.parametrize("text,dialects,expected", EXACT)
def test_tabs_exact(text, dialects, expected):
    assert {d: read(d, text) for d in dialects} == {d: expected for d in dialects}


def test_front_matter_metadata_unchanged_by_kept_tabs():
    meta = json.loads(convert("markdown_mmd", "json", "Title: a\r\n\tb\r\n\r\n\tx\ty\r\n"))["meta"]
    assert meta["title"]["c"] == [{"t": "Str", "c": "a"}, {"t": "SoftBreak"}, {"t": "Str", "c": "b"}]


@pytest.mark.parametrize("text", [
    "---\ntitle: a\n---\n\n\tx\ty\n",              # tab only after the block
    "---\r\ntitle: a\r\n---\r\n\r\n\tx\ty\r\n",   # carriage returns inside it
    "---\ntitle: a\n---\n\n\tx\ty\r\n",            # a carriage return after it
    "---\ntitle: \ta\n---\n\n\tx\ty\n",            # a tab inside it
])
def test_yaml_block_read_alike_whatever_follows(text):
    # A YAML block is read from the raw text when nothing in it needs
    # normalising, else from a normalised copy: the same either way.
    for dialect in ("markdown", "gfm", "commonmark_x"):
        doc = json.loads(convert(dialect, "json", text))
        assert doc["meta"]["title"]["c"] == [{"t": "Str", "c": "a"}], (dialect, text)
        assert read(dialect, text) == "[CodeBlock 'x\\ty']", (dialect, text)


def test_many_code_spans_keep_their_tabs():
    # The spans of one paragraph are mapped to its tabbed text in one walk.
    text = "x\t`a\tb` " * 5000 + "\n"
    para = json.loads(convert("commonmark", "json", text))["blocks"][0]["c"]
    codes = [i["c"][1] for i in para if i["t"] == "Code"]
    assert codes == ["a\tb"] * 5000


# Raw HTML, link titles and math across paragraph lines indented four
# columns or more: CommonMark reads them without that indentation, as
# cmark-gfm does for HTML and titles.
@pytest.mark.parametrize("text,want", [
    ('x <span\n     title="x">\n', '<span\ntitle="x">'),
    ('x\n    <b\n    c=1>\n', "<b\nc=1>"),
    ('[a](/u "t\n     u")\n', "t\nu"),
    ('[a]: /u "t\n\t u"\n\n[a]\n', "t\nu"),
    ('a\n    ![x\n    y](/u "t\n    v")\n', "t\nv"),
    ("a $b\n     c$\n", "b\nc"),
])
def test_continuation_indentation_left_out(text, want):
    for dialect in ("gfm", "commonmark_x"):
        assert json.dumps(want) in convert(dialect, "native", text)
