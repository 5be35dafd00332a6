#!/usr/bin/env python3
"""TeX Live's own documents read by structure: our tree against pdflatex's PDF.

    PYTHONPATH=build/python python bench/latex_read_structure.py [--count 400]
        [--min-bytes 800] [--wide] [--shipped] [--words] [--jobs 2] [--cache /tmp/latex_read_structure] [--show 8]

The self-contained documents of latex_real.py are compiled with pdflatex
(twice, batch mode, a time limit, in a scratch directory). A document that
does not load hyperref gets it through a wrapper (`\\usepackage{hyperref}`
before `\\begin{document}`) where it still compiles so; otherwise it is
compiled as it is and has no outline. A document asking for a babel language
this machine lacks (German, French) is compiled in English first; one whose
only errors are undefined commands is taken as pdflatex sets it past them.
The PDFs are cached per file; pypdf (PYPDF_PATH as for pdf_structure.py)
and pdftotext read them. --wide adds the other whole UTF-8 documents of
latex_pdf.py's trees (their inputs need not all be present).

Kinds, each counted over the documents that hold it:
headings  the outline's titles and nesting against our numbered headings
          down to the outline's depth (tocdepth: 3 in article-like classes,
          2 where there are chapters), in order; also counted by bookmark
          (those ours give at the same place);
links     the URLs of the PDF's link annotations (\\url, \\href) against our
          links' targets, both ways;
cites     the keys of the citations the PDF links to their entries, among
          the keys our citations hold;
code      every line of our code blocks found in the PDF's layout text, in
          order, inner spaces kept;
items     our top-level bullet items against the lines the PDF starts with
          a bullet;
tables    every word of our tables' cells among the PDF's words;
notes     every word of our notes among the PDF's text set smaller than
          its body or beside the body's column (pdftohtml -xml), and as
          many notes as hyperref's footnote marks, where it made them;
emphasis  every word of our emphasis among the PDF's italic and slanted
          text, and (italic) the PDF's italic words of the body's size
          among our emphasised words.

--shipped takes, for a document that does not compile here, the PDF
installed beside it (its headings are not compared).
--words adds latex_real.py's word recall and words in order over the same
documents, and lists the lowest with the words of the PDF ours lack.
"""
import argparse
import collections
import concurrent.futures
import gzip
import hashlib
import itertools
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import latex_pdf  # noqa: E402
import latex_real  # noqa: E402
import pdf_structure  # noqa: E402

KINDS = ("headings", "links", "cites", "code", "items", "tables", "notes", "emphasis", "italic")
HYPERREF = re.compile(r"\\(?:usepackage|RequirePackage)\s*(?:\[[^\]]*\])?\s*\{[^}]*\bhyperref\b")
CHAPTERS = re.compile(r"\\documentclass\s*(?:\[[^\]]*\])?\s*\{\s*(?:book|report|scrbook|scrreprt|memoir|ltxdoc)\b")
TOCDEPTH = re.compile(r"\\setcounter\s*\{tocdepth\}\s*\{\s*(-?\d+)\s*\}")
BULLET = "\u2022"
# The typewriter font's glyphs of ` and ' are the quotes' code points in
# pdftotext; a visible space (verbatim*) is a space.
TYPEWRITER = str.maketrans({"\u2018": "`", "\u2019": "'", "\u2423": " "})


# ------------------------------------------------------------------ pdf

def compile_once(tmp, text, env, timeout, lenient=False):
    """Whether pdflatex makes the PDF without an error; `lenient` lets
    undefined commands pass (TeX drops them and goes on)."""
    pathlib.Path(tmp, "doc.tex").write_text(text, encoding="utf-8")
    for _ in range(2):
        r = subprocess.run(["pdflatex", "-interaction=batchmode"] + ([] if lenient else ["-halt-on-error"])
                           + ["doc.tex"], cwd=tmp, env=env, capture_output=True, timeout=timeout)
        if r.returncode != 0 and not lenient:
            return False
    if lenient:
        log = pathlib.Path(tmp, "doc.log").read_text(errors="replace") if os.path.exists(
            os.path.join(tmp, "doc.log")) else "! none"
        errors = re.findall(r"^! (.*)$", log, re.M)
        if not errors or any(e != "Undefined control sequence." for e in errors):
            return False
    return os.path.exists(os.path.join(tmp, "doc.pdf"))


def with_hyperref(text):
    """The document with hyperref loaded last in its preamble."""
    at = text.find("\\begin{document}")
    return text[:at] + "\\usepackage{hyperref}\n" + text[at:]


# Languages this machine's babel lacks: a document naming one stops at its
# preamble, so it is compiled in English, its structure the same.
BABEL_MISSING = re.compile(r"\b(?:n?german|n?austrian|french|francais|frenchb)\b")
OPTIONS = re.compile(r"(\\(?:documentclass|usepackage)\s*\[)([^\]]*)(\])")


SELECT = re.compile(r"(\\(?:selectlanguage|foreignlanguage|begin\s*\{otherlanguage\*?\})\s*\{)([^}]*)(\})")


def english(text):
    for form in (OPTIONS, SELECT):
        text = form.sub(lambda m: m.group(1) + BABEL_MISSING.sub("english", m.group(2)) + m.group(3), text)
    return text


def compiled_pdf(path, text, cache, timeout):
    """The cached PDF of a document and whether hyperref made it, or None
    where it does not compile."""
    st = os.stat(path)
    key = hashlib.sha1(f"{path}\0{st.st_mtime_ns}".encode()).hexdigest()
    for outlined in (True, False):
        hit = os.path.join(cache, f"{key}-{int(outlined)}.pdf")
        if os.path.exists(hit):
            return hit, outlined
    if os.path.exists(os.path.join(cache, key + ".fail")):
        return None
    env = dict(os.environ, TEXINPUTS=os.path.dirname(path) + "//:")
    tries = [(text, True)] if HYPERREF.search(latex_real.strip_comments(text)) else \
        [(with_hyperref(text), True), (text, False)]
    if BABEL_MISSING.search(text):
        tries = [(english(source), outlined) for source, outlined in tries] + tries
    tries = [(source, outlined, False) for source, outlined in tries] + [(tries[0][0], tries[0][1], True)]
    for source, outlined, lenient in tries:
        with tempfile.TemporaryDirectory() as tmp:
            try:
                if compile_once(tmp, source, env, timeout, lenient):
                    hit = os.path.join(cache, f"{key}-{int(outlined)}.pdf")
                    shutil.copyfile(os.path.join(tmp, "doc.pdf"), hit)
                    return hit, outlined
            except subprocess.TimeoutExpired:
                break
    pathlib.Path(cache, key + ".fail").touch()
    return None


def internal_destinations(reader, prefix):
    """The names, after `prefix`, of the destinations hyperref's links go to
    that start with it."""
    names = set()
    for a, action in pdf_structure.link_annotations(reader):
        dest = a.get("/Dest")
        if dest is None and action is not None and action.get("/S") == "/GoTo":
            dest = action.get("/D")
        if isinstance(dest, str) and dest.startswith(prefix):
            names.add(dest[len(prefix):])
    return names


def cited_keys(reader):
    """The keys of the citations hyperref links to their entries: its
    destinations are named "cite." and the key."""
    return sorted(internal_destinations(reader, "cite."))


# Typewriter pitches of 10, 11 and 12 pt: at the document's own the layout
# keeps code's inner spaces.
PITCHES = ("5.25", "5.749", "6.3")


def shipped_pdf(path):
    """The PDF installed beside a document, made by its authors from it."""
    stem = path[:-len(".tex.gz")] if path.endswith(".tex.gz") else path[:-len(".tex")]
    return stem + ".pdf" if os.path.exists(stem + ".pdf") else None


def pdf_structure_of(path, text, cache, timeout, shipped=False):
    made = compiled_pdf(path, text, cache, timeout)
    if made is None and shipped and shipped_pdf(path):
        # Its outline may come from an older text or other tools: headings
        # are left out.
        made = shipped_pdf(path), False
    if made is None:
        return None
    pdf, outlined = made
    try:
        reader = pdf_structure.pypdf().PdfReader(pdf)
        uris, _ = pdf_structure.pdf_links(reader)
        cites = cited_keys(reader)
        outline = pdf_structure.pdf_outline(reader) if outlined else None
    except Exception as e:  # noqa: BLE001 - a PDF pypdf cannot read is a document left out
        print(f"pdf {path}: {e}", file=sys.stderr)
        return None
    layouts = [subprocess.run(["pdftotext", "-layout", "-fixed", pitch, "-q", pdf, "-"], capture_output=True,
                              text=True, errors="replace", timeout=timeout).stdout for pitch in PITCHES]
    plain = subprocess.run(["pdftotext", "-enc", "UTF-8", "-q", pdf, "-"],
                           capture_output=True, text=True, errors="replace", timeout=timeout).stdout
    return {"outline": outline, "uris": uris, "cites": cites, "layouts": layouts, "text": plain,
            "footnotes": footnote_marks(reader), **fonted(pdf, timeout)}


def footnote_marks(reader):
    """How many footnotes hyperref linked (its destinations "Hfootnote.N"),
    None where it linked none."""
    return len(internal_destinations(reader, "Hfootnote.")) or None


def fonted(pdf, timeout):
    """The PDF's words set apart from the body (smaller, or beside its
    column), its italic words, and those of the body's size."""
    pages = pdf_structure.fonted_text(pdf, timeout)
    size = pdf_structure.body_size(pages)
    # The body column's right edge: where most body lines end (justified).
    ends = collections.Counter(round(p["left"] + p["width"]) for _h, _w, ps in pages for p in ps
                               if p["size"] == size)
    right = max((e for e, n in ends.items() if n >= max(ends.values()) // 4), default=0) if ends else 0
    aside = pdf_structure.styled_runs(pages, lambda p: p["size"] < size or (right and p["left"] > right + 5))
    italic = pdf_structure.styled_runs(pages, lambda p: p["italic"])
    body = pdf_structure.styled_runs(pages, lambda p: p["italic"] and p["size"] == size)
    # A footnote's mark stands against its first word ("³Predefined").
    aside = [re.sub(r"[\u00b9\u00b2\u00b3\u2070-\u209f*\u2020\u2021\u00a7\u00b6\u2217]", " ", r) for r in aside]
    return {"aside": [w for r in aside for w in latex_real.words(r)],
            "italic": [w for r in italic for w in latex_real.words(r)],
            "body_italic": [w for r in body for w in latex_real.words(r)]}


# ------------------------------------------------------------------ tree

def tree_of(text):
    doc = json.loads(_velorin.convert("latex", "json", text))
    heads, links, cites, code, items, cells, notes, emph = [], [], [], [], [], [], [], []

    def walk(n, in_note=False, in_bullets=False, in_table=False):
        if isinstance(n, list):
            for x in n:
                walk(x, in_note, in_bullets, in_table)
            return
        if not isinstance(n, dict):
            return
        t, c = n.get("t"), n.get("c")
        if t == "Note":
            in_note = True
            notes.append(pdf_structure.plain_blocks(c))
        elif t == "Header" and not in_note and not in_table:
            # hyperref leaves formulas out of bookmarks or spells their tokens:
            # such a title is compared by its level only.
            title = None if '"Math"' in json.dumps(c[2]) else pdf_structure.plain(c[2])
            heads.append((c[0], title, "unnumbered" in c[1][1]))
        elif t == "Link" and pdf_structure.external(c[2][0]):
            links.append(c[2][0])
        elif t == "Cite":
            cites.extend(citation["citationId"] for citation in c[0])
        elif t == "CodeBlock":
            code.append(c[1])
        elif t == "BulletList":
            if not in_bullets:
                items.extend(pdf_structure.plain_blocks(item) for item in c)
            in_bullets = True
        elif t == "Table":
            cells.append([pdf_structure.plain_blocks(cell[4]) for row in _tree.table_rows(c) for cell in row[1]])
            in_table = True
        for v in (c if isinstance(c, list) else [c]):
            walk(v, in_note, in_bullets, in_table)

    # The title block's links (an author's address) are the PDF's too.
    walk(list(doc["meta"].values()))
    walk(doc["blocks"])
    emph = latex_real.words(_tree.italic_text(doc["blocks"]))
    return {"headings": heads, "links": links, "cites": cites, "code": code, "items": items, "tables": cells,
            "notes": notes, "emphasis": emph}


def wide_candidates(seen):
    """Whole UTF-8 documents of latex_pdf.py's trees that latex_real.py's
    choice leaves out (its inputs need not be present: pdflatex decides)."""
    for p in latex_pdf.documents(0, latex_pdf.ROOTS + latex_pdf.DOC_ROOTS + ["/usr/share/doc"]):
        try:
            data = p.read_bytes()
            if p.suffix == ".gz":
                data = gzip.decompress(data)
            text = data.decode("utf-8")
        except (OSError, EOFError, gzip.BadGzipFile, UnicodeDecodeError):
            continue
        digest = hashlib.sha1(data).digest()
        if digest not in seen and len(data) <= latex_real.MAX_BYTES:
            seen.add(digest)
            yield str(p), text


# --------------------------------------------------------------- compare

def outline_depth(text):
    """The deepest tree level the outline shows: its tocdepth counted from
    our level 1 (\\chapter where there are chapters, else \\section)."""
    chapters = CHAPTERS.search(text) is not None
    m = None
    for m in TOCDEPTH.finditer(latex_real.strip_comments(text)):
        pass
    depth = int(m.group(1)) if m else (2 if chapters else 3)
    return depth + 1 if chapters else depth


def compare(text, tree, pdf):
    out = {}
    if pdf["outline"] is not None:
        depth = outline_depth(text)
        heads = [(level, t) for level, t, unnumbered in tree["headings"] if level <= depth and not unnumbered]
        shown = [(d + 1, t) for d, t in pdf["outline"]]
        if heads or shown:
            out["headings"] = pdf_structure.compare_headings(heads, shown)
            # Bookmarks whose title and nesting ours give at the same place.
            same = lambda x, y: x[0] == y[0] and (x[1] is None or y[1] is None or x[1] == y[1])  # noqa: E731
            out["bookmarks"] = (sum(map(same, pdf_structure.nesting(heads), pdf_structure.nesting(shown))), len(shown))
    shown_uris = [pdf_structure.same_url(u) for u in pdf["uris"] if pdf_structure.external(u)]
    if tree["links"] or shown_uris:
        ours = set(map(pdf_structure.same_url, tree["links"]))
        out["links"] = (pdf_structure.compare_multiset(ours, set(shown_uris), "ours not in the PDF")
                        or pdf_structure.compare_multiset(set(shown_uris), ours, "the PDF's not in ours"))
    if pdf["cites"]:
        out["cites"] = pdf_structure.compare_multiset(set(pdf["cites"]), set(tree["cites"]), "cited in the PDF, not ours")
    if tree["code"]:
        diffs = [pdf_structure.compare_code(tree["code"], [l.strip() for l in layout.translate(TYPEWRITER).splitlines()])
                 for layout in pdf["layouts"]]
        out["code"] = None if None in diffs else diffs[0]
    bullets = sum(1 for l in pdf["text"].splitlines() if l.strip().startswith(BULLET))
    if tree["items"] or bullets:
        out["items"] = None if len(tree["items"]) == bullets else \
            f"{len(tree['items'])} items, {bullets} bullets: {tree['items'][:2]}"
    if tree["tables"]:
        have = collections.Counter(latex_real.words(pdf["text"]))
        missing = collections.Counter(w for table in tree["tables"] for c in table for w in latex_real.words(c))
        missing -= have
        out["tables"] = None if not missing else f"cell words not in the PDF: {list(missing.elements())[:6]}"
    if tree["notes"] or pdf["footnotes"]:
        missing = collections.Counter(w for n in tree["notes"] for w in latex_real.words(n))
        missing -= collections.Counter(pdf["aside"])
        if missing:
            out["notes"] = f"note words not at the feet or margins: {list(missing.elements())[:8]}"
        elif pdf["footnotes"] and len(tree["notes"]) < pdf["footnotes"]:
            out["notes"] = f"{len(tree['notes'])} notes, {pdf['footnotes']} footnotes in the PDF"
        else:
            out["notes"] = None
    if tree["emphasis"]:
        missing = collections.Counter(tree["emphasis"]) - collections.Counter(pdf["italic"])
        out["emphasis"] = None if not missing else f"emphasised, not italic in the PDF: {list(missing.elements())[:8]}"
    if pdf["body_italic"]:
        missing = collections.Counter(pdf["body_italic"]) - collections.Counter(tree["emphasis"])
        out["italic"] = None if not missing else \
            f"italic in the PDF, not emphasised: {list(missing.elements())[:8]} of {len(pdf['body_italic'])}"
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=400)
    ap.add_argument("--min-bytes", type=int, default=800)
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--cache", default="/tmp/latex_read_structure")
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--show", type=int, default=8)
    ap.add_argument("--wide", action="store_true", help="also the other whole documents of latex_pdf.py's trees")
    ap.add_argument("--only", help="a substring of the paths to look at")
    ap.add_argument("--shipped", action="store_true",
                    help="a document that does not compile here is judged by the PDF installed beside it")
    ap.add_argument("--words", action="store_true",
                    help="also latex_real.py's word recall and order on the same documents, and each one's missing words")
    ap.add_argument("--largest", action="store_true",
                    help="with --words, list the documents that lose the most words first (not the lowest recall)")
    args = ap.parse_args()
    os.makedirs(args.cache, exist_ok=True)
    chosen = list(itertools.islice(latex_real.candidates(args.min_bytes), args.count))
    if args.wide:
        seen = {hashlib.sha1(t.encode()).digest() for _, t in chosen}
        chosen += list(wide_candidates(seen))
    if args.only:
        chosen = [c for c in chosen if args.only in c[0]]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pdfs = list(pool.map(lambda it: pdf_structure_of(it[0], it[1], args.cache, args.timeout, args.shipped),
                                 chosen))

    holding, agree, diffs = collections.Counter(), collections.Counter(), collections.defaultdict(list)
    compiled = outlined = 0
    bookmarks = [0, 0]
    # PDF words, missing, in order; per document its recall and missing words
    word_totals, word_rows = [0, 0, 0.0], []
    for (path, text), pdf in zip(chosen, pdfs):
        if pdf is None:
            continue
        compiled += 1
        if args.words:
            words_of(path, text, pdf, word_totals, word_rows)
        outlined += pdf["outline"] is not None
        try:
            result = compare(text, tree_of(text), pdf)
        except Exception as e:  # noqa: BLE001 - a reader error is a result to report
            print(f"error {path}: {e}", file=sys.stderr)
            continue
        matched, total = result.pop("bookmarks", (0, 0))
        bookmarks[0] += matched
        bookmarks[1] += total
        for kind, diff in result.items():
            holding[kind] += 1
            if diff is None:
                agree[kind] += 1
            else:
                diffs[kind].append(f"{path}: {diff}")
    print(f"documents {len(chosen)}, compiled {compiled}, with an outline {outlined}")
    for kind in KINDS:
        print(f"{kind:9s} {agree[kind]:4d} / {holding[kind]:4d} agree")
    print(f"bookmarks our headings give in place: {bookmarks[0]} of {bookmarks[1]}")
    for kind in KINDS:
        for line in diffs[kind][:args.show]:
            print(f"  {kind}: {line[:400]}")
    if args.words and word_totals[0]:
        n, missing, in_order = word_totals
        print(f"words {n}: recall {100 * (1 - missing / n):.2f}%, in order {100 * in_order / n:.2f}%")
        order = (sorted(word_rows, key=lambda r: -sum(r[2].values())) if args.largest else sorted(word_rows))
        for recall, path, lost in order[:args.show]:
            loss = f" {sum(lost.values())} lost" if args.largest else ""
            print(f"  {recall:6.1%}{loss} {path}: {' '.join(f'{w}({c})' if c > 1 else w for w, c in lost.most_common(30))}")


def words_of(path, text, pdf, totals, rows):
    """latex_real.py's measure for one document, summed into `totals`."""
    pw = latex_real.pdf_words(pdf["text"])
    try:
        ours = latex_real.words(latex_real.our_text(text))
    except Exception as e:  # noqa: BLE001 - a reader error is a result to report
        print(f"error {path}: {e}", file=sys.stderr)
        ours = []
    recall, in_order, missing = latex_real.compare(pw, ours)
    totals[0] += len(pw)
    totals[1] += sum(missing.values())
    totals[2] += in_order * len(pw)
    if pw:
        rows.append((recall, path, missing))


if __name__ == "__main__":
    main()
