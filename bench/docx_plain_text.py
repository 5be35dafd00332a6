#!/usr/bin/env python3
"""The DOCX writer's text as LibreOffice shows it, against the plain
writer's text of the same tree, over every reader's real documents.

    PYTHONPATH=build/python python bench/docx_plain_text.py [--source markdown,html,...]
        [--real N] [--random N] [--work DIR] [--jobs N] [--show N]

The documents are those of office_sources.py and, with --random N, the
random documents of randdoc.py. Each tree loses what the two writers lay
out differently (metadata, formulas, raw content, pictures and notes: the
text export leaves notes out) and is written as plain text and as DOCX.
LibreOffice headless saves the DOCX files as text, in batches of one call
(profiles /tmp/lo-docxw-K), cached in --work by the written bytes. The
words of the two texts (letters and digits, case folded, NFKC) are aligned
in order; what does not align is

  lost     a word of the plain text that LibreOffice does not show
  extra    a word LibreOffice shows that the plain text has not there
           (list labels -- numbers, letters, roman numerals -- apart)
  moved    a word lost at one place and shown at another

Files LibreOffice does not load are counted as refused.
"""
import argparse
import collections
import concurrent.futures
import difflib
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_sources  # noqa: E402
import randdoc  # noqa: E402
from office_words import LABEL, SOURCES, strip, words  # noqa: E402


def without_notes(v):
    if isinstance(v, list):
        return [without_notes(x) for x in v if not (isinstance(x, dict) and x.get("t") == "Note")]
    if isinstance(v, dict):
        return {k: without_notes(x) for k, x in v.items()}
    return v


def soffice(paths, outdir, profile, timeout):
    p = subprocess.Popen([shutil.which("soffice"), "--headless", f"-env:UserInstallation=file://{profile}",
                          "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(outdir)]
                         + [str(p) for p in paths],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        p.wait()


def judge(files, work, jobs):
    texts = work / "txt"
    texts.mkdir(parents=True, exist_ok=True)
    todo = [f for f in files if not (texts / (f.stem + ".txt")).exists() and not (texts / (f.stem + ".none")).exists()]
    batches = [todo[k:k + 40] for k in range(0, len(todo), 40)]

    def one(k, batch):
        outdir = work / f"out{k}"
        outdir.mkdir(exist_ok=True)
        profile = f"/tmp/lo-docxw-{k % jobs}"
        soffice(batch, outdir, profile, 60 + 15 * len(batch))
        for f in batch:
            got = outdir / (f.stem + ".txt")
            if not got.exists() and len(batch) > 1:
                soffice([f], outdir, profile, 60)
            if got.exists():
                shutil.move(str(got), texts / (f.stem + ".txt"))
            else:
                (texts / (f.stem + ".none")).write_text("")

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda kb: one(*kb), enumerate(batches)))
    return {f: (texts / (f.stem + ".txt")).read_text(encoding="utf-8-sig", errors="replace")
            if (texts / (f.stem + ".txt")).exists() else None for f in files}


def compare(expected, shown):
    lost, extra = collections.Counter(), collections.Counter()
    sm = difflib.SequenceMatcher(None, expected, shown, autojunk=False)
    for op, a0, a1, b0, b1 in sm.get_opcodes():
        if op == "replace" and all(LABEL.match(w) for w in expected[a0:a1] + shown[b0:b1]):
            continue  # a list label numbered in another style
        if op in ("replace", "delete"):
            lost.update(expected[a0:a1])
        if op in ("replace", "insert"):
            extra.update(shown[b0:b1])
    moved = lost & extra
    extra = collections.Counter({w: n for w, n in (extra - moved).items() if not LABEL.match(w)})
    return lost - moved, extra, moved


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
    shown = judge([it[2] for it in items], work, args.jobs)
    totals = collections.Counter()
    rows = []
    per_source = collections.defaultdict(collections.Counter)
    for source, path, f, expected in items:
        text = shown[f]
        if text is None:
            totals["refused"] += 1
            per_source[source]["refused"] += 1
            continue
        lost, extra, moved = compare(expected, words(text))
        n = (sum(lost.values()), sum(extra.values()), sum(moved.values()))
        totals.update(files=1, words=len(expected), lost=n[0], extra=n[1], moved=n[2])
        per_source[source].update(files=1, words=len(expected), lost=n[0], extra=n[1], moved=n[2])
        if any(n):
            rows.append((sum(n), path, f, lost, extra, moved))
    print(f"{totals['files']} files, {totals['words']} words; refused {totals['refused']}, not written {refused_write}")
    print("| source | files | words | lost | extra | moved |")
    print("|---|---|---|---|---|---|")
    for s, c in per_source.items():
        print(f"| {s} | {c['files']} | {c['words']} | {c['lost']} | {c['extra']} | {c['moved']} |")
    print(f"| all | {totals['files']} | {totals['words']} | {totals['lost']} | {totals['extra']} | {totals['moved']} |")
    for _, path, f, lost, extra, moved in sorted(rows, key=lambda r: -r[0])[:args.top]:
        print(f"{path} ({f.name}): lost {dict(lost.most_common(args.show or 6))} extra {dict(extra.most_common(args.show or 6))} "
              f"moved {dict(moved.most_common(args.show or 6))}")


if __name__ == "__main__":
    main()
