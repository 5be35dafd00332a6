#!/usr/bin/env python3
"""Random pages full of identifiers: does the read tree hold any twice?

Each page is 4 to 14 pieces drawn from headings, paragraphs, stray table
parts, preformatted text with code, spans, anchors, tables with ids on the
table, its parts, rows and cells, figures (with captions), divisions,
images, code, notes and empty anchors before headings, each
id drawn from a handful of names that headings' generated identifiers
also take ("intro", "intro-1", "a"...). A page counts when some identifier
appears on two elements of the JSON tree (any element with attributes:
headings, blocks, spans, links, images, code, tables, parts, rows, cells).

    PYTHONPATH=build/python python bench/html_random_ids.py [--pages 3000] [--seed 1] [--build DIR] [--show 3]
"""

import argparse
import importlib
import json
import random
import sys
from collections import Counter

NAMES = ["intro", "intro-1", "a", "t", "foo", "section"]
WORDS = ["Intro", "A", "T", "Foo", ""]


def ident(rng):
    return rng.choice(NAMES)


def piece(rng, depth=0):
    i = ident(rng)
    w = rng.choice(WORDS)
    kinds = [
        lambda: f"<h{rng.randint(1, 3)}>{w}</h{rng.randint(1, 3)}>",
        lambda: f'<h2 id="{i}">{w}</h2>',
        lambda: f"<p>x{piece(rng, depth + 1) if depth < 2 else ''}",
        lambda: rng.choice(["<td>", "<tr>", "<th>", "</td>", "<tbody>"]) + "y",
        lambda: f'<pre{rng.choice(["", f" id={i}"])}>{rng.choice(["", "<code>c</code>"])}'
                f'<code id="{i}">z</code><span id="{ident(rng)}">s</span></pre>',
        lambda: f'<span id="{i}">s</span>',
        lambda: f'<a {rng.choice(["id", "name"])}="{i}">{w}</a>',
        lambda: f'<table id="{i}"><caption id="{ident(rng)}">C</caption><tbody id="{ident(rng)}">'
                f'<tr id="{ident(rng)}"><td id="{ident(rng)}">1</td></tr></tbody></table>',
        lambda: f'<figure id="{i}">f</figure>',
        lambda: f'<div id="{i}">{piece(rng, depth + 1) if depth < 2 else "d"}</div>',
        lambda: f'<img id="{i}" src="p.png">',
        lambda: f'<code id="{i}">k<b>b</b>k</code>',
        lambda: f'<kbd id="{i}">k</kbd>',
        lambda: f'<b>{piece(rng, depth + 1) if depth < 2 else "b"}',
        lambda: f'<figure><p><span id="{i}">b</span></p><figcaption>c <a id="{ident(rng)}">a</a></figcaption></figure>',
        lambda: (lambda n: f'<p>r<a href="#{n}" role="doc-noteref">1</a></p>'
                 f'<aside id="{n}" role="doc-footnote"><p><a id="{i}"></a>n</p></aside>')(f"n{rng.random()}"),
        lambda: f'<p><a name="{i}"></a></p><h2 id="{i}">{w}</h2>',
    ]
    return rng.choice(kinds)()


def page(rng):
    return "".join(piece(rng) for _ in range(rng.randint(4, 14)))


def ids(value, out):
    """Every non-empty identifier of the tree, once per element."""
    if isinstance(value, dict):
        t, c = value.get("t"), value.get("c")
        attr = None
        if t == "Header":
            attr = c[1]
        elif t in ("Div", "Span", "Link", "Image", "Code", "CodeBlock", "Figure", "Table"):
            attr = c[0]
        if attr and attr[0]:
            out.append(attr[0])
        if t == "Table":
            _attr, _caption, _specs, head, bodies, foot = c
            for part in [head, foot] + bodies:
                if part[0][0]:
                    out.append(part[0][0])
            rows = head[1] + [r for b in bodies for r in b[2] + b[3]] + foot[1]
            for r in rows:
                if r[0][0]:
                    out.append(r[0][0])
                for cell in r[1]:
                    if cell[0][0]:
                        out.append(cell[0][0])
        ids(c, out)
    elif isinstance(value, list):
        for v in value:
            ids(v, out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pages", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--build", help="a directory holding the module to judge (default: the one on the path)")
    ap.add_argument("--format", default="html", help="the reader's format name, extensions included (default html)")
    ap.add_argument("--show", type=int, default=0, help="print this many pages with a repeated identifier")
    args = ap.parse_args()
    if args.build:
        sys.path.insert(0, args.build)
    convert = importlib.import_module("_velorin").convert
    rng = random.Random(args.seed)
    bad, shown, total = 0, 0, 0
    for _ in range(args.pages):
        text = page(rng)
        found = []
        ids(json.loads(convert(args.format, "json", text))["blocks"], found)
        total += len(found)
        repeated = [k for k, n in Counter(found).items() if n > 1]
        if repeated:
            bad += 1
            if shown < args.show:
                shown += 1
                print("  %s\n    repeated: %s" % (text, ", ".join(repeated)))
    print("%d of %d pages hold an identifier twice (%d identifiers in all)" % (bad, args.pages, total))


if __name__ == "__main__":
    main()
