"""Compares the text writers of two builds where ordinary documents rarely go.

Usage: python bench/text_writers_differential.py BEFORE_DIR AFTER_DIR [--seeds N]

A companion of writer_differential.py for changes to the text writers'
shared code: random documents of randdoc.py (every block and inline kind,
tables with row and column spans and set widths, notes in notes; Latin and
all scripts), curly quotes, dashes and ellipses with and without the smart
extension, tables built to reach each table form (simple, with column
spans, a head alone, grid, nested past the measured depth), deeply nested
lists and quotes, and the text fixtures under tests/, each written by the
text writers at the default width, at 30 columns, without wrapping and
with wrapping preserved; the random tables also through the HTML, RTF,
DOCX and ODT writers (the office packages by their body part). Prints every conversion that differs; exit status
1 when one does.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402
from writer_differential import compare, report  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

CHILD = r"""
import glob, io, json, os, sys, zipfile
job = json.load(sys.stdin)
import randdoc
from _velorin import convert
from _common import outcome
WRITERS = ["rst", "rst+smart", "org", "org+smart", "asciidoc", "typst", "typst-smart", "jira", "mediawiki",
           "dokuwiki", "markdown", "markdown+smart", "plain", "commonmark", "gfm", "latex", "latex+smart", "man"]
OPTIONS = [{}, {"columns": 30}, {"wrap": "none"}, {"wrap": "preserve", "columns": 120}]
# Office packages: the part holding the body (the archive carries times).
BODY = {"docx": "word/document.xml", "odt": "content.xml"}
out = {}

def written(reader, w, src, kw):
    res = convert(reader, w, src, **kw)
    if w in BODY:
        with zipfile.ZipFile(io.BytesIO(res)) as z:
            return z.read(BODY[w])
    return res

def run(key, reader, src, writers=WRITERS, options=OPTIONS):
    for w in writers:
        for kw in options:
            out[f"{key}\t{w}\t{kw}"] = outcome(lambda: written(reader, w, src, kw))

for seed in range(job["seeds"]):
    for scripts in ("latin", "all"):
        run(f"random {seed} {scripts}", "json", randdoc.document(seed, scripts=scripts))
smart = ("\u201cHi\u201d \u2018there\u2019 \u2013 a \u2014 b\u2026 x -- y --- z... it's \"q\" 'r' \u2022\u2030 end\u2013\n\n"
         "| a \u201cb\u201d | c \u2014 d |\n|---|---|\n| e\u2026 | f \u2018g\u2019 |\n")
run("smart", "markdown-smart", smart)
run("smart quotes", "markdown+smart", smart)

def nest(d):
    return "<table><tr><td>x <code>c d</code> y</td><td>" + (nest(d - 1) if d else "leaf") + "</td></tr></table>"
tables = [
    nest(9),
    "<table><thead><tr><th>a</th><th>b</th></tr></thead></table>",
    "<table><thead><tr><th>a</th></tr></thead></table>",
    "<table><tr><th>a</th><th>b</th><th>c</th></tr><tr><td colspan=2>ab</td><td>c</td></tr>"
    "<tr><td>a</td><td>b</td><td>c</td></tr></table>",
    "<table><tr><td colspan=2>wide cell text</td><td rowspan=2>r</td></tr><tr><td>a</td><td>b<br>c</td></tr>"
    "<tr><td colspan=5>over</td></tr></table>",
    "<table><tr><td><ul><li>item one long</li><li>two</li></ul></td>"
    "<td><pre>code line that is long and cannot break at all</pre></td></tr></table>",
    "<table><caption>Cap</caption><col width=30%><col width=70%><tr><td>a<sup>1</sup> b</td><td>c</td></tr></table>",
]
for i, h in enumerate(tables):
    run(f"table {i}", "html", h)
import random
import markdown_random_tables as mrt
rng = random.Random(7)
for i in range(job["seeds"]):
    # Well-formed tables, and rows whose spans overlap or run past the
    # columns (the placers' corner cases), alone and inside a cell.
    if i % 3 == 0:
        t = mrt.spanning_table(rng)
    elif i % 3 == 1:
        t = mrt.regular_table(rng, mrt.rich_blocks)
    else:
        ncols = rng.randint(1, 4)
        rows = [[mrt.attr(), [mrt.cell([{"t": "Plain", "c": mrt.inlines(rng, 1)}], rng.randint(1, 3), rng.randint(1, 3))
                              for _ in range(rng.randint(0, 5))]] for _ in range(rng.randint(1, 5))]
        t = mrt.table(ncols, rows[:1] if rng.random() < 0.5 else [], rows[1:])
    outer = mrt.table(2, [], [[mrt.attr(), [mrt.cell([{"t": "Plain", "c": mrt.inlines(rng, 1)}]), mrt.cell([t])]]])
    for k, blocks in (("alone", t), ("in a cell", outer)):
        run(f"random table {i} {k}", "json", mrt.doc(blocks), writers=WRITERS + ["html", "rtf", "docx", "odt"],
            options=[{}, {"columns": 30}])
deep = ["<ul><li>w{i} ", "<ol><li>w{i} ", "<blockquote><p>w{i}</p>", "<dl><dt>t</dt><dd>w{i} ",
        "<ol><li>a<ul><li>w{i} ", "<blockquote><ul><li>w{i} "]
for tag in deep:
    for n in (30, 3000):
        run(f"deep {tag} {n}", "html", "".join(tag.format(i=i) for i in range(n)), options=[{}])
readers = {".md": "markdown", ".org": "org", ".rst": "rst", ".tex": "latex", ".html": "html", ".txt": "markdown"}
for path in sorted(glob.glob(os.path.join(job["root"], "tests", "**", "*"), recursive=True)):
    reader = readers.get(os.path.splitext(path)[1])
    if not reader:
        continue
    try:
        text = open(path, encoding="utf-8").read()
    except (OSError, UnicodeDecodeError):
        continue
    run(path, reader, text)
json.dump(out, sys.stdout)
"""


def main():
    ap = two_builds()
    ap.add_argument("--seeds", type=int, default=150)
    args = ap.parse_args()
    job = {"seeds": args.seeds, "root": ROOT}
    before, after, differ = compare(args.before, args.after, job, CHILD)
    print(f"{len(before)} conversions per build")
    report(before, after, differ, lambda k: k.replace("\t", "  "))


if __name__ == "__main__":
    main()
