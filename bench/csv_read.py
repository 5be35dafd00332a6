#!/usr/bin/env python3
"""CSV -> JSON through convert against Python's csv module, and the peak
memory of reading a large notebook of base64 image outputs.

Generates a CSV file (quoted fields with commas, doubled quotes and line
breaks, plain numbers and words) of the given size, then times, in one run,
`convert("csv", "json", text)` and `list(csv.reader(...))` over the same
text, printing the ratio. The notebook case runs in a child process and
reports its peak resident memory against the notebook's size.

    PYTHONPATH=build/python python bench/csv_read.py [--mb 50] [--nb-mb 100]
"""

import argparse
import base64
import csv
import io
import json
import os
import random
import subprocess
import sys

import _velorin
from _common import best


def make_csv(mb):
    rnd = random.Random(1)
    words = ["alpha", "beta", "gamma", "délta", "x", "1234", "3.25"]
    lines = ["id,name,comment,value"]
    size = 0
    n = 0
    while size < mb * 1_000_000:
        comment = '"' + ", ".join(rnd.choice(words) for _ in range(4)) + ' said ""hi""\nnext"'
        line = f"{n},{rnd.choice(words)},{comment},{rnd.random():.6f}"
        lines.append(line)
        size += len(line) + 1
        n += 1
    return "\n".join(lines) + "\n"


def notebook_peak(mb):
    payload = base64.b64encode(os.urandom(750_000)).decode()
    outputs = [{"output_type": "display_data", "metadata": {}, "data": {"image/png": payload}}]
    cells = []
    size = 0
    while size < mb * 1_000_000:
        cells.append({"cell_type": "code", "source": "plot()", "metadata": {}, "outputs": outputs,
                      "execution_count": None})
        size += len(payload)
    text = json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": cells})
    # The child resets its peak resident size after reading the text, so the
    # figure is what the conversion adds.
    child = ("import sys, _velorin\n"
             "def kb(field):\n"
             "    for line in open('/proc/self/status'):\n"
             "        if line.startswith(field): return int(line.split()[1])\n"
             "t = sys.stdin.read()\n"
             "open('/proc/self/clear_refs', 'w').write('5')\n"
             "base = kb('VmRSS:')\n"
             "_velorin.convert('ipynb', 'json', t)\n"
             "print(kb('VmHWM:') - base)\n")
    out = subprocess.run([sys.executable, "-c", child], input=text, capture_output=True, text=True, check=True)
    return len(text), int(out.stdout) * 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--nb-mb", type=float, default=100)
    args = ap.parse_args()
    text = make_csv(args.mb)
    ours = best(3, lambda: _velorin.convert("csv", "json", text))
    theirs = best(3, lambda: list(csv.reader(io.StringIO(text), skipinitialspace=True)))
    mb = len(text.encode()) / 1e6
    print(f"csv {mb:.1f} MB: convert {ours:.3f}s ({mb / ours:.0f} MB/s), "
          f"csv.reader {theirs:.3f}s ({mb / theirs:.0f} MB/s), ratio {theirs / ours:.2f}")
    size, peak = notebook_peak(args.nb_mb)
    print(f"notebook {size / 1e6:.0f} MB: peak memory growth {peak / 1e6:.0f} MB ({peak / size:.1f}x the input)")


if __name__ == "__main__":
    main()
