#!/usr/bin/env python3
"""CSV and TSV reading against Python's csv module, cell by cell.

    PYTHONPATH=build/python python bench/csv_real.py [--show N] [--cases-only]

Files: every .csv and .tsv on the machine outside /proc, /sys, /tmp, /work
and the package-name lists (UTF-8 ones up to --max-mb; others are counted
and left out), and generated edge cases: quoted fields holding delimiters, doubled quotes and line ends
(LF, CRLF, CR), a byte-order mark, CRLF and CR record ends, ragged rows,
empty lines, a last line without its end, spaces and tabs around fields.

Judge: `csv.reader` with the dialect the readers follow: comma and double
quote, doubled quotes inside quotes, spaces after the delimiter skipped
(`skipinitialspace`); TSV with a tab and no quoting. Where the two rules
differ by design the judge is brought to ours: a tab after a comma is
skipped as well, an empty line is a record of one empty field, and a
field's white space shows as a cell's inlines do (a run without line
feeds one space, k line ends k breaks (CR LF and a lone CR are one each), one final
line feed dropped). Rows are padded to the widest record. Printed: files
and cases whose every cell agrees, and the first differences.
"""
import argparse
import csv
import io
import os
import re
import subprocess
import sys

import _velorin

ROOTS_SKIPPED = ("/proc", "/sys", "/tmp", "/work", "/dev", "/run", "/usr/share/package-lists")


def machine_files():
    prune = []
    for r in ROOTS_SKIPPED:
        prune += ["-path", r, "-o"]
    cmd = ["find", "/", "-xdev", "("] + prune[:-1] + [")", "-prune", "-o", "-type", "f",
           "(", "-name", "*.csv", "-o", "-name", "*.tsv", ")", "-print"]
    found = subprocess.run(cmd, capture_output=True, text=True).stdout.split("\n")
    return sorted(p for p in found if p)


def fold(field):
    """A field's text as our cell shows it."""
    field = field.replace("\r\n", "\n").replace("\r", "\n")
    if field.endswith("\n"):
        field = field[:-1]

    def run(m):
        k = m.group(0).count("\n")
        return "\n" * k if k else " "

    return re.sub(r"[ \t\n]+", run, field)


def judge_rows(text, fmt):
    if text.startswith("\ufeff"):
        text = text[1:]
    if fmt == "csv":
        # A tab right after a comma is skipped like a space.
        rows = list(csv.reader(io.StringIO(text, newline=""), skipinitialspace=True, strict=False))
        rows = [[f.lstrip(" \t") if i and not f.startswith('"') else f for i, f in enumerate(r)] for r in rows]
    else:
        rows = []
        for line in re.split(r"\r\n|\r|\n", text):
            rows.append([f if i == 0 else f.lstrip(" ") for i, f in enumerate(line.split("\t"))])
        if rows and rows[-1] == [""] and re.search(r"(\r\n|\r|\n)$", text):
            rows.pop()
        if text == "":
            rows = []
    rows = [r if r else [""] for r in rows]
    return [[fold(f) for f in r] for r in rows]


def cell_text(cell):
    blocks = cell[4]
    if not blocks:
        return ""
    out = []
    for x in blocks[0]["c"]:
        t = x["t"]
        out.append(x["c"] if t == "Str" else "\n" if t == "LineBreak" else " ")
    return "".join(out)


def our_rows(text, fmt):
    import json

    doc = json.loads(_velorin.convert(fmt, "json", text))
    if not doc["blocks"]:
        return []
    tbl = doc["blocks"][0]["c"]
    head, bodies = tbl[3], tbl[4]
    rows = head[1] + [r for b in bodies for r in b[3]]
    return [[cell_text(c) for c in r[1]] for r in rows]


def pad(rows):
    w = max((len(r) for r in rows), default=0)
    return [r + [""] * (w - len(r)) for r in rows]


def compare(text, fmt):
    ours, theirs = our_rows(text, fmt), pad(judge_rows(text, fmt))
    if ours == theirs:
        return None
    for i, (a, b) in enumerate(zip(ours, theirs)):
        if a != b:
            return f"row {i}: ours {a[:6]!r} judge {b[:6]!r}"
    return f"rows: ours {len(ours)} judge {len(theirs)}"


CASES = {
    "quoted comma": 'a,b\n"x,y",z\n',
    "doubled quotes": 'a,b\n"say ""hi""",z\n',
    "quoted LF": 'a,b\n"line1\nline2",z\n',
    "quoted CRLF": 'a,b\r\n"line1\r\nline2",z\r\n',
    "quoted CR": 'a,b\r"line1\rline2",z\r',
    "BOM": "\ufeffa,b\n1,2\n",
    "CRLF": "a,b\r\n1,2\r\n3,4\r\n",
    "CR": "a,b\r1,2\r3,4",
    "ragged short": "a,b,c\n1\n2,3\n",
    "ragged long": "a\n1,2,3\n",
    "empty line": "a,b\n\n1,2\n",
    "no final end": "a,b\n1,2",
    "space after comma": 'a, "b,c"\n1 , 2\n',
    "tab after comma": "a,\tb\n1,\t2\n",
    "quote inside field": 'a,b\nx"y,z\n',
    "text after close quote": 'a,b\n"x"y,z\n',
    "unterminated quote": 'a,b\n"x,y\nz\n',
    "empty quoted": 'a,b\n"",x\n',
    "only newline": "\n",
    "empty": "",
    "nbsp": "a\u00a0b,c\n",
    "trailing comma": "a,b,\n1,2,\n",
    "quoted at end no newline": 'a,b\n1,"x"',
    "many blank lines at end": "a,b\n1,2\n\n\n",
}

TSV_CASES = {
    "tsv basic": "a\tb\n1\t2\n",
    "tsv quotes literal": 'a\tb\n"x\ty"\tz\n',
    "tsv space after tab": "a\t  b\n  1\t2\n",
    "tsv CRLF": "a\tb\r\n1\t2\r\n",
    "tsv ragged": "a\tb\tc\n1\n",
    "tsv BOM": "\ufeffa\tb\n1\t2",
}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--show", type=int, default=10)
    ap.add_argument("--cases-only", action="store_true")
    ap.add_argument("--max-mb", type=float, default=5, help="leave out larger files")
    a = ap.parse_args()
    bad = []
    n = 0
    for name, text in list(CASES.items()) + list(TSV_CASES.items()):
        fmt = "tsv" if name.startswith("tsv") else "csv"
        n += 1
        d = compare(text, fmt)
        if d:
            bad.append((name, d))
    print(f"generated cases: {n - len(bad)} / {n} agree")
    if not a.cases_only:
        files = machine_files()
        agree = skipped = cells = 0
        for p in files:
            fmt = "tsv" if p.endswith(".tsv") else "csv"
            if os.path.getsize(p) > a.max_mb * 1e6:
                skipped += 1
                continue
            raw = open(p, "rb").read()
            try:
                text = raw.decode("utf-8")
            except UnicodeDecodeError:
                skipped += 1
                continue
            d = compare(text, fmt)
            if d:
                bad.append((p, d))
            else:
                agree += 1
                cells += sum(len(r) for r in our_rows(text, fmt))
        print(f"machine files: {agree} / {len(files) - skipped} agree ({cells:,} cells); {skipped} not UTF-8 or over --max-mb")
    for name, d in bad[: a.show]:
        print(f"  {name}: {d}")


if __name__ == "__main__":
    sys.exit(main())
