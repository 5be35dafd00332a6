"""The MediaWiki and DokuWiki writers, end to end from document JSON."""
import html
import json

import pytest

from _velorin import convert
from docjson import doc_json
from tools import need_module
from tree import LB, SB, SP, attr, code, header, image, link, note, wrap, ws

# ------------------------------------------------------------ tree builders

NA = ["", [], []]


def S(t):
    return {"t": "Str", "c": t}


def raw(fmt, t):
    return {"t": "RawInline", "c": [fmt, t]}


def P(*xs):
    return {"t": "Para", "c": [S(x) if isinstance(x, str) else x for x in xs]}


def PL(*xs):
    return {"t": "Plain", "c": [S(x) if isinstance(x, str) else x for x in xs]}


def H(level, text, ident=""):
    return {"t": "Header", "c": [level, attr(ident), ws(text) if text else []]}


def CB(text, a=NA):
    return {"t": "CodeBlock", "c": [a, text]}


def RB(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def BQ(*blocks):
    return {"t": "BlockQuote", "c": list(blocks)}


def UL(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def OL(*items, start=1, style="Decimal", delim="Period"):
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], [list(i) for i in items]]}


def DL(*items):
    return {"t": "DefinitionList", "c": [[term, [list(d) for d in defs]] for term, defs in items]}


def DIV(*blocks, a=NA):
    return {"t": "Div", "c": [a, list(blocks)]}


def FIG(*blocks, caption=(), a=NA):
    return {"t": "Figure", "c": [a, [None, list(caption)], list(blocks)]}


HR = {"t": "HorizontalRule"}


def cell(*blocks, align="AlignDefault", rs=1, cs=1, a=NA):
    return [a, {"t": align}, rs, cs, list(blocks)]


def row(*cells, a=NA):
    return [a, list(cells)]


def table(head, bodies, foot=(), aligns=None, caption=(), row_heads=0, ncols=None):
    n = ncols if ncols is not None else max(len(r[1]) for r in (list(head) + [r for b in bodies for r in b]))
    aligns = aligns or ["AlignDefault"] * n
    return {"t": "Table", "c": [
        NA, [None, list(caption)], [[{"t": al}, {"t": "ColWidthDefault"}] for al in aligns],
        [NA, list(head)],
        [[NA, row_heads, [], list(b)] for b in bodies],
        [NA, list(foot)],
    ]}


def simple_cells(*texts, **kw):
    return row(*[cell(PL(t)) if t else cell() for t in texts], **kw)


def mw(*blocks, **kw):
    return convert("json", "mediawiki", doc_json(blocks), **kw)


def dw(*blocks, **kw):
    return convert("json", "dokuwiki", doc_json(blocks), **kw)


# ------------------------------------------------------------ MediaWiki

MEDIAWIKI = [
    ("empty", [], ""),
    ("note", [P("a", note(P("n")))], "a<ref>n</ref>\n\n<references />"),
    ("para marker", [P(*ws("* not a list"))], "<nowiki></nowiki>* not a list"),
    ("plain marker", [PL(*ws("* not a list"))], "* not a list"),
    ("para after space", [P(SP, S(";x"))], "<nowiki></nowiki>;x"),
    # Pairs that open templates, links, emphasis and signatures start with
    # a character reference, in text and code alike (Jinja code in docs).
    ("wiki pairs", [P(S("{{x}} [[y]] ''z'' ~~~~ a__b [http://a.b]"), SP, code("{{ var }}"))],
     "&#123;{x}} &#91;[y]] &#39;'z&#39;' &#126;&#126;&#126;~ a&#95;_b &#91;http://a.b] <code>&#123;{ var }}</code>"),
    ("code separators", [P("a"), CB("x"), P("b"), CB("y"), HR],
     "a\n\n<pre>x</pre>\nb\n\n<pre>y</pre>\n\n-----"),
    ("quote separator", [BQ(P("q")), P("b")], "<blockquote>\nq\n</blockquote>\nb"),
    ("empty quote", [BQ(P())], "<blockquote>\n</blockquote>"),
    ("level 0", [H(0, "A")], "= A ="),
    ("level 9", [H(9, "A")], "====== A ======"),
    ("empty header", [H(2, "")], "== =="),
    ("same anchor", [H(1, "My Title", "My_Title")], "= My Title ="),
    ("own anchor", [H(2, "Intro", "intro")], '<span id="intro"></span>\n== Intro =='),
    ("loose list", [UL([P("a"), P("b")])], "<ul>\n<li><p>a</p>\n<p>b</p></li></ul>"),
    ("start 3", [OL([PL("a")], start=3, style="DefaultStyle")], '<ol start="3">\n<li>a</li></ol>'),
    ("roman", [OL([PL("a")], style="LowerRoman")],
     '<ol style="list-style-type: lower-roman;">\n<li>a</li></ol>'),
    ("decimal", [OL([PL("a")], [PL("b")])], "# a\n# b"),
    # an item opening with a list is that list's first line ("* ** a" is a
    # bullet of text); after an item the line would go on that item
    ("nested first", [UL([UL([PL("a")])])], "** a"),
    ("nested mixed", [UL([OL([PL("a")], [PL("b")])])], "*# a\n*# b"),
    ("nested later", [UL([PL("a")], [OL([PL("b")])])],
     '<ul>\n<li>a</li>\n<li><ol style="list-style-type: decimal;">\n<li>b</li></ol></li></ul>'),
    ("nested second", [UL([PL("a"), OL([PL("b")], [PL("c")])], [])], "* a\n*# b\n*# c\n*"),
    ("html item lists", [UL([P("a"), UL([PL("b")]), P("c")])],
     "<ul>\n<li><p>a</p>\n<ul>\n<li>b</li></ul>\n\n<p>c</p></li></ul>"),
    ("html rule first", [UL([HR, P("a")], [PL("b")])],
     "<ul>\n<li>\n\n-----\n\n<p>a</p></li>\n<li>b</li></ul>"),
    ("item para marker", [UL([P(S("#x"))])], "* <nowiki></nowiki>#x"),
    ("syntaxhighlight", [CB("k=v", attr("", ["ini", "numberLines"], [["startFrom", "5"]]))],
     '<syntaxhighlight lang="ini" line start="5">k=v</syntaxhighlight>'),
    ("unknown lang", [CB("a<b", attr("", ["Ini"]))], '<pre class="Ini">a&lt;b</pre>'),
    ("plain pre", [CB("a<b")], "<pre>a&lt;b</pre>"),
    ("raw html", [RB("html", "<hr>\n\n"), P("x")], "<hr>\n\nx"),
    ("raw other", [P("a"), RB("latex", "\\x"), P("b")], "a\n\nb"),
    ("raw case", [RB("HTML", "x")], ""),
    ("div latex only", [DIV(RB("latex", "x"))], "<div>\n</div>"),
    ("div para", [DIV(P("a"), a=attr("d", ["c"]))], '<div id="d" class="c">\n\na\n\n</div>'.replace("\n\na", "\na")),
    ("div code", [DIV(CB("x"))], "<div>\n<pre>x</pre>\n</div>"),
    ("figure", [FIG(PL(image([], "a.png")), caption=[PL("c")])],
     '<div class="figure">\n[[File:a.png]]\n\nc\n</div>'),  # the caption follows the image
    ("deflist", [DL((ws("a:b"), [[PL("x")], [P("y"), P("z")]]), ([], []))],
     "; a<nowiki>:</nowiki>b\n: x\n: y\n: z\n;"),
    ("line block", [{"t": "LineBlock", "c": [ws("a b"), [S("c")]]}], "a b<br />\nc"),
    ("spaces top", [P(SP, S("a"), SP)], "a"),
    ("spaces nested", [P(wrap("Emph", SP, S("a"), SP))], "'' a ''"),
    ("space over raw", [P(S("a"), SP, raw("latex", "x"), SP, S("b"))], "a b"),
    ("bracket link", [P(S("["), link([S("Page")], "Page"))], "[<nowiki/>[[Page]]"),
    ("bracket space link", [P(S("["), SP, link([S("Page")], "Page"))], "[ [[Page]]"),
    ("bare link", [P(link([S("http://x.org/a")], "http://x.org/a"))], "http://x.org/a"),
    ("ext link", [P(link([S("site")], "http://x.org/a"))], "[http://x.org/a site]"),
    ("ext same plain", [P(link([wrap("Emph", S("http://x.org/\u00e4"))], "http://x.org/\u00e4"))],
     "[[http://x.org/\u00e4|''http://x.org/\u00e4'']]"),
    ("ext same text", [P(link([S("http://x.org/\u00e4")], "http://x.org/\u00e4"))], "[[http://x.org/\u00e4]]"),
    # White space (Unicode's too) and runs of apostrophes end or break an
    # address in the wiki: they are encoded, and a page name takes references.
    ("space url", [P(link([S("a")], "http://x.org/a b\u00a0c"))], "[http://x.org/a%20b%C2%A0c a]"),
    ("apostrophes in url", [P(link([S("a")], "http://x.org/it's''"))], "[http://x.org/it's%27%27 a]"),
    ("markup in page", [P(link([S("a")], "#x''y|z[1]"))], "[[#x%27%27y%7Cz%5B1%5D|a]]"),
    ("internal slash", [P(link([S("Help")], "/Help"))], "[[Help|Help]]"),
    ("internal same", [P(link([S("Page")], "Page"))], "[[Page]]"),
    ("internal text", [P(link(ws("go there"), "Page"))], "[[Page|go there]]"),
    ("nested link", [P(link([S("a"), link([S("b")], "B")], "A"))], "[[A|a<span>b</span>]]"),
    ("image px", [P(image([], "a.png", a=attr(kvs=[["width", "2in"]])))], "[[File:a.png|192px]]"),
    ("image pct", [P(image([], "a.png", a=attr(kvs=[["width", "50%"]])))], "[[File:a.png]]"),
    ("image both", [P(image([], "a.png", a=attr("", ["x", "y"], [["height", "10"], ["width", "20px"]])))],
     "[[File:a.png|20x10px|class=x y]]"),
    ("image height", [P(image([], "a.png", "T", a=attr(kvs=[["height", "1cm"]])))], "[[File:a.png|x37px|T]]"),
    ("fig image", [P(image(ws("A cat"), "a.png", "fig:"))], "[[File:a.png|thumb|none|alt=A cat|A cat]]"),
    ("fig image empty", [P(image([], "a.png", "fig:"))], "[[File:a.png|thumb|none]]"),
    ("external image", [P(image([S("x")], "http://x.org/a.png"))],
     "<nowiki></nowiki>http://x.org/a.png<nowiki></nowiki>"),
    ("math and code", [P({"t": "Math", "c": [{"t": "InlineMath"}, "x<y"]}, SP, code("x<y"))],
     '<math display="inline">x<y</math> <code>x&lt;y</code>'),
    # A carriage return ends a line: white space inside a paragraph.
    ("controls", [P(S("a\rb\tc\x01d\"&"))], "a b\tcd&quot;&amp;"),
    ("quoted", [P(wrap("Quoted", {"t": "SingleQuote"}, [S("a")]), wrap("Quoted", {"t": "DoubleQuote"}, [S("b")]))],
     "\u2018a\u2019\u201cb\u201d"),
    ("span", [P(wrap("Span", attr("i", ["c"], [["k", "v"]]), [S("x")]))],
     '<span id="i" class="c" data-k="v">x</span>'),
    # An address holding what ends one in the wiki ('">' of an HTML
    # attribute taken in by a markdown autolink) is escaped; its text keeps
    # every character.
    ("autolink holding a quote", [P(link([S('https://a.b/x">')], 'https://a.b/x">'))],
     "[https://a.b/x%22%3E https://a.b/x&quot;&gt;]"),
    # Only a line that also ends with "=" reads as a heading.
    ("equals opening text", [P(S("=+,"), SP, S("=-"))], "=+, =-"),
    # A piece that writes nothing between two apostrophes leaves a pair.
    ("apostrophes meeting", [P(S("use"), SP, S("'"), raw("latex", "\\sw"), S("'"), SP, S("instead"))],
     "use '&#39; instead"),
    ("mark then apostrophe", [P(wrap("Emph", S("a")), S("'b"))], "''a''&#39;b"),
    # A mark taken back leaves the run before it as it was.
    ("mark taken back", [P(wrap("Emph", S("a")), wrap("Strong"), wrap("Emph", S("b")))], "''a''<nowiki/>''b''"),
    # The wiki drops comments before reading apostrophes.
    ("mark then comment", [P(wrap("Emph", S("a")), raw("html", "<!-- c -->"), wrap("Emph", S("b")))],
     "''a''<nowiki/><!-- c -->''b''"),
    ("apostrophe then comment", [P(S("a'"), raw("html", "<!-- c -->"), wrap("Emph", S("b")))],
     "a'<nowiki/><!-- c -->''b''"),
    # An empty label is the wiki's label-from-target shorthand, which it
    # cannot expand for a section.
    ("anchor of no text", [P(link([], "#_name"), S("Name"))], "[[#_name|<nowiki/>]]Name"),
    ("marks", [P(wrap("Strong", S("a")), wrap("Underline", S("b")), wrap("Strikeout", S("c")),
                 wrap("Superscript", S("d")), wrap("Subscript", S("e")), wrap("SmallCaps", S("f")), LB, S("g"))],
     "'''a'''<u>b</u><s>c</s><sup>d</sup><sub>e</sub>f<br />\ng"),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in MEDIAWIKI], ids=[c[0] for c in MEDIAWIKI])
def test_mediawiki(blocks, expected):
    assert mw(*blocks) == expected


def test_mediawiki_preserved_breaks():
    p = P("a", SB, "b")
    assert mw(p, wrap="preserve") == "a\nb"
    assert mw(UL([p]), wrap="preserve") == "* a b"
    assert mw(p) == mw(p, wrap="none") == "a b"


MW_TABLES = [
    ("one column", table([simple_cells("A")], [[simple_cells("1")]]),
     '{| class="wikitable"\n|-\n! A\n|-\n| 1\n|}'),
    ("column align", table([], [[row(cell(PL("1")), cell(PL("2"), align="AlignCenter"))]],
                           aligns=["AlignRight", "AlignRight"]),
     '{| class="wikitable"\n|-\n| style="text-align: right;"| 1\n| style="text-align: center;"| 2\n|}'),
    ("empty cells", table([], [[row(cell(), cell(cs=2))]], ncols=3),
     '{| class="wikitable"\n|-\n|\n| colspan="2"|\n|}'),
    ("row head", table([], [[simple_cells("a", "b")]], row_heads=1), '{| class="wikitable"\n|-\n! a\n| b\n|}'),
    ("row span", table([], [[row(cell(PL("a"), rs=2), cell(PL("b"))), simple_cells("c")]],
                       aligns=["AlignLeft", "AlignRight"]),
     '{| class="wikitable"\n|-\n| rowspan="2" style="text-align: left;"| a\n'
     '| style="text-align: right;"| b\n|-\n| style="text-align: right;"| c\n|}'),
    ("caption and foot", table([], [[simple_cells("a")]], foot=[simple_cells("f")], caption=[RB("latex", "x")]),
     '{| class="wikitable"\n|+ \n|-\n| a\n|-\n! f\n|}'),
    ("zero span", table([], [[row(cell(PL("a"), rs=0))]]), '{| class="wikitable"\n|-\n| rowspan="0"| a\n|}'),
    ("cell attrs", table([], [[row(cell(P("a"), P("b"), a=attr("i", ["c"], [["k", 'v"'], ["b d", "x"]])))]]),
     '{| class="wikitable"\n|-\n| id="i" class="c" data-k="v&quot;"| a\n\nb\n|}'),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in MW_TABLES], ids=[c[0] for c in MW_TABLES])
def test_mediawiki_tables(blocks, expected):
    assert mw(blocks) == expected


def test_mediawiki_nested_figure_images_stay_small():
    # Each figure image repeats its description; nested in another image's
    # description it gives it once, so the output grows linearly.
    inner = []
    for _ in range(40):
        inner = [image(inner or [S("x")], "a.png", "fig:")]
    out = mw(P(*inner))
    assert len(out) < 5000
    assert out.startswith("[[File:a.png|thumb|none|alt=[[File:a.png|thumb|none|[[File:")


# ------------------------------------------------------------ DokuWiki

DOKUWIKI = [
    ("empty", [], ""),
    ("rule last", [P("a"), HR], "a\n\n\n----"),
    ("rule between", [P("a"), HR, P("b")], "a\n\n\n----\n\nb"),
    ("header 1", [H(1, "Title")], "====== Title ======"),
    ("header 9", [H(9, "Title")], "= Title ="),
    ("header empty", [H(2, "")], "=====  ====="),
    ("header bare", [{"t": "Header", "c": [3, NA, [link([wrap("Emph", S("x"))], "u"), note(P("n")),
                                                    code("a__b")]]}], "==== xa__b ===="),
    ("bullets", [UL([PL("a")], [PL("b")])], "  * a\n  * b"),
    ("nested ordered", [UL([PL("a"), OL([PL("b")])])], "  * a\n    - b"),
    ("empty item", [UL([])], "  *"),
    ("wrap item", [UL([P("a"), P("b")])], "  * a\\\\ \\\\ b"),
    # a line feed would end the item (and the list): its breaks stay on its line
    ("break in item", [UL([PL("a", LB, "b")], [PL("c")])], "  * a\\\\ b\n  * c"),
    ("code item", [UL([P("see"), CB("x")])], "  * see<code>\nx\n</code>\n"),
    ("wrap nested list", [UL([BQ(P("q")), UL([PL("x")])])], "  * q\n    * x"),
    ("deflist", [DL(([S("T")], [[PL("x")], [P("y")]]))], "  * **T** x; y"),
    ("deflist bare", [DL(([S("T")], []))], "  * **T** "),
    # The term is bold already: a bold term (man pages' options) is not
    # "****", which the wiki reads as an empty pair.
    ("deflist strong term", [DL(([wrap("Strong", S("--help"))], [[PL("x")]]))], "  * **--help** x"),
    ("deflist star term", [DL(([wrap("Strong", S("*"))], [[PL("x")]]))], "  * **%%%%*%%%%** x"),
    # A mark beside the same character of text would make a longer run
    # ("*****" is an empty bold and a star to the wiki).
    ("star in strong", [P(wrap("Strong", S("*")), S(" and "), S("a*"), wrap("Strong", S("b")))],
     "**%%%%*%%%%** and a*%%%%**b**"),
    ("slash in emph", [P(wrap("Emph", S("/x/")))], "//%%%%/x/%%%%//"),
    ("deflist wrap", [DL(([S("T")], [[P("a"), CB("c")]]))], "  * **T** a\\\\ \\\\ <code>\nc\n</code>"),
    ("quote", [BQ(P("a"), P("b"))], "> a\n\n> b"),
    ("quote nested", [BQ(BQ(P("x")))], ">> x"),
    ("quote marker text", [BQ(P(">x"), P("y"))], ">>x\n\n> y"),
    ("quote nested blank", [BQ(BQ(P("a"), P("b")), P("c"))], ">> a\n\n>> b\n\n> c"),
    # Code keeps its lines in a quote: the wiki reads markers there as code.
    ("quote code", [BQ(CB("a\n\nb"), P("c"))], "> <code>\na\n\nb\n</code>\n\n> c"),
    # The wiki's quotes hold text only: a list, a heading or a table in one
    # was read as quoted text (man pages' indented option lists). They go
    # between quoted runs that keep their depth.
    ("quote list", [BQ(P("a"), UL([PL("b")]), P("c"))], "> a\n\n  * b\n\n> c"),
    ("quote nested list", [BQ(P("a"), BQ(P("b"), OL([PL("c")])), DIV(H(2, "d")))],
     "> a\n\n>> b\n\n  - c\n\n===== d ====="),
    ("quote list in item", [UL([P("x"), BQ(P("a"), UL([PL("b")]))])], "  * x\\\\ \\\\ a\n    * b"),
    ("quote table", [BQ(table([], [[simple_cells("x")]]))], "|x|"),
    ("quote div trailing", [BQ(DIV(P("a")), P("b"))], "> a\n\n\n> b"),
    ("quote crlf", [BQ(CB("a\r\nb\r\n\rc\r"))], "> <code>\na\nb\n\rc\n</code>"),
    # A line feed inside text is a space of the paragraph.
    ("quote line feed", [BQ(P("\n")), P("b")], ">  \n\nb"),
    ("quote in note", [P("a", note(BQ(P("q"))))], "a((> q\n))"),
    ("quote note nested", [BQ(P("a", note(BQ(P("q")))))], "> a((> q\n))"),
    # A figure holding a list is looked into; a note's quote afresh.
    ("quote figure list", [BQ(FIG(UL([PL("b")]), caption=[PL("cap")]))], "  * b\n\n> cap"),
    ("quote note list", [BQ(P("a", note(BQ(P("n"), UL([PL("m")])))))], "> a((> n\n\n  * m\n))"),
    ("raw", [RB("DokuWiki", "x\n\n"), RB("html", "<b>"), P("y")], "x\n\ny"),
    ("div para", [DIV(P("a")), P("b")], "a\n\n\nb"),
    ("div header", [DIV(H(1, "a")), P("b")], "====== a ======\n\nb"),
    ("div nested quote", [DIV(BQ(PL("a")))], "> a"),
    ("div empty", [DIV(RB("html", "x")), P("b")], "b"),
    ("figure", [FIG(PL("a"), caption=[PL("c")])], "a\nc\n"),
    ("figure empty", [FIG(RB("x", "y")), P("b")], "b"),
    ("code class", [CB("x", attr("", ["ini", "numberLines"]))], "<code ini>\nx\n</code>"),
    ("line block", [{"t": "LineBlock", "c": [[S("a")], [S("b")]]}], "a\\\\\nb"),
    ("escape", [P(S("a_b snake__case ***"))], "a_b snake%%__%%case %%**%%*"),
    ("escape url-like", [P(S("http://x"))], "http:%%//%%x"),
    ("marks", [P(wrap("Strong", wrap("Emph", S("x"))), wrap("Underline", S("u")), wrap("Strikeout", S("s")),
                 code("a**b"), {"t": "Math", "c": [{"t": "DisplayMath"}, "x"]}, LB, S("z"))],
     "**//x//**__u__<del>s</del>''%%a**b%%''$$x$$\\\\\nz"),
    ("notes", [P(note(P("n"))), P(note(P("a"), P("b")))], "((n\n))\n\n((a\n\nb\n))"),
    ("bare link", [P(link([S("http://x.org")], "http://x.org"))], "http://x.org"),
    ("page link", [P(link([S("go")], "Page")), P(link([S("go")], "/Page"))], "[[Page|go]]\n\n[[Page|go]]"),
    ("empty link", [P(link([], "Page"))], "[[Page|]]"),
    # "<Mail me>" was text to the wiki: the link keeps its brackets.
    ("mailto", [P(link(ws("Mail me"), "mailto:me"))], "[[mailto:me|Mail me]]"),
    # DokuWiki shows a link's title as it stands: no markup in it.
    ("mailto emph", [P(link([wrap("Emph", S("me"))], "mailto:me"))], "[[mailto:me|me]]"),
    # "**" inside "**" would close it (man pages' bold options in bold).
    ("strong in strong", [P(wrap("Strong", S("a"), SP, wrap("Strong", S("b")), S("=")), wrap("Emph", wrap("Emph", S("c"))))],
     "**a b=**//c//"),
    # The wiki puts "mailto:" before a bracketed address itself.
    ("mail text", [P(link(ws("Mail me"), "mailto:a@b.org"))], "[[a@b.org|Mail me]]"),
    ("mail bare", [P(link([S("mailto:a@b.org")], "mailto:a@b.org"))], "<a@b.org>"),
    # An address the wiki does not link as mail keeps its "mailto:".
    ("mail not an address", [P(link([S("a@localhost")], "mailto:a@localhost"), SP, link([S("m")], "mailto:a@b.c"))],
     "[[mailto:a@localhost|a@localhost]] [[mailto:a@b.c|m]]"),
    ("mail with query", [P(link([S("a@b.org")], "mailto:a@b.org?subject=x"))], "[[a@b.org?subject=x|a@b.org]]"),
    # "<<" before it would be a guillemet, the address text.
    ("mail after <", [P(S("<"), link([S("a@b.org")], "mailto:a@b.org"), S(">"))], "<[[a@b.org|a@b.org]]>"),
    # Bare only where DokuWiki links the address again: a page name, a
    # closing period or an unknown scheme keep their brackets.
    ("bare page", [P(link([S("INSTALL")], "INSTALL"))], "[[INSTALL|INSTALL]]"),
    # What ends a link in its target is percent-encoded.
    ("bar in target", [P(link([S("a")], "http://x.y/?b=[1]|c"), S(" d"))], "[[http://x.y/?b=%5B1%5D%7Cc|a]] d"),
    ("bare url", [P(link([S("https://a.b/c")], "https://a.b/c"))], "https://a.b/c"),
    ("url period", [P(link([S("https://a.b/c.")], "https://a.b/c."))], "[[https://a.b/c.|https://a.b/c.]]"),
    ("url scheme", [P(link([S("news:x.y")], "news:x.y"))], "[[news:x.y|news:x.y]]"),
    # The parser links a bare URL only after a non-word character and runs
    # it on over the URL characters after it ("//" of an emphasis too).
    ("url neighbours", [P(link([S("http://a.com")], "http://a.com"), S("foo")), P(S("x"), link([S("http://a.com")], "http://a.com")),
                        P(wrap("Emph", link([S("http://a.com")], "http://a.com"))),
                        P(wrap("Strong", link([S("http://a.com")], "http://a.com")), S(". x"))],
     "[[http://a.com|http://a.com]]foo\n\nx[[http://a.com|http://a.com]]\n\n//[[http://a.com|http://a.com]]//"
     "\n\n**http://a.com**. x"),
    # A note's text is not inside the pairs open around the note.
    ("note in strong", [P(wrap("Strong", S("a"), note(P(S("n"), wrap("Strong", S("b"))))))], "**a((n**b**\n))**"),
    ("image size", [P(image([], "a.png", a=attr(kvs=[["width", "100"], ["height", "50"]])))], "{{a.png?100x50}}"),
    ("image height", [P(image([], "a.png", a=attr(kvs=[["height", "1cm"]])))], "{{a.png?0x37}}"),
    ("image pct", [P(image([], "a.png", a=attr(kvs=[["width", "50%"]])))], "{{a.png}}"),
    ("image units", [P(image([], "a.png", a=attr(kvs=[["width", " +1.5in "], ["height", "2em"]])))],
     "{{a.png?144x33}}"),
    ("image title", [P(image([S("D")], "a.png", "T")), P(image([S("D")], "a.png"))], "{{a.png|T}}\n\n{{a.png|D}}"),
    ("private use kept", [P(S("\ue000x"))], "\ue000x"),
    # Brackets of links, media and footnotes and what could open a tag are
    # markup wherever they stand; a line feed in text is a space.
    ("markup in text", [P(S("[[a]] {{b}} ((c)) <code> </file> a<b 1 < 2"))],
     "[%%%%[a]%%%%] {%%%%{b}%%%%} (%%%%(c)%%%%) %%<%%code> %%<%%/file> a%%<%%b 1 < 2"),
    # Code that holds "%%" is a nowiki element; "]]" in code or text never
    # ends the link around it.
    ("code in link", [P(link([code("f(a[, b]])")], "#x"), SP, code("50%%"))],
     "[[#x|f(a[, b] ])]] ''<nowiki>50%%</nowiki>''"),
    # A header's text is shown as written.
    ("header raw", [header(2, [S("a//b"), SP, code("x__y")])], "===== a//b x__y ====="),
    ("line feed", [P(S("a\n  * b"))], "a * b"),
    # A lone "''" opened monospace that ran on over the headings after it
    # (Emacs's NEWS quotes ``so''); "\\\\ " breaks the line; "%%" opens nowiki.
    ("monospace and break pairs", [P(S("``w'' a\\\\ b 50%% %%c"))],
     "``w%%''%% a%%\\\\%% b 50<nowiki>%%</nowiki> <nowiki>%%</nowiki>c"),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in DOKUWIKI], ids=[c[0] for c in DOKUWIKI])
def test_dokuwiki(blocks, expected):
    assert dw(*blocks) == expected


def test_dokuwiki_preserved_breaks():
    p = P("a", SB, "b")
    assert dw(BQ(p), wrap="preserve") == "> a\nb"
    assert dw(BQ(p)) == "> a b"
    t = table([], [[row(cell(p))]], caption=[p])
    assert dw(t, wrap="preserve") == "a\\\\ b\n|a\\\\ b|"


DW_TABLES = [
    ("default", table([simple_cells("A", "Bee")], [[simple_cells("1", "2")]]), "^A^Bee^\n|1|2  |"),
    ("aligned", table([simple_cells("A", "Bee")], [[simple_cells("1", "2")]], aligns=["AlignLeft", "AlignRight"]),
     "^A  ^  Bee^\n|1  |    2|"),
    ("center", table([], [[simple_cells("x"), simple_cells("abc")]], aligns=["AlignCenter"]),
     "|   x   |\n|  abc  |"),
    ("two paras", table([], [[row(cell(P("a"), P("b")))]]), "|a\\\\ \\\\ b|"),
    ("bullets", table([], [[row(cell(UL([PL("x")], [PL("y")])))]]), "|* x\\\\ * y|"),
    # a cell holds no heading: strong text keeps its words (and a nested
    # table in a cell is not padded)
    ("heading", table([], [[row(cell(H(2, "Head", "h"), P("b")))]]), "|**Head**\\\\ \\\\ b|"),
    ("nested heading", table([], [[row(cell(table([], [[row(cell(H(1, "H")), cell(PL("wide text")))]])))]]),
     "|%%|%%**H**%%|%%wide text%%|%%|"),
    ("spans", table([], [[row(cell(PL("a"), cs=2)), row(cell(PL("b"), rs=2), cell(PL("c"))), simple_cells("d")]],
                    ncols=2),
     "|a| |\n|b|c|\n| |d|"),
    ("span into foot", table([simple_cells("h")], [[row(cell(PL("a"), rs=3))]], foot=[simple_cells("f")]),
     "^h^\n|a|\n| |f|"),
    ("caption", table([], [[simple_cells("a")]], caption=[P("Cap"), UL([PL("x")], [PL("")])]), "Cap\\\\\nx\n|a|"),
    ("caption alone", table([], [], caption=[P("Cap")], ncols=1), "Cap"),
    # a break in a cell is one forced break, in strong text for a heading too
    ("break in a cell", table([], [[row(cell(P("a", LB, "b"))), row(cell(H(2, "c", "h"), P("d", LB)))]]),
     "|a\\\\ b          |\n|**c**\\\\ \\\\ d\\\\ |"),
    # ... while a "\\" ending a line of code or maths is text, and takes a
    # break of its own; the page's own markup ending a line with one keeps it
    ("code and maths ending lines with backslashes in a cell",
     table([], [[row(cell(CB("x\\\\\ny"))), row(cell(P({"t": "Math", "c": [{"t": "DisplayMath"}, "a\\\\\nb"]}))),
                 row(cell(RB("dokuwiki", "r\\\\\ns")))]]),
     "|<code>\\\\ x\\\\\\\\ y\\\\ </code>|\n|$$a\\\\\\\\ b$$               |\n|r\\\\ s                     |"),
    ("private use cell", table([], [[simple_cells("\ue000")]]), "|\ue000|"),
]


@pytest.mark.parametrize("blocks,expected", [c[1:] for c in DW_TABLES], ids=[c[0] for c in DW_TABLES])
def test_dokuwiki_tables(blocks, expected):
    assert dw(blocks) == expected


def test_metadata_through_template():
    d = json.loads(doc_json([P("body")], meta={"title": {"t": "MetaInlines", "c": [wrap("Emph", S("T"))]}}))
    for fmt, title in [("mediawiki", "''T''"), ("dokuwiki", "//T//")]:
        out = convert("json", fmt, json.dumps(d), template="$title$|$body$")
        assert out.startswith(title + "|body")


# ------------------------------------------------------------ a real parser


def _generated_markdown(seed):
    import random

    rnd = random.Random(seed)
    words = ["alpha", "beta", "gamma", "delta", "x&y", "a<b", "quote\"d", "pipe"]
    out = []
    for _ in range(rnd.randint(3, 8)):
        kind = rnd.choice(["h", "p", "t", "l"])
        if kind == "h":
            out.append("#" * rnd.randint(1, 6) + " " + " ".join(rnd.sample(words, 2)))
        elif kind == "p":
            parts = []
            for _ in range(rnd.randint(1, 4)):
                w = rnd.choice(words[:4])
                parts.append(rnd.choice([w, f"[{w}](Page_{w})", f"[{w}](https://example.org/{w})",
                                         f"<https://example.org/{w}>", f"*{w}*"]))
            out.append(" ".join(parts))
        elif kind == "l":
            out.append("\n".join(f"- item [{w}](Page/{w})" for w in rnd.sample(words[:4], 2)))
        else:
            cols = rnd.randint(1, 4)
            rows = [[rnd.choice(words[:4]) for _ in range(cols)] for _ in range(rnd.randint(1, 4))]
            out.append("| " + " | ".join(f"H{i}" for i in range(cols)) + " |")
            out.append("|" + "---|" * cols)
            out.extend("| " + " | ".join(r) + " |" for r in rows)
        out.append("")
    return "\n".join(out)


def _source_facts(markdown):
    """Headings, link targets and table cell counts of the document itself."""
    doc = json.loads(convert("markdown", "json", markdown))
    heads, links, tables = [], [], []

    def plain(inlines):
        text = ""
        for i in inlines:
            if i["t"] == "Str":
                text += i["c"]
            elif i["t"] in ("Space", "SoftBreak"):
                text += " "
            elif i["t"] in ("Emph", "Strong"):
                text += plain(i["c"])
        return text

    def walk(node):
        if isinstance(node, dict):
            t = node.get("t")
            if t == "Header":
                heads.append((node["c"][0], plain(node["c"][2])))
            elif t == "Link":
                links.append(node["c"][2][0])
            elif t == "Table":
                c = node["c"]
                rows = c[3][1] + [r for b in c[4] for r in b[2] + b[3]] + c[5][1]
                tables.append(sum(len(r[1]) for r in rows))
            for v in node.values():
                walk(v)
        elif isinstance(node, list):
            for v in node:
                walk(v)

    walk(doc["blocks"])
    return heads, links, tables


def test_mediawiki_output_parses_as_the_source():
    mwp = need_module("mwparserfromhell")
    sample = open(__file__.rsplit("/", 2)[0] + "/cpp/highlight/data/samples/markdown.md", encoding="utf-8").read()
    for markdown in [sample] + [_generated_markdown(seed) for seed in range(30)]:
        heads, links, tables = _source_facts(markdown)
        code = mwp.parse(convert("markdown", "mediawiki", markdown))
        got_heads = [(h.level, h.title.strip_code(normalize=True).strip()) for h in code.filter_headings()]
        assert got_heads == heads, markdown
        internal = [str(link.title) for link in code.filter_wikilinks()]
        external = [str(link.url) for link in code.filter_external_links()]
        assert internal == [u for u in links if not u.startswith("https:")], markdown
        assert external == [u for u in links if u.startswith("https:")], markdown
        got_tables = [len([c for c in t.contents.filter_tags() if c.tag in ("td", "th")])
                      for t in code.filter_tags() if t.tag == "table"]
        assert got_tables == tables, markdown


def test_mediawiki_text_with_wiki_pairs_stays_text():
    mwp = need_module("mwparserfromhell")
    source = "Set {{ var }} in [[x]], ''q'' and ~~~~; see `{{#if:a|b}}` and [http://a.b c].\n"
    out = convert("markdown", "mediawiki", source)
    code = mwp.parse(out)
    assert not code.filter_templates() and not code.filter_wikilinks(), out
    assert convert("mediawiki", "plain", out) == convert("markdown", "plain", source)


def _wtp_italics(wtp, text, bold=False):
    """The words of each italic (or bold) span as wikitextparser reads them,
    marks of other spans inside left out."""
    parsed = wtp.parse(text)
    spans = parsed.get_bolds(recursive=True) if bold else parsed.get_italics(recursive=True)
    return [s.text.replace("'", "") for s in spans]


# HTML whose MediaWiki output the wiki must read with the same structure:
# (case, html, wikitextparser's reading of the output, expected reading).
MW_READ_BACK = [
    # A table in a cell starts a line of its own, and so does a list.
    ("nested table", "<table><tr><td><table><tr><td>x</td><td>y</td></tr></table></td></tr></table>",
     lambda w, t: [tb.data() for tb in w.parse(t).tables[0].tables], [[["x", "y"]]]),
    ("list in cell", "<table><tr><td><ul><li>a</li><li>b</li></ul></td></tr></table>",
     lambda w, t: [[i.strip() for i in li.items] for li in w.parse(t).get_lists()], [["a", "b"]]),
    # A list right after the quote's opening tag.
    ("list in quote", "<blockquote><ol><li>Let</li><li>b</li></ol></blockquote>",
     lambda w, t: [[i.strip() for i in li.items] for li in w.parse(t).get_lists()], [["Let", "b"]]),
    # "]]" and "]" in labels end the link early.
    ("bracket in wikilink label", '<a href="#x"><code>f(a[, b[, c]])</code></a> after',
     lambda w, t: [(lk.target, w.parse(lk.text).plain_text()) for lk in w.parse(t).wikilinks],
     [("#x", "f(a[, b[, c]])")]),
    ("bracket in external label", '<a href="http://a.b/">x] y</a> after',
     lambda w, t: [(lk.url, lk.text) for lk in w.parse(t).external_links], [("http://a.b/", "x&#93; y")]),
    # Emphasis is closed at each line's end and reopened on the next line.
    ("italics across a break", "<p><em>a<br>b</em></p>", _wtp_italics, ["a", "b"]),
    ("bold italics across a break", "<p><strong>x <em>a<br>b</em></strong></p>",
     lambda w, t: (_wtp_italics(w, t), _wtp_italics(w, t, bold=True)), (["a", "b"], ["x a", "b"])),
    ("break first in italics", "<p><em><br>b</em> c</p>", _wtp_italics, ["b"]),
    ("address with brackets", '<p><a href="http://a.b/[1]">one</a></p>',
     lambda w, t: [(lk.url, lk.text) for lk in w.parse(t).external_links], [("http://a.b/%5B1%5D", "one")]),
    # A heading, list item or definition stays on its line whatever breaks
    # it holds.
    ("break in an item", "<ul><li>a<br>b</li><li>c</li></ul><dl><dt>t</dt><dd>d<br>e</dd></dl>",
     lambda w, t: [[w.parse(i).plain_text().strip() for i in li.items] for li in w.parse(t).get_lists()],
     [["ab", "c"], ["t", "de"]]),
    ("break in a link", '<p><a href="http://a.b/">a<br>b</a> and <a href="#x">c<br>d</a></p>',
     lambda w, t: ([w.parse(lk.text).plain_text() for lk in w.parse(t).external_links],
                   [(lk.target, w.parse(lk.text).plain_text()) for lk in w.parse(t).wikilinks]),
     (["ab"], [("#x", "cd")])),
    ("break in a heading", "<h3><br>Title<br>two</h3>",
     lambda w, t: [(s.level, w.parse(s.title).plain_text().strip()) for s in w.parse(t).sections if s.level],
     [(3, "Titletwo")]),
    ("paragraph opening with =", "<p>=+, =-, ok =</p><p>= x =</p>",
     lambda w, t: ([s.level for s in w.parse(t).sections], w.parse(t).plain_text()),
     ([0], "=+, =-, ok =\n\n= x =")),
    # A line after a break that opens with a heading, list or rule marker
    # stays text, and so does one whose space would make it preformatted.
    ("markers after breaks", "<p>= a =<br>= b =<br>* c<br># d<br>: e<br>; f<br>----<br> g</p>",
     lambda w, t: ([s.level for s in w.parse(t).sections], w.parse(t).get_lists(), w.parse(t).plain_text()),
     ([0], [], "= a =\n= b =\n* c\n# d\n: e\n; f\n----\ng")),
    # An apostrophe of text next to an emphasis mark does not join it.
    ("apostrophes at marks", "<p>l'<em>eau</em> and '<b>x</b>' it'<em>s'</em> a'<b><i>b</i></b>'</p>",
     lambda w, t: (_wtp_italics(w, t), _wtp_italics(w, t, bold=True)), (["eau", "s&#39;", "b"], ["x", "b"])),
]


READER_DIFFERS = {c[1] for c in MW_READ_BACK if c[0] in ("list in cell", "bold italics across a break")}


@pytest.mark.parametrize("html,read,expected", [c[1:] for c in MW_READ_BACK], ids=[c[0] for c in MW_READ_BACK])
def test_mediawiki_output_read_back(html, read, expected):
    wtp = need_module("wikitextparser")
    out = convert("html", "mediawiki", html)
    assert read(wtp, out) == expected, out
    # Our reader reads the output back as the source reads, but for a list
    # opening a cell (it takes it into the cell's first paragraph) and marks
    # paired across lines (it pairs them as written, not line by line).
    if html not in READER_DIFFERS:
        assert convert("mediawiki", "plain", out) == convert("html", "plain", html), out


def test_mediawiki_emphasis_across_preserved_line_feeds():
    wtp = need_module("wikitextparser")
    out = convert("markdown", "mediawiki", "*a\nb* and **c\n*d***\n", wrap="preserve")
    assert out == "''a''\n''b'' and '''c'''\n'''''d'''''", out
    assert _wtp_italics(wtp, out) == ["a", "b", "d"]


def test_mediawiki_marks_one_after_another():
    # Marks written one after another make one run of apostrophes: only five
    # reads as two marks; the same mark inside an open one would close it.
    wtp = need_module("wikitextparser")
    native = ('[Para [Strong [Str "a"], Strong [Emph [Str "b"]], Str "(1)", Space, Strong [Str "c"], Strong [Str "d"],'
              ' Space, Emph [Str "e"], Emph [Str "f"], Space, Emph [Str "g"], Strong [Str "h"], Space,'
              ' Emph [Str "i", Emph [Str "j"], Str "k"]]]')
    out = convert("native", "mediawiki", native)
    assert out == "'''a'''<nowiki/>'''''b'''''(1) '''c'''<nowiki/>'''d''' ''e''<nowiki/>''f'' ''g'''''h''' ''ijk''", out
    assert (_wtp_italics(wtp, out), _wtp_italics(wtp, out, bold=True)) == (["b", "e", "f", "g", "ijk"], ["a", "b", "c", "d", "h"])
    assert convert("mediawiki", "native", out) == convert("native", "native", native.replace(
        'Emph [Str "i", Emph [Str "j"], Str "k"]', 'Emph [Str "ijk"]'))


def test_mediawiki_emphasis_reopened_within_the_allowance():
    # Deep emphasis around many breaks: reopening every mark at every break
    # would grow with their product (24 MB here).
    html = "<p>" + "<em>" * 2000 + "x<br>" * 3000 + "</em>" * 2000 + "</p>"
    out = convert("html", "mediawiki", html)
    assert out.count("<br />") == 3000
    assert len(out) < 1_000_000 + 40_000
    assert mw(P(wrap("Emph", S("a"), LB, S("b")))) == "''a''<br />\n''b''"


def test_mediawiki_guards_many_line_starts_at_once():
    # Every line after a break opens with a list marker; a guard put in by
    # shifting the rest of the paragraph each time took half a minute here.
    n = 100_000
    out = convert("markdown", "mediawiki", "a\\\n" + "\\*\\\n" * n)
    # (the last backslash ends the paragraph: a backslash of text)
    assert out == "a" + "<br />\n<nowiki></nowiki>*" * n + "\\"


def test_mediawiki_soft_break_right_after_a_line_break():
    # The soft break adds no empty line (which would end the paragraph),
    # and the marker after it is still guarded.
    wtp = need_module("wikitextparser")
    out = mw(P("a", LB, SB, "*b"), wrap="preserve")
    assert out == "a<br />\n<nowiki></nowiki>*b"
    assert wtp.parse(out).get_lists() == []


def test_mediawiki_address_apostrophe_before_a_mark():
    # An address whose text is not plain text still owns its final
    # apostrophe: the strong mark after it must not take it.
    wtp = need_module("wikitextparser")
    url = "http://a.b/c'"
    out = mw(P(wrap("Emph", link([code(url)], url)), "d", SP, "a", wrap("Strong", S("f"))))
    parsed = wtp.parse(out)
    assert [html.unescape(x.url) for x in parsed.external_links] == [url], out
    assert len(parsed.get_italics(recursive=True)) == 1, out
    assert _wtp_italics(wtp, out, bold=True) == ["f"], out


@pytest.mark.parametrize("target", ["Page''s", "#x''y", "a[1]{2}<3>", "Page''s#Sec''x"])
def test_mediawiki_page_targets_read_back(target):
    # A "#" in the target splits it for readers that do not decode
    # references first: what would end the link is percent-encoded, which
    # the wiki decodes in page names and anchors.
    import urllib.parse
    wtp = need_module("wikitextparser")
    out = mw(P(link([S("go")], target)))
    (wl,) = wtp.parse(out).wikilinks
    read = wl.title + ("#" + wl.fragment if wl.fragment is not None else "")
    assert urllib.parse.unquote(read) == target, out
    assert wl.text == "go"
    back = json.loads(convert("mediawiki", "json", out))["blocks"][0]["c"][0]
    assert urllib.parse.unquote(back["c"][2][0]) == target, out
