"""Structure of our LaTeX and Typst output as their tools make it, against
the document tree, over the real documents of bench/consumers.py.

    PYTHONPATH=build/python python bench/pdf_structure.py latex|typst
        --source markdown|html|rst|man|latex|docx|odt|rtf [--real N] [--keep DIR] [--show K]

Each document is read by our reader (the tree is the reference) and written
in the target, which its tool compiles:
latex: pdflatex twice (the second run reads the bookmarks of the first);
  the PDF's outline and link annotations are read with pypdf (PyPI; set
  PYPDF_PATH to a directory holding it when it is not installed), code
  blocks' lines looked for in `pdftotext -layout`, notes' text at the foot
  of the page (`pdftotext -bbox`: below the body's last line).
typst: typst.query gives the headings, links, footnotes and raw blocks.

Kinds compared, each counted over the documents that hold it:
headings  levels (relative to the first) and plain text, in order;
links     external targets (http, https, mailto, ftp) as a multiset, and the
          links into the document, which must jump inside it;
notes     as many as the tree has;
code      each code block's lines, spaces inside them kept.
Prints per kind: documents holding it, documents that agree, and the first
differences of up to --show documents.
"""
import argparse
import collections
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unicodedata

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import consumers  # noqa: E402

KINDS = ("headings", "links", "internal", "notes", "code")


# ------------------------------------------------------------------ tree

# Both kinds of quote read with double marks.
DOUBLE = {"DoubleQuote": "\u201c\u201d", "SingleQuote": "\u201c\u201d"}


def plain(inlines):
    """The plain text of inlines, notes left out."""
    return _tree.inline_text(inlines, quotes=DOUBLE)


def key(text):
    """Letters and digits: typesetting changes quotes, dashes and spaces."""
    return consumers.bare(text).lower()


def external(url):
    return re.match(r"(?i)(https?|ftp|mailto):", url) is not None


def tree_structure(doc):
    heads, links, internal, notes, code = [], [], [], [], []

    def walk(n, in_note=False, in_table=False):
        if isinstance(n, list):
            for x in n:
                walk(x, in_note, in_table)
            return
        if not isinstance(n, dict):
            return
        t, c = n.get("t"), n.get("c")
        if t == "Table":
            in_table = True
        if t == "Header" and not in_note:
            heads.append((c[0], plain(c[2]), in_table))
        elif t == "Link":
            url = c[2][0]
            if external(url):
                links.append(url)
            elif url.startswith("#") and len(url) > 1:
                internal.append(url[1:])
        elif t == "Note":
            notes.append(plain_blocks(c))
            walk(c, True)
            return
        elif t == "CodeBlock":
            code.append(c[1])
        for v in (c if isinstance(c, list) else [c]):
            walk(v, in_note, in_table)

    walk(doc["blocks"])
    ids = set()
    collect_ids(doc["blocks"], ids)
    return {"headings": heads, "links": links, "internal": [i for i in internal if i in ids], "notes": notes,
            "code": code}


def plain_blocks(blocks):
    parts = []

    def walk(n):
        if isinstance(n, list):
            for x in n:
                walk(x)
        elif isinstance(n, dict):
            t, c = n.get("t"), n.get("c")
            if t in ("Para", "Plain"):
                parts.append(plain(c))
            elif t == "CodeBlock":
                parts.append(c[1])
            elif isinstance(c, list):
                walk(c)
    walk(blocks)
    return " ".join(parts)


def collect_ids(n, ids):
    if isinstance(n, list):
        if len(n) == 3 and isinstance(n[0], str) and isinstance(n[1], list) and isinstance(n[2], list) and n[0]:
            ids.add(n[0])
        for x in n:
            collect_ids(x, ids)
    elif isinstance(n, dict):
        collect_ids(n.get("c"), ids)


# --------------------------------------------------------------- compare

def nesting(xs):
    """(depth, text): a heading's depth is the count of headings above it of
    a lower level, as an outline nests them (a level skipped is no depth)."""
    return [(depth - 1, None if text is None else key(text)) for depth, text in _tree.nested(xs)]


def compare_headings(tree, shown):
    a, b = nesting(tree), nesting(shown)
    same = lambda x, y: x[0] == y[0] and (x[1] is None or y[1] is None or x[1] == y[1])  # noqa: E731
    if len(a) == len(b) and all(map(same, a, b)):
        return None
    for i, (x, y) in enumerate(zip(a, b)):
        if not same(x, y):
            return f"heading {i}: tree {tree[i]!r}, tool {shown[i]!r}"
    return f"{len(a)} headings in the tree, {len(b)} shown: {(tree if len(a) > len(b) else shown)[min(len(a), len(b))]!r}"


def compare_multiset(tree, shown, what):
    """What the tree has must be shown; more may be (the title block's
    links and notes are no part of the body)."""
    missing = collections.Counter(tree) - collections.Counter(shown)
    if not missing:
        return None
    extra = collections.Counter(shown) - collections.Counter(tree)
    return f"{what}: missing {list(missing.elements())[:3]}, extra {list(extra.elements())[:3]}"


def compare_code(blocks, layout_lines):
    """Each code line, its inner spaces kept, found in the layout's lines in
    order (leading spaces aside: the page's margin is spaces too)."""
    at = 0
    for block in blocks:
        for line in block.split("\n"):
            want = line.expandtabs(8).strip()
            if not want.isascii():
                continue
            if not want:
                continue
            for k in range(at, len(layout_lines)):
                if want in layout_lines[k]:
                    at = k + 1
                    break
            else:
                return f"code line not found: {line!r}"
    return None


# ------------------------------------------------------------------ latex

def pypdf():
    sys.path.insert(0, os.environ.get("PYPDF_PATH", "/tmp/latexrt-py"))
    import pypdf as module
    return module


def pdf_outline(reader):
    out = []

    def walk(items, depth):
        for it in items:
            if isinstance(it, list):
                walk(it, depth + 1)
            else:
                out.append((depth, it.title))
    walk(reader.outline, 0)
    return out


def link_annotations(reader):
    """Each link annotation of the PDF with its action (None without one)."""
    for page in reader.pages:
        for a in page.get("/Annots") or []:
            a = a.get_object()
            if a.get("/Subtype") != "/Link":
                continue
            action = a.get("/A")
            yield a, action.get_object() if action is not None else None


def pdf_links(reader):
    uris, inside = [], 0
    for a, action in link_annotations(reader):
        if action is not None and action.get("/S") == "/URI":
            uris.append(str(action.get("/URI")))
        elif a.get("/Dest") is not None or (action is not None and action.get("/S") in ("/GoTo", "/GoToR")):
            inside += 1
    return uris, inside


def same_url(url):
    """A URL as it reaches the PDF: hyperref and Typst keep it, bar a
    trailing fragment mark."""
    return url.rstrip("#")


def foot_notes(pdf):
    """Whether `count` note marks reach the pages' feet: the text below each
    page's body that begins with a number (pdftotext -bbox-layout blocks)."""
    run = subprocess.run(["pdftotext", "-bbox-layout", "-q", str(pdf), "-"], capture_output=True, text=True,
                         errors="replace", timeout=120)
    marks = 0
    for page in re.findall(r"<page (.*?)</page>", run.stdout, re.S):
        height = float(re.search(r'height="([\d.]+)"', page).group(1))
        for line in re.findall(r'<line xMin="[\d.]+" yMin="([\d.]+)"[^>]*>\s*<word[^>]*>([^<]*)</word>', page):
            y, first = float(line[0]), line[1]
            if y > height * 0.6 and re.fullmatch(r"\d+", first):
                marks += 1
    return marks


def latex_one(work, i, fmt, src, to):
    tex = _velorin.convert(fmt, to, src, standalone=True)
    where = consumers.own_directory(work, i, fmt, src)
    path = where / f"d{i}.tex"
    path.write_text(tex)
    for _ in range(2):
        run = subprocess.run(["pdflatex", "-halt-on-error", "-interaction=nonstopmode", path.name], cwd=where,
                             capture_output=True, text=True, errors="replace", timeout=300)
        if run.returncode != 0:
            return None
    pdf = where / f"d{i}.pdf"
    reader = pypdf().PdfReader(str(pdf))
    uris, inside = pdf_links(reader)
    # At the typewriter font's pitch the layout keeps code's spaces; lines
    # broken at the page's edge are joined again (the break marks aside).
    layout = subprocess.run(["pdftotext", "-layout", "-fixed", "5.25", "-q", str(pdf), "-"], capture_output=True,
                            text=True, errors="replace").stdout.splitlines()
    joined = []
    for line in layout:
        line = line.strip()
        if line.startswith(",\u2192") and joined:
            # A break inside a word is marked at the line's end; one at a
            # space takes the space.
            last = joined[-1]
            glue = "" if last.endswith("\u230b") else " "
            joined[-1] = last.rstrip("\u230b").rstrip() + glue + line.removeprefix(",\u2192").strip()
        else:
            joined.append(line)
    layout = joined
    return {"outline": pdf_outline(reader), "uris": uris, "inside": inside, "layout": layout, "pdf": pdf}


def latex_compare(t, shown):
    out = {}
    # Bookmarks go three levels deep, as the table of contents does (run-in
    # \paragraph headings are not in it).
    heads = [(level, text) for level, text, in_table in t["headings"] if level <= 3 and not in_table]
    if heads:
        out["headings"] = compare_headings(heads, [(depth + 1, text) for depth, text in shown["outline"]])
    if t["links"]:
        # A link broken across lines is an annotation a line.
        out["links"] = compare_multiset(set(map(same_url, t["links"])),
                                        {same_url(u) for u in shown["uris"] if external(u)}, "links")
    if t["internal"]:
        out["internal"] = (None if shown["inside"] >= len(t["internal"]) else
                           f"{len(t['internal'])} links inside, {shown['inside']} jump inside")
    if t["notes"]:
        n = foot_notes(shown["pdf"])
        out["notes"] = None if n >= len(t["notes"]) else f"{len(t['notes'])} notes, {n} marks at the feet"
    if t["code"]:
        out["code"] = compare_code(t["code"], shown["layout"])
    return out


# ------------------------------------------------------------------ typst

def content_text(n):
    out = []

    hidden = []

    def walk(x):
        if isinstance(x, dict):
            f = x.get("func")
            if f == "context":
                hidden.append(f)
            if f in ("footnote", "equation"):
                return
            if "text" in x and isinstance(x["text"], str):
                out.append(x["text"])
            elif f == "space":
                out.append(" ")
            elif f == "linebreak":
                out.append(" ")
            for k in ("body", "children", "child"):
                if k in x:
                    walk(x[k])
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(n)
    # A context's content is made when the document is laid out: a query
    # does not show it.
    return None if hidden else "".join(out)


def typst_one(work, i, fmt, src, to):
    import typst
    out = _velorin.convert(fmt, "typst", src, standalone=True)
    where = consumers.own_directory(work, i, fmt, src)
    path = where / f"d{i}.typ"
    path.write_text(out)
    q = {}
    try:
        for sel in ("heading", "link", "footnote", "raw"):
            q[sel] = json.loads(typst.query(str(path), sel))
    except Exception:
        return None
    return q


def typst_compare(t, q):
    out = {}
    if t["headings"]:
        shown = [(h["level"], content_text(h["body"])) for h in q["heading"]]
        out["headings"] = compare_headings([(level, text) for level, text, _ in t["headings"]], shown)
    dests = [h["dest"] for h in q["link"] if isinstance(h.get("dest"), str)]
    if t["links"]:
        out["links"] = compare_multiset([same_url(u) for u in t["links"]],
                                        [same_url(d) for d in dests if external(d)], "links")
    if t["internal"]:
        inside = sum(1 for d in dests if d.startswith("<"))
        out["internal"] = (None if inside >= len(t["internal"]) else
                           f"{len(t['internal'])} links inside, {inside} to labels")
    if t["notes"]:
        # Texts by count: a link in a note is made in a context.
        out["notes"] = (None if len(q["footnote"]) >= len(t["notes"]) else
                        f"{len(t['notes'])} notes, {len(q['footnote'])} footnotes")
    if t["code"]:
        raws = [r["text"] for r in q["raw"] if r.get("block")]
        want = [c.rstrip("\n") for c in t["code"]]
        got = collections.Counter(r.rstrip("\n") for r in raws)
        lost = [c for c in want if not got[c]]
        out["code"] = f"code blocks changed: {lost[0][:80]!r}" if lost else None
    return out


# ------------------------------------------------------------------- main

def main():
    p = argparse.ArgumentParser()
    p.add_argument("target", choices=["latex", "beamer", "typst"])
    p.add_argument("--source", required=True, choices=["markdown", "html", "rst", "man", "latex", "docx", "odt", "rtf"])
    p.add_argument("--real", type=int, default=40)
    p.add_argument("--keep")
    p.add_argument("--show", type=int, default=8)
    p.add_argument("--cache")
    args = p.parse_args()
    if args.cache:
        consumers.OFFICE_CACHE = args.cache
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix=f"structure-{args.target}-"))
    work.mkdir(parents=True, exist_ok=True)
    items = consumers.real_sources(args.source, args.real)
    one, compare = (typst_one, typst_compare) if args.target == "typst" else (latex_one, latex_compare)

    def run(i, item):
        name, fmt, src = item
        try:
            t = tree_structure(json.loads(_velorin.convert(fmt, "json", src)))
            shown = one(work, i, fmt, src, args.target)
        except Exception as e:
            return name, None, f"{type(e).__name__}: {e}"[:200]
        if shown is None:
            return name, None, "not compiled"
        return name, compare(t, shown), None

    results = consumers.run_pool(run, items)
    held, agree, faults = collections.Counter(), collections.Counter(), collections.defaultdict(list)
    compiled = 0
    for name, kinds, err in results:
        if kinds is None:
            continue
        compiled += 1
        for kind, fault in kinds.items():
            held[kind] += 1
            if fault is None:
                agree[kind] += 1
            else:
                faults[kind].append((name, fault))
    print(f"{args.target} from {args.source}: {compiled} of {len(results)} compiled")
    for kind in KINDS:
        print(f"  {kind:9} {agree[kind]:4} of {held[kind]:4} agree")
    for kind in KINDS:
        for name, fault in faults[kind][:args.show]:
            print(f"    {kind}: {name}: {fault}")


if __name__ == "__main__":
    main()


# ------------------------------------------------------------ fonts

FONTSPEC = re.compile(r'<fontspec id="(\d+)" size="(-?[\d.]+)" family="([^"]*)"')
TEXT_ITEM = re.compile(r'<text top="(-?[\d.]+)" left="(-?[\d.]+)" width="([\d.]+)" height="([\d.]+)" font="(\d+)">(.*?)</text>')
PAGE = re.compile(r'<page number="\d+"[^>]*height="([\d.]+)" width="([\d.]+)">(.*?)</page>', re.S)


def fonted_text(pdf, timeout=300):
    """The PDF's text pieces with their fonts, page by page (pdftohtml
    -xml): each page a (height, width, pieces), each piece a dict of top,
    left, width, size, family (the font's name without its subset tag),
    text and whether it is italic."""
    import html
    run = subprocess.run(["pdftohtml", "-xml", "-i", "-stdout", "-q", str(pdf)], capture_output=True, text=True,
                         errors="replace", timeout=timeout)
    fonts, pages = {}, []
    for height, width, body in PAGE.findall(run.stdout):
        for fid, size, family in FONTSPEC.findall(body):
            fonts[fid] = (float(size), family.split("+", 1)[-1])
        pieces = []
        for top, left, w, _h, fid, text in TEXT_ITEM.findall(body):
            size, family = fonts.get(fid, (0.0, ""))
            # pdftohtml names some faces by their family alone and marks
            # their italic text with <i>: a piece per stretch.
            for k, part in enumerate(re.split(r"</?i>", text)):
                part = html.unescape(re.sub(r"<[^>]*>", "", part))
                if part:
                    pieces.append({"top": float(top), "left": float(left), "width": float(w), "size": size,
                                   "family": family, "text": part, "italic": k % 2 == 1 or is_italic(family)})
        pages.append((float(height), float(width), pieces))
    return pages


# Italic and slanted faces: Computer Modern and its T1 versions, Libertine,
# the cbgreek fonts and the PostScript families by their style names.
ITALIC_FONT = re.compile(r"(?i)italic|ital\b|oblique|slant|^(?:cm(?:bx)?(?:ti|sl)|cmssi|cmitt|cmbxti"
                         r"|sf(?:ti|sl|bi|so|si|bl|it))$|^lin(?:libertine|biolinum)[ot]z?i$|^g[rs][mx][io]$|^rtcxi$")


def is_italic(family):
    """Whether a text face is italic or slanted (math italic is not)."""
    name = re.sub(r"\d+$", "", re.sub(r"-Identity-H$", "", family))
    return ITALIC_FONT.search(name) is not None and re.search(r"(?i)math|^cmmi", name) is None


# Typewriter faces: code is set in them, often at a size of its own.
MONO_FONT = re.compile(r"(?i)mono|courier|typewriter|consolas|^(?:cm|sf|ec|rm)?(?:tt|itt|sltt|tcst|vtt)\d|^t1x?b?tt|^txtt")


def body_size(pages):
    """The size most of the text outside typewriter faces is set in."""
    sizes = collections.Counter()
    for _h, _w, pieces in pages:
        for p in pieces:
            if not MONO_FONT.search(p["family"]):
                sizes[p["size"]] += len(p["text"])
    return sizes.most_common(1)[0][0] if sizes else 0.0


def styled_runs(pages, chosen):
    """The text of the runs of pieces that `chosen(piece)` picks, in
    reading order, a run per line break between them kept whole across a
    hyphen at a line's end."""
    runs, current = [], ""
    for _h, _w, pieces in pages:
        for p in pieces:
            if not chosen(p):
                if current:
                    runs.append(current)
                current = ""
                continue
            text = p["text"]
            if current.endswith("-") and text[:1].isalpha():
                current = current[:-1] + text
            else:
                current = (current + " " + text) if current else text
    if current:
        runs.append(current)
    return runs
