"""reStructuredText output read back by docutils: no system message, and the
source's sections, paragraphs, list items, tables, footnotes and literal
blocks."""
import json
import pathlib
import re

import pytest

from _velorin import convert
from tools import need_module
from tree import (LB, SP, attr, bullets, cell, code, code_block, deflist, div, doc, figure, header, image, link,
                  math, note, ordered, p, para, plain, quote, raw_block, row, s, table, wrap, ws)

DATA = pathlib.Path(__file__).parent / "data"
DEF = ("AlignDefault", None)


def parse(text):
    need_module("docutils")
    from docutils.core import publish_doctree
    settings = {"report_level": 2, "halt_level": 5, "syntax_highlight": "none", "doctitle_xform": False,
                "warning_stream": False}
    return publish_doctree(text, settings_overrides=settings)


def norm(text):
    return re.sub(r"\s+", " ", text).strip()


def walk(value):
    """Every node of a document JSON value, depth first."""
    if isinstance(value, dict):
        yield value
        yield from walk(value.get("c"))
    elif isinstance(value, list):
        for v in value:
            yield from walk(v)


SIMPLE = {"Str", "Space", "SoftBreak", "Emph", "Strong"}


def plain_text(inlines):
    out = []
    for n in walk(inlines):
        if n.get("t") == "Str":
            out.append(n["c"])
        elif n.get("t") in ("Space", "SoftBreak"):
            out.append(" ")
    return norm("".join(out))


def source_shape(tree):
    shape = {"titles": [], "paragraphs": [], "items": 0, "tables": [], "notes": 0, "literals": []}
    for b in tree["blocks"]:
        if b["t"] == "Header" and 1 <= b["c"][0] <= 5:
            shape["titles"].append(plain_text(b["c"][2]))
    for n in walk(tree["blocks"]):
        t = n.get("t")
        if t in ("Para", "Plain") and plain_text(n["c"]) and all(x.get("t") in SIMPLE for x in walk(n["c"])):
            shape["paragraphs"].append(plain_text(n["c"]))
        elif t == "BulletList":
            shape["items"] += len(n["c"])
        elif t == "OrderedList":
            shape["items"] += len(n["c"][1])
        elif t == "Table":
            c = n["c"]
            rows = len(c[3][1]) + sum(len(b[2]) + len(b[3]) for b in c[4]) + len(c[5][1])
            shape["tables"].append((rows, len(c[2])))
        elif t == "Note":
            shape["notes"] += 1
        elif t == "CodeBlock" and n["c"][1].strip():  # an empty one is not written
            shape["literals"].append(n["c"][1].rstrip("\n"))
    return shape


def check_read_back(source_json, text):
    from docutils import nodes
    tree = parse(text)
    messages = [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert messages == [], text
    src = source_shape(json.loads(source_json))
    titles = [norm(t.astext()) for t in tree.findall(nodes.title) if isinstance(t.parent, nodes.section)]
    assert titles == src["titles"]
    # Captions of tables become their titles, of figures captions.
    paragraphs = {norm(x.astext()) for x in tree.findall(lambda n: isinstance(n, (nodes.paragraph, nodes.title, nodes.caption)))}
    for text_ in src["paragraphs"]:
        assert text_ in paragraphs
    assert len(list(tree.findall(nodes.list_item))) == src["items"]
    shapes = []
    for t in tree.findall(nodes.table):
        group = next(t.findall(nodes.tgroup))
        rows = [r for part in group.children if isinstance(part, (nodes.thead, nodes.tbody)) for r in part.children]
        shapes.append((len(rows), int(group["cols"])))
    # Nested tables are found inside their parents' rows too; compare the set.
    assert sorted(shapes) == sorted(src["tables"])
    assert len(list(tree.findall(nodes.footnote))) == src["notes"]
    assert len(list(tree.findall(nodes.footnote_reference))) == src["notes"]
    # Line numbers of "number-lines" are inline nodes of class "ln".
    literals = ["".join(c.astext() for c in x.children
                        if not (isinstance(c, nodes.Element) and "ln" in c["classes"]))
                for x in tree.findall(nodes.literal_block)]
    assert literals == src["literals"]


@pytest.mark.parametrize("path", [DATA / "writer_sample.md",
                                  DATA.parent.parent / "cpp/highlight/data/samples/markdown.md"],
                         ids=lambda p: p.name)
def test_markdown_files_read_back(path):
    source = path.read_text()
    check_read_back(convert("markdown", "json", source), convert("markdown", "rst", source))


def nested_tables(depth):
    """A chain of tables in table cells, deeper than the levels that measure
    their cells, with notes in the outer levels."""
    inner = table([DEF], body=[row("innermost")])
    for i in range(depth):
        second = cell(para(s(f"n{i}"), note(p(f"note {i}")))) if i >= depth // 2 else "x"
        inner = table([DEF] * 2, body=[row(cell(plain(s(f"level{i}"))), cell(inner)), row(second, "y")])
    return inner


def generated():
    words = ws("plain words with a_b and x*y and back\\slash")
    cells = lambda *xs: row(*xs)
    yield "blocks", [
        header(1, ws("First section"), attr("custom")),
        para(*words, SP, wrap("Emph", s("emph")), s("glued"), SP, wrap("Strong", *ws("strong words")), s(".")),
        para(s("a"), LB, s("b")),
        bullets([plain(*ws("one item"))], [p("loose item"), p("second para")],
                [bullets([plain(s("nested"))])]),
        ordered(3, "Decimal", "Period", [plain(s("three"))], [plain(s("four"))]),
        ordered(1, "DefaultStyle", "DefaultDelim", [plain(s("auto"))]),
        quote(p("quoted text")),
        deflist(([s("Term")], [[p("Definition one")], [plain(s("two"))]])),
        header(2, ws("Second level")),
        code_block("x = 1\n\n  y = 2", attr(classes=["python", "numberLines"], kvs=[("startFrom", "3")])),
        code_block("plain literal"),
        bullets([code_block("in item")], [quote(p("q in item"))]),
        quote(p("after list")),
        header(3, ws("Third")),
        para(s("see"), link(ws("the site"), "https://example.com/x_y"), s(","), SP,
             link([s("https://example.com")], "https://example.com"), SP, code("a `b` c"), SP,
             math("x^2"), s("."), note(p("A footnote."))),
        para(s("before"), SP, math("E = mc^2", True), SP, s("after")),
        div(attr("w", ["warning"]), p("Be careful.")),
        div(attr(classes=["custom"]), p("Contained.")),
        figure([p("Fig caption")], plain(image([s("alt")], "f.png", a=attr(kvs=[("width", "50%")])))),
        para(image([s("logo")], "a.png"), SP, image([s("logo")], "b.png")),
        raw_block("html", "<b>raw</b>"),
        {"t": "HorizontalRule"},
        p("closing words"),
    ]
    yield "tables", [
        table([DEF] * 2, head=[cells("h1", "h2")], body=[cells("a", "b"), row(cell(), "c")]),
        table([DEF] * 3, body=[cells("x", "", "z")], caption=[p("Caption here")]),
        table([DEF] * 2, body=[row(cell(p("p1"), p("p2")), "y"), cells("u", "v")]),
        table([DEF] * 3, head=[row(cell(plain(s("wide")), cols=2), "c"), cells("d", "e", "f")],
              body=[cells("1", "2", "3"), row(cell(plain(s("span")), cols=2), "x"), cells("4", "5", "6")]),
        table([DEF] * 3, head=[row(cell(plain(s("wide")), cols=2), "c")], body=[cells("1", "2", "3")]),
        table([DEF] * 2, head=[cells("", "")], body=[cells("a", ""), cells("", "")]),
        table([DEF], body=[cells("only")]),
        table([("AlignLeft", 0.3), ("AlignRight", 0.7)], body=[cells("rel", "widths")]),
        table([DEF] * 2, body=[row(cell(plain(s("tall")), rows=2), "a"), cells("b")]),
        table([DEF] * 2, body=[cells(" ".join(["long"] * 30), "short")]),
        table([DEF] * 2, body=[row(cell(para(s("n"), note(p("cell note")))), cell(
            table([DEF] * 2, body=[cells("in", "ner")]))), cells("k", "l")]),
        nested_tables(8),
        # An empty bullet item's lone "-" must not read as a span underline.
        table([DEF] * 2, body=[row(cell(bullets([])), cell()), cells("a", "b")]),
    ]
    # Forms that real documents gave and docutils once rejected or misread.
    yield "real-file forms", [
        header(1, ws("Heading")),
        {"t": "HorizontalRule"},
        para(s("<!--"), SP, s("YAML\nadded:\n  - v1\n-->")),
        bullets([plain(s("item")), quote(p("quoted"))], [plain(s("two")), deflist(([s("t")], [[plain(s("d"))]]))]),
        p("- not a list"), p("2. not a list"), p("====="), para(*ws("text then"), s("\n"), s("=====")),
        code_block("", attr(classes=["python"])),
        para(link([SP], "http://example.com"), SP, {"t": "RawInline", "c": ["latex", "\\LaTeX"]}),
        table([DEF] * 2, body=[cells(" ".join(["w"] * 20), "short"),
                               row(cell(plain(link(ws("a long link text"), "https://example.com/" + "p" * 50))),
                                   "x")]),
        # Tables of head rows only.
        table([DEF] * 2, head=[cells("a", "b")]),
        table([DEF] * 2, head=[cells("!", " ".join(["long"] * 30))]),
        {"t": "HorizontalRule"},
    ]
    # Forms of HTML pages: images without an address, empty containers,
    # table-of-contents terms broken over lines, and an image measured in a
    # cell beside a nested table.
    yield "html forms", [
        para(link([image(ws("Valid XHTML"), "")], "http://validator.example/"), SP, image(ws("bare alt"), "")),
        div(attr(classes=["x"])), div(attr("k")), div(attr(classes=["note"])), p("after the containers"),
        quote(header(2, [], attr("empty-heading")), p("quoted")), quote(header(3, [])),
        deflist(([link(ws("1. Intro"), "#a"), LB, link(ws("2. Use"), "#b")],
                 [[deflist(([s("2.1"), LB, s("2.2")], []))]])),
        table([DEF] * 2, body=[row(cell(plain(image(ws("Action against software patents"), "a.png"))),
                                   cell(table([DEF], body=[row(cell(header(1, ws("A library for all"))))])))]),
        # LaTeX figures of text, and of two pictures.
        figure([p("A caption")], p("Figure text"), a=attr("fig:text")),
        figure([p("Two pictures")], plain(image([], "a.png"), image([], "b.png"))),
        # A list item's link as wide as the line, in a table in a table.
        table([DEF], body=[row(cell(table([DEF], body=[row(cell(bullets(
            [plain(s("x"))], [plain(link([s("PHP")], "http://www.example.com/php5/articles/php5-xmlphp.php#Heading"))]
        )))])))]),
    ]
    # Forms of HTML manuals and LaTeX documents: a strong phrase whose word
    # ends in a space, code of a lone space, a formula over blank lines, a
    # centred line of em spaces, an admonition div, image descriptions
    # ending in a space.
    yield "manual forms", [
        para(wrap("Strong", s("Note: ")), s("By"), SP, s("far"), SP, wrap("Strong", s("Tip:\u00a0")), s("then")),
        para(s("format"), SP, code("build"), wrap("Emph", s("outputs")), code(" "), wrap("Emph", s("inputs")), code("")),
        para(*ws("compile with"), SP, math("{HOME}/lib\n\\EndVerbatim\n\n\nThe outcome\n\n\\Verbatim\njava -cp"),
             s("/jh.jar")),
        div(attr(classes=["center"]), para(s("\u2003\u2003"), SP, s("\u2003\u2003"))),
        div(attr(classes=["admonition", "attention"]), p("Attention!"), p("The macros work.")),
        div(attr(classes=["admonition"]), p("Untitled.")),
        plain(image([*ws("The set of contexts"), SP], "c.gif")),
        # Terms without a definition among tight ones.
        deflist(([code("b")], [[plain(*ws("semisans and bright"))]]), ([code("g")], []), ([code("h")], [[plain(s("obsolete"))]]),
                ([code("5")], [])),
        # A term after empty index anchors; verbatim lines of no-break spaces
        # and percent signs.
        deflist(([{"t": "Span", "c": [attr("i1"), []]}, SP, *ws("htlatex filename")], [[plain(s("loads"))]])),
        div(attr(classes=["Verbatim"]), para(s("\\exit"), SP, s("\u00a0" * 70), SP, s("\u00a0" + "%" * 64 + "\u00a0"),
                                             SP, s("\\Configure"), SP, s("\u00a0" + "%" * 64 + "\u00a0"))),
        # An item opening with an index anchor and a space, over two lines.
        ordered(3, "LowerAlpha", "Period", [para({"t": "Span", "c": [attr("idx"), []]}, SP, *ws("Compile " * 20))]),
        para(s("Michal"), SP, image([s("\u02c7S"), SP], "s.png"), s("ev"), image([s("\u02c7S"), SP], "t.png")),
    ]


TABBED = "void\tf(int a,\n\t\t int b);"


@pytest.mark.parametrize("block", [
    table([DEF] * 2, body=[row(cell(code_block(TABBED)), "x"), row("y", "z")]),
    code_block(TABBED),
    bullets([code_block(TABBED)]),
    quote(quote(code_block(TABBED))),
], ids=["cell", "top", "item", "quote"])
def test_tabs_in_code_are_its_spaces(block):
    # docutils expands a tab from the line's start, indentation and a
    # table's edge included: written as its spaces, the code keeps its
    # columns (and a cell its border).
    from docutils import nodes
    tree = parse(convert("json", "rst", doc(block)))
    assert not [m for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert [x.astext() for x in tree.findall(nodes.literal_block)] == ["void    f(int a,\n                 int b);"]


def test_indented_blocks_stay_where_the_tree_puts_them():
    from docutils import nodes
    # A list item opening with a space (after an empty anchor) and going on
    # with another block: the block stays in the item.
    anchored = bullets([plain(SP, link(ws("Table of contents"), "#toc")), div(attr(classes=["picker"]),
                                                                             p("inside"))], [plain(s("next"))])
    # A paragraph of an empty term after a literal block in a quote (a man
    # page's ".IP" after ".nf" lines) is no line of the literal block.
    after_code = quote(code_block("<<<<<<<\n>>>>>>>"), deflist(([], [[p("The optional argument")]])))
    tree = parse(convert("json", "rst", doc(anchored, after_code)))
    assert not [m for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    outer = next(tree.findall(nodes.bullet_list))
    assert len(outer.children) == 2 and "inside" in outer.children[0].astext()
    assert [x.astext() for x in tree.findall(nodes.literal_block)] == ["<<<<<<<\n>>>>>>>"]
    assert "The optional argument" in [x.astext() for x in tree.findall(nodes.paragraph)]


@pytest.mark.parametrize("name, blocks", list(generated()), ids=lambda v: v if isinstance(v, str) else "")
def test_generated_documents_read_back(name, blocks):
    source = doc(*blocks)
    check_read_back(source, convert("json", "rst", source))



def test_manual_forms_keep_their_kind():
    from docutils import nodes
    text = convert("json", "rst", doc(*dict(generated())["manual forms"]))
    # A line of one punctuation character between no-break spaces is escaped
    # as an adornment would be; a line of no-break spaces only is left out.
    assert text.count("\u00a0\\" + "%" * 64) == 2 and "\u00a0" * 70 not in text
    tree = parse(text)
    assert len(list(tree.findall(nodes.attention))) == 1
    assert [c["classes"] for c in tree.findall(nodes.container)] == [["admonition"], ["verbatim"]]
    assert [m.astext() for m in tree.findall(nodes.math)] == [
        "{HOME}/lib \\EndVerbatim The outcome \\Verbatim java -cp"]
    # Each image reference resolved to its definition.
    used = [i for i in tree.findall(nodes.image) if not isinstance(i.parent, nodes.substitution_definition)]
    assert len(used) == 3

# Links and footnotes inside markup, which does not nest: every link stays a
# reference and every footnote is referenced, with no markup shown as text.
@pytest.mark.parametrize("source, refs, notes", [
    ("x~[a](http://e.com)~ y", 1, 0),
    ("x^a [b](http://e.com)c^ y", 1, 0),
    ("x^a^[n]^ y", 0, 1),
    ("*a^[n] b* and **a^[m]b**", 0, 2),
    ("*a [b](http://e.com)^[n] c*", 1, 1),
    ("[a ^[n]](http://e.com) and [^[m]](http://e.com)", 2, 2),
    ("[a ^[n] b](http://e.com)", 2, 1),
    ("*a^[n ^[m]] b^[o]*", 0, 3),
    ("a^[n]b and x~a^[m]~y", 0, 2),
    # Deeper: emphasis in strong, a role or a link text.
    ("**a *b^[n]* c** ^*x^[m]*^ [*y^[o]*](http://e.com) [*^[p]*](http://e.com)", 2, 4),
])
def test_links_and_notes_in_markup_read_back(source, refs, notes):
    from docutils import nodes
    text = convert("markdown+superscript+subscript", "rst", source)
    tree = parse(text)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], text
    assert len([r for r in tree.findall(nodes.reference) if r.get("refuri")]) == refs, text
    assert len(list(tree.findall(nodes.footnote_reference))) == notes, text
    assert len(list(tree.findall(nodes.footnote))) == notes, text
    body = next(tree.findall(nodes.paragraph)).astext()
    assert "`" not in body and "_" not in body and "*" not in body, text


# A link inside a style inside a link: references do not nest, so the inner
# one is written as its words and the outer address is kept.
@pytest.mark.parametrize("fmt, source, words, uris", [
    ("markdown", "[*<http://u.org>*](http://v.org)", "http://u.org", ["http://v.org"]),
    ("markdown", "x [*a <http://u.org> b*](http://v.org) y", "x a http://u.org b y", ["http://v.org"]),
    ("native", '[Para [Link ("",[],[]) [Emph [Link ("",[],[]) [Str "x"] ("http://u.org","")]] ("http://v.org","")]]',
     "x", ["http://v.org"]),
    ("native", '[Para [Link ("",[],[]) [Str "a",Space,Strong [Str "b",Space,Link ("",[],[]) [Str "x"] ("http://u.org",""),'
               'Space,Str "c"],Space,Str "d"] ("http://v.org","")]]', "a b x c d", ["http://v.org"]),
    # Two links side by side, each with a link in a style.
    ("native", '[Para [Link ("",[],[]) [Emph [Str "a",Space,Link ("",[],[]) [Str "x"] ("http://u.org","")]] ("http://v.org",""),'
               'Link ("",[],[]) [Strong [Link ("",[],[]) [Str "y"] ("http://u.org","")]] ("http://w.org","")]]',
     "a xy", ["http://v.org", "http://w.org"]),
])
def test_links_in_styles_in_links_read_back(fmt, source, words, uris):
    from docutils import nodes
    text = convert(fmt, "rst", source)
    tree = parse(text)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], text
    assert [r["refuri"] for r in tree.findall(nodes.reference) if r.get("refuri")] == uris, text
    assert norm(next(tree.findall(nodes.paragraph)).astext()) == words, text


def test_links_in_notes_in_links_stay_references():
    from docutils import nodes
    source = ('[Para [Link ("",[],[]) [Emph [Str "a",Note [Para [Link ("",[],[]) [Str "n"] ("http://n.org","")]]]]'
              ' ("http://v.org","")]]')
    text = convert("native", "rst", source)
    tree = parse(text)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], text
    assert sorted(r["refuri"] for r in tree.findall(nodes.reference) if r.get("refuri")) == [
        "http://n.org", "http://v.org"], text


@pytest.mark.parametrize("html, names", [
    # A section div and its heading share a name (a manual's table of
    # contents links to it): the division keeps it, where the link goes,
    # and the heading is named as one without.
    ('<div class="section" id="usage"><h2 id="usage">Usage</h2><p>x</p></div><p><a href="#usage">u</a></p>',
     ["usage", "usage-1"]),
    # A heading's automatic name steps around its section's.
    ('<div class="section" id="usage"><h2>Usage</h2><p>x</p></div><p><a href="#usage">u</a></p>',
     ["usage", "usage-1"]),
    # docutils compares names without case and runs of white space.
    ('<div id="A b"><p>x</p></div><div id="a  B"><p>y</p></div>', ["a b"]),
    ('<div id="\u00dcber"><p>x</p></div><div id="\u00fcber"><p>y</p></div>', ["\u00fcber"]),
    # Laid out twice in a table cell (measured, then drawn): still named.
    ('<table><tr><td><div id="q"><p>cell</p></div></td><td><div id="q"><p>z</p></div></td></tr></table>', ["q"]),
    # A quote after a rubric is no content of its directive.
    ('<div><h3 id="t">T</h3><blockquote><p>q</p></blockquote></div>', ["t"]),
])
def test_each_target_name_written_once(html, names):
    from docutils import nodes
    text = convert("html", "rst", html)
    tree = parse(text)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], text
    assert sorted(n for e in tree.findall(nodes.Element) for n in e["names"]) == names, text
    assert all(r.get("refid") or r.get("refuri") for r in tree.findall(nodes.reference)), text


@pytest.mark.parametrize("text", ["= =", "==  ===", "+-+", "+--+---+"])
def test_paragraph_like_a_table_border_stays_text(text):
    # "= =" stood alone in CommonMark's examples; docutils read it
    # as a table's top border ("Malformed table").
    from docutils import nodes
    out = convert("json", "rst", doc(para(s("a")), para(s(text))))
    tree = parse(out)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], out
    assert [norm(x.astext()) for x in tree.findall(nodes.paragraph)] == ["a", norm(text)], out


@pytest.mark.parametrize("inlines, text", [
    # "‘*/’" in a TeX manual: docutils takes quotes and dashes beyond ASCII
    # around start- and end-strings, so the star opened emphasis.
    ([s("‘/*’"), SP, s("and"), SP, s("‘*/’.")], "‘/*’ and ‘*/’."),
    ([s("a—*b—c*—d")], "a—*b—c*—d"),
    ([s("«"), {"t": "Emph", "c": [s("x")]}, s("»")], "«x»"),
])
def test_stars_beside_punctuation_beyond_ascii(inlines, text):
    from docutils import nodes
    out = convert("json", "rst", doc(para(*inlines)))
    tree = parse(out)
    assert [m.astext() for m in tree.findall(nodes.system_message)] == [], out
    assert tree.astext() == text and "\\ " not in out, out


def test_addresses_shown_as_their_text_keep_their_last_character():
    # docutils ends an address standing in the text before closing
    # punctuation or a final underscore.
    from docutils import nodes
    urls = ["https://g.example/wiki/A-(B)", "https://g.example/x-", "https://g.example/a_", "https://g.example/q?",
            "https://g.example/ok", "https://g.example/p="]
    text = convert("markdown", "rst", " and ".join(f"<{u}>" for u in urls) + ".")
    tree = parse(text)
    assert [r["refuri"] for r in tree.findall(nodes.reference)] == urls
    assert [r.astext() for r in tree.findall(nodes.reference)] == urls
    # Others stay bare.
    assert "<https://g.example/ok>" not in text and "<https://g.example/p=>" not in text


def section_depths(tree):
    from docutils import nodes
    out = []
    for t in tree.findall(nodes.title):
        if isinstance(t.parent, nodes.section):
            depth, node = 0, t.parent
            while isinstance(node, nodes.section):
                depth, node = depth + 1, node.parent
            out.append((t.astext(), depth))
    return out


# Heading levels as written -> the depth docutils gives each title: the
# nesting the levels give, whatever level the first heading has or which
# levels are skipped.
@pytest.mark.parametrize("levels, depths", [
    ([1, 2, 3], [1, 2, 3]),
    ([1, 3, 2], [1, 2, 2]),
    ([3, 1, 1], [1, 1, 1]),
    ([2, 1, 2, 3], [1, 1, 2, 3]),
    ([3, 2, 1, 2, 3], [1, 1, 1, 2, 3]),
    ([2, 3, 4, 2, 4], [1, 2, 3, 1, 2]),
    ([1, 2, 3, 4, 1, 4, 5, 2], [1, 2, 3, 4, 1, 2, 3, 2]),
    ([1, 2, 3, 4, 5, 2, 5, 1, 5], [1, 2, 3, 4, 5, 2, 3, 1, 2]),
])
def test_heading_levels_docutils_can_place(levels, depths):
    from docutils import nodes
    blocks = []
    for i, level in enumerate(levels):
        blocks += [header(level, [s(f"T{i}")]), p(f"text {i}")]
    tree = parse(convert("json", "rst", doc(*blocks)))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert section_depths(tree) == [(f"T{i}", d) for i, d in enumerate(depths)]


# A footnote reference that starts a line (a paragraph's first inline, or
# the first word after a wrap) is not indented by its leading space.
@pytest.mark.parametrize("block", [
    para(note(p("first")), SP, *ws("words after the reference")),
    quote(para(note(p("in a quote")), SP, *ws("and more words that run on"))),
    para(s("x" * 70), SP, note(p("wrapped")), SP, *ws("tail words")),
    bullets([plain(note(p("item")), SP, s("rest"))]),
], ids=["para", "quote", "wrap", "item"])
def test_note_reference_at_line_start(block):
    from docutils import nodes
    text = convert("json", "rst", doc(block))
    tree = parse(text)
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2], text
    assert len(list(tree.findall(nodes.footnote_reference))) == 1
    assert len(list(tree.findall(nodes.block_quote))) == (block["t"] == "BlockQuote")
    assert "\n [" not in text and "    [" not in text and not text.startswith(" [")


# Two lists of one kind in a row stay two lists (docutils would join them),
# at the top and inside an item.
@pytest.mark.parametrize("first, second, kind", [
    (bullets([plain(s("a"))], [plain(s("b"))]), bullets([plain(s("c"))]), "bullet_list"),
    (ordered(1, "Decimal", "Period", [plain(s("a"))]), ordered(2, "Decimal", "Period", [plain(s("b"))]),
     "enumerated_list"),
    (ordered(1, "DefaultStyle", "DefaultDelim", [plain(s("a"))]),
     ordered(1, "DefaultStyle", "DefaultDelim", [plain(s("b"))]), "enumerated_list"),
    (deflist(([s("t")], [[plain(s("d"))]])), deflist(([s("u")], [[plain(s("e"))]])), "definition_list"),
])
@pytest.mark.parametrize("where", ["top", "item"])
def test_adjacent_lists_stay_apart(first, second, kind, where):
    from docutils import nodes
    blocks = [first, second] if where == "top" else [bullets([plain(s("outer")), first, second])]
    tree = parse(convert("json", "rst", doc(*blocks)))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    items = [len(b["c"][1] if b["t"] == "OrderedList" else b["c"]) for b in (first, second)]
    found = [n for n in tree.findall(getattr(nodes, kind)) if "outer" not in n.astext()]
    assert [len(n.children) for n in found] == items


# Image descriptions that cannot be substitution names get generated ones;
# the image is still referenced and defined once.
@pytest.mark.parametrize("alts", [["a | b"], ["x| y"], ["ends\\"], ["|"], ["a\\b"], ["p|, q"], ["a|__ b"],
                                  ["image1", "a| b"], ["image1", ""], ["", "image1", "x| y"]])
def test_image_names_docutils_accepts(alts):
    from docutils import nodes
    images = [image([s(alt)] if alt else [], f"i{n}.png") for n, alt in enumerate(alts)]
    out = convert("json", "rst", doc(para(s("see"), SP, *[x for im in images for x in (im, SP)], s("here"))))
    tree = parse(out)
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2], out
    used = [i for i in tree.findall(nodes.image) if not isinstance(i.parent, nodes.substitution_definition)]
    assert [i["uri"] for i in used] == [f"i{n}.png" for n in range(len(alts))], out


# Names docutils reads whole keep the image's own text.
@pytest.mark.parametrize("alt", ["a|b", "ab|", "a |b", "a | b"])
def test_image_names_kept_where_docutils_reads_them(alt):
    out = convert("json", "rst", doc(para(image([s(alt)], "i.png"))))
    assert f".. |{alt}| image:: i.png" in out
    test_image_names_docutils_accepts([alt])


# Addresses with the characters that end or escape an embedded address:
# docutils and the reader both give the address back, and the written text
# is stable once written.
@pytest.mark.parametrize("url, label", [(u, label) for u in ["a b", "C:\\dir\\f.txt", "page_", "https://e.org/q?a=<b>",
                                                               "a>b<c", "a \\ b_"] for label in ["", "words"]] +
                         [("x`y", "words")])
def test_embedded_addresses_round_trip(url, label):
    from docutils import nodes
    block = para(link(ws(label or url), url))
    out = convert("json", "rst", doc(block))
    tree = parse(out)
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2], out
    assert [r.get("refuri") for r in tree.findall(nodes.reference)] == [url], out
    back = json.loads(convert("rst", "json", out))
    links = [n for n in walk(back["blocks"]) if n.get("t") == "Link"]
    assert [lk["c"][2][0] for lk in links] == [url], out
    assert plain_text(links[0]["c"][1]) == norm(label or url)
    assert convert("rst", "rst", out) == out


# Titles with characters docutils counts differently from a terminal keep
# an underline it accepts.
@pytest.mark.parametrize("title", ["\u2705\ufe0f", "\u2139\ufe0f", "1\u20e3", "a\u200bb", "\u0e01\u0e34\u0e01",
                                   "\U00016fe4x", "\U0001b000", "\u4e2d\u6587", "e\u0301t\u00e9", "\u2603"])
def test_title_underlines_docutils_accepts(title):
    from docutils import nodes
    tree = parse(convert("json", "rst", doc(header(1, [s(title)]), p("body"))))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert section_depths(tree) == [(title, 1)]


def test_sixth_level_is_a_section():
    from docutils import nodes
    blocks = [b for n in range(1, 7) for b in (header(n, [s(f"T{n}")]), p(f"text {n}"))]
    tree = parse(convert("json", "rst", doc(*blocks)))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert section_depths(tree) == [(f"T{n}", n) for n in range(1, 7)]


# An address written as itself right after a word stays an address: the
# word is not read as its scheme or its local part.
@pytest.mark.parametrize("before", ["URL:", "x-", "mail", "a/", "(", ""])
@pytest.mark.parametrize("url, label", [("https://e.com/a", "https://e.com/a"), ("mailto:a@b.org", "a@b.org")])
def test_bare_address_after_a_word(before, url, label):
    from docutils import nodes
    inlines = [s("Ref"), SP] + ([s(before)] if before else []) + [link([s(label)], url), s(".")]
    tree = parse(convert("json", "rst", doc(para(*inlines))))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert [r.get("refuri") for r in tree.findall(nodes.reference)] == [url]
    assert norm(next(tree.findall(nodes.paragraph)).astext()) == f"Ref {before}{label}."


# A link's address comes back from the reference as written: white space,
# backslashes and a final underscore included.
@pytest.mark.parametrize("url", ["../f.html#Filenames for fonts", "https://e.org/a b#c", "C:\\dir\\f.txt",
                                 "page_", "https://e.org/x_y"])
@pytest.mark.parametrize("text", [[s("site")], []])
def test_link_addresses_read_back(url, text):
    from docutils import nodes
    tree = parse(convert("json", "rst", doc(para(s("see"), SP, link(text, url)))))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert [r.get("refuri") for r in tree.findall(nodes.reference)] == [url]


# Titles with pictographs docutils counts as two columns keep an adornment
# at least as long as docutils measures them.
@pytest.mark.parametrize("title", ["\u26a1 Performance", "\u2728 Installation", "\U0001f680 Basic Usage",
                                   "\u2705\u274c", "\u231a x", "\u4e2d\u6587 t"])
def test_title_adornments_cover_wide_characters(title):
    from docutils import nodes
    tree = parse(convert("json", "rst", doc(header(1, ws(title)), p("text"))))
    assert not [m.astext() for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    assert [t.astext() for t in tree.findall(nodes.title)] == [title]
