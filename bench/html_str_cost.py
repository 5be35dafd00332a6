"""Markdown to HTML on a large input, by the width of its characters: what a
call costs when its result `str` takes one byte a character (ASCII or
Latin-1 text) against text beyond them.

Usage: PYTHONPATH=build/python python bench/html_str_cost.py [--before DIR]
           [--mb 10] [--rounds 7] [--dialects commonmark,gfm]

The markdown files of this machine (`_corpus.py`) are concatenated up to
`--mb` megabytes, as `markdown_cost.py` does, and written three ways: as
they are, with every character past U+007F dropped (ASCII), and with every
character past U+00FF replaced by `?` (Latin-1). Each is converted to
`html` once per fresh process, the builds alternating (`--before DIR`: a
directory holding another build's `_velorin` module), and the medians of the
rounds are printed: user and system seconds, wall seconds, minor page
faults, peak resident memory above the resident set before the call (and
over the input's size), and the size of the result `str`.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from _corpus import find_markdown_files
from markdown_cost import PEER_CHILD

def variants(mb, tmp):
    text, size = [], 0
    for path in find_markdown_files():
        if size >= mb * 1e6:
            break
        with open(path, encoding="utf-8") as f:
            t = f.read()
        text.append(t)
        size += len(t.encode())
    whole = "".join(text)
    made = {}
    for name, form in (("as is", whole), ("ASCII", whole.encode("ascii", "ignore").decode()),
                       ("Latin-1", "".join(c if ord(c) < 256 else "?" for c in whole))):
        path = os.path.join(tmp, name.replace(" ", "_") + ".md")
        with open(path, "w", encoding="utf-8") as f:
            f.write(form)
        made[name] = path
    return made


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--before")
    ap.add_argument("--mb", type=float, default=10)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--dialects", default="commonmark,gfm")
    args = ap.parse_args()
    here = os.environ.get("PYTHONPATH", "")
    builds = ([("before", args.before)] if args.before else []) + [("this build", here)]
    with tempfile.TemporaryDirectory() as tmp:
        files = variants(args.mb, tmp)
        print(f"{'input':9} {'dialect':11} {'build':10} {'user s':>7} {'sys s':>7} {'wall s':>7} {'faults':>7} "
              f"{'peak MB':>8} {'x input':>7} {'str MB':>7}")
        for name, path in files.items():
            size = os.path.getsize(path)
            for dialect in args.dialects.split(","):
                samples = {b: [] for b, _ in builds}
                for _ in range(args.rounds):
                    for b, dir_ in builds:
                        env = dict(os.environ, PYTHONPATH=dir_)
                        out = subprocess.run([sys.executable, "-c", PEER_CHILD, dialect, path], env=env,
                                             capture_output=True, text=True, check=True).stdout.split()
                        # user, system, wall, peak, result bytes, result str, faults
                        user, sys_s, wall, peak, _, out_str, faults = (float(x) for x in out)
                        samples[b].append([user, sys_s, wall, faults, peak, out_str])
                for b, _ in builds:
                    user, sys_s, wall, faults, peak, out = (statistics.median(c) for c in zip(*samples[b]))
                    print(f"{name:9} {dialect:11} {b:10} {user:7.3f} {sys_s:7.3f} {wall:7.3f} {faults:7.0f} "
                          f"{peak / 1e6:8.1f} {peak / size:7.2f} {out / 1e6:7.1f}")


if __name__ == "__main__":
    main()
