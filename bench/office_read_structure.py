"""The DOCX, ODT, RTF and EPUB readers judged by structure, as LibreOffice
reads the same files.

    PYTHONPATH=build/python python bench/office_read_structure.py [--format docx,odt,rtf,epub]
        [--cache DIR] [--show KIND] [--max-show N] [--files N]

The files are the real office documents of this machine that `odt_read.py`
and `rtf_libreoffice.py` gather (LibreOffice's templates, the ODT and Word
documents under /usr/share, the HTML manuals and the written documents of
those scripts, made into ODT, DOCX and RTF by LibreOffice; their caches are
reused). LibreOffice headless saves each ODT, DOCX and RTF file as flat ODT
(cached in --cache), and that is the judge: the file read with our reader
(`convert(fmt, "json")`) is compared with it kind by kind, with the walks of
`office_structure.py` (headings, lists, tables, code, links, images, notes,
emphasis, strong). LibreOffice reads no EPUB: the EPUB books LibreOffice
made of the same sources are judged by the XHTML of their spine documents
as an XML parser reads it.
"""
import argparse
import glob
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
import office_structure as os_  # noqa: E402
from rtf_libreoffice import soffice  # noqa: E402

ODT_CACHE = "/tmp/odt_read"
RTF_CACHE = "/tmp/rtf_libreoffice"


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def corpus(fmt, cache, limit):
    """(file read by us, its flat ODT made by LibreOffice) pairs."""
    odts = sorted(glob.glob(ODT_CACHE + "/odt/*.odt")) + sorted(glob.glob(ODT_CACHE + "/ott/*"))
    if not odts or not glob.glob(RTF_CACHE + "/rtf/*.rtf"):
        print("run bench/odt_read.py --written 150 and bench/rtf_libreoffice.py --written 150 first", file=sys.stderr)
    profile = os.path.join(cache, "profile-" + fmt)
    if fmt == "odt":
        files = odts[:limit]
        flat = os.path.join(cache, "odt-fodt")
    elif fmt == "docx":
        soffice(odts[:limit], "docx:MS Word 2007 XML", os.path.join(cache, "docx"), timeout=300, cache=profile)
        files = sorted(glob.glob(os.path.join(cache, "docx", "*.docx")))[:limit]
        files += sorted(glob.glob("/usr/share/**/*.docx", recursive=True))
        flat = os.path.join(cache, "docx-fodt")
    elif fmt == "rtf":
        files = sorted(glob.glob(RTF_CACHE + "/rtf/*.rtf"))[:limit]
        flat = RTF_CACHE + "/fodt"
    else:
        return [(f, None) for f in sorted(glob.glob(ODT_CACHE + "/epub/*.epub"))[:limit]]
    soffice(files, "fodt", flat, timeout=300, cache=profile)
    return [(f, os.path.join(flat, stem(f) + ".fodt")) for f in files]


class Office(os_.Office):
    """LibreOffice's reading, with what the readers take differently by
    design: RTF repeats a paragraph style's bold and italic on its text,
    which the RTF reader keeps as the text's own."""

    style_runs = False

    def blocks(self, el, depth, list_style, chain=None):
        if el.tag == os_.q("office:text"):
            unwrap_heading_lists(el)
        return super().blocks(el, depth, list_style, chain)

    def runs(self, el, props, out, heading, link=None):
        if self.style_runs and el.tag in (os_.q("text:p"), os_.q("text:h")):
            pp = self.st.props("paragraph", el.get(os_.q("text:style-name")))
            props = dict(props, italic=pp.get("italic", False), bold=pp.get("bold", False))
        return super().runs(el, props, out, heading, link)


class Tree(os_.Tree):
    """Our tree, with LibreOffice's count of list items: an item that holds
    only a deeper list shows no item of its own."""

    def block(self, b, depth, quote):
        t, c = b.get("t"), b.get("c")
        if t not in ("BulletList", "OrderedList"):
            return super().block(b, depth, quote)
        items = c if t == "BulletList" else c[1]
        start = c[0][0] if t == "OrderedList" else None
        for k, item in enumerate(items):
            if any(x.get("t") not in ("BulletList", "OrderedList") for x in item):
                self.s["lists"].append((depth + 1, t == "OrderedList", start + k if start is not None else None))
            self.blocks(item, depth + 1, False)


def unwrap_heading_lists(body):
    """LibreOffice puts headings numbered by the outline (a DOCX heading
    style with numbering, shown or not) in lists of their own; they are
    headings, which the readers make, not list items."""
    item_tags = (os_.q("text:list-item"), os_.q("text:list-header"))
    for lst in list(body.iter(os_.q("text:list"))):
        parent = lst.getparent()
        if parent is None or parent.tag in item_tags:
            continue
        paras = [e for e in lst.iter(os_.q("text:p"), os_.q("text:h")) if e.getparent().tag in item_tags]
        if paras and all(e.tag == os_.q("text:h") for e in paras):
            at = parent.index(lst)
            parent.remove(lst)
            for k, h in enumerate(paras):
                parent.insert(at + k, h)


def inline_text(inls, notes=False):
    """The tree's text as LibreOffice's flat ODT gives it: a picture is a
    frame, no text."""
    own = {"Image": lambda c: ""}
    if notes:
        own["Note"] = os_.blocks_text
    return os_._tree.inline_text(inls, math=False, own=own)


os_.inline_text = inline_text


def bare_target(t):
    if t == "file:":  # "file:///" once the walks drop its final "/"
        return "/"
    return t[len("file://"):] if t.startswith("file://") else t


def same_target(x, y, tree):
    """Our target against LibreOffice's: an internal one reaches an
    identifier of the tree exactly where LibreOffice's reaches a bookmark
    (the readers name identifiers their own way); a relative path, which
    LibreOffice rewrites against where it saved its file, ends alike."""
    if x.startswith("#") or y.startswith(("#", "?unresolved#")):
        return x.startswith("#") and (x[1:] in tree.ids) == y.startswith("#")
    if "://" not in x and not x.startswith(("/", "mailto:")):
        # LibreOffice's path, absolute after its move, against ours from
        # the folder of the file read.
        return y == x or y == os.path.normpath(os.path.join(SOURCE_DIR, x))
    return x == y


def links(tree, office):
    """Targets and texts in order."""
    # Links around pictures alone are LibreOffice's draw:a, outside its text.
    a = [(bare_target(x[0]), x[1]) for x in tree.s["links"] if x[1]]
    b = [(bare_target(y[0]), y[1]) for y in office.s["links"] if y[1]]
    tree.s["links"], office.s["links"] = a, b
    if not a and not b:
        return None
    return len(a) == len(b) and all(same_link(x, y, tree) for x, y in zip(a, b))


def same_link(x, y, tree):
    """Links agree by where they lead, not by how they are written."""
    return same_target(x[0], y[0], tree) and (x[1] is None or x[1] == y[1])


SOURCE_DIR = "."


class Book:
    """The structure of an EPUB's spine documents as an XML parser reads
    their XHTML (LibreOffice reads no EPUB), in the shape of Office's."""

    X = "{http://www.w3.org/1999/xhtml}"
    EPUB_TYPE = "{http://www.idpf.org/2007/ops}type"

    def __init__(self, data):
        from lxml import etree
        self.s = {k: [] for k in os_.KINDS}
        # Every spine document, those marked linear="no" included.
        docs = [(path, etree.fromstring(xhtml, etree.XMLParser(recover=True, huge_tree=True)))
                for path, xhtml in os_._tree.epub_spine(data, linear_only=False)]
        self.ids = {(p, e.get("id")) for p, root in docs for e in root.iter() if e.get("id")}
        self.paths = {p for p, _ in docs}
        for path, root in docs:
            self.path = path
            body = root.find(self.X + "body")
            if body is not None:
                self.walk(body, 0, False, False)

    def text(self, e):
        out = []

        def walk(x):
            if not self.is_note(x) or x is e:
                out.append(x.text or "")
                for c in x:
                    walk(c)
            if x is not e:
                out.append(x.tail or "")
        walk(e)
        return os_.norm("".join(out))

    def is_note(self, e):
        return str(e.tag) == self.X + "aside" and set((e.get(self.EPUB_TYPE) or "").split()) & {
            "footnote", "endnote", "rearnote"}

    def target(self, href):
        import posixpath
        import urllib.parse
        if "://" in href or href.startswith("mailto:"):
            return os_.href(href)
        path, _, frag = href.partition("#")
        full = posixpath.normpath(posixpath.join(posixpath.dirname(self.path), urllib.parse.unquote(path))) \
            if path else self.path
        if full in self.paths:  # inside the book: it reaches an identifier or a document
            return "#" + frag if (full, frag) in self.ids or not frag else "?unresolved#" + frag
        return os_.href(href)

    def walk(self, e, depth, emph, strong):
        s = self.s
        for c in e:
            tag = str(c.tag).replace(self.X, "")
            if self.is_note(c):
                # A note opens with its number, a link back to its reference,
                # which the tree leaves to the writers.
                text, back = self.text(c), next(c.iter(self.X + "a"), None)
                if back is not None and self.text(back).isdigit() and text.startswith(self.text(back)):
                    text = text[len(self.text(back)):]
                s["notes"].append(text)
                continue
            if "noteref" in (c.get(self.EPUB_TYPE) or "").split():
                continue  # the note's reference mark is the note in the tree
            if tag in ("h1", "h2", "h3", "h4", "h5", "h6"):
                s["headings"].append((int(tag[1]), self.text(c)))
                self.walk(c, depth, True, True)
                continue
            if tag in ("ul", "ol"):
                n = int(c.get("start", "1")) if tag == "ol" and (c.get("start") or "1").lstrip("-").isdigit() else 1
                for li in c:
                    if str(li.tag) == self.X + "li":
                        s["lists"].append((depth + 1, tag == "ol", n if tag == "ol" else None))
                        n += 1
                        self.walk(li, depth + 1, emph, strong)
                continue
            if tag == "table":
                rows = []
                for tr in c.iter(self.X + "tr"):
                    if next(tr.iterancestors(self.X + "table")) is not c:
                        continue
                    rows.append(os_.trim((self.text(td), int(td.get("rowspan", "1") or 1), int(td.get("colspan", "1") or 1))
                                         for td in tr if str(td.tag) in (self.X + "td", self.X + "th")))
                s["tables"].append(tuple(rows))
            elif tag == "a" and c.get("href") is not None:
                s["links"].append((self.target(c.get("href")), self.text(c)))
            elif tag == "img" or tag.endswith("}image"):
                s["images"].append(1)
            elif tag in ("em", "i") and not emph:
                s["emphasis"].append(self.text(c))
                self.walk(c, depth, True, strong)
                continue
            elif tag in ("strong", "b") and not strong:
                s["strong"].append(self.text(c))
                self.walk(c, depth, emph, True)
                continue
            elif tag == "pre":
                s["code"].append("".join(c.itertext()))
            self.walk(c, depth, emph, strong)


def judge(fmt, path, flat):
    """(tree, office, agreement per kind) of one file, or None where either
    side has nothing to give."""
    global SOURCE_DIR
    SOURCE_DIR = os.path.dirname(os.path.abspath(path))
    data = open(path, "rb").read()
    try:
        doc = json.loads(_velorin.convert(fmt, "json", data))
    except Exception as e:  # a refused file is reported as such
        return "error: %s" % e
    os_.IMAGE_AS_URL = False
    tree = Tree(doc, lambda src: True)
    if fmt == "epub":
        office = Book(data)
        office.s["code"] = "\n".join(office.s["code"])
        office.s["emphasis"] = [x for x in office.s["emphasis"] if x]
        office.s["strong"] = [x for x in office.s["strong"] if x]
        office.path = path
    else:
        if not os.path.exists(flat):
            return None
        os_.Office.rtf = False
        Office.style_runs = fmt == "rtf"
        try:
            office = Office(flat)
        except Exception as e:  # noqa: BLE001 a flat ODT lxml refuses
            return "flat ODT: %s" % e
    raw = list(tree.s["links"])  # compare() makes paths relative to the flat ODT
    agree = os_.compare(tree, office, "read")
    tree.s["links"] = raw
    agree["links"] = links(tree, office)
    # Block quotes are indentation the readers judge by its width, not a
    # style LibreOffice names.
    del agree["quotes"]
    return tree, office, agree


def show(kind, path, tree, office):
    a, b = tree.s[kind], office.s[kind]
    print(f"--- {kind} {path}")
    if isinstance(a, list) and isinstance(b, list):
        for j in range(max(len(a), len(b))):
            x = a[j] if j < len(a) else None
            y = b[j] if j < len(b) else None
            same = x == y if kind != "links" or x is None or y is None else same_link(x, y, tree)
            if not same:
                print("  at", j)
                print("  ours:  ", str(x)[:300])
                print("  office:", str(y)[:300])
                break
        print("  counts", len(a), len(b))
    else:
        print("  ours:  ", repr(a)[:600])
        print("  office:", repr(b)[:600])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--format", default="docx,odt,rtf,epub")
    p.add_argument("--cache", default="/tmp/office-read-structure")
    p.add_argument("--files", type=int, default=100000)
    p.add_argument("--show", default="")
    p.add_argument("--max-show", type=int, default=12)
    p.add_argument("--only", default="", help="files whose name holds this")
    args = p.parse_args()
    fmts = args.format.split(",")
    table = {}
    for fmt in fmts:
        shown = 0
        for path, flat in corpus(fmt, args.cache, args.files):
            if args.only and args.only not in path:
                continue
            res = judge(fmt, path, flat)
            if res is None:
                table.setdefault(fmt, {}).setdefault("not loaded", [0, 0])[1] += 1
                continue
            if isinstance(res, str):
                table.setdefault(fmt, {}).setdefault("errors", [0, 0])[1] += 1
                print(path, res)
                continue
            tree, office, agree = res
            for k, v in agree.items():
                if v is None:
                    continue
                cell = table.setdefault(fmt, {}).setdefault(k, [0, 0])
                cell[0] += v
                cell[1] += 1
                if not v and k in args.show.split(",") and shown < args.max_show:
                    shown += 1
                    show(k, path, tree, office)
    os_.print_table(table, fmts, [k for k in os_.KINDS if k != "quotes"] + ["not loaded", "errors"])


if __name__ == "__main__":
    main()
