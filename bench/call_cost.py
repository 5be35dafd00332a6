"""What one call of `convert` costs on a tiny document: the fixed cost of a
call (argument binding, options, the stack switch, the str crossings).

Each build runs in a child process of its own (two modules of one name
cannot share an interpreter); the builds take turns, --rounds times, and
each child reports the best of five timed loops of --calls calls per case,
in microseconds per call. The figures printed are the best over the rounds.

    python bench/call_cost.py BUILD_DIR [BUILD_DIR ...] [--calls 200000] [--rounds 3]
"""
import argparse
import json
import os
import subprocess
import sys

CASES = [
    ("html", "json", "<p>a</p>"),
    ("markdown", "html", "a *b* c\n"),
    ("markdown", "html", "x"),
    ("markdown", "html", ("A line of plain words, *some* of them `marked`.\n" * 22)[:1024]),
    ("markdown", "html", ("Ligne de mots accentués, *quelques-uns* marqués.\n" * 22)[:1024]),
]

CHILD = r"""
import json, sys, time, _velorin
job = json.load(sys.stdin)
convert = _velorin.convert
out = []
for f, t, text in job["cases"]:
    # Pages of a kilobyte take ten times fewer calls.
    calls = job["calls"] if len(text) < 100 else max(1, job["calls"] // 10)
    best = float("inf")
    for _ in range(5):
        t0 = time.perf_counter()
        for _ in range(calls):
            convert(f, t, text)
        best = min(best, time.perf_counter() - t0)
    out.append(best / calls * 1e6)
json.dump(out, sys.stdout)
"""


def run(build, calls):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    job = json.dumps({"cases": CASES, "calls": calls})
    done = subprocess.run([sys.executable, "-c", CHILD], input=job, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{build}: {done.stderr}")
    return json.loads(done.stdout)


def label(case):
    f, t, text = case
    shown = repr(text) if len(text) <= 16 else f"{len(text.encode())} bytes{'' if text.isascii() else ', non-ASCII'}"
    return f"{f} -> {t} {shown}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="+", help="directories holding a _velorin module")
    ap.add_argument("--calls", type=int, default=200_000)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    best = {b: [float("inf")] * len(CASES) for b in args.builds}
    for _ in range(args.rounds):
        for b in args.builds:
            figures = run(b, args.calls)
            best[b] = [min(x, y) for x, y in zip(best[b], figures)]
    print(f"us per call, best of {args.rounds} rounds x 5 loops of {args.calls} calls:")
    print("| case | " + " | ".join(args.builds) + " |")
    print("|---|" + "---|" * len(args.builds))
    for i, case in enumerate(CASES):
        print(f"| {label(case)} | " + " | ".join(f"{best[b][i]:.2f}" for b in args.builds) + " |")


if __name__ == "__main__":
    main()
