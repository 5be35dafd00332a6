"""Compares the LaTeX and Beamer output of two builds on notes in notes.

Usage: python bench/latex_notes_differential.py BEFORE_DIR AFTER_DIR [--seeds N]

Random trees whose paragraphs hold notes in notes: notes of several
paragraphs, opening or closing with code, holding lists, quotes, tables and
line blocks, glued to the words around them or inside emphasis, links and
underlining, in paragraphs of words longer than the line (and of wide
characters), beside line breaks and soft breaks. Each tree is written by
both writers at a random width (from 1 column), at the default width,
without wrapping and with wrapping preserved; then the documents of
randdoc.py at depths 5 and 8. Prints every conversion that differs; exit
status 1 when one does.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402
from writer_differential import compare, report  # noqa: E402

CHILD = r"""
import json, random, sys
job = json.load(sys.stdin)
sys.path.insert(0, job["bench"])
import randdoc
from _velorin import convert
from _common import digest, outcome
A0 = ["", [], []]
WORDS = ["a", "bb", "word", "x" * 30, "y" * 90, "\u65e5\u672c\u8a9e" * 8, "\u00e9t\u00e9", "50%", "{x}", "it's"]

def inline(r, d):
    k = r.random()
    if k < 0.28: return {"t": "Str", "c": r.choice(WORDS)}
    if k < 0.55: return {"t": "Space"}
    if k < 0.6: return {"t": "SoftBreak"}
    if k < 0.63: return {"t": "LineBreak"}
    if k < 0.77 and d < 5: return {"t": "Note", "c": blocks(r, d + 1)}
    if k < 0.82 and d < 5: return {"t": "Emph", "c": inlines(r, d + 1)}
    if k < 0.85 and d < 5: return {"t": "Underline", "c": inlines(r, d + 1)}
    if k < 0.89 and d < 5: return {"t": "Link", "c": [A0, inlines(r, d + 1), ["http://u/%", ""]]}
    if k < 0.94: return {"t": "Code", "c": [A0, r.choice(["c", "a b", "{%}"])]}
    return {"t": "Math", "c": [{"t": "InlineMath"}, "x^2"]}

def inlines(r, d):
    return [inline(r, d) for _ in range(r.randint(0, 10))]

def cell(r, d):
    return [A0, {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": inlines(r, d)}]]

def blocks(r, d):
    out = []
    for _ in range(r.randint(1, 3)):
        k = r.random()
        if k < 0.55 or d >= 5:
            out.append({"t": r.choice(["Para", "Plain"]), "c": inlines(r, d)})
        elif k < 0.65:
            out.append({"t": "CodeBlock", "c": [A0, r.choice(["code", "a\n\nb", "x\\end{verbatim}"])]})
        elif k < 0.75:
            items = [blocks(r, d + 1) for _ in range(r.randint(1, 3))]
            out.append({"t": "BulletList", "c": items} if r.random() < 0.5 else
                       {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], items]})
        elif k < 0.85:
            out.append({"t": "BlockQuote", "c": blocks(r, d + 1)})
        elif k < 0.9:
            out.append({"t": "LineBlock", "c": [inlines(r, d) for _ in range(2)]})
        else:
            n = r.randint(1, 3)
            row = lambda: [A0, [cell(r, d + 1) for _ in range(n)]]
            out.append({"t": "Table", "c": [A0, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * n,
                                            [A0, [row()]], [[A0, 0, [], [row()]]], [A0, []]]})
    return out


out = {}
for seed in range(job["seeds"]):
    r = random.Random(seed)
    docs = [("notes", json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks(r, 0)}))]
    if seed < job["seeds"] // 4:
        docs += [("randdoc%d" % d, randdoc.document(seed, depth=d)) for d in (5, 8)]
    for name, doc in docs:
        for kw in ({"columns": r.randint(1, 40)}, {"wrap": "preserve"}, {"wrap": "none"}, {}):
            for writer in ("latex", "beamer"):
                out[f"{seed}\t{name}\t{writer}\t{json.dumps(kw)}"] = outcome(lambda: convert("json", writer, doc, **kw))
json.dump(out, sys.stdout)
"""


def main():
    ap = two_builds()
    ap.add_argument("--seeds", type=int, default=2000)
    args = ap.parse_args()
    job = {"seeds": args.seeds, "bench": os.path.dirname(os.path.abspath(__file__))}
    before, after, differ = compare(args.before, args.after, job, CHILD)
    print(f"{len(before)} conversions per build")
    report(before, after, differ, lambda k: k.replace("\t", " "))


if __name__ == "__main__":
    main()
