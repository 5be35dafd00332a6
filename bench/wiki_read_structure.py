"""Our wiki and outline readers against each format's own tool, by structure.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_read_structure.py \
        [--formats dokuwiki,mediawiki,opml] [--limit N] [--list]
        [--sources markdown,html,rst,man,org,latex] [DIR...]

DokuWiki: every page DokuWiki ships on this machine (the pages under
/var/lib/dokuwiki/data/pages and the help texts under /usr/share/dokuwiki,
or the DIRs given), read by DokuWiki's own parser (php-cli, its instruction
list) and by our reader. MediaWiki: the machine holds no MediaWiki text, so
the inputs are what our MediaWiki writer makes of the real markdown and HTML
documents (`text_writers_consumers.py`'s sources: markdown and HTML by
default, --sources names others); wikitextparser reads each, and so does
our reader. OPML: our OPML writer's outlines of the same
markdown documents, read by lxml. The tool is the judge: the tree our reader
makes of the text is compared with the tool's reading, kind by kind, in
document order: headings (level and words), code blocks (lines), links
(target and words), images (source), lists (kind, start, items), tables
(rows and columns) and emphasis (kind and words). The figures are documents
whose sequence of a kind agrees; with --list, each document's first
difference per kind.
"""

import collections
import html
import json
import os
import pathlib
import re
import sys
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tree  # noqa: E402
import _velorin  # noqa: E402
import wiki_structure as ws  # noqa: E402
from text_writers_consumers import SOURCES  # noqa: E402

KINDS = ws.KINDS + ("emphasis",)
DOKU_ROOTS = ["/var/lib/dokuwiki/data/pages", "/usr/share/dokuwiki"]
# Style inlines of the tree by the names the tools' readings give them.
# Picture file endings, as words.
PICTURE = {"png", "jpg", "jpeg", "gif", "svg", "webp"}
STYLE = {"Emph": "em", "Strong": "strong", "Underline": "u", "Strikeout": "del",
         "Subscript": "sub", "Superscript": "sup"}


def ours(fmt, text):
    doc = json.loads(_velorin.convert(fmt, "json", text))
    s = ws.tree_structure(doc)
    s["emphasis"] = _tree.styles(doc["blocks"], ws.flat, STYLE)
    return s


def dokuwiki_emphasis(texts):
    """(kind, words) of each style span in DokuWiki's instruction lists."""
    import subprocess
    import tempfile
    with tempfile.NamedTemporaryFile("w", suffix=".php", delete=False) as f:
        f.write(ws.PHP)
        script = f.name
    sep = "\n\x01\x02PAGE\x02\x01\n"
    run = subprocess.run(["php", script], input=sep.join(texts).encode(), capture_output=True, timeout=3600)
    os.unlink(script)
    names = {"strong": "strong", "emphasis": "em", "underline": "u", "deleted": "del",
             "subscript": "sub", "superscript": "sup"}
    out = []
    for ins in json.loads(run.stdout):
        spans, open_ = [], []
        for name, args in ws.dokuwiki_flat(ins):
            kind, _, edge = name.rpartition("_")
            if kind in names and edge == "open":
                spans.append([names[kind], []])
                open_.append(spans[-1])
            elif kind in names and edge == "close":
                if open_:
                    open_.pop()
            elif name in ("cdata", "unformatted", "entity", "acronym") and args:
                for sp in open_:
                    sp[1].append(args[0])
            elif name in ("externallink", "internallink", "locallink", "emaillink", "interwikilink"):
                label = args[1] if len(args) > 1 and isinstance(args[1], str) else args[0]
                for sp in open_:
                    sp[1].append(" " + label + " ")
            elif name in ("monospace_open", "monospace_close", "linebreak"):
                for sp in open_:
                    sp[1].append(" ")
        out.append([(k, ws.words("".join(t))) for k, t in spans])
    return out


def mediawiki_emphasis(text):
    import wikitextparser as wtp
    p = wtp.parse(text)
    found = [(b.span[0], ("strong", ws.words(wtp.parse(b.text).plain_text()))) for b in p.get_bolds()]
    found += [(i.span[0], ("em", ws.words(wtp.parse(i.text).plain_text()))) for i in p.get_italics()]
    return [x for _, x in sorted(found)]


VERBATIM = "pre|syntaxhighlight|source|nowiki|math"


def unverbatim(text, names=VERBATIM):
    """The text with the content of the named elements blanked:
    wikitextparser finds links and emphasis inside verbatim text, which the
    wiki does not."""
    element = re.compile(rf"(<({names})\b[^>]*(?<!/)>)(.*?)(</\2\s*>)", re.S | re.I)
    return element.sub(lambda m: m.group(1) + " " * len(m.group(3)) + m.group(4), text)


def mediawiki_links(text):
    """wikitextparser's links as the wiki makes them: none inside verbatim
    text, and a bare address ends before apostrophes that mark emphasis
    and loses a closing ")" that it does not open. Code is left out too:
    the wiki links an address in <code>, which our tree's code, text only,
    cannot hold."""
    outside_code = collections.Counter(ws.mediawiki_one(unverbatim(text, VERBATIM + "|code|tt"))["links"])
    out = []
    for target, label in ws.mediawiki_one(unverbatim(text))["links"]:
        bare = label == ws.words(target) and re.match(r"[a-z][a-z0-9+.-]*:", target, re.I)
        if bare:
            if not outside_code[(target, label)]:
                continue
            outside_code[(target, label)] -= 1
        if bare and re.search(r"[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]", target):
            # The wiki ends a bare address at any space separator; the tool
            # runs on over a no-break space.
            target = re.split(r"[\u00a0\u1680\u2000-\u200a\u202f\u205f\u3000]", target)[0].rstrip(".,;:!?")
            label = ws.words(target)
        if bare and "''" in target:
            target = target.split("''")[0].rstrip(".,;:!?")
        end = re.search(r"&(lt|gt|nbsp|#[xX]0*(3[CcEe]|[Aa]0)|#0*(60|62|160));", target + ";") if bare else None
        if end and end.start() < len(target):
            # The wiki ends a bare address before these references.
            target = target[:end.start()].rstrip(".,;:!?")
            label = ws.words(target)
        elif bare and re.search(r"&([A-Za-z]+|#\d+|#[xX][0-9A-Fa-f]+)$", target):
            # The tool takes a final reference's ";" for punctuation; the
            # wiki keeps it, and decodes the address.
            target = html.unescape(target + ";")
            label = ws.words(target)
        while bare and target.endswith(")") and target.count(")") > target.count("("):
            target = target[:-1].rstrip(".,;:!?")
        out.append((target, label))
    return out


def inputs(fmt, limit, dirs, sources):
    """(name, text) of the inputs for a format."""
    if fmt == "dokuwiki" and not sources:
        pages = sorted(p for root in (dirs or DOKU_ROOTS) for p in pathlib.Path(root).glob("**/*.txt"))
        return [(str(p), p.read_text(encoding="utf-8", errors="replace")) for p in pages]
    out = []
    for source in sources or ("markdown", "html") if fmt != "opml" else ("markdown",):
        reader, gather = SOURCES[source]
        for path, text in gather(0 if source == "markdown" else limit):
            try:
                written = _velorin.convert(reader, fmt, text, standalone=fmt == "opml")
            except Exception:  # noqa: BLE001 - a source our reader refuses gives no input
                continue
            out.append((f"{source}:{path}", written))
    return out


def theirs(fmt, texts):
    if fmt == "dokuwiki":
        got = ws.dokuwiki_batch(texts)
        for s, em in zip(got, dokuwiki_emphasis(texts)):
            s["emphasis"] = em
        return got
    out = []
    for text in texts:
        try:
            if fmt == "mediawiki":
                s = ws.mediawiki_one(text)
                s["links"] = mediawiki_links(text)
                s["emphasis"] = mediawiki_emphasis(unverbatim(text))
            else:
                s = ws.opml_one(text)
                s["emphasis"] = []
        except Exception:  # noqa: BLE001 - the tool refusing the text is a difference
            s = None
        out.append(s)
    return out


# DokuWiki's interwiki shortcuts our reader knows, with their addresses.
INTERWIKI = {"wp": "https://en.wikipedia.org/wiki/", "wpfr": "https://fr.wikipedia.org/wiki/",
             "wpde": "https://de.wikipedia.org/wiki/", "wpes": "https://es.wikipedia.org/wiki/",
             "wpjp": "https://ja.wikipedia.org/wiki/", "wppl": "https://pl.wikipedia.org/wiki/",
             "doku": "https://www.dokuwiki.org/", "phpfn": "https://www.php.net/", "callto": "callto://"}
ADDRESS = re.compile(r"(https?|ftp|mailto|news|irc|callto|file):|\\\\|#")


def section_id(title):
    """The section id DokuWiki renders for an anchor (its raw argument in
    the instruction list): lower case, any character but a letter, digit,
    mark, "-", "." or "_" as one "_", ":" and "." gone, no "._-:" at the
    ends, nor a digit, "_" or "-" in front."""
    t = ""
    for c in (ch.lower() for ch in title):  # letter by letter, as the wiki does
        word = c.isascii() and (c.isalnum() or c in "-._") or \
            not c.isascii() and unicodedata.category(c)[0] in "LMN"
        c = c if word else ":" if c in ":;" else "_"
        if c in "_:" and t.endswith(c):
            continue
        t += c
    t = t.strip(":._-")
    t = re.sub(r"[:._-]*:[:._-]*", ":", t).replace(":", "").replace(".", "")
    out = t.lstrip("0123456789_-")
    return out or "section" + re.sub(r"[^0-9]", "", t)


def dokuwiki_target(target, tool):
    """A link target as both sides can say it: a page by the words of its
    name (the tool gives the id, our tree its address), an anchor by the
    section id it renders, an interwiki link by its address."""
    if tool and "#" in target and ">" not in target and not ADDRESS.match(target.split("#")[0]):
        page, anchor = target.split("#", 1)
        target = page + "#" + section_id(anchor) if anchor else page
    if tool and ">" in target and not ADDRESS.match(target):
        page, shortcut = target.rsplit(">", 1)
        target = INTERWIKI[shortcut] + page if shortcut in INTERWIKI else shortcut + ">" + page
    return target if ADDRESS.match(target) or ">" in target else ("page",) + ws.words(target)


def compare(fmt, kind, a, b):
    if fmt == "opml":
        # An outline holds headings and their notes; the notes' own
        # structure is markdown's, judged elsewhere.
        return (_tree.nested(a), b) if kind == "headings" else ([], [])
    if kind == "emphasis":
        # Spans opening at one place (bold italic) come in either order.
        a, b = sorted(a), sorted(b)
    if fmt == "mediawiki" and kind == "emphasis":
        # Apostrophes only (style tags are HTML's), and none inside verbatim
        # text, which wikitextparser reads as empty spans.
        a = sorted(x for x in a if x[0] in ("em", "strong") and x[1])
        b = [x for x in b if x[1]]
    if fmt == "mediawiki" and kind == "code":
        # An empty block holds no lines (the tree's reading leaves it out).
        b = [x for x in b if x]
    if fmt == "mediawiki" and kind == "images":
        # A picture's address is shown as text (external pictures off, as
        # the wiki sets them by default).
        b = [x for x in b if not re.match(r"https?://", x)]
    if fmt == "mediawiki" and kind == "links":
        # Pair the links once the tool's own finds in text are set aside;
        # a page's name is its address with "_" for spaces.
        a, b = ws.agree(kind, a, b, fmt)
        b = [(t if ADDRESS.match(t) else re.sub(r"\s+", "_", t.strip()), w) for t, w in b]
    if fmt == "mediawiki" and kind == "links" and len(a) == len(b):
        # wikitextparser leaves the letters after "]]" out of the label,
        # which the wiki takes in ("[[Dog]]s", "[[#x|]]Name").
        def trail(w, y):
            theirs = y[1]
            if len(w) == len(theirs) + 1 and w[:-1] == theirs:
                return theirs
            if theirs and w[:-1] == theirs[:-1] and w[-1].startswith(theirs[-1]):
                return theirs
            # A label that is a picture's address the tool takes for the
            # picture; with external pictures off the wiki shows the address.
            if not theirs and w and w[0] in ("http", "https") and PICTURE.intersection(w):
                return theirs
            return w
        a = [(t, () if y == (t, ()) else trail(w, y) if y[0] == t else w) for (t, w), y in zip(a, b)]
    if fmt == "dokuwiki" and kind in ("links", "images"):
        def norm(xs, tool):
            if kind == "images":
                return [dokuwiki_target(x, tool) for x in xs]
            out = []
            for t, w in xs:
                # Without a label the wiki shows the page's own name.
                written = ">".join(reversed(t.rsplit(">", 1))) if ">" in t else t
                if tool and w == ws.words(written) and not ADDRESS.match(t):
                    w = ws.words(t.rsplit(">", 1)[0] if ">" in t else t.split(":")[-1])
                out.append((dokuwiki_target(t, tool), w))
            return out
        a, b = norm(a, False), norm(b, True)
    return ws.agree(kind, a, b, fmt)


def main():
    args = sys.argv[1:]
    fmts = args[args.index("--formats") + 1].split(",") if "--formats" in args else ["dokuwiki", "mediawiki", "opml"]
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 150
    show = "--list" in args
    sources = args[args.index("--sources") + 1].split(",") if "--sources" in args else None
    dirs = [a for a in args if a.startswith("/")]
    for fmt in fmts:
        docs = inputs(fmt, limit, dirs, sources)
        got = theirs(fmt, [t for _, t in docs])
        counts, whole, lines = collections.Counter(), 0, []
        for (name, text), tool in zip(docs, got):
            try:
                mine = ours(fmt, text)
            except Exception as e:  # noqa: BLE001 - our reader refusing the text is a difference
                lines.append(f"    {name}\n        not read: {e}")
                continue
            good, bad = ws.differences(KINDS, mine, tool, lambda k, a, b: compare(fmt, k, a, b), ("ours", "tool"))
            counts.update(good)
            whole += not bad
            if bad:
                lines.append(f"    {name}\n" + "\n".join("        " + x for x in bad))
        print(f"{fmt:10} {len(docs)} documents: " + ", ".join(f"{k} {counts[k]}" for k in KINDS)
              + f", all {whole}", flush=True)
        if show:
            print("\n".join(lines))


if __name__ == "__main__":
    main()
