"""The MediaWiki reader, part two: links, images, categories, lists, block
tags and tables."""
import json
import random

import pytest

from _velorin import convert
from mdjson import blocks, inline_text


def read(text, fmt="mediawiki"):
    return json.loads(convert(fmt, "json", text))


def b(text):
    return blocks(read(text)["blocks"])


CASES = [
    # internal links
    ("[[Foo bar|baz]]", '[Para "<Link{.wikilink} baz Foo_bar>"]'),
    ("[[Dog]]s", '[Para "<Link{.wikilink} Dogs Dog>"]'),
    ("[[a]]b1", '[Para "<Link{.wikilink} ab a>1"]'),
    ("[[Foo|]] [[Help:Contents|]]", '[Para "<Link{.wikilink}  Foo> <Link{.wikilink} Contents Help:Contents>"]'),
    ("[[:File:X.png]]", '[Para "<Link{.wikilink} :File:X.png :File:X.png>"]'),
    # A link inside a label is its text: links do not nest.
    ("[[a|b [[c]] d]] e", '[Para "<Link{.wikilink} b c d a> e"]'),
    ("[[ Main  Page ]]", '[Para "<Link{.wikilink} Main Page Main_Page>"]'),
    ("[[x", '[Para "[[x"]'),
    ("[[a|b", '[Para "[[a|b"]'),
    # categories: nothing in place, one paragraph at the end
    ("[[Category:Birds|Sorted]] x [[Category:A| ]]",
     '[Para "x", Para "<Link{.wikilink} Sorted Category:Birds> <Link{.wikilink} Category:A Category:A>"]'),
    # images
    ("[[File:X.png|x100px]]", '[Figure [Plain "X.png"] [Plain "<Image{width= height=100}  X.png>"]]'),
    ("[[File:X.png|thumb|]]", '[Figure [Plain ""] [Plain "<Image  X.png>"]]'),
    ("[[Image:A b.png|10px|alt=x|left|20x30px|''cap'']]",
     '[Figure [Plain "<Emph cap>"] [Plain "<Image{width=20 height=30}  A_b.png>"]]'),
    # A bar inside the caption's link or template is the caption's.
    ("[[File:X.png|thumb|See [[Foo|bar]] {{t|a|b}}]] x",
     "[Para \"<Image See <Link{.wikilink} bar Foo> <RawInline {{t|a|b}}> X.png> x\"]"),
    # A lone bracket or brace holds no bar.
    ("[[File:X.png|thumb|f(x) = {x|y|alt=Foo]]", '[Figure [Plain "y"] [Plain "<Image  X.png>"]]'),
    ("[[File:X.png|thumb|a [b|c]]", '[Figure [Plain "c"] [Plain "<Image  X.png>"]]'),
    # A gallery's lines are pictures ("File:" may be left out), blank lines
    # and all, in a paragraph of their own; one unclosed is text.
    ("a\n<gallery mode=packed>\nFile:A.jpg|''c''\n\nB b.png|alt=x|[[L|d]]\n</gallery> b\n\n<gallery>\nC.png",
     "[Para \"a\", Para \"<Image <Emph c> A.jpg>\\n<Image <Link{.wikilink} d L> B_b.png>\", Para \"b\", "
     "Para \"C.png\"]"),
    ("[[File:X.png|upright=1.5]]", '[Para "<Link{.wikilink} upright=1.5 File:X.png>"]'),
    ("[[File:X.png|thumbtime]] a", '[Para "<Link{.wikilink} thumbtime File:X.png> a"]'),
    ("a [[File:X.png]]", '[Para "a <Image X.png X.png>"]'),
    ("* [[File:X.png|c]]", '[BulletList [[Figure [Plain "c"] [Plain "<Image  X.png>"]]]]'),
    # external links
    ("[http://a.org Example site]", '[Para "<Link Example site http://a.org>"]'),
    ("[http://a.org]b", '[Para "[<Link http://a.org]b http://a.org%5Db>"]'),
    ("[notaurl text] [a", '[Para "[notaurl text] [a"]'),
    ("[http://a.org/x|y z]", '[Para "<Link z http://a.org/x%7Cy>"]'),
    ("[[http://a.org]]", '[Para "<Link{.wikilink} http://a.org http://a.org>"]'),
    # lists
    ("* a\n** b\n* c", '[BulletList [[Plain "a", BulletList [[Plain "b"]]], [Plain "c"]]]'),
    ("# a\n# b", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a"], [Plain "b"]]]'),
    ("* a\n# b", '[BulletList [[Plain "a"]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "b"]]]'),
    ("** a", '[BulletList [[BulletList [[Plain "a"]]]]]'),
    ("* a\n*# b", '[BulletList [[Plain "a", OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "b"]]]]]'),
    # A first line that mixes markers opens the lists it names, nested as
    # the wiki nests them (":;" a definition list in an indent).
    ("*# b", '[BulletList [[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "b"]]]]]'),
    (":; T : D\n:: E", '[DefinitionList ["": [[DefinitionList ["T": [[Plain "D"], [Plain "E"]]]]]]]'),
    (":* a\n:* b", '[DefinitionList ["": [[BulletList [[Plain "a"], [Plain "b"]]]]]]'),
    ("#: x", '[OrderedList(1,DefaultStyle,DefaultDelim) [[DefinitionList ["": [[Plain "x"]]]]]]'),
    ("*; T", '[BulletList [[DefinitionList ["T": []]]]]'),
    ("*\n* a\nb", '[BulletList [[Plain ""], [Plain "a"]], Para "b"]'),
    ("; T : D", '[DefinitionList ["T": [[Plain "D"]]]]'),
    ("; T\n: D1\n: D2", '[DefinitionList ["T": [[Plain "D1"], [Plain "D2"]]]]'),
    ("; T1\n; T2\n: D", '[DefinitionList ["T1\\\\T2": [[Plain "D"]]]]'),
    ("; '''<code>A</code><nowiki>:</nowiki>''' b : D", '[DefinitionList ["<Strong <Code A>:> b": [[Plain "D"]]]]'),
    ("; <code>-a:</code>''x''<br>y<span>:</span> : D", '[DefinitionList ["<Code -a:><Emph x>\\\\y<RawInline <span>>:<RawInline </span>>": [[Plain "D"]]]]'),
    ("; T [[a:b]] : D", '[DefinitionList ["T <Link{.wikilink} a:b a:b>": [[Plain "D"]]]]'),
    ("; see ftp://x.org/a:b", '[DefinitionList ["see <Link ftp://x.org/a:b ftp://x.org/a:b>": []]]'),
    ("; x:", '[DefinitionList ["x": [[Plain ""]]]]'),
    (": x", '[DefinitionList ["": [[Plain "x"]]]]'),
    ("; T\n:* a", '[DefinitionList ["T": [[BulletList [[Plain "a"]]]]]]'),
    ("; T : D\n:: E", '[DefinitionList ["T": [[Plain "D", DefinitionList ["": [[Plain "E"]]]]]]]'),
    # A code element opened in an item and closed on a later line belongs to
    # the item, and stands as a block between the item's texts.
    ("* x <syntaxhighlight lang=\"c\">\nint x;\n\n* y\n</syntaxhighlight> tail\n* z\n; I\n: <pre>a:\n[b]</pre>\n* <pre>c\nd",
     "[BulletList [[Plain \"x\", CodeBlock{.c} 'int x;\\n\\n* y', Plain \"tail\"], [Plain \"z\"]], "
     "DefinitionList [\"I\": [[CodeBlock 'a:\\n[b]']]], BulletList [[CodeBlock 'c']], Para \"d\"]"),
    # An HTML list or quotation ends with its item's line, its later lines
    # being blocks of their own; one closed on the line is the item's.
    ("; T\n: <ul>\n<li>a</li>\n<li>b</li></ul>\n* <ul><li>c",
     "[DefinitionList [\"T\": [[Plain \"<RawInline <ul>>\"]]], RawBlock html '<li>', Para \"a\", "
     "RawBlock html '</li>', RawBlock html '<li>', Para \"b\", RawBlock html '</li>', RawBlock html '</ul>', "
     "BulletList [[Plain \"<RawInline <ul>><RawInline <li>>c\"]]]"),
    ("* a <blockquote>b\nc</blockquote>\n* d <ul><li>e</li></ul>",
     '[BulletList [[Plain "a <blockquote>b"]], Para "c</blockquote>", BulletList [[Plain "d", BulletList [[Plain "e"]]]]]'),
    # A poem keeps its lines and indents, blank lines parting stanzas; in an
    # item it and a note of several paragraphs run on past the line.
    ("a\n<poem>\nOne\n  ''two''\n\nThree\n</poem>\n* x <poem>b\nc</poem>\n* n<ref>d\n\ne</ref> z",
     '[Para "a", LineBlock ["One", "\u00a0\u00a0<Emph two>", "", "Three"], '
     'BulletList [[Plain "x", LineBlock ["b", "c"]], [Plain "n<Note [Para "d", Para "e"]> z"]]]'),
    # An empty poem shows nothing.
    ("<poem></poem>\n\n<poem>\n \n</poem>x\n* a <poem></poem>", '[Para "x", BulletList [[Plain "a"]]]'),
    # Code, notes, galleries and poems end at their first closing tag: one
    # opened inside is text.
    ("<pre>a<pre>b</pre>c</pre>\n* x <pre>a<pre>b</pre>\nc</pre>\n* y",
     "[CodeBlock 'a<pre>b', Para \"c</pre>\", BulletList [[Plain \"x\", CodeBlock 'a<pre>b']], Para \"c</pre>\", "
     "BulletList [[Plain \"y\"]]]"),
    ("x<ref>a<ref>b</ref>c</ref>", '[Para "x<Note [Plain "a<RawInline <ref>>b"]>c</ref>"]'),
    ("<poem>a<poem>b</poem>c</poem>", '[LineBlock ["a<poem>b"], Para "c</poem>"]'),
    ("<gallery>\nA.png|x <gallery>\n</gallery>\nb\n\nc</gallery>",
     '[Figure [Plain "x "] [Plain "<Image  A.png>"], Para "b", Para "c"]'),
    # block tags
    ("<ul><li>a</li><li>b\n\nc</li></ul>", '[BulletList [[Plain "a"], [Plain "b", Para "c"]]]'),
    ("<ul>\n<li>a\n<li>b</ul>x", '[BulletList [[Plain "a"], [Plain "b"]], Para "x"]'),
    ("<ul><li>a<ul><li>b</li></ul></li></ul>", '[BulletList [[Plain "a", BulletList [[Plain "b"]]]]]'),
    ('<ol start="3"><li>a</li></ol>', '[OrderedList(3,DefaultStyle,DefaultDelim) [[Plain "a"]]]'),
    ("<ol start=' -7 '><li>a</li></ol>", '[OrderedList(-7,DefaultStyle,DefaultDelim) [[Plain "a"]]]'),
    ('<ol start="x"><li>a</li></ol>', '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a"]]]'),
    ('<ol start="99999999999"><li>a</li></ol>', '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a"]]]'),
    ("<ol/>", "[OrderedList(1,DefaultStyle,DefaultDelim) []]"),
    ("<pre>\ncode\n</pre>", "[CodeBlock 'code']"),
    ("<pre>a\n\n''b''</pre>", "[CodeBlock \"a\\n\\n''b''\"]"),
    ("<pre>a\nb", "[CodeBlock 'a\\nb']"),
    ("<pre/>x", "[CodeBlock '', Para \"x\"]"),
    ('<syntaxhighlight lang="c">\nint x;\n</syntaxhighlight>', "[CodeBlock{.c} 'int x;']"),
    ("<SOURCE lang=''>x</source> y", "[CodeBlock 'x', Para \"y\"]"),
    ("<blockquote>a\n\nb</blockquote>", '[BlockQuote [Para "a", Para "b"]]'),
    ("<blockquote/>", "[BlockQuote []]"),
    ("a <pre>x</pre> b", "[Para \"a\", CodeBlock 'x', Para \"b\"]"),
    ("a\n<blockquote>q</blockquote>", '[Para "a", BlockQuote [Para "q"]]'),
    # tables
    # Colons indent a table (a bullet does not); text after its "|}" goes on as a paragraph.
    ("; Term\n: {| class=\"x\"\n| a\n|}\nafter\n\n::{|\n| c\n|} tail\n\n*{|\n|}",
     '[DefinitionList ["Term": [[Table(Default) head [] body [[[Para "a"]]] foot []]]], Para "after", '
     'DefinitionList ["": [[DefinitionList ["": [[Table(Default) head [] body [[[Para "c"]]] foot []]]]]]], '
     'Para "tail", BulletList [[Plain "{|"]], Para "|}"]'),
    ("{|\n| a || b\n|-\n| c\n|}", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]], [[Para "c"], []]] foot []]'),
    ("{|\n! H1 !! H2\n|-\n| a || b\n|}",
     '[Table(Default,Default) head [[[Para "H1"], [Para "H2"]]] body [[[Para "a"], [Para "b"]]] foot []]'),
    ("{|\n| a\n|-\n! b\n|}", '[Table(Default) head [] body [[[Para "a"]], [[Para "b"]]] foot []]'),
    ("{|\n| rowspan=2 | a || b\n|-\n| c\n|}", '[Table(Default,Default) head [] body [[[Para "a"], [Para "b"]], [[Para "c"]]] foot []]'),
    ("{|\n| a || b\n|-\n| x || y || z\n|-\n| rowspan=9 | w\n|}",
     # The widest row gives the width: no written cell is dropped.
     '[Table(Default,Default,Default) head [] body [[[Para "a"], [Para "b"], []], [[Para "x"], [Para "y"], [Para "z"]], '
     '[[Para "w"], [], []]] foot []]'),
    ("{|\n| colspan=2 align=Center | a\n|-\n| colspan=9 | x\n|}",
     '[Table(Center,Center,Default,Default,Default,Default,Default,Default,Default) head [] body '
     '[[[Para "a"], [], [], [], [], [], [], []], [[Para "x"]]] foot []]'),
    # Rows above cover columns: a wider later row widens the table past them.
    ("{|\n| rowspan=2 | a\n|-\n| b || c\n|}",
     '[Table(Default,Default,Default) head [] body [[[Para "a"], [], []], [[Para "b"], [Para "c"]]] foot []]'),
    ("{|\n|}", "[Table() head [] body [[]] foot []]"),
    ("{|\n|+ Caption\n| a\n|}", '[Table(Default) cap [Plain "Caption"] head [] body [[[Para "a"]]] foot []]'),
    ("{|\n|+\n| a\n|}", '[Table(Default) head [] body [[[Para "a"]]] foot []]'),
    ("{|\n|\n{|\n| in\n|}\n| out\n|}",
     '[Table(Default,Default) head [] body [[[Table(Default) head [] body [[[Para "in"]]] foot []], [Para "out"]]] foot []]'),
    ("{|\n|-\n{|\n| in\n|}\n| out\n|}", '[Table(Default) head [] body [[[Para "out"]]] foot []]'),
    ("{|\n| == x ==\n| ----\n|}", '[Table(Default,Default) head [] body [[[Para "== x =="], [HorizontalRule]]] foot []]'),
    ("{|\n| * x\n* y\n|}", '[Table(Default) head [] body [[[Para "* x", BulletList [[Plain "y"]]]]] foot []]'),
    # Content that starts on the line after the bar starts a line: a list or
    # heading there is one (also after attributes).
    ("{|\n|\n* x\n* y\n| align=right |\n== h ==\n|}",
     '[Table(Default,Right) head [] body [[[BulletList [[Plain "x"], [Plain "y"]]], [Header 2{#h} "h"]]] foot []]'),
    # Only a marker in the line's first column starts one.
    ("{|\n|\n  * x\n| \n == h ==\n|}", '[Table(Default,Default) head [] body [[[Para "* x"], [Para "== h =="]]] foot []]'),
    ("{|\n| [[a|b]] || {{t|x||y}} || c\n|}",
     '[Table(Default,Default,Default) head [] body [[[Para "<Link{.wikilink} b a>"], '
     "[RawBlock mediawiki '{{t|x||y}}'], [Para \"c\"]]] foot []]"),
    ("{|\n| a !! b\n! c || d !! e\n|}", '[Table(Default,Default,Default,Default) head [] body [[[Para "a !! b"], [Para "c"], [Para "d"], [Para "e"]]] foot []]'),
    ("{|\n| a\nmore\n\n| b ||\n|}", '[Table(Default,Default,Default) head [] body [[[Para "a\\nmore"], [Para "b"], []]] foot []]'),
    ("{|\n|} tail", '[Table() head [] body [[]] foot [], Para "tail"]'),
    ("{|\n| a\n  |}\nb", '[Table(Default) head [] body [[[Para "a"]]] foot [], Para "b"]'),
    ("{|\n| a\n", '[Table(Default) head [] body [[[Para "a"]]] foot []]'),
    # The attributes of a caption line are not its words.
    ('{|\n|+ style="caption-side:bottom" | Cap \'\'x\'\'\n| c\n|}',
     '[Table(Default) cap [Plain "Cap <Emph x>"] head [] body [[[Para "c"]]] foot []]'),
    # "||" inside a ref or a verbatim element closed on the line is its text.
    ("{|\n| a<ref>b || c</ref> || <nowiki>d || e</nowiki> || <math>x||y</math>\n|}",
     '[Table(Default,Default,Default) head [] body [[[Para "a<Note [Plain "b || c"]>"], [Para "d || e"], [Para "<Math x||y>"]]] foot []]'),
    ("{|\n| a <ref name=n/> || <nowiki>b || c\n|}",
     '[Table(Default,Default,Default) head [] body [[[Para "a <Note []>"], [Para "b"], [Para "c"]]] foot []]'),
    # A template or ref that closes on a later line holds the lines between,
    # "|" lines included; an unclosed one does not.
    ("{|\n| a {{cite\n|url=u\n|title=T}} b\n| c\n|}",
     "[Table(Default,Default) head [] body [[[Para \"a <RawInline {{cite\n|url=u\n|title=T}}> b\"], [Para \"c\"]]] foot []]"),
    ("{|\n! a<ref>note\n| more</ref>\n| c\n|}",
     '[Table(Default,Default) head [[[Para "a<Note [Plain "note\\n| more"]>"], [Para "c"]]] body [] foot []]'),
    ("{|\n| a {{open\n| b\n|}", '[Table(Default,Default) head [] body [[[Para "a {{open"], [Para "b"]]] foot []]'),
    ("{|\n|+ see [[a|b]]\n| c\n|}", '[Table(Default) cap [Plain "see <Link{.wikilink} b a>"] head [] body [[[Para "c"]]] foot []]'),
]


@pytest.mark.parametrize("source,expected", CASES, ids=[c[0][:30] for c in CASES])
def test_read(source, expected):
    assert b(source) == expected


def test_link_and_image_json():
    link = read("[[Main Page]]")["blocks"][0]["c"][0]
    assert link == {"t": "Link", "c": [["", ["wikilink"], []],
                                       [{"t": "Str", "c": "Main"}, {"t": "Space"}, {"t": "Str", "c": "Page"}],
                                       ["Main_Page", "Main Page"]]}
    figure = read("[[File:Cat photo.jpg|thumb|200px|A cat]]")["blocks"][0]
    assert figure["t"] == "Figure"
    image = figure["c"][2][0]["c"][0]
    assert image["c"][0] == ["", [], [["width", "200"]]]
    assert image["c"][2] == ["Cat_photo.jpg", "A cat"]
    assert blocks(figure["c"][1][1]) == '[Plain "A cat"]'
    # Unlabelled external links are numbered through the whole page, notes
    # and tables included.
    doc = read("[https://example.org] a<ref>[http://b.org]</ref>\n{|\n| [ftp://c.org]\n|}")
    labels = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Link":
                labels.append(inline_text(x["c"][1]))
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)

    walk(doc["blocks"])
    assert labels == ["1", "2", "3"]


def test_cell_attributes():
    doc = read('{|\n| id=c1 class="x y" style="a:b|c" colspan=x rowspan=2 align=middle | v\n'
               '| colspan=5000 rowspan=99999 | w\n| a = b | u\n|}')
    table = doc["blocks"][0]["c"]
    cells = table[4][0][3][0][1]
    first, second, third = cells
    assert first[0] == ["c1", ["x", "y"], [["style", "a:b|c"], ["colspan", "x"], ["align", "middle"]]]
    assert first[2:4] == [1, 1]  # one row: the row span is cut to what is left
    assert second[2:4] == [1, 1000]
    assert inline_text(third[4][0]["c"]) == "a = b | u"
    assert len(table[2]) == 1 + 1000 + 1


def test_block_quote_nesting_limit():
    # The page is parsed at depth 1: the content of the 64th nested quote is
    # kept as its raw text, that of the 63rd is parsed.
    def innermost(k):
        x = read("<blockquote>" * k + "''a''" + "</blockquote>" * k)["blocks"][0]
        while x["t"] == "BlockQuote" and x["c"] and x["c"][0]["t"] == "BlockQuote":
            x = x["c"][0]
        return blocks(x["c"])

    assert innermost(64) == "[Para \"''a''\"]"
    assert innermost(63) == '[Para "<Emph a>"]'


def test_list_nesting_limit():
    doc = read("*" * 70 + " a")
    depth, x = 0, doc["blocks"][0]
    while x["t"] == "BulletList":
        depth += 1
        x = x["c"][0][0]
    assert depth == 64 and blocks([x]) == '[Plain "a"]'


def test_padding_is_bounded():
    # A first row of 100 cells of 1,000 columns each: 100,000 columns whose
    # specifications use most of the filler budget (131,072 cells), so the
    # rows past it keep the cells they wrote.
    source = "{|\n" + "| colspan=1000 | a\n" * 100 + "|-\n| b\n" * 50 + "|}"
    table = read(source)["blocks"][0]["c"]
    assert len(table[2]) == 100_000
    rows = table[4][0][3]
    assert [len(r[1]) for r in rows[1:]] == [1] * 50
    # Past the budget the spans are dropped and the table is as wide as the
    # most cells a row writes: every written cell is kept.
    source = "{|\n" + "| colspan=1000 | a\n" * 1000 + "|-\n| b\n" * 50 + "|}"
    table = read(source)["blocks"][0]["c"]
    rows = table[4][0][3]
    assert len(table[2]) == 1000 and [len(r[1]) for r in rows] == [1000] * 51
    assert {c[3] for c in rows[0][1]} == {1}
    # Within the budget every row is padded to the table's width.
    table = read("{|\n| colspan=1000 | a\n|-\n| b\n|-\n|}")["blocks"][0]["c"]
    assert [len(r[1]) for r in table[4][0][3]] == [1, 1000, 1000]


# ------------------------------------------------------------ a second parser agrees


def _text(inlines):
    """Plain text: links and emphasis give their label, raw inlines their source."""
    out = []
    for x in inlines:
        t, c = x["t"], x.get("c")
        out.append(c if t == "Str" else " " if t in ("Space", "SoftBreak") else c[1] if t == "RawInline"
                   else _text(c[1]) if t == "Link" else _text(c) if t in ("Emph", "Strong") else "")
    return "".join(out)


def _grid(table):
    """The rows of a read table as lists of cell texts, spanned cells
    repeated where they reach (fillers give "")."""
    rows = table[3][1] + table[4][0][3]
    grid = {}
    for r, row in enumerate(rows):
        c = 0
        for cell in row[1]:
            while (r, c) in grid:
                c += 1
            text = " ".join(blk["c"][1] if blk["t"] == "RawBlock" else _text(blk["c"]) for blk in cell[4])
            for dr in range(cell[2]):
                for dc in range(cell[3]):
                    grid[(r + dr, c + dc)] = text
            c += cell[3]
    width = len(table[2])
    return [[grid.get((r, c), "") for c in range(width)] for r in range(len(rows))]


def _sample_tables(rnd, count):
    """Random tables with rows of differing widths, row and column spans,
    header rows and captions."""
    words = ["a", "b", "x y", "[[P|q]]", "''e''", "{{t|1}}", "7", "<nowiki>p || q</nowiki>", "{{t\n|u=1\n|v}}"]
    for _ in range(count):
        lines = ["{| class=wikitable"]
        if rnd.random() < 0.3:
            lines.append(rnd.choice(["|+ cap", "|+ style=\"x:y\" | cap", "|+ [[P|q]] cap"]))
        first = True
        for _ in range(rnd.randint(1, 4)):
            if not first or rnd.random() < 0.5:
                lines.append("|-")
            marker = "!" if first and rnd.random() < 0.4 else "|"
            cells = []
            for _ in range(rnd.randint(1, 4)):
                attrs = ""
                if rnd.random() < 0.2:
                    attrs = "rowspan=2 | "
                elif rnd.random() < 0.15:
                    attrs = f"colspan={rnd.randint(2, 3)} | "
                cells.append(attrs + rnd.choice(words))
            sep = " !! " if marker == "!" else " || "
            lines.append(marker + " " + sep.join(cells))
            first = False
        lines.append("|}")
        yield "\n".join(lines)


# Braces or a ref tag inside a verbatim element are its text: they hold no
# lines of the table, so later cells and rows stay apart.
@pytest.mark.parametrize("source", [
    "{|\n| <code><nowiki>{{</nowiki></code> || opens\n|-\n| <code><nowiki>}}</nowiki></code> || closes\n|}",
    "{|\n| a <nowiki>{{</nowiki> x\n| b\n| c }}\n|}",
    "{|\n| a <pre>{{</pre> x\n| b\n| c }}\n|}",
    "{|\n| a <math>{{</math> x\n| b\n| c }}\n|}",
    "{|\n| a <nowiki><ref></nowiki> x\n| b\n| c </ref>\n|}",
])
def test_wikitextparser_agrees_on_rows(source):
    from tools import need_module

    wtp = need_module("wikitextparser")
    theirs = wtp.parse(source).tables[0].data(span=True)
    table = read(source)["blocks"][0]["c"]
    rows = table[3][1] + table[4][0][3]
    assert [len(row[1]) for row in rows] == [len(row) for row in theirs]
    assert [_text(row[1][-1][4][0]["c"]) for row in rows] == [row[-1].strip() for row in theirs]


def test_wikitextparser_agrees():
    from tools import need_module

    wtp = need_module("wikitextparser")
    rnd = random.Random(42)
    for source in _sample_tables(rnd, 150):
        theirs = wtp.parse(source).tables[0].data(span=True)
        table = read(source)["blocks"][0]["c"]
        ours = _grid(table)
        caption = wtp.parse(source).tables[0].caption
        assert " ".join(_text(blk["c"]) for blk in table[1][1]) == (
            "" if caption is None else wtp.parse(caption).plain_text().strip()), source
        # A row span past the last row is cut short here, not there.
        assert len(ours) <= len(theirs), source
        for mine, other in zip(ours, theirs):
            other = [wtp.parse(t or "").plain_text(replace_templates=False).replace("''", "").strip()
                     for t in other]
            assert mine == other, source

    # Wikilink targets and texts, and the items of lists.
    for _ in range(200):
        links = []
        for _ in range(rnd.randint(1, 4)):
            target = rnd.choice(["Main Page", "Help:Contents", "a b", "X"])
            label = rnd.choice([None, "lab", "two words"])
            links.append(f"[[{target}]]" if label is None else f"[[{target}|{label}]]")
        source = " and ".join(links)
        para = read(source)["blocks"][0]["c"]
        ours = [(x["c"][2][0], inline_text(x["c"][1])) for x in para if x["t"] == "Link"]
        theirs = [(link.target.replace(" ", "_"), link.text if link.text is not None else link.target)
                  for link in wtp.parse(source).wikilinks]
        assert ours == theirs, source

        # List lines whose markers deepen by one at a time: every line is
        # one item, in the same lists.
        lines, markers = [], ""
        for _ in range(rnd.randint(1, 8)):
            depth = rnd.randint(1, len(markers) + 1)
            markers = markers[:depth - 1] + rnd.choice("*#")
            lines.append(markers + " i")
        source = "\n".join(lines)
        top = wtp.parse(source).get_lists()
        assert json.dumps(read(source)["blocks"]).count('"i"') == sum(_items(x) for x in top) == len(lines), source
        assert [x["t"] for x in read(source)["blocks"]] == [
            "BulletList" if x.pattern == "\\*" else "OrderedList" for x in top], source


def _items(lst):
    return len(lst.items) + sum(_items(s) for k in range(len(lst.items)) for s in lst.sublists(k))
