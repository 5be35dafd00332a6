#!/usr/bin/env python3
"""Every reader's real documents through the LaTeX writer and pdflatex:
refusals, and note texts lost, doubled or printed without their number.

Each document (bench/consumers.py's fixed samples, per --sources) is read
into the tree; every note's text then opens with a word of its own,
"qzn<k>q", before the tree is written as a standalone LaTeX document and
compiled twice by pdflatex. In `pdftotext` output each such word must
appear once, right after a number (the note's, at the foot or in a
float's minipage). Raw TeX of the source becomes text (with --keep-raw
it stays), so that a refusal is the writer's.

    PYTHONPATH=build/python python bench/latex_note_texts.py [--real 20]
        [--sources markdown,html,...] [--jobs 4] [--keep DIR] [--keep-raw]
"""

import argparse
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
import consumers  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mediawiki,jira,csv,docx,odt,rtf"


def mark_notes(node, count):
    """Opens every note's text with its own word; returns the count."""
    if isinstance(node, list):
        for v in node:
            count = mark_notes(v, count)
    elif isinstance(node, dict):
        if node.get("t") == "Note":
            word = [{"t": "Str", "c": f"qzn{count}q"}, {"t": "Space"}]
            count += 1
            blocks = node["c"]
            if blocks and blocks[0].get("t") in ("Para", "Plain"):
                blocks[0]["c"][:0] = word
            else:
                blocks.insert(0, {"t": "Plain", "c": word[:1]})
        for v in node.values():
            count = mark_notes(v, count)
    return count


def raw_as_text(node):
    if isinstance(node, list):
        for k, v in enumerate(node):
            if isinstance(v, dict) and v.get("t") in ("RawInline", "RawBlock") and \
                    v["c"][0].lower() in ("tex", "latex"):
                word = {"t": "Str", "c": v["c"][1]}
                node[k] = word if v["t"] == "RawInline" else {"t": "Para", "c": [word]}
            else:
                raw_as_text(v)
    elif isinstance(node, dict):
        for v in node.values():
            raw_as_text(v)


def check(work, i, path, fmt, src, keep_raw):
    try:
        tree = json.loads(_velorin.convert(fmt, "json", src))
    except Exception as e:
        return path, fmt, "read", str(e)[:100], 0, []
    notes = mark_notes(tree["blocks"], 0)
    if not keep_raw:
        raw_as_text(tree)
    tex = _velorin.convert("json", "latex", json.dumps(tree), standalone=True)
    where = consumers.own_directory(work, i, fmt, src, path if fmt not in ("docx", "odt", "rtf") else None)
    name = f"n{i}"
    (where / f"{name}.tex").write_text(tex)
    for _ in range(2):
        try:
            run = subprocess.run(["pdflatex", "-halt-on-error", "-interaction=nonstopmode", f"{name}.tex"],
                                 cwd=where, capture_output=True, text=True, errors="replace", timeout=300)
        except subprocess.TimeoutExpired:
            return path, fmt, "refused", "timeout", notes, []
        if run.returncode != 0:
            log = (where / f"{name}.log").read_text(errors="replace")
            return path, fmt, "refused", consumers.first_error(log), notes, []
    text = subprocess.run(["pdftotext", f"{name}.pdf", "-"], cwd=where, capture_output=True,
                          text=True, errors="replace").stdout
    faults = []
    for k in range(notes):
        found = len(re.findall(rf"qzn{k}q", text))
        numbered = re.search(rf"(?:^|\s)[0-9]+\s*qzn{k}q", text)
        if found != 1:
            faults.append(f"note {k}: printed {found} times")
        elif not numbered:
            faults.append(f"note {k}: no number")
    return path, fmt, "ok", "", notes, faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real", type=int, default=20)
    ap.add_argument("--sources", default=SOURCES)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--keep")
    ap.add_argument("--keep-raw", action="store_true")
    args = ap.parse_args()
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="latex-note-texts-"))
    work.mkdir(parents=True, exist_ok=True)
    items = []
    for source in args.sources.split(","):
        items += consumers.real_sources(source, args.real)
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(lambda p: check(work, p[0], *p[1], args.keep_raw), enumerate(items)))
    by = {}
    for path, fmt, state, why, notes, faults in results:
        row = by.setdefault(fmt, [0, 0, 0, 0, 0])
        row[0] += 1
        row[1] += state == "refused"
        row[2] += state == "read"
        row[3] += notes
        row[4] += len(faults)
    print("%-10s %5s %8s %6s %6s %8s" % ("reader", "docs", "refused", "unread", "notes", "faults"))
    for fmt, (n, refused, unread, notes, faults) in by.items():
        print("%-10s %5d %8d %6d %6d %8d" % (fmt, n, refused, unread, notes, faults))
    for path, fmt, state, why, notes, faults in results:
        if state != "ok" or faults:
            print(f"  {fmt} {path}: {state} {why} {'; '.join(faults[:5])}{' ...' if len(faults) > 5 else ''}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
