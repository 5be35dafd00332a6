#!/usr/bin/env python3
"""The page title the HTML reader picks against html5lib's first "title"
element, on random nestings of selects, tables, drawings, formulas,
options, frames and their end tags, each followed by a title. Prints the
pages where the two differ (a few) and their count. With --words, words
stand between the tags (style, title and table ends among them), and the
pages count where a word html5lib shows, in the body or the title, is
nowhere in ours.

    PYTHONPATH=build/python python bench/html_title_html5lib.py [--seed 1] [--cases 3000] [--show 15] [--words]
"""
import argparse
import json
import random
import re
import warnings

import html5lib

import _velorin

warnings.filterwarnings("ignore")

TAGS = ["<select>", "</select>", "<table>", "</table>", "<tr>", "<td>", "</td>", "<caption>", "<svg>", "</svg>",
        "<math>", "<mi>", "<desc>", "<foreignObject>", "<input>", "<keygen>", "<option>", "<optgroup>", "<div>",
        "<b>", "<p>", "</p>", "<title>X</title>", "<annotation-xml encoding=text/html>", "<colgroup>", "<tbody>",
        "</tr>", "<object>", "</object>", "<frameset>", "<noscript>", "<select>", "<select>", "</select>"]

WORD_TAGS = TAGS + ["<style>", "</style>", "<title>", "</title>", "</form>", "</tbody>", "<textarea>", "</textarea>"]
WORD = re.compile(r"w\d+")


def our_words(page):
    doc = json.loads(_velorin.convert("html", "json", page, standalone=True))
    return set(WORD.findall(_velorin.convert("html", "plain", page))) | set(WORD.findall(json.dumps(doc["meta"])))


def their_words(page):
    tree = html5lib.parse(page, treebuilder="etree", namespaceHTMLElements=False)
    shown = set()
    for e in tree.iter():
        if isinstance(e.tag, str) and e.tag not in ("style", "script"):
            shown.update(WORD.findall(e.text or ""))
        shown.update(WORD.findall(e.tail or ""))
    return shown


def ours(page):
    value = json.loads(_velorin.convert("html", "json", page))["meta"].get("title")
    if value is None:
        return None
    return "".join(i["c"] if i["t"] == "Str" else " " for i in value["c"])


def theirs(page):
    tree = html5lib.parse(page, treebuilder="etree", namespaceHTMLElements=False)
    title = next((e for e in tree.iter() if e.tag == "title"), None)
    return " ".join((title.text or "").split()) if title is not None else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=3000)
    ap.add_argument("--show", type=int, default=15)
    ap.add_argument("--words", action="store_true")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    differ = 0
    if args.words:
        for _ in range(args.cases):
            page = "".join(f"{rng.choice(WORD_TAGS)}w{k} " for k in range(rng.randint(1, 8)))
            try:
                theirs_shown = their_words(page)
            except AssertionError:  # html5lib's own assertion on a few nestings
                continue
            lost = sorted(theirs_shown - our_words(page))
            if lost:
                differ += 1
                if differ <= args.show:
                    print(f"{page!r}: lost {lost}")
        print(f"{differ} of {args.cases} pages lose words")
        return
    for _ in range(args.cases):
        page = "".join(rng.choice(TAGS) for _ in range(rng.randint(1, 6))) + "<title>R</title>"
        a, b = ours(page), theirs(page)
        if a != b:
            differ += 1
            if differ <= args.show:
                print(f"{page!r}: ours {a!r}, html5lib {b!r}")
    print(f"{differ} of {args.cases} pages differ")


if __name__ == "__main__":
    main()
