#!/usr/bin/env python3
"""Installed manual pages: our words against groff's, and speed.

For every installed page of the chosen sections (default 1, 5 and 8; pages
that only source another page are left out), the words of our document in
reading order are compared with the words `groff -t -man -Tutf8 -k` prints
(tables through tbl, hyphenation off, lines long enough that no word
is broken, the header and footer lines left out). A page agrees when
the two word sequences are equal; pages whose words only come in another
order (a cell spanning rows, text blocks beside other cells) are counted
apart. The share of pages that agree is printed for all pages and for the
pages that define macros (`.de`), with the pages that don't agree listed
to a file. Speed: our pages per second (one
process, converting to JSON) against groff's (one subprocess per page, as
groff is used, run one after another on an even sample of the pages).

    PYTHONPATH=build/python python bench/man_pages.py [--sections 1,5,8]
        [--jobs 4] [--cache DIR] [--limit N] [--differ FILE] [--groff-sample 300]

`--cache` keeps groff's output per page between runs (keyed by path,
modification time and groff's options), so that rerunning after a change to
the reader only pays for our side.
"""

import argparse
import gzip
import hashlib
import json
import multiprocessing
import os
import pathlib
import re
import subprocess
import sys
import time

import _velorin

WORD = re.compile(r"[^\W_]+")
DEFINES_MACROS = re.compile(r"^[.'][ \t]*de1?[ \t]", re.M)
SOURCE_ONLY = re.compile(r"\A(?:[.'][ \t]*\\\".*\n)*[.'][ \t]*so[ \t]")
GROFF = ["groff", "-t", "-man", "-Tutf8", "-k", "-rHY=0", "-rLL=2000n", "-P", "-cbou"]


def read_page(path):
    data = path.read_bytes()
    if path.suffix == ".gz":
        data = gzip.decompress(data)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def page_paths(sections):
    out = []
    for s in sections:
        d = pathlib.Path("/usr/share/man") / f"man{s}"
        if d.is_dir():
            out.extend(p for p in sorted(d.iterdir()) if p.is_file())
    return out


def groff_words(path, cache):
    key = None
    if cache:
        st = path.stat()
        key = pathlib.Path(cache) / hashlib.sha1(f"{path}:{st.st_mtime_ns}:{' '.join(GROFF)}".encode()).hexdigest()
        if key.exists():
            return json.loads(key.read_text()), None
    text = read_page(path)
    start = time.perf_counter()
    done = subprocess.run(GROFF, input=text.encode("utf-8"), capture_output=True, timeout=120)
    spent = time.perf_counter() - start
    rendered = done.stdout.decode("utf-8", "replace")
    body = [line for line in rendered.split("\n") if line.strip()][1:-1]
    words = WORD.findall("\n".join(body))
    if key:
        key.write_text(json.dumps(words))
    return words, spent


def item_number(n, style):
    """An ordered item's number as groff prints its mark: "c" for the third
    item of a lettered list, "iv" for the fourth of a roman one."""
    if style in ("LowerAlpha", "UpperAlpha") and 1 <= n <= 26:
        letter = chr(ord("a") + n - 1)
        return letter.upper() if style == "UpperAlpha" else letter
    if style in ("LowerRoman", "UpperRoman") and 0 < n < 4000:
        numeral = ""
        for value, digits in ((1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"), (90, "xc"),
                              (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"), (4, "iv"), (1, "i")):
            while n >= value:
                numeral += digits
                n -= value
        return numeral.upper() if style == "UpperRoman" else numeral
    return str(n)


def our_words(blocks_json):
    """Words of a read page in reading order, with the numbers of ordered
    items and link targets where groff prints them."""
    out = []

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                out.append(c)
            elif t == "Code":
                out.append(c[1])
            elif t in ("Space", "LineBreak", "SoftBreak"):
                out.append(" ")
            elif t == "Link":
                inl(c[1])
                # A link without a text of its own shows its address once;
                # a link within the page (a section's) prints no address.
                address = c[2][0].removeprefix("mailto:")
                if not address.startswith("#") and [x.get("c") for x in c[1]] != [address]:
                    out.append(" " + address + " ")
            elif isinstance(c, list):
                inl(c[-1] if t in ("Quoted", "Cite", "Span", "Image") else c)

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            out.append(" ")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "Header":
                inl(c[2])
            elif t == "CodeBlock":
                out.append(c[1])
            elif t == "BlockQuote":
                blk(c)
            elif t == "BulletList":
                for item in c:
                    blk(item)
            elif t == "OrderedList":
                style = c[0][1]["t"]
                for k, item in enumerate(c[1]):
                    out.append(f" {item_number(c[0][0] + k, style)} ")
                    blk(item)
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append(" ")
                    inl(term)
                    for d in defs:
                        blk(d)
            elif t == "Table":
                for part in [c[3][1]] + [body[3] for body in c[4]]:
                    for row in part:
                        for cell in row[1]:
                            out.append(" ")
                            blk(cell[4])
                            out.append(" ")
    blk(blocks_json)
    return WORD.findall("".join(out))


def _groff_job(args):
    path, cache = args
    try:
        return str(path), *groff_words(path, cache)
    except (subprocess.TimeoutExpired, OSError) as e:
        return str(path), None, str(e)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sections", default="1,5,8")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--cache", default=None)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--groff-sample", type=int, default=300)
    ap.add_argument("--differ", default="/tmp/man_pages_differ.txt")
    args = ap.parse_args()
    if args.cache:
        os.makedirs(args.cache, exist_ok=True)
    paths = []
    texts = []
    for p in page_paths(args.sections.split(",")):
        try:
            t = read_page(p)
        except (OSError, EOFError):
            continue
        if SOURCE_ONLY.match(t):
            continue
        paths.append(p)
        texts.append(t)
    if args.limit:
        step = max(1, len(paths) // args.limit)
        paths, texts = paths[::step][:args.limit], texts[::step][:args.limit]

    errors = []
    ours = []
    start = time.perf_counter()
    for p, t in zip(paths, texts):
        try:
            ours.append(_velorin.convert("man", "json", t))
        except Exception as e:  # noqa: BLE001 - every failure is reported
            ours.append(None)
            errors.append(f"{p}: {e}")
    our_time = time.perf_counter() - start

    with multiprocessing.Pool(args.jobs) as pool:
        theirs = pool.map(_groff_job, [(p, args.cache) for p in paths], chunksize=8)

    agree = agree_macro = macro_pages = reordered = 0
    differ = []
    for p, t, doc, (_, words, _spent) in zip(paths, texts, ours, theirs):
        macros = bool(DEFINES_MACROS.search(t))
        macro_pages += macros
        if doc is None or words is None:
            differ.append(f"{p}\terror")
            continue
        mine = our_words(json.loads(doc)["blocks"])
        if mine == words:
            agree += 1
            agree_macro += macros
        else:
            # Same words, placed otherwise: groff prints a cell that spans
            # rows on its middle line, and text blocks beside other cells.
            same = sorted(mine) == sorted(words)
            reordered += same
            shared = sum(1 for a, b in zip(mine, words) if a == b)
            differ.append(f"{p}\t{'macros' if macros else 'plain'}{' reordered' if same else ''}\tours {len(mine)} groff {len(words)}"
                          f"\tsame prefix {next((i for i, (a, b) in enumerate(zip(mine, words)) if a != b), min(len(mine), len(words)))}"
                          f"\tsame places {shared}")
    n = len(paths)
    print(f"pages: {n} (sections {args.sections}), {macro_pages} define macros")
    print(f"agree with groff: {agree}/{n} = {100 * agree / max(n, 1):.1f}%")
    print(f"same words in another order: {reordered}")
    print(f"pages that define macros: {agree_macro}/{macro_pages} = {100 * agree_macro / max(macro_pages, 1):.1f}%")
    print(f"conversion errors: {len(errors)}")
    for e in errors[:20]:
        print("  ", e)
    ours_rate = n / our_time if our_time else float("inf")
    print(f"velorin: {ours_rate:.0f} pages/s ({n} pages)")
    # groff timed alone, one page after another, on an even sample of the
    # same pages, so that the parallel comparison runs do not slow it.
    sample = list(zip(paths, texts))[::max(1, n // max(args.groff_sample, 1))][:args.groff_sample]
    if sample:
        start = time.perf_counter()
        for _, t in sample:
            subprocess.run(GROFF, input=t.encode("utf-8"), capture_output=True, timeout=120)
        theirs_rate = len(sample) / (time.perf_counter() - start)
        print(f"groff:   {theirs_rate:.1f} pages/s ({len(sample)} pages, one process each)")
        print(f"ratio:   {ours_rate / theirs_rate:.0f}x")
    pathlib.Path(args.differ).write_text("\n".join(differ) + "\n")
    print(f"pages that differ listed in {args.differ}")
    return 0 if not errors else 1


if __name__ == "__main__":
    sys.exit(main())
