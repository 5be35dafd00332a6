"""The DOCX reader on the forms that real Word packages use (as LibreOffice
and Word write them): text boxes, bookmarks and the links to them, spaces at
the edges of links, list paragraphs without a number, level restarts, and
heading styles demoted to body text."""
import json
import re
import subprocess

import pytest

import _velorin
from mdjson import blocks
from tools import need_program
from test_docx_reader import (ABSTRACT, NOTE_SEP, R, REL, W, field, item, libreoffice_docx, note_ref, package, para, picture, read,
                              run, shape, style)

MC = 'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
VML = 'xmlns:v="urn:schemas-microsoft-com:vml"'


def body(data):
    return blocks(read(data)["blocks"])


def text_box(content, fallback=True):
    """A text box as Word and LibreOffice write it: a drawing shape in the
    choice and the same box in VML in the fallback."""
    choice = ('<mc:Choice Requires="wps"><w:drawing><wp:anchor><a:graphic><a:graphicData><wps:wsp><wps:txbx>'
              f'<w:txbxContent>{content}</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic>'
              '</wp:anchor></w:drawing></mc:Choice>')
    back = (f'<mc:Fallback><w:pict><v:rect {VML}><v:textbox><w:txbxContent>{content}</w:txbxContent>'
            '</v:textbox></v:rect></w:pict></mc:Fallback>') if fallback else ""
    return f'<w:r><mc:AlternateContent {MC}>{choice}{back}</mc:AlternateContent></w:r>'


GO = '<w:hyperlink w:anchor="bm"><w:r><w:t>go</w:t></w:r></w:hyperlink>'
BM = '<w:bookmarkStart w:id="0" w:name="bm"/>'
TABLE = '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'


@pytest.mark.parametrize("paragraphs, expected", [
    # The box's blocks follow the paragraph it is anchored in, once.
    ([para("", runs=run("Before ") + text_box(para("Boxed words") + TABLE) + run("after"))],
     '[Para "Before after", Para "Boxed words", Table(Default) head [] body [[[Plain "cell"]]] foot []]'),
    # Without a fallback the choice holds the box.
    ([para("", runs=text_box(para("Only choice"), fallback=False)), para("next")],
     '[Para "Only choice", Para "next"]'),
    # A box in a heading is not part of the heading; a box in a box keeps
    # its order.
    ([para("", "H", runs=run("Title") + text_box(para("outer") + para("", runs=text_box(para("inner")))))],
     '[Header 1{#title} "Title", Para "outer", Para "inner"]'),
    # In a list item the box stays in the item.
    ([item("a", 2, 0).replace("</w:p>", text_box(para("boxed")) + "</w:p>"), item("b", 2, 0)],
     '[OrderedList(1,Decimal,Period) [[Para "a", Para "boxed"], [Para "b"]]]'),
    # An item whose paragraph holds only the box shows the box's text as
    # its own, with no empty paragraph before it; a box in code is read once.
    ([para("", ppr='<w:numPr><w:numId w:val="2"/></w:numPr>', runs=text_box(para("boxed") + para("more"))),
      item("b", 2, 0)],
     '[OrderedList(1,Decimal,Period) [[Para "boxed", Para "more"], [Para "b"]]]'),
    # A box in code follows the code with its blocks, once, and its text
    # stays out of the code's line.
    ([para("a", "C"), para("", "C", runs=run("x ") + text_box(para("boxed"))), para("c", "C")],
     "[CodeBlock 'a\\nx ', Para \"boxed\", CodeBlock 'c']"),
    ([para("", "C", runs=run("x ") + text_box(para("c1", "C") + para("c2", "C")))],
     "[CodeBlock 'x ', CodeBlock 'c1\\nc2']"),
    ([para("", "C", runs=run("x ") + text_box(para("cap") + para("", runs=picture()) + TABLE))],
     '[CodeBlock \'x \', Para "cap", Para "<Image a cat media/image1.png>", '
     'Table(Default) head [] body [[[Plain "cell"]]] foot []]'),
    ([para("", "C", runs=run("x ") + text_box(para("o") + para("", runs=text_box(para("in")))))],
     '[CodeBlock \'x \', Para "o", Para "in"]'),
    # So in a box too, when the code holds a box of its own.
    ([para("", runs=text_box(para("k", "C") + para("", "C", runs=run("x ") + text_box(para("in")))))],
     '[CodeBlock \'k\\nx \', Para "in"]'),
    # A heading holding only a box has the box's first paragraph as its
    # words, as LibreOffice sets the box in the heading; a box that opens
    # with a table leaves no empty heading.
    ([para("", "H", runs=text_box(para("Boxed title") + para("more"))), para("after")],
     '[Header 1{#boxed-title} "Boxed title", Para "more", Para "after"]'),
    ([para("", "H", runs=text_box(TABLE)), para("after")],
     '[Table(Default) head [] body [[[Plain "cell"]]] foot [], Para "after"]'),
    # Its bookmark goes to the table's first cell, as one before a table
    # does; a break alone is no words of the heading.
    ([para("", runs='<w:hyperlink w:anchor="bm"><w:r><w:t>go</w:t></w:r></w:hyperlink>'),
      para("", "H", runs='<w:bookmarkStart w:id="0" w:name="bm"/>' + text_box(TABLE)), para("after")],
     '[Para "<Link go #bm>", Table(Default) head [] body [[[Plain "<Span >cell"]]] foot [], Para "after"]'),
    ([para("", "H", runs="<w:r><w:br/></w:r>" + text_box(para("Boxed title"))),
      para("", "H", runs="<w:r><w:br/></w:r>" + text_box(TABLE))],
     '[Header 1{#boxed-title} "Boxed title", Table(Default) head [] body [[[Plain "cell"]]] foot []]'),
    # A code or quotation paragraph holding only a box leaves no empty line
    # or paragraph: the box stands between the blocks around it.
    ([para("a", "C"), para("", "C", runs=text_box(para("boxed"))), para("b", "C")],
     "[CodeBlock 'a', Para \"boxed\", CodeBlock 'b']"),
    ([para("", "C", runs=text_box(para("boxed")))], '[Para "boxed"]'),
    ([para("a", "Q"), para("", "Q", runs=text_box(para("boxed")))], '[BlockQuote [Para "a"], Para "boxed"]'),
    # Their bookmarks go where the box's words begin, so links still reach
    # them; so do those of an item that shows only a box.
    ([para("", runs=GO), para("", ppr='<w:numPr><w:numId w:val="2"/></w:numPr>', runs=BM + text_box(para("boxed"))),
      item("b", 2, 0)],
     '[Para "<Link go #bm>", OrderedList(1,Decimal,Period) [[Para "<Span >boxed"], [Para "b"]]]'),
    ([para("", runs=GO), para("", "C", runs=BM + text_box(para("boxed"))), para("b", "C")],
     '[Para "<Link go #bm>", Para "<Span >boxed", CodeBlock \'b\']'),
    ([para("", runs=GO), para("a", "Q"), para("", "Q", runs=BM + text_box(TABLE))],
     '[Para "<Link go #bm>", BlockQuote [Para "a"], Table(Default) head [] body [[[Plain "<Span >cell"]]] foot []]'),
    # A box that opens with a heading or code takes them too: in the
    # heading's text, or as the code block's name.
    ([para("", runs=GO), para("", "Q", runs=BM + text_box(para("T", "H"))), para("next")],
     '[Para "<Link go #bm>", Header 1{#t} "<Span >T", Para "next"]'),
    ([para("", runs=GO), para("", "Q", runs=BM + text_box(para("k", "C")))], '[Para "<Link go #bm>", CodeBlock{#bm} \'k\']'),
    ([para("", runs=GO), para("", "C", runs=BM + text_box(para("T", "H")))], '[Para "<Link go #bm>", Header 1{#t} "<Span >T"]'),
    ([para("", runs=GO), para("", "H", runs=BM + text_box(para("k", "C"))), para("next")],
     '[Para "<Link go #bm>", CodeBlock{#bm} \'k\', Para "next"]'),
    # An item showing only a box that opens with a table: its first cell.
    ([para("", runs=GO), para("", ppr='<w:numPr><w:numId w:val="2"/></w:numPr>', runs=BM + text_box(TABLE)),
      item("b", 2, 0)],
     '[Para "<Link go #bm>", OrderedList(1,Decimal,Period) [[Table(Default) head [] body [[[Plain "<Span >cell"]]] foot []], '
     '[Para "b"]]]'),
])
def test_text_boxes(paragraphs, expected):
    data = package("".join(paragraphs), styles=style("H", "heading 1") + style("C", "Source Code") + style("Q", "Quote"),
                   numbering=ABSTRACT,
                   rels='<Relationship Id="rId7" Target="media/image1.png"/>',
                   files={"word/media/image1.png": b"\x89PNG\r\n\x1a\n"})
    assert body(data) == expected


def control(content):
    return f"<w:sdt><w:sdtContent>{content}</w:sdtContent></w:sdt>"


def cell_table(*cells):
    return "<w:tbl><w:tr>" + "".join(f"<w:tc>{c}</w:tc>" for c in cells) + "</w:tr></w:tbl>"


@pytest.mark.parametrize("paragraphs, expected", [
    # A bookmark at the end of a content control or custom XML marks the
    # paragraph after it, as one between paragraphs does.
    ([control(BM), para("after")], '[Para "<Span >after"]'),
    ([f'<w:customXml w:element="x">{BM}</w:customXml>', para("after")], '[Para "<Span >after"]'),
    ([control(para("in") + BM), para("after")], '[Para "in", Para "<Span >after"]'),
    ([BM, control(""), para("after")], '[Para "<Span >after"]'),
    # With no paragraph after it, it ends the last paragraph or heading of
    # its body or cell; after a table, a paragraph of its own.
    ([para("a"), BM], '[Para "a<Span >"]'),
    ([para("T", "H"), control(BM)], '[Header 1{#t} "T<Span >"]'),
    ([item("a", 2, 0), BM], '[OrderedList(1,Decimal,Period) [[Para "a<Span >"]]]'),
    ([cell_table(para("c1") + BM, para("c2"))], '[Table(Default,Default) head [] body [[[Plain "c1<Span >"], [Plain "c2"]]] foot []]'),
    ([cell_table(para("c1")), BM], '[Table(Default) head [] body [[[Plain "c1"]]] foot [], Para "<Span >"]'),
])
def test_bookmarks_left_at_a_container_end(paragraphs, expected):
    data = package(para("", runs=GO) + "".join(paragraphs), styles=style("H", "heading 1"), numbering=ABSTRACT)
    assert body(data) == '[Para "<Link go #bm>", ' + expected[1:]


def verbatim(content):
    return f'<w:r><w:rPr><w:rStyle w:val="V"/></w:rPr>{content}</w:r>'


@pytest.mark.parametrize("runs, expected", [
    # Alternate content in a verbatim run shows one alternative, as elsewhere.
    (run("see ") + verbatim(f'<w:t>a</w:t><mc:AlternateContent {MC}><mc:Choice Requires="w14"><w:t>new</w:t></mc:Choice>'
                            '<mc:Fallback><w:t>old</w:t></mc:Fallback></mc:AlternateContent>'), '[Para "see <Code aold>"]'),
    # A box or a picture in one is kept where it is elsewhere, the code
    # before it first; a page's rendering mark parts nothing.
    (verbatim("<w:t>code</w:t>") + text_box(para("boxed")).replace("<w:r>", '<w:r><w:rPr><w:rStyle w:val="V"/></w:rPr>', 1),
     '[Para "<Code code>", Para "boxed"]'),
    # A field that never ends keeps the rest of the paragraph, in the same
    # code; so does a field that is no link, its result read in place.
    (verbatim('<w:t>a</w:t><w:fldChar w:fldCharType="begin"/><w:t xml:space="preserve"> tail</w:t>'),
     '[Para "<Code a tail>"]'),
    (verbatim('<w:t>a</w:t><w:fldChar w:fldCharType="begin"/><w:instrText>PAGE</w:instrText>'
              '<w:fldChar w:fldCharType="separate"/><w:t>1</w:t>'), '[Para "<Code a1>"]'),
    (verbatim('<w:t>p.</w:t><w:fldChar w:fldCharType="begin"/><w:instrText>PAGE</w:instrText>'
              '<w:fldChar w:fldCharType="separate"/><w:t>1</w:t><w:fldChar w:fldCharType="end"/><w:t>!</w:t>'),
     '[Para "<Code p.1!>"]'),
    # A link field among the code still parts it.
    (verbatim('<w:t>a</w:t><w:fldChar w:fldCharType="begin"/><w:instrText>HYPERLINK "u"</w:instrText>'
              '<w:fldChar w:fldCharType="separate"/><w:t>b</w:t><w:fldChar w:fldCharType="end"/><w:t>c</w:t>'),
     '[Para "<Code a><Link <Code b> u><Code c>"]'),
    (verbatim("<w:t>x</w:t><w:lastRenderedPageBreak/><w:t>y</w:t>" + picture().removeprefix("<w:r>").removesuffix("</w:r>")
              + '<w:sym w:font="Symbol" w:char="F0E0"/>'),
     '[Para "<Code xy><Image a cat media/image1.png><Code \uf0e0>"]'),
])
def test_verbatim_runs(runs, expected):
    data = package(para("", runs=runs), styles=style("V", "Verbatim Char"),
                   rels='<Relationship Id="rId7" Target="media/image1.png"/>',
                   files={"word/media/image1.png": b"\x89PNG\r\n\x1a\n"})
    assert body(data) == expected


def sdt(content):
    return f"<w:sdt><w:sdtPr/><w:sdtContent>{content}</w:sdtContent></w:sdt>"


def cell(text):
    return f"<w:tc>{para(text)}</w:tc>"


@pytest.mark.parametrize("xml, expected", [
    # Repeating sections wrap rows and cells in content controls.
    (f'<w:tbl><w:tblGrid><w:gridCol w:w="4680"/><w:gridCol w:w="4680"/></w:tblGrid>'
     f'{sdt("<w:tr>" + cell("a") + sdt(cell("b")) + "</w:tr>")}'
     f'<w:customXml w:element="r"><w:tr>{cell("c")}{cell("d")}</w:tr></w:customXml></w:tbl>',
     '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "b"]], [[Plain "c"], [Plain "d"]]] foot []]'),
    # Custom XML around paragraphs and runs, bidirectional embeddings.
    ('<w:customXml w:element="x">' + para("", runs='<w:customXml w:element="y">' + run("tagged") + "</w:customXml>"
                                          + '<w:dir w:val="rtl">' + run(" right") + "</w:dir>"
                                          + '<w:bdo w:val="ltr">' + run(" over") + "</w:bdo>") + "</w:customXml>",
     '[Para "tagged right over"]'),
    # Ruby: the base reads in line, the guide text above it does not.
    (para("", runs='<w:r><w:ruby><w:rubyPr/><w:rt><w:r><w:t>kan</w:t></w:r></w:rt>'
                   '<w:rubyBase><w:r><w:t>漢</w:t></w:r></w:rubyBase></w:ruby></w:r>'), '[Para "漢"]'),
    # Alternative content around runs and around paragraphs.
    (para("", runs=f'<mc:AlternateContent {MC}><mc:Choice Requires="w14">{run("new")}</mc:Choice>'
                   f'<mc:Fallback>{run("old")}</mc:Fallback></mc:AlternateContent>')
     + f'<mc:AlternateContent {MC}><mc:Choice Requires="w15">{para("choice")}</mc:Choice></mc:AlternateContent>',
     '[Para "old", Para "choice"]'),
    # Page and column breaks and positional tabs part words.
    (para("", runs='<w:r><w:t>a</w:t><w:br w:type="page"/><w:t>b</w:t><w:br w:type="column"/><w:t>c</w:t>'
                   '<w:ptab w:relativeTo="margin" w:alignment="right" w:leader="none"/><w:t>d</w:t></w:r>'),
     '[Para "a b c d"]'),
])
def test_wrapped_content_is_kept(xml, expected):
    assert body(package(xml)) == expected


BEGIN, END = ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>', '<w:r><w:fldChar w:fldCharType="end"/></w:r>')


@pytest.mark.parametrize("runs, expected", [
    # Template placeholders: the prompt of a field without a result shows.
    (run("Name: ") + field(" MACROBUTTON NoMacro [Your name] ", "", separate=False) + run(" end"),
     '[Para "Name: [Your name] end"]'),
    ('<w:fldSimple w:instr=" MACROBUTTON DoFieldClick [Date]"/>', '[Para "[Date]"]'),
    # The prompt shows in the formatting of the field's closing run, not in
    # that of its opening or instruction runs.
    (run("Subject: ", "<w:b/>") + field(" MACROBUTTON None Subject ", "", separate=False).replace(
        '<w:r><w:fldChar w:fldCharType="end"/>', '<w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType="end"/>'),
     '[Para "<Strong Subject: Subject>"]'),
    (run("Subject: ") + field(" MACROBUTTON None Subject ", "", separate=False).replace(
        '<w:r><w:fldChar w:fldCharType="begin"/>', '<w:r><w:rPr><w:b/></w:rPr><w:fldChar w:fldCharType="begin"/>')
     .replace("<w:r><w:instrText", "<w:r><w:rPr><w:i/></w:rPr><w:instrText"), '[Para "Subject: Subject"]'),
    # A stored result wins; other fields without one show nothing.
    (field(" MACROBUTTON NoMacro prompt ", "result"), '[Para "result"]'),
    (run("x") + field(' QUOTE "quoted" ', "", separate=False), '[Para "x"]'),
    # A field that never ends, or never gets a result, keeps the rest of
    # the paragraph as text.
    (run("a") + '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>' + run(" tail"),
     '[Para "a tail"]'),
    # What such a field held stands before the results of fields nested in
    # it, as it came.
    (BEGIN + run("A ") + field(" PAGE ", "R"), '[Para "A R"]'),
    (run("a ") + BEGIN + run("A ") + field(" PAGE ", "R") + run(" B"), '[Para "a A R B"]'),
    (run("a ") + BEGIN + run("A ") + field(" PAGE ", "R").removesuffix(END) + run(" B"), '[Para "a A R B"]'),
    (run("x ") + BEGIN + run("A") + field(' HYPERLINK "u.html" ', "L") + run(" B"), '[Para "x A<Link L u.html> B"]'),
    # One space where the words before a field and the field's own text
    # both bring one.
    (run("a ") + BEGIN + run(" A ") + field(" PAGE ", "R") + run(" b"), '[Para "a A R b"]'),
    (run("a ") + field(" PAGE ", " R") + run(" b"), '[Para "a R b"]'),
])
def test_field_prompts(runs, expected):
    assert body(package(para("", runs=runs))) == expected


def test_row_that_skips_grid_columns():
    # An empty cell across the skipped columns keeps the row's cells under
    # their columns; it sets no column's alignment.
    data = package('<w:tbl><w:tblGrid><w:gridCol w:w="10"/><w:gridCol w:w="10"/><w:gridCol w:w="10"/></w:tblGrid>'
                   f'<w:tr><w:trPr><w:gridBefore w:val="2"/></w:trPr>{cell("z")}</w:tr>'
                   f'<w:tr>{cell("a")}{cell("b")}{cell("c")}</w:tr></w:tbl>'.replace(
                       "<w:tc><w:p><w:pPr>", '<w:tc><w:p><w:pPr><w:jc w:val="right"/>'))
    _, aligns, _, rows = shape(data)
    assert rows == [[("[]", 1, 2), '[Plain "z"]'], ['[Plain "a"]', '[Plain "b"]', '[Plain "c"]']]
    assert aligns == "RRR"


def test_embedded_object_shows_its_picture():
    # An embedded object (an old formula, a sheet) shows its preview picture.
    obj = ('<w:r><w:object><v:shape xmlns:v="urn:schemas-microsoft-com:vml"><v:imagedata r:id="rId7"/></v:shape>'
           '<o:OLEObject xmlns:o="urn:schemas-microsoft-com:office:office" r:id="rId8"/></w:object></w:r>')
    rels = '<Relationship Id="rId7" Target="media/image1.wmf"/><Relationship Id="rId8" Target="embeddings/e.bin"/>'
    data = package(para("", runs=run("see ") + obj), rels=rels, files={"word/media/image1.wmf": b"wmf"})
    assert body(data) == '[Para "see <Image  media/image1.wmf>"]'


def anchors_and_links(doc):
    ids, targets = set(), []

    def walk(x):
        if isinstance(x, dict):
            c = x.get("c")
            if x.get("t") == "Span":
                ids.add(c[0][0])
            elif x.get("t") == "Header":
                ids.add(c[1][0])
            elif x.get("t") == "Link":
                targets.append(c[2][0])
            walk(c)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(doc["blocks"])
    return ids, targets


def test_bookmarks_are_link_targets():
    toc = ('<w:hyperlink w:anchor="_Toc1"><w:r><w:t>Intro</w:t></w:r></w:hyperlink>'
           + field(' HYPERLINK \\l "_Ref9" ', "see below") + field(' REF _Ref9 \\h ', "that"))
    doc = read(package(
        para("", runs=toc)
        + para("", "H", runs='<w:bookmarkStart w:id="0" w:name="_Toc1"/>' + run("Intro") + '<w:bookmarkEnd w:id="0"/>')
        # A bookmark between paragraphs marks the next one; bookmarks that
        # nothing links to leave nothing.
        + '<w:bookmarkStart w:id="1" w:name="_Ref9"/>'
        + para("", runs='<w:bookmarkStart w:id="2" w:name="_GoBack"/><w:bookmarkStart w:id="3" w:name="spare"/>'
               + run("Body"))
        # "intro" is the heading's slug and a linked bookmark's name: each
        # gets an identifier of its own.
        + para("", runs='<w:bookmarkStart w:id="4" w:name="intro"/>'
               + '<w:hyperlink w:anchor="intro"><w:r><w:t>here</w:t></w:r></w:hyperlink>'),
        styles=style("H", "heading 1")))
    ids, targets = anchors_and_links(doc)
    assert targets == ["#_Toc1", "#_Ref9", "#_Ref9", "#intro-1"]
    assert ids == {"intro", "_Toc1", "_Ref9", "intro-1"}
    assert blocks(doc["blocks"][1:]) == ('[Header 1{#intro} "<Span >Intro", Para "<Span >Body", '
                                         'Para "<Span ><Link here #intro-1>"]')
    assert "_GoBack" not in json.dumps(doc) and "spare" not in json.dumps(doc)


def test_bookmark_in_a_note_referenced_twice_is_placed_once():
    ref = '<w:r><w:footnoteReference w:id="1"/></w:r>'
    note = ('<w:footnote w:id="1"><w:p><w:bookmarkStart w:id="0" w:name="_Ref1"/><w:r><w:t>n</w:t></w:r></w:p>'
            '</w:footnote>')
    doc = read(package(para("", runs=ref + ref + field(" REF _Ref1 \\h ", "see")), footnotes=note))
    assert json.dumps(doc).count('"_Ref1", [], []') == 1


def test_link_anchors_without_a_bookmark():
    # A name the package lacks stays as written; with an address the
    # anchor is a place in that document.
    rels = ('<Relationship Id="rId9" Target="https://example.org/page" TargetMode="External"/>'
            '<Relationship Id="rId8" Target="https://example.org/other" TargetMode="External"/>')
    doc = read(package(para("", runs='<w:hyperlink w:anchor="nowhere"><w:r><w:t>x</w:t></w:r></w:hyperlink>'
                            '<w:hyperlink r:id="rId9" w:anchor="sec"><w:r><w:t>y</w:t></w:r></w:hyperlink>'
                            '<w:hyperlink r:id="rId8"><w:r><w:t>z</w:t></w:r></w:hyperlink>'), rels=rels))
    assert anchors_and_links(doc) == (set(), ["#nowhere", "https://example.org/page#sec", "https://example.org/other"])


@pytest.mark.parametrize("runs, expected", [
    ('<w:r><w:t>void</w:t></w:r><w:hyperlink w:anchor="a"><w:r><w:t xml:space="preserve"> ¶</w:t></w:r></w:hyperlink>',
     '[Para "void <Link ¶ #a>"]'),
    ('<w:hyperlink w:anchor="a"><w:r><w:t xml:space="preserve">see </w:t></w:r></w:hyperlink><w:r><w:t>more</w:t></w:r>',
     '[Para "<Link see #a> more"]'),
    ('<w:r><w:t>a</w:t></w:r><w:hyperlink w:anchor="a"><w:r><w:t xml:space="preserve"> </w:t></w:r></w:hyperlink>'
     '<w:r><w:t>b</w:t></w:r>', '[Para "a b"]'),
])
def test_spaces_at_the_edges_of_links(runs, expected):
    assert body(package(para("", runs=runs))) == expected


BULLET_TOP = ('<w:abstractNum w:abstractNumId="7">'
              '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/></w:lvl>'
              '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%2."/></w:lvl>'
              '</w:abstractNum><w:num w:numId="7"><w:abstractNumId w:val="7"/></w:num>'
              '<w:abstractNum w:abstractNumId="8"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl></w:abstractNum>'
              '<w:num w:numId="8"><w:abstractNumId w:val="8"/></w:num>'
              '<w:num w:numId="9"><w:abstractNumId w:val="1"/></w:num>'
              '<w:num w:numId="10"><w:abstractNumId w:val="7"/><w:lvlOverride w:ilvl="1"/></w:num>')


@pytest.mark.parametrize("paragraphs, expected", [
    # Numbering 0 in a list: a further paragraph of the item open at its
    # level, after the item's nested list when it is shallower.
    ([item("a", 2, 0), item("more a", 0, 0), item("b", 2, 0), item("c", 2, 1), item("more c", 0, 1),
      item("more b", 0, 0), item("d", 2, 0)],
     '[OrderedList(1,Decimal,Period) [[Para "a", Para "more a"], [Para "b", '
     'OrderedList(1,LowerRoman,TwoParens) [[Para "c", Para "more c"]], Para "more b"], [Para "d"]]]'),
    # Shallower than every open item: it ends the list, whose numbers go on.
    ([item("a", 2, 1), item("out", 0, 0), item("b", 2, 1)],
     '[OrderedList(1,LowerRoman,TwoParens) [[Para "a"]], Para "out", OrderedList(2,LowerRoman,TwoParens) [[Para "b"]]]'),
    # An empty one leaves the list going on, but closes deeper lists.
    ([item("a", 2, 0), item("", 0, 0), item("b", 2, 0), item("c", 2, 1), item("", 0, 0), item("d", 2, 1)],
     '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b", OrderedList(1,LowerRoman,TwoParens) [[Para "c"]], '
     'OrderedList(2,LowerRoman,TwoParens) [[Para "d"]]]]]'),
    # A bullet item restarts the numbered level below it.
    ([item("a", 7, 0), item("x", 7, 1), item("y", 7, 1), item("b", 7, 0), item("z", 7, 1)],
     '[BulletList [[Para "a", OrderedList(1,Decimal,Period) [[Para "x"], [Para "y"]]], '
     '[Para "b", OrderedList(1,Decimal,Period) [[Para "z"]]]]]'),
    # Instances of one definition count on from one another, one that
    # restarts another level too; neighbouring items of them make one list
    # when they look alike: bullets, or numbers that count on.
    ([item("a", 2, 0), para("mid"), item("b", 9, 0), item("c", 3, 0), item("d", 2, 0)],
     '[OrderedList(1,Decimal,Period) [[Para "a"]], Para "mid", OrderedList(2,Decimal,Period) [[Para "b"], [Para "c"], '
     '[Para "d"]]]'),
    ([item("x", 7, 0), item("y", 10, 0), item("a", 2, 0), item("b", 9, 0), item("c", 3, 0)],
     '[BulletList [[Para "x"], [Para "y"]], OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"], [Para "c"]]]'),
    # A level without a start counts from 0.
    ([item("zero", 8, 0), item("one", 8, 0)], '[OrderedList(0,Decimal,Period) [[Para "zero"], [Para "one"]]]'),
])
def test_list_paragraphs_without_numbers_and_restarts(paragraphs, expected):
    assert body(package("".join(paragraphs), numbering=ABSTRACT + BULLET_TOP)) == expected


def test_override_levels_and_unlabelled_levels():
    # An override that writes its level out replaces the definition's; a
    # level with no label ("none") numbers nothing that shows.
    numbering = (ABSTRACT + '<w:num w:numId="5"><w:abstractNumId w:val="1"/><w:lvlOverride w:ilvl="1">'
                 '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="bullet"/></w:lvl></w:lvlOverride></w:num>'
                 '<w:abstractNum w:abstractNumId="6"><w:lvl w:ilvl="0"><w:numFmt w:val="none"/></w:lvl></w:abstractNum>'
                 '<w:num w:numId="6"><w:abstractNumId w:val="6"/></w:num>')
    data = package(item("a", 5, 0) + item("b", 5, 1) + item("also a", 6, 0) + para("p") + item("alone", 6, 0),
                   numbering=numbering)
    assert body(data) == ('[OrderedList(1,Decimal,Period) [[Para "a", BulletList [[Para "b"]], Para "also a"]], '
                          'Para "p", Para "alone"]')


def test_headings_by_outline_level():
    # A style of any name with an outline level is a heading; a bookmark
    # named as the heading's slug names the heading itself.
    styles = style("Mine", "Chapter Head", extra='<w:pPr><w:outlineLvl w:val="1"/></w:pPr>')
    data = package(para("", runs='<w:hyperlink w:anchor="scope"><w:r><w:t>to scope</w:t></w:r></w:hyperlink>')
                   + para("", "Mine", runs='<w:bookmarkStart w:id="0" w:name="scope"/>' + run("Scope"))
                   + para("Direct", ppr='<w:outlineLvl w:val="0"/>'), styles)
    assert body(data) == '[Para "<Link to scope #scope>", Header 2{#scope .Chapter-Head} "Scope", Header 1{#direct} "Direct"]'


SHARED = ''.join(f'<w:abstractNum w:abstractNumId="{a}"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>'
                 f'<w:lvlText w:val="%1."/></w:lvl><w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/>'
                 '<w:lvlText w:val="%2."/></w:lvl></w:abstractNum>' for a in (1, 2))


def restart(level, start):
    return f'<w:lvlOverride w:ilvl="{level}"><w:startOverride w:val="{start}"/></w:lvlOverride>'


# Instances 1 and 2 share definition 1; 3 has its own. Items "n.l.text"
# (instance, level), "p" a paragraph between; the labels LibreOffice shows.
SHARED_NUMBERING = [
    ("", "1.0.a 1.0.b p 2.0.c 2.0.d", "1. 2. 3. 4."),
    (restart(0, 1), "1.0.a 1.0.b 2.0.c 1.0.d", "1. 2. 1. 2."),
    (restart(0, 5), "2.0.a 1.0.b", "5. 6."),
    (restart(0, 5), "1.0.a 1.0.b 2.0.c 2.0.d 1.0.e", "1. 2. 5. 6. 7."),
    (restart(0, 1), "1.0.a 2.0.b 1.0.c 2.0.d", "1. 1. 2. 3."),
    ("", "1.0.a 1.1.b 2.1.c 2.0.d 2.1.e", "1. a. b. 2. a."),
    ("", "1.0.a 3.0.b 1.0.c 2.0.d", "1. 1. 2. 3."),
    (restart(1, 3), "1.0.a 1.0.b 2.0.c 2.0.d", "1. 2. 3. 4."),
    (restart(1, 3), "1.0.a 2.0.b 2.1.c 2.1.d", "1. 2. c. d."),
    (restart(1, 5), "1.0.a 1.1.b 2.1.c 2.0.d 2.1.e 1.0.f 1.1.g", "1. a. e. 2. a. 3. a."),
    # An instance restarts once, at its first item on an overridden level;
    # its other overrides then go unused.
    (restart(0, 5) + restart(1, 3), "1.0.a 2.0.b 2.1.c", "1. 5. a."),
    (restart(0, 5) + restart(1, 3), "1.0.a 1.1.b 2.1.c 2.0.d", "1. a. c. 2."),
    ("".join(restart(k, 1) for k in range(9)), "1.0.a 1.0.b 1.1.c 2.1.d 2.0.e 2.1.f", "1. 2. a. a. 3. a."),
    # An instance defined twice keeps its first definition.
    (restart(0, 5) + '</w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/>', "1.0.a 2.0.b 2.0.c", "1. 5. 6."),
    ('</w:num><w:num w:numId="2"><w:abstractNumId w:val="1"/>' + restart(0, 5), "1.0.a 2.0.b 2.0.c", "1. 2. 3."),
    # A negative start restarts at 1.
    (restart(0, -3), "1.0.a 2.0.b 2.0.c", "1. 1. 2."),
    # Starts whose low 16 bits are all ones are no restart at all.
    *[(restart(0, v), "1.0.a 2.0.b 2.0.c", "1. 2. 3.") for v in (65535, 131071, 2147483647, -1, -65537)],
    *[(restart(0, v), "1.0.a 2.0.b 2.0.c", "1. 1. 2.") for v in (65534, 32768)],
]


def shared_items(items):
    return "".join(para("p") if x == "p" else item(x[4:], int(x[0]), int(x[2])) for x in items.split())


def shared_package(override, items, notes=""):
    numbering = (SHARED + '<w:num w:numId="1"><w:abstractNumId w:val="1"/></w:num>'
                 f'<w:num w:numId="2"><w:abstractNumId w:val="1"/>{override}</w:num>'
                 '<w:num w:numId="3"><w:abstractNumId w:val="2"/></w:num>')
    return numbered_package(items, numbering, notes=notes)


def numbered_package(items, numbering, styles="", notes="", endnotes=""):
    """A package whose parts LibreOffice finds by their types: the body
    (XML, or items as "instance.level.text" words), numbering, styles and
    notes."""
    body = items if items.startswith("<") else shared_items(items)
    kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    ct = "application/vnd.openxmlformats-officedocument.wordprocessingml."
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             + "".join(f'<Override PartName="/word/{part}.xml" ContentType="{ct}{name}+xml"/>' for part, name in
                       [("document", "document.main"), ("footnotes", "footnotes"), ("endnotes", "endnotes"),
                        ("styles", "styles")]) + '</Types>')
    root = f'<Relationships {REL}><Relationship Id="r1" Type="{kind}officeDocument" Target="word/document.xml"/></Relationships>'
    rels = f'<Relationship Id="r1" Type="{kind}numbering" Target="numbering.xml"/>'
    files = {"[Content_Types].xml": types, "_rels/.rels": root}
    if notes:
        rels += f'<Relationship Id="r2" Type="{kind}footnotes" Target="footnotes.xml"/>'
        notes = NOTE_SEP + notes
    if endnotes:
        rels += f'<Relationship Id="r3" Type="{kind}endnotes" Target="endnotes.xml"/>'
        files["word/endnotes.xml"] = (f'<w:endnotes {W}><w:endnote w:type="separator" w:id="-1"><w:p><w:r><w:t>sep'
                                      f'</w:t></w:r></w:p></w:endnote>{endnotes}</w:endnotes>')
    if styles:
        rels += f'<Relationship Id="r4" Type="{kind}styles" Target="styles.xml"/>'
    return package(body, styles=styles, numbering=numbering, rels=rels, footnotes=notes, files=files)


def labels(text):
    """The labels of the list items of a plain text, in order."""
    return " ".join(re.findall(r"^\s*(\S+)\s+[a-g]$", text, re.M))


@pytest.mark.parametrize("override, items, shown", SHARED_NUMBERING)
def test_instances_of_one_definition_count_on(override, items, shown):
    # A start override restarts its level once, at the instance's first item
    # there; every other item counts on from the definition's last number.
    assert labels(_velorin.convert("docx", "plain", shared_package(override, items))) == shown


def test_shared_numbering_as_libreoffice_shows_it(tmp_path):
    soffice = need_program("soffice")
    names = []
    for k, (override, items, _) in enumerate(SHARED_NUMBERING):
        (tmp_path / f"n{k}.docx").write_bytes(shared_package(override, items))
        names.append(str(tmp_path / f"n{k}.docx"))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "txt:Text (encoded):UTF8", "--outdir", str(tmp_path), *names],
                   check=True, capture_output=True, timeout=300)
    shown = [labels((tmp_path / f"n{k}.txt").read_text("utf-8-sig")) for k in range(len(SHARED_NUMBERING))]
    assert shown == [x[2] for x in SHARED_NUMBERING]


def note(i, items):
    return f'<w:footnote w:id="{i}">{para(f"lead{i}")}{shared_items(items)}</w:footnote>'


def vml_box(items):
    return (f'<w:r><w:pict><v:rect {VML} style="width:200pt;height:80pt"><v:textbox><w:txbxContent>'
            f'{shared_items(items)}</w:txbxContent></v:textbox></v:rect></w:pict></w:r>')


def with_refs(refs):
    return para("", runs="".join(note_ref(i) for i in refs))


# Notes and text boxes number their lists apart from the body: notes count
# on from note to note, each instance alone and without start overrides;
# boxes count on from box to box, and a box can spend an instance's start
# override. Labels of the items in document order, notes last.
APART = [
    (restart(0, 5), shared_items("1.0.a") + with_refs([1]) + shared_items("1.0.b 1.0.c"),
     note(1, "2.0.f1 2.0.f2"), "1. 2. 3. 1. 2."),
    (restart(0, 5), shared_items("1.0.a") + with_refs([1, 2]) + shared_items("1.0.b 1.0.c"),
     note(1, "2.0.f1 2.0.f2") + note(2, "2.0.g1 1.0.g2"), "1. 2. 3. 1. 2. 3. 1."),
    (restart(0, 5), shared_items("1.0.a") + with_refs([1]) + shared_items("2.0.b 1.0.c"),
     note(1, "2.0.f1 2.0.f2"), "1. 5. 6. 1. 2."),
    ("", shared_items("1.0.a") + with_refs([1, 2]) + shared_items("1.0.b"),
     note(1, "1.0.f1 1.0.f2") + note(2, "1.0.g1 1.0.g2"), "1. 2. 1. 2. 3. 4."),
    (restart(0, 5), shared_items("1.0.a") + para("", runs=vml_box("2.0.x1 2.0.x2")) + shared_items("2.0.b 1.0.c"),
     "", "1. 5. 6. 2. 3."),
    ("", shared_items("1.0.a") + para("", runs=vml_box("1.0.x1 1.0.x2")) + para("", runs=vml_box("1.0.y1"))
     + shared_items("1.0.b"), "", "1. 1. 2. 3. 2."),
]


def item_labels(text):
    return " ".join(re.findall(r"^\s*(\S+)\s+[a-z]\d?$", text, re.M))


@pytest.mark.parametrize("override, body_xml, notes, shown", APART)
def test_notes_and_boxes_number_apart(override, body_xml, notes, shown):
    data = shared_package(override, body_xml, notes)
    assert item_labels(_velorin.convert("docx", "plain", data)) == shown


def test_numbering_apart_in_drawing_boxes_and_twice_referred_notes():
    # A box drawn as a shape counts as a VML one does; a note referred to
    # twice shows its numbers twice, counting once.
    box = text_box(shared_items("2.0.x1"))
    data = shared_package(restart(0, 5), shared_items("1.0.a") + para("", runs=box) + shared_items("2.0.b 1.0.c"))
    assert item_labels(_velorin.convert("docx", "plain", data)) == "1. 5. 2. 3."
    data = shared_package("", shared_items("1.0.a") + with_refs([1, 1, 2]), note(1, "1.0.f") + note(2, "1.0.g"))
    assert item_labels(_velorin.convert("docx", "plain", data)) == "1. 1. 1. 2."


def test_numbering_apart_as_libreoffice_shows_it(tmp_path):
    # Notes and boxes show in the page, not in the text export.
    soffice, pdftotext = need_program("soffice"), need_program("pdftotext")
    names = []
    for k, (override, body_xml, notes, _) in enumerate(APART):
        (tmp_path / f"a{k}.docx").write_bytes(shared_package(override, body_xml, notes))
        names.append(str(tmp_path / f"a{k}.docx"))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "pdf", "--outdir", str(tmp_path), *names], check=True, capture_output=True, timeout=300)
    shown = []
    for k in range(len(APART)):
        text = subprocess.run([pdftotext, "-raw", str(tmp_path / f"a{k}.pdf"), "-"], check=True,
                              capture_output=True, text=True).stdout
        shown.append(item_labels(text))
    assert shown == [x[3] for x in APART]


def lvl(i, fmt="decimal", start=1):
    return (f'<w:lvl w:ilvl="{i}"><w:start w:val="{start}"/><w:numFmt w:val="{fmt}"/>'
            f'<w:lvlText w:val="%{i + 1}."/></w:lvl>')


def definition(aid, inner):
    return f'<w:abstractNum w:abstractNumId="{aid}">{inner}</w:abstractNum>'


def instance(nid, aid=None, extra=""):
    ref = f'<w:abstractNumId w:val="{aid}"/>' if aid is not None else ""
    return f'<w:num w:numId="{nid}">{ref}{extra}</w:num>'


TWO_LEVELS = definition(1, lvl(0) + lvl(1, "lowerLetter")) + instance(1, 1) + instance(2, 1)
# A list style as Word writes it: the style names instance 6 of definition
# 10, which holds the levels; definition 11 only links to the style.
LIST_STYLE = style("MyList", "My List", extra='<w:pPr><w:numPr><w:numId w:val="6"/></w:numPr></w:pPr>')
LINKED = (definition(10, '<w:styleLink w:val="MyList"/>' + lvl(0, "upperRoman", 3) + lvl(1, "lowerRoman"))
          + definition(11, '<w:numStyleLink w:val="MyList"/>') + instance(5, 11) + instance(6, 10))
IN_CIRCLE = definition(11, '<w:numStyleLink w:val="MyList"/>') + instance(6, 11)
# The same link without a definition that names the style as its own.
UNLINKED = (definition(10, lvl(0, "upperRoman")) + definition(11, '<w:numStyleLink w:val="MyList"/>')
            + instance(5, 11) + instance(6, 10))


def big_start(value, override):
    if override:
        return definition(1, lvl(0)) + instance(1, 1, restart(0, value))
    return definition(1, lvl(0, "decimal", value)) + instance(1, 1)


def end_ref(i):
    return f'<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:endnoteReference w:id="{i}"/></w:r>'


def any_note(tag, i, items):
    return f'<w:{tag} w:id="{i}">{para(f"lead{i}")}{shared_items(items)}</w:{tag}>'


def sized_box(content, height):
    return (f'<w:r><w:pict><v:rect {VML} style="width:{height + 100}pt;height:{height}pt"><v:textbox><w:txbxContent>'
            f'{content}</w:txbxContent></v:textbox></v:rect></w:pict></w:r>')


BOX_IN_CELL = f'<w:tbl><w:tr><w:tc>{para("", runs=sized_box(shared_items("1.0.y1"), 40))}</w:tc></w:tr></w:tbl>'
BOX_IN_ITEM = ('<w:p><w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>'
               + run("w") + sized_box(shared_items("1.0.y1"), 40) + '</w:p>')


def at_level(text, level, num=1):
    """A list item whose level is written as given."""
    return para(text, ppr=f'<w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="{num}"/></w:numPr>')


def levels_at(*pairs):
    return "".join(at_level(t, v) for t, v in pairs)


NEGATIVE_LEVEL = ('<w:lvl w:ilvl="-1"><w:start w:val="20"/><w:numFmt w:val="upperRoman"/>'
                  '<w:lvlText w:val="%1."/></w:lvl>')
LEVEL_NINE = ('<w:lvlOverride w:ilvl="9"><w:lvl w:ilvl="9"><w:start w:val="3"/><w:numFmt w:val="upperLetter"/>'
              '<w:lvlText w:val="%1."/></w:lvl></w:lvlOverride>')


def tenth(fmt, text=""):
    return f'<w:lvl w:ilvl="9"><w:start w:val="3"/><w:numFmt w:val="{fmt}"/><w:lvlText w:val="{text}"/></w:lvl>'


# A definition with a tenth level in bullets, and an instance whose override
# writes that level out without labels.
TENTH_UNLABELLED = (definition(1, lvl(0) + lvl(1, "lowerLetter") + tenth("bullet", "o"))
                    + instance(1, 1, f'<w:lvlOverride w:ilvl="9">{tenth("none")}</w:lvlOverride>'))


def numbered_style(sid, level):
    return style(sid, sid, extra=f'<w:pPr><w:numPr><w:ilvl w:val="{level}"/><w:numId w:val="1"/></w:numPr></w:pPr>')


def styled(text, sid, numpr=""):
    return para(text, sid, f"<w:numPr>{numpr}</w:numPr>" if numpr else "")


# Numbering forms of real packages: (numbering, styles, body, footnotes,
# endnotes, the label of each item as LibreOffice shows it, by item text).
LEFTOVERS = [
    # A definition linked to a list style takes the levels and the counts of
    # the style's own definition, even where it writes levels of its own.
    (LINKED, LIST_STYLE, "5.0.a 5.0.b 5.1.c 5.0.d", "", "", "a:III. b:IV. c:i. d:V."),
    (LINKED, LIST_STYLE, "6.0.a 6.0.b p 5.0.c 5.0.d", "", "", "a:III. b:IV. c:V. d:VI."),
    (LINKED.replace("<w:numStyleLink w:val=\"MyList\"/>", "<w:numStyleLink w:val=\"MyList\"/>" + lvl(0, "decimal", 7)),
     LIST_STYLE, "5.0.a 5.0.b", "", "", "a:III. b:IV."),
    # Links in a circle end; the definition without levels numbers in decimals.
    (IN_CIRCLE, LIST_STYLE, "6.0.a 6.0.b", "", "", "a:1. b:2."),
    # A link that no definition answers keeps the definition's own levels,
    # counting alone, even where the style's own instance has a definition.
    (UNLINKED, LIST_STYLE, "6.0.a 5.0.b 5.0.c", "", "", "a:I. b:1. c:2."),
    # An instance whose definition is missing counts alone, in decimals, at
    # every level; an instance defined twice keeps its broken first definition.
    (TWO_LEVELS + instance(7, 99), "", "1.0.a 7.0.b 7.0.c 1.0.d", "", "", "a:1. b:1. c:2. d:2."),
    (TWO_LEVELS + instance(7, 99), "", "7.0.a 7.1.b 7.1.c 7.0.d", "", "", "a:1. b:1. c:2. d:2."),
    (TWO_LEVELS + instance(7, 99) + instance(8, 99), "", "7.0.a 7.0.b p 8.0.c 8.0.d", "", "", "a:1. b:2. c:1. d:2."),
    (TWO_LEVELS.replace(instance(2, 1), instance(2, 99) + instance(2, 1, restart(0, 5))), "", "1.0.a 2.0.b 2.0.c",
     "", "", "a:1. b:1. c:2."),
    (TWO_LEVELS.replace(instance(2, 1), instance(2) + instance(2, 1)), "", "2.0.a 2.0.b", "", "", "a:1. b:2."),
    # An instance without its definition takes its start overrides.
    (TWO_LEVELS + instance(7, 99, restart(0, 5)), "", "7.0.a 7.0.b", "", "", "a:5. b:6."),
    (TWO_LEVELS + instance(7, 99, restart(1, 5)), "", "7.0.a 7.1.b 7.1.c", "", "", "a:1. b:5. c:6."),
    # An instance without its definition ignores the levels its overrides write.
    (TWO_LEVELS + instance(7, 99, f'<w:lvlOverride w:ilvl="0">{lvl(0, "upperRoman")}</w:lvlOverride>'), "",
     "7.0.a 7.0.b 1.0.c", "", "", "a:1. b:2. c:1."),
    # A level its definition lacks numbers in decimals from 1, counts on
    # through the definition's instances and takes a start override.
    (TWO_LEVELS, "", "1.0.a 1.3.b 1.3.c 1.0.d 1.3.e", "", "", "a:1. b:1. c:2. d:2. e:1."),
    (TWO_LEVELS, "", "1.0.a 1.3.b p 2.3.c", "", "", "a:1. b:1. c:2."),
    (TWO_LEVELS.replace(instance(2, 1), instance(2, 1, restart(3, 5))), "", "1.0.a 1.3.b 2.3.c", "", "",
     "a:1. b:1. c:5."),
    # Starts are 16-bit: an override keeps its low 16 bits as a signed
    # number (a negative one restarts at 1), a level's start as an unsigned one.
    (big_start(32767, True), "", "1.0.a 1.0.b", "", "", "a:32767. b:32768."),
    (big_start(65540, True), "", "1.0.a 1.0.b", "", "", "a:4. b:5."),
    (big_start(65536, True), "", "1.0.a 1.0.b", "", "", "a:0. b:1."),
    (big_start(100000, True), "", "1.0.a 1.0.b", "", "", "a:1. b:2."),
    (big_start(2147483647, True), "", "1.0.a 1.0.b", "", "", "a:1. b:2."),
    (big_start(100000, False), "", "1.0.a 1.0.b", "", "", "a:34464. b:34465."),
    (big_start(2147483647, False), "", "1.0.a 1.0.b", "", "", "a:65535. b:65536."),
    (big_start(-3, False), "", "1.0.a 1.0.b", "", "", "a:0. b:1."),
    # Endnotes and footnotes count together, apart from the body, in the
    # order of their references; each instance alone.
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=end_ref(1) + note_ref(1)) + shared_items("1.0.b"),
     any_note("footnote", 1, "1.0.f1 1.0.f2"), any_note("endnote", 1, "1.0.e1 1.0.e2"),
     "a:1. b:2. e1:1. e2:2. f1:3. f2:4."),
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=end_ref(1) + end_ref(2)) + shared_items("1.0.b"), "",
     any_note("endnote", 1, "1.0.e1 2.0.e2") + any_note("endnote", 2, "1.0.g1 1.1.g2 1.0.g3"),
     "a:1. b:2. e1:1. e2:1. g1:2. g2:a. g3:3."),
    # A box in a box counts after the later items of the box that holds it,
    # before the next box.
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=sized_box(
        shared_items("1.0.x1") + para("", runs=sized_box(shared_items("1.0.y1 1.0.y2"), 60)) + shared_items("1.0.x2"),
        300)) + shared_items("1.0.b"), "", "", "a:1. b:2. x1:1. x2:2. y1:3. y2:4."),
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=sized_box(
        shared_items("1.0.x1") + para("", runs=run("w") + sized_box(shared_items("1.0.y1"), 40) + run("z"))
        + shared_items("1.0.x2"), 300)) + para("", runs=sized_box(shared_items("1.0.w1"), 100)) + shared_items("1.0.b"),
     "", "", "a:1. b:2. w1:4. x1:1. x2:2. y1:3."),
    # Each inner box with the boxes it holds before the next inner box.
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=sized_box(
        shared_items("1.0.x1") + para("", runs=sized_box(shared_items("1.0.y1") + para("", runs=sized_box(
            shared_items("1.0.z1"), 30)) + shared_items("1.0.y2"), 80)) + shared_items("1.0.x2")
        + para("", runs=sized_box(shared_items("1.0.u1"), 30)) + shared_items("1.0.x3"), 300)) + shared_items("1.0.b"),
     "", "", "a:1. b:2. u1:7. x1:1. x2:2. x3:3. y1:4. y2:5. z1:6."),
    # A box in a table cell or a list item of a box counts after that box too.
    (TWO_LEVELS, "", para("", runs=sized_box(shared_items("1.0.x1") + BOX_IN_CELL + shared_items("1.0.x2"), 300)),
     "", "", "x1:1. x2:2. y1:3."),
    (TWO_LEVELS, "", para("", runs=sized_box(shared_items("1.0.x1") + BOX_IN_ITEM + shared_items("1.0.x2"), 300)),
     "", "", "w:2. x1:1. x2:3. y1:4."),
    # Level 9 is a level of its own, in decimals from 1 where the definition
    # has none; levels outside 0 to 9 are level 0, in items, overrides and
    # definitions; a level that an override writes out at 9 goes unread.
    (TWO_LEVELS, "", levels_at(("a", 0), ("b", 9), ("c", 9), ("d", 0)), "", "", "a:1. b:1. c:2. d:2."),
    (TWO_LEVELS, "", levels_at(("a", 0), ("b", -1), ("c", 10), ("d", 2147483647), ("e", -9), ("f", 1)), "", "",
     "a:1. b:2. c:3. d:4. e:5. f:a."),
    (TWO_LEVELS, "", levels_at(("a", 0), ("b", 8), ("c", 9), ("d", 8), ("e", 9), ("f", 11)), "", "",
     "a:1. b:1. c:1. d:2. e:1. f:2."),
    (TWO_LEVELS.replace(instance(1, 1), instance(1, 1, restart(9, 7))), "", levels_at(("a", 0), ("b", 9), ("c", 9)),
     "", "", "a:1. b:7. c:8."),
    (TWO_LEVELS.replace(instance(1, 1), instance(1, 1, restart(-1, 5))), "", levels_at(("a", 0), ("b", 0)), "", "",
     "a:5. b:6."),
    (definition(1, lvl(0) + NEGATIVE_LEVEL) + instance(1, 1), "", levels_at(("a", 0), ("b", 0)), "", "",
     "a:XX. b:XXI."),
    (TWO_LEVELS.replace(instance(1, 1), instance(1, 1, LEVEL_NINE)), "", levels_at(("a", 0), ("b", 9), ("c", 9)),
     "", "", "a:1. b:1. c:2."),
    # An override level written as junk or past 32 bits is level 0; one
    # without a level is skipped.
    *[(TWO_LEVELS.replace(instance(2, 1), instance(2, 1, restart(v, 5))), "", "1.0.a 2.0.b 2.0.c", "", "",
       "a:1. b:5. c:6.") for v in ("4294967296", "99999999999", "x")],
    (TWO_LEVELS.replace(instance(2, 1), instance(2, 1, '<w:lvlOverride><w:startOverride w:val="5"/></w:lvlOverride>')),
     "", "1.0.a 2.0.b 2.0.c", "", "", "a:1. b:2. c:3."),
    (TWO_LEVELS.replace(instance(1, 1), instance(1, 1, f'<w:lvlOverride w:ilvl="x">{lvl(0, "upperRoman", 3)}'
                                                      '</w:lvlOverride>')), "", levels_at(("a", 0), ("b", 0)), "", "",
     "a:III. b:IV."),
    # The tenth level of a paragraph whose style numbers shows no number and
    # counts nothing, the level its own or the style's.
    (TWO_LEVELS, numbered_style("S9", 9), at_level("a", 0) + styled("b", "S9") + styled("c", "S9") + at_level("d", 0),
     "", "", "a:1. d:2."),
    (TWO_LEVELS, numbered_style("S9", 9), styled("b", "S9") + at_level("d", 0), "", "", "d:1."),
    (TWO_LEVELS, numbered_style("S9", 9), at_level("a", 0) + styled("b", "S9", '<w:numId w:val="1"/>') + at_level("d", 0),
     "", "", "a:1. d:2."),
    (TWO_LEVELS, numbered_style("S1", 1), at_level("a", 0) + styled("b", "S1", '<w:ilvl w:val="9"/><w:numId w:val="1"/>')
     + at_level("d", 0), "", "", "a:1. d:2."),
    # A paragraph that gives only its instance takes its style's level.
    (TWO_LEVELS, numbered_style("S1", 1), at_level("a", 0) + styled("b", "S1", '<w:numId w:val="1"/>') + at_level("d", 0),
     "", "", "a:1. b:a. d:2."),
    (TWO_LEVELS, style("L1", "L1", extra='<w:pPr><w:numPr><w:ilvl w:val="1"/></w:numPr></w:pPr>'),
     at_level("a", 0) + styled("b", "L1", '<w:numId w:val="1"/>') + at_level("d", 0), "", "", "a:1. b:a. d:2."),
    # An override at the tenth level counts where the definition has one.
    (TENTH_UNLABELLED, "", levels_at(("a", 0), ("b", 9), ("c", 9), ("d", 0)), "", "", "a:1. d:2."),
    # An item deeper than any before it counts each missing upper level as
    # shown once, at its start.
    (TWO_LEVELS, "", levels_at(("a", 1), ("b", 0), ("c", 1)), "", "", "a:a. b:2. c:a."),
    (definition(1, lvl(0, "decimal", 5) + lvl(1, "lowerLetter")) + instance(1, 1), "",
     levels_at(("a", 1), ("b", 0), ("c", 1)), "", "", "a:a. b:6. c:a."),
    (TWO_LEVELS, "", levels_at(("a", 0), ("b", 2), ("c", 1)), "", "", "a:1. b:1. c:b."),
    # A list of a box goes on around a box inside it, deeper levels too,
    # and the inner box counts after it.
    (TWO_LEVELS, "", shared_items("1.0.a") + para("", runs=sized_box(
        shared_items("1.0.x1 1.1.x2") + para("", runs=sized_box(shared_items("1.0.y1"), 40)) + shared_items("1.1.x3 1.0.x4"),
        300)) + shared_items("1.0.b"), "", "", "a:1. b:2. x1:1. x2:a. x3:b. x4:2. y1:3."),
    (TWO_LEVELS, "", para("", runs=sized_box(shared_items("1.0.x1") + para("", runs=sized_box(
        shared_items("1.1.y1 1.1.y2"), 60)) + shared_items("1.1.x2 1.0.x3"), 300)), "", "", "x1:1. x2:a. x3:2. y1:a. y2:b."),
]


def labels_by_text(text):
    """Each item's label, by the item's text: notes and boxes stand
    elsewhere in a page than in the reader's text; a plain table's cell
    border may follow."""
    pairs = sorted((t, n) for n, t in re.findall(r"(\S+)[ \t]+([a-z]\d?)[ \t|]*$", text, re.M))
    return " ".join(f"{t}:{n}" for t, n in pairs)


def leftover_package(numbering, styles, items, notes, endnotes):
    return numbered_package(items, numbering, styles, notes, endnotes)


@pytest.mark.parametrize("numbering, styles, items, notes, endnotes, shown", LEFTOVERS)
def test_numbering_forms_of_real_packages(numbering, styles, items, notes, endnotes, shown):
    data = leftover_package(numbering, styles, items, notes, endnotes)
    assert labels_by_text(_velorin.convert("docx", "plain", data)) == shown


def test_numbering_forms_as_libreoffice_shows_them(tmp_path):
    # Notes and boxes show in the page, not in the text export.
    soffice, pdftotext = need_program("soffice"), need_program("pdftotext")
    names = []
    for k, case in enumerate(LEFTOVERS):
        (tmp_path / f"f{k}.docx").write_bytes(leftover_package(*case[:5]))
        names.append(str(tmp_path / f"f{k}.docx"))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "pdf", "--outdir", str(tmp_path), *names], check=True, capture_output=True, timeout=300)
    shown = [labels_by_text(subprocess.run([pdftotext, "-raw", str(tmp_path / f"f{k}.pdf"), "-"], check=True,
                                           capture_output=True, text=True).stdout) for k in range(len(LEFTOVERS))]
    assert shown == [x[5] for x in LEFTOVERS]


def test_tenth_level_a_definition_writes_shows_no_count():
    # Its label is the upper levels' counts or text, never a count of its
    # own: its items take marks, not numbers.
    numbering = definition(1, lvl(0) + tenth("upperLetter", "%1.")) + instance(1, 1)
    data = package(levels_at(("a", 0), ("b", 9), ("c", 9), ("d", 0)), numbering=numbering)
    assert body(data) == '[OrderedList(1,Decimal,Period) [[Para "a", BulletList [[Para "b"], [Para "c"]]], [Para "d"]]]'


def test_box_in_a_note_shown_in_a_box_stays_in_the_note():
    note = f'<w:footnote w:id="1">{para("lead")}{para("", runs=sized_box(para("in note"), 40))}</w:footnote>'
    box = sized_box(para("x1") + para("", runs=note_ref(1)) + para("x2"), 200)
    data = numbered_package(para("", runs=box), TWO_LEVELS, notes=note)
    assert body(data) == '[Para "x1", Para "<Note [Para "lead", Para "in note"]>", Para "x2"]'


def test_boxes_in_a_cell_or_an_item_of_a_box_stay_in_place():
    # The box keeps its text in the cell, and in the item, of the box that
    # holds it, and counts after that box.
    cell = numbered_package(para("", runs=sized_box(para("x1") + BOX_IN_CELL + para("x2"), 300)), TWO_LEVELS)
    assert body(cell) == ('[Para "x1", Table(Default) head [] body [[[OrderedList(1,Decimal,Period) [[Para "y1"]]]]] '
                          'foot [], Para "x2"]')
    item_box = numbered_package(para("", runs=sized_box(BOX_IN_ITEM + item("x2", 1, 0), 300)), TWO_LEVELS)
    assert body(item_box) == ('[OrderedList(1,Decimal,Period) [[Para "w", OrderedList(3,Decimal,Period) [[Para "y1"]]], '
                              '[Para "x2"]]]')


def test_numbers_count_on_through_table_cells():
    cell_item = f'<w:tbl><w:tr><w:tc>{item("in cell", 2, 0)}</w:tc></w:tr></w:tbl>'
    data = package(item("a", 2, 0) + item("b", 2, 0) + cell_item + item("c", 2, 0), numbering=ABSTRACT)
    assert body(data) == ('[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"]], Table(Default) head [] body '
                          '[[[OrderedList(3,Decimal,Period) [[Para "in cell"]]]]] foot [], '
                          'OrderedList(4,Decimal,Period) [[Para "c"]]]')


def test_numbering_zero_overrides_the_style():
    styles = style("L", "List Thing", extra='<w:pPr><w:numPr><w:numId w:val="2"/></w:numPr></w:pPr>')
    data = package(para("plain", "L", ppr='<w:numPr><w:numId w:val="0"/></w:numPr>') + para("item", "L"),
                   styles, ABSTRACT)
    assert body(data) == '[Para "plain", OrderedList(1,Decimal,Period) [[Para "item"]]]'


def test_outline_level_nine_is_body_text():
    styles = (style("H1", "Heading 1", extra='<w:pPr><w:outlineLvl w:val="0"/></w:pPr>')
              + style("H1r", "Heading 1.right", "H1", extra='<w:pPr><w:outlineLvl w:val="9"/></w:pPr>'))
    data = package(para("Right", "H1r") + para("Real", "H1")
                   + para("Own", "H1", ppr='<w:outlineLvl w:val="9"/>'), styles)
    assert body(data) == '[Para "Right", Header 1{#real} "Real", Para "Own"]'


MARKDOWN = """# Heading one

Text with a note[^1] and a [link](#part-two).

1. first
2. second

   more of second

   - nested bullet

   - another

3. third

## Part two

Closing words.[^2]

- item with a note[^3]

  1. nested numbered

  2. second

[^1]: The first note.
[^2]: Second note with *emphasis*.
[^3]: A note with a list:

    1. one

    2. two
"""


def test_libreoffice_docx_of_our_odt(tmp_path):
    # LibreOffice writes headings as outline levels of its own styles and
    # lists with their levels written out in overrides.
    data = libreoffice_docx(tmp_path, "doc.odt", _velorin.convert("markdown", "odt", MARKDOWN))
    assert _velorin.convert("docx", "plain", data) == _velorin.convert("markdown", "plain", MARKDOWN)
    ids, targets = anchors_and_links(read(data))
    assert targets == ["#part-two"] and "part-two" in ids


HTML = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head><body>
<p><a href="#later">Jump</a> ahead.</p>
<ol><li><p>First point.</p><p>Its second paragraph.</p></li><li><p>Second point.</p></li></ol>
<h2><a name="later"></a>Later part</h2><p>Words at the end.</p>
</body></html>"""


def test_libreoffice_docx_of_a_page(tmp_path):
    doc = read(libreoffice_docx(tmp_path, "page.html", HTML.encode("utf-8")))
    ids, targets = anchors_and_links(doc)
    assert targets and all(t[1:] in ids for t in targets)
    lists = [b for b in doc["blocks"] if b["t"] == "OrderedList"]
    assert len(lists) == 1
    assert blocks(lists) == '[OrderedList(1,Decimal,Period) [[Para "First point.", Para "Its second paragraph."], ' \
        '[Para "Second point."]]]'


def hyperlink(rid, text):
    return f'<w:hyperlink r:id="{rid}">{run(text)}</w:hyperlink>'


def link_rel(rid, target):
    return (f'<Relationship Id="{rid}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
            f'hyperlink" Target="{target}" TargetMode="External"/>')


@pytest.mark.parametrize("note_rels, expected", [
    # The note part's ids name its own relationships (LibreOffice numbers
    # them afresh, so the main part's rId1 is another address).
    (link_rel("rId1", "http://note.example/"), "http://note.example/"),
    # A package whose note part has no relationships of its own keeps the
    # ids in the main part's.
    (None, "http://body.example/"),
])
def test_links_in_notes_use_the_note_part_relationships(note_rels, expected):
    notes = (f'<w:footnotes {W} {R}><w:footnote w:id="2"><w:p>{run("see ")}{hyperlink("rId1", "there")}</w:p>'
             '</w:footnote></w:footnotes>')
    files = {"word/footnotes.xml": notes}
    if note_rels is not None:
        files["word/_rels/footnotes.xml.rels"] = f"<Relationships {REL}>{note_rels}</Relationships>"
    ref = '<w:r><w:footnoteReference w:id="2"/></w:r>'
    data = package(para("", runs=hyperlink("rId1", "here") + ref), rels=link_rel("rId1", "http://body.example/"),
                   files=files)
    assert anchors_and_links(read(data))[1] == ["http://body.example/", expected]


def test_libreoffice_docx_links_in_notes(tmp_path):
    # LibreOffice's Word package of a document with links in its body and
    # notes: each keeps its own address.
    source = ("[Body](http://body.example/) and [more](http://more.example/).[^1]\n\n"
              "[^1]: See [a note link](http://note.example/) and [another](http://other.example/).\n")
    data = libreoffice_docx(tmp_path, "notes.odt", _velorin.convert("markdown", "odt", source))
    assert anchors_and_links(read(data))[1] == anchors_and_links(read(source.encode(), "markdown"))[1]
