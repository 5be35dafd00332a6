"""EPUB output checked by epubcheck: generated documents holding every
block kind, notes, links and an ISO date, the real markdown files of the
repository, and books with covers, own stylesheets, a subdirectory, metadata
XML and highlighted code, as EPUB 3 and EPUB 2. The checks run side by
side."""
import base64
import io
import json
import os
import pathlib
import re
import subprocess
import zipfile

import pytest

import _velorin
from docjson import doc_json, meta_str, para
from images import jpeg, png
from tools import need_module, need_program

ROOT = pathlib.Path(__file__).resolve().parents[2]
JAR = "/usr/share/java/epubcheck.jar"

GENERATED = r'''---
title: "A *Book* & more"
author: [Ann Author, Bob Writer]
date: 2024-05-01
lang: en-GB
identifier:
  - text: 978-3-16-148410-0
    scheme: ISBN-13
subject: [x, y]
publisher: Pub & Co
rights: CC BY
subtitle: The *sub*
description: About it.
---

Before any heading, with a note.[^1]

# Intro

Text with *emph*, **strong**, `code`, [a link](#next), [outside](https://example.com), H~2~O, x^2^,
~~deleted~~, [small caps]{.smallcaps}, [under]{.underline}, $x^2$ and "quotes".\
A line break.

::: {#d .x}
A div.
:::

> A quote
>
> > nested

1. one
2. two
   - a
   - b

Term
:   Definition

| a | b |
|---|---|
| 1 | 2 |

```default
print(1) < 2 & 3
```

| line one
|    line two

---

## Sub {#sub}

See [Intro](#intro), [sub](#sub) and [the div](#d).

# Next

Text.[^2]

[^1]: First note.
[^2]: Second with `code`.

    And a second paragraph.
'''


def real_markdown():
    """The repository's markdown files that show no images: a picture the
    book does not hold would be a missing resource."""
    files = sorted(ROOT.glob("tests/**/*.md")) + [ROOT / "README.md", ROOT / "bench" / "README.md"]
    texts = [f.read_text() for f in files if f.exists()]
    return "\n\n".join(t for t in texts if "![" not in t)


METADATA_XML = """<?xml version="1.0"?>
<!-- package metadata -->
<dc:identifier opf:scheme="ISBN-13">9783161484100</dc:identifier>
<dc:title>Overridden &amp; title</dc:title>
<dc:creator opf:role="edt" opf:file-as="Doe, Jane">Jane Doe</dc:creator>
<dc:contributor opf:role="trl">Tom</dc:contributor>
<dc:subject>one</dc:subject><dc:subject>two</dc:subject>
<dc:language>de</dc:language>
<dc:publisher>House</dc:publisher>
<dc:source>Somewhere</dc:source>
"""

DRESSED = """---
title: Dressed
---

# Code

```rust
fn main() { println!("<&>"); }
```

# Prose

Plain text.
"""


def notebook():
    """DRESSED as a notebook whose reader fills the media bag: a plot output
    and a cell attachment become pictures of the book."""
    def b64(data):
        return base64.b64encode(data).decode()
    return json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": [
        {"cell_type": "markdown", "id": "m", "metadata": {}, "source": DRESSED.split("---", 2)[2]
         + "\n![shot](attachment:shot.png)", "attachments": {"shot.png": {"image/png": b64(png(5, 4))}}},
        {"cell_type": "code", "id": "c", "metadata": {}, "execution_count": 1, "source": "plot()", "outputs": [
            {"output_type": "display_data", "metadata": {},
             "data": {"image/jpeg": b64(jpeg(16, 8)), "text/plain": "<Figure>"}}]}]})


# Identifiers that are no XML names, task lists and raw HTML of every kind:
# well-formed pieces (also when a start and an end tag stand apart), and
# pieces that are not, which are left out.
HOSTILE = """# 1. Update {#1-update}

See [it](#1-update), [x]{#-dash}, [back](#-dash) and [z]{#a:b}.

- [ ] open task
- [x] done task

<table><tr><td>kept cell <a href="doc/x.md">raw local</a></td><td align="left" valign="top">aligned cell</td></tr></table>

<p align="center">centred</p>

<div align="right">
right div
</div>

<video controls="controls">moving picture</video>

<div>
*inside*
</div>

Inline <b>bold</b>, <br> and <i>open, <span>fine</span> &nbsp; <br/> end.

<p>unclosed <em>raw

<details>
<summary>Summary</summary>

body
</details>
"""

XHTML_SAFE_WORDS = ["kept cell raw local", "aligned cell", "centred", "right div", "moving picture", "inside", "bold", "open", "fine", "end", "unclosed", "raw", "Summary",
                    "body", "open task", "done task"]


@pytest.mark.parametrize("fmt", ["epub2", "epub3"])
def test_hostile_identifiers_task_lists_and_raw_html(tmp_path, fmt):
    java = need_program("java")
    book = _velorin.convert("markdown", fmt, HOSTILE, variables=[("title", "Hostile")])
    (tmp_path / "book.epub").write_bytes(book)
    run = subprocess.run([java, "-jar", JAR, str(tmp_path / "book.epub")], capture_output=True, text=True,
                         timeout=300)
    assert "No errors or warnings detected." in run.stdout, run.stdout + run.stderr
    text = json.loads(_velorin.convert("epub", "json", book))
    shown = _velorin.convert("json", "plain", json.dumps(text))
    flat = " ".join(shown.split())
    for words in XHTML_SAFE_WORDS:
        assert words in flat, words


def test_epubcheck_accepts_epub3_and_epub2(tmp_path):
    java = need_program("java")
    if not os.path.exists(JAR):
        need_program("epubcheck")  # skips or fails the same way when the package is missing
    books = {
        "generated3.epub": ("epub3", GENERATED, {"toc": True, "number_sections": True}),
        "generated2.epub": ("epub2", GENERATED, {"toc": True, "epub_split_level": 2, "highlight_style": "tango"}),
        "real3.epub": ("epub3", real_markdown(), {"epub_split_level": 2, "highlight_style": "kate"}),
        "real2.epub": ("epub2", real_markdown(), {"toc": True, "number_sections": True}),
        "dressed3.epub": ("epub3", DRESSED, {
            "epub_cover_image": jpeg(600, 800), "epub_stylesheets": ["body { margin: 0; }", "p { color: #333; }"],
            "epub_subdirectory": "OEBPS/", "epub_metadata_xml": METADATA_XML, "highlight_style": "tango",
            "toc": True}),
        "dressed2.epub": ("epub2", ("ipynb", notebook()), {
            "epub_cover_image": png(30, 20), "epub_stylesheets": ["body { margin: 0; }"],
            "epub_subdirectory": "", "epub_metadata_xml": METADATA_XML, "highlight_style": "kate"}),
    }
    runs = {}
    for name, (fmt, text, options) in books.items():
        # Raw HTML passes through by design; leave it out of what is checked.
        source, text = text if isinstance(text, tuple) else ("markdown-raw_html", text)
        (tmp_path / name).write_bytes(_velorin.convert(source, fmt, text, **options))
        runs[name] = subprocess.Popen([java, "-jar", JAR, str(tmp_path / name)], stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True)
    for name, run in runs.items():
        out, _ = run.communicate(timeout=300)
        assert run.returncode == 0, out
        assert "No errors or warnings detected." in out, out


# Links to files beside the document, which the book cannot hold, and to
# identifiers it does not have, targets
# that are no URIs as written, ordered lists that start past 1 (EPUB 2 has
# no start attribute) and a raw link in a heading, which the table of
# contents must not nest in its own. Raw links to fragments of other
# chapters or of none, to percent-escaped identifiers, addresses of another
# host without a scheme, and languages of the title that are no language
# tags; raw links and tags left open on the title page and in its notes.
LINKS_AND_LISTS = """---
title: 'Links [en]{lang="not a tag!"} [two]{lang="x y"} <a href="#later">to later</a> <a href="//example.org/t b">far</a>^[Thanks <a href="#rawid">raw id</a> <a href="#%">pct</a>.]'
author: 'Ann <b>open'
---

# See [the guide](docs/guide.html) first

Read [INSTALL](INSTALL.md), [*the style*](doc/style.txt#top){#st}, [up](../README),
[spaced](https://example.com/a b/ä?x=1%zz#f#g), [mail](mailto:a@example.com), [back](#st) and [gone](#nowhere).

Raw <a href="#nowhere">raw gone</a>, <a href="#later">raw later</a>, <a href='#rawid'>raw id</a>,
[host](//example.org/p), <a href="//example.org/r">raw host</a>, <img src="//example.org/i.png" alt="far picture"/>.

<a href="#caf%C3%A9">upper</a>, <a href="#caf%c3%a9">lower</a>, <a href="#na%C3%AFve">here</a>,
<a href="#p%41">as written</a>, <a href='//example.org/s p?a=1&amp;b=2'>spaced host</a>,
<span id="naïve">n</span>, <span id="p%41">p</span>, [md upper](#caf%C3%A9), [md here](#na%C3%AFve), [md as written](#p%41).

Stray escapes: <a href="#100%">full</a> <a href="#%zz">zz</a> <a href="#q&#37;">q</a> <a href="#a%2">far</a>
<a href='#it&#39;s%'>its</a> <span id="100%">f</span> <span id="%zz">z</span> <span id="q%">q</span>
<span id="it's%">i</span> <span id="%">p</span>.

3. third
4. fourth

(c) gamma

## <a id="anchored"></a>Anchored <b>part</b>

# Later {#later}

<span id="rawid">raw target</span> <span id="café">c</span> <span id="a%2">a</span>
<a href="#p&#37;41">back to p</a>
"""


@pytest.mark.parametrize("fmt", ["epub2", "epub3"])
def test_links_outside_the_book_and_list_numbers(tmp_path, fmt):
    java = need_program("java")
    book = _velorin.convert("markdown", fmt, LINKS_AND_LISTS, toc=True)
    (tmp_path / "book.epub").write_bytes(book)
    run = subprocess.run([java, "-jar", JAR, str(tmp_path / "book.epub")], capture_output=True, text=True,
                         timeout=300)
    assert "No errors or warnings detected." in run.stdout, run.stdout + run.stderr
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        chapter = next(z.read(n).decode() for n in z.namelist() if n.endswith("ch001.xhtml"))
        title_page = next(z.read(n).decode() for n in z.namelist() if n.endswith("title_page.xhtml"))
        later = next(z.read(n).decode() for n in z.namelist() if n.endswith("ch002.xhtml"))
    for kept in ("See the guide first", "Read INSTALL, <span id=\"st\"><em>the style</em></span>, up,", "and gone.",
                 'href="https://example.com/a%20b/%C3%A4?x=1%25zz#f%23g"', 'href="ch001.xhtml#st"',
                 "Raw <a>raw gone</a>", '<a href="ch002.xhtml#later">raw later</a>', "<a href='ch002.xhtml#rawid'>",
                 '<a href="https://example.org/p">host</a>', '<a href="https://example.org/r">raw host</a>, far picture.',
                 '<a href="ch002.xhtml#caf%C3%A9">upper</a>, <a href="ch002.xhtml#caf%c3%a9">lower</a>, '
                 '<a href="#na%C3%AFve">here</a>, '
                 + ('<a href="#p_41">as written</a>' if fmt == "epub2" else '<a href="#p%2541">as written</a>') + ', '
                 "<a href='https://example.org/s%20p?a=1&amp;b=2'>spaced host</a>",
                 '<a href="ch002.xhtml#caf%C3%A9">md upper</a>, <a href="ch001.xhtml#na%C3%AFve">md here</a>, '
                 + ('<a href="ch001.xhtml#p_41">' if fmt == "epub2" else '<a href="ch001.xhtml#p%2541">')
                 + 'md as written</a>',
                 ('<a href="#x100_">full</a> <a href="#x_zz">zz</a> <a href="#q_">q</a> <a href="ch002.xhtml#a_2">far</a> '
                  '<a href=\'#it_s_\'>its</a>') if fmt == "epub2" else
                 '<a href="#100%25">full</a> <a href="#%25zz">zz</a> <a href="#q%25">q</a> '
                 '<a href="ch002.xhtml#a%252">far</a> <a href=\'#it&#39;s%25\'>its</a>'):
        assert kept in " ".join(chapter.split()), kept
    assert ('<a href="ch001.xhtml#p_41">back to p</a>' if fmt == "epub2" else
            '<a href="ch001.xhtml#p%2541">back to p</a>') in later
    assert ' lang="not a tag!"' not in title_page and '<span lang="x-y">two</span>' in title_page
    for kept in ('<a href="ch002.xhtml#later">to later</a>', '<a href="https://example.org/t%20b">far</a>',
                 '<p class="author">Ann open</p>', 'Thanks <a href="ch002.xhtml#rawid">raw id</a> '
                 + ('<a href="ch001.xhtml#x_">pct</a>.' if fmt == "epub2" else '<a href="ch001.xhtml#%25">pct</a>.')):
        assert kept in " ".join(title_page.split()), kept
    assert ("counter-reset: list-item 2" if fmt == "epub2" else 'start="3"') in chapter


# Links of the title to identifiers that need escaping in a URI, both in the
# heading made from the title and on the title page.
TITLE_LINKS = ('---\ntitle: "Title [cafe](#caf%C3%A9) [Z]{#z#y} [lz](#z%23y) [Q]{#q<} [lq](#q%3C) '
               '[b]{#q%41} [lb](#q%41)"\n---\n\n[x]{#café} text\n')


# A title that heads no chapter (the text starts with a heading): its ids
# are on the title page only, so a chapter's links to one point there, to
# its new name where the version renames it; its links to a chapter's ids
# point at that chapter.
TITLE_HEADS_NOTHING = ('---\ntitle: "[t]{#tid} [u]{#1st} [c](#ch) [d](#2d)"\n---\n\n# A {#ch}\n\n'
                       '[go](#tid) [one](#1st) <a href="#1st">raw</a>\n\n## B {#2d}\n')


@pytest.mark.parametrize("text", [TITLE_LINKS, TITLE_HEADS_NOTHING], ids=["heading", "no-heading"])
@pytest.mark.parametrize("fmt", ["epub2", "epub3"])
def test_title_links_are_uris_in_its_heading_and_on_the_title_page(tmp_path, fmt, text):
    java = need_program("java")
    book = _velorin.convert("markdown", fmt, text)
    (tmp_path / "book.epub").write_bytes(book)
    run = subprocess.run([java, "-jar", JAR, str(tmp_path / "book.epub")], capture_output=True, text=True,
                         timeout=300)
    assert "No errors or warnings detected." in run.stdout, run.stdout + run.stderr
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        chapter = z.read("EPUB/text/ch001.xhtml").decode()
        title_page = z.read("EPUB/text/title_page.xhtml").decode()
    if text is TITLE_HEADS_NOTHING:
        first = "x1st" if fmt == "epub2" else "1st"
        assert (f'<a href="title_page.xhtml#tid">go</a> <a href="title_page.xhtml#{first}">one</a> '
                f'<a href="title_page.xhtml#{first}">raw</a>') in chapter
        assert f'id="{first}"' in title_page
        second = "x2d" if fmt == "epub2" else "2d"
        assert f'<a href="ch001.xhtml#ch">c</a> <a href="ch001.xhtml#{second}">d</a>' in title_page
        return
    assert '<a href="ch001.xhtml#caf%C3%A9">cafe</a>' in chapter
    assert '<a href="ch001.xhtml#caf%C3%A9">cafe</a>' in title_page
    if fmt == "epub3":
        for kept in ('<a href="#z%23y">lz</a>', '<a href="#q%3C">lq</a>', '<a href="#q%2541">lb</a>'):
            assert kept in title_page, kept


# Raw links of a chapter: to an identifier only the title page holds (the
# text starts with a heading, so the title heads no chapter), and to web
# addresses holding what a URI may not (spaces, quotes, non-ASCII, a stray
# "%", a second "#", brackets outside an IPv6 host (in a host name or a user
# name, or around what is no IPv6 address), white space at the ends
# or a line break, a scheme written with a reference), in the chapter and
# on the title page; addresses naming nothing but a fragment keep their text.
RAW_LINKS = ('---\ntitle: "[Book]{#tid} <a href=\'http://example.com/t i\'>far</a>"\n---\n\n# One\n\n'
             'raw <a href="#tid">to title</a>, <a href="http://example.com/a b">sp</a>, '
             '<a href=\'https://example.com/q?x="1"&amp;y=\u00e9\'>q</a>, <a href="https://example.com/%zz#a#b">pct</a>, '
             '<a href="mailto:a b@example.com">m</a>, <a href="https://example.com/ok%20#x">ok</a>, '
             '<a href="http://example.com ">end</a>, <a href="https://example.com/long/\npath.html">nl</a>, '
             '<a href="https://example.com/a[1] b">br</a>, <a href="http://[::1]:8080/x[y]">v6</a>, '
             '<a href="http://ex[a]mple.com/">bh</a>, <a href="//u[1]@h/p">bu</a>, <a href="//u@[::1]/p">uv6</a>, '
             '<a href="http://[abc]/">nv6</a>, <a href="http://[::1]x/">v6x</a>, <a href="http://[]/">e6</a>, '
             '<a href="&#109;ailto:a b@x">ent</a>, <a href="mailto:#x">mx</a>, <a href="javascript:#/=">js</a>.\n\n'
             '<div><a href="#tid">block</a></div>\n')


def pages_of_accepted_books(tmp_path, text):
    """The first chapter and the title page of both EPUB versions of the
    markdown text, once epubcheck has accepted both books."""
    java = need_program("java")
    runs, pages = {}, {}
    for fmt in ("epub2", "epub3"):
        book = _velorin.convert("markdown", fmt, text)
        (tmp_path / f"{fmt}.epub").write_bytes(book)
        runs[fmt] = start_epubcheck(java, tmp_path / f"{fmt}.epub")
        with zipfile.ZipFile(io.BytesIO(book)) as z:
            pages[fmt] = [z.read(f"EPUB/text/{name}.xhtml").decode() for name in ("ch001", "title_page")]
    for fmt, run in runs.items():
        errors, out = epubcheck_errors(run)
        assert errors == [], fmt + ": " + out
    return pages


def test_raw_links_to_the_title_page_and_the_web(tmp_path):
    for fmt, (chapter, title_page) in pages_of_accepted_books(tmp_path, RAW_LINKS).items():
        assert 'id="tid"' in title_page and "href='http://example.com/t%20i'" in title_page
        assert chapter.count('<a href="title_page.xhtml#tid">') == 2
        for kept in ('href="http://example.com/a%20b"', "href='https://example.com/q?x=%221%22&amp;y=%C3%A9'",
                     'href="https://example.com/%25zz#a%23b"', 'href="mailto:a%20b@example.com"',
                     'href="https://example.com/ok%20#x"', '<a href="http://example.com">end</a>',
                     '<a href="https://example.com/long/path.html">nl</a>', '<a href="https://example.com/a%5B1%5D%20b">br</a>',
                     '<a href="http://[::1]:8080/x%5By%5D">v6</a>', '<a href="http://ex%5Ba%5Dmple.com/">bh</a>',
                     '<a href="https://u%5B1%5D@h/p">bu</a>', '<a href="https://u@[::1]/p">uv6</a>',
                     '<a href="http://%5Babc%5D/">nv6</a>', '<a href="http://%5B::1%5Dx/">v6x</a>',
                     '<a href="http://%5B%5D/">e6</a>', '<a href="mailto:a%20b@x">ent</a>',
                     '<a>mx</a>, <a>js</a>.'):
            assert kept in chapter, (fmt, kept)


# Brackets of a raw link's host stay only around an IPv6 address followed by
# nothing but a port; around anything else (too many groups, "::" twice, a
# group of five digits, an IPv4 part out of range, a port that is no
# number) they are escaped, which epubcheck takes.
BRACKET_HOSTS = [
    ("http://[1:2:3:4:5:6:7:8:9]/", "http://%5B1:2:3:4:5:6:7:8:9%5D/"),
    ("http://[1::2::3]/", "http://%5B1::2::3%5D/"),
    ("http://[12345::]/", "http://%5B12345::%5D/"),
    ("http://[::ffff:1.2.3.256]/", "http://%5B::ffff:1.2.3.256%5D/"),
    ("http://[::1]:8x/", "http://%5B::1%5D:8x/"),
    ("http://[::1]:80:80/", "http://%5B::1%5D:80:80/"),
    ("http://[::1]x]/", "http://%5B::1%5Dx%5D/"),
    ("http://[::1.2.3.4]/", "http://[::1.2.3.4]/"),
    ("http://[1:2:3:4:5:6:7::]/a", "http://[1:2:3:4:5:6:7::]/a"),
    ("http://[::]:443/", "http://[::]:443/"),
]


def test_raw_links_keep_brackets_only_around_ipv6_hosts(tmp_path):
    text = "# One\n\n" + ", ".join(f'<a href="{raw}">{i}</a>' for i, (raw, _) in enumerate(BRACKET_HOSTS)) + "\n"
    for fmt, (chapter, _) in pages_of_accepted_books(tmp_path, text).items():
        for i, (_, written) in enumerate(BRACKET_HOSTS):
            assert f'<a href="{written}">{i}</a>' in chapter, (fmt, written)


def test_pages_showing_web_pictures_declare_them(tmp_path):
    # A badge from the web in a chapter and in a heading (so in the table of
    # contents): only the messages about remote pictures themselves remain.
    java = need_program("java")
    text = "# Tool ![build](https://example.com/badge.svg)\n\n![cover](https://example.com/shot.png)\n"
    (tmp_path / "book.epub").write_bytes(_velorin.convert("markdown", "epub3", text, toc=True,
                                                           variables=[("title", "Badges")]))
    run = subprocess.run([java, "-jar", JAR, "-q", str(tmp_path / "book.epub")], capture_output=True, text=True,
                         timeout=300)
    errors = [line for line in (run.stdout + run.stderr).splitlines()
              if line.startswith(("ERROR", "FATAL")) and "RSC-006" not in line]
    assert errors == [], run.stdout + run.stderr


# Raw HTML that is well-formed but not what the page's XHTML allows where it
# stands: a picture of a file beside the document (its alternative text
# stays, as for a markdown picture of one), block elements inside a paragraph, an element XHTML does not
# have, a block directly in a table, raw or not (it becomes a cell of its
# own), a
# picture size that is not a whole number, a picture without alternative
# text (EPUB 2 requires one), a raw paragraph around a paragraph, and a
# raw element whose end tag a heading puts into another section.
RAW_CONTENT = """<img src="doc/images/shot.png" alt="the shot"/>

See ![local *picture*](doc/y.png) here.

Text <img src="pic.png" alt="inline &amp; pic" /> and <p>para inside</p> after.

<root><item>unknown element</item></root>

<table>
<pre>code in table</pre>
<tr><td>cell</td></tr>
</table>

<table>

    indented code in table

</table>

- item with <p>flow</p> content

<img src="https://example.com/b.png" alt="web" width="50%" height="2em"/>

<p align="center">

<img src="https://example.com/c.png" width="190" /> sponsor

</p>

<details>
<summary>More</summary>

### Inside heading

hidden text

</details>
"""

RAW_CONTENT_WORDS = ["the shot", "See local picture here.", "Text inline & pic and para inside after.", "unknown element", "code in table", "cell", "indented code in table", "item with flow content"]


def start_epubcheck(java, path):
    """epubcheck on one book, in the background: books are checked side by side."""
    return subprocess.Popen([java, "-jar", JAR, "-q", str(path)], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)


def epubcheck_errors(run, ignore=()):
    out, _ = run.communicate(timeout=300)
    return [l for l in out.splitlines() if l.startswith(("ERROR", "FATAL")) and not any(c in l for c in ignore)], out


def check_both_versions(tmp_path, source, text, words):
    """Both EPUB versions of the text pass epubcheck (remote pictures aside) and show the words."""
    java = need_program("java")
    runs = {}
    for fmt in ("epub2", "epub3"):
        book = _velorin.convert(source, fmt, text, variables=[("title", "Fitted")])
        (tmp_path / f"{fmt}.epub").write_bytes(book)
        runs[fmt] = start_epubcheck(java, tmp_path / f"{fmt}.epub")
        shown = " ".join(_velorin.convert("epub", "plain", book).split())
        for w in words:
            assert w in shown, (fmt, w, shown)
    for fmt, run in runs.items():
        errors, out = epubcheck_errors(run, ignore=("RSC-006",))
        assert errors == [], fmt + ": " + out


def test_raw_html_fitted_to_where_it_stands(tmp_path):
    check_both_versions(tmp_path, "markdown", RAW_CONTENT, RAW_CONTENT_WORDS)


# Trees the HTML reader can make that a book's XHTML does not take as they
# stand: identifiers with spaces (EPUB 3 takes any identifier without
# them) or characters the first XML edition has no names of (EPUB 2), a
# table foot (EPUB 2 writes it before the bodies) and bare text in
# a block quote or an empty one (EPUB 2 quotes hold only blocks, at least
# one), and one identifier given twice.
TREE_SHAPES = """<p><span id="a b">target</span> and <a href="#a b">back to it</a>, <span id="\ufb01n\u2192\u05e9">ligature</span></p>
<table><tbody><tr><td>body cell</td></tr></tbody><tfoot><tr><td>foot cell</td></tr></tfoot></table>
<blockquote>bare quoted text</blockquote>
<blockquote></blockquote>
<p><span id="twice">first one</span>, <span id="twice">second one</span>, <a href="#twice">to the first</a></p>
"""


def test_contents_entries_hold_no_links(tmp_path):
    # A citation in a heading may hold links and note marks; the entry of
    # the table of contents is itself a link and may not point to the web.
    # (And a quote holding only a comment still needs a block in EPUB 2.)
    check_both_versions(tmp_path, "native", CITED_HEADING, ["Cited web", "text"])


CITED_HEADING = """[Header 1 ("h",[],[]) [Str "Cited", Space, Cite [Citation {citationId = "doe", citationPrefix = [],
 citationSuffix = [], citationMode = NormalCitation, citationNoteNum = 1, citationHash = 0}]
 [Link ("",[],[]) [Str "web"] ("https://example.com/x",""), Note [Para [Str "n"]]]], Para [Str "text"],
 BlockQuote [RawBlock (Format "html") "<!-- only a comment -->"]]"""


def test_identifiers_table_feet_and_quotes_fit_the_version(tmp_path):
    check_both_versions(tmp_path, "html", TREE_SHAPES,
                        ["target and back to it, ligature", "body cell", "foot cell", "bare quoted text",
                         "first one, second one, to the first"])


# Sizes the HTML reader keeps on tables, rows and cells of real manuals
# (layout tables), which XHTML 1.1 cells and HTML 5 tables have no place
# for, and links and pictures with an empty address (the chapter's folder).
TABLE_SIZES = """<table width="100%" border="0"><tr height="20"><td width="120">sized cell</td>
<th width="30%">sized head</th></tr></table>
<p><a href="">empty link text</a> and <img src="" alt="empty picture"> <img src=""></p>
"""


def test_table_sizes_and_empty_addresses(tmp_path):
    check_both_versions(tmp_path, "html", TABLE_SIZES, ["sized cell", "sized head", "empty link text"])


# Pictures named from the root of a site (DokuWiki's media links read as
# "/wiki/logo.png") or from a drive name files the package does not hold:
# their text stands in for them, as for other pictures the book lacks.
@pytest.mark.parametrize("source, text", [
    ("dokuwiki", "{{wiki:logo.png|site logo}} and {{:pics:shot.png|root logo}} and text.\n"),
    ("markdown", "![site logo](/wiki/logo.png) and ![drive logo](<C:/pics/shot.png>) and text.\n"),
])
def test_pictures_outside_the_package_show_their_text(tmp_path, source, text):
    check_both_versions(tmp_path, source, text, ["site logo", "and text."])


@pytest.mark.parametrize("given, written", [
    ("08/23/2008", "2008-08-23"), ("2021 Jun 13", "2021-06-13"), ("June 13, 2021", "2021-06-13"),
    ("13 June 2021", "2021-06-13"), ("2020-05", "2020-05"), ("2020-05-07T10:00:00Z", "2020-05-07"),
    ("libXt 1.2.1", None), ("2020-13-01", None), ("99/99/2020", None),
    ("Sept. 3, 2021", "2021-09-03"), ("Marching 3 2021", None)])
def test_epub2_package_date_is_a_w3c_date(given, written):
    # Manual pages date themselves as they like; EPUB 2 takes W3C dates only.
    book = _velorin.convert("markdown", "epub2", f'---\ntitle: T\ndate: "{given}"\n---\n\nx\n')
    opf = zipfile.ZipFile(io.BytesIO(book)).read("EPUB/content.opf").decode()
    found = re.search(r"<dc:date[^>]*>([^<]*)<", opf)
    assert (found.group(1) if found else None) == written


def test_dates_of_manual_pages_pass(tmp_path):
    check_both_versions(tmp_path, "markdown", '---\ntitle: T\ndate: "libXt 1.2.1"\n---\n\nbody words\n',
                        ["body words"])


# Forms of real HTML manuals that EPUB 3 pages did not take: a term left
# without a definition, headings holding only an anchor or a picture without
# text (their contents entries), and aria-controls naming an element the
# page does not keep. Each case: source, words shown, and pieces of the
# chapter and of the navigation document.
MANUAL_FORMS = {
    "lonely-term": ("<dl><dt>first</dt><dd>defined</dd><dt>lonely term</dt></dl>", ["lonely term", "defined"],
                    ["<dt>lonely term</dt>\n<dd>\n\n</dd>\n</dl>"], []),
    "anchor-heading": ('<h2><a name="x"></a></h2><p>after anchor</p><h2><a name="y"></a>Named</h2><p>body</p>'
                       '<h2><img src="" alt=""></h2><p>after picture</p>',
                       ["after anchor", "Named", "after picture"], [],
                       ['#section">UNTITLED</a>', '#named">Named</a>', '#section-1">UNTITLED</a>']),
    "aria-controls": ('<p><a href="#menu" aria-controls="menu">toggle</a> '
                      '<span aria-controls="here gone" aria-describedby="gone">kept</span><span id="here">x</span></p>',
                      ["toggle kept"], ['<span>toggle</span>', '<span aria-controls="here">kept</span>'], []),
}


def test_forms_of_real_manuals_pass(tmp_path):
    java = need_program("java")
    runs = {}
    for name, (source, words, chapter_has, nav_has) in MANUAL_FORMS.items():
        book = _velorin.convert("html", "epub3", source, variables=[("title", "Manual")], toc=True)
        (tmp_path / f"{name}.epub").write_bytes(book)
        runs[name] = start_epubcheck(java, tmp_path / f"{name}.epub")
        shown = " ".join(_velorin.convert("epub", "plain", book).split())
        for w in words:
            assert w in shown, (name, w, shown)
        with zipfile.ZipFile(io.BytesIO(book)) as z:
            chapters = "".join(z.read(n).decode() for n in sorted(z.namelist()) if "/ch0" in n)
            nav = z.read("EPUB/nav.xhtml").decode()
        for piece in chapter_has:
            assert piece in chapters, (name, piece)
        for piece in nav_has:
            assert piece in nav, (name, piece)
        assert "<span></span>" not in nav and 'id="x"' not in nav
    for name, run in runs.items():
        errors, out = epubcheck_errors(run)
        assert errors == [], name + ": " + out


# Real documents of other readers: reStructuredText roles the reader keeps
# as a "role" attribute (EPUB 3 takes only the roles it knows), notes
# thanking authors on the title page (which holds no notes section) with
# mail addresses given as links to files, and identifiers of Greek
# headings with letters past the first XML edition's (the Greek numeral
# sign, archaic letters) that EPUB 2 does not take; a reference to a table
# of a later chapter.
OTHER_READERS = [
    ("rst", ":prop_test:`FIXTURES_REQUIRED` and :command:`add_test` with :ref:`a target`.\n",
     ["FIXTURES_REQUIRED and add_test with a target"], []),
    ("latex", "\\documentclass{article}\\title{Greek\\thanks{Title note.}}\\author{Ann\\thanks{Thanks "
              "\\emph{to you}, \\url{ann@example.org}.} \\and Bob}\n\\begin{document}\\maketitle\nBody, see "
              "table~\\ref{tab:x}.\n\\section{\u0374\u037a-\u03ac\u03d9\u03db\u03dd\u03df\u03e1}\nArchaic.\n"
              "\\begin{table}\\begin{tabular}{l}cell\\end{tabular}\\caption{Sizes\\label{tab:x}}\\end{table}\n"
              "\\end{document}\n",
     ["Body, see table", "Archaic.", "cell"], ["Greek", "Ann", "Bob", "Title note.", "Thanks to you, ann@example.org."]),
]


@pytest.mark.parametrize("source, text, words, title_words", OTHER_READERS, ids=[s for s, *_ in OTHER_READERS])
def test_real_documents_of_other_readers(tmp_path, source, text, words, title_words):
    check_both_versions(tmp_path, source, text, words)
    for fmt in ("epub2", "epub3"):
        page = zipfile.ZipFile(tmp_path / f"{fmt}.epub").read("EPUB/text/title_page.xhtml").decode()
        shown = re.sub(r" ([.,])", r"\1", " ".join(re.sub(r"<[^>]+>", " ", page).split()))
        for w in title_words:
            assert w in shown, (fmt, w, shown)


def office_shapes():
    """Shapes of office documents: pictures in formats reading systems need
    not show (metafiles, TIFF) beside one they show, a picture in a heading
    (the contents page sits in another folder than the pages) and tables
    whose body has no rows."""
    def b64(data):
        return base64.b64encode(data).decode()
    source = ("# ![logo](attachment:shot.png) Credits\n\n![metafile picture](attachment:logo.wmf) ![tiff picture](attachment:scan.tif) "
              "![shown picture](attachment:shot.png)\n\n| head only | second head |\n|---|---|\n")
    return json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": [
        {"cell_type": "markdown", "id": "m", "metadata": {}, "source": source, "attachments": {
            "logo.wmf": {"image/x-wmf": b64(b"\xd7\xcd\xc6\x9a" + bytes(40))},
            "scan.tif": {"image/tiff": b64(b"II*\x00" + bytes(40))},
            "shot.png": {"image/png": b64(png(5, 4))}}}]})


FOOT_ONLY = "<table><tfoot><tr><td>foot only</td></tr></tfoot></table>"


def test_office_pictures_and_tables_without_body_rows(tmp_path):
    check_both_versions(tmp_path, "ipynb", office_shapes(),
                        ["metafile picture tiff picture", "head only", "second head"])
    check_both_versions(tmp_path, "html", FOOT_ONLY, ["foot only"])
    for fmt in ("epub2", "epub3"):
        z = zipfile.ZipFile(io.BytesIO(_velorin.convert("ipynb", fmt, office_shapes())))
        opf = z.read("EPUB/content.opf").decode()
        assert "image/png" in opf and "wmf" not in opf and "tiff" not in opf, opf
        assert "<img" not in z.read("EPUB/nav.xhtml").decode()
    # A JPEG declared as "image/jpg" is still a JPEG, shown and declared so.
    jpg = json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": [
        {"cell_type": "markdown", "id": "m", "metadata": {}, "source": "![photo](attachment:p.jpg)", "attachments": {
            "p.jpg": {"image/jpg": base64.b64encode(b"\xff\xd8\xff\xe0" + bytes(40)).decode()}}}]})
    z = zipfile.ZipFile(io.BytesIO(_velorin.convert("ipynb", "epub3", jpg)))
    assert 'media-type="image/jpeg"' in z.read("EPUB/content.opf").decode()
    assert any("<img" in z.read(n).decode() for n in z.namelist() if n.endswith(".xhtml") and "/text/" in n)
    # XHTML 1.0 takes no empty tbody either, and a foot before the bodies;
    # HTML 5 keeps the head apart.
    html4 = _velorin.convert("ipynb", "html4", office_shapes()) + _velorin.convert("html", "html4", FOOT_ONLY)
    assert "<tbody>\n</tbody>" not in html4 and "<thead>" not in html4 and "<tfoot>" not in html4
    assert "<th>head only</th>" in html4 and "<td>foot only</td>" in html4
    footed = _velorin.convert("html", "html4", TREE_SHAPES)
    assert footed.index("<tfoot>") < footed.index("<tbody>")
    assert "<thead>" in _velorin.convert("ipynb", "html5", office_shapes())


# Raw HTML tables in the shapes HTML 5 allows or browsers mend, which XHTML
# 1.1 (EPUB 2) does not take and HTML 5 (EPUB 3) partly: a foot before or
# after the bodies, a foot or head alone, rows beside an empty body, a row
# without cells, a self-closed row in a nested table; the markdown between
# raw tags moves with its part. And a tree row without cells.
RAW_TABLES = """<table><tbody><tr><td>body cell</td></tr></tbody><tfoot><tr><td>

*raw foot*

</td></tr></tfoot></table>

<table><tfoot><tr><td>foot alone</td></tr></tfoot><tbody><tr><td>after the foot</td></tr></tbody></table>

<table><thead><tr><th>head alone</th></tr></thead></table>

<table><tbody></tbody><tr><td>loose row</td></tr></table>

<table><tr></tr><tr><td>after empty row</td></tr></table>

<table>
<caption>capt</caption>
<tr><td><table><tfoot><tr><td>nested foot</td></tr></tfoot><tbody><tr/></tbody></table></td></tr>
</table>

<table><tbody><td>cell without row</td> <td>its neighbour</td><tr><td>real row</td></tr></tbody></table>

<table><th>bare head cell</th><td/></table>
"""


def test_raw_table_parts_and_rows_without_cells(tmp_path):
    words = ["body cell", "raw foot", "foot alone", "after the foot", "head alone", "loose row", "after empty row",
             "capt", "nested foot", "cell without row", "its neighbour", "real row", "bare head cell"]
    check_both_versions(tmp_path, "markdown", RAW_TABLES, words)
    for fmt, foot_first in (("epub2", True), ("epub3", False)):
        z = zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", fmt, RAW_TABLES)))
        page = z.read("EPUB/text/ch001.xhtml").decode()
        # Cells without a row share one, which ends where a row begins.
        packed = re.sub(r"\s+", "", page)
        assert "<tr><td>cellwithoutrow</td><td>itsneighbour</td></tr><tr><td>realrow" in packed
        assert "<tr><th>bareheadcell</th><td/></tr></table>" in packed
        # Each part keeps its rows: the foot's stay below the body's, in the order of the version.
        assert (page.index("raw foot") < page.index("body cell")) == foot_first
        assert (page.index("foot alone") < page.index("after the foot")) == foot_first
    empty_row = ('[Table ("",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
                 '[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault '
                 '(RowSpan 1) (ColSpan 1) [Plain [Str "one"]]], Row ("",[],[]) []]] (TableFoot ("",[],[]) [])]')
    check_both_versions(tmp_path, "native", empty_row, ["one"])


# Markup running across a block (a comment holding a paragraph) leaves the
# raw tables of the list as written; their cells without a row still get one.
ACROSS_BLOCKS = """```{=html}
<table><td>a</td></table><table><tbody><th>h</th> <td>b</td></tbody></table><div><!-- c
```

para

```{=html}
--></div>
```
"""


def test_cells_without_a_row_where_tables_stay_as_written(tmp_path):
    check_both_versions(tmp_path, "markdown", ACROSS_BLOCKS, ["a", "h b"])
    page = zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", "epub3", ACROSS_BLOCKS))).read(
        "EPUB/text/ch001.xhtml").decode()
    assert "<table><tr><td>a</td></tr></table><table><tbody><tr><th>h</th> <td>b</td></tr></tbody></table>" in page


# Raw pieces of separate blocks in and around a raw table: the line feed
# between blocks stays (text in <pre>, a space between words), and a body
# holding text but no row keeps the text.
RAW_TABLE_PIECES = """```{=html}
<table><tr><td><pre>line one
```

```{=html}
line two</pre>
```

```{=html}
<b>one</b>
```

```{=html}
<b>two</b></td></tr></table>
```

<table><tbody>text in body</tbody></table>

<table><tbody> </tbody><tbody><tr><td>beside a blank body</td></tr></tbody></table>
"""


def test_raw_table_pieces_keep_their_text(tmp_path):
    check_both_versions(tmp_path, "markdown", RAW_TABLE_PIECES, ["one two", "text in body", "beside a blank body"])
    for fmt in ("epub2", "epub3"):
        z = zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", fmt, RAW_TABLE_PIECES)))
        assert "<pre>line one\nline two</pre>" in z.read("EPUB/text/ch001.xhtml").decode(), fmt


# Raw HTML of a tree naming the notes section's identifier as an XML
# parser reads it (spaces about "=", a character reference); the section
# takes another.
@pytest.mark.parametrize("raw", ['<span id = "footnotes">x</span>', '<span id="foot&#110;otes">x</span>'])
@pytest.mark.parametrize("inline", [False, True])
def test_notes_section_identifier_left_free_of_raw_html(tmp_path, raw, inline):
    java = need_program("java")
    note = {"t": "Note", "c": [para("n")]}
    if inline:
        blocks = [{"t": "Para", "c": [{"t": "RawInline", "c": ["html", raw]}, note]}]
    else:
        blocks = [{"t": "RawBlock", "c": ["html", raw]}, {"t": "Para", "c": [note]}]
    book = _velorin.convert("json", "epub3", doc_json(blocks, {"title": meta_str("Ids")}))
    (tmp_path / "ids.epub").write_bytes(book)
    errors, out = epubcheck_errors(start_epubcheck(java, tmp_path / "ids.epub"))
    assert errors == [], out
    page = zipfile.ZipFile(io.BytesIO(book)).read("EPUB/text/ch001.xhtml").decode()
    assert re.search(r'<section id="footnotes-1" class="footnotes', page), page


# Identifiers of the tree in the form of the note ids: the notes take the
# least free suffix, and the link to the tree's own "fn1" still reaches it.
# The same with the identifiers given in raw HTML, one of them after the
# notes and one parted across two raw blocks. epubcheck rejects a book
# repeating an identifier.
NOTE_ID_CLASHES = [
    ("A[^1] [x]{#fn1} [y]{#fnref1} [z]{#fn1-1}, [back](#fn1).[^2]\n\n[^1]: one\n\n[^2]: two\n",
     {"fn1", "fnref1", "fn1-1", "fn1-2", "fnref1-2", "fn2", "fnref2"}),
    ('A[^1] <span id="fnref1">x</span>.[^2]\n\n[^1]: one\n\n[^2]: two\n\n'
     '<div id="fn1">raw</div>\n\n```{=html}\n<p id\n```\n\n```{=html}\n="fn2">y</p>\n```\n',
     {"fn1-1", "fnref1-1", "fn2-1", "fnref2-1"}),
]


@pytest.mark.parametrize("text, expected", NOTE_ID_CLASHES)
@pytest.mark.parametrize("fmt", ["epub2", "epub3"])
def test_note_ids_left_free_of_the_tree_ids(tmp_path, fmt, text, expected):
    java = need_program("java")
    book = _velorin.convert("markdown", fmt, text, variables=[("title", "Ids")])
    (tmp_path / "ids.epub").write_bytes(book)
    errors, out = epubcheck_errors(start_epubcheck(java, tmp_path / "ids.epub"))
    assert errors == [], out
    z = zipfile.ZipFile(io.BytesIO(book))
    page = "".join(z.read(n).decode() for n in z.namelist() if n.endswith(".xhtml") and "/ch" in n)
    ids = re.findall(r'\bid="([^"]*)"', page)
    assert len(ids) == len(set(ids)), ids
    assert expected <= set(ids), ids
    if "[back](#fn1)" in text:
        assert 'href="#fn1-2"' in page and re.search(r'href="(ch\d+\.xhtml)?#fn1"', page), page


# Captions holding blocks a caption element refuses: HTML 5 takes no table
# in one (at any depth), XHTML 1 (EPUB 2) only a line of text. Paragraphs
# become lines there; other blocks go with the table into a float, the
# caption before it. Nothing is lost.
CAPTION_BLOCKS = (
    "<table><caption><p>first line</p><p>second <b>line</b></p></caption><tr><td>lined cell</td></tr></table>"
    "<table><caption><ul><li>listed caption</li></ul></caption><tr><td>listed cell</td></tr></table>"
    "<table><caption>outer caption<div><blockquote><table><caption>middle caption<table><caption>inner caption"
    "</caption><tr><td>inner cell</td></tr></table></caption><tr><td>middle cell</td></tr></table></blockquote>"
    "</div></caption><tr><td>outer cell</td></tr></table>"
)


def test_caption_blocks_fit_the_caption_element(tmp_path):
    words = ["first line", "second line", "lined cell", "listed cell", "outer caption", "middle caption",
             "inner caption", "inner cell", "middle cell", "outer cell"]
    check_both_versions(tmp_path, "html", CAPTION_BLOCKS, words)
    html5lib = need_module("html5lib")
    for fmt in ("html5", "html4"):
        tree = html5lib.parse(_velorin.convert("html", fmt, CAPTION_BLOCKS), namespaceHTMLElements=False)
        blocks = ("table", "p", "ul", "div", "blockquote") if fmt == "html4" else ("table",)
        for caption in tree.iter("caption"):
            assert not [e for e in caption.iter() if e.tag in blocks], fmt
        shown = " ".join(" ".join(tree.itertext()).split())
        for w in words + ["listed caption"]:
            assert w in shown, (fmt, w)
