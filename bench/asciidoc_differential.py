"""Compares the AsciiDoc writer of two builds on trees of nested containers.

Usage: python bench/asciidoc_differential.py BEFORE_DIR AFTER_DIR [--seeds N] [--asciidoctor N]

A companion of writer_differential.py and text_writers_differential.py for
changes to the AsciiDoc writer's block layout: random trees of quotes,
admonitions, lists, definition lists, divs, figures and tables nested in
each other, holding code, raw blocks, verse and display math whose lines
look like the writer's own delimiters ("____", "====", "--", "|==="), each
written at the default width, at 20 columns, without wrapping and with
wrapping preserved. Prints every conversion that differs; exit status 1
when one does.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402
from writer_differential import compare, report, run_build  # noqa: E402

CHILD = r"""
import json, random, sys
from _velorin import convert
from _common import digest, outcome
job = json.load(sys.stdin)

A0 = ["", [], []]
LINES = ["____", "_____", "______", "====", "=====", "--", "|===", "....", "----", "a", "x y", "  ____  ", "+", ""]


CLEAN = job.get("clean", False)


def words(rng, n):
    out = []
    for i in range(n):
        if i:
            out.append({"t": rng.choice(["Space", "Space", "SoftBreak"])})
        out.append({"t": "Str", "c": rng.choice(["alpha", "beta", "a_b", "x|y", "____", "--", "gamma delta"])})
    if rng.random() < 0.1:
        out.append({"t": "Math", "c": [{"t": "DisplayMath"}, "\n".join(rng.sample(LINES, 2))]})
    if rng.random() < 0.1 and not CLEAN:
        out.append({"t": "RawInline", "c": ["asciidoc", rng.choice(LINES)]})
    return out


def text(rng):
    return "\n".join(rng.choice(LINES) for _ in range(rng.randrange(1, 4)))


def leaf(rng):
    k = rng.randrange(8)
    if k == 0:
        return {"t": "CodeBlock", "c": [["", rng.sample(["sh", "numberLines"], rng.randrange(2)), []], text(rng)]}
    if k == 1:
        return {"t": "RawBlock", "c": ["html" if CLEAN else rng.choice(["asciidoc", "html"]), text(rng)]}
    if k == 2:
        return {"t": "LineBlock", "c": [words(rng, 2) for _ in range(rng.randrange(1, 3))]}
    if k == 3:
        return {"t": "HorizontalRule"}
    if k == 4 and not CLEAN:
        return {"t": "Header", "c": [rng.randrange(1, 4), ["h", [], []], words(rng, 2)]}
    return {"t": rng.choice(["Para", "Plain"]), "c": words(rng, rng.randrange(1, 6))}


def blocks(rng, depth):
    return [block(rng, depth) for _ in range(rng.randrange(0 if rng.random() < 0.1 else 1, 4))]


def cell(rng, depth):
    return [["", [], []], {"t": "AlignDefault"}, 1, 1, blocks(rng, depth)]


def block(rng, depth):
    if depth <= 0 or rng.random() < 0.35:
        return leaf(rng)
    k = rng.randrange(9)
    d = depth - 1
    if k == 0 or k == 1:
        return {"t": "BlockQuote", "c": blocks(rng, d)}
    if k == 2:
        return {"t": "Div", "c": [["n" if rng.random() < 0.3 and not CLEAN else "", [rng.choice(["note", "tip", "x"])], []],
                                  blocks(rng, d)]}
    if k == 3:
        return {"t": "BulletList", "c": [blocks(rng, d) for _ in range(rng.randrange(1, 3))]}
    if k == 4:
        return {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}],
                                          [blocks(rng, d) for _ in range(rng.randrange(1, 3))]]}
    if k == 5:
        return {"t": "DefinitionList", "c": [[words(rng, 2), [blocks(rng, d) for _ in range(rng.randrange(0, 3))]]
                                             for _ in range(rng.randrange(1, 3))]}
    if k == 6:
        return {"t": "Figure", "c": [["f" if rng.random() < 0.5 and not CLEAN else "", [], []],
                                     [None, [{"t": "Plain", "c": words(rng, 1)}]], blocks(rng, d)]}
    if k == 7:
        n = rng.randrange(1, 3)
        rows = [[A0, [cell(rng, d) for _ in range(n)]] for _ in range(rng.randrange(1, 3))]
        return {"t": "Table", "c": [A0, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * n,
                                    [A0, []], [[A0, 0, [], rows]], [A0, []]]}
    return {"t": "BlockQuote", "c": [{"t": "BlockQuote", "c": blocks(rng, d)}]}


out = {}
for seed in range(job["seeds"]):
    rng = random.Random(seed)
    src = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks(rng, rng.randrange(1, 6))})
    for kw in ({},) if CLEAN else ({}, {"columns": 20}, {"wrap": "none"}, {"wrap": "preserve"}):
        out[f"{seed}\t{kw}"] = outcome(lambda: convert("json", "asciidoc", src, **kw),
                                        (lambda text: text) if CLEAN else digest)
json.dump(out, sys.stdout)
"""


def asciidoctor_clean(build, seeds):
    """How many of the clean trees' outputs asciidoctor reads without a
    message."""
    texts = run_build(build, {"seeds": seeds, "clean": True}, CHILD)
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for key, text in texts.items():
            names.append(key.split("\t")[0] + ".adoc")
            with open(os.path.join(tmp, names[-1]), "w") as f:
                f.write(text)
        run = subprocess.run(["asciidoctor", "-D", os.path.join(tmp, "out"), *names], cwd=tmp,
                             capture_output=True, text=True)
    bad = {line.split(":")[2].strip() for line in run.stderr.splitlines() if line.startswith("asciidoctor:")}
    return len(names) - len(bad), len(names)


def main():
    ap = two_builds()
    ap.add_argument("--seeds", type=int, default=3000)
    ap.add_argument("--asciidoctor", type=int, default=0)
    args = ap.parse_args()
    if args.asciidoctor:
        for name, build in (("before", args.before), ("after", args.after)):
            clean, total = asciidoctor_clean(build, args.asciidoctor)
            print(f"asciidoctor, {name}: {clean}/{total} read without a message")
    before, after, differ = compare(args.before, args.after, {"seeds": args.seeds}, CHILD)
    print(f"{len(before)} conversions per build")
    report(before, after, differ, lambda k: "seed %s %s" % tuple(k.split("\t")))


if __name__ == "__main__":
    main()
