#!/usr/bin/env python3
"""Links inside ODT documents written by velorin, as LibreOffice resolves
them, over every reader's real documents.

    PYTHONPATH=build/python python bench/odt_writer_links.py [--source markdown,html,...] [--real N]
        [--work DIR] [--jobs N] [--show N]

The real documents of office_sources.py (markdown, html, rst, man, latex,
org, dokuwiki, mdoc, docx, odt, rtf, epub, mediawiki, jira, ipynb) are read
by our readers and written as ODT. LibreOffice headless saves each file as
flat ODT (in batches, one profile per job; cached in --work by the written
bytes, so a second build converts only the files that changed). In
LibreOffice's file every link to a place in the document ("#name") is set
against the bookmarks it kept: a link whose name no bookmark bears reaches
nothing when clicked. Links LibreOffice marks with a kind of place
("#name|outline", "|table", "|region"...) are counted apart. Prints per
source the files, the internal links and those that name nothing, and the
names most often missed; --show N lists N missed links of each source.
A missed name that the tree bears (as a heading's, block's or inline's
identifier) is the writer's loss ("writer"); any other is the reader's or
the source's own. --random N adds the random documents of randdoc.py.
"""
import argparse
import collections
import hashlib
import os
import pathlib
import re
import sys
import urllib.parse
import json

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
import office_sources  # noqa: E402
import randdoc  # noqa: E402
from office_words import judge  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mdoc,docx,odt,rtf,epub,mediawiki,jira,ipynb"
MARK = re.compile(r'<text:bookmark(?:-start)? text:name="([^"]*)"')
HREF = re.compile(r'<text:a [^>]*xlink:href="#([^"]*)"')


def unescape(s):
    return s.replace("&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&apos;", "'").replace("&amp;", "&")


def links(fodt):
    """(names of bookmarks, targets of internal links) of a saved file."""
    text = fodt.read_text(encoding="utf-8", errors="replace")
    marks = {unescape(m) for m in MARK.findall(text)}
    return marks, [urllib.parse.unquote(unescape(h)) for h in HREF.findall(text)]


def tree_ids(x, out):
    """The identifiers of a JSON tree."""
    if isinstance(x, dict):
        t, c = x.get("t"), x.get("c")
        if t == "Header":
            out.add(c[1][0])
        elif t in ("Span", "Div", "CodeBlock", "Figure", "Code", "Image", "Link", "Table"):
            out.add(c[0][0])
        tree_ids(c, out)
    elif isinstance(x, list):
        for v in x:
            tree_ids(v, out)
    return out


def saved_files(files, work, jobs):
    """LibreOffice's flat ODT of each file (None when it did not load it),
    made and cached as office_words.py makes its own."""
    judge(files, work, jobs)
    return {f: (work / "fodt" / (f.stem + ".fodt")) if (work / "fodt" / (f.stem + ".fodt")).exists() else None
            for f in files}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=SOURCES)
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--work", default="/tmp/odt_writer_links")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--show", type=int, default=0)
    p.add_argument("--random", type=int, default=0)
    args = p.parse_args()
    work = pathlib.Path(args.work)
    written = work / "written"
    written.mkdir(parents=True, exist_ok=True)
    items = []  # (source, path, file, the tree's identifiers)
    docs = [("random", f"random-{seed}", "json", randdoc.document(seed)) for seed in range(args.random)]
    for source in args.source.split(","):
        docs += [(source, path, fmt, src) for path, fmt, src in office_sources.real_sources(source, args.real)]
    for source, path, fmt, src in docs:
        try:
            tree = _velorin.convert(fmt, "json", src)
            data = _velorin.convert("json", "odt", tree, standalone=True)
        except Exception as e:  # noqa: BLE001 - a refusal is reported, not fatal
            print(f"convert {source} {path}: {e}", file=sys.stderr)
            continue
        f = written / (hashlib.sha1(data).hexdigest()[:20] + ".odt")
        if not f.exists():
            f.write_bytes(data)
        items.append((source, path, f, tree_ids(json.loads(tree)["blocks"], set())))
    saved = saved_files([item[2] for item in items], work, args.jobs)
    rows = collections.OrderedDict()
    missed = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    for source, path, f, ids in items:
        r = rows.setdefault(source, collections.Counter())
        r["files"] += 1
        if saved[f] is None:
            r["refused"] += 1
            continue
        marks, targets = links(saved[f])
        for t in targets:
            if "|" in t:
                r["typed"] += 1
                continue
            r["links"] += 1
            if t not in marks:
                r["missed"] += 1
                r["writer"] += t in ids
                missed[source][t] += 1
                examples[source].append((path, t))
        r["files with misses"] += any("|" not in t and t not in marks for t in targets)
    print(f"{'source':10} {'files':>6} {'refused':>8} {'links':>7} {'missed':>7} {'in files':>9} {'writer':>7} {'typed':>6}")
    total = collections.Counter()
    for source, r in rows.items():
        total.update(r)
        print(f"{source:10} {r['files']:6} {r['refused']:8} {r['links']:7} {r['missed']:7} {r['files with misses']:9} {r['writer']:7} {r['typed']:6}")
    print(f"{'all':10} {total['files']:6} {total['refused']:8} {total['links']:7} {total['missed']:7} "
          f"{total['files with misses']:9} {total['writer']:7} {total['typed']:6}")
    for source in rows:
        if missed[source]:
            print(f"{source}: most missed " + ", ".join(f"{n!r} x{c}" for n, c in missed[source].most_common(5)))
        for path, t in examples[source][:args.show]:
            print(f"  {path}: #{t}")


if __name__ == "__main__":
    main()
