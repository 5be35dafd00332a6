"""What choosing HTML note identifiers costs: documents of many notes and
of none, to html (the tree walked whole) and from markdown (written a run
of blocks at a time), with and without a raw identifier that a note would
repeat.

Each build runs in a child process of its own (two modules of one name
cannot share an interpreter); each case is the best of --runs calls, and
the peak memory is that of a child converting only that case.

    python bench/html_note_ids.py BUILD_DIR [BUILD_DIR ...] [--notes 100000] [--runs 5]
"""
import argparse
import json
import os
import subprocess
import sys

CHILD = r"""
import json, resource, sys, time, _velorin
job = json.load(sys.stdin)
n = job["notes"]

def json_doc(notes, raw_clash):
    blocks = []
    para = lambda inl: {"t": "Para", "c": inl}
    s = lambda w: {"t": "Str", "c": w}
    for k in range(n):
        inl = [s("word"), {"t": "Space"}, s("more")]
        if notes:
            inl.append({"t": "Note", "c": [para([s("note")])]})
        blocks.append(para(inl))
    if raw_clash:
        blocks.append({"t": "RawBlock", "c": ["html", '<div id="fn1">x</div>']})
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})

def md_doc(notes, raw_clash):
    if notes:
        body = "".join(f"word more[^{k}]\n\n" for k in range(n))
        body += "".join(f"[^{k}]: note\n" for k in range(n))
    else:
        body = "word more\n\n" * n
    if raw_clash:
        body += '\n<div id="fn1">x</div>\n'
    return body

# Made when timed, so that a child timing one case holds that one only.
cases = {
    "json->html, notes": ("json", lambda: json_doc(True, False)),
    "json->html, no notes": ("json", lambda: json_doc(False, False)),
    "markdown->html, notes": ("markdown", lambda: md_doc(True, False)),
    "markdown->html, no notes": ("markdown", lambda: md_doc(False, False)),
    "markdown->html, notes, late fn1": ("markdown", lambda: md_doc(True, True)),
}
only = job.get("only")
out = {}
for name, (fmt, make) in cases.items():
    if only and name != only:
        continue
    text = make()
    best = float("inf")
    for _ in range(job["runs"]):
        t0 = time.perf_counter()
        _velorin.convert(fmt, "html", text)
        best = min(best, time.perf_counter() - t0)
    out[name] = [best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024]
json.dump(out, sys.stdout)
"""


def run(build, job):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    done = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps(job), capture_output=True, text=True,
                          env=env)
    if done.returncode != 0:
        sys.exit(f"{build}: {done.stderr}")
    return json.loads(done.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--notes", type=int, default=100_000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--memory", action="store_true", help="also each case's peak memory, one child a case")
    args = ap.parse_args()
    job = {"notes": args.notes, "runs": args.runs}
    results = [run(b, job) for b in args.builds]
    names = list(results[0])
    for k, b in enumerate(args.builds):
        print(f"build {k + 1}: {b}")
    if args.memory:
        for res, b in zip(results, args.builds):
            for name in names:
                res[name][1] = run(b, dict(job, runs=1, only=name))[name][1]
    print(f"{'case':<34}" + "".join(f"{'build ' + str(k + 1):>22}" for k in range(len(args.builds))))
    for name in names:
        cells = []
        for res in results:
            t, mb = res[name]
            cells.append(f"{t:8.3f} s" + (f" {mb:7.0f} MB" if args.memory else ""))
        print(f"{name:<34}" + "".join(f"{c:>22}" for c in cells))


if __name__ == "__main__":
    main()
