#!/usr/bin/env python3
"""Real Org files read here and by Emacs's own Org (org-element).

For each file, Emacs (batch, -Q) prints the document's parts in order and the
same walk over convert("org", "json") gives ours; the parts compared are
headline levels and titles, paragraphs' words, plain lists (type, item
count, nesting depth and the first item's number), emphasis runs (bold,
italic, underline, strike-through, code and verbatim: kind and words), tables' cells, source/example/fixed-width blocks' text, links'
targets and text, and footnotes' text (in the order they are referenced).
Prints, per file, which kinds agree and the first difference of the rest,
then the share of files that agree in every kind.

    PYTHONPATH=build/python python bench/org_real.py [FILE...]
    PYTHONPATH=build/python python bench/org_real.py --random SEED

--random compares 600 random one-paragraph snippets of inline syntax
(emphasis markers, scripts, backslashes, brackets, notes) instead of files.

Without arguments: the .org and .org.gz files under /usr/share and Emacs's ORG-NEWS,
NEWS.*, TODO and PROBLEMS, and its other outline files with ten headlines or
more (CALC-NEWS, ERC-NEWS, MH-E-NEWS, DEBUG, MACHINES), read as Org.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from collections import Counter
from difflib import SequenceMatcher

import _velorin

ELISP = r"""
(progn
 (require 'org) (require 'org-element) (require 'json)
 (setq org-element-use-cache nil)
 (defun vl-flat (x)
   (cond
    ((stringp x) (substring-no-properties x))
    ((null x) "")
    ((consp x)
     (concat
     (let ((ty (org-element-type x)))
       (cond
        ((memq ty '(verbatim code inline-src-block latex-fragment statistics-cookie))
         (or (org-element-property :value x) ""))
        ((eq ty 'entity) (or (org-element-property :utf-8 x) ""))
        ((eq ty 'line-break) " ")
        ((memq ty '(footnote-reference export-snippet citation)) "")
        ((eq ty 'timestamp) (or (org-element-property :raw-value x) ""))
        ((memq ty '(subscript superscript))
         (concat " " (mapconcat #'vl-flat (org-element-contents x) "") " "))
        ((eq ty 'link)
         (if (org-element-contents x) (mapconcat #'vl-flat (org-element-contents x) "")
           (or (org-element-property :raw-link x) "")))
        ((eq ty 'target) (or (org-element-property :value x) ""))
        ((eq ty 'macro) (or (org-element-property :value x) ""))
        ((null ty) (mapconcat #'vl-flat x ""))
        (t (mapconcat #'vl-flat (org-element-contents x) ""))))
     ;; Org keeps the blanks after an object as a count, not as text.
     (if (and (org-element-type x) (not (stringp x)))
         (make-string (or (org-element-property :post-blank x) 0) ?\s) "")))
    (t "")))
 (defun vl-in-fndef (x)
   (let ((p (org-element-property :parent x)) (r nil))
     (while (and p (not r))
       (when (eq (org-element-type p) 'footnote-definition) (setq r t))
       (setq p (org-element-property :parent p)))
     r))
 (defun vl-depth (x)
   (let ((p (org-element-property :parent x)) (n 0))
     (while p
       (when (eq (org-element-type p) 'plain-list) (setq n (1+ n)))
       (setq p (org-element-property :parent p)))
     n))
 (defun vl-blocks-text (x)
   (mapconcat (lambda (p) (vl-flat (org-element-contents p)))
              (org-element-map x '(paragraph) #'identity nil nil nil) " "))
 (dolist (path command-line-args-left)
   (with-temp-buffer
     (insert-file-contents path) (org-mode)
     (let* ((tree (org-element-parse-buffer)) (out nil)
            (defs (make-hash-table :test 'equal)))
       (org-element-map tree 'footnote-definition
         (lambda (d) (puthash (org-element-property :label d) (vl-blocks-text d) defs)))
       (org-element-map tree
           '(headline paragraph plain-list table src-block example-block fixed-width link footnote-reference
             bold italic underline strike-through code verbatim)
         (lambda (x)
           (let ((ty (org-element-type x)))
             (cond
              ((eq ty 'headline)
               (push (list "h" (org-element-property :level x)
                           (vl-flat (org-element-property :title x))) out))
              ((eq ty 'paragraph)
               (unless (vl-in-fndef x) (push (list "p" (vl-flat (org-element-contents x))) out)))
              ((eq ty 'plain-list)
               (push (list "l" (symbol-name (org-element-property :type x))
                           (length (org-element-contents x))
                           (vl-depth x)
                           (or (org-element-property :counter (car (org-element-contents x))) 1))
                     out))
              ((memq ty '(bold italic underline strike-through))
               (unless (vl-in-fndef x) (push (list "e" (symbol-name ty) (vl-flat (org-element-contents x))) out)))
              ((memq ty '(code verbatim))
               (unless (vl-in-fndef x) (push (list "e" "code" (or (org-element-property :value x) "")) out)))
              ((eq ty 'table)
               (when (eq (org-element-property :type x) 'org)
                 (push (list "t" (vconcat
                                  (mapcar (lambda (r) (vconcat (mapcar (lambda (c) (vl-flat (org-element-contents c)))
                                                                       (org-element-contents r))))
                                          (seq-filter (lambda (r) (eq (org-element-property :type r) 'standard))
                                                      (org-element-contents x)))))
                       out)))
              ((memq ty '(src-block example-block fixed-width))
               (unless (vl-in-fndef x) (push (list "c" (or (org-element-property :value x) "")) out)))
              ((eq ty 'link)
               (unless (vl-in-fndef x)
                 (push (list "a" (or (org-element-property :raw-link x) "")
                             (vl-flat x)) out)))
              ((eq ty 'footnote-reference)
               (unless (vl-in-fndef x)
                 (push (list "f" (if (eq (org-element-property :type x) 'inline)
                                     (vl-flat (org-element-contents x))
                                   (gethash (org-element-property :label x) defs ""))) out)))))))
       (princ (json-encode (list path (vconcat (nreverse out))))) (terpri)))))
"""

WORD = re.compile(r"[^\W_]+")


def words(text):
    return WORD.findall(text.lower())


def flat(inlines):
    out = []
    for x in inlines:
        t, c = x.get("t"), x.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t in ("Code", "Math", "RawInline"):
            out.append(c[1])
        elif t in ("Emph", "Strong", "Strikeout", "Underline", "SmallCaps"):
            out.append(flat(c))
        elif t in ("Subscript", "Superscript"):
            out.append(" " + flat(c) + " ")
        elif t == "Span" and {"tag", "todo", "done"} & set(c[0][1]):
            continue  # Org keeps keywords and tags out of the title
        elif t in ("Link", "Span", "Image"):
            out.append(flat(c[1]))
        elif t == "Quoted":
            out.append(flat(c[1]))
        elif t == "Cite":
            out.append(flat(c[1]))
    return "".join(out)


def blocks_text(blocks):
    parts = []

    def walk(b):
        if isinstance(b, dict):
            if b.get("t") in ("Para", "Plain"):
                parts.append(flat(b["c"]))
                return
            for v in b.values():
                walk(v)
        elif isinstance(b, list):
            for v in b:
                walk(v)
    walk(blocks)
    return " ".join(parts)


EMPHASIS = {"Strong": "bold", "Emph": "italic", "Underline": "underline", "Strikeout": "strike-through"}


def ours(text):
    out = []
    kinds = {"BulletList": "unordered", "OrderedList": "ordered", "DefinitionList": "descriptive"}
    depth = [0]

    def inl(xs):
        for x in xs:
            if not isinstance(x, dict):
                continue
            t, c = x.get("t"), x.get("c")
            if t == "Note":
                out.append(["f", blocks_text(c)])
                continue
            if t == "Link":
                out.append(["a", c[2][0], flat(c[1])])
            elif t in EMPHASIS:
                out.append(["e", EMPHASIS[t], flat(c)])
                inl(c)
                continue
            elif t == "Code":
                out.append(["e", "code", c[1]])
            if isinstance(c, list):
                inl_any(c)

    def inl_any(c):
        for v in c:
            if isinstance(v, list):
                inl(v)
                inl_any(v)

    def blk(bs):
        for b in bs:
            t, c = b.get("t"), b.get("c")
            if t == "Header":
                out.append(["h", c[0], flat(c[2])])
                inl(c[2])
            elif t in ("Para", "Plain"):
                out.append(["p", flat(c)])
                inl(c)
            elif t in kinds:
                items = c[1] if t == "OrderedList" else c
                out.append(["l", kinds[t], len(items), depth[0], c[0][0] if t == "OrderedList" else 1])
                depth[0] += 1
                if t == "DefinitionList":
                    for term, defs in items:
                        inl(term)
                        for d in defs:
                            blk(d)
                else:
                    for item in items:
                        blk(item)
                depth[0] -= 1
            elif t == "Table":
                cells = []
                rows = [r for r in c[3][1]]
                for body in c[4]:
                    rows += body[2] + body[3]
                rows += c[5][1]
                for r in rows:
                    cells.append([blocks_text(cell[4]) for cell in r[1]])
                out.append(["t", cells])
                # Cells hold text, not paragraphs: only their links count.
                for r in rows:
                    for cell in r[1]:
                        for b in cell[4]:
                            if b.get("t") in ("Para", "Plain"):
                                inl(b["c"])
            elif t == "CodeBlock":
                out.append(["c", c[1]])
            elif t in ("Div", "BlockQuote"):
                blk(c[1] if t == "Div" else c)
            elif t == "LineBlock":
                for line in c:
                    inl(line)
    blk(json.loads(_velorin.convert("org", "json", text))["blocks"])
    return out


def norm(e):
    """A comparable form of one part: words where words are what counts."""
    k = e[0]
    if k == "h":
        return (k, e[1], tuple(words(e[2])))
    if k in ("p", "f"):
        return (k, tuple(words(e[1])))
    if k == "l":
        # Type, items, nesting and the number the first item carries.
        return (k, e[1], e[2], e[3], e[4])
    if k == "e":
        return (k, e[1], tuple(words(e[2])))
    if k == "t":
        return (k, tuple(tuple(tuple(words(cell)) for cell in row) for row in e[1]))
    if k == "c":
        # Indentation is the exporter's business (Org keeps it, we take the
        # common part off); the lines' text is what counts.
        return (k, tuple(line.strip() for line in e[1].strip("\n").split("\n")))
    if k == "a":
        target = e[1][5:] if e[1].startswith("file:") else e[1]
        return (k, target, tuple(words(e[2])))
    return tuple(e)


def theirs(emacs, paths):
    """One Emacs for a batch of files; each file's parts by path."""
    done = subprocess.run([emacs, "-Q", "--batch", "--eval", ELISP, *paths],
                          capture_output=True, text=True, timeout=900)
    found = {}
    for line in done.stdout.splitlines():
        if line.startswith("["):
            path, parts = json.loads(line)
            found[path] = [norm(p) for p in parts]
    return found


def show(x, y):
    """The two parts around where they first part ways."""
    if x is None or y is None or len(x) != len(y) or not isinstance(x[-1], tuple):
        return f"ours {str(x)[:160]}, Org's {str(y)[:160]}"
    u, v = x[-1], y[-1]
    i = next((i for i, (p, q) in enumerate(zip(u, v)) if p != q), min(len(u), len(v)))
    lo = max(0, i - 4)
    return f"at word {i}: ours {' '.join(map(str, u[lo:i + 8]))!r}, Org's {' '.join(map(str, v[lo:i + 8]))!r}"


NAMES = {"h": "headlines", "p": "paragraphs", "l": "lists", "t": "tables", "c": "blocks",
         "a": "links", "f": "footnotes", "e": "emphasis"}


def outline_files(known):
    """Emacs's other outline files (CALC-NEWS, ERC-NEWS, MH-E-NEWS, DEBUG,
    MACHINES...): files of its etc directories without an extension whose
    text holds at least ten headlines, the docstring file aside."""
    import glob
    found = []
    for etc in sorted(glob.glob("/usr/share/emacs/*/etc")):
        for name in sorted(os.listdir(etc)):
            path = os.path.join(etc, name)
            if "." in name or path in known or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            if "\x1f" not in text and len(re.findall(r"^\*+ \S", text, re.M)) >= 10:
                found.append(path)
    return found


# Pieces of Org's inline syntax for --random snippets.
ATOMS = ["a", "b", "x", " ", " ", "\n", "*", "/", "_", "+", "=", "~", "^", "{", "}", "(", ")", "-", "'", '"', "\\",
         "$", "[", "]", "<", ">", "@", ".", ",", "1", "fn:", "[[", "]]", "__", "\\alpha", "\\foo"]


def random_snippets(seed, count, tmp):
    """`count` one-paragraph snippets of inline syntax, written as files."""
    import random
    rnd = random.Random(seed)
    paths = []
    while len(paths) < count:
        text = "w " + "".join(rnd.choice(ATOMS) for _ in range(rnd.randint(3, 12))).replace("\n\n", "\n") + " z"
        path = os.path.join(tmp, f"snippet{len(paths)}.org")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        paths.append(path)
    return paths


def main():
    emacs = shutil.which("emacs")
    paths = sys.argv[1:]
    snippets = None
    if paths[:1] == ["--random"]:
        # Random snippets of inline syntax instead of files: --random SEED.
        snippets = tempfile.TemporaryDirectory()
        paths = random_snippets(int(paths[1]) if len(paths) > 1 else 1, 600, snippets.name)
    if not paths:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from text_writers_consumers import org_paths
        paths = org_paths()
        paths += outline_files(paths)
    if not emacs or not paths:
        print("needs emacs and Org files (apt-get install emacs-nox)")
        return
    # Emacs reads plain paths; gzip'd or odd names go through a copy.
    with tempfile.TemporaryDirectory() as tmp:
        texts = {p: (gzip.open if p.endswith(".gz") else open)(p, "rt", encoding="utf-8", errors="replace").read()
                 for p in paths}
        copies = {}
        for i, p in enumerate(paths):
            q = os.path.join(tmp, f"{i}.org")
            with open(q, "w", encoding="utf-8") as f:
                f.write(texts[p])
            copies[q] = p
        found = {}
        qs = list(copies)
        for k in range(0, len(qs), 8):
            for q, parts in theirs(emacs, qs[k:k + 8]).items():
                found[copies[q]] = parts
    agree = 0
    totals = {k: [0, 0] for k in NAMES}
    for p in paths:
        b = found.get(p)
        if b is None:
            print(f"{p}: Emacs gave nothing")
            continue
        a = [norm(x) for x in ours(texts[p])]
        # A paragraph without words (a form feed, say) is nothing to compare.
        a = [x for x in a if x != ("p", ())]
        b = [x for x in b if x != ("p", ())]
        diffs = []
        for k in NAMES:
            xa = [x for x in a if x[0] == k]
            xb = [x for x in b if x[0] == k]
            totals[k][1] += len(xb)
            if k == "a":
                # Bare "mailto:" and "file:" are text here, so links are
                # matched as a collection rather than in place.
                left = Counter(xa)
                missing = []
                for y in xb:
                    if left[y] > 0:
                        left[y] -= 1
                    else:
                        missing.append(y)
                totals[k][0] += len(xb) - len(missing)
                if missing:
                    diffs.append(f"  links: {len(missing)} of Org's {len(xb)} not found here; first: {missing[0]}")
                continue
            # Matched in order, so one extra or missing part does not count
            # every later one as a difference.
            same = sum(m.size for m in SequenceMatcher(None, xa, xb, autojunk=False).get_matching_blocks())
            totals[k][0] += same
            if xa != xb:
                first = next((i for i, (x, y) in enumerate(zip(xa, xb)) if x != y), min(len(xa), len(xb)))
                x = xa[first] if first < len(xa) else None
                y = xb[first] if first < len(xb) else None
                diffs.append(f"  {NAMES[k]}: {len(xa)} here, {len(xb)} in Org; first difference at "
                             f"{first}: {show(x, y)}")
        if diffs:
            print(f"{p}: differs")
            print("\n".join(diffs))
        else:
            agree += 1
    print()
    for k, (same, total) in totals.items():
        how = "found here" if k == "a" else "matched in order"
        print(f"{NAMES[k]}: {same} of {total} in Org {how} ({100 * same / max(1, total):.1f}%)")
    print(f"files agreeing in every kind: {agree} of {len(paths)} ({100 * agree / max(1, len(paths)):.1f}%)")


if __name__ == "__main__":
    main()
