"""Markdown to markdown throughput: gfm to gfm, markdown to markdown and
commonmark to commonmark through convert, against `cmark-gfm -t commonmark`
(with the gfm extensions, and without any for commonmark) on the same
corpus. The goal for commonmark to commonmark is at most 1.5 times the time
of cmark-gfm without extensions.

Usage: PYTHONPATH=build/python python bench/markdown_writers.py [--mb N] [--runs R]

The corpus is the generated one of markdown_to_html.py. convert runs once
per document; cmark-gfm reads the whole corpus as one input (one process
start). The best of the runs is kept.

Tables: a table of 1,000, 2,000 and 4,000 rows written in every table form
(pipe, simple, multiline, grid) and a grid table nested six deep; the last
column is the time per doubling of the rows, which should stay near 2.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import best  # noqa: E402
from markdown_to_html import corpus  # noqa: E402

import _velorin  # noqa: E402


def table_json(rows, form):
    """A document holding one table of `rows` rows in the given form."""
    def cell(text, blocks=1):
        return [["", [], []], {"t": "AlignDefault"}, 1, 1,
                [{"t": "Para", "c": [{"t": "Str", "c": f"{text}{k}"}]} for k in range(blocks)]]
    width = {"t": "ColWidth", "c": 0.3} if form == "multiline" else {"t": "ColWidthDefault"}
    body = [[["", [], []], [cell(f"r{i}c", 2 if form == "grid" else 1), cell("word " * 3)]] for i in range(rows)]
    table = [["", [], []], [None, []], [[{"t": "AlignLeft"}, width], [{"t": "AlignRight"}, width]],
             [["", [], []], [[["", [], []], [cell("h"), cell("i")]]]],
             [[["", [], []], 0, [], body]], [["", [], []], []]]
    return {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [{"t": "Table", "c": table}]}


def nested_json(depth, rows):
    """A grid table nested `depth` deep; the outermost one has `rows` rows."""
    inner = {"t": "Para", "c": [{"t": "Str", "c": "leaf"}]}
    for level in range(depth):
        cells = [[["", [], []], {"t": "AlignDefault"}, 1, 1, [inner]],
                 [["", [], []], {"t": "AlignDefault"}, 1, 1, [{"t": "Para", "c": [{"t": "Str", "c": "x"}]}] * 2]]
        count = rows if level == depth - 1 else 1
        table = [["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 2,
                 [["", [], []], []], [[["", [], []], 0, [], [[["", [], []], cells]] * count]],
                 [["", [], []], []]]
        inner = {"t": "Table", "c": table}
    return {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [inner]}


def tables(runs):
    print(f"{'table':<36}{'1000':>9}{'2000':>9}{'4000':>9}{'x/2':>7}")
    cases = [("gfm pipe", "gfm", "simple"), ("markdown simple", "markdown", "simple"),
             ("markdown multiline", "markdown", "multiline"), ("markdown grid", "markdown", "grid"),
             ("plain grid", "plain", "grid")]
    for name, fmt, form in cases:
        times = []
        for rows in (1000, 2000, 4000):
            text = json.dumps(table_json(rows, form))
            times.append(best(runs, lambda: _velorin.convert("json", fmt, text)))
        print(f"{name:<36}" + "".join(f"{t:>8.3f}s" for t in times) + f"{(times[2] / times[0]) ** 0.5:>7.2f}")
    times = []
    for rows in (1000, 2000, 4000):
        text = json.dumps(nested_json(6, rows))
        times.append(best(runs, lambda: _velorin.convert("json", "markdown", text)))
    print(f"{'markdown grid nested 6 deep':<36}" + "".join(f"{t:>8.3f}s" for t in times) +
          f"{(times[2] / times[0]) ** 0.5:>7.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=8.0, help="corpus size in MB")
    ap.add_argument("--runs", type=int, default=3, help="runs per converter (best is kept)")
    ap.add_argument("--tables-only", action="store_true", help="only the table cases")
    a = ap.parse_args()
    tables(a.runs)
    if a.tables_only:
        return
    docs = corpus(a.mb)
    size = sum(len(d.encode()) for d in docs)
    mb = size / 1e6
    print(f"corpus: {len(docs)} documents, {mb:.2f} MB; best of {a.runs} runs")
    rows = []
    for src in ("gfm", "markdown", "commonmark"):
        t = best(a.runs, lambda: [_velorin.convert(src, src, d) for d in docs])
        rows.append((f"velorin {src} -> {src}", t))
    cmark = shutil.which("cmark-gfm")
    if cmark:
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "corpus.md")
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n\n".join(docs))
            args = [cmark, "-t", "commonmark", "-e", "table", "-e", "strikethrough", "-e", "autolink", path]
            t = best(a.runs, lambda: subprocess.run(args, check=True, stdout=subprocess.DEVNULL))
            rows.append(("cmark-gfm -t commonmark", t))
            plain_args = [cmark, "-t", "commonmark", path]
            t = best(a.runs, lambda: subprocess.run(plain_args, check=True, stdout=subprocess.DEVNULL))
            rows.append(("cmark-gfm, no extensions", t))
    else:
        print("cmark-gfm is not installed: skipped")
    base = rows[0][1]
    print(f"{'converter':<36}{'time':>10}{'MB/s':>8}{'/ gfm':>8}")
    for name, t in rows:
        print(f"{name:<36}{t:>9.3f}s{mb / t:>8.1f}{t / base:>8.2f}")


if __name__ == "__main__":
    main()
