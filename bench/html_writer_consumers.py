#!/usr/bin/env python3
"""Every reader's real documents written as html5 and html4 pages, judged
by parsers: html5lib for both (its parse errors, and whether the words of
the document tree come through to the text a browser shows), lxml's XML
parser for html4 (XHTML 1.0 Transitional: well-formed or not), and for
html4 a few rules of that document type that lxml lets us check: no
identifier given twice, no block element inside an inline one or inside a
paragraph, and only attributes the document type knows.

    PYTHONPATH=build/python python bench/html_writer_consumers.py [--count 40]
        [--sources markdown,html,rst,man,latex,org,dokuwiki,mediawiki,jira,csv,docx,odt,rtf]
        [--writers html5,html4] [--show 3]

Documents: `consumers.py`'s real sources (READMEs, installed HTML manuals,
rst files, man pages, TeX Live documents, Org files, wiki pages made from
the READMEs, CSV files, office files), --count of each. Prints, per writer,
the pages written, the pages with each kind of fault and a few examples.
"""
import argparse
import collections
import json
import os
import re
import sys
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
warnings.filterwarnings("ignore")

import html5lib  # noqa: E402
from lxml import etree  # noqa: E402

import _velorin  # noqa: E402
import consumers  # noqa: E402

XHTML = "http://www.w3.org/1999/xhtml"
# Elements of XHTML 1.0 Transitional that are inline ("%inline;" and
# "%special;" etc.), and the blocks that may not stand inside them or a p.
INLINE = {"a", "abbr", "acronym", "b", "bdo", "big", "br", "cite", "code", "dfn", "em", "font", "i", "img",
          "input", "kbd", "label", "q", "s", "samp", "select", "small", "span", "strike", "strong", "sub",
          "sup", "textarea", "tt", "u", "var", "button", "applet", "basefont", "iframe", "map", "object",
          "script", "del", "ins"}
BLOCK = {"address", "blockquote", "center", "dir", "div", "dl", "fieldset", "form", "h1", "h2", "h3", "h4",
         "h5", "h6", "hr", "isindex", "menu", "noframes", "noscript", "ol", "p", "pre", "table", "ul"}
# Attributes XHTML 1.0 Transitional allows on some element (the union; an
# attribute outside it is one no element of the document type takes).
ATTRS = set("""id class style title lang xml:lang dir onclick ondblclick onmousedown onmouseup onmouseover
onmousemove onmouseout onkeypress onkeydown onkeyup onload onunload onfocus onblur onsubmit onreset onselect
onchange xmlns profile http-equiv name content scheme charset href hreflang type rel rev media target src
alt longdesc height width usemap ismap align border hspace vspace cite datetime start compact value summary
frame rules cellspacing cellpadding span valign char charoff abbr axis headers scope rowspan colspan nowrap
bgcolor background text link vlink alink clear noshade size color face shape coords nohref accesskey
tabindex action method enctype accept accept-charset label checked disabled readonly maxlength selected
multiple rows cols for language defer space xml:space version classid codebase data codetype archive standby
declare valuetype object code""".split())


def words(text):
    return re.findall(r"\w+", text)


def shown_text(doc):
    out = []
    for el in doc.iter():
        if isinstance(el.tag, str) and el.tag.rsplit("}", 1)[-1] in ("script", "style", "title", "head"):
            continue
        if el.text and not (isinstance(el.tag, str) and el.tag.rsplit("}", 1)[-1] in ("script", "style",
                                                                                      "title")):
            out.append(el.text)
        if el.tail:
            out.append(el.tail)
    return " ".join(out)


def local(tag):
    return tag.rsplit("}", 1)[-1] if isinstance(tag, str) else ""


def html4_rules(root):
    faults = []
    seen = collections.Counter()
    for el in root.iter():
        name = local(el.tag)
        if not name:
            continue
        i = el.get("id")
        if i is not None:
            seen[i] += 1
        for a in el.attrib:
            a = a.replace("{http://www.w3.org/XML/1998/namespace}", "xml:")
            if a not in ATTRS:
                faults.append(("attribute", f"{name} {a}"))
        if name in BLOCK:
            p = el.getparent()
            while p is not None:
                pn = local(p.tag)
                if pn in INLINE or pn == "p":
                    faults.append(("block-in-inline", f"{name} in {pn}"))
                    break
                if pn in BLOCK or pn in ("li", "td", "th", "dd", "body", "caption", "dt"):
                    break
                p = p.getparent()
    for i, n in seen.items():
        if n > 1:
            faults.append(("duplicate-id", i))
    return faults


def judge(writer, fmt, src):
    tree_words = consumers.expected_words(fmt, src)
    tree = _velorin.convert(fmt, "json", src)
    page = _velorin.convert("json", writer, tree, standalone=True)
    faults = []
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    doc = parser.parse(page)
    for pos, code, data in parser.errors:
        if code in ("unknown-doctype",) and writer == "html4":
            continue
        faults.append(("html5lib-error", code))
    missing = consumers.missing_words(tree_words, consumers.norm(shown_text(doc)), consumers.norm)
    if missing:
        faults.append(("words-missing", " ".join(missing[:5])))
    if writer == "html4":
        try:
            root = etree.fromstring(page.encode(), etree.XMLParser(resolve_entities=False, load_dtd=False,
                                                                   no_network=True))
        except etree.XMLSyntaxError as e:
            faults.append(("xml-not-well-formed", str(e)[:80]))
        else:
            faults += html4_rules(root)
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=40)
    ap.add_argument("--sources", default="markdown,html,rst,man,latex,org,dokuwiki,mediawiki,jira,csv,docx,odt,rtf")
    ap.add_argument("--writers", default="html5,html4")
    ap.add_argument("--show", type=int, default=3)
    args = ap.parse_args()
    docs = []
    for s in args.sources.split(","):
        try:
            docs += consumers.real_sources(s, args.count)
        except Exception as e:  # a source this machine lacks
            print(f"source {s}: {e}", file=sys.stderr)
    for writer in args.writers.split(","):
        pages, bad = 0, collections.Counter()
        examples = collections.defaultdict(list)
        for path, fmt, src in docs:
            try:
                faults = judge(writer, fmt, src)
            except RuntimeError as e:
                faults = [("convert-error", str(e)[:60])]
            pages += 1
            for kind in sorted({k for k, _ in faults}):
                bad[kind] += 1
            for kind, what in faults:
                if len(examples[kind]) < args.show and not any(p == path for p, _, _ in examples[kind]):
                    examples[kind].append((path, fmt, what))
        print(f"{writer}: {pages} pages")
        for kind, n in sorted(bad.items()):
            print(f"  {kind}: {n} pages")
            for p, fmt, what in examples[kind]:
                print(f"    {fmt} {p}: {what}")


if __name__ == "__main__":
    main()
