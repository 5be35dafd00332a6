#!/usr/bin/env python3
"""Plain text shaped like Org markup inside emphasis, a link's description,
a subscript, a headline, a definition's term and a verse line, through Org
output, read by Emacs.

    PYTHONPATH=build/python python bench/org_nested_text_marks.py [--count 300] [--seed 1]

Random texts of words holding the marks of emphasis and verbatim text
(`*`, `/`, `_`, `=`, `~`, `+`) next to letters, spaces and punctuation
become Str and Space inlines in each of these places, are written as Org
and read by Emacs's Org in one batch process, which prints the parse tree's
text of each place with the objects it finds (and again with sub- and
superscripts as the text they are written with). A place is read right when
it holds exactly the object the writer made around the text (bold, italic,
a link, a subscript, or none) and inside it only the text itself (white
space squashed, the invisible text guard and entities read as their
characters). A subscript whose braces Org cannot hold inside it (one no
other closes, or nested past three) is written as scripts with those braces
between them: the second subscript figure counts it right when Emacs reads
the text so, in scripts but for those braces. Prints the count read otherwise by place, and a few of those not
misread by scripts alone;
the second count leaves out the texts whose only misreading is a sub- or
superscript (such as `a_b`).
"""
import json
import os
import random
import sys

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from org_text_marks import emacs_read, options, random_text  # noqa: E402

ELISP = r"""
(progn
  (require 'org)
  (require 'org-element)
  (defvar jw-raw-scripts nil)
  (defun jw (x)
    (cond ((stringp x) (substring-no-properties x))
          ((eq (org-element-type x) 'entity)
           (concat (org-element-property :utf-8 x)
                   (make-string (or (org-element-property :post-blank x) 0) ?\s)))
          ((and jw-raw-scripts (memq (org-element-type x) '(subscript superscript)))
           (buffer-substring-no-properties (org-element-property :begin x) (org-element-property :end x)))
          (t (let ((inner (if (memq (org-element-type x) '(code verbatim))
                              (org-element-property :value x)
                            (mapconcat #'jw (org-element-contents x) ""))))
               (concat (if (memq (org-element-type x) '(paragraph verse-block))
                           inner
                         (format "<%s:%s>" (org-element-type x) inner))
                       (make-string (or (org-element-property :post-blank x) 0) ?\s))))))
  (defun jw-parts (tree)
    (let ((parts nil))
      (org-element-map tree '(headline paragraph item verse-block)
        (lambda (e)
          (pcase (org-element-type e)
            ('headline (push (mapconcat #'jw (org-element-property :title e) "") parts))
            ('item (when (org-element-property :tag e)
                     (push (mapconcat #'jw (org-element-property :tag e) "") parts)))
            ('paragraph (unless (eq (org-element-type (org-element-property :parent e)) 'item)
                          (push (jw e) parts)))
            (_ (push (jw e) parts)))))
      (mapconcat #'identity (nreverse parts) "\x1f")))
  (dolist (f command-line-args-left)
    (with-temp-buffer
      (insert-file-contents f)
      (org-mode)
      (let ((tree (org-element-parse-buffer)))
        (princ (format "%s\x1d" (jw-parts tree)))
        (setq jw-raw-scripts t)
        (princ (format "%s\x1e" (jw-parts tree)))
        (setq jw-raw-scripts nil))))
  (setq command-line-args-left nil))
"""

S = lambda t: {"t": "Str", "c": t}


def words(text):
    out = []
    for i, w in enumerate(text.split(" ")):
        if i:
            out.append({"t": "Space"})
        out.append(S(w))
    return out


# Each place: the blocks holding the text, and how Emacs should show it.
PLACES = {
    "bold": (lambda w: [{"t": "Para", "c": [S("x"), {"t": "Space"}, {"t": "Strong", "c": w}]}],
             lambda t: "x <bold:%s>" % t),
    "italic": (lambda w: [{"t": "Para", "c": [{"t": "Emph", "c": w}, {"t": "Space"}, S("y")]}],
               lambda t: "<italic:%s> y" % t),
    "link": (lambda w: [{"t": "Para", "c": [{"t": "Link", "c": [["", [], []], w, ["http://x.org", ""]]}]}],
             lambda t: "<link:%s>" % t),
    "subscript": (lambda w: [{"t": "Para", "c": [S("a"), {"t": "Subscript", "c": w}]}],
                  lambda t: "a<subscript:%s>" % t),
    "headline": (lambda w: [{"t": "Header", "c": [1, ["", [], []], w]}], lambda t: t),
    "term": (lambda w: [{"t": "DefinitionList", "c": [[w, [[{"t": "Plain", "c": [S("d")]}]]]]}],
             lambda t: t),
    "verse": (lambda w: [{"t": "LineBlock", "c": [w]}], lambda t: t),
}


def squash(t):
    return " ".join(t.replace("\u200c", "").split())


def main():
    args = options(300)
    rng = random.Random(args.seed)
    texts = [random_text(rng) for _ in range(args.count)]
    jobs = []
    for t in texts:
        for name, (make, _) in PLACES.items():
            doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": make(words(t))})
            jobs.append((name, t, _velorin.convert("json", "org", doc)))
    res = emacs_read(ELISP, [o for _, _, o in jobs])
    parts = res.split("\x1e")[:len(jobs)]
    bad = {name: 0 for name in PLACES}
    marks = {name: 0 for name in PLACES}
    split = 0  # subscripts read as scripts of the text, braces Org cannot hold aside
    shown = 0
    for (name, t, o), part in zip(jobs, parts):
        want = squash(PLACES[name][1](squash(t)))
        tagged, _, raw = part.partition("\x1d")
        got = squash(tagged.split("\x1f")[0])
        if got != want:
            bad[name] += 1
            flat = got.replace("<subscript:", "").replace(">", "")
            if name == "subscript" and "<subscript:" in got and "<" not in flat and flat == squash("a" + squash(t)):
                split += 1
        # shown: the misreadings other than sub- and superscripts
        if name != "subscript" and squash(raw.split("\x1f")[0]) != want:
            marks[name] += 1
            if shown < args.show:
                shown += 1
                print(f"  {name}: {t!r} -> {o.strip()!r} -> {got!r}")
    for name in PLACES:
        print(f"{name}: {bad[name]} of {len(texts)} read otherwise by Emacs"
              + (f", {marks[name]} with sub- and superscripts taken as written" if name != "subscript" else
                 f", {bad[name] - split} but as scripts of the text with the braces Org cannot hold between them"))


if __name__ == "__main__":
    main()
