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
