#!/usr/bin/env python3
"""The man and reStructuredText writers on every reader's real documents,
judged by their consumers: groff (-man -t -ww) and docutils (report level
2), as `text_writers_consumers.py` judges them, over `consumers.py`'s real
sources (READMEs, installed HTML manuals, rst files, man pages, TeX Live
documents, Org files, DokuWiki pages, MediaWiki and Jira text made from the
READMEs, CSV files, office files), --count of each.

    PYTHONPATH=build/python python bench/manrst_writer_consumers.py [--count 40]
        [--sources markdown,html,...] [--writers man,rst] [--list]

A file is clean when the consumer reports nothing and kept when the
consumer's text holds every word of the tree in order (table cells in any
order for groff, which lays them out side by side). Prints the shares per
writer and source and, with --list, the files that fail with the reason.
"""
import argparse
import collections
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _velorin  # noqa: E402
import consumers  # noqa: E402
import text_writers_consumers as twc  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mediawiki,jira,csv,docx,odt,rtf"
CHECKS = {"man": twc.man_check, "rst": twc.rst_check}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--sources", default=SOURCES)
    ap.add_argument("--writers", default="man,rst")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    writers = args.writers.split(",")
    totals = {w: collections.Counter() for w in writers}
    for source in args.sources.split(","):
        try:
            docs = consumers.real_sources(source, args.count)
        except Exception as e:  # noqa: BLE001 - a source this machine lacks
            print(f"source {source}: {e}", file=sys.stderr)
            continue
        for w in writers:
            seen = clean = kept = aside = 0
            failing = []
            for path, fmt, src in docs:
                try:
                    tree = _velorin.convert(fmt, "json", src)
                    out = _velorin.convert("json", w, tree)
                except RuntimeError as e:
                    failing.append((path, f"convert error {str(e)[:60]}"))
                    seen += 1
                    continue
                facts = twc.source_facts(json.loads(tree))
                verdict = CHECKS[w](out, facts)
                if verdict is None:  # the source skips heading levels
                    aside += 1
                    continue
                ok, whole, why = verdict
                seen += 1
                clean += bool(ok)
                kept += bool(ok and whole)
                if not (ok and whole):
                    failing.append((path, why))
            totals[w].update(seen=seen, clean=clean, kept=kept)
            note = f" ({aside} set aside: heading-level skips)" if aside else ""
            print(f"{w:4} {source:10} clean {clean}/{seen}, clean and kept {kept}/{seen}{note}")
            if args.list:
                for path, why in failing:
                    print(f"    {path}: {why}")
    for w, t in totals.items():
        n = max(t["seen"], 1)
        print(f"{w:4} all        clean {t['clean']}/{t['seen']} ({100 * t['clean'] / n:.1f}%), "
              f"clean and kept {t['kept']}/{t['seen']} ({100 * t['kept'] / n:.1f}%)")


if __name__ == "__main__":
    main()
