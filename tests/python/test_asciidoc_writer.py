"""The AsciiDoc writer, end to end through `convert`."""
import re

import pytest

from _velorin import convert
from tree import (HR, LB, SP, attr, bullets, cell, code, code_block, deflist, div, doc, figure,
                  image, link, math, note, ordered, p, para, plain, quote, raw_block, row, s,
                  span, table, wrap, ws)


def adoc(*blocks, **kw):
    return convert("json", "asciidoc", doc(*blocks), **kw)


def lines(*ls):
    return "\n".join(ls)


@pytest.mark.parametrize(
    "blocks, expected",
    [
        # Bullet items with continuations and a nested ordered list.
        ([bullets([p("First item"), p("Second paragraph")],
                  [p("Second item"), ordered(1, "DefaultStyle", "DefaultDelim", [plain(s("nested"))])])],
         lines("* First item", "+", "Second paragraph", "* Second item", "[arabic]", ". nested")),
        ([deflist((ws("Term"), [[p("A"), p("B")]]))], lines("Term::", "  A", "+", "--", "B", "--")),
        ([deflist((ws("Term"), [[p("A")], [p("B")]]), (ws("Bare"), []))],
         lines("Term::", "  A", "+", "--", "B", "--", "Bare::")),
        # A marker line always holds text, and an item opening with a list
        # keeps its own marker line.
        ([bullets([], [bullets([plain(s("deep"))])], [plain()], [p("x")])],
         lines("* {empty}", "* {empty}", "** deep", "* {empty}", "* x")),
        # A block with delimiters or block markup cannot share the marker
        # line: it follows an empty text, attached by a continuation.
        ([bullets([code_block("x")], [div(attr(classes=["tip"]), p("t"))], [div(attr("d"), p("kept"))])],
         lines("* {empty}", "+", "....", "x", "....", "* {empty}", "+", "[TIP]", "====", "t", "====", "* [[d]]",
               "kept")),
        ([ordered(1, "DefaultStyle", "DefaultDelim",
                  [bullets([plain(s("a")), bullets([plain(s("b"))])])])],
         lines("[arabic]", ". {empty}", "* a", "** b")),
        ([ordered(5, "LowerAlpha", "OneParen", [plain(s("x"))])], lines("[loweralpha, start=5]", ". x")),
        ([ordered(3, "Example", "DefaultDelim", [plain(s("x"))])], ". x"),
        ([bullets([plain(s("\u2612"), SP, s("done"))]),
          ordered(1, "Decimal", "Period", [plain(s("\u2612"), SP, s("kept"))])],
         lines("* [x] done", "", "[arabic]", ". \u2612 kept")),
        ([{"t": "Header", "c": [9, attr("x"), ws("Deep")]}], lines("[[x]]", "====== Deep")),
        ([{"t": "Header", "c": [0, attr("a-title"), ws("A title")]}], "= A title"),
        ([code_block("x\n\n")], "....\nx\n\n...."),
        ([code_block("print(1)", attr(classes=["numberLines", "python"]))],
         lines("[source%linenums,python]", "----", "print(1)", "----")),
        ([code_block("x", attr("id", ["numberLines"], [("k", "v")]))],
         lines("[source%linenums]", "----", "x", "----")),
        ([para(*ws("Before"), math("x^2", True), *ws("after"))],
         lines("Before", "", "[latexmath]", "++++", "x^2", "++++", "after")),
        ([para(math("E=mc^2", True))], "[latexmath]\n++++\nE=mc^2\n++++"),
        ([p("a"), raw_block("html", "<b>"), p("b"), raw_block("asciidoc", "raw\n\n"), p("c")],
         "a\n\nb\n\nraw\n\n\nc"),
        # The inner quote's delimiter would end the outer quote: the outer one
        # takes a longer delimiter.
        ([quote(p("a"), quote(p("b")))], lines("_____", "--", "a", "", "____", "b", "____", "", "--", "_____")),
        ([quote(p("a"))], lines("____", "a", "____")),
        ([{"t": "LineBlock", "c": [ws("one two"), ws("three")]}], lines("[verse]", "--", "one two", "three", "--")),
        ([HR], "'''''"),
        ([div(attr("d", ["important", "note"]), p("Careful"))], lines("[[d]]", "[IMPORTANT]", "====", "Careful", "====")),
        ([div(attr(classes=["Note"]), p("plain"))], "plain"),
        ([figure([plain(*ws("A cat"))], plain(image(ws("A cat"), "cat.png", a=attr(kvs=[("width", "50%")]))))],
         lines(".A cat", "image::cat.png[A cat,scaledwidth=50.0%]")),
        # Other content than one image: the caption titles its first block.
        ([figure([plain(s("kept"))], plain(image([], "a.png")), plain(image([], "b.png")), a=attr("f"))],
         lines("[[f]]", ".kept", "image:a.png[a]", "", "image:b.png[b]")),
    ],
)
def test_blocks(blocks, expected):
    assert adoc(*blocks) == expected


def test_empty_and_trailing_newlines():
    assert adoc() == ""
    assert adoc(raw_block("latex", "x")) == ""
    assert adoc(code_block("x\n")).endswith("....")


@pytest.mark.parametrize(
    "inlines, expected",
    [
        ([s("a"), wrap("Emph", s("b")), s("c")], "a__b__c"),
        ([wrap("Emph", s("b")), SP, s("x")], "_b_ x"),
        ([wrap("Emph", s("word")), s("s")], "__word__s"),
        ([s("("), wrap("Emph", s("b")), s(")")], "(_b_)"),
        ([code("x"), wrap("Emph", s("b"))], "``x``__b__"),
        ([code("Buffer"), s("s")], "``Buffer``s"),
        ([code("undici"), s("'s")], "``undici``'s"),
        # A blank opening the paragraph would make it a literal block (man
        # synopses opening with a break).
        ([LB, s("a"), LB, LB, s("b")], "{empty} +\na +\n{empty} +\nb"),
        ([s("x"), wrap("Strong")], "x****"),
        ([wrap("Strong")], "**"),
        ([s("x"), wrap("Emph", SP, s("word"))], "x __word__"),
        ([s("a*b 1+1 [[x]] x++ _*_ x+y_z")], "a++*++b 1{plus}1 ++[[++x++]]++ x{plus}{plus} ++_*_++ x{plus}y++_++z"),
        ([code("a_b")], "`a++_++b`"),
        ([wrap("Superscript", s("2"), SP, s("3")), wrap("Subscript", s("i"))], "^2{sp}3^~i~"),
        ([wrap("Underline", s("u")), wrap("Strikeout", s("d")), wrap("SmallCaps", s("c"))],
         "[.underline]##u##[line-through]##d##[smallcaps]##c##"),
        ([{"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("a")]]}, {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("b")]]}],
         "'`a`'\"`b`\""),
        ([s("a"), LB, s("b")], "a +\nb"),
        ([math("[a,b]")], "latexmath:[[a,b\\]]"),
        ([link(ws("Doc"), "doc.html")], "link:doc.html[Doc]"),
        # With "=" (or a role's class="...") a link's text is read as
        # attributes and a comma ends it: both pass through.
        ([link([wrap("Underline", *ws("f(a[, ...b])"))], "#f")], "link:#f[[.underline]#f(a&#91;++,++ ...b&#93;)#]"),
        ([link(ws("a=b c"), "#y")], "link:#y[a++=++b c]"),
        ([image(ws("a, b=c"), "p.png", 'say "x"')], 'image:p.png["a, b=c",title="say \\"x\\""]'),
        ([link([], "doc.html")], "link:doc.html[]"),
        ([link([s("http://x.org")], "http://x.org")], "http://x.org"),
        ([link([s("http://x.org/a b")], "http://x.org/a b")], "http://x.org/a b[http://x.org/a b]"),
        ([link([s("mailto:me@x.org")], "mailto:me@x.org")], "mailto:me@x.org[mailto:me@x.org]"),
        ([link([s("me@x.org")], "mailto:me@x.org")], "mailto:me@x.org[me@x.org]"),
        ([link(ws("Go"), "HTTPS://x.org")], "HTTPS://x.org[Go]"),
        # Bare only where asciidoctor links it again.
        ([link([s("rel.html")], "rel.html")], "link:rel.html[rel.html]"),
        ([link([s("https://a.b/c.")], "https://a.b/c.")], "https://a.b/c.[https://a.b/c.]"),
        ([link([s("https://a.b/x--y")], "https://a.b/x--y")], "link:++https://a.b/x--y++[]"),
        ([link([s("t")], "https://a.b/try...catch")], "link:++https://a.b/try...catch++[t]"),
        # A quote right after a bare URL would be taken into it.
        ([link([s("https://a.b")], "https://a.b"), s('".')], 'https://a.b[https://a.b]".'),
        ([link([s("https://a.b")], "https://a.b"), s(".")], "https://a.b."),
        # A "++" in a passthrough would close it; a word character before a
        # bare URL or a curly quote's mark after it hides the link.
        ([link([s("http://a.b/a++b--c")], "http://a.b/a++b--c")], "link:++http://a.b/a%2B%2Bb--c++[]"),
        ([s("x"), link([s("http://a.b")], "http://a.b")], "xlink:http://a.b[http://a.b]"),
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [link([s("http://a.b")], "http://a.b")]]}],
         '"`http://a.b[http://a.b]`"'),
        # Code and emphasis beside a quote's backtick or an emphasis's "_".
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [code("x")]]}, SP,
          {"t": "Quoted", "c": [{"t": "SingleQuote"}, [wrap("Emph", s("e"))]]}], "\"`{empty}``x```\" '`__e__`'"),
        ([s('"'), code("x"), s('"')], '"{empty}``x``"'),
        ([wrap("Emph", code("x")), SP, wrap("Emph", s("a"), SP, code("y"))], "_``x``_ _a ``y``_"),
        # asciidoctor writes a target's quote unescaped into its XML.
        ([link([s("t")], 'https://a.b/x">')], "https://a.b/x%22%3E[t]"),
        ([link([wrap("Emph", s("e")), SP, s("x")], "ftp://h")], "ftp://h[_e_ x]"),
        ([image([], "img/photo.final.png", a=attr(kvs=[("width", "300px"), ("height", "20")]))],
         "image:img/photo.final.png[photo.final,width=300]"),
        ([image([], "a.png", "T", a=attr(kvs=[("height", "20%")]))], 'image:a.png[a,title="T",height=20]'),
        ([image([], "a.png", a=attr(kvs=[("width", "abc")]))], "image:a.png[a,width=]"),
        ([image([], "a.png", a=attr(kvs=[("width", "12.5%")]))], "image:a.png[a,scaledwidth=12.5%]"),
        ([image([], "a.png", a=attr(kvs=[("width", "inf%")]))], "image:a.png[a,scaledwidth=inf%]"),
        ([image([], "a.png", a=attr(kvs=[("width", "-inf%")]))], "image:a.png[a,scaledwidth=-inf%]"),
        ([image([], "a.png", a=attr(kvs=[("width", "nan%")]))], "image:a.png[a,scaledwidth=NaN%]"),
        ([s("x"), note(p("A note."))], "xfootnote:[A note.]"),
        # A footnote holds inline text: its blocks come one after the other.
        ([note(p("one"), p("two"))], "footnote:[one two]"),
        ([span(attr("key", ["small", "b"]), s("text")), span(attr(), s("bare"))], "[#key.small.b]##text##bare"),
        # A place with nothing to show is an anchor, before a link's text
        # (whose brackets it would end); one no anchor can name as it is
        # gets the name a block's anchor would give it; its leading "_" would
        # open an emphasis after "[[", not after the macro's ":".
        ([s("REPL"), link([span(attr("cls")), wrap("Underline", s("#"))], "#cls"), SP, span(attr("9x"))],
         "REPL[[cls]]link:#cls[[.underline]#++#++#] anchor:_9x[]"),
        # Its spaces stay: they part the words around it.
        ([s("alpha"), span(attr("x"), SP), s("beta")], "alpha[[x]] beta"),
        ([link([s("see"), span(attr("q"), SP), s("here")], "#q")], "[[q]]link:#q[see here]"),
        # Anchors deeper in a link's text go before it too: that of a span
        # of blanks around a phrase, one inside a phrase that has an
        # identifier of its own, one inside emphasis.
        ([s("q"), SP, link([span(attr("a"), SP, wrap("Underline", SP), SP), s("t")], "http://e.x/"), SP, s("z")],
         "q [[a]] http://e.x/[t] z"),
        # A phrase of doubled marks goes around the link, whose "[" it
        # would take for its own: the text is parted into links.
        ([link([span(attr("b"), wrap("Underline", span(attr("c", ["k"]), s("t"))), s("x"))], "#t")],
         "[[c]][#b.underline.k]##link:#t[t]##link:#t[x]"),
        ([link([wrap("Emph", span(attr("m")), s("n"))], "#n")], "[[m]]link:#n[_n_]"),
        ([{"t": "RawInline", "c": ["asciidoc", "pass:[x]"]}, {"t": "RawInline", "c": ["html", "<b>"]}], "pass:[x]"),
        ([{"t": "Cite", "c": [[], [s("@doe")]]}], "@doe"),
    ],
)
def test_inlines(inlines, expected):
    assert adoc(para(*inlines)) == expected


def test_nested_notes_and_scripts_are_joined_once():
    # Each level's text holds the one inside it; joined onto the innermost
    # word, not copied again per level. Superscripts in a superscript are
    # their text, whose marks would end the outer one.
    n = 3000
    assert convert("html", "asciidoc", "<p>" + "<sup>a" * n) == "^" + "a" * n + "^"
    src = '[Para [Str "a",' + 'Note [Para [Str "b",' * n + 'Str "c"' + "]]" * n + "]]"
    assert convert("native", "asciidoc", src) == "a" + "footnote:[b" * n + "c" + "]" * n
    # Notes laid out on one line (spaces, breaks, several blocks) hold the
    # note inside them too; a break ending a note is dropped.
    src = "[Para [" + 'Note [Para [Str "b",Space,LineBreak,Space,' * n + 'Str "c",LineBreak' + "]]" * n + "]]"
    assert convert("native", "asciidoc", src) == "footnote:[b  +\n" * n + "c +" + "]" * n
    src = "[Para [" + 'Note [Para [Str "b",Space,' * n + 'Str "c"' + '],Para [Str "d",Space,Str "e"]]' * n + "]]"
    assert convert("native", "asciidoc", src) == "footnote:[b " * n + "c" + " d e]" * n


def test_wrapping():
    text = ws("aa bb cc dd")
    assert adoc(para(*text), columns=5) == "aa bb\ncc dd"
    assert adoc(para(*text), columns=0) == "aa\nbb\ncc\ndd"
    soft = [s("aa"), {"t": "SoftBreak"}, s("bb"), SP, s("cc")]
    assert adoc(para(*soft), columns=2, wrap="none") == "aa bb cc"
    assert adoc(para(*soft), columns=2, wrap="preserve") == "aa\nbb cc"
    # Markers stay glued to their words; a superscript is never broken.
    assert adoc(para(s("x"), SP, wrap("Emph", *ws("aa bb"))), columns=4) == "x\n_aa\nbb_"
    assert adoc(para(s("x"), SP, wrap("Superscript", *ws("aa bb"))), columns=4) == "x\n^aa{sp}bb^"


@pytest.mark.parametrize(
    "tbl, expected",
    [
        (table([("AlignLeft", None)] * 2, head=[row("a", "b")], body=[row("c", "d")]),
         lines('[cols="<,<",options="header",]', "|===", "|a |b", "|c |d", "|===")),
        (table([("AlignDefault", None)] * 2, body=[row("c", "d")]), lines('[cols=",",]', "|===", "|c |d", "|===")),
        (table([("AlignDefault", None)], foot=[row("f")]), lines('[cols="",options="footer",]', "|===", "|f", "|===")),
        (table([("AlignLeft", 0.3), ("AlignRight", 0.3)], head=[row("a", "b")], foot=[row("f", "g")]),
         lines('[width="60%",cols="<50%,>50%",options="header,footer",]', "|===", "|a |b", "|f |g", "|===")),
        (table([("AlignDefault", 1 / 3)] * 3), lines('[width="100%",cols="34%,33%,33%",]', "|===", "|===")),
        # Widths past the full width are scaled down to it; a column without
        # one shares what the others leave.
        (table([("AlignDefault", 1.4), ("AlignDefault", 0.85)]), lines('[width="100%",cols="63%,37%",]', "|===", "|===")),
        (table([("AlignDefault", 0.3), ("AlignDefault", None)]), lines('[width="100%",cols="30%,70%",]', "|===", "|===")),
        # Widths within the full width are kept, small ones keeping their ratio.
        (table([("AlignDefault", 0.9), ("AlignDefault", None)]), lines('[width="100%",cols="90%,10%",]', "|===", "|===")),
        (table([("AlignDefault", 0.01), ("AlignDefault", 0.02)]), lines('[width="3%",cols="34%,66%",]', "|===", "|===")),
        (table([("AlignDefault", None)] * 3,
               body=[row(cell(plain(s("x")), align="AlignCenter", rows=2, cols=2), "y"), row(cell(), "z")]),
         lines('[cols=",,",]', "|===", "2.2+^|x |y", "| |z", "|===")),
        (table([("AlignDefault", None)] * 2,
               body=[row(cell(bullets([plain(s("a"))]), bullets([plain(s("b"))])), "c"), row("d", "e")],
               caption=[plain(*ws("The caption"))]),
         lines(".The caption", '[cols=",",]', "|===", "a|", "* a", "", "////", "////", "", "* b", " |c", "|d |e", "|===")),
    ],
)
def test_tables(tbl, expected):
    assert adoc(tbl) == expected


def test_table_cells_fill_from_the_row_column():
    tbl = table([("AlignDefault", None)] * 3, body=[row("aaaa", "bbbb", "cc dd ee ff")])
    assert adoc(tbl, columns=20) == lines('[cols=",,",]', "|===", "|aaaa |bbbb |cc dd", "ee ff", "|===")
    # A "|" of the content would end the cell.
    tbl = table([("AlignDefault", None)] * 2, body=[row("a|b", cell(code_block("x|y")))])
    assert adoc(tbl) == lines('[cols=",",]', "|===", "|a++\\|++b a|", "....", "x\\|y", "....", "", "|===")
    # A table in a cell separates its cells with "!"; a table in one of its
    # cells is written as its cells' blocks.
    inner = table([("AlignDefault", None)] * 2,
                  body=[row("n!1", cell(p("n|2"), table([("AlignDefault", None)], body=[row("deep")])))])
    tbl = table([("AlignDefault", None)], body=[row(cell(p("x"), inner))])
    assert adoc(tbl) == lines('[cols="",]', "|===", "a|", "x", "", '[cols=",",]', "!===", "!n\\!1 a!", "n++\\|++2", "",
                              "deep", "", "!===", "", "|===")
    # Display math in a cell stays inline.
    tbl = table([("AlignDefault", None)], body=[row(cell(plain(math("x", True))))])
    assert "|latexmath:[x]" in adoc(tbl)


def test_code_delimiter_is_not_a_line_of_the_code():
    assert adoc(code_block("a\n....\n.....\nb")) == "......\na\n....\n.....\nb\n......"
    assert adoc(code_block("----\nb", attr(classes=["sh"]))) == "[source,sh]\n-----\n----\nb\n-----"


# A delimited block ends at the first line equal to its delimiter, so each
# delimiter is the shortest run no line of its own body equals: lines under
# a deeper prefix do not count, lines of nested blocks at the same prefix do
# (list items, "a|" cells), and an open block is left out when a body line
# would end it.
@pytest.mark.parametrize(
    "blocks, expected",
    [
        ([quote(code_block("____\n_____  \n  ______"))],
         lines("______", "....", "____", "_____  ", "  ______", "....", "______")),
        ([div(attr(classes=["tip"]), code_block("===="))], lines("[TIP]", "=====", "....", "====", "....", "=====")),
        ([quote(div(attr(classes=["note"]), quote(p("x"))))],
         lines("_____", "[NOTE]", "====", "____", "x", "____", "====", "_____")),
        ([quote(deflist((ws("T"), [[code_block("____"), quote(p("in"))]])))],
         lines("_____", "T::", "+", "--", "....", "____", "....", "", "____", "in", "____", "--", "_____")),
        ([quote(quote(p("a")), {"t": "LineBlock", "c": [ws("v")]})],
         lines("_____", "____", "a", "____", "", "[verse]", "--", "v", "--", "_____")),
        ([quote(bullets([quote(p("a"))], [p("b"), quote(quote(p("c")))]))],
         lines("______", "* {empty}", "+", "____", "a", "____", "* b", "+", "_____", "--", "____", "c", "____", "",
               "--", "_____", "______")),
        ([quote(table([("AlignDefault", None)], body=[row(cell(quote(p("q")), code_block("_____")))]))],
         lines("______", '[cols="",]', "|===", "a|", "____", "q", "____", "", "....", "_____", "....", "", "|===",
               "______")),
        ([quote(quote(quote(p("x"))))],
         lines("______", "_____", "--", "____", "x", "____", "", "--", "_____", "______")),
    ],
)
def test_delimiters(blocks, expected):
    assert adoc(*blocks) == expected


def test_deep_quote_chain_delimiters():
    # Every level is one longer than the one inside it, found in one pass.
    n = 300
    out = convert("html", "asciidoc", "<blockquote><pre>____</pre>" * n + "<p>x</p>").split("\n")
    opening = [len(line) for line in out if line.startswith("_____")][:n]
    assert opening == list(range(n + 4, 4, -1)) and out[-1] == "_" * (n + 4)
    assert out.count("x") == 1 and out.count("____") == n


def test_template():
    meta = {"title": {"t": "MetaInlines", "c": ws("My Doc")},
            "author": {"t": "MetaList", "c": [{"t": "MetaInlines", "c": [s("A")]}, {"t": "MetaInlines", "c": [s("B")]}]},
            "keywords": {"t": "MetaList", "c": [{"t": "MetaString", "c": "k1"}, {"t": "MetaString", "c": "k2"}]},
            "abstract": {"t": "MetaBlocks", "c": [p("Short.")]}}
    out = convert("json", "asciidoc", doc(p("Body"), meta=meta), standalone=True, toc=True)
    assert out == lines("= My Doc", "A; B", ":keywords: k1, k2", ":toc:", "", "[abstract]", "== Abstract",
                        "Short.", "", "Body", "")
    assert convert("json", "asciidoc", doc(p("Body")), standalone=True) == "Body\n"


def test_large_table():
    src = "|a|b|\n|-|-|\n" + "".join(f"|x{i}|*y*|\n" for i in range(100_000))
    out = convert("markdown", "asciidoc", src).split("\n")
    assert len(out) == 100_004 and out[-2] == "|x99999 |_y_"


def test_asciidoctor_keeps_link_texts_image_alts_and_anchors():
    import subprocess
    from tools import need_program
    asciidoctor = need_program("asciidoctor")
    text = adoc(para(link([wrap("Underline", *ws("f(a[, ...b])"))], "#f"), SP, link(ws("a=b c"), "#y"), SP,
                     image(ws("a, b=c"), "p.png", 'say "x"'), SP, s("REPL"),
                     link([span(attr("cls")), wrap("Underline", s("#"))], "#cls"), SP,
                     span(attr("k", ["u", "v"]), s("z")), SP, s("["), link([s("Contents")], "#a"), s("]"), SP,
                     # Two links whose code holds brackets and a comma (nodejs's net.md): the first
                     # one's bracket paired with the second's passthrough and both were torn apart.
                     link([code("f(o[, c])")], "#g"), SP, link([code("g(o[, c])")], "#h"), SP,
                     # An empty span with a class (nodejs pages' picker arrows) ended the link's text.
                     link([span(attr("", ["picker-arrow"])), s("Index")], "#i"), SP, span(attr("e", ["c"])), s("E"), SP,
                     # Anchors deeper in a link's text ended it at their brackets.
                     link([span(attr("bl"), SP, wrap("Underline", SP), SP), s("t")], "http://e.x/"), SP,
                     link([wrap("Emph", span(attr("em")), s("n"))], "#n")))
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=text, capture_output=True, text=True)
    html = " ".join(run.stdout.replace("&#91;", "[").replace("&#93;", "]").split())
    assert not run.stderr, run.stderr
    for want in ['<span class="underline">f(a[, &#8230;&#8203;b])</span></a>',
                 '<a href="#g"><code>f(o[, c])</code></a> <a href="#h"><code>g(o[, c])</code></a>',
                 '<a href="#i">Index</a> <a id="e"></a>E', '<a href="#y">a=b c</a>',
                 'alt="a, b=c"', 'title="say "x""', '<a id="cls"></a><a href="#cls">', '<span id="k" class="u v">z',
                 # (a passthrough after a macro's "]" took the text as its role)
                 '[<a href="#a">Contents</a>]',
                 '<a id="bl"></a> <a href="http://e.x/">t</a>', '<a id="em"></a><a href="#n"><em>n</em></a>']:
        assert want in html, (want, html)


# A block title is one line: a caption's later paragraphs, its breaks and
# a long caption's wrapped lines stood between the title and its table or
# image, which lost the rest of its title.
LONG = " ".join(f"word{i}" for i in range(30))


@pytest.mark.parametrize("source,title", [
    ("<table><caption><p>First part</p><p>Second <em>part</em></p></caption><tr><td>x</td></tr></table>",
     "Table 1. First part Second <em>part</em>"),
    ("<table><caption>One<br>two</caption><tr><td>x</td></tr></table>", "Table 1. One two"),
    (f"<table><caption>{LONG}</caption><tr><td>x</td></tr></table>", f"Table 1. {LONG}"),
    ('<figure><img src="i.png" alt="i"><figcaption><p>Cap one</p><p>Cap two</p></figcaption></figure>',
     "Figure 1. Cap one Cap two"),
])
def test_asciidoctor_reads_a_caption_of_several_blocks_as_the_title(source, title):
    import subprocess
    from tools import need_program
    asciidoctor = need_program("asciidoctor")
    text = convert("html", "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=text, capture_output=True, text=True)
    html = run.stdout
    assert not run.stderr, run.stderr
    assert re.findall(r'<(?:caption|div) class="title">(.*?)</(?:caption|div)>', html, re.S) == [title], (text, html)
    assert '<div class="paragraph">' not in html, (text, html)
