#!/usr/bin/env python3
"""Code, math and link targets inside emphasis, through Org output.

    PYTHONPATH=build/python python bench/org_emphasis_pieces.py [--limit N] [--growth]

Reads the machine's markdown files (gfm), writes each as Org, reads that back
with our Org reader and compares, in order, the code texts (zero width spaces
of the code guard aside), formulas, and link and image targets of the two
trees. Prints the files whose pieces differ, the pieces in all, those that
changed and those holding a word joiner.

--growth instead times Org output of emphasis nested n deep around pieces
whose marks would end it, and of one emphasis holding n such pieces, at
n = 2,000 / 4,000 / 8,000 (HTML input).
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
from text_writers_consumers import markdown_files  # noqa: E402


def pieces(node, out):
    if isinstance(node, dict):
        kind = node.get("t")
        if kind == "Code":
            out.append(("code", node["c"][1].replace("\u200b", "")))
            return
        if kind == "Math":
            out.append(("math", node["c"][1]))
            return
        if kind in ("Link", "Image"):
            out.append(("target", node["c"][2][0]))
        for value in node.values():
            pieces(value, out)
    elif isinstance(node, list):
        for value in node:
            pieces(value, out)


def compare(limit):
    files = markdown_files(limit)
    total = changed = joined = differ = 0
    for path, text in files:
        before, after = [], []
        try:
            pieces(json.loads(_velorin.convert("gfm", "json", text)), before)
            org = _velorin.convert("gfm", "org", text)
            pieces(json.loads(_velorin.convert("org", "json", org)), after)
        except Exception as e:  # noqa: BLE001
            print("ERROR", path, e)
            continue
        kept = set(after)
        lost = [p for p in before if p not in kept]
        total += len(before)
        changed += len(lost)
        joined += sum("\u2060" in p[1] for p in after)
        if lost:
            differ += 1
            print(f"{path}: {len(lost)} of {len(before)} changed, first {lost[0]!r:.120}")
    print(f"{len(files)} files, {differ} differ; pieces {total}, changed {changed}, holding a word joiner {joined}")


def growth():
    tags = ["b", "i", "u", "s"]
    piece = "x <code>a* b/ c_ d+ e</code> y "
    for n in (2000, 4000, 8000):
        deep = ("<p>" + "".join(f"w <{tags[i % 4]}>" for i in range(n)) + piece * 4 +
                "".join(f"</{tags[(n - 1 - i) % 4]}> z" for i in range(n)) + "</p>")
        wide = "<p><b>" + piece * n + "</b></p>"
        for name, src in (("nested", deep), ("wide", wide)):
            start = time.perf_counter()
            out = _velorin.convert("html", "org", src)
            print(f"{name:7} n={n:5}: input {len(src):7} B, output {len(out):7} B, "
                  f"{time.perf_counter() - start:.3f} s")


if __name__ == "__main__":
    if "--growth" in sys.argv:
        growth()
    else:
        compare(int(sys.argv[sys.argv.index("--limit") + 1]) if "--limit" in sys.argv else 0)
