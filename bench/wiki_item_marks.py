#!/usr/bin/env python3
"""Jira emphasis opening with line feeds, DokuWiki items with code lines on
a later line or with blocks that write nothing, and Org items with counter
cookies: written (or read) by this build and judged by our readers, by
DokuWiki's own parser and by Emacs.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_item_marks.py
"""
import json
import os
import random
import shutil
import subprocess
import tempfile

import _velorin

PARSER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dokuwiki_instructions.php")
MARKS = ["Strong", "Emph", "Strikeout", "Underline", "Superscript", "Subscript"]
S = lambda t: {"t": "Str", "c": t}
SP, LB = {"t": "Space"}, {"t": "LineBreak"}


def doc(blocks):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


def walk(xs, kinds):
    for x in xs:
        if isinstance(x, dict):
            if x.get("t") in MARKS:
                kinds.append(x["t"])
            walk([x.get("c")], kinds)
        elif isinstance(x, list):
            walk(x, kinds)
    return kinds


def jira(rng, n=1000):
    """Paragraphs and items whose emphases open with line feeds: how many
    read back with every emphasis and no mark left as text."""
    ok = 0
    for _ in range(n):
        inner = [S(rng.choice(["x", "y z", "#", "w"]))]
        for _ in range(rng.randint(1, 3)):
            inner = [LB] * rng.randint(1, 2) + inner if rng.random() < 0.7 else inner
            inner = [{"t": rng.choice(MARKS), "c": inner}]
        lead = rng.choice([[], [S("a"), SP], [S("#")], [S("a")]])
        inl = lead + inner + rng.choice([[], [SP, S("b")], [S("c")]])
        blocks = [{"t": "Para", "c": inl}] if rng.random() < 0.5 else [{"t": "BulletList", "c": [[{"t": "Plain", "c": inl}]]}]
        out = _velorin.convert("json", "jira", doc(blocks))
        back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
        shown = json.dumps(back)
        ok += sorted(walk(back, [])) == sorted(walk(blocks, [])) and not any(
            f'"{m}"' in shown for m in ("*", "_", "-", "+", "^", "~"))
    print(f"jira: emphases opening with line feeds read back whole: {ok} / {n}")


def dokuwiki(rng, n=200):
    if not shutil.which("php") or not os.path.isdir("/usr/share/dokuwiki"):
        print("dokuwiki: needs php and DokuWiki's parser")
        return
    code = lambda t: {"t": "Code", "c": [["", [], []], t]}
    ordered = lambda *items: {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], list(items)]}
    same_code = same_list = 0
    for _ in range(n):
        text = rng.choice(["x\ny", "a\n\n  * b", "p%%\nq", "\n"])
        item = [{"t": "Para", "c": [S("a")]}, {"t": "Para", "c": [S("b"), SP, code(text)]}]
        page = _velorin.convert("json", "dokuwiki", doc([{"t": "BulletList", "c": [item, [{"t": "Plain", "c": [S("z")]}]]}]))
        ins = json.loads(subprocess.run(["php", PARSER], input=page.encode(), capture_output=True).stdout)
        names = [i[0] for i in ins]
        same_code += names.count("listitem_open") == 2 and [i[1][0] for i in ins if i[0] == "unformatted"] == [text]
        empty = rng.choice([[ordered()], [{"t": "Plain", "c": [S("x")]}, ordered()], [{"t": "DefinitionList", "c": []}],
                            [{"t": "BlockQuote", "c": [ordered()]}]])
        w = [{"t": "Plain", "c": [S("w")]}]
        page = _velorin.convert("json", "dokuwiki", doc([ordered(w, empty, w)]))
        names = [i[0] for i in json.loads(subprocess.run(["php", PARSER], input=page.encode(), capture_output=True).stdout)]
        same_list += names.count("listo_open") == 1 and names.count("listitem_open") == 3
    print(f"dokuwiki: code lines on an item's later line kept in the item and the code: {same_code} / {n}")
    print(f"dokuwiki: lists with an item writing nothing kept as one list of every item: {same_list} / {n}")


ELISP = """(progn (require 'org) (find-file (car command-line-args-left))
 (princ (format "%S" (org-element-map (org-element-parse-buffer) 'plain-list
  (lambda (l) (org-element-property :counter (car (org-element-contents l))))))))"""


def org(rng, n=60):
    if not shutil.which("emacs"):
        print("org: needs Emacs")
        return
    ok = 0
    with tempfile.TemporaryDirectory() as d:
        for k in range(n):
            cookie = rng.choice(["[@%d] " % rng.randint(0, 40), "[@start:%d]" % rng.randint(1, 9), "[@%s] " % rng.choice("bcq")])
            box = rng.choice(["", "[X] ", "[ ] "])
            src = f"1. {cookie}{box}one\n2. two\n"
            path = os.path.join(d, f"c{k}.org")
            open(path, "w").write(src)
            e = subprocess.run(["emacs", "--batch", "-Q", "--eval", ELISP, path], capture_output=True, text=True).stdout
            (want,) = json.loads(e.replace("(", "[").replace(")", "]").replace(" ", ",") or "[]")
            (b,) = json.loads(_velorin.convert("org", "json", src))["blocks"]
            first = b["c"][1][0][0]["c"]
            ok += b["c"][0][0] == want and "[@" not in json.dumps(first)
    print(f"org: lists opening with a counter cookie, number as Emacs reads it and no cookie text: {ok} / {n}")


if __name__ == "__main__":
    rng = random.Random(3)
    jira(rng)
    dokuwiki(rng)
    org(rng)
