"""Every UTF-8 `.tex` file of the machine (the LaTeX trees reader_differential.py
samples, and /usr/share/doc; a file reached by two paths is read once)
read to JSON by two builds: lists the files whose outputs differ, by where
they lie (documentation, macro files, sources), with the sizes of the two
outputs.

    python bench/latex_digests.py BEFORE_BUILD AFTER_BUILD [--to json] [--jobs 2]

Each build runs in an interpreter of its own that prints one digest a file;
a file that fails gives its error's first words instead.
"""
import argparse
import hashlib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reader_differential  # noqa: E402

PATTERNS = reader_differential.LATEX_TREES + ("/usr/share/doc/**/*.tex",)

CHILD = r"""
import hashlib, json, sys
sys.path.insert(0, sys.argv[1])
import _velorin
to = sys.argv[2]
for path in sys.stdin.read().splitlines():
    text = open(path, encoding="utf-8").read()
    try:
        out = _velorin.convert("latex", to, text)
        row = [hashlib.sha1(out.encode()).hexdigest(), len(out)]
    except Exception as e:
        row = ["error: " + str(e)[:60], 0]
    print(json.dumps([path] + row), flush=True)
"""


def files():
    found, seen = [], set()
    for pattern in PATTERNS:
        for p in reader_differential.listed(pattern):
            real = os.path.realpath(p)
            if real in seen:
                continue
            seen.add(real)
            try:
                with open(p, encoding="utf-8") as f:
                    f.read()
            except (UnicodeDecodeError, OSError):
                continue
            found.append(p)
    return sorted(found)


def digests(build, to, paths, jobs):
    chunks = [paths[i::jobs] for i in range(jobs)]
    procs = [subprocess.Popen([sys.executable, "-c", CHILD, build, to], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True) for _ in chunks]
    outs = [p.communicate("\n".join(c)) for p, c in zip(procs, chunks)]
    rows = {}
    for out, _ in outs:
        for line in out.splitlines():
            path, digest, size = json.loads(line)
            rows[path] = (digest, size)
    return rows


def where(path):
    for part in ("/texmf-dist/doc/", "/texmf-dist/tex/", "/texmf-dist/source/"):
        if part in path:
            return part.strip("/").split("/")[-1]
    return "texmf-dist" if "/texmf-dist/" in path else "share/doc"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--to", default="json")
    ap.add_argument("--jobs", type=int, default=2)
    args = ap.parse_args()
    paths = files()
    a = digests(args.before, args.to, paths, args.jobs)
    b = digests(args.after, args.to, paths, args.jobs)
    differ = [p for p in paths if a.get(p) != b.get(p)]
    print(f"{len(paths)} files, {len(differ)} differ")
    by = {}
    for p in differ:
        by.setdefault(where(p), []).append(p)
    for k, ps in sorted(by.items()):
        print(f"\n{k}: {len(ps)}")
        for p in ps:
            print(f"  {p}  {a.get(p, ('?', 0))[1]:,} -> {b.get(p, ('?', 0))[1]:,}")


if __name__ == "__main__":
    main()
