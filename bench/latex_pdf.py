#!/usr/bin/env python3
"""The .tex files installed on this machine: our words against pdflatex's.

Every .tex file under TeX Live's trees (with --with-doc also its
documentation directory; also those the packaging compressed, .tex.gz) that is a whole document (it has
`\\documentclass` and `\\begin{document}`) is compiled with `pdflatex` (in a
scratch directory, the file's own directory on the input path, batch mode,
no shell escape); the documents that compile are the corpus. For each of
them:

- the words of our document's paragraphs (Para and Plain blocks, notes and
  table cells included; math, code and raw TeX left out) are looked up in
  the words `pdftotext` gets from the PDF (line-end hyphens joined, letters
  case-folded and compatibility-normalised); the share found is the
  document's figure;
- every tabular-like environment of the source (outside comments) is
  matched with our tables: the multiset of their specification's column
  counts against the column counts of our Table blocks.

Prints the share of words found over all documents, the documents below
90%, and the tabulars whose columns we do not reproduce. The pdflatex runs
are cached (by path and modification time) in --cache.

    PYTHONPATH=build/python python bench/latex_pdf.py [--jobs 4] [--cache DIR]
        [--limit N] [--report FILE] [--with-doc]
"""

import argparse
import collections
import gzip
import hashlib
import json
import multiprocessing
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

import _velorin

ROOTS = ["/usr/share/texlive", "/usr/share/texmf", "/usr/local/texlive"]
# Documentation sources of the packages, with many small examples of their
# own commands: counted with --with-doc.
DOC_ROOTS = ["/usr/share/doc/texlive-doc"]
WORD = re.compile(r"[^\W_]+")
VERBATIM = re.compile(r"\\begin\{(verbatim\*?|Verbatim|lstlisting|minted|comment)\}.*?\\end\{\1\}", re.S)
# "array" is left out: it stands in math, where it is no table.
TABULAR = re.compile(r"\\begin\s*\{(tabular\*?|tabularx|tabulary|longtable|supertabular)\}")


INPUTENC = re.compile(rb"\\usepackage\[([\w,]+)\]\{inputenc\}")
CODECS = {b"latin1": "latin-1", b"latin2": "iso8859-2", b"latin9": "iso8859-15", b"cp1250": "cp1250",
          b"cp1252": "cp1252", b"ansinew": "cp1252", b"koi8-r": "koi8-r", b"cp1251": "cp1251"}


def read_text(path):
    """The text in the encoding the file declares to inputenc (the reader
    takes UTF-8, so a caller transcodes first), else UTF-8 or Latin-1."""
    data = path.read_bytes()
    if path.suffix == ".gz":
        data = gzip.decompress(data)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        pass
    m = INPUTENC.search(data)
    for option in m.group(1).split(b",") if m else []:
        if option in CODECS:
            return data.decode(CODECS[option], "replace")
    return data.decode("latin-1")


def strip_comments(text):
    return re.sub(r"(?<!\\)%.*", "", text)


def documents(limit, roots):
    seen = set()
    out = []
    for root in roots:
        found = [q for pattern in ("*.tex", "*.tex.gz") for q in pathlib.Path(root).rglob(pattern)] \
            if os.path.isdir(root) else []
        for p in sorted(found):
            real = p.resolve()
            if real in seen or not p.is_file():
                continue
            seen.add(real)
            try:
                t = strip_comments(read_text(p))
            except (OSError, EOFError, gzip.BadGzipFile):
                continue
            if "\\documentclass" in t and "\\begin{document}" in t:
                out.append(p)
    if limit:
        out = out[::max(1, len(out) // limit)][:limit]
    return out


def words_of(text):
    text = unicodedata.normalize("NFKC", text)
    text = re.sub(r"(\w)-\n(\w)", r"\1\2", text)
    return [w.casefold() for w in WORD.findall(text)]


def pdf_words(path, cache):
    """The PDF's words, or None when the document does not compile."""
    st = path.stat()
    key = pathlib.Path(cache) / hashlib.sha1(f"{path}:{st.st_mtime_ns}".encode()).hexdigest()
    if key.exists():
        return json.loads(key.read_text())
    result = None
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TEXINPUTS=f"{path.parent}//:", openout_any="p")
        source = path
        if path.suffix == ".gz":  # compressed by the packaging: compiled from a copy
            source = pathlib.Path(tmp) / "src" / path.stem
            source.parent.mkdir()
            source.write_bytes(gzip.decompress(path.read_bytes()))
        try:
            done = subprocess.run(["pdflatex", "-interaction=batchmode", "-no-shell-escape", "-halt-on-error",
                                   f"-output-directory={tmp}", str(source)], cwd=tmp, env=env,
                                  capture_output=True, timeout=90)
            pdf = pathlib.Path(tmp) / (source.stem + ".pdf")
            if done.returncode == 0 and pdf.exists():
                text = subprocess.run(["pdftotext", "-enc", "UTF-8", str(pdf), "-"], capture_output=True,
                                      timeout=60).stdout.decode("utf-8", "replace")
                result = words_of(text)
        except subprocess.TimeoutExpired:
            result = None
    key.write_text(json.dumps(result))
    return result


def our_words_and_tables(doc):
    words = []
    tables = []

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                words.append(c)
            elif t in ("Space", "SoftBreak", "LineBreak"):
                words.append(" ")
            elif t in ("Math", "RawInline", "Code"):
                words.append(" ")
            elif t == "Note":
                words.append(" ")
                blk(c)
            elif t in ("Link", "Image", "Span"):
                inl(c[1])
            elif t == "Cite":
                inl(c[1])
            elif t == "Quoted":
                inl(c[1])
            elif isinstance(c, list):
                inl(c)

    def cells(rows):
        for row in rows:
            for cell in row[1]:
                words.append(" ")
                blk(cell[4])

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            words.append(" ")
            if t in ("Para", "Plain"):
                inl(c)
            elif t in ("BlockQuote",):
                blk(c)
            elif t in ("BulletList",):
                for item in c:
                    blk(item)
            elif t == "OrderedList":
                for item in c[1]:
                    blk(item)
            elif t == "DefinitionList":
                for term, defs in c:
                    inl(term)
                    for d in defs:
                        blk(d)
            elif t == "Div":
                blk(c[1])
            elif t == "Figure":
                blk(c[2])
            elif t == "Table":
                tables.append(len(c[2]))
                cells(c[3][1])
                for body in c[4]:
                    cells(body[3])
                cells(c[5][1])

    blk(doc["blocks"])
    return words_of("".join(words)), tables


def spec_columns(spec):
    """Columns of a tabular specification: l c r p m b X count, @{} !{}
    >{} <{}, | and other letters do not, *{n}{s} repeats s."""
    n = 0
    i = 0
    while i < len(spec):
        ch = spec[i]
        if ch in "@!><":
            i = skip_group(spec, i + 1)
            continue
        if ch == "*":
            j = skip_group(spec, i + 1)
            k = skip_group(spec, j)
            try:
                times = int(spec[i + 1:j].strip("{} "))
            except ValueError:
                times = 1
            n += times * spec_columns(spec[j + 1:k - 1])
            i = k
            continue
        if ch in "pmbX":
            n += 1
            i = skip_group(spec, i + 1) if ch != "X" else i + 1
            continue
        if ch in "lcr":
            n += 1
        elif ch == "{":
            i = skip_group(spec, i)  # the argument of a column type of the document's own
            continue
        i += 1
    return n


def skip_group(s, i):
    while i < len(s) and s[i] == " ":
        i += 1
    if i >= len(s) or s[i] != "{":
        return i + 1 if i < len(s) else i
    depth = 0
    while i < len(s):
        if s[i] == "{":
            depth += 1
        elif s[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def source_tables(text):
    """Column counts of the source's tabulars (in the document, outside
    comments and verbatim text)."""
    text = VERBATIM.sub("", strip_comments(text)).split("\\end{document}")[0]
    out = []
    for m in TABULAR.finditer(text):
        i = m.end()
        rest = text[i:i + 2000]
        j = 0
        if m.group(1) in ("tabular*", "tabularx", "tabulary"):
            j = skip_group(rest, skip_ws(rest, j))
        j = skip_ws(rest, j)
        if rest[j:j + 1] == "[":
            j = rest.find("]", j) + 1
        j = skip_ws(rest, j)
        if rest[j:j + 1] != "{":
            continue
        k = skip_group(rest, j)
        out.append(spec_columns(rest[j + 1:k - 1]))
    return out


def skip_ws(s, i):
    while i < len(s) and s[i] in " \t\n":
        i += 1
    return i


def _compile(args):
    path, cache = args
    return str(path), pdf_words(path, cache)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--cache", default="/tmp/velorin-latex-pdf")
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--report", default="/tmp/latex_pdf_report.txt")
    ap.add_argument("--with-doc", action="store_true")
    args = ap.parse_args()
    if not shutil.which("pdflatex") or not shutil.which("pdftotext"):
        print("pdflatex and pdftotext are needed")
        return 2
    os.makedirs(args.cache, exist_ok=True)
    paths = documents(args.limit, ROOTS + (DOC_ROOTS if args.with_doc else []))
    with multiprocessing.Pool(args.jobs) as pool:
        compiled = dict(pool.map(_compile, [(p, args.cache) for p in paths], chunksize=4))

    found_total = words_total = 0
    low = []
    table_misses = []
    tables_total = tables_ok = 0
    errors = []
    docs = 0
    for p in paths:
        theirs = compiled[str(p)]
        if theirs is None:
            continue
        docs += 1
        text = read_text(p)
        try:
            doc = json.loads(_velorin.convert("latex", "json", text))
        except Exception as e:  # noqa: BLE001 - every failure is reported
            errors.append(f"{p}: {e}")
            continue
        mine, tables = our_words_and_tables(doc)
        bag = set(theirs)
        found = sum(1 for w in mine if w in bag)
        found_total += found
        words_total += len(mine)
        share = found / len(mine) if mine else 1.0
        if share < 0.9:
            missing = collections.Counter(w for w in mine if w not in bag).most_common(8)
            low.append((share, str(p), len(mine), missing))
        expected = collections.Counter(source_tables(text))
        got = collections.Counter(tables)
        tables_total += sum(expected.values())
        matched = sum((expected & got).values())
        tables_ok += matched
        if matched < sum(expected.values()):
            table_misses.append(f"{p}\texpected {sorted(expected.elements())}\tgot {sorted(got.elements())}")

    print(f"documents: {len(paths)} whole documents, {docs} compile with pdflatex")
    print(f"words found in the PDF text: {found_total}/{words_total} = {100 * found_total / max(words_total, 1):.2f}%")
    print(f"documents below 90%: {len(low)}")
    for share, p, n, missing in sorted(low):
        print(f"  {100 * share:5.1f}%  {n:6d} words  {p}  missing {missing}")
    print(f"tabulars with their columns: {tables_ok}/{tables_total}; files with others: {len(table_misses)}")
    print(f"conversion errors: {len(errors)}")
    for e in errors[:20]:
        print("  ", e)
    pathlib.Path(args.report).write_text("\n".join(table_misses) + "\n")
    print(f"tabular differences listed in {args.report}")
    return 0 if not errors else 1


if __name__ == "__main__":
    sys.exit(main())
