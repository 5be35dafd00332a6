"""Growth of the Typst writer on citations nested in citations, each
written glued to the text before it, whose escape reaches back over the
level's opening: a paragraph "a-" then `depth` citations, each holding
"foo", code, a full stop and the next, the innermost holding a long text.
With --shape bare each citation holds only the next (with --shape span,
inside a plain span), so that no level shows it writes until the
innermost text.
Prints the writer's time per depth (the native reader's share, the same
tree to JSON, taken off) and the growth per doubling, which should stay
near x2 or below.

Usage (from the repository root):
  PYTHONPATH=build/python .venv/bin/python bench/typst_cite_growth.py \\
      [--min-depth 1000] [--max-depth 8000] [--inner-mb 16] [--shape glued|bare|span]
"""

import argparse
import time

import _velorin


SHAPES = {
    "glued": ('Cite [] [Str "5-",Code ("",[],[]) "x\\ny",Space,Str "a-",', "]"),
    "bare": ("Cite [] [", "]"),
    "span": ('Cite [] [Span ("",[],[]) [', "]]"),
}


def tree(depth, inner, shape="glued"):
    level, close = SHAPES[shape]
    return ('[Para [Str "a-",' + level * depth + 'Str "' + inner + '"' + close * depth + "]]")


def timed(fmt, text):
    best = None
    for _ in range(3):
        t = time.perf_counter()
        _velorin.convert("native", fmt, text)
        t = time.perf_counter() - t
        best = t if best is None else min(best, t)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--min-depth", type=int, default=1000)
    ap.add_argument("--max-depth", type=int, default=8000)
    ap.add_argument("--inner-mb", type=float, default=16)
    ap.add_argument("--shape", choices=sorted(SHAPES), default="glued")
    args = ap.parse_args()
    inner = "b" * int(args.inner_mb * 1024 * 1024)
    print(f"{'depth':>7} {'typst s':>9} {'growth':>7}")
    d, last = args.min_depth, None
    while d <= args.max_depth:
        text = tree(d, inner, args.shape)
        t = max(timed("typst", text) - timed("json", text), 0.0)
        growth = f"x{t / last:.2f}" if last else ""
        print(f"{d:>7} {t:>9.3f} {growth:>7}", flush=True)
        last, d = max(t, 1e-3), d * 2
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
