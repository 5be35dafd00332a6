#!/usr/bin/env python3
"""Random ragged tables written as reStructuredText and read by docutils.

    PYTHONPATH=build/python python bench/rst_random_tables.py [--count 1500] [--seed 1] [--list 5] [--bare 0.3]

Each table has 1 to 4 declared columns, rows of 0 to 6 cells (short and
long rows), cells spanning up to 3 rows and 3 columns (past the columns, over
row spans from above and past the end of their section), a head, one to
three bodies with heads of their own, a foot, sometimes a caption, and
sometimes a table of the same kind in a cell (with --bare, that share of
the top level's cells hold such a table alone). Every other cell holds one
word of its own. A table is

- stopped when docutils raises on it (an assertion in its table parser),
- faulty when docutils reports a warning or an error on it,
- short when docutils' entries lack a cell's word, or hold one twice.

Prints the counts and, with --list N, the first N failing tables' JSON and
text.
"""
import argparse
import collections
import json
import random
import re
import sys

import _velorin

try:
    import docutils.nodes as N
    from docutils.core import publish_doctree
except ImportError:  # pragma: no cover
    sys.exit("docutils is needed")

D = {"t": "AlignDefault"}


def attr():
    return ["", [], []]


class Maker:
    def __init__(self, rng, bare=0.0):
        self.rng = rng
        self.words = []
        self.bare = bare

    def cell(self, depth):
        rng = self.rng
        if depth == 0 and self.bare and rng.random() < self.bare:
            # A table alone in its cell: its borders are the cell's first
            # and last lines.
            blocks = [self.table(depth + 1)]
        else:
            word = f"w{len(self.words)}"
            self.words.append(word)
            blocks = [{"t": "Plain", "c": [{"t": "Str", "c": word}]}]
            if depth == 0 and rng.random() < 0.05:
                blocks.append(self.table(depth + 1))
        rows = rng.choice([1, 1, 1, 2, 3])
        cols = rng.choice([1, 1, 1, 2, 3])
        return [attr(), D, rows, cols, blocks]

    def rows(self, depth, most):
        return [[attr(), [self.cell(depth) for _ in range(self.rng.randint(0, 6))]]
                for _ in range(self.rng.randint(0, most))]

    def table(self, depth=0):
        rng = self.rng
        specs = [[D, {"t": "ColWidthDefault"}] for _ in range(rng.randint(1, 4))]
        head = self.rows(depth, 2)
        bodies = [[attr(), 0, self.rows(depth, 1), self.rows(depth, 4)] for _ in range(rng.randint(1, 3))]
        foot = self.rows(depth, 2)
        caption = [[{"t": "Plain", "c": [{"t": "Str", "c": "Caption"}]}]] if rng.random() < 0.2 else []
        return {"t": "Table", "c": [attr(), [None, caption[0] if caption else []], specs, [attr(), head],
                                    bodies, [attr(), foot]]}


def iter_parents(node):
    while node.parent is not None:
        node = node.parent
        yield node


def judge(text, words):
    """'stopped', 'faulty', 'short' or None."""
    try:
        tree = publish_doctree(text, settings_overrides={"report_level": 5, "halt_level": 5})
    except Exception:  # noqa: BLE001 - any raise stops the whole document
        return "stopped"
    if any(int(m["level"]) >= 2 for m in tree.findall(N.system_message)):
        return "faulty"
    found = collections.Counter()
    for t in tree.findall(N.Text):
        if any(isinstance(a, N.entry) for a in iter_parents(t)):
            found.update(re.findall(r"\bw\d+\b", t.astext()))
    if any(found[w] != 1 for w in words):
        return "short"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--list", type=int, default=0)
    # The share of top-level cells that hold a table alone (no word).
    ap.add_argument("--bare", type=float, default=0.0)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    tally = collections.Counter()
    listed = 0
    for _ in range(args.count):
        m = Maker(rng, args.bare)
        t = m.table()
        doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [t]})
        text = _velorin.convert("json", "rst", doc)
        verdict = judge(text, m.words)
        tally[verdict or "clean"] += 1
        if verdict and listed < args.list:
            listed += 1
            print(f"--- {verdict}\n{json.dumps(t)}\n{text}\n")
    for k in ("clean", "short", "faulty", "stopped"):
        print(f"{k:8} {tally[k]:5} of {args.count}")


if __name__ == "__main__":
    main()
