#!/usr/bin/env python3
"""Plain text shaped like Org markup in a citation's prefix and suffix,
through Org output, read by Emacs.

    PYTHONPATH=build/python python bench/org_citation_parts.py [--count 400] [--seed 1]

Random texts of words holding the marks of emphasis and verbatim text, `@`,
brackets and punctuation become the prefix and the suffix (after a comma)
of a citation of the key `doe`, are written as Org and read by Emacs's Org
in one batch process, which prints each reference's key and the text of its
prefix and suffix (entities as their characters, any other object as a tag).
A text is read right when there is one reference, its key is `doe`, and its
prefix and suffix are the texts themselves (white space squashed, the
invisible text guard removed). Prints the count read otherwise, and again
for the texts holding no `;`, `[` or `]` (which Org has no escape for).
"""
import json
import random

import _velorin

from org_nested_text_marks import squash, words
from org_text_marks import emacs_read, options, random_text

ELISP = r"""
(progn
  (require 'org)
  (require 'org-element)
  (defun jw (x)
    (cond ((stringp x) (substring-no-properties x))
          ((eq (org-element-type x) 'entity)
           (concat (org-element-property :utf-8 x)
                   (make-string (or (org-element-property :post-blank x) 0) ?\s)))
          (t (format "<%s>" (org-element-type x)))))
  (dolist (f command-line-args-left)
    (with-temp-buffer
      (insert-file-contents f)
      (org-mode)
      (org-element-map (org-element-parse-buffer) 'citation-reference
        (lambda (r)
          (princ (format "%s\x1f%s\x1f%s\x1d" (org-element-property :key r)
                         (mapconcat #'jw (org-element-property :prefix r) "")
                         (mapconcat #'jw (org-element-property :suffix r) "")))))
      (princ "\x1e")))
  (setq command-line-args-left nil))
"""


def main():
    args = options(400)
    rng = random.Random(args.seed)
    pairs = [(random_text(rng), random_text(rng)) for _ in range(args.count)]
    outs = []
    for pre, suf in pairs:
        c = {"citationId": "doe", "citationPrefix": words(pre), "citationSuffix": [{"t": "Str", "c": ","}, {"t": "Space"}] + words(suf),
             "citationMode": {"t": "NormalCitation"}, "citationNoteNum": 0, "citationHash": 0}
        doc = {"verodu-api-version": [1, 23, 1, 2], "meta": {},
               "blocks": [{"t": "Para", "c": [{"t": "Cite", "c": [[c], []]}]}]}
        outs.append(_velorin.convert("json", "org", json.dumps(doc), extensions=["+citations"]))
    parts = emacs_read(ELISP, outs).split("\x1e")[:len(outs)]
    bad = bad_plain = plain = shown = 0
    for (pre, suf), o, part in zip(pairs, outs, parts):
        refs = [r.split("\x1f") for r in part.split("\x1d")[:-1]]
        ok = len(refs) == 1 and refs[0][0] == "doe" and squash(refs[0][1]) == squash(pre) and \
            squash(refs[0][2]) == squash(suf)
        clean = not any(ch in pre + suf for ch in ";[]")
        plain += clean
        if not ok:
            bad += 1
            bad_plain += clean
            if clean and shown < args.show:
                shown += 1
                print(f"  {pre!r} / {suf!r} -> {o.strip()!r} -> {refs!r}")
    print(f"{bad} of {len(pairs)} citations read otherwise by Emacs; "
          f"{bad_plain} of the {plain} without ';', '[' or ']'")


if __name__ == "__main__":
    main()
