#!/usr/bin/env python3
"""The RTF reader on LibreOffice's RTF, word for word and block for block.

Sources: HTML manuals under /usr/share/doc (every package, at most a quarter
of a large one's pages) and office documents: LibreOffice's Writer templates
(share/template/**), every .odt, .ott, .fodt, .stw and .docx under
/usr/share and LibreOffice's directory, its CREDITS.fodt among them. The
office ones give richer RTF: styles, numbered and bulleted lists, fields and
placeholders, bookmarks, notes, frames, nested tables, headers.

LibreOffice turns each source into RTF, then reads that RTF twice: into its
own text export (`--convert-to txt`) and into flat ODT (`fodt`), which shows
how it reads the RTF's structure. `convert("rtf", "json")` reads the same
RTF. Compared per file:

- words in order (the reader's words are the text of its tree: Str, Code
  and the like, the document's notes where LibreOffice puts them, at the
  end) and word recall (the share of the text export's words, as a
  multiset, that the tree keeps);
- tables (rows and cells with text of each, in order; the count of nested
  ones), list items,
  the numbers of decimal list items (the text export's labels, for the
  items found on both sides by the start of their text), headings
  (level and text), notes and link targets, against the flat ODT;
- pictures: each named by the SHA-1 of exactly its own image bytes.

Prints the share that agrees in each and, for each file that does not, the
first place they part. LibreOffice's files are cached (`--cache`), with a
LibreOffice profile of this script's own there.

`--pages N` adds a group of RTF in the forms of writers other than
LibreOffice: the translated man pages of this machine (Russian, Serbian,
Polish, Czech, Hungarian, Turkish, German, Japanese, Korean...) written by
this script, each character of the page's code page as "\\'" bytes (a lead
and a trail byte in the double-byte pages) and every other one as a
Unicode escape, in turns with the code page named by the document
("\\ansicpg"), by the font's character set ("\\fcharset") or with the bytes
unescaped; LibreOffice's text export of each file is the judge.
`--code-pages 932,936,949,950` keeps only the languages of those pages.

    PYTHONPATH=build/python python bench/rtf_libreoffice.py [--max-files N] [--show N] [--cache DIR] [--only manuals|office|written|pages] [--written N] [--pages N [--code-pages P,...]]
"""
import argparse
import difflib
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

import _velorin

CACHE = os.path.join(tempfile.gettempdir(), "rtf_libreoffice")
OFFICE = ("odt", "ott", "fodt", "stw", "docx")


def manuals(limit):
    by_package = {}
    for f in sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True)):
        if os.path.isfile(f) and os.path.getsize(f) > 1500:
            by_package.setdefault(f.split("/")[4], []).append(f)
    rnd = random.Random(5)
    out = []
    for _, files in sorted(by_package.items()):
        rnd.shuffle(files)
        out += files[:max(2, len(files) // 4)] if len(files) > 8 else files
    return out[:limit]


def manual_copies(limit, html_dir):
    """The manuals copied into `html_dir` under unique names, each page once
    however many packages install it."""
    os.makedirs(html_dir, exist_ok=True)
    out, seen = [], set()
    for i, f in enumerate(manuals(limit)):
        digest = hashlib.sha1(open(f, "rb").read()).digest()
        if digest in seen:
            continue
        seen.add(digest)
        name = os.path.join(html_dir, f"{i:03d}-{f.split('/')[4]}-{os.path.basename(f)}")
        if not os.path.exists(name):
            shutil.copy(f, name)
        out.append(name)
    return out


def soffice(sources, target, outdir, timeout=120, infilter=None, cache=None):
    """`sources` converted by LibreOffice into `outdir` (those not yet there).
    Ten at a time; a batch that hangs is killed and its files tried one by
    one, and a file that hangs alone is left out, in later runs too. The
    LibreOffice profile lives in `cache` (this script's cache by default)."""
    os.makedirs(outdir, exist_ok=True)
    ext = target.split(":")[0]
    profile = "file://" + os.path.join(cache or CACHE, "profile")
    opts = [f"--infilter={infilter}"] if infilter else []

    def made(s):
        return os.path.join(outdir, os.path.splitext(os.path.basename(s))[0] + "." + ext)

    def missing(files):
        return [s for s in files if not os.path.exists(made(s)) and not os.path.exists(made(s) + ".failed")]

    def run(files):
        p = subprocess.Popen(["soffice", f"-env:UserInstallation={profile}", "--headless", *opts, "--convert-to", target,
                              "--outdir", outdir] + files, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        try:
            p.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return False

    todo = missing(sources)
    for i in range(0, len(todo), 10):
        batch = todo[i:i + 10]
        if not run(batch):
            for f in missing(batch):
                if not run([f]):
                    open(made(f) + ".failed", "w").close()  # not tried again


BLOCKS = {"Para", "Plain", "Header", "CodeBlock", "RawBlock", "LineBlock", "BlockQuote", "OrderedList", "BulletList",
          "DefinitionList", "HorizontalRule", "Table", "Figure", "Div"}
# A list item's label, which LibreOffice's text writes at the start of the
# item's line and the tree holds as list structure.
LABEL = re.compile(r"^(?:[\u2022\u25e6\u25aa\u2023\u2043\u25cf\u25cb\u25a0\u2013-]|\(?[0-9]+[.)]|\(?[a-zA-Z][.)]|\(?[ivxlcIVXLC]+[.)])$")


def paragraph_words(text):
    """The words of a line, without the label of a list item: LibreOffice's
    text indents a label, the tree's words are given a label indented the
    same way (a word that only looks like a label starts no line with
    white space)."""
    words = text.split()
    if words and text[:1].isspace() and LABEL.match(words[0]):
        words = words[1:]
    return words


def tree_words(doc):
    """Words of a document tree in reading order, paragraph by paragraph,
    its notes at the end. A list item's first paragraph gets a label, as
    LibreOffice's text gives it one, so that both lose one alike."""
    words, notes, text = [], [], []
    label = [False]

    def flush():
        line = "".join(text)
        if label[0] and line.strip():
            line = "    \u2022 " + line.lstrip()
            label[0] = False
        words.extend(paragraph_words(line))
        text.clear()

    def walk(node):
        if isinstance(node, list):
            for n in node:
                walk(n)
            return
        if not isinstance(node, dict):
            return
        t, c = node.get("t"), node.get("c")
        if t in BLOCKS:
            flush()
        if t == "Str":
            text.append(c)
        elif t in ("Space", "SoftBreak"):
            text.append(" ")
        elif t == "LineBreak":
            flush()  # LibreOffice's text starts a line there
        elif t in ("Code", "CodeBlock"):
            text.append(c[1])
        elif t == "Note":
            notes.append(c)
        elif t in ("BulletList", "OrderedList"):
            for item in c if t == "BulletList" else c[1]:
                label[0] = True
                walk(item)
                flush()
        elif t != "Image":  # LibreOffice's text has no word for a picture
            walk(c)
        if t in BLOCKS:
            flush()

    walk(doc["blocks"])
    flush()
    for n in notes:
        walk(n)
        flush()
    return words


def text_words(text):
    return [w for line in text.splitlines() for w in paragraph_words(line)]


def norm(w):
    return w.replace("\u00a0", " ").replace("\u00ad", "")



def office_sources():
    roots = ["/usr/lib/libreoffice", "/usr/share"]
    found = set()
    for root in roots:
        for ext in OFFICE:
            found.update(os.path.realpath(f) for f in glob.glob(f"{root}/**/*.{ext}", recursive=True)
                         if os.path.isfile(f))
    return sorted(found)


def office_copies(office_dir):
    """The office documents copied into `office_dir` under unique names, each
    document once."""
    os.makedirs(office_dir, exist_ok=True)
    out, seen = [], set()
    for i, f in enumerate(office_sources()):
        digest = hashlib.sha1(open(f, "rb").read()).digest()
        if digest in seen:
            continue
        seen.add(digest)
        stem, ext = os.path.splitext(os.path.basename(f))
        name = os.path.join(office_dir, f"o{i:03d}-{os.path.basename(os.path.dirname(f))}-{stem}{ext}")
        if not os.path.exists(name):
            shutil.copy(f, name)
        out.append(name)
    return out


def written_copies(limit, out_dir):
    """Real documents of this machine (LaTeX, reStructuredText, markdown, man
    pages, HTML) written to ODT by this library, at most `limit`: notes,
    definition lists, code, quotations, formulas and nested lists that the
    manuals and templates lack. Only LibreOffice's own files made of them are read."""
    if limit <= 0:
        return []
    import consumers
    os.makedirs(out_dir, exist_ok=True)
    kinds = ("latex", "rst", "markdown", "man", "html")
    share = [limit // len(kinds) + (k < limit % len(kinds)) for k in range(len(kinds))]
    out, picked = [], [s for kind, n in zip(kinds, share) for s in consumers.real_sources(kind, n)]
    for i, (path, fmt, text) in enumerate(picked):
        stem = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.splitext(os.path.basename(path))[0])[:40]
        name = os.path.join(out_dir, f"w{i:03d}-{fmt}-{stem}.odt")
        if not os.path.exists(name):
            try:
                data = _velorin.convert(fmt, "odt", text)
            except Exception:  # a source this library cannot read adds nothing
                continue
            with open(name, "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
        out.append(name)
    return out


# Translated man pages: language, Windows code page, font character set.
PAGE_LANGUAGES = (("ru", 1251, 204), ("sr", 1251, 204), ("uk", 1251, 204), ("pl", 1250, 238), ("cs", 1250, 238),
                  ("hu", 1250, 238), ("ro", 1250, 238), ("tr", 1254, 162), ("de", 1252, 0), ("fr", 1252, 0),
                  # The double-byte pages; this machine has no Chinese pages,
                  # so Japanese ones stand in for them too (a character a
                  # page lacks is written as a Unicode escape).
                  ("ja", 932, 128), ("ko", 949, 129), ("zh_CN", 936, 134), ("zh_TW", 950, 136),
                  ("ja", 936, 134), ("ja", 950, 136))


def page_rtf(text, page, charset, form):
    """`text` as RTF in another writer's forms: the code page named by the
    document (form 0), by the font's character set (1), or with its bytes
    unescaped (2)."""
    def esc(ch):
        if ch in "\\{}":
            return b"\\" + ch.encode()
        if ord(ch) < 0x80:
            return ch.encode()
        try:
            b = ch.encode(f"cp{page}")
        except UnicodeEncodeError:
            n = ord(ch)
            return b"".join(b"\\u%d?" % (u - 65536 if u > 32767 else u)
                            for u in ([n] if n < 0x10000 else [0xD800 + ((n - 0x10000) >> 10), 0xDC00 + (n & 0x3FF)]))
        return b if form == 2 else b"".join(b"\\'%02x" % x for x in b)
    font = b"{\\f0\\fswiss" + (b"\\fcharset%d" % charset if form == 1 else b"") + b" Arial;}"
    head = b"{\\rtf1\\ansi\\ansicpg%d\\uc1\\deff0{\\fonttbl%s}" % (1252 if form == 1 else page, font)
    paras = [p for p in re.split(r"\n\s*\n", text) if p.strip()]
    body = b"".join(b"\\pard\\plain\\f0 " + b"".join(esc(c) for c in " ".join(p.split())) + b"\\par\n" for p in paras)
    return head + body + b"}"


def page_copies(limit, out_dir, pages=None):
    """Up to `limit` translated man pages written as RTF by `page_rtf`, the
    languages and forms in turns; only the code pages `pages` when given."""
    import gzip
    os.makedirs(out_dir, exist_ok=True)
    by_language = [sorted(glob.glob(f"/usr/share/man/{lang}/man*/*.gz")) if not pages or page in pages else []
                   for lang, page, _ in PAGE_LANGUAGES]
    out, i = [], 0
    while len(out) < limit and any(by_language):
        k = i % len(PAGE_LANGUAGES)
        i += 1
        if not by_language[k]:
            continue
        path = by_language[k].pop(0)
        lang, page, charset = PAGE_LANGUAGES[k]
        form = len(out) % 3
        name = os.path.join(out_dir, f"p{len(out):03d}-{lang}-{page}-{form}-{os.path.basename(path)[:-3]}.rtf")
        if not os.path.exists(name):
            try:
                text = _velorin.convert("man", "plain", gzip.decompress(open(path, "rb").read()).decode("utf-8"))
            except Exception:  # a page this library cannot read adds nothing
                continue
            with open(name, "wb") as f:
                f.write(page_rtf(text, page, charset, form))
        out.append(name)
    return out


# What LibreOffice read of an RTF: its flat ODT.
NS = {"text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
      "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
      "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "xlink": "http://www.w3.org/1999/xlink",
      "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"}


def q(prefix, local):
    return "{%s}%s" % (NS[prefix], local)


def odf_text(el):
    """Words of an element's text, notes left out (they are counted apart),
    and the names of pictures."""
    out = []

    def walk(e):
        if e.tag in (q("text", "note"), q("svg", "title"), q("svg", "desc"), q("office", "binary-data")):
            return  # a picture's name, description and bytes are not text of the page
        if e.tag in (q("text", "s"), q("text", "tab"), q("text", "line-break")):
            out.append(" ")
        elif e.text:
            out.append(e.text)
        for c in e:
            walk(c)
            if c.tail:
                out.append(c.tail)

    walk(el)
    return " ".join(norm("".join(out)).split())


def odf_structure(path):
    from lxml import etree
    root = etree.parse(path, etree.XMLParser(huge_tree=True)).getroot()
    body = root.find(f"{q('office', 'body')}/{q('office', 'text')}")
    if body is None:
        return None
    tables, nested = [], 0
    for t in body.iter(q("table", "table")):
        if any(a.tag == q("table", "table") for a in t.iterancestors()):
            nested += 1
            continue
        own = [r for r in t.iter(q("table", "table-row"))
               if next(r.iterancestors(q("table", "table"))) is t]
        cells = sum(1 for r in own for c in r if c.tag == q("table", "table-cell") and odf_text(c))
        tables.append((len(own), cells))
    # A heading numbered by the outline is a list item of LibreOffice's own
    # reading; it is a heading, not an item, in the tree.
    items = sum(1 for li in body.iter(q("text", "list-item"))
                if any(odf_text(p) for p in li.iter(q("text", "p"))))
    headings = [(int(h.get(q("text", "outline-level"), "1")), odf_text(h)) for h in body.iter(q("text", "h"))]
    headings = [h for h in headings if h[1]]
    notes = sum(1 for _ in body.iter(q("text", "note")))
    # LibreOffice saves a link to a file as a path relative to the saved file.
    base = "file://" + os.path.abspath(path)
    links = dedup([urllib.parse.urljoin(base, h) if h and not urllib.parse.urlsplit(h).scheme and h[0] != "#" else h
                   for h in (a.get(q("xlink", "href"), "") for a in body.iter(q("text", "a")))])
    placeholders = [p.text or "" for p in root.iter(q("text", "placeholder"))]
    return {"tables": tables, "nested": nested, "items": items, "headings": headings, "notes": notes,
            "links": links, "placeholders": placeholders}


def dedup(seq):
    """Runs of one target as one: a link written in several formats is
    several links to it in the tree."""
    return [x for i, x in enumerate(seq) if i == 0 or seq[i - 1] != x]


def inline_text(node):
    out = []

    def walk(n):
        if isinstance(n, list):
            for x in n:
                walk(x)
        elif isinstance(n, dict):
            t, c = n.get("t"), n.get("c")
            if t == "Str":
                out.append(c)
            elif t in ("Space", "SoftBreak", "LineBreak"):
                out.append(" ")
            elif t in ("Code", "CodeBlock"):
                out.append(c[1])
            elif t not in ("Note", "Image"):
                walk(c)

    walk(node)
    return " ".join(norm("".join(out)).split())


def tree_structure(doc):
    s = {"tables": [], "nested": 0, "items": 0, "headings": [], "notes": 0, "links": [], "numbers": []}

    def walk(n, in_table):
        if isinstance(n, list):
            for x in n:
                walk(x, in_table)
            return
        if not isinstance(n, dict):
            return
        t, c = n.get("t"), n.get("c")
        if t == "Table":
            if in_table:
                s["nested"] += 1
            else:
                rows = [r for part in (c[3][1], *(b[3] for b in c[4]), *(b[2] for b in c[4]), c[5][1])
                        for r in part]
                s["tables"].append((len(rows), sum(1 for r in rows for cell in r[1] if inline_text(cell[4]))))
            walk(c, True)
            return
        if t in ("BulletList", "OrderedList"):
            items = c if t == "BulletList" else c[1]
            numbered = t == "OrderedList" and c[0][1]["t"] in ("Decimal", "DefaultStyle")
            for k, item in enumerate(items):
                if inline_text(item):
                    s["items"] += 1
                if numbered:
                    s["numbers"].append((c[0][0] + k, key(inline_text(item[:1]))))
                walk(item, in_table)
            return
        if t == "Header":
            if inline_text(c[2]):
                s["headings"].append((c[0], inline_text(c[2])))
        elif t == "Note":
            s["notes"] += 1
        elif t == "Link":
            s["links"].append(c[2][0])
        walk(c, in_table)

    walk(doc["blocks"], False)
    s["links"] = dedup(s["links"])
    return s


NUMBER = re.compile(r"^\s+\(?(\d+)[.)]\s+(.*)")


def text_numbers(text):
    """The decimal labels of the text export's list items, in order, each
    with the start of its item's text."""
    return [(int(m.group(1)), key(m.group(2))) for m in map(NUMBER.match, text.splitlines()) if m]


def key(text):
    return " ".join(norm(text).split())[:40]


def number_mismatches(theirs, ours):
    """Items found on both sides (by the start of their text) whose numbers
    differ; lines of code that only look like labels find no item."""
    by_text = {}
    for n, k in ours:
        by_text.setdefault(k, []).append(n)
    seen, bad = {}, []
    for n, k in theirs:
        if k in by_text:
            i = seen.get(k, 0)
            seen[k] = i + 1
            if i < len(by_text[k]) and by_text[k][i] != n:
                bad.append((k, n, by_text[k][i]))
    return bad


def recall(theirs, ours):
    have = {}
    for w in ours:
        have[w] = have.get(w, 0) + 1
    kept = 0
    for w in theirs:
        if have.get(w, 0):
            have[w] -= 1
            kept += 1
    return kept / len(theirs) if theirs else 1.0


ASPECTS = ("words", "recall", "tables", "items", "numbers", "headings", "notes", "links", "pictures")


def compare(rtf_path, txt_path, fodt_path):
    """One file's comparison: for each aspect, None when it agrees, or a
    short account of where it does not."""
    from libreoffice_rtf import image_names, pictures
    data = open(rtf_path, "rb").read()
    doc = json.loads(_velorin.convert("rtf", "json", data))
    text = open(txt_path, encoding="utf-8-sig").read()
    lo = odf_structure(fodt_path) if fodt_path and os.path.exists(fodt_path) else None
    for p in (lo or {}).get("placeholders", []):
        # The text export shows a placeholder as <text>; the document shows text.
        text = text.replace(f"<{p}>", f" {p} ")
    ours = " ".join(norm(w) for w in tree_words(doc)).split()
    theirs = " ".join(norm(w) for w in text_words(text)).split()
    out = {}
    if ours != theirs:
        sm = difflib.SequenceMatcher(None, theirs, ours, autojunk=False)
        ops = [op for op in sm.get_opcodes() if op[0] != "equal"]
        lost = sum(i2 - i1 for op, i1, i2, _, _ in ops if op in ("delete", "replace"))
        extra = sum(j2 - j1 for op, _, _, j1, j2 in ops if op in ("insert", "replace"))
        op, i1, i2, j1, j2 = ops[0]
        out["words"] = (f"of {len(theirs)} words {lost} lost or moved, {extra} more; first {op}: LibreOffice "
                        f"{' '.join(theirs[max(0, i1 - 3):i2 + 3])[:150]!r} / ours {' '.join(ours[max(0, j1 - 3):j2 + 3])[:150]!r}")
    r = recall(theirs, ours)
    out["recall_share"] = r
    if r < 0.97:
        out["recall"] = f"{100 * r:.1f}% of {len(theirs)} words"
    mine = tree_structure(doc)
    if lo is not None:
        for key in ("tables", "items", "headings", "notes", "links"):
            a, b = lo[key], mine[key]
            if key == "tables":
                a, b = (lo["tables"], lo["nested"]), (mine["tables"], mine["nested"])
            if a != b:
                out[key] = first_difference(a, b) if isinstance(a, list) else f"LibreOffice {a!s:.150} / ours {b!s:.150}"
    bad = number_mismatches(text_numbers(text), mine["numbers"])
    if bad:
        out["numbers"] = f"{len(bad)} items numbered otherwise; first {bad[0][0]!r}: LibreOffice {bad[0][1]} / ours {bad[0][2]}"
    expected = set(pictures(data.decode("latin-1")))
    got = [n.rsplit(".", 1)[0] for n in image_names(doc["blocks"])]
    bad = [n for n in got if n not in expected]
    out["picture_count"] = len(got)
    if bad:
        out["pictures"] = f"{len(bad)} of {len(got)} not named by their bytes"
    return out


def first_difference(a, b):
    k = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return f"{len(a)} / {len(b)}; first at {k}: LibreOffice {a[k:k + 2]!s:.120} / ours {b[k:k + 2]!s:.120}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-files", type=int, default=200)
    ap.add_argument("--show", type=int, default=20)
    ap.add_argument("--cache", default=CACHE)
    ap.add_argument("--only", choices=("manuals", "office", "written", "pages"))
    ap.add_argument("--written", type=int, default=0,
                    help="real LaTeX, rst, markdown, man and HTML documents written to ODT by this library, as a third group")
    ap.add_argument("--pages", type=int, default=0,
                    help="translated man pages written as RTF in other writers' code-page forms, as a fourth group")
    ap.add_argument("--code-pages", default="",
                    help="with --pages: only these code pages, e.g. 932,936,949,950")
    args = ap.parse_args()
    d = {k: os.path.join(args.cache, k) for k in ("html", "office", "rtf", "txt", "fodt", "written", "pages")}
    groups = {}
    if args.only in (None, "manuals"):
        groups["manuals"] = manual_copies(args.max_files, d["html"])
    if args.only in (None, "office"):
        groups["office"] = office_copies(d["office"])
    if args.only in (None, "written") and args.written:
        groups["written"] = written_copies(args.written, d["written"])
    if args.only in (None, "pages") and args.pages:
        groups["pages"] = page_copies(args.pages, d["pages"], {int(p) for p in args.code_pages.split(",") if p})
    for name, sources in groups.items():
        if name == "pages":
            rtfs = sources  # already RTF, of this script's writing
        else:
            soffice(sources, "rtf:Rich Text Format", d["rtf"], cache=args.cache)
            rtfs = [r for r in (os.path.join(d["rtf"], os.path.splitext(os.path.basename(s))[0] + ".rtf")
                                for s in sources) if os.path.exists(r)]
        soffice(rtfs, "txt:Text (encoded):UTF8", d["txt"], cache=args.cache)
        soffice(rtfs, "fodt", d["fodt"], timeout=300, cache=args.cache)
        report(name, rtfs, d, args.show)


def report(group, rtfs, d, show):
    results, total_bytes = [], 0
    for r in rtfs:
        stem = os.path.basename(r)[:-4]
        t = os.path.join(d["txt"], stem + ".txt")
        if not os.path.exists(t):
            continue
        total_bytes += os.path.getsize(r)
        results.append((stem, compare(r, t, os.path.join(d["fodt"], stem + ".fodt"))))
    n = len(results)
    print(f"{group}: {n} RTF files read by LibreOffice ({total_bytes / 1e6:.1f} MB)")
    worst = min((res["recall_share"] for _, res in results), default=1.0)
    for aspect in ASPECTS:
        bad = [(s, res[aspect]) for s, res in results if aspect in res]
        extra = ""
        if aspect == "recall":
            extra = f" (worst {100 * worst:.1f}%)"
        if aspect == "pictures":
            extra = f" ({sum(res['picture_count'] for _, res in results)} pictures)"
        label = {"recall": "recall >= 97%"}.get(aspect, aspect)
        print(f"  {label}: agree in {n - len(bad)} of {n} ({100 * (n - len(bad)) / max(n, 1):.1f}%){extra}")
        for s, why in bad[:show]:
            print(f"    {s}: {why}")


if __name__ == "__main__":
    sys.exit(main())
