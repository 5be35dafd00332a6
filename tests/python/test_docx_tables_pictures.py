"""DOCX output of tables, figures and captions, pictures, comments and tracked
changes, end to end through `convert`; the packages are checked by python-docx,
lxml and LibreOffice."""
import base64
import io
import re
import struct
import subprocess
import zipfile
import zlib

import pytest

import _velorin
from docjson import attr, doc_json, header, para, s, words
from tools import need_module, need_program

convert = _velorin.convert


def png(width, height, ppm=None):
    """A valid greyscale PNG; `ppm` pixels per metre in a pHYs chunk."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    head = chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    phys = chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) if ppm else b""
    rows = b"".join(b"\0" + b"\x80" * width for _ in range(height))
    return b"\x89PNG\r\n\x1a\n" + head + phys + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


PNG96 = "data:image/png;base64," + base64.b64encode(png(200, 100, 3780)).decode()


def image(url=PNG96, alt="alt", kvs=(), title=""):
    return {"t": "Image", "c": [attr(kvs=kvs), words(*alt.split()), [url, title]]}


def package(blocks, to="docx"):
    return zipfile.ZipFile(io.BytesIO(convert("json", to, doc_json(blocks))))


def document(blocks, to="docx"):
    return package(blocks, to).read("word/document.xml").decode()


def libreoffice_odt(data, tmp_path, name):
    """The ODT package LibreOffice saves from DOCX `data`."""
    soffice = need_program("soffice")
    src = tmp_path / f"{name}.docx"
    src.write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    return zipfile.ZipFile(tmp_path / f"{name}.odt")


def colspec(align="AlignDefault", width=None):
    return [{"t": align}, {"t": "ColWidth", "c": width} if width is not None else {"t": "ColWidthDefault"}]


def cell(*ws, rs=1, cs=1, align="AlignDefault"):
    return [attr(), {"t": align}, rs, cs, [{"t": "Plain", "c": words(*ws)}] if ws else []]


def row(*cells):
    return [attr(), list(cells)]


def table(specs, head=(), body=(), foot=(), caption=(), ident=""):
    return {"t": "Table", "c": [attr(ident), [None, list(caption)], list(specs), [attr(), list(head)],
                                [[attr(), 0, [], list(body)]], [attr(), list(foot)]]}


def figure(blocks, caption=(), ident=""):
    return {"t": "Figure", "c": [attr(ident), [None, list(caption)], blocks]}


# ---------------------------------------------------------------- tables

def test_table_widths_grid_and_header():
    d = document([table([colspec(width=0.3), colspec("AlignRight", 0.2)], head=[row(cell("h1"), cell("h2"))],
                        body=[row(cell("a"), cell("b")), row(cell("c"), cell("d", align="AlignCenter"))])])
    assert ('<w:tblPr><w:tblStyle w:val="Table" /><w:tblW w:type="pct" w:w="2500" />'
            '<w:tblLayout w:type="fixed" /><w:tblLook w:firstRow="1" w:lastRow="0" w:firstColumn="0" '
            'w:lastColumn="0" w:noHBand="0" w:noVBand="0" w:val="0020" /></w:tblPr>') in d
    assert '<w:tblGrid><w:gridCol w:w="2376" /><w:gridCol w:w="1584" /></w:tblGrid>' in d
    assert d.count('<w:tblHeader w:val="on" />') == 1
    # Column alignment reaches default-aligned cells; a cell's own wins.
    assert re.search(r'<w:jc w:val="right" />.*?>b<', d) and re.search(r'<w:jc w:val="center" />.*?>d<', d)

    d = document([table([colspec()] * 3, body=[row(cell("a"), cell(), cell("c"))])])
    assert '<w:tblW w:type="auto" w:w="0" />' in d and "tblLayout" not in d
    assert d.count('<w:gridCol w:w="2640" />') == 3
    assert '<w:tc><w:tcPr /><w:p><w:pPr><w:pStyle w:val="Compact" /></w:pPr></w:p></w:tc>' in d


@pytest.mark.parametrize("widths, extra, grid, pct, depth", [
    # Markdown tables wider than their 72 characters, HTML widths past 100%.
    ([1.40, 0.85], False, [4928, 2992], "5000", 0),
    # In a list, the room beside the indent (720 twips a level).
    ([1.40, 0.85], False, [4480, 2720], "4545", 1),
    ([None, None], False, [2880, 2880], None, 3),
    ([2.0, 1.0, 1.0], False, [3960, 1980, 1980], "5000", 0),
    # A given width and a default column beside it that together overflow.
    ([0.9, None], False, [5280, 2640], "5000", 0),
    # Default columns and a cell past them: the grid keeps to the text.
    ([None, None, None], True, [1980] * 4, None, 0),
    # Within the text, the widths stay as given.
    ([0.5, None], False, [3960, 3960], "2500", 0),
    ([0.5, 0.3], False, [3960, 2376], "4000", 1),
    # Thirteen lists deep the indent alone passed the page's edge.
    ([1.40, 0.85], False, [1232, 748], "1250", 13),
])
def test_column_widths_keep_the_table_within_the_text(widths, extra, grid, pct, depth):
    docx = need_module("docx")
    cells = [cell(f"c{k}") for k in range(len(widths) + extra)]
    block = table([colspec(width=w) for w in widths], body=[row(*cells)])
    for _ in range(depth):
        block = {"t": "BulletList", "c": [[{"t": "Plain", "c": words("item")}, block]]}
    data = convert("json", "docx", doc_json([block]))
    t = docx.Document(io.BytesIO(data)).tables[0]
    # Twips, as Word lays out a fixed grid: 7920 is the text width.
    assert [round(c.width.twips) for c in t.columns] == grid
    assert [c.text for c in t.rows[0].cells] == [f"c{k}" for k in range(len(cells))]
    tbl_w = t._tbl.tblPr.find("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}tblW")
    w = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}w"
    assert tbl_w.get(w) == (pct or "0")
    # However deep the list, the indent and the grid stay within the text.
    indent = t._tbl.tblPr.find("{http://schemas.openxmlformats.org/wordprocessingml/2006/main}tblInd")
    assert (int(indent.get(w)) if indent is not None else 0) + sum(grid) <= 7920


def test_spans_merge_across_rows_and_groups():
    specs = [colspec()] * 3
    d = document([table(specs, head=[row(cell("A", rs=2, cs=2), cell("B"))],
                        body=[row(cell("C")), row(cell("D"), cell("E"), cell("F"), cell("past"))])])
    rows = re.findall(r"<w:tr>.*?</w:tr>", d)
    assert '<w:gridSpan w:val="2" /><w:vMerge w:val="restart" />' in rows[0]
    assert rows[1].startswith('<w:tr><w:tc><w:tcPr><w:gridSpan w:val="2" /><w:vMerge w:val="continue" />'
                              '</w:tcPr><w:p><w:pPr /></w:p></w:tc>')
    # The fourth cell of a three-column row gets a grid column of its own.
    assert ">C<" in rows[1] and rows[2].count("<w:tc>") == 4 and ">past<" in rows[2]
    assert d.count("<w:gridCol ") == 4


@pytest.mark.parametrize("short", [False, True])
def test_a_merge_hidden_by_a_wider_cell_is_not_continued_below_it(short):
    # B spans three rows; D's two columns lie over it on the second row, so
    # the third row has no merged cell above its second column to continue.
    docx = need_module("docx")
    body = [row(cell("A"), cell("B", rs=3), cell("C")), row(cell("D", cs=2), cell("E")),
            row(cell("F")) if short else row(cell("F"), cell("G"))]
    data = convert("json", "docx", doc_json([table([colspec()] * 3, body=body)]))
    t = docx.Document(io.BytesIO(data)).tables[0]
    assert [[c.text for c in r.cells] for r in t.rows] == [["A", "B", "C"], ["D", "D", "E"],
                                                           ["F", "", "" if short else "G"]]
    rows = re.findall(r"<w:tr>.*?</w:tr>", zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml").decode())
    assert '<w:vMerge w:val="restart" />' in rows[0] and "vMerge" not in rows[2]


@pytest.mark.parametrize("columns, body, cells, merged", [
    # The empty second row lies under B and C: it continues both, so B still
    # spans all three rows and C two.
    (5, [row(cell("A"), cell("B", rs=3, cs=3), cell("C", rs=2)), row(), row(cell("D"), cell("E", rs=2))],
     [["A", "B", "B", "B", "C"], ["", "B", "B", "B", "C"], ["D", "B", "B", "B", "E"]], [("B", "3"), ("C", "2")]),
    # With no merge above it the row is still as wide as the grid.
    (2, [row(cell("A"), cell("B")), row(), row(cell("C"), cell("D"))], [["A", "B"], ["", ""], ["C", "D"]], []),
], ids=["under merges", "no merge above"])
def test_a_row_without_cells_covers_the_grid(tmp_path, columns, body, cells, merged):
    docx = need_module("docx")
    data = convert("json", "docx", doc_json([table([colspec()] * columns, body=body)]))
    t = docx.Document(io.BytesIO(data)).tables[0]
    assert [[c.text for c in r.cells] for r in t.rows] == cells
    content = libreoffice_odt(data, tmp_path, "merges").read("content.xml").decode()
    spans = re.findall(r'table:number-rows-spanned="(\d+)"[^>]*><text:p[^>]*>(\w+)<', content)
    assert sorted((w, n) for n, w in spans) == merged
    # Each row fills LibreOffice's grid (which joins columns no row parts).
    grid = sum(int(n or 1) for n in re.findall(r'<table:table-column\b(?:[^>]*number-columns-repeated="(\d+)")?',
                                                content))
    rows = re.findall(r"<table:table-row[ >].*?</table:table-row>", content)
    assert [len(re.findall(r"<table:(?:covered-)?table-cell\b", r)) for r in rows] == [grid] * len(body)


def test_caption_bookmark_list_indent_and_columnless_rows():
    d = document([table([colspec()], body=[row(cell("x"))], caption=[para("Cap")], ident="t1")])
    assert re.match(r'<w:bookmarkStart w:id="1" w:name="t1" /><w:p><w:pPr><w:pStyle w:val="TableCaption" />.*Cap'
                    r'.*<w:tblCaption w:val="Cap" />.*</w:tbl><w:bookmarkEnd w:id="1" />', d[d.index("<w:body>") + 8:])
    inner = {"t": "BulletList", "c": [[{"t": "Plain", "c": words("i")}, table([colspec()], body=[row(cell("y"))])]]}
    d = document([{"t": "BulletList", "c": [[{"t": "Plain", "c": words("o")}, inner]]}])
    assert '<w:jc w:val="left" /><w:tblInd w:w="1440" w:type="dxa" />' in d
    # A table without declared columns gets one for each cell of its widest row.
    d = document([table([], body=[row(cell("z"))])])
    assert re.search(r'<w:tblGrid><w:gridCol w:w="7920" /></w:tblGrid><w:tr><w:tc>.*>z<', d)


def test_cell_paragraph_styles_and_nested_tables():
    inner = table([colspec()], body=[row(cell("in"))])
    body = [row([attr(), {"t": "AlignDefault"}, 1, 1, [para("p1"), para("p2")]]),
            row([attr(), {"t": "AlignDefault"}, 1, 1, [inner]])]
    d = document([table([colspec()], body=body)])
    assert re.findall(r'w:val="(FirstParagraph|BodyText)"', d) == ["FirstParagraph", "BodyText"]
    assert "</w:tbl><w:p /></w:tc>" in d



@pytest.mark.parametrize("html, tables", [
    ("<table><tr><td>a" * 3000, 3000),
    ("<figure><table><tr><td>a" * 1000, 2000),
    ("<dl><dt>t</dt><dd>d" * 3000, 0),
])
def test_deep_cells_and_definitions_close_in_order(html, tables):
    # Rows, cells and paragraphs are written as they are finished, the open
    # ones nested: the part stays well-formed however deep, and every cell,
    # a figure's too, ends with a paragraph (word processors reject a cell
    # ending with a table).
    import xml.etree.ElementTree as ET
    d = zipfile.ZipFile(io.BytesIO(_velorin.convert("html", "docx", html))).read("word/document.xml").decode()
    ET.fromstring(d)
    assert d.count("<w:tbl>") == d.count("</w:tbl>") == tables
    assert d.count("<w:tc>") == d.count("</w:tc>") == tables
    assert "</w:tbl></w:tc>" not in d
    if not tables:
        assert d.count('<w:pStyle w:val="Definition" />') == d.count(">t</w:t>") == 3000
    assert d.endswith("</w:sectPr></w:body></w:document>")


# ---------------------------------------------------------------- pictures

def extents(d):
    return [tuple(map(int, m)) for m in re.findall(r'<wp:extent cx="(\d+)" cy="(\d+)" />', d)]


@pytest.mark.parametrize("kvs, size", [
    ((), (1905000, 952500)),
    ((("width", "10%"),), (533400, 266700)),
    ((("width", "50%"),), (1905000, 952500)),
    ((("width", "2in"),), (1828800, 914400)),
    ((("height", "1cm"),), (720000, 360000)),
    ((("width", "100"), ("height", "50px")), (952500, 476250)),
    ((("width", " 12 px "),), (114300, 57150)),
    ((("width", "3em"),), (1905000, 952500)),
    ((("width", "-50%"),), (0, 0)),
    ((("width", "1e300%"),), (1905000, 952500)),
    ((("width", "99999999999999999999"),), (27273042316900, 27273042316900)),
])
def test_picture_extents(kvs, size):
    assert extents(document([para(), {"t": "Para", "c": [image(kvs=kvs)]}])) == [size]


def test_picture_drawing_ids_and_package():
    plain72 = "data:image/png;base64," + base64.b64encode(png(200, 100)).decode()
    z = package([{"t": "Para", "c": [image(alt="one two", title="T"), image(plain72), image("nowhere.png", "lost")]},
                 {"t": "Para", "c": [image()]}])
    d = z.read("word/document.xml").decode()
    assert ('<w:r><w:drawing><wp:inline><wp:extent cx="1905000" cy="952500" /><wp:effectExtent l="0" t="0" r="0" '
            'b="0" /><wp:docPr id="10" name="Picture" descr="one two" title="T" /><a:graphic><a:graphicData '
            'uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic><pic:nvPicPr><pic:cNvPr id="11" '
            'name="Picture" descr="one two" /><pic:cNvPicPr><a:picLocks noChangeArrowheads="1" noChangeAspect="1" />'
            '</pic:cNvPicPr></pic:nvPicPr><pic:blipFill><a:blip r:embed="rId9" /><a:stretch><a:fillRect /></a:stretch>'
            '</pic:blipFill><pic:spPr bwMode="auto"><a:xfrm><a:off x="0" y="0" /><a:ext cx="1905000" cy="952500" />'
            '</a:xfrm><a:prstGeom prst="rect"><a:avLst /></a:prstGeom><a:noFill /><a:ln w="9525"><a:noFill />'
            '<a:headEnd /><a:tailEnd /></a:ln></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline>'
            '</w:drawing></w:r>') in d
    assert extents(d)[1] == (2540000, 1270000)  # no resolution: 72 dpi
    assert re.findall(r'r:embed="(rId\d+)"', d) == ["rId9", "rId12", "rId15"]
    assert ">lost<" in d  # the unknown source keeps its alternative text
    names = [n for n in z.namelist() if n.startswith("word/media/")]
    assert names == ["word/media/rId9.png", "word/media/rId12.png", "word/media/rId15.png"]
    assert all(z.getinfo(n).compress_type == zipfile.ZIP_STORED for n in names)
    assert z.read(names[0]) == png(200, 100, 3780)
    rels = z.read("word/_rels/document.xml.rels").decode()
    assert re.findall(r'Id="(rId\d+)" Type="[^"]*/image" Target="media/(rId\d+\.png)"', rels) == [
        ("rId9", "rId9.png"), ("rId12", "rId12.png"), ("rId15", "rId15.png")]
    assert z.read("[Content_Types].xml").decode().count('ContentType="image/png"') == 3


def test_figures_and_native_numbering():
    blocks = [figure([{"t": "Plain", "c": [image()]}], [para("First")], "f1"),
              figure([para("text"), {"t": "Plain", "c": [image("nowhere", "gone")]}], [para("Second")]),
              table([colspec()], body=[row(cell("x"))], caption=[para("Tab")])]
    d = document(blocks, "docx+native_numbering")
    assert re.search(r'<w:bookmarkStart w:id="1" w:name="f1" /><w:p><w:pPr><w:pStyle w:val="CaptionedFigure" />'
                     r'</w:pPr><w:r><w:drawing>', d)
    assert '<w:tblStyle w:val="FigureTable" />' in d and ">gone<" in d
    assert re.findall(r'w:name="(ref_fig\d|table\d)"', d) == ["ref_fig1", "ref_fig2", "table1"]
    # A figure of nothing a word processor shows still has a paragraph in its cell.
    dropped = document([figure([{"t": "RawBlock", "c": ["html", "<b>"]}])])
    assert "<w:tc><w:tcPr /><w:p><w:pPr /></w:p></w:tc>" in dropped
    assert ('<w:r><w:t xml:space="preserve">Figure\u00a0</w:t></w:r><w:fldSimple w:instr="SEQ Figure \\* ARABIC ">'
            '<w:r><w:t>2</w:t></w:r></w:fldSimple><w:bookmarkEnd w:id="3" /><w:r><w:t xml:space="preserve">: Second'
            '</w:t></w:r>') in d
    assert 'SEQ Table \\* ARABIC ' in d
    plain = document(blocks)
    assert "fldSimple" not in plain and "ref_fig" not in plain
    assert '<w:p><w:pPr><w:pStyle w:val="ImageCaption" /></w:pPr><w:r><w:t xml:space="preserve">First' in plain
    assert '<w:tc><w:tcPr /><w:p><w:pPr /></w:p></w:tc>' in document([figure([])])


# ---------------------------------------------------------------- comments and changes

def span(classes, content=(), kvs=()):
    return {"t": "Span", "c": [attr(classes=classes, kvs=kvs), list(content)]}


def test_comments_and_tracked_changes():
    start = span(["comment-start"], words("note"), [("id", "1"), ("author", "Ann"), ("date", "D"), ("initials", "A")])
    end = span(["comment-end"], (), [("id", "1")])
    z = package([{"t": "Para", "c": [start, s("text"), {"t": "Strong", "c": [end]},
                                     span(["insertion"], [s("in")]), span(["insertion"], [s("in2")]),
                                     span(["deletion"], [s("gone")], [("author", "Bo"), ("date", "E")])]}])
    d = z.read("word/document.xml").decode()
    assert '<w:commentRangeStart w:id="1" /><w:r><w:t xml:space="preserve">text</w:t></w:r>' in d and ">note<" not in d
    assert ('<w:commentRangeEnd w:id="1" /><w:r><w:rPr><w:rStyle w:val="CommentReference" /><w:b /><w:bCs />'
            '</w:rPr><w:commentReference w:id="1" /></w:r>') in d
    assert '<w:ins w:id="1" w:author="unknown">' in d and '<w:ins w:id="2" w:author="unknown">' in d
    assert '<w:del w:id="1" w:author="Bo" w:date="E"><w:r><w:delText xml:space="preserve">gone' in d
    c = z.read("word/comments.xml").decode()
    assert ('<w:comment w:id="1" w:author="Ann" w:date="D" w:initials="A"><w:p><w:pPr><w:pStyle w:val="CommentText" />'
            '</w:pPr><w:r><w:rPr><w:rStyle w:val="CommentReference" /></w:rPr><w:annotationRef /></w:r><w:r>'
            '<w:t xml:space="preserve">note</w:t></w:r></w:p></w:comment>') in c
    assert "word/_rels/comments.xml.rels" not in z.namelist()


NOTE_END = {"t": "Note", "c": [{"t": "Para", "c": [s("n"), span(["comment-end"], (), [("id", "1")])]}]}


def note(*inlines, after=()):
    return {"t": "Note", "c": [{"t": "Para", "c": list(inlines)}, *after]}


def open_one(i, *rest):
    return {"t": "Para", "c": [s("A"), span(["comment-start"], words("c"), [("id", str(i))]), s("x"), *rest]}


@pytest.mark.parametrize("blocks, where", [
    ([{"t": "Para", "c": [span(["comment-start"], words("open"), [("id", "4")]), s("text")]},
      table([colspec()], body=[row(cell("x"))])], "own paragraph"),
    ([{"t": "Para", "c": [span(["comment-start"], words("shut"), [("id", "1")]), s("a"),
                          span(["comment-end"], (), [("id", "1")]), span(["comment-start"], words("open"), [("id", "2")])]},
      para("b")], "last paragraph"),
    ([{"t": "Para", "c": [span(["comment-start"], words("open"), [("id", "2")]), s("a")]},
      header(1, "End", "end")], "last paragraph"),
    ([{"t": "Para", "c": [span(["comment-end"], (), [("id", "3")]), s("a")]}], None),
    ([{"t": "Para", "c": [s("x"), span(["comment-start"], words("c"), [("id", "1")]), s("y"), NOTE_END]}], "note"),
    # A span of both classes starts a comment; in a note it ends no comment
    # of the body, nor does an end in a comment's text or one that pairs
    # with a start in the same note.
    ([open_one(1, note(s("see"), span(["comment-start", "comment-end"], words("q"), [("id", "1")]), s("t"))),
      para("Last.")], "each part"),
    ([open_one(1, note(span(["comment-start"], [s("r"), span(["comment-end"], (), [("id", "1")])], [("id", "2")]))),
      para("Last.")], "each part"),
    ([open_one(1, note(span(["comment-start"], words("r"), [("id", "1")]), s("y"),
                       span(["comment-end"], (), [("id", "1")]))), para("Last.")], "each part"),
    # One started in a note and never ended ends in that note.
    ([{"t": "Para", "c": [s("A"), note(s("n"), span(["comment-start"], words("c"), [("id", "1")]), s("x")), s("b.")]},
      para("Last.")], "each part"),
    ([{"t": "Para", "c": [s("A"), note(span(["comment-start"], words("c"), [("id", "5")]),
                                       after=[table([colspec()], body=[row(cell("x"))])])]}], "around the note's mark"),
    # Comments in nested notes are anchored at the marks, which stand together.
    ([open_one(1, note(s("n"), note(s("inner"), span(["comment-end"], (), [("id", "1")]))))], "after the marks"),
    ([{"t": "Para", "c": [s("A"), note(span(["comment-start"], words("c"), [("id", "5")]), s("x"),
                                       note(span(["comment-end"], (), [("id", "5")])))]}], "around the marks"),
    # A drawn picture's description is written without its marks; one that
    # cannot be drawn stands in its description, marks and all.
    ([open_one(1, note(s("n"), {"t": "Image", "c": [attr(), [s("alt"), span(["comment-end"], (), [("id", "1")])],
                                                    [PNG96, ""]]})), para("Last.")], "last paragraph"),
    ([open_one(1, note(s("n"), {"t": "Image", "c": [attr(), [s("alt"), span(["comment-end"], (), [("id", "1")])],
                                                    ["nowhere.png", ""]]})), para("Last.")], "note"),
], ids=["after a table", "after an ended one", "before a heading's bookmark end", "an end without its start",
        "ended in a note", "both classes in a note", "an end in a comment's text in a note",
        "a note's own comment of the same id", "started in a note", "started in a note ending with a table",
        "ended in a nested note", "started in a note, ended in its nested note", "ended in a drawn picture's text",
        "ended in the text of a picture not drawn"])
def test_each_comment_of_the_body_is_started_ended_and_referred_to_once(blocks, where):
    # Without its end and reference a word processor shows the comment's
    # text nowhere; an end without its start refers to no comment, a second
    # end to a second range.
    z = package(blocks)
    d = z.read("word/document.xml").decode()
    notes = z.read("word/footnotes.xml").decode()
    both = d + notes
    # Word processors refuse a comment's reference in a note and drop a
    # comment whose range lies there: comments marked in notes are written
    # around the notes' references.
    assert "<w:comment" not in notes
    starts = re.findall(r'<w:commentRangeStart w:id="(\d+)" />', d)
    assert sorted(re.findall(r'<w:commentRangeEnd w:id="(\d+)" />', d)) == sorted(starts)
    assert sorted(re.findall(r'<w:commentReference w:id="(\d+)" />', d)) == sorted(starts)
    entries = re.findall(r'<w:comment w:id="(\d+)"', z.read("word/comments.xml").decode())
    assert sorted(entries) == sorted(starts)
    mark = r'<w:r><w:rPr><w:rStyle w:val="FootnoteReference" /></w:rPr><w:footnoteReference w:id="\d+" /></w:r>'
    end = r'<w:commentRangeEnd w:id="(\d+)" /><w:r><w:rPr><w:rStyle w:val="CommentReference" /></w:rPr><w:commentReference w:id="\1" /></w:r>'

    # A comment left open ends in the last paragraph; a paragraph of its own
    # only after a table.
    paragraphs = d.count("<w:p>") + d.count("<w:p ")
    if where == "own paragraph":
        assert re.search(r'</w:tbl><w:p><w:commentRangeEnd w:id="\d+" />.*</w:p><w:sectPr>', d)
    elif where == "last paragraph":
        assert paragraphs == len(blocks)
        assert re.search(r'<w:commentRangeEnd w:id="\d+" />(?:(?!<w:p[ >]).)*</w:p>(<w:bookmarkEnd [^>]*>)?<w:sectPr>', d)
    elif where == "note":
        assert re.search(mark + end, d) and paragraphs == len(blocks)
    elif where == "each part":
        assert re.search(r'<w:commentRangeStart w:id="(\d+)" />' + mark + end, d)
        # Each note's one paragraph stays one.
        assert all(n.count("<w:p>") == 1 for n in re.findall(r'<w:footnote w:id="[1-9]\d*">(.*?)</w:footnote>', notes))
    elif where == "around the note's mark":
        assert re.search(r'<w:commentRangeStart w:id="5" />' + mark + end, d)
    elif where == "after the marks":
        assert re.search(mark + mark + end, d)
    elif where == "around the marks":
        assert re.search(r'<w:commentRangeStart w:id="5" />' + mark + mark + end, d)


def test_a_comment_left_open_adds_no_paragraph():
    docx = need_module("docx")
    data = convert("markdown", "docx", 'Para one [note A]{.comment-start id="1"}text.\n\nLast para.\n')
    assert [p.text for p in docx.Document(io.BytesIO(data)).paragraphs] == ["Para one text.", "Last para."]


@pytest.mark.parametrize("kind", ["insertion", "deletion"])
def test_links_in_tracked_changes_go_around_them(kind):
    # Word's schema lets a change hold runs, not links: the link holds a
    # change of its own, and the text keeps its order.
    etree = need_module("lxml.etree")
    inner = {"t": "Link", "c": [attr(), [span(["insertion"], [s("deep")])], ["http://deep.example/", ""]]}
    link = {"t": "Link", "c": [attr(), [s("l1"), inner], ["http://l.example/", ""]]}
    anchor = {"t": "Link", "c": [attr(), [s("l2")], ["#t", ""]]}
    d = document([{"t": "Para", "c": [span([kind], [s("a"), link, s("b"), anchor], [("author", "Ann")]),
                                      span([kind], [s("c")])]}])
    body = etree.fromstring(d.encode())
    w = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
    change = w + ("ins" if kind == "insertion" else "del")
    for h in body.iter(w + "hyperlink"):
        assert all(a.tag != change for a in h.iterancestors())
    text = w + ("t" if kind == "insertion" else "delText")
    assert [t.text for t in body.iter(text)] == ["a", "l1", "deep", "b", "l2", "c"]
    ids = [e.get(w + "id") for e in body.iter(change)]
    # The inner insertion is a change of its own inside the outer one's piece.
    assert len(ids) == len(set(ids)) == (7 if kind == "insertion" else 6)
    assert {e.get(w + "author") for e in body.iter(change)} == ({"Ann", "unknown"})


# ---------------------------------------------------------------- consumers

LINK = {"t": "Link", "c": [attr(), words("site"), ["http://comment.example/", ""]]}
NOTE_COMMENT = span(["comment-start"], words("Zeta remark"), [("id", "7")])


def rich_blocks():
    specs = [colspec(width=0.4), colspec(width=0.4)]
    return [
        para("Alpha", "intro"),
        table(specs, head=[row(cell("Bravo"), cell("Charlie"))],
              body=[row(cell("Delta", rs=2), cell("Echo")), row(cell("Foxtrot"))], caption=[para("Golf")]),
        figure([{"t": "Plain", "c": [image(alt="Hotel")]}], [para("India")]),
        {"t": "Para", "c": [s("Juliet"), image(kvs=[("width", "50%")]),
                            {"t": "Note", "c": [{"t": "Para", "c": [s("Kilo"), image(kvs=[("width", "1in")]),
                                                                    NOTE_COMMENT, s("Lima"),
                                                                    span(["comment-end"], (), [("id", "7")])]}]},
                            span(["comment-start"], [s("Mike"), LINK, image(kvs=[("height", "10px")])],
                                 [("id", "3"), ("author", "Ann")]),
                            s("November"), span(["comment-end"], (), [("id", "3")])]},
    ]


@pytest.fixture(scope="module")
def rich():
    return convert("json", "docx", doc_json(rich_blocks()))


def test_package_resolves_every_reference(rich):
    etree = need_module("lxml.etree")
    z = zipfile.ZipFile(io.BytesIO(rich))
    parts = {n: etree.fromstring(z.read(n)) for n in z.namelist() if n.endswith((".xml", ".rels"))}
    W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
    R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
    for name in ["document", "footnotes", "comments"]:
        known = {e.get("Id"): e.get("Target") for e in parts[f"word/_rels/{name}.xml.rels"]}
        used = [v for e in parts[f"word/{name}.xml"].iter() for k, v in e.attrib.items() if k in (R + "id", R + "embed")]
        assert used and all(u in known for u in used), name
        for target in known.values():
            assert target.startswith("http") or "word/" + target in z.namelist()
    entries = {e.get(W + "id") for e in parts["word/comments.xml"].iter(W + "comment")}
    ranges = {e.get(W + "id") for p in ("word/document.xml", "word/footnotes.xml")
              for e in parts[p].iter(W + "commentRangeStart")}
    assert ranges == entries == {"3", "7"}


def test_python_docx_reads_tables_and_pictures(rich):
    docx = need_module("docx")
    d = docx.Document(io.BytesIO(rich))
    t = d.tables[0]
    assert [c.text for c in t.rows[0].cells] == ["Bravo", "Charlie"]
    assert t.cell(1, 0).text == t.cell(2, 0).text == "Delta"  # merged vertically
    xml = d.element.xml
    sizes = [(int(a), int(b)) for a, b in re.findall(r'<wp:extent cx="(\d+)" cy="(\d+)"/>', xml)]
    assert [(s.width, s.height) for s in d.inline_shapes] == sizes and len(sizes) == 2
    assert "Golf" in [p.text for p in d.paragraphs][1]


def test_libreoffice_keeps_words_tables_and_pictures(tmp_path):
    # LibreOffice refuses comments inside notes; the package check above covers them.
    blocks = rich_blocks()
    note = blocks[3]["c"][2]["c"][0]["c"]
    note[2:5] = [s("Lima")]
    with libreoffice_odt(convert("json", "docx", doc_json(blocks)), tmp_path, "rich") as z:
        content = z.read("content.xml").decode()
        pictures = [n for n in z.namelist() if n.startswith("Pictures/")]
    text = re.sub(r"<[^>]+>", " ", content)
    for w in ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "India", "Juliet", "Kilo", "Lima",
              "Mike", "site", "November"]:
        assert w in text, w
    assert content.count("<table:table ") == 1 and 'table:number-rows-spanned="2"' in content
    # Its annotations hold no pictures: the three outside the comment remain.
    assert content.count("<draw:frame ") == 3 and pictures
    assert content.count("<office:annotation ") == 1 and 'xlink:href="http://comment.example/"' in content


def test_merges_over_many_empty_rows_stay_bounded():
    # 300 columns each merged down 20,000 rows that hold no cells: the merges
    # stop once the table's allowance is spent instead of writing six million
    # continuation cells.
    n, rows = 300, 20_000
    t = table([colspec()] * n, body=[row(*[cell("m", rs=10**9) for _ in range(n)])] + [row()] * rows)
    d = document([t])
    assert d.count('w:val="continue"') < 2_000_000
    assert d.count("<w:tr>") == rows + 1


@pytest.mark.parametrize("to", ["docx", "odt"])
def test_merges_end_with_their_rows_and_push_no_cell_out(to):
    part = {"docx": "word/document.xml", "odt": "content.xml"}[to]
    rows_of = lambda x: re.findall(r"<(?:w|table):(?:tr|table-row)>.*?</(?:w|table):(?:tr|table-row)>", x)
    columns_of = lambda x: x.count("<w:gridCol ") + x.count("<table:table-column ")

    # Row 1 ends before the merged column: the merge still ends after its
    # two rows, and row 2 keeps its three columns.
    t = table([colspec()] * 3, body=[row(cell("a"), cell("b"), cell("c", rs=2)), row(cell("x")),
                                     row(cell("p"), cell("q"), cell("r"))])
    x = package([t], to).read(part).decode()
    assert columns_of(x) == 3
    last = rows_of(x)[2]
    assert ">r<" in last and "continue" not in last and "covered" not in last

    # A one-row span laid over column 1 hides the merge from above there, so
    # it shows a row later and pushes "e" into a column of its own.
    t = table([colspec()] * 2, body=[row(cell("a"), cell("b", rs=2)), row(cell("c", cs=2)),
                                     row(cell("d"), cell("e"))])
    x = package([t], to).read(part).decode()
    assert columns_of(x) == 3 and ">e<" in rows_of(x)[2]


# The document's own identifiers in the form of a caption's bookmark: the
# caption's name takes the least free suffix, so every bookmark keeps one
# name, and the link to "table1" still lands on the heading that owns it.
def test_caption_bookmarks_give_way_to_the_document_identifiers(tmp_path):
    span = lambda ident, w: {"t": "Span", "c": [attr(ident), [s(w)]]}
    link = lambda target: {"t": "Link", "c": [attr(), [s("to")], ["#" + target, ""]]}
    blocks = [header(1, "table1", "Heading"),
              {"t": "Para", "c": [span("table1_1", "Spanned")]},
              table([colspec()], body=[row(cell("x"))], caption=[para("Tab")]),
              figure([{"t": "Plain", "c": [image()]}], [para("Fig")]),
              {"t": "Para", "c": [span("ref_fig1", "Later"), link("table1"), link("ref_fig1")]}]
    data = convert("json", "docx+native_numbering", doc_json(blocks))
    d = zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml").decode()
    names = re.findall(r'<w:bookmarkStart w:id="\d+" w:name="([^"]*)"', d)
    assert names == ["table1", "table1_1", "table1_2", "ref_fig1_1", "ref_fig1"], names

    content = libreoffice_odt(data, tmp_path, "captions").read("content.xml").decode()
    # LibreOffice renames a repeated bookmark: every name comes through as written.
    marks = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"', content)
    assert sorted(marks) == sorted(names), marks
    assert re.search(r'<text:bookmark(?:-start)? text:name="table1"/>(?:<[^>]*>)*Heading', content), content
