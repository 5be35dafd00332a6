#!/usr/bin/env python3
"""Installed manual pages through convert("man", "json") against groff.

Converts every installed page in section 1 through `convert` and, in the
same run, renders a sample of them with `groff -man -Tutf8` (a subprocess
per page, as groff is used), printing pages per second of each and the
ratio. Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/man_pages.py [--groff-pages 500]
"""

import argparse
import gzip
import pathlib
import subprocess
import time

import _velorin


def pages():
    out = []
    for p in sorted(pathlib.Path("/usr/share/man/man1").glob("*.1.gz")):
        try:
            out.append(gzip.decompress(p.read_bytes()).decode("utf-8"))
        except (OSError, UnicodeDecodeError, EOFError):
            pass
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--groff-pages", type=int, default=500)
    args = ap.parse_args()
    texts = pages()
    start = time.perf_counter()
    for t in texts:
        _velorin.convert("man", "json", t)
    ours = len(texts) / (time.perf_counter() - start)
    sample = texts[::max(1, len(texts) // args.groff_pages)][:args.groff_pages]
    start = time.perf_counter()
    for t in sample:
        subprocess.run(["groff", "-man", "-Tutf8"], input=t.encode(), capture_output=True, check=False)
    theirs = len(sample) / (time.perf_counter() - start)
    print(f"velorin: {len(texts)} pages, {ours:.0f} pages/s")
    print(f"groff:   {len(sample)} pages, {theirs:.0f} pages/s")
    print(f"ratio:   {ours / theirs:.1f}x")


if __name__ == "__main__":
    main()
