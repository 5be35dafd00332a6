"""The epub reader on books that other tools make or accept: an EPUB 3 book
made by ebooklib and an EPUB 2 book written here, both accepted by
epubcheck, and a book that LibreOffice exports from an HTML page."""
import json
import os
import subprocess
import zipfile

import pytest

import _velorin
from images import png
from test_epub_reader import shown
from tools import need_module, need_program

JAR = "/usr/share/java/epubcheck.jar"


def epubcheck(*paths):
    """Checks the books side by side."""
    need_program("java")
    if not os.path.exists(JAR):
        need_program("epubcheck")
    runs = [subprocess.Popen(["java", "-jar", JAR, "-q", str(p)], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True) for p in paths]
    for p, run in zip(paths, runs):
        out, _ = run.communicate(timeout=300)
        assert run.returncode == 0, f"{p}: {out}"


def epub3_book(path):
    epub = need_module("ebooklib.epub")
    b = epub.EpubBook()
    b.set_identifier("urn:uuid:12345678-1234-1234-1234-123456789abc")
    b.set_title("Tide Book")
    b.set_language("en")
    b.add_author("Ann Author")
    b.add_author("Bob Writer", uid="coauthor")
    b.set_cover("cover.png", png(2, 2))
    b.add_item(epub.EpubImage(uid="fig", file_name="images/fig.png", media_type="image/png", content=png(3, 3)))
    c1 = epub.EpubHtml(title="One", file_name="ch1.xhtml", lang="en")
    c1.content = ('<h1 id="start">Harbour</h1><p>Gulls circle <a href="ch2.xhtml#calm">the calm</a>'
                  '<a epub:type="noteref" href="#n1" id="r1">1</a>.</p><p><img src="images/fig.png" alt="fig"/></p>'
                  '<aside epub:type="footnote" id="n1"><p>Salt spray note.</p></aside>')
    c2 = epub.EpubHtml(title="Two", file_name="ch2.xhtml", lang="en")
    c2.content = '<section epub:type="chapter"><h1 id="calm">Calm</h1><p>Still water.</p></section>'
    b.add_item(c1)
    b.add_item(c2)
    b.toc = (c1, c2)
    b.add_item(epub.EpubNcx())
    b.add_item(epub.EpubNav())
    b.spine = ["nav", c1, c2]
    epub.write_epub(str(path), b, {})


EPUB2_OPF = """<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="uid">
 <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
  <dc:title>Old Book</dc:title><dc:language>en</dc:language>
  <dc:identifier id="uid">urn:uuid:87654321-4321-4321-4321-cba987654321</dc:identifier>
  <dc:creator opf:role="aut">Cleo Scribe</dc:creator>
  <meta name="cover" content="cover-img"/>
 </metadata>
 <manifest>
  <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
  <item id="cover-img" href="Images/cover.png" media-type="image/png"/>
  <item id="a" href="Text/a.xhtml" media-type="application/xhtml+xml"/>
  <item id="b" href="Text/b.xhtml" media-type="application/xhtml+xml"/>
 </manifest>
 <spine toc="ncx"><itemref idref="a"/><itemref idref="b"/></spine>
</package>"""
EPUB2_NCX = """<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
 <head><meta name="dtb:uid" content="urn:uuid:87654321-4321-4321-4321-cba987654321"/>
  <meta name="dtb:depth" content="1"/><meta name="dtb:totalPageCount" content="0"/>
  <meta name="dtb:maxPageNumber" content="0"/></head>
 <docTitle><text>Old Book</text></docTitle>
 <navMap><navPoint id="p1" playOrder="1"><navLabel><text>A</text></navLabel><content src="Text/a.xhtml"/></navPoint>
  <navPoint id="p2" playOrder="2"><navLabel><text>B</text></navLabel><content src="Text/b.xhtml"/></navPoint></navMap>
</ncx>"""
EPUB2_PAGE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>{}</title></head><body>{}</body></html>"""


def epub2_book(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container version="1.0" '
                   'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        z.writestr("OEBPS/content.opf", EPUB2_OPF)
        z.writestr("OEBPS/toc.ncx", EPUB2_NCX)
        z.writestr("OEBPS/Images/cover.png", png(2, 2))
        z.writestr("OEBPS/Text/a.xhtml", EPUB2_PAGE.format(
            "A", '<h1 id="top">Lantern</h1><p>Moths gather <a href="b.xhtml#end">near the end</a>.</p>'
                 '<p><img src="../Images/cover.png" alt="cover again"/></p>'))
        z.writestr("OEBPS/Text/b.xhtml", EPUB2_PAGE.format(
            "B", '<h2 id="end">Ember</h2><p>Ashes <a href="a.xhtml">back</a>.</p>'))


def test_books_accepted_by_epubcheck_read_back_whole(tmp_path):
    b3, b2 = tmp_path / "b3.epub", tmp_path / "b2.epub"
    epub3_book(b3)
    epub2_book(b2)
    epubcheck(b3, b2)

    doc = json.loads(_velorin.convert("epub", "json", b3.read_bytes()))
    out = [shown(b) for b in doc["blocks"]]
    assert out[0] == 'Para "<Image  cover.png>"'
    start = out.index("@ch1.xhtml")
    assert out[start:] == [
        "@ch1.xhtml", 'Header 1{#ch1.xhtml_start} "Harbour"',
        'Para "Gulls circle <Link the calm #ch2.xhtml_calm><Note [Para "Salt spray note."]>."',
        'Para "<Image fig images/fig.png>"',
        "@ch2.xhtml", 'Header 1{#ch2.xhtml_calm} "Calm"', 'Para "Still water."']
    assert "Harbour" not in json.dumps(doc["blocks"][:start])  # the navigation document's toc is gone
    authors = [m["c"][0]["c"] for m in doc["meta"]["author"]["c"]]
    assert authors == ["Bob Writer", "Ann Author"]
    assert doc["meta"]["title"]["c"][0]["c"] == "Tide Book"

    doc = json.loads(_velorin.convert("epub", "json", b2.read_bytes()))
    assert [shown(b) for b in doc["blocks"]] == [
        'Para "<Image  Images/cover.png>"',
        "@a.xhtml", 'Header 1{#a.xhtml_top} "Lantern"', 'Para "Moths gather <Link near the end #b.xhtml_end>."',
        'Para "<Image cover again Images/cover.png>"',
        "@b.xhtml", 'Header 2{#b.xhtml_end} "Ember"', 'Para "Ashes <Link back #a.xhtml>."']
    assert doc["meta"]["author"]["c"][0]["c"] == "Cleo Scribe"


def test_book_exported_by_libreoffice_reads_back(tmp_path):
    soffice = need_program("soffice")
    page = tmp_path / "page.html"
    words = ["Quartz", "meadow", "lantern", "harbour", "violet", "ember"]
    page.write_text("<html><head><title>Export</title></head><body>"
                    f"<h1>{words[0]} heading</h1><p>{words[1]} and <b>{words[2]}</b>.</p>"
                    f"<ul><li>{words[3]}</li><li>{words[4]}</li></ul><p>{words[5]} end.</p></body></html>")
    run = subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                          '--infilter=HTML (StarWriter)', "--convert-to", "epub:EPUB", "--outdir", str(tmp_path),
                          str(page)], capture_output=True, text=True, timeout=240)
    book = tmp_path / "page.epub"
    assert book.exists(), run.stdout + run.stderr
    text = _velorin.convert("epub", "plain", book.read_bytes())
    for w in words:
        assert w in text
    assert text.index(words[0]) < text.index(words[3]) < text.index(words[5])


def test_notes_of_a_book_exported_by_libreoffice(tmp_path):
    # LibreOffice's notes open with a link back to their reference: read
    # back, each note holds its own words and the text reads as written.
    soffice = need_program("soffice")
    source = "Body[^1] and more[^2].\n\n[^1]: First note.\n[^2]: Second [link](http://x.example/).\n"
    (tmp_path / "notes.odt").write_bytes(_velorin.convert("markdown", "odt", source))
    run = subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                          "--convert-to", "epub:EPUB", "--outdir", str(tmp_path), str(tmp_path / "notes.odt")],
                         capture_output=True, text=True, timeout=240)
    book = tmp_path / "notes.epub"
    assert book.exists(), run.stdout + run.stderr
    assert _velorin.convert("epub", "plain", book.read_bytes()).strip() == _velorin.convert("markdown", "plain", source)
