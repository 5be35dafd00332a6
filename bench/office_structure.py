"""DOCX, ODT and RTF output judged by structure, as LibreOffice reads it.

    PYTHONPATH=build/python python bench/office_structure.py [--source markdown,html,...] [--real N]
        [--to docx,odt,rtf] [--cache DIR] [--show KIND] [--jobs N]

Real documents of this machine (the sources of consumers.py) are read by our
readers, written by our DOCX, ODT and RTF writers, and LibreOffice headless
saves each written file as flat ODT (batched, cached by the written bytes in
--cache). The flat ODT's structure is compared with the tree, kind by kind:

  headings   level and text of each heading
  lists      per list: nesting depth, ordered or not, first number, items
  tables     per table: rows of (cell text, row span, column span)
  code       every code block's exact text found, in order, in the monospace
             paragraphs (spaces, tabs and line breaks kept)
  links      target and text of each link; internal targets must name a
             bookmark of the document
  images     pictures shown (draw:image), against the tree's pictures whose
             file the writer can reach
  notes      text of each note, in a note
  emphasis   runs of italic text; strong: runs of bold text (outside headings)
  quotes     text of the paragraphs of block quotes

A document agrees on a kind when both sides give the same list; documents
where neither side has the kind are not counted. RTF lists are written as
text markers (no list structure), so RTF is not judged on lists.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import sys
import tempfile
import unicodedata
import urllib.parse

from lxml import etree

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import consumers  # noqa: E402

KINDS = ("headings", "lists", "tables", "code", "links", "images", "notes", "emphasis", "strong", "quotes")
NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "svg": "urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "xml": "http://www.w3.org/XML/1998/namespace",
}
MONO = re.compile(r"mono|courier|consolas|typewriter|menlo|code|fixed", re.I)


def q(name):
    pre, local = name.split(":")
    return "{%s}%s" % (NS[pre], local)


def href(target):
    """A link target as Office gives it back: relative paths without "./",
    the scheme in lower case, no "/" at the end."""
    t = urllib.parse.unquote(target).strip()
    if t.startswith("./"):
        t = t[2:]
    m = re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", t)
    if m:
        t = m.group(0).lower() + t[m.end():]
    return t.rstrip("/") or t


def norm(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFC", text))


# ------------------------------------------------------------------- tree

# RTF shows a picture it cannot embed as its address, DOCX and ODT as its
# description.
IMAGE_AS_URL = False


def inline_text(inls, notes=False):
    own = {}
    if notes:
        own["Note"] = blocks_text
    if IMAGE_AS_URL:
        own["Image"] = lambda c: "[image: " + c[2][0] + "]"
    # Formulas are objects in DOCX and ODT, their source in RTF.
    return _tree.inline_text(inls, math=IMAGE_AS_URL, own=own)


def blocks_text(blocks):
    out = []
    for b in blocks:
        t, c = b.get("t"), b.get("c")
        if t in ("Para", "Plain", "Header"):
            out.append(inline_text(c[2] if t == "Header" else c))
        elif t == "LineBlock":
            out.extend(inline_text(line) for line in c)
        elif t == "CodeBlock":
            out.append(c[1])
        elif t in ("BlockQuote",):
            out.append(blocks_text(c))
        elif t == "Div":
            out.append(blocks_text(c[1]))
        elif t in ("BulletList",):
            out.extend(blocks_text(item) for item in c)
        elif t == "OrderedList":
            out.extend(blocks_text(item) for item in c[1])
        elif t == "DefinitionList":
            for term, defs in c:
                out.append(inline_text(term))
                out.extend(blocks_text(d) for d in defs)
        elif t == "Table":
            for row in table_rows(c):
                out.extend(blocks_text(cell[4]) for cell in row)
        elif t == "Figure":
            out.append(blocks_text(c[2]))
    return " ".join(out)


def table_rows(c):
    return [r[1] for r in _tree.table_rows(c)]


def unmerged(table):
    """The rows as RTF writes them: the positions a cell spans, across or
    down, are separate empty cells."""
    below = {}  # column -> rows still covered from above
    rows = []
    for row in table:
        out, col = [], 0
        for text, rs, cs in row:
            while below.get(col, 0) > 0:
                out.append(("", 1, 1))
                col += 1
            out += [(text, 1, 1)] + [("", 1, 1)] * (cs - 1)
            for k in range(col, col + cs):
                below[k] = rs
            col += cs
        while below and col <= max(below) and below.get(col, 0) > 0:
            out.append(("", 1, 1))
            col += 1
        below = {k: v - 1 for k, v in below.items() if v > 1}
        rows.append(trim(out))
    return tuple(rows)


def docx_bookmark(name):
    """The name the DOCX writer gives a bookmark (and the links to it)."""
    if name and len(name) <= 40 and (name[0].isascii() and name[0].isalpha()
                                     or ord(name[0]) >= 0xAA and name[0].isalpha()):
        return name
    return "X" + hashlib.sha1(name.encode()).hexdigest()[1:]


def trim(row):
    """A row without its trailing empty cells: rows are filled out to the
    widest one (by one empty cell over the rest, in DOCX)."""
    row = list(row)
    while row and row[-1][:2] == ("", 1):
        row.pop()
    return tuple(row)


def ids(node, out):
    """Every identifier of the tree (attributes are [id, classes, pairs])."""
    if isinstance(node, list):
        if (len(node) == 3 and isinstance(node[0], str) and isinstance(node[1], list)
                and isinstance(node[2], list) and all(isinstance(x, str) for x in node[1])):
            if node[0]:
                out.add(node[0])
        for x in node:
            ids(x, out)
    elif isinstance(node, dict):
        ids(node.get("c"), out)


class Tree:
    """The structure of a tree, in the same shape as Office's."""

    def __init__(self, doc, reachable):
        self.s = {k: [] for k in KINDS}
        self.reachable = reachable
        self.alts = set()
        self.ids = set()
        ids(doc["blocks"], self.ids)
        title = doc.get("meta", {}).get("title")
        self.title = norm(inline_text(title["c"]) if title and title.get("t") == "MetaInlines" else "")
        # The title block comes first in every writer's output.
        meta = doc.get("meta", {})
        # The RTF template writes only the title, authors and date.
        for key in ("title", "author", "date") if IMAGE_AS_URL else ("title", "subtitle", "author", "date", "abstract"):
            self.meta(meta.get(key))
        self.blocks(doc["blocks"], depth=0, quote=False, heading=False)
        self.s["code"] = [c.rstrip("\n") for c in self.s["code"]]
        for k in ("emphasis", "strong"):
            self.s[k] = [t for t in self.s[k] if t]

    def meta(self, v):
        if not v:
            return
        if v["t"] == "MetaInlines":
            self.inlines(v["c"], heading=True)
        elif v["t"] == "MetaBlocks":
            self.blocks(v["c"], 0, False)
        elif v["t"] == "MetaList":
            for x in v["c"]:
                self.meta(x)

    def blocks(self, blocks, depth, quote, heading=False):
        for b in blocks:
            self.block(b, depth, quote)

    def block(self, b, depth, quote):
        t, c = b.get("t"), b.get("c")
        s = self.s
        if t == "Header":
            s["headings"].append((c[0], norm(inline_text(c[2]))))
            self.inlines(c[2], heading=True)
        elif t in ("Para", "Plain"):
            if quote:
                s["quotes"].append(norm(inline_text(c)))
            self.inlines(c)
        elif t == "LineBlock":
            for line in c:
                self.inlines(line)
        elif t == "CodeBlock":
            s["code"].append(c[1])
        elif t == "BlockQuote":
            self.blocks(c, depth, True)
        elif t == "Div":
            self.blocks(c[1], depth, quote)
        elif t in ("BulletList", "OrderedList"):
            items = c if t == "BulletList" else c[1]
            start = c[0][0] if t == "OrderedList" else None
            for k, item in enumerate(items):
                s["lists"].append((depth + 1, t == "OrderedList", start + k if start is not None else None))
                self.blocks(item, depth + 1, False)
        elif t == "DefinitionList":
            for term, defs in c:
                self.inlines(term)
                for d in defs:
                    self.blocks(d, depth, False)
        elif t == "Table":
            rows = table_rows(c)
            s["tables"].append(tuple(trim((norm(blocks_text(cell[4])), cell[2], cell[3]) for cell in row)
                                     for row in rows))
            if c[1][1]:
                self.blocks(c[1][1], depth, False)
            for row in rows:
                for cell in row:
                    self.blocks(cell[4], depth, False)
        elif t == "Figure":
            self.blocks(c[2], depth, quote)
            if c[1][1]:
                self.blocks(c[1][1], depth, False)

    def inlines(self, inls, heading=False, emph=False, strong=False):
        s = self.s
        for i in inls:
            t, c = i.get("t"), i.get("c")
            if t == "Emph":
                if not emph and not heading:
                    s["emphasis"].append(norm(inline_text(c)))
                self.inlines(c, heading, True, strong)
            elif t == "Strong":
                if not strong and not heading:
                    s["strong"].append(norm(inline_text(c)))
                self.inlines(c, heading, emph, True)
            elif t in ("Underline", "Strikeout", "Superscript", "Subscript", "SmallCaps"):
                self.inlines(c, heading, emph, strong)
            elif t == "Quoted":
                self.inlines(c[1], heading, emph, strong)
            elif t == "Span":
                self.inlines(c[1], heading, emph, strong)
            elif t == "Cite":
                self.inlines(c[1], heading, emph, strong)
            elif t == "Link":
                # A picture that cannot be shown is written as its description
                # or its address, which the link's text then holds.
                pictured = any(x.get("t") == "Image" for x in c[1])
                s["links"].append((href(c[2][0]), None if pictured else norm(inline_text(c[1]))))
                self.inlines(c[1], heading, emph, strong)
            elif t == "Image":
                if self.reachable(c[2][0]):
                    s["images"].append(1)
                else:
                    self.alts.add(norm(inline_text(c[1])))
            elif t == "Note":
                s["notes"].append(norm(blocks_text(c)))
                self.blocks(c, 0, False)


# ----------------------------------------------------------------- office

class Styles:
    """Text and paragraph properties of the flat ODT's styles, through
    their parents."""

    def __init__(self, root):
        self.fonts = {}
        for f in root.iter(q("style:font-face")):
            fam = f.get(q("svg:font-family"), "")
            self.fonts[f.get(q("style:name"))] = f.get(q("style:font-pitch")) == "fixed" or bool(MONO.search(fam))
        self.by = {}
        for st in root.iter(q("style:style")):
            self.by[(st.get(q("style:family")), st.get(q("style:name")))] = st
        self.cache = {}

    def props(self, family, name):
        key = (family, name)
        if key in self.cache:
            return self.cache[key]
        st = self.by.get(key)
        if st is None:
            self.cache[key] = {}
            return {}
        parent = st.get(q("style:parent-style-name"))
        out = dict(self.props(family, parent)) if parent else {}
        out.setdefault("names", ())
        out["names"] = out["names"] + (st.get(q("style:display-name")) or st.get(q("style:name")),)
        tp = st.find(q("style:text-properties"))
        if tp is not None:
            if tp.get(q("fo:font-style")):
                out["italic"] = tp.get(q("fo:font-style")) == "italic"
            if tp.get(q("fo:font-weight")):
                out["bold"] = tp.get(q("fo:font-weight")) in ("bold", "600", "700", "800", "900")
            if tp.get(q("style:font-name")):
                out["mono"] = self.fonts.get(tp.get(q("style:font-name")), False)
            elif tp.get(q("fo:font-family")):
                out["mono"] = bool(MONO.search(tp.get(q("fo:font-family"))))
        pp = st.find(q("style:paragraph-properties"))
        if pp is not None:
            for a in ("margin-left", "text-indent"):
                v = pp.get(q("fo:" + a))
                if v is not None:
                    out[a] = length_in(v)
        self.cache[key] = out
        return out


def length_in(v):
    m = re.match(r"(-?[\d.]+)(in|cm|mm|pt)", v)
    if not m:
        return 0.0
    return float(m.group(1)) / {"in": 1, "cm": 2.54, "mm": 25.4, "pt": 72}[m.group(2)]


class Office:
    def __init__(self, path, lists=True):
        self.path = str(path)
        root = etree.parse(str(path)).getroot()
        self.st = Styles(root)
        self.s = {k: [] for k in KINDS}
        self.code_paras = []
        self.bookmarks = set()
        for tag in ("text:bookmark", "text:bookmark-start"):
            self.bookmarks |= {e.get(q("text:name")) for e in root.iter(q(tag))}
        self.headings_text = []
        body = root.find(".//" + q("office:text"))
        self.chains, self.counters, self.last_chain = {}, {}, None
        self.blocks(body, depth=0, list_style=None)
        self.s["code"] = "\n".join(self.group_code())
        if not lists:
            self.s["lists"] = []

    def group_code(self):
        out, run = [], []
        for p in self.code_paras + [None]:
            if p is not None and run and p[0] == run[-1][0] + 1:
                run.append(p)
                continue
            if run:
                out.append("\n".join(t for _, t in run))
            run = [p] if p is not None else []
        return out

    def blocks(self, el, depth, list_style, chain=None):
        self.counter = getattr(self, "counter", 0)
        for ch in el:
            tag = ch.tag
            if tag == q("text:h"):
                lvl = int(ch.get(q("text:outline-level"), "1"))
                self.counter += 1
                self.s["headings"].append((lvl, norm(self.text_of(ch))))
                self.para(ch, heading=True)
            elif tag == q("text:p"):
                self.counter += 1
                self.para(ch)
            elif tag == q("text:list"):
                self.list_(ch, depth, list_style, chain)
            elif tag == q("table:table"):
                self.table(ch)
            elif tag in (q("text:section"), q("text:list-item"), q("table:table-header-rows"), q("text:soft-page-break")):
                self.blocks(ch, depth, list_style, chain)

    def list_(self, el, depth, list_style, chain):
        """Each item with a paragraph: (level, ordered, number shown)."""
        style = el.get(q("text:style-name")) or list_style
        if chain is None:
            cont = el.get(q("text:continue-list"))
            if cont in self.chains:
                chain = self.chains[cont]
            elif el.get(q("text:continue-numbering")) == "true" and self.last_chain is not None:
                chain = self.last_chain
            else:
                chain = len(self.counters)
                self.counters[chain] = {}
            if el.get(q("xml:id")):
                self.chains[el.get(q("xml:id"))] = chain
            self.last_chain = chain
        counts = self.counters[chain]
        level = depth + 1
        for item in el:
            if item.tag not in (q("text:list-item"), q("text:list-header")):
                continue
            ordered, start = self.list_level(item.get(q("text:style-override")) or style, level)
            if ordered is not None and any(x.tag != q("text:list") for x in item):
                n = item.get(q("text:start-value"))
                n = int(n) if n is not None else (counts[level] + 1 if level in counts else start)
                counts[level] = n
                for deeper in [k for k in counts if k > level]:
                    del counts[deeper]
                self.s["lists"].append((level, ordered, n if ordered else None))
            self.blocks(item, level, style, chain)

    def list_level(self, style, level):
        for ls in self.list_styles(style):
            for lv in ls:
                if lv.get(q("text:level")) == str(level):
                    if lv.tag == q("text:list-level-style-number"):
                        return bool(lv.get(q("style:num-format"))), int(lv.get(q("text:start-value"), "1"))
                    # A blank bullet marks an item's later paragraphs.
                    return (None if lv.get(q("text:bullet-char"), "").strip() == "" else False), 1
        return False, 1

    def list_styles(self, name):
        return [ls for ls in self._all_list_styles() if ls.get(q("style:name")) == name]

    def _all_list_styles(self):
        if not hasattr(self, "_als"):
            any_style = next(iter(self.st.by.values()), None)
            root = any_style.getroottree().getroot() if any_style is not None else None
            self._als = list(root.iter(q("text:list-style"))) if root is not None else []
        return self._als

    def table(self, t):
        rows = []
        for r in t.iter(q("table:table-row")):
            if r.getparent() is not t and r.getparent().getparent() is not t:
                continue  # a nested table's row
            row = []
            for cell in r:
                if cell.tag != q("table:table-cell"):
                    continue
                rs = int(cell.get(q("table:number-rows-spanned"), "1"))
                cs = int(cell.get(q("table:number-columns-spanned"), "1"))
                text = norm(self.text_of(cell))
                if self.rtf:  # list markers are text in RTF
                    text = re.sub("[\u2022\u2013]", "", text)
                row.append((text, rs, cs))
            rows.append(trim(row))
        self.s["tables"].append(tuple(rows))
        for r in t.iter(q("table:table-cell")):
            if self.owner_table(r) is t:
                self.blocks(r, 0, None)

    @staticmethod
    def owner_table(el):
        p = el.getparent()
        while p is not None and p.tag != q("table:table"):
            p = p.getparent()
        return p

    def text_of(self, el, notes=False):
        out = []

        def walk(e):
            if e.tag == q("text:note"):
                if notes:
                    out.append(self.text_of(e.find(q("text:note-body"))))
                if e.tail:
                    out.append(e.tail)
                return
            if e.tag == q("text:s"):
                out.append(" " * int(e.get(q("text:c"), "1")))
            elif e.tag == q("text:tab"):
                out.append("\t")
            elif e.tag == q("text:line-break"):
                out.append("\n")
            elif e.tag in (q("draw:frame"),):
                pass
            else:
                if e.text:
                    out.append(e.text)
                for ch in e:
                    walk(ch)
            if e.tail and e is not el:
                out.append(e.tail)

        if el.text:
            out.append(el.text)
        for ch in el:
            walk(ch)
        return "".join(out)

    def para(self, p, heading=False):
        fam = "paragraph"
        pp = self.st.props(fam, p.get(q("text:style-name")))
        names = " ".join(pp.get("names", ()))
        text = self.text_of(p)
        # The title block's runs are not counted, as the tree's metadata are not.
        heading = heading or bool(re.search(r"(^| )(Title|Subtitle|Author|Date)( |$)", names))
        if not heading:
            if re.search(r"Quotations|Block.Text|Block_20_Text", names) and not self.rtf:
                self.s["quotes"].append(norm(text))
        runs = []  # (text, italic, bold, mono)
        # Bold or italic paragraph styles (table headings, titles) are not spans.
        self.runs(p, {"mono": pp.get("mono", False)}, runs, heading)
        if not heading and (all(m for t, _, _, m in runs if t.strip()) if text.strip() else pp.get("mono")):
            self.code_paras.append((self.counter, "".join(t for t, *_ in runs)))
        if heading:
            return
        for kind, idx in (("emphasis", 1), ("strong", 2)):
            cur = []
            for r in runs + [("x", False, False, False)]:
                if r[idx] and r[0]:
                    cur.append(r[0])
                elif r[0]:
                    if norm("".join(cur)):
                        self.s[kind].append(norm("".join(cur)))
                    cur = []

    rtf = False

    def runs(self, el, props, out, heading, link=None):
        def add(text, pr):
            if text:
                out.append((text, pr.get("italic", False), pr.get("bold", False), pr.get("mono", False)))

        add(el.text if el.tag != q("text:s") else None, props)
        for ch in el:
            tag = ch.tag
            if tag == q("text:span"):
                pr = dict(props)
                pr.update({k: v for k, v in self.st.props("text", ch.get(q("text:style-name"))).items()
                           if k in ("italic", "bold", "mono")})
                self.runs(ch, pr, out, heading, link)
            elif tag == q("text:a"):
                href_ = href(ch.get(q("xlink:href"), ""))
                if href_.startswith("../"):  # a path made relative to the file's place
                    href_ = os.path.normpath(os.path.join(os.path.dirname(self.path), href_))
                if href_.startswith("#") and href_[1:] not in self.bookmarks:
                    href_ = "?unresolved" + href_
                self.s["links"].append((href_, norm(self.text_of(ch))))
                self.runs(ch, props, out, heading, href_)
            elif tag == q("text:s"):
                add(" " * int(ch.get(q("text:c"), "1")), props)
            elif tag == q("text:tab"):
                add("\t", props)
            elif tag == q("text:line-break"):
                add("\n", props)
            elif tag == q("text:note"):
                body = ch.find(q("text:note-body"))
                self.s["notes"].append(norm(self.text_of(body)))
                saved = self.counter
                self.blocks(body, 0, None)
                self.counter = saved
            elif tag == q("draw:frame"):
                # A formula is an object with a picture of itself.
                if ch.find(q("draw:image")) is not None and ch.find(q("draw:object")) is None:
                    self.s["images"].append(1)
                for tb in ch.iter(q("draw:text-box")):
                    self.blocks(tb, 0, None)
            elif tag in (q("text:bookmark"), q("text:bookmark-start"), q("text:bookmark-end"),
                         q("text:soft-page-break"), q("text:note-citation")):
                pass
            else:
                self.runs(ch, props, out, heading, link)
            if ch.tail:
                add(ch.tail, props)



# ------------------------------------------------------------------ runs

def compare(tree, office, to):
    out = {}
    for k in KINDS:
        a, b = tree.s[k], office.s[k]
        if k == "links":
            # LibreOffice gives paths relative to the file: read both from its place.
            a = tree.s[k] = [(os.path.normpath(os.path.join(os.path.dirname(office.path), x[0]))
                              if x[0].startswith(("../", "/")) and "://" not in x[0] else x[0], x[1]) for x in a]
        if k == "code":
            if not a:
                out[k] = None
                continue
            at, ok = 0, True
            for c in a:
                i = b.find(c, at)
                if i < 0:
                    ok = False
                    break
                at = i + len(c)
            out[k] = ok
            continue
        if k == "links":
            # Internal targets the tree itself does not hold reach nothing either way.
            b = [(y[0][len("?unresolved"):], y[1]) if y[0].startswith("?unresolved#")
                 and y[0][len("?unresolved#"):] not in tree.ids else y for y in b]
            # LibreOffice drops links without text; a target the tree does not
            # hold reaches nothing in any form.
            a = tree.s[k] = [x for x in a if x[1] != ""]
            if to == "docx":
                # Word's bookmark names: a long or odd name is written as its digest.
                a = tree.s[k] = [("#" + docx_bookmark(x[0][1:]), x[1]) if x[0].startswith("#") else x for x in a]
            out[k] = None if not a and not b else len(a) == len(b) and all(
                (x[0] == y[0] or x[0].startswith("#") and x[0][1:] not in tree.ids and y[0].startswith(("?", "#")))
                and (x[1] is None or x[1] == y[1]) for x, y in zip(a, b))
            continue
        if k in ("emphasis", "strong"):
            # The RTF title is bold by its template.
            # Pictures that cannot show are written as their (italic) description.
            alts = sorted((x for x in tree.alts if x), key=len, reverse=True)

            def bare(x):
                for alt in alts:
                    x = x.replace(alt, "")
                return x
            if to == "rtf" and b and b[0] == tree.title:
                b = b[1:]
            b = office.s[k] = [bare(x) for x in b if bare(x)]
        if k == "images":
            a, b = len(a), len(b)
            out[k] = None if not a and not b else a == b
            continue
        out[k] = None if not a and not b else a == b
    return out


def main():
    global IMAGE_AS_URL
    p = argparse.ArgumentParser()
    p.add_argument("--source", default="markdown,html,rst,man,latex")
    p.add_argument("--real", type=int, default=40)
    p.add_argument("--to", default="docx,odt,rtf")
    p.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "office-structure"))
    p.add_argument("--show", default="")
    p.add_argument("--jobs", type=int, default=3)
    p.add_argument("--max-show", type=int, default=12)
    args = p.parse_args()
    cache = pathlib.Path(args.cache)
    cache.mkdir(parents=True, exist_ok=True)
    tos = args.to.split(",")
    items = []  # (source, name, to, tree, key)
    here = os.getcwd()
    for source in args.source.split(","):
        for path, fmt, text in consumers.real_sources(source, args.real):
            d = os.path.dirname(path)
            try:
                os.chdir(d)
                tree = json.loads(_velorin.convert(fmt, "json", text))
            except Exception as e:  # a refused input is not the writers' concern
                print("skip", path, e, file=sys.stderr)
                os.chdir(here)
                continue

            def reachable(src, d=d, fmt=fmt):
                # The library reads no files: only pictures the input carries show.
                return src.startswith("data:") or fmt in ("docx", "odt", "rtf", "epub")

            for to in tos:
                IMAGE_AS_URL = to == "rtf"
                try:
                    data = _velorin.convert(fmt, to, text, standalone=True)
                except Exception as e:
                    print("convert", path, to, e, file=sys.stderr)
                    continue
                raw = data if isinstance(data, bytes) else data.encode()
                key = hashlib.sha1(raw).hexdigest()[:20] + "-" + to
                f = cache / (key + "." + to)
                if not f.exists():
                    f.write_bytes(raw)
                t = Tree(tree, reachable)
                if to == "rtf":
                    t.s["lists"] = []
                    t.s["quotes"] = []  # quotes are indentation only, like definitions
                    t.s["tables"] = [unmerged(tb) for tb in t.s["tables"]]
                items.append((source, path, to, t, key))
            os.chdir(here)
    todo = sorted({key for *_, key in items if not (cache / (key + ".fodt")).exists()})
    batches = [todo[k:k + 25] for k in range(0, len(todo), 25)]

    def run(k, batch):
        consumers.soffice([cache / (b + "." + b.rsplit("-", 1)[1]) for b in batch], cache,
                          f"/tmp/lo-office-structure-{k % args.jobs}", 60 * len(batch), "fodt")

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as ex:
        list(ex.map(lambda kb: run(*kb), enumerate(batches)))

    table = {}
    shown = 0
    for source, path, to, tree, key in items:
        f = cache / (key + ".fodt")
        if not f.exists():
            table.setdefault(to, {}).setdefault("not loaded", [0, 0])[1] += 1
            continue
        Office.rtf = to == "rtf"
        off = Office(f, lists=to != "rtf")
        res = compare(tree, off, to)
        for k, v in res.items():
            if v is None:
                continue
            cell = table.setdefault(to, {}).setdefault(k, [0, 0])
            cell[0] += v
            cell[1] += 1
            if not v and k in args.show.split(",") and shown < args.max_show:
                shown += 1
                print(f"--- {k} {to} {path} ({key})")
                a, b = tree.s[k], off.s[k]
                if isinstance(a, list) and isinstance(b, list):
                    for j in range(max(len(a), len(b))):
                        x = a[j] if j < len(a) else None
                        y = b[j] if j < len(b) else None
                        if x != y and not (k == "links" and x and y and x[0] == y[0] and x[1] is None) and not (
                                k == "links" and x and y and x[0][1:] not in tree.ids and x[0][:1] == "#"):
                            print("  tree:  ", str(x)[:300])
                            print("  office:", str(y)[:300])
                            break
                    print("  counts", len(a), len(b))
                else:
                    print("  tree:", repr(a)[:600])
                    print("  office:", repr(b)[:600])
    print_table(table, tos, KINDS + ("not loaded",))


def print_table(table, columns, kinds):
    """table[column][kind] = [agreeing, documents] as a markdown table."""
    print("| agree / documents with the kind | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for k in kinds:
        cells = []
        for col in columns:
            v = table.get(col, {}).get(k)
            cells.append(f"{v[0]} / {v[1]}" if v else "")
        if any(cells):
            print(f"| {k} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
