"""Compares every reader's output of two builds on files of this machine.

Usage: python bench/reader_differential.py BEFORE_DIR AFTER_DIR [--to json,html,...]

Each directory holds a built `_velorin` module. A fixed sample of installed
man pages, HTML, reStructuredText, Org, LaTeX and markdown files (markdown
also read as DokuWiki, MediaWiki and Jira), and whatever notebooks, RTF,
ODT, DOCX and EPUB files are installed, is converted to `json` by both
builds in child processes of their own (and to each format of --to: html
takes the road that writes a body a block at a time). Prints the conversions whose output
or error differs; exit status 1 when one does.
"""
import glob
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from writer_differential import compare, report  # noqa: E402

# The LaTeX files of the machine: TeX Live's tree and /usr/share/texmf
# (bench/latex_digests.py reads every one of them).
LATEX_TREES = ("/usr/share/texlive/**/*.tex", "/usr/share/texmf/**/*.tex")


def listed(pattern):
    return sorted(glob.glob(pattern, recursive=True))


def pick(pattern, n):
    fs = listed(pattern); random.shuffle(fs); return fs[:n]


CHILD = r'''
import sys, json, gzip
from _velorin import convert
from _common import outcome
out = {}
def read(r, f, w):
    data = open(f, "rb").read()
    if f.endswith(".gz"): data = gzip.decompress(data)
    return convert(r, w, data if r in ("rtf","odt","docx","epub") else data.decode("utf-8"))
for r, f, w in json.load(sys.stdin):
    out[r + "\t" + f + ("" if w == "json" else "\t" + w)] = outcome(lambda: read(r, f, w))
json.dump(out, sys.stdout)
'''


def main():
    random.seed(1)
    jobs = []
    for f in pick("/usr/share/man/man[1-8]/*.gz", 300): jobs.append(("man", f))
    for f in pick("/usr/share/doc/**/*.html", 200): jobs.append(("html", f))
    for f in pick("/usr/share/**/*.rst", 150) + pick("/usr/lib/python3*/**/*.rst", 50): jobs.append(("rst", f))
    for f in pick("/usr/share/**/*.org", 100) + pick("/usr/share/**/*.org.gz", 20) + pick("/usr/share/emacs/*/etc/ORG-NEWS", 1):
        jobs.append(("org", f))
    for f in pick(LATEX_TREES[0], 200) + pick(LATEX_TREES[1], 50): jobs.append(("latex", f))
    for f in pick("/usr/share/**/*.md", 150):
        for r in ("dokuwiki", "mediawiki", "jira", "commonmark_x", "markdown"): jobs.append((r, f))
    for f in pick("/usr/share/**/*.ipynb", 30): jobs.append(("ipynb", f))
    for f in pick("/usr/share/**/*.rtf", 30): jobs.append(("rtf", f))
    for f in pick("/usr/share/**/*.odt", 30): jobs.append(("odt", f))
    for f in pick("/usr/share/**/*.docx", 30): jobs.append(("docx", f))
    for f in pick("/usr/share/**/*.epub", 30): jobs.append(("epub", f))
    writers = ["json"]
    if "--to" in sys.argv:
        writers = sys.argv[sys.argv.index("--to") + 1].split(",")
    jobs = [(r, f, w) for r, f in jobs for w in writers]
    before, after, differ = compare(sys.argv[1], sys.argv[2], jobs, CHILD)
    print(f"{len(before)} conversions per build")
    report(before, after, differ, lambda k: k.replace("\t", ": "))


if __name__ == "__main__":
    main()
