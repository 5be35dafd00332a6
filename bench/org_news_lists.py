#!/usr/bin/env python3
"""The lists of Org's own ORG-NEWS read here and by Emacs's Org.

Emacs (batch, org-element) prints every plain list in document order with
its type (ordered, unordered, descriptive) and item count; the same walk over
this reader's JSON gives ours. Prints the share of lists that agree and the
first lists that do not.

    PYTHONPATH=build/python python bench/org_news_lists.py [ORG-FILE]
"""

import glob
import json
import shutil
import subprocess
import sys

import _velorin

ELISP = """(progn (require 'org) (require 'org-element)
  (with-temp-buffer (insert-file-contents (car command-line-args-left)) (org-mode)
    (org-element-map (org-element-parse-buffer) 'plain-list
      (lambda (l) (princ (format "%s %d\\n" (org-element-property :type l) (length (org-element-contents l))))))))"""


def theirs(emacs, path):
    done = subprocess.run([emacs, "-Q", "--batch", "--eval", ELISP, path], capture_output=True, text=True, timeout=600)
    return [tuple(line.split()) for line in done.stdout.splitlines() if line.strip()]


def ours(text):
    found = []
    kinds = {"BulletList": "unordered", "OrderedList": "ordered", "DefinitionList": "descriptive"}

    def walk(x):
        if isinstance(x, dict):
            t = x.get("t")
            if t in kinds:
                items = x["c"][1] if t == "OrderedList" else x["c"]
                found.append((kinds[t], str(len(items))))
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(json.loads(_velorin.convert("org", "json", text))["blocks"])
    return found


def main():
    emacs = shutil.which("emacs")
    paths = sys.argv[1:] or sorted(glob.glob("/usr/share/emacs/*/etc/ORG-NEWS"))
    if not emacs or not paths:
        print("needs emacs and ORG-NEWS (apt-get install emacs-nox)")
        return
    for path in paths:
        a = ours(open(path, encoding="utf-8").read())
        b = theirs(emacs, path)
        same = sum(1 for x, y in zip(a, b) if x == y)
        print(f"{path}: {len(b)} lists in Org, {len(a)} here; {same} agree in order "
              f"({100 * same / max(1, len(b)):.1f}%)")
        for k, (x, y) in enumerate(zip(a, b)):
            if x != y:
                print(f"  first difference at list {k}: ours {x}, Org's {y}")
                break


if __name__ == "__main__":
    main()
