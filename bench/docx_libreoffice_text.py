#!/usr/bin/env python3
"""The DOCX reader against LibreOffice's own text export, by paragraphs and
words, over Word packages LibreOffice writes.

    PYTHONPATH=build/python .venv/bin/python bench/docx_libreoffice_text.py \
        [--work DIR] [--html N] [--list] [--show FILE]

The packages: an even sample of the HTML manuals under /usr/share/doc
(--html, 70 by default) and every LibreOffice template (.ott), each saved
as DOCX by LibreOffice headless, and the Word files TeX Live ships. Each
package is then saved by LibreOffice as text (`txt:Text (encoded):UTF8`),
which is the judge: one line per paragraph, table cells included, list
labels before their text, notes, headers, footers and frames left out.

Our reading is `convert("docx", "json")` walked the same way: a line per
paragraph, heading, cell paragraph, code line and line of a line block;
notes left out. For each file:

- words: LibreOffice's words (list labels and the bullet characters set
  aside) missing from ours, as a multiset; the words we have that
  LibreOffice does not show are counted too (frames, which the text export
  leaves out, land there);
- paragraphs: the lines that hold a word, LibreOffice's against ours;
- empty: LibreOffice's empty lines against our empty paragraphs (an empty
  paragraph where LibreOffice shows none is a fault).

Conversions are cached in --work (/tmp/docx_libreoffice_text by default).
"""
import argparse
import collections
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

import _tree
import _velorin

WORD = re.compile(r"\w+", re.UNICODE)
# A list label LibreOffice writes before an item's text.
LABEL = re.compile(r"^\s*(?:[•◦▪■●○\-–\u2022\uf0b7]|\(?[0-9ivxlcdmIVXLCDMa-zA-Z]{1,6}[.)])\s+")


def soffice(args, work):
    profile = "file://" + os.path.join(work, "profile")
    subprocess.run(["soffice", f"-env:UserInstallation={profile}", "--headless", *args],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600, check=False)


def gather(work, html_count):
    src, docx, txt = (os.path.join(work, d) for d in ("src", "docx", "txt"))
    for d in (src, docx, txt):
        os.makedirs(d, exist_ok=True)
    html = [p for p in glob.glob("/usr/share/doc/**/*.html", recursive=True) if os.path.isfile(p) and os.path.getsize(p) > 3000]
    html.sort(key=lambda p: hashlib.sha1(p.encode()).hexdigest())
    ott = sorted(glob.glob("/usr/lib/libreoffice/share/template/**/*.ott", recursive=True))
    words = sorted(glob.glob("/usr/share/texmf/doc/**/*.docx", recursive=True)
                   + glob.glob("/usr/share/texlive/**/*.docx", recursive=True))
    todo = collections.defaultdict(list)
    for i, p in enumerate(html[:html_count] + ott):
        stem = f"{i:03d}_{os.path.basename(os.path.dirname(p))[:20]}_{os.path.splitext(os.path.basename(p))[0][:30]}"
        ext = os.path.splitext(p)[1]
        if not os.path.exists(os.path.join(docx, stem + ".docx")):
            shutil.copy(p, os.path.join(src, stem + ext))
            todo[ext].append(os.path.join(src, stem + ext))
    for p in words:
        target = os.path.join(docx, "tex_" + os.path.basename(p))
        if not os.path.exists(target):
            shutil.copy(p, target)
    for files in todo.values():
        soffice(["--convert-to", "docx:MS Word 2007 XML", "--outdir", docx, *files], work)
    missing = [p for p in sorted(glob.glob(os.path.join(docx, "*.docx")))
               if not os.path.exists(os.path.join(txt, os.path.basename(p)[:-5] + ".txt"))]
    if missing:
        soffice(["--convert-to", "txt:Text (encoded):UTF8", "--outdir", txt, *missing], work)
    return [(p, os.path.join(txt, os.path.basename(p)[:-5] + ".txt")) for p in sorted(glob.glob(os.path.join(docx, "*.docx")))]


def plain(inlines):
    # A line break parts lines as LibreOffice writes it; notes stay out.
    return _tree.inline_text(inlines, math=True, own={"LineBreak": lambda c: "\n", "Note": lambda c: ""})


def our_lines(blocks, out):
    for b in blocks:
        t, c = b["t"], b.get("c")
        if t in ("Para", "Plain"):
            out.append(plain(c))
        elif t == "Header":
            out.append(plain(c[2]))
        elif t == "CodeBlock":
            out.extend(c[1].split("\n"))
        elif t == "LineBlock":
            out.extend(plain(line) for line in c)
        elif t == "BlockQuote":
            our_lines(c, out)
        elif t in ("BulletList", "OrderedList"):
            for item in (c if t == "BulletList" else c[1]):
                our_lines(item, out)
        elif t == "DefinitionList":
            for term, defs in c:
                out.append(plain(term))
                for d in defs:
                    our_lines(d, out)
        elif t == "Div":
            our_lines(c[1], out)
        elif t == "Figure":
            our_lines(c[2], out)
        elif t == "Table":
            for row in _tree.table_rows(c):
                for cell in row[1]:
                    our_lines(cell[4], out)
    return out


def compare(docx, txt):
    theirs = open(txt, encoding="utf-8-sig", errors="replace").read().split("\n")
    if theirs and theirs[-1] == "":
        theirs.pop()
    # An empty item shows its label alone: it is an empty paragraph.
    theirs = [LABEL.sub("", line + " ") for line in theirs]
    try:
        ours = our_lines(json.loads(_velorin.convert("docx", "json", open(docx, "rb").read()))["blocks"], [])
    except RuntimeError as e:
        return {"error": str(e)}
    ours = [line for para in ours for line in para.split("\n")] if ours else []
    their_words = collections.Counter(w for line in theirs for w in WORD.findall(line))
    our_words = collections.Counter(w for line in ours for w in WORD.findall(line))
    return {
        "lost": their_words - our_words,
        "extra": our_words - their_words,
        "words": sum(their_words.values()),
        "paras": (sum(1 for line in theirs if WORD.search(line)), sum(1 for line in ours if WORD.search(line))),
        "empty": (sum(1 for line in theirs if not line.strip()), sum(1 for line in ours if not line.strip())),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", default="/tmp/docx_libreoffice_text")
    ap.add_argument("--html", type=int, default=70)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--show")
    args = ap.parse_args()
    pairs = gather(args.work, args.html)
    totals = collections.Counter()
    for docx, txt in pairs:
        if not os.path.exists(txt):
            continue
        if args.show and args.show not in docx:
            continue
        r = compare(docx, txt)
        totals["files"] += 1
        if "error" in r:
            totals["errors"] += 1
            print(f"{os.path.basename(docx)}: {r['error']}")
            continue
        lost, extra = sum(r["lost"].values()), sum(r["extra"].values())
        totals["words"] += r["words"]
        totals["lost"] += lost
        totals["extra"] += extra
        totals["their paras"] += r["paras"][0]
        totals["our paras"] += r["paras"][1]
        totals["their empty"] += r["empty"][0]
        totals["our empty"] += r["empty"][1]
        totals["files losing words"] += lost > 0
        totals["files, paragraphs equal"] += r["paras"][0] == r["paras"][1]
        totals["files, more empty paragraphs"] += r["empty"][1] > r["empty"][0]
        if args.list or args.show:
            if lost or r["paras"][0] != r["paras"][1] or r["empty"][1] > r["empty"][0]:
                print(f"{os.path.basename(docx)}: paras {r['paras']} empty {r['empty']} lost {lost} "
                      f"{dict(r['lost'].most_common(8))} extra {extra} {dict(r['extra'].most_common(5))}")
    for k in ("files", "errors", "words", "lost", "extra", "files losing words", "their paras", "our paras",
              "files, paragraphs equal", "their empty", "our empty", "files, more empty paragraphs"):
        print(f"{k:32} {totals[k]}")


if __name__ == "__main__":
    sys.exit(main())
