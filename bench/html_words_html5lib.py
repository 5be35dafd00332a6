#!/usr/bin/env python3
"""Words a browser shows that the HTML reader loses: each page of
`html_reader.py`'s corpus (the machine's HTML documentation) is parsed by
html5lib, the HTML standard's parsing rules, and the words of its body
(script, style, template and the head left out) are looked for in the
words of our tree (`convert("html", "json")`, every string of it), in
order where they come in order. Prints the pages that lose words and a few
of the words, and the totals.

    PYTHONPATH=build/python python bench/html_words_html5lib.py [--rust-mb 0] [--show 20] [--build DIR]
"""
import argparse
import importlib
import json
import os
import re
import sys
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
warnings.filterwarnings("ignore")

import html5lib  # noqa: E402

HIDDEN = {"script", "style", "template", "head", "title", "noscript"}


def browser_words(page):
    doc = html5lib.parse(page, treebuilder="etree", namespaceHTMLElements=False)
    body = doc.find("body")
    out = []

    def walk(el):
        if el.tag in HIDDEN or not isinstance(el.tag, str):
            return
        if el.text:
            out.append(el.text)
        for c in el:
            walk(c)
            if c.tail:
                out.append(c.tail)
    if body is not None:
        walk(body)
    return re.findall(r"\w+", " ".join(out))


def tree_words(node, out):
    if isinstance(node, dict):
        if node.get("t") in ("Str", "Code", "CodeBlock", "RawInline", "RawBlock", "Math"):
            c = node.get("c")
            out.append(c if isinstance(c, str) else c[-1] if isinstance(c[-1], str) else "")
        for v in node.values():
            tree_words(v, out)
    elif isinstance(node, list):
        for v in node:
            tree_words(v, out)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rust-mb", type=float, default=0)
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--build")
    args = ap.parse_args()
    if args.build:
        sys.path.insert(0, os.path.abspath(args.build))
    velorin = importlib.import_module("_velorin")
    import consumers
    import html_reader
    total = lost_total = bad = 0
    shown = 0
    for path, page in html_reader.pages(args.rust_mb):
        expected = browser_words(page)
        ours = consumers.norm(" ".join(tree_words(json.loads(velorin.convert("html", "json", page)), [])))
        lost = consumers.missing_words(expected, ours)
        total += len(expected)
        lost_total += len(lost)
        if lost:
            bad += 1
            if shown < args.show:
                shown += 1
                print(f"{path}: {len(lost)} of {len(expected)} lost: {' '.join(lost[:12])}")
    print(f"pages losing words: {bad}; words lost {lost_total} of {total}")


if __name__ == "__main__":
    main()
