#!/usr/bin/env python3
"""Random Jira documents of headings and paragraphs holding line breaks,
soft breaks, emphases of nothing and emphases opening (inside a span)
with a soft break, written to Jira under each wrap and read back by our
reader: how many keep every word in its block, the blocks' count, and no
mark read as text. Blanks and breaks elsewhere inside an emphasis are
left out: only those it opens with go before its marks.

    PYTHONPATH=build/python .venv/bin/python bench/jira_heading_emphasis_edges.py [--docs N]
"""
import argparse
import json
import random
import re

import _velorin

S = lambda t: {"t": "Str", "c": t}
SIMPLE = [{"t": "Space"}, {"t": "SoftBreak"}, {"t": "LineBreak"}]
MARKS = ["Strong", "Emph", "Strikeout", "Underline"]


def inlines(rng, words, depth=0):
    out = []
    for _ in range(rng.randint(1, 4)):
        r = rng.random()
        if r < 0.35:
            words.append("w%d" % len(words))
            out.append(S(words[-1]))
        elif r < 0.6 or depth > 2:
            # breaks and blanks between words; inside an emphasis only the
            # opening soft break of a span is looked at here
            if depth == 0:
                out.append(rng.choice(SIMPLE))
            else:
                words.append("w%d" % len(words))
                out.append(S(words[-1]))
        elif r < 0.75:
            out.append({"t": rng.choice(MARKS), "c": []})  # an emphasis of nothing
        elif r < 0.88:
            inner = [{"t": "SoftBreak"}] + inlines(rng, words, depth + 1)
            out.append({"t": rng.choice(MARKS), "c": [{"t": "Span", "c": [["", [], []], inner]}]})
        else:
            out.append({"t": rng.choice(MARKS), "c": inlines(rng, words, depth + 1)})
    return out


def texts(node, acc):
    if isinstance(node, dict):
        if node.get("t") == "Str":
            acc.append(node["c"])
        else:
            texts(node.get("c"), acc)
    elif isinstance(node, list):
        for x in node:
            texts(x, acc)
    return acc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", type=int, default=1000)
    args = ap.parse_args()
    for wrap in ("auto", "preserve"):
        rng = random.Random(11)
        kept = marks_ok = 0
        for _ in range(args.docs):
            blocks, want = [], []
            for _ in range(rng.randint(1, 4)):
                words = []
                content = inlines(rng, words)
                if rng.random() < 0.5:
                    blocks.append({"t": "Header", "c": [rng.randint(1, 6), ["", [], []], content]})
                else:
                    blocks.append({"t": "Para", "c": content})
                if words:
                    want.append(words)
            doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})
            out = _velorin.convert("json", "jira", doc, wrap=wrap)
            back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
            got = [re.findall(r"w\d+", " ".join(texts(b, []))) for b in back]
            got = [g for g in got if g]
            kept += got == want
            marks_ok += not any(re.search(r"[*_+-]", t) for t in texts(back, []))
        print(f"wrap={wrap}: {args.docs} documents, words in their blocks {kept}, no mark read as text {marks_ok}")


if __name__ == "__main__":
    main()
