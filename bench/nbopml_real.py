#!/usr/bin/env python3
"""Every reader's real documents written as notebooks, OPML and native text,
each judged by what reads it back.

    PYTHONPATH=build/python python bench/nbopml_real.py [--real N]
        [--sources markdown,html,...] [--checks ipynb,opml,native] [--show N]
        [--from-first-heading]

Sources are those of consumers.py (--source there): the machine's READMEs,
HTML manuals, rst, man pages, LaTeX, Org and DokuWiki files, MediaWiki and
Jira text made from the READMEs, CSV/TSV files and LibreOffice's office
documents, N of each.

ipynb: nbformat reads and validates the notebook; the words of the tree
(body text outside notes, pictures, code, math and raw content) must show
in its cells' sources.
opml: lxml parses the outline (well-formed, no recovery); the words of
the tree (with --from-first-heading only those from the first heading on)
must show in the outlines' text and _note attributes, and in the tree our
OPML reader reads back from the output.
native: the native text read back by our native reader gives the same tree
as the document itself (JSON equal).
"""
import argparse
import html
import json
import os
import sys

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402
import randdoc  # noqa: E402

SOURCES = ("markdown", "html", "rst", "man", "latex", "org", "dokuwiki", "mediawiki", "jira", "csv",
           "docx", "odt", "rtf")


def words_from_first_heading(tree):
    blocks = tree["blocks"]
    for i, b in enumerate(blocks):
        if b.get("t") == "Header":
            return randdoc.body_words({"blocks": blocks[i:]})
    return []


def check_ipynb(fmt, src, tree):
    import nbformat
    out = _velorin.convert(fmt, "ipynb", src)
    nb = nbformat.reads(out, as_version=4)
    nbformat.validate(nb)
    # Tables and raw markup in markdown cells carry entities.
    text = html.unescape("".join("".join(c.source) for c in nb.cells))
    return consumers.kept(randdoc.body_words(tree), consumers.loose(text), consumers.loose)


def check_opml(fmt, src, tree):
    from lxml import etree
    out = _velorin.convert(fmt, "opml", src, standalone=True)
    root = etree.fromstring(out.encode("utf-8"), etree.XMLParser(recover=False, huge_tree=True))
    # Heading text is HTML markup (its tags are no words); notes are markdown.
    parts = []
    for o in root.iter("outline"):
        heading = o.get("text", "")
        if heading:
            parts.append("".join(etree.fromstring(("<x>" + heading + "</x>").encode("utf-8"),
                                                  etree.XMLParser(recover=True)).itertext()))
        parts.append(html.unescape(o.get("_note", "")))
    text = "".join(parts)
    expected = words_from_first_heading(tree) if FROM_FIRST_HEADING else randdoc.body_words(tree)
    err = consumers.kept(expected, consumers.loose(text), consumers.loose)
    if err:
        return err
    back = json.loads(_velorin.convert("opml", "json", out))
    err = consumers.kept(expected, consumers.loose(" ".join(randdoc.body_words(back))), consumers.loose)
    return err and "read back: " + err


def first_difference(a, b, path="$"):
    if type(a) is not type(b):
        return f"{path}: {json.dumps(a)[:120]} != {json.dumps(b)[:120]}"
    if isinstance(a, dict):
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                return f"{path}.{k} only on one side"
            d = first_difference(a[k], b[k], f"{path}.{k}")
            if d:
                return d
    elif isinstance(a, list):
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, f"{path}[{i}]")
            if d:
                return d
        if len(a) != len(b):
            return f"{path}: {len(a)} items != {len(b)}"
    elif a != b:
        return f"{path}: {json.dumps(a)[:120]} != {json.dumps(b)[:120]}"
    return None


def check_native(fmt, src, tree):
    native = _velorin.convert(fmt, "native", src, standalone=True)
    back = json.loads(_velorin.convert("native", "json", native))
    return first_difference(tree, back)


FROM_FIRST_HEADING = False
CHECKS = {"ipynb": check_ipynb, "opml": check_opml, "native": check_native}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--real", type=int, default=20)
    ap.add_argument("--sources", default=",".join(SOURCES))
    ap.add_argument("--checks", default="ipynb,opml,native")
    ap.add_argument("--show", type=int, default=3)
    ap.add_argument("--from-first-heading", action="store_true",
                    help="expect in the outline only the words from the first heading on")
    args = ap.parse_args()
    global FROM_FIRST_HEADING
    FROM_FIRST_HEADING = args.from_first_heading
    checks = args.checks.split(",")
    rows = []
    for source in args.sources.split(","):
        docs = consumers.real_sources(source, args.real)
        counts = {c: [0, 0, []] for c in checks}
        for path, fmt, src in docs:
            try:
                tree = json.loads(_velorin.convert(fmt, "json", src))
            except Exception:
                continue
            for c in checks:
                try:
                    err = CHECKS[c](fmt, src, tree)
                    counts[c][0] += 1
                except Exception as e:
                    err = "FAIL " + " ".join(str(e).split())[:200]
                if err is None:
                    counts[c][1] += 1
                else:
                    counts[c][2].append((path, err))
        rows.append((source, len(docs), counts))
        line = f"{source:10} {len(docs):4}"
        for c in checks:
            acc, ok, _ = counts[c]
            line += f"  {c}: accepted {acc} kept {ok}"
        print(line, flush=True)
        for c in checks:
            for path, err in counts[c][2][:args.show]:
                print(f"    {c} {path}: {err}")


if __name__ == "__main__":
    main()
