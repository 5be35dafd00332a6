"""The markdown dialect writers: block and inline forms, escaping, notes and
citations, read back with our markdown reader and checked with cmark-gfm."""
import json
import re
import subprocess

import pytest

import _velorin
import test_markdown_blocks
import test_markdown_inlines
from tools import need_program
from tree import (HR, LB, SB, SP, attr, bullets, cell, cite, code, code_block, deflist, div, doc, figure,
                  header, image, link, math, note, ordered, p, para, plain, quote, raw_block, s,
                  row, span, table, wrap, ws)

convert = _velorin.convert

DIALECTS = ["markdown", "gfm", "commonmark_x", "markdown_github", "markdown_phpextra",
            "markdown_mmd", "markdown_strict"]


def md(fmt, *blocks, **kw):
    return convert("json", fmt, doc(*blocks), **kw)


def read(fmt, text):
    return json.loads(convert(fmt, "json", text))["blocks"]


# ------------------------------------------------------------ from markdown text

TEXT_CASES = [
    ("markdown", "markdown", "9. a\n10. b\n", "9.  a\n10. b"),
    ("markdown", "markdown", "- a\n\n<!-- -->\n\n- b\n", "- a\n\n<!-- -->\n\n- b"),
    ("markdown", "markdown_strict", "snake_case, 2 > 1", "snake\\_case, 2 \\> 1"),
    ("markdown", "gfm", "snake_case, 2 > 1", "snake_case, 2 \\> 1"),
    ("markdown", "gfm", '"hi"', "\u201chi\u201d"),
    ("markdown", "markdown", '"hi"', '"hi"'),
    ("markdown", "markdown", "a[^1]\n\n[^1]: Hi\n", "a[^1]\n\n[^1]: Hi"),
    ("markdown", "markdown_strict", "a[^1]\n\n[^1]: Hi\n", "a[1]\n\n[1] Hi"),
    ("markdown", "markdown", "a[^1] b[^2]\n\n[^1]: x^[inner]\n[^2]: y\n",
     "a[^1] b[^3]\n\n[^1]: x[^2]\n\n[^2]: inner\n\n[^3]: y"),
    ("markdown", "markdown", "a[^1]\n\n[^1]: Hi\n\n        code\n",
     "a[^1]\n\n[^1]: Hi\n\n        code"),
    ("markdown", "markdown", "# H {#x .c}\n", "# H {#x .c}"),
    ("markdown", "markdown", "# Hello there\n", "# Hello there"),
    ("markdown", "markdown", "# Hello {#other}\n", "# Hello {#other}"),
    ("markdown", "markdown_mmd", "# Hello {#other}\n", "# Hello [other]"),
    ("markdown", "gfm", "# Hello {#other}\n", "# Hello"),
    ("markdown", "markdown", "::: note\nhi\n:::\n", "::: note\nhi\n:::"),
    ("markdown", "commonmark_x", "::: note\nhi\n:::\n", "::: {.note}\nhi\n:::"),
    ("markdown", "gfm", "::: note\nhi\n:::\n", '<div class="note">\n\nhi\n\n</div>'),
    ("markdown", "markdown_phpextra", "::: note\nhi\n:::\n",
     '<div class="note" data-markdown="1">\n\nhi\n\n</div>'),
    ("markdown", "markdown_strict", "::: note\nhi\n:::\n", "hi"),
    ("markdown", "markdown", "::: a\n:::: b\nx\n::::\n:::\n", ":::: a\n::: b\nx\n:::\n::::"),
    ("markdown", "markdown", "```python\nx\n```\n", "``` python\nx\n```"),
    ("markdown", "markdown_github", "```python\nx\n```\n", "``` python\nx\n```"),
    ("markdown", "markdown_strict", "```python\nx\n```\n", "    x"),
    ("markdown", "markdown", "~~~~ py\n```\n~~~~\n", "```` py\n```\n````"),
    ("markdown", "markdown", "~~~~ py\n  ```\n~~~~\n", "```` py\n  ```\n````"),
    ("markdown", "markdown", "~~~~ py\n    ```\n~~~~\n", "``` py\n    ```\n```"),
    ("markdown", "markdown", "- a\n\n1. b\n", "- a\n\n1.  b"),
    ("markdown", "markdown", "- a\n\n  b\n- c\n", "- a\n\n  b\n\n- c"),
    ("markdown", "gfm", "- [ ] a\n- [x] b\n", "- [ ] a\n- [x] b"),
    ("markdown", "markdown_strict", "- [ ] a\n- [x] b\n", "- \u2610 a\n- \u2612 b"),
    ("markdown", "markdown", "i. a\nii. b\n", "i.  a\nii. b"),
    ("markdown", "markdown_strict", "i. a\nii. b\n", "1.  a\n2.  b"),
    ("markdown", "markdown_strict", "3. a\n", "1.  a"),
    ("markdown", "gfm", "3) a\n", "3)  a"),
    ("markdown", "markdown", "(@) a\n", "(1) a"),
    ("markdown", "markdown", "T\n: d1\n: d2\n", "T\n: d1\n: d2"),
    ("markdown", "markdown", "T\n\n: d1\n\n  more\n", "T\n\n: d1\n\n  more"),
    ("markdown", "gfm", "T\n: d1\n", "T  \nd1"),
    ("markdown", "markdown", "| a\n|  b\n", "| a\n| \u00a0b"),
    ("markdown", "gfm", "| a\n| b\n", "a\\\nb"),
    ("markdown", "markdown_strict", "| a\n| b\n", "a  \nb"),
    ("markdown", "markdown", "a\\\nb\n", "a\\\nb"),
    ("markdown", "markdown_strict", "a\\\nb\n", "a  \nb"),
    ("markdown", "markdown", "> a\n>\n> b\n", "> a\n>\n> b"),
    ("markdown", "markdown", "***\n", "-" * 72),
    ("markdown", "markdown", "> ***\n", "> " + "-" * 70),
    ("markdown", "markdown", "1. x\n\n   ***\n", "1.  x\n\n    " + "-" * 68),
    ("markdown", "markdown", "*a* **b** ~~c~~ ^d^ ~e~ `f` [g]{.smallcaps} [h]{.underline} [i]{#j}",
     "*a* **b** ~~c~~ ^d^ ~e~ `f` [g]{.smallcaps} [h]{.underline} [i]{#j}"),
    ("markdown", "markdown_strict", "*a* ~~c~~ ^d^ ~e~", "*a* <s>c</s> <sup>d</sup> <sub>e</sub>"),
    ("markdown", "markdown_strict", "[g]{.smallcaps} [i]{#j}", '<span class="smallcaps">g</span> <span id="j">i</span>'),
    ("markdown", "markdown", "``a`b``", "`` a`b ``"),
    ("markdown", "markdown", "x $a+b$ y\n\n$$c$$\n", "x $a+b$ y\n\n$$c$$"),
    ("markdown", "gfm", "x $a$\n", "x $`a`$"),
    ("markdown", "markdown", "`\\x`{=latex} and <b>x</b>", "`\\x`{=latex} and `<b>`{=html}x`</b>`{=html}"),
    ("markdown", "gfm", "`\\x`{=latex} and <b>x</b>", "and <b>x</b>"),
    ("markdown", "markdown", "<http://a.b/c>", "<http://a.b/c>"),
    ("markdown", "markdown", "<me@x.org>", "<me@x.org>"),
    ("markdown", "markdown", "[a](u \"t\"){.c}", '[a](u "t"){.c}'),
    ("markdown", "markdown_strict", "[a](u \"t\"){.c}", '<a href="u" class="c" title="t">a</a>'),
    ("markdown", "markdown", "![a](p.png){width=3}", '![a](p.png){width="3"}'),
    ("markdown", "markdown_strict", "x ![a](p.png){width=3}", 'x <img src="p.png" width="3" alt="a" />'),
    ("markdown", "markdown", "[@doe p. 3]; @doe [p. 4]; [-@doe]; [@a; @b]",
     "[@doe p. 3]; @doe \\[p. 4\\]; [-@doe]; [@a; @b]"),
    ("markdown", "markdown", "x [see @doe, p. 33]", "x [see @doe, p. 33]"),
    ("markdown", "gfm", "x [see @doe, p. 33]", "x \\[see @doe, p. 33\\]"),
    ("markdown", "markdown", "![cap](a.png)\n", "![cap](a.png)"),
    ("markdown", "markdown", "![cap *x*](a.png \"t\")\n", '![cap *x*](a.png "t")'),
    ("markdown", "gfm", "![cap](a.png)\n",
     '<figure>\n<img src="a.png" alt="cap" />\n<figcaption aria-hidden="true">cap</figcaption>\n</figure>'),
    ("markdown", "markdown", "#. a\n", "1.  a"),
    # The options' extension set is used as given: an empty set is no set.
    ("markdown", "markdown_strict-raw_html", "<!-- c -->\n\n*a*\n", "*a*"),
    ("markdown", "markdown_strict", "<!-- c -->\n\n*a*\n", "<!-- c -->\n\n*a*"),
    ("markdown", "markdown-smart", "It\u2019s\u2014fine\u2026", "It\u2019s\u2014fine\u2026"),
    ("markdown", "markdown", "It\u2019s\u2014fine\u2026", "It's---fine..."),
]


@pytest.mark.parametrize("src,fmt,text,expected", TEXT_CASES)
def test_text_cases(src, fmt, text, expected):
    assert convert(src, fmt, text) == expected


# ------------------------------------------------------------ from trees

TREE_CASES = [
    ("markdown", [], ""),
    ("markdown", [para(s("a"), note(p("n")))], "a[^1]\n\n[^1]: n"),
    ("markdown", [para(note())], "[^1]\n\n[^1]:"),
    ("markdown", [para(note(code_block("c")))], "[^1]\n\n[^1]:\n        c"),
    # A note that opens with another block than a paragraph: all its blocks
    # indented once, so the paragraph and list after the code stay theirs.
    ("markdown", [para(note(code_block("c"), p("d"), bullets([plain(s("e"))])))],
     "[^1]\n\n[^1]:\n        c\n\n    d\n\n    - e"),
    # An opening paragraph that writes nothing (raw TeX in gfm) leaves the
    # code after it on the lines below, indented as code.
    ("gfm", [para(note(para({"t": "RawInline", "c": ["tex", "\\x"]}), code_block("c"), p("d")))],
     "[^1]\n\n[^1]:\n        c\n\n    d"),
    ("markdown", [plain(*ws("a")), p("b")], "a\nb"),
    ("markdown", [p("a"), plain(*ws("b"))], "a\n\nb"),
    ("markdown", [raw_block("latex", "\\x"), p("a")], "\\x\n\na"),
    ("gfm", [raw_block("latex", "\\x"), p("a")], "a"),
    ("commonmark_x", [raw_block("HTML", "<b>")], "```{=HTML}\n<b>\n```"),
    ("markdown", [bullets(), p("a")], "a"),
    ("markdown", [bullets([plain(s("a"))]), code_block("x", attr("", ["py"]))], "- a\n\n``` py\nx\n```"),
    ("markdown", [bullets([plain(s("a"))]), ordered(1, "Decimal", "Period", [plain(s("b"))])], "- a\n\n1.  b"),
    ("markdown", [header(0, ws("a")), header(9, ws("b")), header(2, [])], "# a\n\n###### b\n\n##"),
    ("markdown", [header(1, ws("a b"), attr("x", ["c"]))], "# a b {#x .c}"),
    ("markdown", [header(1, ws("a"), attr("", ["c"], [("k", 'v"w')]))], '# a {.c k="v\\"w"}'),
    ("markdown", [code_block("", attr("", ["py"]))], "``` py\n```"),
    ("markdown", [code_block("x", attr("", [], [("k", "v")]))], '``` {k="v"}\nx\n```'),
    ("markdown_github", [code_block("x", attr("i", [], [("k", "v")]))], "```\nx\n```"),
    # A final line feed of code is a blank line (readers drop the one
    # that ends the last line): only a fence keeps it.
    ("markdown", [code_block("x\n")], "```\nx\n\n```"),
    ("markdown", [code_block("a\n\nb\n\n")], "```\na\n\nb\n\n\n```"),
    ("markdown", [p("2."), p("-"), p("+ a"), p("10) x")], "2\\.\n\n\\-\n\n\\+ a\n\n10\\) x"),
    ("markdown", [p(": x"), p("~"), p("--- x"), p("~~~x")], "\\: x\n\n\\~\n\n\\-\\-\\- x\n\n\\~\\~\\~x"),
    ("gfm", [p("~"), p("~~~x")], "\\~\n\n\\~\\~\\~x"),
    ("markdown", [bullets([plain(s("\u2610"), SP, s("a"))], [plain(s("b"))])], "- \u2610 a\n- b"),
    ("markdown", [ordered(2147483646, "Decimal", "Period", [plain(s("a"))], [plain(s("b"))], [plain(s("c"))])],
     "2147483646. a\n2147483647. b\n2147483647. c"),
    ("markdown", [ordered(1, "Decimal", "Period", [])], "1.  "),
    ("markdown", [para(s("Wow!"), link([s("a")], "u"))], "Wow\\![a](u)"),
    ("markdown_strict", [para(link([s("a"), SP, link([s("b")], "v", a=attr("i"))], "u", a=attr("", ["c"])))],
     '<a href="u" class="c">a <span id="i">b</span></a>'),
    ("markdown", [bullets([HR])], "- \n  " + "-" * 70),
    ("markdown", [deflist((ws("t"), [[plain(s("a"))], [plain(s("b")), plain(s("c"))]]))], "t\n\n: a\n\n: b\n  c"),
    ("markdown", [div(attr("x", ["a", "b"]), p("y"))], "::: {#x .a .b}\ny\n:::"),
    ("markdown", [div(attr(), p("y"))], "::: {}\ny\n:::"),
    ("markdown", [quote()], "> "),
    ("markdown", [para(s("a"), LB, s("b"))], "a\\\nb"),
    ("markdown_strict", [para(s("a"), LB, s("b"))], "a  \nb"),
    ("markdown", [para(s("a"), LB, s("-"), SP, s("b"))], "a\\\n\\- b"),
    ("markdown", [para(wrap("Quoted", {"t": "SingleQuote"}, [s("x")]))], "'x'"),
    ("markdown", [para(wrap("Emph", wrap("Strong", s("x"))))], "_**x**_"),
    ("markdown", [para(wrap("Strong", wrap("Emph", s("x"))))], "__*x*__"),
    ("markdown", [para(code(""))], "` `"),
    ("markdown", [para(code("a", attr("i", ["c"])))], "`a`"),
    ("markdown", [para(math("  "))], "$  $"),
    ("markdown-tex_math_dollars", [para(math("  "))], ""),
    ("markdown-tex_math_dollars", [para(math("\\frac{"))], "$\\\\frac{$"),
    ("markdown-tex_math_dollars+tex_math_single_backslash", [para(math("x", True))], "\\[x\\]"),
    ("markdown_mmd+tex_math_double_backslash-tex_math_dollars", [para(math("x"))], "\\\\(x\\\\)"),
    ("markdown", [para({"t": "RawInline", "c": ["latex", "a`b"]})], "``a`b``{=latex}"),
    ("markdown_strict", [para({"t": "RawInline", "c": ["latex", "x"]}), p("y")], "\n\ny".strip()),
    ("markdown", [para(span(attr(), s("a")))], "a"),
    ("markdown", [para(link([s("ftp:x")], "ftp:x"))], "<ftp:x>"),
    ("markdown", [para(link([s("ftp:x")], "ftp:x", a=attr("a")))], "[ftp:x](ftp:x){#a}"),
    ("markdown", [para(link([s("me@x.org")], "mailto:me@x.org"))], "<me@x.org>"),
    ("markdown", [para(link([s("me")], "mailto:me"))], "[me](mailto:me)"),  # "<me>" is a tag
    ("markdown", [para(link([s("me")], "mailto:you"))], "[me](mailto:you)"),
    ("markdown", [para(link([s("x")], "a b"))], "[x](<a b>)"),
    ("markdown", [para(link([s("x")], "a(b"))], "[x](<a(b>)"),
    ("markdown", [para(link([s("x")], "a(b)"))], "[x](a(b))"),
    ("markdown", [para(link([s("x")], "<a>"))], "[x](<\\<a\\>>)"),
    ("markdown", [para(link([s("x")], "u", 'a "b"'))], '[x](u "a \\"b\\"")'),
    ("markdown", [para(image([s("a")], "p.png", "t", attr("", [], [("width", "3")])))],
     '![a](p.png "t"){width="3"}'),
    ("markdown_strict", [para(image([], "p.png", "t", attr("i")))], '<img src="p.png" title="t" id="i" />'),
    ("markdown", [para(cite("doe", "AuthorInText", suffix=ws("p. 3")))], "@doe p. 3"),
    ("markdown", [para(cite("doe", prefix=ws("see")))], "[see @doe]"),
    ("markdown", [para(cite("doe", "SuppressAuthor"))], "[-@doe]"),
    ("markdown-citations", [para(cite("doe", inlines=[s("@doe")]))], "@doe"),
    ("markdown", [figure([plain(s("c"))], plain(image([s("a")], "p.png")), a=attr())],
     '![c](p.png){alt="a"}'),
    ("markdown", [figure([bullets([plain(s("c"))])], plain(image([s("a")], "p.png")))],
     '<figure>\n<img src="p.png" alt="a" />\n<figcaption><ul>\n<li>c</li>\n</ul></figcaption>\n</figure>'),
    # A term is one line: a hard break in it showed as a backslash (HTML
    # tables of contents read to terms); CommonMark's plain term may break.
    ("gfm", [deflist(([s("a"), LB, s("b")], [[plain(s("d"))]]))], "a b  \nd"),
    ("markdown", [deflist(([s("a"), LB, s("b")], [[plain(s("d"))]]))], "a b\n: d"),
    ("commonmark", [deflist(([s("a"), LB, s("b")], [[plain(s("d"))]]))], "a\\\nb  \nd"),
    # A table without columns has nowhere to hold its caption: the caption
    # stands alone.
    ("markdown", [table([], caption=[plain(*ws("Cap words"))]), p("after")], "Cap words\n\nafter"),
    ("gfm", [table([], caption=[plain(*ws("Cap words"))]), p("after")], "||\n||\n\nCap words\n\nafter"),
]


@pytest.mark.parametrize("fmt,blocks,expected", TREE_CASES)
def test_tree_cases(fmt, blocks, expected):
    assert md(fmt, *blocks) == expected


ESCAPES = [
    ("markdown", "snake_case", "snake_case"),
    ("markdown-intraword_underscores", "snake_case", "snake\\_case"),
    ("gfm", "snake_case", "snake_case"),
    ("markdown", "_x x_", "\\_x x\\_"),
    ("markdown", "#hashtag", "#hashtag"),
    ("markdown", "#", "\\#"),
    ("markdown", "a#", "a#"),
    ("gfm", "#######", "#######"),
    ("markdown", "&amp; &#38; &#x26; &foo; &#; AT&T", "\\&amp; \\&#38; \\&#x26; &foo; &#; AT&T"),
    # gfm strikes out between single tildes too.
    ("gfm", "a~~b a~b", "a\\~\\~b a\\~b"),
    ("markdown", "a~b", "a\\~b"),
    ("markdown", "@key a@b", "\\@key a@b"),
    ("gfm", "@key", "@key"),
    ("markdown", "2 > 1 ![a]", "2 \\> 1 \\!\\[a\\]"),
    ("markdown", "$5 ^x |y", "\\$5 \\^x \\|y"),
    ("markdown_strict", "$5 ^x |y", "$5 ^x |y"),
    ("markdown", "\\x", "\\\\x"),
    # Without raw TeX a backslash is doubled where it would escape: before
    # ASCII punctuation and at the end.
    ("gfm", "x\\", "x\\\\"),
    ("gfm", "x\\\\", "x\\\\\\\\"),
    ("gfm", "C:\\.cfg C:\\dir", "C:\\\\.cfg C:\\dir"),
    ("gfm", "a\\*b", "a\\\\\\*b"),
    # A "%" opening the text would read as a title block (an Org file's
    # first line "% \let-assignments...").
    ("markdown", "% x", "\\% x"),
    ("gfm", "% x", "% x"),
]


@pytest.mark.parametrize("fmt,text,expected", ESCAPES)
def test_escaping(fmt, text, expected):
    assert md(fmt, para(*ws(text))) == expected
    # What is written reads back as the same text.
    assert read(fmt.split("-")[0], expected) == [{"t": "Para", "c": ws(text)}]


# Trees that used to come back changed; each must read back as it was.
ALL = ("markdown", "gfm", "commonmark_x")
READ_BACK = [
    (ALL, [p("x\\"), p("C:\\.cfg and C:\\dir\\ end")]),
    (ALL, [para(link([s("x")], "a(b")), para(link([s("x")], "a)b\\")), para(link([s("x")], "(a)"))]),
    (ALL, [para(link([s("x")], "u", 'say "hi"')), para(s("i"), SP, image([s("x")], "p.png", 'a "b"'))]),
    (ALL, [p(": x"), p("~ x"), p("- x"), p("+ x"), p("1. x"), p("2) x"), p("10.")]),
    (("gfm",), [p("--- x"), p("----"), p("~~~x")]),
    (ALL, [bullets([plain(s("a")), code_block("x")], [plain(s("b"))])]),
    (ALL, [bullets([plain(s("a")), code_block("x\n\ny"), plain(s("c"))])]),
    (ALL, [para(wrap("Emph", wrap("Strong", s("x")))), para(wrap("Strong", wrap("Emph", s("y"))))]),
    (("markdown",), [para(code(""), SP, code("a`b"))]),
    (ALL, [para(s("a"), LB, s("-"), SP, s("b")), para(s("a"), LB, s("x!"), link([s("l")], "u"))]),
    (ALL, [ordered(2, "Decimal", "Period", [HR, para(s("x"))])]),
    (("markdown",), [para(cite("doe", inlines=[s("[@doe]")]), s(":"), SP, s("x"))]),
    (ALL, [code_block("~~~\n  ```\n   ~~~~", attr("", ["py"]))]),
    (ALL, [code_block("\n\nx"), code_block("y", attr("", ["a`b"]))]),
    (ALL, [ordered(1, "Decimal", "Period", [code_block("x\ny")], [plain(s("b"))])]),
    (("markdown", "commonmark_x"), [div(attr("", ["a"]), div(attr("", ["b"]), p("x")), p("::: y"), p(":::z"))]),
    (("markdown",), [para(link([s("http://a.b/x|y")], "http://a.b/x%7Cy", a=attr("", ["uri"])))]),
    # Dots typed in a row are not an ellipsis under smart punctuation
    # ("filter...)" in a README); the ellipsis itself is written as dots.
    (("markdown", "commonmark_x"), [p("a ... b c.... d.. e\\... (x...) f\u2026 g\u2014... h")]),
    # Braces right after a link, image, code or span are text, not its
    # attributes.
    (("markdown", "commonmark_x"), [para(link([s("x")], "u"), s("{.c}"), SP, image([s("i")], "p.png"), s("{#d}"), SP,
                                         code("c"), s("{k=v}"), SP, span(attr("", ["q"]), s("s")), s("{.e}"), SP,
                                         link([s("y")], "v", a=attr("", ["f"])), s("{.g}"))]),
]


def test_scripts_side_by_side_are_one_script():
    # "free_frame_resources" in Org: "~frame~~resources~" read back as one
    # subscript holding "~~".
    tree = para(s("free"), wrap("Subscript", s("frame")), wrap("Subscript", s("resources")), s("x"),
                wrap("Superscript", s("a")), wrap("Superscript", s("b")))
    assert md("markdown", tree) == "free~frameresources~x^ab^"
    assert read("markdown", md("markdown", tree)) == [para(s("free"), wrap("Subscript", s("frameresources")), s("x"),
                                                           wrap("Superscript", s("ab")))]


@pytest.mark.parametrize("fmts,blocks", READ_BACK)
def test_reads_back_unchanged(fmts, blocks):
    for fmt in fmts:
        written = md(fmt, *blocks, wrap="preserve")
        assert read(fmt, written) == blocks, (fmt, written)


@pytest.mark.parametrize("fmt", ["markdown", "commonmark_x"])
@pytest.mark.parametrize("before", [code("c"), link([s("l")], "u")])
def test_braces_after_empty_text_stay_text(fmt, before):
    # A tree from JSON may hold empty texts (or an empty span) between code
    # and braces: the braces still touch the code when written.
    tree = para(before, s(""), span(attr()), s(""), s("{.c}"))
    assert read(fmt, md(fmt, tree)) == [para(before, s("{.c}"))]


@pytest.mark.parametrize("fmt,item", [
    ("markdown", [plain(s("a")), div(attr("", ["d"]), p("x"))]),
    ("commonmark_x", [plain(s("a")), div(attr("", ["d"]), p("x"))]),
    ("markdown", [plain(s("a")), quote(p("q"))]),
    ("markdown", [plain(s("b")), header(2, [s("h")], attr("h"))]),
    ("markdown", [plain(s("b")), deflist(([s("t")], [[plain(s("d"))]]))]),
])
def test_blocks_that_cannot_follow_text_directly(fmt, item):
    # They get a blank line, so the item's text becomes a paragraph; the
    # block itself must come back.
    back = read(fmt, md(fmt, bullets(item)))[0]["c"][0]
    assert back[0] == para(*item[0]["c"]) and back[1:] == item[1:]


def test_destinations_that_need_angle_brackets():
    # The reader percent-escapes what it reads; the link must come back.
    out = md("markdown", para(link([s("x")], "a b<c>")))
    assert out == "[x](<a b\\<c\\>>)"
    assert read("markdown", out)[0]["c"][0]["c"][2] == ["a%20b%3Cc%3E", ""]


def test_empty_extension_set_of_a_direct_call_is_kept():
    # Every extension switched off leaves plain markdown: no fenced code, no
    # raw HTML, no attributes.
    out = convert("markdown", "markdown_strict-raw_html", "```py\nx\n```\n\n<!-- c -->\n\na")
    assert out == "    x\n\na"


def test_columns_and_wrap():
    text = " ".join(["word"] * 30)
    out = convert("markdown", "markdown", text, columns=20)
    assert all(len(line) <= 20 for line in out.split("\n"))
    assert convert("markdown", "markdown", text, wrap="none") == text
    assert convert("markdown", "markdown", "a\nb", wrap="preserve") == "a\nb"
    assert convert("markdown", "markdown", "***\n\na b", columns=0) == "a\nb"
    # Continuation lines of list items line up under the text.
    out = convert("markdown", "markdown", "1. " + text, columns=30)
    assert out.startswith("1.  word") and all(l.startswith("    ") for l in out.split("\n")[1:])


def test_wrapped_lines_never_start_a_block():
    # A word that would start a list, a definition, a setext underline or a
    # fence at the start of a line stays on the line before it.
    for word in ["-", "+", ":", "~", "=", "1.", "2)", "---", "===", "~~~x", ":::", ":::x"]:
        text = "aaaa " + word + " bbbb"
        for fmt in ["markdown", "gfm", "commonmark_x"]:
            out = md(fmt, p(text), columns=5)
            back = read(fmt, out)
            assert len(back) == 1 and back[0]["t"] == "Para", (fmt, word, out)


@pytest.mark.parametrize("fmt", ["gfm", "markdown", "markdown_strict"])
@pytest.mark.parametrize("second", [code_block("x"), HR])
def test_code_or_rule_after_plain_stays_a_block(fmt, second):
    # In a tight item the text is followed by one line feed only: the code
    # must not join the text, nor the rule turn it into a heading.
    out = md(fmt, bullets([plain(s("a")), second], [plain(s("b"))]))
    item = read(fmt, out)[0]["c"][0]
    assert [b["t"] for b in item][1:] == [second["t"]], out
    assert item[0]["c"] == [s("a")]


def test_gfm_code_in_tight_item_round_trips():
    text = "- a\n  ```\n  x\n  ```\n"
    assert read("gfm", convert("gfm", "gfm", text)) == read("gfm", text)


@pytest.mark.parametrize("fmt", ["markdown", "markdown_strict"])
def test_note_reference_before_a_colon_stays_text(fmt):
    out = md(fmt, para(note(p("n")), s(":"), SP, s("x")))
    assert out.split("\n\n")[0].endswith("\\: x")
    assert read(fmt, out)[0]["t"] == "Para"


def test_notes_numbering_and_forms():
    tree = [para(s("a"), note(para(s("one"), note(p("inner")))), s("b"), note(p("two")))]
    assert md("markdown", *tree) == "a[^1]b[^3]\n\n[^1]: one[^2]\n\n[^2]: inner\n\n[^3]: two"
    long = p(" ".join(["word"] * 20))
    out = md("markdown_strict", para(s("x"), note(long)), columns=30)
    first = out.split("\n\n")[1].split("\n")[0]
    assert first.startswith("[1] word") and len(first) <= 30


# ------------------------------------------------------------ round trips

def _unquote(xs):
    out = []
    for e in xs:
        if isinstance(e, dict) and e.get("t") == "Quoted":
            double = e["c"][0]["t"] == "DoubleQuote"
            out.append({"t": "Str", "c": "\u201c" if double else "\u2018"})
            out.extend(_unquote(e["c"][1]))
            out.append({"t": "Str", "c": "\u201d" if double else "\u2019"})
        else:
            out.append(e)
    merged = []
    for e in out:
        if merged and e.get("t") == "Str" and merged[-1].get("t") == "Str":
            merged[-1] = {"t": "Str", "c": merged[-1]["c"] + e["c"]}
        else:
            merged.append(e)
    return merged


def normal(x, gfm):
    """The tree without the differences the writers accept: soft breaks
    written as spaces, code attributes of inline code, example lists and
    default list styles, trailing line feeds of code, curly quotes read as
    quotes, the list separator comment, (gfm) divs and spans, and the column
    specs of tables (text tables give default columns a position, and so an
    alignment, and multiline tables relative widths)."""
    if isinstance(x, dict):
        t, c = x.get("t"), x.get("c")
        if t == "SoftBreak":
            return {"t": "Space"}
        if t == "Code":
            return {"t": "Code", "c": [["", [], []], c[1]]}
        if t in ("CodeBlock", "RawBlock"):
            return {"t": t, "c": [normal(c[0], gfm), c[1].rstrip("\n")]}
        if t == "Header" and c[0] > 6:
            return {"t": t, "c": [6] + normal(c[1:], gfm)}
        if t == "OrderedList":
            start, style, delim = c[0]
            example = style["t"] == "Example"
            style = "Decimal" if style["t"] in ("DefaultStyle", "Example") else style["t"]
            delim = "Period" if delim["t"] == "DefaultDelim" else delim["t"]
            return {"t": t, "c": [[1 if example else start, style, delim], normal(c[1], gfm)]}
        if t == "Table":
            specs = [[{"t": "AlignLeft" if a["t"] == "AlignDefault" else a["t"]}, {"t": "ColWidthDefault"}]
                     for a, _ in c[2]]
            return {"t": t, "c": [normal(c[0], gfm), normal(c[1], gfm), specs] + normal(c[3:], gfm)}
        if t == "Div":
            return {"t": t, "c": [c[0], [{"t": "Para", "c": normal(b["c"], gfm)} if b["t"] == "Plain"
                                         else normal(b, gfm) for b in c[1]]]}
        return {k: normal(v, gfm) for k, v in x.items()}
    if isinstance(x, list):
        out = []
        for e in x:
            if isinstance(e, dict) and e.get("t") == "RawBlock" and e["c"][1].strip() == "<!-- -->":
                continue
            if gfm and isinstance(e, dict) and e.get("t") in ("Div", "Span"):
                out.extend(normal(e["c"][1], gfm))
                continue
            if gfm and isinstance(e, dict) and e.get("t") in ("RawBlock", "RawInline") and \
                    re.match(r"</?(div|span)\b", e["c"][1]):
                continue
            out.append(normal(e, gfm))
        return _unquote(out) if out and all(isinstance(e, dict) for e in out) else out
    return x


def round_trip(fmt, text):
    first = read(fmt, text)
    written = convert(fmt, fmt, text, wrap="preserve")
    return normal(first, fmt == "gfm"), normal(read(fmt, written), fmt == "gfm"), written


def reader_inputs():
    for module in (test_markdown_blocks, test_markdown_inlines):
        for case in module.CASES:
            yield case[0], case[1]
    with open("tests/python/data/writer_sample.md", encoding="utf-8") as f:
        yield "markdown", f.read()


# Figures with attributes are written as HTML; commonmark keeps raw HTML one
# block by writing its blank lines as "&#10;".
def comparable(fmt, written, first=()):
    return not ("<figure" in written or (fmt == "commonmark" and "&#10;" in written))


@pytest.mark.parametrize("fmt", ["markdown", "gfm", "commonmark_x", "commonmark"])
def test_round_trip_reader_inputs(fmt):
    failures = []
    for dialect, text in reader_inputs():
        base = re.split(r"[+-]", dialect)[0]
        if base not in ("markdown", fmt) or (base == "markdown" and fmt != "markdown" and dialect != "markdown"):
            continue
        first, second, written = round_trip(fmt, text)
        if first != second and comparable(fmt, written, first):
            failures.append((text, written))
    assert failures == []


def str_words(x, out):
    """The words of the Str inlines (not of code, math or raw content)."""
    if isinstance(x, dict):
        if x.get("t") == "Str":
            out.update(re.findall(r"\w{3,}", x["c"]))
        elif x.get("t") in ("RawInline", "RawBlock"):
            out.update(re.findall(r"\w{3,}", x["c"][1]))
        elif x.get("t") not in ("Code", "CodeBlock", "Math"):
            str_words(x.get("c"), out)
    elif isinstance(x, list):
        for e in x:
            str_words(e, out)
    return out


@pytest.mark.parametrize("fmt", ["markdown_github", "markdown_phpextra", "markdown_mmd", "markdown_strict"])
def test_other_dialects_keep_the_text(fmt):
    with open("tests/python/data/writer_sample.md", encoding="utf-8") as f:
        text = f.read()
    before = str_words(read("markdown", text), set())
    # Words of HTML written for what the dialect lacks come back as raw HTML;
    # raw TeX ("\\slash") has no form outside markdown and is dropped.
    after = str_words(read(fmt, convert("markdown", fmt, text)), set())
    assert before - after <= {"slash"}


def test_cmark_reads_gfm_output_as_the_input():
    cmark = need_program("cmark-gfm")

    def html(text):
        args = [cmark, "--unsafe"] + sum((["-e", e] for e in
                                          ("table", "strikethrough", "autolink", "tasklist")), [])
        out = subprocess.run(args, input=text.encode(), capture_output=True, check=True).stdout.decode()
        return re.sub(r"\s+", " ", out)

    docs = ["- a\n  ```\n  x\n  ```\n- b\n\n1. c\n2. d\n\n> q *e* **s** ~~t~~\n\n"
            "Text with \\*stars\\*, a_b_c, `code`, <http://x.org>, [l](u \"t\") and ![i](p.png).\n",
            "See http://x.org/a_b*, www.a.com~ and x@y.org.\n",
            "| a | b |\n|---|---|\n| x *y* | `z` |\n\nSome `$x$` text.\n"]
    for text in docs:
        assert html(text) == html(convert("gfm", "gfm", text, wrap="preserve"))


TWO_LISTS = bullets([plain(s("a")), bullets([plain(s("b"))]), bullets([plain(s("c"))])], [plain(s("d"))])


def shape(b):
    """A block's kinds and nesting, without the comments that part lists."""
    if b["t"] in ("BulletList", "OrderedList"):
        items = b["c"] if b["t"] == "BulletList" else b["c"][1]
        return (b["t"], [[shape(x) for x in it if x["t"] != "RawBlock"] for it in items])
    return b["t"]


@pytest.mark.parametrize("fmt", DIALECTS)
def test_two_lists_in_a_tight_item_stay_tight(fmt):
    # A task list and a plain one, or HTML lists side by side: the comment
    # that parts them must not loosen the item with blank lines.
    o = lambda *items: ordered(1, "Decimal", "Period", *items)  # noqa: E731
    for tree in [TWO_LISTS,
                 bullets([plain(s("a")), o([plain(s("b"))]), o([plain(s("c"))]), code_block("x")], [plain(s("d"))])]:
        written = md(fmt, tree)
        assert "\n\n" not in written
        assert [shape(b) for b in read(fmt, written)] == [shape(tree)], written


def test_cmark_keeps_two_lists_in_a_tight_item_tight():
    cmark = need_program("cmark-gfm")
    for fmt in ("gfm", "commonmark", "markdown_strict"):
        tree = TWO_LISTS
        xml = subprocess.run([cmark, "-t", "xml"], input=md(fmt, tree).encode(), capture_output=True,
                             check=True).stdout.decode()
        assert xml.count('<list type="bullet"') == 3 and 'tight="false"' not in xml, (fmt, xml)


# Forms of real documents (man pages' bold punctuation, office documents'
# code) that cmark-gfm read otherwise than the tree: the tree, and what
# cmark-gfm's HTML of the gfm and CommonMark output holds.
CMARK_FORMS = [
    # Marks that cannot open or close ("d**.**ddd") stayed text and the
    # next "**" closed them over the words between.
    ([para(s("d"), wrap("Strong", s(".")), s("ddd"), SP, s("x"), wrap("Strong", s(",")), SP, s("y"))],
     "<p>d<strong>.</strong>ddd x<strong>,</strong> y</p>"),
    ([para(s("a"), wrap("Emph", s("(b)")), s("c"), SP, wrap("Emph", s("ok")), s(".")),
      para(s("a"), wrap("Strikeout", s("-")), s("b"))],
     "<p>a<em>(b)</em>c <em>ok</em>.</p>\n<p>a<del>-</del>b</p>"),
    # Code spans side by side shared their fences.
    ([para(code("++ "), code("var", attr("", ["variable"])), SP, code("a"), code("b"), code("c"))],
     "<p><code>++ var</code> <code>abc</code></p>"),
    # Spaces at both ends of code were taken off.
    ([para(s("json-c"), code(" at "), s("x"))], "<p>json-c<code> at </code>x</p>"),
    # A hard break that ends a paragraph is none; its backslash showed (an
    # HTML <br> alone, a line that ends in one before a heading).
    ([para(s("a"), LB), para(LB), plain(s("c"), LB, SP), header(2, [s("h")]), bullets([plain(s("x"), LB)])],
     "<p>a</p>\n<p>c</p>\n<h2>h</h2>\n<ul>\n<li>x</li>\n</ul>"),
    # A hard break in a heading showed as a backslash.
    ([header(1, [s("GCC"), LB, s("Changes")])], "<h1>GCC Changes</h1>"),
    # Blank lines at the edges of code were dropped by the indented form.
    ([code_block("  \n\naaa\n  "), code_block("    x = 1\n  ")],
     "<pre><code>  \n\naaa\n  \n</code></pre>\n<pre><code>    x = 1\n  \n</code></pre>"),
    # Code text holds no line feed for its last line (an HTML <pre> ending in
    # a blank line is read as "x\n"): each final line feed is a blank line,
    # which the indented form and a fence's trimming dropped.
    ([code_block("x\n"), code_block("y\n\n"), code_block("\n")],
     "<pre><code>x\n\n</code></pre>\n<pre><code>y\n\n\n</code></pre>\n"
     "<pre><code>\n\n</code></pre>"),
    # Dashes across a soft break: written with a space for it, the line read
    # as a rule and the paragraph was lost.
    ([para(s("--"), SB, s("-"), SP, s("-"))], "<p>-- - -</p>"),
]


@pytest.mark.parametrize("blocks,want", CMARK_FORMS)
def test_cmark_reads_real_forms_as_the_tree(blocks, want):
    cmark = need_program("cmark-gfm")
    for fmt, exts in (("gfm", ["-e", "strikethrough"]), ("commonmark", [])):
        written = md(fmt, *blocks)
        got = subprocess.run([cmark, "--unsafe", *exts], input=written.encode(), capture_output=True,
                             check=True).stdout.decode().strip()
        if fmt == "commonmark":
            got = got.replace("<s>", "<del>").replace("</s>", "</del>")
        assert got == want, (fmt, written)
        # Our readers take the same structure.
        ours = convert(fmt, "html", written).replace("<s>", "<del>").replace("</s>", "</del>")
        ours = re.sub(r' id="[^"]*"', "", ours)
        assert re.sub(r"\s+", " ", ours) == re.sub(r"\s+", " ", want), (fmt, written)


@pytest.mark.parametrize("fmt", DIALECTS + ["commonmark", "ipynb"])
def test_code_keeps_its_final_line_feeds(fmt):
    blocks = [code_block("x\n"), bullets([para(s("a")), code_block("b\n\n")])]
    back = read(fmt, md(fmt, *blocks))
    if fmt == "ipynb":
        back = back[0]["c"][1]
    got = [back[0]["c"][1], back[1]["c"][0][1]["c"][1]]
    # Strict markdown has indented code alone, which cannot end in a blank line.
    assert got == (["x", "b"] if fmt == "markdown_strict" else ["x\n", "b\n\n"]), fmt


# A scheme the registry does not know ("URL:") still makes an autolink for
# cmark-gfm and every reader of ours; written as raw <a>, its text was then
# linked again by readers that link bare URLs (libffi's README).
@pytest.mark.parametrize("fmt", DIALECTS + ["commonmark", "ipynb"])
def test_link_of_any_scheme_is_an_autolink(fmt):
    url = "URL:http://sourceware.org/libffi/"
    out = md(fmt, para(s("see"), SP, link([s(url)], url, a=attr("", ["uri"]))))
    assert f"<{url}>" in out, (fmt, out)
    links = re.findall(r'"t": ?"Link"', json.dumps(read(fmt, out)))
    assert len(links) == 1, (fmt, out)


# A line of a wrapped paragraph must not begin with a marker that ends the
# paragraph: "(1)" under CommonMark's fancy lists, any enumerator where the
# markdown family reads lists without a blank line before them (notebooks,
# markdown_github): iso-codes' "Vietnamese (vi) updated by".
@pytest.mark.parametrize("fmt", DIALECTS + ["commonmark", "ipynb"])
@pytest.mark.parametrize("marker", ["(vi)", "(1)", "b.", "(@)", "IV)"])
def test_wrapped_line_never_opens_a_list(fmt, marker):
    words = f"Closes: 43 - Vietnamese {marker} updated by Clytie Siddall"
    out = md(fmt, p(words), columns=24)
    blocks = read(fmt, out)
    if fmt == "ipynb":
        blocks = blocks[0]["c"][1]
    assert [b["t"] for b in blocks] == ["Para"], (fmt, out)
    if fmt in ("markdown_github", "ipynb"):
        blocks = read("markdown_github", out if fmt != "ipynb" else
                      "".join(json.loads(out)["cells"][0]["source"]))
        assert [b["t"] for b in blocks] == ["Para"], (fmt, out)


@pytest.mark.parametrize("start", ["(2)", "a)", "(i)", "#."])
def test_commonmark_x_paragraph_starting_with_enumerator_stays_a_paragraph(start):
    out = md("commonmark_x", p(f"{start} rest"))
    assert [b["t"] for b in read("commonmark_x", out)] == ["Para"], out


@pytest.mark.parametrize("first", ["Note: the text", "Copyright 2024 - A B: all rights"])
def test_mmd_first_paragraph_is_not_taken_as_metadata(first):
    out = md("markdown_mmd", p(first), p("more"))
    back = json.loads(convert("markdown_mmd", "json", out))
    assert back["meta"] == {} and back["blocks"] == read("markdown", first + "\n\nmore"), out


# ------------------------------------------------------------ deep trees

def test_deep_nesting_does_not_crash():
    depth = 100_000
    text = "".join("*a " if i % 2 == 0 else "_a " for i in range(depth)) + "x" + \
        "".join(" a*" if i % 2 == 0 else " a_" for i in reversed(range(depth)))
    out = convert("markdown", "markdown", text, wrap="none")
    assert out.count("x") == 1 and out.count("*") == 2 * depth
    # The reader nests lists 64 deep; the rest is text that must stay text.
    for fmt in ("markdown", "gfm"):
        text = "- " * 127 + "a\n"
        out = convert(fmt, fmt, text, wrap="none")
        assert convert(fmt, "json", out) == convert(fmt, "json", text)


# A list right under a Plain (a table cell's text before its
# list, from a LaTeX p{} column) stays a block of its own at the top and in
# a grid cell, read back by our reader and, for the CommonMark dialects, by
# cmark; in a tight item the list stays the item's sublist.
TWO_ITEMS = bullets([plain(s("a"))], [plain(s("b"))])
CELL_SRC = ("\\begin{tabular}{p{3cm}|l}x\\begin{itemize}\\item a\\item b\\end{itemize} after & y \\\\ "
            "z & w\\\\ \\end{tabular}")


@pytest.mark.parametrize("fmt", ["markdown", "gfm", "commonmark"])
def test_list_under_a_plain_stays_apart(fmt):
    out = md(fmt, plain(s("x")), TWO_ITEMS)
    assert [b["t"] for b in read(fmt, out)] == ["Para", "BulletList"], out
    if fmt != "markdown":
        html = subprocess.run([need_program("cmark-gfm")], input=out.encode(), capture_output=True,
                              check=True).stdout.decode()
        assert html.startswith("<p>x</p>\n<"), (out, html)
    tight = md(fmt, bullets([plain(s("x")), TWO_ITEMS], [plain(s("y"))]))
    assert [b["t"] for b in read(fmt, tight)[0]["c"][0]] == ["Plain", "BulletList"], tight


def test_cell_text_before_its_list_stays_apart():
    out = convert("latex", "markdown", CELL_SRC)
    cell = read("markdown", out)[0]["c"][4][0][3][0][1][0][4]
    assert [b["t"] for b in cell] == ["Para", "BulletList", "Para"], out


# A hard break in a table cell, also inside emphasis or a link, has no form
# on a pipe row: the table is HTML, and cmark-gfm shows the break.
@pytest.mark.parametrize("fmt", ["gfm", "commonmark_x", "markdown_phpextra", "markdown_mmd"])
@pytest.mark.parametrize("around", ["bare", "Emph", "Strong", "Strikeout", "link", "span in emphasis"])
def test_hard_break_in_a_pipe_cell_is_kept(fmt, around):
    inner = [s("a"), LB, s("b")]
    content = {"bare": inner, "link": [link(inner, "u")],
               "span in emphasis": [wrap("Emph", span(attr(), *inner))]}.get(around) or [wrap(around, *inner)]
    out = md(fmt, table([("AlignDefault", None)], head=[row("h")], body=[row(cell(plain(*content)))]))
    html = subprocess.run([need_program("cmark-gfm"), "-e", "table", "-e", "strikethrough", "--unsafe"],
                          input=out.encode(), capture_output=True, check=True).stdout.decode()
    assert re.search(r"<td>.*a<br />\s*b", html, re.S), (out, html)


# An image's description is plain text: a break in it inside a pipe cell is
# a space there, not a backslash that shows in the description.
@pytest.mark.parametrize("fmt", ["gfm", "commonmark_x"])
def test_break_in_an_image_description_in_a_pipe_cell_is_a_space(fmt):
    img = image([s("a"), LB, s("b")], "i.png", "")
    out = md(fmt, table([("AlignDefault", None)], head=[row("h")], body=[row(cell(plain(img)))]))
    html = subprocess.run([need_program("cmark-gfm"), "-e", "table"], input=out.encode(), capture_output=True,
                          check=True).stdout.decode()
    assert re.search(r'<td><img src="i.png" alt="a b" /></td>', html), (out, html)


# A note's text is written where its reference is met: a heading, a term or
# a pipe cell keeps its own text on one line, but the note keeps its breaks.
NOTE_BODY = "[^1]: first\\\n    second\n\n    - item\\\n      more\n"
@pytest.mark.parametrize("fmt", ["gfm", "commonmark_x", "markdown_mmd", "markdown", "markdown_strict"])
@pytest.mark.parametrize("src", ["| h |\n|---|\n| a[^1] |\n\n", "# Head[^1]\n\n", "Term[^1]\n:   def\n\n"],
                         ids=["cell", "heading", "term"])
def test_note_met_in_a_one_line_place_keeps_its_breaks(fmt, src):
    out = convert("markdown", fmt, src + NOTE_BODY)
    html = subprocess.run([need_program("cmark-gfm"), "-e", "table", "-e", "footnotes", "--unsafe"],
                          input=out.encode(), capture_output=True, check=True).stdout.decode()
    assert re.search(r"first<br />\s*second", html) and re.search(r"item<br />\s*more", html), (out, html)


# A table caption reads back as the caption written: breaks ending its
# paragraphs show nothing and are left out (a backslash ending it would read
# back as text), an anchor ending it keeps its braces apart from the table's
# attributes, and blocks the form cannot write in a caption are left out.
@pytest.mark.parametrize("caption, expected", [
    ([plain(span(attr("a")))], [plain(span(attr("a")))]),
    ([plain(span(attr("a"))), bullets([plain(s("x"))])], [plain(span(attr("a")))]),
    ([plain(s("x"), SP, span(attr("a")))], [plain(s("x"), SP, span(attr("a")))]),
    ([plain(s("x"), LB)], [plain(s("x"))]),
    ([para(s("x"), LB, SP), para(LB), para(s("y"), LB)], [plain(s("x"), LB, s("y"))]),
    ([plain(s("a}"))], [plain(s("a}"))]),
    ([bullets([plain(s("x"))])], []),
])
@pytest.mark.parametrize("fmt", ["markdown", "markdown-simple_tables", "markdown-simple_tables-multiline_tables"])
@pytest.mark.parametrize("ident", ["", "t"])
def test_table_caption_reads_back(caption, expected, fmt, ident):
    t = table([("AlignDefault", None)], body=[row("1")], caption=caption)
    t["c"][0] = attr(ident)
    written = md(fmt, t)
    back = [b for b in read("markdown", written) if b["t"] == "Table"]
    assert len(back) == 1 and back[0]["c"][1][1] == expected, written
    if expected:
        assert back[0]["c"][0] == attr(ident), written
    # A caption after a pipe table is a paragraph of its own, ending in no
    # backslash.
    gfm = md("gfm", t)
    assert not gfm.endswith("\\"), gfm
