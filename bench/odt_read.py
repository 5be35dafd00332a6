#!/usr/bin/env python3
"""The ODT and EPUB readers on real files, against LibreOffice.

ODT (`--format odt`, the default): LibreOffice's Writer templates (.ott), any
.odt/.ott under /usr/share, and installed HTML manuals, LibreOffice's flat
ODT files and Word documents under /usr/share that LibreOffice turns into ODT
in one batch. Each file is read with `convert("odt", "json")` and
compared with LibreOffice's own text export of the same file.

EPUB (`--format epub`): the same templates, manuals and documents made into
EPUB by LibreOffice, compared with the words of their XHTML content documents (html.parser text of
every spine item in order).

DOCX (`--format docx`): the same templates, manuals and documents made into
Word packages by LibreOffice, and the Word documents under /usr/share as
they are, each read with `convert("docx", "json")` and compared with
LibreOffice's text export of the same package (the title, author, date and
abstract paragraphs that the reader takes into the metadata put back at the
start, where the export prints them); tables, lists, headings and notes are
counted in its `word/document.xml`. Its files are cached in
/tmp/odt_read_docx, with a LibreOffice profile of their own.

Printed: the share of files whose words agree in order at 97% or more (words
matched in order over the longer of the two word lists; words of text frames,
which the text export leaves out, are not held against the tree), the word
recall overall (LibreOffice's words, as a multiset, that the reader keeps),
the internal links whose target names no identifier of the tree, the words
of text frames found in the tree, the tables, lists, headings and notes of
the source against those of the tree, the numbers of decimal list items
against the labels of the text export, and the files that do not agree with
their first difference. LibreOffice's files are cached in /tmp/odt_read.

`--written N` adds real LaTeX, reStructuredText, markdown, man and HTML
documents of this machine written to ODT by this library and then saved by
LibreOffice (its own files are the ones read); `--only-written` reads only
those.

    PYTHONPATH=build/python python bench/odt_read.py [--format odt|epub|docx] [--max-files N] [--show N] [--written N [--only-written]]
"""
import argparse
import collections
import difflib
import glob
import html.parser
import io
import json
import os
import re
import shutil
import sys
import tempfile
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile

import _tree
import _velorin
from rtf_libreoffice import (LABEL, first_difference, manual_copies, norm, odf_structure, soffice, text_words,
                             tree_structure, tree_words, written_copies)

CACHE = os.path.join(tempfile.gettempdir(), "odt_read")
TEMPLATES = "/usr/lib/libreoffice/share/template"
# LibreOffice opens an HTML page as a web document unless told to read it
# as a text document, and only the latter exports to EPUB.
HTML_IN = "HTML (StarWriter)"


def html_sources(limit):
    return manual_copies(limit, os.path.join(CACHE, "html"))


def made(sources, outdir, ext):
    paths = (os.path.join(outdir, os.path.splitext(os.path.basename(s))[0] + "." + ext) for s in sources)
    return [p for p in paths if os.path.exists(p)]


def copies(found, subdir, prefix):
    """`found` copied into the cache under unique names."""
    own = os.path.join(CACHE, subdir)
    os.makedirs(own, exist_ok=True)
    files = []
    for k, f in enumerate(found):
        name = os.path.join(own, f"{prefix}{k:03d}-{os.path.basename(f)}")
        if not os.path.exists(name):
            shutil.copy(f, name)
        files.append(name)
    return files


def office_sources():
    """Other office documents of this machine that LibreOffice opens: its
    own flat ODT files and Word documents."""
    found = sorted(glob.glob("/usr/lib/libreoffice/**/*.fodt", recursive=True))
    found += sorted(glob.glob("/usr/share/**/*.docx", recursive=True))
    return copies([f for f in found if os.path.isfile(f)], "office", "o")


def made_from(sources, target, out_filter=None):
    """`sources` (manuals and office documents) made into `target` files,
    with LibreOffice's export filter `out_filter` when given."""
    outdir = os.path.join(CACHE, target)
    html = [s for s in sources if s.endswith(".html")]
    how = f"{target}:{out_filter}" if out_filter else target
    soffice(html, how, outdir, infilter=HTML_IN, cache=CACHE)
    soffice([s for s in sources if s not in html], how, outdir, cache=CACHE)
    return made(sources, outdir, target)


def templates():
    """LibreOffice's templates and the ODT documents under /usr/share."""
    found = sorted(glob.glob(f"{TEMPLATES}/**/*.ott", recursive=True))
    found += sorted(p for p in glob.glob("/usr/share/**/*.od[t]", recursive=True) + glob.glob(
        "/usr/share/**/*.ott", recursive=True) if os.path.isfile(p))
    return copies(found, "ott", "t")


def written_sources(limit):
    return written_copies(limit, os.path.join(CACHE, "written"))


def odt_files(limit, written=0):
    """Templates and /usr/share documents, then the manuals, other office
    documents and written documents made into ODT."""
    return templates() + made_from(html_sources(limit) + office_sources() + written_sources(written), "odt")


def docx_files(limit, written=0):
    """Templates, manuals, other office documents and written documents made
    into Word packages by LibreOffice, then the Word documents of this
    machine as they are."""
    sources = html_sources(limit) + office_sources() + templates() + written_sources(written)
    word = [s for s in sources if s.endswith(".docx")]
    return made_from([s for s in sources if s not in word], "docx", "MS Word 2007 XML") + word


# Elements of content.xml counted against the tree, outside the parts that the
# reader leaves out (indexes, tracked changes, annotations, forms).
SKIPPED = {"table-of-content", "alphabetical-index", "illustration-index", "user-index", "table-index",
           "bibliography", "object-index", "tracked-changes", "annotation", "forms", "sequence-decls"}
COUNTED = {"table": "Table", "list": "List", "h": "Header", "note": "Note"}


def content_root(data):
    """content.xml's root; a package of styles alone has none (an empty
    document)."""
    z = zipfile.ZipFile(io.BytesIO(data))
    if "content.xml" not in z.namelist():
        return ET.Element("empty")
    return ET.fromstring(z.read("content.xml"))


def package_counts(data):
    counts = collections.Counter()
    root = content_root(data)

    def walk(e):
        local = e.tag.rsplit("}", 1)[-1]
        if local in SKIPPED:
            return
        if local in COUNTED and e.tag.startswith("{urn:oasis:names:tc:opendocument:xmlns:"):
            counts[COUNTED[local]] += 1
        for c in e:
            walk(c)
    for body in root.iter("{urn:oasis:names:tc:opendocument:xmlns:office:1.0}body"):
        walk(body)
    return counts


def frame_words(data):
    """Words of the text frames of content.xml, which LibreOffice's text
    export leaves out."""
    root = content_root(data)
    box = "{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}text-box"
    inner = {id(b) for outer in root.iter(box) for b in outer.iter(box) if b is not outer}
    words = collections.Counter()
    text = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
    for b in root.iter(box):
        if id(b) not in inner:
            for p in b.iter():
                if p.tag in (text + "p", text + "h"):
                    words.update(norm(w) for w in "".join(p.itertext()).split() if not LABEL.match(w))
    return words


WML = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
FALLBACK = "{http://schemas.openxmlformats.org/markup-compatibility/2006}Fallback"
HEADING_NAME = re.compile(r"^heading [1-9]$", re.I)


def docx_styles(z):
    """Paragraph style id -> (is a heading, numbering id of the style). A
    heading has an outline level of 0 to 8, its own or inherited (level 9 is
    body text), or is named "heading N" without one."""
    try:
        root = ET.fromstring(z.read("word/styles.xml"))
    except (KeyError, ET.ParseError):
        return {}
    raw = {}
    for st in root.iter(WML + "style"):
        name, based = st.find(WML + "name"), st.find(WML + "basedOn")
        ppr = st.find(WML + "pPr")
        num = ppr.find(WML + "numPr/" + WML + "numId") if ppr is not None else None
        outline = ppr.find(WML + "outlineLvl") if ppr is not None else None
        raw[st.get(WML + "styleId")] = (name.get(WML + "val", "") if name is not None else "",
                                         based.get(WML + "val") if based is not None else None,
                                         num.get(WML + "val") if num is not None else None,
                                         outline.get(WML + "val") if outline is not None else None)
    out = {}
    for sid in raw:
        num = outline = None
        named, seen, at = False, set(), sid
        while at in raw and at not in seen:
            seen.add(at)
            name, based, n, o = raw[at]
            num = num if num is not None else n
            outline = outline if outline is not None else o
            named = named or bool(HEADING_NAME.match(name))
            at = based
        heading = outline in tuple("012345678") if outline is not None else named
        out[sid] = (heading, num)
    return out


def docx_counts(data):
    """Tables, lists, headings and notes of word/document.xml as Word shows
    them: a run of numbered paragraphs is a list, a deeper level opens a
    list inside it; text boxes' fallback copies are left out."""
    z = zipfile.ZipFile(io.BytesIO(data))
    counts = collections.Counter()
    styles = docx_styles(z)
    root = ET.fromstring(z.read("word/document.xml"))

    def paragraph(p, levels):
        ppr = p.find(WML + "pPr")
        style = ppr.find(WML + "pStyle") if ppr is not None else None
        heading, num = styles.get(style.get(WML + "val") if style is not None else None, (False, None))
        level = 0
        numpr = ppr.find(WML + "numPr") if ppr is not None else None
        if numpr is not None:
            n, lv = numpr.find(WML + "numId"), numpr.find(WML + "ilvl")
            num = n.get(WML + "val") if n is not None else num
            level = int(lv.get(WML + "val", "0")) if lv is not None else 0
        if heading:
            counts["Header"] += 1
        # Numbering 0 takes the number away: inside a list, a paragraph of
        # its item (shown without a label).
        if not heading and num == "0":
            while levels and levels[-1] > level:
                levels.pop()
            if levels:
                return
        if heading or num in (None, "0"):
            levels.clear()
            return
        while levels and levels[-1] > level:
            levels.pop()
        if not levels or levels[-1] < level:
            levels.append(level)
            counts["List"] += 1

    def container(e):
        levels = []
        for c in e:
            if c.tag == FALLBACK:
                continue
            if c.tag == WML + "p":
                paragraph(c, levels)
                inner(c)
            elif c.tag == WML + "tbl":
                counts["Table"] += 1
                levels.clear()
                inner(c)
            elif c.tag in (WML + "sdt", WML + "sdtContent", WML + "customXml", WML + "smartTag"):
                container(c)
            else:
                inner(c)

    def inner(e):
        """Blocks below paragraphs and tables: cells, text boxes, notes."""
        for c in e:
            if c.tag == FALLBACK:
                continue
            if c.tag in (WML + "tc", WML + "txbxContent"):
                container(c)
            else:
                if c.tag in (WML + "footnoteReference", WML + "endnoteReference"):
                    counts["Note"] += 1
                inner(c)
    for body in root.iter(WML + "body"):
        container(body)
    return counts


def docx_bookmarks(data):
    root = ET.fromstring(zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml"))
    return {b.get(WML + "name") for b in root.iter(WML + "bookmarkStart")}


def docx_frame_words(data):
    """Words of the text boxes of word/document.xml (outermost, fallback
    copies left out), which LibreOffice's text export leaves out."""
    root = ET.fromstring(zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml"))
    words = collections.Counter()

    def walk(e, inside):
        for c in e:
            if c.tag == FALLBACK:
                continue
            if c.tag == WML + "txbxContent" and not inside:
                for p in c.iter(WML + "p"):
                    text = "".join(t.text or "" for t in p.iter(WML + "t"))
                    words.update(norm(w) for w in text.split() if not LABEL.match(w))
                walk(c, True)
            else:
                walk(c, inside)
    walk(root, False)
    return words


# Where each kind holds its Attr.
ATTR_AT = {"Header": 1, "Div": 0, "Span": 0, "CodeBlock": 0, "Code": 0, "Link": 0, "Image": 0, "Figure": 0,
           "Table": 0}


def tree_counts(doc):
    """Tables, lists, headings and notes of the tree; internal links, and
    those whose target names no identifier of the tree."""
    counts = collections.Counter()
    ids, targets = set(), []

    def walk(x):
        if isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t in ("Table", "Header", "Note"):
                counts[t] += 1
            elif t in ("BulletList", "OrderedList"):
                counts["List"] += 1
            if t in ATTR_AT and isinstance(c[ATTR_AT[t]], list) and isinstance(c[ATTR_AT[t]][0], str):
                ids.add(c[ATTR_AT[t]][0])
            if t == "Link" and c[2][0].startswith("#"):
                targets.append(c[2][0][1:])
            walk(c)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(doc["blocks"])
    counts["internal links"] = len(targets)
    counts["unresolved"] = sum(1 for t in targets if t not in ids)
    counts["_unresolved names"] = collections.Counter(t for t in targets if t not in ids)
    return counts


def tree_numbers(doc):
    """(number, first word) of every item of a decimal ordered list that
    opens with a paragraph, in document order."""
    found = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "OrderedList" and x["c"][0][1]["t"] == "Decimal":
                for i, item in enumerate(x["c"][1]):
                    if item and item[0]["t"] in ("Para", "Plain"):
                        words = "".join(i["c"] if i["t"] == "Str" else " " for i in item[0]["c"]
                                        if i["t"] in ("Str", "Space")).split()
                        if words:
                            found.append((x["c"][0][0] + i, norm(words[0])))
            walk(x.get("c"))
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(doc["blocks"])
    return found


NUMBER_LABEL = re.compile(r"^\s*(\d+)[.)]\s+(\S+)")


def text_numbers(path, words):
    """(number, first word) of the text export's lines that open with a
    decimal label and a word that starts an item of the tree (the export
    has no other mark of a list item)."""
    found = []
    for line in open(path, encoding="utf-8-sig", errors="replace"):
        m = NUMBER_LABEL.match(line)
        if m and norm(m.group(2)) in words:
            found.append((int(m.group(1)), norm(m.group(2))))
    return found


def libreoffice_text_words(path):
    return text_words(open(path, encoding="utf-8-sig", errors="replace").read())


class Words(html.parser.HTMLParser):
    """Text of a content document's body, a line per block, as html.parser
    sees it."""
    BREAK = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "tr", "td", "th", "br", "pre", "blockquote",
             "dt", "dd", "table", "ul", "ol", "section", "aside", "figure", "figcaption", "hr"}

    KINDS = {"table": "Table", "ul": "List", "ol": "List", "h1": "Header", "h2": "Header", "h3": "Header",
             "h4": "Header", "h5": "Header", "h6": "Header"}

    def __init__(self, counts):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip, self.counts = [], 0, counts

    def handle_starttag(self, tag, attrs):
        if tag in self.KINDS:
            self.counts[self.KINDS[tag]] += 1
        if tag == "aside" and set((dict(attrs).get("epub:type") or "").split()) & {"footnote", "endnote", "rearnote"}:
            self.counts["Note"] += 1
        if tag in ("head", "script", "style"):
            self.skip += 1
        elif tag in self.BREAK:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("head", "script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag in self.BREAK:
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def epub_spine(data):
    """Words of the spine's documents in order, and their tables, lists,
    headings and notes."""
    words, counts = [], collections.Counter()
    # The documents read in the main flow only: those marked linear="no"
    # are left out.
    for _path, xhtml in _tree.epub_spine(data, linear_only=True):
        p = Words(counts)
        p.feed(xhtml.decode("utf-8", "replace"))
        p.close()
        words += "".join(p.parts).split()
    return words, counts


def compare(theirs, ours, extra=collections.Counter()):
    """Words matched in order over the longer list, the multiset recall of
    `theirs`, and the first difference. Words of ours beyond `theirs` that
    `extra` holds (text that the reference leaves out) are not counted
    against the order."""
    # A word that looks like a list label is left out on both sides: the
    # text export writes labels, and code lines may start with one.
    ours, theirs = ([norm(w) for w in " ".join(ws).split() if not LABEL.match(w)] for ws in (ours, theirs))
    # The common ends are matched first: the matcher's cost grows with the
    # product of what is left, and a large manual differs in a few places.
    head = 0
    while head < min(len(ours), len(theirs)) and ours[head] == theirs[head]:
        head += 1
    tail = 0
    while tail < min(len(ours), len(theirs)) - head and ours[-1 - tail] == theirs[-1 - tail]:
        tail += 1
    mid_t, mid_o = theirs[head:len(theirs) - tail], ours[head:len(ours) - tail]
    sm = difflib.SequenceMatcher(None, mid_t, mid_o, autojunk=len(mid_t) * len(mid_o) > 4e8)
    matched = head + tail + sum(b.size for b in sm.get_matching_blocks())
    a, b = collections.Counter(theirs), collections.Counter(ours)
    kept = sum(min(n, b[w]) for w, n in a.items())
    ops = sm.get_opcodes()
    excused = sum(min(n, extra[w]) for w, n in (b - a).items())
    longer = max(len(theirs), len(ours) - excused)
    share = matched / longer if longer else 1.0
    first = next(((op, i1 + head, i2 + head, j1 + head, j2 + head) for op, i1, i2, j1, j2 in ops
                  if op != "equal"), None)
    return share, kept, len(theirs), first, theirs, ours


def addresses(links):
    """Web and mail link targets: LibreOffice rewrites relative ones against
    where it saved its file."""
    return [u for u in links if urllib.parse.urlsplit(u).scheme in ("http", "https", "ftp", "mailto")]


def with_title_block(doc):
    """The tree with the paragraphs that the DOCX reader takes into the
    metadata (title, subtitle, authors, date, abstract) back at its start,
    where the text export prints them."""
    head = []
    for key in ("title", "subtitle", "author", "date", "abstract"):
        value = doc.get("meta", {}).get(key)
        for v in value["c"] if value and value["t"] == "MetaList" else [value] if value else []:
            if v["t"] == "MetaInlines":
                head.append({"t": "Para", "c": v["c"]})
            elif v["t"] == "MetaBlocks":
                head += v["c"]
    return dict(doc, blocks=head + doc["blocks"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--format", choices=("odt", "epub", "docx"), default="odt")
    ap.add_argument("--max-files", type=int, default=200, help="HTML manuals to convert")
    ap.add_argument("--show", type=int, default=25)
    ap.add_argument("--written", type=int, default=0,
                    help="also real LaTeX, rst, markdown, man and HTML documents written to ODT by this library and "
                         "saved by LibreOffice")
    ap.add_argument("--only-written", action="store_true", help="only those")
    ap.add_argument("--links", action="store_true",
                    help="DOCX: the web and mail addresses of links against LibreOffice's flat ODT of the package")
    args = ap.parse_args()
    if not shutil.which("soffice"):
        print("needs soffice (LibreOffice)")
        return 0
    rows, kept_total, words_total, frame_kept, frame_total = [], 0, 0, 0, 0
    links = unresolved = link_files = to_bookmarks = 0
    counts_ok = collections.Counter()
    counts_seen = collections.Counter()
    count_diffs = []
    numbered = numbered_ok = numbered_items = numbered_wrong = 0
    number_diffs = []
    if args.format == "docx":
        global CACHE
        CACHE = os.path.join(tempfile.gettempdir(), "odt_read_docx")
    if args.format != "epub":
        files = (odt_files if args.format == "odt" else docx_files)(args.max_files, args.written)
        txt_dir = os.path.join(CACHE, "txt")
        soffice(files, "txt:Text (encoded):UTF8", txt_dir, cache=CACHE)
        pairs = [(f, os.path.join(txt_dir, os.path.splitext(os.path.basename(f))[0] + ".txt")) for f in files]
        pairs = [(f, t) for f, t in pairs if os.path.exists(t)]
    else:
        sources = html_sources(args.max_files) + office_sources() + templates() + written_sources(args.written)
        pairs = [(f, None) for f in made_from(sources, "epub")]
    if args.only_written:
        pairs = [(f, t) for f, t in pairs if os.path.basename(f).startswith("w") and "-" in os.path.basename(f)
                 and os.path.basename(f)[1:4].isdigit()]
    address_files = address_ok = 0
    address_diffs = []
    if args.links and args.format == "docx":
        soffice([f for f, _ in pairs], "fodt", os.path.join(CACHE, "fodt"), timeout=300, cache=CACHE)
    for f, t in pairs:
        data = open(f, "rb").read()
        try:
            doc = json.loads(_velorin.convert(args.format, "json", data))
        except Exception as e:  # a reader error is a file that does not agree
            rows.append((os.path.basename(f), 0.0, 0, 0, ("error", str(e)), [], []))
            continue
        if args.format == "docx":
            doc = with_title_block(doc)
            flat = os.path.join(CACHE, "fodt", os.path.splitext(os.path.basename(f))[0] + ".fodt")
            if args.links and os.path.exists(flat):
                theirs_l, ours_l = addresses(odf_structure(flat)["links"]), addresses(tree_structure(doc)["links"])
                if theirs_l or ours_l:
                    address_files += 1
                    address_ok += theirs_l == ours_l
                    if theirs_l != ours_l:
                        address_diffs.append((os.path.basename(f), first_difference(theirs_l, ours_l)))
        ours = tree_words(doc)
        if args.format == "docx":
            theirs, want, frames = libreoffice_text_words(t), docx_counts(data), docx_frame_words(data)
        elif t:
            theirs, want, frames = libreoffice_text_words(t), package_counts(data), frame_words(data)
        else:
            (theirs, want), frames = epub_spine(data), collections.Counter()
        share, kept, total, first, tw, ow = compare(theirs, ours, frames)
        if frames:
            frame_total += sum(frames.values())
            beyond = collections.Counter(ow) - collections.Counter(tw)
            frame_kept += sum(min(n, beyond[w]) for w, n in frames.items())
        kept_total += kept
        words_total += total
        rows.append((os.path.basename(f), share, kept, total, first, tw, ow))
        got = tree_counts(doc)
        if t and (ours_n := tree_numbers(doc)):
            numbered += 1
            theirs_n = text_numbers(t, {w for _, w in ours_n})
            # Items are paired by their first words in order; a pair whose
            # numbers differ is a wrong number.
            sm = difflib.SequenceMatcher(None, [w for _, w in theirs_n], [w for _, w in ours_n], autojunk=False)
            wrong = [(theirs_n[b.a + k], ours_n[b.b + k]) for b in sm.get_matching_blocks() for k in range(b.size)
                     if theirs_n[b.a + k][0] != ours_n[b.b + k][0]]
            numbered_items += sum(b.size for b in sm.get_matching_blocks())
            numbered_wrong += len(wrong)
            if not wrong:
                numbered_ok += 1
            else:
                number_diffs.append((os.path.basename(f), len(wrong), wrong[:2]))
        links += got["internal links"]
        unresolved += got["unresolved"]
        if args.format == "docx":
            marks = docx_bookmarks(data)
            to_bookmarks += sum(n for t, n in got["_unresolved names"].items() if t in marks)
        if got["unresolved"]:
            link_files += 1
        for k in COUNTED.values():
            if want[k] or got[k]:
                counts_seen[k] += 1
                if want[k] == got[k]:
                    counts_ok[k] += 1
                else:
                    count_diffs.append((os.path.basename(f), k, want[k], got[k]))
    n = len(rows)
    good = sum(1 for r in rows if r[1] >= 0.97)
    exact = sum(1 for r in rows if r[1] == 1.0)
    print(f"{n} {args.format.upper()} files: words in order agree at 97% or more in {good} "
          f"({100 * good / max(n, 1):.1f}%), exactly in {exact}; word recall {kept_total}/{words_total} "
          f"({100 * kept_total / max(words_total, 1):.2f}%)")
    print(f"internal links {links}, {unresolved} naming no identifier of the tree (in {link_files} files)"
          + (f", {to_bookmarks} of them naming a bookmark of the package" if args.format == "docx" else ""))
    if args.format != "epub":
        print(f"words of text frames (not in the text export) found in the tree: {frame_kept}/{frame_total}")
    print(f"{'XHTML' if args.format == 'epub' else 'package'} against tree (files holding the kind, files whose "
          "counts agree): " + ", ".join(f"{k} {counts_ok[k]}/{counts_seen[k]}" for k in COUNTED.values()))
    if args.format != "epub":
        print(f"files with decimal lists whose item numbers agree with the text export's labels: "
              f"{numbered_ok}/{numbered}; items paired {numbered_items}, numbered otherwise {numbered_wrong}")
        for name, count, wrong in number_diffs[:args.show]:
            print(f"  {name}: {count} numbers differ, first (LibreOffice, ours): {wrong}")
    if address_files:
        print(f"files whose link addresses (in order) agree with LibreOffice's reading: {address_ok}/{address_files}")
        for name, why in address_diffs[:args.show]:
            print(f"  {name}: {why}")
    for name, k, want, got in count_diffs[:args.show]:
        print(f"  {name}: {k} {want} in the source, {got} in the tree")
    for name, share, kept, total, first, tw, ow in sorted(rows, key=lambda r: r[1])[:args.show]:
        if share >= 0.97:
            break
        if first and first[0] == "error":
            print(f"  {name}: {first[1]}")
            continue
        op, i1, i2, j1, j2 = first
        print(f"  {name}: {100 * share:.1f}% in order, {kept}/{total} kept; first {op}: "
              f"LibreOffice {' '.join(tw[max(0, i1 - 3):i2 + 3])[:150]!r} / "
              f"ours {' '.join(ow[max(0, j1 - 3):j2 + 3])[:150]!r}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
