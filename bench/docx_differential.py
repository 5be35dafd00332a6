"""DOCX parts of two builds compared on random documents.

Every block and inline kind (`randdoc.py`: tables with spans, notes in
notes, figures, deep and wide structures), with comment ranges, tracked
changes, raw Office markup and styled divs added, each converted to DOCX
with and without native numbering, empty paragraphs and highlighting, by
both builds in child processes of their own. Prints the number of
conversions and every one whose parts differ; exit status 1 when one does.

Usage: python bench/docx_differential.py BEFORE_DIR AFTER_DIR [--seeds 300]
"""
import json
import os
import subprocess
import sys

from _common import two_builds

HERE = os.path.dirname(os.path.abspath(__file__))

CHILD = r"""
import hashlib, io, json, random, sys, zipfile
import randdoc
from _velorin import convert

job = json.load(sys.stdin)
A0 = ["", [], []]

def span(classes, kvs, content):
    return {"t": "Span", "c": [["", classes, kvs], content]}

def extras(tree, rng):
    # What randdoc does not make: comments (with a note in their text),
    # tracked changes, raw Office markup, styled and bibliography divs.
    note = {"t": "Note", "c": [{"t": "Para", "c": [{"t": "Str", "c": "n"}]}]}
    words = [{"t": "Str", "c": "w"}, {"t": "Space"}, {"t": "Str", "c": "&<x>"}]
    blocks = tree["blocks"]
    for _ in range(rng.randrange(4)):
        cid = str(rng.randrange(5))
        para = [span(["comment-start"], [["id", cid], ["author", "A"], ["date", "2020-01-01"]], words + [note]),
                {"t": "Str", "c": "in"},
                span(["comment-end"], [["id", cid]], []),
                span(["insertion"], [["author", "B"]], words),
                span(["deletion"], [], words)]
        blocks.insert(rng.randrange(len(blocks) + 1), {"t": "Para", "c": para})
    if rng.random() < 0.5:
        blocks.insert(rng.randrange(len(blocks) + 1),
                      {"t": "RawBlock", "c": ["openxml", "<w:p><w:r><w:t>raw</w:t></w:r></w:p>"]})
    if rng.random() < 0.5:
        blocks.append({"t": "Div", "c": [["", [], [["custom-style", "My Style"]]], blocks[:3]]})
    if rng.random() < 0.3:
        blocks.append({"t": "Div", "c": [["refs", [], []], blocks[-2:]]})
    if rng.random() < 0.3:
        blocks.append({"t": "CodeBlock", "c": [["", ["rust"], []], "fn f(x: u8) -> bool {\n    x < 1\n}\n"]})
    return tree

def parts(archive):
    h = hashlib.sha256()
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for i in z.infolist():
            h.update(i.filename.encode() + b"\0" + z.read(i) + b"\0")
    return h.hexdigest()

out = {}
for seed in job["seeds"]:
    rng = random.Random(seed)
    text = json.dumps(extras(randdoc.tree(seed), rng), ensure_ascii=False)
    for to, kw in [("docx", {}), ("docx+native_numbering+empty_paragraphs", {}),
                   ("docx", {"highlight_style": "pygments"})]:
        key = f"{seed}\t{to}\t{sorted(kw)}"
        try:
            out[key] = parts(convert("json", to, text, **kw))
        except Exception as e:
            out[key] = "error " + type(e).__name__ + ": " + str(e)[:80]
json.dump(out, sys.stdout)
"""


def run(build, seeds):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([build, HERE]))
    p = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps({"seeds": seeds}), capture_output=True,
                       text=True, env=env, check=True)
    return json.loads(p.stdout)


def main():
    ap = two_builds()
    ap.add_argument("--seeds", type=int, default=300)
    args = ap.parse_args()
    seeds = list(range(args.seeds))
    before, after = run(args.before, seeds), run(args.after, seeds)
    differ = [k for k in before if before[k] != after.get(k)]
    errors = sum(v.startswith("error") for v in after.values())
    for k in differ:
        print("differs:", k, before[k][:60], "->", after.get(k, "")[:60])
    print(f"{len(before)} conversions, {len(differ)} differ, {errors} errors in AFTER")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
