#!/usr/bin/env python3
"""The page title the HTML reader picks against html5lib's first "title"
element, on random nestings of selects, tables, drawings, formulas,
options, frames and their end tags, each followed by a title. Prints the
pages where the two differ (a few) and their count.

    PYTHONPATH=build/python python bench/html_title_html5lib.py [--seed 1] [--cases 3000] [--show 15]
"""
import argparse
import json
import random
import warnings

import html5lib

import _velorin

warnings.filterwarnings("ignore")

TAGS = ["<select>", "</select>", "<table>", "</table>", "<tr>", "<td>", "</td>", "<caption>", "<svg>", "</svg>",
        "<math>", "<mi>", "<desc>", "<foreignObject>", "<input>", "<keygen>", "<option>", "<optgroup>", "<div>",
        "<b>", "<p>", "</p>", "<title>X</title>", "<annotation-xml encoding=text/html>", "<colgroup>", "<tbody>",
        "</tr>", "<object>", "</object>", "<frameset>", "<noscript>", "<select>", "<select>", "</select>"]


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
    args = ap.parse_args()
    rng = random.Random(args.seed)
    differ = 0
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
