"""Fenced divs alternating with block quotes (or lists), two builds side by side.

Usage: python bench/div_quote_chain.py BEFORE_DIR AFTER_DIR [--depths 500,1000,2000,4000]

Converts `"<div><blockquote><p>a</p>" * n` (and the same with `<ul><li>` in
place of the quote) from HTML to markdown and commonmark_x in a child
process per build, and prints the process CPU time (user + system, best of
three) and the output size at each depth, with the growth per doubling.
"""
import json
import subprocess
import sys

from _common import two_builds

CHILD = r"""
import json, resource, sys
import _velorin
src_kind, fmt, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
between = {"quote": "<blockquote><p>a</p>", "list": "<ul><li>a "}[src_kind]
src = ("<div>" + between) * n
best = None
for _ in range(3):
    r0 = resource.getrusage(resource.RUSAGE_SELF)
    out = _velorin.convert("html", fmt, src)
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    t = (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime)
    best = t if best is None else min(best, t)
print(json.dumps({"cpu": best, "out": len(out.encode())}))
"""


def measure(build, kind, fmt, n):
    env = {"PYTHONPATH": build}
    res = subprocess.run([sys.executable, "-c", CHILD, kind, fmt, str(n)], env=env, capture_output=True,
                         text=True, timeout=600)
    if res.returncode:
        return None
    return json.loads(res.stdout)


def main():
    ap = two_builds()
    ap.add_argument("--depths", default="500,1000,2000,4000")
    args = ap.parse_args()
    depths = [int(d) for d in args.depths.split(",")]
    print(f"{'kind':6} {'writer':13} {'depth':>6} {'before s':>9} {'x/2n':>5} {'after s':>8} {'x/2n':>5} "
          f"{'before KB':>10} {'after KB':>9}")
    for kind in ("quote", "list"):
        for fmt in ("markdown", "commonmark_x"):
            prev = {}
            for n in depths:
                row = {}
                for side, build in (("before", args.before), ("after", args.after)):
                    row[side] = measure(build, kind, fmt, n)
                cells = []
                for side in ("before", "after"):
                    r = row[side]
                    if r is None:
                        cells += ["failed", ""]
                        continue
                    p = prev.get(side)
                    growth = f"{r['cpu'] / p['cpu']:.2f}" if p and p["cpu"] > 0.005 else ""
                    cells += [f"{r['cpu']:.3f}", growth]
                prev = row
                sizes = [f"{row[s]['out'] / 1024:.0f}" if row[s] else "-" for s in ("before", "after")]
                print(f"{kind:6} {fmt:13} {n:>6} {cells[0]:>9} {cells[1]:>5} {cells[2]:>8} {cells[3]:>5} "
                      f"{sizes[0]:>10} {sizes[1]:>9}")


if __name__ == "__main__":
    main()
