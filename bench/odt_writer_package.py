#!/usr/bin/env python3
"""ODT packages written from every reader's real documents, checked part by
part and read by LibreOffice against our plain writer's text.

    PYTHONPATH=build/python python bench/odt_writer_package.py [--source markdown,html,...]
        [--real N] [--random N] [--work DIR] [--jobs N] [--show N] [--no-lo] [--toc]

The real documents of office_sources.py (markdown, html, rst, man, latex,
org, dokuwiki, mdoc, docx, odt, rtf, epub, mediawiki, jira, ipynb) are read
into a tree, which is written once as ODT (standalone, metadata, formulas,
pictures and raw content kept) and once by the plain writer.

Package checks, with lxml and odfpy, per file:
  parse     a part that is not well-formed XML, or a package odfpy refuses
  manifest  an entry not in META-INF/manifest.xml, or a listed one missing
  grammar   an element under a parent odfpy's grammar does not allow it in,
            or an attribute it does not allow on the element
  style     a style name used that no style of its family defines (text,
            paragraph, table, column, cell, graphic and list styles, in
            styles.xml and the automatic styles)
  names     a bookmark, frame, table, section or note name given twice, a
            bookmark start without its end
  link      a link to "#name" where no bookmark, section, table or frame
            bears the name (the source's or reader's; "writer" when the
            tree bears it), a picture or formula object not in the package

LibreOffice headless turns every package into text in batches (one
process per job, its own profile; cached in --work by the written bytes),
and its words are aligned with the plain writer's words of the same tree:
lost (the plain text has them, LibreOffice shows them nowhere near),
extra, moved. Notes are left out of the tree for this (LibreOffice's text
export drops their bodies; office_words.py judges them), formulas of the
plain side (the text export leaves embedded objects out), list labels of
both; the plain writer gets tables as their cells' blocks, row by row.
"""
import argparse
import collections
import hashlib
import io
import json
import os
import pathlib
import re
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import _velorin  # noqa: E402
import office_sources  # noqa: E402
import randdoc  # noqa: E402
from office_structure import NS as _NS  # noqa: E402
from office_words import saved, show_rows, tally, words  # noqa: E402
from odt_writer_links import tree_ids  # noqa: E402

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mdoc,docx,odt,rtf,epub,mediawiki,jira,ipynb"
NS = dict(_NS, manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0")


def q(prefix, name):
    return f"{{{NS[prefix]}}}{name}"


# (element, attribute) -> family of the style the attribute names.
USES = {
    ("text", "p", "text", "style-name"): "paragraph",
    ("text", "h", "text", "style-name"): "paragraph",
    ("text", "span", "text", "style-name"): "text",
    ("text", "a", "text", "style-name"): "text",
    ("text", "list", "text", "style-name"): "list",
    ("table", "table", "table", "style-name"): "table",
    ("table", "table-column", "table", "style-name"): "table-column",
    ("table", "table-cell", "table", "style-name"): "table-cell",
    ("table", "table-row", "table", "style-name"): "table-row",
    ("draw", "frame", "draw", "style-name"): "graphic",
    ("text", "list-level-style-number", "text", "style-name"): "text",
    ("text", "list-level-style-bullet", "text", "style-name"): "text",
    ("text", "index-entry-link-start", "text", "style-name"): "text",
    ("text", "index-title-template", "text", "style-name"): "paragraph",
    ("text", "table-of-content-entry-template", "text", "style-name"): "paragraph",
    ("text", "section", "text", "style-name"): "section",
}
USES = {(q(a, b), q(c, d)): fam for (a, b, c, d), fam in USES.items()}


def grammar():
    from odf import grammar as g
    return g.allowed_children, g.allowed_attributes


def check_package(data, ids=None):
    """{check: [problems]} of one package; a link naming one of `ids` (the
    tree's identifiers) that no bookmark bears is counted as "writer"."""
    from lxml import etree
    out = collections.defaultdict(list)
    z = zipfile.ZipFile(io.BytesIO(data))
    names = z.namelist()
    roots = {}
    for n in names:
        if n.endswith(".xml") or n == "manifest.rdf":
            try:
                roots[n] = etree.fromstring(z.read(n))
            except etree.XMLSyntaxError as e:
                out["parse"].append(f"{n}: {e}")
    if names[0] != "mimetype" or z.getinfo("mimetype").compress_type != zipfile.ZIP_STORED:
        out["manifest"].append("mimetype is not the first, stored entry")
    man = roots.get("META-INF/manifest.xml")
    if man is not None:
        listed = {e.get(q("manifest", "full-path")) for e in man.iter(q("manifest", "file-entry"))}
        files = set(names) - {"mimetype", "META-INF/manifest.xml"}
        for n in sorted(files - listed):
            out["manifest"].append(f"not listed: {n}")
        for n in sorted(listed - files - {"/"}):
            if not (n.endswith("/") and any(f.startswith(n) for f in files)):
                out["manifest"].append(f"listed, missing: {n}")
    try:
        from odf import opendocument
        opendocument.load(io.BytesIO(data))
    except Exception as e:  # noqa: BLE001 - any refusal is a finding
        out["parse"].append(f"odfpy: {type(e).__name__}: {str(e)[:120]}")
    content, styles = roots.get("content.xml"), roots.get("styles.xml")
    if content is None or styles is None:
        return out
    allowed, attributes = grammar()
    for el in (e for root in (content, styles, roots.get("meta.xml")) for e in root.iter()):
        if not isinstance(el.tag, str):
            continue
        qn = etree.QName(el)
        for a in el.attrib if (qn.namespace, qn.localname) in attributes else ():
            aq = etree.QName(a)
            if (aq.namespace, aq.localname) not in attributes[(qn.namespace, qn.localname)]:
                out["grammar"].append(f"@{aq.localname} on {qn.localname}")
    for el in content.iter():
        if not isinstance(el.tag, str):
            continue
        qn = etree.QName(el)
        kids = allowed.get((qn.namespace, qn.localname))
        if kids is None or qn.namespace == "http://www.w3.org/1998/Math/MathML":
            continue
        for ch in el:
            if not isinstance(ch.tag, str):
                continue
            cq = etree.QName(ch)
            if (cq.namespace, cq.localname) not in kids:
                out["grammar"].append(f"{cq.localname} in {qn.localname}")
    defined = collections.defaultdict(set)
    for root in (styles, content):
        for el in root.iter(q("style", "style")):
            defined[el.get(q("style", "family"))].add(el.get(q("style", "name")))
        for el in root.iter(q("text", "list-style")):
            defined["list"].add(el.get(q("style", "name")))
    for root in (styles, content):
        for el in root.iter():
            if not isinstance(el.tag, str):
                continue
            for attr, value in el.attrib.items():
                fam = USES.get((el.tag, attr))
                if fam and value not in defined[fam]:
                    out["style"].append(f"{fam} {value}")
            if el.tag == q("style", "style"):
                parent = el.get(q("style", "parent-style-name"))
                fam = el.get(q("style", "family"))
                if parent and parent not in defined[fam]:
                    out["style"].append(f"parent {fam} {parent}")
    marks = collections.Counter(el.get(q("text", "name")) for el in content.iter(q("text", "bookmark-start"), q("text", "bookmark")))
    ends = collections.Counter(el.get(q("text", "name")) for el in content.iter(q("text", "bookmark-end")))
    for kind, tag, attr in (("bookmark", None, None), ("frame", q("draw", "frame"), q("draw", "name")),
                            ("table", q("table", "table"), q("table", "name")),
                            ("section", q("text", "section"), q("text", "name")),
                            ("note", q("text", "note"), q("text", "id"))):
        c = marks if tag is None else collections.Counter(el.get(attr) for el in content.iter(tag) if el.get(attr))
        for n, k in c.items():
            if k > 1:
                out["names"].append(f"{kind} {n} x{k}")
    for n in marks:
        if n not in ends and not any(True for el in content.iter(q("text", "bookmark")) if el.get(q("text", "name")) == n):
            out["names"].append(f"bookmark {n} has no end")
    targets = set(marks)
    for tag, attr in ((q("text", "section"), q("text", "name")), (q("table", "table"), q("table", "name")),
                      (q("draw", "frame"), q("draw", "name"))):
        targets |= {el.get(attr) for el in content.iter(tag)}
    for el in content.iter(q("text", "a")):
        href = el.get(q("xlink", "href")) or ""
        if href.startswith("#"):
            import urllib.parse
            name = urllib.parse.unquote(href[1:])
            if name not in targets and href[1:] not in targets:
                out["writer" if ids and name in ids else "link"].append(f"#{name}")
    for el in content.iter(q("draw", "image"), q("draw", "object")):
        href = el.get(q("xlink", "href"))
        if href.endswith("/"):
            if not any(n.startswith(href) for n in names):
                out["link"].append(f"object {href}")
        elif href not in names:
            out["link"].append(f"picture {href}")
    return out


def drop(v, kinds):
    """The tree without the inlines or blocks of `kinds`."""
    if isinstance(v, list):
        return [drop(x, kinds) for x in v if not (isinstance(x, dict) and x.get("t") in kinds)]
    if isinstance(v, dict):
        return {k: drop(x, kinds) for k, x in v.items()}
    return v


def rows_apart(v):
    """Tables as their caption's blocks, then every cell's blocks, row by
    row: the plain writer sets cells side by side, line by line."""
    if isinstance(v, list):
        out = []
        for x in v:
            if isinstance(x, dict) and x.get("t") == "Table":
                out += rows_apart(x["c"][1][1])
                for row in _tree.table_rows(x["c"]):
                    for cell in row[1]:
                        out += rows_apart(cell[4])
            else:
                out.append(rows_apart(x))
        return out
    if isinstance(v, dict):
        return {k: rows_apart(x) for k, x in v.items()}
    return v


LABEL = re.compile(r"^\s*(?:[-*+•◦▪‣]|\(?(?:\d+|[a-zA-Z]|[ivxlcdmIVXLCDM]+)[.)])\s+", re.M)


def plain_words(doc):
    text = _velorin.convert("json", "plain", doc, standalone=True)
    # List labels: LibreOffice's text export writes its own.
    return words(LABEL.sub("", text))


def lo_texts(files, work, jobs):
    """LibreOffice's words of each file, list labels left out."""
    return {f: words(LABEL.sub("", t.read_text(encoding="utf-8", errors="replace"))) if t else None
            for f, t in saved(files, work, jobs, "txt:Text (encoded):UTF8", "/tmp/lo-odtw").items()}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=SOURCES)
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--work", default="/tmp/odt_writer_package")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--show", type=int, default=0)
    p.add_argument("--top", type=int, default=10)
    p.add_argument("--no-lo", action="store_true")
    p.add_argument("--toc", action="store_true", help="write a table of contents too")
    args = p.parse_args()
    work = pathlib.Path(args.work)
    written = work / "written"
    written.mkdir(parents=True, exist_ok=True)
    docs = [("random", f"random-{seed}", "json", randdoc.document(seed)) for seed in range(args.random)]
    for source in args.source.split(","):
        docs += [(source, path, fmt, src) for path, fmt, src in office_sources.real_sources(source, args.real)]
    items = []
    problems = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    here = os.getcwd()
    for source, path, fmt, src in docs:
        try:
            if path.startswith("/"):
                os.chdir(os.path.dirname(path))
            doc = _velorin.convert(fmt, "json", src)
            data = _velorin.convert("json", "odt", doc, toc=args.toc)
        except Exception as e:  # noqa: BLE001 - a reader's refusal is not the writer's
            print(f"refused {source} {path}: {str(e)[:100]}", file=sys.stderr)
            continue
        finally:
            os.chdir(here)
        f = written / f"{hashlib.sha1(data).hexdigest()[:20]}.odt"
        if not f.exists():
            f.write_bytes(data)
        found = check_package(data, tree_ids(json.loads(doc), set()))
        for kind, xs in found.items():
            problems[kind][source] += 1
            examples[kind].append((source, path, xs[:4], len(xs)))
        items.append((source, path, f, doc))
    print(f"{len(items)} packages")
    for kind in ("parse", "manifest", "grammar", "style", "names", "link", "writer"):
        total = sum(problems[kind].values())
        print(f"{kind}: {total} files" + (f" ({dict(problems[kind])})" if total else ""))
        for source, path, xs, n in examples[kind][:args.top]:
            print(f"    {source} {path}: {n}: {xs}")
    if args.no_lo:
        return
    # Notes are left out of the text judged here: LibreOffice's text export
    # drops their bodies and glues their numbers to the words (office_words.py
    # judges them through flat ODT).
    judged = []
    for source, path, f, doc in items:
        tree = drop(json.loads(doc), ("Note",))
        data = _velorin.convert("json", "odt", json.dumps(tree), toc=args.toc)
        g = written / f"{hashlib.sha1(data).hexdigest()[:20]}.odt"
        if not g.exists():
            g.write_bytes(data)
        judged.append((source, path, g, json.dumps(rows_apart(drop(tree, ("Math",))))))
    items = judged
    texts = lo_texts([it[2] for it in items], work, args.jobs)
    total, refused, rows = tally((source, path, plain_words(doc), texts[f]) for source, path, f, doc in items)
    print(f"LibreOffice: {total[0]} files, {total[1]} words; refused {refused}; lost {total[2]}, "
          f"extra {total[3]}, moved {total[4]}, labels {total[5]}; {len(rows)} files differ")
    show_rows(rows, args.top, args.show)


if __name__ == "__main__":
    main()
