"""Mutation fuzzing of every reader.

Seeds are made by our own writers from the repository's markdown documents
(plus a CSV and a TSV written with Python's csv module). Each case mutates a
seed in a way suited to its format (bytes and format tokens for text; one XML
member mutated and re-zipped for DOCX, ODT and EPUB) and converts it to a
random writer with random options in a child process under an address-space
limit. A crash, a hang, a memory blow-up, an exception other than the
module's own error, or a result of the wrong type is saved as a reproducer.

    python tests/fuzz/fuzz.py --cases 1500 --seed 1      # the test run
    python tests/fuzz/fuzz.py --seconds 3600 --seed 7    # a long run
"""
import argparse
import csv
import glob
import io
import json
import multiprocessing as mp
import pathlib
import random
import resource
import sys
import time
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]

TEXT_READERS = ["markdown", "commonmark", "commonmark_x", "gfm", "markdown_strict", "markdown_github",
                "markdown_mmd", "markdown_phpextra", "rst", "html", "latex", "man", "org", "mediawiki",
                "dokuwiki", "jira", "ipynb", "csv", "tsv", "opml", "native", "json", "rtf"]
ZIP_READERS = ["docx", "odt", "epub"]
WRITERS = ["html", "html5", "html4", "revealjs", "epub", "epub2", "epub3", "latex", "beamer", "docx", "odt",
           "rtf", "typst", "man", "rst", "asciidoc", "org", "mediawiki", "dokuwiki", "jira", "ipynb", "opml",
           "plain", "native", "json", "markdown", "gfm", "commonmark", "commonmark_x", "markdown_github",
           "markdown_phpextra", "markdown_mmd", "markdown_strict"]
BYTE_WRITERS = {"docx", "odt", "epub", "epub2", "epub3"}

# Pieces of each format's syntax, inserted whole by token mutations.
TOKENS = {
    "markdown": ["*", "**", "_", "`", "```\n", "~~~", "[", "](", ")", "![", "<", ">", "> ", "- ", "1. ", "#. ",
                 "| a | b |\n|---|---|\n", "\n", "\n\n", "    ", "\t", "$", "$$", "\\", "^", "~~", "{", "}",
                 "{#i .c}", ":::", "::: {.cell}\n", "[^1]", "[^1]: n\n", "[@a]", "<div>", "</div>", "<!--",
                 "&amp;", "---\n", "===\n", "+---+\n| a |\n+===+\n", "term\n:   def\n", "| line\n", "# ",
                 "<http://x.y>", "- [ ] ", "\u4e2d", "\u0301", "\U0001F600"],
    "rst": ["..", ".. note::\n\n", "::\n\n", "`", "``", "_", "__", "|", "\n\n", "   ", "===\n", "---\n", "* ",
            "#. ", ".. [1] ", "[1]_", ":ref:`x`", ".. |s| replace:: x\n", "+---+\n| a |\n+===+\n",
            ".. code:: python\n\n", ":field: v\n", "term\n   def\n", ".. raw:: html\n\n"],
    "html": ["<p>", "</p>", "<div>", "</div>", "<table>", "<tr>", "<td>", "</td>", "<ul>", "<li>", "</ul>",
             "<dl>", "<dt>", "<dd>", "<pre>", "<br>", "<a href=x>", "</a>", "<em>", "<math><mi>x</mi>",
             "<!--", "-->", "<![CDATA[", "&amp;", "&#x", "<script>", "<head>", "<body>", "<h1>", "<ol start=9>",
             "<td colspan=999>", "<sup>", "<img src=x>"],
    "latex": ["\\begin{itemize}", "\\end{itemize}", "\\item ", "{", "}", "\\", "$", "$$", "&", "\\\\", "%",
              "\\newcommand{\\a}{x\\a}", "\\def\\b#1{#1#1}", "\\begin{tabular}{lc}", "\\end{tabular}",
              "\\section{", "\\footnote{", "\\frac{", "^", "_", "\\verb|", "\\begin{document}", "\\input{x}"],
    "man": [".SH ", ".TP\n", ".IP ", ".RS\n", ".RE\n", "\\f", "\\fB", "\\fR", ".de X\n", "..\n", ".if n ",
            "\\{", "\\}", ".TS\n", ".TE\n", "\\*", ".ds s ", "\\(", "\\\"", ".nf\n", ".fi\n", "\\n", "\n"],
    "org": ["* ", "** ", "- ", "1. ", "#+BEGIN_SRC", "#+END_SRC", "[[", "]]", "[fn:1]", "|", "|-", ":PROPERTIES:",
            "#+TITLE: ", "*b*", "/i/", "=v=", "~c~", "[cite:@k]", "\\\\", "#+begin_quote\n", "#+end_quote\n"],
    "mediawiki": ["{|", "|}", "|-", "||", "!", "==", "'''", "''", "[[", "]]", "[", "]", "{{", "}}", "<ref>",
                  "</ref>", "<nowiki>", "*", "#", ":", ";", "<pre>", "----", "<math>", "__TOC__"],
    "dokuwiki": ["=====", "**", "//", "__", "''", "[[", "]]", "{{", "}}", "^", "|", "  * ", "  - ", "<code>",
                 "</code>", "((", "))", "%%", "<nowiki>", "\\\\ ", "> "],
    "jira": ["{code}", "{noformat}", "{quote}", "{panel}", "{color:red}", "{color}", "h1. ", "bq. ", "* ", "# ",
             "||", "|", "[", "|", "]", "*", "_", "+", "^", "~", "{{", "}}", "!", "??", "----", "\n "],
    "json": ["{", "}", "[", "]", "\"", ",", ":", "null", "1e999", "\"t\"", "\"c\"", "\\u0000"],
    "native": ["[", "]", "(", ")", "Para", "Str", "\"", ",", "Div", "BulletList", "Space", "\\", "Table"],
    "ipynb": ["{", "}", "[", "]", "\"", ",", ":", "\"cells\"", "\"source\"", "\"outputs\"", "\"image/png\""],
    "opml": ["<outline text=\"a\">", "</outline>", "_note=\"", "<body>", "<head>", "&amp;", "<title>"],
    "csv": [",", "\"", "\n", "\"\"", "\r\n", ";"],
    "rtf": ["{", "}", "\\par ", "\\b ", "\\u8217?", "\\'e9", "\\intbl ", "\\cell ", "\\row ", "\\cellx100",
            "{\\*\\footnote ", "{\\field{\\*\\fldinst ", "\\pict ", "\\bin4 ", "\\uc5 ", "\\ls1 "],
}
TOKENS["xml"] = ["<w:p>", "</w:p>", "<w:r>", "<w:t>", "</w:t>", "<text:p>", "</text:p>", "<p>", "</p>", "<",
                 ">", "&", "\"", "<!--", "xmlns:", "w:val=\"", "<table:table-cell table:number-columns-spanned=\"99\">"]
for fmt in TEXT_READERS:
    TOKENS.setdefault(fmt, TOKENS["markdown"] if fmt in ("commonmark", "commonmark_x", "gfm", "markdown_strict",
                      "markdown_github", "markdown_mmd", "markdown_phpextra") else TOKENS["csv"])


def load_module():
    sys.path.insert(0, str(ROOT / "build" / "python"))
    import _velorin
    return _velorin


def seeds(conv):
    """Per reader, a few seed documents (str or bytes)."""
    docs = []
    for pattern in ("README.md", "bench/README.md", "tests/**/*.md"):
        for p in sorted(glob.glob(str(ROOT / pattern), recursive=True)):
            text = pathlib.Path(p).read_text(encoding="utf-8", errors="replace")
            docs.append(text[:20000])
    docs.append("# T\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- x\n  - y\n\n> q[^1]\n\n[^1]: n\n\n$x^2$ `c` *e*\n")
    out = {}
    for reader in TEXT_READERS + ZIP_READERS:
        out[reader] = []
        for doc in docs:
            if reader in ("csv", "tsv"):
                buf = io.StringIO()
                w = csv.writer(buf, delimiter="," if reader == "csv" else "\t")
                for line in doc.splitlines()[:50]:
                    w.writerow(line.split()[:6])
                out[reader].append(buf.getvalue())
                continue
            writer = {"ipynb": "ipynb", "json": "json", "native": "native", "opml": "opml"}.get(reader, reader)
            if reader.startswith(("markdown", "commonmark", "gfm")):
                writer = reader
            try:
                out[reader].append(conv("gfm", writer, doc, standalone=reader in ("html", "latex", "rtf")))
            except Exception:
                pass
    return out


def mutate_text(rng, text, fmt, seeds_of):
    ops = rng.randint(1, 6)
    for _ in range(ops):
        n = len(text)
        kind = rng.random()
        pos = rng.randint(0, n)
        if kind < 0.35:
            tok = rng.choice(TOKENS[fmt])
            text = text[:pos] + tok * rng.choice((1, 1, 1, 2, 5, 50)) + text[pos:]
        elif kind < 0.5 and n:
            end = min(n, pos + rng.randint(1, 200))
            text = text[:pos] + text[end:]
        elif kind < 0.62 and n:
            end = min(n, pos + rng.randint(1, 100))
            text = text[:pos] + text[pos:end] * rng.choice((2, 3, 10, 200)) + text[pos:]
        elif kind < 0.75:
            other = rng.choice(seeds_of)
            if isinstance(other, str) and other:
                a = rng.randint(0, len(other))
                text = text[:pos] + other[a:a + rng.randint(1, 500)] + text[pos:]
        else:
            raw = bytearray(text.encode("utf-8"))
            for _ in range(rng.randint(1, 8)):
                if raw:
                    raw[rng.randrange(len(raw))] = rng.randrange(256)
            text = raw.decode("utf-8", errors="replace")
        if len(text) > 300_000:
            text = text[:300_000]
    return text


def mutate_zip(rng, data):
    try:
        zin = zipfile.ZipFile(io.BytesIO(data))
        names = zin.namelist()
    except Exception:
        return data
    xmls = [n for n in names if n.endswith((".xml", ".xhtml", ".opf", ".rels", ".ncx", ".html"))]
    target = rng.choice(xmls) if xmls else None
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zout:
        for n in names:
            body = zin.read(n)
            if n == target:
                body = mutate_text(rng, body.decode("utf-8", errors="replace"), "xml", [""]).encode("utf-8")
            if rng.random() < 0.02:
                continue  # a member gone
            zout.writestr(n, body)
    return buf.getvalue()


# ---------------------------------------------------------------- child

def child(conn, limit):
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    mod = load_module()
    while True:
        try:
            job = conn.recv()
        except EOFError:
            return
        reader, writer, data, opts = job
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        try:
            out = mod.convert(reader, writer, data, **opts)
            want = bytes if writer in BYTE_WRITERS else str
            result = ("ok", None) if isinstance(out, want) else ("type", type(out).__name__)
            del out
        except RuntimeError as e:
            result = ("error", str(e)[:200])
        except MemoryError:
            result = ("memory", "MemoryError")
        except BaseException as e:  # anything else is a fault of ours
            result = ("exception", f"{type(e).__name__}: {str(e)[:200]}")
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        conn.send((result, before, after))


class Runner:
    def __init__(self, limit):
        self.limit = limit
        self.proc = None

    def start(self):
        ctx = mp.get_context("spawn")
        self.conn, theirs = ctx.Pipe()
        self.proc = ctx.Process(target=child, args=(theirs, self.limit), daemon=True)
        self.proc.start()

    def run(self, job, timeout):
        if self.proc is None or not self.proc.is_alive():
            self.start()
        self.conn.send(job)
        if not self.conn.poll(timeout):
            self.proc.kill()
            self.proc.join()
            self.proc = None
            return ("hang", f"over {timeout} s"), 0, 0
        try:
            return self.conn.recv()
        except EOFError:
            self.proc.join()
            code = self.proc.exitcode
            self.proc = None
            return ("crash", f"exit {code}"), 0, 0


def run_arguments():
    """The options of a fuzzing run, shared with the grammar-aware one."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--cases", type=int, default=0, help="stop after this many cases")
    ap.add_argument("--seconds", type=float, default=0, help="stop after this long")
    ap.add_argument("--timeout", type=float, default=10.0)
    ap.add_argument("--out", default="fuzz-found")
    ap.add_argument("--readers", default="", help="comma-separated subset")
    return ap


def main(argv=None):
    args = run_arguments().parse_args(argv)
    if not args.cases and not args.seconds:
        args.cases = 1500

    mod = load_module()
    seed_docs = seeds(mod.convert)
    readers = args.readers.split(",") if args.readers else TEXT_READERS + ZIP_READERS
    rng = random.Random(args.seed)
    runner = Runner(4 << 30)
    faults, counts, started = [], {}, time.time()
    out_dir = pathlib.Path(args.out)
    i = 0
    while True:
        if args.cases and i >= args.cases:
            break
        if args.seconds and time.time() - started > args.seconds:
            break
        i += 1
        reader = readers[i % len(readers)]
        pool = seed_docs.get(reader) or [""]
        seed = rng.choice(pool)
        if reader in ZIP_READERS:
            data = mutate_zip(rng, seed) if isinstance(seed, bytes) else b""
        else:
            data = mutate_text(rng, seed if isinstance(seed, str) else "", reader, pool)
        writer = rng.choice(WRITERS)
        opts = {"wrap": rng.choice(["auto", "none", "preserve"]), "columns": rng.choice([10, 72, 200])}
        if rng.random() < 0.3:
            opts["standalone"] = True
        if rng.random() < 0.2:
            opts["toc"] = True
        if rng.random() < 0.2:
            opts["number_sections"] = True
        (status, detail), before, after = runner.run((reader, writer, data, opts), args.timeout)
        size = len(data)
        grown_kb = after - before
        if status == "ok" and grown_kb * 1024 > 64 * size + (64 << 20):
            status, detail = "blowup", f"peak grew {grown_kb} KiB for {size} bytes"
        if status == "memory" and size < (16 << 20):
            status = "blowup"
        counts[status] = counts.get(status, 0) + 1
        if status in ("ok", "error", "memory"):
            continue
        out_dir.mkdir(parents=True, exist_ok=True)
        name = f"{reader}-{writer}-{args.seed}-{i}"
        (out_dir / (name + ".input")).write_bytes(data if isinstance(data, bytes) else data.encode("utf-8"))
        (out_dir / (name + ".json")).write_text(json.dumps(
            {"reader": reader, "writer": writer, "options": opts, "status": status, "detail": detail}))
        faults.append(f"{status}: {reader} -> {writer} {opts} ({detail}) saved as {out_dir / name}")
        print(faults[-1], flush=True)
    elapsed = time.time() - started
    print(f"fuzz: {i} cases in {elapsed:.0f} s, seed {args.seed}: " +
          ", ".join(f"{k} {v}" for k, v in sorted(counts.items())))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
