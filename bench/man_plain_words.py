#!/usr/bin/env python3
"""The man writer judged by groff against the plain writer's text of the
same tree, and the plain writer judged against the tree, over every
reader's real documents (`consumers.real_sources`, --count of each).

    PYTHONPATH=build/python python bench/man_plain_words.py [--count 40]
        [--sources markdown,html,...] [--list] [--show KIND]

For each document the tree (JSON) is written as man and as plain text.
- groff `-man -t -Kutf8 -Tutf8 -ww -z` (UTF-8 input, as man's preconv
  hands it on) warnings, counted by kind (line numbers and names taken
  out; lines groff cannot adjust or break and tables wider than the line
  are typesetting, counted apart).
- groff's text (no hyphenation, long lines, overstrike kept to read the
  fonts) against the plain text, as multisets of words: words of the plain
  text groff does not print ("lost"), words groff prints that the plain
  text does not ("extra": a line taken as a request or an escape shown
  raw shows here), the marks each writer adds by design set aside (man:
  IMAGE, STRIKEOUT, NOTES, link addresses). Both texts are compared in
  NFKC form: plain text writes scripts of digits as Unicode ones.
- backslashes groff prints beyond the plain text's (escapes shown raw);
  lines of the man text that start with "." or "'" and are not requests
  the writer writes.
- fonts left open: words groff sets wholly bold or italic that the tree
  does not mark (emphasis, strong, code, headings, terms, formulas, link
  addresses).
- tables groff drew against the tree's outer tables (tbl holds no table
  in a cell) and the tree's words in groff's text, in order.
- the man text read back by our man reader: the tree's words missing in
  order, and the depths of list items and definition terms (adjacent
  lists of one kind read back as one, which groff sets alike).
- plain: the tree's words missing in order (table cells in any order),
  lines past the column that a break could have shortened, table lines
  past the column.
Prints totals per source and, with --list, the documents with a fault."""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _velorin  # noqa: E402
import consumers  # noqa: E402
import text_writers_consumers as twc  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mediawiki,jira,csv,docx,odt"
WORD = re.compile(r"[A-Za-z0-9]+")
LETTERS = re.compile(r"[^\W_]+")  # words of any script, as grotty's marks are read
TYPESETTING = re.compile(r"cannot adjust line|can't break line|cannot break line|table wider than line width"
                         r"|table text block will not fit on one page|will not fit on one page")
REQUESTS = {"SH", "SS", "PP", "P", "IP", "TP", "RS", "RE", "EX", "EE", "TS", "TE", "PD", "UR", "UE", "MT", "ME",
            "TH", "br", "\\\""}


def groff(page, *args):
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-Tutf8", *args], input=page.encode(), capture_output=True,
                         timeout=120)
    return run.stdout.decode(errors="replace"), run.stderr.decode(errors="replace")


def warning_kinds(stderr):
    kinds = collections.Counter()
    for line in stderr.splitlines():
        line = line.strip()
        if not line or re.match(r"^(?:(?:groff|troff|tbl): .*|warning: file '.*', )around line \d+:$", line):
            continue
        kind = re.sub(r"^.*?(?:warning|error)(?: \[-w \w+\])?: ", "", line)
        kind = re.sub(r"^[^:]*:\d+: ", "", kind)
        kind = re.sub(r"\d+(?:\.\d+)?[a-z]?", "N", kind)
        kind = re.sub(r"'[^']*'", "'X'", kind)
        kinds[("typesetting: " if TYPESETTING.search(kind) else "") + kind] += 1
    return kinds


def overstrike(text):
    """(plain text, styled words): grotty writes bold as c\bc and italic as _\bc."""
    # A word counts as styled when every letter of it is.
    plain, styled, word, mark = [], [], [], True
    i, n = 0, len(text)
    while i < n:
        if i + 2 < n and text[i + 1] == "\b":
            ch, mark_here = text[i + 2], True
            i += 3
            while i + 1 < n and text[i] == "\b":  # bold italic: _\bc\bc
                ch = text[i + 1]
                i += 2
        else:
            ch, mark_here = text[i], False
            i += 1
        plain.append(ch)
        if ch.isalnum():
            word.append(ch)
            mark = mark and mark_here
        else:
            if word and mark:
                styled.append("".join(word))
            word, mark = [], True
    if word and mark:
        styled.append("".join(word))
    return "".join(plain), styled


def marked_words(doc):
    """Words the tree sets in a font of their own (bold, italic, code,
    headings, terms, link addresses)."""
    out = collections.Counter()

    def inl(xs, on):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str" and on:
                out.update(LETTERS.findall(c))
            elif t == "Code" and on:
                out.update(LETTERS.findall(c[1]))
            elif t == "Code":
                out.update(LETTERS.findall(c[1]))
            elif t in ("Emph", "Strong", "Underline"):
                inl(c, True)
            elif t in ("Strikeout", "Superscript", "Subscript", "SmallCaps"):
                inl(c, on)
            elif t in ("Quoted", "Cite", "Span"):
                inl(c[1] if t != "Cite" else c[1], on)
            elif t == "Link":
                inl(c[1], on)
                out.update(LETTERS.findall(c[2][0]))
            elif t == "Image":
                inl(c[1], on)
                out.update(LETTERS.findall(c[2][0]))
            elif t == "Note":
                blk(c)
            elif t == "Math":  # variables are set in italic
                out.update(LETTERS.findall(c[1]))
                out.update(ch for ch in c[1] if ch.isalnum())

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c, False)
            elif t == "LineBlock":
                for line in c:
                    inl(line, False)
            elif t == "Header":
                inl(c[2], True)
            elif t in ("BlockQuote",):
                blk(c)
            elif t in ("BulletList", "OrderedList"):
                for it in (c if t == "BulletList" else c[1]):
                    blk(it)
            elif t == "DefinitionList":
                for term, defs in c:
                    inl(term, True)
                    for d in defs:
                        blk(d)
            elif t == "Table":
                blk(c[1][1])
                for part in [c[3]] + c[4] + [c[5]]:
                    rows = part[1] if len(part) == 2 else part[2] + part[3]
                    for r in rows:
                        for cell in r[1]:
                            blk(cell[4])
            elif t == "Figure":
                blk(c[1][1])
                blk(c[2])
            elif t == "Div":
                blk(c[1])
    blk(doc["blocks"])
    out.update({"NOTES": 10 ** 6, "IMAGE": 10 ** 6})  # the notes' heading and numbers are bold
    out.update({str(n): 10 ** 6 for n in range(1, 1000)})
    return out


def nesting(doc):
    """Multiset of the depths of list and definition items (adjacent lists
    of one kind read back as one list, which groff sets alike)."""
    out = collections.Counter()

    def inl(xs, d):
        for x in xs:
            if x["t"] == "Note":
                blk(x["c"], 0)

    def walk_inlines(v, d):
        if isinstance(v, dict):
            if v.get("t") == "Note":
                blk(v["c"], 0)
            else:
                walk_inlines(v.get("c"), d)
        elif isinstance(v, list):
            for x in v:
                walk_inlines(x, d)

    def blk(bs, d):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("BulletList", "OrderedList"):
                for it in (c if t == "BulletList" else c[1]):
                    out[("item", d)] += 1
                    blk(it, d + 1)
            elif t == "DefinitionList":
                for term, defs in c:
                    out[("term", d)] += 1
                    walk_inlines(term, d)
                    for x in defs:
                        blk(x, d + 1)
            elif t == "BlockQuote":
                blk(c, d + 1)
            elif t == "Div":
                blk(c[1], d)
            elif t == "Figure":
                blk(c[2], d)
            elif t == "Table":
                blk(c[1][1], d)
                for part in [c[3]] + c[4] + [c[5]]:
                    rows = part[1] if len(part) == 2 else part[2] + part[3]
                    for r in rows:
                        for cell in r[1]:
                            blk(cell[4], d)
            elif t in ("Para", "Plain", "Header", "LineBlock"):
                walk_inlines(c, d)
    blk(doc["blocks"], 0)
    return out


def outer_tables(value):
    if isinstance(value, dict):
        return 1 if value.get("t") == "Table" else outer_tables(value.get("c"))
    if isinstance(value, list):
        return sum(outer_tables(x) for x in value)
    return 0


def link_words(doc):
    words = collections.Counter()

    def walk(v):
        if isinstance(v, dict):
            if v.get("t") in ("Link", "Image"):
                words.update(w.lower() for w in WORD.findall(v["c"][2][0]))
            walk(v.get("c"))
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(doc["blocks"])
    return words


def check(doc_json, man, plain):
    # Plain text writes scripts of digits as Unicode super- and subscripts
    # (compared as digits; lines are measured as written).
    plain_written, plain = plain, unicodedata.normalize("NFKC", plain)
    doc = json.loads(doc_json)
    facts = twc.source_facts(doc)
    faults = collections.OrderedDict()
    page = '.TH "T" "1"\n' + man
    _, err = groff(page, "-ww", "-z")
    kinds = warning_kinds(err)
    # Long lines and no hyphenation: every word whole.
    text, _ = groff(page, "-rHY=0", "-rLL=3000n", "-P", "-cbou")
    raw_out, _ = groff(page, "-rHY=0", "-rLL=3000n", "-P", "-c")
    _, styled = overstrike(raw_out)
    body = unicodedata.normalize("NFKC", "\n".join(ln for ln in text.split("\n") if "T(1)" not in ln))
    gw = collections.Counter(w.lower() for w in WORD.findall(body))
    pw = collections.Counter(w.lower() for w in WORD.findall(plain))
    links = link_words(doc)
    design_man = collections.Counter({"image": 10 ** 6, "strikeout": 10 ** 6, "notes": 10 ** 6, "t": 10 ** 6})
    lost = pw - gw
    extra = gw - pw - links - design_man
    if lost:
        faults["man lost vs plain"] = sorted(lost)[:8]
    if extra:
        faults["man extra vs plain"] = sorted(extra)[:8]
    if body.count("\\") > plain.count("\\"):
        faults["backslash shown"] = [ln for ln in body.splitlines() if "\\" in ln][:2]
    odd = [ln for ln in man.split("\n") if ln[:1] and ln[:1] in ".'" and not any(
        re.match(r"[.']" + re.escape(r) + r"(?:\s|$)", ln) for r in REQUESTS)]
    if odd:
        faults["unknown request line"] = odd[:3]
    marked = marked_words(doc)
    leaked = collections.Counter(styled) - marked
    if sum(leaked.values()) > 0:
        faults["font leak"] = sorted(leaked)[:8]
    # tbl holds no table in a cell: the inner ones are written as text.
    tables_drawn = man.count("\n.TS\n") + man.startswith(".TS\n")
    if tables_drawn != outer_tables(doc["blocks"]):
        faults["tables"] = [f"{tables_drawn} of {outer_tables(doc['blocks'])}"]
    miss = twc.missing_words(facts, body, layout=True)
    if miss:
        faults["man tree words"] = miss[:8]
    back = twc.read_back("man", man)
    if isinstance(back, str):
        faults["man read back"] = [back[:80]]
    else:
        got = twc.source_facts(back)
        seq = [w for w, _ in facts["seq"]]
        miss = twc.ordered_miss(seq, [w for w, _ in got["seq"]] + [w for n in got["note_seqs"] for w, _ in n])
        if miss:
            faults["man read-back words"] = miss[:8]
        a, b = nesting(doc), nesting(back)
        if a != b:
            faults["man read-back nesting"] = [f"tree {sorted((a - b).items())[:3]} back {sorted((b - a).items())[:3]}"]
    miss = twc.missing_words(facts, plain, layout=True)
    if miss:
        faults["plain tree words"] = miss[:8]
    wide = [ln for ln in twc.long_lines(plain_written, facts) if re.match(r"\s*[+|]", ln) is None]
    table_wide = [ln for ln in plain_written.split("\n") if re.match(r"\s*[+|]", ln) and len(ln) > 72]
    if table_wide:
        faults["plain table past column"] = table_wide[:1]
    if wide:
        faults["plain long lines"] = wide[:1]
    return kinds, faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--sources", default=SOURCES)
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--show", default=None, help="list only faults of this kind")
    args = ap.parse_args()
    all_kinds, all_faults, docs_seen = collections.Counter(), collections.Counter(), 0
    for source in args.sources.split(","):
        try:
            docs = consumers.real_sources(source, args.count)
        except Exception as e:  # noqa: BLE001 - a source this machine lacks
            print(f"source {source}: {e}", file=sys.stderr)
            continue
        kinds, faults, seen = collections.Counter(), collections.Counter(), 0
        listing = []
        for path, fmt, src in docs:
            try:
                tree = _velorin.convert(fmt, "json", src)
            except RuntimeError:
                continue
            man = _velorin.convert("json", "man", tree)
            plain = _velorin.convert("json", "plain", tree)
            k, f = check(tree, man, plain)
            seen += 1
            kinds.update(k)
            faults.update(f.keys())
            if f:
                listing.append((path, f))
        docs_seen += seen
        all_kinds.update(kinds)
        all_faults.update(faults)
        print(f"{source:10} {seen} documents; faults: " + ", ".join(f"{k} {v}" for k, v in sorted(faults.items())))
        if args.list:
            for path, f in listing:
                for k, v in f.items():
                    if args.show is None or args.show == k:
                        print(f"    {path}: {k}: {v}")
    print(f"all: {docs_seen} documents")
    print("groff warnings by kind:")
    for k, v in all_kinds.most_common():
        print(f"  {v:6} {k}")
    print("documents by fault: " + ", ".join(f"{k} {v}" for k, v in sorted(all_faults.items())))


if __name__ == "__main__":
    main()
