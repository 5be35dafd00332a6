#!/usr/bin/env python3
"""The ODT reader on what LibreOffice makes of our own DOCX output.

    PYTHONPATH=build/python python bench/odt_from_docx.py [--files N] [--cache DIR] [--show N]

Markdown files of this machine (2 to 60 KB, a fixed sample) are written to
DOCX by this library; LibreOffice headless saves each as ODT, and the ODT
is read back with `convert("odt", "json")`. The source's tree is the judge:
its words (as the plain writer shows them, a multiset) that the ODT tree
lost, and per kind (headings, lists, tables, code blocks, quotations, notes,
links, images, code spans) the files whose counts agree. Consecutive code
blocks with nothing between them are one run of code paragraphs in a word
processor, so code blocks are compared as the runs of them.
"""
import argparse
import collections
import glob
import json
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
from rtf_libreoffice import soffice  # noqa: E402

KINDS = ("Header", "BulletList", "OrderedList", "Table", "CodeBlock", "BlockQuote", "Note", "Link", "Image", "Code")


def sources(n):
    files = sorted(glob.glob("/usr/share/**/*.md", recursive=True))
    random.Random(3).shuffle(files)
    out = []
    for f in files:
        if len(out) >= n:
            break
        try:
            if 2000 <= os.path.getsize(f) <= 60000:
                open(f, encoding="utf-8").read()
                out.append(f)
        except (OSError, UnicodeDecodeError):
            pass
    return out


def words(doc):
    return collections.Counter(re.findall(r"\w+", _velorin.convert("json", "plain", doc)))


def kinds(doc):
    counts = collections.Counter()

    def walk(x):
        if isinstance(x, dict):
            kind = x.get("t")
            if kind:
                counts[kind] += 1
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            # Code blocks side by side are one run of code paragraphs.
            prev = None
            for v in x:
                if isinstance(v, dict) and v.get("t") == "CodeBlock" and prev == "CodeBlock":
                    counts["CodeBlock"] -= 1
                walk(v)
                prev = v.get("t") if isinstance(v, dict) else None

    walk(json.loads(doc)["blocks"])
    return counts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=40)
    ap.add_argument("--cache", default="/tmp/odt_from_docx")
    ap.add_argument("--show", type=int, default=10)
    args = ap.parse_args()
    docx_dir = os.path.join(args.cache, "docx")
    os.makedirs(docx_dir, exist_ok=True)
    picked = sources(args.files)
    written = []
    for i, f in enumerate(picked):
        path = os.path.join(docx_dir, f"{i:03d}.docx")
        with open(path, "wb") as out:
            out.write(_velorin.convert("markdown", "docx", open(f, encoding="utf-8").read(), standalone=True))
        written.append(path)
    odt_dir = os.path.join(args.cache, "odt")
    soffice(written, "odt", odt_dir, cache=args.cache)
    total = lost_total = 0
    agree = collections.Counter()
    holding = collections.Counter()
    shown = 0
    for f, path in zip(picked, written):
        odt = os.path.join(odt_dir, os.path.basename(path)[:-5] + ".odt")
        if not os.path.exists(odt):
            continue
        src = _velorin.convert("markdown", "json", open(f, encoding="utf-8").read())
        got = _velorin.convert("odt", "json", open(odt, "rb").read())
        sw, gw = words(src), words(got)
        lost = sw - gw
        total += sum(sw.values())
        lost_total += sum(lost.values())
        sk, gk = kinds(src), kinds(got)
        differ = {}
        for k in KINDS:
            if sk[k] or gk[k]:
                holding[k] += 1
                if sk[k] == gk[k]:
                    agree[k] += 1
                else:
                    differ[k] = (sk[k], gk[k])
        if (lost or differ) and shown < args.show:
            shown += 1
            print(f"  {f}: lost {sum(lost.values())} {dict(lost.most_common(4))} kinds (source, ours) {differ}")
    print(f"words {total}, lost {lost_total}")
    print("| kind | files agreeing / files holding it |")
    print("|---|---|")
    for k in KINDS:
        if holding[k]:
            print(f"| {k} | {agree[k]} / {holding[k]} |")


if __name__ == "__main__":
    main()
