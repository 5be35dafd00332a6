#!/usr/bin/env python3
"""TeX Live's own documents: our words against the words of the PDF.

Self-contained LaTeX documents (a \\documentclass and \\begin{document}, UTF-8,
every \\input/\\include present, 3 kB to 200 kB, each text once) are taken from TeX Live's documentation and
source trees and /usr/share/doc (also where the packaging compressed them,
.tex.gz), in a fixed order (by a hash of the path), and
the first --count of them are compiled with `pdflatex -interaction=batchmode
-halt-on-error` in a temporary directory (--jobs at a time, with a timeout).
`pdftotext` of the PDF is the format's own reading. The same source is read
with `convert("latex", "plain", text, standalone=True)` (so that the title,
authors and date \\maketitle prints are there too), the abstract and the
figures' captions.

Words are runs of letters, lower-cased, ligatures undone and words broken by
a hyphen at a line end joined again. Left out of the PDF's words: numbers
(page numbers, list labels, reference and section numbers), lines that
repeat on several pages (running headers and footers), and words TeX makes
itself ("Contents", "Figure", "References", dates...). Word recall is the
share of the PDF's words that our text has (as a multiset); in-order is the
share of the PDF's words in the longest matching blocks of the two word
sequences. Both are given for all files and for the files that don't call a
filler-text command (\\lipsum, \\blindtext...), whose words are the package's. Files with recall below --low are listed with their most frequent
missing words.

    PYTHONPATH=build/python python bench/latex_real.py [--count 150]
        [--min-bytes 3000] [--jobs 4] [--cache /tmp/latex_real] [--low 0.95] [--show 25]

With --dup-ids nothing is compiled: the first --count .tex files (parts of
documents too) are
converted to HTML and the identifiers given to more than one element
are counted (an HTML document must not repeat one; a link reaches only one).

The PDF's text is cached per file (keyed by path and modification time), so
that rerunning after a change to the reader only pays for our side.
"""

import argparse
import collections
import concurrent.futures
import difflib
import gzip
import hashlib
import html.parser
import itertools
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile

import _velorin

ROOTS = ["/usr/share/texlive/texmf-dist/doc", "/usr/share/texlive/texmf-dist/source", "/usr/share/doc"]
MIN_BYTES, MAX_BYTES = 3_000, 200_000
INPUT = re.compile(r"\\(?:input|include)\s*(?:\{([^}]*)\}|([^\s{\\]+))")
LIGATURES = {"\ufb00": "ff", "\ufb01": "fi", "\ufb02": "fl", "\ufb03": "ffi", "\ufb04": "ffl",
             "\ufb05": "st", "\ufb06": "st"}
WORD = re.compile(r"[^\W\d_]+")
# Words TeX writes itself: headings of generated lists, float and part
# labels, and the date \maketitle prints.
# Commands that print filler text of their own (lorem ipsum and the like).
FILLER = re.compile(r"\\(?:lipsum|Lipsum|blindtext|Blindtext|blinddocument|Blinddocument)\b")
GENERATED = set("""contents references bibliography index figure figures table tables chapter
part abstract appendix list of proof listing page
january february march april may june july august september october november december
""".split())


def candidates(min_bytes=MIN_BYTES, whole=True):
    paths = []
    for root in ROOTS:
        for dirpath, _, files in os.walk(root):
            paths.extend(os.path.join(dirpath, f) for f in files if f.endswith((".tex", ".tex.gz")))
    paths.sort(key=lambda p: hashlib.sha1(p.encode()).hexdigest())
    seen = set()
    for p in paths:
        try:
            if not min_bytes <= os.path.getsize(p) <= MAX_BYTES:
                continue
            data = pathlib.Path(p).read_bytes()
            if p.endswith(".gz"):
                data = gzip.decompress(data)
            text = data.decode("utf-8")
        except (OSError, EOFError, gzip.BadGzipFile, UnicodeDecodeError):
            continue
        # The same document is often installed twice (doc tree and /usr/share/doc).
        digest = hashlib.sha1(data).digest()
        if digest in seen:
            continue
        seen.add(digest)
        if not whole:
            yield p, text
            continue
        if "\\documentclass" not in text or "\\begin{document}" not in text:
            continue
        if all(inputs_present(p, m.group(1) or m.group(2)) for m in INPUT.finditer(strip_comments(text))):
            yield p, text


def strip_comments(text):
    return re.sub(r"(?<!\\)%.*", "", text)


def inputs_present(path, name):
    name = name.strip()
    if not name or "#" in name:
        return True
    d = os.path.dirname(path)
    for n in (name, name + ".tex"):
        if os.path.exists(os.path.join(d, n)):
            return True
    # A file of TeX's own search path (a package's shared text).
    return subprocess.run(["kpsewhich", name], capture_output=True).returncode == 0 \
        or subprocess.run(["kpsewhich", name + ".tex"], capture_output=True).returncode == 0


def pdf_text(path, text, cache, timeout):
    st = os.stat(path)
    key = hashlib.sha1(f"{path}\0{st.st_mtime_ns}".encode()).hexdigest()
    hit = os.path.join(cache, key + ".txt")
    fail = os.path.join(cache, key + ".fail")
    if os.path.exists(hit):
        return pathlib.Path(hit).read_text(encoding="utf-8", errors="replace")
    if os.path.exists(fail):
        return None
    out = None
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "doc.tex")
        pathlib.Path(src).write_text(text, encoding="utf-8")
        env = dict(os.environ, TEXINPUTS=os.path.dirname(path) + "//:")
        try:
            r = subprocess.run(["pdflatex", "-interaction=batchmode", "-halt-on-error", "doc.tex"],
                               cwd=tmp, env=env, capture_output=True, timeout=timeout)
            pdf = os.path.join(tmp, "doc.pdf")
            if r.returncode == 0 and os.path.exists(pdf):
                t = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True, timeout=timeout)
                if t.returncode == 0:
                    out = t.stdout.decode("utf-8", errors="replace")
        except subprocess.TimeoutExpired:
            pass
    if out is None:
        pathlib.Path(fail).touch()
    else:
        pathlib.Path(hit).write_text(out, encoding="utf-8")
    return out


def normalise(text):
    for k, v in LIGATURES.items():
        text = text.replace(k, v)
    # A word broken at a line end.
    return re.sub(r"(\w)-\n\s*(\w)", r"\1\2", text)


def words(text):
    return [w.lower() for w in WORD.findall(normalise(text))]


def pdf_words(text):
    pages = text.split("\f")
    seen = collections.Counter()
    for page in pages:
        for line in {l.strip() for l in page.splitlines() if l.strip()}:
            seen[line] += 1
    repeated = {l for l, n in seen.items() if n >= 3 and len(pages) >= 4}
    kept = "\n".join(l for l in text.splitlines() if l.strip() not in repeated)
    return [w for w in words(kept) if w not in GENERATED]


def figure_captions(node, out):
    """The caption blocks of every figure, in document order."""
    if isinstance(node, dict):
        if node.get("t") == "Figure":
            out.extend(node["c"][1][1])
        for v in node.values():
            figure_captions(v, out)
    elif isinstance(node, list):
        for v in node:
            figure_captions(v, out)
    return out


def our_text(text):
    """Our plain text of the document with its title block, plus what the
    plain writer leaves out: the abstract (before the body, where
    \\maketitle prints it) and the captions of figures (after it)."""
    out = _velorin.convert("latex", "plain", text, standalone=True)
    doc = json.loads(_velorin.convert("latex", "json", text))
    head = {k: v for k, v in doc.items() if k not in ("meta", "blocks")}

    def plain(blocks):
        return _velorin.convert("json", "plain", json.dumps({**head, "meta": {}, "blocks": blocks}))

    abstract = doc["meta"].get("abstract")
    if abstract and abstract["t"] == "MetaBlocks":
        out = plain(abstract["c"]) + out
    captions = figure_captions(doc["blocks"], [])
    if captions:
        out += "\n" + plain(captions)
    return out


def compare(pdf, ours):
    if not pdf:
        return 1.0, 1.0, collections.Counter()
    have = collections.Counter(ours)
    want = collections.Counter(pdf)
    missing = want - have
    recall = 1 - sum(missing.values()) / len(pdf)
    sm = difflib.SequenceMatcher(None, pdf, ours, autojunk=False)
    in_order = sum(b.size for b in sm.get_matching_blocks()) / len(pdf)
    return recall, in_order, missing


class _Ids(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.ids = collections.Counter()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name == "id" and value is not None:
                self.ids[value] += 1


def duplicate_ids(count, min_bytes, show):
    files = with_dups = repeated = 0
    worst = []
    for path, text in itertools.islice(candidates(min_bytes, whole=False), count):
        try:
            out = _velorin.convert("latex", "html", text)
        except Exception as e:  # noqa: BLE001 - a reader error is a result to report
            print(f"error {path}: {e}", file=sys.stderr)
            continue
        files += 1
        parser = _Ids()
        parser.feed(out)
        dups = {i: n for i, n in parser.ids.items() if n > 1}
        if dups:
            with_dups += 1
            repeated += sum(n - 1 for n in dups.values())
            worst.append((sum(n - 1 for n in dups.values()), path, sorted(dups)[:6]))
    print(f"files {files}, with a repeated id {with_dups}, repeated ids (elements beyond the first) {repeated}")
    for n, path, ids in sorted(worst, reverse=True)[:show]:
        print(f"{n:5d} {path}: {' '.join(ids)}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dup-ids", action="store_true")
    ap.add_argument("--count", type=int, default=150)
    ap.add_argument("--min-bytes", type=int, default=MIN_BYTES)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--cache", default="/tmp/latex_real")
    ap.add_argument("--timeout", type=int, default=60)
    ap.add_argument("--low", type=float, default=0.95)
    ap.add_argument("--show", type=int, default=25)
    args = ap.parse_args()
    if args.dup_ids:
        duplicate_ids(args.count, args.min_bytes, args.show)
        return
    os.makedirs(args.cache, exist_ok=True)

    chosen = []
    for item in candidates(args.min_bytes):
        chosen.append(item)
        if len(chosen) == args.count:
            break
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        pdfs = list(pool.map(lambda it: pdf_text(it[0], it[1], args.cache, args.timeout), chosen))

    rows = []
    # words, missing words, words in order, files at --low or better, files
    all_, plain_ = [0, 0, 0.0, 0, 0], [0, 0, 0.0, 0, 0]
    for (path, text), pdf in zip(chosen, pdfs):
        if pdf is None:
            continue
        pw = pdf_words(pdf)
        try:
            ours = words(our_text(text))
        except Exception as e:  # noqa: BLE001 - a reader error is a result to report
            ours = []
            print(f"error {path}: {e}", file=sys.stderr)
        recall, in_order, missing = compare(pw, ours)
        rows.append((recall, in_order, path, len(pw), missing))
        totals = [(all_, True), (plain_, not FILLER.search(text))]
        for t, counted in totals:
            if counted:
                t[0] += len(pw)
                t[1] += sum(missing.values())
                t[2] += in_order * len(pw)
                t[3] += recall >= args.low
                t[4] += 1

    n = len(rows)
    print(f"files tried {len(chosen)}, compiled {n}")
    if not n:
        return
    for label, (words_, missing_, order_, good, files) in (("all", all_), ("without filler text", plain_)):
        if words_:
            print(f"{label}: {files} files, word recall {1 - missing_ / words_:.4f}  in order {order_ / words_:.4f}"
                  f"  (words {words_}); recall >= {args.low:.0%}: {good} files")
    print(f"\nlowest recall (recall, in order, PDF words, file: most frequent missing words)")
    for recall, in_order, path, nw, missing in sorted(rows)[:args.show]:
        if recall >= args.low:
            break
        top = " ".join(f"{w}×{c}" if c > 1 else w for w, c in missing.most_common(12))
        print(f"{recall:.3f} {in_order:.3f} {nw:6d} {path}: {top}")


if __name__ == "__main__":
    main()
