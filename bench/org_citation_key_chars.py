#!/usr/bin/env python3
"""Characters beyond ASCII next to a citation key, through Org, read by Emacs.

    PYTHONPATH=build/python python bench/org_citation_key_chars.py [--count 3000] [--seed 1] [--span A1-30FF]

A random sample of assigned characters beyond ASCII (no white space,
controls or private use) is put after an "@" in a citation's prefix
(`x@C`) and at the start of its suffix, for the key `k`; the Org output is
read by Emacs's Org in one batch process. Prints how many references Emacs
reads with a key other than `k` (the writer let the text run into a key).
Then each character is written right after a key in Org (`[cite:@kC]`)
and read by Emacs and by our reader: prints how many keys differ.
`--span LO-HI` (hexadecimal, repeatable) takes every such character of
the spans instead of a sample.
"""
import argparse
import json
import os
import random
import subprocess
import sys
import tempfile
import unicodedata

import _velorin

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from tree import cite, doc, para, s  # noqa: E402


def emacs_keys(text):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "a.org")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        el = ("(progn (require 'org-element) (with-temp-buffer (insert-file-contents \"%s\") (org-mode)"
              " (org-element-map (org-element-parse-buffer) 'citation-reference"
              " (lambda (r) (princ (format \"%%s\\n\" (org-element-property :key r)))))))" % path)
        r = subprocess.run(["emacs", "--batch", "-Q", "--eval", el], capture_output=True, text=True)
    return [l for l in (r.stdout + r.stderr).split("\n") if l and not l.startswith("Loading")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--span", action="append", default=[])
    args = ap.parse_args()
    random.seed(args.seed)
    spans = [tuple(int(x, 16) for x in sp.split("-")) for sp in args.span] or [(0xA1, 0x1FAFE)]
    chars = [chr(c) for lo, hi in spans for c in range(lo, hi + 1)
             if unicodedata.category(chr(c)) not in ("Cn", "Cs", "Co", "Cc") and not chr(c).isspace()]
    sample = chars if args.span else random.sample(chars, args.count)
    blocks = []
    for ch in sample:
        blocks += [para(cite("k", prefix=[s("x@" + ch)])), para(cite("k", suffix=[s(ch)]))]
    keys = emacs_keys(_velorin.convert("json", "org", doc(*blocks), extensions=["+citations"]))
    print(f"writer: {sum(k != 'k' for k in keys)} of {len(keys)} references read with a key other than k")
    theirs = emacs_keys("\n\n".join(f"[cite:@k{ch}]" for ch in sample) + "\n")
    ours = [c["citationId"] for b in json.loads(_velorin.convert("org", "json", "\n\n".join(
        f"[cite:@k{ch}]" for ch in sample) + "\n"))["blocks"] for i in b["c"] if i["t"] == "Cite"
        for c in i["c"][0]]
    differ = [ch for ch, a, b in zip(sample, theirs, ours) if a != b]
    print(f"reader: {len(differ)} of {len(sample)} keys differ from Emacs's"
          f" ({sum(len(t) > 1 for t in theirs)} of Emacs's keys take the character)")


if __name__ == "__main__":
    main()
