#!/usr/bin/env python3
"""Random MediaWiki tables read here and by wikitextparser: the share whose
cell grids agree.

Tables with rows of differing widths, row and column spans, header rows
(`!` cells) and captions; each is read to JSON, spanned cells are repeated
where they reach, and the grid is compared with wikitextparser's
`data(span=True)` (cell texts reduced to plain text on both sides).

    PYTHONPATH=build/python python bench/mediawiki_tables.py [COUNT] [SEED]
"""

import json
import random
import sys

import _velorin
import wikitextparser as wtp

WORDS = ["a", "b", "x y", "[[P|q]]", "''e''", "'''s'''", "7", "[http://x.org l]", "{{t|1}}"]


def text_of(inlines):
    out = []
    for x in inlines:
        t, c = x["t"], x.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak"):
            out.append(" ")
        elif t == "RawInline":
            out.append(c[1])
        elif t == "Link":
            out.append(text_of(c[1]))
        elif t in ("Emph", "Strong"):
            out.append(text_of(c))
    return "".join(out)


def grid(table):
    rows = table[3][1] + table[4][0][3]
    cells = {}
    for r, row in enumerate(rows):
        c = 0
        for cell in row[1]:
            while (r, c) in cells:
                c += 1
            text = " ".join(b["c"][1] if b["t"] == "RawBlock" else text_of(b["c"]) for b in cell[4])
            for dr in range(cell[2]):
                for dc in range(cell[3]):
                    cells[(r + dr, c + dc)] = text
            c += cell[3]
    width = len(table[2])
    return [[cells.get((r, c), "") for c in range(width)] for r in range(len(rows))]


def sample(rnd):
    lines = ["{| class=wikitable"]
    if rnd.random() < 0.3:
        lines.append("|+ caption")
    for k in range(rnd.randint(1, 5)):
        if k or rnd.random() < 0.5:
            lines.append("|-")
        marker = "!" if rnd.random() < 0.25 else "|"
        cells = []
        for _ in range(rnd.randint(1, 5)):
            attrs = ""
            roll = rnd.random()
            if roll < 0.15:
                attrs = f"rowspan={rnd.randint(2, 3)} | "
            elif roll < 0.3:
                attrs = f"colspan={rnd.randint(2, 3)} | "
            cells.append(attrs + rnd.choice(WORDS))
        lines.append(marker + " " + (" !! " if marker == "!" else " || ").join(cells))
    lines.append("|}")
    return "\n".join(lines)


def theirs(source, rows):
    data = wtp.parse(source).tables[0].data(span=True)
    # A row span reaching past the last row makes no rows here.
    return [[wtp.parse(t or "").plain_text(replace_templates=False).replace("'''", "").replace("''", "").strip()
             for t in row] for row in data[:rows]]


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rnd = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    agree, differ = 0, []
    for _ in range(count):
        source = sample(rnd)
        ours = grid(json.loads(_velorin.convert("mediawiki", "json", source))["blocks"][0]["c"])
        if ours == theirs(source, len(ours)):
            agree += 1
        else:
            differ.append(source)
    print(f"{count} random tables: cell grids agree on {agree} ({100 * agree / count:.1f}%)")
    for source in differ[:10]:
        print("---\n" + source)


if __name__ == "__main__":
    main()
