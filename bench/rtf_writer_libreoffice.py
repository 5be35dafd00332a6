#!/usr/bin/env python3
"""The RTF writer judged by LibreOffice: real documents of every kind read
here, written as RTF, opened by LibreOffice (flat ODT, one batch call) and
compared with the tree they were written from.

Pictures: the \\pict groups written (PNG and JPEG data the document
carries) against the pictures LibreOffice shows.

Sources: this repository's README.md and bench/README.md, markdown, rst,
HTML and LaTeX documents of this machine (`consumers.real_sources`),
LibreOffice's Writer templates (odt reader) and the same templates saved by
LibreOffice as .docx (docx reader).

Compared per file, tree against LibreOffice's reading of the RTF:
- word recall: the share of the tree's words (Str, Code, code blocks, math
  as written; notes in place; image descriptions left out, since a picture
  is written as a picture) that LibreOffice's text holds, as a multiset;
- notes (and "feet": notes that LibreOffice closes with an empty
  paragraph), tables (nested ones included), table cells, pictures (embedded
  PNG and JPEG only), link targets (as written, percent-escaped);
- list items: the tree's items against LibreOffice's paragraphs that begin
  with a list marker, and the numbers of decimal items in order.

    PYTHONPATH=build/python python bench/rtf_writer_libreoffice.py [--per-kind N] [--show N] [--keep DIR]
"""
import argparse
import collections
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

from lxml import etree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
import consumers  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NS = {"text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
      "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
      "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "xlink": "http://www.w3.org/1999/xlink"}
TEMPLATES = "/usr/lib/libreoffice/share/template"


def soffice(args, profile):
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", *args],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800, check=False)


def sources(per_kind, work, profile):
    """(name, reader format, input) of every source."""
    out = []
    for path in (os.path.join(ROOT, "README.md"), os.path.join(ROOT, "bench", "README.md")):
        with open(path, encoding="utf-8") as f:
            out.append((path, "markdown", f.read()))
    for kind in ("markdown", "rst", "html", "latex"):
        out += consumers.real_sources(kind, per_kind)
    otts = sorted(glob.glob(TEMPLATES + "/**/*.ott", recursive=True))[:per_kind]
    docx_dir = os.path.join(work, "docx")
    os.makedirs(docx_dir, exist_ok=True)
    if otts:
        soffice(["--convert-to", "docx:MS Word 2007 XML", "--outdir", docx_dir, *otts], profile)
    for p in otts:
        with open(p, "rb") as f:
            out.append((p, "odt", f.read()))
        d = os.path.join(docx_dir, os.path.splitext(os.path.basename(p))[0] + ".docx")
        if os.path.exists(d):
            with open(d, "rb") as f:
                out.append((d, "docx", f.read()))
    return out


WORD = re.compile(r"\w+", re.UNICODE)


def words(text):
    return WORD.findall(text)


class Tree:
    """What the tree holds that the RTF must carry."""

    def __init__(self, doc):
        self.text, self.notes, self.tables, self.cells, self.images = [], 0, 0, 0, 0
        self.links, self.items, self.numbers = [], 0, []
        self.blocks(doc["blocks"])
        # The title block (title, authors, date; the template shows no
        # other field): its notes and links are written too.
        words_so_far = len(self.text)
        for key in ("title", "author", "date"):
            self.meta(doc.get("meta", {}).get(key, {}))
        del self.text[words_so_far:]

    def meta(self, m):
        if isinstance(m, dict) and "t" in m:
            t, c = m["t"], m.get("c")
            if t == "MetaInlines":
                self.inlines(c)
            elif t == "MetaBlocks":
                self.blocks(c)
            elif t == "MetaList":
                for v in c:
                    self.meta(v)
            elif t == "MetaMap":
                self.meta(c)
        elif isinstance(m, dict):
            for v in m.values():
                self.meta(v)

    def blocks(self, bs):
        for b in bs:
            self.block(b)
            self.text.append(" ")

    def block(self, b):
        t, c = b["t"], b.get("c")
        if t in ("Para", "Plain"):
            self.inlines(c)
        elif t == "Header":
            self.inlines(c[2])
        elif t == "LineBlock":
            for line in c:
                self.inlines(line)
        elif t == "CodeBlock":
            self.text.append(c[1])
        elif t == "BlockQuote":
            self.blocks(c)
        elif t in ("BulletList", "OrderedList"):
            items = c if t == "BulletList" else c[1]
            # Numbers written as digits.
            start = c[0][0] if t == "OrderedList" and c[0][1]["t"] in ("Decimal", "DefaultStyle", "Example") else None
            for k, item in enumerate(items):
                self.items += 1
                if start is not None:
                    self.numbers.append(min(start + k, 2147483647))
                self.blocks(item)
        elif t == "DefinitionList":
            for term, defs in c:
                self.inlines(term)
                self.text.append(" ")
                for d in defs:
                    self.blocks(d)
        elif t == "Table":
            self.tables += 1
            caption = c[1][1]
            head, bodies, foot = c[3], c[4], c[5]
            rows = [r for r in head[1]] + [r for body in bodies for r in body[2] + body[3]] + [r for r in foot[1]]
            # Every row is written with one cell per column; a head row
            # that shows nothing is left out.
            columns = len(c[2])
            for row in rows:
                if row in head[1] and all(blank(b) for cell in row[1] for b in cell[4]):
                    continue
                self.cells += columns
                for cell in row[1]:
                    self.blocks(cell[4])
            self.blocks(caption)
        elif t == "Figure":
            self.blocks(c[2])
            self.blocks(c[1][1])
        elif t == "Div":
            self.blocks(c[1])

    def inlines(self, xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                self.text.append(c)
            elif t in ("Space", "SoftBreak", "LineBreak"):
                self.text.append(" ")
            elif t == "Code":
                self.text.append(c[1])
            elif t == "Math":
                self.text.append(" " + c[1] + " ")
            elif t in ("Emph", "Underline", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps"):
                self.inlines(c)
            elif t == "Quoted":
                single = c[0]["t"] == "SingleQuote"
                self.text.append("\u2018" if single else "\u201c")
                self.inlines(c[1])
                self.text.append("\u2019" if single else "\u201d")
            elif t == "Cite":
                self.inlines(c[1])
            elif t == "Span":
                self.inlines(c[1])
            elif t == "Link":
                self.inlines(c[1])
                self.links.append(c[2][0])
            elif t == "Image":
                self.text.append(" ")
            elif t == "Note":
                self.notes += 1
                self.text.append(" ")
                self.blocks(c)
                self.text.append(" ")


def blank(b):
    return (b["t"] in ("Para", "Plain") and not b["c"]) or (b["t"] == "Div" and all(blank(x) for x in b["c"][1]))


MARKER = re.compile(r"^(?:[\u2022\u2013]|\(?[0-9]+[.)]|\(?[a-zA-Z]{1,6}[.)])\s")


class Office:
    """What LibreOffice read from the RTF (flat ODT)."""

    def __init__(self, path):
        root = etree.parse(path, etree.XMLParser(huge_tree=True)).getroot()
        body = root.find(".//office:text", NS)
        self.notes = len(body.findall(".//text:note", NS))
        # Notes that close with an empty paragraph LibreOffice added.
        self.empty_feet = 0
        for nb in body.iter("{%s}note-body" % NS["text"]):
            last = nb[-1] if len(nb) else None
            if last is not None and last.tag == "{%s}p" % NS["text"] and not "".join(last.itertext()) and not len(last):
                self.empty_feet += 1
        self.tables = len(body.findall(".//table:table", NS))
        self.cells = len(body.findall(".//table:table-cell", NS)) + len(body.findall(".//table:covered-table-cell", NS))
        self.images = len(body.findall(".//draw:image", NS))
        self.links = [a.get("{%s}href" % NS["xlink"]) for a in body.iter("{%s}a" % NS["text"])]
        self.text = []
        self.items, self.numbers = 0, []
        for p in body.iter("{%s}p" % NS["text"], "{%s}h" % NS["text"]):
            if any(a.tag == "{%s}note-body" % NS["text"] for a in p.iterancestors()):
                continue
            s = self.flat(p)
            for piece in self.marker_pieces(s):
                m = MARKER.match(piece)
                if m:
                    self.items += 1
                    num = re.match(r"\(?([0-9]+)[.)]", m.group(0))
                    if num:
                        self.numbers.append(int(num.group(1)))
        self.text = [self.flat(body, notes=True)]

    @staticmethod
    def marker_pieces(s):
        # An item whose first block is a list shows both markers, each
        # followed by a tab.
        pieces = s.split("\t")
        out, k = [], 0
        while k < len(pieces) - 1 and MARKER.match(pieces[k] + " "):
            out.append(pieces[k] + " ")
            k += 1
        return out

    def flat(self, el, notes=False):
        out = []

        def walk(e):
            tag = etree.QName(e).localname if isinstance(e.tag, str) else ""
            if tag == "note-citation" or (tag == "note" and not notes):
                if e.tail:
                    out.append(e.tail)
                return
            if tag == "tab":
                out.append("\t")
            elif tag in ("s", "line-break"):
                out.append(" ")
            if e.text and tag not in ("binary-data",):
                out.append(e.text)
            for ch in e:
                walk(ch)
            if tag in ("p", "h"):
                out.append("\n")
            if e.tail and e is not el:
                out.append(e.tail)

        walk(el)
        return "".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--per-kind", type=int, default=6, help="documents of each kind (default 6)")
    ap.add_argument("--show", type=int, default=10, help="files that disagree to print (default 10)")
    ap.add_argument("--keep", help="directory to keep the RTF and LibreOffice's files in")
    args = ap.parse_args()
    work = args.keep or tempfile.mkdtemp(prefix="rtfw-")
    os.makedirs(work, exist_ok=True)
    profile = os.path.join(work, "profile")
    rtf_dir = os.path.join(work, "rtf")
    os.makedirs(rtf_dir, exist_ok=True)
    picked = []
    for i, (path, fmt, data) in enumerate(sources(args.per_kind, work, profile)):
        try:
            doc = _velorin.convert(fmt, "json", data)
            rtf = _velorin.convert(fmt, "rtf", data, standalone=True)
        except Exception as e:  # a source this library cannot read adds nothing
            print(f"skip {path}: {e}", file=sys.stderr)
            continue
        name = os.path.join(rtf_dir, f"s{i:03d}-{fmt}.rtf")
        with open(name, "w", encoding="ascii", errors="strict") as f:
            f.write(rtf)
        if os.path.exists(name[:-4] + ".fodt"):
            os.remove(name[:-4] + ".fodt")
        picked.append((path, fmt, name, doc))
    # A long batch may stop early: the files it left are given again.
    for _ in range(3):
        left = [p[2] for p in picked if not os.path.exists(p[2][:-4] + ".fodt")]
        if left:
            soffice(["--convert-to", "fodt", "--outdir", rtf_dir, *left], profile)

    import json
    totals = collections.Counter()
    by_kind = collections.defaultdict(collections.Counter)
    bad = []
    for path, fmt, name, doc in picked:
        fodt = name[:-4] + ".fodt"
        tree = Tree(json.loads(doc))
        k = by_kind[fmt]
        k["files"] += 1
        if not os.path.exists(fodt):
            k["unread"] += 1
            bad.append((path, "LibreOffice read nothing"))
            continue
        lo = Office(fodt)
        tw = collections.Counter(words("".join(tree.text)))
        lw = collections.Counter(words("".join(lo.text)))
        kept = sum(min(n, lw[w]) for w, n in tw.items())
        k["words"] += sum(tw.values())
        k["kept"] += kept
        faults = []
        if kept < sum(tw.values()):
            lost = list((tw - lw).elements())[:8]
            faults.append(f"{sum(tw.values()) - kept} words lost, e.g. {lost}")
        for what, t, o in (("notes", tree.notes, lo.notes), ("tables", tree.tables, lo.tables),
                           ("cells", tree.cells, lo.cells), ("list items", tree.items, lo.items)):
            k[what] += t
            k[what + " ok"] += min(t, o)
            if t != o:
                faults.append(f"{what}: tree {t}, LibreOffice {o}")
        k["empty feet"] += lo.empty_feet
        if lo.empty_feet:
            faults.append(f"{lo.empty_feet} notes end with an empty paragraph")
        k["numbers"] += 1
        if tree.numbers != lo.numbers:
            k["numbers bad"] += 1
            faults.append(f"numbers: tree {tree.numbers[:12]}, LibreOffice {lo.numbers[:12]}")
        want_links = collections.Counter(link(u, rtf_dir) for u in tree.links)
        got_links = collections.Counter(link(u, rtf_dir) for u in lo.links)
        k["links"] += sum(want_links.values())
        k["links ok"] += sum((want_links & got_links).values())
        if want_links != got_links:
            faults.append(f"links: missing {list((want_links - got_links).elements())[:3]}, "
                          f"extra {list((got_links - want_links).elements())[:3]}")
        # Pictures without data are written as their address in red.
        with open(name, encoding="ascii") as f:
            pictures = f.read().count("{\\pict")
        k["images"] += pictures
        k["images shown"] += min(pictures, lo.images)
        if pictures != lo.images:
            faults.append(f"pictures: written {pictures}, LibreOffice {lo.images}")
        k["clean"] += not faults
        if faults:
            bad.append((path, "; ".join(faults)))
    print(f"{'kind':9} {'files':>5} {'clean':>5} {'words':>8} {'notes':>7} {'tables':>7} {'cells':>9} "
          f"{'items':>9} {'numbers':>7} {'links':>9} {'pictures':>8} {'feet':>5}")
    for fmt, k in sorted(by_kind.items()):
        totals.update(k)
        print(row(fmt, k))
    print(row("all", totals))
    for path, why in bad[:args.show]:
        print(f"- {path}: {why}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


def link(u, base=None):
    # LibreOffice drops a leading "./" of a relative address and makes an
    # absolute path relative to the file's directory.
    u = urllib.parse.unquote(u)
    if base and u.startswith(("../", "/")):
        u = os.path.normpath(os.path.join(base, u))
    return u[2:] if u.startswith("./") else u


def row(name, k):
    def share(a, b):
        return f"{k[a]}/{k[b]}"
    rec = 100.0 * k["kept"] / k["words"] if k["words"] else 100.0
    return (f"{name:9} {k['files']:5} {k['clean']:5} {rec:7.2f}% {share('notes ok', 'notes'):>7} "
            f"{share('tables ok', 'tables'):>7} {share('cells ok', 'cells'):>9} {share('list items ok', 'list items'):>9} "
            f"{k['numbers'] - k['numbers bad']:>3}/{k['numbers']:<3} {share('links ok', 'links'):>9} "
            f"{share('images shown', 'images'):>8} {k['empty feet']:5}")


if __name__ == "__main__":
    main()
