#!/usr/bin/env python3
"""Random documents dense in comment marks and short rows, written as DOCX
and checked with docx_package.py's comments and tables checks.

    PYTHONPATH=build/python python bench/docx_comment_ranges.py [--count N] [--seed S]

Each document holds paragraphs whose inlines mix comment starts, ends and
spans of both classes (ids from a small set, so that they pair across the
body, notes and comment text), notes nesting up to three deep, and tables
with rows of fewer cells than the grid, some without any. Prints how many
packages fail each check, and the comment marks written into notes. With
--libreoffice N, LibreOffice converts the first N packages to ODT in one run
and the ones it could not load are counted (it exits 0 on those: only the
missing output tells). --flat keeps comment text to one word: LibreOffice
also refuses a package whose comment text holds a comment.
"""
import argparse
import collections
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import zipfile
import io

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docx_package  # noqa: E402


def attr(classes=(), kvs=()):
    return ["", list(classes), [list(kv) for kv in kvs]]


class Gen:
    def __init__(self, seed, flat=False):
        self.rng = random.Random(seed)
        self.flat = flat

    def word(self):
        return {"t": "Str", "c": self.rng.choice(["alpha", "beta", "gamma", "delta"])}

    def mark(self, depth):
        rng = self.rng
        classes = rng.choice([["comment-start"], ["comment-end"], ["comment-start", "comment-end"],
                              ["comment-end", "comment-start"]])
        content = [] if "comment-start" not in classes else ([self.word()] if self.flat else self.inlines(depth - 1))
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
        column = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
        cell = lambda: [attr(), {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": self.inlines(depth - 1)}]]
        rows = [[attr(), [cell() for _ in range(rng.randrange(0, cols + 1))]] for _ in range(rng.randrange(1, 4))]
        return {"t": "Table", "c": [attr(), [None, []], [column] * cols, [attr(), []], [[attr(), 0, [], rows]],
                                    [attr(), []]]}

    def blocks(self, depth):
        rng = self.rng
        return [self.table(depth) if depth > 0 and rng.random() < 0.15 else {"t": "Para", "c": self.inlines(depth)}
                for _ in range(rng.randrange(1, 4))]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=600)
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--libreoffice", type=int, default=0, metavar="N")
    p.add_argument("--flat", action="store_true", help="comment text of one word (no marks or notes in it)")
    args = p.parse_args()
    work = tempfile.TemporaryDirectory()
    failing = collections.Counter()
    shown = {}
    note_marks = 0
    written = []
    for i in range(args.count):
        g = Gen(args.seed + i, args.flat)
        doc = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": g.blocks(4) + g.blocks(4)}
        data = _velorin.convert("json", "docx", json.dumps(doc))
        res = docx_package.check(data)
        for k in ("comments", "tables", "nesting", "python-docx"):
            if res.get(k):
                failing[k] += 1
                shown.setdefault(k, (i, res[k][:3]))
        notes = zipfile.ZipFile(io.BytesIO(data)).read("word/footnotes.xml").decode()
        note_marks += len(re.findall(r"<w:comment(?:RangeStart|RangeEnd|Reference) ", notes))
        if i < args.libreoffice and "<w:comment " in zipfile.ZipFile(io.BytesIO(data)).read("word/comments.xml").decode():
            path = os.path.join(work.name, f"d{i}.docx")
            with open(path, "wb") as f:
                f.write(data)
            written.append(path)
    print(f"{args.count} packages")
    for k in ("comments", "tables", "nesting", "python-docx"):
        print(f"{k:11} {failing[k]} files" + (f"  (first: document {shown[k][0]}: {'; '.join(shown[k][1])})"
                                              if k in shown else ""))
    print(f"comment marks in notes: {note_marks}")
    if written:
        out = os.path.join(work.name, "out")
        subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{work.name}/profile", "--convert-to",
                        "odt", "--outdir", out] + written, capture_output=True, timeout=1800)
        lost = [w for w in written if not os.path.exists(os.path.join(out, os.path.basename(w)[:-5] + ".odt"))]
        print(f"LibreOffice: {len(lost)} of {len(written)} packages with comments not loaded")


if __name__ == "__main__":
    main()
