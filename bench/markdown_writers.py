"""Markdown to markdown throughput: gfm to gfm, markdown to markdown and
commonmark to commonmark through convert, against `cmark-gfm -t commonmark`
(with the gfm extensions, and without any for commonmark) on the same
corpus. The goal for commonmark to commonmark is at most 1.5 times the time
of cmark-gfm without extensions.

Usage: PYTHONPATH=build/python python bench/markdown_writers.py [--mb N] [--runs R]

The corpus is the generated one of markdown_to_html.py. convert runs once
per document; cmark-gfm reads the whole corpus as one input (one process
start). The best of the runs is kept.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import best  # noqa: E402
from markdown_to_html import corpus  # noqa: E402

import _velorin  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=8.0, help="corpus size in MB")
    ap.add_argument("--runs", type=int, default=3, help="runs per converter (best is kept)")
    a = ap.parse_args()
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
