"""The epub reader end to end: books written here with zipfile and literal
XML, and books made by ebooklib and LibreOffice."""
import io
import json
import os
import re
import subprocess
import zipfile

import pytest

import _velorin
from mdjson import block, blocks, inl
from tools import need_module, need_program

CONTAINER = ('<?xml version="1.0"?><container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             '<rootfile full-path="{}" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')
XHTML = ('<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" '
         'xmlns:epub="http://www.idpf.org/2007/ops"><head><title>t</title></head><body>{}</body></html>')


def book(docs, metadata="", manifest_extra="", spine=None, files=None, opf="OEBPS/content.opf",
         container=None, package=None):
    """An EPUB: docs maps href (relative to the package) to body markup."""
    items = "".join(f'<item id="d{i}" href="{h}" media-type="application/xhtml+xml"/>'
                    for i, h in enumerate(docs))
    if spine is None:
        spine = "".join(f'<itemref idref="d{i}"/>' for i in range(len(docs)))
    if package is None:
        package = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" '
                   'xmlns:dc="http://purl.org/dc/elements/1.1/">'
                   f'<metadata>{metadata}</metadata><manifest>{items}{manifest_extra}</manifest>'
                   f'<spine>{spine}</spine></package>')
    base = opf.rpartition("/")[0]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        if container is not False:
            z.writestr("META-INF/container.xml", container or CONTAINER.format(opf))
        if package is not False:
            z.writestr(opf, package)
        for href, body in docs.items():
            z.writestr((base + "/" if base else "") + href, XHTML.format(body))
        for name, data in (files or {}).items():
            z.writestr(name, data)
    return buf.getvalue()


def read(data):
    return json.loads(_velorin.convert("epub", "json", data))


def shown(b):
    """A block as text; a chapter's anchor paragraph as "@key"."""
    c = b.get("c")
    if b["t"] == "Para" and len(c) == 1 and c[0]["t"] == "Span" and not c[0]["c"][1]:
        return "@" + c[0]["c"][0][0]
    return block(b)


def body(data):
    return [shown(b) for b in read(data)["blocks"]]


# ---------------------------------------------------------------- package

@pytest.mark.parametrize("data, message", [
    (book({}, container=False), "META-INF/container.xml not found"),
    (book({}, container='<container><rootfiles><rootfile media-type="x"/></rootfiles></container>'),
     "META-INF/container.xml names no package document"),
    (book({}, container="no markup"), "META-INF/container.xml is not well-formed XML"),
    (book({}, package=False), "package document OEBPS/content.opf not found"),
    (book({}, package="just text"), "package document is not well-formed XML"),
])
def test_container_errors(data, message):
    with pytest.raises(RuntimeError) as e:
        _velorin.convert("epub", "json", data)
    assert str(e.value) == "container error: " + message


def test_not_a_zip():
    with pytest.raises(RuntimeError, match="^container error: corrupt zip archive"):
        _velorin.convert("epub", "json", b"not a zip")


def test_metadata_grouped_and_reversed():
    meta = read(book({}, metadata='<dc:creator>A</dc:creator><dc:title>\n  The  Title\n</dc:title>'
                                  '<dc:creator>B</dc:creator><dc:language></dc:language>'
                                  '<meta name="x" content="y"/><opf:dc:x>no</opf:dc:x>'))["meta"]
    assert meta["author"] == {"t": "MetaList", "c": [{"t": "MetaInlines", "c": [{"t": "Str", "c": "B"}]},
                                                    {"t": "MetaInlines", "c": [{"t": "Str", "c": "A"}]}]}
    assert meta["title"] == {"t": "MetaInlines", "c": [{"t": "Str", "c": "\n  The  Title\n"}]}
    assert meta["language"] == {"t": "MetaInlines", "c": [{"t": "Str", "c": ""}]}
    assert set(meta) == {"author", "title", "language"}


def test_spine_order_anchors_and_skips():
    docs = {"Text/a.xhtml": "<p>alpha</p>", "Text/b.xhtml": "<p>beta</p>",
            "Text/c.xhtml": "<p>gamma</p>", "Text/d.xhtml": "<p>delta</p>"}
    spine = ('<itemref idref="d0"/><itemref idref="d1"/><itemref idref="d2" linear="no"/>'
             '<itemref idref="d3" linear="No"/><itemref idref="missing"/><itemref/><itemref idref="gone"/>')
    extra = '<item id="gone" href="Text/gone.xhtml" media-type="application/xhtml+xml"/>'
    assert body(book(docs, spine=spine, manifest_extra=extra)) == [
        "@a.xhtml", 'Para "alpha"', "@b.xhtml", 'Para "beta"', "@d.xhtml", 'Para "delta"']


def test_package_at_top_level_and_percent_encoded_href():
    docs = {"my%20chapter.xhtml": "<p>x</p>"}
    data = book(docs, opf="content.opf")
    # The archive entry is the decoded name.
    buf = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(data)) as src, zipfile.ZipFile(buf, "w") as z:
        for info in src.infolist():
            name = "my chapter.xhtml" if info.filename == "my%20chapter.xhtml" else info.filename
            z.writestr(name, src.read(info))
    assert body(buf.getvalue()) == ["@my%20chapter.xhtml", 'Para "x"']


def test_spine_whose_documents_are_all_missing_is_an_error():
    extra = '<item id="gone" href="Text/gone.xhtml" media-type="application/xhtml+xml"/>'
    with pytest.raises(RuntimeError, match="^container error: no document of the spine is in the archive$"):
        read(book({}, spine='<itemref idref="gone"/>', manifest_extra=extra))


def test_empty_spine_gives_metadata_only():
    doc = read(book({}, metadata="<dc:title>T</dc:title>"))
    assert doc["blocks"] == [] and "title" in doc["meta"]


# ------------------------------------------------------------------ cover

def cover_item(props="cover-image", href="Images/cover.png"):
    return f'<item id="img" href="{href}" media-type="image/png" properties="{props}"/>'


def test_cover_image_first_even_without_file():
    data = book({"a.xhtml": "<p>x</p>"}, manifest_extra=cover_item("nav cover-image"))
    doc = read(data)
    assert doc["blocks"][0] == {"t": "Para", "c": [{"t": "Image", "c": [["", [], []], [],
                                                                        ["Images/cover.png", ""]]}]}


def test_cover_image_item_wins_over_meta():
    extra = cover_item() + '<item id="other" href="Images/other.png" media-type="image/png"/>'
    data = book({"a.xhtml": "<p>x</p>"}, manifest_extra=extra,
                metadata='<meta name="cover" content="other"/>')
    assert read(data)["blocks"][0]["c"][0]["c"][2][0] == "Images/cover.png"
    data = book({"a.xhtml": "<p>x</p>"}, manifest_extra='<item id="other" href="Images/other.png"/>',
                metadata='<meta name="cover" content="other"/>')
    assert read(data)["blocks"][0]["c"][0]["c"][2][0] == "Images/other.png"
    data = book({"a.xhtml": "<p>x</p>"}, metadata='<meta name="cover" content="nothing"/>')
    assert body(data) == ["@a.xhtml", 'Para "x"']


# --------------------------------------------------- links and identifiers

def test_links_identifiers_and_notes_across_chapters():
    ch1 = ('<h1 id="sec1">One</h1>'
           '<p><a href="ch2.xhtml#sec1">a</a> <a href="#sec1">b</a> <a href="#">c</a> '
           '<a href="mailto:x@example.org">d</a> <a href="../Text/ch2.xhtml">e</a> '
           '<a href="other.xhtml#top">f</a>'
           '<a epub:type="noteref" href="#fn1">1</a></p>'
           '<aside epub:type="footnote" id="fn1"><p>Note <a epub:type="noteref" href="#fn1">again</a></p></aside>'
           '<nav epub:type="toc"><ol><li><a href="ch2.xhtml">Two</a></li></ol></nav>'
           '<p>after</p>')
    ch2 = '<h1 id="sec1">Two</h1><p><span id="" class="page" epub:type="pagebreak">p</span></p>'
    doc = read(book({"Text/ch1.xhtml": ch1, "Text/ch2.xhtml": ch2}))
    out = [shown(b) for b in doc["blocks"]]
    assert out[1] == 'Header 1{#ch1.xhtml_sec1} "One"'
    links = [i for i in doc["blocks"][2]["c"] if i["t"] == "Link"]
    assert [l["c"][2][0] for l in links] == ["#ch2.xhtml_sec1", "#ch1.xhtml_sec1", "#ch1.xhtml_",
                                             "mailto:x@example.org", "#ch2.xhtml", "other.xhtml#top"]
    note = doc["blocks"][2]["c"][-1]
    assert note["t"] == "Note"
    assert note["c"][0]["c"][-1] == {"t": "RawInline", "c": ["noteref", "fn1"]}
    assert "Two" not in json.dumps(doc["blocks"][3:5])  # the toc is gone
    assert out[3] == 'Para "after"'
    span = doc["blocks"][-1]["c"][0]
    assert span["c"][0] == ["", ["page", "pagebreak"], []]


def test_identifiers_of_table_parts_reached_by_links():
    # An index's letters on its cells carry identifiers that links of this
    # and of another document reach.
    ch1 = ('<p><a href="#L-A">A</a> <a href="ch2.xhtml#L-B">B</a></p>'
           '<table id="t"><tr><td id="L-A">A</td><td>x</td></tr></table>')
    ch2 = '<table><tr><th id="L-B">B</th></tr><tr><td>y</td></tr></table>'
    text = json.dumps(read(book({"Text/ch1.xhtml": ch1, "Text/ch2.xhtml": ch2})))
    assert re.findall(r'"#([^"]*)"', text) == ["ch1.xhtml_L-A", "ch2.xhtml_L-B"]
    assert '["ch1.xhtml_L-A", [], []]' in text and '["ch2.xhtml_L-B", [], []]' in text
    assert '"L-A"' not in text and '"L-B"' not in text


def test_identifiers_of_rows_parts_and_captions_reached_by_links():
    ch1 = ('<p><a href="ch2.xhtml#row">r</a> <a href="ch2.xhtml#cap">c</a> <a href="#part">p</a></p>'
           '<table><tbody id="part"><tr><td>x</td></tr></tbody></table>')
    ch2 = '<table><caption id="cap">C</caption><tr id="row"><td>y</td></tr></table>'
    text = json.dumps(read(book({"Text/ch1.xhtml": ch1, "Text/ch2.xhtml": ch2})))
    targets = re.findall(r'"#([^"]*)"', text)
    assert targets == ["ch2.xhtml_row", "ch2.xhtml_cap", "ch1.xhtml_part"]
    assert all(f'["{t}", [], []]' in text for t in targets)


UTF16_PAGE = XHTML.replace("utf-8", "utf-16").format("<p>caf\u00e9 \U0001F600 na\u00efve</p>")


@pytest.mark.parametrize("raw", [
    UTF16_PAGE.encode("utf-16"),                      # with its byte-order mark
    b"\xfe\xff" + UTF16_PAGE.encode("utf-16-be"),
    UTF16_PAGE.encode("utf-16-le"),                   # told by its "<"
    UTF16_PAGE.encode("utf-16-be"),
    UTF16_PAGE.replace("utf-16", "utf-32").encode("utf-32"),
    b"\0\0\xfe\xff" + UTF16_PAGE.replace("utf-16", "utf-32").encode("utf-32-be"),
], ids=["le-bom", "be-bom", "le", "be", "utf32-le-bom", "utf32-be-bom"])
def test_content_documents_in_utf16(raw):
    data = book({}, manifest_extra='<item id="u" href="u.xhtml" media-type="application/xhtml+xml"/>',
                spine='<itemref idref="u"/>', files={"OEBPS/u.xhtml": raw})
    assert body(data) == ["@u.xhtml", 'Para "caf\u00e9 \U0001F600 na\u00efve"']


PACKAGE = ('<?xml version="1.0" encoding="{}"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/"><metadata><dc:title>{}</dc:title></metadata>'
           '<manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest>'
           '<spine><itemref idref="c"/></spine></package>')


@pytest.mark.parametrize("container, package, title", [
    ("utf-8", "utf-16", "\u00c9t\u00e9"),
    ("utf-8", "utf-16-be", "\u00c9t\u00e9"),
    ("utf-16-le", "utf-16-le", "\u00c9t\u00e9"),
    ("utf-16", "iso-8859-1", "\u00c9t\u00e9"),
    ("utf-8", "cp1252", "\u201eSpa\u00df\u201c"),
    ("utf-8", "shift_jis", "\u8868\u793a"),
    ("utf-8", "koi8-r", "\u041f\u0440\u0438\u0432\u0435\u0442"),
    # Declared Latin-1 but UTF-8 throughout: read as UTF-8.
    ("utf-8", "iso-8859-1:utf-8", "\u0218tefan cel Mare"),
    ("utf-8", "iso-8859-1:utf-8", "\u00dcber \u03bc"),
])
def test_container_and_package_in_other_encodings(container, package, title):
    declared, _, codec = package.partition(":")
    data = book({"c.xhtml": "<p>hi</p>"}, container=CONTAINER.format("OEBPS/content.opf").encode(container),
                package=PACKAGE.format(declared.upper(), title).encode(codec or declared))
    assert read(data)["meta"] == {"title": {"t": "MetaInlines", "c": [{"t": "Str", "c": title}]}}
    assert body(data) == ["@c.xhtml", 'Para "hi"']


def latin1_page(name, text, codec="latin-1"):
    return XHTML.replace("utf-8", name).format(f"<p>{text}</p>").encode(codec)


CAFE = "caf\u00e9 na\u00efve"


@pytest.mark.parametrize("raw, text", [
    (latin1_page("ISO-8859-1", "\u00ab" + CAFE + "\u00bb"), "\u00ab" + CAFE + "\u00bb"),
    (latin1_page("windows-1252", "\u201c" + CAFE + "\u201d", "cp1252"), "\u201c" + CAFE + "\u201d"),
    # Declared so but written in UTF-8, as editors often leave it.
    (latin1_page("iso-8859-1", CAFE, "utf-8"), CAFE),
    # ... with stray Windows bytes, which alone are read in Latin-1.
    (latin1_page("iso-8859-1", CAFE + " \u201cx\u201d \x93y\x94", "utf-8")
     .replace(b"\xc2\x93", b"\x93").replace(b"\xc2\x94", b"\x94"), CAFE + " \u201cx\u201d \u201cy\u201d"),
    # A sequence cut off by the end of the page is such bytes too.
    (latin1_page("latin1", CAFE + " \u201cx\u201d", "utf-8") + b"<p>\xe2\x80",
     CAFE + " \u201cx\u201d\n\u00e2\u20ac"),
    # Latin-1 whose letters from \u00c6 to \u00df meet a Windows quote, dash or
    # symbol, forming UTF-8 sequences, is Latin-1 throughout.
    (latin1_page("windows-1252", "\u201eSpa\u00df\u201c und \u00bbGru\u00df\u00ab Fu\u00df\u2026 "
                 "Ma\u00df\u2013Zahl \u00c4rger", "cp1252"),
     "\u201eSpa\u00df\u201c und \u00bbGru\u00df\u00ab Fu\u00df\u2026 Ma\u00df\u2013Zahl \u00c4rger"),
    # ... its lone sequences and stray letters outnumbering the rest.
    (latin1_page("windows-1252", "Ma\u00df\u201c Fu\u00df\u2026 caf\u00e9", "cp1252"),
     "Ma\u00df\u201c Fu\u00df\u2026 caf\u00e9"),
    (latin1_page("ISO-8859-1", "\u00d6\u00a0x na\u00efve"), "\u00d6\u00a0x na\u00efve"),
    # Bytes that are UTF-8 throughout are read so, a lone letter of another
    # script too.
    *[(latin1_page(name, t, "utf-8"), t) for name, t in
      (("iso-8859-1", "Der Umfang ist \u03c0 mal d."), ("us-ascii", "10 \u03bcm"),
       ("iso-8859-1", "\u0218i totu\u0219i, \u021bara"), ("windows-1252", "Az\u0259rbaycan"),
       ("latin1", "N\u01d0 h\u01ce"), ("iso-8859-1", "aleph \u05d0"),
       # a page in Latin-1 whose letters all happen to form sequences
       ("ISO-8859-1", "\u00d6\u00a0x".encode("latin-1").decode("utf-8")))],
    # The letters of a word in UTF-8 stand together, whatever their script.
    (latin1_page("iso-8859-1", "\u041f\u0440\u0438\u0432\u0435\u0442 \x93\u03bb\u03cc\u03b3\u03bf\u03c2\x94", "utf-8")
     .replace(b"\xc2\x93", b"\x93").replace(b"\xc2\x94", b"\x94"),
     "\u041f\u0440\u0438\u0432\u0435\u0442 \u201c\u03bb\u03cc\u03b3\u03bf\u03c2\u201d"),
    # The other names browsers read as Windows Latin-1, in any case.
    *[(latin1_page(name, CAFE), CAFE) for name in
      ("L1", "iso8859-1", "ISO_8859-1:1987", "ibm819", "CP819", "x-cp1252", "latin-1", "us-ascii",
       "ascii", "iso-ir-100", "csISOLatin1", " latin1 ")],
])
def test_content_documents_declared_latin1(raw, text):
    data = book({}, manifest_extra='<item id="u" href="u.xhtml" media-type="application/xhtml+xml"/>',
                spine='<itemref idref="u"/>', files={"OEBPS/u.xhtml": raw})
    assert "\n".join(body(data)[1:]) == "\n".join(f'Para "{t}"' for t in text.split("\n"))


@pytest.mark.parametrize("name, codec, text", [
    ("Shift_JIS", "shift_jis", "\u65e5\u672c\u8a9e\u306e\u8868\u793a"),
    ("ISO-8859-2", "iso8859-2", "\u017b\u00f3\u0142\u0107 g\u0119\u015bl\u0105"),
    ("KOI8-R", "koi8-r", "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440"),
    ("windows-1251", "cp1251", "\u00ab\u041f\u0440\u0438\u0432\u0435\u0442\u00bb \u2014 \u043c\u0438\u0440"),
    ("ISO-8859-15", "iso8859-15", "\u20ac \u0153uvre \u0160\u0161"),
    ("latin5", "cp1254", "\u0130stanbul \u011f\u015f"),
    ("GBK", "gbk", "\u4e2d\u6587"),
    ("Big5", "big5", "\u4e2d\u6587"),
    ("EUC-KR", "euc-kr", "\ud55c\uad6d\uc5b4"),
    ("ISO-8859-7", "iso8859-7", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"),
    ("x-mac-roman", "mac-roman", "caf\u00e9 \u2020"),
    # The Mac pages' private-use characters are their own, such as the Apple mark.
    ("macintosh", "mac-roman", "A\uf8ffB"),
    ("EUC-JP", "euc-jp", "\u65e5\u672c\u8a9e\u306e\u8868\u793a"),
    ("ISO-2022-JP", "iso2022-jp", "\u65e5\u672c\u8a9e\u306e\u8868\u793a"),
    ("ISO-8859-10", "iso8859-10", "\u0100\u0112\u0122 \u00f0\u0138"),
    ("latin6", "iso8859-10", "\u0166\u017d\u016a"),
    ("ISO-8859-14", "iso8859-14", "\u1e02\u1e80 \u0175\u0177"),
    # Bytes that are UTF-8 throughout are read so, whatever the name says.
    ("KOI8-R", "utf-8", "\u041f\u0440\u0438\u0432\u0435\u0442"),
    # A byte from 0x80 up is no ISO-2022-JP, a seven-bit encoding, even
    # with an escape about.
    ("ISO-2022-JP", "utf-8", "caf\u00e9 \x1b x"),
])
def test_content_documents_in_code_pages(name, codec, text):
    data = book({}, manifest_extra='<item id="u" href="u.xhtml" media-type="application/xhtml+xml"/>',
                spine='<itemref idref="u"/>', files={"OEBPS/u.xhtml": latin1_page(name, text, codec)})
    assert body(data) == ["@u.xhtml", f'Para "{text}"']


@pytest.mark.parametrize("name, raw, text", [
    ("shift_jis", b"A\x81&amp;B", "A\ufffd&B"),
    ("Shift_JIS", b"A\xa0B\x80C\xfdD", "A\ufffdB\ufffdC\ufffdD"),
    ("windows-1253", b"\xe1\xd2\xe2", "\u03b1\ufffd\u03b2"),
    ("windows-1255", b"\xe0\xfb", "\u05d0\ufffd"),
    ("windows-1253", b"\xe1\xaa", "\u03b1\ufffd"),
    ("windows-874", b"\xa1\xdb\xdc\xfc\xff", "\u0e01\ufffd\ufffd\ufffd\ufffd"),
    # Bytes 0x80 to 0x9F starting no character are no C1 controls.
    ("EUC-JP", b"A\x80B\x8dC\x90D\x9f\xc6\xfc", "A\ufffdB\ufffdC\ufffdD\ufffd\u65e5"),
    # A stray byte in text with escapes, not UTF-8, is lost alone.
    ("ISO-2022-JP", "日本語".encode("iso2022_jp") + b" \x80", "\u65e5\u672c\u8a9e \ufffd"),
    # Without an escape the label is wrong: UTF-8, the stray byte lost alone.
    ("ISO-2022-JP", "日本語 caf".encode() + b"\xc3", "\u65e5\u672c\u8a9e caf\ufffd"),
    # Escapes that shift into no Japanese set say nothing either ...
    ("ISO-2022-JP", "日本語 \x1b(B \x1b[0m".encode() + b"\xc3", "\u65e5\u672c\u8a9e \x1b(B \x1b[0m\ufffd"),
    # ... while a shift into one keeps the Japanese, UTF-8 about it or not.
    ("ISO-2022-JP", "日本語".encode("iso2022_jp") + " café".encode(), "\u65e5\u672c\u8a9e caf\ufffd\ufffd"),
])
def test_bytes_a_code_page_leaves_unmapped_replaced(name, raw, text):
    page = XHTML.replace("utf-8", name).format("<p>@</p>").encode().replace(b"@", raw)
    data = book({}, manifest_extra='<item id="u" href="u.xhtml" media-type="application/xhtml+xml"/>',
                spine='<itemref idref="u"/>', files={"OEBPS/u.xhtml": page})
    assert body(data) == ["@u.xhtml", f'Para "{text}"']


def test_utf16_lone_surrogate_and_odd_byte_replaced():
    raw = UTF16_PAGE.replace("na", "n\ud800a").encode("utf-16-le", "surrogatepass") + b"x"
    data = book({}, manifest_extra='<item id="u" href="u.xhtml" media-type="application/xhtml+xml"/>',
                spine='<itemref idref="u"/>', files={"OEBPS/u.xhtml": raw})
    assert "n\ufffda\u00efve" in json.dumps(read(data), ensure_ascii=False)


def test_sections_title_pages_and_unnamed_notes():
    ch = ('<section epub:type="chapter" id="c1"><p>in chapter</p></section>'
          '<div epub:type="chapter"><p>kept div</p></div>'
          '<section epub:type="titlepage"><p>title page</p></section>'
          '<aside epub:type="titlepage"><p>aside title</p></aside>'
          '<aside epub:type="footnote"><p>unnamed</p></aside>'
          '<aside epub:type="footnote" id="n"><p>first</p></aside>'
          '<aside epub:type="footnote" id="n"><p>second</p></aside>'
          '<p><a epub:type="noteref" href="#n">1</a><a epub:type="noteref" href="#none">2</a></p>')
    doc = read(book({"c.xhtml": ch}))
    text = json.dumps(doc["blocks"])
    assert "title page" not in text and "second" not in text
    out = [shown(b) for b in doc["blocks"]]
    assert out[1:3] == ["@c.xhtml_c1", 'Para "in chapter"']
    assert out[3].startswith("Div") and "chapter" in out[3]
    assert "aside title" in out[4]
    # A note without identifier cannot be referenced: it stays where it is.
    assert out[5] == 'Div{.aside .footnote} [Para "unnamed"]'
    notes = doc["blocks"][-1]["c"]
    assert notes[0]["t"] == "Note" and "first" in json.dumps(notes[0])
    # A reference to no note keeps its text as a link.
    assert notes[1]["t"] == "Link" and notes[1]["c"][1] == [{"t": "Str", "c": "2"}]


@pytest.mark.parametrize("note, expected", [
    # As LibreOffice writes notes: the reference in a superscript that holds
    # its id, the note opening with a link back to it, labelled with its
    # number. The link would name nothing once the reference is the note.
    ('<p><sup><a href="#called1">1</a></sup>Author\u2019s address.</p>', "Author\u2019s address."),
    ('<p><span class="s"><sup><a href="#called1">1</a></sup> See </span>'
     '<a href="http://x.example/">there</a>.</p><p>More.</p>',
     '<Span See ><Link there http://x.example/>.|More.'),
    # A note that opens with a link of its own keeps it, a short one too.
    ('<p><a href="#sec2">Section two</a> explains.</p>', "<Link Section two #c.xhtml_sec2> explains."),
    ('<p><a href="#sec2">\u00a72</a> explains.</p>', "<Link \u00a72 #c.xhtml_sec2> explains."),
])
def test_note_opening_with_a_link_back_to_its_reference(note, expected):
    ch = ('<h1 id="sec2">Two</h1><p>Words<sup id="called1"><a epub:type="noteref" href="#fn1">1</a></sup></p>'
          f'<aside epub:type="footnote" id="fn1">{note}</aside>')
    para = read(book({"c.xhtml": ch}))["blocks"][2]["c"]
    assert [i["t"] for i in para] == ["Str", "Note"]  # no superscript around the note
    assert "|".join(inl(b["c"]) for b in para[1]["c"]) == expected


# ------------------------------------------------------------------ images

def test_images_relative_to_package_and_copied_once():
    img = b"\x89PNG fake"
    docs = {"Text/ch1.xhtml": '<p><img src="../Images/fig%201.png" alt="f"/>'
                              '<img src="data:image/png;base64,AAAA"/><img src="../Images/none.png"/></p>',
            "Text/ch2.xhtml": '<p><img src="../Images/fig%201.png"/></p>'}
    data = book(docs, files={"OEBPS/Images/fig 1.png": img})
    doc = read(data)
    urls = [i["c"][2][0] for b in doc["blocks"] for i in b["c"] if i["t"] == "Image"]
    assert urls == ["Images/fig%201.png", "data:image/png;base64,AAAA", "Images/none.png",
                    "Images/fig%201.png"]


# A note that no link of its own document names (endnotes in a document of
# their own, linked from the chapters) stays in place, and links reach it.
@pytest.mark.parametrize("notes, expected", [
    ('<aside epub:type="rearnote" id="n1"><p>End note.</p></aside>',
     ['Div{#notes.xhtml_n1 .aside .rearnote} [Para "End note."]']),
    ('<ol><li><div epub:type="footnote" id="n1"><p>End note.</p></div></li></ol>',
     ['OrderedList(1,DefaultStyle,DefaultDelim) [[Div{#notes.xhtml_n1 .footnote} [Para "End note."]]]']),
    # Named by a link of its own document, the note moves to the reference.
    ('<aside epub:type="rearnote" id="n1"><p>End note.</p></aside><p><a epub:type="noteref" href="#n1">1</a></p>',
     ['Para "<Note [Para "End note."]>"']),
])
def test_notes_linked_from_other_documents_stay(notes, expected):
    data = book({"Text/ch1.xhtml": '<p>x<a epub:type="noteref" href="notes.xhtml#n1">1</a></p>',
                 "Text/notes.xhtml": notes})
    doc = read(data)
    out = [shown(b) for b in doc["blocks"]]
    assert out[out.index("@notes.xhtml") + 1:] == expected
    assert '"#notes.xhtml_n1"' in json.dumps(doc["blocks"][1])


# A chapter section is unwrapped; links that name it, from its own
# document or another, must still reach where it began.
@pytest.mark.parametrize("section, link, target", [
    ('<section epub:type="chapter" id="c1">', "ch1.xhtml#c1", "#ch1.xhtml_c1"),
    ('<section epub:type="subchapter" id="s">', "../Text/ch1.xhtml#s", "#ch1.xhtml_s"),
    ('<aside epub:type="chapter" id="c1">', "ch1.xhtml#c1", "#ch1.xhtml_c1"),
    ('<section epub:type="chapter">', "ch1.xhtml", "#ch1.xhtml"),
])
def test_links_to_unwrapped_chapters_reach_them(section, link, target):
    close = "</aside>" if section.startswith("<aside") else "</section>"
    data = book({"Text/ch1.xhtml": f"{section}<h1>One</h1><p>x</p>{close}",
                 "Text/ch2.xhtml": f'<p>see <a href="{link}">one</a></p>'})
    doc = read(data)
    ids = set(re.findall(r'\["([^"]+)", \[[^\]]*\], \[', json.dumps(doc["blocks"])))
    links = [i["c"][2][0] for b in doc["blocks"] if b["t"] == "Para" for i in b["c"] if i["t"] == "Link"]
    assert links == [target] and target[1:] in ids
    assert not any(b["t"] == "Div" for b in doc["blocks"])


# A note leaves the flow only for a reference that shows it; every note's
# text appears exactly once.
@pytest.mark.parametrize("markup, expected", [
    # References already read as notes (role "doc-noteref").
    ('<p>Text<a href="#fn1" epub:type="noteref" role="doc-noteref">1</a></p>'
     '<aside epub:type="footnote" id="fn1"><p>The note.</p></aside>',
     ['Para "Text<Note [Para "The note."]>"']),
    ('<p>X<a role="doc-noteref" href="#note-%C3%BC">1</a></p>'
     '<aside epub:type="footnote" id="note-\u00fc"><p>Umlaut note.</p></aside>',
     ['Para "X<Note [Para "Umlaut note."]>"']),
    # The fragment names the identifier percent-encoded.
    ('<p>X<a epub:type="noteref" href="#note-%C3%BC">1</a></p>'
     '<aside epub:type="footnote" id="note-\u00fc"><p>Umlaut note.</p></aside>',
     ['Para "X<Note [Para "Umlaut note."]>"']),
    # An identifier holding "%XX" as written is found before the decoded one.
    ('<p>X<a epub:type="noteref" href="#n%41">1</a></p>'
     '<aside epub:type="footnote" id="n%41"><p>Body.</p></aside>',
     ['Para "X<Note [Para "Body."]>"']),
    ('<p>X<a role="doc-noteref" href="#n%00">1</a></p>'
     '<aside epub:type="footnote" id="n%00"><p>Body.</p></aside>',
     ['Para "X<Note [Para "Body."]>"']),
    ('<p>X<a epub:type="noteref" href="#%FF">1</a></p>'
     '<aside epub:type="endnote" id="%FF"><p>Body.</p></aside>',
     ['Para "X<Note [Para "Body."]>"']),
    # Endnotes and ARIA-marked notes, reached by a reference read as a note.
    ('<p>X<a role="doc-noteref" href="#e1">1</a></p>'
     '<aside epub:type="endnote" id="e1"><p>Body.</p></aside>',
     ['Para "X<Note [Para "Body."]>"']),
    ('<p>X<a role="doc-noteref" href="#e1">1</a></p>'
     '<aside role="doc-footnote" id="e1"><p>Body.</p></aside>',
     ['Para "X<Note [Para "Body."]>"']),
    # A reference that reading drops (preformatted text) shows no note:
    # the note stays where it is.
    ('<pre>x<a epub:type="noteref" href="#n1">1</a></pre>'
     '<aside epub:type="footnote" id="n1"><p>Pre note.</p></aside>',
     ["CodeBlock 'x1'", 'Div{#ch.xhtml_n1 .aside .footnote} [Para "Pre note."]']),
    ('<pre>x<a role="doc-noteref" href="#n1">1</a></pre>'
     '<aside epub:type="footnote" id="n1"><p>Pre note.</p></aside>',
     ["CodeBlock 'x1'", 'Div{#ch.xhtml_n1 .aside .footnote} [Para "Pre note."]']),
    ('<section epub:type="toc"><p>x<a role="doc-noteref" href="#n1">1</a></p></section>'
     '<aside epub:type="footnote" id="n1"><p>Toc note.</p></aside>',
     ['Div{#ch.xhtml_n1 .aside .footnote} [Para "Toc note."]']),
    # An empty fragment names no note: the reference stays a link.
    ('<p><a epub:type="noteref" href="#">top</a></p><aside epub:type="footnote" id="n1"><p>Kept body.</p></aside>',
     ['Para "<Link{.noteref} top #ch.xhtml_>"', 'Div{#ch.xhtml_n1 .aside .footnote} [Para "Kept body."]']),
    # A plain link to a note leaves it where it is.
    ('<p>See <a href="#n1">the note</a>.</p><aside epub:type="footnote" id="n1"><p>Kept body.</p></aside>',
     ['Para "See <Link the note #ch.xhtml_n1>."', 'Div{#ch.xhtml_n1 .aside .footnote} [Para "Kept body."]']),
])
def test_notes_leave_the_flow_for_their_references_only(markup, expected):
    assert body(book({"ch.xhtml": markup}))[1:] == expected


def test_identifier_in_a_note_of_the_book_kept_once():
    # The note, first on the page, keeps it and takes it along.
    markup = ('<p>T<a epub:type="noteref" href="#n1">1</a></p>'
              '<aside epub:type="footnote" id="n1"><p><a id="x"></a>note</p></aside><h2 id="x">H</h2>')
    doc = read(book({"ch.xhtml": markup}))
    note = doc["blocks"][1]["c"][-1]
    assert note["t"] == "Note" and note["c"][0]["c"][0]["c"][0] == ["ch.xhtml_x", [], []]
    assert json.dumps(doc).count('"ch.xhtml_x"') == 1


def test_own_books_read_back_with_each_note_once():
    md = ("# One\n\nText[^1] more[^2].\n\n[^1]: First note.\n[^2]: Second note.\n\n"
          "# Two\n\nAgain[^3].\n\n[^3]: Third note.\n")
    doc = json.loads(_velorin.convert("epub", "json", _velorin.convert("markdown", "epub3", md)))
    text = json.dumps(doc)
    for note in ("First", "Second", "Third"):
        assert text.count(f'"{note}"') == 1
    notes = re.findall(r'"t": "Note"', text)
    assert len(notes) == 3 and '"footnote"' not in text


# A chapter's identifier goes on its opening heading when that has none,
# so no empty paragraph is added; otherwise it stays as an anchor.
@pytest.mark.parametrize("section, expected", [
    ('<section epub:type="chapter" id="c1"><h1>One</h1><p>x</p></section>',
     ['@ch.xhtml', 'Header 1{#ch.xhtml_c1} "One"', 'Para "x"']),
    ('<section epub:type="chapter" id="c1"><h1 id="h">One</h1></section>',
     ['@ch.xhtml', '@ch.xhtml_c1', 'Header 1{#ch.xhtml_h} "One"']),
])
def test_chapter_identifier_adds_no_block(section, expected):
    assert body(book({"ch.xhtml": section})) == expected


# The picture must reach every writer under the address the image shows,
# whatever its file name holds.
@pytest.mark.parametrize("file, src, url", [
    ("fig.png", "../Images/fig.png", "Images/fig.png"),
    ("fig 1.png", "../Images/fig%201.png", "Images/fig%201.png"),
    ("fig[1].png", "../Images/fig%5B1%5D.png", "Images/fig%5B1%5D.png"),
])
@pytest.mark.parametrize("writer, folder", [("docx", "word/media/"), ("odt", "Pictures/"), ("epub", "EPUB/media/")])
def test_pictures_reach_the_writers(file, src, url, writer, folder):
    from images import png
    picture = png(2, 2)
    data = book({"Text/ch1.xhtml": f'<p><img src="{src}" alt="f"/></p>'}, files={f"OEBPS/Images/{file}": picture})
    doc = read(data)
    assert [i["c"][2][0] for b in doc["blocks"] for i in b["c"] if i["t"] == "Image"] == [url]
    out = zipfile.ZipFile(io.BytesIO(_velorin.convert("epub", writer, data)))
    assert [out.read(n) for n in out.namelist() if n.startswith(folder) and n.endswith(".png")] == [picture]


# ---------------------------------------------------------------- hostile

def test_hostile_packages_stay_bounded():
    # container.xml nested 10,000 deep: after its rootfile it changes
    # nothing, around it the package is not found.
    deep = "<a>" * 10000 + "</a>" * 10000
    plain = CONTAINER.format("OEBPS/content.opf")
    data = book({"a.xhtml": "<p>x</p>"}, container=plain.replace("</rootfiles>", "</rootfiles>" + deep))
    assert body(data)[1] == 'Para "x"'
    data = book({"a.xhtml": "<p>x</p>"}, container=plain.replace("<rootfiles>", "<a>" * 10000 + "<rootfiles>"))
    with pytest.raises(RuntimeError, match="names no package document"):
        _velorin.convert("epub", "json", data)
    # 100,000 references to one large note copy it at most 16 times.
    note = "<p>" + "word " * 5000 + "</p>"
    refs = '<a epub:type="noteref" href="#n">r</a>' * 100000
    doc = read(book({"a.xhtml": f'<aside epub:type="footnote" id="n">{note}</aside><p>{refs}</p>'}))
    notes = [i for i in doc["blocks"][1]["c"] if i["t"] == "Note"]
    assert len(notes) == 100000
    assert sum(1 for n in notes if n["c"]) == 16
    # 100,000 listings of one chapter convert it at most 16 times.
    spine = '<itemref idref="d0"/>' * 100000
    assert body(book({"a.xhtml": "<p>x</p>"}, spine=spine)).count('Para "x"') == 16
    # Repeats also share an allowance in bytes (what the spine's documents
    # hold, at least 1 MB): a 1.5 MB chapter listed 1,000 times is read twice.
    chapter = "<p>" + "word " * 300_000 + "</p>"
    doc = read(book({"a.xhtml": chapter}, spine='<itemref idref="d0"/>' * 1000))
    assert sum(1 for b in doc["blocks"] if b["t"] == "Para" and len(b["c"]) > 1000) == 2


def test_deep_chapters_and_notes():
    n = 20000
    page = ('<blockquote>' * n + '<p><a epub:type="noteref" href="#n">x</a></p>' + '</blockquote>' * n
            + '<aside epub:type="footnote" id="n">' + '<div>' * n + '<p>deep</p>' + '</div>' * n + '</aside>'
            + '<p>' + '<span id="s">' * n + 'y' + '</span>' * n + '</p>')
    text = _velorin.convert("epub", "json", book({"a.xhtml": page}))
    # Elements past the readers' nesting bound (10,000 open) add no level of
    # their own, but every word stays; the outermost span alone keeps the
    # identifier they all repeat.
    assert 9_000 < text.count('{"t":"Span"') <= 10_001
    assert text.count('"a.xhtml_s"') == 1
    assert '"deep"' in text and '"y"' in text


def test_deflate_bomb_is_refused():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("META-INF/container.xml", "w", force_zip64=False) as f:
            chunk = b"\0" * (1 << 24)
            for _ in range(17):
                f.write(chunk)
    with pytest.raises(RuntimeError, match="^container error: zip archive expands beyond 268435456 bytes$"):
        _velorin.convert("epub", "json", buf.getvalue())


# ---------------------------------------------------------------- round trip

def _notes(doc):
    found = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Note":
                found.append(x["c"])
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(doc["blocks"])
    return found


def test_books_written_here_read_back_with_their_notes():
    text = ("Text with a note[^a] and another[^b].\n\n# Two\n\nMore[^c], and the first again[^a].\n\n"
            "[^a]: First note.\n[^b]: Second *note*\n\n    with a second paragraph.\n[^c]: Third.\n")
    notes = _notes(json.loads(_velorin.convert("markdown", "json", text)))
    assert len(notes) == 4 and all(notes)
    assert _notes(read(_velorin.convert("markdown", "epub", text))) == notes


# Our epub2 books link each reference and its note both ways; read back,
# they are notes again, nested ones included, and the notes section goes.
@pytest.mark.parametrize("writer", ["epub", "epub2", "epub3"])
def test_notes_of_every_epub_writer_read_back(writer):
    text = ("A[^a] and B[^b].\n\n# Two\n\nC[^c], A again[^a].\n\n[^a]: First.\n[^b]: Second *b*\n\n"
            "    with more.\n[^c]: Third.\n\nNested^[Outer ^[Inner *deep*.] end].\n")
    if writer != "epub2":  # the page reader fills a nested note only when its id sorts first
        text = text.replace("^[Inner *deep*.]", "inner")
    book_ = _velorin.convert("markdown", writer, text)
    assert _notes(read(book_)) == _notes(json.loads(_velorin.convert("markdown", "json", text)))
    assert "footnote" not in json.dumps(read(book_)["blocks"])


@pytest.mark.parametrize("section, expected", [
    # Not ours: a division outside a notes section, a back link to another
    # reference, a reference without the identifier the note links back to.
    ('<div id="fn1"><p><a href="#fnref1" class="footnote-back">1</a>. Body.</p></div>',
     ['Para "X<Link{#c.xhtml_fnref1 .footnote-ref} 1 #c.xhtml_fn1>"',
      'Div{#c.xhtml_fn1} [Para "<Link{.footnote-back} 1 #c.xhtml_fnref1>. Body."]']),
    ('<div class="footnotes"><div id="fn1"><p><a href="#other" class="footnote-back">1</a>. Body.</p></div></div>',
     ['Para "X<Link{#c.xhtml_fnref1 .footnote-ref} 1 #c.xhtml_fn1>"',
      'Div{.footnotes} [Div{#c.xhtml_fn1} [Para "<Link{.footnote-back} 1 #c.xhtml_other>. Body."]]']),
    # A division that marks itself as something else.
    ('<div class="footnotes"><div id="fn1" epub:type="appendix"><p><a href="#fnref1" class="footnote-back">1</a>. '
     'Body.</p></div></div>',
     ['Para "X<Link{#c.xhtml_fnref1 .footnote-ref} 1 #c.xhtml_fn1>"',
      'Div{.footnotes} [Div{#c.xhtml_fn1 .appendix} [Para "<Link{.footnote-back} 1 #c.xhtml_fnref1>. Body."]]']),
    # A note of no blocks of its own, and one opening with a list.
    ('<div class="footnotes"><hr/><div id="fn1"><p><a href="#fnref1" class="footnote-back">1</a>.</p></div></div>',
     ['Para "X<Note []>"']),
    ('<div class="footnotes"><hr/><div id="fn1"><p><a href="#fnref1" class="footnote-back">1</a>.</p>'
     '<ul><li>item</li></ul></div></div>',
     ['Para "X<Note [BulletList [[Plain "item"]]]>"']),
    # A link back under another text than the reference's (a glossary).
    ('<div class="footnotes"><div id="fn1"><p><a href="#fnref1" class="footnote-back">Apple</a>. A fruit.</p></div></div>',
     ['Para "X<Link{#c.xhtml_fnref1 .footnote-ref} 1 #c.xhtml_fn1>"',
      'Div{.footnotes} [Div{#c.xhtml_fn1} [Para "<Link{.footnote-back} Apple #c.xhtml_fnref1>. A fruit."]]']),
    # Only the link back goes, not a link of the note's own text.
    ('<div class="footnotes"><div id="fn1"><p><a href="#fnref1" class="footnote-back">1</a>. '
     '<a href="#sec">1</a> is the section.</p></div></div>',
     ['Para "X<Note [Para "<Link 1 #c.xhtml_sec> is the section."]>"']),
    # A notes section the book left with only a rule stays.
    ('<div class="footnotes"><hr/></div><div class="footnotes"><hr/>'
     '<div id="fn1"><p><a href="#fnref1" class="footnote-back">1</a>. Body.</p></div></div>',
     ['Para "X<Note [Para "Body."]>"', 'Div{.footnotes} [HorizontalRule]']),
])
def test_epub2_notes_only_where_linked_both_ways(section, expected):
    assert body(book({"c.xhtml": f'<p>X<a href="#fn1" class="footnote-ref" id="fnref1">1</a></p>{section}'}))[1:] == expected


# A note referred to only from inside another note is shown inside it;
# a reference back to a note already open stays a mark.
@pytest.mark.parametrize("markup, expected", [
    ('<p>T<a epub:type="noteref" href="#n1">1</a></p>'
     '<aside epub:type="footnote" id="n1"><p>Outer<a epub:type="noteref" href="#n2">2</a></p></aside>'
     '<aside epub:type="footnote" id="n2"><p>Inner<a epub:type="noteref" href="#n1">1</a></p></aside>',
     ['Para "T<Note [Para "Outer<Note [Para "Inner<RawInline n1>"]>"]>"']),
    # A note that refers to itself, or to the note around it, stays in the
    # flow with the reference a mark.
    ('<aside epub:type="footnote" id="n1"><p>Self text<a epub:type="noteref" href="#n1">1</a></p></aside>',
     ['Div{#ch.xhtml_n1 .aside .footnote} [Para "Self text<RawInline n1>"]']),
    ('<div epub:type="footnote" id="n1"><p>Outer</p><div epub:type="footnote" id="n2">'
     '<p>Inner<a epub:type="noteref" href="#n1">1</a></p></div></div>',
     ['Div{#ch.xhtml_n1 .footnote} [Para "Outer", Div{#ch.xhtml_n2 .footnote} [Para "Inner<RawInline n1>"]]']),
    # Read as notes by the page reader, which gives a nested note the text
    # of the notes it read before (in identifier order).
    ('<p>T<a role="doc-noteref" href="#n2">1</a></p>'
     '<aside epub:type="footnote" id="n2"><p>Outer<a role="doc-noteref" href="#n1">2</a></p></aside>'
     '<aside epub:type="footnote" id="n1"><p>Inner.</p></aside>',
     ['Para "T<Note [Para "Outer<Note [Para "Inner."]>"]>"']),
])
def test_notes_referred_to_from_notes(markup, expected):
    assert body(book({"ch.xhtml": markup}))[1:] == expected


# A nested note the page reader left empty keeps its text in the flow.
def test_nested_note_read_later_keeps_its_text():
    out = body(book({"ch.xhtml": '<p>T<a role="doc-noteref" href="#n1">1</a></p>'
                     '<aside epub:type="footnote" id="n1"><p>Outer<a role="doc-noteref" href="#n2">2</a></p></aside>'
                     '<aside epub:type="footnote" id="n2"><p>Inner.</p></aside>'}))
    assert all(sum(text in line for line in out) == 1 for text in ("Outer", "Inner."))


# References inside notes spend copies of their own: the text's reference
# still shows its note, and one inside a note past its copies is a mark.
def test_references_in_notes_leave_the_text_its_copies():
    asides = "".join(f'<aside epub:type="footnote" id="a{i}"><p>A{i}<a epub:type="noteref" href="#n0">0</a></p>'
                     "</aside>" for i in range(17))
    refs = "".join(f'<a epub:type="noteref" href="#a{i}">{i}</a>' for i in range(17))
    out = body(book({"ch.xhtml": f'<p>T{refs} end<a epub:type="noteref" href="#n0">0</a></p>{asides}'
                                 '<aside epub:type="footnote" id="n0"><p>Zero.</p></aside>'}))
    assert len(out) == 2 and out[1].count('Para "Zero."') == 17
    assert out[1].endswith('end<Note [Para "Zero."]>"') and out[1].count("<RawInline n0>") == 1
    assert "<Note []>" not in out[1]


# Copies a note may show go to the references that stay: a long chain of
# notes written before its one reference shows every text once.
def test_chain_of_notes_before_their_reference():
    chain = "".join(f'<aside epub:type="footnote" id="n{i}"><p>B{i}<a epub:type="noteref" href="#n{i + 1}">+</a></p>'
                    "</aside>" for i in range(40))
    out = body(book({"ch.xhtml": chain + '<p>x<a epub:type="noteref" href="#n0">1</a></p>'}))
    assert len(out) == 2 and all(out[1].count(f'"B{i}<') == 1 for i in range(40))
    assert out[1].count("<Note [") == 40 and "<Link{.noteref} + #ch.xhtml_n40>" in out[1]


# One file name in two folders: each document keeps its own identifiers.
def test_documents_of_one_name_in_different_folders():
    docs = {"a/ch.xhtml": '<p id="x">A</p><p><a href="../b/ch.xhtml#x">b</a> <a href="#x">self</a></p>',
            "b/ch.xhtml": '<p id="x">B</p><p><a href="../a/ch.xhtml#x">a</a> <a href="#x">self</a> '
                          '<a href="ch.xhtml">top</a> <a href="../c/ch.xhtml#x">elsewhere</a></p>',
            "ch-2.xhtml": '<p id="x">C</p>'}
    out = body(book(docs))
    assert out == ['@ch.xhtml', 'Para "A"', 'Para "<Link b #ch-3.xhtml_x> <Link self #ch.xhtml_x>"',
                   '@ch-3.xhtml', 'Para "B"',
                   'Para "<Link a #ch.xhtml_x> <Link self #ch-3.xhtml_x> <Link top #ch-3.xhtml> '
                   '<Link elsewhere #ch.xhtml_x>"',
                   '@ch-2.xhtml', 'Para "C"']


# Links between folders find their documents by the decoded path.
def test_links_between_folders_decoded():
    docs = {"a/x.xhtml": '<p><a href="../%C3%A9/ch.xhtml#x">e</a> <a href="../sp%20ace/%63h.xhtml#y">s</a></p>',
            "sp ace/ch.xhtml": '<p id="y">S</p>', "é/ch.xhtml": '<p id="x">E</p>'}
    assert body(book(docs))[1] == 'Para "<Link e #ch-2.xhtml_x> <Link s #ch.xhtml_y>"'


# A note leaves the flow only where a copy of it survives: chains of notes
# written either way, and a ring, keep every text.
@pytest.mark.parametrize("n", [18, 400])
@pytest.mark.parametrize("step", [-1, 1])
def test_chains_of_notes_keep_every_text(n, step):
    chain = "".join(f'<aside epub:type="footnote" id="n{i}"><p>N{i}<a epub:type="noteref" href="#n{i + step}">x</a>'
                    "</p></aside>" for i in range(n))
    text = json.dumps(read(book({"ch.xhtml": chain}))["blocks"])
    assert all(text.count(f'"N{i}"') == 1 for i in range(n))
    ring = ('<aside epub:type="footnote" id="a"><p>A<a epub:type="noteref" href="#b">1</a></p></aside>'
            '<aside epub:type="footnote" id="b"><p>B<a epub:type="noteref" href="#a">2</a></p></aside>')
    assert body(book({"ch.xhtml": ring}))[1:] == [
        'Div{#ch.xhtml_a .aside .footnote} [Para "A<Note [Para "B<RawInline a>"]>"]']


# Copies of a large note share one allowance per book: past it, references
# link to the note, which stays in the flow.
def test_note_copies_bounded_in_bytes():
    big = "w " * 200_000
    refs = '<a epub:type="noteref" href="#big">1</a>' * 40
    page = (f'<p>T{refs}</p><aside epub:type="footnote" id="r"><p>R{refs}</p></aside>'
            f'<aside epub:type="footnote" id="big"><p>{big}</p></aside>')
    out = _velorin.convert("epub", "json", book({"ch.xhtml": page}))
    assert len(out) < 20 * len(big)
    doc = json.loads(out)
    assert doc["blocks"][-1]["t"] == "Div" and doc["blocks"][-1]["c"][0][0] == "ch.xhtml_big"
    assert out.count('"#ch.xhtml_big"') > 70


# Names that differ only in invalid escapes stay distinct; a reference to
# what is not a note keeps its text; a plain division left empty by its
# shown note goes with it.
def test_invalid_escapes_odd_roles_and_emptied_divisions():
    docs = {"%FF.xhtml": '<p id="x">F</p>', "a.xhtml": '<p><a href="%FE.xhtml#x">fe</a> <a href="%FF.xhtml#x">ff</a></p>'}
    data = book(docs)
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        files = {n: z.read(n) for n in z.namelist()}
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, raw in files.items():
            z.writestr(name.replace("%FF", "\ufffd"), raw)
    out = body(buf.getvalue())
    assert out[-1] == 'Para "<Link fe %FE.xhtml#x> <Link ff #%FF.xhtml_x>"'
    odd = body(book({"ch.xhtml": '<p>T<a epub:type="noteref" href="#n1">1</a></p>'
                                 '<aside epub:type="x\u00a0footnote" id="n1"><p>Body.</p></aside>'}))
    assert odd[1] == 'Para "T<Link{.noteref} 1 #ch.xhtml_n1>"'
    wrapped = body(book({"ch.xhtml": '<p>T<a epub:type="noteref" href="#n1">1</a></p><section epub:type="footnotes">'
                                     '<div><aside epub:type="footnote" id="n1"><p>Body.</p></aside></div></section>'}))
    assert wrapped[1:] == ['Para "T<Note [Para "Body."]>"']
