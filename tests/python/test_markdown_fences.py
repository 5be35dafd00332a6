"""Code fences of the markdown dialects and CommonMark: code holding runs of
the fence character stays one code block, in the writer's own reader and in
cmark, at the top level and inside list items and quotes; and definition
lists written without a definition syntax."""
import json
import re
from html import escape
import subprocess

import pytest

import _velorin
from tools import need_program
from tree import LB, attr, bullets, code_block, deflist, doc, ordered, p, para, plain, quote, s

convert = _velorin.convert

# Lines that could close a fence of three: after blanks a tab may be a
# single column wide once a list or quote marker has taken the rest.
BODIES = ["a\n\t```\nb", "a\n  \t```\nb", "a\n   ```\nb", "a\n\t~~~\nb", "a\n  ~~~~\nb", "a ```` b\nb"]

CONTAINERS = {
    "top": lambda c: [c],
    "bullet": lambda c: [bullets([para(s("item")), c])],
    # "100. " leaves an odd indent: a tab after it is three columns wide.
    "ordered from 100": lambda c: [ordered(100, "Decimal", "Period", [para(s("item")), c])],
    "quote": lambda c: [quote(c)],
    "quote in item": lambda c: [bullets([quote(c)])],
    "item in quote in item": lambda c: [ordered(1, "Decimal", "Period", [quote(bullets([c]))])],
}

# Writers whose dialect fences code; the reader of the same name reads them.
WRITERS = ["commonmark", "gfm", "commonmark_x", "markdown", "markdown_phpextra", "markdown_mmd"]


def code_blocks(node, found):
    if isinstance(node, dict):
        if node.get("t") == "CodeBlock":
            found.append(node["c"])
        else:
            code_blocks(node.get("c"), found)
    elif isinstance(node, list):
        for x in node:
            code_blocks(x, found)
    return found


def blanks(text):
    # The readers turn a tab partly taken by a container into spaces.
    return re.sub(r"[ \t]+", " ", text)


def written(writer, cls):
    """(where, body, output) of every body in every container."""
    for body in BODIES:
        for where, wrap in CONTAINERS.items():
            yield where, body, convert("json", writer, doc(*wrap(code_block(body, attr("", [cls])))))


# Classes holding what the info reads as escapes or references.
CLASSES = ["py", "a`b", "a\\*", "a\\", "a&#65;", "a&amp;b", "a\\&b"]


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("cls", CLASSES)
def test_code_holding_fence_runs_stays_one_block(writer, cls):
    for where, body, text in written(writer, cls):
        back = code_blocks(json.loads(convert(writer, "json", text))["blocks"], [])
        assert len(back) == 1 and blanks(back[0][1]) == blanks(body), (where, text)
        # A dialect without tilde fences cannot keep an info text holding
        # a backtick: the code stays, its class goes.
        kept = [] if writer == "markdown_mmd" and "`" in cls else [cls]
        assert back[0][0][1] == kept, (where, text)


@pytest.mark.parametrize("writer", ["commonmark", "gfm", "commonmark_x"])
@pytest.mark.parametrize("cls", CLASSES)
def test_cmark_reads_one_code_block(writer, cls):
    cmark = need_program("cmark-gfm")
    for where, body, text in written(writer, cls):
        html = subprocess.run([cmark], input=text, capture_output=True, text=True, check=True).stdout
        assert html.count("<pre>") == 1 and re.search(r"\nb\n</code></pre>", html), (where, text)
        assert '<code class="language-%s">' % escape(cls) in html, (where, text)


# Only the info's first word is the language: every dialect keeps the first
# word of a class with white space in it, for its reader and for cmark.
@pytest.mark.parametrize("writer", WRITERS)
def test_first_word_of_a_class_is_the_language(writer):
    text = convert("json", writer, doc(code_block("x", attr("", ["a b"]))))
    assert code_blocks(json.loads(convert(writer, "json", text))["blocks"], [])[0][0][1] == ["a"], text
    if writer in ("commonmark", "gfm", "commonmark_x"):
        html = subprocess.run([need_program("cmark-gfm")], input=text, capture_output=True, text=True).stdout
        assert '<code class="language-a">' in html, text


# A term ends in a hard break and its first written definition follows it:
# an empty definition before, between or after them changes nothing.
DEFINITIONS = [
    ([[], [p("a")]], "t  \na"),
    ([[p("a")], [], [p("b")]], "t  \na\n\nb"),
    ([[p("a")], []], "t  \na"),
    ([[], []], "t  "),
    ([[para(s("a"), LB, s("b"))], [plain(s("c"))]], "t  \na\\\nb\n\nc"),
]


@pytest.mark.parametrize("writer", ["commonmark", "gfm", "markdown_strict"])
@pytest.mark.parametrize("defs,expected", DEFINITIONS,
                         ids=["empty first", "empty between", "empty last", "all empty", "breaks"])
def test_definition_lists_without_syntax(writer, defs, expected):
    if writer == "markdown_strict":
        expected = expected.replace("\\\n", "  \n")
    top = convert("json", writer, doc(deflist(([s("t")], defs)), p("after")))
    assert top == expected + "\n\nafter"
    # In a quote as well: no empty definition leaves a line of its own.
    quoted = convert("json", writer, doc(quote(deflist(([s("t")], defs)), p("after"))))
    assert ">\n>\n" not in quoted
    read = lambda text: json.loads(convert(writer, "json", text))["blocks"]
    assert read(quoted) == [quote(*read(top))]
