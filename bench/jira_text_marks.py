#!/usr/bin/env python3
"""Plain text holding Jira's emphasis and list marks, written to Jira and
read back by our reader.

    PYTHONPATH=build/python python bench/jira_text_marks.py [--count 3000] [--seed 1]

Random texts of words made of letters, digits, the marks of emphasis
(`*`, `_`, `+`, `^`, `~`, `-`), list markers and the punctuation around
them (quotation marks, `#`, full stops, a non-breaking space, brackets)
become Str and Space inlines, some opening with a Space, and stand as a
paragraph, as the text of a bullet item and as a table cell's text. Each
is written to Jira and read back: it counts the texts that do not come back
as one block of the same kind holding only text equal to the input (blanks
squashed), by place, and prints a few of them.
"""
import argparse
import json
import random

import _velorin

PIECES = (list("abcxyz019") * 3 + list("*_+^~-") * 3 + list("#*-") * 2 +
          list("\"'.,/)#") + ["\u00a0", "\u00e9", "(", "!", "?"])
A = ["", [], []]


def random_words(rng):
    return ["".join(rng.choice(PIECES) for _ in range(rng.randint(1, 4)))
            for _ in range(rng.randint(1, 8))]


def inlines(words, lead):
    out = [{"t": "Space"}] if lead else []
    for i, w in enumerate(words):
        if i:
            out.append({"t": "Space"})
        out.append({"t": "Str", "c": w})
    return out


def place(kind, inl):
    plain = {"t": "Plain", "c": inl}
    if kind == "para":
        return {"t": "Para", "c": inl}
    if kind == "item":
        return {"t": "BulletList", "c": [[plain]]}
    cell = lambda b: [A, {"t": "AlignDefault"}, 1, 1, b]
    column = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
    row = [A, [cell([plain]), cell([{"t": "Plain", "c": [{"t": "Str", "c": "z"}]}])]]
    return {"t": "Table", "c": [A, [None, []], [column, column], [A, []], [[A, 0, [], [row]]], [A, []]]}


def text_of(inl):
    """The inlines' text, or None when any is more than text."""
    out = []
    for x in inl:
        if x["t"] == "Str":
            out.append(x["c"])
        elif x["t"] in ("Space", "SoftBreak"):
            out.append(" ")
        else:
            return None
    return "".join(out)


def content(kind, blocks):
    """The inlines of the one block where the text should be, or None."""
    if len(blocks) != 1:
        return None
    b = blocks[0]
    if kind == "para":
        return b["c"] if b["t"] == "Para" else None
    if kind == "item":
        if b["t"] != "BulletList" or len(b["c"]) != 1 or len(b["c"][0]) != 1:
            return None
        inner = b["c"][0][0]
    else:
        if b["t"] != "Table":
            return None
        bodies = b["c"][4]
        rows = [r for body in bodies for r in body[3]]
        if len(rows) != 1 or len(rows[0][1]) != 2 or len(rows[0][1][0][4]) != 1:
            return None
        inner = rows[0][1][0][4][0]
    return inner["c"] if inner["t"] in ("Para", "Plain") else None


def squash(t):
    return " ".join(t.split())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    kinds = ["para", "item", "cell"]
    bad = {k: 0 for k in kinds}
    shown = 0
    for _ in range(args.count):
        words = random_words(rng)
        lead = rng.random() < 0.5
        for kind in kinds:
            inl = inlines(words, lead and kind != "para")
            doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [place(kind, inl)]})
            jira = _velorin.convert("json", "jira", doc)
            back = json.loads(_velorin.convert("jira", "json", jira))["blocks"]
            got = content(kind, back)
            got = text_of(got) if got is not None else None
            if got is None or squash(got) != squash(" ".join(words)):
                bad[kind] += 1
                if shown < 8:
                    shown += 1
                    print(f"{kind}: {' '.join(words)!r} -> {jira!r}")
    for kind in kinds:
        print(f"{kind}: {bad[kind]} of {args.count} misread")


if __name__ == "__main__":
    main()
