"""Compares the output of two builds on the markdown files of this machine.

Usage: python bench/differential.py BEFORE_DIR AFTER_DIR [--max-files N]
           [--readers markdown,gfm,...] [--writers html,html4,json]

BEFORE_DIR and AFTER_DIR each hold a built `_velorin` module (a build's
`python/` directory, or a copy of the module file). Every file found is
converted by both builds with every reader dialect and writer named; each
build runs in a child process of its own (two modules of one name cannot
share an interpreter) and reports a digest per conversion, or the error
text. The script prints every conversion whose result differs and exits
with status 1 when one does.
"""
import os

from _common import two_builds
from _corpus import find_markdown_files
from writer_differential import compare, describe_file_key, report

READERS = ("markdown", "commonmark", "commonmark_x", "gfm", "markdown_strict", "markdown_github",
           "markdown_mmd", "markdown_phpextra")
WRITERS = ("html", "html4", "json")

CHILD = r"""
import json, sys
from _velorin import convert
from _common import outcome
job = json.load(sys.stdin)
out = {}
for path in job["files"]:
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        continue
    for r in job["readers"]:
        for w in job["writers"]:
            out[f"{path}\t{r}\t{w}"] = outcome(lambda: convert(r, w, text))
json.dump(out, sys.stdout)
"""


def main():
    ap = two_builds()
    ap.add_argument("--max-files", type=int, default=2000)
    ap.add_argument("--readers", default=",".join(READERS))
    ap.add_argument("--writers", default=",".join(WRITERS))
    args = ap.parse_args()

    files = find_markdown_files(limit=args.max_files)
    job = {"files": files, "readers": args.readers.split(","), "writers": args.writers.split(",")}
    before, after, differ = compare(args.before, args.after, job, CHILD)
    total = sum(os.path.getsize(f) for f in files)
    print(f"{len(files)} files ({total / 1e6:.1f} MB), {len(before)} conversions per build")
    report(before, after, differ, describe_file_key)


if __name__ == "__main__":
    main()
