"""The reStructuredText, AsciiDoc, Jira, DokuWiki and man writers against
their consumers, over the markdown files installed on this machine.

    PYTHONPATH=build/python .venv/bin/python bench/text_writers_consumers.py [--limit N] [--formats rst,man,...] [--list]

Each markdown file (gfm, raw HTML off) is written in each format and handed
to the format's own processor; a file is clean when the processor reports
nothing (docutils at report level 2, heading-level skips of the source
aside, for docutils and asciidoctor; asciidoctor --failure-level=WARN;
groff -man -t -Kutf8 -ww) and keeps
its structure when the processor's result holds every word of the source
and, where the format can say so, its sections, literal blocks, notes,
tables and list items. Jira output is read back by our own Jira reader (and
5,000 random strings go through it alone); DokuWiki output is parsed by
DokuWiki's own parser through php-cli when the Debian package is installed.
Prints the shares per format and, with --list, the files that fail."""

import collections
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

ROOTS = ["/usr/share/doc", "/usr/lib", "/usr/local/lib"]
WORD = re.compile(r"[A-Za-z0-9]+")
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


def markdown_files(limit):
    seen, files = set(), []
    for root in ROOTS:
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
    return files[:limit] if limit else files


# ---- the source's facts


def source_facts(doc):
    f = {"titles": [], "literals": 0, "notes": 0, "tables": 0, "items": 0, "words": collections.Counter()}

    def words(text):
        f["words"].update(WORD.findall(text))

    def inl(xs, in_note=False):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                words(c)
            elif t in ("Code", "Math"):
                words(c[1])
            elif t == "Note":
                f["notes"] += 1
                blk(c, True)
            elif t in ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline"):
                inl(c, in_note)
            elif t in ("Quoted", "Cite"):
                inl(c[1], in_note)
            elif t in ("Link", "Span"):
                inl(c[1], in_note)

    def blk(bs, in_note=False):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c, in_note)
            elif t == "Header":
                f["titles"].append(c[0])
                inl(c[2], in_note)
            elif t == "CodeBlock":
                if c[1].strip():
                    f["literals"] += 1
                words(c[1])
            elif t == "LineBlock":
                for line in c:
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
                rows = head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]
                for r in rows:
                    for cell in r[1]:
                        blk(cell[4])
            elif t in ("Div", "Figure"):
                blk(c[-1])

    blk(doc["blocks"])
    return f


def missing_words(src_words, text):
    """Source words not found in the text; markup may glue a word to the
    next ("``BigInt``\\ s"), so a word only needs to appear."""
    have = set(WORD.findall(text))
    joined = " ".join(text.split())
    return sorted(w for w in src_words if w not in have and w not in joined)


# ---- reStructuredText through docutils


def rst_check(text, facts):
    import docutils.core
    import docutils.nodes as nodes
    err = io.StringIO()
    try:
        tree = docutils.core.publish_doctree(text, settings_overrides={
            "report_level": 2, "halt_level": 5, "warning_stream": err, "file_insertion_enabled": False,
            "raw_enabled": False, "syntax_highlight": "none", "doctitle_xform": False})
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
    miss = missing_words(facts["words"], tree.astext())
    if miss:
        problems.append(f"words {miss[:5]}")
    return clean, not problems, "; ".join(msgs[:2] + problems)


# ---- groff


def man_check(text, facts):
    page = '.TH "T" "1"\n' + text
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-ww", "-Tutf8", "-P", "-cbou"], input=page.encode(),
                         capture_output=True, timeout=120)
    warn = run.stderr.decode(errors="replace").strip()
    # Words are compared without hyphenation (-rHY=0).
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-rHY=0", "-Tutf8", "-P", "-cbou"], input=page.encode(),
                         capture_output=True, timeout=120)
    out = run.stdout.decode(errors="replace")
    # Hyphenation and adjustment may cut words at line ends.
    out = re.sub(r"\u2010\n\s*|-\n\s*", "", out)
    miss = missing_words(facts["words"], out)
    kinds = sorted({re.sub(r".*warning[^:]*\]: ", "", w) for w in warn.splitlines()})
    return not warn, not miss, "; ".join(kinds[:3] + ([f"words {miss[:5]}"] if miss else []))


# ---- Jira through our own reader


def jira_check(text, facts):
    # In a child process: the reader must not take this one down with it.
    try:
        run = subprocess.run([sys.executable, "-c", "import sys, _velorin; sys.stdout.write(_velorin.convert("
                              "'jira', 'json', sys.stdin.read()))"], input=text, capture_output=True, text=True,
                             timeout=5)
    except subprocess.TimeoutExpired:
        return True, False, "the Jira reader did not return"
    if run.returncode != 0:
        return True, False, "the Jira reader failed: " + run.stderr[-200:]
    got = source_facts(json.loads(run.stdout))
    miss = sorted(w for w in facts["words"] if w not in got["words"])
    problems = []
    if miss:
        problems.append(f"words {miss[:5]}")
    if len(got["titles"]) != len(facts["titles"]):
        problems.append("headers")
    return True, not problems, "; ".join(problems)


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


def main():
    args = sys.argv[1:]
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 0
    show = "--list" in args
    only = set(args[args.index("--formats") + 1].split(",")) if "--formats" in args else None
    files = markdown_files(limit)
    print(f"{len(files)} markdown files")
    results = {k: [0, 0, []] for k in ("rst", "asciidoc", "man", "jira", "dokuwiki") if not only or k in only}
    sources, outputs = [], {k: [] for k in results}
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            md = f.read()
        doc = json.loads(_velorin.convert("gfm-raw_html", "json", md))
        facts = source_facts(doc)
        sources.append((path, facts))
        for fmt in results:
            outputs[fmt].append(_velorin.convert("gfm-raw_html", fmt, md))

    aside = collections.Counter()

    def record(fmt, i, clean=None, kept=None, why=""):
        if clean is None:
            aside[fmt] += 1
            return
        r = results[fmt]
        r[0] += clean
        r[1] += clean and kept
        if not (clean and kept):
            r[2].append((sources[i][0], why))

    have_docutils = True
    try:
        import docutils.core  # noqa: F401
    except ImportError:
        have_docutils = False
    for i, (path, facts) in enumerate(sources):
        print(f"\r{i + 1}/{len(sources)}", end="", file=sys.stderr, flush=True)
        if have_docutils and "rst" in results:
            record("rst", i, *(rst_check(outputs["rst"][i], facts) or ()))
        if shutil.which("groff") and "man" in results:
            record("man", i, *man_check(outputs["man"][i], facts))
        if "jira" in results:
            record("jira", i, *jira_check(outputs["jira"][i], facts))

    if shutil.which("asciidoctor") and "asciidoc" in results:
        with tempfile.TemporaryDirectory() as tmp:
            names = []
            for i, text in enumerate(outputs["asciidoc"]):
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
            for i, (path, facts) in enumerate(sources):
                # Heading-level skips are the source's: such files are set aside.
                if any("section title out of sequence" in w for w in warn[i]):
                    record("asciidoc", i)
                    continue
                with open(os.path.join(tmp, "out", f"f{i}.html")) as f:
                    text = html.unescape(re.sub(r"<[^>]+>", " ", f.read()))
                miss = missing_words(facts["words"], text)
                record("asciidoc", i, not warn[i], not miss,
                       "; ".join(warn[i][:2] + ([f"words {miss[:5]}"] if miss else [])))

    if shutil.which("php") and os.path.exists("/usr/share/dokuwiki/inc/init.php") and "dokuwiki" in results:
        with tempfile.NamedTemporaryFile("w", suffix=".php", delete=False) as f:
            f.write(PHP_SCRIPT)
            script = f.name
        sep = "\n\x01\x02PAGE\x02\x01\n"
        run = subprocess.run(["php", script], input=sep.join(outputs["dokuwiki"]).encode(), capture_output=True,
                             timeout=3600)
        os.unlink(script)
        parsed = json.loads(run.stdout)
        for i, (path, facts) in enumerate(sources):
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
            record("dokuwiki", i, True, not problems, "; ".join(problems))

    for fmt, (clean, kept, fails) in results.items():
        if clean == 0 and not fails:
            print(f"{fmt:9} not checked (consumer missing)")
            continue
        n = len(sources) - aside[fmt]
        note = f" ({aside[fmt]} set aside: heading-level skips)" if aside[fmt] else ""
        print(f"{fmt:9} clean {clean}/{n} ({100 * clean / n:.1f}%), clean and kept {kept}/{n} ({100 * kept / n:.1f}%)"
              + note)
        if show:
            for path, why in fails:
                print(f"    {path}: {why}")
    if "jira" not in results:
        return
    same, total = jira_random()
    print(f"jira random strings read back as written: {same}/{total} ({100 * same / total:.2f}%)")


if __name__ == "__main__":
    main()
