#!/usr/bin/env python3
"""The DOCX writer's packages checked part by part with lxml, over every
reader's real documents.

    PYTHONPATH=build/python python bench/docx_package.py [--source markdown,html,...]
        [--real N] [--random N] [--toc] [--show N] [--save DIR]

The documents are those of office_sources.py (every reader's real files)
and, with --random N, the random documents of randdoc.py. Each is written
as DOCX (standalone, with --toc a table of contents too) and its package is
checked for what Word refuses or misreads even where LibreOffice does not:

  xml         every part is well-formed
  types       [Content_Types].xml names a type for every part, and every
              override names a part that exists
  rels        every internal relationship target exists; every r:id a part
              uses is defined in that part's relationships
  bookmarks   bookmark ids and names are unique; every start has its end
  comments    over the body and the notes, every comment id has as many
              range ends and references as starts, and an entry in
              comments.xml
  numbering   every w:numId used is defined; every num's abstractNumId is
  styles      every paragraph, character and table style used is defined,
              and so is every basedOn, next and link (styles-left: the ids
              the writer leaves for a reference document to define)
  order       the children of pPr, rPr, tblPr, tcPr, sectPr, style, lvl,
              abstractNum, tbl, tr, tc, p and r come in the schema's order
  nesting     the children of the body, notes, comments, tables, rows,
              cells, paragraphs, links, simple fields, runs and tracked
              changes are of the kinds the schema lets them hold
  tables      every row spans the grid's columns; the last block of every
              cell is a paragraph
  drawings    the ids of drawing objects (wp:docPr) are unique
  python-docx python-docx opens the package and walks its paragraphs,
              runs, tables, cells, sections and core properties

Prints the count of files failing each check and, with --show N, the
first N findings of each check.
"""
import argparse
import collections
import io
import json
import os
import posixpath
import sys
import zipfile

from lxml import etree

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import office_sources  # noqa: E402
import randdoc  # noqa: E402

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "http://schemas.openxmlformats.org/package/2006/content-types"
WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"

# Style ids the writer puts on blocks and leaves for a reference document
# to define; Word and LibreOffice fall back to the defaults for them.
LEFT_UNDEFINED = {"Table", "Title", "Subtitle", "Author", "Date", "AbstractTitle", "Abstract",
                  "CaptionedFigure", "FigureTable", "ImageCaption", "TableCaption", "Figure",
                  "Bibliography", "TOCHeading", "Definition", "DefinitionTerm"}

SOURCES = "markdown,html,rst,man,latex,org,dokuwiki,mdoc,docx,odt,rtf,epub,mediawiki,jira,ipynb"

# Child orders of the transitional schema. Names missing from a list are
# not checked (they may go anywhere); groups of names that the schema lets
# come in any order among themselves share a rank.
RPR = ("rStyle rFonts b bCs i iCs caps smallCaps strike dstrike outline shadow emboss imprint noProof "
       "snapToGrid vanish webHidden color spacing w kern position sz szCs highlight u effect bdr shd "
       "fitText vertAlign rtl cs em lang eastAsianLayout specVanish oMath rPrChange").split()
PPR = ("pStyle keepNext keepLines pageBreakBefore framePr widowControl numPr suppressLineNumbers pBdr "
       "shd tabs suppressAutoHyphens kinsoku wordWrap overflowPunct topLinePunct autoSpaceDE "
       "autoSpaceDN bidi adjustRightInd snapToGrid spacing ind contextualSpacing mirrorIndents "
       "suppressOverlap jc textDirection textAlignment textboxTightWrap outlineLvl divId cnfStyle "
       "rPr sectPr pPrChange").split()
ORDERS = {
    "rPr": ["ins", "del", "moveFrom", "moveTo"] + RPR,
    "pPr": PPR,
    "tblPr": ("tblStyle tblpPr tblOverlap bidiVisual tblStyleRowBandSize tblStyleColBandSize tblW jc "
              "tblCellSpacing tblInd tblBorders shd tblLayout tblCellMar tblLook tblCaption "
              "tblDescription tblPrChange").split(),
    "tcPr": ("cnfStyle tcW gridSpan hMerge vMerge tcBorders shd noWrap tcMar textDirection tcFitText "
             "vAlign hideMark headers cellIns cellDel cellMerge tcPrChange").split(),
    "sectPr": [["headerReference", "footerReference"]] + (
        "footnotePr endnotePr type pgSz pgMar paperSrc pgBorders lnNumType pgNumType cols formProt "
        "vAlign noEndnote titlePg textDirection bidi rtlGutter docGrid printerSettings "
        "sectPrChange").split(),
    "style": ("name aliases basedOn next link autoRedefine hidden uiPriority semiHidden unhideWhenUsed "
              "qFormat locked personal personalCompose personalReply rsid pPr rPr tblPr trPr tcPr "
              "tblStylePr").split(),
    "lvl": ("start numFmt lvlRestart pStyle isLgl suff lvlText lvlPicBulletId legacy lvlJc pPr "
            "rPr").split(),
    "abstractNum": "nsid multiLevelType tmpl name styleLink numStyleLink lvl".split(),
    "numbering": "numPicBullet abstractNum num numIdMacAtCleanup".split(),
    "num": "abstractNumId lvlOverride".split(),
    "tbl": ["tblPr", "tblGrid", "tr"],
    "tr": ["tblPrEx", "trPr", "tc"],
    "tc": ["tcPr", ["p", "tbl", "sdt", "customXml", "bookmarkStart", "bookmarkEnd", "commentRangeStart",
                    "commentRangeEnd", "ins", "del", "permStart", "permEnd", "proofErr"]],
    "p": ["pPr", ["r", "hyperlink", "bookmarkStart", "bookmarkEnd", "commentRangeStart", "commentRangeEnd",
                  "ins", "del", "fldSimple", "sdt", "smartTag", "customXml", "proofErr", "permStart",
                  "permEnd", "moveFrom", "moveTo", "oMath", "oMathPara", "subDoc", "dir", "bdo"]],
    "r": ["rPr", ["t", "tab", "br", "drawing", "footnoteReference", "endnoteReference",
                  "commentReference", "fldChar", "instrText", "delText", "delInstrText", "sym",
                  "noBreakHyphen", "softHyphen", "pict", "object", "cr", "ptab", "lastRenderedPageBreak",
                  "footnoteRef", "endnoteRef", "separator", "continuationSeparator", "annotationRef",
                  "pgNum", "ruby", "contentPart", "dayShort", "monthShort", "yearShort", "dayLong",
                  "monthLong", "yearLong", "AlternateContent"]],
}


M = "http://schemas.openxmlformats.org/officeDocument/2006/math"
RANGE = {"bookmarkStart", "bookmarkEnd", "commentRangeStart", "commentRangeEnd", "proofErr", "permStart",
         "permEnd", "moveFromRangeStart", "moveFromRangeEnd", "moveToRangeStart", "moveToRangeEnd"}
RUN_LEVEL = RANGE | {"r", "ins", "del", "moveFrom", "moveTo", "sdt", "smartTag", "customXml", "dir", "bdo",
                     "m:oMath", "m:oMathPara"}
P_CONTENT = RUN_LEVEL | {"hyperlink", "fldSimple", "subDoc"}
# What each element may hold, by local name (m: for Office Math).
BLOCK = RANGE | {"p", "tbl", "sdt", "customXml", "ins", "del", "moveFrom", "moveTo", "m:oMath", "m:oMathPara"}
HOLDS = {"body": BLOCK | {"sectPr"}, "tc": BLOCK | {"tcPr"}, "footnote": BLOCK, "comment": BLOCK,
         "tbl": RANGE | {"tblPr", "tblGrid", "tr", "sdt", "customXml"},
         "tr": RANGE | {"tblPrEx", "trPr", "tc", "sdt", "customXml"},
         "p": P_CONTENT | {"pPr"}, "hyperlink": P_CONTENT, "fldSimple": P_CONTENT | {"fldData"},
         "ins": RUN_LEVEL, "del": RUN_LEVEL, "r": set(ORDERS["r"][1]) | {"rPr"}}


def check_nesting(t, found):
    for kind, allowed in HOLDS.items():
        for el in t.iter("{%s}%s" % (W, kind)):
            if el.getparent() is not None and local(el.getparent().tag) in ("rPr", "pPr", "numPr", "trPr", "tblPr"):
                continue  # the property markers of the same names
            for c in el:
                if not isinstance(c.tag, str):
                    continue
                name = local(c.tag)
                if c.tag.startswith("{%s}" % M):
                    name = "m:" + name
                elif not c.tag.startswith("{%s}" % W) and name != "AlternateContent":
                    continue
                if name not in allowed:
                    found.append(f"{name} in {kind}")


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else None


def ranks(order):
    out = {}
    for i, x in enumerate(order):
        for name in (x if isinstance(x, list) else [x]):
            out[name] = i
    return out


RANKS = {k: ranks(v) for k, v in ORDERS.items()}
# pPr's own rPr is the paragraph mark's; in a style or a level it is a run's.
PARENTS_OF_RPR = None


def check_order(el, found):
    name = local(el.tag)
    if el.tag.startswith("{" + W + "}") and name in RANKS:
        rank = RANKS[name]
        last, last_name = -1, None
        for c in el:
            cn = local(c.tag)
            if cn is None or not c.tag.startswith("{" + W + "}") and cn != "AlternateContent" \
                    and not c.tag.startswith("{http://schemas.openxmlformats.org/officeDocument/2006/math}"):
                continue
            r = rank.get(cn)
            if r is None:
                if name in ("p", "r", "tc", "tr", "tbl", "numbering", "abstractNum", "num"):
                    continue
                found.append(f"unknown {cn} in {name}")
                continue
            if r < last:
                found.append(f"{cn} after {last_name} in {name}")
            elif r == last and name not in ("p", "r", "tc", "tr", "tbl", "numbering", "abstractNum", "num",
                                             "lvl", "sectPr"):
                found.append(f"{cn} twice in {name}")
            if r >= last:
                last, last_name = r, cn
    for c in el:
        if isinstance(c.tag, str):
            check_order(c, found)


def content_type_covers(types, part):
    if "/" + part in types["override"]:
        return True
    ext = part.rsplit(".", 1)[-1].lower() if "." in part else ""
    return ext in types["default"]


def rels_of(part):
    d, f = posixpath.split(part)
    return posixpath.join(d, "_rels", f + ".rels")


def check(data):
    """{check: [findings]} for one package."""
    out = collections.defaultdict(list)
    z = zipfile.ZipFile(io.BytesIO(data))
    names = [n for n in z.namelist() if not n.endswith("/")]
    if len(set(names)) != len(names):
        out["xml"].append("duplicate entry names")
    trees = {}
    for n in names:
        if n.endswith(".xml") or n.endswith(".rels"):
            try:
                trees[n] = etree.fromstring(z.read(n))
            except etree.XMLSyntaxError as e:
                out["xml"].append(f"{n}: {e}")
    ct = trees.get("[Content_Types].xml")
    if ct is None:
        out["types"].append("no [Content_Types].xml")
    else:
        types = {"default": {e.get("Extension").lower() for e in ct.iter("{%s}Default" % CT)},
                 "override": {e.get("PartName") for e in ct.iter("{%s}Override" % CT)}}
        for n in names:
            if n != "[Content_Types].xml" and not content_type_covers(types, n):
                out["types"].append(f"no type for {n}")
        for o in types["override"]:
            if o.lstrip("/") not in names:
                out["types"].append(f"override for a missing part {o}")
    # Relationships.
    defined = {}
    for n, t in trees.items():
        if not n.endswith(".rels"):
            continue
        d = posixpath.dirname(posixpath.dirname(n))
        ids = set()
        for rel in t.iter("{%s}Relationship" % PR):
            rid = rel.get("Id")
            if rid in ids:
                out["rels"].append(f"{n}: Id {rid} twice")
            ids.add(rid)
            if rel.get("TargetMode") == "External":
                continue
            target = rel.get("Target")
            path = target.lstrip("/") if target.startswith("/") else posixpath.normpath(posixpath.join(d, target))
            if path not in names:
                out["rels"].append(f"{n}: {rid} -> missing {target}")
        defined[n] = ids
    for n, t in trees.items():
        if n.endswith(".rels"):
            continue
        used = set()
        for el in t.iter():
            if not isinstance(el.tag, str):
                continue
            for k, v in el.attrib.items():
                if k.startswith("{%s}" % R):
                    used.add(v)
        missing = used - defined.get(rels_of(n), set())
        for rid in sorted(missing):
            out["rels"].append(f"{n}: r:id {rid} undefined")
    # Bookmarks, over every story of the document.
    ids, names_seen, ends = collections.Counter(), collections.Counter(), collections.Counter()
    for n in ("word/document.xml", "word/footnotes.xml", "word/comments.xml", "word/endnotes.xml"):
        t = trees.get(n)
        if t is None:
            continue
        for b in t.iter("{%s}bookmarkStart" % W):
            ids[b.get("{%s}id" % W)] += 1
            names_seen[b.get("{%s}name" % W)] += 1
        for b in t.iter("{%s}bookmarkEnd" % W):
            ends[b.get("{%s}id" % W)] += 1
    for k, c in ids.items():
        if c > 1:
            out["bookmarks"].append(f"id {k} x{c}")
        if ends[k] != c:
            out["bookmarks"].append(f"id {k}: {c} starts, {ends[k]} ends")
    for k, c in names_seen.items():
        if c > 1:
            out["bookmarks"].append(f"name {k!r} x{c}")
        if k and len(k) > 40:
            out["bookmarks"].append(f"name {k!r} longer than 40")
    for k in ends:
        if k not in ids:
            out["bookmarks"].append(f"end {k} without start")
    # Comment ranges: a body comment may end in a note, so the two stories
    # are counted together. Marks in comment text itself are left out.
    marks = {k: collections.Counter() for k in ("commentRangeStart", "commentRangeEnd", "commentReference")}
    for n in ("word/document.xml", "word/footnotes.xml"):
        t = trees.get(n)
        if t is None:
            continue
        for k, c in marks.items():
            for e in t.iter("{%s}%s" % (W, k)):
                c[e.get("{%s}id" % W)] += 1
    entries = set()
    if trees.get("word/comments.xml") is not None:
        entries = {e.get("{%s}id" % W) for e in trees["word/comments.xml"].iter("{%s}comment" % W)}
    starts = marks["commentRangeStart"]
    for k in sorted(set().union(*marks.values())):
        ends, refs = marks["commentRangeEnd"][k], marks["commentReference"][k]
        if not starts[k] == ends == refs:
            out["comments"].append(f"id {k}: {starts[k]} starts, {ends} ends, {refs} references")
        if starts[k] and k not in entries:
            out["comments"].append(f"id {k}: no entry")
    # Numbering.
    num = trees.get("word/numbering.xml")
    nums, abstracts = set(), set()
    if num is not None:
        abstracts = {a.get("{%s}abstractNumId" % W) for a in num.iter("{%s}abstractNum" % W)}
        for nn in num.iter("{%s}num" % W):
            nums.add(nn.get("{%s}numId" % W))
            a = nn.find("{%s}abstractNumId" % W)
            if a is None or a.get("{%s}val" % W) not in abstracts:
                out["numbering"].append(f"num {nn.get('{%s}numId' % W)} without its abstractNum")
    # Styles.
    st = trees.get("word/styles.xml")
    styles = collections.defaultdict(set)
    if st is not None:
        for s in st.iter("{%s}style" % W):
            styles[s.get("{%s}type" % W)].add(s.get("{%s}styleId" % W))
        every = set().union(*styles.values()) if styles else set()
        for s in st.iter("{%s}style" % W):
            for k in ("basedOn", "next", "link"):
                e = s.find("{%s}%s" % (W, k))
                if e is not None and e.get("{%s}val" % W) not in every:
                    out["styles"].append(f"{k} {e.get('{%s}val' % W)} of {s.get('{%s}styleId' % W)}")
    docpr = collections.Counter()
    for n, t in trees.items():
        if not n.startswith("word/") or n.endswith(".rels"):
            continue
        for e in t.iter("{%s}numId" % W):
            v = e.get("{%s}val" % W)
            if v != "0" and v not in nums:
                out["numbering"].append(f"{n}: numId {v} undefined")
        for kind, tag in (("paragraph", "pStyle"), ("character", "rStyle"), ("table", "tblStyle")):
            for e in t.iter("{%s}%s" % (W, tag)):
                v = e.get("{%s}val" % W)
                if n != "word/styles.xml" and v not in styles[kind]:
                    out["styles-left" if v in LEFT_UNDEFINED else "styles"].append(f"{n}: {tag} {v} undefined")
        check_order(t, out["order"])
        check_nesting(t, out["nesting"])
        for e in t.iter("{%s}docPr" % WP):
            docpr[e.get("id")] += 1
        for tbl in t.iter("{%s}tbl" % W):
            grid = tbl.find("{%s}tblGrid" % W)
            cols = 0 if grid is None else len(grid.findall("{%s}gridCol" % W))
            for tr in tbl.findall("{%s}tr" % W):
                span = 0
                for tc in tr.findall("{%s}tc" % W):
                    g = tc.find("{%s}tcPr/{%s}gridSpan" % (W, W))
                    span += int(g.get("{%s}val" % W)) if g is not None else 1
                    # Range ends may follow the last paragraph; a table may not.
                    last = [c for c in tc if isinstance(c.tag, str) and local(c.tag) in ("p", "tbl", "sdt")]
                    if not last or local(last[-1].tag) != "p":
                        out["tables"].append(f"{n}: a cell ends in {local(last[-1].tag) if last else 'nothing'}")
                if span != cols:
                    out["tables"].append(f"{n}: row of {span} columns in a grid of {cols}")
    for k, c in docpr.items():
        if c > 1:
            out["drawings"].append(f"docPr id {k} x{c}")
    try:
        import docx
        d = docx.Document(io.BytesIO(data))
        for para in d.paragraphs:
            _ = para.text, para.style.name if para.style is not None else None, [r.text for r in para.runs]
        for t in d.tables:
            for row in t.rows:
                _ = [c.text for c in row.cells]
        _ = [s.page_width for s in d.sections], d.core_properties.title
    except Exception as e:  # noqa: BLE001 - any refusal is the finding
        out["python-docx"].append(f"{type(e).__name__}: {e}")
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default=SOURCES)
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--toc", action="store_true")
    p.add_argument("--show", type=int, default=3)
    p.add_argument("--save", default=None)
    args = p.parse_args()
    docs = [("random", f"random-{s}", "json", randdoc.document(s) if isinstance(randdoc.document(s), str) else json.dumps(randdoc.document(s))) for s in range(args.random)]
    for source in args.source.split(","):
        try:
            docs += [(source, path, fmt, src) for path, fmt, src in office_sources.real_sources(source, args.real)]
        except Exception as e:  # noqa: BLE001 - a source missing on this machine
            print(f"source {source}: {e}", file=sys.stderr)
    failing = collections.Counter()
    findings = collections.defaultdict(list)
    files = refused = 0
    per_source = collections.Counter()
    for source, path, fmt, src in docs:
        try:
            data = _velorin.convert(fmt, "docx", src, standalone=True, toc=args.toc)
        except Exception as e:  # noqa: BLE001
            if "read" in str(e).lower() or fmt != "json":
                print(f"convert {source} {path}: {e}", file=sys.stderr)
            refused += 1
            continue
        files += 1
        per_source[source] += 1
        res = check(data)
        for k, v in res.items():
            if v:
                failing[k] += 1
                findings[k].append((path, v))
                if args.save:
                    os.makedirs(args.save, exist_ok=True)
                    with open(os.path.join(args.save, f"{k}-{len(findings[k])}.docx"), "wb") as f:
                        f.write(data)
    print(f"{files} packages ({', '.join(f'{s} {n}' for s, n in per_source.items())}), {refused} not converted")
    for k in ("xml", "types", "rels", "bookmarks", "comments", "numbering", "styles", "order", "nesting", "tables", "drawings",
              "python-docx", "styles-left"):
        print(f"{k:10} {failing[k]} files")
        for path, v in findings[k][:args.show]:
            print(f"    {path}: {len(v)}: {'; '.join(v[:4])}")


if __name__ == "__main__":
    main()
