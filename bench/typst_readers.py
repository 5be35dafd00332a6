"""The Typst writer over the readers that bench/consumers.py does not feed:
the markdown dialects, ipynb, EPUB, OPML, native and JSON, each on real
documents of this machine, compiled by the typst package.

    PYTHONPATH=build/python python bench/typst_readers.py [--real N] [--readers a,b] [--keep DIR]

Inputs (N per reader): commonmark, commonmark_x, gfm, markdown_strict,
markdown_phpextra, markdown_mmd: the README and change-log files that
consumers.py takes for markdown; ipynb: those files cut into a notebook by
nbformat (fenced code as code cells, the text between as markdown cells);
epub: installed HTML manuals, made into a book by our EPUB writer; opml:
the markdown files as an outline by our OPML writer; native and json: the
reStructuredText documents of consumers.py in those forms. Each is read
by its reader and written as standalone Typst; "accepted" counts the
files the package compiles, "kept" those whose PDF text (pdftotext) holds
every body word of the tree. Prints the refusals by cause.
"""
import argparse
import collections
import os
import pathlib
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402
from consumers import expected_words, kept, loose, pdf_text, real_files, real_sources, run_pool, typst_compile  # noqa: E402

import _velorin  # noqa: E402

MARKDOWN = ("commonmark", "commonmark_x", "gfm", "markdown_strict", "markdown_phpextra", "markdown_mmd")
READERS = MARKDOWN + ("ipynb", "epub", "opml", "native", "json")


def notebook(text):
    import nbformat
    nb = nbformat.v4.new_notebook()
    parts = re.split(r"(?ms)^```[^\n`]*\n(.*?)^```[ \t]*$", text)
    for i, part in enumerate(parts):
        if i % 2:
            nb.cells.append(nbformat.v4.new_code_cell(part.rstrip("\n")))
        elif part.strip():
            nb.cells.append(nbformat.v4.new_markdown_cell(part.strip("\n")))
    return nbformat.writes(nb)


def sources(reader, n):
    if reader in MARKDOWN:
        return [(p, reader, t) for p, t in real_files(n)]
    if reader == "ipynb":
        return [(p, reader, notebook(t)) for p, t in real_files(n)]
    if reader == "opml":
        return [(p, reader, _velorin.convert("markdown", "opml", t, standalone=True)) for p, t in real_files(n)]
    if reader == "epub":
        return [(p, reader, _velorin.convert("html", "epub3", t)) for p, _, t in real_sources("html", n)]
    if reader in ("native", "json"):
        return [(p, reader, _velorin.convert("rst", reader, t)) for p, _, t in real_sources("rst", n)]
    raise ValueError(reader)


def cause(error):
    """The kind of a refusal: the message with names and places taken out."""
    error = re.sub(r"\(searched at [^)]*\)", "", error)
    error = re.sub(r'"[^"]*"|`[^`]*`|<[^>]*>|\d+', "_", error)
    return error.strip()[:80]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real", type=int, default=30)
    ap.add_argument("--readers", default=",".join(READERS))
    ap.add_argument("--keep")
    a = ap.parse_args()
    work = pathlib.Path(a.keep or tempfile.mkdtemp(prefix="typst-readers-"))
    work.mkdir(parents=True, exist_ok=True)
    (work / "pic.png").write_bytes(consumers.png(40, 20))
    causes = collections.Counter()
    for reader in a.readers.split(","):
        items = sources(reader, a.real)
        where = work / reader
        where.mkdir(exist_ok=True)

        def one(i, item):
            name, fmt, src = item
            try:
                out = _velorin.convert(fmt, "typst", src, standalone=True)
            except Exception as e:  # a refused input is reported, not a consumer failure
                return name, False, f"convert: {e}"
            path = where / f"d{i}.typ"
            path.write_text(out)
            error = typst_compile(path, where, where / f"d{i}.pdf")
            if error is not None:
                return name, False, error
            return name, True, kept(expected_words(fmt, src), loose(pdf_text(where / f"d{i}.pdf", folios=True)), loose)

        results = run_pool(one, items)
        consumers.report(f"typst from {reader}", results)
        causes.update(cause(e) for _, ok, e in results if not ok)
    print("refusals by cause:", dict(causes) or "none")


if __name__ == "__main__":
    main()
