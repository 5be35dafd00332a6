"""Smart punctuation, TeX math in text and inline code in the html reader."""
import json

import pytest

from _velorin import convert

S = {"t": "Space"}


def Str(s):
    return {"t": "Str", "c": s}


def Q(kind, *c):
    return {"t": "Quoted", "c": [{"t": kind}, list(c)]}


def M(kind, tex):
    return {"t": "Math", "c": [{"t": kind}, tex]}


def Code(text, ident="", classes=()):
    return {"t": "Code", "c": [[ident, list(classes), []], text]}


def inlines(text, fmt):
    blocks = json.loads(convert(fmt, "json", text))["blocks"]
    if not blocks:
        return []
    assert len(blocks) == 1 and blocks[0]["t"] in ("Para", "Plain"), blocks
    return blocks[0]["c"]


SMART = "html+smart"
DOLLARS = "html+tex_math_dollars"

CASES = [
    ("<p>He said, \"hi\" to me</p>", SMART,
     [Str("He"), S, Str("said,"), S, Q("DoubleQuote", Str("hi")), S, Str("to"), S, Str("me")]),
    ("<p>rock 'n' roll</p>", SMART, [Str("rock"), S, Q("SingleQuote", Str("n")), S, Str("roll")]),
    ("<p>don't 'tis</p>", SMART, [Str("don’t"), S, Str("’tis")]),
    ("<p>'hello' world</p>", SMART, [Q("SingleQuote", Str("hello")), S, Str("world")]),
    ("<p>a--b a---b a----b wait... wait.. x....</p>", SMART,
     [Str("a–b"), S, Str("a—b"), S, Str("a—-b"), S, Str("wait…"), S, Str("wait.."), S, Str("x….")]),
    ("<p>(\"b\")</p>", SMART, [Str("(”b”)")]),
    ("<p>\" a \"b</p>", SMART, [Str("”"), S, Str("a"), S, Str("“b")]),
    # Quotations nest, single in double and double in single.
    ("<p>\"a 'b c' d\" '\"e\"'</p>", SMART,
     [Q("DoubleQuote", Str("a"), S, Q("SingleQuote", Str("b"), S, Str("c")), S, Str("d")), S,
      Q("SingleQuote", Q("DoubleQuote", Str("e")))]),
    # Quotation marks pair within one text node only.
    ("<p>\"a <b>b</b> c\"</p>", SMART, [Str("“a"), S, {"t": "Strong", "c": [Str("b")]}, S, Str("c”")]),
    ("<p>\"$x$\"</p>", SMART + "+tex_math_dollars", [Q("DoubleQuote", M("InlineMath", "x"))]),
    # Loose text outside a paragraph is read the same way.
    ("it's $x$", SMART + "+tex_math_dollars", [Str("it’s"), S, M("InlineMath", "x")]),
    ("<p>$x$ $ x$ $$a+b$$</p>", DOLLARS,
     [M("InlineMath", "x"), S, Str("$"), S, Str("x$"), S, M("DisplayMath", "a+b")]),
    ("<p>$x $ $5$1 $$x \"q\"--</p>", DOLLARS, [Str("$x"), S, Str("$"), S, Str("$5$1"), S, Str("$$x"), S, Str("\"q\"--")]),
    ("<p>$a\\$b$ $$$$</p>", DOLLARS, [M("InlineMath", "a\\$b"), S, M("DisplayMath", "")]),
    ("<p>\\\\(x\\\\) \\(y\\)</p>", "html+tex_math_double_backslash", [M("InlineMath", "x"), S, Str("\\(y\\)")]),
    ("<p>\\(y\\) \\[ z \\] \\(\\) \\(a\\\\)b\\)</p>", "html+tex_math_single_backslash",
     [M("InlineMath", "y"), S, M("DisplayMath", " z "), S, Str("\\(\\)"), S, M("InlineMath", "a\\\\)b")]),
    ("<p>$x$</p>", "html", [Str("$x$")]),
    ("<p>a\u000bb\u00a0c</p>", SMART, [Str("a\u000bb\u00a0c")]),
]

CODE = [
    ("<code>a <b>b</b> c</code>", "html", [Code("a "), {"t": "Strong", "c": [Code("b")]}, Code(" c")]),
    ("<samp class='out' id='s'>x</samp>", "html", [Code("x", "s", ["sample"])]),
    ("<var class=v>x</var>", SMART, [Code("x", "", ["variable"])]),
    ("<code></code>", "html", [Code("")]),
    ("<code></code>", SMART, []),
    ("<code>  a\n b </code>", "html", [Code(" a b ")]),
    ("<code>\"a\" -- b</code>", SMART, [Code("“a” – b")]),
    ("<code>'a' \"$x$\" it's \"</code>", SMART + "+tex_math_dollars", [Code("‘a’ “x” it’s ”")]),
    ("<code>x $y$  z</code>", DOLLARS, [Code("x "), M("InlineMath", "y"), Code(" z")]),
    ("<code>a<q>b</q></code>", "html", [Code("a"), Q("DoubleQuote", Str("b"))]),
    ("<code><a href='u'>f</a>()</code>", "html",
     [{"t": "Link", "c": [["", [], []], [Code("f")], ["u", ""]]}, Code("()")]),
]


@pytest.mark.parametrize("text,fmt,expected", CASES + CODE)
def test_text(text, fmt, expected):
    assert inlines(text, fmt) == expected


def test_long_runs_of_unmatched_openers_convert():
    # Each of these makes every quotation mark or delimiter look for a closer.
    fmt = "html+smart+tex_math_dollars+tex_math_single_backslash+tex_math_double_backslash"
    for piece in (" 'a", "\"", "$\\$", "\\(a", "\\\\(a"):
        out = inlines("<p>" + piece * 20000 + "</p>", fmt)
        assert out
