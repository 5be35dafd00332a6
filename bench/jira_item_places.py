#!/usr/bin/env python3
"""Jira lists whose items hold nothing, blanks only, or emphasis opening
with a line break, and notes holding list items, written to Jira and read
back by our reader: how many keep each item in its place, each emphasis
as emphasis, and each note's line breaks as written.

    PYTHONPATH=build/python .venv/bin/python bench/jira_item_places.py
"""
import json
import random

import _velorin

random.seed(5)


def doc(blocks):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


S = lambda t: {"t": "Str", "c": t}
LB = {"t": "LineBreak"}
SP = {"t": "Space"}
ORDERED = [1, {"t": "Decimal"}, {"t": "Period"}]


def item(k):
    kind = random.choice(["text", "blank", "empty", "raw", "emph", "strong"])
    if kind == "blank":
        return [{"t": "Plain", "c": [SP]}], None
    if kind == "empty":
        return [], None
    if kind == "raw":
        return [{"t": "RawBlock", "c": ["html", "<br>"]}], None
    if kind == "text":
        return [{"t": "Plain", "c": [S("w%d" % k)]}], "w%d" % k
    mark = "Emph" if kind == "emph" else "Strong"
    return [{"t": "Plain", "c": [{"t": mark, "c": [LB, S("w%d" % k)]}]}], mark


def words(blocks):
    """The first word or emphasis kind of each item of the first list."""
    lst = blocks[0]
    items = lst["c"] if lst["t"] == "BulletList" else lst["c"][1]
    out = []
    for it in items:
        first = None
        for inl in (it[0]["c"] if it and it[0]["t"] in ("Para", "Plain") else []):
            if inl["t"] == "Str":
                first = inl["c"]
                break
            if inl["t"] in ("Emph", "Strong"):
                first = inl["t"]
                break
        out.append(first)
    return out


places = emphasis = total_emphasis = 0
for k in range(400):
    made = [item(i) for i in range(random.randint(2, 6))]
    kind = "OrderedList" if k % 2 else "BulletList"
    lst = {"t": kind, "c": [ORDERED, [m[0] for m in made]] if kind == "OrderedList" else [m[0] for m in made]}
    out = _velorin.convert("json", "jira", doc([lst]))
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
    got = words(back) if back and back[0]["t"] == kind else []
    places += got == [m[1] for m in made]
    total_emphasis += sum(m[1] in ("Emph", "Strong") for m in made)
    emphasis += sum(1 for m, g in zip(made, got) if m[1] in ("Emph", "Strong") and g == m[1])
print("jira lists with every item in its place:", places, "/", 400)
print("jira emphasis opening with a break, read back as emphasis:", emphasis, "/", total_emphasis)

note = lambda *bs: {"t": "Note", "c": list(bs)}
kept = 0
for k in range(100):
    listed = note({"t": "BulletList", "c": [[{"t": "Plain", "c": [S("a%d" % k)]}]]})
    broken = note({"t": "Para", "c": [S("x%d" % k), LB, S("y")]})
    out = _velorin.convert("json", "jira", doc([{"t": "Para", "c": [S("t"), listed, S("u"), broken]}]))
    kept += ("\\[2] x%d\ny" % k) in out
print("jira notes after a note's list item, their break as written:", kept, "/", 100)
