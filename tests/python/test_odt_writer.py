"""The ODT writer through convert: the package, the body markup, and the
package as odfpy and LibreOffice read it."""
import base64
import io
import json
import re
import struct
import subprocess
import zipfile
import zlib

import pytest

from _velorin import convert
from tools import need_module, need_program


def package(src, fmt="markdown", to="odt", **kw):
    return zipfile.ZipFile(io.BytesIO(convert(fmt, to, src, **kw)))


def content(src, fmt="markdown", to="odt", **kw):
    return package(src, fmt, to, **kw).read("content.xml").decode()


def body(src, fmt="markdown", to="odt", **kw):
    return content(src, fmt, to, **kw).split("<office:text>", 1)[1].rsplit("</office:text>", 1)[0]


def png(w, h):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\0" * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def data_uri(data, mime="image/png"):
    return f"data:{mime};base64," + base64.b64encode(data).decode()


def doc_json(blocks, meta=None):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": meta or {}, "blocks": blocks})


def plain(text):
    return {"t": "Plain", "c": [{"t": "Str", "c": text}]}


def table_json(widths, ncols, rows=None):
    """A table of one body; rows are lists of (text, row span, column span)."""
    def cell(text, rs=1, cs=1):
        return [["", [], []], {"t": "AlignDefault"}, rs, cs, [plain(text)] if text else []]
    rows = rows or [[(f"c{i}",) for i in range(ncols)]]
    colspecs = [[{"t": "AlignDefault"}, {"t": "ColWidth", "c": w} if w else {"t": "ColWidthDefault"}]
                for w in widths]
    return {"t": "Table", "c": [["", [], []], [None, []], colspecs, [["", [], []], []],
                                [[["", [], []], 0, [], [[["", [], []], [cell(*c) for c in r]] for r in rows]]], [["", [], []], []]]}


RICH = """---
title: The Title
subtitle: Sub
author: [Ann Author, Bob Writer]
date: 2024
abstract: |
  First abstract words.

  Second abstract words.
lang: de-DE
---

# Heading one

Para with *emphword*, **strongword**, ~~strikeword~~, `codeword`, "quotedword", [linkword](other.odt), H~2~O.

Outer note.^[Note body with inner^[Innernote text.] inside.]

1. item one

   | head a | head b |
   |--------|-------:|
   | cellA  | cellB  |

   after table in item

   ::: {#sect}
   divinitem
   :::

2. item two

::: {#topsect}
topdiv
:::

> quotedblock

```
code line one
```

Term
: definition

![alt missing](missing.png)

Picture ![pic](PIC){width=50%} and $x^2$ mathword
""".replace("PIC", data_uri(png(2, 1)))

RICH_WORDS = ["The Title", "Sub", "Ann Author", "Bob Writer", "2024", "First abstract words.",
              "Second abstract words.", "Heading one", "emphword", "strongword", "strikeword", "codeword",
              "quotedword", "linkword", "Outer note.", "Note body with inner", "Innernote text.", "item one",
              "head a", "head b", "cellA", "cellB", "after table in item", "divinitem", "item two", "topdiv",
              "quotedblock", "code line one", "Term", "definition", "alt missing", "mathword"]


def test_empty_document_package():
    z = package("")
    infos = z.infolist()
    assert [i.filename for i in infos] == ["mimetype", "content.xml", "styles.xml", "meta.xml", "manifest.rdf",
                                           "META-INF/manifest.xml"]
    assert infos[0].compress_type == zipfile.ZIP_STORED and infos[0].file_size == 39
    assert z.read("mimetype") == b"application/vnd.oasis.opendocument.text"
    assert infos[4].file_size == 862
    c = z.read("content.xml").decode()
    assert c.endswith("<office:body><office:text></office:text></office:body></office:document-content>")
    assert "<office:automatic-styles></office:automatic-styles>" in c
    meta = z.read("meta.xml").decode()
    assert "<dc:title></dc:title>" in meta and "dc:language" not in meta
    assert "<meta:creation-date>1970-01-01T00:00:01Z</meta:creation-date>" in meta
    styles = z.read("styles.xml").decode()
    assert 'fo:language="en" fo:country="US"' in styles
    # The style sheet depends on the language only.
    assert package("# x\n\ny", metadata=[("lang", "fr")]).read("styles.xml") == package(
        "", metadata=[("lang", "fr")]).read("styles.xml")


@pytest.mark.parametrize("src, fragment", [
    ("Hello", '<text:p text:style-name="Text_20_body">Hello</text:p>'),
    ("# H\n\nafter\n\nthen", '</text:h><text:p text:style-name="First_20_paragraph">after</text:p>'
                             '<text:p text:style-name="Text_20_body">then</text:p>'),
    ("*__x__* and __*y*__", '<text:span text:style-name="T1">x</text:span> and '
                            '<text:span text:style-name="T1">y</text:span>'),
    ("*a *b* c*", '<text:span text:style-name="Emphasis">a </text:span><text:span text:style-name="Emphasis">b'),
    ("`x  y`", '<text:span text:style-name="Source_20_Text">x<text:s text:c="2" />y</text:span>'),
    ("*a `c`*", '<text:span text:style-name="Emphasis"><text:span text:style-name="Source_20_Text">c</text:span>'
                '</text:span>'),
    ("```\n a\n\nb\n```", '<text:p text:style-name="Preformatted_20_Text"><text:s text:c="1" />a</text:p>'
                            '<text:p text:style-name="Preformatted_20_Text"></text:p>'
                            '<text:p text:style-name="Preformatted_20_Text">b</text:p>'),
    ("[l](img.png) [m](#sec) [n](mailto:x)", 'xlink:href="../img.png" office:name=""'),
    ("[m](#sec)", 'xlink:href="#sec"'),
    ("[n](mailto:x)", 'xlink:href="mailto:x"'),
    ("**![alt text](nowhere.png)**", '<text:span text:style-name="Emphasis">alt text</text:span>'),
    ("a^[one] b^[two] c^[three]", '<text:note text:id="ftn2" text:note-class="footnote">'
                                  '<text:note-citation>3</text:note-citation>'),
    ("a^[]", "<text:note-body><text:p text:style-name=\"Footnote\"></text:p></text:note-body>"),
    ("3. a\n4. b", '<text:list text:style-name="Numbering_20_1"><text:list-item text:start-value="3">'),
    ("a. x\nb. y", '<text:list text:style-name="L1"><text:list-item>'),
    ("- \n- b", '<text:list-item/>'),
    ("# Level\n\n####### no", 'text:outline-level="1"'),
    ("::: {#s1 custom-style=Warning}\nw\n:::", '<text:section text:name="s1"><text:p text:style-name="Warning">'
                                               '<text:bookmark text:name="s1" />w</text:p></text:section>'),
    ("> para", '<text:p text:style-name="Quotations">para</text:p>'),
    ("---", '<text:p text:style-name="Horizontal_20_Line" />'),
    ("$\\frac{a$ not parsed", "<text:p text:style-name=\"Text_20_body\">\\frac{a not parsed</text:p>"),
    ("```{=odt}\n<text:p>raw</text:p>\n```\n\n```{=html}\n<b>h</b>\n```\n\nafter",
     '<text:p>raw</text:p><text:p text:style-name="First_20_paragraph">after</text:p>'),
])
def test_body_markup(src, fragment):
    assert fragment in body(src)


def test_empty_paragraphs_switch():
    doc = doc_json([{"t": "Para", "c": [{"t": "Space"}, {"t": "SoftBreak"}]}, {"t": "Para", "c": []},
                    {"t": "BlockQuote", "c": [{"t": "Para", "c": []}]}])
    quote = '<text:p text:style-name="Quotations"></text:p>'
    assert body(doc, "json") == quote
    assert body(doc, "json", "odt+empty_paragraphs") == (
        '<text:p text:style-name="Text_20_body"> </text:p><text:p text:style-name="Text_20_body"></text:p>' + quote)


def test_tabs_and_escapes_in_code():
    code = {"t": "CodeBlock", "c": [["", [], []], "a\tz &<>\u0001"]}
    inline = {"t": "Para", "c": [{"t": "Code", "c": [["", [], []], "b\tc"]}]}
    b = body(doc_json([code, inline]), "json")
    assert b == ('<text:p text:style-name="Preformatted_20_Text">a<text:tab />z &amp;&lt;&gt;</text:p>'
                 '<text:p text:style-name="First_20_paragraph"><text:span text:style-name="Source_20_Text">'
                 'b<text:tab />c</text:span></text:p>')


def test_pictures_and_sizes():
    z = package(f"![a]({data_uri(png(200, 100))})\n\n![b]({data_uri(png(200, 100))}){{width=2in}}")
    c = z.read("content.xml").decode()
    assert ('<draw:frame draw:name="img1" svg:width="200.0pt" svg:height="100.0pt">'
            '<draw:image xlink:href="Pictures/0.png"') in c
    assert 'draw:name="img2" svg:width="2in" svg:height="1.0in"' in c
    pics = [i for i in z.infolist() if i.filename.startswith("Pictures/")]
    assert [p.filename for p in pics] == ["Pictures/0.png", "Pictures/1.png"]
    assert all(p.compress_type == zipfile.ZIP_STORED for p in pics)
    assert z.read("Pictures/0.png") == png(200, 100)
    assert 'manifest:full-path="Pictures/1.png" manifest:media-type="image/png"' in z.read(
        "META-INF/manifest.xml").decode()


def test_formula_objects():
    z = package(f"$x^2$ ![p]({data_uri(png(1, 1))}) $$y$$")
    b = z.read("content.xml").decode().split("<office:text>")[1]
    assert b.startswith('<text:p text:style-name="Text_20_body"><draw:frame draw:style-name="fr1" '
                        'text:anchor-type="as-char"><draw:object xlink:href="Formula-0/" xlink:type="simple" '
                        'xlink:show="embed" xlink:actuate="onLoad" /></draw:frame> <draw:frame draw:name="img1"')
    assert '<draw:frame draw:style-name="fr2" text:anchor-type="paragraph"><draw:object xlink:href="Formula-3/"' in b
    assert z.namelist()[6:] == ["Pictures/2.png", "Formula-0/content.xml", "Formula-0/settings.xml",
                                "Formula-3/content.xml", "Formula-3/settings.xml"]
    assert z.read("Formula-0/content.xml").decode().startswith(
        '<?xml version="1.0" encoding="UTF-8"?>\n<math xmlns="http://www.w3.org/1998/Math/MathML" display="inline">')
    assert b'IsTextMode" config:type="boolean">true<' in z.read("Formula-0/settings.xml")
    assert b'IsTextMode" config:type="boolean">false<' in z.read("Formula-3/settings.xml")


def test_tables():
    c = content(doc_json([table_json([0.25, 0.5], 2)]), "json")
    assert '<style:table-properties table:align="center" style:rel-width="75%" />' in c
    assert 'style:rel-column-width="16383*"' in c and 'style:rel-column-width="32767*"' in c
    c = content(doc_json([table_json([None] * 28, 28)]), "json")
    assert '<table:table-column table:style-name="Table1.AA" /><table:table-column table:style-name="Table1.AB" />' in c
    assert "rel-width" not in c
    # Short rows are padded, empty cells closed at once, spans skip covered places.
    rows = [[("a", 2, 2), ("b",)], [("d",)], [("e",), ("",)]]
    b = body(doc_json([table_json([None] * 3, 3, rows)]), "json")
    cell = '<table:table-cell table:style-name="TableRowCell" office:value-type="string"'
    assert b.split("<table:table-row>")[1:] == [
        cell + ' table:number-columns-spanned="2" table:number-rows-spanned="2"><text:p text:style-name='
        '"Table_20_Contents">a</text:p></table:table-cell>' + cell + '><text:p text:style-name="Table_20_Contents">'
        'b</text:p></table:table-cell></table:table-row>',
        cell + '><text:p text:style-name="Table_20_Contents">d</text:p></table:table-cell></table:table-row>',
        cell + '><text:p text:style-name="Table_20_Contents">e</text:p></table:table-cell>' + cell + '/>' + cell
        + ' /></table:table-row></table:table>']


def test_metadata_title_block_toc_and_language():
    z = package("---\ntitle: A & B 1 < 2\nauthor: [Ann, '', Bob]\nabstract: Short words\nkeywords: [k1, k2]\n"
                "flag: true\n---\n\n# H", toc=True, metadata=[("lang", "zh-Hant-TW")])
    b = z.read("content.xml").decode().split("<office:text>")[1]
    assert b.startswith('<text:p text:style-name="Title">A &amp; B 1 &lt; 2</text:p>'
                        '<text:p text:style-name="Author">Ann</text:p><text:p text:style-name="Author">Bob</text:p>'
                        '<text:p text:style-name="Abstract">Short words</text:p>'
                        '<text:table-of-content text:name="Table of Contents1">'
                        '<text:table-of-content-source text:outline-level="3">')
    assert b.count("<text:table-of-content-entry-template ") == 10
    meta = z.read("meta.xml").decode()
    assert "<dc:title>A &amp; B 1 &lt; 2</dc:title>" in meta
    assert "<meta:initial-creator>Ann; ; Bob</meta:initial-creator>" in meta
    assert "<meta:keyword>k1, k2</meta:keyword>" in meta and "<dc:language>zh-Hant-TW</dc:language>" in meta
    assert '<meta:user-defined meta:name="flag" meta:value-type="string">True</meta:user-defined>' in meta
    assert 'fo:language="zh" fo:country="TW"' in z.read("styles.xml").decode()
    assert 'text:outline-level="0"' in content("x", toc=True, toc_depth=0)


def test_notes_never_nest_and_lists_never_hold_tables_or_sections():
    b = body(RICH)
    # The inner note follows the outer one, keeping its number.
    assert ('inside.</text:p></text:note-body></text:note><text:note text:id="ftn1" text:note-class="footnote">'
            '<text:note-citation>2</text:note-citation>') in b
    # The list closes before the table and reopens after it, numbering on.
    assert ('item one</text:p></text:list-item></text:list><table:table ' in b)
    assert ('</table:table><text:list text:style-name="Numbering_20_1" text:continue-numbering="true">'
            '<text:list-header><text:p text:style-name="List_20_Number">after table in item</text:p>') in b
    assert '<text:section text:name="sect"' not in b and '<text:section text:name="topsect">' in b


def all_documents():
    docs = [convert("markdown", "odt", RICH, toc=True), convert("markdown", "odt", "")]
    docs.append(convert("json", "odt", doc_json([table_json([0.25, 0.5], 2)])))
    docs.append(convert("markdown", "odt", "- a\n\n  - b\n\n    | x |\n    |---|\n    | y |\n\n    tail\n\n- c"))
    return docs


def test_odfpy_loads_every_document():
    opendocument = need_module("odf.opendocument")
    need_module("odf.text")
    from xml.dom import minidom
    for data in all_documents():
        doc = opendocument.load(io.BytesIO(data))
        assert doc.mimetype == "application/vnd.oasis.opendocument.text"
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for name in z.namelist():
                if name.endswith((".xml", ".rdf")):
                    minidom.parseString(z.read(name))
            dom = minidom.parseString(z.read("content.xml"))
        office_text = dom.getElementsByTagName("office:text")[0]
        assert all(n.nodeType == n.ELEMENT_NODE for n in office_text.childNodes)


def test_every_style_named_is_defined():
    # The formula frames' parent included: a reader that resolves styles by
    # name finds each one in the package.
    for data in all_documents():
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            xml = z.read("styles.xml").decode() + z.read("content.xml").decode()
        defined = set(re.findall(r'<(?:style:style|text:list-style) style:name="([^"]*)"', xml))
        used = set(re.findall(r'(?:text|table|draw):style-name="([^"]*)"', xml))
        used |= set(re.findall(r'style:parent-style-name="([^"]*)"', xml))
        assert used - defined == set()


def test_libreoffice_keeps_everything(tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "in"
    out = tmp_path / "out"
    src.mkdir()
    for i, data in enumerate(all_documents()):
        (src / f"doc{i}.odt").write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(out), *sorted(str(p) for p in src.iterdir())],
                   check=True, capture_output=True, timeout=300)
    with zipfile.ZipFile(out / "doc0.odt") as z:
        c = z.read("content.xml").decode()
        pictures = [n for n in z.namelist() if n.startswith("Pictures/")]
        objects = re.findall(r'<draw:object(?:-ole)? xlink:href="\./([^"]+)"', z.read("content.xml").decode())
        formulas = [z.read(o + "/content.xml").decode() for o in objects]
    text = re.sub(r"<[^>]+>", "", c).replace("&amp;", "&")
    for w in RICH_WORDS:
        assert w in text, w
    assert c.count("<text:note ") == 2
    assert c.count("<table:table ") == 1 and "<text:section " in c and 'text:name="topsect"' in c
    # The formula stays an embedded object (an OLE frame when the office
    # suite's formula editor is not installed).
    assert len(pictures) == 1 and len(formulas) == 1
    assert "<msup><mi>x</mi><mn>2</mn></msup>" in formulas[0]
    # The office suite keeps our styles as its own (headings, code), so the
    # saved file still reads back with them.
    back = convert("odt", "markdown", (out / "doc0.odt").read_bytes())
    assert "# Heading one" in back and "`codeword`" in back and "    code line one" in back
    with zipfile.ZipFile(out / "doc3.odt") as z:
        c = z.read("content.xml").decode()
    text = re.sub(r"<[^>]+>", " ", c)
    assert all(w in text.split() for w in ["a", "b", "y", "tail", "c"])
    assert "<table:table " in c


# Divs whose identifier no paragraph of theirs can carry: empty, opening
# with a rule, holding only a raw block of another format, last in the
# document. Each bookmark stays inside its section, and links reach it.
DIV_MARKS = """::: {#empty}
:::

Next para.

::: {#rule}
---

after
:::

::: {#raw}
```{=openxml}
<w:p/>
```
:::

::: {#last}
:::

[e](#empty) [r](#rule) [w](#raw) [l](#last)
"""
DIV_MARK_NAMES = ["empty", "rule", "raw", "last"]


def libreoffice_content(tmp_path, markdown):
    """The content of our ODT of `markdown` as LibreOffice saves it again."""
    soffice = need_program("soffice")
    (tmp_path / "doc.odt").write_bytes(convert("markdown", "odt", markdown))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path / "out"), str(tmp_path / "doc.odt")],
                   check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "out" / "doc.odt") as z:
        return z.read("content.xml").decode()


def test_div_bookmarks_without_a_paragraph(tmp_path):
    ours = body(DIV_MARKS)
    for name in DIV_MARK_NAMES:
        section = re.search(f'<text:section text:name="{name}">(.*?)</text:section>', ours).group(1)
        assert f'<text:bookmark text:name="{name}" />' in section, name
    assert '<text:p text:style-name="Text_20_body">Next para.</text:p>' in ours
    saved = libreoffice_content(tmp_path, DIV_MARKS)
    assert sorted(re.findall(r'<text:bookmark text:name="([^"]+)"/>', saved)) == sorted(DIV_MARK_NAMES)


@pytest.mark.parametrize("src, marks", [
    ('**Tiancheng "Timothy" Gu**', ["\u201c", "\u201d"]),
    ("*it's 'quoted' here*", ["\u2018", "\u2019"]),
])
def test_quote_marks_take_the_decoration_around_them(src, marks):
    # LibreOffice shows text outside the decoration's span plain: the marks
    # broke a bold name in two.
    b = body(src)
    for m in marks:
        assert re.search(r'<text:span text:style-name="[^"]+">%s</text:span>' % m, b), b
    assert not re.search(r"</text:span>[\u2018-\u201d]", b), b


def test_nested_ordered_lists_each_start_at_their_number(tmp_path):
    # Lists inside one item share the outer list's numbering, so the office
    # suite carried the second one on from the first (4. d, 5. e).
    src = "* item\n\n    1. a\n    2. b\n    3. c\n\n    text\n\n    1. d\n    2. e\n\n    more\n\n    7. f\n"
    ours = body(src)
    # Only a list after another at its level needs its start written.
    assert ours.count('<text:list-item text:start-value="1">') == 1
    assert ours.count('<text:list-item text:start-value="7">') == 1
    soffice = need_program("soffice")
    (tmp_path / "nest.odt").write_bytes(convert("markdown", "odt", src))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "txt:Text (encoded):UTF8", "--outdir", str(tmp_path), str(tmp_path / "nest.odt")],
                   check=True, capture_output=True, timeout=180)
    shown = [l.strip() for l in (tmp_path / "nest.txt").read_text(encoding="utf-8-sig").splitlines()]
    assert [l for l in shown if l[:1].isdigit()] == ["1. a", "2. b", "3. c", "1. d", "2. e", "7. f"]


def test_relative_links_with_letters_past_ascii_point_beside_the_document(tmp_path):
    # The office suite read "café.html" as a file inside the package.
    src = "[c](café.html) [d](docs/Straße.pdf#x) [e](plain.html)\n"
    ours = body(src)
    assert re.findall(r'xlink:href="([^"]*)"', ours) == ["../café.html", "../docs/Straße.pdf#x", "../plain.html"]
    soffice = need_program("soffice")
    (tmp_path / "rel.odt").write_bytes(convert("markdown", "odt", src))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "fodt", "--outdir", str(tmp_path), str(tmp_path / "rel.odt")],
                   check=True, capture_output=True, timeout=180)
    saved = re.findall(r'xlink:href="([^"]*)"', (tmp_path / "rel.fodt").read_text(encoding="utf-8"))
    assert [h.removeprefix("./") for h in saved] == ["café.html", "docs/Straße.pdf#x", "plain.html"]


PIXEL = ("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJ"
         "RU5ErkJggg==")
TARGETS = f"""# Head {{#hd}}

```{{#cb .python}}
x = 1
```

![cap]({PIXEL}){{#fig}}

Text `code`{{#ic}} and ![x]({PIXEL}){{#im}} and [sp]{{#sp}}.

::: {{#dv}}
div text
:::

  a   b
  --- ---
  1   2

  : Tab cap {{#tb}}

[1](#hd) [2](#cb) [3](#fig) [4](#ic) [5](#im) [6](#sp) [7](#dv) [8](#tb)
"""
TARGET_NAMES = ["cb", "dv", "fig", "hd", "ic", "im", "sp", "tb"]


def test_every_link_target_is_a_bookmark(tmp_path):
    # Code blocks, figures, inline code and pictures are named places too:
    # links to them reach nothing without a bookmark.
    marks = r'<text:bookmark(?:-start)? text:name="([^"]+)" ?/>'
    assert sorted(set(re.findall(marks, body(TARGETS)))) == TARGET_NAMES
    saved = libreoffice_content(tmp_path, TARGETS)
    assert sorted(set(re.findall(marks, saved))) == TARGET_NAMES
    assert sorted(h[1:] for h in re.findall(r'xlink:href="(#[^"]+)"', saved)) == TARGET_NAMES
