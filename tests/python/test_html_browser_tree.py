"""HTML written by the html5, html4, revealjs and EPUB writers, parsed as a
browser parses it (html5lib): the parser must keep every element where we
wrote it, in the body and on standalone pages."""
import io
import zipfile

import pytest

from _velorin import convert
from docjson import doc_json, para
from tools import need_module

WRITERS = ["html5", "html4", "revealjs"]

# One document holding the constructs whose markup a parser could move:
# notes inside links, headings and table cells, tables in tables and in
# figures, task lists, definition lists, code, line blocks and quotes.
RICH = """\
# A [linked](http://a.example) heading[^h]

Text with a [link holding a note[^l] and `code`](http://b.example) and
<span>a span *with* **things**</span> and $x^2$.

- [ ] open task with [a link](#x)
- [x] done task

    more text in the item

| head | other[^t] |
|:-----|----------:|
| a    | [b](#b)   |

: Caption with a note[^c]

Term
:   Definition with

    | t | u |
    |---|---|
    | 1 | 2 |

    > quoted
    > text

| line one
|   line two

```python
def f(x):
    return x < 2
```

![A figure](pic.png "title")

<div class="x">

Inside a div.

</div>

[^h]: Heading note.
[^l]: Link note with [another link](http://c.example).
[^t]: Table note.

    With a second paragraph.

[^c]: Caption note.
"""


def check(out, page):
    need_module("html5lib")
    from html_parse_tree import compare
    assert compare(out, page) is None, out


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("page", [False, True])
def test_rich_document_kept(writer, page):
    check(convert("markdown", writer, RICH, standalone=page), page)


@pytest.mark.parametrize("writer", ["epub3", "epub2"])
def test_rich_book_pages_kept(writer):
    # Some reading systems parse a book's XHTML pages as HTML.
    with zipfile.ZipFile(io.BytesIO(convert("markdown", writer, RICH))) as book:
        pages = [book.read(n).decode("utf-8") for n in book.namelist() if n.endswith(".xhtml")]
    assert pages
    for page in pages:
        check(page, True)


def meta_inlines(text, kind="Str"):
    return {"t": "MetaInlines", "c": [{"t": "Str", "c": text} if kind == "Str" else {"t": "Code", "c": [["", [], []], text]}]}


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("field", ["author", "date", "keywords", "description"])
def test_quotation_marks_stay_in_meta_attributes(writer, field):
    html5lib = need_module("html5lib")
    value = 'x" onload="alert(1)'
    meta = {field: {"t": "MetaList", "c": [meta_inlines(value)]} if field == "keywords" else meta_inlines(value)}
    # Inline code in a keyword keeps its element, written inside the value.
    meta["keywords"] = {"t": "MetaList", "c": [meta_inlines('a"b', "Code")] + meta.get("keywords", {}).get("c", [])}
    out = convert("json", writer, doc_json([para("body")], meta=meta), standalone=True)
    check(out, True)
    tree = html5lib.parse(out, treebuilder="etree", namespaceHTMLElements=False)
    # The date's meta element is dcterms.date, or date in XHTML.
    name = "date" if field == "date" and writer == "html4" else "dcterms.date" if field == "date" else field
    metas = [m.attrib for m in tree.iter("meta") if m.get("name") == name]
    # The slide template has no description.
    assert [m["content"] for m in metas] == ([] if (writer, field) == ("revealjs", "description") else
                                             ['<code>a"b</code>, ' + value] if field == "keywords" else [value])
    assert all("onload" not in m for m in metas)


# Notes in the title block: one numbering and one notes section for the
# whole page, the title block's notes first.
META_NOTES = {
    "yaml": ("markdown", """\
---
title: A [linked title^[Title note.]](http://t.example)
subtitle: Sub^[Subtitle note with ^[a nested note].]
author:
- Ann^[Ann's note.]
- Bob
date: 2024^[Date note.]
abstract: |
  Abstract^[Abstract note.] text.

  - item^[Item note.]
---

Body[^1] and `code`.

```python
x = 1
```

[^1]: Body note.
""", 8),
    "thanks": ("latex", r"""\documentclass{article}
\title{A \emph{paper}\thanks{Funded.}}
\author{Ann\thanks{Ann's place.} \and Bob}
\date{2024}
\begin{document}
\maketitle
Text\footnote{Body note.}.
\end{document}
""", 3),
}


@pytest.mark.parametrize("writer", WRITERS)
@pytest.mark.parametrize("case", META_NOTES)
def test_title_block_notes_share_the_pages_notes(writer, case):
    html5lib = need_module("html5lib")
    reader, src, count = META_NOTES[case]
    out = convert(reader, writer, src, standalone=True)
    check(out, True)
    tree = html5lib.parse(out, treebuilder="etree", namespaceHTMLElements=False)
    ids = [e.get("id") for e in tree.iter() if e.get("id")]
    assert len(ids) == len(set(ids)), ids
    prefix = "#/" if writer == "revealjs" else "#"
    # The abstract is no part of a title slide.
    if writer == "revealjs" and case == "yaml":
        count -= 2
    # One section, listing every note once, numbered in page order.
    sections = [e for e in tree.iter() if "footnotes" in (e.get("class") or "").split()]
    assert len(sections) == 1
    assert [li.get("id") for li in sections[0].iter("li")] == [f"fn{n}" for n in range(1, count + 1)]
    refs = {e.get("id"): e for e in tree.iter() if "footnote-ref" in (e.get("class") or "").split()}
    assert sorted(refs) == sorted(f"fnref{n}" for n in range(1, count + 1))
    # A reference is a link to its note, but in a link's text (the title's).
    for ref, e in refs.items():
        assert e.get("href") == (None if e.tag == "sup" else prefix + "fn" + ref[5:])
    assert [e.tag for e in refs.values()].count("sup") == (1 if case == "yaml" else 0)
    for back in (a for a in tree.iter("a") if a.get("class") == "footnote-back"):
        assert back.get("href")[len(prefix):] in refs
    # The head's metadata carries no notes.
    title = tree.find(".//title").text
    assert "Title note" not in title and "Funded" not in title


def test_no_title_block_no_leading_notes():
    # Without a title the page has no title block: the body's notes alone
    # are numbered.
    out = convert("markdown", "html5", "---\nauthor: Ann^[Note.]\n---\n\nBody[^1].\n\n[^1]: Body note.\n",
                  standalone=True, variables=[("pagetitle", "P")])
    assert 'href="#fn1"' in out and 'id="fn1"' in out and "fn2" not in out


@pytest.mark.parametrize("writer", WRITERS)
def test_notes_leave_attribute_metadata(writer):
    # Keywords and description are written into attribute values, where a
    # note's markup would end the attribute and spill into the head.
    html5lib = need_module("html5lib")
    src = "---\ntitle: T\nkeywords:\n- a^[Keyword note.]\n- b\ndescription: D^[Description note.]\n---\n\nBody.\n"
    out = convert("markdown", writer, src, standalone=True)
    check(out, True)
    tree = html5lib.parse(out, treebuilder="etree", namespaceHTMLElements=False)
    metas = {m.get("name"): m.get("content") for m in tree.iter("meta") if m.get("name")}
    assert metas["keywords"] == "a, b"
    assert metas.get("description", "D") == "D"
    assert "note" not in out


# A browser reads a raw carriage return as a line feed: code, text and
# attribute values carry it as a reference, so that it reads back as
# written, on every writer and in a book's pages.
CR_DOC = doc_json([
    {"t": "CodeBlock", "c": [["", [], []], "\ra\nb\r\nc"]},
    {"t": "Para", "c": [{"t": "Code", "c": [["", [], []], "d\re"]}, {"t": "Space"},
                        {"t": "Str", "c": "f\rg"},
                        {"t": "Link", "c": [["", [], []], [{"t": "Str", "c": "h"}], ["http://u.example/", "t\ri"]]}]},
])


@pytest.mark.parametrize("writer", WRITERS + ["epub3", "epub2"])
def test_carriage_returns_read_back_as_written(writer):
    html5lib = need_module("html5lib")
    out = convert("json", writer, CR_DOC)
    if writer.startswith("epub"):
        with zipfile.ZipFile(io.BytesIO(out)) as book:
            out = "".join(book.read(n).decode("utf-8") for n in book.namelist() if "ch0" in n)
    assert "\r" not in out
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    assert [e.text for e in tree.iter("code")] == ["\ra\nb\r\nc", "d\re"]
    assert tree.find(".//a").get("title") == "t\ri"
    assert "f\rg" in "".join(tree.find(".//body").itertext())
