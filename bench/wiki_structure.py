"""Structure of real documents written in the wiki and outline formats, as
each format's own tool reads it.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_structure.py \
        [--source markdown|html|rst|man|latex|docx|odt|org] [--limit N]
        [--formats asciidoc,mediawiki,dokuwiki,org,jira,opml] [--list]

Each real document (the sources of text_writers_consumers.py) is read by
our reader; its tree is the reference. The tree is written in each format
and read back by the format's tool: asciidoctor (`-b docbook5`, read with
lxml), wikitextparser for MediaWiki, DokuWiki's parser (php-cli) for
DokuWiki, Emacs's org-element (org_real.py's walk) for Org, our own reader
for Jira (no tool of its own here) and lxml for OPML (an outline holds
headings only). Kinds compared, in document order: headings (level and
words), code blocks (lines, trailing blanks aside), links (target and
words), images (source), lists (ordered or not, start, items) and tables
(rows and columns). A document agrees in a kind when both sides give the
same sequence; the figures are documents that agree per kind. With --list,
each document's first difference per kind."""

import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import _tree  # noqa: E402
import _velorin  # noqa: E402
from text_writers_consumers import SOURCES  # noqa: E402

WORD = re.compile(r"[^\W_]+")
KINDS = ("headings", "code", "links", "images", "lists", "tables")
FORMATS = ("asciidoc", "mediawiki", "dokuwiki", "org", "jira", "opml")


def words(text):
    return tuple(w.lower() for w in WORD.findall(text or ""))


def code_lines(text):
    lines = [line.rstrip() for line in text.replace("\t", "        ").split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return tuple(lines)


# ---- the tree


def flat(xs):
    # Sub- and superscripts part words, as the tools' text does.
    return _tree.inline_text(xs, quotes=_tree.BARE, wrappers=("Cite", "Link", "Span"), math=True, scripts=" ")


def tree_structure(doc, notes=True, deflists=False):
    """The kinds of a tree, each a list in document order. Notes' blocks
    are left out with `notes` False (formats that lay them out elsewhere);
    with `deflists`, a definition list counts as the bullet list of its
    terms (formats that have none write it so)."""
    s = {k: [] for k in KINDS}

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Link":
                s["links"].append((c[2][0], words(flat(c[1]))))
                inl(c[1])
            elif t == "Image":
                s["images"].append(c[2][0])
            elif t == "Note":
                if notes:
                    blk(c)
            elif t in ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline"):
                inl(c)
            elif t in ("Quoted", "Cite", "Span"):
                inl(c[1])

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "Header":
                s["headings"].append((c[0], words(flat(c[2]))))
                inl(c[2])
            elif t == "CodeBlock":
                if c[1].strip():
                    s["code"].append(code_lines(c[1]))
            elif t == "LineBlock":
                for line in c:
                    inl(line)
            elif t == "BlockQuote":
                blk(c)
            elif t in ("BulletList", "OrderedList"):
                items = c if t == "BulletList" else c[1]
                s["lists"].append(("u", 1, len(items)) if t == "BulletList" else ("o", c[0][0], len(items)))
                for it in items:
                    blk(it)
            elif t == "DefinitionList":
                if deflists:
                    s["lists"].append(("u", 1, len(c)))
                for term, defs in c:
                    inl(term)
                    for d in defs:
                        blk(d)
            elif t == "Table":
                rows = _tree.table_rows(c)
                s["tables"].append((len(rows), len(c[2])))
                blk(c[1][1])
                for r in rows:
                    for cell in r[1]:
                        blk(cell[4])
            elif t == "Figure":
                blk(c[2])
                blk(c[1][1])
            elif t == "Div":
                blk(c[-1])
    blk(doc["blocks"])
    return s


# ---- the tools


def write_files(tmp, texts, ext):
    """Each text in a file of its own in `tmp`; their paths, in order."""
    names = [os.path.join(tmp, f"f{i}.{ext}") for i in range(len(texts))]
    for name, text in zip(names, texts):
        with open(name, "w") as f:
            f.write(text)
    return names


def asciidoc_batch(texts):
    from lxml import etree
    ns = {"d": "http://docbook.org/ns/docbook", "xl": "http://www.w3.org/1999/xlink"}
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        names = write_files(tmp, texts, "adoc")
        for k in range(0, len(names), 100):
            subprocess.run(["asciidoctor", "-b", "docbook5", "-D", os.path.join(tmp, "out"), *names[k:k + 100]],
                           capture_output=True)
        for i in range(len(texts)):
            s = {k: [] for k in KINDS}
            try:
                # Repeated identifiers of the source are no structure: read on.
                parser = etree.XMLParser(recover=True, huge_tree=True)
                root = etree.parse(os.path.join(tmp, "out", f"f{i}.xml"), parser).getroot()
            except (OSError, etree.XMLSyntaxError):
                out.append(None)
                continue
            for e in list(root.iter("{%s}textobject" % ns["d"])):
                e.getparent().remove(e)
            # Sub- and superscripts part words, as the tree's text does.
            for e in root.iter("{%s}subscript" % ns["d"], "{%s}superscript" % ns["d"]):
                e.text = " " + (e.text or "")
                e.tail = " " + (e.tail or "")
            for e in root.iter():
                if not isinstance(e.tag, str):
                    continue
                tag = etree.QName(e).localname
                if tag == "title" and etree.QName(e.getparent()).localname == "section":
                    level = sum(1 for a in e.getparent().iterancestors()
                                if etree.QName(a).localname == "section") + 1
                    s["headings"].append((level, words("".join(e.itertext()))))
                elif tag in ("programlisting", "screen", "literallayout"):
                    s["code"].append(code_lines("".join(e.itertext())))
                elif tag == "link" and e.get("{%s}href" % ns["xl"]) is not None:
                    s["links"].append((e.get("{%s}href" % ns["xl"]), words("".join(e.itertext()))))
                elif tag == "link" and e.get("linkend") is not None:
                    s["links"].append(("#" + e.get("linkend"), words("".join(e.itertext()))))
                elif tag == "imagedata":
                    s["images"].append(e.get("fileref"))
                elif tag in ("itemizedlist", "orderedlist"):
                    items = [c for c in e if isinstance(c.tag, str) and etree.QName(c).localname == "listitem"]
                    s["lists"].append(("u", 1, len(items)) if tag == "itemizedlist"
                                      else ("o", int(e.get("startingnumber", "1")), len(items)))
                elif tag == "tgroup":
                    rows = [r for r in e.iter("{%s}row" % ns["d"])
                            if next(r.iterancestors("{%s}tgroup" % ns["d"])) is e]
                    s["tables"].append((len(rows), int(e.get("cols"))))
            out.append(s)
    return out


def mediawiki_one(text):
    import wikitextparser as wtp
    s = {k: [] for k in KINDS}
    p = wtp.parse(text)
    for sec in p.sections:
        if sec.level:
            title = re.sub(r"</?su[bp]>", " ", sec.title)
            s["headings"].append((sec.level, words(wtp.parse(title).plain_text())))
    for tag in p.get_tags():
        if tag.name in ("pre", "syntaxhighlight", "source"):
            s["code"].append(code_lines(html_unescape(tag.contents)))
    links = []
    for link in p.external_links:
        if link.text is None:
            # MediaWiki leaves closing punctuation out of a bare address.
            url = link.url.rstrip(".,;:!?")
            links.append((link.span[0], (url, words(url))))
            continue
        text = wtp.parse(link.text).plain_text().strip()
        # A picture's address as a link's text is the picture (external
        # pictures shown inline).
        if re.fullmatch(r"https?://\S+\.(png|jpe?g|gif|svg|webp)(\?\S*)?", text, re.I):
            s["images"].append(text)
            text = ""
        links.append((link.span[0], (link.url, words(text))))
    for link in p.wikilinks:
        title = link.title.strip()
        if title.lower().startswith(("file:", "image:")):
            s["images"].append(title.split(":", 1)[1])
        else:
            target = title + ("#" + link.fragment if link.fragment is not None else "")
            links.append((link.span[0], (target, words(wtp.parse(link.text).plain_text() if link.text is not None else title))))
    s["links"] = [x for _, x in sorted(links)]
    lists = []
    def wiki_list(lst):
        ordered = lst.pattern.endswith("#")
        lists.append((lst.span[0], ("o" if ordered else "u", 1, len(lst.items))))
        for i in range(len(lst.items)):
            for sub in lst.sublists(i):
                wiki_list(sub)
    for lst in p.get_lists(pattern=(r"\#", r"\*")):
        wiki_list(lst)
    # Lists may also be HTML's, which the wiki takes as they are.
    for tag in p.get_tags():
        if tag.name in ("ul", "ol"):
            items = len([t for t in wtp.parse(tag.contents).get_tags("li")
                         if not any(o.span[0] < t.span[0] < o.span[1]
                                    for o in wtp.parse(tag.contents).get_tags() if o.name in ("ul", "ol"))])
            start = int(tag.get_attr("start") or 1) if tag.name == "ol" else 1
            lists.append((tag.span[0], ("o" if tag.name == "ol" else "u", start, items)))
    s["lists"] = [x for _, x in sorted(lists)]
    for t in p.tables:
        data = t.data(span=False)
        s["tables"].append((len(data), max((len(r) for r in data), default=0)))
    return s


def html_unescape(text):
    import html
    return html.unescape(text)


PHP = r"""<?php
if (!defined('DOKU_INC')) define('DOKU_INC', '/usr/share/dokuwiki/');
define('NOSESSION', 1);
require_once(DOKU_INC . 'inc/init.php');
$sep = "\n\x01\x02PAGE\x02\x01\n";
$all = [];
foreach (explode($sep, file_get_contents('php://stdin')) as $text) {
  $out = [];
  foreach (p_get_instructions($text) as $i) { $out[] = [$i[0], $i[1]]; }
  $all[] = $out;
}
echo json_encode($all, JSON_INVALID_UTF8_SUBSTITUTE);
"""


def dokuwiki_flat(ins):
    """(name, args) of an instruction list, a footnote's own list ("nest")
    taken in its place."""
    stack = [iter(ins)]
    while stack:
        i = next(stack[-1], None)
        if i is None:
            stack.pop()
        elif i[0] == "nest":
            stack.append(iter(i[1][0]))
        else:
            yield i[0], i[1]


def dokuwiki_batch(texts):
    with tempfile.NamedTemporaryFile("w", suffix=".php", delete=False) as f:
        f.write(PHP)
        script = f.name
    sep = "\n\x01\x02PAGE\x02\x01\n"
    run = subprocess.run(["php", script], input=sep.join(texts).encode(), capture_output=True, timeout=3600)
    os.unlink(script)
    out = []
    for ins in json.loads(run.stdout):
        s = {k: [] for k in KINDS}
        lists, table, text = [], None, None
        for name, args in dokuwiki_flat(ins):
            if text is not None and name in ("cdata", "unformatted", "monospace_open", "monospace_close"):
                text.append(args[0] if name != "monospace_open" and name != "monospace_close" and args else "")
            if name == "header":
                s["headings"].append((args[1], words(args[0])))
            elif name in ("code", "file", "preformatted"):
                s["code"].append(code_lines(args[0]))
            elif name in ("internalmedia", "externalmedia") and len(args) > 6 and args[6] == "linkonly":
                # A link to the file, not the picture.
                s["links"].append((args[0], words(args[1] if args[1] else args[0].split(":")[-1])))
            elif name == "rss":
                s["links"].append((args[0], words(args[0])))
            elif name in ("externallink", "internallink", "locallink", "emaillink", "interwikilink",
                          "windowssharelink"):
                target = {"locallink": "#" + args[0], "emaillink": "mailto:" + args[0]}.get(name, args[0])
                if name == "interwikilink":
                    target = args[3] + ">" + args[2] if len(args) > 3 else args[0]
                label = args[1] if len(args) > 1 else None
                if isinstance(label, dict):
                    s["images"].append(label.get("src"))
                    label = ""
                s["links"].append((target, words(label if label is not None else args[0])))
            elif name in ("internalmedia", "externalmedia"):
                s["images"].append(args[0])
            elif name in ("listu_open", "listo_open"):
                s["lists"].append(["o" if name == "listo_open" else "u", 1, 0])
                lists.append(s["lists"][-1])
            elif name in ("listu_close", "listo_close"):
                lists.pop()
            elif name == "listitem_open":
                lists[-1][2] += 1
            elif name == "table_open":
                table = [0, args[0]]
            elif name == "tablerow_open":
                table[0] += 1
            elif name == "table_close":
                s["tables"].append(tuple(table))
        s["lists"] = [tuple(x) for x in s["lists"]]
        out.append(s)
    return out


def org_batch(texts):
    import org_real
    emacs = shutil.which("emacs")
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        names = write_files(tmp, texts, "org")
        found = {}
        for k in range(0, len(names), 40):
            done = subprocess.run([emacs, "-Q", "--batch", "--eval", org_real.ELISP, *names[k:k + 40]],
                                  capture_output=True, text=True, timeout=3600, stdin=subprocess.DEVNULL)
            for line in done.stdout.splitlines():
                if line.startswith("["):
                    path, parts = json.loads(line)
                    found[path] = parts
        kinds = {"unordered": "u", "ordered": "o", "descriptive": "d"}
        for name in names:
            parts = found.get(name)
            if parts is None:
                out.append(None)
                continue
            s = {k: [] for k in KINDS}
            for p in parts:
                if p[0] == "h":
                    s["headings"].append((p[1], words(p[2])))
                elif p[0] == "c":
                    s["code"].append(code_lines(p[1]))
                elif p[0] == "a":
                    target = p[1][5:] if p[1].startswith("file:") else p[1]
                    picture = r"(file:)?\S+\.(png|jpe?g|gif|svg|webp)"
                    if re.fullmatch(picture, target, re.I) and p[2] == p[1]:
                        s["images"].append(target)
                    else:
                        # A picture as the text is the picture, found on its own.
                        text = "" if re.fullmatch(picture, p[2], re.I) else p[2]
                        s["links"].append((target, words(text)))
                elif p[0] == "l" and p[1] != "descriptive":
                    s["lists"].append((kinds[p[1]], None, p[2]))
                elif p[0] == "t":
                    rows = p[1]
                    s["tables"].append((len(rows), max((len(r) for r in rows), default=0)))
            out.append(s)
    return out


def jira_one(text):
    return tree_structure(json.loads(_velorin.convert("jira", "json", text)), notes=False)


def opml_one(text):
    from lxml import etree
    s = {k: [] for k in KINDS}
    root = etree.fromstring(text.encode())
    for e in root.iter("outline"):
        level = sum(1 for a in e.iterancestors("outline")) + 1
        # The text may hold HTML markup.
        s["headings"].append((level, words(html_unescape(re.sub(r"<[^>]*>", " ", e.get("text") or "")))))
    return s


# ---- comparing


def agree(kind, ours, theirs, fmt):
    """Normalised sequences for one kind; formats that cannot say a thing
    (Org's list start, a wiki's own link forms) are compared on what they
    can."""
    if kind == "headings" and fmt in ("asciidoc", "opml"):
        ours = _tree.nested(ours)
    if kind == "links":
        # Addresses in text the tool links on its own are not the writer's.
        have = {t for t, _ in ours}
        # The same address escaped or decoded (%22 and &quot; for '"').
        have |= {urllib.parse.unquote(t) for t in have if isinstance(t, str)}
        theirs_plain = [(html_unescape(t) if isinstance(t, str) else t, w) for t, w in theirs]
        theirs = [x for x, y in zip(theirs, theirs_plain) if x[0] in have or y[0] in have
                  or not isinstance(x[0], str) or not re.match(r"(mailto:|https?://|ftp://)", x[0])
                  or x[1] not in (words(x[0]), words(re.sub(r"^(mailto:|[a-z]+://)", "", x[0])))]
    if kind == "code":
        # An empty code block is left out of the tree's side.
        theirs = [c for c in theirs if c]
    if kind == "links" and fmt in ("mediawiki", "dokuwiki", "jira"):
        # An address with a scheme means the same escaped or not. The page
        # and anchor targets are compared as written: DokuWiki and Jira do
        # not decode them (DokuWiki turns "%7C" into a page name of its own),
        # MediaWiki decodes percent escapes in a page name. MediaWiki also
        # decodes references in a target, which only its text can hold.
        def target(t, tool):
            if not isinstance(t, str):
                return t  # already a page by the words of its name
            if tool and fmt == "mediawiki":
                t = html_unescape(t)
            if fmt == "mediawiki" or re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", t):
                t = urllib.parse.unquote(t)
            return t
        ours = [(target(t, False), w) for t, w in ours]
        theirs = [(target(t, True), w) for t, w in theirs]
    if kind == "links" and fmt == "org":
        # A link to a target of the document names the target.
        ours = [(t[1:] if t.startswith("#") else t, w) for t, w in ours]
        theirs = [(t[1:] if t.startswith("#") else t, w) for t, w in theirs]
    if kind == "lists" and fmt == "org":
        ours = [(k, None, n) for k, _, n in ours]
    return ours, theirs


def differences(kinds, ref, got, pair, names=("tree", "tool")):
    """The kinds on which the structures `ref` and `got` (None: not read)
    agree, and a line for each kind that differs: the tool's count of the
    reference's, and the first difference. `pair(kind, a, b)` gives the two
    sequences to compare."""
    good, bad = [], []
    for kind in kinds:
        if got is None:
            bad.append(f"{kind}: not read")
            continue
        a, b = pair(kind, ref[kind], got[kind])
        if a == b:
            good.append(kind)
            continue
        j = next((j for j, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
        bad.append(f"{kind} {len(b)} of {len(a)}, at {j}: {names[0]} {str(a[j] if j < len(a) else None)[:150]}"
                   f" / {names[1]} {str(b[j] if j < len(b) else None)[:150]}")
    return good, bad


def main():
    args = sys.argv[1:]
    source = args[args.index("--source") + 1] if "--source" in args else "markdown"
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else (0 if source in ("markdown", "org") else 300)
    fmts = args[args.index("--formats") + 1].split(",") if "--formats" in args else list(FORMATS)
    show = "--list" in args
    reader, gather = SOURCES[source]
    trees = []
    for path, text in gather(limit):
        try:
            trees.append((path, _velorin.convert(reader, "json", text)))
        except Exception:  # noqa: BLE001 - a file our reader refuses is no writer's case
            continue
    print(f"{len(trees)} {source} documents")
    for fmt in fmts:
        texts, refs = [], []
        for _, tree in trees:
            try:
                texts.append(_velorin.convert("json", fmt, tree, standalone=fmt == "opml"))
            except Exception as e:  # noqa: BLE001
                texts.append(e)
            doc = json.loads(tree)
            ref = tree_structure(doc, notes=fmt not in ("jira",), deflists=fmt in ("jira", "dokuwiki"))
            if fmt == "opml":
                ref = {k: (v if k == "headings" else []) for k, v in ref.items()}
            refs.append(ref)
        good = [i for i, t in enumerate(texts) if isinstance(t, str)]
        if fmt == "asciidoc":
            got = dict(zip(good, asciidoc_batch([texts[i] for i in good])))
        elif fmt == "dokuwiki":
            got = dict(zip(good, dokuwiki_batch([texts[i] for i in good])))
        elif fmt == "org":
            got = dict(zip(good, org_batch([texts[i] for i in good])))
        else:
            one = {"mediawiki": mediawiki_one, "jira": jira_one, "opml": opml_one}[fmt]
            got = {}
            for i in good:
                try:
                    got[i] = one(texts[i])
                except Exception:  # noqa: BLE001 - the tool refusing the output is a difference
                    got[i] = None
        counts = collections.Counter()
        whole = 0
        lines = []
        for i, (path, _) in enumerate(trees):
            good, bad = differences(KINDS, refs[i], got.get(i), lambda k, a, b: agree(k, a, b, fmt))
            counts.update(good)
            whole += not bad
            if bad:
                lines.append(f"    {path}\n" + "\n".join("        " + x for x in bad))
        n = len(trees)
        print(f"{fmt:10} " + ", ".join(f"{k} {counts[k]}" for k in KINDS) + f", all {whole} of {n}", flush=True)
        if show:
            print("\n".join(lines))


if __name__ == "__main__":
    main()
