#!/usr/bin/env python3
"""The words of DOCX, ODT and RTF output as LibreOffice shows them, against
the words of the tree they were written from, in order.

    PYTHONPATH=build/python python bench/office_words.py [--source markdown,html,...]
        [--real N] [--random N] [--to docx,odt,rtf] [--work DIR] [--jobs N] [--show N]

Every reader's real documents (the sources of office_sources.py: markdown,
html, rst, man, latex, org, dokuwiki, mdoc, docx, odt, rtf, epub, mediawiki,
jira, ipynb) are read by our readers. The tree loses its metadata (the
title block is laid out differently in each format), its formulas, raw
content and pictures (their words are not text to a word processor; they
are judged by office_structure.py), and is then written by each writer.
LibreOffice headless saves every written file as flat ODT in batches, one
process per job with its own profile; the files are cached in --work by
the written bytes, so a second build only converts the files that changed.

LibreOffice saves each file as flat ODT; its words (letters and digits,
case folded, NFKC) are read in document order, the body's apart from the
notes' (citation numbers and list labels are not text there, except the
RTF writer's list markers), and set against the tree's words in reading
order: headings, paragraphs, list items, definition terms and
definitions, table cells row by row with the caption where each writer
puts it (before the table in DOCX and ODT, after it in RTF), figures with
their captions after; notes in the order of their marks, a note inside a
note after it (DOCX, ODT: LibreOffice cannot nest notes and moves the
inner one out) or in its place (RTF: its words join the outer note's).
The two word lists are aligned; what does not align is

  lost     a word of the tree the judge does not show anywhere near
  extra    a word the judge shows that the tree has not there (list labels
           -- numbers, letters, roman numerals -- are counted apart)
  moved    a word lost at one place and shown at another

--random N adds the random documents of randdoc.py (seeds 0 to N-1), in
every script. Files LibreOffice does not load are counted as refused. Prints per writer
the files and words, the totals of each class and the files with the most
lost, extra or moved words; --show N prints the first N differences of each
such file.
"""
import argparse
import collections
import concurrent.futures
import difflib
import hashlib
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import office_sources  # noqa: E402
import randdoc  # noqa: E402

import _velorin  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mdoc,docx,odt,rtf,epub,mediawiki,jira,ipynb"
WORD = re.compile(r"\w+")
LABEL = re.compile(r"^(?:\d+|[ivxlcdm]+|[a-z]{1,2}|([a-z])\1*)$")
# Characters a word processor may add or drop inside a word.
INVISIBLE = dict.fromkeys(map(ord, "\u00ad\u200b\u200c\u200d\u2060\ufeff"), None)
DROPPED = ("Math", "RawInline", "Image")


def words(text):
    text = unicodedata.normalize("NFKC", text.translate(INVISIBLE)).casefold()
    return WORD.findall(text)


def strip(tree):
    """The tree without metadata, formulas, raw content and pictures."""
    def walk(v):
        if isinstance(v, list):
            return [walk(x) for x in v
                    if not (isinstance(x, dict) and x.get("t") in DROPPED + ("RawBlock",))]
        if isinstance(v, dict):
            return {k: walk(x) for k, x in v.items()}
        return v
    out = walk(tree)
    out["meta"] = {}
    return out


def reading(tree, to):
    """The tree's words in the order the judge shows them: the body's and
    the notes'."""
    body, notes = [], []
    into = [body]
    queue, depth = [], [0]

    def text(xs):
        parts = []

        def go(ys):
            for y in ys:
                t, c = y["t"], y.get("c")
                if t == "Str":
                    parts.append(c)
                elif t in ("Space", "SoftBreak", "LineBreak"):
                    parts.append(" ")
                elif t == "Code":
                    parts.append(c[1])
                elif t == "Note":
                    note(c, parts)
                elif t == "Quoted":
                    marks = "\u201c\u201d" if c[0]["t"] == "DoubleQuote" else "\u2018\u2019"
                    parts.append(marks[0])
                    go(c[1])
                    parts.append(marks[1])
                elif t in ("Span", "Link", "Cite"):
                    go(c[1] if t != "Cite" else c[1])
                elif isinstance(c, list):
                    go(c)
        go(xs)
        into[0].extend(words("".join(parts)))

    def note(blocks_, parts):
        # LibreOffice cannot nest notes: from DOCX and ODT the notes inside
        # a note follow it, from RTF their words join the note's text.
        if depth[0] and to == "rtf":
            into[0].extend(words("".join(parts)))
            parts.clear()
            blocks(blocks_)
            return
        if depth[0]:
            queue.append(blocks_)
            return
        depth[0] += 1
        saved, into[0] = into[0], notes
        blocks(blocks_)
        while queue:
            blocks(queue.pop(0))
        into[0] = saved
        depth[0] -= 1

    def caption(cap):
        blocks(cap[1])

    def blocks(bs):
        for b in bs:
            block(b)

    def block(b):
        t, c = b["t"], b.get("c")
        if t in ("Plain", "Para"):
            text(c)
        elif t == "Header":
            text(c[2])
        elif t == "LineBlock":
            for line in c:
                text(line)
        elif t == "CodeBlock":
            into[0].extend(words(c[1]))
        elif t == "BlockQuote":
            blocks(c)
        elif t == "BulletList":
            for item in c:
                blocks(item)
        elif t == "OrderedList":
            for item in c[1]:
                blocks(item)
        elif t == "DefinitionList":
            for term, defs in c:
                text(term)
                for d in defs:
                    blocks(d)
        elif t == "Div":
            blocks(c[1])
        elif t == "Figure":
            blocks(c[2])
            caption(c[1])
        elif t == "Table":
            cap = c[1]
            if to != "rtf":
                caption(cap)
            for row in _tree.table_rows(c):
                for cell in row[1]:
                    blocks(cell[4])
            if to == "rtf":
                caption(cap)
    blocks(tree["blocks"])
    return body, notes


TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"


def shown(fodt):
    """The words of a flat ODT's body and of its notes, in order."""
    from lxml import etree
    root = etree.parse(str(fodt)).getroot()
    body, notes = [], []

    def walk(el, out):
        tag = el.tag if isinstance(el.tag, str) else ""
        if tag == f"{{{TEXT}}}note":
            nb = el.find(f"{{{TEXT}}}note-body")
            if nb is not None:
                walk(nb, notes)
            notes.append("\n")
        elif tag == f"{{{TEXT}}}note-citation":
            pass
        else:
            if tag in (f"{{{TEXT}}}p", f"{{{TEXT}}}h"):
                out.append("\n")
            elif tag in (f"{{{TEXT}}}s", f"{{{TEXT}}}tab", f"{{{TEXT}}}line-break"):
                out.append(" ")
            if el.text and tag:
                out.append(el.text)
            for ch in el:
                walk(ch, out)
                if ch.tail:
                    out.append(ch.tail)
            if tag in (f"{{{TEXT}}}p", f"{{{TEXT}}}h"):
                out.append("\n")
    b = root.find(f".//{{{OFFICE}}}body")
    if b is None:
        return None
    walk(b, body)
    return words("".join(body)), words("".join(notes))


def compare(expected, shown, relabel=False):
    """Counts and runs of (lost, extra, moved, labels) words. With
    `relabel`, list labels on both sides in one place (a list numbered in
    another style) align."""
    sm = difflib.SequenceMatcher(None, expected, shown, autojunk=False)
    lost, extra, runs = [], [], []
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            continue
        if relabel and op == "replace" and all(LABEL.match(w) for w in expected[i1:i2] + shown[j1:j2]):
            continue
        lost += expected[i1:i2]
        extra += shown[j1:j2]
        runs.append((i1, expected[i1:i2], shown[j1:j2]))
    cl, ce = collections.Counter(lost), collections.Counter(extra)
    moved = cl & ce
    lost_only = cl - moved
    extra_only = ce - moved
    labels = sum(n for w, n in extra_only.items() if LABEL.match(w))
    extra_n = sum(extra_only.values()) - labels
    return sum(lost_only.values()), extra_n, sum(moved.values()), labels, runs


def tally(entries, relabel=False):
    """Totals (files, words, lost, extra, moved, labels), the files not
    loaded and a row per differing file, of (source, path, expected words,
    shown words or None) entries; `relabel` as for compare."""
    total, unloaded, rows = [0] * 6, 0, []
    for source, path, expected, got in entries:
        total[0] += 1
        total[1] += len(expected)
        if got is None:
            unloaded += 1
            rows.append((10 ** 9, source, path, "not loaded", []))
            continue
        lost, extra, moved, labels, runs = compare(expected, got, relabel)
        for k, n in enumerate((lost, extra, moved, labels)):
            total[2 + k] += n
        if lost or extra or moved:
            rows.append((lost * 4 + extra * 2 + moved, source, path, f"lost {lost} extra {extra} moved {moved}", runs))
    return total, unloaded, rows


def show_rows(rows, top, show):
    """The `top` files with the most lost, extra or moved words, and the
    first `show` differences of each."""
    for score, source, path, what, runs in sorted(rows, reverse=True)[:top]:
        print(f"  {source} {path}: {what}")
        for i1, a, b in runs[:show]:
            print(f"      @{i1}: {' '.join(a[:12])!r} -> {' '.join(b[:12])!r}")


def soffice(paths, outdir, profile, timeout, to="fodt"):
    """LibreOffice saves `paths` as `to` (flat ODT); a run past `timeout`
    seconds (LibreOffice hangs on some layouts) is killed with its children."""
    p = subprocess.Popen([shutil.which("soffice"), "--headless", f"-env:UserInstallation=file://{profile}",
                          "--convert-to", to, "--outdir", str(outdir)] + [str(p) for p in paths],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        p.wait(timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        p.wait()


def saved(files, work, jobs, to="fodt", profiles="/tmp/lo-office"):
    """The file LibreOffice saved as `to` (a filter may follow a ":") of
    each file, None when it did not load it; made in batches of 40, one
    process per job, and cached in `work` by the file's name."""
    ext = to.split(":")[0]
    texts = work / ext
    texts.mkdir(parents=True, exist_ok=True)
    todo = [f for f in files if not (texts / (f.stem + "." + ext)).exists() and not (texts / (f.stem + ".none")).exists()]
    batches = [todo[k:k + 40] for k in range(0, len(todo), 40)]

    def one(k, batch):
        outdir = work / f"out{k}"
        outdir.mkdir(exist_ok=True)
        profile = f"{profiles}-{k % jobs}"
        soffice(batch, outdir, profile, 60 + 15 * len(batch), to)
        for f in batch:
            got = outdir / (f.stem + "." + ext)
            if not got.exists() and len(batch) > 1:
                soffice([f], outdir, profile, 60, to)
            if got.exists():
                shutil.move(str(got), texts / (f.stem + "." + ext))
            else:
                (texts / (f.stem + ".none")).write_text("")

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda kb: one(*kb), enumerate(batches)))
    return {f: (texts / (f.stem + "." + ext)) if (texts / (f.stem + "." + ext)).exists() else None for f in files}


def judge(files, work, jobs):
    """LibreOffice's text of each written file (None when not loaded),
    cached by the file's bytes."""
    return {f: shown(t) if t else None for f, t in saved(files, work, jobs).items()}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=SOURCES)
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--to", default="docx,odt,rtf")
    p.add_argument("--work", default="/tmp/office_words")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--show", type=int, default=0)
    p.add_argument("--top", type=int, default=8)
    args = p.parse_args()
    work = pathlib.Path(args.work)
    written = work / "written"
    written.mkdir(parents=True, exist_ok=True)
    targets = args.to.split(",")
    items = []  # (source, path, to, file, expected)
    refused = collections.Counter()
    docs = [("random", f"random-{seed}", "json", randdoc.document(seed)) for seed in range(args.random)]
    for source in args.source.split(","):
        docs += [(source, path, fmt, src) for path, fmt, src in office_sources.real_sources(source, args.real)]
    for source, path, fmt, src in docs:
        if True:
            try:
                tree = strip(json.loads(_velorin.convert(fmt, "json", src)))
            except Exception as e:  # noqa: BLE001 - a reader's refusal is not the writers'
                print(f"read {source} {path}: {e}", file=sys.stderr)
                continue
            doc = json.dumps(tree)
            for to in targets:
                try:
                    data = _velorin.convert("json", to, doc, standalone=True)
                except Exception as e:  # noqa: BLE001
                    print(f"write {to} {path}: {e}")
                    refused[to] += 1
                    continue
                if isinstance(data, str):
                    data = data.encode()
                digest = hashlib.sha1(data).hexdigest()[:20]
                f = written / f"{digest}-{to}.{to}"
                if not f.exists():
                    f.write_bytes(data)
                items.append((source, path, to, f, reading(tree, to)))
    texts = judge([it[3] for it in items], work, args.jobs)
    for to in targets:
        for part, name in ((0, "body"), (1, "notes")):
            total, unloaded, rows = tally((source, path, expected[part], None if texts[f] is None else texts[f][part])
                                          for source, path, t, f, expected in items if t == to)
            if part == 0:
                refused[to] += unloaded
            print(f"{to} {name}: {total[0]} files, {total[1]} words; "
                  + (f"refused {refused[to]}; " if part == 0 else "")
                  + f"lost {total[2]}, extra {total[3]}, moved {total[4]}, labels {total[5]}; "
                  f"{len(rows)} files differ")
            show_rows(rows, args.top, args.show)


if __name__ == "__main__":
    main()
