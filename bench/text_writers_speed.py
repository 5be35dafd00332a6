"""Two builds of the text writers timed side by side on the same documents.

Usage: python bench/text_writers_speed.py BEFORE_DIR AFTER_DIR [--mb N] [--runs R] [--rounds K] [--writers a,b]

BEFORE_DIR and AFTER_DIR each hold a built `_velorin` module. The documents
are the generated corpus of markdown_to_html.py (headings, filled
paragraphs, nested lists, pipe tables, code, quotes, notes), read once into
the document tree, plus a document of grid tables with spans and tables in
cells. Each build runs in a child process of its own and writes every
document to rst, org, asciidoc, typst, jira, mediawiki and dokuwiki; the
best of the runs (and of the rounds, which alternate the builds) is kept
per writer, and the last column is the ratio of the two builds. `--writers`
names others (markdown, gfm, commonmark, plain...) in place of these.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402
from markdown_to_html import corpus  # noqa: E402
from writer_differential import run_build  # noqa: E402

WRITERS = ["rst", "org", "asciidoc", "typst", "jira", "mediawiki", "dokuwiki"]

CHILD = r"""
import json, sys, time
from _velorin import convert
job = json.load(sys.stdin)
trees = [convert("markdown", "json", d) for d in job["docs"]]
tables = convert("html", "json", job["tables"])
out = {}
for w in job["writers"]:
    for name, docs in (("corpus", trees), ("tables", [tables])):
        best = None
        for _ in range(job["runs"]):
            start = time.perf_counter()
            for d in docs:
                convert("json", w, d)
            t = time.perf_counter() - start
            best = t if best is None else min(best, t)
        out[f"{w} {name}"] = best
print(json.dumps(out))
"""


def tables_document():
    def nested(d):
        inner = nested(d - 1) if d else "<p>leaf <em>text</em> <code>a b</code></p>"
        return f"<table><tr><td>cell {d} with words</td><td>{inner}</td></tr></table>"
    rows = "".join(f"<tr><td colspan=2>wide {i} text that spans</td><td rowspan=2>r{i}</td></tr>"
                   f"<tr><td>a {i}</td><td><ul><li>item {i}</li><li>two</li></ul></td></tr>" for i in range(300))
    return "<table><thead><tr><th>h1</th><th>h2</th><th>h3</th></tr></thead>" + rows + "</table>" + nested(8) * 20


def main():
    ap = two_builds()
    ap.add_argument("--mb", type=float, default=4)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--writers", default=",".join(WRITERS))
    args = ap.parse_args()
    docs = corpus(args.mb)
    job = {"docs": docs, "tables": tables_document(), "writers": args.writers.split(","), "runs": args.runs}
    # Alternate the builds so that load on a shared machine falls on both.
    rounds = [(run_build(args.before, job, CHILD), run_build(args.after, job, CHILD)) for _ in range(args.rounds)]
    size = sum(len(d.encode()) for d in docs) / 1e6
    print(f"{len(docs)} documents, {size:.2f} MB of markdown; best of {args.runs} runs in {args.rounds} rounds")
    print(f"{'writer':<22}{'before':>10}{'after':>10}{'after/before':>14}")
    for key in rounds[0][0]:
        b = min(r[0][key] for r in rounds)
        a = min(r[1][key] for r in rounds)
        print(f"{key:<22}{b:>9.3f}s{a:>9.3f}s{a / b:>14.2f}")


if __name__ == "__main__":
    main()
