"""Compares the AsciiDoc writer of two builds on trees of nested containers.

Usage: python bench/asciidoc_differential.py BEFORE_DIR AFTER_DIR [--seeds N]

A companion of writer_differential.py and text_writers_differential.py for
changes to the AsciiDoc writer's block layout: random trees of quotes,
admonitions, lists, definition lists, divs, figures and tables nested in
each other, holding code, raw blocks, verse and display math whose lines
look like the writer's own delimiters ("____", "====", "--", "|==="), each
written at the default width, at 20 columns, without wrapping and with
wrapping preserved. Prints every conversion that differs; exit status 1
when one does.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from writer_differential import compare, report  # noqa: E402

CHILD = r"""
import hashlib, json, random, sys
from _velorin import convert
job = json.load(sys.stdin)

A0 = ["", [], []]
LINES = ["____", "_____", "______", "====", "=====", "--", "|===", "....", "----", "a", "x y", "  ____  ", "+", ""]


def words(rng, n):
    out = []
    for i in range(n):
        if i:
            out.append({"t": rng.choice(["Space", "Space", "SoftBreak"])})
        out.append({"t": "Str", "c": rng.choice(["alpha", "beta", "a_b", "x|y", "____", "--", "gamma delta"])})
    if rng.random() < 0.1:
        out.append({"t": "Math", "c": [{"t": "DisplayMath"}, "\n".join(rng.sample(LINES, 2))]})
    if rng.random() < 0.1:
        out.append({"t": "RawInline", "c": ["asciidoc", rng.choice(LINES)]})
    return out


def text(rng):
    return "\n".join(rng.choice(LINES) for _ in range(rng.randrange(1, 4)))


def leaf(rng):
    k = rng.randrange(8)
    if k == 0:
        return {"t": "CodeBlock", "c": [["", rng.sample(["sh", "numberLines"], rng.randrange(2)), []], text(rng)]}
    if k == 1:
        return {"t": "RawBlock", "c": [rng.choice(["asciidoc", "html"]), text(rng)]}
    if k == 2:
        return {"t": "LineBlock", "c": [words(rng, 2) for _ in range(rng.randrange(1, 3))]}
    if k == 3:
        return {"t": "HorizontalRule"}
    if k == 4:
        return {"t": "Header", "c": [rng.randrange(1, 4), ["h", [], []], words(rng, 2)]}
    return {"t": rng.choice(["Para", "Plain"]), "c": words(rng, rng.randrange(1, 6))}


def blocks(rng, depth):
    return [block(rng, depth) for _ in range(rng.randrange(0 if rng.random() < 0.1 else 1, 4))]


def cell(rng, depth):
    return [["", [], []], {"t": "AlignDefault"}, 1, 1, blocks(rng, depth)]


def block(rng, depth):
    if depth <= 0 or rng.random() < 0.35:
        return leaf(rng)
    k = rng.randrange(9)
    d = depth - 1
    if k == 0 or k == 1:
        return {"t": "BlockQuote", "c": blocks(rng, d)}
    if k == 2:
        return {"t": "Div", "c": [["n" if rng.random() < 0.3 else "", [rng.choice(["note", "tip", "x"])], []],
                                  blocks(rng, d)]}
    if k == 3:
        return {"t": "BulletList", "c": [blocks(rng, d) for _ in range(rng.randrange(1, 3))]}
    if k == 4:
        return {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}],
                                          [blocks(rng, d) for _ in range(rng.randrange(1, 3))]]}
    if k == 5:
        return {"t": "DefinitionList", "c": [[words(rng, 2), [blocks(rng, d) for _ in range(rng.randrange(0, 3))]]
                                             for _ in range(rng.randrange(1, 3))]}
    if k == 6:
        return {"t": "Figure", "c": [["f" if rng.random() < 0.5 else "", [], []],
                                     [None, [{"t": "Plain", "c": words(rng, 1)}]], blocks(rng, d)]}
    if k == 7:
        n = rng.randrange(1, 3)
        rows = [[A0, [cell(rng, d) for _ in range(n)]] for _ in range(rng.randrange(1, 3))]
        return {"t": "Table", "c": [A0, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * n,
                                    [A0, []], [[A0, 0, [], rows]], [A0, []]]}
    return {"t": "BlockQuote", "c": [{"t": "BlockQuote", "c": blocks(rng, d)}]}


out = {}
for seed in range(job["seeds"]):
    rng = random.Random(seed)
    src = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks(rng, rng.randrange(1, 6))})
    for kw in ({}, {"columns": 20}, {"wrap": "none"}, {"wrap": "preserve"}):
        try:
            res = "ok " + hashlib.sha256(convert("json", "asciidoc", src, **kw).encode()).hexdigest()
        except Exception as e:
            res = "error " + str(e)[:200]
        out[f"{seed}\t{kw}"] = res
json.dump(out, sys.stdout)
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--seeds", type=int, default=3000)
    args = ap.parse_args()
    before, after, differ = compare(args.before, args.after, {"seeds": args.seeds}, CHILD)
    print(f"{len(before)} conversions per build")
    report(before, after, differ, lambda k: "seed %s %s" % tuple(k.split("\t")))


if __name__ == "__main__":
    main()
