#!/usr/bin/env python3
"""Indented blocks of the man reader against groff's columns, two builds.

    python bench/man_block_nesting.py BEFORE_DIR AFTER_DIR [--random 600]
        [--lists both] [--seed 0] [--jobs 5] [--pages] [--changed FILE]

Random pages: each is 6 to 30 lines drawn from `.RS [n]`, `.RE [n]`,
`.in`, `.in n`, `.in +n`/`-n`, `.PP` and text lines (with `--lists`, also
`.TP [n]` with a long tag and `.IP`), every text line one numbered word.
groff prints each page (`-man -Tutf8`, long lines, no hyphenation); a
word that starts an output line has that line's column (a column left of
the body's margin counts as the margin), one that follows on the line
stands where the word before it does. In a build's document each word
has its depth: the block quotes around it (words in lists are left out,
as an item's depth is no column). Between two words in a row, groff's
column and the document's depth must move the same way (both right, both
left, or neither); each pair that does not is a fault. A page is wrong
when it has a fault; the counts of wrong pages, and the pages where the
AFTER build has more faults than BEFORE (worse) or fewer (better), are
printed, with the seeds of the worse ones to look at.

`--pages` converts every installed man page (/usr/share/man) to JSON
with both builds and lists those whose documents differ (to
`--changed`, default man_block_nesting_changed.txt).

Each build is loaded in child processes of its own.
"""
import argparse
import glob
import json
import multiprocessing
import os
import pathlib
import random
import re
import subprocess
import sys

from _common import outcome, two_builds

HEAD = ".TH T 1\n.SH S\n"
WORD = re.compile(r"(?:w|term)\d+x*")
BODY_MARGIN = 7


def page(seed, lists):
    rng = random.Random(seed)
    out, k = [], 0
    for _ in range(rng.randint(6, 30)):
        r = rng.random()
        if r < 0.18:
            out.append(".RS" + (" %d" % rng.choice([2, 4, 7, 10]) if rng.random() < 0.3 else ""))
        elif r < 0.32:
            out.append(".RE" + (" %d" % rng.randint(0, 5) if rng.random() < 0.35 else ""))
        elif r < 0.46:
            a = rng.random()
            if a < 0.25:
                out.append(".in")
            elif a < 0.5:
                out.append(".in %dn" % rng.choice([0, 3, 7, 14, 21]))
            else:
                out.append(".in %s%dn" % (rng.choice("+-"), rng.choice([1, 3, 7, 14])))
        elif r < 0.54 and lists:
            out.append(".TP" + (" %d" % rng.choice([4, 10]) if rng.random() < 0.3 else ""))
            out.append("term%03dxxxxxxxxxxxx" % k)
            k += 1
        elif r < 0.58 and lists:
            out.append(".IP")
        elif r < 0.63:
            out.append(".PP")
        else:
            out.append("w%03d" % k)
            k += 1
    return "\n".join(out) + "\n"


def groff_columns(text):
    """Each word as groff prints it, with its line's column when it starts
    the line, else None."""
    printed = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=300n", "-rHY=0"],
                             input=HEAD + text, capture_output=True, text=True).stdout
    words = []
    for line in printed.splitlines():
        m = re.match(r"^( *)(\S.*)$", line)
        if not m or line.startswith("T(1)"):
            continue
        found = [t for t in m.group(2).split() if WORD.fullmatch(t)]
        for i, t in enumerate(found):
            words.append((t, max(BODY_MARGIN, len(m.group(1))) if i == 0 else None))
    return words


def depths(document):
    """Each word of a JSON document with its block-quote depth (None in a
    list)."""
    out = []

    def inlines(xs, depth):
        for x in xs:
            if x["t"] == "Str" and WORD.fullmatch(x["c"]):
                out.append((x["c"], depth))
            elif isinstance(x.get("c"), list):
                for c in x["c"]:
                    if isinstance(c, list) and c and isinstance(c[0], dict):
                        inlines(c, depth)

    def blocks(bs, depth):
        for b in bs:
            t = b["t"]
            if t in ("Para", "Plain"):
                inlines(b["c"], depth)
            elif t == "BlockQuote":
                blocks(b["c"], None if depth is None else depth + 1)
            elif t == "DefinitionList":
                for term, defs in b["c"]:
                    inlines(term, None)
                    for d in defs:
                        blocks(d, None)
            elif t in ("BulletList", "OrderedList"):
                for item in b["c"] if t == "BulletList" else b["c"][1]:
                    blocks(item, None)

    blocks(document["blocks"], 0)
    return out


def faults(columns, words):
    if [w for w, _ in columns] != [w for w, _ in words]:
        return 1000
    depth_of = dict(words)
    bad, column, depth = 0, None, None
    for w, c in columns:
        d = depth_of[w]
        if d is None:
            column = depth = None
            continue
        if depth is not None and column is not None:
            if c is None:
                bad += d != depth
            else:
                bad += ((c > column) - (c < column)) != ((d > depth) - (d < depth))
        if c is not None:
            column = c
        depth = d
    return bad


_build = None


def _load(build_dir):
    global _build, read_page
    sys.path.insert(0, build_dir)
    import _velorin
    _build = _velorin
    # man_pages imports the module itself: only once this build's is loaded
    from man_pages import read_page


def _read_random(job):
    seed, lists = job
    return depths(json.loads(_build.convert("man", "json", HEAD + page(seed, lists))))


def _groff_job(job):
    seed, lists = job
    return groff_columns(page(seed, lists))


def _read_page(path):
    # a page the reader refuses counts as its message
    return outcome(lambda: _build.convert("man", "json", read_page(pathlib.Path(path))), lambda r: r)


def in_build(build_dir, fn, jobs, n):
    with multiprocessing.Pool(n, _load, (build_dir,)) as pool:
        return pool.map(fn, jobs, chunksize=16)


def main():
    ap = two_builds()
    ap.add_argument("--random", type=int, default=600, help="random pages per kind (default 600)")
    ap.add_argument("--lists", choices=["no", "yes", "both"], default="both")
    ap.add_argument("--seed", type=int, default=0, help="first seed")
    ap.add_argument("--jobs", type=int, default=5)
    ap.add_argument("--pages", action="store_true", help="also every installed man page")
    ap.add_argument("--changed", default="man_block_nesting_changed.txt")
    args = ap.parse_args()

    kinds = {"no": [False], "yes": [True], "both": [False, True]}[args.lists]
    for lists in kinds:
        jobs = [(s, lists) for s in range(args.seed, args.seed + args.random)]
        with multiprocessing.Pool(args.jobs) as pool:
            columns = pool.map(_groff_job, jobs, chunksize=16)
        before = in_build(args.before, _read_random, jobs, args.jobs)
        after = in_build(args.after, _read_random, jobs, args.jobs)
        wrong_b = wrong_a = better = 0
        worse = []
        for (seed, _), c, b, a in zip(jobs, columns, before, after):
            fb, fa = faults(c, b), faults(c, a)
            wrong_b += fb > 0
            wrong_a += fa > 0
            better += fa < fb
            if fa > fb:
                worse.append(seed)
        print(f"random pages {'with' if lists else 'without'} lists: {len(jobs)}, wrong before {wrong_b}, "
              f"after {wrong_a}; better {better}, worse {len(worse)} {worse[:20]}")

    if args.pages:
        files = sorted(f for f in glob.glob("/usr/share/man/**/*", recursive=True) if os.path.isfile(f))
        before = in_build(args.before, _read_page, files, args.jobs)
        after = in_build(args.after, _read_page, files, args.jobs)
        changed = [f for f, b, a in zip(files, before, after) if b != a]
        with open(args.changed, "w") as out:
            out.write("".join(f + "\n" for f in changed))
        print(f"installed pages: {len(files)}, documents changed {len(changed)} (listed in {args.changed})")


if __name__ == "__main__":
    main()
