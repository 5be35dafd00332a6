"""The EPUB writer, end to end through `convert`: package layout, sections
and chapters, navigation documents, title page and package metadata."""
import hashlib
import io
import json
import re
import zipfile

import pytest

import _velorin
from docjson import EMPTY, doc_json, header, meta_str, para

convert = _velorin.convert


def book(src, fmt="epub", **kw):
    return zipfile.ZipFile(io.BytesIO(convert("markdown", fmt, src, **kw)))


def read(z, name):
    return z.read(name).decode()


def between(text, start, end):
    return text[text.index(start):text.index(end, text.index(start)) + len(end)]


def test_empty_document_layout():
    z = zipfile.ZipFile(io.BytesIO(convert("json", "epub", EMPTY)))
    assert [(i.filename, i.compress_type) for i in z.infolist()] == [
        ("mimetype", zipfile.ZIP_STORED),
        ("META-INF/container.xml", zipfile.ZIP_DEFLATED),
        ("META-INF/com.apple.ibooks.display-options.xml", zipfile.ZIP_DEFLATED),
        ("EPUB/content.opf", zipfile.ZIP_DEFLATED),
        ("EPUB/toc.ncx", zipfile.ZIP_DEFLATED),
        ("EPUB/nav.xhtml", zipfile.ZIP_DEFLATED),
        ("EPUB/text/title_page.xhtml", zipfile.ZIP_DEFLATED),
        ("EPUB/styles/stylesheet1.css", zipfile.ZIP_DEFLATED),
    ]
    assert z.read("mimetype") == b"application/epub+zip"
    opf = read(z, "EPUB/content.opf")
    for piece in (
        '<dc:identifier id="epub-id-1">urn:uuid:da39a3ee-5e6b-4b0d-3255-bfef95601890</dc:identifier>',
        '<dc:title id="epub-title-1">UNTITLED</dc:title>',
        '<dc:date id="epub-date">1970-01-01T00:00:01Z</dc:date>',
        "<dc:language>en-US</dc:language>",
        '<meta property="dcterms:modified">1970-01-01T00:00:01Z</meta>',
        '<itemref idref="title_page_xhtml" linear="yes" />',
        '<reference type="toc" title="UNTITLED" href="nav.xhtml" />',
    ):
        assert piece in opf
    assert len(re.findall(r'<meta property="schema:', opf)) == 7
    assert "onix" not in opf
    nav = read(z, "EPUB/nav.xhtml")
    assert '<ol class="toc"><li id="toc-li-1"><a href="text/title_page.xhtml">UNTITLED</a></li></ol>' in nav
    assert 'epub:type="titlepage">Title Page</a>' in nav and "Table of Contents" not in nav
    assert between(read(z, "EPUB/text/title_page.xhtml"), "<body", "</body>") == (
        '<body epub:type="frontmatter">\n<section epub:type="titlepage" class="titlepage">\n</section>\n</body>')
    ncx = read(z, "EPUB/toc.ncx")
    assert ncx.count("<navPoint") == 1 and "<text></text>" in ncx and "<text>UNTITLED</text>" in ncx


def test_empty_document_epub2():
    z = zipfile.ZipFile(io.BytesIO(convert("json", "epub2", EMPTY)))
    opf = read(z, "EPUB/content.opf")
    assert '<package version="2.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1">' in opf
    assert '<dc:date id="epub-date-1">1970-01-01T00:00:01Z</dc:date>' in opf
    assert "dcterms:modified" not in opf and "schema:" not in opf and "properties" not in opf
    assert '<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" />' in opf
    nav = read(z, "EPUB/nav.xhtml")
    assert "<nav" not in nav and '<div id="toc"><h1 id="toc-title">UNTITLED</h1>' in nav
    assert "XHTML 1.1" in nav and "<body>" in nav
    assert '<body>\n<div class="titlepage"></div>\n</body>' in read(z, "EPUB/text/title_page.xhtml")


def test_chapters_links_and_navigation():
    z = book("# Intro\n\nHi\n\n# Next\n\nSee [it](#intro).")
    assert [n for n in z.namelist() if "/ch" in n] == ["EPUB/text/ch001.xhtml", "EPUB/text/ch002.xhtml"]
    opf = read(z, "EPUB/content.opf")
    assert '<itemref idref="title_page_xhtml" linear="no" />' in opf
    assert '<item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />' in opf
    assert '<li id="toc-li-1"><a href="text/ch001.xhtml#intro">Intro</a></li>' in read(z, "EPUB/nav.xhtml")
    ncx = read(z, "EPUB/toc.ncx")
    assert re.search(r'navPoint-1">\s*<navLabel>\s*<text>Intro</text>\s*</navLabel>\s*'
                     r'<content src="text/ch001.xhtml#intro" />', ncx)
    ch2 = read(z, "EPUB/text/ch002.xhtml")
    assert '<a href="ch001.xhtml#intro">it</a>' in ch2
    assert "<title>ch002.xhtml</title>" in ch2 and '<body epub:type="bodymatter">' in ch2
    assert '<link rel="stylesheet" type="text/css" href="../styles/stylesheet1.css" />' in ch2
    assert '<section id="next" class="level1">\n<h1>Next</h1>' in ch2


@pytest.mark.parametrize(
    "src, split, chapters",
    [
        ("# A\n\nx\n\n## B\n\ny", None, 1),
        ("# A\n\nx\n\n## B\n\ny", 2, 2),
        ("# A\n\n## B\n\n### C\n\n### D\n\n## E", 3, 5),
        ("# A\n\n## B\n\n### C", 0, 1),
        ("before\n\n# A", None, 2),
        ("no heading at all", None, 1),
    ],
)
def test_chapter_split(src, split, chapters):
    kw = {} if split is None else {"epub_split_level": split}
    assert sum("text/ch" in n for n in book(src, **kw).namelist()) == chapters


def test_sections_and_identifiers():
    z = book("Intro\n\n# Intro\n\n# Intro\n\n## Sub {#given}\n\n[x]{#given}")
    ch = read(z, "EPUB/text/ch001.xhtml")
    # Content before the first heading: a synthetic unnumbered section.
    assert '<section id="section" class="level1 unnumbered">\n<h1 class="unnumbered"></h1>' in ch
    body = "".join(read(z, n) for n in z.namelist() if "/ch" in n)
    assert 'id="intro"' in body and 'id="intro-1"' in body
    assert '<section id="given" class="level2">\n<h2>Sub</h2>' in body
    titled = zipfile.ZipFile(io.BytesIO(convert("json", "epub", doc_json([], {"title": meta_str("T")}))))
    assert '<section id="t" class="level1 unnumbered">\n<h1 class="unnumbered">T</h1>\n</section>' in read(
        titled, "EPUB/text/ch001.xhtml")


def test_navigation_depth_numbering_and_labels():
    src = "# One [link](#x)[^1]\n\n## Two\n\n### Three\n\n#### Four\n\n[^1]: n"
    z = book(src, toc=True, number_sections=True, toc_depth=2)
    nav = read(z, "EPUB/nav.xhtml")
    assert "Three" not in nav and "Four" not in nav
    assert '<a href="text/ch001.xhtml#one-link"><span class="section-header-number">1</span>\u00a0One link</a>' in nav
    assert 'epub:type="toc">Table of Contents</a>' in nav
    ncx = read(z, "EPUB/toc.ncx")
    assert "<text>1 One link</text>" in ncx and "<text>1.1 Two</text>" in ncx and "Three" not in ncx
    spine = between(read(z, "EPUB/content.opf"), "<spine", "</spine>")
    assert re.findall(r'idref="([^"]+)"', spine) == ["title_page_xhtml", "nav", "ch001_xhtml"]


def test_subdirectory_and_stylesheets():
    z = book("x", "epub2", epub_subdirectory="OEBPS//", epub_stylesheets=["p{}", "h1{}"])
    names = z.namelist()
    assert "OEBPS/styles/stylesheet1.css" in names and "OEBPS/styles/stylesheet2.css" in names
    assert z.read("OEBPS/styles/stylesheet2.css") == b"h1{}"
    assert 'full-path="OEBPS/content.opf"' in read(z, "META-INF/container.xml")
    opf = read(z, "OEBPS/content.opf")
    assert '<item id="stylesheet2" href="styles/stylesheet2.css" media-type="text/css" />' in opf
    root = book("x", epub_subdirectory="")
    assert "content.opf" in root.namelist() and 'full-path="content.opf"' in read(root, "META-INF/container.xml")
    assert "text/ch001.xhtml" in root.namelist()


def test_theme_css_only_in_chapters_with_highlighted_code():
    src = "# A\n\n```default\nx\n```\n\n# B\n\nplain"
    z = book(src, highlight_style="tango")
    assert ".sourceCode" in between(read(z, "EPUB/text/ch001.xhtml"), "<style>", "</style>")
    assert "<style>\n  </style>" in read(z, "EPUB/text/ch002.xhtml")
    assert "<style>\n  </style>" in read(book(src), "EPUB/text/ch001.xhtml")


META = """---
title: "The *Book* & Co"
subtitle: The sub
author: [Ann, Bob]
creator:
  - text: Cy
    role: edt
    file-as: C, Y
  - text: Di
contributor: Ed
identifier:
  - text: 978-3
    scheme: ISBN-13
  - text: urn:x
    scheme: other
date: 2024-05-01
lang: en-GB
subject: ["", x]
publisher: P & Q
rights: CC
description: About.
---

Body
"""


def test_package_metadata_epub3():
    z = book(META)
    opf = read(z, "EPUB/content.opf")
    metadata = between(opf, "<metadata", "</metadata>")
    expected = [
        '<dc:identifier id="epub-id-1">978-3</dc:identifier>',
        '<meta refines="#epub-id-1" property="identifier-type" scheme="onix:codelist5">15</meta>',
        '<dc:identifier id="epub-id-2">urn:x</dc:identifier>',
        '<meta refines="#epub-id-2" property="identifier-type" scheme="onix:codelist5">01</meta>',
        '<dc:title id="epub-title-1">The Book &amp; Co</dc:title>',
        '<dc:date id="epub-date">2024-05-01</dc:date>',
        "<dc:language>en-GB</dc:language>",
        '<dc:creator id="epub-creator-1">Ann</dc:creator>',
        '<meta refines="#epub-creator-1" property="role" scheme="marc:relators">aut</meta>',
        '<dc:creator id="epub-creator-2">Bob</dc:creator>',
        '<meta refines="#epub-creator-2" property="role" scheme="marc:relators">aut</meta>',
        '<dc:creator id="epub-creator-3">Cy</dc:creator>',
        '<meta refines="#epub-creator-3" property="file-as">C, Y</meta>',
        '<meta refines="#epub-creator-3" property="role" scheme="marc:relators">edt</meta>',
        '<dc:creator id="epub-creator-4">Di</dc:creator>',
        '<meta refines="#epub-creator-4" property="role" scheme="marc:relators">aut</meta>',
        '<dc:contributor id="epub-contributor-1">Ed</dc:contributor>',
        # A blank subject says nothing, and EPUB 3 readers refuse it.
        '<dc:subject id="subject-1">x</dc:subject>',
        "<dc:description>About.</dc:description>",
        "<dc:publisher>P &amp; Q</dc:publisher>",
        "<dc:rights>CC</dc:rights>",
        '<meta property="dcterms:modified">1970-01-01T00:00:01Z</meta>',
    ]
    lines = [line.strip() for line in metadata.splitlines()[1:-1]]
    assert lines[: len(expected)] == expected
    assert 'xml:lang="en-GB"' in opf
    title = read(z, "EPUB/text/title_page.xhtml")
    assert between(title, "<section", "</section>") == (
        '<section epub:type="titlepage" class="titlepage">\n'
        '  <h1 class="title">The <em>Book</em> &amp; Co</h1>\n'
        '  <p class="subtitle">The sub</p>\n'
        '  <p class="author">Ann</p>\n  <p class="author">Bob</p>\n'
        '  <p class="author">Cy</p>\n  <p class="author">Di</p>\n'
        '  <p class="publisher">P &amp; Q</p>\n  <p class="date">2024-05-01</p>\n'
        '  <div class="rights">CC</div>\n</section>')
    assert "<title>The Book &amp; Co</title>" in title and 'lang="en-GB"' in title
    assert '<itemref idref="title_page_xhtml" linear="yes" />' in opf


def test_package_metadata_epub2():
    opf = read(book(META, "epub2"), "EPUB/content.opf")
    assert '<dc:identifier id="epub-id-1" opf:scheme="ISBN-13">978-3</dc:identifier>' in opf
    assert '<dc:creator id="epub-creator-3" opf:file-as="C, Y" opf:role="edt">Cy</dc:creator>' in opf
    assert '<dc:contributor id="epub-contributor-1">Ed</dc:contributor>' in opf
    assert '<dc:date id="epub-date-1">2024-05-01</dc:date>' in opf


@pytest.mark.parametrize(
    "meta, check",
    [
        # An author given as a map names nobody; a quoted title keeps its marks.
        ({"author": {"t": "MetaMap", "c": {"text": meta_str("A")}}, "title": {"t": "MetaInlines", "c": [
            {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [{"t": "Str", "c": "x"}]]}]}},
         lambda opf: "dc:creator" not in opf and "<dc:title id=\"epub-title-1\">\u201cx\u201d</dc:title>" in opf),
        # An identifier map without text falls back to the content's identifier.
        ({"identifier": {"t": "MetaMap", "c": {"scheme": meta_str("DOI")}}},
         lambda opf: "urn:uuid:" in opf),
        ({"lang": meta_str("")}, lambda opf: "<dc:language>en-US</dc:language>" in opf),
        ({"date": meta_str(""), "rights": meta_str("")},
         # An empty rights element is refused by EPUB 3 readers.
         lambda opf: "dc:rights" not in opf and "1970-01-01T00:00:01Z</dc:date>" in opf),
        ({"title": {"t": "MetaBool", "c": True}}, lambda opf: ">true</dc:title>" in opf),
    ],
)
def test_metadata_values(meta, check):
    z = zipfile.ZipFile(io.BytesIO(convert("json", "epub", doc_json([para("x")], meta))))
    assert check(read(z, "EPUB/content.opf"))


def test_default_identifier_follows_the_content_and_output_is_deterministic():
    a = convert("markdown", "epub", "# A\n\ntext")
    assert a == convert("markdown", "epub", "# A\n\ntext")
    ids = {re.search(r"urn:uuid:[0-9a-f-]+", read(book(s), "EPUB/content.opf")).group(0) for s in ("a", "b")}
    assert len(ids) == 2


def test_default_identifier_hashes_every_chapter_body_joined_by_line_feeds():
    z = book("intro\n\n# A\n\none\n\n# B\n\ntwo <b>&amp;</b>")
    pages = [read(z, f"EPUB/text/ch00{i}.xhtml") for i in (1, 2, 3)]
    bodies = [between(p, '<body epub:type="bodymatter">\n', "\n</body>")[len('<body epub:type="bodymatter">\n'):-len("\n</body>")]
              for p in pages]
    assert [b.startswith("<section") for b in bodies] == [True, True, True]
    h = hashlib.sha1("\n".join(bodies).encode()).hexdigest()
    uuid = f"urn:uuid:{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:32]}"
    assert f'<dc:identifier id="epub-id-1">{uuid}</dc:identifier>' in read(z, "EPUB/content.opf")


@pytest.mark.parametrize("fmt", ["epub2", "epub3"])
def test_deep_definition_lists_keep_every_level(fmt):
    # The HTML reader nests 5,000 lists and piles the rest into the deepest
    # one: the chapter holds every term, in order, in bounded size.
    depth = 20000
    z = zipfile.ZipFile(io.BytesIO(convert("html", fmt, "<dl><dt>t</dt><dd>d" * depth)))
    ch = read(z, "EPUB/text/ch001.xhtml")
    assert ch.count("<dl>") == ch.count("</dl>") == 5000
    assert ch.count("<dt>t</dt>") == depth and ch.count("<dd>") == depth
    assert len(ch) < 40 * depth
    assert read(z, "EPUB/nav.xhtml").count("<li id=") == 1


@pytest.mark.parametrize("src, remote", [
    ("![](http://x/a.png)", True),
    ("![](https://x/a.png)", True),
    ("[a](https://x) ![](a.png)", False),
    ('<video poster="https://x/p.png"></video>', True),
    ('<video\nposter="http://x/p.png"></video>', True),
    ('<video\tsrc="https://x/v.mp4"></video>', True),
    ('<video data-src="http://x/v.mp4" src="v.mp4"></video>', False),
    ('<audio src="httpx://x"></audio>', False),
])
def test_pages_showing_web_resources_are_declared(src, remote):
    opf = read(book(src), "EPUB/content.opf")
    item = re.search(r'<item id="ch001_xhtml"[^>]*>', opf).group(0)
    assert ('properties="remote-resources"' in item) == remote


@pytest.mark.parametrize("fmt", ["epub3", "epub2"])
def test_pictures_of_files_of_the_machine_show_their_description(fmt):
    # Linked, not embedded, in a word-processor file: a "file:" address the
    # book does not hold (reading systems refuse it as a remote resource).
    z = book("![the logo](file:///usr/share/logo.png) and ![x](FILE:/tmp/y.png){#pic}\n", fmt)
    page = read(z, "EPUB/text/ch001.xhtml")
    assert "<img" not in page and "the logo" in page and '<span id="pic">x</span>' in page
    assert "remote-resources" not in read(z, "EPUB/content.opf")


def test_large_and_deep_section_structures():
    def run(blocks):
        return zipfile.ZipFile(io.BytesIO(convert("json", "epub", doc_json(blocks))))

    top = run([b for i in range(5000) for b in (header(1, "", f"S{i}"), para("x"))])
    assert "EPUB/text/ch5000.xhtml" in top.namelist()
    assert '<item id="ch5000_xhtml" href="text/ch5000.xhtml"' in read(top, "EPUB/content.opf")
    same = run([header(1, "", "Intro") for _ in range(10000)])
    assert 'id="intro-9999"' in read(same, "EPUB/text/ch10000.xhtml")
    deep = run([header(level, "", "H") for level in range(1, 10001)])
    ch = read(deep, "EPUB/text/ch001.xhtml")
    assert ch.count("<section") == 10000 and 'id="h-9999"' in ch
    assert read(deep, "EPUB/nav.xhtml").count("<li id=") == 3  # the depth of the table of contents


def test_epub2_chapters_use_only_xhtml_11_elements():
    src = "[u]{.underline} [m]{.mark} [k]{.kbd}"
    two = read(book(src, "epub2"), "EPUB/text/ch001.xhtml")
    assert '<p><span class="underline">u</span> <span class="mark">m</span> <kbd>k</kbd></p>' in two
    assert "<p><u>u</u> <mark>m</mark> <kbd>k</kbd></p>" in read(book(src), "EPUB/text/ch001.xhtml")
    underline = {"t": "Underline", "c": [{"t": "Str", "c": "x"}]}
    z = zipfile.ZipFile(io.BytesIO(convert("json", "epub2", doc_json([{"t": "Para", "c": [underline]}]))))
    assert '<span class="underline">x</span>' in read(z, "EPUB/text/ch001.xhtml")


def test_notes_section_identifier_left_free_in_its_chapter():
    # A heading of the chapter already holds "footnotes".
    z = book("# Ch\n\n## Footnotes\n\ntext[^1]\n\n[^1]: n\n", fmt="epub3")
    page = read(z, "EPUB/text/ch001.xhtml")
    ids = re.findall(r' id="([^"]*)"', page)
    assert len(ids) == len(set(ids)), ids
    assert '<section id="footnotes-1" class="footnotes' in page


@pytest.mark.parametrize("fmt", ["epub", "epub2"])
def test_links_outside_the_book_nested_give_way_to_their_text(fmt):
    # Links to identifiers the book lacks keep their text at every depth; a
    # link inside them to a heading stays, and one with a class is a span.
    src = ('[Header 1 ("intro",[],[]) [Str "Intro"], Para [Link ("",[],[]) [Str "a",Space,'
           'Link ("",[],[]) [Str "b",Space,Link ("",[],[]) [Str "c"] ("#intro",""),Space,'
           'Link ("",["k"],[]) [Str "d"] ("#gone",""),Space,Link ("",[],[]) [Str "e"] ("#gone","")]'
           ' ("#gone","")] ("#none",""),Space,Str "g"]]')
    z = zipfile.ZipFile(io.BytesIO(convert("native", fmt, src)))
    assert between(read(z, "EPUB/text/ch001.xhtml"), "<p>", "</p>") == (
        '<p>a b <a href="ch001.xhtml#intro">c</a> <span class="k">d</span> e g</p>')


@pytest.mark.parametrize("fmt", ["epub", "epub2"])
def test_identifiers_in_unwritten_citation_parts_take_no_name(fmt):
    # A citation shows its text as written; an identifier in its prefix is
    # never in the book, so the heading keeps its name and links reach it,
    # and a reference to the prefix's identifier is dropped.
    z = book("Text [see [here]{#x} @k].\n\n# Target {#x}\n\nGo [there](#x).\n\n"
             'A [q]{aria-describedby="x2"} [see [h]{#x2} @k].\n', fmt=fmt)
    page = read(z, "EPUB/text/ch002.xhtml")
    assert re.findall(r'id="(x[^"]*)"', page) == ["x"]
    assert 'href="ch002.xhtml#x"' in page and "aria-describedby" not in page
