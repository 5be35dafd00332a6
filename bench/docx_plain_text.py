#!/usr/bin/env python3
"""The DOCX writer's text as LibreOffice shows it, against the plain
writer's text of the same tree, over every reader's real documents.

    PYTHONPATH=build/python python bench/docx_plain_text.py [--source markdown,html,...]
        [--real N] [--random N] [--work DIR] [--jobs N] [--show N]

The documents are those of office_sources.py and, with --random N, the
random documents of randdoc.py. Each tree loses what the two writers lay
out differently (metadata, formulas, raw content, pictures and notes: the
text export leaves notes out) and is written as plain text and as DOCX.
LibreOffice headless saves the DOCX files as text, in the batches of
office_words.py (profiles /tmp/lo-docxw-K), cached in --work by the
written bytes. The
words of the two texts (letters and digits, case folded, NFKC) are aligned
in order; what does not align is

  lost     a word of the plain text that LibreOffice does not show
  extra    a word LibreOffice shows that the plain text has not there
           (list labels -- numbers, letters, roman numerals -- apart)
  moved    a word lost at one place and shown at another

Files LibreOffice does not load are counted as refused. Prints a row per
source and the --top files with the most differences, the first --show
differences of each.
"""
import argparse
import collections
import hashlib
import json
import os
import pathlib
import sys

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_sources  # noqa: E402
import randdoc  # noqa: E402
from office_words import SOURCES, saved, show_rows, strip, tally, words  # noqa: E402


def without_notes(v):
    if isinstance(v, list):
        return [without_notes(x) for x in v if not (isinstance(x, dict) and x.get("t") == "Note")]
    if isinstance(v, dict):
        return {k: without_notes(x) for k, x in v.items()}
    return v


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=SOURCES)
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--work", default="/tmp/docx_plain_text")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--show", type=int, default=0)
    p.add_argument("--top", type=int, default=10)
    args = p.parse_args()
    work = pathlib.Path(args.work)
    written = work / "written"
    written.mkdir(parents=True, exist_ok=True)
    docs = []
    for seed in range(args.random):
        d = randdoc.document(seed)
        docs.append(("random", f"random-{seed}", "json", d if isinstance(d, str) else json.dumps(d)))
    for source in args.source.split(","):
        docs += [(source, path, fmt, src) for path, fmt, src in office_sources.real_sources(source, args.real)]
    items = []
    refused_write = 0
    for source, path, fmt, src in docs:
        try:
            tree = json.dumps(without_notes(strip(json.loads(_velorin.convert(fmt, "json", src)))))
        except Exception as e:  # noqa: BLE001 - a reader's refusal is not the writer's
            print(f"read {source} {path}: {e}", file=sys.stderr)
            continue
        try:
            data = _velorin.convert("json", "docx", tree)
            plain = _velorin.convert("json", "plain", tree, wrap="none")
        except Exception as e:  # noqa: BLE001
            print(f"write {path}: {e}")
            refused_write += 1
            continue
        f = written / (hashlib.sha1(data).hexdigest()[:20] + ".docx")
        if not f.exists():
            f.write_bytes(data)
        items.append((source, path, f, words(plain)))
    texts = saved([it[2] for it in items], work, args.jobs, to="txt:Text (encoded):UTF8", profiles="/tmp/lo-docxw")
    shown = {f: words(t.read_text(encoding="utf-8-sig", errors="replace")) if t else None for f, t in texts.items()}
    by_source = collections.defaultdict(list)
    for source, path, f, expected in items:
        by_source[source].append((source, path, expected, shown[f]))
    print(f"not written {refused_write}")
    print("| source | files | words | refused | lost | extra | moved | labels |")
    print("|---|---|---|---|---|---|---|---|")
    every, rows = [0] * 7, []
    for source, entries in by_source.items():
        total, unloaded, differ = tally(entries, relabel=True)
        figures = total[:2] + [unloaded] + total[2:]
        every = [a + b for a, b in zip(every, figures)]
        rows += differ
        print(f"| {source} | " + " | ".join(map(str, figures)) + " |")
    print("| all | " + " | ".join(map(str, every)) + " |")
    show_rows(rows, args.top, args.show)


if __name__ == "__main__":
    main()
