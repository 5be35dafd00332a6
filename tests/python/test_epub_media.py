"""The EPUB writer's images, cover page and metadata XML, end to end
through `convert`."""
import io
import re
import zipfile

import pytest

import _velorin
from images import jpeg, png


def book(src="# A\n\ntext", fmt="epub", **kw):
    return zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", fmt, src, **kw)))


def read(z, name):
    return z.read(name).decode()


def test_image_targets_point_out_of_the_text_folder():
    src = ("![a](figures/a.png) ![b](https://h/b.png) ![c](/abs.png) ![d](//h/d.png) "
           "![e](data:image/png;base64,AA==) ![f](#frag) ![g](C:\\g.png) ![h](ftp://h/h.png)")
    page = read(book(src), "EPUB/text/ch001.xhtml")
    srcs = re.findall(r'src="([^"]*)"', page)
    # The book cannot hold a file beside the document, nor one named from
    # a root or a drive: its alternative text stands instead.
    assert srcs == ["https://h/b.png", "data:image/png;base64,AA==", "#frag", "ftp://h/h.png"]
    assert "<p>a <img" in page and "c d <img" in page and "g <img" in page


def test_pictures_that_cannot_show_keep_a_word_without_a_description():
    # The title, or else the file's name, stands where the picture was.
    page = read(book('x ![](/wiki/logo.png "Logo") y ![](//h/p/site.png) z ![](C:\\pics\\m.png)'),
                "EPUB/text/ch001.xhtml")
    assert "<img" not in page
    assert "x Logo y site.png z m.png" in page


@pytest.mark.parametrize("fmt", ["epub", "epub2"])
def test_jpeg_cover(fmt):
    z = book(fmt=fmt, epub_cover_image=jpeg(600, 800))
    v3 = fmt == "epub"
    names = z.namelist()
    assert names.index("EPUB/media/file0.jpg") + 1 == names.index("EPUB/text/cover.xhtml")
    assert names.index("EPUB/text/cover.xhtml") + 1 == names.index("EPUB/text/ch001.xhtml")
    assert z.read("EPUB/media/file0.jpg") == jpeg(600, 800)
    cover = read(z, "EPUB/text/cover.xhtml")
    assert '<body id="cover">' in cover
    assert 'viewBox="0 0 600 800" preserveAspectRatio="xMidYMid">' in cover
    assert '<image width="600" height="800" xlink:href="../media/file0.jpg" />' in cover
    opf = read(z, "EPUB/content.opf")
    if v3:
        assert ('<item properties="cover-image" id="file0_jpg" href="media/file0.jpg" media-type="image/jpeg" />'
                in opf)
        assert ('<item id="cover_xhtml" href="text/cover.xhtml" media-type="application/xhtml+xml" '
                'properties="svg" />') in opf
    else:
        assert '<item id="file0_jpg" href="media/file0.jpg" media-type="image/jpeg" />' in opf
        assert "properties" not in opf
    assert re.findall(r'<itemref idref="(\w+)"', opf) == ["cover_xhtml", "title_page_xhtml", "ch001_xhtml"]
    assert '<itemref idref="title_page_xhtml" linear="no" />' in opf
    assert '<meta name="cover" content="file0_jpg" />' in opf
    assert '<reference type="cover" title="Cover" href="text/cover.xhtml" />' in opf
    assert '<meta name="cover" content="file0_jpg" />' in read(z, "EPUB/toc.ncx")
    assert ('epub:type="cover">Cover</a>' in read(z, "EPUB/nav.xhtml")) == v3


@pytest.mark.parametrize("data, name, mime", [
    (png(3, 2), "file0.png", "image/png"),
    (b"GIF89a\x05\x00\x07\x00\x00\x00\x00;", "file0.gif", "image/gif"),
])
def test_cover_type_comes_from_the_bytes(data, name, mime):
    z = book(epub_cover_image=data)
    assert f'href="media/{name}" media-type="{mime}"' in read(z, "EPUB/content.opf")
    assert z.read(f"EPUB/media/{name}") == data


@pytest.mark.parametrize("data, fmt", [
    (b"II*\x00" + bytes(40), "epub3"),  # TIFF
    (b"MM\x00*" + bytes(40), "epub2"),
    (b"BM" + bytes(40), "epub3"),  # BMP
    (b"RIFF\x10\x00\x00\x00WEBPVP8 " + bytes(20), "epub2"),  # WebP is no core type of EPUB 2
])
def test_cover_of_a_type_reading_systems_need_not_show_is_left_out(data, fmt):
    # There is no fallback picture to give, and the book would not pass.
    z = book(fmt=fmt, epub_cover_image=data)
    assert "EPUB/text/cover.xhtml" not in z.namelist()
    assert not any(n.startswith("EPUB/media/") for n in z.namelist())
    opf = read(z, "EPUB/content.opf")
    assert "cover" not in opf


def test_unreadable_cover_scales_to_the_page():
    z = book(epub_cover_image=b"not an image")
    cover = read(z, "EPUB/text/cover.xhtml")
    assert "viewBox" not in cover
    assert ('<image width="100%" height="100%" preserveAspectRatio="xMidYMid meet" '
            'xlink:href="../media/file0.jpg" />') in cover


def test_cover_with_an_empty_document_makes_the_title_page_non_linear():
    opf = read(zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", "epub", "", epub_cover_image=jpeg(1, 1)))),
               "EPUB/content.opf")
    assert '<itemref idref="title_page_xhtml" linear="no" />' in opf


def opf_of(xml, fmt="epub", src="---\ntitle: Doc\nauthor: Ann\nsubject: [s]\ndate: 2001-01-01\n---\n\nx"):
    return read(book(src, fmt, epub_metadata_xml=xml), "EPUB/content.opf")


# (metadata XML, format, texts that must appear, texts that must not)
METADATA_CASES = [
    ("<dc:title>My &amp; Book</dc:title>", "epub",
     ['<dc:title id="epub-title-1">My &amp; Book</dc:title>', 'title="My &amp; Book"'], ["Doc"]),
    ('<dc:identifier opf:scheme="ISBN-13">978-1</dc:identifier>', "epub",
     ['<dc:identifier id="epub-id-1">978-1</dc:identifier>',
      '<meta refines="#epub-id-1" property="identifier-type" scheme="onix:codelist5">15</meta>'], ["urn:uuid"]),
    ('<dc:identifier opf:scheme="ISBN-13">978-1</dc:identifier>', "epub2",
     ['<dc:identifier id="epub-id-1" opf:scheme="ISBN-13">978-1</dc:identifier>'], ["onix"]),
    ('<dc:identifier opf:scheme="">x</dc:identifier>', "epub", [">01</meta>"], []),
    ("<dc:creator opf:role='edt' opf:file-as='Doe, Jane'> Jane Doe\n</dc:creator>"
     '<dc:creator opf:role="">Bo</dc:creator>', "epub",
     ['<dc:creator id="epub-creator-1">Jane Doe</dc:creator>',
      '<meta refines="#epub-creator-1" property="file-as">Doe, Jane</meta>',
      '<meta refines="#epub-creator-1" property="role" scheme="marc:relators">edt</meta>',
      '<dc:creator id="epub-creator-2">Bo</dc:creator>'],
     ["Ann", 'refines="#epub-creator-2"']),
    ('<dc:contributor opf:role="trl">Tom</dc:contributor>', "epub2",
     ['<dc:contributor id="epub-contributor-1" opf:role="trl">Tom</dc:contributor>',
      '<dc:creator id="epub-creator-1" opf:role="aut">Ann</dc:creator>'], []),
    ("<dc:subject>a</dc:subject><dc:subject></dc:subject><dc:subject>b</dc:subject>", "epub",
     ['<dc:subject id="subject-1">a</dc:subject>', '<dc:subject id="subject-2">b</dc:subject>'], [">s<"]),
    ("<dc:subject> </dc:subject><dc:date></dc:date><dc:title/>", "epub",
     ['<dc:subject id="subject-1">s</dc:subject>', ">2001-01-01</dc:date>", ">Doc</dc:title>"], []),
    ("<dc:date>1999</dc:date><dc:date>2000</dc:date><dc:publisher>P</dc:publisher>"
     "<dc:description>D &#233;</dc:description><dc:rights>R</dc:rights>", "epub",
     ['<dc:date id="epub-date">2000</dc:date>', "<dc:publisher>P</dc:publisher>",
      "<dc:description>D &amp;#233;</dc:description>", "<dc:rights>R</dc:rights>"], ["1999"]),
    ('<meta property="dcterms:modified">2020-02-02T00:00:00Z</meta>', "epub",
     ['<meta property="dcterms:modified">2020-02-02T00:00:00Z</meta>'], ["1970-01-01T00:00:01Z</meta>"]),
    ("<metadata><dc:title>Inner</dc:title></metadata><dc:Title>T</dc:Title><title>U</title>"
     '<dc:source id="s"/>', "epub",
     ["<metadata>&lt;dc:title&gt;Inner&lt;/dc:title&gt;</metadata>", "<dc:Title>T</dc:Title>",
      "<title>U</title>", '<dc:source id="s"></dc:source>', ">Doc</dc:title>"], ["Inner</dc:title>"]),
    # Names content.opf cannot carry are dropped rather than written back.
    ('<a"b>x</a"b><ok a<b="1" c="2" c="3">y</ok>', "epub",
     ['<ok c="2">y</ok>'], ['a"b', "a<b", 'c="3"']),
    ('<calibre:series>S</calibre:series><x:y xmlns:x="urn:x" x:a="1" z:b="2" opf:c="3">T</x:y>'
     '<a:b:c>U</a:b:c><xmlns:q>V</xmlns:q><m xml:lang="en" xmlns="urn:m">W</m>', "epub",
     ['<x:y xmlns:x="urn:x" x:a="1" opf:c="3">T</x:y>', '<m xml:lang="en" xmlns="urn:m">W</m>'],
     ["calibre", "z:b", "a:b:c", "xmlns:q"]),
]


@pytest.mark.parametrize("xml, fmt, present, absent", METADATA_CASES)
def test_metadata_xml(xml, fmt, present, absent):
    opf = opf_of(xml, fmt)
    for piece in present:
        assert piece in opf
    for piece in absent:
        assert piece not in opf


def test_metadata_xml_language_reaches_every_page_and_the_title_page_keeps_the_document():
    z = book("---\ntitle: Doc\n---\n\n# A\n\nx", epub_metadata_xml="<dc:language>de</dc:language>"
             "<dc:title>Package</dc:title>")
    for name in ("EPUB/text/ch001.xhtml", "EPUB/text/title_page.xhtml", "EPUB/nav.xhtml"):
        assert 'xml:lang="de"' in read(z, name)
    assert '<h1 class="title">Doc</h1>' in read(z, "EPUB/text/title_page.xhtml")
    assert "<title>Package</title>" in read(z, "EPUB/text/title_page.xhtml")
    assert '<h1 id="toc-title">Package</h1>' in read(z, "EPUB/nav.xhtml")


def test_meta_named_cover_in_metadata_xml_suppresses_the_writer_s():
    opf = read(book(epub_cover_image=jpeg(2, 2), epub_metadata_xml='<meta name="cover" content="mine"/>'),
               "EPUB/content.opf")
    assert '<meta name="cover" content="mine"></meta>' in opf
    assert 'content="file0_jpg"' not in opf
    assert '<reference type="cover" title="Cover" href="text/cover.xhtml" />' in opf
