"""The text and wiki writers against their consumers, over real documents
of this machine read by our own readers.

    PYTHONPATH=build/python .venv/bin/python bench/text_writers_consumers.py \
        [--source markdown|html|rst|man|latex|docx|odt|org] [--limit N] [--cache DIR]
        [--formats rst,man,...] [--list]

Sources: the installed markdown files (gfm, raw HTML off), HTML manuals under
/usr/share/doc, the rst trees of AWS CLI and CMake, man pages, and TeX Live
documents, DOCX and ODT files LibreOffice makes (headless, in batches)
from its templates, the HTML manuals (--limit of them) and the machine's
other office documents, cached in --cache (/tmp/text_writers_office by
default), and the machine's Org files with Emacs's NEWS and TODO (all of
them); html, rst, man and latex are each a deterministic sample (by a hash
of the path) of --limit files, 300 by default (man pages at most ten to a
name's first part, as one tool installs thousands). Each file is read by our
reader and its tree written in each format and handed to the format's own
processor: docutils (report level 2) for rst, asciidoctor
(--failure-level=WARN) for AsciiDoc, groff (-man -t -Kutf8 -ww; warnings
that a line cannot be adjusted or broken, or that a table is wider than the
line or a cell taller than a page, aside) for man,
cmark-gfm for gfm and CommonMark, Emacs's Org ASCII export for Org (its
structure read by our Org reader),
DokuWiki's parser through php-cli (Debian package) for DokuWiki, and our
own readers for markdown, MediaWiki and Jira; plain text is read as is.
A file is clean when the processor reports nothing (heading-level skips of
the source set aside for docutils and asciidoctor) and kept when the
processor's text holds every word of the tree, in order (a note's words in
their own order; table cells in any order where the consumer lays tables
out in two dimensions; formulas aside, as each format writes them its own
way), plus the structure the processor shows (sections,
literal blocks, notes, tables, list items). Plain text is clean when no
line passes the column that a break at a space could have shortened. With the markdown source it
also sends 5,000 random strings through jira and back. Prints the shares
per format and, with --list, the files that fail."""

import collections
import hashlib
import glob
import html
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

import _velorin

WORD = re.compile(r"[A-Za-z0-9]+")
FORMATS = ("rst", "asciidoc", "man", "markdown", "gfm", "commonmark", "org", "mediawiki", "dokuwiki", "jira", "plain")
PHP_SCRIPT = r"""<?php
if (!defined('DOKU_INC')) define('DOKU_INC', '/usr/share/dokuwiki/');
define('NOSESSION', 1);
require_once(DOKU_INC . 'inc/init.php');
$sep = "\n\x01\x02PAGE\x02\x01\n";
$pages = explode($sep, file_get_contents('php://stdin'));
$all = [];
foreach ($pages as $text) {
  $out = [];
  foreach (p_get_instructions($text) as $i) { $out[] = [$i[0], $i[0] == 'header' ? $i[1][1] : 0]; }
  $all[] = $out;
}
echo json_encode($all);
"""


# ---- sources


def hashed_sample(paths, limit, min_bytes=200, max_bytes=300_000):
    """A deterministic sample: paths ordered by a hash of the path, distinct
    by content, within the size bounds."""
    paths = sorted(set(paths), key=lambda p: hashlib.sha1(p.encode()).hexdigest())
    seen, out = set(), []
    for p in paths:
        try:
            if not os.path.isfile(p) or not min_bytes <= os.path.getsize(p) <= max_bytes:
                continue
            data = open(p, "rb").read()
        except OSError:
            continue
        if p.endswith(".gz"):
            import gzip
            try:
                data = gzip.decompress(data)
            except (OSError, EOFError):
                continue
        digest = hashlib.sha1(data).digest()
        if digest in seen:
            continue
        seen.add(digest)
        out.append((p, data.decode("utf-8", errors="replace")))
        if limit and len(out) >= limit:
            break
    return out


def markdown_files(limit):
    seen, files = set(), []
    for root in ["/usr/share/doc", "/usr/lib", "/usr/local/lib"]:
        found = []
        for d, dirs, names in os.walk(root):
            dirs.sort()
            found += [os.path.join(d, n) for n in sorted(names) if n.endswith(".md")]
        for path in found:
            real = os.path.realpath(path)
            if real in seen or not os.path.isfile(real):
                continue
            size = os.path.getsize(real)
            if 200 <= size <= 300_000:
                seen.add(real)
                files.append(path)
    files = files[:limit] if limit else files
    return [(p, open(p, encoding="utf-8", errors="replace").read()) for p in files]


def html_files(limit):
    found = glob.glob("/usr/share/doc/**/*.html", recursive=True) + glob.glob("/usr/share/doc/**/*.htm", recursive=True)
    return hashed_sample([os.path.realpath(p) for p in found], limit, 500)


def rst_files(limit):
    found = []
    for pattern in ["/usr/lib/python3/dist-packages/awscli/examples", "/usr/local/lib/python3*/*-packages/awscli/examples",
                    "/root/.pyenv/versions/*/lib/python3*/site-packages/awscli/examples", "/usr/share/cmake*/Help"]:
        for root in sorted(glob.glob(pattern)):
            found += glob.glob(root + "/**/*.rst", recursive=True)
    return hashed_sample(found, limit)


SO_ONLY = re.compile(r"\A(?:[.'][ \t]*\\\".*\n)*[.'][ \t]*so[ \t]")


def man_files(limit):
    found = [p for d in sorted(glob.glob("/usr/share/man/man[1-8]")) for p in glob.glob(d + "/*")]
    # One tool may install thousands of pages from one generator: at most
    # ten pages share the first part of a name.
    per_stem, out = collections.Counter(), []
    for p, t in hashed_sample(found, 0, 300):
        stem = re.split(r"[_.-]", os.path.basename(p))[0]
        if SO_ONLY.match(t) or per_stem[stem] >= 10:
            continue
        per_stem[stem] += 1
        out.append((p, t))
        if len(out) >= limit:
            break
    return out


def latex_files(limit):
    found = []
    for root in ["/usr/share/texlive/texmf-dist/doc", "/usr/share/doc"]:
        for d, _, names in os.walk(root):
            found += [os.path.join(d, n) for n in names if n.endswith(".tex")]
    out = []
    for p, t in hashed_sample(found, 0, 1000, 200_000):
        if "\\documentclass" in t and "\\begin{document}" in t:
            out.append((p, t))
            if len(out) >= limit:
                break
    return out


OFFICE_CACHE = os.path.join(tempfile.gettempdir(), "text_writers_office")


def office_files(fmt, limit, cache=None):
    """Word packages or ODT documents made by LibreOffice (headless, in
    batches, cached in `cache`) from its templates, the machine's HTML
    manuals (`limit` of them) and its other office documents, as bytes."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import odt_read
    odt_read.CACHE = cache or OFFICE_CACHE
    paths = odt_read.docx_files(limit) if fmt == "docx" else odt_read.odt_files(limit)
    return [(p, open(p, "rb").read()) for p in paths]


def org_paths():
    """The Org files under /usr/share (one path per file: documentation
    trees reach the same file by links) and Emacs's outline files (NEWS,
    TODO...), read as Org."""
    seen = {}
    for pat in ("*.org", "*.org.gz"):
        for p in sorted(glob.glob(f"/usr/share/**/{pat}", recursive=True)):
            if os.path.isfile(p):
                seen.setdefault(os.path.realpath(p), p)
    paths = sorted(seen.values())
    for etc in sorted(glob.glob("/usr/share/emacs/*/etc")):
        paths += [os.path.join(etc, n) for n in ["ORG-NEWS", "TODO", "PROBLEMS"]]
        paths += sorted(glob.glob(os.path.join(etc, "NEWS*")))
    return [p for p in paths if os.path.isfile(p)]


def org_files(limit=0):
    """org_paths() and their texts, the first `limit` of them (0: all)."""
    import gzip
    paths = org_paths()
    paths = paths[:limit] if limit else paths
    return [(p, (gzip.open if p.endswith(".gz") else open)(p, "rt", encoding="utf-8", errors="replace").read())
            for p in paths]


SOURCES = {"markdown": ("gfm-raw_html", markdown_files), "html": ("html", html_files), "rst": ("rst", rst_files),
           "man": ("man", man_files), "latex": ("latex", latex_files),
           "docx": ("docx", lambda limit: office_files("docx", limit, CACHE_DIR[0])),
           "odt": ("odt", lambda limit: office_files("odt", limit, CACHE_DIR[0])),
           "org": ("org", org_files)}
CACHE_DIR = [None]  # --cache


# ---- the source's facts


def source_facts(doc, raw_html=False):
    """Counts of the tree's structure and its words in reading order: `seq`
    holds (word, in_table) outside notes, `notes` one word list per note.
    Formulas are left out: each format writes them its own way (TeX, Unicode
    text). With `raw_html`, the text of raw HTML counts: a tree read back
    from markdown holds what the writer wrote as HTML."""
    f = {"titles": [], "literals": 0, "notes": 0, "tables": 0, "items": 0, "words": collections.Counter(),
         "seq": [], "note_seqs": [], "code_lines": set(), "one_line": set(), "table_words": set(),
         "code_spans": set()}
    target = [f["seq"]]
    depth = [0]

    def words(text):
        ws = WORD.findall(text)
        f["words"].update(ws)
        target[-1].extend((w.lower(), depth[0] > 0) for w in ws)

    def line_words(xs):
        # A heading or a line of a line block: plain text keeps it on one line.
        out = []

        def walk(v):
            if isinstance(v, dict):
                if v.get("t") == "Str":
                    out.extend(WORD.findall(v["c"]))
                elif v.get("t") == "Code":
                    out.extend(WORD.findall(v["c"][1]))
                elif v.get("t") != "Note":
                    walk(v.get("c"))
            elif isinstance(v, list):
                for x in v:
                    walk(x)
        walk(xs)
        return tuple(out)

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                words(c)
            elif t == "Code":
                if " " in c[1]:
                    f["code_spans"].add(c[1])
                words(c[1])
            elif t == "Math" and " " in c[1].strip():
                f["code_spans"].add(c[1].strip())  # a formula left as TeX is one word
            elif t == "Note":
                f["notes"] += 1
                note = []
                f["note_seqs"].append(note)
                target.append(note)
                blk(c)
                target.pop()
            elif t in ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline"):
                inl(c)
            elif t in ("Quoted", "Cite"):
                inl(c[1])
            elif t in ("Link", "Span"):
                inl(c[1])
            elif t == "RawInline" and raw_html and c[0] == "html":
                words(html.unescape(re.sub(r"<[^>]*>", " ", c[1])))

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "Header":
                f["titles"].append(c[0])
                f["one_line"].add(line_words(c[2]))
                inl(c[2])
            elif t == "CodeBlock":
                if c[1].strip():
                    f["literals"] += 1
                f["code_lines"].update(line.strip() for line in c[1].split("\n"))
                words(c[1])
            elif t == "LineBlock":
                for line in c:
                    f["one_line"].add(line_words(line))
                    inl(line)
            elif t == "BlockQuote":
                blk(c)
            elif t in ("BulletList", "OrderedList"):
                items = c if t == "BulletList" else c[1]
                f["items"] += len(items)
                for it in items:
                    blk(it)
            elif t == "DefinitionList":
                for term, defs in c:
                    inl(term)
                    for d in defs:
                        blk(d)
            elif t == "Table":
                f["tables"] += 1
                _, caption, _, head, bodies, foot = c
                blk(caption[1])
                depth[0] += 1
                rows = head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]
                for r in rows:
                    for cell in r[1]:
                        blk(cell[4])
                depth[0] -= 1
            elif t == "Figure":
                blk(c[-1])
                blk(c[1][1])
            elif t == "Div":
                blk(c[-1])
            elif t == "RawBlock" and raw_html and c[0] == "html":
                words(html.unescape(re.sub(r"<[^>]*>", " ", c[1])))

    blk(doc["blocks"])
    f["table_words"] = {w for w, in_table in f["seq"] if in_table}
    return f


def ordered_miss(seq, tokens):
    """Words of `seq` not found in `tokens` in order. Markup may glue a word
    to the next ("``BigInt``\\ s"), so a word may start inside a token; a
    match more than a few words ahead only counts when the next words follow
    it there."""
    missing = []
    i, off, n = 0, 0, len(tokens)

    def find(w, i, off, limit):
        for j in range(i, min(n, i + limit)):
            start = off if j == i else 0
            if tokens[j].startswith(w, start):
                end = start + len(w)
                return (j + 1, 0) if end == len(tokens[j]) else (j, end)
        return None

    for k, w in enumerate(seq):
        hit = find(w, i, off, 8)
        if hit is None:
            # A little further (past a URL written after a link's text),
            # where the next word follows.
            mid = find(w, i, off, 40)
            if mid is not None and (k + 1 == len(seq) or find(seq[k + 1], mid[0], mid[1], 8) is not None):
                hit = mid
        if hit is None and k + 1 < len(seq) and find(seq[k + 1], i, off, 8) is not None:
            missing.append(w)  # the text goes on here without it
            continue
        # A match further on counts where the next two words follow it.
        at, o, tries = i, off, 0
        while hit is None and at < min(n, i + 20000) and tries < 50:
            tries += 1
            cand = find(w, at, o, i + 20000 - at)
            if cand is None:
                break
            pos, ok = cand, True
            for w2 in seq[k + 1:k + 3]:
                pos = find(w2, pos[0], pos[1], 40)
                if pos is None:
                    ok = False
                    break
            if ok:
                hit = cand
            else:
                at, o = (cand[0], 0) if cand[1] == 0 else (cand[0] + 1, 0)  # past the matched token
        if hit is None:
            missing.append(w)
        else:
            i, off = hit
    return missing


def missing_words(facts, text, layout=False):
    """The tree's words the consumer's text lacks or holds out of order.
    With `layout`, table cells may be laid out side by side, so their words
    need only be present."""
    tokens = [t.lower() for t in WORD.findall(text)]
    seq = [w for w, in_table in facts["seq"] if not (layout and in_table)]
    miss = ordered_miss(seq, tokens)
    for note in facts["note_seqs"]:
        miss += ordered_miss([w for w, _ in note], tokens)
    if layout:
        have = collections.Counter(tokens)
        joined = "".join(tokens)
        miss += [w for w, in_table in facts["seq"] if in_table and w not in have and w not in joined]
    return miss


# ---- reStructuredText through docutils


def rst_check(text, facts):
    import docutils.core
    import docutils.nodes as nodes
    err = io.StringIO()
    # Raw roles on: raw LaTeX passes through as the source asked (the tree is
    # only built, never written out).
    try:
        tree = docutils.core.publish_doctree(text, settings_overrides={
            "report_level": 2, "halt_level": 5, "warning_stream": err, "file_insertion_enabled": False,
            "raw_enabled": True, "syntax_highlight": "none", "doctitle_xform": False})
    except Exception as e:  # noqa: BLE001 - any failure of the consumer counts
        return False, False, f"docutils failed: {e}"
    msgs = [m.astext().split("\n")[0] for m in tree.findall(nodes.system_message) if m["level"] >= 2]
    if any("Inconsistent title style" in m for m in msgs):
        return None  # the source skips heading levels: set aside
    clean = not msgs
    problems = []
    sections = len(list(tree.findall(nodes.section)))
    rubrics = len(list(tree.findall(nodes.rubric)))
    if sections + rubrics != len([t for t in facts["titles"] if t >= 1]):
        problems.append(f"sections {sections}+{rubrics} of {len(facts['titles'])}")
    if len(list(tree.findall(nodes.literal_block))) != facts["literals"]:
        problems.append("literal blocks")
    if len(list(tree.findall(nodes.footnote))) != facts["notes"]:
        problems.append("notes")
    if len(list(tree.findall(nodes.table))) != facts["tables"]:
        problems.append("tables")
    if len(list(tree.findall(nodes.list_item))) != facts["items"]:
        problems.append("list items")
    for m in tree.findall(nodes.system_message):
        m.parent.remove(m)
    miss = missing_words(facts, tree.astext())
    if miss:
        problems.append(f"words {miss[:5]}")
    return clean, not problems, "; ".join(msgs[:2] + problems)


# ---- groff


def man_check(text, facts):
    page = '.TH "T" "1"\n' + text
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-ww", "-Tutf8", "-P", "-cbou"], input=page.encode(),
                         capture_output=True, timeout=120)
    # Lines groff cannot adjust or break round a long unbreakable word (a
    # URL, a code span) and tables wider than the line are typesetting, not
    # misread markup.
    typesetting = re.compile(r"cannot adjust line|can't break line|cannot break line|table wider than line width"
                             r"|table text block will not fit on one page"
                             r"|^warning: file '.*', around line \d+:$")
    warn = "\n".join(w for w in run.stderr.decode(errors="replace").strip().splitlines()
                     if not typesetting.search(w.strip()))
    # Words are compared without hyphenation (-rHY=0).
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-rHY=0", "-Tutf8", "-P", "-cbou"], input=page.encode(),
                         capture_output=True, timeout=120)
    out = run.stdout.decode(errors="replace")
    # Hyphenation and adjustment may cut words at line ends.
    out = re.sub(r"\u2010\n\s*|-\n\s*", "", out)
    miss = missing_words(facts, out, layout=True)
    kinds = sorted({re.sub(r".*warning[^:]*\]: ", "", w) for w in warn.splitlines()})
    return not warn, not miss, "; ".join(kinds[:3] + ([f"words {miss[:5]}"] if miss else []))


# ---- our own readers


def read_back(reader, text, timeout=10):
    """Our reader's tree of `text`, in a child process so that a reader
    fault cannot take this one down; an error string on failure."""
    try:
        run = subprocess.run([sys.executable, "-c", "import sys, _velorin; sys.stdout.write(_velorin.convert("
                              f"{reader!r}, 'json', sys.stdin.read()))"], input=text, capture_output=True, text=True,
                             timeout=timeout)
    except subprocess.TimeoutExpired:
        return f"the {reader} reader did not return"
    if run.returncode != 0:
        return f"the {reader} reader failed: " + run.stderr[-200:]
    return json.loads(run.stdout)


def structure_problems(facts, got, keys=("titles", "literals", "notes", "tables", "items")):
    problems = []
    for key in keys:
        want = len(facts[key]) if key == "titles" else facts[key]
        have = len(got[key]) if key == "titles" else got[key]
        if want != have:
            problems.append(f"{key} {have} of {want}")
    return problems


def reader_check(reader, keys=("titles", "literals", "notes", "tables", "items"), words=True):
    def check(text, facts):
        back = read_back(reader, text)
        if isinstance(back, str):
            return True, False, back
        got = source_facts(back, raw_html=True)
        problems = structure_problems(facts, got, keys)
        if not words:
            return True, not problems, "; ".join(problems)
        miss = ordered_miss([w for w, _ in facts["seq"]], [w for w, _ in got["seq"]])
        for note in facts["note_seqs"]:
            miss += ordered_miss([w for w, _ in note], [w for n in got["note_seqs"] for w, _ in n] +
                                 [w for w, _ in got["seq"]])
        if miss:
            problems.append(f"words {miss[:5]}")
        return True, not problems, "; ".join(problems)
    return check


PLAIN_COLUMNS = 72


def long_lines(text, facts, width=PLAIN_COLUMNS):
    """Lines past the column that a break at a space could have shortened:
    code lines and table rows (lines of table words) are verbatim, headings and line-block lines
    stand on one line, and a line whose first word
    (after its indent and list marker; a code span is one word) alone passes
    the column cannot be broken."""
    import unicodedata

    def cols(s):
        return sum(0 if unicodedata.combining(ch) else 2 if unicodedata.east_asian_width(ch) in "WF" else 1
                   for ch in s)
    bad = []
    for line in text.split("\n"):
        if cols(line) <= width or line.strip() in facts["code_lines"] or re.match(r"\s*[+|]", line):
            continue
        words = WORD.findall(line)
        if tuple(words) in facts["one_line"]:
            continue  # headings and line-block lines are written on one line
        if all(w.lower() in facts["table_words"] for w in words):
            continue  # a table's rows are as wide as its columns
        # A code span is one word; a list marker belongs to the indent.
        glued = line
        for span in sorted(facts["code_spans"], key=lambda x: (-len(x), x)):  # longest first, as spans nest
            if span in glued:
                glued = glued.replace(span, span.replace(" ", "\0"))
        marker = re.match(r" *(?:[-*+] +|[0-9A-Za-z]{1,9}[.)] +|\([0-9A-Za-z]{1,9}\) +)?", glued)
        first = glued[marker.end():].split(" ", 1)[0]
        if cols(line[:marker.end()] + first) > width:
            continue
        bad.append(line)
    return bad


def plain_check(text, facts):
    miss = missing_words(facts, text, layout=True)
    wide = long_lines(text, facts)
    why = ([f"words {miss[:5]}"] if miss else []) + ([f"{len(wide)} long lines: {wide[0][:90]!r}"] if wide else [])
    return not wide, not miss, "; ".join(why)


# ---- cmark-gfm


def cmark_check(extensions):
    args = ["cmark-gfm", "--unsafe"] + [a for e in extensions for a in ("-e", e)]

    def check(text, facts):
        out = subprocess.run(args, input=text.encode(), capture_output=True, timeout=60).stdout.decode(
            errors="replace")
        problems = []
        heads = len(re.findall(r"<h[1-6][\s>]", out))
        if heads != len(facts["titles"]):
            problems.append(f"titles {heads} of {len(facts['titles'])}")
        if out.count("<pre") != facts["literals"]:
            problems.append(f"literals {out.count('<pre')} of {facts['literals']}")
        if out.count("<table") != facts["tables"]:
            problems.append(f"tables {out.count('<table')} of {facts['tables']}")
        items = out.count("<li") - len(re.findall(r'<li id="fn-', out))
        if items < facts["items"]:
            problems.append(f"items {items} of {facts['items']}")
        body = html.unescape(re.sub(r"<[^>]+>", " ", out))
        miss = missing_words(facts, body)
        if miss:
            problems.append(f"words {miss[:5]}")
        return True, not problems, "; ".join(problems)
    return check


# ---- batch consumers: asciidoctor, Emacs, DokuWiki


def asciidoc_batch(outputs, facts_list):
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for i, text in enumerate(outputs):
            name = os.path.join(tmp, f"f{i}.adoc")
            with open(name, "w") as f:
                f.write(text)
            names.append(name)
        warn = collections.defaultdict(list)
        for k in range(0, len(names), 100):
            run = subprocess.run(["asciidoctor", "-s", "-D", os.path.join(tmp, "out"), *names[k:k + 100]],
                                 capture_output=True, text=True)
            for line in run.stderr.splitlines():
                m = re.search(r"f(\d+)\.adoc", line)
                if m:
                    warn[int(m.group(1))].append(line)
        for i, facts in enumerate(facts_list):
            # Heading-level skips are the source's: such files are set aside.
            if any("section title out of sequence" in w for w in warn[i]):
                results.append(None)
                continue
            with open(os.path.join(tmp, "out", f"f{i}.html")) as f:
                text = html.unescape(re.sub(r"<[^>]+>", " ", f.read()))
            miss = missing_words(facts, text)
            results.append((not warn[i], not miss, "; ".join(warn[i][:2] + ([f"words {miss[:5]}"] if miss else []))))
    return results


EMACS_EXPORT = r"""
(progn
  (require 'org) (require 'ox-ascii)
  (setq org-ascii-charset 'utf-8 org-export-with-toc nil org-export-with-section-numbers nil
        org-confirm-babel-evaluate nil org-export-use-babel nil make-backup-files nil)
  (dolist (f (directory-files dir t "\\.org\\'"))
    (condition-case err
        (with-current-buffer (find-file-noselect f)
          (let ((inhibit-message t)) (org-export-to-file 'ascii (concat f ".txt")))
          (kill-buffer))
      (error (with-temp-file (concat f ".err") (insert (format "%S" err)))))))
"""


def org_batch(outputs, facts_list):
    """Emacs's Org ASCII export gives the words; our Org reader gives the
    structure (the export's layout hides it)."""
    results = []
    with tempfile.TemporaryDirectory() as tmp:
        for i, text in enumerate(outputs):
            with open(os.path.join(tmp, f"f{i:05}.org"), "w") as f:
                f.write(text)
        # (stdin closed: a question in batch mode would wait for an answer)
        subprocess.run(["emacs", "--batch", "-Q", "--eval", f"(setq dir {json.dumps(tmp)})", "--eval", EMACS_EXPORT],
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=3600)
        back = reader_check("org", words=False)
        for i, facts in enumerate(facts_list):
            base = os.path.join(tmp, f"f{i:05}.org")
            if os.path.exists(base + ".err"):
                results.append((False, False, "export failed: " + open(base + ".err").read()[:200]))
                continue
            text = open(base + ".txt", encoding="utf-8", errors="replace").read()
            miss = missing_words(facts, text, layout=True)
            _, kept, why = back(outputs[i], facts)
            why = [why] if not kept else []
            if miss:
                why.append(f"words {miss[:5]}")
            results.append((True, not why, "; ".join(why)))
    return results


def dokuwiki_batch(outputs, facts_list):
    with tempfile.NamedTemporaryFile("w", suffix=".php", delete=False) as f:
        f.write(PHP_SCRIPT)
        script = f.name
    sep = "\n\x01\x02PAGE\x02\x01\n"
    run = subprocess.run(["php", script], input=sep.join(outputs).encode(), capture_output=True, timeout=3600)
    os.unlink(script)
    parsed = json.loads(run.stdout)
    results = []
    for i, facts in enumerate(facts_list):
        ins = [x[0] for x in parsed[i]]
        problems = []
        if ins.count("header") != len(facts["titles"]):
            problems.append(f"headers {ins.count('header')} of {len(facts['titles'])}")
        if ins.count("listitem_open") < facts["items"]:
            problems.append(f"items {ins.count('listitem_open')} of {facts['items']}")
        if ins.count("table_open") != facts["tables"]:
            problems.append("tables")
        if ins.count("code") + ins.count("file") + ins.count("preformatted") < facts["literals"]:
            problems.append("code blocks")
        if ins.count("footnote_open") != facts["notes"]:
            problems.append("footnotes")
        results.append((True, not problems, "; ".join(problems)))
    return results


def jira_random(n=5000, seed=7):
    rng = random.Random(seed)
    alphabet = "ab xyz+-*_^~|!?{}[]()\\:;&#@.,'\"<>=%/$`0123"
    same = 0
    for _ in range(n):
        s = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))).strip() or "a"
        src = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {},
                          "blocks": [{"t": "Para", "c": [{"t": "Str", "c": s}]}]})
        back = json.loads(_velorin.convert("jira", "json", _velorin.convert("json", "jira", src)))["blocks"]
        ok = len(back) == 1 and back[0]["t"] == "Para" and all(i["t"] in ("Str", "Space") for i in back[0]["c"])
        text = "".join(i["c"] if i["t"] == "Str" else " " for i in back[0]["c"]) if ok else None
        same += text == " ".join(s.split())
    return same, n


# ---- main


def consumers():
    """Format -> (per-file check or None, batch check or None), for the
    consumers this machine has."""
    have = {}
    try:
        import docutils.core  # noqa: F401
        have["rst"] = (rst_check, None)
    except ImportError:
        pass
    if shutil.which("asciidoctor"):
        have["asciidoc"] = (None, asciidoc_batch)
    if shutil.which("groff"):
        have["man"] = (man_check, None)
    if shutil.which("cmark-gfm"):
        have["gfm"] = (cmark_check(["table", "strikethrough", "autolink", "tasklist", "footnotes"]), None)
        have["commonmark"] = (cmark_check([]), None)
    have["markdown"] = (reader_check("markdown"), None)
    have["org"] = (None, org_batch) if shutil.which("emacs") else (reader_check("org"), None)
    have["mediawiki"] = (reader_check("mediawiki"), None)
    if shutil.which("php") and os.path.exists("/usr/share/dokuwiki/inc/init.php"):
        have["dokuwiki"] = (None, dokuwiki_batch)
    # Jira has no notes (they are written as a numbered list at the end).
    have["jira"] = (reader_check("jira", ("titles", "literals", "tables")), None)
    have["plain"] = (plain_check, None)
    return have


def main():
    args = sys.argv[1:]
    source = args[args.index("--source") + 1] if "--source" in args else "markdown"
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else (0 if source in ("markdown", "org") else 300)
    if "--cache" in args:
        CACHE_DIR[0] = args[args.index("--cache") + 1]
    show = "--list" in args
    only = args[args.index("--formats") + 1].split(",") if "--formats" in args else FORMATS
    reader, gather = SOURCES[source]
    files = gather(limit)
    have = consumers()
    fmts = [f for f in only if f in have]
    for f in only:
        if f not in have:
            print(f"{f:10} not checked (consumer missing)")
    sources, outputs, unread = [], {k: [] for k in fmts}, 0
    for path, text in files:
        try:
            tree = _velorin.convert(reader, "json", text)
        except Exception:  # noqa: BLE001 - a file our reader refuses is not a writer's case
            unread += 1
            continue
        sources.append((path, source_facts(json.loads(tree))))
        for fmt in fmts:
            try:
                outputs[fmt].append(_velorin.convert("json", fmt, tree))
            except Exception as e:  # noqa: BLE001 - a writer error is a failure of that file
                outputs[fmt].append(e)
    print(f"{len(sources)} {source} files read" + (f" ({unread} refused by the reader)" if unread else ""))

    for fmt in fmts:
        check, batch = have[fmt]
        failed = {i for i, o in enumerate(outputs[fmt]) if isinstance(o, Exception)}
        texts = ["" if i in failed else o for i, o in enumerate(outputs[fmt])]
        if batch:
            results = batch(texts, [f for _, f in sources])
        else:
            results = []
            for i, (_, facts) in enumerate(sources):
                print(f"\r{fmt} {i + 1}/{len(sources)}", end="", file=sys.stderr, flush=True)
                results.append(None if i in failed else check(texts[i], facts))
            print("\r", end="", file=sys.stderr)
        for i in failed:
            results[i] = (False, False, f"the writer failed: {outputs[fmt][i]}")
        judged = [(sources[i][0], r) for i, r in enumerate(results) if r is not None]
        aside = len(results) - len(judged)
        clean = sum(1 for _, r in judged if r[0])
        kept = sum(1 for _, r in judged if r[0] and r[1])
        n = max(1, len(judged))
        note = f" ({aside} set aside: heading-level skips)" if aside else ""
        print(f"{fmt:10} clean {clean}/{len(judged)} ({100 * clean / n:.1f}%), clean and kept {kept}/{len(judged)} "
              f"({100 * kept / n:.1f}%)" + note, flush=True)
        if show:
            for path, r in judged:
                if not (r[0] and r[1]):
                    print(f"    {path}: {r[2]}")
    if source == "markdown" and "jira" in fmts:
        same, total = jira_random()
        print(f"jira random strings read back as written: {same}/{total} ({100 * same / total:.2f}%)")


if __name__ == "__main__":
    main()
