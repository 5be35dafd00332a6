#!/usr/bin/env python3
"""LaTeX output of table cells whose lines sit deep in emphasis.

A cell of a natural-width column is written one box per line, and a line
break inside markup closes and reopens every level around it. This drives
rows of such cells (native input, which nests deeper than the JSON reader)
and prints input and output sizes per build, so that output growing faster
than the input shows.

usage: latex_deep_cell_growth.py DIR [DIR ...]   (directories holding _velorin)
"""
import argparse
import subprocess
import sys
import time

CHILD = r'''
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin
depth, lines, rows = map(int, sys.argv[2:5])
text = ",".join('Str "w%d",LineBreak' % i for i in range(lines))
marked = "".join(("Emph [", "Strong [")[i % 2] for i in range(depth)) + text + "]" * depth
cell = 'Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [Plain [%s]]'
row = 'Row ("",[],[]) [%s,%s]' % (cell % marked, cell % 'Str "b"')
src = ('[Table ("",[],[]) (Caption Nothing []) [(AlignLeft,ColWidthDefault),(AlignLeft,ColWidthDefault)] '
       '(TableHead ("",[],[]) []) [TableBody ("",[],[]) (RowHeadColumns 0) [] [%s]] '
       '(TableFoot ("",[],[]) [])]' % ",".join([row] * rows))
t = time.time()
out = _velorin.convert("native", "latex", src)
print(len(src), len(out), round(time.time() - t, 3))
'''

# (depth, lines, rows): more rows of one cell, then deeper cells.
CASES = [(200, 30, r) for r in (10, 100, 1000)] + [(d, 30, 10) for d in (25, 50, 100, 200, 400, 1600, 6400)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("dirs", nargs="+", help="directories holding _velorin")
    ap.add_argument("--timeout", type=float, default=120)
    args = ap.parse_args()
    print("| build | depth | lines | rows | input bytes | output bytes | output/input | seconds |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for d in args.dirs:
        for depth, lines, rows in CASES:
            try:
                r = subprocess.run([sys.executable, "-c", CHILD, d, str(depth), str(lines), str(rows)],
                                   capture_output=True, text=True, timeout=args.timeout)
                src, out, secs = r.stdout.split()
                ratio = "%.1f" % (int(out) / int(src))
            except (subprocess.TimeoutExpired, ValueError):
                src, out, ratio, secs = "-", "failed", "-", "-"
            print(f"| {d} | {depth} | {lines} | {rows} | {src} | {out} | {ratio} | {secs} |")


if __name__ == "__main__":
    main()
