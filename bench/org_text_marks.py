#!/usr/bin/env python3
"""Plain text shaped like Org markup, through Org output, read by Emacs.

    PYTHONPATH=build/python python bench/org_text_marks.py [--count 400] [--seed 1]

Random one-paragraph texts of words holding the marks of emphasis and
verbatim text (`*`, `/`, `_`, `=`, `~`, `+`) next to letters, spaces and
punctuation become Str and Space inlines, are written as Org, and are read
by Emacs's Org in one batch process: it counts the markup objects it finds
in each paragraph (there should be none) and exports the paragraph as UTF-8
text, which is compared with the input (white space squashed, the invisible
text guard removed). Prints the texts that Emacs reads otherwise, and how
many bytes of the output differ from the text itself.
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from markdown_random_text import document  # noqa: E402

PIECES = list("abcxyz01") * 4 + list("*/_=~+") * 3 + list("().,:;!?-'\"{}[]")

ELISP = r"""
(progn
  (require 'org)
  (require 'ox-ascii)
  (setq org-ascii-charset 'utf-8 org-export-with-sub-superscripts nil)
  (dolist (f command-line-args-left)
    (with-temp-buffer
      (insert-file-contents f)
      (org-mode)
      (let* ((tree (org-element-parse-buffer))
             (n (length (org-element-map tree '(bold italic underline strike-through code verbatim) #'identity)))
             (text (org-export-string-as (buffer-string) 'ascii t '(:with-toc nil :with-author nil :with-title nil))))
        (princ (format "%d\t%s\x1e" n (replace-regexp-in-string "\n" " " text))))))
  (setq command-line-args-left nil))
"""


def random_text(rng):
    return " ".join("".join(rng.choice(PIECES) for _ in range(rng.randint(1, 5)))
                    for _ in range(rng.randint(1, 10)))


def options(count):
    """The --count, --seed and --show options of these checks."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=count)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--show", type=int, default=5)
    return ap.parse_args()


def emacs_read(elisp, outs):
    """What `elisp` prints reading each Org text of `outs`, each from a file
    of its own, in one Emacs batch process."""
    emacs = shutil.which("emacs")
    if not emacs:
        sys.exit("needs emacs")
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for i, o in enumerate(outs):
            p = os.path.join(d, f"{i}.org")
            with open(p, "w", encoding="utf-8") as f:
                f.write(o)
            paths.append(p)
        return subprocess.run([emacs, "-Q", "--batch", "--eval", elisp, *paths],
                              capture_output=True, text=True, check=True).stdout


def main():
    args = options(400)
    rng = random.Random(args.seed)
    texts = [random_text(rng) for _ in range(args.count)]
    outs = [_velorin.convert("json", "org", document(t)) for t in texts]
    res = emacs_read(ELISP, outs)
    parts = res.split("\x1e")[:len(texts)]
    bad = marked = changed = 0
    shown = 0
    for t, o, part in zip(texts, outs, parts):
        n, _, text = part.partition("\t")
        got = " ".join(text.replace("\u200c", "").split())
        want = " ".join(t.split())
        ok = n == "0" and got == want
        changed += o.strip() != t
        marked += n != "0"
        if not ok:
            bad += 1
            if shown < args.show:
                shown += 1
                print(f"  {t!r} -> {o.strip()!r} -> {n} objects, {got!r}")
    print(f"{bad} of {len(texts)} texts read otherwise by Emacs ({marked} with markup); "
          f"{changed} written otherwise than the text")


if __name__ == "__main__":
    main()
