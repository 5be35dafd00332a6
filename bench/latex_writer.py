"""LaTeX output: velorin against docutils' LaTeX writer on the same content.

Usage: PYTHONPATH=build/python python bench/latex_writer.py [--kb N] [--runs R]

One generator writes one corpus of documents twice, as markdown and as
reStructuredText (sections, wrapped paragraphs with emphasis, strong, inline
code and links, bullet and ordered lists, block quotes, literal blocks).
Three comparisons, best of the runs each:

- whole conversions: `convert("markdown", "latex", standalone=True)` against
  docutils' `publish_string(rst, writer_name="latex")`;
- writers alone: `convert("json", "latex", standalone=True)` of the
  document tree (the JSON decoding included) against
  `publish_from_doctree` of the parsed doctree (unpickled before timing).

- tables: documents made mostly of tables (pipe tables in markdown, simple
  tables in reStructuredText, the same cells), whole conversions as above;
  goal: velorin at least 20x faster.

Scaling: a pipe table of 10,000 and 20,000 rows, and a JSON table of 2,000
and 4,000 columns; doubling the size should about double the time.

And one figure without a peer: the same corpus as a Beamer deck
(`convert("markdown", "beamer", standalone=True)`), in MB/s.

docutils is installed into the venv for the benchmark only
(`pip install docutils`).
"""
import argparse
import json
import pickle
import random
import sys
import time
import warnings

import _velorin

WORDS = (
    "the of and to in is that for it as with was on be by this are or from at which an have not "
    "data system value function result process table model user file code output input format "
    "document section parser writer reader tree node block inline list item header link image "
    "performance memory buffer stream option template render convert width column style theme "
    "example simple complex quickly carefully measure compare report record change update build "
    "über naïve café résumé"
).split()

RST_UNDERLINES = "=-~"


class Gen:
    """Writes the same blocks as markdown and as reStructuredText."""

    def __init__(self, seed):
        self.r = random.Random(seed)
        self.md = []
        self.rst = []

    def word(self):
        return self.r.choice(WORDS)

    def phrase(self, lo, hi):
        return " ".join(self.word() for _ in range(self.r.randint(lo, hi)))

    def inline(self):
        """One run of text as (markdown, rst)."""
        k = self.r.random()
        p = self.phrase(1, 3)
        if k < 0.6:
            p = self.phrase(3, 9)
            return p, p
        if k < 0.7:
            return f"*{p}*", f"*{p}*"
        if k < 0.8:
            return f"**{p}**", f"**{p}**"
        if k < 0.9:
            w = f"{self.word()}_{self.word()}()"
            return f"`{w}`", f"``{w}``"
        url = f"https://example.com/{self.word()}/{self.word()}"
        return f"[{p}]({url})", f"`{p} <{url}>`__"

    def sentence_pair(self, lo, hi):
        md, rst = [], []
        for _ in range(self.r.randint(lo, hi)):
            a, b = self.inline()
            md.append(a)
            rst.append(b)
        return " ".join(md) + ".", " ".join(rst) + "."

    @staticmethod
    def wrap(text, indent=""):
        lines, line = [], ""
        for w in text.split(" "):
            if line and len(line) + 1 + len(w) > 70:
                lines.append(indent + line)
                line = w
            else:
                line = f"{line} {w}" if line else w
        lines.append(indent + line)
        return "\n".join(lines)

    def emit(self, md, rst):
        self.md.append(md)
        self.rst.append(rst)

    def heading(self, level):
        title = self.phrase(2, 5).capitalize()
        self.emit("#" * level + " " + title, title + "\n" + RST_UNDERLINES[level - 1] * len(title))

    def paragraph(self):
        a, b = self.sentence_pair(3, 10)
        self.emit(self.wrap(a), self.wrap(b))

    def bullet_list(self, ordered):
        md, rst = [], []
        for i in range(self.r.randint(2, 6)):
            a, b = self.sentence_pair(1, 3)
            marker = f"{i + 1}." if ordered else "-"
            pad = " " * (len(marker) + 1)
            md.append(marker + " " + self.wrap(a, pad)[len(pad):])
            rst.append(marker + " " + self.wrap(b, pad)[len(pad):])
        self.emit("\n".join(md), "\n".join(rst))

    def quote(self):
        a, b = self.sentence_pair(2, 5)
        self.paragraph()  # an indented block in reStructuredText needs a paragraph before it
        self.emit(self.wrap(a, "> "), self.wrap(b, "    "))

    def code(self):
        lines = [f"def {self.word()}(x):", f"    return x * {self.r.randint(1, 99)}  # {self.word()}"]
        self.md.append("```\n" + "\n".join(lines) + "\n```")
        self.rst.append("::\n\n" + "\n".join("    " + line for line in lines))

    def table(self):
        """A table of 3 to 6 columns and 5 to 30 rows: a pipe table and a
        simple table of the same cells."""
        ncols, nrows = self.r.randint(3, 6), self.r.randint(5, 30)
        rows = [[self.phrase(1, 3) for _ in range(ncols)] for _ in range(nrows + 1)]
        widths = [max(len(r[c]) for r in rows) for c in range(ncols)]
        md = ["| " + " | ".join(rows[0]) + " |", "|" + "|".join("---" for _ in range(ncols)) + "|"]
        md += ["| " + " | ".join(r) + " |" for r in rows[1:]]
        rule = "  ".join("=" * w for w in widths)
        line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
        rst = [rule, line(rows[0]), rule] + [line(r) for r in rows[1:]] + [rule]
        self.emit("\n".join(md), "\n".join(rst))

    def table_document(self, target_bytes):
        self.md, self.rst = [], []
        self.heading(1)
        size = 0
        while size < target_bytes:
            if self.r.random() < 0.8:
                self.table()
            else:
                self.paragraph()
            size += len(self.md[-1].encode()) + 2
        return "\n\n".join(self.md) + "\n", "\n\n".join(self.rst) + "\n"

    def document(self, target_bytes):
        self.md, self.rst = [], []
        self.heading(1)
        size = 0
        while size < target_bytes:
            k = self.r.random()
            if k < 0.08:
                self.heading(self.r.choice((2, 2, 3)))
            elif k < 0.6:
                self.paragraph()
            elif k < 0.72:
                self.bullet_list(False)
            elif k < 0.8:
                self.bullet_list(True)
            elif k < 0.9:
                self.quote()
            else:
                self.code()
            size += len(self.md[-1].encode()) + 2
        return "\n\n".join(self.md) + "\n", "\n\n".join(self.rst) + "\n"


def best(fn, inputs, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for x in inputs:
            fn(x)
        times.append(time.perf_counter() - start)
    return min(times)


def scaling(runs):
    def pipe(rows):
        return "| a | b | c |\n|---|--:|:-:|\n" + "".join(f"| {i} | x y | *z* |\n" for i in range(rows))

    def wide(columns):
        cell = [["", [], []], {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [{"t": "Str", "c": "c"}]}]]
        spec = [{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]
        row = [["", [], []], [cell] * columns]
        table = {"t": "Table", "c": [["", [], []], [None, []], [spec] * columns, [["", [], []], [row]],
                                     [[["", [], []], 0, [], [row] * 20]], [["", [], []], []]]}
        return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [table]})

    for name, fmt, make, n in (("pipe table rows", "markdown", pipe, 10_000), ("JSON table columns", "json", wide, 2_000)):
        small, large = make(n), make(2 * n)
        t1 = best(lambda x: _velorin.convert(fmt, "latex", x), [small], runs)
        t2 = best(lambda x: _velorin.convert(fmt, "latex", x), [large], runs)
        print(f"{name}: {n} in {t1:.4f}s, {2 * n} in {t2:.4f}s, ratio {t2 / t1:.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--kb", type=int, default=2000, help="size of the markdown corpus in kB")
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    try:
        import docutils
        from docutils.core import publish_doctree, publish_from_doctree, publish_string
    except ImportError:
        sys.exit("docutils is not installed (pip install docutils)")

    gen = Gen(7)
    docs = [gen.document(50_000) for _ in range(max(1, args.kb // 50))]
    md_docs = [m for m, _ in docs]
    rst_docs = [r for _, r in docs]
    md_bytes = sum(len(m.encode()) for m in md_docs)
    rst_bytes = sum(len(r.encode()) for r in rst_docs)
    warnings.simplefilter("ignore", FutureWarning)
    settings = {"report_level": 5, "halt_level": 5, "output_encoding": "unicode", "input_encoding": "unicode"}

    trees = [_velorin.convert("markdown", "json", m) for m in md_docs]
    doctrees = [pickle.dumps(publish_doctree(r, settings_overrides=settings)) for r in rst_docs]

    whole_v = best(lambda m: _velorin.convert("markdown", "latex", m, standalone=True), md_docs, args.runs)
    whole_d = best(lambda r: publish_string(r, writer_name="latex", settings_overrides=settings), rst_docs,
                   args.runs)
    alone_v = best(lambda t: _velorin.convert("json", "latex", t, standalone=True), trees, args.runs)
    # Each run gets fresh doctrees: the writer's transforms change the tree.
    alone_d_runs = []
    for _ in range(args.runs):
        fresh = [pickle.loads(d) for d in doctrees]
        alone_d_runs.append(best(lambda t: publish_from_doctree(t, writer_name="latex", settings_overrides=settings),
                                 fresh, 1))
    alone_d = min(alone_d_runs)

    tables = [gen.table_document(50_000) for _ in range(max(1, args.kb // 50))]
    tables_v = best(lambda m: _velorin.convert("markdown", "latex", m, standalone=True), [m for m, _ in tables],
                    args.runs)
    tables_d = best(lambda r: publish_string(r, writer_name="latex", settings_overrides=settings),
                    [r for _, r in tables], args.runs)
    deck = best(lambda m: _velorin.convert("markdown", "beamer", m, standalone=True), md_docs, args.runs)

    print(f"corpus: {len(docs)} documents, markdown {md_bytes / 1e6:.2f} MB, reStructuredText {rst_bytes / 1e6:.2f} MB;"
          f" docutils {docutils.__version__}")
    print(f"{'':<18}{'velorin':>10}{'docutils':>10}{'ratio':>8}")
    print(f"{'whole conversion':<18}{whole_v:>9.3f}s{whole_d:>9.3f}s{whole_d / whole_v:>7.1f}x")
    print(f"{'writer alone':<18}{alone_v:>9.3f}s{alone_d:>9.3f}s{alone_d / alone_v:>7.1f}x")
    print(f"{'tables':<18}{tables_v:>9.3f}s{tables_d:>9.3f}s{tables_d / tables_v:>7.1f}x")
    print(f"beamer deck: {md_bytes / 1e6 / deck:.1f} MB/s")
    scaling(args.runs)


if __name__ == "__main__":
    main()
