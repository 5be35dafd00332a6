#!/usr/bin/env python3
"""Pages written with the BSD document macros (".Dd", ".Sh", ".Fl"...),
read against groff's terminal text of the same page.

    PYTHONPATH=build/python .venv/bin/python bench/mdoc_pages.py \
        [--cache DIR] [--pages PATH,...] [--each]

Every installed page whose first 40 lines hold ".Dd" is rendered by groff
(`-mandoc -Tutf8`, overstrike kept) and converted with `convert("man",
...)`. For each page:

- words: groff's body words (page header and footer aside) found in the
  same order in our plain text, as a share of groff's words;
- headings: groff's section titles (bold, at the margin or three columns
  in) against the tree's headings, as (found, groff's count);
- bold, italic: groff's bold and italic body words among the tree's
  strong and emphasised words, as a share.

Prints the totals (and with --each one line per page). Run it once with the
old module and once with the new one on PYTHONPATH to compare.
"""

import argparse
import difflib
import gzip
import json
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import manorg_structure as ms  # noqa: E402
import text_structure as ts  # noqa: E402

import _velorin  # noqa: E402

GROFF = ["groff", "-mandoc", "-t", "-Kutf8", "-rHY=0", "-rLL=300n", "-Tutf8", "-P", "-c"]


def mdoc_pages():
    out = []
    for p in sorted(pathlib.Path("/usr/share/man").glob("**/man*/*")):
        if not p.is_file():
            continue
        try:
            head = ms.man_pages.read_page(p).split("\n", 40)[:40]
        except Exception:
            continue
        if any(x.startswith(".Dd") for x in head):
            out.append(p)
    return out


def measure(path, cache):
    text = ms.man_pages.read_page(path)
    ms.GROFF[:] = GROFF
    rendered = ms.groff_output(path, text, cache)
    g = ms.groff_facts(text, rendered)
    gwords = ms.WORD.findall(g["_text"])
    plain = _velorin.convert("man", "plain", text)
    owords = ms.WORD.findall(plain)
    sm = difflib.SequenceMatcher(None, gwords, owords, autojunk=False)
    in_order = sum(b.size for b in sm.get_matching_blocks())
    doc = json.loads(_velorin.convert("man", "json", text))
    tree = ts.tree_facts(doc)
    ours_h = [ts.norm(h) for _, h in tree.get("headings", [])]
    found_h = sum(1 for _, h in g["headings"] if h in ours_h)
    styled = ms.tree_styled(doc)
    bold, italic = g["_bold"], g["_italic"]
    sb, se = set(styled["strong"]), set(styled["emph"])
    return {
        "page": str(path),
        "words": (in_order, len(gwords)),
        "headings": (found_h, len(g["headings"])),
        "bold": (sum(1 for w in bold if w in sb), len(bold)),
        "italic": (sum(1 for w in italic if w in se), len(italic)),
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cache")
    ap.add_argument("--pages")
    ap.add_argument("--each", action="store_true")
    a = ap.parse_args()
    if a.cache:
        os.makedirs(a.cache, exist_ok=True)
    pages = [pathlib.Path(p) for p in a.pages.split(",")] if a.pages else mdoc_pages()
    totals = {k: [0, 0] for k in ("words", "headings", "bold", "italic")}
    for p in pages:
        r = measure(p, a.cache)
        for k in totals:
            totals[k][0] += r[k][0]
            totals[k][1] += r[k][1]
        if a.each:
            print(r["page"], " ".join(f"{k}={r[k][0]}/{r[k][1]}" for k in totals))
    print(f"{len(pages)} pages")
    for k, (n, d) in totals.items():
        print(f"{k:9} {n}/{d} = {100 * n / max(d, 1):.1f}%")


if __name__ == "__main__":
    main()
