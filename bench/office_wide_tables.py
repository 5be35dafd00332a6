#!/usr/bin/env python3
"""Tables whose column widths add up to more than the text width, written
as DOCX, ODT and RTF by two builds and laid out by LibreOffice as PDF.

The tables: markdown grid and multiline tables wider than their 72
characters, HTML `<col width>` past 100%, a given width beside a default
column, and rows with cells past the declared columns. For each file: the
words of the table that the PDF does not show, those drawn past the right
margin or off the page, and for DOCX the width of the grid Word lays out
(the sum of `w:gridCol`, 7920 being the text width) and `w:tblW`.

    python bench/office_wide_tables.py BEFORE_DIR AFTER_DIR [--keep DIR]
"""
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

from _common import two_builds

VOCAB = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa "
         "quebec romeo sierra tango uniform victor whiskey xray yankee zulu").split()


def words(n, k):
    return " ".join(VOCAB[(k + i) % len(VOCAB)] + str(k) for i in range(n))


def grid(widths, rows):
    sep = "+" + "+".join("-" * w for w in widths) + "+"
    lines = [sep]
    for r, row in enumerate(rows):
        lines.append("|" + "|".join((" " + c).ljust(w) for c, w in zip(row, widths)) + "|")
        lines.append(sep)
    return "\n".join(lines) + "\n"


def multiline(widths, rows):
    rule = "-" * (sum(widths) + len(widths) - 1)
    body = []
    for row in rows:
        body.append(" ".join(c.ljust(w) for c, w in zip(row, widths)))
        body.append("")
    return "\n".join([rule, body[0], " ".join("-" * w for w in widths)] + body[2:-1] + [rule]) + "\n"


def cases():
    out = {}
    for ws in [(100, 60), (130, 80, 40), (140, 20)]:
        rows = [[words(max(2, w // 9), 10 * r + c) for c, w in enumerate(ws)] for r in range(3)]
        out[f"grid-{'-'.join(map(str, ws))}"] = ("markdown", grid(ws, rows))
    ws = (120, 60)
    rows = [[words(max(2, w // 9), 50 + 10 * r + c) for c, w in enumerate(ws)] for r in range(3)]
    out["multiline-120-60"] = ("markdown", multiline(ws, rows))
    for a, b in [(140, 85), (200, 100), (90, None)]:
        cols = f'<col width="{a}%">' + (f'<col width="{b}%">' if b else "<col>")
        out[f"html-{a}-{b or 'default'}"] = ("html", f"<table>{cols}<tr><td>{words(9, 70 + a)}</td>"
                                                     f"<td>{words(9, 80 + a)}</td></tr></table>")
    out["html-past-cells"] = ("html", f"<table><tr><td>{words(2, 90)}</td></tr><tr>"
                                      + "".join(f"<td>{words(4, 91 + k)}</td>" for k in range(5)) + "</tr></table>")
    return out


CHILD = r"""
import json, sys, io, zipfile, re
from _velorin import convert
job = json.load(sys.stdin)
out = {}
for name, (fmt, src) in job["cases"].items():
    for to in ("docx", "odt", "rtf"):
        data = convert(fmt, to, src, standalone=True)
        path = f"{job['dir']}/{name}.{to}"
        open(path, "wb").write(data if isinstance(data, bytes) else data.encode())
        if to == "docx":
            xml = zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml").decode()
            grid = sum(int(w) for w in re.findall(r'<w:gridCol w:w="(-?\d+)"', xml))
            tblw = re.search(r'<w:tblW w:type="(\w+)" w:w="(-?\d+)"', xml)
            out[name] = [grid, f"{tblw.group(1)} {tblw.group(2)}"]
json.dump(out, sys.stdout)
"""


def write_files(module_dir, table_cases, work):
    work.mkdir(parents=True, exist_ok=True)
    bench = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.abspath(module_dir), bench]))
    done = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps({"cases": table_cases, "dir": str(work)}),
                          capture_output=True, text=True, env=env, check=True)
    return json.loads(done.stdout)


def pdf_words(pdf):
    """Each word of the PDF with its right edge, and the page's width."""
    box = subprocess.run(["pdftotext", "-bbox", str(pdf), "-"], capture_output=True, text=True).stdout
    page = float(re.search(r'<page width="([\d.]+)"', box).group(1))
    return [(w, float(x)) for x, w in re.findall(r'<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)"[^>]*>([^<]*)<',
                                                   box)], page


def judge(work, table_cases, profile):
    files = sorted(str(p) for p in work.iterdir() if p.suffix in (".docx", ".odt", ".rtf"))
    for f in files:
        # One directory per file: the three formats share a stem.
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to", "pdf",
                        "--outdir", f + ".pdf.d", f], capture_output=True, timeout=300)
    rows = {}
    for f in map(pathlib.Path, files):
        pdf = pathlib.Path(str(f) + ".pdf.d") / (f.stem + ".pdf")
        wanted = re.findall(r"[a-z]+\d+", table_cases[f.stem][1])
        if not pdf.exists():
            rows[f.name] = (None, None)
            continue
        shown, page = pdf_words(pdf)
        seen = {w.rstrip("-") for w, _ in shown}
        # A word broken over two lines of a narrow column still shows.
        lost = sum(1 for w in wanted if w not in seen
                   and not any(w[:k] in seen and w[k:] in seen for k in range(1, len(w))))
        # 72 points of right margin on LibreOffice's letter page.
        past = sum(1 for _, x in shown if x > page - 72 + 1)
        rows[f.name] = (lost, past)
    return rows


def main():
    ap = two_builds()
    ap.add_argument("--keep", help="directory to keep the files and PDFs in")
    args = ap.parse_args()
    base = pathlib.Path(args.keep) if args.keep else pathlib.Path(tempfile.mkdtemp(prefix="wide-tables-"))
    table_cases = cases()
    docx = {}
    judged = {}
    for label, module in (("before", args.before), ("after", args.after)):
        docx[label] = write_files(module, table_cases, base / label)
        judged[label] = judge(base / label, table_cases, base / "profile")
    print(f"{'file':<28} {'DOCX grid, tblW before':>24} {'after':>18}   lost/past margin before  after")
    for name in sorted(judged["after"]):
        stem, ext = name.rsplit(".", 1)
        g = ""
        if ext == "docx":
            b, a = docx["before"][stem], docx["after"][stem]
            g = f"{b[0]:>8} {b[1]:<12} {a[0]:>6} {a[1]:<12}"
        else:
            g = " " * 41
        b, a = judged["before"][name], judged["after"][name]
        print(f"{name:<28} {g}   {str(b[0]) + '/' + str(b[1]):>12} {str(a[0]) + '/' + str(a[1]):>12}")


if __name__ == "__main__":
    main()
