"""The HTML reader on the machine's HTML documentation: what it keeps, and
how fast it reads, against Python's html.parser and lxml.html in one run.

Corpus: the pages under /usr/share/doc, /usr/share/texlive and
/usr/share/gtk-doc, the Python manuals found under the interpreters' trees,
and an evenly spread sample of rustdoc pages (--rust-mb) where a Rust
toolchain's documentation is installed.

Reports:
- tables: for every page holding a table, the cells of each table (their
  text, as a multiset per table) equal to what html.parser sees;
- words: for pages without script, style or template elements, the words
  in order equal to html.parser's character data of the body, and the word
  recall over all of them (matched words in order / html.parser's words);
- speed: html -> json MB/s, best of --runs, against html.parser walking
  the same pages and lxml.html parsing them to a tree; and the slowest page
  per byte against the median.

    PYTHONPATH=build/python .venv/bin/python bench/html_reader.py [--runs 3] [--rust-mb 15] [--list]
"""
import argparse
import collections
import difflib
import glob
import html.parser
import json
import os
import re
import statistics
import time

import _velorin

WS = re.compile(r"\s+")
# Elements whose edges separate words for html.parser's side of the
# comparison, as block boundaries do on ours.
BREAKS = {
    "p", "div", "br", "li", "ul", "ol", "dl", "dt", "dd", "table", "tr", "td", "th", "caption", "thead", "tbody",
    "tfoot", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote", "hr", "section", "header", "footer", "nav",
    "aside", "article", "figure", "figcaption", "address", "main", "center", "form", "fieldset", "details",
    "summary", "menu", "img", "body", "html", "title", "head",
}


def pages(rust_mb):
    roots = ["/usr/share/doc", "/usr/share/texlive", "/usr/share/gtk-doc"]
    found = []
    for root in roots:
        found += sorted(glob.glob(f"{root}/**/*.html", recursive=True) + glob.glob(f"{root}/**/*.htm", recursive=True))
    found += sorted(glob.glob("/root/.pyenv/versions/*/lib/python*/idlelib/help.html"))
    rust = sorted(glob.glob("/root/.rustup/toolchains/stable-*/share/doc/rust/html/**/*.html", recursive=True))
    if rust and rust_mb > 0:
        sizes = [os.path.getsize(p) for p in rust]
        step = max(1, int(sum(sizes) / (rust_mb * 1e6)))
        found += rust[::step]
    out, seen = [], set()
    for p in found:
        real = os.path.realpath(p)
        if os.path.isfile(real) and real not in seen:
            seen.add(real)
            out.append((p, open(p, "rb").read().decode("utf-8", errors="replace")))
    return out


HEAD = {"base", "link", "meta", "noscript", "script", "style", "template", "title"}


class Data(html.parser.HTMLParser):
    """Character data of the body (of everything but the head when there is
    no body), outside script and style, with a space at block edges."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_title = False
        self.all, self.body, self.skip, self.in_head, self.in_body, self.seen_body = [], [], 0, 0, 0, False

    def handle_starttag(self, tag, attrs):
        if self.in_head and tag not in HEAD:
            self.in_head = 0  # a head left open ends at the page's content
        self.in_title = tag == "title"
        if tag in ("script", "style"):
            self.skip += 1
        elif tag == "head":
            self.in_head += 1
        elif tag == "body" and not self.seen_body:
            self.seen_body, self.in_body = True, 1
        if tag in BREAKS:
            self.handle_data(" ")

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        self.in_title = False
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag == "head":
            self.in_head = max(0, self.in_head - 1)
        elif tag == "body":
            self.in_body = 0
        if tag in BREAKS:
            self.handle_data(" ")

    def handle_data(self, data):
        if self.skip:
            return
        if self.in_head and not self.in_title and data.strip():
            self.in_head = 0
        if self.in_body:
            self.body.append(data)
        if not self.in_head:
            self.all.append(data)

    def words(self):
        return "".join(self.body if self.seen_body else self.all).split()


def ours(value, out):
    """Text of a converted document in order, a space at every break and
    block edge; notes, images and raw content left out."""
    if isinstance(value, list):
        for v in value:
            ours(v, out)
    elif isinstance(value, dict):
        t, c = value.get("t"), value.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t == "Code":
            out.append(c[1])
        elif t == "CodeBlock":
            out.extend((" ", c[1], " "))
        elif t in ("Note", "Image", "RawInline", "RawBlock", "Math"):
            return
        elif t in ("Link", "Span", "Div", "Header", "Figure"):
            out.append(" " if t in ("Div", "Header", "Figure") else "")
            ours(c[-2] if t == "Link" else c[1:], out)
            out.append(" " if t in ("Div", "Header", "Figure") else "")
        else:
            block = t not in ("Emph", "Strong", "Strikeout", "Underline", "Superscript", "Subscript", "SmallCaps",
                              "Quoted", "Cite")
            if block:
                out.append(" ")
            ours(c, out)
            if block:
                out.append(" ")


class Cells(html.parser.HTMLParser):
    """The text of every "td" and "th" of every table, per table in start
    order: cells end at the next cell or row of their table, or its end."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.levels, self.skip = [], [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag == "table":
            self.tables.append(collections.Counter())
            self.levels.append({"table": self.tables[-1], "cell": None})
        elif self.levels and tag in ("td", "th", "tr", "thead", "tbody", "tfoot", "caption"):
            self.close_cell()
            if tag in ("td", "th"):
                self.levels[-1]["cell"] = []

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag == "table" and self.levels:
            self.close_cell()
            self.levels.pop()
        elif self.levels and tag in ("td", "th", "tr", "thead", "tbody", "tfoot"):
            self.close_cell()

    def close_cell(self):
        level = self.levels[-1]
        if level["cell"] is not None:
            level["table"][WS.sub("", "".join(level["cell"]))] += 1
            level["cell"] = None

    def handle_data(self, data):
        if self.skip:
            return
        for level in self.levels:
            if level["cell"] is not None:
                level["cell"].append(data)


def our_tables(value, out):
    if isinstance(value, list):
        for v in value:
            our_tables(v, out)
    elif isinstance(value, dict):
        if value.get("t") == "Table":
            counter = collections.Counter()
            out.append(counter)
            _, _, _, head, bodies, foot = value["c"]
            for part in (head[1], bodies[0][3], foot[1]):
                for r in part:
                    for c in r[1]:
                        text = []
                        ours(c[4], text)
                        counter[WS.sub("", "".join(text))] += 1
        our_tables(value.get("c"), out)


def parsed(parser, text):
    parser.feed(text)
    parser.close()
    return parser


SCRIPTED = re.compile(r"<(script|template)\b", re.I)


def recall(theirs, mine):
    if theirs == mine:
        return len(theirs), len(theirs)
    matcher = difflib.SequenceMatcher(None, theirs, mine, autojunk=False)
    return sum(b.size for b in matcher.get_matching_blocks()), len(theirs)


def content(corpus, listing):
    tables_seen = tables_ours = 0
    table_pages, table_bad = 0, []
    word_pages, word_bad = 0, []
    matched = total = 0
    for path, text in corpus:
        doc = json.loads(_velorin.convert("html", "json", text))
        if "<table" in text.lower():
            mine = []
            our_tables(doc["blocks"], mine)
            theirs = parsed(Cells(), text).tables
            table_pages += 1
            tables_seen += len(theirs)
            tables_ours += sum(1 for t in mine if t in theirs)
            if mine != theirs:
                table_bad.append(path)
        elif not SCRIPTED.search(text):
            out = []
            ours(doc["blocks"], out)
            mine = "".join(out).split()
            theirs = parsed(Data(), text).words()
            m, n = recall(theirs, mine)
            matched, total = matched + m, total + n
            word_pages += 1
            # Words in order: the same text once white space is set aside.
            if "".join(theirs) != "".join(mine):
                word_bad.append((path, m / n if n else 1.0))
    print(f"tables: {table_pages - len(table_bad)} of {table_pages} pages agree; "
          f"html.parser sees {tables_seen} tables")
    print(f"words:  {word_pages - len(word_bad)} of {word_pages} table-free pages without scripts or templates agree "
          f"({100 * (word_pages - len(word_bad)) / max(1, word_pages):.1f}%); "
          f"word recall {100 * matched / max(1, total):.2f}%")
    if listing:
        for p in table_bad:
            print("  table differs:", p)
        for p, r in word_bad:
            print(f"  words differ ({100 * r:.1f}% recall): {p}")


def best(runs, f):
    t = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - start)
    return t


def speed(corpus, runs):
    texts = [t for _, t in corpus]
    mb = sum(len(t.encode()) for t in texts) / 1e6

    def stdlib():
        for t in texts:
            parsed(html.parser.HTMLParser(), t)

    t_ours = best(runs, lambda: [_velorin.convert("html", "json", t) for t in texts])
    t_std = best(runs, stdlib)
    print(f"speed over {len(texts)} pages, {mb:.1f} MB (best of {runs}):")
    print(f"  convert html->json  {mb / t_ours:7.1f} MB/s")
    print(f"  html.parser         {mb / t_std:7.1f} MB/s   convert is {t_std / t_ours:.1f}x html.parser")
    try:
        import lxml.html
    except ImportError:
        print("  lxml.html           not installed")
    else:
        raw = [t.encode() for t in texts if t.strip()]

        def parse_all():
            for b in raw:
                try:
                    lxml.html.document_fromstring(b)
                except Exception:
                    pass

        t_lxml = best(runs, parse_all)
        print(f"  lxml.html           {mb / t_lxml:7.1f} MB/s   convert is {t_lxml / t_ours:.2f}x lxml.html")
    # Per-byte cost of each page on its own (pages over 4 KB, where the
    # call's fixed cost does not dominate).
    per_byte = []
    for (path, t) in corpus:
        n = len(t.encode())
        if n < 4096:
            continue
        per_byte.append((best(runs, lambda: _velorin.convert("html", "json", t)) / n, path))
    if per_byte:
        median = statistics.median(x for x, _ in per_byte)
        worst, path = max(per_byte)
        print(f"  slowest page per byte: {worst / median:.1f}x the median ({path})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rust-mb", type=float, default=15)
    ap.add_argument("--list", action="store_true", help="list the pages that differ")
    ap.add_argument("--no-speed", action="store_true")
    args = ap.parse_args()
    corpus = pages(args.rust_mb)
    if not corpus:
        print("no HTML documentation installed")
        return
    content(corpus, args.list)
    if not args.no_speed:
        speed(corpus, args.runs)


main()
