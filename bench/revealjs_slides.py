#!/usr/bin/env python3
"""Slide decks of real documents, read the way a browser reads them.

    PYTHONPATH=build/python python bench/revealjs_slides.py [--count 40]
        [--sources markdown,man,latex,html,rst,org] [--show 3] [--as-read]

Documents: the samples of bench/consumers.py, --count of each source. Each
is read once (and unless --as-read, its raw content and math are taken out,
so that what is judged is what the writer wrote) and written as reveal.js slides four ways: a body fragment,
a standalone page, a standalone page with wrap none and a table of
contents, and a fragment with numbered sections and wrap preserve. Every output is parsed by html5lib (parse errors counted) and by
lxml, then checked:

- words: every word the plain writer shows of the tree (list numbers and
  note marks aside) is in the text of some slide (letters and digits compared, in order where possible);
- depth: sections nest at most two deep under the slides element;
- loose: no element of the body stands outside a slide (headings, notes
  asides and the notes section included);
- notes: every `aside class="notes"` sits inside a section;
- ids: no identifier given twice;
- links: every in-page link (`#id` or `#/id`) whose target the HTML
  writer's page holds names an identifier of the deck.

Prints, per check, the files that fail it with an example.
"""
import argparse
import json
import os
import re
import sys
import unicodedata

import html5lib
import lxml.html

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402
from beamer_slides import own_markup  # noqa: E402

VARIANTS = {
    "fragment": {},
    "page": {"standalone": True},
    "page-nowrap-toc": {"standalone": True, "wrap": "none", "toc": True},
    "numbered-preserve": {"number_sections": True, "wrap": "preserve"},
}


def key(text):
    # Case aside: the plain writer sets small capitals in capitals.
    text = unicodedata.normalize("NFKC", text).casefold()
    return "".join(c for c in text if unicodedata.category(c)[0] in "LN")


def slides_root(doc, standalone):
    if standalone:
        found = doc.xpath('//div[@class="slides"]')
        return found[0] if found else None
    return doc


def ids_of(html):
    doc = lxml.html.fragment_fromstring(html, create_parent="div")
    return {e.get("id") for e in doc.iter() if isinstance(e.tag, str) and e.get("id")}


def check(html, plain, standalone, html_ids):
    problems = {}
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"))
    if standalone:
        parser.parse(html)
    else:
        parser.parseFragment(html)
    if parser.errors:
        (pos, code, data) = parser.errors[0]
        problems["html5lib"] = f"{len(parser.errors)} errors, first {code} {data} at {pos}"
    if standalone:
        doc = lxml.html.document_fromstring(html)
    else:
        doc = lxml.html.fragment_fromstring(html, create_parent="div")
    root = slides_root(doc, standalone)
    if root is None:
        problems["lxml"] = "no slides element"
        return problems
    # Words: the plain writer's words, in the text of the slides.
    # A picture shows its description as its alternate text.
    for img in root.iter("img"):
        img.tail = " " + (img.get("alt") or "") + " " + (img.tail or "")
    shown = key("".join(s.text_content() for s in root if isinstance(s.tag, str) and s.tag == "section"))
    # Note marks and list numbers are the plain writer's own.
    words = [re.sub(r"\[\d+\]$", "", w) for w in plain.split() if not re.fullmatch(r"\(?\w{1,4}[.)]", w)]
    missing = consumers.missing_words(words, shown, key)
    if missing:
        problems["words"] = f"{len(missing)} missing: {missing[:6]}"
    # Depth and loose elements.
    for child in root:
        if not isinstance(child.tag, str):
            continue
        if child.tag != "section":
            problems.setdefault("loose", f"<{child.tag}> outside any slide: {child.text_content()[:60]!r}")
            continue
        for sub in child.iter("section"):
            depth = len([a for a in sub.iterancestors("section")]) - len(list(child.iterancestors("section")))
            if depth >= 2:
                problems.setdefault("depth", f"section three deep: {sub.get('id')} {sub.text_content()[:60]!r}")
    for aside in root.xpath('.//aside[contains(concat(" ", @class, " "), " notes ")]'):
        if not list(aside.iterancestors("section")):
            problems.setdefault("notes", "notes aside outside a slide")
    ids = [e.get("id") for e in doc.iter() if isinstance(e.tag, str) and e.get("id")]
    seen, dup = set(), []
    for i in ids:
        if i in seen:
            dup.append(i)
        seen.add(i)
    if dup:
        problems["ids"] = f"{len(dup)} given twice: {dup[:4]}"
    broken = []
    for a in doc.iter("a"):
        href = a.get("href") or ""
        if href.startswith("#"):
            target = href[2:] if href.startswith("#/") else href[1:]
            # Targets the HTML page has but the deck lacks.
            if target and target not in seen and target in html_ids:
                broken.append(href)
    if broken:
        problems["links"] = f"{len(broken)} to nothing on the slides: {broken[:4]}"
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=40)
    p.add_argument("--sources", default="markdown,man,latex,html,rst,org")
    p.add_argument("--show", type=int, default=3)
    p.add_argument("--as-read", action="store_true")
    args = p.parse_args()
    failures = {}
    files = outputs = refused = 0
    for source in args.sources.split(","):
        for path, fmt, text in consumers.real_sources(source, args.count):
            files += 1
            try:
                tree = _velorin.convert(fmt, "json", text)
                if not args.as_read:
                    tree = json.dumps(own_markup(json.loads(tree)))
                plain = _velorin.convert("json", "plain", tree, wrap="none")
                html_ids = ids_of(_velorin.convert("json", "html", tree))
            except Exception as e:
                refused += 1
                failures.setdefault("refused", []).append((path, str(e)[:120]))
                continue
            for variant, kw in VARIANTS.items():
                outputs += 1
                try:
                    html = _velorin.convert("json", "revealjs", tree, **kw)
                except Exception as e:
                    failures.setdefault("refused", []).append((f"{path} [{variant}]", str(e)[:120]))
                    continue
                for check_name, detail in check(html, plain, kw.get("standalone", False), html_ids).items():
                    failures.setdefault(check_name, []).append((f"{path} [{variant}]", detail))
    print(f"revealjs: {files} documents, {outputs} decks, {refused} refused by their reader")
    for name in ("refused", "html5lib", "lxml", "words", "depth", "loose", "notes", "ids", "links"):
        rs = failures.get(name, [])
        print(f"  {name}: {len(rs)} decks")
        for path, detail in rs[:args.show]:
            print(f"    {path}: {detail}")


if __name__ == "__main__":
    main()
