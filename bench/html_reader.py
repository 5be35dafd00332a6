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

With --compare BEFORE_DIR (a directory holding another build's module) it
instead converts every page with both builds, html -> json with a few
extension sets, and lists the conversions whose output differs; then,
unless --no-speed, times both builds in the speed run, taking turns. With
--dump FILE it writes the pages for html_stages.sh (the reader's stages
timed in C++) and stops.

    PYTHONPATH=build/python .venv/bin/python bench/html_reader.py [--runs 3] [--rust-mb 15] [--list] [--words]
    PYTHONPATH=build/python .venv/bin/python bench/html_reader.py --compare /tmp/before
"""
import argparse
import difflib
import glob
import html.parser
import json
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
from html_oracle import Cells, Data, our_tables, ours, parsed  # noqa: E402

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


SCRIPTED = re.compile(r"<(script|template)\b", re.I)


def recall(theirs, mine, changes=None):
    if theirs == mine:
        return len(theirs), len(theirs)
    matcher = difflib.SequenceMatcher(None, theirs, mine, autojunk=False)
    if changes is not None:
        # Each differing run with two words of context on either side.
        for op, a1, a2, b1, b2 in matcher.get_opcodes():
            if op != "equal":
                changes.append((" ".join(theirs[max(0, a1 - 2):a2 + 2])[:200],
                                " ".join(mine[max(0, b1 - 2):b2 + 2])[:200]))
    return sum(b.size for b in matcher.get_matching_blocks()), len(theirs)


def content(corpus, listing, words=False):
    # Imported here, not at the top: html_structure.py takes this file's
    # page list with a build of its own, without the module on the path.
    import _velorin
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
            changes = [] if words else None
            m, n = recall(theirs, mine, changes)
            matched, total = matched + m, total + n
            if changes:
                print(f"  words of {path}:")
                for a, b in changes:
                    print(f"    html.parser: {a}\n    convert:     {b}")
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


def timed(f):
    start = time.perf_counter()
    f()
    return time.perf_counter() - start


def load_build(where):
    """Another build's module, loaded beside this one under its own name."""
    import importlib.machinery
    import importlib.util
    found = glob.glob(os.path.join(where, "_velorin*.so"))
    if not found:
        sys.exit(f"no _velorin module in {where}")
    loader = importlib.machinery.ExtensionFileLoader("_velorin", found[0])
    spec = importlib.util.spec_from_file_location("_velorin", found[0], loader=loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def speed(corpus, runs, before_dir=None):
    import _velorin
    texts = [t for _, t in corpus]
    mb = sum(len(t.encode()) for t in texts) / 1e6

    def ours():
        for t in texts:
            _velorin.convert("html", "json", t)

    def stdlib():
        for t in texts:
            parsed(html.parser.HTMLParser(), t)

    contenders = {"convert html->json": ours, "html.parser": stdlib}
    if before_dir:
        before = load_build(os.path.abspath(before_dir))

        def theirs():
            for t in texts:
                before.convert("html", "json", t)

        contenders["before html->json"] = theirs
    try:
        import lxml.html
    except ImportError:
        lxml = None
    else:
        raw = [t.encode() for t in texts if t.strip()]

        def parse_all():
            for b in raw:
                try:
                    lxml.html.document_fromstring(b)
                except Exception:
                    pass

        contenders["lxml.html"] = parse_all
    # The contenders take turns within each round, so that a change in the
    # machine's load during the run weighs on all of them alike.
    best = {name: float("inf") for name in contenders}
    for _ in range(runs):
        for name, f in contenders.items():
            best[name] = min(best[name], timed(f))
    t_ours = best["convert html->json"]
    print(f"speed over {len(texts)} pages, {mb:.1f} MB (best of {runs}, taking turns):")
    print(f"  convert html->json  {mb / t_ours:7.1f} MB/s")
    t_std = best["html.parser"]
    print(f"  html.parser         {mb / t_std:7.1f} MB/s   convert is {t_std / t_ours:.1f}x html.parser")
    if lxml is None:
        print("  lxml.html           not installed")
    else:
        t_lxml = best["lxml.html"]
        print(f"  lxml.html           {mb / t_lxml:7.1f} MB/s   convert is {t_lxml / t_ours:.2f}x lxml.html")
    if before_dir:
        t_before = best["before html->json"]
        against = f", before is {best['lxml.html'] / t_before:.2f}x lxml.html" if lxml else ""
        print(f"  before html->json   {mb / t_before:7.1f} MB/s   convert is {t_before / t_ours:.3f}x before{against}")
    # Per-byte cost of each page on its own (pages over 4 KB, where the
    # call's fixed cost does not dominate), best of at least five.
    per_byte = []
    for (path, t) in corpus:
        n = len(t.encode())
        if n < 4096:
            continue
        per_byte.append((min(timed(lambda: _velorin.convert("html", "json", t)) for _ in range(max(runs, 5))) / n, path))
    if per_byte:
        median = statistics.median(x for x, _ in per_byte)
        worst, path = max(per_byte)
        print(f"  slowest page per byte: {worst / median:.1f}x the median ({path})")


DIALECTS = ("html", "html+smart+tex_math_dollars", "html+raw_html-native_divs")

# Runs in a child process per build (two modules of one name cannot share an
# interpreter): a digest of each conversion, or its error.
CHILD = r"""
import hashlib, json, sys, _velorin
job = json.load(sys.stdin)
out = {}
for path in job["paths"]:
    text = open(path, "rb").read().decode("utf-8", errors="replace")
    for d in job["dialects"]:
        try:
            r = "ok " + hashlib.sha256(_velorin.convert(d, "json", text).encode()).hexdigest()
        except Exception as e:
            r = "error " + str(e)
        out[path + "\t" + d] = r
json.dump(out, sys.stdout)
"""


def compare(corpus, before_dir):
    job = json.dumps({"paths": [p for p, _ in corpus], "dialects": DIALECTS})
    results = []
    for where in (os.path.abspath(before_dir), None):
        env = dict(os.environ)
        if where:
            env["PYTHONPATH"] = where
        done = subprocess.run([sys.executable, "-c", CHILD], input=job, capture_output=True, text=True, env=env)
        if done.returncode != 0:
            sys.exit(f"conversion failed:\n{done.stderr}")
        results.append(json.loads(done.stdout))
    before, after = results
    differ = sorted(k for k in before if before[k] != after.get(k))
    print(f"{len(before)} conversions of {len(corpus)} pages, {len(differ)} differ")
    for k in differ:
        print("  ", k.replace("\t", "  "))
    return 1 if differ else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--rust-mb", type=float, default=15)
    ap.add_argument("--list", action="store_true", help="list the pages that differ")
    ap.add_argument("--words", action="store_true", help="show the words that differ on each table-free page")
    ap.add_argument("--no-speed", action="store_true")
    ap.add_argument("--compare", metavar="BEFORE_DIR", help="compare json output with another build's module")
    ap.add_argument("--dump", metavar="FILE", help="write the pages for html_stages.sh and stop")
    args = ap.parse_args()
    corpus = pages(args.rust_mb)
    if not corpus:
        print("no HTML documentation installed")
        return
    if args.compare:
        # Outputs first; then, unless --no-speed, both builds timed in one run.
        differ = compare(corpus, args.compare)
        if not args.no_speed:
            speed(corpus, args.runs, args.compare)
        sys.exit(differ)
    if args.dump:
        # Each page as an 8-byte little-endian length and its UTF-8 bytes.
        with open(args.dump, "wb") as f:
            for _, text in corpus:
                data = text.encode()
                f.write(len(data).to_bytes(8, "little") + data)
        return
    content(corpus, args.list, args.words)
    if not args.no_speed:
        speed(corpus, args.runs)


if __name__ == "__main__":
    main()
