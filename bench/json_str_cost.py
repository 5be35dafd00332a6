"""html -> json through `convert` on the large pages of the machine's HTML
documentation (the corpus of `html_reader.py`), grouped by the form of the
page's str (ASCII, Latin-1, two or four bytes a character): ms per MB of
HTML, page faults and peak resident growth a call, for one or more builds
taking turns in child processes (two modules of one name cannot share an
interpreter).

    .venv/bin/python bench/json_str_cost.py BUILD_DIR [BUILD_DIR ...] [--min-kb 256] [--rounds 3] [--runs 5]

Each build's figure for a page is its best call over all rounds and runs;
the rounds alternate the builds so that a change of the machine's load
weighs on all of them alike. The outputs of the builds are compared too.
"""
import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import hashlib, json, resource, sys, time
import _velorin
job = json.load(sys.stdin)
out = {}
for path in job["paths"]:
    text = open(path, "rb").read().decode("utf-8", errors="replace")
    best, faults, digest = float("inf"), None, None
    for _ in range(job["runs"]):
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        t0 = time.perf_counter()
        r = _velorin.convert("html", "json", text)
        t = time.perf_counter() - t0
        f = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before
        if digest is None:
            digest = hashlib.sha256(r.encode("utf-8", "surrogatepass")).hexdigest()
        del r
        best = min(best, t)
        faults = f if faults is None else min(faults, f)
    out[path] = [best, faults, digest]
json.dump(out, sys.stdout)
"""


def corpus(min_kb):
    # html_reader.py runs its report on import: only its page list is used.
    src = open(os.path.join(HERE, "html_reader.py")).read()
    part = src[src.index("def pages(") : src.index("SCRIPTED = ")]
    ns = {"glob": __import__("glob"), "os": os}
    exec(compile(part, "html_reader.py", "exec"), ns)
    found = []
    for path, text in ns["pages"](15):
        n = len(text.encode())
        if n >= min_kb << 10:
            top = max(map(ord, text))
            kind = "ascii" if top < 0x80 else "latin1" if top < 0x100 else "bmp" if top < 0x10000 else "astral"
            found.append((path, n, kind))
    return found


PEAK_CHILD = r"""
import os, sys
import _velorin
text = open(sys.argv[1], "rb").read().decode("utf-8", errors="replace")


def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1]) * 1024


# A first call sets up what later calls reuse (the stack segment, the
# allocator's pages); the peak of the second is measured, reset first.
_velorin.convert("html", "json", text)
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
now = status("VmRSS")
r = _velorin.convert("html", "json", text)
print(max(0, status("VmHWM") - now))
"""


def peaks(build, paths):
    # One call per process: the growth of the peak resident set over what
    # the process held before the call (the result included).
    build, _, extra = build.partition(":")
    env = dict(os.environ, PYTHONPATH=build)
    env.update(kv.split("=", 1) for kv in extra.split(",") if kv)
    return {p: int(subprocess.run([sys.executable, "-c", PEAK_CHILD, p], capture_output=True, text=True,
                                  env=env, check=True).stdout) for p in paths}


def run(build, paths, runs):
    # BUILD_DIR or BUILD_DIR:NAME=VALUE,... (variables for the child)
    build, _, extra = build.partition(":")
    env = dict(os.environ, PYTHONPATH=build)
    env.update(kv.split("=", 1) for kv in extra.split(",") if kv)
    done = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps({"paths": paths, "runs": runs}),
                          capture_output=True, text=True, env=env, check=True)
    return json.loads(done.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--min-kb", type=int, default=256)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--peak", action="store_true", help="peak memory of one call per process instead of times")
    args = ap.parse_args()
    pages = corpus(args.min_kb)
    paths = [p for p, _, _ in pages]
    if args.peak:
        kinds = ["ascii", "latin1", "bmp", "astral"]
        print(f"{len(pages)} pages of {args.min_kb} KB or more: peak growth of a call / HTML bytes "
              "(summed over the pages of each form; the largest page's own in brackets)")
        for b in args.builds:
            got = peaks(b, paths)
            cells = []
            for k in kinds + ["all"]:
                sel = [(p, n) for p, n, kk in pages if k in ("all", kk)]
                big = max(sel, key=lambda x: x[1])
                cells.append(f"{sum(got[p] for p, _ in sel) / sum(n for _, n in sel):.2f} "
                             f"[{got[big[0]] / big[1]:.2f}]")
            print(f"| {b} | " + " | ".join(cells) + " |")
        return
    best = {b: {} for b in args.builds}
    for _ in range(args.rounds):
        for b in args.builds:
            for path, (t, f, d) in run(b, paths, args.runs).items():
                old = best[b].get(path)
                best[b][path] = (min(t, old[0]), min(f, old[1]), d) if old else (t, f, d)
    kinds = ["ascii", "latin1", "bmp", "astral"]
    print(f"{len(pages)} pages of {args.min_kb} KB or more, {sum(n for _, n, _ in pages) / 1e6:.1f} MB; "
          f"best of {args.rounds} rounds x {args.runs} runs")
    print("| build | " + " | ".join(f"{k} ms/MB (faults/MB)" for k in kinds + ["all"]) + " |")
    for b in args.builds:
        cells = []
        for k in kinds + ["all"]:
            sel = [(p, n) for p, n, kk in pages if k in ("all", kk)]
            mb = sum(n for _, n in sel) / 1e6
            if not sel:
                cells.append("-")
                continue
            t = sum(best[b][p][0] for p, _ in sel) * 1e3
            f = sum(best[b][p][1] for p, _ in sel)
            cells.append(f"{t / mb:.2f} ({f / mb:.0f}) [{mb:.1f} MB]")
        print(f"| {b} | " + " | ".join(cells) + " |")
    first = args.builds[0]
    differ = [p for p in paths for b in args.builds[1:] if best[b][p][2] != best[first][p][2]]
    print(f"outputs differing from {first}: {len(differ)}")
    for p in differ:
        print("  ", p)


if __name__ == "__main__":
    main()
