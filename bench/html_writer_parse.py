#!/usr/bin/env python3
"""Does a browser keep our HTML as written? Real documents of this machine
through their readers, written as html5, html4, revealjs and EPUB, parsed by a
conforming HTML5 parser (html5lib), and the parsed tree compared with the
tree our markup spells out.

    PYTHONPATH=build/python python bench/html_writer_parse.py [--count 60]
        [--random N] [--sources markdown,html,rst,man,latex,office,docx,odt,org,officecache]
        [--writers html5,html4,revealjs,epub3,epub2] [--show 3] [--cache DIR] [--model] [--content]

Documents: the samples of bench/consumers.py (READMEs and change logs,
installed HTML manuals, rst files, man pages, TeX Live LaTeX documents),
--count of each, the DOCX and ODT files installed under /usr/share and
/usr/lib ("office"), DOCX and ODT files LibreOffice makes from its
templates and --count HTML manuals ("docx", "odt": those of
bench/text_writers_consumers.py, cached in --cache), the machine's Org
files with Emacs's NEWS and TODO ("org", --count of them), the DOCX, ODT
and RTF files of bench/office_read_structure.py's caches ("officecache",
--count of each kind), and with --random N the random documents of
bench/randdoc.py.
Every document is read once into the JSON tree and written twice from
it: as read ("as written": raw HTML of the source passes through) and with
the source's raw HTML blocks and inlines removed ("own markup": only what
the writer itself wrote). Each file is written in every writer once as a
body fragment and, for html5 and html4, once more as a standalone page;
each XHTML page of an EPUB book is parsed as an HTML page, as some reading
systems parse it.

Our tree: the markup walked tag by tag, each start tag opening an element
its end tag closes (void elements and "/>" close at once). The browser's
tree: html5lib's, as a fragment in a body or as a whole page. Both are
reduced to the same events (element starts with their attributes, text with
white space collapsed, element ends); a file whose two event lists differ is
one the browser changes, and the form is named from our side at the first
difference: the element or text, and the element it stood in.

Prints, per writer and variant, the files parsed, the files changed, and
the forms with their counts and a few files each. With --model, also the
files whose parsed pages give one identifier to two elements or hold a
table row on which no cell begins. With --content, also the files whose
output as written, parsed (EPUB pages by lxml as XML), has other counts of
table cells, pictures or note references than the tree, repeats an
identifier the tree does not, or links to an identifier it lacks that the
tree has (in EPUB any, and to a page it lacks).
"""
import argparse
import collections
import io
import json
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from consumers import real_sources  # noqa: E402
import randdoc  # noqa: E402
import text_writers_consumers  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "python"))
from html_parse_tree import compare  # noqa: E402

import _velorin  # noqa: E402

HTML_RAW = {"html", "html5", "html4"}


def strip_raw(node):
    """The JSON tree without raw HTML blocks and inlines."""
    if isinstance(node, list):
        return [strip_raw(n) for n in node
                if not (isinstance(n, dict) and n.get("t") in ("RawBlock", "RawInline")
                        and isinstance(n.get("c"), list) and n["c"] and str(n["c"][0]).lower() in HTML_RAW)]
    if isinstance(node, dict):
        return {k: strip_raw(v) for k, v in node.items()}
    return node


def office_files(limit):
    """The word-processor files installed on this machine (few: samples
    and templates of installed packages), as bytes."""
    paths = sorted(os.path.join(dp, f) for root in ("/usr/share", "/usr/lib") for dp, _, fs in os.walk(root)
                   for f in fs if f.endswith((".docx", ".odt")))
    return [(p, p.rsplit(".", 1)[1], open(p, "rb").read()) for p in paths[:limit]]


def cached_office_files(limit):
    """The DOCX, ODT and RTF files of office_read_structure.py's caches."""
    import glob
    kinds = [("docx", sorted(glob.glob("/tmp/office-read-structure/docx/*.docx"))),
             ("odt", sorted(glob.glob("/tmp/odt_read/odt/*.odt")) + sorted(glob.glob("/tmp/odt_read/ott/*"))),
             ("rtf", sorted(glob.glob("/tmp/rtf_libreoffice/rtf/*.rtf")))]
    for fmt, paths in kinds:
        if not paths:
            print("note: no cached %s files (run the benchmark that makes them first); none read" % fmt,
                  file=sys.stderr)
    return [(p, fmt, open(p, "rb").read()) for fmt, paths in kinds for p in paths[:limit]]


def tree_content(tree):
    """Cells, pictures and notes of the JSON tree, its ids and those repeated."""
    counts, ids = collections.Counter(), collections.Counter()

    def walk(n):
        if isinstance(n, list):
            for v in n:
                walk(v)
            return
        if not isinstance(n, dict):
            return
        t, c = n.get("t"), n.get("c")
        if t == "Note":
            counts["notes"] += 1
        elif t == "Image":
            counts["pictures"] += 1
        elif t == "Table":
            rows = c[3][1] + [r for body in c[4] for r in body[2] + body[3]] + c[5][1]
            counts["cells"] += sum(len(r[1]) for r in rows)
        if isinstance(c, list) and c and isinstance(c[0], list) and len(c[0]) == 3 and isinstance(c[0][0], str):
            ids[c[0][0]] += bool(c[0][0])
        for v in n.values():
            walk(v)
    walk(tree["blocks"])
    return counts, set(ids), {i for i, k in ids.items() if k > 1}


def content_faults(tree, writer, outputs):
    """(kind, detail) of what the parsed output lost or broke against the tree."""
    import html5lib
    from lxml import etree
    want, tree_ids, repeated_in_tree = tree_content(tree)
    got, pages = collections.Counter(), []
    for markup, whole in outputs:
        if writer.startswith("epub"):
            elems = list(etree.fromstring(markup.encode()).iter())
        else:
            elems = list(html5lib.parseFragment(markup, container="body", namespaceHTMLElements=False).iter())
        ids, hrefs = collections.Counter(), []
        for e in elems:
            if not isinstance(e.tag, str):
                continue
            tag = e.tag.rsplit("}", 1)[-1]
            ids[e.get("id")] += bool(e.get("id"))
            got["cells"] += tag in ("td", "th")
            got["pictures"] += tag == "img"
            got["notes"] += "footnote-ref" in (e.get("class") or "").split()
            if e.get("href") is not None:
                hrefs.append(e.get("href"))
        pages.append((ids, hrefs))
    # EPUB pages in the order of their names: the chapters are ch001... .
    chapters = {f"ch{i:03}.xhtml": i for i in range(len(outputs))} if writer.startswith("epub") else {}
    faults = [(k, f"{want[k]} -> {got[k]}") for k in ("cells", "pictures", "notes") if want[k] != got[k]]
    for ids, hrefs in pages:
        faults += [("repeated id", n) for n, k in ids.items() if k > 1 and n not in repeated_in_tree]
        for h in hrefs:
            page, hash_, frag = h.partition("#")
            if writer == "revealjs":
                page, hash_, frag = ("", "#", h[2:]) if h.startswith("#/") else ("x", "", "")
            if not hash_ or ":" in page or (page and not page.endswith(".xhtml")):
                continue
            target = (ids, hrefs) if not page else None
            if page and os.path.basename(page) in chapters:
                target = pages[chapters[os.path.basename(page)]]
            if target is None:
                faults.append(("link to a missing page", h))
            elif frag and not target[0][frag] and (frag in tree_ids or writer.startswith("epub")):
                faults.append(("link to a missing id", h))
    return faults


def model_faults(markup, whole):
    """Faults of the parsed document's model that keep its structure from
    working: an identifier given to two elements (links reach the first), a
    table row on which no cell begins (HTML's table model error; browsers
    give it no height)."""
    import html5lib
    doc = html5lib.parse(markup, namespaceHTMLElements=False) if whole else \
        html5lib.parseFragment(markup, container="body", namespaceHTMLElements=False)
    ids = collections.Counter(e.get("id") for e in doc.iter() if isinstance(e.tag, str) and e.get("id"))
    faults = []
    if any(n > 1 for n in ids.values()):
        faults.append("repeated id " + ", ".join(sorted(i for i, n in ids.items() if n > 1))[:60])
    if any(e.tag == "tr" and not any(c.tag in ("td", "th") for c in e) for e in doc.iter()):
        faults.append("row without cells")
    return faults


def written(writer, src, page):
    """(markup, whole page) of each HTML text the writer writes: the
    output, or each XHTML page of an EPUB book."""
    if not writer.startswith("epub"):
        return [(_velorin.convert("json", writer, src, standalone=page), page)]
    with zipfile.ZipFile(io.BytesIO(_velorin.convert("json", writer, src))) as z:
        return [(z.read(n).decode("utf-8"), True) for n in sorted(z.namelist()) if n.endswith(".xhtml")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--sources", default="markdown,html,rst,man,latex,office")
    ap.add_argument("--writers", default="html5,html4,revealjs,epub3,epub2")
    ap.add_argument("--random", type=int, default=0, help="also this many random documents (bench/randdoc.py)")
    ap.add_argument("--show", type=int, default=3)
    ap.add_argument("--cache", default=None, help="where LibreOffice's DOCX and ODT files are kept")
    ap.add_argument("--model", action="store_true",
                    help="also count files whose parsed pages repeat an id or hold a row without cells")
    ap.add_argument("--content", action="store_true",
                    help="also count what the parsed output lost against the tree (bodies and EPUB pages)")
    args = ap.parse_args()
    writers = args.writers.split(",")
    totals = collections.Counter()
    changed = collections.Counter()
    forms = collections.defaultdict(lambda: collections.defaultdict(list))
    model = collections.defaultdict(lambda: collections.defaultdict(list))
    content = collections.defaultdict(lambda: collections.defaultdict(list))
    failures = []
    docs = [("random", f"seed {seed}", "json", randdoc.document(seed, image="pic.png"))
            for seed in range(args.random)]
    for source in filter(None, args.sources.split(",")):
        if source == "office":
            docs += [(source, path, fmt, text) for path, fmt, text in office_files(args.count)]
        elif source in ("docx", "odt"):
            docs += [(source, path, source, data)
                     for path, data in text_writers_consumers.office_files(source, args.count, args.cache)]
        elif source == "officecache":
            docs += [(source, path, fmt, data) for path, fmt, data in cached_office_files(args.count)]
        elif source == "org":
            docs += [(source, path, "org", text) for path, text in text_writers_consumers.org_files(args.count)]
        else:
            docs += [(source, path, fmt, text) for path, fmt, text in real_sources(source, args.count)]
    for source, path, fmt, text in docs:
        try:
            tree = json.loads(_velorin.convert(fmt, "json", text))
        except Exception as e:  # a reader's refusal is another benchmark's business
            failures.append(f"{path}: {type(e).__name__}: {e}")
            continue
        for variant, t in (("as written", tree), ("own markup", strip_raw(tree))):
            src = json.dumps(t)
            for w in writers:
                pages = [True] if w.startswith("epub") else [False] + ([True] if w in ("html5", "html4") else [])
                for page in pages:
                    key = (w + (" page" if page else ""), variant)
                    totals[key] += 1
                    outputs = written(w, src, page)
                    for form in filter(None, (compare(m, whole) for m, whole in outputs)):
                        changed[key] += 1
                        forms[key][form].append(f"{source}:{path}")
                        break
                    if args.model:
                        for fault in sorted({f.split(" ", 2)[0] + " " + f.split(" ", 2)[1]
                                             for m, whole in outputs for f in model_faults(m, whole)}):
                            model[key][fault].append(f"{source}:{path}")
                    if args.content and variant == "as written" and (w.startswith("epub") or not page):
                        found = collections.defaultdict(list)
                        for kind, detail in content_faults(t, w, outputs):
                            found[kind].append(detail)
                        for kind, details in found.items():
                            content[key][kind].append(f"{source}:{os.path.basename(path)} ({details[0]})")
    if failures:
        print(f"{len(failures)} documents not read: " + "; ".join(failures[:3]))
    for key in sorted(totals):
        w, variant = key
        print(f"{w:<14} {variant:<11} files {totals[key]:>4}  changed by the parser {changed[key]:>4}")
        for form, files in sorted(forms[key].items(), key=lambda kv: -len(kv[1])):
            print(f"    {len(files):>4}  {form}   e.g. {', '.join(files[:args.show])}")
        for fault, files in sorted(model[key].items()):
            print(f"    model: {len(files):>4} files with a {fault}   e.g. {', '.join(files[:args.show])}")
        for kind, files in sorted(content[key].items()):
            print(f"    content: {len(files):>4} files, {kind}   e.g. {', '.join(files[:args.show])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
