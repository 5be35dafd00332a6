"""The reStructuredText writer, end to end through `convert`."""
import io
import re

import pytest

from _velorin import convert
from tree import (HR, LB, SP, attr, bullets, cell, code, code_block, deflist, div, doc, figure, header, image,
                  link, math, note, ordered, p, para, plain, quote, raw_block, row, s, span, table, wrap, ws)

DEF = ("AlignDefault", None)


def rst(*blocks, **kw):
    return convert("json", "rst", doc(*blocks), **kw)


def lines(*ls):
    return "\n".join(ls)


@pytest.mark.parametrize(
    "blocks, expected",
    [
        ([], ""),
        ([bullets([plain(s("a"))], [plain(s("b"))])], "- a\n- b"),
        ([bullets([p("a"), p("b")], [plain(s("c"))])], "- a\n\n  b\n\n- c"),
        ([ordered(1, "DefaultStyle", "DefaultDelim", [plain(s("x"))], [plain(s("y"))])], "#. x\n#. y"),
        ([ordered(3, "Decimal", "Period", *([plain(s("x"))] for _ in range(8)))],
         lines("3.  x", "4.  x", "5.  x", "6.  x", "7.  x", "8.  x", "9.  x", "10. x")),
        ([ordered(2147483646, "Decimal", "OneParen", [plain(s("x"))], [plain(s("y"))], [plain(s("z"))])],
         lines("2147483646) x", "2147483647) y", "2147483647) z")),
        ([header(2, [s("Intro")], attr("intro"))], "Intro\n-----"),
        ([header(1, [s("Intro")], attr("x"))], ".. _x:\n\nIntro\n====="),
        ([header(1, [s("Intro")], attr("__x:y"))], ".. _`__x:y`:\n\nIntro\n====="),
        ([header(6, [s("Deep")])], "Deep\n\"\"\"\""),
        ([header(-1, [s("Neg")])], "Neg\n   "),
        ([header(1, [], attr("x")), p("a")], "a"),
        ([header(2, ws("Wide 漢字"))], "Wide 漢字\n---------"),
        ([quote(header(2, [s("Intro")], attr("i")))], "   .. rubric:: Intro\n      :name: i"),
        ([para(s("a"), LB, s("b"))], "| a\n| b"),
        ([para(s("a"), LB)], "| a\n| "),
        ([{"t": "LineBlock", "c": [ws("one two"), []]}], "| one two\n| "),
        ([bullets([plain(s("a"))]), quote(p("q"))], "- a\n\n..\n\n   q"),
        ([p("a"), quote(p("q"))], "a\n\n   q"),
        ([bullets([bullets([plain(s("in"))])])], "- \n\n  - in"),
        ([bullets([quote(p("q"))])], "- ..\n\n     q"),
        ([deflist(([s("term")], [[plain(s("d1"))], [p("d2")]]))], "term\n   d1\n   d2"),
        # A transition neither opens nor ends a document, nor follows a title
        # or another transition: an empty comment stands in between. Inside
        # other blocks it is text.
        ([HR], "..\n\n--------------\n\n.."),
        ([plain(s("a")), plain(s("b")), p("c"), code_block("x"), HR],
         "a\nb\nc\n\n::\n\n   x\n\n--------------\n\n.."),
        ([header(1, [s("T")]), HR, HR, p("a")], "T\n=\n\n..\n\n--------------\n\n..\n\n--------------\n\na"),
        ([quote(p("a"), HR)], "   a\n\n   \\--------------"),
        # Only text may follow a paragraph line directly.
        ([bullets([plain(s("a")), quote(p("q"))])], "- a\n\n     q"),
        ([plain(s("a")), deflist(([s("t")], [[plain(s("d"))]]))], "a\n\nt\n   d"),
        # Paragraph lines that would read as markup are escaped.
        ([p("- a"), p("1. b"), p("A) c"), p("#. d"), p(".. e"), p(":f: g"), p("| h"), p("=====")],
         "\\- a\n\n1\\. b\n\nA\\) c\n\n#\\. d\n\n\\.. e\n\n\\:f: g\n\n\\| h\n\n\\====="),
        ([p("a-b"), p("I. x")], "a-b\n\nI\\. x"),
    ],
)
def test_blocks(blocks, expected):
    assert rst(*blocks) == expected


@pytest.mark.parametrize(
    "inlines, expected, kw",
    [
        ([s("a*b")], "a*b", {}),
        ([s("*a")], "\\*a", {}),
        ([s("a_b")], "a_b", {}),
        ([s("_a")], "\\_a", {}),
        ([s("a_")], "a\\_", {}),
        ([s("a\\b")], "a\\\\b", {}),
        ([s("a|")], "a\\|", {}),
        ([s("a"), wrap("Emph", s("x")), s("b")], "a\\ *x*\\ b", {}),
        ([s("a"), SP, wrap("Emph", s("x")), SP, s("b")], "a *x* b", {}),
        ([wrap("Emph", s("a"), wrap("Strong", s("b")), s("c"))], "*a*\\ **b**\\ *c*", {}),
        ([wrap("Emph", wrap("Strong", s("a")), wrap("Strong", s("b")))], "**a**\\ **b**", {}),
        ([wrap("Strong", wrap("Emph", s("x")))], "**x**", {}),
        ([code(" `a` ")], ":literal:`\\`a\\``", {}),
        # Four backquotes are no empty literal to docutils but an unclosed
        # one: empty code is nothing, code of spaces a space.
        ([s("a"), code(""), s("b")], "ab", {}),
        ([s("a"), code("  "), s("b")], "a b", {}),
        # A word's edge spaces stay outside its markup.
        ([wrap("Strong", s("Note: ")), s("By")], "**Note:** By", {}),
        ([wrap("Strong", s("Note:\u00a0")), s("By")], "**Note:**\u00a0By", {}),
        ([wrap("Emph", s("\u2003x"))], "\u2003*x*", {}),
        ([math("a\n\n b")], ":math:`a b`", {}),
        ([code("a\\b")], "``a\\b``", {}),
        ([code("a`b\\")], ":literal:`a\\`b\\\\`", {}),
        # A backtick before punctuation would end the role.
        ([code("'to `f()`'")], ":literal:`'to \\`f()\\`'`", {}),
        # Markup does not nest: code in a link or emphasis is its text.
        ([link([code("errno")], "http://x.org")], "`errno <http://x.org>`__", {}),
        ([link([s("http://x.org/a")], "http://x.org/a")], "http://x.org/a", {}),
        ([link([s("site")], "http://x.org")], "`site <http://x.org>`__", {}),
        ([link([s("me@x.org")], "mailto:me@x.org")], "me@x.org", {}),
        ([link([SP], "")], "", {}),
        ([link([], "http://x.org")], "`<http://x.org>`__", {}),
        ([s("see"), link([s("site")], "u")], "see\\ `site <u>`__", {}),
        ([wrap("Emph", s("a"), SP, link([s("l")], "u"), SP, s("b"))], "*a* `l <u>`__ *b*", {}),
        ([wrap("Strikeout", *ws("gone now"))], "[STRIKEOUT:gone now]", {}),
        ([wrap("Superscript", s("2"))], ":sup:`2`", {}),
        ([s("x"), wrap("Subscript", s("i"))], "x\\ :sub:`i`", {}),
        ([wrap("SmallCaps", s("sc"))], "sc", {}),
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]}], "\u201cq\u201d", {}),
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]}, s("\u2014"), s("\u2026")], "\"q\"---...",
         {"to": "rst+smart"}),
        ([math("x^2")], ":math:`x^2`", {}),
        ([{"t": "RawInline", "c": ["RST", "*raw*"]}], "*raw*", {}),
        ([{"t": "RawInline", "c": ["tex", "\\x"]}], ".. role:: raw-latex(raw)\n   :format: latex\n\n:raw-latex:`\\x`", {}),
        ([wrap("Emph", s("a")), {"t": "RawInline", "c": ["html", "<b>"]}, s("b")], "*a*\\ b", {}),
        ([span(attr("i", ["c"]), s("in"))], "in", {}),
    ],
)
def test_inlines(inlines, expected, kw):
    to = kw.get("to", "rst")
    assert convert("json", to, doc(para(*inlines))) == expected


def test_wrapping_keeps_escaped_spaces_inside_words():
    text = " ".join(["word"] * 20)
    out = rst(para(*ws(text)), columns=30)
    assert all(len(line) <= 30 for line in out.split("\n"))
    assert rst(para(*ws(text)), wrap="none") == text
    assert rst(para(s("a"), {"t": "SoftBreak"}, s("b")), wrap="preserve") == "a\nb"


def test_images_become_substitutions():
    out = rst(para(image([s("logo")], "a.png", a=attr(kvs=[("width", "50%"), ("height", "3cm")])), SP,
                   image([s("logo")], "b.png", a=attr(kvs=[("width", "300")]))))
    assert out == lines("|logo| |image1|", "", ".. |logo| image:: a.png", "   :width: 50.0%",
                        "   :height: 3cm", ".. |image1| image:: b.png", "   :width: 300px")
    linked = rst(plain(link([image([s("i")], "i.png")], "http://x.org")))
    assert linked == "|i|\n\n.. |i| image:: i.png\n   :target: http://x.org"
    assert rst(plain(image([], ""))) == ""
    wide = rst(plain(image([s("w")], "w.png", a=attr(kvs=[("width", "10000000000000000%")]))))
    assert wide.endswith(":width: 1e16%")


def test_image_names_keep_off_substitutions_defined_in_raw_text():
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    # The raw definitions come after the images, one of them in a note, and
    # one spaced and indented as docutils still reads it.
    out = rst(para(image([s("logo")], "a.png"), SP, image([s("x y")], "c.png"),
                   note(raw_block("rst", "  ..  |x   y| replace:: XY"))),
              raw_block("RST", ".. |logo| image:: b.png\n.. |image1| replace:: one"))
    names = re.findall(r"^\.\. \|([^|]+)\| image:: (\w+)\.png$", out, re.M)
    assert names == [("logo", "b"), ("image2", "a"), ("image3", "c")]
    warnings = io.StringIO()
    doctree = publish_doctree(out, settings_overrides={"warning_stream": warnings})
    assert warnings.getvalue() == ""
    assert [i["uri"] for i in doctree.children[0].findall(N.image)] == ["a.png", "c.png"]


def test_addresses_keep_their_white_space():
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    urls = ["http://u/a\tb", "http://u/a b", "http://u/a\u00a0b\u2003c", "http://u/a\nb"]
    out = rst(para(*[link([s("t")], u) for u in urls]))
    assert "\t" not in out and "%09" in out
    doctree = publish_doctree(out, settings_overrides={"report_level": 5})
    assert [r["refuri"] for r in doctree.findall(N.reference)] == [
        "http://u/a%09b", "http://u/a b", "http://u/a%C2%A0b%E2%80%83c", "http://u/a%0Ab"]


@pytest.mark.parametrize("url", ["http://x/a_", "http://x/a\\_", "a\\\\_", "a_", "http://x/a\\b", "http://x/a\\"])
@pytest.mark.parametrize("linked", ["text", "image"])
def test_addresses_ending_in_underscores_and_backslashes_come_back(url, linked):
    # Between angle brackets docutils takes a backslash off a final "\_";
    # an image's target option does not, and reads a bare final "_" as a
    # name unless the text begins as a URI.
    from tools import need_module
    need_module("docutils")
    import json
    import docutils.nodes as N
    from docutils.core import publish_doctree
    content = [s("t")] if linked == "text" else [image([s("i")], "p.png")]
    out = rst(para(link(content, url)))
    tree = publish_doctree(out, settings_overrides={"report_level": 5, "halt_level": 5})
    assert {r.get("refuri") for r in tree.findall(N.reference)} == {url}
    back = json.loads(convert("rst", "json", out))["blocks"][0]["c"][0]
    assert back["t"] == "Link" and back["c"][2][0] == url


def test_linked_image_whose_description_holds_a_link_keeps_both_addresses():
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    # The description's own link is written beside the picture; the
    # picture still links where the link around it goes.
    out = rst(plain(link([image([s("a"), SP, link([s("x")], "http://u")], "p.png")], "http://v")))
    tree = publish_doctree(out, settings_overrides={"report_level": 5, "halt_level": 5})
    # The definition keeps a copy of its own; the paragraph's is the one shown.
    images = list(tree.children[0].findall(N.image))
    assert [i["uri"] for i in images] == ["p.png"]
    assert isinstance(images[0].parent, N.reference) and images[0].parent["refuri"] == "http://v"
    assert [r["refuri"] for r in tree.children[0].findall(N.reference)] == ["http://v", "http://u"]


def test_notes_in_reference_order_with_nested_notes():
    out = rst(para(s("a"), note(para(s("one"), note(p("inner"))))), para(s("b"), note(p("two"))))
    assert out == lines("a [1]_", "", "b [3]_", "", ".. [1]", "   one [2]_", "", ".. [2]", "   inner",
                        "", ".. [3]", "   two")
    assert rst(para(s("x"), note())) == "x [1]_\n\n.. [1]"


U = "http://e.com"


# Markup does not nest: links and footnote references inside roles, emphasis
# and link texts are written between runs of the markup.
@pytest.mark.parametrize(
    "inlines, expected",
    [
        ([s("x"), wrap("Subscript", link([s("a")], U)), SP, s("y")], "x\\ `a <http://e.com>`__ y"),
        ([wrap("Superscript", s("a"), SP, link([s("b")], U), SP, s("c"))], ":sup:`a` `b <http://e.com>`__ :sup:`c`"),
        ([wrap("Superscript", s("a"), link([s("b")], U), s("c"))], ":sup:`a`\\ `b <http://e.com>`__\\ :sup:`c`"),
        ([s("x"), wrap("Superscript", s("a"), note(p("n"))), SP, s("y")], "x\\ :sup:`a` [1]_ y"),
        ([wrap("Emph", s("a"), note(p("n")), SP, s("b"))], "*a* [1]_ *b*"),
        ([wrap("Strong", s("a"), note(p("n")), s("b"))], "**a** [1]_\\ **b**"),
        ([wrap("Emph", note(p("n")))], "[1]_"),
        ([link([s("a"), SP, note(p("n"))], U)], "`a <http://e.com>`__ [1]_"),
        ([link([s("a"), SP, note(p("n")), SP, s("b")], U)], "`a <http://e.com>`__ [1]_ `b <http://e.com>`__"),
        # A link text of nothing but the note keeps the link.
        ([link([note(p("n"))], U)], "`<http://e.com>`__ [1]_"),
        ([wrap("Strong", s("a"), SP, wrap("Emph", s("b"), note(p("n"))), SP, s("c"))], "**a b** [1]_ **c**"),
        ([wrap("Superscript", wrap("Emph", s("a"), SP, note(p("n"))))], ":sup:`a` [1]_"),
        ([link([wrap("Emph", s("a"), note(p("n")), s("b"))], U)],
         "`a <http://e.com>`__ [1]_\\ `b <http://e.com>`__"),
        # A link whose text is only links takes their text: the outer
        # address stays.
        ([s("a"), SP, link([link([link([s("z")], "http://z")], "http://y")], U)], "a `z <http://e.com>`__"),
        ([link([link([s("a"), SP, link([s("b")], "v")], "w"), SP, note(p("n"))], U)],
         "`a b <http://e.com>`__ [1]_"),
        # A word right after a footnote reference would hide it.
        ([s("a"), note(p("n")), s("b")], "a [1]_\\ b"),
        ([s("a"), note(p("n")), s(".")], "a [1]_."),
    ],
)
def test_links_and_notes_leave_markup(inlines, expected):
    assert rst(para(*inlines)).split("\n\n")[0] == expected


def test_notes_cut_out_of_markup_keep_reading_order():
    out = rst(para(wrap("Emph", s("a"), note(para(s("n"), note(p("m")))), SP, s("b"), note(p("o")))))
    assert out == lines("*a* [1]_ *b* [3]_", "", ".. [1]", "   n [2]_", "", ".. [2]", "   m", "", ".. [3]", "   o")


@pytest.mark.parametrize(
    "block, expected",
    [
        (code_block("x = 1"), "::\n\n   x = 1"),
        (code_block("x = 1", attr(classes=["sh", "numberLines"], kvs=[("startFrom", "5")])),
         ".. code:: sh\n   :number-lines: 5\n\n   x = 1"),
        (code_block("a\n\n\nb\n"), "::\n\n   a\n\n\n   b"),
        (code_block("a\n\n\n\n"), "::\n\n   a\n\n"),
        # A literal block or directive without content is an error: nothing.
        (code_block(""), ""),
        (code_block("\n \n\n", attr(classes=["sh"])), ""),
        (raw_block("html", "\n"), ""),
        (raw_block("RST", "*x*\n"), "*x*"),
        (raw_block("html", "<b>\n</b>"), ".. raw:: html\n\n   <b>\n   </b>"),
        (para(s("see"), SP, math("x^2", True), SP, s("above")),
         "see\\ \n\n.. math:: x^2\n\n\\ above"),
        (para(math("a", True), math("b\n\nc\n", True)), ".. math:: a\n\n\\ \n\n.. math::\n\n   b\n\n   c"),
        (para(span(attr(), s("x"), math("y", True))), "x\\ \n\n.. math:: y"),
        # A formula blank to docutils, separators included, is left out.
        (para(s("a"), SP, math("\x1f", True), SP, s("b")), "a b"),
        (div(attr("w1", ["warning", "x"]), p("careful")), ".. warning::\n   :name: w1\n\n   careful"),
        (div(attr(classes=["a", "b"]), p("c")), ".. container:: a b\n\n   c"),
        (div(attr(), quote(p("q"))), ".. container::\n\n   ..\n\n      q"),
        (div(attr(classes=["title"]), p("t")), ""),
        (figure([p("Cap")], plain(image([s("alt")], "f.png", a=attr(kvs=[("width", "50%")]))),
                a=attr("fig1")),
         ".. figure:: f.png\n   :name: fig1\n   :alt: alt\n   :width: 50.0%\n\n   Cap"),
        # without an image the directive is refused: a container keeps the text
        (figure([], plain(s("none"))), ".. container:: figure\n\n   none"),
    ],
)
def test_directives(block, expected):
    assert rst(block) == expected


def test_title_block_and_template():
    meta = {"title": {"t": "MetaInlines", "c": [s("Title"), note(p("n"))]},
            "subtitle": {"t": "MetaString", "c": "Sub"},
            "author": {"t": "MetaList", "c": [{"t": "MetaString", "c": "Ann"}]}}
    out = convert("json", "rst", doc(p("Body"), meta=meta), standalone=True)
    assert out == lines("==========", "Title [1]_", "==========", "---", "Sub", "---", "", ":Author: Ann", "",
                        "Body", "")
    assert convert("json", "rst", doc(p("Body")), standalone=True, toc=True, number_sections=True) == lines(
        ".. contents::", "   :depth: 3", "..", "", ".. section-numbering::", "", "Body", "")


def simple(head, body, **kw):
    return table([DEF] * len(head), head=[row(*head)], body=[row(*r) for r in body], **kw)


@pytest.mark.parametrize(
    "block, expected",
    [
        (simple(["a", "b"], [["x", "y"]]), "= =\na b\n= =\nx y\n= =\n"[:-1]),
        (simple(["a", "b"], [["x", "y"]], caption=[p("Results")]),
         ".. table:: Results\n\n   = =\n   a b\n   = =\n   x y\n   = ="),
        (table([DEF] * 2, body=[row(cell(), "y")]), "= =\n\\ y\n= ="),
        (table([DEF] * 3, body=[row("a", "", "c")]), "= = =\na   c\n= = ="),
        (table([DEF] * 3, head=[row(cell(plain(s("ab")), cols=2), "c"), row("d", "e", "f")],
               body=[row("x", "y", "z")]),
         "== = =\nab   c\n---- -\nd  e f\n== = =\nx  y z\n== = ="),
        (table([DEF] * 2, body=[row("a", "b"), row("", "c")]), "= =\na b\n\\ c\n= ="),
    ],
)
def test_simple_tables(block, expected):
    assert rst(block) == expected


def test_grid_tables():
    one = rst(table([DEF], body=[row("x")]))
    assert one.startswith("+") and "| x" in one
    rel = rst(table([("AlignDefault", 0.5), ("AlignDefault", 0.5)], body=[row("a", "b")]))
    assert rel.startswith("+") and rel.count("\n") >= 2
    wide = rst(simple(["a", "b"], [["word " * 20, "y"]]))
    assert wide.startswith("+") and all(len(line) <= 72 for line in wide.split("\n"))
    # A first cell of two paragraphs would read as two rows in the simple form.
    two = rst(table([DEF] * 2, body=[row(cell(p("p1"), p("p2")), "y")]))
    assert two.startswith("+")
    # A span underline right above a rule would read as an extra row.
    assert rst(table([DEF] * 3, body=[row("x", "y", "z"), row(cell(plain(s("ab")), cols=2), "c")])).startswith("+")
    assert rst(table([DEF] * 2, body=[row(cell(code_block("== ==\nx y\n== ==")), "b")])).startswith("+")
    spanning = rst(table([DEF] * 2, body=[row(cell(plain(s("tall")), rows=2), "a"), row("b")]))
    assert spanning.startswith("+") and "tall" in spanning
    # A head without rows below is written as the body (a head rule with
    # nothing under it is malformed), and rules carry no alignment marks.
    assert rst(table([DEF], head=[row("h")])) == "+---+\n| h |\n+---+"
    aligned = rst(table([("AlignRight", 0.1), ("AlignCenter", 0.1)], head=[row("a", "b")], body=[row("x", "y")]))
    assert aligned.split("\n")[2] == "+======+======+" and ":" not in aligned


@pytest.mark.parametrize("specs", [[DEF] * 2, [("AlignDefault", 0.3)] * 2])
def test_row_past_the_declared_columns_keeps_its_cells(specs):
    # Spans and cells that run past the table's columns get columns of
    # their own, in the simple and in the grid form.
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    out = rst(table(specs, head=[row("head", "two")],
                    body=[row(cell(plain(s("wide")), cols=2), "output", "example"), row("a", "b")]))
    tree = publish_doctree(out, settings_overrides={"report_level": 5, "halt_level": 5})
    assert not list(tree.findall(N.system_message)), out
    entries = [e.astext() for e in tree.findall(N.entry)]
    assert entries == ["head", "two", "", "", "wide", "output", "example", "a", "b", "", ""], out


def spans(text, rows=1, cols=1):
    return cell(plain(s(text)), rows=rows, cols=cols)


def more_bodies(t, *bodies):
    t["c"][4] += [[attr(), 0, [], list(rows)] for rows in bodies]
    return t


@pytest.mark.parametrize("t, entries", [
    # Spans past the declared columns, over a row span from above, and
    # cells after them: each cell keeps a place of its own.
    (table([DEF], body=[row("a", spans("b", 2, 2), "c"), row(spans("d", 1, 2))]), "a b c d -"),
    (table([DEF], body=[row("a", spans("b", 3, 2), "c", "d"), row(spans("e", 1, 2))]), "a b c d e - -"),
    (table([DEF], body=[row("a", spans("b", 1, 2), "c"), row("d")]), "a b c d - -"),
    (table([DEF] * 2, body=[row("a", "b", spans("c", 1, 2), "d"), row("e", "f")]), "a b c d e f - -"),
    (table([DEF] * 3, body=[row("a", spans("b", 2, 2)), row(spans("c", 1, 2))]), "a b c"),
    # A row span placed right before one from above joins it: the next
    # cell goes past both.
    (table([DEF] * 4, body=[row("a", "b", "c", spans("d", 3)), row("e", "f", spans("g", 2), "h"), row("i", "j")]),
     "a b c d - e f g h i j -"),
    # A row span ends with its body.
    (more_bodies(table([DEF], body=[row(spans("a", 3), "b")]), [row("c", "d", "e")]), "a b - c d e"),
    # A foot closes the body; a short row under a span is underlined whole.
    (table([DEF], head=[row("a")], body=[row("b")], foot=[row("c")]), "a b c"),
    (table([DEF] * 4, body=[row("a", spans("b", 1, 2)), row("c", "d", "e", "f")]), "a b - c d e f"),
    # A table without rows leaves its caption, and so does one written as
    # its cells' contents (a word too long for any grid).
    (table([DEF], caption=[plain(s("a"))]), ""),
    (table([DEF], body=[row("w" * 2000)] + [row("r")] * 300, caption=[plain(s("a"))]), ""),
    # Empty columns keep the room a column is read with.
    (table([DEF], body=[row(cell()), row(cell())], caption=[plain(s("a"))]), "- -"),
    (table([DEF], body=[row(cell())] * 2), "- -"),
    (table([DEF] * 3, body=[row("a", cell(), spans("b", 2)), row(cell(), cell())]), "a - b - -"),
    # Rows without cells hold nothing: no table (a caption stays as text).
    (table([DEF] * 2, body=[row(), row()]), ""),
    (table([DEF], body=[row()]), ""),
    (table([DEF] * 2, head=[row()], body=[row()], caption=[plain(s("a"))]), ""),
    # A table inside a spanning cell whose border falls on a border of the
    # columns it covers is not cut there.
    (table([DEF] * 2, body=[row("a", "b"), row(cell(table([DEF], body=[row("x")]), cols=2)), row("a", "d")]),
     "a b x x a d"),
    (table([DEF] * 3, body=[row("a", "b", "c"),
                            row(cell(table([DEF] * 2, body=[row(spans("x", 2)), row("y")]), cols=3)),
                            row("a", "b", "c")]),
     "a b c x-y x - y a b c"),
])
def test_ragged_tables_read_back_whole(t, entries):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    out = rst(t)
    tree = publish_doctree(out, settings_overrides={"report_level": 5, "halt_level": 5})
    assert not [m for m in tree.findall(N.system_message) if int(m["level"]) >= 2], out
    assert [re.sub(r"\s+", "-", e.astext().strip()) or "-" for e in tree.findall(N.entry)] == entries.split(), out
    assert "a" in tree.astext().split() or not tree.astext().strip()


def test_notes_and_images_in_cells_are_defined_once():
    t = table([DEF] * 2, body=[row(cell(para(s("x"), note(p("n")))), cell(plain(image([s("i")], "i.png"))))])
    out = rst(t)
    assert out.count(".. [1]") == 1 and "[2]" not in out
    assert out.count(".. |i| image::") == 1 and "image1" not in out
    grid = rst(table([DEF], body=[row(cell(para(s("x"), note(p("n")))))]))
    assert grid.count(".. [1]") == 1 and "[2]" not in grid


def test_large_inputs_stay_linear():
    rows = "".join(f"| {i} | x |\n" for i in range(100000))
    out = convert("markdown", "rst", "| a | b |\n|---|---|\n" + rows)
    lines_ = out.split("\n")
    assert len(lines_) == 100000 + 4 and lines_[-2] == "99999 x"
    images = convert("json", "rst", doc(para(*[image([s("logo")], "a.png") for _ in range(10000)])))
    assert images.count(" image:: a.png") == 10000 and "|image9999|" in images and "image10000" not in images
    inner = table([DEF] * 2, body=[row("a", "b")])
    for _ in range(8):
        inner = table([DEF] * 2, body=[row(cell(inner), cell(para(s("n"), note(p("note")))))])
    nested = rst(inner)
    assert all(nested.count(f".. [{i}]") == 1 for i in range(1, 9)) and ".. [9]" not in nested


def test_links_in_styles_in_links_stay_linear():
    # Link[a, Emph[a, Link[...]]] at a depth that took seconds when each
    # level moved the references written inside it. References do not
    # nest: one reference holds every word.
    depth = 3000
    open_ = 'Link ("",[],[]) [Str "a",Space,Emph [Str "a",Space,'
    close = ']] ("http://x","")'
    out = convert("native", "rst", "[Para [" + open_ * depth + 'Str "a"' + close * depth + "]]")
    assert out.count("<http://x>`__") == 1 and out.count("a") == 2 * depth + 1


def nested_chain(depth, quiet):
    """Tables in table cells, `depth` levels around an innermost one; each
    level holds an image of the same name, and the outer levels from
    `quiet` on a paragraph with a note."""
    inner = table([DEF], body=[row(cell(plain(image([s("logo")], "in.png"))))])
    for i in range(depth):
        second = cell(para(s(f"n{i}"), note(p(f"note {i}")))) if i >= quiet else "x"
        inner = table([DEF] * 2, body=[row(cell(plain(image([s("logo")], f"{i}.png"))), cell(inner)),
                                       row(second, "x")])
    return inner


def test_tables_nested_in_cells_record_notes_and_images_once_in_reading_order():
    # The inner tables are drawn while the outer ones measure their cells;
    # what they record (note numbers, image names) must come out as if each
    # table were drawn once, deeper than the levels that measure too.
    out = rst(nested_chain(9, quiet=4))
    body, defs = out.split("\n\n.. [1]")
    defs = ".. [1]" + defs
    assert [int(n) for n in re.findall(r"^\.\. \[(\d+)\]$", defs, re.M)] == [1, 2, 3, 4, 5]
    assert "   note 4" in defs.split(".. [2]")[0] and "   note 8" in defs.split(".. [5]")[1]
    assert [int(n) for n in re.findall(r"\[(\d+)\]_", body)] == [1, 2, 3, 4, 5]
    images = re.findall(r"^\.\. \|([^|]+)\| image:: (\w+)\.png$", defs, re.M)
    assert images == [("logo", "8")] + [(f"image{k}", str(8 - k)) for k in range(1, 9)] + [("image9", "in")]
    assert body.count("|logo|") == 1 and all(body.count(f"|image{k}|") == 1 for k in range(1, 10))


def test_tables_nested_deeper_than_the_measured_levels_keep_their_borders():
    # Deep tables share the width without measuring their cells; a table
    # inside one widens its column rather than cross the right border.
    inner = table([DEF], body=[row(cell(plain(code("x" * 50))))])
    for i in range(8):
        inner = table([DEF] * 2, body=[row(f"level{i}", cell(inner)), row("x", "y")])
    out = rst(inner)
    # Read back, every level is a table: a crossed border leaves the
    # drawing as text.
    assert convert("rst", "json", out).count('"t":"Table"') == 9


def html_read_by_docutils(source):
    """Our rst of the HTML `source`, and docutils's tree of it, which must
    hold no message."""
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    out = convert("html", "rst", source)
    tree = publish_doctree(out, settings_overrides={"report_level": 5, "halt_level": 5})
    assert not list(tree.findall(N.system_message)), out
    return out, tree, N


# Table captions of several blocks (HTML captions of paragraphs, office
# captions with breaks): the directive's title is one line, and a later
# paragraph at the margin ended the directive before its table.
@pytest.mark.parametrize("caption,title", [
    ("<p>First part</p><p>Second <em>part</em></p>", "First part Second part"),
    ("One<br>two", "One two"),
    ("<p>a</p><p>b</p><p>c</p>", "a b c"),
])
def test_table_caption_of_several_blocks_is_its_title(caption, title):
    out, tree, N = html_read_by_docutils(f"<table><caption>{caption}</caption><tr><td>x</td><td>y</td></tr></table>")
    [tbl] = list(tree.findall(N.table))
    assert tbl[0].astext() == title, out
    assert [e.astext() for e in tbl.findall(N.entry)] == ["x", "y"], out


# A figure's caption is its first block and must be a paragraph: one
# opening with a list was refused by docutils. An empty comment stands for
# it and the blocks are the legend, read back as the caption.
@pytest.mark.parametrize("caption,legend", [
    ("<ul><li>a</li></ul><p>b</p>", "a b"),
    ("<table><tr><td>t</td></tr></table>", "t"),
])
def test_figure_caption_opening_with_a_list_is_its_legend(caption, legend):
    out, tree, N = html_read_by_docutils(f'<figure><img src="x.png"><figcaption>{caption}</figcaption></figure>')
    [fig] = list(tree.findall(N.figure))
    assert [n.astext().split() for n in fig.findall(N.legend)] == [legend.split()], out
    assert convert("rst", "html", out).count("<figure>") == 1
