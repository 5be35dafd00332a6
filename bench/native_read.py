#!/usr/bin/env python3
"""Reading the native form of a document against reading the same document
as JSON, in one run.

Builds a document of the given size from a markdown corpus-like sample
(headers, paragraphs with emphasis and links, lists, code, tables, notes),
writes it once as native text and once as JSON, then times
`convert("native", "json", ...)` and `convert("json", "json", ...)` and
prints the ratio (goal: the native reader within 2x of the JSON reader).

    PYTHONPATH=build/python python bench/native_read.py [--mb 20]
"""

import argparse
import pathlib

import _velorin
from _common import best

SAMPLE = (pathlib.Path(__file__).parents[1] / "tests/python/data/writer_sample.md").read_text(encoding="utf-8")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=20)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()

    one = _velorin.convert("markdown", "native", SAMPLE)
    copies = max(1, int(args.mb * 1_000_000 / len(one.encode())))
    markdown = "\n\n".join([SAMPLE] * copies)
    native = _velorin.convert("markdown", "native", markdown)
    as_json = _velorin.convert("native", "json", native)
    print(f"native text {len(native.encode()) / 1e6:.1f} MB, JSON {len(as_json.encode()) / 1e6:.1f} MB")

    t_native = best(args.runs, lambda: _velorin.convert("native", "json", native))
    t_json = best(args.runs, lambda: _velorin.convert("json", "json", as_json))
    print(f"native -> json  {t_native:.3f} s")
    print(f"json   -> json  {t_json:.3f} s")
    print(f"ratio native/json: {t_native / t_json:.2f} (goal <= 2)")


if __name__ == "__main__":
    main()
