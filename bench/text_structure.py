"""Structure of our man and reStructuredText output as groff and docutils
read it, against our tree, kind by kind.

    PYTHONPATH=build/python .venv/bin/python bench/text_structure.py \
        [--source html,latex,markdown,rst,man,org,docx,odt] [--limit N] [--formats rst,man] [--list]

Documents of this machine (the sources of `text_writers_consumers.py`, a
deterministic sample of --limit per source, 100 by default) are read by our
reader; the tree is the reference. Each is written with our writer and read
by the format's own tool:

- rst: docutils' doctree (`publish_doctree`): section titles and depth
  (rubrics stand for headings that cannot be sections), bullet and
  enumerated lists (items, nesting, enumeration start), tables' shape
  (rows and columns with spans), literal blocks' exact text, references'
  refuri, footnotes' text, images' uri, emphasis and strong text.
- man: groff's terminal text (`-man -t -Tutf8`, overstrike kept): section
  titles (bold at the margin, subsections bold at three columns), code
  blocks' lines with their relative indentation, each link target after
  its text, list item marks (bullets, numbers with their start), and the
  words set bold and italic.

A document agrees on a kind when both sides hold the same sequence; the
figures count, per kind, the documents holding that kind on either side.
"""

import collections
import difflib
import json
import os
import re
import subprocess
import sys
import textwrap
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import text_writers_consumers as twc  # noqa: E402

import _velorin  # noqa: E402

SPACE = re.compile(r"\s+")


def norm(s):
    return SPACE.sub(" ", unicodedata.normalize("NFC", s)).strip()


# ---- the tree


# Inside emphasis a quote's marks only part words.
SPACED = {"DoubleQuote": "  ", "SingleQuote": "  "}


def inline_text(xs, own=False):
    """The text of inlines. With `own`, only what stays inside emphasis
    where markup does not nest: links, images, notes and formulas are
    breaks between words."""
    if own:
        return _tree.inline_text(xs, quotes=SPACED, wrappers=("Span",), other=" ")
    return _tree.inline_text(xs, math=True, other=" ")


WORD = re.compile(r"\w+")


def tree_facts(doc):
    f = collections.defaultdict(list)

    def inl(xs, in_link=False):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t in ("Emph", "Strong"):
                # A reference's text holds no markup in rst, and emphasis no
                # code, link or note: only its own words count.
                if not in_link:
                    f["emph" if t == "Emph" else "strong"].extend(WORD.findall(inline_text(c, own=True)))
                # Nor does emphasis nest: the inner one counts as the outer.
                inl(c, True)
            elif t in ("Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline", "Span"):
                inl(c if t != "Span" else c[1], in_link)
            elif t in ("Quoted", "Cite"):
                inl(c[1], in_link)
            elif t == "Link":
                url = c[2][0]
                if url and not url.startswith("#"):
                    f["links"].append(url)
                inl(c[1], True)
            elif t == "Image":
                if c[2][0]:
                    f["images"].append(c[2][0])
            elif t == "Note":
                f["notes"].append(norm(blocks_text(c)))
                blk(c, 0)

    def blocks_text(bs):
        out = []
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                out.append(inline_text(c))
            elif t == "CodeBlock":
                out.append(c[1])
            elif t in ("BlockQuote", "Div"):
                out.append(blocks_text(c if t == "BlockQuote" else c[1]))
            elif t in ("BulletList", "OrderedList"):
                for it in (c if t == "BulletList" else c[1]):
                    out.append(blocks_text(it))
            elif t == "LineBlock":
                out.extend(inline_text(line) for line in c)
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append(inline_text(term))
                    out.extend(blocks_text(d) for d in defs)
        return " ".join(out)

    def blk(bs, depth):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "Header":
                f["headings"].append((c[0], norm(inline_text(c[2]))))
                inl(c[2])
            elif t == "CodeBlock":
                if c[1].strip():
                    f["code"].append(c[1])
            elif t == "LineBlock":
                for line in c:
                    inl(line)
            elif t == "BlockQuote":
                blk(c, depth)
            elif t in ("BulletList", "OrderedList"):
                items = c if t == "BulletList" else c[1]
                start = None if t == "BulletList" else c[0][0]
                f["lists"].append((depth, start, len(items)))
                for it in items:
                    blk(it, depth + 1)
            elif t == "DefinitionList":
                for term, defs in c:
                    inl(term)
                    for d in defs:
                        blk(d, depth)
            elif t == "Table":
                blk(c[1][1], depth)
                rows = _tree.table_rows(c)
                f["tables"].append(table_shape([[(cell[2], cell[3]) for cell in r[1]] for r in rows]))
                for r in rows:
                    for cell in r[1]:
                        blk(cell[4], depth)
            elif t == "Figure":
                blk(c[1][1], depth)
                blk(c[-1], depth)
            elif t == "Div":
                blk(c[-1], depth)

    blk(doc["blocks"], 0)
    return f


def table_shape(rows):
    """(rows, columns) of a grid whose cells are (rowspan, colspan)."""
    taken = collections.defaultdict(set)
    width = 0
    for r, row in enumerate(rows):
        col = 0
        for rs, cs in row:
            while col in taken[r]:
                col += 1
            for dr in range(max(1, rs)):
                for dc in range(max(1, cs)):
                    taken[r + dr].add(col + dc)
            col += max(1, cs)
        width = max(width, max(taken[r]) + 1 if taken[r] else 0)
    return (len(rows), width)


# ---- docutils


def rst_facts(text):
    import docutils.core
    import docutils.nodes as nodes
    import io
    tree = docutils.core.publish_doctree(text, settings_overrides={
        "report_level": 5, "halt_level": 5, "warning_stream": io.StringIO(), "file_insertion_enabled": False,
        "raw_enabled": True, "syntax_highlight": "none", "doctitle_xform": False})
    f = collections.defaultdict(list)

    def depth_of(node, kinds):
        d, p = 0, node.parent
        while p is not None:
            if isinstance(p, kinds):
                d += 1
            p = p.parent
        return d

    for node in tree.findall(lambda n: isinstance(n, (nodes.title, nodes.rubric))):
        if isinstance(node, nodes.rubric):
            f["headings"].append((None, norm(node.astext())))
        elif isinstance(node.parent, nodes.section):
            f["headings"].append((depth_of(node, nodes.section), norm(node.astext())))
    lists = (nodes.bullet_list, nodes.enumerated_list)
    for node in tree.findall(lambda n: isinstance(n, lists)):
        start = None if isinstance(node, nodes.bullet_list) else node.get("start", 1)
        f["lists"].append((depth_of(node, lists), start, len(node.children)))
    for node in tree.findall(nodes.literal_block):
        if node.astext().strip():
            f["code"].append(node.astext())
    for node in tree.findall(nodes.table):
        rows = [[(1 + e.get("morerows", 0), 1 + e.get("morecols", 0)) for e in row.children]
                for group in node.children if isinstance(group, nodes.tgroup)
                for part in group.children if isinstance(part, (nodes.thead, nodes.tbody))
                for row in part.children]
        f["tables"].append(table_shape(rows))
    def live(node):
        # A substitution's definition is a copy of what its references show.
        p = node.parent
        while p is not None:
            if isinstance(p, nodes.substitution_definition):
                return False
            p = p.parent
        return True

    for node in tree.findall(nodes.reference):
        uri = node.get("refuri", "")
        if uri and not uri.startswith("#") and live(node):
            # A URI or address standing in the text is a link to docutils.
            bare = node.astext() in (uri, uri.removeprefix("mailto:"))
            f["links"].append((uri, bare))
    for node in tree.findall(nodes.image):
        if live(node):
            f["images"].append(node["uri"])
    for node in tree.findall(nodes.footnote):
        f["notes"].append(norm(" ".join(c.astext() for c in node.children if not isinstance(c, nodes.label))))
    for kind, cls in (("emph", nodes.emphasis), ("strong", nodes.strong)):
        for node in tree.findall(cls):
            f[kind].extend(WORD.findall(node.astext()))
    return f


def literal_form(code):
    """A literal block as docutils can hold it: tabs at eight columns, no
    white space at line ends, no blank lines around it, no indentation
    common to every line."""
    lines = [x.expandtabs(8).rstrip() for x in code.split("\n")]
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    return textwrap.dedent("\n".join(lines))


def rst_compare(tree, ours):
    """Per kind: True (agree), False (differ) or None (neither side holds it)."""
    out = {}
    tree = collections.defaultdict(list, tree, code=[literal_form(c) for c in tree["code"]])
    th, oh = tree["headings"], ours["headings"]
    nested = _tree.nested(th)
    out["headings"] = None if not (th or oh) else (
        len(nested) == len(oh) and all(t == u and (d is None or d == lv) for (lv, t), (d, u) in zip(nested, oh)))
    for kind in ("lists", "code", "tables", "links", "images", "notes", "emph", "strong"):
        a, b = tree[kind], ours[kind]
        if kind == "links":
            want = collections.Counter(a)
            kept = []
            for uri, bare in b:
                if bare and want[uri] <= 0:
                    continue
                want[uri] -= 1
                kept.append(uri)
            b = kept
        if kind in ("links", "images"):
            # Substitutions and named targets stand apart from the text.
            a, b = sorted(a), sorted(b)
        out[kind] = None if not (a or b) else a == b
    return out


# ---- groff


# One character as grotty overstrikes it: "_\bx" italic, "x\bx" bold,
# "_\bx\bx" both.
CELL = re.compile(r"_\x08(?P<bi>[^\x08])\x08(?P=bi)|(?P<b>[^\x08])\x08(?P=b)|_\x08(?P<i>[^\x08])|(?P<c>[^\x08])")


def cell(m):
    """(character, bold, italic) of a CELL match."""
    if m.group("bi") is not None:
        return m.group("bi"), True, True
    if m.group("b") is not None:
        return m.group("b"), True, False
    if m.group("i") is not None:
        return m.group("i"), False, True
    return m.group("c"), False, False


def groff_lines(page):
    run = subprocess.run(["groff", "-man", "-t", "-Kutf8", "-rHY=0", "-rLL=300n", "-Tutf8", "-P", "-c"],
                         input=('.TH "T" "1"\n' + page).encode(), capture_output=True, timeout=120)
    return run.stdout.decode(errors="replace").split("\n")


def styled_words(lines, which):
    """The words of `lines` set bold (which=0) or italic (which=1)."""
    out = []
    for line in lines:
        chars = [cell(m) for m in CELL.finditer(line)]
        out.append(" ".join("".join(c if styled[which] else " " for c, *styled in chars).split()))
    return WORD.findall(" ".join(out))


def plain(line):
    return CELL.sub(lambda m: cell(m)[0], line)


def man_facts(page):
    raw = groff_lines(page)
    lines = [plain(x) for x in raw]
    f = collections.defaultdict(list)
    # Header and footer lines.
    body = list(range(1, len(lines) - 1))
    for i in body:
        r, p = raw[i], lines[i]
        stripped = p.strip()
        if not stripped:
            continue
        indent = len(p) - len(p.lstrip(" "))
        # Titles stand at the margin or three columns in, in bold; body text
        # at seven.
        first = CELL.match(r.lstrip(" "))
        if indent in (0, 3) and first and cell(first)[1]:
            # A link in a title is written as its text and address.
            f["headings"].append((1 if indent == 0 else 2, norm(re.sub(r"\s*\u27e8[^\u27e9]*\u27e9", "", stripped))))
    text = "\n".join(lines)
    f["_text"] = text
    f["_flat"] = norm(text)
    f["_bold"] = styled_words(raw, 0)
    f["_italic"] = styled_words(raw, 1)
    f["_lines"] = lines
    return f


def code_in(lines, code):
    """Whether the code block's lines stand as consecutive lines of groff's
    text with their relative indentation."""
    want = [w.expandtabs(8).rstrip() for w in code.split("\n")]
    while len(want) > 1 and not want[0]:
        want.pop(0)
    while len(want) > 1 and not want[-1]:
        want.pop()
    first = want[0]
    n = len(want)
    for i in range(len(lines) - n + 1):
        if lines[i].rstrip().endswith(first) and (first or not lines[i].strip()):
            base = len(lines[i].rstrip()) - len(first)
            if lines[i][:base].strip():
                continue
            if all(lines[i + k][:base].strip() == "" and lines[i + k][base:].rstrip() == want[k]
                   for k in range(n)):
                return True
    return False


def man_compare(tree, ours):
    out = {}
    # Levels: 1 is a section, deeper a subsection.
    th = tree["headings"] = [(1 if lv == 1 else 2, t) for lv, t in tree["headings"]]
    # The writer's own NOTES section, and the ellipsis as groff prints it.
    oh = ours["headings"] = [(lv, t.replace("...", "\u2026")) for lv, t in ours["headings"]
                             if t != "NOTES" and not re.fullmatch(r"\[\d+\]", t)]
    th = tree["headings"] = [(lv, t.replace("...", "\u2026")) for lv, t in th]
    out["headings"] = None if not th and not oh else th == oh
    lines = ours["_lines"]
    # For the listing: the blocks groff shows, a lost one as None.
    ours["code"] = [c if code_in(lines, c) else None for c in tree["code"]]
    out["code"] = None if not tree["code"] else None not in ours["code"]
    flat = ours["_flat"]
    out["links"] = None if not any(re.match(r"(?i)(https?|ftp|file|news):", u) for u in tree["links"]) else all(
        "\u27e8" + u + "\u27e9" in flat.replace(" ", "") or u in flat.replace(" ", "") for u in
        [u.replace(" ", "") for u in tree["links"] if re.match(r"(?i)(https?|ftp|file|news):", u)])
    marks = []
    for depth, start, n in tree["lists"]:
        if start is not None:
            marks.append((start, n))
    numbers = [int(m.group(1)) for m in re.finditer(r"(?m)^\s*(\d+)[.)]\s", ours["_text"])]
    out["lists"] = None if not marks else all(
        any(numbers[k:k + n] == list(range(s, s + n)) for k in range(len(numbers))) for s, n in marks)
    # groff sets headings and more in bold: the tree's words need only come
    # in order among the styled ones.
    for kind, key in (("strong", "_bold"), ("emph", "_italic")):
        it = iter(ours[key])
        out[kind] = None if not tree[kind] else all(w in it for w in tree[kind])
    return out


# ---- driver


def main():
    args = sys.argv[1:]
    sources = (args[args.index("--source") + 1] if "--source" in args else "html,latex,markdown,rst,man").split(",")
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 100
    formats = (args[args.index("--formats") + 1] if "--formats" in args else "rst,man").split(",")
    show = "--list" in args
    judges = {"rst": (rst_facts, rst_compare), "man": (man_facts, man_compare)}
    for source in sources:
        reader, gather = twc.SOURCES[source]
        files = gather(limit)
        for fmt in formats:
            facts_of, compare = judges[fmt]
            held, agree, failures = collections.Counter(), collections.Counter(), []
            n = 0
            for path, text in files:
                try:
                    tree_json = _velorin.convert(reader, "json", text)
                    out = _velorin.convert("json", fmt, tree_json)
                except Exception:  # noqa: BLE001 - a file our reader refuses is not a writer's case
                    continue
                n += 1
                tree = tree_facts(json.loads(tree_json))
                try:
                    ours = facts_of(out)
                except Exception as e:  # noqa: BLE001 - the consumer's failure is the file's
                    failures.append((path, f"consumer failed: {e}"))
                    continue
                res = compare(tree, ours)
                bad = _tree.tally(res, held, agree)
                if bad:
                    failures.append((path, ", ".join(bad)))
                    if show:
                        for kind in bad:
                            a = tree[kind] if kind in tree else None
                            b = ours[kind] if kind in ours else None
                            if isinstance(a, list) and isinstance(b, list):
                                if kind == "links" and b and isinstance(b[0], tuple):
                                    b = [u for u, _ in b]
                                if kind == "code":
                                    a = [literal_form(c) for c in a] if fmt == "rst" else a
                                sm = difflib.SequenceMatcher(None, a, b, autojunk=False)
                                op = next((o for o in sm.get_opcodes() if o[0] != "equal"), None)
                                if op:
                                    a, b = a[op[1]:op[2]][:3], b[op[3]:op[4]][:3]
                            print(f"    {path} {kind}:\n      tree {str(a)[:300]}\n      tool {str(b)[:300]}")
            whole = n - len(failures)
            print(f"{source} -> {fmt}: {n} documents, {whole} agree on every kind")
            for kind in held:
                print(f"    {kind:9} {agree[kind]}/{held[kind]}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
