"""The HTML and EPUB readers judged by structure, as lxml.html builds the
tree of the same pages.

    PYTHONPATH=build/python python bench/html_structure.py [--rust-mb 15] [--show KIND] [--max-show N]
        [--libreoffice | --epub] [--parser lxml|html5lib] [--only TEXT] [--build DIR]

The pages are those of `html_reader.py` (the machine's HTML documentation);
with --libreoffice, the HTML LibreOffice writes of the ODT files of
`odt_read.py`'s cache (made here, cached in /tmp/htmlstruct-lo); with
--epub, the EPUB books LibreOffice made of the same sources (that cache),
each book's tree against its spine documents one after another. Each page
is parsed by lxml.html (with --parser html5lib, by the HTML standard's
parsing rules, to settle where libxml2 builds another tree than browsers),
and what a browser shows of it is compared with our tree
(`convert("html", "json")`), kind by kind:

  headings   level and text of each heading
  lists      each item: nesting depth, ordered or not, its number
  deflists   per definition list: the terms' texts and how many definitions
  code       every preformatted block's exact text (line feeds, <br> as a
             line feed, tabs; the line feed right after <pre> is not shown)
  links      target and text of each link (in a book: whether a link inside
             it reaches something)
  images     source and description of each picture
  quotes     text of each block quote
  emphasis   text of each outermost em or i; strong: of each strong or b
             (spans of a kind with only spaces between are one run)
  notes      text of each note a reference marks (role doc-noteref or
             epub:type noteref), in reference order

A page agrees on a kind when both sides give the same list; pages where
neither side has the kind are not counted. Texts are compared without
white space (the reader and the browser fold it alike), code exactly.
Where the tree can hold a form only one way, that way counts as agreeing:
terms written one after another are one term of lines, content loose in a
definition list stands between two lists, a list right inside a list is
an item holding it.
"""
import argparse
import glob
import io
import json
import os
import posixpath
import re
import sys
import unicodedata
import urllib.parse
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402

KINDS = ("headings", "lists", "deflists", "code", "links", "images", "quotes", "emphasis", "strong", "notes")
# What a browser never shows. (The content of <noscript>, shown where
# scripts do not run, the reader keeps.)
HIDDEN = {"head", "script", "style", "template", "title"}
LISTS = {"ul", "ol", "menu"}
EMPH, STRONG = {"em", "i"}, {"strong", "b"}


def norm(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFC", text))


# ------------------------------------------------------------------ lxml

def tag(e):
    t = e.tag
    return t.rsplit("}", 1)[-1].lower() if isinstance(t, str) else ""


def shown(e, out, inside=None):
    """The text a browser shows of an element: hidden elements and, inside
    `inside` (a set of elements), nothing of those; pictures show nothing,
    <q> its marks."""
    t = tag(e)
    if not t or t in HIDDEN or (inside is not None and e in inside):
        return  # comments and processing instructions show nothing
    if t == "q":
        out.append("\u201c")
    if t == "br":
        out.append("\n")
    out.append(e.text or "")
    for c in e:
        shown(c, out, inside)
        out.append(c.tail or "")
    if t == "q":
        out.append("\u201d")


def text(e, skip=None):
    out = []
    shown(e, out, skip)
    return "".join(out)


def classes(e, attr, words):
    return bool(set((e.get(attr) or "").split()) & words)


class Page:
    """What a browser shows of a page lxml.html parsed."""

    def __init__(self, root, target=None):
        self.s = {k: [] for k in KINDS}
        self.target = target or (lambda href: urllib.parse.unquote(href))
        ids = {e.get("id"): e for e in root.iter() if isinstance(e.tag, str) and e.get("id")}
        self.notes = {}
        for a in (e for e in root.iter() if tag(e) == "a"):
            noteref = a.get("role") == "doc-noteref" or "noteref" in (a.get("epub:type") or "").split()
            if noteref and (a.get("href") or "").startswith("#"):
                target = ids.get(a.get("href")[1:])
                if target is not None:
                    self.notes[a] = target
        # A note's content shows where its reference is, not where it stands.
        self.skip = set(self.notes.values())
        for e in root.iter():
            if isinstance(e.tag, str) and e.get("role") == "doc-endnotes":
                self.skip.add(e)
        body = next((e for e in root.iter() if tag(e) == "body"), None)
        self.walk(body if body is not None else root, 0, False, False)

    def text(self, e):
        return norm(text(e, self.skip))

    def walk(self, e, depth, emph, strong):
        s = self.s
        prev = None
        for c in e:
            t, before, prev = tag(c), prev, c
            if not t or t in HIDDEN or c in self.skip:
                continue
            if c in self.notes:
                note = self.notes[c]
                body = norm(text(note, self.skip - {note}))
                # A note may open with its number, a link back to its
                # reference, which the tree leaves to the writers.
                back = next((x for x in note.iter() if tag(x) == "a"), None)
                label = norm(text(back)) if back is not None else ""
                if label.isdigit() and body.startswith(label):
                    body = body[len(label):]
                s["notes"].append(body)
                continue
            if len(t) == 2 and t[0] == "h" and t[1] in "123456":
                s["headings"].append((int(t[1]), self.text(c)))
            elif t in LISTS:
                n = 1
                start = c.get("start", "").strip()
                if t == "ol" and re.fullmatch(r"[+-]?\d+", start):
                    n = int(start)
                for li in c:
                    if tag(li) != "li":
                        # A list right inside a list nests one level deeper.
                        self.walk([li], depth + 1, emph, strong)
                        continue
                    value = (li.get("value") or "").strip()
                    if t == "ol" and re.fullmatch(r"[+-]?\d+", value):
                        n = int(value)
                    s["lists"].append((depth + 1, t == "ol", n if t == "ol" else None))
                    n += 1
                    self.walk(li, depth + 1, emph, strong)
                continue
            elif t == "dl":
                # Content loose between the terms and definitions stands
                # between two lists in the tree (it has no place in one);
                # a list comes before what its items hold, as in the tree.
                parts, run = [], []
                for x in c:
                    if tag(x) in ("dt", "dd"):
                        run.append(x)
                        if x.tail and x.tail.strip():
                            parts.append(run)
                            run = []
                    else:
                        if run and (self.text(x) or x.tail and x.tail.strip()):
                            parts.append(run)
                            run = []
                        parts.append(x)
                if run:
                    parts.append(run)
                for part in parts:
                    if isinstance(part, list):
                        s["deflists"].append((tuple(self.text(x) for x in part if tag(x) == "dt"),
                                              sum(1 for x in part if tag(x) == "dd")))
                        self.walk(part, depth, emph, strong)
                    else:
                        self.walk([part], depth, emph, strong)
                continue
            elif t == "pre":
                code = text(c)
                # Browsers drop one line feed right after <pre> (html5lib
                # has dropped it already, libxml2 keeps it).
                if PARSER == "lxml" and code.startswith("\n") and (c.text or "").startswith("\n"):
                    code = code[1:]
                s["code"].append(code.rstrip("\n"))
                continue
            elif t == "a" and c.get("href") is not None:
                # Browsers take the address without the white space around it.
                s["links"].append((self.target(c.get("href").strip(" \t\n\r\f")), self.text(c)))
            elif t == "img":
                s["images"].append((self.target((c.get("src") or "").strip(" \t\n\r\f")), norm(c.get("alt") or "")))
            elif t == "blockquote":
                s["quotes"].append(self.text(c))
            elif t in EMPH and not emph:
                # A span right after one of its kind goes on with it: the
                # reader joins them, and a browser shows one run.
                if before is not None and tag(before) in EMPH and not (before.tail or "").strip() and s["emphasis"]:
                    s["emphasis"][-1] += self.text(c)
                else:
                    s["emphasis"].append(self.text(c))
                self.walk(c, depth, True, strong)
                continue
            elif t in STRONG and not strong:
                if before is not None and tag(before) in STRONG and not (before.tail or "").strip() and s["strong"]:
                    s["strong"][-1] += self.text(c)
                else:
                    s["strong"].append(self.text(c))
                self.walk(c, depth, emph, True)
                continue
            self.walk(c, depth, emph, strong)


# ------------------------------------------------------------------ ours

def inline_text(xs):
    return _tree.inline_text(xs, own={"Image": lambda c: "", "Note": lambda c: ""})


def blocks_text(blocks):
    out = []

    def walk(v):
        if isinstance(v, dict):
            t, c = v.get("t"), v.get("c")
            if t == "CodeBlock":
                out.append(c[1])
            elif t in ("Para", "Plain"):
                out.append(inline_text(c))
            elif t == "Header":
                out.append(inline_text(c[2]))
            elif t == "LineBlock":
                out.extend(inline_text(x) for x in c)
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append(inline_text(term))
                    walk(defs)
            elif t == "Table":
                for row in _tree.table_rows(c):
                    for cell in row[1]:
                        walk(cell[4])
            elif t == "Figure":
                walk(c[2])
                walk(c[1][1])
            elif t in ("RawBlock", "HorizontalRule"):
                pass
            else:
                walk(c)
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(blocks)
    return "".join(out)


class Ours:
    def __init__(self, doc, target=None):
        self.s = {k: [] for k in KINDS}
        self.target = target or (lambda url: urllib.parse.unquote(url))
        self.blocks(doc["blocks"], 0)

    def blocks(self, blocks, depth):
        for b in blocks:
            self.block(b, depth)

    def block(self, b, depth):
        t, c, s = b.get("t"), b.get("c"), self.s
        if t == "Header":
            s["headings"].append((c[0], norm(inline_text(c[2]))))
            self.inlines(c[2])
        elif t in ("Para", "Plain"):
            self.inlines(c)
        elif t == "LineBlock":
            for line in c:
                self.inlines(line)
        elif t == "CodeBlock":
            s["code"].append(c[1].rstrip("\n"))
        elif t == "BlockQuote":
            s["quotes"].append(norm(blocks_text(c)))
            self.blocks(c, depth)
        elif t == "Div":
            self.blocks(c[1], depth)
        elif t in ("BulletList", "OrderedList"):
            items = c if t == "BulletList" else c[1]
            start = c[0][0] if t == "OrderedList" else None
            for k, item in enumerate(items):
                # An item holding only a list is how the tree nests a list
                # written right inside another: a browser shows no item.
                if not (len(item) == 1 and item[0]["t"] in ("BulletList", "OrderedList")):
                    s["lists"].append((depth + 1, t == "OrderedList", start + k if start is not None else None))
                self.blocks(item, depth + 1)
        elif t == "DefinitionList":
            # Terms written one after another are one term of lines.
            terms = tuple(norm(line) for term, _ in c
                          for line in inline_text([x if x["t"] != "LineBreak" else {"t": "Str", "c": "\0"}
                                                   for x in term]).split("\0"))
            s["deflists"].append((terms, sum(len(d) for _, d in c)))
            for term, defs in c:
                self.inlines(term)
                for d in defs:
                    self.blocks(d, depth)
        elif t == "Table":
            if c[1][1]:
                self.blocks(c[1][1], depth)
            for row in _tree.table_rows(c):
                for cell in row[1]:
                    self.blocks(cell[4], depth)
        elif t == "Figure":
            self.blocks(c[2], depth)
            if c[1][1]:
                self.blocks(c[1][1], depth)

    def inlines(self, xs, emph=False, strong=False):
        s = self.s
        prev = None  # the last span's kind, while only spaces follow it
        for x in xs:
            t, c = x.get("t"), x.get("c")
            if t in ("Space", "SoftBreak"):
                continue
            run, prev = prev == t, t
            if t == "Emph":
                if not emph:
                    # Spans of a kind with only spaces between show as one run.
                    if run:
                        s["emphasis"][-1] += norm(inline_text(c))
                    else:
                        s["emphasis"].append(norm(inline_text(c)))
                self.inlines(c, True, strong)
            elif t == "Strong":
                if not strong:
                    if run:
                        s["strong"][-1] += norm(inline_text(c))
                    else:
                        s["strong"].append(norm(inline_text(c)))
                self.inlines(c, emph, True)
            elif t in ("Underline", "Strikeout", "Superscript", "Subscript", "SmallCaps"):
                self.inlines(c, emph, strong)
            elif t in ("Quoted",):
                self.inlines(c[1], emph, strong)
            elif t in ("Span", "Cite"):
                self.inlines(c[1], emph, strong)
            elif t == "Link":
                # The reader escapes what a URL cannot hold (spaces, line feeds).
                s["links"].append((self.target(c[2][0]), norm(inline_text(c[1]))))
                self.inlines(c[1], emph, strong)
            elif t == "Image":
                s["images"].append((self.target(c[2][0]), norm(inline_text(c[1]))))
            elif t == "Note":
                s["notes"].append(norm(blocks_text(c)))


# ------------------------------------------------------------------ runs

def parse(data, parser):
    """The page's tree: lxml.html's (libxml2), or with `parser` "html5lib"
    the tree the HTML standard's parsing rules build, as browsers do, to
    settle where libxml2 builds another."""
    if parser == "html5lib":
        import html5lib
        return html5lib.parse(data, treebuilder="lxml", transport_encoding="utf-8",
                              namespaceHTMLElements=False).getroot()
    import lxml.html
    return lxml.html.document_fromstring(data, parser=lxml.html.HTMLParser(encoding="utf-8"))


PARSER = "lxml"
SCHEME = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*:")


def agreement(ours, page):
    """Kind -> whether both sides agree (None where neither has the kind).
    Empty spans show nothing; a definition without a term has an empty one
    in the tree."""
    for side in (ours, page):
        for k in ("emphasis", "strong"):
            side.s[k] = [x for x in side.s[k] if x]
        side.s["deflists"] = [(tuple(t for t in terms if t), n) for terms, n in side.s["deflists"]]
    return {k: (None if not ours.s[k] and not page.s[k] else ours.s[k] == page.s[k]) for k in KINDS}


def judge(convert, text, fmt="html"):
    data = text.encode()
    if not data.strip():
        return None
    page = Page(parse(data, PARSER))
    ours = Ours(json.loads(convert(fmt, "json", text)))
    return ours, page, agreement(ours, page)


LO_CACHE = "/tmp/htmlstruct-lo"


def libreoffice_pages():
    """The ODT files of odt_read.py's cache (LibreOffice's own, the HTML
    manuals and written documents it made ODT of) saved by LibreOffice as
    HTML, cached in LO_CACHE."""
    from rtf_libreoffice import soffice
    odts = sorted(glob.glob("/tmp/odt_read/odt/*.odt"))
    if not odts:
        print("run bench/odt_read.py --written 150 first", file=sys.stderr)
    out = os.path.join(LO_CACHE, "html")
    soffice(odts, "html", out, timeout=300, cache=LO_CACHE)
    return [(f, open(f, "rb").read().decode("utf-8", errors="replace")) for f in sorted(glob.glob(out + "/*.html"))]


def show(kind, path, ours, page):
    a, b = ours.s[kind], page.s[kind]
    print(f"--- {kind} {path}  ({len(a)} ours, {len(b)} lxml)")
    for j in range(max(len(a), len(b))):
        x = a[j] if j < len(a) else None
        y = b[j] if j < len(b) else None
        if x != y:
            print(f"  at {j}\n  ours: {str(x)[:300]!s}\n  lxml: {str(y)[:300]!s}")
            break


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rust-mb", type=float, default=15)
    ap.add_argument("--show", default="")
    ap.add_argument("--max-show", type=int, default=10)
    ap.add_argument("--only", default="")
    ap.add_argument("--epub", action="store_true", help="judge the EPUB books of odt_read.py's cache instead")
    ap.add_argument("--libreoffice", action="store_true",
                    help="judge the HTML LibreOffice writes of odt_read.py's ODT files instead")
    ap.add_argument("--build", help="a directory holding the module to judge (default: the one on the path)")
    ap.add_argument("--parser", choices=("lxml", "html5lib"), default="lxml",
                    help="whose tree judges: lxml.html's, or the HTML standard's by html5lib")
    args = ap.parse_args()
    global PARSER
    PARSER = args.parser
    import html_reader
    module = html_reader.load_build(os.path.abspath(args.build)) if args.build else __import__("_velorin")
    held = {k: 0 for k in KINDS}
    agree = {k: 0 for k in KINDS}
    shown_n = {k: 0 for k in KINDS}
    wanted = set(args.show.split(",")) - {""}
    if args.epub:
        units = [(f, None) for f in sorted(glob.glob("/tmp/odt_read/epub/*.epub"))]
    elif args.libreoffice:
        units = libreoffice_pages()
    else:
        units = html_reader.pages(args.rust_mb)
    count = 0
    for path, text in units:
        if args.only and args.only not in path:
            continue
        if args.epub:
            data = open(path, "rb").read()
            res = judge_book(module, data)
        else:
            res = judge(module.convert, text)
        if res is None:
            continue
        count += 1
        ours, page, result = res
        for k in _tree.tally(result, held, agree):
            if k in wanted and shown_n[k] < args.max_show:
                shown_n[k] += 1
                show(k, path, ours, page)
    print(f"{count} {'books' if args.epub else 'pages'}")
    print("| agree / pages with the kind | |\n|---|---|")
    for k in KINDS:
        print(f"| {k} | {agree[k]} / {held[k]} |")


def judge_book(module, data):
    """A book's tree against its spine documents one after another. A link
    inside the book agrees when both sides reach something (an identifier,
    or a document) or both reach nothing; pictures by their place in the
    book."""
    docs = _tree.epub_spine(data)
    trees = [(path, parse(xhtml, PARSER)) for path, xhtml in docs]
    paths = {p for p, _ in trees}
    held = {(p, e.get("id")) for p, root in trees for e in root.iter() if isinstance(e.tag, str) and e.get("id")}
    z = zipfile.ZipFile(io.BytesIO(data))
    names = set(z.namelist())
    page = None
    for path, root in trees:
        def target(href, path=path):
            if SCHEME.match(href):
                return urllib.parse.unquote(href)
            where, _, frag = href.partition("#")
            full = posixpath.normpath(posixpath.join(posixpath.dirname(path), urllib.parse.unquote(where))) \
                if where else path
            if full in paths:
                return "(in the book)" if not frag or (full, frag) in held else "(nowhere)"
            return "(file) " + full if full in names else "(missing) " + full
        p = Page(root, target)
        if page is None:
            page = p
        else:
            for k in KINDS:
                page.s[k] += p.s[k]
    doc = json.loads(module.convert("epub", "json", data))
    from office_structure import ids
    ours_ids = set()
    ids(doc["blocks"], ours_ids)
    ours_ids.discard("")
    media = {}

    def ours_target(url):
        if url.startswith("#"):
            return "(in the book)" if url[1:] in ours_ids or url == "#" else "(nowhere)"
        if SCHEME.match(url):
            return urllib.parse.unquote(url)
        # Pictures and other files are named by their place in the book.
        full = urllib.parse.unquote(url)
        dirs = {posixpath.dirname(p) for p in paths}
        for base in media.setdefault("bases", sorted(dirs | {posixpath.dirname(d) for d in dirs} | {""})):
            candidate = posixpath.normpath(posixpath.join(base, full))
            if candidate in names:
                return "(file) " + candidate
        return "(missing) " + full
    ours = Ours(doc, ours_target)
    return ours, page, agreement(ours, page)


if __name__ == "__main__":
    main()
