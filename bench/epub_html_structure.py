#!/usr/bin/env python3
"""EPUB books against the HTML they were made from, by structure.

    PYTHONPATH=build/python python bench/epub_html_structure.py [--dir /tmp/odt_read] [--show KIND] [--max N]

For every book DIR/epub/NAME.epub whose source DIR/html/NAME.html exists
(LibreOffice made the books of the machine's HTML manuals; `odt_read.py`
builds the cache), the source is read with `convert("html", "json")` and
the book with `convert("epub", "json")`, and the two trees are compared
kind by kind: words (99% of the source's kept), headings, list items, tables and their
cells, links to the web, internal links (whether they reach an identifier
of the tree), pictures and notes. A third count, of the book's spine
documents as lxml reads them, tells a loss of the book (LibreOffice wrote
no such thing) from a loss of our EPUB reader (the book holds it, the
tree does not). Printed: per kind, the books where the EPUB tree keeps
what the HTML tree holds, and the books where it keeps what the book's
pages hold.
"""
import argparse
import json
import os
import re
from collections import Counter
import sys

import _velorin
from _tree import epub_spine, inline_text, table_rows

KINDS = ("words", "headings", "items", "tables", "cells", "web links", "internal links", "images", "notes")


def walk(blocks, acc):
    for b in blocks:
        t, c = b["t"], b.get("c")
        if t in ("Para", "Plain"):
            inlines(c, acc)
        elif t == "Header":
            acc["headings"] += 1
            acc["ids"].add(c[1][0])
            inlines(c[2], acc)
        elif t in ("BulletList", "OrderedList"):
            items = c if t == "BulletList" else c[1]
            acc["items"] += len(items)
            for it in items:
                walk(it, acc)
        elif t == "DefinitionList":
            for term, defs in c:
                inlines(term, acc)
                for d in defs:
                    walk(d, acc)
        elif t == "Table":
            acc["tables"] += 1
            acc["ids"].add(c[0][0])
            for row in table_rows(c):
                for cell in row[1]:
                    acc["cells"] += 1
                    walk(cell[4], acc)
        elif t in ("BlockQuote",):
            walk(c, acc)
        elif t in ("Div", "Figure"):
            acc["ids"].add(c[0][0])
            walk(c[-1], acc)
        elif t == "CodeBlock":
            acc["words"].extend(c[1].split())
        elif t == "LineBlock":
            for line in c:
                inlines(line, acc)


def inlines(xs, acc):
    for x in xs:
        t, c = x["t"], x.get("c")
        if t == "Str":
            acc["words"].append(c)
        elif t == "Code":
            acc["words"].extend(c[1].split())
        elif t == "Link":
            url = c[2][0]
            if url.startswith("#"):
                acc["internal"].append(url[1:])
            elif re.match(r"https?:|ftp:|mailto:", url):
                acc["web links"].add(url)
            acc["ids"].add(c[0][0])
            inlines(c[1], acc)
        elif t == "Image":
            acc["images"] += 1
            inlines(c[1], acc)
        elif t == "Note":
            acc["notes"] += 1
            walk(c, acc)
        elif t == "Span":
            acc["ids"].add(c[0][0])
            inlines(c[1], acc)
        elif t in ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline"):
            inlines(c, acc)
        elif t == "Quoted":
            inlines(c[1], acc)
        elif t == "Cite":
            inlines(c[1], acc)


def summary(doc):
    acc = {"words": [], "headings": 0, "items": 0, "tables": 0, "cells": 0, "web links": set(),
           "internal": [], "images": 0, "notes": 0, "ids": set()}
    walk(doc["blocks"], acc)
    words = " ".join(acc["words"]).split()
    out = {k: acc[k] for k in ("headings", "items", "tables", "cells", "web links", "images", "notes")}
    out["words"] = words
    out["internal links"] = sum(1 for t in acc["internal"] if t in acc["ids"]), len(acc["internal"])
    return out


def pages(data):
    """Counts of the book's spine documents as lxml reads them."""
    from lxml import etree

    c = {"words": [], "headings": 0, "items": 0, "tables": 0, "cells": 0, "web links": set(), "images": 0}
    for _name, page in epub_spine(data):
        root = etree.fromstring(page, etree.XMLParser(recover=True, huge_tree=True))
        if root is None:
            continue
        body = next((e for e in root.iter() if isinstance(e.tag, str) and etree.QName(e).localname == "body"), None)
        if body is not None:
            c["words"].extend(" ".join(body.itertext()).split())
        for e in root.iter():
            if not isinstance(e.tag, str):
                continue
            tag = etree.QName(e).localname
            if re.fullmatch(r"h[1-6]", tag):
                c["headings"] += 1
            elif tag == "li":
                c["items"] += 1
            elif tag == "table":
                c["tables"] += 1
            elif tag in ("td", "th"):
                c["cells"] += 1
            elif tag == "a" and re.match(r"https?:|ftp:|mailto:", (e.get("href") or "").strip()):
                c["web links"].add(e.get("href").strip())
            elif tag == "img":
                c["images"] += 1
    return c


def keeps(kind, ours, theirs):
    if kind == "words":
        if not theirs:
            return True
        kept = Counter(ours) & Counter(theirs)
        return sum(kept.values()) >= 0.99 * len(theirs)
    if kind == "internal links":
        return ours[0] == ours[1]
    if isinstance(theirs, set):
        return theirs <= ours
    return ours >= theirs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dir", default="/tmp/odt_read")
    ap.add_argument("--show", default="")
    ap.add_argument("--max", type=int, default=0)
    a = ap.parse_args()
    names = sorted(f[:-5] for f in os.listdir(os.path.join(a.dir, "html")) if f.endswith(".html"))
    names = [n for n in names if os.path.exists(os.path.join(a.dir, "epub", n + ".epub"))]
    if a.max:
        names = names[: a.max]
    held = {k: [0, 0, 0] for k in KINDS}  # books with the kind, EPUB tree keeps HTML's, keeps the pages'
    for n in names:
        html = open(os.path.join(a.dir, "html", n + ".html"), "rb").read().decode("utf-8", "replace")
        data = open(os.path.join(a.dir, "epub", n + ".epub"), "rb").read()
        h = summary(json.loads(_velorin.convert("html", "json", html)))
        e = summary(json.loads(_velorin.convert("epub", "json", data)))
        p = pages(data)
        for k in KINDS:
            if k == "internal links":
                have = e[k][1] > 0
            else:
                have = bool(h[k])
            if not have:
                continue
            held[k][0] += 1
            ok_html = keeps(k, e[k], h[k])
            ok_pages = True if k in ("notes", "internal links") else keeps(k, e[k], p[k])
            if k == "internal links":
                ok_pages = ok_html
            held[k][1] += ok_html
            held[k][2] += ok_pages
            if k == a.show and not (ok_html and ok_pages):
                def fmt(v):
                    return len(v) if isinstance(v, (set, list)) else v
                print(f"  {n}: html {fmt(h[k])} epub {fmt(e[k])} pages {fmt(p.get(k))}")
    print(f"{len(names)} books")
    print("| kind | books with it in the HTML | EPUB tree keeps the HTML's | keeps the book's pages' |")
    print("|---|---|---|---|")
    for k in KINDS:
        print(f"| {k} | {held[k][0]} | {held[k][1]} | {held[k][2]} |")


if __name__ == "__main__":
    sys.exit(main())
