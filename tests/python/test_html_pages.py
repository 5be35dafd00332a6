"""Forms that real documentation pages use, through the html reader: every
word html.parser finds in the body is kept, in order, and the structure
around it is the sensible one. (The comparison over the machine's installed
pages is bench/html_reader.py.)"""
import json

import pytest

from _velorin import convert
from html_oracle import Data, ours, parsed
from tools import need_module

def kinds(blocks):
    return [b["t"] for b in blocks]


# Each page form: the html, and the kinds of the top-level blocks it gives.
FORMS = {
    # A head never closed: the page's content ends it.
    "head left open": ("<html><head><title>x</title><p>hello</p>", ["Para"]),
    "head with charset only": ("<head><meta charset=utf-8><p>hello", ["Para"]),
    "head open, then body": (
        "<html>\n<head>\n<META name=vstitle content=\"W\">\n<!-- c -->\n<title>T</title>\n"
        "<style>pre { color: red }</style>\n<BODY><H1>Title</H1><P>First <B>para</B>.\n<P>Second.",
        ["Header", "Para", "Para"]),
    "text closes the head": ("<head><title>t</title>\n Loose words<p>p", ["Para", "Para"]),
    # Text between the terms of a list, and a list never closed.
    "text loose in dl": (
        "<dl>\n<dt><b>-gui</b></dt> (default on Windows) which does a simple\ninstallation.<p>\n\n"
        "<dt><b>-no-gui</b></dt> (default elsewhere) a text interface.<p>\n\n</dl>\n<p>After.",
        ["DefinitionList", "Para", "DefinitionList", "Para", "Para"]),
    "dl never closed": ("<dl><dt>a</dt><dd>b</dd><p>more</p><h2>Next</h2>text", ["DefinitionList", "Para", "Header", "Para"]),
    "stray end tags in dl": ("<dl></dt><dt>a</dt></dd><dd>b</dd></dl>", ["DefinitionList"]),
    # A paragraph left open in an item ends at the next item.
    "p before li": ("<ul><li><p>one<li>two<li><p>three</ul>", ["BulletList"]),
    "p before dt": ("<dl><dt>a<dd><p>b<dt>c<dd>d</dl>", ["DefinitionList"]),
    "stray </li>": ("<ul><li>a</li></li><li>b</li></ul>", ["BulletList"]),
    # A heading left open ends at the next one; a (spacer) table inside a
    # heading follows it.
    "heading left open": ("<p>x<h2 class=h></p><h3>Names</h3><p>y", ["Para", "Header", "Header", "Para"]),
    # End tags with no name: dropped up to their ">", kept as text without one.
    "malformed end tags": ("<CENTER><P>The Manual<//P></CENTER><p>a</>b</ 3>c<p>x </ y",
                           ["Para", "Para", "Para"]),
    # The caption leads the figure in the document, wherever the page puts it.
    "figure caption last": ("<p>a<figure><pre>b\nc</pre><figcaption>Figure 2: d</figcaption></figure>e",
                            ["Para", "Figure", "Para"]),
    "table in heading": ("<h2>Teil 0: <table><tr><td></td></tr></table> Vortrag</h2>", ["Header", "Table"]),
    # What stands outside the body a browser shows in it; head elements
    # there are the head's.
    "text after the body": ("<html><body><p>a</p></body>\n<p>footer</p></html>\nlast words",
                            ["Para", "Para", "Para"]),
    "text between head and body": ("<html><head><title>t</title>\n__CSS__\n</head>\n<body><p>x</p></body></html>",
                                   ["Para", "Para"]),
    "text before the page": ("lead<html><body>x<p>y</p></body></html>", ["Para", "Para"]),
    "head elements after the body": ("<html><body><p>x</p></body><script>var a</script><style>p {}</style></html>",
                                     ["Para"]),
    # The head's start and end tags are optional: its title and meta
    # elements are the page's metadata wherever they stand.
    "title without a head": ("<html><title>Name</title><body><p>x</p></body></html>", ["Para"]),
    "title first in a fragment": ("<title>Name</title><p>x", ["Para"]),
}


@pytest.mark.parametrize("name", FORMS)
def test_page_forms_keep_every_word(name):
    text, expected = FORMS[name]
    blocks = json.loads(convert("html", "json", text))["blocks"]
    out = []
    ours(blocks, out)
    assert "".join("".join(out).split()) == parsed(Data(), text).text()
    assert kinds(blocks) == expected


@pytest.mark.parametrize("text,meta", [
    ("<html><title>A &amp; B</title><body><p>x</p></body></html>", {"title": "A & B"}),
    ("<title>T</title><meta name=author content=Me><p>x", {"title": "T", "author": "Me"}),
    # The page's title is its first, wherever the others stand.
    ("<html><head><title>A</title></head><title>B</title><body>x</body></html>", {"title": "A"}),
    ("<title>A</title><title>B</title><p>x", {"title": "A"}),
    # A stray end tag is no title.
    ("<head></title>x<title>T</title>", {"title": "T"}),
    ("<head><title>A</title></title></head><p>x", {"title": "A"}),
    # After the body they only say what the page did not say before it.
    ("<html><head><title>A</title></head><body>x</body><title>B</title></html>", {"title": "A"}),
    ("<meta name=k content=A><body>x</body><meta name=k content=B><title>T</title>", {"k": "A", "title": "T"}),
    # The page's first shown content starts its body, tagged or not: what
    # comes after it does not replace the head's, nor does a head there.
    ("<head><title>A</title></head><p>x</p><title>B</title>", {"title": "A"}),
    ("<title>A</title><p>x</p><title>B</title>", {"title": "A"}),
    ("<head><meta name=k content=A></head><p>x</p><meta name=k content=B>", {"k": "A"}),
    ("<title>A</title><body>x</body><head><title>B</title></head>", {"title": "A"}),
    ("x<html><title>A</title><body>y</body><title>B</title>", {"title": "A"}),
    ("<p>x</p><title>B</title><meta name=k content=C>", {"title": "B", "k": "C"}),
    ("<body>x</body><title>B</title><title>C</title>", {"title": "B"}),
    # Before a later head's, a title in the body is the first.
    ("<body><title>A</title>x</body><head><title>B</title></head>", {"title": "A"}),
    ("<p>x<title>A</title></p><head><title>B</title></head>y", {"title": "A"}),
    ("<title></title><p>x<title>B</title>", {"title": ""}),
    # A drawing's title is its own.
    ("<p><svg><title>S</title></svg><title>T</title>", {"title": "T"}),
    # Raw text, a select and a page of frames make no title element of it.
    ("<xmp><title>X</title></xmp><title>R</title>", {"title": "R"}),
    ("<p><iframe><title>X</title></iframe><title>R</title>", {"title": "R"}),
    ("<noembed><title>X</title></noembed><title>R</title>", {"title": "R"}),
    ("<head><noframes><title>X</title></noframes></head><title>R</title>", {"title": "R"}),
    ("<plaintext><title>X</title>", {}),
    ("<select><title>X</title></select><title>R</title>", {"title": "R"}),
    ("<select><option><title>X</title></select>", {}),
    ("<table><tr><td><select><optgroup><title>X</title></select><title>R</title>", {"title": "R"}),
    ("<select><xmp><title>X</title></xmp></select><title>R</title>", {"title": "R"}),
    # An input ends the select, as does a second select.
    ("<select><input><title>R</title>", {"title": "R"}),
    ("<select><select><title>R</title>", {"title": "R"}),
    ("<frameset><title>F</title></frameset>", {}),
    ("<head></head><div><frameset><frame><title>F</title>", {}),
    ("<frameset><noframes><title>X</title></noframes><title>F</title>", {}),
    # Once the body has shown something a frameset tag is ignored.
    ("<p>x<frameset><title>F</title></frameset>", {"title": "F"}),
    ("<body><frameset><title>F</title>", {"title": "F"}),
    ("&nbsp;<frameset><title>F</title>", {"title": "F"}),
    ("\u2003<frameset><title>F</title>", {"title": "F"}),
    ("\u3000<frameset><title>F</title>", {"title": "F"}),
    ("<p>&nbsp;</p><frameset><title>F</title>", {"title": "F"}),
    # A drawing's or formula's own frameset is none of the page's; a hidden
    # input and the text of a noembed or noframes show nothing.
    ("<svg><frameset></frameset></svg><title>R</title>", {"title": "R"}),
    ("<math><frameset></frameset></math><title>R</title>", {"title": "R"}),
    # An end tag in a formula ends the innermost of its name there: the
    # title after it is still the formula's.
    ("<math><math><mi></math><title>w14", {}),
    ("<svg><svg><desc></svg><title>w14", {}),
    ("<input type=HIDDEN><frameset><title>F</title>", {}),
    ("<noembed>x</noembed><frameset><title>F</title>", {}),
    ("<noframes>x</noframes><frameset><title>F</title>", {}),
    # In a table, a table's part ends the select.
    ("<table><caption><select><caption><title>R</title>", {"title": "R"}),
    ("<table><tr><td><select><td><title>R</title>", {"title": "R"}),
    # A select takes in no table, drawing or formula: nothing opened in it
    # hides a title after it, nor ends it but its own end tag, a select,
    # an input or (opened in a table) the table's parts.
    ("<select><table><title>X</title></table></select><title>R</title>", {"title": "R"}),
    ("<select><table><tr><td><title>X</title>", {}),
    ("<select><table></select><title>R</title>", {"title": "R"}),
    ("<select><svg><select><title>R</title>", {"title": "R"}),
    ("<select><math><mi></select><title>R</title>", {"title": "R"}),
    ("<select><option><table><select><title>R</title>", {"title": "R"}),
    ("<table><tr><td><select><svg><td><title>R</title>", {"title": "R"}),
    ("<select></select><title>R</title>", {"title": "R"}),
    ("<p><select></p><p><title>X</title>", {}),
    ("<td><select><caption><tr><title>X</title>", {}),
    ("<b><select><mi>w</b><title>X</title>", {}),
    # A drawing's select is its own.
    ("<svg><select><desc><title>R</title>", {"title": "R"}),
    # The end of a table's implied body ends a select in one of its cells.
    ("<table><tr><td><select></tbody><title>X</title>", {"title": "X"}),
    # A NUL in a title or an attribute shows as the replacement character.
    ("<title>a\0b</title><p>x", {"title": "a\ufffdb"}),
    ("<meta name=author content=\"M\0e\"><meta name=k content=a\0&amp;><p>x", {"author": "M\ufffde", "k": "a\ufffd&"}),
])
def test_title_and_meta_without_a_head_are_metadata(text, meta):
    doc = json.loads(convert("html", "json", text))
    got = {k: "".join(i["c"] if i["t"] == "Str" else " " for i in v["c"]) for k, v in doc["meta"].items()}
    assert got == meta
    html5lib = need_module("html5lib")
    tree = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    title = next((e for e in tree.iter() if e.tag == "title"), None)
    assert (" ".join((title.text or "").split()) if title is not None else None) == meta.get("title")


# Pages as a browser shows their text: white space after the body parts the
# words around it, NUL bytes are dropped from text (a text area shows them
# as the replacement character).
SHOWN = [
    ("<html><body>page one</body></html>\n<html><body>page two</body></html>", "page one page two"),
    ("<html><body>one</body>\n<b>two</b></html>", "one two"),
    ("<body>one</body> <span>two</span> three", "one two three"),
    ("<html><body>a</body> <body>b</body></html>", "a b"),
    # At the end of the page it adds nothing.
    ("<html><body><p>a</p></body>\n\n</html>\n\n", "a"),
    ("<html><body>a <b>b</b></body>\n</html>\n", "a b"),
    ("<html><body><p>a</p></body>\n<html><body>b</body></html>\n", "a\n\nb"),
    ("<html><body>x</body></html>\n" + "\0" * 8, "x"),
    ("<p>a\0b &amp;\0c</p>\0\n<pre>d\0e</pre>", "ab &c\n\n    de"),
    ("<p>x <textarea>c\0d</textarea>", "x c\ufffdd"),
    # Raw text elements show it as well; noscript's content is markup.
    ("<xmp>a\0b</xmp>", "a\ufffdb"),
    ("<plaintext>a\0b", "a\ufffdb"),
    ("<p>x <iframe>a\0b</iframe>", "x a\ufffdb"),
    ("<p>x <noembed>a\0b</noembed>", "x a\ufffdb"),
    ("<noscript>a\0b</noscript>", "ab"),
    # White space before the body parts the words once shown text precedes it.
    ("x<html>\n<body>a</body></html>", "x a"),
    ("x<head>\n<meta name=k content=v>\n</head><body>a", "x a"),
    ("x<head>\n<meta charset=utf-8>\n</head>a", "x a"),
    ("x\n<html><body>a</body></html>", "x a"),
    ("<html>\n<body>a</body></html>", "a"),
    # A second head is no head: its white space stays in the text.
    ("<html><head><title>t</title></head><body>one</body><head>\n</head>two</html>", "one two"),
    ("<html><head></head><body>a<head>\n</head>b</body></html>", "a b"),
    ("x<head></head><head> </head>y", "x y"),
    # A select passes over title and style tags, those of a drawing or
    # table in it too: their words are its text.
    ("<select><svg><title>X<tspan>y</tspan></title></svg></select>", "Xy"),
    ("<select><svg><style>p<b>q</b></style></svg></select>w", "pqw"),
    ("<select><table>w1 <title>w2 </form>w3 ...", "w1 w2 w3 ..."),
]


@pytest.mark.parametrize("text,shown", SHOWN)
def test_text_outside_the_body_as_shown(text, shown):
    assert convert("html", "plain", text) == shown
    html5lib = need_module("html5lib")
    body = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False).find("body")
    assert "".join(body.itertext()).split() == shown.split()


# Words html5lib shows in the body stay. A title other than the page's
# (passed over in a select, put before a table, or after shown text) keeps
# its words there; a formula's style or script is the formula's own element,
# not a style sheet or program; a noscript met in a table outside its cells
# goes before it; one in the head holds head matter alone, and text or
# a body tag ends it. A drawing's style is a style sheet to a browser,
# shown nowhere: it stays one, as do a page's style and script wherever
# they stand (in preformatted text too).
@pytest.mark.parametrize("text,words", [
    ("<title>R</title><table><title>X</title><tr><td>c</td></tr></table>", "X c"),
    ("<title>R</title><p>a</p><title>X</title><p>b</p>", "a X b"),
    ("<p>a <math><mi>x</mi><style>w1 </style><script>w2</script></math>", "a xw1 w2"),
    ("<math>w0 <style>w1 <math>w2 ", "w0 w1 w2"),
    # Only a script of that type holds TeX: a formula's style of it is text.
    ("<math><mi>a</mi><style type='math/tex; mode=display'>w1</style></math>", "aw1"),
    ("<table><noscript>w1 </noscript><tr><td>w2</td></tr></table>", "w1 w2"),
    ("<table>w0 <noscript>w1 <noscript>w2 </noscript></noscript></table>", "w0 w1 w2"),
    ("<table><noscript>w1<pre><script>w4", "w1"),
    ("<pre>a<script>w4</script></pre>", "a"),
    ("<head><noscript>w1</noscript></head><p>w2", "w1 w2"),
    ("<head><noscript><p>w1</noscript></head><p>w2", "w1 w2"),
    ("<head><noscript><meta name=k content=v><b>w1</b></noscript></head>", "w1"),
    ("<head><noscript><style>s</style> </noscript></head><p>w2", "w2"),
    ("<math><math><mi></math><title>w14", "w14"),
    ("<svg><svg><desc></svg><title>w14", "w14"),
])
def test_body_words_as_html5lib_shows_them(text, words):
    assert [w for w in convert("html", "plain", text).split() if w.strip("-")] == words.split()
    html5lib = need_module("html5lib")
    body = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False).find("body")
    # The page's own style sheets and programs show nothing (a formula's
    # elements of those names are in its namespace).
    for e in body.iter():
        if e.tag in ("script", "style"):
            e.text = None
    assert "".join("".join(body.itertext()).split()) == words.replace(" ", "")


# The page's title (the first) names the page and is not shown, wherever it
# stands; a later title keeps its words.
@pytest.mark.parametrize("text,shown", [
    ("x<title>T</title>", "x"),
    ("<p>a</p><title>T</title><title>X</title><p>b</p>", "a X b"),
    ("<title>T</title><table><title>X</title><tr><td>c</td></tr></table>", "X c"),
    ("<table><title>T</title><tr><td>c</td></tr></table>", "c"),
    ("<select><table><title>X</title></table></select><title>T</title>", "X"),
    # Inside the body, a paragraph, a division, a cell or a code block.
    ("<body><title>T</title>x</body>", "x"),
    ("<html><body>a <title>T</title>b", "a b"),
    ("<p>a <title>T</title>b", "a b"),
    ("<div><title>T</title>x</div>", "x"),
    ("<table><tr><td><title>T</title>x</td></tr></table>", "x"),
    ("<pre><title>T</title>x</pre>", "x"),
    ("<pre><code><title>T</title>x</code></pre>", "x"),
    ("<p><title>T</title>x</p><title>X</title>", "x X"),
])
def test_the_page_title_is_not_shown(text, shown):
    assert [w for w in convert("html", "plain", text).split() if w.strip("-")] == shown.split()
    assert json.loads(convert("html", "json", text))["meta"]["title"]["c"] == [{"t": "Str", "c": "T"}]


def test_a_drawings_style_stays_a_style_sheet():
    blocks = json.loads(convert("html", "json", "<p>x<svg><style>.a{fill:red}</style></svg></p>"))["blocks"]
    assert blocks[0]["c"][1] == {"t": "RawInline", "c": ["html", "<style>.a{fill:red}</style>"]}


# A NUL in an attribute value shows as the replacement character, as in
# browsers, at any place in the value; it would break a label's reference
# or a typesetter's run.
@pytest.mark.parametrize("at", [0, 5, 15, 16, 17, 40])
@pytest.mark.parametrize("to,shown", [
    ("markdown", "![{a}]({s}.png) [t](#{h}){{#{h} .{c}}}"),
    ("rst", "|{a}| `t <#{h}>`__"),
    ("html", '<img src="{s}.png" alt="{a}" />'),
    ("typst", 'link(label("{h}"))[t]'),
])
def test_nul_in_attribute_values(at, to, shown):
    def value(c, nul):
        return c * at + nul + "z"
    page = (f'<p><img alt="{value("a", chr(0))}" src={value("s", chr(0))}.png> '
            f'<a href="#{value("h", chr(0))}" id="{value("h", chr(0))}" class="{value("c", chr(0))}">t</a>')
    out = convert("html", to, page)
    assert "\0" not in out
    assert shown.format(**{c: value(c, "\ufffd") for c in "ashc"}) in " ".join(out.split())


def test_open_head_keeps_its_metadata_and_leaves_the_body():
    doc = json.loads(convert("html", "json", FORMS["head open, then body"][0]))
    assert doc["meta"]["title"]["c"] == [{"t": "Str", "c": "T"}]
    assert doc["meta"]["vstitle"]["c"] == [{"t": "Str", "c": "W"}]
    assert convert("html", "plain", "<html><head><title>x</title><p>hello</p>") == "hello"


def test_loose_dl_content_stays_in_order():
    blocks = json.loads(convert("html", "json", FORMS["text loose in dl"][0]))["blocks"]
    terms = [[i[0] for i in b["c"]] for b in blocks if b["t"] == "DefinitionList"]
    assert terms == [[[{"t": "Strong", "c": [{"t": "Str", "c": "-gui"}]}]],
                     [[{"t": "Strong", "c": [{"t": "Str", "c": "-no-gui"}]}]]]
    # An empty list is still a list; stray end tags make no empty terms.
    assert convert("html", "native", "<dl></dl>") == "[ DefinitionList [] ]"
    stray = json.loads(convert("html", "json", FORMS["stray end tags in dl"][0]))["blocks"][0]["c"]
    assert [(len(t), len(d)) for t, d in stray] == [(1, 1)]


@pytest.mark.parametrize("text,items", [
    (FORMS["p before li"][0], 3),
    (FORMS["stray </li>"][0], 2),
    ("<ul></li><li>a</ul>", 1),
])
def test_list_items_from_loose_markup(text, items):
    blocks = json.loads(convert("html", "json", text))["blocks"]
    assert len(blocks[0]["c"]) == items
    assert all(item for item in blocks[0]["c"])


@pytest.mark.parametrize("text,code", [
    ("<pre>a<br>b</pre>", "a\nb"),
    ("<pre class=programlisting>int\n<b>f</b>(void);<br/>int g(void);\n</pre>", "int\nf(void);\nint g(void);"),
    ("<pre><code>x<br></code></pre>", "x"),
])
def test_br_in_pre_is_a_line_break_of_the_code(text, code):
    assert json.loads(convert("html", "json", text))["blocks"][0]["c"][1] == code


def test_stray_block_end_tags_make_no_block():
    # An end tag that matched nothing ends the running text but stands for
    # no empty heading, list or quotation.
    assert convert("html", "native", "a</h2>b</ul></table></blockquote>") == \
        '[ Plain [ Str "a" ] , Plain [ Str "b" ] ]'


@pytest.mark.parametrize("unit,count", [("<li><b>x", "li"), ("<td><i><p>x", "td"), ("<dt><a>x<dd><p>y", "dd")])
def test_items_left_open_end_at_the_next_one_without_nesting(unit, count):
    # Each new item, cell or definition closes the one before with what it
    # left open: the structure stays flat however many there are.
    n = 20000
    container = {"li": "<ul>", "td": "<table><tr>", "dd": "<dl>"}[count]
    blocks = json.loads(convert("html", "json", container + unit * n))["blocks"]
    if count == "li":
        assert len(blocks[0]["c"]) == n
    elif count == "td":
        assert len(blocks[0]["c"][4][0][3][0][1]) == n
    else:
        assert len(blocks[0]["c"]) == n


# A NUL in a tag's name, or in a script or a style, shows as the
# replacement character, as html5lib reads it: raw markup carries no NUL.
@pytest.mark.parametrize("text,raw", [
    ("<p>x<b\0c>y</b\0c>", ["<b\ufffdc>", "</b\ufffdc>"]),
    ("<p>x<style>a\0b</style>", ["<style>a\ufffdb</style>"]),
    ("<script>a\0b</script><p>x", ["<script>a\ufffdb</script>"]),
    ("<p>x<sty\0le a=\0>y</sty\0le>", ['<sty\ufffdle a="\ufffd">', "</sty\ufffdle>"]),
])
def test_nul_in_names_and_raw_text(text, raw):
    blocks = json.loads(convert("html+raw_html", "json", text))["blocks"]
    got = [b["c"][1] for b in blocks if b["t"] == "RawBlock"]
    got += [i["c"][1] for b in blocks if b["t"] == "Para" for i in b["c"] if i["t"] == "RawInline"]
    assert got == raw
    html5lib = need_module("html5lib")
    tree = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)
    element = next(e for e in tree.iter() if e.tag not in ("html", "head", "body", "p"))
    assert raw[0].startswith(f"<{element.tag}")
    if element.tag in ("script", "style"):
        assert raw[0] == f"<{element.tag}>{element.text}</{element.tag}>"
