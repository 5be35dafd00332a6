"""The CommonMark and plain-text writers, and the YAML title block of the
markdown writers: forms, escaping that reads back unchanged, cmark's view of
the output, and PyYAML's view of the metadata."""
import json
import re
import subprocess

import pytest

import _velorin
import test_markdown_blocks
import test_markdown_inlines
from tools import need_module, need_program
from tree import (HR, LB, SB, SP, attr, bullets, code_block, deflist, div, doc, figure, header,
                  image, link, math, note, ordered, p, para, plain, quote, raw_block, row, s,
                  span, table, wrap, ws)

convert = _velorin.convert


def out(fmt, *blocks, **kw):
    return convert("json", fmt, doc(*blocks), **kw)


def read(fmt, text):
    return json.loads(convert(fmt, "json", text))["blocks"]


def unwrapped(blocks):
    """The blocks with the soft breaks that filling makes read as spaces."""
    return json.loads(json.dumps(blocks).replace('{"t": "SoftBreak"}', '{"t": "Space"}'))


# ------------------------------------------------------------ CommonMark

CM_TEXT = [
    ("*_x_*", {"lossy": True}, "x"),
    ("aaaa 1. b", {"columns": 5}, "aaaa 1.\nb"),
    ("aaaa - b", {"columns": 5}, "aaaa -\nb"),
    ("aaaa === b", {"columns": 5}, "aaaa ===\nb"),
    ("aaaa 2. b", {"columns": 5}, "aaaa\n2. b"),
    ("1\\. x", {}, "1\\. x"),
    ("\\- x", {}, "\\- x"),
    ("\\---", {}, "\\---"),
    ("\\~~~ x", {}, "\\~~~ x"),
    ("\\# x", {}, "\\# x"),
    ("(1\\) x", {}, "\\(1\\) x"),
    ("1234567890. x", {}, "1234567890. x"),
    ("a\\\n1\\. b", {}, "a\\\n1\\. b"),
    ("snake_case _x_ \\_y", {}, "snake_case *x* \\_y"),
    ("&amp;copy; &foo; \\*", {}, "\\&copy; &foo; \\*"),
    ("!\\[a\\] [l](u)!", {}, "\\![a\\] [l](u)!"),
    ("\\![l](u)", {}, "\\![l](u)"),
    ("a\\b \\\\*", {}, "a\\b \\\\\\*"),
    ("- a\n\n```py\nx\n```\n", {}, "- a\n\n``` py\nx\n```"),
    ("~~~~ py\n```\n~~~~\n", {}, "```` py\n```\n````"),
    ("<div>\n\n*x*\n\n</div>\n", {}, "<div>\n\n*x*\n\n</div>"),
    ("Term\n: def\n", {"from": "markdown"}, "Term  \ndef"),
    ("$x*y$", {}, "$x\\*y$"),
    ("x^2^ H~2~O ~~s~~ [sc]{.smallcaps}", {"from": "markdown"},
     'x<sup>2</sup> H<sub>2</sub>O <s>s</s> <span class="smallcaps">sc</span>'),
    ('"q" \'r\'', {"from": "markdown"}, "\u201cq\u201d \u2018r\u2019"),
    ("[l](u){#i .c} ![i](p.png){width=50%}", {"from": "markdown"},
     '<a href="u" id="i" class="c">l</a>\n<img src="p.png" style="width:50.0%" alt="i" />'),
    ("<http://x.org> [http://x.org](http://x.org){.uri} [y](http://x.org){.uri}", {"from": "markdown"},
     '<http://x.org> <http://x.org> <a href="http://x.org" class="uri">y</a>'),
    ("a[^1]\n\n[^1]: x^[inner]\n", {"from": "markdown"}, "a[1]\n\n[1] x[2]\n\n[2] inner"),
    ("::: {#d .c}\nx\n:::\n", {"from": "markdown"}, '<div id="d" class="c">\n\nx\n\n</div>'),
    ("|a|b|\n|-|-|\n|1|2|\n", {"from": "gfm"},
     "<table>\n<thead>\n<tr>\n<th>a</th>\n<th>b</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n"
     "<td>2</td>\n</tr>\n</tbody>\n</table>"),
]


@pytest.mark.parametrize("text,kw,expected", CM_TEXT)
def test_commonmark_text_cases(text, kw, expected):
    kw = dict(kw)
    src = kw.pop("from", "commonmark")
    lossy = kw.pop("lossy", False)
    got = convert(src, "commonmark", text, **kw)
    assert got == expected
    # What is written reads back as what was read.
    if src == "commonmark" and not lossy:
        assert unwrapped(read("commonmark", got)) == unwrapped(read("commonmark", text))


CM_TREES = [
    ([header(0, [s("a")]), header(9, [s("b")]), header(2, [])], "# a\n\n###### b\n\n## "),
    ([code_block("x\n```\ny", attr("", ["py", "q"]))], "```` py\nx\n```\ny\n````"),
    ([code_block("x", attr("i"))], "```\nx\n```"),
    ([raw_block("HTML", "<b>"), raw_block("latex", "\\x"), raw_block("html", "<p>a</p>\n\nb\n")],
     "<p>a</p>\n&#10;b"),
    ([plain(s("a")), para(s("b")), para(s("c")), plain(s("d"))], "a\nb\n\nc\n\nd"),
    ([para(wrap("Emph", wrap("Emph", s("*")))), para(wrap("Emph"), s("x"))], "\\*\n\nx"),
    ([para(link([link([s("in")], "v", a=attr("", ["k"]))], "u", a=attr("o")))],
     '<a href="u" id="o"><span class="k">in</span></a>'),
    ([para(math("a *"), math(" x ", display=True))], "*a*\\*\n*x*"),
    ([para(math("\\frac{a}{*}"), math(" \\sqrt{x} ", display=True))], "$\\frac{a}{\\*}$\n$$ \\sqrt{x} $$"),
    ([bullets([plain(s("a"))]), bullets([plain(s("b"))]), ordered(1, "Decimal", "Period", [plain(s("c"))]),
      ordered(1, "Decimal", "Period", [plain(s("d"))]), code_block("e"), code_block("f", attr("", ["py"]))],
     "- a\n\n<!-- -->\n\n- b\n\n1.  c\n\n<!-- -->\n\n1.  d\n\n<!-- -->\n\n    e\n\n``` py\nf\n```"),
    ([bullets([HR, p("a")])], "- \n  " + "-" * 70 + "\n\n  a"),
    ([div(attr("d", [], [("title", "a b")]), p("x"))], '<div id="d" title="a b">\n\nx\n\n</div>'),
    ([deflist(([s("T"), LB, s("u")], [[p("d1")], [p("d2")]]), ([s("E")], []))],
     "T\\\nu  \nd1\n\nd2\n\nE  "),
    ([ordered(3, "LowerRoman", "TwoParens", [plain(s("a"))], [plain(s("b"))])], "3)  a\n4)  b"),
    ([quote(plain(s("1."), SP, s("x")))], "> 1\\. x"),
]


@pytest.mark.parametrize("blocks,expected", CM_TREES)
def test_commonmark_tree_cases(blocks, expected):
    assert out("commonmark", *blocks) == expected


def test_commonmark_wraps_html_as_units_and_rules_to_width():
    long_tag = link([s("text")], "http://example.org/" + "a" * 20, a=attr("i", ["c"], [("k", "v w")]))
    got = out("commonmark", para(*ws("one two three"), SP, long_tag), columns=30)
    assert got == ('one two three <a\nhref="http://example.org/aaaaaaaaaaaaaaaaaaaa"\nid="i" class="c"\n'
                   'data-k="v w">text</a>')
    assert out("commonmark", para(*ws("a " * 50)), wrap="none").count("\n") == 0
    assert out("commonmark", HR, wrap="none", columns=10) == "-" * 10
    assert out("commonmark", quote(HR), columns=10) == "> " + "-" * 8


# After a Plain only a line feed follows: what could join it is set apart.
@pytest.mark.parametrize("second,expected", [
    (code_block("code"), "a\n```\ncode\n```"),
    (HR, "a\n\n" + "-" * 72),
    (code_block("", attr()), "a\n```\n```"),
])
def test_commonmark_after_plain(second, expected):
    got = out("commonmark", plain(s("a")), second)
    assert got == expected
    assert read("commonmark", got) == [para(s("a")), second]
    # Inside a tight item fenced code keeps the item tight.
    if second != HR:
        tree = [bullets([plain(s("a")), second])]
        assert read("commonmark", out("commonmark", *tree)) == tree


# Words that would open a block at a line start keep their backslash or stay
# off the line start, so wrapping never changes what is read back.
@pytest.mark.parametrize("word", ["-", "+", "---", "==", "~~~", "~~~x", "1.", "1)", "#", ">", "*"])
def test_commonmark_line_starts_read_back(word):
    blocks = [para(s(word), SP, s("x")), para(s("aaaa"), SP, s(word), SP, s("x"))]
    for columns in (5, 72):
        written = out("commonmark", *blocks, columns=columns)
        assert unwrapped(read("commonmark", written)) == blocks, written
    # A space after a hard break (HTML's "<br>" and a line feed) is written
    # at the line start, where up to three spaces still open a block.
    for blank in (SP, SB):
        written = out("commonmark", para(s("a"), LB, blank, s(word), SP, s("x")))
        assert read("commonmark", written) == [para(s("a"), LB, s(word), SP, s("x"))], written


def html_view(cmark, text):
    """cmark's HTML of the text: white space outside <pre> collapsed, blank
    lines at the end of code (which the writer trims) and the "&#10;" that
    keeps a raw HTML block whole dropped."""
    html = subprocess.run([cmark, "--unsafe"], input=text.encode(), capture_output=True,
                          check=True).stdout.decode()
    html = html.replace("&#10;", "")
    html = re.sub(r"\n+</code></pre>", "\n</code></pre>", html)
    parts = re.split(r"(<pre[\s\S]*?</pre>)", html)
    return "".join(x if x.startswith("<pre") else re.sub(r"\s+", " ", x) for x in parts).strip()


def commonmark_inputs():
    for module in (test_markdown_blocks, test_markdown_inlines):
        for case in module.CASES:
            if case[0] == "commonmark":
                yield case[1]


# Inputs our reader reads differently from cmark (a reference defined twice
# with the second definition in a setext heading's paragraph).
READER_DIFFERS = {"[a]: /one\n\n[a]: /two\nTitle\n=====\n\n[a]"}


def test_cmark_renders_written_commonmark_as_the_input():
    cmark = need_program("cmark-gfm")
    failures = []
    for text in commonmark_inputs():
        if text in READER_DIFFERS:
            continue
        expected = html_view(cmark, text)
        for kw in ({}, {"columns": 30}):
            written = convert("commonmark", "commonmark", text, **kw)
            if html_view(cmark, written) != expected:
                failures.append((text[:60], kw))
    assert failures == []


def test_cmark_reads_every_construct_the_writer_makes():
    cmark = need_program("cmark-gfm")
    with open("tests/python/data/writer_sample.md", encoding="utf-8") as f:
        text = f.read()
    written = convert("markdown", "commonmark", text)
    html = subprocess.run([cmark, "--unsafe"], input=written.encode(), capture_output=True,
                          check=True).stdout.decode()
    # Every word of the text survives into cmark's rendering.
    words = set(re.findall(r"[A-Za-z]{4,}", convert("markdown", "plain", text)))
    assert words - set(re.findall(r"[A-Za-z]{4,}", re.sub(r"<[^>]*>", "", html))) <= {"slash"}


# The word whose "!" before a link is escaped is written like any other: its
# line feeds are spaces (a raw one would let "#" open a heading) and smart
# punctuation is folded.
@pytest.mark.parametrize("fmt,expected", [
    ("commonmark", "a # \u201cb\\![x](u)"),
    ("plain", "a # \u201cb\\!x"),
    ("plain+smart", 'a # "b\\!x'),
])
def test_bang_before_link_word_is_written_like_others(fmt, expected):
    got = out(fmt, para(s("a\n# \u201cb!"), link([s("x")], "u")))
    assert got == expected
    if fmt == "commonmark":
        assert [b["t"] for b in read("commonmark", got)] == ["Para"]


# ------------------------------------------------------------ plain text

PLAIN_TEXT = [
    ("markdown", "x^2^ and H~2~O", {}, "x\u00b2 and H\u2082O"),
    ("markdown", "x^a^ H~a+2~O y^(-1)^ z~\u2212~", {}, "x^(a) H_(a+2)O y\u207d\u207b\u00b9\u207e z_(\u2212)"),
    ("markdown", "*a H~2~O*", {}, "a H\u2082O"),
    ("markdown", "~~~~ ~~a~~", {}, "~~~~ ~~a~~"),
    ("markdown", "![A](x.png)", {}, "[A]"),
    ("markdown", "![x.png](x.png) and ![d](y.png)", {}, "[] and [d]"),
    ("markdown", "[http://x.org](http://x.org) [text](http://x.org)", {}, "http://x.org text"),
    ("markdown", '"a" -- b\u2014c...', {}, "\u201ca\u201d \u2013 b\u2014c\u2026"),
    ("markdown+smart", '"a" -- \'b\'...', {}, "\u201ca\u201d \u2013 \u2018b\u2019\u2026"),
    ("markdown", "# Head *x*\n\ntext\n", {}, "Head x\n\ntext"),
    ("markdown", "> q\n> more\n\n    code\n", {}, "  q more\n\n    code"),
    ("markdown", "- a\n- b\n\n1. c\n", {}, "- a\n- b\n\n1.  c"),
    ("markdown", "i. a\nii. b\n\n(a) x\n(b) y\n", {}, "i.  a\nii. b\n\n(a) x\n(b) y"),
    ("markdown", "Term\n: def\n\nLong\n\n: para\n\n  more\n", {}, "Term\n  def\n\nLong\n\n  para\n\n  more"),
    ("markdown", "| a\n|  b\n", {}, "a\n\u00a0b"),
    ("markdown", "a[^1]\n\n[^1]: note *x*\n", {}, "a[1]\n\n[1] note x"),
    ("markdown", "$x^2$ and $$y$$", {}, "x² and\ny"),
    ("markdown", "$\\frac{1}{2}$ and $$\\sqrt{y}$$", {}, "$\\frac{1}{2}$ and\n$$\\sqrt{y}$$"),
    ("markdown", "Wow ![l](u) `c*d`", {}, "Wow [l] c*d"),
    ("markdown", "a <b>raw</b>\n\n<div>x</div>\n\n```{=plain}\nkept\n```\n", {}, "a raw\n\nx\n\nkept"),
    ("markdown", "aaaa bbbb cccc", {"columns": 9}, "aaaa bbbb\ncccc"),
    ("markdown", "aaaa\nbbbb", {"wrap": "preserve"}, "aaaa\nbbbb"),
    ("markdown", "- aaaa bbbb", {"columns": 8}, "- aaaa\n  bbbb"),
]


@pytest.mark.parametrize("src,text,kw,expected", PLAIN_TEXT)
def test_plain_text_cases(src, text, kw, expected):
    assert convert(src, "plain", text, **kw) == expected


def test_plain_ordered_markers_and_indent():
    text = "9. a\n" + "".join(f"{n}. b\n" for n in range(10, 19))
    lines = convert("markdown", "plain", text).split("\n")
    assert [ln.split()[0] for ln in lines] == [f"{n}." for n in range(9, 19)]
    assert all(ln[4] in "ab" for ln in lines)
    assert out("plain", ordered(2147483647, "UpperRoman", "OneParen", [plain(s("a"))], [plain(s("b"))])) \
        == "2147483647) a\n2147483647) b"
    assert out("plain", ordered(4, "UpperAlpha", "TwoParens", [plain(s("a"))])) == "(D) a"


PLAIN_TREES = [
    ([figure([plain(s("A")), plain(s("B"))], plain(image([s("alt")], "x.png")))], "[A\nB]"),
    ([figure([HR], plain(image([s("alt")], "x.png")))], "[alt]"),
    # Figures inside figures are written in place, each caption after its
    # blocks at the item's indent.
    ([bullets([figure([p("outer")], figure([p("inner")], p("body")))])], "- body\n\n  inner\n\n  outer"),
    ([raw_block("PLAIN", "raw\n"), raw_block("plainx", "no"), raw_block("html", "<b>")], "raw"),
    ([plain(s("a")), para(s("b"))], "a\n\nb"),
    ([plain(s("a")), raw_block("html", "x"), para(s("b"))], "a\nb"),
    ([para(wrap("Strikeout"))], "~~~~"),
    ([para(wrap("Subscript", wrap("Emph", s("2"))))], "\u2082"),
    ([deflist(([s("T")], [[], [p("d")]]), ([s("U")], [[plain(s("e"))], [plain(s("f"))]]))],
     "T\n\n  \n\n  d\n\nU\n  e\n  f"),
    ([para(wrap("SmallCaps", s("Small"), SP, s("stra\u00dfe")), SP, s("stra\u00dfe"))], "SMALL STRASSE stra\u00dfe"),
    ([para(s("Wow!"), link([s("l")], "u")), para(s("Hey!"), span(attr("i"), s("s")))], "Wow\\!l\n\nHey\\!s"),
    ([para(s("a"), note(p("x"), code_block("c")), note(code_block("d")))],
     "a[1][2]\n\n[1] x\n\n    c\n\n[2]\n    d"),
    # A note's blocks join loosely: a line feed after a Plain where a block
    # was dropped between them, a blank line otherwise.
    ([para(s("a"), note(plain(s("b")), raw_block("html", "x"), code_block("c"), p("d")))],
     "a[1]\n\n[1] b\n    c\n\nd"),
    ([div(attr("x", ["c"]), HR)], "-" * 72),
    ([quote(HR)], "  " + "-" * 70),
    ([header(2, [s("a"), LB, s("b")], a=attr("i"))], "a b"),
    ([table([("AlignLeft", None), ("AlignRight", None)], head=[row("Name", "Qty")],
             body=[row("apple", "3"), row("fig", "12")], caption=[plain(s("Cap"))])],
     "  Name      Qty\n  ------- -----\n  apple       3\n  fig        12\n\n  : Cap"),
    ([table([("AlignDefault", None)], body=[row("a")])], "  ---\n  a\n  ---"),
    ([table([("AlignDefault", 0.2), ("AlignDefault", 0.5)], head=[row("Term", "Meaning")],
             body=[row("a", "first letter"), row("b", "second letter")])],
     "  " + "-" * 50 + "\n  Term           Meaning\n  -------------- " + "-" * 35 +
     "\n  a              first letter\n\n  b              second letter\n  " + "-" * 50),
    ([table([], body=[row("a")])], ""),
    ([table([], caption=[plain(*ws("Cap words"))]), p("after")], "Cap words\n\nafter"),
    # A line feed in the text is a break between words: one space beside a
    # space, and a place where a long line breaks.
    ([para(s("one\n"), SP, s("two\r\nthree"), SP, s("\n" + "x" * 71 + "\ny"))], "one two three\n" + "x" * 71 + "\ny"),
    # So are the other line ends: raw, they would show as control characters.
    ([para(s("a\fb\vc\u0085d\u2028e\u2029f"), SP, s("\x1cg"))], "a b c d e f g"),
    ([para(s("x" * 71 + "\f\u2028y"))], "x" * 71 + "\ny"),
]


@pytest.mark.parametrize("blocks,expected", PLAIN_TREES)
def test_plain_tree_cases(blocks, expected):
    assert out("plain", *blocks) == expected


def test_plain_standalone_title_block():
    text = "---\ntitle: T\nauthor: [A, B]\n---\n\nx\n"
    assert convert("markdown", "plain", text, standalone=True).startswith("T\nA; B\n\nx")
    dated = "---\nauthor: A\ndate: D\n---\n\nx\n"
    assert convert("markdown", "plain", dated, standalone=True) == "A\nD\n\nx\n"
    assert convert("markdown", "plain", "---\ndate: D\n---\n\nx\n", standalone=True) == "D\n\nx\n"
    assert convert("markdown", "plain", "x", standalone=True) == "x\n"


# ------------------------------------------------------------ YAML title block

def test_yaml_block_forms():
    assert convert("markdown", "markdown", "---\ntitle: 'a: b'\n---\n\nx\n", standalone=True) \
        .startswith('---\ntitle: "a: b"\n---\n\nx')
    assert convert("markdown", "markdown", "x", standalone=True) == "x\n"
    assert convert("markdown", "markdown_strict", "---\ntitle: T\n---\n\nx\n", standalone=True) == "x\n"
    long = "word " * 16
    got = convert("markdown", "gfm", f"---\ntitle: {long}\nb: true\ns: 'true'\n---\n", standalone=True)
    assert got.startswith("---\nb: true\ns: \"true\"\ntitle: |-\n  word word")
    meta = {"author": {"t": "MetaList", "c": [
        {"t": "MetaString", "c": "A*"},
        {"t": "MetaMap", "c": {"name": {"t": "MetaString", "c": "B"}}},
        {"t": "MetaBlocks", "c": []}]},
        "k: v": {"t": "MetaBool", "c": False}, "e": {"t": "MetaBlocks", "c": [p("one")]}}
    got = convert("json", "commonmark_x", doc(p("x"), meta=meta), standalone=True)
    assert got.startswith('---\nauthor:\n- A\\*\n-\n  name: B\n- |\ne: |\n  one\n"k: v": false\n---\n\nx')
    yaml = need_module("yaml")
    assert yaml.safe_load(got.split("\n---\n")[0][4:]) == \
        {"author": ["A\\*", {"name": "B"}, ""], "e": "one\n", "k: v": False}


ROUND_TRIP_META = [
    "---\nversion: \"1.10\"\nz: \"y\"\nn: \"~\"\nnum: '12'\nhex: '0x1F'\noff: 'Off'\n---\n\nx\n",
    "---\ntitle: 'a: b # c'\n'': e\n'#k': '-1'\n' pad ': x\n---\n\nx\n",
    "---\nabstract: |\n      code\n        more\n\n  para\nlist:\n- |\n      code\n- [a, [b, c]]\n"
    "- name: C\n  aff: D\n---\n\nx\n",
    "---\ntitle: " + "a long title with words " * 6 + "\nsub: '*x* and `y` \"q\" \\\\'\n---\n\nx\n",
]


@pytest.mark.parametrize("text", ROUND_TRIP_META)
@pytest.mark.parametrize("fmt", ["markdown", "gfm", "commonmark_x"])
def test_yaml_block_reads_back(fmt, text):
    yaml = need_module("yaml")
    once = convert("markdown", fmt, text, standalone=True)
    twice = convert(fmt, fmt, once, standalone=True)
    assert convert(fmt, fmt, twice, standalone=True) == twice
    block = once.split("\n---\n", 1)[0][4:]
    assert isinstance(yaml.safe_load(block), dict)
    meta = json.loads(convert("markdown", "json", text))["meta"]
    if fmt == "markdown":
        # Soft breaks of wrapped values come back as spaces.
        back = json.loads(convert(fmt, "json", once))["meta"]
        assert json.dumps(back).replace("SoftBreak", "Space") == json.dumps(meta).replace("SoftBreak", "Space")


# ------------------------------------------------------------ deep trees

def test_deep_nesting_does_not_crash():
    depth = 100_000
    text = "".join("*a " if i % 2 == 0 else "_a " for i in range(depth)) + "x" + \
        "".join(" a*" if i % 2 == 0 else " a_" for i in reversed(range(depth)))
    got = convert("markdown", "commonmark", text, wrap="none")
    assert got.count("x") == 1 and got.count("*") == 2 * depth
    got = convert("markdown", "plain", text, wrap="none")
    assert got.count("x") == 1 and got.count("a") == 2 * depth
    for fmt in ("plain", "commonmark"):
        assert convert("markdown", fmt, "> " * 5000 + "x", columns=20000).endswith("x")
    # Each nested image compares its description with its URL.
    assert convert("markdown", "plain", "![" * 30000 + "](u)" * 30000) == "[" * 30000 + "]" * 30000


# A list that cannot interrupt a paragraph (ordered from another number
# than 1, or with an empty first item) is set apart from the line above:
# cmark would read it into that line.
@pytest.mark.parametrize("html, lists", [
    ('<div>x<ol start="3"><li>a</li></ol></div>', ['<ol start="3">']),
    ("<div>y<ul><li></li></ul></div>", ["<ul>"]),
    ('<ul><li>y<ol start="3"><li>a</li></ol></li><li>z</li></ul>', ["<ul>", '<ol start="3">']),
    ("<div>y<ul><li>a</li></ul></div>", ["<ul>"]),
    ('<ul><li>x<ol start="3"><li>a</li><li>b</li></ol></li><li>y</li></ul>', ["<ul>", '<ol start="3">']),
    ('<ol><li>x<ul><li></li><li>a</li></ul></li></ol>', ["<ol>", "<ul>"]),
])
@pytest.mark.parametrize("fmt", ["commonmark", "gfm"])
def test_list_under_a_line_stays_a_list(html, lists, fmt):
    cmark = need_program("cmark-gfm")
    written = convert("html", fmt, html)
    assert re.findall(r"<[ou]l[^>]*>", html_view(cmark, written)) == lists, written
