"""Values that readers of a book refuse, mended by the EPUB writer: a
language that is not a tag, metadata holding only white space, direction,
language, style and script-handler attributes the version does not take
(never at the cost of the author's own data attributes), anchor names in
EPUB 2, and links whose address names nothing. A table of cases, each checked in the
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
    ("no-tag", meta('lang: "de/AT"'), "EPUB/content.opf", ["<dc:language>en-US</dc:language>"], ["de/AT"]),
    ("locale-encoding", meta("lang: de_DE.UTF-8"), "EPUB/content.opf",
     ["<dc:language>de-DE</dc:language>", 'xml:lang="de-DE"'], [".UTF-8<", "en-US"]),
    ("tag-parted-by-space", meta('lang: "de DE"'), "EPUB/text/ch001.xhtml", ['lang="de-DE"'], ["en-US"]),
    ("tag-spaced", meta('lang: " fr "'), "EPUB/nav.xhtml", ['xml:lang="fr"'], [" fr "]),
    ("locale-of-no-language", meta("lang: C.UTF-8"), "EPUB/content.opf", ["<dc:language>en-US</dc:language>"],
     ["<dc:language>C"]),
    ("blank-identifier", meta('identifier: "  "'), "EPUB/content.opf", ['id="epub-id-1">urn:uuid:'], []),
    ("blank-title", meta('title: "  "'), "EPUB/content.opf", ['id="epub-title-1">UNTITLED<'], []),
    ("blank-author", meta('author: [" ", Ann]'), "EPUB/content.opf", ['id="epub-creator-1">Ann<'],
     ["epub-creator-2"]),
    ("blank-contributor", meta('contributor: " "'), "EPUB/content.opf", [], ["dc:contributor"]),
    ("blank-subject", meta('subject: ["", " ", x]'), "EPUB/content.opf", ['id="subject-1">x<'], ["subject-2"]),
    ("blank-date", meta('date: " "'), "EPUB/content.opf", [">1970-01-01T00:00:01Z</dc:date>"], []),
    ("blank-fields", meta('description: " "\npublisher: " "\nrights: " "'), "EPUB/content.opf", [],
     ["dc:description", "dc:publisher", "dc:rights"]),
    ("span-language", "[x]{lang=xx_yy} [y]{lang=1a} [z]{lang=} [w]{lang=de_DE.UTF-8} [v]{lang=en.x} [u]{lang=C}",
     "EPUB/text/ch001.xhtml", ['lang="xx-yy"', 'data-lang="1a"', 'lang=""', '<span lang="de-DE">w<',
                               '<span data-lang="en.x">v<', '<span data-lang="C">u<'], [' lang="1a"']),
    ("renamed-beside-own", "[x]{lang=1a data-lang=z} [y]{lang=1a xml:lang=2b} [r]{role=no-role data-role=mine} "
     "[w]{xml:lang=2b lang=1a}", "EPUB/text/ch001.xhtml",
     ['<span data-lang="z">x<', 'data-lang="1a" data-xml-lang="2b">y<', '<span data-role="mine">r<',
      'data-xml-lang="2b" data-lang="1a">w<'], []),
    ("direction", "[x]{dir=bad} [y]{dir=rtl} [u]{dir=RTL} [v]{dir=Ltr}", "EPUB/text/ch001.xhtml",
     ['data-dir="bad"', 'dir="rtl"', '<span dir="RTL">u<', '<span dir="Ltr">v<'], [' dir="bad"']),
    ("handler", "[x]{onclick=go()}", "EPUB/text/ch001.xhtml", ['data-onclick="go()"'], [" onclick="]),
    ("style", '<div style="x">a</div>\n\n<div style="color: red; background: url(data:image/png;base64,AA)">b</div>'
     '\n\nraw <b style="y">c</b> <b style="font-family: &quot;A;B&quot;">d</b>', "EPUB/text/ch001.xhtml",
     ['data-style="x"', 'style="color: red; background: url(data:image/png;base64,AA)"', "<b>c</b>",
      'style="font-family: &quot;A;B&quot;"'], [' style="x"', 'style="y"']),
    # Comments, strings and escapes as CSS reads them; what is kept and
    # what is not follows epubcheck's verdicts.
    ("style-tokens", '[d]{style="color: red; /* note; x */"} <b style="/* c */ color: blue">e</b> '
     '[f]{style="content: \'it\\\\\'s; ok\'"} <b style="col\\6f r: red">g</b> [h]{style="--x: y;;"}\n\n'
     '[i]{style="a b: c"} [j]{style="color: \'open"} [k]{style="color:"} [l]{style="c/**/olor: red"} '
     '<b style="color: red /* open">m</b> [n]{style="*zoom: 1"} [o]{style="color: red }"}',
     "EPUB/text/ch001.xhtml",
     ['<span style="color: red; /* note; x */">d<', '<b style="/* c */ color: blue">e<',
      '<span style="content: &#39;it\\&#39;s; ok&#39;">f<', '<b style="col\\6f r: red">g<',
      '<span style="--x: y;;">h<', '<span data-style="a b: c">i<', '<span data-style="color: &#39;open">j<',
      '<span data-style="color:">k<', '<span data-style="c/**/olor: red">l<', "<b>m<",
      '<span data-style="*zoom: 1">n<', '<span data-style="color: red }">o<'], []),
    # A ";" inside brackets, a brace anywhere and a line break inside a
    # string are refused.
    ("style-refused", '[a]{style="x: [a;b]"} <b style="x: [a;b]">b</b> [c]{style="--x: [;]"} [d]{style="x: a[;]"} '
     '[e]{style="x: (a;b)"} [f]{style="x: f(a;b)"} [g]{style="--x: (a;b)"} [h]{style="x: (a{b)"} '
     '[i]{style="x: [a{b]"} [j]{style="x: (a}b)"} <b style="content: \'a&#10;b\'">k</b> [l]{style="x: f(a) [b]"}',
     "EPUB/text/ch001.xhtml",
     ['<span data-style="x: [a;b]">a<', "<b>b<", '<span data-style="--x: [;]">c<', '<span data-style="x: a[;]">d<',
      '<span data-style="x: (a;b)">e<', '<span data-style="x: f(a;b)">f<', '<span data-style="--x: (a;b)">g<',
      '<span data-style="x: (a{b)">h<', '<span data-style="x: [a{b]">i<', '<span data-style="x: (a}b)">j<',
      "<b>k<", '<span style="x: f(a) [b]">l<'], []),
    ("anchor-name", '<a name="n1">Target</a>\n\nsee <a href="#n1">there</a>', "EPUB/text/ch001.xhtml",
     ['<a id="n1">Target</a>', '<a href="#n1">there</a>'], ['<a name=']),
    # An anchor's name becomes its identifier only when no element holds
    # it once the document's own are made unique (a second "d" is "d-1"),
    # nor in any tag of raw HTML (text and other values do not count).
    ("anchor-name-beside-ids", '[a]{#d} [b]{#d} <a name="d-1">c</a>\n\n'
     'raw <b title="a id=\'n7\'">t</b> <a name="n7">n</a> <i id="n8">i</i> <a name="n8">m</a>',
     "EPUB/text/ch001.xhtml", ['<span id="d-1">b<', '<a name="d-1">c<', '<a id="n7">n<', '<a name="n8">m<'],
     ['<a id="d-1"']),
    ("empty-address", "[file](file://) [web](<http://?q>) [root](file:///x) [a](http:) [e](mailto:) [b](<//>) "
     "[c](<///x>) [d](<//:80/y>) [f](tel:#x) <a href=\"sms:\">g</a> [q](mailto:?subject=x)",
     "EPUB/text/ch001.xhtml",
     ['<a href="file:///x">root</a>', "file web", " a e b c d f <a>g</a>", '<a href="mailto:?subject=x">q</a>'], ['href="file://"', 'href="http://?q"', 'href="http:"', 'href="//"', "sms:"]),
]


@pytest.mark.parametrize("text, entry, present, absent", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_values_readers_refuse_are_mended(text, entry, present, absent):
    page = book(text).read(entry).decode()
    for p in present:
        assert p in page, (p, page)
    for a in absent:
        assert a not in page, (a, page)


def test_epub2_drops_handlers_and_auto_direction_and_names_anchors_by_identifier():
    page = book('[x]{onclick=go() dir=auto lang=de_AT} [y]{dir=Ltr}\n\n'
                't <a name="n1" href="http://a">n</a> <a name="n2" id="i2">b</a> <a name="n1">again</a> '
                '<a name="1x">digit</a> <a name="taken">t</a> [s]{#taken} [u]{#1y} <a name="x1y">renamed</a>',
                "epub2").read("EPUB/text/ch001.xhtml").decode()
    span = re.search(r"<span[^>]*>x</span>", page).group(0)
    assert "onclick" not in span and "dir=" not in span and 'lang="de-AT"' in span, span
    assert '<span dir="ltr">y</span>' in page
    # A name becomes the identifier when the anchor has none and no other
    # element holds it; otherwise it goes.
    for shown in ('<a id="n1" href="http://a">n</a>', '<a id="i2">b</a>', "<a>again</a>", "<a>digit</a>",
                  "<a>t</a>", '<span id="x1y">u</span>', "<a>renamed</a>"):
        assert shown in page, (shown, page)
    assert "name=" not in page[page.index("<body"):]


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
