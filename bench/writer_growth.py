"""Growth of every writer on deeply nested trees.

Builds trees of one nesting kind (bullet and ordered lists, lists cut by a
rule at every level, block quotes, definition lists, divs, tables,
emphasis, quotes, notes, links and images in their own text; and one div of that many attributes, that many spans
of one identifier, and that many headings of levels getting shallower or deeper) at depths from 1,000 to 64,000, converts each to every writer
(from HTML, see below) in a child process of its own under an address-space limit, and prints time,
output size and peak memory per depth, with the growth of time per
doubling. A row is marked when it breaks one of the bounds:

  time    at most x2.5 per doubling of depth, for the writer's time: the
          process CPU time (user + system) of the conversion, median of
          three runs, less the median of three of the same tree to JSON
          (the reader's share); judged where it takes 100 ms and took
          50 ms at half the depth
  output  at most 16 x the tree's JSON size + 1 MiB (the size of the same
          tree written by the json writer)
  memory  at most 64 x the tree's JSON size + 64 MB (peak resident set of
          the child above its resident set just before the conversion)

Next to the nominal depth each row shows the tree's real depth (how many
nodes of the kind nest on the deepest path) and its JSON size: a reader
that caps nesting (the HTML reader past 10,000 open elements) gives trees
shallower than the nominal depth, their rest piled into the deepest level.

Usage (from the repository root):
  PYTHONPATH=build/python .venv/bin/python bench/writer_growth.py \
      [--writers W,...] [--kinds K,...] [--min-depth 1000] [--max-depth 64000]
      [--timeout 60] [--limit-gb 8] [--only-failures]
"""

import argparse
import json
import re
import resource
import statistics
import subprocess
import sys

WRITERS = [
    "html", "html5", "html4", "json", "plain", "native", "latex", "commonmark",
    "markdown", "commonmark_x", "markdown_github", "markdown_phpextra",
    "markdown_mmd", "markdown_strict", "gfm", "rst", "mediawiki", "typst",
    "dokuwiki", "jira", "asciidoc", "man", "opml", "org", "beamer", "revealjs",
    "ipynb", "rtf", "epub", "epub3", "epub2", "docx", "odt",
]

# The trees come from HTML, which the HTML reader turns into trees of any
# depth (the document JSON reader stops at 128 levels, the native reader at
# 10,000 brackets); the kinds of NATIVE only come from the native reader,
# and stop below its bound.
HTML = {
    "bullet": lambda d: "<ul><li>a" * d,
    "ordered": lambda d: "<ol><li>a" * d,
    "quote": lambda d: "<blockquote><p>a</p>" * d,
    "deflist": lambda d: "<dl><dt>a</dt><dd>a" * d,
    "div": lambda d: "<div>a" * d,
    "table": lambda d: "<table><tr><td>a" * d,
    "emph": lambda d: "<p>" + "<em>a<strong>a" * d,
    # Not a nesting: one element of `d` attributes, the width a writer
    # must not rescan per attribute.
    "attrs": lambda d: "<div " + " ".join('a%d="x"' % i for i in range(d)) + ">a</div>",
    "quoted": lambda d: "<p>" + "<q>a " * d,
    # Not a nesting either: `d` spans of one identifier, which a writer
    # must number without probing the numbers taken again per repeat.
    "ids": lambda d: "<p>" + '<span id="i">a</span> ' * d,
    # Nor this: `d` lines after line breaks, each opening with a list
    # marker that a wiki writer guards, in one paragraph.
    "breaks": lambda d: "<p>a" + "<br>*" * d,
    # Items cut by a rule at every level: a wiki writer that reopens the
    # lists around each cut must not write every outer level per cut.
    "cuts": lambda d: "<ul><li>x<hr>" * d + "end",
    # Nor this: a term of `d` words over `d` definitions, each after a
    # heading, which a wiki writer ends its list for: the term written
    # again per definition must not grow with their product.
    "termwide": lambda d: "<dl><dt>" + "word " * d + "</dt>" + "<dd><h2>h</h2></dd><dd>d</dd>" * d + "</dl>",
    # Nor this: one word of `d` marks that would open verbatim text, each
    # of which a writer escapes: the word must be written once, not once a
    # mark.
    "wordmarks": lambda d: "<p>" + "(=a=" * d + "</p>",
    # Captioned figures, each first in the one around it: a writer that
    # writes a figure's content to learn whether its caption fits must
    # not write the inner figures again per level.
    "figure": lambda d: "<figure>" * d + "<p>a</p>" + "<figcaption>c</figcaption></figure>" * d,
    # Figures each in the caption of the one around it, after a picture or
    # a paragraph: a writer that writes a caption's blocks after what it
    # titles must not copy the levels inside it at every level.
    "capfig": lambda d: "<figure><img src=p.png><figcaption>c<div>" * d + "z" + "</div></figcaption></figure>" * d,
    "capfigp": lambda d: "<figure><p>a</p><figcaption>c<div>" * d + "z" + "</div></figcaption></figure>" * d,
    # Spans each opening with an empty one, after strong text: a writer
    # that looks past what writes nothing for what follows the marks must
    # not walk the levels inside again at every level.
    "emptyspans": lambda d: "<p>a<b>b</b>" + "<span><span></span>" * d + "x",
}
# Links and images nested in their own text only come from the native
# reader (the HTML reader ends a link at the next one), one bracket a level.
NATIVE = {
    "note": ('Note [Para [Str "a",Space,', "]]"),
    "link": ('Link ("",[],[]) [Str "a",Space,', '] ("http://x","")'),
    # A link inside a style inside a link.
    "linkemph": ('Link ("",[],[]) [Str "a",Space,Emph [Str "a",Space,', ']] ("http://x","")'),
    "image": ('Image ("",[],[]) [Str "a",Space,', '] ("x.png","t")'),
    # Links in superscripts, in spans with an identifier, without an
    # address, to a label, and citations: each level's text written inside
    # the level around it.
    "linksup": ('Link ("",[],[]) [Str "a",Space,Superscript [Str "a",Space,', ']] ("http://x","")'),
    "linkspan": ('Link ("",[],[]) [Str "a",Space,Span ("i",[],[]) [Str "a",Space,', ']] ("http://x","")'),
    "linkbare": ('Link ("",[],[]) [Str "a",Space,', '] ("","")'),
    "linklabel": ('Link ("",[],[]) [Str "a",Space,', '] ("#x","")'),
    "cite": ('Cite [Citation {citationId = "x", citationPrefix = [], citationSuffix = [], '
             'citationMode = NormalCitation, citationNoteNum = 0, citationHash = 0}] [Str "a",Space,', ']'),
}
# Headings run past HTML's six levels only from the document JSON reader:
# a level-1 heading and a paragraph, then one heading of every level from
# `d + 1` down to 2 (or from 2 up), a paragraph after each. A slide writer
# nesting them must not walk the rest of the run again per level.
def _headings(levels):
    def block(t, c):
        return {"t": t, "c": c}

    def para():
        return block("Para", [block("Str", "p")])
    blocks = [block("Header", [1, ["", [], []], [block("Str", "s")]]), para()]
    for level in levels:
        blocks += [block("Header", [level, ["", [], []], [block("Str", "h")]]), para()]
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


DOCUMENT = {
    "headsdown": lambda d: _headings(range(d + 1, 1, -1)),
    "headsup": lambda d: _headings(range(2, d + 2)),
}
KINDS = list(HTML) + list(NATIVE) + list(DOCUMENT)
NATIVE_LIMIT = {"note": 4000, "link": 8000, "image": 8000, "linkemph": 4000, "linksup": 4000, "linkspan": 4000,
                "linkbare": 8000, "linklabel": 8000, "cite": 8000}
# The node whose nesting each kind builds.
NODE = {"bullet": "BulletList", "ordered": "OrderedList", "quote": "BlockQuote", "deflist": "DefinitionList",
        "div": "Div", "figure": "Figure", "capfig": "Figure", "capfigp": "Figure", "table": "Table", "emph": "Emph", "note": "Note",
        "attrs": "Div", "quoted": "Quoted", "ids": "Span", "breaks": "LineBreak", "cuts": "BulletList", "termwide": "DefinitionList",
        "wordmarks": "Para", "emptyspans": "Span",
        "link": "Link", "linkemph": "Link",
        "image": "Image", "linksup": "Link", "linkspan": "Link", "linkbare": "Link", "linklabel": "Link",
        "cite": "Cite", "headsdown": "Header", "headsup": "Header"}


def source(kind, depth):
    if kind in DOCUMENT:
        return "json", DOCUMENT[kind](depth)
    if kind in NATIVE:
        # Words and spaces at every level: a writer laying out one level's
        # words (a note's line, a link's text) must not copy the levels
        # inside it again.
        open_, close = NATIVE[kind]
        return "native", '[Para [Str "a",' + open_ * depth + 'Str "a"' + close * depth + "]]"
    return "html", HTML[kind](depth)


def real_depth(tree_json, node):
    """How many objects of type `node` nest on the deepest path of the JSON
    text (a scan: the json module recurses and the trees are too deep)."""
    want = '"%s"' % node
    stack = []
    depth = best = 0
    after_t = False
    for m in re.finditer(r'"(?:[^"\\]|\\.)*"|[{}]', tree_json):
        tok = m.group()
        if tok == "{":
            stack.append(False)
        elif tok == "}":
            depth -= stack.pop()
        elif after_t:
            if tok == want and stack and not stack[-1]:
                stack[-1] = True
                depth += 1
                best = max(best, depth)
        after_t = tok == '"t"'
    return best


def _rss_kb():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def _cpu():
    r = resource.getrusage(resource.RUSAGE_SELF)
    return r.ru_utime + r.ru_stime


def child(writer, kind, depth):
    import _velorin
    reader, text = source(kind, depth)
    base = _rss_kb()

    def timed(to):
        start = _cpu()
        out = _velorin.convert(reader, to, text)
        return _cpu() - start, out

    # Process CPU time, the median of three runs: the machine is shared,
    # and wall time there varies by a factor of two. The reader's share is
    # the time of the same tree to JSON, each run right after one of the
    # writer's: the first conversions of a process grow and trim the heap,
    # and reading on a fresh heap faults in pages that a later reading
    # reuses, so all writer runs first and all JSON runs after would charge
    # that difference to the writer.
    times, reads = [], []
    for k in range(3):
        t, out = timed(writer)
        times.append(t)
        if k == 0:
            # The writer's peak, before a JSON run can raise the mark.
            peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        size = len(out.encode("utf-8")) if isinstance(out, str) else len(out)
        if writer == "json":
            tree = out
            continue
        del out
        t, tree = timed("json")
        reads.append(t)
    elapsed = statistics.median(times)
    read = statistics.median(reads) if reads else 0.0
    json_size = len(tree.encode("utf-8"))
    print(json.dumps({"time": max(elapsed - read, 0.0), "total": elapsed,
                      "out": size, "peak_kb": max(0, peak - base), "in": json_size,
                      "real": real_depth(tree, NODE[kind])}))


def run_case(writer, kind, depth, timeout, limit):
    def limits():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        p = subprocess.run([sys.executable, __file__, "--child", writer, kind, str(depth)],
                           capture_output=True, text=True, timeout=timeout, preexec_fn=limits)
    except subprocess.TimeoutExpired:
        return {"error": f"timeout>{timeout}s"}
    if p.returncode != 0:
        last = (p.stderr.strip().splitlines() or ["exit %d" % p.returncode])[-1]
        return {"error": f"exit {p.returncode}: {last[:60]}"}
    return json.loads(p.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--writers", default=",".join(WRITERS))
    ap.add_argument("--kinds", default=",".join(KINDS))
    ap.add_argument("--max-depth", type=int, default=64000)
    ap.add_argument("--min-depth", type=int, default=1000)
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--limit-gb", type=float, default=8)
    ap.add_argument("--only-failures", action="store_true")
    args = ap.parse_args()
    depths = []
    d = args.min_depth
    while d <= args.max_depth:
        depths.append(d)
        d *= 2
    limit = int(args.limit_gb * (1 << 30))
    failures = 0
    print(f"{'writer':<18}{'kind':<9}{'depth':>7}{'real':>7}{'in KB':>9}{'total s':>9}{'write s':>9}{'x/2n':>7}"
          f"{'out KB':>10}{'peak MB':>9}  bound")
    for writer in args.writers.split(","):
        for kind in args.kinds.split(","):
            prev = None
            for depth in depths:
                if depth > NATIVE_LIMIT.get(kind, depth):
                    break
                r = run_case(writer, kind, depth, args.timeout, limit)
                if "error" in r:
                    failures += 1
                    print(f"{writer:<18}{kind:<9}{depth:>7}{'':>9}  {r['error']}", flush=True)
                    break
                growth = r["time"] / prev["time"] if prev and prev["time"] > 0 else float("nan")
                broken = []
                if prev and prev["time"] >= 0.05 and r["time"] >= 0.1 and growth > 2.5:
                    broken.append("time")
                if r["out"] > 16 * r["in"] + (1 << 20):
                    broken.append("output")
                if r["peak_kb"] * 1024 > 64 * r["in"] + 64 * 1000 * 1000:
                    broken.append("memory")
                failures += bool(broken)
                if broken or not args.only_failures:
                    print(f"{writer:<18}{kind:<9}{depth:>7}{r['real']:>7}{r['in'] / 1024:>9.0f}{r['total']:>9.3f}"
                          f"{r['time']:>9.3f}{growth:>7.2f}{r['out'] / 1024:>10.0f}{r['peak_kb'] / 1024:>9.1f}"
                          f"  {' '.join(broken) or 'ok'}", flush=True)
                prev = r
    print(f"cases out of bounds: {failures}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit(main())
