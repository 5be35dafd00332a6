"""Values that readers of a book refuse, mended by the EPUB writer: a
language that is not a tag, metadata holding only white space, direction,
language, style and script-handler attributes the version does not take,
anchor names in EPUB 2, and links whose address names nothing. A table of cases, each checked in the
package text, and all of them as books judged by epubcheck."""
import io
import re
import zipfile

import pytest

import _velorin
from test_epub_epubcheck import epubcheck_errors, start_epubcheck
from tools import need_program


def book(text, fmt="epub3", **kw):
    return zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", fmt, text, **kw)))


def meta(yaml):
    return f"---\n{yaml}\n---\n\nBody text\n"


CASES = [
    # (name, markdown, entry, present in the entry, absent from it)
    ("locale-language", meta("lang: de_DE"), "EPUB/content.opf",
     ["<dc:language>de-DE</dc:language>", 'xml:lang="de-DE"'], ["de_DE"]),
    ("locale-language-pages", meta("lang: pt_BR"), "EPUB/text/ch001.xhtml", ['lang="pt-BR"'], ["pt_BR"]),
    ("no-tag", meta('lang: "en US"'), "EPUB/content.opf", ["<dc:language>en-US</dc:language>"], ["en US"]),
    ("tag-spaced", meta('lang: " fr "'), "EPUB/nav.xhtml", ['xml:lang="fr"'], [" fr "]),
    ("blank-identifier", meta('identifier: "  "'), "EPUB/content.opf", ['id="epub-id-1">urn:uuid:'], []),
    ("blank-title", meta('title: "  "'), "EPUB/content.opf", ['id="epub-title-1">UNTITLED<'], []),
    ("blank-author", meta('author: [" ", Ann]'), "EPUB/content.opf", ['id="epub-creator-1">Ann<'],
     ["epub-creator-2"]),
    ("blank-contributor", meta('contributor: " "'), "EPUB/content.opf", [], ["dc:contributor"]),
    ("blank-subject", meta('subject: ["", " ", x]'), "EPUB/content.opf", ['id="subject-1">x<'], ["subject-2"]),
    ("blank-date", meta('date: " "'), "EPUB/content.opf", [">1970-01-01T00:00:01Z</dc:date>"], []),
    ("blank-fields", meta('description: " "\npublisher: " "\nrights: " "'), "EPUB/content.opf", [],
     ["dc:description", "dc:publisher", "dc:rights"]),
    ("span-language", "[x]{lang=xx_yy} [y]{lang=1a} [z]{lang=}", "EPUB/text/ch001.xhtml",
     ['lang="xx-yy"', 'data-lang="1a"', 'lang=""'], [' lang="1a"']),
    ("direction", "[x]{dir=bad} [y]{dir=rtl}", "EPUB/text/ch001.xhtml", ['data-dir="bad"', 'dir="rtl"'],
     [' dir="bad"']),
    ("handler", "[x]{onclick=go()}", "EPUB/text/ch001.xhtml", ['data-onclick="go()"'], [" onclick="]),
    ("style", '<div style="x">a</div>\n\n<div style="color: red; background: url(data:image/png;base64,AA)">b</div>'
     '\n\nraw <b style="y">c</b> <b style="font-family: &quot;A;B&quot;">d</b>', "EPUB/text/ch001.xhtml",
     ['data-style="x"', 'style="color: red; background: url(data:image/png;base64,AA)"', "<b>c</b>",
      'style="font-family: &quot;A;B&quot;"'], [' style="x"', 'style="y"']),
    ("empty-address", "[file](file://) [web](<http://?q>) [root](file:///x)", "EPUB/text/ch001.xhtml",
     ['<a href="file:///x">root</a>', "file web"], ['href="file://"', 'href="http://?q"']),
]


@pytest.mark.parametrize("text, entry, present, absent", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_values_readers_refuse_are_mended(text, entry, present, absent):
    page = book(text).read(entry).decode()
    for p in present:
        assert p in page, (p, page)
    for a in absent:
        assert a not in page, (a, page)


def test_epub2_drops_handlers_auto_direction_and_anchor_names():
    page = book('[x]{onclick=go() dir=auto lang=de_AT}\n\nt <a name="n1" href="http://a">n</a>',
                "epub2").read("EPUB/text/ch001.xhtml").decode()
    span = re.search(r"<span[^>]*>x</span>", page).group(0)
    assert "onclick" not in span and "dir=" not in span and 'lang="de-AT"' in span, span
    assert '<a href="http://a">n</a>' in page


ALL_AT_ONCE = meta('lang: de_DE\nidentifier: " "\ntitle: " "\nauthor: [" ", Ann]\ncontributor: " "\n'
                   'subject: ["", x]\ndate: " "\ndescription: " "\npublisher: " "\nrights: " "') + "\n" + "\n\n".join(
    c[1] for c in CASES if not c[1].startswith("---"))


def test_epubcheck_accepts_the_mended_values(tmp_path):
    java = need_program("java")
    runs = {}
    for fmt in ("epub2", "epub3"):
        path = tmp_path / f"{fmt}.epub"
        path.write_bytes(_velorin.convert("markdown", fmt, ALL_AT_ONCE))
        runs[fmt] = start_epubcheck(java, path)
    for fmt, run in runs.items():
        errors, out = epubcheck_errors(run)
        assert errors == [], fmt + ": " + out
