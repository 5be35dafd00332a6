"""The html reader through convert("html...", "json", ...)."""
import io
import json
import re
import subprocess
import time
import zipfile

import pytest

from _velorin import convert
from tools import need_program

S = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}


def Str(s):
    return {"t": "Str", "c": s}


def Plain(*c):
    return {"t": "Plain", "c": list(c)}


def Para(*c):
    return {"t": "Para", "c": list(c)}


def Span(ident):
    return {"t": "Span", "c": [attr(ident), []]}


def Raw(s):
    return {"t": "RawInline", "c": ["html", s]}


def RawB(s):
    return {"t": "RawBlock", "c": ["html", s]}


def attr(ident="", classes=(), pairs=()):
    return [ident, list(classes), [list(p) for p in pairs]]


def read(text, fmt="html"):
    return json.loads(convert(fmt, "json", text))


def blocks(text, fmt="html"):
    return read(text, fmt)["blocks"]


NOTE_DOC = (
    '<p>See<a role="doc-noteref" href="#note-one">1</a> and<a role="doc-noteref" href="#note-one">1</a>'
    '<a role="doc-noteref" href="#note-two">2</a>.</p>'
    '<section role="doc-endnotes"><ol><li id="note-one"><p>First note <a role="doc-backlink" href="#r">'
    "↩</a></p></li><li id=note-one><p>Second</p></li></ol></section>"
)
FIRST_NOTE = {"t": "Note", "c": [Para(Str("First"), S, Str("note"))]}

CASES = [
    ("", "html", []),
    ("<p>x</p>", "html", [Para(Str("x"))]),
    ("\ufeff<p>a\r\nb</p>\r", "html", [Para(Str("a"), SB, Str("b"))]),
    ("<pre>a\r\n\r\rb\r</pre>\r", "html", [{"t": "CodeBlock", "c": [attr(), "a\n\n\nb"]}]),
    # Carriage returns from references end lines in code as the input's do.
    ("<pre>&#13;x&#13;&#10;y&#xD;\nz&#13;</pre>", "html", [{"t": "CodeBlock", "c": [attr(), "\rx\ny\nz"]}]),
    ("<pre><code>a&#13;\r\nb</code></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "a\nb"]}]),
    # A line feed right after "<pre>" is the source's layout, as browsers
    # read it; one after "<code>" is the code's.
    ("<pre>\r\nx\n\ny\n</pre>", "html", [{"t": "CodeBlock", "c": [attr(), "x\n\ny"]}]),
    ("<pre>\n\n<b>x</b></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "\nx"]}]),
    ("<pre><code>\nx</code></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "\nx"]}]),
    # What follows the body is shown in it, as browsers place it.
    ("<html><body><p>a</p></body><p>b</p></html>", "html", [Para(Str("a")), Para(Str("b"))]),
    ("a <b> b </b> c", "html", [Plain(Str("a"), S, {"t": "Strong", "c": [Str("b")]}, S, Str("c"))]),
    ("a<em> </em>b", "html", [Plain(Str("a"), S, {"t": "Emph", "c": []}, S, Str("b"))]),
    ("<i>x</i><em>y</em>", "html", [Plain({"t": "Emph", "c": [Str("x"), Str("y")]})]),
    ("<q>hi</q>", "html", [Plain({"t": "Quoted", "c": [{"t": "DoubleQuote"}, [Str("hi")]]})]),
    ("text<p>p</p>", "html", [Para(Str("text")), Para(Str("p"))]),
    ("<h1>Intro</h1><h1>Intro</h1><h1>Intro</h1>", "html+auto_identifiers",
     [{"t": "Header", "c": [1, attr(i), [Str("Intro")]]} for i in ("intro", "intro-1", "intro-2")]),
    ("<h2 id=intro-1>Intro</h2><h2>Intro</h2><h2>Intro</h2>", "html+auto_identifiers",
     [{"t": "Header", "c": [2, attr(i), [Str("Intro")]]} for i in ("intro-1", "intro", "intro-2")]),
    ("<h1>Intro</h1>", "html-auto_identifiers+gfm_auto_identifiers", [{"t": "Header", "c": [1, attr(), [Str("Intro")]]}]),
    ("<h3></h3><h3></h3>", "html+auto_identifiers",
     [{"t": "Header", "c": [3, attr(i), []]} for i in ("section", "section-1")]),
    ("<section id=s><p>a</p></section>", "html+native_divs",
     [{"t": "Div", "c": [attr("s", ["section"]), [Para(Str("a"))]]}]),
    ("<section id=s><p>a</p></section>", "html-native_divs", [Para(Str("a"))]),
    ("<div class=x>t<p>a</p></div>", "html+native_divs",
     [{"t": "Div", "c": [attr("", ["x"]), [Plain(Str("t")), Para(Str("a"))]]}]),
    ("<ul><li><input type=checkbox checked> done</li><li><input type=CheckBox>x</li></ul>", "html",
     [{"t": "BulletList", "c": [[Plain(Str("☒"), S, Str("done"))], [Plain(Str("☐"), S, Str("x"))]]}]),
    ("<p><input type=checkbox>x</p>", "html", [Plain(Str("x"))]),
    ("<p><b><input type=checkbox /></b>x</p>", "html", [Plain({"t": "Strong", "c": []}, Str("x"))]),
    ("<ul>t<li>a<ul><li>b</ul></li><li><p>c</p>d</ul>", "html",
     [Para(Str("t")),
      {"t": "BulletList", "c": [[Plain(Str("a")), {"t": "BulletList", "c": [[Plain(Str("b"))]]}],
                                [Para(Str("c")), Para(Str("d"))]]}]),
    ("<ol start=' 7 ' type=i><li>a</ol>", "html",
     [{"t": "OrderedList", "c": [[7, {"t": "LowerRoman"}, {"t": "DefaultDelim"}], [[Plain(Str("a"))]]]}]),
    ("<dl><dt>a<dt>b<dd>c</dl>", "html",
     [{"t": "DefinitionList", "c": [[[Str("a"), LB, Str("b")], [[Plain(Str("c"))]]]]}]),
    ("<dl><div><dt>a</dt><dd>b</dd><dd>c</dd></div><p>x</p><dd>d</dd></dl>", "html",
     [{"t": "DefinitionList", "c": [[[Str("a")], [[Plain(Str("b"))], [Plain(Str("c"))]]]]}, Para(Str("x")),
      {"t": "DefinitionList", "c": [[[], [[Plain(Str("d"))]]]]}]),
    ("<a href='x y'>t</a>", "html",
     [Plain({"t": "Link", "c": [attr(), [Str("t")], ["x%20y", ""]]})]),
    ("a<a href='x' title=T name=n> t </a>b", "html",
     [Plain(Str("a"), S, {"t": "Link", "c": [attr("n"), [Str("t")], ["x", "T"]]}, S, Str("b"))]),
    ("<a name=n></a>x", "html", [Plain({"t": "Span", "c": [attr("n"), []]}, Str("x"))]),
    ("<a href=u>t<div>d</div></a>", "html-native_divs",
     [Plain({"t": "Link", "c": [attr(), [Str("t")], ["u", ""]]}),
      Plain({"t": "Link", "c": [attr(), [Str("d")], ["u", ""]]})]),
    ("<cite>Book</cite>", "html+raw_html", [Plain(Raw("<cite>"), Str("Book"), Raw("</cite>"))]),
    ("<cite>Book</cite>s", "html", [Plain(Str("Books"))]),
    ("<foo a=1>x", "html+raw_html", [Plain(Raw('<foo a="1">'), Str("x"))]),
    ("x</foo><wbr><wbr/>", "html+raw_html", [Plain(Str("x"), Raw("</foo>"), Raw("<wbr>"), Raw("<wbr>"), Raw("</wbr>"))]),
    ("<form a>x</form></form>", "html+raw_html", [RawB("<form a>"), Plain(Str("x")), RawB("</form>"), RawB("</form>")]),
    ("<style>p{}</style>x", "html", [Plain(Str("x"))]),
    ("x<style>p{}</style>", "html", [Plain(Str("x"), Raw("<style>p{}</style>"))]),
    ("a<script>alert(1)</script>b", "html+raw_html",
     [Plain(Str("a")), RawB("<script>alert(1)</script>"), Plain(Str("b"))]),
    ("<p><script type='math/tex; mode=display'>x^2</script></p>", "html",
     [Para({"t": "Math", "c": [{"t": "DisplayMath"}, "x^2"]})]),
    ("<math display=block><mi>x</mi><mo>=</mo><mn>2</mn></math>", "html+raw_html",
     [Plain({"t": "Math", "c": [{"t": "DisplayMath"}, "x = 2"]})]),
    ("<math><mi>x</mi></math>", "html", [Plain(Str("x"))]),
    # A TeX script is a formula inside a formula too; in preformatted text
    # a program's or style sheet's text is not shown, a TeX script's is.
    ("<math><script type=\"math/tex\">x^2</script></math>", "html", [Plain({"t": "Math", "c": [{"t": "InlineMath"}, "x^2"]})]),
    ("<pre>a<script>w4</script><style>s</style></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "a"]}]),
    ("<pre><code>a<script>w4</script>b</code></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "ab"]}]),
    ("<pre>a <script type=math/tex>x</script></pre>", "html", [{"t": "CodeBlock", "c": [attr(), "a x"]}]),
    ("<span class=x>t</span>", "html-native_spans", [Plain(Str("t"))]),
    ("<span class='big smallcaps'>t</span>", "html+native_spans", [Plain({"t": "SmallCaps", "c": [Str("t")]})]),
    ("<span id=a data-k=v>t</span>", "html+native_spans",
     [Plain({"t": "Span", "c": [attr("a", [], [("k", "v")]), [Str("t")]]})]),
    ("<bdo dir=rtl class=z>t</bdo>", "html", [Plain({"t": "Span", "c": [attr("", [], [("dir", "rtl")]), [Str("t")]]})]),
    ("<kbd id=k class='a b'>x</kbd>", "html", [Plain({"t": "Span", "c": [attr("k", ["kbd", "a", "b"]), [Str("x")]]})]),
    ("<samp class=out>x  y</samp>", "html", [Plain({"t": "Code", "c": [attr("", ["sample"]), "x y"]})]),
    # A run of white space split by a comment is still one space.
    ("<code> a <!--c-->\n b<!--d--></code>", "html", [Plain({"t": "Code", "c": [attr(), " a b"]})]),
    ("<kbd class='\ta\x0bb \u2003c\u00a0 '>x</kbd>", "html",
     [Plain({"t": "Span", "c": [attr("", ["kbd", "a", "b", "c"]), [Str("x")]]})]),
    ("<code>a <b>b</b> c</code>", "html",
     [Plain({"t": "Code", "c": [attr(), "a "]}, {"t": "Strong", "c": [{"t": "Code", "c": [attr(), "b"]}]},
            {"t": "Code", "c": [attr(), " c"]})]),
    ("<pre class=p><code class='language-text numberLines'>x\n\n</code></pre>", "html",
     [{"t": "CodeBlock", "c": [attr("", ["p", "text", "numberLines"]), "x\n"]}]),
    ("<pre>a<b>b</b>\n</pre>", "html", [{"t": "CodeBlock", "c": [attr(), "ab"]}]),
    ("<pre> <code class=c>x</code>\n</pre>", "html", [{"t": "CodeBlock", "c": [attr("", ["c"]), "x"]}]),
    ("<pre><code>define</code> <var>name</var> <code>(</code>\n</pre>", "html",
     [{"t": "CodeBlock", "c": [attr(), "define name ("]}]),
    ("<div class=line-block>a<br>b<br></div>", "html+line_blocks",
     {"t": "LineBlock", "c": [[Str("a")], [Str("b")], []]}),
    ("<figure id=f>t<figcaption>c1</figcaption><figcaption>c2</figcaption></figure>", "html",
     [{"t": "Figure", "c": [attr("f"), [None, [Plain(Str("c2"))]], [Plain(Str("t"))]]}]),
    ("<blockquote>q<p>r</p></blockquote><hr>", "html",
     [{"t": "BlockQuote", "c": [Para(Str("q")), Para(Str("r"))]}, {"t": "HorizontalRule"}]),
    ("<img src='p q.png' alt='a b' class=c>", "html",
     [Plain({"t": "Image", "c": [attr("", ["c"]), [Str("a"), S, Str("b")], ["p%20q.png", ""]]})]),
    ("a</h2>b</div></ul></blockquote>", "html+auto_identifiers+native_divs", [Plain(Str("a")), Plain(Str("b"))]),
    ("<x-tag>a</x-tag><main><p>m</p></main>", "html", [Para(Str("a")), Para(Str("m"))]),
    ("a<head><title>t</title></head>b", "html", [Plain(Str("ab"))]),
    # A stray </body> or </html> is no body: the page before it stays.
    ("<p>a</p></body></html>\n<p>b</p>", "html", [Para(Str("a")), Para(Str("b"))]),
    ("<head><title>t</title></head><p>a</p></html>", "html", [Para(Str("a"))]),
    ("a<!--c-->b", "html+raw_html", [Plain(Str("a"), Raw("<!--c-->"), Str("b"))]),
    ("<a href='%41é x{1}|^` '>t</a>", "html",
     [Plain({"t": "Link", "c": [attr(), [Str("t")], ["%41é%20x%7B1%7D%7C%5E%60%C2%A0", ""]]})]),
    ("<span id=a class='x  y' data-role=r id=b style=s>t</span>", "html+native_spans",
     [Plain({"t": "Span", "c": [attr("a", ["x", "y"], [("role", "r"), ("style", "s")]), [Str("t")]]})]),
    ("<span class=a class=b data-=v>t</span>", "html+native_spans",
     [Plain({"t": "Span", "c": [attr("", ["a"], [("", "v")]), [Str("t")]]})]),
    # Class lists split at Unicode white space only (U+001C is none);
    # names lower-cased, beyond ASCII too.
    ("<SPAN Class='a\u000bb\u001cc\u00a0d\u3000e' DATA-K=v>t</SPAN>", "html+native_spans",
     [Plain({"t": "Span", "c": [attr("", ["a", "b\u001cc", "d", "e"], [("k", "v")]), [Str("t")]]})]),
    ("<F\u00d6O B\u00e4r=1 x/>y</F\u00d6O>", "html+raw_html",
     [Plain(Raw('<f\u00f6o b\u00e4r="1" x>'), Raw("</f\u00f6o>"), Str("y"), Raw("</f\u00f6o>"))]),
    ("<ol start=-3><li>a</ol><ol start=+4 type=ii><li>b</ol><ol start=99999999999 type=A><li>c</ol>", "html",
     [{"t": "OrderedList", "c": [[n, {"t": st}, {"t": "DefaultDelim"}], [[Plain(Str(x))]]]}
      for n, st, x in ((-3, "DefaultStyle", "a"), (4, "DefaultStyle", "b"), (1, "UpperAlpha", "c"))]),
    ("a\u000bb\u00a0c  d\ne", "html", [Plain(Str("a\u000bb\u00a0c"), S, Str("d"), SB, Str("e"))]),
    (NOTE_DOC, "html",
     [Para(Str("See"), FIRST_NOTE, S, Str("and"), FIRST_NOTE, {"t": "Note", "c": []}, Str("."))]),
    ('<section role="doc-endnotes foo"><ol><li id=n>x</li></ol></section>', "html-native_divs",
     [{"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], [[Plain(Str("x"))]]]}]),
]


@pytest.mark.parametrize("text,fmt,expected", CASES)
def test_blocks(text, fmt, expected):
    if isinstance(expected, dict):
        expected = [expected]
    assert blocks(text, fmt) == expected


def test_metadata():
    doc = read("<head><title>  A &amp; B  </title><meta name=author content=x>"
               "<meta name=author content='y z'><meta name=Title content=T><meta charset=utf-8>"
               "<meta name=d></head><p>x</p>")
    assert doc["meta"] == {
        "title": {"t": "MetaInlines", "c": [Str("A"), S, Str("&"), S, Str("B")]},
        "author": {"t": "MetaInlines", "c": [Str("y"), S, Str("z")]},
        "Title": {"t": "MetaInlines", "c": [Str("T")]},
    }
    assert doc["blocks"] == [Para(Str("x"))]


def test_notes_get_identifiers_first_in_identifier_order():
    doc = ('<p>x<a role=doc-noteref href="#b">1</a><a role=doc-noteref href="#a">2</a></p><h1>S</h1>'
           '<div role=doc-endnotes><ol><li id=b><h1>S</h1></li><li id=a><h1>S</h1></li></ol></div>')
    out = blocks(doc, "html+auto_identifiers")
    note_ids = [n["c"][0]["c"][1][0] for n in out[0]["c"][1:]]
    assert note_ids == ["s-1", "s"]
    assert out[1]["c"][1][0] == "s-2"


def ids_in_order(node):
    """The identifiers of a JSON tree's headers, divs, spans and links, in document order."""
    found = []
    stack = [node]
    while stack:
        n = stack.pop()
        if isinstance(n, dict):
            c = n.get("c")
            if n.get("t") == "Header":
                found.append(c[1][0])
            elif n.get("t") in ("Div", "Span", "Link"):
                found.append(c[0][0])
            stack.append(c)
        elif isinstance(n, list):
            stack.extend(reversed(n))
    return found


# Anchors and ids written in the page keep their place; a generated heading
# identifier steps around them, and an anchor repeating an identifier given
# before it (which no link could reach) loses it.
@pytest.mark.parametrize("source, ids", [
    ('<h3>Security<a id="security" href="#security">#</a></h3>', ["security-1", "security"]),
    ('<a name="AEN518"></a><h1><a name="AEN518"></a>References</h1>', ["AEN518", "references", ""]),
    ('<section id="usage"><h2>Usage</h2></section>', ["usage", "usage-1"]),
    ('<h2>Intro</h2><p><a name="intro">x</a></p>', ["intro-1", "intro"]),
    ('<h2 id="x"><a name="x"></a>X</h2><p><a id="x" href="#y">y</a></p>', ["x", "", ""]),
    # A heading repeating an identifier is named as one without.
    ('<h2 id="x">A</h2><h2 id="x">B</h2>', ["x", "b"]),
    ('<p><a id="a">1</a><a name="a">2</a><a id="b" name="a">3</a></p>', ["a", "", "b"]),
])
def test_page_identifiers_stay_unique(source, ids):
    assert ids_in_order(blocks(source, "html+auto_identifiers+native_divs")) == ids


# Which of a page's identifiers a generated one steps around: the "id" of
# an element the result keeps with it (an attribute written twice counts by
# its first writing, as in browsers), an anchor's "name"; spans only when
# kept as spans, small capitals never. Repeats lose their identifier with
# or without generated ones.
@pytest.mark.parametrize("source, fmt, ids", [
    ('<h2>Q</h2><p><a id="p" id="q">x</a></p>', "html", ["q", "p"]),
    ('<h2>P</h2><p><a id="p" id="q">x</a></p>', "html", ["p-1", "p"]),
    ('<h2>Note</h2><span id="note">x</span>', "html", ["note-1", "note"]),
    ('<h2>Note</h2><span id="note">x</span>', "html-native_spans", ["note"]),
    ('<h2>Note</h2><span id="note" class="smallcaps">x</span>', "html", ["note"]),
    ('<div id="usage"></div><h2>Usage</h2>', "html-native_divs", ["usage"]),
    ('<a name="x" id="">1</a><h2>X</h2><a name="">2</a>', "html", ["x", "x-1", ""]),
    # An anchor's name beside its identifier is dropped: it keeps nothing.
    ('<h1 id="">T</h1><a id="t" name="u">z</a><h1>U</h1>', "html", ["t-1", "t", "u"]),
    ('<h2>A</h2><h2>A</h2><a name="a-1"></a><h2>A</h2><p><a id="a-2">x</a><a id="a">y</a></p>', "html",
     ["a-3", "a-4", "a-1", "a-5", "a-2", "a"]),
    ('<p><a id="a">1</a><a id="a">2</a><a name="a">3</a></p><h2 id="a">A</h2>', "html-auto_identifiers",
     ["a", "", "", ""]),
])
def test_page_identifiers_by_kind(source, fmt, ids):
    assert ids_in_order(blocks(source, fmt)) == ids


def test_many_headings_step_around_many_page_identifiers():
    n = 3000
    source = ("".join(f'<p><a id="a-{i}">x</a></p>' for i in range(1, n + 1)) + "<h2>A</h2>" * n
              + '<p><a name="a">y</a><a id="a-1">z</a></p>')
    ids = ids_in_order(blocks(source, "html"))
    assert ids[:n] == [f"a-{i}" for i in range(1, n + 1)]
    assert ids[n:2 * n] == [f"a-{i}" for i in range(n + 1, 2 * n + 1)]
    assert ids[2 * n:] == ["a", ""]


def test_heading_takes_the_identifier_of_a_dropped_division():
    # Without divisions the section's identifier is gone: links to it reach
    # the heading that bears it.
    assert ids_in_order(blocks('<section id="usage"><h2>Usage</h2></section>', "html-native_divs")) == ["usage"]


def test_deep_and_repeated_input_finishes():
    for tag in ("div", "b", "li", "a"):
        text = f"<{tag}>" * 100000 + "x"
        out = convert("html", "json", text)
        assert '"x"' in out
    # Notes nested 30 levels, each referring twice to the next: bounded.
    parts = ["<p>top<a role=doc-noteref href='#n0'>r</a></p><section role=doc-endnotes><ol>"]
    for i in range(30):
        parts.append(f"<li id=n{i}>level {i} " + f"<a role=doc-noteref href='#n{i + 1}'>r</a>" * 2 + "</li>")
    parts.append("</ol></section>")
    t0 = time.perf_counter()
    out = convert("html", "json", "".join(parts))
    assert len(out) < 5_000_000 and time.perf_counter() - t0 < 30


SOUP = ["<p>", "</p>", "<div>", "</div>", "<a href=x>", "</a>", "<a role=doc-noteref href=#n1>", "<li id=n1>", "<ol>",
        "</ol>", "<section role=doc-endnotes>", "</section>", "<b>", "</b>", "<em>", "</em>", "<ul>", "<li>", "<dl>",
        "<dt>", "<dd>", "<pre>", "<code>", "</code>", "<table>", "<td>", "<math>", "<mi>x</mi>", "<mo>(</mo>",
        "<mtable><mtr><mtd>1</mtd></mtr></mtable>", "<msup>", "</msup>", "<mover>", "</math>", "<script>a</script>",
        "<style>s</style>", "<!--c-->", "<![CDATA[x]]>", "&amp;", "&#0;", "&nbsp", "text ", "\n", "<br>", "<br/>",
        "<img src=a alt=b>", "<input type=checkbox checked>", "<span class=smallcaps>", "</span>", "<bdo dir=rtl>",
        "<q>", "<h1>", "</h1>", "<figure>", "<figcaption>", "<form>", "</form>", "<main>", "<head>", "<title>t",
        "<body>", "</body>", "<x-y a=\"1\">", "</x-y>", "<div class=line-block>", "<hr>", "<blockquote>",
        "<li id=n1><a role=doc-backlink>b</a>", "<", "&", ">", "</"]


@pytest.mark.parametrize("fmt", ["html", "html+raw_html+line_blocks", "html-native_divs-native_spans-raw_html"])
def test_tag_soup_converts(fmt):
    import random
    rng = random.Random(fmt)
    for _ in range(300):
        doc = "".join(rng.choice(SOUP) for _ in range(rng.randint(1, 60)))
        convert("json", "html", convert(fmt, "json", doc))


def test_many_siblings_keep_their_order_and_nesting():
    # Thousands of children wait for their parent at once, at several
    # levels, some parents closed by an end tag and some left open.
    items = "".join(f"<li>i{k} <b>b{k}</b>" for k in range(700))
    page = "<div>" + "".join(f"<p>p{k}" for k in range(900)) + f"<ul>{items}</ul><p>end</div><p>after"
    text = convert("html", "plain", page).split()
    expected = [f"p{k}" for k in range(900)]
    for k in range(700):
        expected += ["-", f"i{k}", f"b{k}"]
    assert text == expected + ["end", "after"]


@pytest.mark.parametrize("at", [0, 20, 40])
def test_checkbox_found_in_a_wide_paragraph(at):
    # A checkbox nested first, amid or last among many inline elements makes
    # the paragraph plain; another input does not.
    parts = ["<b><i>x</i></b> "] * 40
    parts.insert(at, "<b><i><input type=checkbox></i></b>")
    doc = "<p>" + "".join(parts) + "y</p>"
    assert [b["t"] for b in json.loads(convert("html", "json", doc))["blocks"]] == ["Plain"]
    doc = doc.replace("<input type=checkbox>", "<input type=text>")
    assert [b["t"] for b in json.loads(convert("html", "json", doc))["blocks"]] == ["Para"]


# Text runs are scanned in blocks of bytes: references and a "<" that starts
# no tag must be found wherever they fall against a block's edge.
@pytest.mark.parametrize("at", range(0, 36))
def test_references_and_lone_angles_at_every_offset(at):
    pad = "w" * at
    cases = [
        (pad + "&amp;z", pad + "&z"),
        (pad + "<1&lt;2", pad + "<1<2"),
        (pad + "&notareference;", pad + "&notareference;"),
        (pad + "&#65", pad + "A"),
    ]
    for text, word in cases:
        assert read("<p>" + text + "</p>")["blocks"] == [Para(Str(word))], text
    assert read("<p>" + pad + "<")["blocks"] == [Para(Str(pad + "<"))]
    # Words end at white space wherever it falls; other control bytes stay.
    assert read("<p>" + pad + "a\x01b c\td" + pad + "</p>")["blocks"] == [
        Para(Str(pad + "a\x01b"), S, Str("c"), S, Str("d" + pad))]



# The most frequent named references are matched before the full table:
# with and without ";", in text and attributes, and names that only start
# like one of them.
@pytest.mark.parametrize("ref, text", [
    ("&gt;", ">"), ("&lt", "<"), ("&nbsp;", "\u00a0"), ("&quot", '"'), ("&amp;", "&"), ("&GT;", ">"),
    ("&ltx;", "&ltx;"), ("&am;", "&am;"), ("&quote;", "&quote;"), ("&nbsp1;", "&nbsp1;"), ("&gtb", "&gtb"),
    ("&lE;", "\u2266"), ("&angle;", "\u2220"),
])
def test_common_named_references(ref, text):
    assert read(f"<p>({ref})</p>")["blocks"] == [Para(Str(f"({text})"))]
    link = read(f"<p><a href=x title='({ref})'>l</a></p>")["blocks"][0]["c"][0]
    assert link["c"][2][1] == f"({text})"


def test_link_and_image_attributes_take_their_first_value():
    doc = read('<p><a href=x href=y title=t title=u name=n class=c data-k=v>l</a><a name=n id=i>s</a>'
               '<img src=a src=b alt="a b" alt=c title=t title=u width=3></p>')
    link, span, image = doc["blocks"][0]["c"]
    assert link == {"t": "Link", "c": [attr("n", ["c"], [("k", "v")]), [Str("l")], ["x", "t"]]}
    assert span == {"t": "Span", "c": [attr("i"), [Str("s")]]}
    assert image == {"t": "Image", "c": [attr("", [], [("width", "3")]), [Str("a"), S, Str("b")], ["a", "t"]]}


def outline(text):
    """The top blocks of a page as (kind, words): enough to see where a
    block ends and what it took in."""
    def words(v):
        if isinstance(v, dict):
            if v.get("t") == "Str":
                return [v["c"]]
            return words(v.get("c"))
        if isinstance(v, list):
            return [w for x in v for w in words(x)]
        return []
    return [(b["t"], " ".join(words(b.get("c")))) for b in blocks(text)]


# What a browser makes of pages that leave inline elements or headings open:
# a block starting where a paragraph is open ends it with the plain inline
# elements inside it (TeX Live's Serbian manual, whose
# `<span class="texttt"»</span>` opens a span it never closes, lost every
# heading after it into one paragraph), and any heading's end tag ends the
# open heading (`<h5>(1)</h3>` in Nettle's manual took the footnote in).
@pytest.mark.parametrize("source, expected", [
    ('<p>a <span class="t"»</span> b<h4>T</h4><p>c',
     [("Para", "a b"), ("Header", "T"), ("Para", "c")]),
    ("<p>a<span><label>b<ul><li>i</ul>c", [("Para", "a b"), ("BulletList", "i"), ("Para", "c")]),
    ("<p>a<span>b<p>c", [("Para", "a b"), ("Para", "c")]),
    # e-TeX's reference: a centred paragraph after an open one.
    ("<P>Derived from<CENTER><P>Philip Taylor</CENTER>", [("Para", "Derived from"), ("Para", "Philip Taylor")]),
    ("<ul><li><p>a<span>b<li>c</ul>", [("BulletList", "a b c")]),
    ("<dl><dt><p>a<span>b<dd>c</dl>", [("DefinitionList", "a b c")]),
    ("<h5><a href=#x>(1)</a></h3><p>Actually", [("Header", "(1)"), ("Para", "Actually")]),
    ("<h2>a<span>b</h4>c", [("Header", "a b"), ("Para", "c")]),
    ("<p>a<span>b<table><tr><td>c<div>d</div></table>", [("Para", "a b"), ("Table", "c d")]),
    # A table's cell bounds a heading: an end tag inside it leaves the
    # heading outside alone.
    ("<h2>a<table><tr><td>b</h3>c</table>", [("Header", "a"), ("Table", "b c")]),
    # A button, an object, a marquee or a template bounds the paragraph (and
    # an object the heading) around it: a block inside leaves it open.
    ("<p>x<button>a<div>b</div>c</button>y</p>", [("Para", "xa b cy")]),
    ("<p>x<object>a<div>b</div>c</object>y</p>", [("Para", "xa b cy")]),
    ("<p>x<marquee>a<ul><li>b</ul>c</marquee>y", [("Para", "xa b cy")]),
    ("<p>x<span><template>a<p>b</template>c</span>y", [("Para", "x a b c y")]),
    ("<p>x<svg><foreignObject>a<div>b</div></foreignObject></svg>y", [("Para", "xa b y")]),
    ("<h1>x<object>a<h2>b</h2>c</object>y</h1>", [("Header", "xa b cy")]),
    ("<p>x<button>a</button><div>b</div>", [("Para", "xa"), ("Div", "b")]),
    # "dir" is a list, as "menu" is.
    ("<p>a<dir><li>b<li>c</dir>d", [("Para", "a"), ("BulletList", "b c"), ("Para", "d")]),
])
def test_blocks_end_open_paragraphs_and_headings(source, expected):
    assert outline(source) == expected


# The end tag of an inline element that a block ended along with its
# paragraph matches nothing and is ignored, as browsers do: no empty
# quotation, superscript or span is left behind.
@pytest.mark.parametrize("tag", ["q", "sup", "sub", "span", "kbd", "var", "abbr", "mark", "ins", "del", "samp", "dfn"])
def test_end_tags_of_inlines_ended_with_their_paragraph_are_ignored(tag):
    source = f"<p>a<{tag}>b<div>c</div>d</{tag}>e"
    assert blocks(source)[2:] == [Para(Str("de"))]
    assert convert("html", "plain", source).split()[1:] == ["c", "de"]
    # Nested ones, and an element of that name opened again later.
    assert blocks(f"<p>a<{tag}><span>b<h2>c</h2>d</span></{tag}>e<{tag}>f</{tag}>")[2]["c"][:1] == [Str("de")]


# Links do not nest: a link starting inside another ends it, with the plain
# inline elements open in it, and their end tags are then ignored.
@pytest.mark.parametrize("source, expected", [
    ("<p><a href=1>x<a href=2>y</a>z</a>w", "[x](1)[y](2)zw"),
    ("<p><a href=1>x<span>s<a href=2>y</a>z</span></a>w", "[xs](1)[y](2)zw"),
    ("<p><a href=1>x<a href=2>y<a href=3>q</a>z</a>w</a>v", "[x](1)[y](2)[q](3)zwv"),
    # tex4ht's notes: nothing of the superscript is left in the first link.
    ("<p><a href=1>dvipng <sup><a href=2>4</a></sup>, <a href=3>D</a>", "[dvipng](1) [4](2), [D](3)"),
    # A button does not keep the outer link open; a link inside SVG is
    # foreign and nests, its words staying in the outer link.
    ("<p><a href=1>x<button>y<a href=2>z</a></button>w", "[xy](1)[z](2)w"),
    ("<p><a href=1>x<svg><a>s</a></svg>w</a>", "[xsw](1)"),
])
def test_a_link_ends_the_open_link(source, expected):
    assert convert("html", "markdown", source).strip() == expected


def test_ignored_end_tags_keep_raw_html_balanced():
    out = convert("html", "markdown", "<p>a<span class=k>b<div>c</div>d</span>e")
    assert "</span>" not in out.split("c")[-1]


# A block inside an inline element shows on lines of its own: its words stay
# apart from those around it.
@pytest.mark.parametrize("source", [
    "<span>a<div>b</div>c</span>", "<p><b>a<div>b</div>c</b>", "<b>a<p>b</p>c</b>", "<em>a<ul><li>b</ul>c</em>",
    "<h2>a<div>b</div>c</h2>",
    "<p><b>a<center>b</center>c</b>", "<i>a<nav>b</nav>c</i>", "<em>a<main>b</main>c</em>",
    "<b>a<article>b</article>c</b>", "<b>a<address>b</address>c</b>", "<b>a<footer>b</footer>c</b>",
    "<b>a<details>b</details>c</b>", "<b>a<summary>b</summary>c</b>", "<b>a<fieldset>b</fieldset>c</b>",
    "<b>a<form>b</form>c</b>", "<b>a<hgroup>b</hgroup>c</b>", "<b>a<dialog>b</dialog>c</b>",
    "<b>a<dir>b</dir>c</b>", "<b>a<li>b</li>c</b>", "<b>a<dd>b</dd>c</b>", "<b>a<dt>b</dt>c</b>",
])
def test_blocks_inside_inline_elements_keep_words_apart(source):
    assert convert("html", "plain", source).split() == ["a", "b", "c"]


# Content after an item's end tag goes on in that item, below what the
# element holds.
def test_content_after_a_closed_item_stays_apart():
    items = blocks("<ul><li>a</li>b <i>c</i><li>d</ul>")[0]["c"]
    assert [[x["t"] for x in item] for item in items] == [["Para", "Para"], ["Plain"]]
    assert outline("<ul><li>a</li>b</ul>") == [("BulletList", "a b")]
    # The item's text is a paragraph of its own, as when the paragraph
    # stands inside the item, and stays apart once written and read back.
    assert blocks("<ul><li>a</li><p>b</p></ul>") == blocks("<ul><li>a<p>b</p></ul>")
    markdown = convert("html", "markdown", "<ul><li>a</li><p>b</p></ul>")
    assert [[x["t"] for x in item] for item in read(markdown, "markdown")["blocks"][0]["c"]] == [["Para", "Para"]]
    # A list after the item's element keeps the item plain, as a list inside
    # it does: the outer list stays tight.
    assert blocks("<ul><li>a</li><ul><li>b</ul><li>c</ul>") == blocks("<ul><li>a<ul><li>b</ul><li>c</ul>")
    # A comment kept as raw markup (tracklang's "<!-- end of toc-part -->")
    # shows nothing: the item stays plain.
    items = blocks("<ul><li>a</li><!-- end --><li>b</ul>", "html+raw_html")[0]["c"]
    assert [[x["t"] for x in item] for item in items] == [["Plain", "Plain"], ["Plain"]]


# An empty anchor ("<a name>", "<a id>") shows nothing: between items, before
# the first or after the last, or ahead of an item's text, alone or wrapped in
# an inline element, it keeps its identifier at that place and no block of
# its own, so a list stays tight. The items, the identifiers in order and the
# paragraphs are those of a browser's tree (html5lib).
@pytest.mark.parametrize("source, kinds, ids", [
    ('<ul><li>a</li>\n<a name="x"></a>\n<li>b</li></ul>', [["Plain"], ["Plain"]], [[], ["x"]]),
    ('<ul><a id="x"></a><li>a</li><li>b</li></ul>', [["Plain"], ["Plain"]], [["x"], []]),
    ('<ul><li>a</li><li>b</li><a name="x"></a> <a name="y"></a></ul>', [["Plain"], ["Plain"]], [[], ["x", "y"]]),
    ('<ol><li><a name="x"></a>\n<div>a</div></li><li>b</li></ol>', [["Plain", "Div"], ["Plain"]], [["x"], []]),
    ('<ul><li>a</li><a name="x"></a><li><ul><li>c</li></ul></li></ul>', [["Plain"], ["Plain", "BulletList"]], [[], ["x"]]),
    ('<ul><li>a</li><b><a name="x"></a></b><li>b</li></ul>', [["Plain"], ["Plain"]], [[], ["x"]]),
    ('<ul><li>a</li><li>b</li><i> <a name="x"></a> </i></ul>', [["Plain"], ["Plain"]], [[], ["x"]]),
    # Ahead of a paragraph the anchors open it rather than standing alone,
    # also when something that shows nothing stands between them.
    ('<ul><li><a name="x"></a><p>a</p></li><li>b</li></ul>', [["Para"], ["Plain"]], [["x"], []]),
    ('<ul><li><span><a name="x"></a></span><p>a</p></li><li>b</li></ul>', [["Para"], ["Plain"]], [["x"], []]),
    ('<ul><li><a name="x"></a><p></p><a name="y"></a><p>a</p></li><li>b</li></ul>', [["Para"], ["Plain"]], [["x", "y"], []]),
    ('<ul><li><a name="x"></a><script>s</script><a name="y"></a><p>a</p></li><li>b</li></ul>',
     [["Para"], ["Plain"]], [["x", "y"], []]),
    # Before a block that takes no text they stay one run there.
    ('<ul><li><a name="x"></a><p></p><a name="y"></a><hr></li><li>b</li></ul>',
     [["Plain", "HorizontalRule"], ["Plain"]], [["x", "y"], []]),
])
def test_empty_anchors_keep_lists_tight(source, kinds, ids):
    items = blocks(source)[0]
    items = items["c"][1] if items["t"] == "OrderedList" else items["c"]
    assert [[b["t"] for b in item] for item in items] == kinds
    assert [re.findall(r'"c": \[\["(\w+)"', json.dumps(item)) for item in items] == ids
    if "Para" not in json.dumps(kinds):
        markdown = convert("html", "markdown", source)
        assert "\n\n-" not in markdown and "\n\n2." not in markdown
        # A wrapper around targets formats nothing and is not written.
        assert "<" not in markdown


# The same in a definition list: the anchors open the term or definition
# after them, or close the last one, and the list stays one list.
@pytest.mark.parametrize("source, terms, definitions", [
    ('<dl><dt>t</dt><a name="x"></a><dd>d</dd></dl>', ["t"], [[Plain(Span("x"), Str("d"))]]),
    ('<dl><dt>t</dt><dd><a name="x"></a><p>d</p></dd></dl>', ["t"], [[Para(Span("x"), Str("d"))]]),
    ('<dl><a name="x"></a><dt>t</dt><dd>d</dd></dl>', ["xt"], [[Plain(Str("d"))]]),
    ('<dl><dt>t</dt><dd>d</dd> <a name="x"></a> </dl>', ["t"], [[Plain(Str("d"), Span("x"))]]),
    ('<dl><dt>t</dt><dd>d</dd><b><a name="x"></a></b><dt>u</dt><dd>e</dd></dl>', ["t", "xu"],
     [[Plain(Str("d"))], [Plain(Str("e"))]]),
])
def test_empty_anchors_keep_definition_lists_whole(source, terms, definitions):
    doc = blocks(source)
    assert [b["t"] for b in doc] == ["DefinitionList"]
    items = doc[0]["c"]
    # A term's identifiers and words, in order.
    marks = [re.findall(r'"c": \[\["(\w+)"|"c": "(\w+)"', json.dumps(term)) for term, _ in items]
    assert ["".join(a + b for a, b in term) for term in marks] == terms
    assert [defs[0] for _, defs in items] == definitions


# A browser takes an address without the white space around it.
def test_addresses_lose_outer_white_space():
    link, image = blocks('<p><a href="https://tug.org/mactex/ ">M</a><img src="\n\ta b.png \r\n"></p>')[0]["c"]
    assert link["c"][2][0] == "https://tug.org/mactex/"
    assert image["c"][2][0] == "a%20b.png"


# An attribute written twice counts by its first writing, however many
# attributes the element has.
@pytest.mark.parametrize("extra", [0, 30])
def test_repeated_attributes_keep_the_first(extra):
    others = " ".join(f"data-k{i}=v{i}" for i in range(extra))
    link = blocks(f'<p><a {others} id=p href=x class=a id=q href=y class=b data-k0=w>t</a></p>')[0]["c"][0]
    assert link["c"][0][:2] == ["p", ["a"]]
    assert link["c"][2][0] == "x"
    assert [k for k, _ in link["c"][0][2]] == ([f"k{i}" for i in range(extra)] or ["k0"])


# Addresses are checked for bytes to escape a block of sixteen at a time:
# a byte to escape is found at every offset, in short and long addresses.
@pytest.mark.parametrize("at", [0, 1, 14, 15, 16, 17, 31, 32, 33, 40])
@pytest.mark.parametrize("byte,escaped", [(" ", "%20"), ("|", "%7C"), ("\u00e9", "\u00e9"), ("\x7f", "\x7f")])
def test_address_escapes_at_every_offset(at, byte, escaped):
    for length in (at + 1, at + 2, 41):
        url = ("u" * length)[:at] + byte + ("u" * length)[at + 1:]
        link = blocks(f'<p><a href="{url}">l</a></p>')[0]["c"][0]
        # Spaces at either end are not part of the address.
        assert link["c"][2][0] == url.strip(" ").replace(byte, escaped)


@pytest.mark.parametrize("value,classes", [
    ("a", ["a"]), ("", []), ("a b", ["a", "b"]), ("a\x0bb", ["a", "b"]), ("a\u00a0b", ["a", "b"]),
    ("\u00e9t\u00e9", ["\u00e9t\u00e9"]), (" a ", ["a"]),
])
def test_class_lists(value, classes):
    assert blocks(f'<p><a href=x class="{value}">l</a></p>')[0]["c"][0]["c"][0] == attr("", classes)


# A note reference whose note the page lacks is an empty note, wherever its
# role stands among the attributes and whether or not the page has notes.
@pytest.mark.parametrize("doc", [
    '<p><a role="doc-noteref" href="#n">1</a></p>',
    '<p><a id=r class=c href="#n" role="doc-noteref">1</a></p>',
    '<p><a href="#n" role="doc-noteref">1</a></p><aside epub:type=footnote id=m>x</aside>',
])
def test_note_reference_without_its_note(doc):
    assert blocks(doc)[0]["c"][0] == {"t": "Note", "c": []}


# A reference's fragment names the identifier as written first, then
# percent-decoded, as browsers resolve it.
@pytest.mark.parametrize("href, ids", [
    ("#n%41", ["n%41"]),
    ("#n%41", ["nA", "n%41"]),
    ("#%FF", ["%FF"]),
    ("#note-%C3%BC", ["note-\u00fc"]),
    ("#nA", ["nA"]),
])
def test_note_reference_fragment_as_written_then_decoded(href, ids):
    items = "".join(f'<li id="{i}"><p>{"Body" if i == ids[-1] else "Other"}</p></li>' for i in ids)
    out = blocks(f'<p>X<a role="doc-noteref" href="{href}">1</a></p>'
                 f'<section role="doc-endnotes"><ol>{items}</ol></section>')
    assert out[0]["c"][1] == {"t": "Note", "c": [Para(Str("Body"))]}


# Code block text is gathered in document order however deep its markup
# nests, across the levels kept in place and those beyond them.
@pytest.mark.parametrize("depth", [1, 15, 16, 17, 40])
def test_code_block_text_in_order_at_depth(depth):
    inner = "".join(f"<i>{k}<br>" for k in range(depth)) + "end" + "</i>x" * depth
    code = blocks(f"<pre>a<br>{inner}z</pre>")[0]["c"][1]
    assert code == "a\n" + "".join(f"{k}\n" for k in range(depth)) + "end" + "x" * depth + "z"


# An attribute value is read once for its closing quote and its references:
# a reference at any offset before the quote, in either quote, is decoded,
# and a value whose quote never closes runs to the end.
@pytest.mark.parametrize("at", [0, 1, 14, 15, 16, 17, 30, 31, 32, 40])
@pytest.mark.parametrize("quote", ['"', "'"])
def test_attribute_references_at_every_offset(at, quote):
    for length in (at, at + 1, at + 16, 48):
        raw = "v" * at + "&amp;" + "w" * (length - at)
        want = "v" * at + "&" + "w" * (length - at)
        got = blocks(f"<p><a href=x title={quote}{raw}{quote}>&lt;</a>&amp;{quote}</p>")[0]["c"]
        assert got[0]["c"][2] == ["x", want] and got[1:] == [Str("&" + quote)]
    image = blocks(f"<p><img src=x title={quote}{'v' * at}&amp;b>c")[0]["c"][0]
    assert image["c"][2] == ["x", "v" * at + "&b>c"]


# Formatting a block ends with its paragraph opens again in what follows,
# as a browser shows it; cells and objects bound it, and an end tag for
# formatting not yet reopened drops it.
@pytest.mark.parametrize("source,expected", [
    ("<p><b>bold <p>still bold</b> plain", "<p><strong>bold</strong></p>\n<p><strong>still bold</strong> plain</p>"),
    ("<p><b>a<div>b</div>", "<p><strong>a</strong></p>\n<div>\n<strong>b</strong>\n</div>"),
    ("<p><i>a<ul><li>b</ul>", "<p><em>a</em></p>\n<ul>\n<li><em>b</em></li>\n</ul>"),
    ("<p><a href=u>x<p>y</a>z", '<p><a href="u">x</a></p>\n<p><a href="u">y</a>z</p>'),
    ("<p><b><i>x<p>y", "<p><strong><em>x</em></strong></p>\n<p><strong><em>y</em></strong></p>"),
    ("<p><b>x</p>\n<p>y</p>", "<p><strong>x</strong></p>\n<p><strong>y</strong></p>"),
    ("<p><b>x<p></b>y", "<p><strong>x</strong></p>\n<p>y</p>"),
    ("<p><a href=u>x<p><a href=v>y", '<p><a href="u">x</a></p>\n<p><a href="v">y</a></p>'),
    ("<table><tr><td><b>x<p>y</td><td>z</td></tr></table>", None),
    # Formatting its end tag ends early, along with its own element, carries on.
    ("<b><i>x</b>y</i>", "<strong><em>x</em></strong><em>y</em>"),
    ("<p><b><i>x</b>y", "<p><strong><em>x</em></strong><em>y</em></p>"),
    ("<p><b><span><i>x</b>y</i>z", "<p><strong><span><em>x</em></span></strong><em>y</em>z</p>"),
    # A new link ends the open one around formatting, which reopens in it.
    ("<p><a href=1>x<p><b>y<a href=2>z</a>w",
     '<p><a href="1">x</a></p>\n<p><a href="1"><strong>y</strong></a><strong><a\nhref="2">z</a>w</strong></p>'),
    ("<p><a href=1><b>x<a href=2>y</b>z", '<p><a href="1"><strong>x</strong></a><strong><a\nhref="2">y</a></strong><a href="2">z</a></p>'),
    # An anchor without a target is not carried on.
    ("<p><a name=x>T<p>a<p>b", '<p><span id="x">T</span></p>\n<p>a</p>\n<p>b</p>'),
    ("<p><a name=x><b>T<p>a", '<p><span id="x"><strong>T</strong></span></p>\n<p><strong>a</strong></p>'),
])
def test_formatting_reopens_after_a_block(source, expected):
    out = convert("html", "html", source)
    if expected is None:
        assert "<strong>x y</strong>" in out and "<td>z</td>" in out
    else:
        assert out.strip() == expected


# An end tag of formatting that holds an open block ends the formatting
# before the block, which stays open with its content, the formatting
# carried on inside it (a browser's tree, as html5lib builds it): no text
# leaves its block. An end tag of a plain inline element around an open
# block is not for it.
@pytest.mark.parametrize("source,expected", [
    ("<b><p>x</b>y</p>", "<p><strong>x</strong>y</p>"),
    ("<b id=k><p>x</b>y</p>", "<p><strong>x</strong>y</p>"),
    ("<b>a<div>x<p>y</b>z</p>w</div>", "<strong>a</strong>\n<div>\n<strong>x</strong>\n<p><strong>y</strong>z</p>\nw\n</div>"),
    ("<i>a<ul><li>x</i>y</ul>", "<p><em>a</em></p>\n<ul>\n<li><em>x</em>y</li>\n</ul>"),
    ("<b><ol><li>a<li>b</b>c</ol>", "<ol>\n<li><strong>a</strong></li>\n<li><strong>b</strong>c</li>\n</ol>"),
    ("<b><blockquote><p>x</b>y</p>z</blockquote>", "<blockquote>\n<p><strong>x</strong>y</p>\n<p>z</p>\n</blockquote>"),
    ("<div><b><h2>T</b>y</h2>z</div>", '<div>\n<h2 id="ty"><strong>T</strong>y</h2>\nz\n</div>'),
    ("<a href=u><div>x</a>y</div>", '<div>\n<a href="u">x</a>y\n</div>'),
    ("<p><b>x<span><div>y</b>z</div>", "<p><strong>x</strong></p>\n<div>\n<strong>y</strong>z\n</div>"),
    ("<b><span id=s><p>x</b>y</span>z",
     '<p><strong><span id="s"></span></strong></p>\n<p><strong>x</strong>yz</p>'),
    # Formatting between the outer one and the block opens again around it.
    ("<b><i><p>x</b>y</p>z</i>", "<em><strong>x</strong>y z</em>"),
    ("<p><i>a<b>b</i>c</b>d", "<p><em>a<strong>b</strong></em><strong>c</strong>d</p>"),
    ("<span><div>x</span>y</div>", "<span>xy </span>"),
    # In a table outside its cells it is not for formatting around the table.
    ("<b><table><tr></b><td>x</td></tr></table>y", "<strong>x y</strong>"),
    # A row, cell or section outside any table holds no block: the end tag
    # ends the formatting there, and what follows is not bold.
    *[(f"<p><b>Note<{tag}></b> rest</p><h2>Title</h2><p>para</p>",
       '<p><strong>Note</strong> rest</p>\n<h2 id="title">Title</h2>\n<p>para</p>') for tag in ("tr", "tbody", "td")],
    ("<b>x<td>y</b> z<h2>T</h2><p>q</p>", '<p><strong>xy</strong> z</p>\n<h2 id="t">T</h2>\n<p>q</p>'),
    # A link target's end tag is not for it while a block is open inside it.
    ("<a name=k><p>x</a>y</p>", '<p><span id="k"></span></p>\n<p>xy</p>'),
    ("<a name=k><div>x</a>y</div>", '<span id="k"></span>\n<div>\nxy\n</div>'),
    # A stray end tag moved into the link's copy does not cut the link.
    ("<a href=u><blockquote></div>q</a>", '<blockquote>\n<a href="u">q</a>\n</blockquote>'),
    # A cell outside any table bounds nothing: the formatting or link
    # around it leaves the block it holds, and ends before the heading.
    ("<a href=u>x<td><p>y</a>z</p><h2>T</h2><p>q</p>",
     '<p><a href="u">x</a></p>\n<p><a href="u">y</a>z</p>\n<h2 id="t">T</h2>\n<p>q</p>'),
    *[(f"<{f}>x<{c}><{b}>y</{f}>z</{b}><h2>T</h2>",
       f"<p><{t}>x</{t}></p>\n{o}<{t}>y</{t}>z{e}\n<h2 id=\"t\">T</h2>")
      for f, t in (("b", "strong"), ("i", "em")) for c in ("td", "th")
      for b, o, e in (("p", "<p>", "</p>"), ("div", "<div>\n", "\n</div>"))],
    # A target's end tag ends a row or cell outside any table along with it.
    ("<a name=u>x<tr><p>y</a>z</p><h2>T</h2>", '<p><span id="u">x y</span> z</p>\n<h2 id="t">T</h2>'),
])
def test_formatting_end_tag_leaves_blocks_open(source, expected):
    assert convert("html", "html", source).strip() == expected


# Past the budget for moving blocks an end tag still ends its formatting
# (the plain way, block and all); a cheap move after a costly one still
# takes place.
def test_formatting_end_tag_past_the_budget_ends_it():
    costly = ("<b>" + "<div>" * 8 + "a<br>" * 3000 + "</b>" + "</div>" * 8 + "</b>") * 3
    out = convert("html", "html", costly + "<p>a</p><b>x<div>y</b>z</div><h2>H</h2><p>q</p>")
    assert out.endswith('<p><strong>x</strong></p>\n<div>\n<strong>y</strong>z\n</div>\n<h2 id="h">H</h2>\n<p>q</p>')
    # A move past what is left: the end tag ends the bold and the block.
    out = convert("html", "html", costly + "<b>x<div>" + "y<br>" * 3000 + "</b>z</div><h2>H</h2>")
    assert out.endswith('y<br />\n</strong> z</p>\n<h2 id="h">H</h2>')


# How many bold elements reopen in the next paragraph: three alike at most,
# alike meaning the same name and attributes in any order (as browsers
# count them), and no more than twelve in all.
@pytest.mark.parametrize("opened,reopened", [
    ("<b>" * 50, 3),
    ("<b class=a><b class=b><b class=a><b class=a><b class=a>", 4),
    ("<b class=a id=1><b id=1 class=a><b class=a id=1><b class=a id=1>", 3),
    ("<b class=a><b class=a title=t><b class=a><b title=t class=a><b class=a>", 5),
    ("".join(f"<b class=c{i}>" for i in range(50)), 12),
])
def test_reopened_formatting_keeps_three_alike(opened, reopened):
    tree = blocks("<p>" + opened + "x<p>y")
    depth, node = 0, tree[1]["c"][0]
    while node.get("t") == "Strong":
        depth, node = depth + 1, node["c"][0]
    assert depth == reopened and node == Str("y")


# What a list holds before its first item shows with no marker: it goes
# before the list; anchor targets alone stay for the first item.
@pytest.mark.parametrize("source,expected", [
    ("<ul>Text<ul><li>a</ul></ul>",
     [Para(Str("Text")), {"t": "BulletList", "c": [[{"t": "BulletList", "c": [[Plain(Str("a"))]]}]]}]),
    ("<ul>Text</ul>", [Plain(Str("Text"))]),
    ("<ul><b>T</b><li>a</ul>", [Para({"t": "Strong", "c": [Str("T")]}), {"t": "BulletList", "c": [[Plain(Str("a"))]]}]),
    ("<ul> </ul>", [{"t": "BulletList", "c": []}]),
    ("<ul><ul><li>a</ul><hr><p>T <a href=u>x</a></p><ul><li>b</ul></ul>",
     [{"t": "BulletList", "c": [[{"t": "BulletList", "c": [[Plain(Str("a"))]]}]]},
      {"t": "HorizontalRule"},
      Para(Str("T"), {"t": "Space"}, {"t": "Link", "c": [attr(), [Str("x")], ["u", ""]]}),
      {"t": "BulletList", "c": [[{"t": "BulletList", "c": [[Plain(Str("b"))]]}]]}]),
    ("<ol><li>a<ul><li>b</ul>c</ol>",
     [{"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
                                 [[Plain(Str("a")), {"t": "BulletList", "c": [[Plain(Str("b"))]]}, Plain(Str("c"))]]]}]),
])
def test_text_before_the_first_item(source, expected):
    assert blocks(source) == expected


def test_anchor_before_the_first_item_stays_in_it():
    item = blocks("<ul><a id=x></a><li>a</ul>")[0]["c"][0][0]["c"]
    assert item[0]["c"][0][0] == "x" and item[1] == Str("a")


@pytest.mark.parametrize("source,code", [
    ("<pre>&#13;x\ny</pre>", "\rx\ny"),
    ("<pre>&#13;&#13;x</pre>", "\r\nx"),
    ("<pre>a&#13;b&#13;\nc</pre>", "a\nb\nc"),
])
def test_carriage_return_references_in_preformatted_text(source, code):
    assert blocks(source)[0]["c"][1] == code


@pytest.mark.parametrize("source", ["<b>a<center>b</center>c</b>", "<center>b</center>c", "a<nav>b</nav>c"])
def test_unwrapped_blocks_keep_words_apart(source):
    assert convert("html", "plain", source).split()[-2:] == ["b", "c"]


# What a table holds outside its cells is shown before it, as browsers put
# it (html5lib builds the same trees); a link around blocks links their
# text. Nothing is lost.
@pytest.mark.parametrize("source,expected", [
    ("<table><b>x<tr><td>c</td></tr></table>y",
     "<strong>x</strong> <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table> <strong>y</strong>"),
    ("<table>x<tr><td>c</td></tr></table>", "x <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><tr>x<td>c</td></tr></table>", "x <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><tr><td>c</td>x</tr></table>", "x <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><tbody>x<tr><td>c</table>", "x <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><tr><td>x<tr><p>y</table>",
     "<p>y</p> <table> <tbody> <tr> <td>x</td> </tr> <tr> <td></td> </tr> </tbody> </table>"),
    # Formatting carried on opens again around what goes before the table.
    ("<table><b><i>x</b>y<tr><td>c</table>",
     "<strong><em>x</em></strong><em>y</em> <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><i>x<tr><td>c</td></tr><span>s</span><tr><td>d</table>",
     "<em>x<span>s</span></em> <table> <tbody> <tr> <td>c</td> </tr> <tr> <td>d</td> </tr> </tbody> </table>"),
    # What opened before the table ends at its next row.
    ("<table><div><p>x<tr><td>c</table>", "<div> <p>x</p> </div> <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    ("<table><b><p>x</b>y<tr><td>c</table>",
     "<p><strong>x</strong>y</p> <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table>"),
    # A table in a table outside its cells ends the first; a form there
    # leaves the rows in the table.
    ("<table><tr><td>a</td></tr><table><tr><td>b</td></tr></table></table>",
     "<table> <tbody> <tr> <td>a</td> </tr> </tbody> </table> <table> <tbody> <tr> <td>b</td> </tr> </tbody> </table>"),
    ("<table><form><tr><td>x</td></tr></form></table>", "<table> <tbody> <tr> <td>x</td> </tr> </tbody> </table>"),
    # A column group holds columns only.
    ("<table><colgroup><col>x<tr><td>a</table>", "x <table> <tbody> <tr> <td>a</td> </tr> </tbody> </table>"),
    ("<table><colgroup>x<col width=20%><col></colgroup><tr><td>a<td>b</table>",
     'x <table style="width:20%;"> <colgroup> <col style="width: 20%" /> <col /> </colgroup>'
     " <tbody> <tr> <td>a</td> <td>b</td> </tr> </tbody> </table>"),
    ("<table><td>a<td>b<tr><td>c</table>", "<table> <tbody> <tr> <td>a</td> <td>b</td> </tr> <tr> <td>c</td> </tr> </tbody> </table>"),
    # A caption or column ends an open row, a table's part an open caption.
    ("<table><tr><td>a</td><caption>c</caption>", "<table> <caption>c</caption> <tbody> <tr> <td>a</td> </tr> </tbody> </table>"),
    ("<table><i><col>w", "<em>w</em> <table> <tbody> </tbody> </table>"),
    ("<table><caption>c<tbody><tr><td>a</table>", "<table> <caption>c</caption> <tbody> <tr> <td>a</td> </tr> </tbody> </table>"),
    # Nested tables: each one's leftovers go before it.
    ("<table><tr><td><table>i<tr><td>c</table>o</td></tr></table>",
     "<table> <tbody> <tr> <td>i <table> <tbody> <tr> <td>c</td> </tr> </tbody> </table> o</td> </tr> </tbody> </table>"),
    # Links around blocks.
    ("<a href=u><b><h2></b>f</h2></a>", '<h2 id="f"><a href="u"><strong></strong>f</a></h2>'),
    ("<a href=u><h2>T</h2>tail</a>", '<h2 id="t"><a href="u">T</a></h2> <p><a href="u">tail</a></p>'),
    ("<a href=u id=k>x<div><p>a</p><ul><li>b</ul></div></a>",
     '<a href="u" id="k">x</a> <div> <p><a href="u">a</a></p> <ul> <li><a href="u">b</a></li> </ul> </div>'),
    ("<a href=u><h2><a href=v>x</a></h2></a>", '<p><a href="u"></a></p> <h2 id="x"><a href="v">x</a></h2>'),
    # Blank text and breaks around the blocks make no link of their own.
    ("<a href=u>\n<h3>T</h3>\n</a>", '<h3 id="t"><a href="u">T</a></h3>'),
    ("<a href=u><h3>T</h3><br></a>", '<h3 id="t"><a href="u">T</a></h3>'),
    ("<a class=card href=/x>\n <h3>H</h3>\n <p>P</p>\n</a>",
     '<h3 id="h"><a href="/x" class="card">H</a></h3> <p><a href="/x" class="card">P</a></p>'),
    ("<a href=u id=k>\n<h3>T</h3></a>", '<h3 id="t"><a href="u" id="k">T</a></h3>'),
    # No block takes the target: the empty link keeps it.
    ("<a href=u><pre>code</pre></a>", '<p><a href="u"></a></p> <pre><code>code</code></pre>'),
    ("<a href=u><dl><dt>t<dd>d</dl></a>", '<a href="u"></a> <dl> <dt>t</dt> <dd> d </dd> </dl>'),
    ("<a href=u><p>a <a href=v>b</a> c</p></a>", '<p><a href="u"></a></p> <p>a <a href="v">b</a> c</p>'),
    # Blank blocks show nothing to follow: no link, unless it names a place.
    ("<a href=u><p><br></p></a>", "<p><br /> </p>"),
    ("<a href=u>\n<div><p> </p><ul><li><br></ul></div></a>", "<div> <ul> <li><br /> </li> </ul> </div>"),
    ("<a href=u id=k><p><br></p></a>", '<p><a href="u" id="k"></a></p> <p><br /> </p>'),
    # A control or drawing in them shows something to follow: the link stays.
    ("<a href=u><p><input type=text></p></a>", '<a href="u"></a>'),
    ("<a href=u><p><svg><rect/></svg></p></a>", '<a href="u"></a>'),
    ("<a href=u><p><input type=hidden></p></a>", ""),
    ("<a href=u><div><video src=v.mp4></video></div></a>", '<a href="u"></a> <div>  </div>'),
    ("<a href=u><div><svg><rect/></svg></div></a>", '<a href="u"></a> <div>  </div>'),
    # A table in a caption nests there; the outer table goes on (written
    # in a figure, as a caption element takes no table).
    ("<table><caption>Figure <table><tr><td>1</td><td>2</td></tr></table></caption><tr><td>a</td><td>b</td></tr></table>",
     "<figure> <figcaption>Figure <table> <tbody> <tr> <td>1</td> <td>2</td> </tr> </tbody> </table></figcaption>"
     " <table> <tbody> <tr> <td>a</td> <td>b</td> </tr> </tbody> </table> </figure>"),
    ("<table><caption><b>x<table><tr><td>1</table></b></caption><tr><td>a</table>",
     "<table> <caption><strong>x 1</strong></caption> <tbody> <tr> <td>a</td> </tr> </tbody> </table>"),
    # A row's end tag in a caption does not reach the row outside its table;
    # a caption in a cell ends the cell.
    ("<table><tr><td>a<table><caption>c</tr>d</table>e</table>",
     "<table> <tbody> <tr> <td>a <table> <caption>cd</caption> <tbody> </tbody> </table> e</td> </tr> </tbody> </table>"),
    ("<table><tr><td>a<caption>c</table>", "<table> <caption>c</caption> <tbody> <tr> <td>a</td> </tr> </tbody> </table>"),
    ("<p>c</b>d</p>", "<p>cd</p>"),
    # Formatting left open in a caption ends with it.
    ("<table><caption><b>a<tr><td>c</b>d</table>",
     "<table> <caption><strong>a</strong></caption> <tbody> <tr> <td>cd</td> </tr> </tbody> </table>"),
])
def test_misnested_tables_and_links_lose_nothing(source, expected):
    assert " ".join(convert("html", "html", source).split("\n")).strip() == expected
    html5lib = pytest.importorskip("html5lib")
    shown = _shown(html5lib, source)
    assert "".join(shown.split()) == "".join(_strs(json.loads(convert("html", "json", source))))


def _strs(node):
    """The words of a document tree in document order."""
    if isinstance(node, dict):
        if node.get("t") == "Str":
            yield node["c"]
        elif node.get("t") in ("Code", "CodeBlock"):
            yield from node["c"][1].split()
        else:
            for v in node.values():
                yield from _strs(v)
    elif isinstance(node, list):
        for v in node:
            yield from _strs(v)


# Tag soup of tables, links, formatting and blocks: every word a browser
# shows (html5lib) is in the document, none twice.
def test_table_and_link_soup_keeps_every_word():
    html5lib = pytest.importorskip("html5lib")
    import random
    tags = ["<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>", "<th>", "<tbody>", "<thead>", "<caption>",
            "</caption>", "<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<a href=u>", "</a>", "<div>", "</div>",
            "<h2>", "</h2>", "<ul>", "<li>", "</ul>", "<span>", "</span>", "<colgroup>", "<col>"]
    rng = random.Random(7)
    for _ in range(400):
        words = 0
        parts = []
        for _ in range(rng.randint(3, 14)):
            if rng.random() < 0.35:
                words += 1
                parts.append(f"w{words} ")
            else:
                parts.append(rng.choice(tags))
        source = "".join(parts)
        ours = " ".join(_strs(json.loads(convert("html", "json", source))))
        assert _shown(html5lib, source).split() == ours.split(), source


def _breaks(node):
    if isinstance(node, dict):
        return (node.get("t") == "LineBreak") + sum(_breaks(v) for v in node.values())
    return sum(_breaks(v) for v in node) if isinstance(node, list) else 0


# An end tag of "br" breaks the line as its start tag does in browsers,
# wherever it stands (a table fosters it before itself); other void
# elements' end tags are ignored.
@pytest.mark.parametrize("source, expected", [
    ("<p>a</br>b</p>", [Para(Str("a"), LB, Str("b"))]),
    ("a</br/>b<b>c</b/>d", [Plain(Str("a"), LB, Str("b"), {"t": "Strong", "c": [Str("c")]}, Str("d"))]),
    ("a<br></BR x=1>b</hr></img>", [Plain(Str("a"), LB, LB, Str("b"))]),
    ("<table></br><tr><td>x</br>y</td></tr></table>", None),
    ("<ul><li>a</br>b</ul><h2>c</br>d</h2></br>", None),
])
def test_end_tag_of_br_breaks_the_line(source, expected):
    doc = json.loads(convert("html", "json", source))
    if expected:
        assert doc["blocks"] == expected
    html5lib = pytest.importorskip("html5lib")
    body = html5lib.parse(source, namespaceHTMLElements=False).find("body")
    assert _breaks(doc) == len(body.findall(".//br"))
    assert "".join("".join(body.itertext()).split()) == "".join(_strs(doc))


def _shown(html5lib, source):
    """The text a browser shows (html5lib's tree), each table's captions
    moved to its front, where the document keeps them."""
    body = html5lib.parse(source, namespaceHTMLElements=False).find("body")
    for table in body.iter("table"):
        captions = [c for c in table if c.tag == "caption"]
        for c in captions:
            table.remove(c)
        for i, c in enumerate(captions):
            table.insert(i, c)
    return "".join(body.itertext())


def test_identifiers_of_rows_table_parts_and_captions_kept():
    # Links reach them: the rows and parts keep their identifier alone, a
    # caption's is an anchor opening it; a later body's goes to its first row.
    t = blocks('<table><caption id="cap" class="c">Cap</caption>'
               '<thead id="hd" class="k"><tr id="r0"><th>A</th></tr></thead>'
               '<tbody id="b1"><tr id="r1" class="z"><td>1</td></tr></tbody>'
               '<tbody id="b2"><tr><td>2</td></tr></tbody><tbody id="b3"><tr id="r3"><td>3</td></tr></tbody>'
               '<tfoot id="ft"><tr><td>f</td></tr></tfoot></table>'
               '<table><caption id="c2"><p>x</p><p>y</p></caption><tr><td>z</td></tr></table>')
    caption, head, bodies, foot = t[0]["c"][1], t[0]["c"][3], t[0]["c"][4], t[0]["c"][5]
    assert caption == [None, [Plain(Span("cap"), Str("Cap"))]]
    assert head[0] == attr("hd") and head[1][0][0] == attr("r0")
    assert bodies[0][0] == attr("b1")
    assert [r[0] for r in bodies[0][3]] == [attr("r1"), attr("b2"), attr("r3")]
    assert foot[0] == attr("ft") and foot[1][0][0] == attr()
    assert t[1]["c"][1][1][0] == Para(Span("c2"), Str("x"))
    html = convert("html", "html", '<p><a href="#r1">r</a><a href="#cap">c</a></p><table><caption id="cap">C'
                   '</caption><tr id="r1"><td>1</td></tr></table>')
    assert '<tr id="r1">' in html and '<caption><span id="cap"></span>C</caption>' in html


# A table's rows, parts and caption keep an identifier as anchors do: one
# repeating an identifier given before loses it, and a generated heading
# identifier steps around theirs, as around every identifier the result
# keeps (a table's, a cell's, a figure's, code's, an image's), and around
# none it drops (a table part without rows, what preformatted text holds
# beside its code).
@pytest.mark.parametrize("source, ids", [
    ('<h2>Intro</h2><table><tr id="intro"><td>x</td></tr></table>', ["intro-1", "intro"]),
    ('<table><caption id="c">C</caption><thead id="c"><tr id="c"><th>h</th></tr></thead></table><h2>C</h2>',
     ["c", "c-1"]),
    ('<p><a id="r">a</a></p><table><tbody id="r"><tr id="r"><td>x</td></tr></tbody></table>', ["r"]),
    ('<table id="t"><tfoot id="t"><tr id="u"><td>x</td></tr></tfoot></table><h2>T</h2><h2>U</h2>',
     ["t", "u", "t-1", "u-1"]),
    # A later body's identifier goes to its first row, unless repeated.
    ('<table><tbody id="a"><tr><td>1</td></tr></tbody><tbody id="b"><tr><td>2</td></tr></tbody>'
     '<tbody id="a"><tr><td>3</td></tr></tbody></table>', ["a", "b"]),
    ('<h2>Cell</h2><table><tr><td id="cell">x</td></tr></table>', ["cell-1", "cell"]),
    ('<h2>F</h2><figure id="f"><p>x</p></figure><pre id="f-1">y</pre>', ["f-2", "f", "f-1"]),
    ('<h2>I</h2><p><img id="i" src="x.png"> <kbd id="i-1">k</kbd> <code id="i-2">c</code></p>',
     ["i-3", "i", "i-1", "i-2"]),
    # Rows do not repeat one another's; a later anchor takes it from them.
    ('<table><tr id="r"><td>1</td></tr><tr id="r"><td>2</td></tr></table><p><a id="r">x</a></p>', ["r"]),
    ('<h2>Foo</h2><pre><code id="foo">x</code></pre>', ["foo-1", "foo"]),
    ('<h1>Foo</h1><pre id="a"><code id="foo">x</code></pre>', ["foo", "a"]),
    ('<h1>Foo</h1><pre><b><code id="foo">x</code></b><a id="foo-1">y</a></pre>', ["foo"]),
    ('<h2>Foo</h2><table><thead id="foo"></thead><tbody id="foo-1"></tbody><tr><td>x</td></tr>'
     '<tfoot id="foo-2"/></table>', ["foo"]),
])
def test_table_identifiers_share_the_pages(source, ids):
    assert re.findall(r'\sid="([^"]*)"', convert("html", "html", source)) == ids


def every_id(node):
    """The identifiers of every element of a JSON tree that has attributes
    (tables' parts, rows and cells too), in document order."""
    found = []

    def attr(a):
        if a[0]:
            found.append(a[0])

    def walk(n):
        if isinstance(n, list):
            for x in n:
                walk(x)
        elif isinstance(n, dict):
            t, c = n.get("t"), n.get("c")
            if t == "Header":
                attr(c[1])
            elif t in ("Div", "Span", "Link", "Image", "Code", "CodeBlock", "Figure"):
                attr(c[0])
            elif t == "Table":
                a, caption, _specs, head, bodies, foot = c
                attr(a)
                walk(caption)
                for part, rows in [(head[0], head[1])] + [(b[0], b[2] + b[3]) for b in bodies] + [(foot[0], foot[1])]:
                    attr(part)
                    for r in rows:
                        attr(r[0])
                        for cell in r[1]:
                            attr(cell[0])
                            walk(cell[4])
                return
            walk(c)

    walk(node)
    return found


# Every identifier of the read tree is its first holder's, whatever holds
# it: a later element repeating one loses it (a heading is then named as
# one without), and a generated heading identifier is never repeated, also
# by an element in preformatted text that a paragraph's content holds.
@pytest.mark.parametrize("source, ids", [
    ('<h1>Intro</h1><p>x<td>y<pre>z<span id="intro">s</span></pre>', ["intro"]),
    ('<p>x<tr>y<pre><code id="intro">z</code></pre></p><h1>Intro</h1>', ["intro", "intro-1"]),
    # Only the first code child's identifier is the block's: a later one's
    # is free for a heading.
    ('<pre><code>a</code><code id="intro">b</code></pre><h1>Intro</h1>', ["intro"]),
    ('<pre><code id="a">a</code><code id="intro">b</code></pre><h1>Intro</h1>', ["a", "intro"]),
    ('<code id="c">a<b>b</b>c</code>', ["c"]),
    ('<div id="a">x</div><figure id="a">f</figure><pre id="a">c</pre><p><span id="a">s</span>'
     '<kbd id="a">k</kbd><img id="a" src="p.png"><code id="a">c</code><a id="a">t</a></p>', ["a"]),
    # A table's elements yield to a later holder most formats write; a
    # captioned table, whose caption writes it, does not.
    ('<table id="t"><tbody id="t"><tr id="t"><td id="t">1</td><td id="u">2</td></tr></tbody></table>'
     '<p><span id="u">x</span></p><h2 id="t">T</h2>', ["u", "t"]),
    ('<table id="t"><caption>C</caption><tr id="u"><td id="t">1</td></tr></table><h2 id="t">T</h2>'
     '<p><a id="u">u</a></p>', ["t", "t-1", "u"]),
    ('<table><tr id="t"><td>1</td></tr><tr id="t"><td>2</td></tr></table>', ["t"]),
    ('<span id="x"><a id="x">in</a></span><h2 id="x">X</h2>', ["x", "x-1"]),
])
def test_every_identifier_once(source, ids):
    assert every_id(blocks(source, "html+auto_identifiers+native_divs+native_spans")) == ids


# A link goes to the first holder of an identifier, as a browser follows it,
# unless that is a table, row, part or cell, for which few formats write an
# identifier: a later anchor naming it keeps it and the table's element
# drops it, so the link lands in every format (a little later in a
# browser). A captioned table keeps its own, written with the caption; a
# part without rows is written nowhere and keeps none.
TABLE_HOLDERS = [
    ('<table><tr id="foo"><td>a</td></tr></table>', True),
    ('<table><tbody id="foo"><tr><td>a</td></tr></tbody></table>', True),
    ('<table id="foo"><tr><td>a</td></tr></table>', True),
    ('<table id="foo"><caption> </caption><tr><td>a</td></tr></table>', True),
    ('<table><tr><td id="foo">a</td></tr></table>', True),
    ('<table id="foo"><caption>C</caption><tr><td>a</td></tr></table>', False),
    ('<table><thead id="foo"></thead><tr><td>a</td></tr></table>', True),
    ('<table><tr><td>a</td></tr><tfoot id="foo"></tfoot></table>', True),
]


@pytest.mark.parametrize("table, anchor_keeps", TABLE_HOLDERS)
def test_anchor_after_a_table_identifier(table, anchor_keeps):
    source = f'<p><a href="#foo">l</a></p>{table}<p>x <a id="foo"></a>t</p>'
    read = blocks(source, "html")
    assert ids_in_order(read) == ["", "foo" if anchor_keeps else ""]
    assert every_id(read) == ["foo"]
    # The link's target is written once by every format that writes links.
    assert convert("html", "latex", source).count("\\label{foo}") == 1
    assert convert("html", "markdown", source).count("{#foo}") == 1
    assert convert("html", "typst", source).count("<foo>") == 1
    assert convert("html", "html", source).count('id="foo"') == 1
    docx = zipfile.ZipFile(io.BytesIO(convert("html", "docx", source))).read("word/document.xml").decode()
    assert docx.count('w:name="foo"') == 1


# A table's element yields only to a later holder that keeps the identifier
# in the result and that nearly every format marks (an anchor, a span, a
# heading): not to an anchor whose name stands beside its identifier, a
# note reference, the endnotes or an unreferenced endnote (left out), a
# code span or an image.
@pytest.mark.parametrize("after, row_keeps", [
    ('<p><a id=bar name=foo>x</a></p>', True),
    ('<p>t<a id=foo href="#n1" role="doc-noteref">1</a></p><aside id=n1 role=doc-footnote><p>n</p></aside>', True),
    ('<p>t<a id=foo href="#z" role="doc-noteref">1</a></p>', True),
    ('<p>t<a href="#e1" role="doc-noteref">1</a></p>'
     '<section id=foo role=doc-endnotes><ol><li id=e1><p>e</p></li></ol></section>', True),
    ('<p>t<a href="#e1" role="doc-noteref">1</a></p><section role=doc-endnotes><ol><li id=e1><p>e</p></li>'
     '<li id=e2><p><a id=foo></a>u</p></li></ol></section>', True),
    ('<p><code id=foo>c</code></p>', True),
    ('<p><img id=foo src=x.png alt=i></p>', True),
    ('<p>x <a id=foo></a>t</p>', False),
    ('<p><span id=foo>s</span></p>', False),
    ('<h2 id=foo>H</h2>', False),
])
def test_table_identifier_yields_to_marked_holders_only(after, row_keeps):
    source = f'<p><a href="#foo">l</a></p><table><tr id="foo"><td>a</td></tr></table>{after}'
    read = blocks(source, "html")
    row = read[1]["c"][4][0][3][0]
    assert row[0][0] == ("foo" if row_keeps else "")
    assert every_id(read).count("foo") == 1
    assert convert("html", "mediawiki", source).count('id="foo"') == 1


# Every link of a page of table holders and later anchors reaches a label
# pdflatex knows.
def test_table_identifiers_yield_to_anchors_pdflatex(tmp_path):
    pdflatex = need_program("pdflatex")
    page = "".join(f'<p><a href="#foo{i}">l{i}</a></p>{table.replace("foo", f"foo{i}")}<p>x <a id="foo{i}"></a>t</p>'
                   for i, (table, _) in enumerate(TABLE_HOLDERS))
    (tmp_path / "t.tex").write_text(convert("html", "latex", page, standalone=True))
    for _ in range(2):
        run = subprocess.run([pdflatex, "-interaction=nonstopmode", "t.tex"], cwd=tmp_path,
                             capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stdout[-2000:]
    log = (tmp_path / "t.log").read_text(errors="replace")
    assert "undefined" not in log and "multiply defined" not in log


NOTEREF = '<a href="#{}" role="doc-noteref">1</a>'


# Notes are read before the page but rank where their element stands: an
# identifier goes to its first holder in the page's order, a note's or not.
@pytest.mark.parametrize("source, ids", [
    # The page's span comes first: the heading is named as one without and
    # the note's anchor drops it.
    ('<p><a href="#x">to x</a> <span id="x">target</span></p><h2 id="x">Sec</h2><p>t' + NOTEREF.format("n1") +
     '</p><aside id="n1" role="doc-footnote"><p><a id="x"></a>n</p></aside>', ["", "x", "sec", "", "n1", ""]),
    # The note's element comes first: its anchor keeps it.
    ('<p>t' + NOTEREF.format("n1") + '</p><aside id="n1" role="doc-footnote"><p><a id="x"></a>n</p></aside>'
     '<h2 id="x">Sec</h2>', ["x", "n1", "", "sec"]),
    ('<h2 id="x">Sec</h2><p>t' + NOTEREF.format("n1") + '</p><section role="doc-endnotes"><ol><li id="n1">'
     '<h3 id="x">N</h3><p><code id="x">c</code></p></li></ol></section>', ["x", "n"]),
    # Notes read in another order than the page's: the first on the page keeps it.
    ('<p>r' + NOTEREF.format("nb") + NOTEREF.format("na") + '</p><section role="doc-endnotes"><ol>'
     '<li id="nb"><p><a id="x"></a>b</p></li><li id="na"><p><a id="x"></a>a</p></li></ol></section>',
     ["x", ""]),
    # A row yields to the note's anchor after it, a later heading to the note.
    ('<table><tr id="x"><td>1</td></tr></table><p>t' + NOTEREF.format("n1") + '</p><section role="doc-endnotes">'
     '<ol><li id="n1"><p><a id="x"></a>n</p></li></ol></section><h2 id="x">Sec</h2>', ["x", "sec"]),
    # A note no reference reaches is not read ahead: its division keeps
    # the identifiers in it, and left out with the endnotes, it keeps none.
    ('<aside id="n1" role="doc-footnote"><p><a id="x"></a>n</p></aside><h2 id="x">Sec</h2>', ["n1", "x", "sec"]),
    ('<section role="doc-endnotes"><ol><li id="n1"><p><a id="x"></a>n</p></li></ol></section><h2 id="x">Sec</h2>',
     ["x"]),
])
def test_note_identifiers_rank_where_the_note_stands(source, ids):
    read = blocks(source, "html+auto_identifiers+native_divs")
    assert ids_in_order(read) == ids
    assert sorted(every_id(read)) == sorted(set(every_id(read)))


# A figure's caption is read where it stands among the body's nodes: the
# first holder on the page keeps an identifier.
@pytest.mark.parametrize("source, body_keeps", [
    ('<figure><p><span id="b">body</span></p><figcaption>Cap <span id="b">c</span></figcaption></figure>', True),
    ('<figure><figcaption>Cap <span id="b">c</span></figcaption><p><span id="b">body</span></p></figure>', False),
    ('<figure>a <span id="b">x</span><figcaption><span id="b">c</span></figcaption> z</figure>', True),
])
def test_figure_caption_read_in_the_page_order(source, body_keeps):
    figure = blocks(source, "html+native_spans")[0]["c"]
    assert ids_in_order(figure[1]) == ["" if body_keeps else "b"]
    assert ids_in_order(figure[2]) == ["b" if body_keeps else ""]


# An empty anchor right before a heading of the same identifier marks the
# heading's place: the heading keeps it and the anchor goes, so formats that
# write no target for an empty anchor still reach it.
USAGE = {"t": "Header", "c": [2, attr("usage"), [Str("Usage")]]}
TEXT = Para(Str("Text"))


@pytest.mark.parametrize("before, expected", [
    ('<p><a name="usage"></a></p>', [USAGE]),
    ('<a id="usage"></a>', [USAGE]),
    ('<p>Text <a name="usage"> </a></p>', [TEXT, USAGE]),
    ('<p>Text</p><a id="usage"></a>\n', [TEXT, USAGE]),
    # Not empty, or not right before: the heading is named as one without.
    ('<p><a name="usage">u</a></p>', [Para({"t": "Span", "c": [attr("usage"), [Str("u")]]}),
                                      {"t": "Header", "c": [2, attr("usage-1"), [Str("Usage")]]}]),
    ('<p><a name="usage"></a> Text</p>', [Para(Span("usage"), S, Str("Text")),
                                          {"t": "Header", "c": [2, attr("usage-1"), [Str("Usage")]]}]),
])
def test_empty_anchor_before_its_heading(before, expected):
    source = f'<p><a href="#usage">u</a></p>{before}<h2 id="usage">Usage</h2>'
    assert blocks(source)[1:] == expected
    if expected[-1] is USAGE:
        assert ":CUSTOM_ID: usage" in convert("html", "org", source)


# An empty anchor in a caption keeps its identifier from a heading after it
# there, which many formats don't write in a caption.
@pytest.mark.parametrize("source", [
    '<table><caption><a id=u></a><h2 id=u>Cap</h2></caption><tr><td>1</td></tr></table>',
    '<figure><img src=x.png alt=i><figcaption><a id=u></a><h2 id=u>Cap</h2></figcaption></figure>',
])
def test_empty_anchor_in_a_caption_keeps_its_identifier(source):
    source = '<p><a href="#u">l</a></p>' + source
    assert every_id(blocks(source, "html")) == ["u", "cap"]
    assert "\\label{u}" in convert("html", "latex", source)


ANCHOR = Plain(Span("a"))


@pytest.mark.parametrize("caption, expected", [
    # The anchor opens a caption's first line of text at the top; without
    # one it is a line of its own, which formats writing a caption as one
    # line keep where they drop the blocks holding a deeper one.
    ("x <b>y</b>", [Plain(Span("a"), Str("x"), S, {"t": "Strong", "c": [Str("y")]})]),
    ("<p>x</p><p>y</p>", [Para(Span("a"), Str("x")), Para(Str("y"))]),
    ("<ul><li>x</li></ul>", [ANCHOR, {"t": "BulletList", "c": [[Plain(Str("x"))]]}]),
    ("<div>x</div><p>y</p>", [{"t": "Div", "c": [attr(), [Plain(Str("x"))]]}, Para(Span("a"), Str("y"))]),
    ("<ul><li>x</li></ul><p>y</p>", [{"t": "BulletList", "c": [[Plain(Str("x"))]]}, Para(Span("a"), Str("y"))]),
    ("<h3>x</h3>", [ANCHOR, {"t": "Header", "c": [3, attr("x"), [Str("x")]]}]),
    ("<blockquote>x</blockquote>", [ANCHOR, {"t": "BlockQuote", "c": [Plain(Str("x"))]}]),
    ("<dl><dt>t</dt><dd>d</dd></dl>", [ANCHOR, {"t": "DefinitionList", "c": [[[Str("t")], [[Plain(Str("d"))]]]]}]),
    ("<pre>c</pre>", [ANCHOR, {"t": "CodeBlock", "c": [attr(), "c"]}]),
    ("<hr>", [ANCHOR, {"t": "HorizontalRule"}]),
    ("<figure><p>x</p></figure>", [ANCHOR, {"t": "Figure", "c": [attr(), [None, []], [Para(Str("x"))]]}]),
    ("", [ANCHOR]),
])
def test_caption_identifier_opens_its_line_or_stands_before(caption, expected):
    source = f'<p><a href="#a">l</a></p><table><caption id=a>{caption}</caption><tr><td>1</td></tr></table>'
    assert blocks(source)[1]["c"][1] == [None, expected]
    # The link's target is written by the formats that write a caption as
    # a line of text.
    latex = convert("html", "latex", source)
    assert "\\label{a}" in latex and "\\label{a}{}\\\\" not in latex
    # Blocks the formats leave out of a caption take no line break: the
    # anchor never makes a line of its own nor ends in a break.
    lines = sum(b["t"] in ("Plain", "Para") for b in expected)
    for form in ("markdown", "gfm", "commonmark_x"):
        back = convert(form, "html", convert("html", form, source))
        assert 'id="a"' in back and back.count("<br") == lines - 1 and "\\" not in back, form
    assert "[[a]]" in convert("html", "asciidoc", source)
    rtf = convert("html", "rtf", source)
    assert "{\\*\\bkmkstart a}" in rtf and "{\\*\\bkmkend a}\\line" not in rtf
    assert 'text:name="a"' in zipfile.ZipFile(io.BytesIO(convert("html", "odt", source))).read("content.xml").decode()


@pytest.mark.parametrize("source, expected", [
    # A drawing's style sheet applies to the whole page in a browser, so it
    # stays one, as raw HTML; its words are not shown, the drawing's are.
    ('<p>a <svg><style>p{display:none}</style><text>t</text></svg> b</p>',
     [Para(Str("a"), S, Raw("<style>p{display:none}</style>"), Str("t"), S, Str("b"))]),
    ('<svg><style>.x{}</svg><p>after</p>', [Para(Str("after"))]),
    ('<p>a <svg><style>x &lt; y</style></svg> b</p>', [Para(Str("a"), S, Raw("<style>x < y</style>"), S, Str("b"))]),
    # An HTML element breaks out of the drawing, as in browsers.
    ('<p>a <svg><style><b>bold</b></style></svg></p>',
     [Para(Str("a"), S, Raw("<style></style>"), {"t": "Strong", "c": [Str("bold")]})]),
    # The page's own style sheet stays raw HTML.
    ('<p>a <style>p{}</style> b</p>', [Para(Str("a"), S, Raw("<style>p{}</style>"), S, Str("b"))]),
])
def test_drawing_style_sheets_stay_style_sheets(source, expected):
    assert blocks(source, "html-raw_html") == expected
    # Kept raw, the drawing keeps its sheet once.
    raw = convert("html+raw_html", "html", source)
    assert raw.count("<style>") == 1
