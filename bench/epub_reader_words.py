#!/usr/bin/env python3
"""The EPUB reader on real books: the words of every spine page, as lxml
reads them, against the words of the tree `convert("epub", "json")` gives.

    PYTHONPATH=build/python python bench/epub_reader_words.py
        [--books DIR [--utf16] [--latin1]] [--ours N] [--show N]

Books: every *.epub in DIR (for example LibreOffice's books of the
machine's HTML manuals: `soffice --headless --convert-to epub`), and, with
--ours N, books our own EPUB 2 and EPUB 3 writers make of up to N real
documents per reader (markdown, rst, org, man, latex and HTML files of the
machine), plain and with a table of contents, numbered sections and split
level 2. --utf16 adds the given books with their pages, container and
package document stored in UTF-16, as EPUB 2 allows; --latin1 adds them with
their pages declared ISO-8859-1, once written in Windows Latin-1 and once
in UTF-8 but for their typographic quotes, dashes and ellipses, left as
Windows bytes; these are judged by the words of the books as given. Each page's words count once per spine entry; words of the
title page, of the navigation document and of note markers and back links
are left out, as the reader reads them into metadata, drops them or turns
them into notes by design. Printed: per source, the books read, the share
of the pages' words the tree keeps (as a multiset), the books keeping less
than 99% and their first missing words, the books the reader refused, and
the tree's links to a fragment that reach no identifier of the tree (by
target, the document key shown as KEY).
"""
import argparse
import collections
import glob
import gzip
import io
import json
import os
import re
import sys
import zipfile

import _velorin
from lxml import etree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _tree import epub_spine  # noqa: E402

EPUB_NS = "http://www.idpf.org/2007/ops"
SKIP_TYPES = {"noteref", "toc", "landmarks", "page-list", "titlepage"}


BLOCKS = {"p", "div", "li", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "br", "dt", "dd", "pre", "section",
          "blockquote", "table", "tr", "figure", "figcaption", "aside", "nav", "ol", "ul", "dl", "hr", "img",
          "caption", "header", "footer", "body", "math"}


def page_words(data):
    """The words of the spine pages: inline elements join the text around
    them, block elements part it."""
    text = []
    for path, page in epub_spine(data, linear_only=True):
        if path.endswith(("title_page.xhtml", "nav.xhtml", "cover.xhtml")):
            continue
        try:
            root = etree.fromstring(page, etree.XMLParser(recover=True, resolve_entities=False))
        except etree.XMLSyntaxError:
            continue
        if root is None:
            continue
        body = next((e for e in root.iter() if isinstance(e.tag, str) and e.tag.endswith("body")), None)
        if body is None:
            continue

        def walk(e):
            if not isinstance(e.tag, str):
                if e.tail:
                    text.append(e.tail)
                return
            local = e.tag.rsplit("}", 1)[-1]
            types = set((e.get(f"{{{EPUB_NS}}}type") or "").split())
            classes = (e.get("class") or "").split()
            skip = local in ("script", "style", "head") or types & SKIP_TYPES or {"footnote-back", "footnote-ref"} & set(
                classes) or (e.get("role") or "") in ("doc-backlink", "doc-noteref")
            block = local in BLOCKS
            if block:
                text.append(" ")
            if not skip:
                if e.text:
                    text.append(e.text)
                for c in e:
                    walk(c)
            if block:
                text.append(" ")
            if e.tail and e is not body:
                # An EPUB 2 note's label is its back link and a full stop.
                text.append(e.tail[1:] if "footnote-back" in classes and e.tail.startswith(".") else e.tail)

        walk(body)
        text.append(" ")
    return "".join(text).split()


TREE_BLOCKS = {"Para", "Plain", "Header", "LineBlock", "BlockQuote", "OrderedList", "BulletList",
               "DefinitionList", "Table", "Figure", "Div", "HorizontalRule"}


def tree_words(doc):
    """The words of the tree, notes in their place: inlines join, blocks
    part."""
    text, aside = [], []

    def walk(v):
        if isinstance(v, list):
            for x in v:
                walk(x)
            return
        if not isinstance(v, dict):
            return
        t, c = v.get("t"), v.get("c")
        if t == "Str":
            text.append(c)
        elif t in ("Space", "SoftBreak", "LineBreak", "RawInline", "RawBlock"):
            text.append(" ")
        elif t == "Note":
            # Its words stand apart, as on the page (at the foot); the text
            # around its mark stays joined.
            outer = len(text)
            walk(c)
            aside.extend("".join(text[outer:]).split())
            del text[outer:]
        elif t == "DefinitionList":
            for term, definitions in c:
                text.append(" ")
                walk(term)
                text.append(" ")
                walk(definitions)
        elif t in ("Code", "CodeBlock", "Math"):
            text.append(" " + c[1] + " " if t == "CodeBlock" else c[1])
        else:
            block = t in TREE_BLOCKS
            if block:
                text.append(" ")
            walk(c)
            if block:
                text.append(" ")

    walk(doc["blocks"])
    return "".join(text).split() + aside


def links_and_ids(doc):
    """The links of the tree to a fragment, and its identifiers."""
    links, ids = [], set()

    def walk(v):
        if isinstance(v, list):
            if len(v) == 3 and isinstance(v[0], str) and isinstance(v[1], list) and isinstance(v[2], list):
                ids.add(v[0])
            for x in v:
                walk(x)
        elif isinstance(v, dict):
            if v.get("t") == "Link" and v["c"][2][0].startswith("#"):
                links.append(v["c"][2][0][1:])
            walk(v.get("c"))

    walk(doc["blocks"])
    return links, ids


# Typographic marks that Windows Latin-1 holds, which editors of a page
# declared Latin-1 but saved as UTF-8 leave in as single bytes.
TYPOGRAPHIC = "\u2018\u2019\u201c\u201d\u2013\u2014\u2026"


def restored(data, how):
    """The book with its XML documents stored otherwise: "utf16", every
    spine page, the container and the package document in UTF-16, as EPUB 2
    allows; "latin1", the pages declared ISO-8859-1 and written in Windows
    Latin-1 (other characters as references); "stray", the pages declared
    ISO-8859-1 and written in UTF-8 but for their typographic quotes, dashes
    and ellipses, left as Windows Latin-1 bytes."""
    pages = {path for path, _ in epub_spine(data)}
    src = zipfile.ZipFile(io.BytesIO(data))
    package = re.search(r'full-path="([^"]*)"', src.read("META-INF/container.xml").decode("utf-8", "replace"))
    documents = {"META-INF/container.xml", package and package.group(1)} if how == "utf16" else set()
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as out:
        for info in src.infolist():
            raw = src.read(info)
            if info.filename in pages or info.filename in documents:
                text = raw.decode("utf-8-sig", "replace")
                name = "utf-16" if how == "utf16" else "ISO-8859-1"
                if not text.startswith("<?xml"):
                    text = '<?xml version="1.0"?>' + text
                declaration = r"""^(<\?xml[^>]*?)(\s+encoding\s*=\s*["'][^"']*["'])?(\s*\?>)"""
                text = re.sub(declaration, rf'\1 encoding="{name}"\3', text, count=1)
                if how == "utf16":
                    raw = text.encode("utf-16")
                elif how == "latin1":
                    raw = text.encode("cp1252", "xmlcharrefreplace")
                else:
                    raw = b"".join(c.encode("cp1252") if c in TYPOGRAPHIC else c.encode() for c in text)
            out.writestr(info, raw)
    return buf.getvalue()


def judge(data, reference=None):
    """The book's words and links; the words of `reference`, the book as
    first written, are the ones the tree should hold."""
    try:
        doc = json.loads(_velorin.convert("epub", "json", data))
    except RuntimeError as e:
        return None, str(e)
    want = collections.Counter(page_words(reference or data))
    have = collections.Counter(tree_words(doc))
    missing = want - have
    links, ids = links_and_ids(doc)
    dangling = [link for link in links if link not in ids]
    return (sum(want.values()), sum(missing.values()), list(missing)[:8], len(links), dangling), None


def real_documents(n):
    pick = lambda pats: sorted({p for pat in pats for p in glob.glob(pat, recursive=True)})[:n]
    return {
        "markdown": pick(["/usr/share/doc/**/*.md"]),
        "rst": pick(["/usr/share/doc/**/*.rst", "/usr/lib/python3*/**/*.rst"]),
        "org": pick(["/usr/share/**/*.org"]),
        "html": pick(["/usr/share/doc/**/*.html"]),
        "latex": pick(["/usr/share/texlive/**/*.tex", "/usr/share/texmf/**/*.tex"]),
        "man": pick(["/usr/share/man/man1/*.1.gz"]),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--books", default=None)
    ap.add_argument("--ours", type=int, default=0)
    ap.add_argument("--show", type=int, default=10)
    ap.add_argument("--utf16", action="store_true",
                    help="also the given books with their pages, container and package document in UTF-16")
    ap.add_argument("--latin1", action="store_true",
                    help="also the given books with their pages declared Latin-1: in Windows Latin-1, and in UTF-8 "
                         "with stray Windows bytes")
    args = ap.parse_args()
    sources = collections.defaultdict(list)
    if args.books:
        for p in sorted(glob.glob(os.path.join(args.books, "*.epub"))):
            sources["given"].append((os.path.basename(p), open(p, "rb").read()))
    for reader, files in (real_documents(args.ours) if args.ours else {}).items():
        for f in files:
            try:
                raw = gzip.open(f).read() if f.endswith(".gz") else open(f, "rb").read()
                text = raw.decode("utf-8")
            except (UnicodeDecodeError, OSError):
                continue
            for fmt in ("epub2", "epub3"):
                for options in ({}, {"toc": True, "number_sections": True, "epub_split_level": 2}):
                    try:
                        book = _velorin.convert(reader, fmt, text, **options)
                    except RuntimeError:
                        continue
                    sources[f"{reader}>{fmt}{'+toc' if options else ''}"].append((f, book))
    given = sources.get("given", [])
    if args.utf16:
        sources["given in UTF-16"] = [(name, restored(data, "utf16"), data) for name, data in given]
    if args.latin1:
        sources["given in Latin-1"] = [(name, restored(data, "latin1"), data) for name, data in given]
        sources["given in UTF-8, stray Windows bytes"] = [(name, restored(data, "stray"), data) for name, data in given]
    for source, books in sources.items():
        total = lost = internal = 0
        low, refused, broken = [], [], collections.Counter()
        for name, data, *reference in books:
            r, err = judge(data, *reference)
            if err:
                refused.append((name, err))
                continue
            n, m, first, links, dangling = r
            total += n
            lost += m
            internal += links
            for link in dangling:
                broken[re.sub(r"^[^_]*\.x?html_", "KEY_", link)] += 1
            if n and m / n > 0.01:
                low.append((m / n, name, n, first))
        kept = 100.0 * (total - lost) / total if total else 100.0
        print(f"{source}: {len(books)} books, {kept:.2f}% of {total} words kept, "
              f"{len(low)} under 99%, {len(refused)} refused; {sum(broken.values())} of {internal} "
              f"internal links reach no identifier")
        for share, name, n, first in sorted(low, reverse=True)[: args.show]:
            print(f"   {100 * (1 - share):6.2f}% of {n:6} {name}: {first}")
        if broken:
            print(f"   unreached: {broken.most_common(args.show)}")
        for name, err in refused[: args.show]:
            print(f"   refused {name}: {err[:120]}")


if __name__ == "__main__":
    main()
