"""The gfm, CommonMark and markdown writers judged by structure: real
documents of this machine read by our readers, written, and read back by
the format's own tool.

    PYTHONPATH=build/python .venv/bin/python bench/markdown_structure.py \
        [--source markdown,html,rst,man,latex,docx,odt,org] [--limit N] [--writers gfm,commonmark,markdown]
        [--list N] [--cache DIR]

The sources are those of text_writers_consumers.py (its samples and its
office cache). gfm output is read by `cmark-gfm --unsafe -e table -e
strikethrough -e autolink -e tagfilter -e tasklist -e footnotes`, CommonMark
output by cmark-gfm without extensions; both are taken as cmark-gfm's HTML
(the same tree as `-t xml`, with the raw HTML our writers leave in place
parsed where it stands: tables and figures written as HTML count). The
markdown writer's output is read back by our own markdown reader (cmark-gfm
does not read its tables, definition lists, notes and math).

Both sides are reduced to the same facts, kind by kind, in document order:
headings (level, text), paragraphs (text), lists (kind, start, tight,
depth, items), code blocks (info, exact text), block quotes (depth), tables
(rows, columns, cell texts), links (destination, title), images (source,
title), emphasis spans (kind, text), code spans, line breaks and notes'
text. A document agrees on a kind when the two sequences are equal.
Paragraphs holding formulas, raw inline markup or citations are not
compared (each format spells those its own way). Prints per writer and
kind the documents that agree, and with --list the first differences.
"""

import argparse
import collections
import html
import json
import os
import re
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import text_writers_consumers as twc  # noqa: E402

import _velorin  # noqa: E402
import lxml.html  # noqa: E402

KINDS = ("headings", "paragraphs", "lists", "code", "quotes", "tables", "links", "images", "emphasis",
         "code spans", "breaks", "notes")
GFM = ["table", "strikethrough", "autolink", "tagfilter", "tasklist", "footnotes"]
SKIP = object()  # a paragraph not compared
QUOTE_CHARS = str.maketrans({"\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'"})


class Skipped(Exception):
    """A formula, raw markup or a citation met in text: its paragraph is
    not compared."""


def norm(text):
    # A task item's box is a check box in cmark-gfm's HTML, a character in
    # the tree.
    text = " ".join(text.translate(QUOTE_CHARS).split())
    return text[2:] if text[:2] in ("\u2610 ", "\u2612 ") else text


def norm_url(url):
    return urllib.parse.unquote(html.unescape(url.strip()))


# ---- the tree


def tree_facts(doc, notes_as_text=False, plain_deflists=False):
    """The facts of a tree. Notes' blocks count after the body, where the
    writers put them; with `notes_as_text` (CommonMark, which has no notes)
    a reference is "[n]" and a note its paragraphs, the first opening with
    "[n] ". With `plain_deflists` (gfm and CommonMark have no definition
    lists) a term ends in a hard break and its paragraph goes on with the
    first definition's leading text blocks."""
    f = {k: [] for k in KINDS}
    later = []

    def text(xs):
        """The visible text of inlines, or SKIP where a formula, raw markup
        or a citation is met."""
        count = [len(later)]

        def note(_):
            count[0] += 1
            return f"[{count[0]}]"

        def skip(_):
            raise Skipped

        own = {"Math": skip, "RawInline": skip, "Cite": skip}
        if notes_as_text:
            own["Note"] = note
        try:
            return _tree.inline_text(xs, quotes=_tree.STRAIGHT, wrappers=("Link", "Span"), own=own)
        except Skipped:
            return SKIP

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t in ("Emph", "Strong", "Strikeout"):
                s = text(c)
                f["emphasis"].append((t, SKIP if s is SKIP else norm(s)))
                inl(c)
            elif t in ("Superscript", "Subscript", "SmallCaps", "Underline", "Span"):
                inl(c if t != "Span" else c[1])
            elif t == "Quoted":
                inl(c[1])
            elif t == "Link":
                f["links"].append((norm_url(c[2][0]), c[2][1]))
                inl(c[1])
            elif t == "Image":
                f["images"].append((norm_url(c[2][0]), c[2][1]))
            elif t == "Code":
                f["code spans"].append(c[1])
            elif t == "LineBreak":
                f["breaks"].append(1)
            elif t == "Note":
                later.append(c)
            if t == "Note" and not notes_as_text:
                note = []
                for b in c:
                    if b["t"] in ("Para", "Plain"):
                        s = text(b["c"])
                        note.append(SKIP if s is SKIP else norm(s))
                f["notes"].append(tuple(note))

    def blk(bs, where="body", depth=0):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                if where not in ("cell", "note") and (t == "Para" or where not in ("item", "def")):
                    s = text(c)
                    if s != "" and not (s is not SKIP and norm(s) == ""):
                        f["paragraphs"].append(SKIP if s is SKIP else norm(s))
                inl(c)
            elif t == "Header":
                s = text(c[2])
                f["headings"].append((c[0], SKIP if s is SKIP else norm(s)))
                inl(c[2])
            elif t == "CodeBlock":
                classes = c[0][1]
                # Exact: a final line feed in the tree is a blank last line.
                f["code"].append((classes[0] if classes else "", c[1]))
            elif t == "LineBlock":
                for line in c:
                    inl(line)
            elif t == "BlockQuote":
                f["quotes"].append(depth)
                blk(c, where, depth + 1)
            elif t in ("BulletList", "OrderedList"):
                items = c if t == "BulletList" else c[1]
                start = None if t == "BulletList" else c[0][0]
                tight = not any(b2["t"] == "Para" for it in items for b2 in it)
                f["lists"].append((t == "OrderedList", start, tight, depth, len(items)))
                for it in items:
                    blk(it, "item", depth + 1)
            elif t == "DefinitionList" and plain_deflists:
                blk(plain_deflist(c), where, depth)
            elif t == "DefinitionList":
                for term, defs in c:
                    inl(term)
                    for d in defs:
                        blk(d, "def", depth)
            elif t == "Table":
                blk(c[1][1], where, depth)
                rows = _tree.table_rows(c)
                cells = []
                for r in rows:
                    row = []
                    for cell in r[1]:
                        s = text(cell_inlines(cell[4]))
                        row.append(SKIP if s is SKIP else norm(s))
                        blk(cell[4], "cell", depth)
                    cells.append(tuple(row))
                f["tables"].append(table_rows(cells))
            elif t == "Figure":
                blk(c[-1], where, depth)
                blk(c[1][1], where, depth)
            elif t == "Div":
                blk(c[-1], where, depth)

    blk(doc["blocks"])
    # Notes are written after the body; a note's notes after it. Text
    # taken once more for references only: the count of notes met.
    seen = 0
    while seen < len(later):
        c = later[seen]
        seen += 1
        if notes_as_text and c and c[0]["t"] in ("Para", "Plain"):
            c = [{"t": "Para", "c": [{"t": "Str", "c": f"[{seen}]"}, {"t": "Space"}] + c[0]["c"]}] + c[1:]
        blk(c, "body" if notes_as_text else "note")
    return f


def plain_deflist(items):
    """A definition list as gfm and CommonMark writers put it: each term a
    paragraph ending in a hard break that goes on with its first
    definition's leading text blocks (or a nested list's first term); a
    hard break that ends the paragraph is none."""
    out = []
    for term, defs in items:
        head, rest = list(term), []
        for k, d in enumerate(d for d in defs if d):
            if k:
                rest += d
                continue
            if d[0]["t"] == "DefinitionList":
                inner = plain_deflist(d[0]["c"])
                head += [{"t": "LineBreak"}] + inner[0]["c"]
                rest += inner[1:] + d[1:]
                continue
            j = 0
            while j < len(d) and d[j]["t"] in ("Plain", "Para") and (j == 0 or d[j - 1]["t"] == "Plain"):
                head += [{"t": "LineBreak" if j == 0 else "SoftBreak"}] + d[j]["c"]
                j += 1
            rest += d[j:]
        out += [{"t": "Para", "c": head}] + rest
    return out


def table_rows(rows):
    """Rows without the empty ones that open the table: a pipe table
    needs a header, which a table without one gets empty."""
    rows = list(rows)
    while rows and all(c == "" for c in rows[0]):
        rows.pop(0)
    return tuple(rows)


def cell_inlines(blocks):
    """A cell's blocks as one run of inlines, blocks parted by a space."""
    out = []
    for b in blocks:
        if b["t"] in ("Para", "Plain"):
            out += b["c"] + [{"t": "Space"}]
    return out


# ---- cmark-gfm's HTML


def dom_facts(markup):
    f = {k: [] for k in KINDS}
    if not markup.strip():
        return f
    root = lxml.html.fragment_fromstring(markup, create_parent="div")
    # A note's reference and the way back are numbers and arrows of the
    # rendering, not text of the tree.
    for e in list(root.iter("sup", "a")):
        if "footnote-ref" in (e.get("class") or "") or "footnote-back" in (e.get("class") or ""):
            if e.getparent() is not None:
                e.drop_tree()

    def txt(e):
        return norm(e.text_content())

    def walk(e, depth=0, where="body"):
        for ch in e:
            if not isinstance(ch.tag, str):
                continue
            tag = ch.tag
            if tag == "section" and "footnotes" in (ch.get("class") or ""):
                for li in ch.iter("li"):
                    note = []
                    for p in li.iter("p"):
                        for a in p.findall("a"):
                            if "footnote-backref" in (a.get("class") or ""):
                                a.drop_tree()
                        note.append(txt(p))
                    f["notes"].append(tuple(note))
                    walk(li, 0, "note")
                continue
            if re.fullmatch(r"h[1-6]", tag):
                f["headings"].append((int(tag[1]), txt(ch)))
            elif tag == "p":
                # An empty paragraph has no markdown form.
                if where not in ("cell", "note") and txt(ch):
                    f["paragraphs"].append(txt(ch))
            elif tag == "pre":
                code = ch.find("code")
                node = code if code is not None else ch
                cls = (node.get("class") or ch.get("lang") or "")
                lang = cls[len("language-"):] if cls.startswith("language-") else cls.split(" ")[0]
                # cmark-gfm ends the last line with a line feed, which the
                # tree's code text does not hold.
                f["code"].append((lang, node.text_content().removesuffix("\n")))
                continue
            elif tag == "blockquote":
                f["quotes"].append(depth)
                walk(ch, depth + 1, where)
                continue
            elif tag in ("ul", "ol"):
                items = [li for li in ch if li.tag == "li"]
                tight = not any(c2.tag == "p" for li in items for c2 in li)
                start = int(ch.get("start", "1")) if tag == "ol" else None
                f["lists"].append((tag == "ol", start, tight, depth, len(items)))
                for li in items:
                    walk(li, depth + 1, "item")
                continue
            elif tag == "table":
                rows = []
                for tr in ch.iter("tr"):
                    if tr.getparent() is not None and next(
                            (a for a in tr.iterancestors("table")), None) is not ch:
                        continue
                    rows.append(tuple(txt(td) for td in tr if td.tag in ("td", "th")))
                f["tables"].append(table_rows(rows))
                walk(ch, depth, "cell")
                continue
            elif tag == "a":
                cls = ch.get("class") or ""
                if "footnote-ref" in cls or ch.getparent().tag == "sup" and "footnote-ref" in (
                        ch.getparent().get("class") or ""):
                    continue
                if ch.get("href") is not None:
                    f["links"].append((norm_url(ch.get("href")), ch.get("title") or ""))
            elif tag == "sup" and "footnote-ref" in (ch.get("class") or ""):
                continue
            elif tag == "img":
                f["images"].append((norm_url(ch.get("src") or ""), ch.get("title") or ""))
            elif tag in ("em", "strong", "del", "s"):
                kind = {"em": "Emph", "strong": "Strong"}.get(tag, "Strikeout")
                f["emphasis"].append((kind, txt(ch)))
            elif tag == "code":
                f["code spans"].append(ch.text_content())
            elif tag == "br":
                f["breaks"].append(1)
            walk(ch, depth, where)

    walk(root)
    return f


# ---- comparison


def same(want, got):
    if len(want) != len(got):
        return False
    return all(match(a, b) for a, b in zip(want, got))


def match(a, b):
    if a is SKIP:
        return True
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(match(x, y) for x, y in zip(a, b))
    return a == b


def first_difference(want, got):
    for i, (a, b) in enumerate(zip(want, got)):
        if not match(a, b):
            return f"#{i}: want {a!r:.160} got {b!r:.160}"
    return f"count: want {len(want)} got {len(got)}"


def cmark(text, extensions):
    args = ["cmark-gfm", "--unsafe"] + [a for e in extensions for a in ("-e", e)]
    return subprocess.run(args, input=text.encode(), capture_output=True, timeout=120).stdout.decode(
        errors="replace")


def judge(writer, out):
    if writer == "gfm":
        return dom_facts(cmark(out, GFM))
    if writer == "commonmark":
        return dom_facts(cmark(out, []))
    back = twc.read_back("markdown", out)
    if isinstance(back, str):
        raise RuntimeError(back)
    return tree_facts(back)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", default="markdown,html,rst,man,latex,docx,odt,org")
    ap.add_argument("--limit", type=int, default=100)
    ap.add_argument("--writers", default="gfm,commonmark,markdown")
    ap.add_argument("--list", type=int, default=0)
    ap.add_argument("--cache")
    a = ap.parse_args()
    twc.CACHE_DIR[0] = a.cache
    writers = a.writers.split(",")
    totals = {w: collections.Counter() for w in writers}
    counts = collections.Counter()
    for source in a.source.split(","):
        reader, gather = twc.SOURCES[source]
        agree = {w: collections.Counter() for w in writers}
        n = 0
        shown = collections.Counter()
        for path, text in gather(a.limit):
            try:
                tree = _velorin.convert(reader, "json", text)
            except Exception:  # noqa: BLE001 - a file our reader refuses is no writer's case
                continue
            n += 1
            doc = json.loads(tree)
            wants = {w: tree_facts(doc, notes_as_text=w == "commonmark", plain_deflists=w != "markdown")
                     for w in writers}
            for w in writers:
                want = wants[w]
                try:
                    got = judge(w, _velorin.convert("json", w, tree))
                except Exception as e:  # noqa: BLE001 - counts as a failure of every kind
                    got = None
                    print(f"  {w} {path}: {e}"[:300])
                for k in KINDS:
                    ok = got is not None and same(want[k], got[k])
                    agree[w][k] += ok
                    if not ok and got is not None and shown[w, k] < a.list:
                        shown[w, k] += 1
                        print(f"  {w} {k} {path}: {first_difference(want[k], got[k])}")
                agree[w]["all"] += got is not None and all(same(want[k], got[k]) for k in KINDS)
        counts[source] = n
        for w in writers:
            print(f"{source} ({n}) {w:10} " + " ".join(f"{k}={agree[w][k]}" for k in KINDS + ("all",)), flush=True)
            totals[w].update(agree[w])
    n = sum(counts.values())
    for w in writers:
        print(f"total ({n}) {w:10} " + " ".join(f"{k}={totals[w][k]}" for k in KINDS + ("all",)))


if __name__ == "__main__":
    main()
