"""Compares the Typst output of two builds on paragraphs built to stress
filling.

Usage: python bench/typst_fill_differential.py BEFORE_DIR AFTER_DIR [--seeds N] [--compile]

Random trees of paragraphs, lists, quotes, line blocks and tables whose
inlines mix what the Typst line rules meet: empty words, words opening with
a marker or a number and a full stop, line breaks, soft breaks in a row,
markup glued to words, code and raw Typst holding line feeds, links, and
notes in notes holding lists, several paragraphs and tables. Each tree is
written at a random width, with wrapping preserved, without wrapping and at
the default width. Prints every conversion that differs and their count
per setting; exit status 1 when one does. With --compile (the first 150
seeds) the typst package compiles each output instead, pictures and links
stood in for, and the counts of what compiles are compared.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402
from writer_differential import compare, report  # noqa: E402

CHILD = r"""
import json, random, sys
job = json.load(sys.stdin)
from _velorin import convert
from _common import digest, outcome
A0 = ["", [], []]

def inline(r, d):
    k = r.random()
    if k < 0.3:
        return {"t": "Str", "c": r.choice(["a", "bb", "-x", "=y", "1.", "", "word", "longerword", "+", "12.", "(p",
                                           "\u00e9", "\u65e5\u672c"])}
    if k < 0.45: return {"t": "Space"}
    if k < 0.53: return {"t": "SoftBreak"}
    if k < 0.6: return {"t": "LineBreak"}
    if k < 0.68 and d < 3: return {"t": "Emph", "c": inlines(r, d + 1)}
    if k < 0.72 and d < 3: return {"t": "Span", "c": [A0, inlines(r, d + 1)]}
    if k < 0.77 and d < 3: return {"t": "Note", "c": blocks(r, d + 1)}
    if k < 0.81: return {"t": "Code", "c": [A0, r.choice(["c", "a\nb", "x y"])]}
    if k < 0.85: return {"t": "RawInline", "c": ["typst", r.choice(["- r", "a\nb\n", "#[x]"])]}
    if k < 0.9 and d < 3: return {"t": "Link", "c": [A0, inlines(r, d + 1), ["http://u", ""]]}
    return {"t": "Math", "c": [{"t": "InlineMath"}, "x^2"]}

def inlines(r, d):
    return [inline(r, d) for _ in range(r.randint(0, 12))]

def cell(r, d):
    content = blocks(r, d + 1) if r.random() < 0.5 else [{"t": "Plain", "c": inlines(r, d)}]
    return [A0, {"t": "AlignDefault"}, 1, 1, content]

def blocks(r, d):
    out = []
    for _ in range(r.randint(1, 3)):
        k = r.random()
        if k < 0.5 or d >= 3:
            out.append({"t": r.choice(["Para", "Plain"]), "c": inlines(r, d)})
        elif k < 0.65:
            out.append({"t": "BulletList", "c": [blocks(r, d + 1) for _ in range(r.randint(1, 3))]})
        elif k < 0.75:
            out.append({"t": "BlockQuote", "c": blocks(r, d + 1)})
        elif k < 0.85:
            out.append({"t": "LineBlock", "c": [inlines(r, d) for _ in range(2)]})
        else:
            n = r.randint(1, 3)
            row = lambda: [A0, [cell(r, d) for _ in range(n)]]
            out.append({"t": "Table", "c": [A0, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * n,
                                            [A0, [row()]], [[A0, 0, [], [row()]]], [A0, []]]})
    return out

# Stand-ins, so that a missing picture or an empty link target does not
# stop the compiler.
PRELUDE = ("#let image(..args) = box(width: 1em, height: 1em)\n"
           "#let link(dest, ..rest) = if rest.pos().len() > 0 { rest.pos().at(0) } else { [#dest] }\n")

def compiled(text):
    import os, tempfile, typst
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "doc.typ")
        with open(src, "w") as f:
            f.write(PRELUDE + text)
        try:
            typst.compile(src)
            return "compiles"
        except BaseException as e:  # the compiler's own panics too
            return "fails: " + str(e).split("\n")[0][:100]

out = {}
for seed in range(job["seeds"]):
    r = random.Random(seed)
    doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks(r, 0)})
    for kw in ({"columns": r.randint(1, 30)}, {"wrap": "preserve"}, {"wrap": "none"}, {}):
        out[f"{seed}\t{json.dumps(kw)}"] = outcome(lambda: convert("json", "typst", doc, **kw),
                                                    compiled if job["compile"] else digest)
json.dump(out, sys.stdout)
"""


def main():
    ap = two_builds()
    ap.add_argument("--seeds", type=int, default=3000)
    ap.add_argument("--compile", action="store_true")
    args = ap.parse_args()
    seeds = min(args.seeds, 150) if args.compile else args.seeds
    before, after, differ = compare(args.before, args.after, {"seeds": seeds, "compile": args.compile}, CHILD)
    print(f"{len(before)} conversions per build")
    if args.compile:
        for name, results in (("before", before), ("after", after)):
            print(f"{name}: {sum(v == 'compiles' for v in results.values())} compile")
    by_options = {}
    for k in differ:
        options = k.split("\t")[1]
        by_options[options] = by_options.get(options, 0) + 1
    for options, n in sorted(by_options.items()):
        print(f"{n} differ with {options}")
    report(before, after, differ, lambda k: k.replace("\t", "  "))


if __name__ == "__main__":
    main()
