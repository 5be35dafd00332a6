#!/usr/bin/env python3
"""Random documents dense in comment marks and short rows, written as DOCX
and checked with docx_package.py's comments and tables checks.

    PYTHONPATH=build/python python bench/docx_comment_ranges.py [--count N] [--seed S]

Each document holds paragraphs whose inlines mix comment starts, ends and
spans of both classes (ids from a small set, so that they pair across the
body, notes and comment text), notes nesting up to three deep, and tables
with rows of fewer cells than the grid, some without any. Prints how many
packages fail each check, and the comment starts counted in notes with and
without their ends there.
"""
import argparse
import collections
import json
import os
import random
import re
import sys
import zipfile
import io

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_package  # noqa: E402


def attr(classes=(), kvs=()):
    return ["", list(classes), [list(kv) for kv in kvs]]


class Gen:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def word(self):
        return {"t": "Str", "c": self.rng.choice(["alpha", "beta", "gamma", "delta"])}

    def mark(self, depth):
        rng = self.rng
        classes = rng.choice([["comment-start"], ["comment-end"], ["comment-start", "comment-end"],
                              ["comment-end", "comment-start"]])
        content = self.inlines(depth - 1) if "comment-start" in classes else []
        return {"t": "Span", "c": [attr(classes, [("id", str(rng.randrange(4)))]), content]}

    def inlines(self, depth):
        rng = self.rng
        out = []
        for _ in range(rng.randrange(1, 6)):
            k = rng.random()
            if depth > 0 and k < 0.3:
                out.append(self.mark(depth))
            elif depth > 0 and k < 0.45:
                out.append({"t": "Note", "c": self.blocks(depth - 1)})
            else:
                out.append(self.word())
            out.append({"t": "Space"})
        return out

    def table(self, depth):
        rng = self.rng
        cols = rng.randrange(1, 5)
        spec = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
        cell = lambda: [attr(), {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": self.inlines(depth - 1)}]]
        rows = [[attr(), [cell() for _ in range(rng.randrange(0, cols + 1))]] for _ in range(rng.randrange(1, 4))]
        return {"t": "Table", "c": [attr(), [None, []], [spec] * cols, [attr(), []], [[attr(), 0, [], rows]],
                                    [attr(), []]]}

    def blocks(self, depth):
        rng = self.rng
        return [self.table(depth) if depth > 0 and rng.random() < 0.15 else {"t": "Para", "c": self.inlines(depth)}
                for _ in range(rng.randrange(1, 4))]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=600)
    p.add_argument("--seed", type=int, default=0)
    args = p.parse_args()
    failing = collections.Counter()
    shown = {}
    note_starts = note_ended = 0
    for i in range(args.count):
        g = Gen(args.seed + i)
        doc = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": g.blocks(4) + g.blocks(4)}
        data = _velorin.convert("json", "docx", json.dumps(doc))
        res = docx_package.check(data)
        for k in ("comments", "tables", "nesting", "python-docx"):
            if res.get(k):
                failing[k] += 1
                shown.setdefault(k, (i, res[k][:3]))
        notes = zipfile.ZipFile(io.BytesIO(data)).read("word/footnotes.xml").decode()
        for n in re.findall(r"<w:footnote w:id=\"[1-9]\d*\">(.*?)</w:footnote>", notes):
            left = collections.Counter()
            for kind, cid in re.findall(r'<w:commentRange(Start|End) w:id="(\d+)" />', n):
                if kind == "Start":
                    left[cid] += 1
                    note_starts += 1
                elif left[cid]:
                    left[cid] -= 1
                    note_ended += 1
    print(f"{args.count} packages")
    for k in ("comments", "tables", "nesting", "python-docx"):
        print(f"{k:11} {failing[k]} files" + (f"  (first: document {shown[k][0]}: {'; '.join(shown[k][1])})"
                                              if k in shown else ""))
    print(f"comment starts in notes: {note_starts}, ended in their note: {note_ended}")


if __name__ == "__main__":
    main()
