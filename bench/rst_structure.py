"""The reStructuredText reader by structure, kind by kind, against docutils'
doctree over the rst files of this machine and the Python docstrings corpus
of rst_corpus.py.

    PYTHONPATH=build/python .venv/bin/python bench/rst_structure.py [--docstrings] [--files] [--lenient] [--jobs N] [--list KIND] [--max N]

For each document docutils reads without an error (report level 3; with
--files level 2 as rst_corpus.py) the two readings are compared per kind:
sections (depth and title), paragraphs' text, lists (nesting depth, kind,
enumerator start, item count), definition, field and option lists (terms),
tables (rows x columns and each cell's text), literal blocks (exact text),
external references (text and refuri), images (uri), footnote and citation
references (the note's text, in the order referenced) and emphasis, strong
and literal spans (kind and text). Documents using roles or directives
docutils lacks are counted apart: roles are registered as code holding the
text as written (as rst_corpus.py does) and compared, directives leave the
document out. The figures are the documents that agree per kind and in
every kind; --list KIND prints the documents that differ in KIND with both
sides, --save DIR writes them to DIR.

Left out by design on both sides (as in tests/python/test_rst_corpus.py):
tables of contents, line blocks, admonition titles, meta directives, comments,
targets and substitution definitions (an attribution counts as the paragraph "-- ..."
our side keeps, a rubric as a paragraph in bold); with --lenient, paragraphs
are compared only where docutils keeps no double backquote or emphasis
ending in "*" (forms an earlier reading of ours took apart)."""

import hashlib
import json
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import docutils.core  # noqa: E402
import docutils.nodes as N  # noqa: E402
import docutils.parsers.rst.roles  # noqa: E402

import _velorin  # noqa: E402
from _tree import inline_text  # noqa: E402
from rst_corpus import (ROLE_NAME, ROOTS, SOURCES, UNKNOWN, as_written, corpus,  # noqa: E402
                        docstrings, doctree)

KINDS = ("sections", "paras", "lists", "deflists", "tables", "literals", "links", "images", "notes", "spans")


def norm(text):
    return " ".join(text.split())


# ---- our side


def ours(text):
    doc = json.loads(_velorin.convert("rst", "json", text))
    f = {k: [] for k in KINDS}
    citations = {}

    def plain(xs):
        # Notes and citation references leave no text, as the docutils side
        # drops their labels.
        return norm(inline_text(xs, quotes={"DoubleQuote": '""', "SingleQuote": "''"}, own={
            "Note": lambda c: "", "Image": lambda c: "", "RawInline": lambda c: c[1], "Math": lambda c: c[1],
            # A link around images shows no text, as docutils' reference
            # around an image holds none.
            "Link": lambda c: "" if "citation" in c[0][1] or all(x["t"] == "Image" for x in c[1]) else inline_text(
                c[1], quotes={"DoubleQuote": '""', "SingleQuote": "''"}, own={"Note": lambda c: ""})}))

    def blocks_text(bs):
        out = []
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                out.append(plain(c))
            elif t == "CodeBlock":
                out.append(norm(c[1]))
            elif t in ("BlockQuote",):
                out.append(blocks_text(c))
            elif t == "Div":
                out.append(blocks_text(c[1]))
            elif t in ("BulletList",):
                out.extend(blocks_text(i) for i in c)
            elif t == "OrderedList":
                out.extend(blocks_text(i) for i in c[1])
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append(plain(term))
                    out.extend(blocks_text(d) for d in defs)
        return norm(" ".join(o for o in out if o))

    def inlines(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t in ("Emph", "Strong"):
                f["spans"].append((t.lower(), plain(c)))
                inlines(c)
            elif t == "Code":
                f["spans"].append(("code", norm(c[1])))
            elif t == "Link":
                if "citation" in c[0][1]:
                    f["notes"].append(("citation", c[2][0][1:]))
                    continue
                if c[2][0] and not c[2][0].startswith("#") and not any(x["t"] == "Image" for x in c[1]):
                    f["links"].append((plain(c[1]), "".join(c[2][0].split())))
                inlines(c[1])
            elif t == "Image":
                f["images"].append(c[2][0])
            elif t == "Note":
                f["notes"].append(("footnote", blocks_text(c)))
            elif t in ("Subscript", "Superscript", "Underline", "Strikeout", "SmallCaps"):
                inlines(c)
            elif t in ("Quoted",):
                inlines(c[1])
            elif t == "Span":
                inlines(c[1])

    def walk(blocks, depth):
        for b in blocks:
            t, c = b["t"], b.get("c")
            if t == "Header":
                f["sections"].append((c[0], plain(c[2])))
                inlines(c[2])
            elif t in ("Para", "Plain"):
                # An image alone, linked or not, shows its alternative text, as
                # a standalone image does on the other side.
                only = c[0] if len(c) == 1 else None
                if only and only["t"] == "Link" and len(only["c"][1]) == 1:
                    only = only["c"][1][0]
                f["paras"].append(plain(only["c"][1]) if only and only["t"] == "Image" else plain(c))
                inlines(c)
            elif t == "CodeBlock":
                f["literals"].append(c[1])
            elif t == "BulletList":
                f["lists"].append((depth, "bullet", 1, len(c)))
                for item in c:
                    walk(item, depth + 1)
            elif t == "OrderedList":
                f["lists"].append((depth, "enum", c[0][0], len(c[1])))
                for item in c[1]:
                    walk(item, depth + 1)
            elif t == "BlockQuote":
                walk(c, depth)
            elif t == "Div":
                if c[0][0] == "citations":
                    for term, defs in c[1][0]["c"]:
                        citations[term[0]["c"][0][0]] = norm(" ".join(blocks_text(d) for d in defs))
                # A meta directive's fields go to the page's head on the
                # other side, not to its body.
                elif c[0][1][:1] not in (["title"], ["meta"]):
                    walk(c[1], depth)
            elif t == "DefinitionList":
                f["deflists"].append(tuple(plain(term) for term, _ in c))
                for term, defs in c:
                    # An option list's term is one code span; docutils' options
                    # are no literal.
                    if not (len(term) == 1 and term[0]["t"] == "Code" and term[0]["c"][0] == ["", [], []]):
                        inlines(term)
                    for d in defs:
                        walk(d, depth)
            elif t == "Figure":
                walk(c[2], depth)
                walk(c[1][1], depth)
            elif t == "Table":
                _, caption, colspecs, head, bodies, foot = c
                rows = head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]
                f["tables"].append((len(colspecs), tuple(tuple(blocks_text(cell[4]) for cell in r[1])
                                                         for r in rows)))
                walk(caption[1], depth)
                for r in rows:
                    for cell in r[1]:
                        walk(cell[4], depth)
            elif t == "LineBlock":
                for line in c:
                    inlines(line)

    walk(doc["blocks"], 0)
    f["notes"] = [("citation", citations.get(n, "?")) if k == "citation" else (k, n) for k, n in f["notes"]]
    return f


# ---- docutils' side


def theirs(tree, text):
    f = {k: [] for k in KINDS}
    skip = (N.substitution_definition, N.comment, N.target, N.footnote, N.citation, N.raw, N.system_message)
    ids = {}
    for node in tree.findall(lambda n: isinstance(n, (N.footnote, N.citation))):
        for i in node["ids"]:
            ids[i] = node

    def note_text(node):
        return norm(" ".join(ch.astext() for ch in node.children if not isinstance(ch, N.label)))

    def plain(node):
        out = []
        for t in node.findall(N.Text):
            if not any(isinstance(p, (N.footnote_reference, N.citation_reference)) for p in _parents(t, node)):
                out.append(t.astext())
        return norm("".join(out))

    def inlines(node):
        for ch in node.children:
            if isinstance(ch, (N.emphasis, N.strong)):
                f["spans"].append(("emph" if isinstance(ch, N.emphasis) else "strong", plain(ch)))
                inlines(ch)
            elif isinstance(ch, N.literal):
                f["spans"].append(("code", norm(ch.astext())))
            elif isinstance(ch, N.reference):
                uri = ch.get("refuri")
                if uri and not any(True for _ in ch.findall(N.image)) and not by_design(ch, uri):
                    f["links"].append((plain(ch), "".join(uri.split())))
                inlines(ch)
            elif isinstance(ch, N.image):
                f["images"].append(ch["uri"])
            elif isinstance(ch, N.footnote_reference):
                target = ids.get(ch.get("refid"))
                f["notes"].append(("footnote", note_text(target) if target is not None else "?"))
            elif isinstance(ch, N.citation_reference):
                target = ids.get(ch.get("refid"))
                f["notes"].append(("citation", note_text(target) if target is not None else "?"))
            elif isinstance(ch, N.Element) and not isinstance(ch, N.Text):
                inlines(ch)

    def by_design(ref, uri):
        return standalone_left_out(ref.astext(), uri, text)

    def cell_text(entry):
        out = []
        for n in entry.findall(lambda n: isinstance(n, (N.paragraph, N.literal_block, N.doctest_block, N.term,
                                                        N.field_name, N.option_group))):
            out.append(plain(n))
        return norm(" ".join(out))

    def walk(node, level, depth):
        for ch in node.children:
            if isinstance(ch, skip):
                continue
            if isinstance(ch, N.section):
                title = ch.next_node(N.title)
                f["sections"].append((level + 1, plain(title)))
                inlines(title)
                walk(ch, level + 1, depth)
            elif isinstance(ch, N.title) and isinstance(node, N.section):
                continue
            elif isinstance(ch, (N.paragraph, N.title, N.caption, N.rubric, N.attribution)):
                # An attribution is a paragraph of the quote on our side, and
                # a rubric a paragraph in bold.
                # An image alone, linked or not, shows its alternative text.
                only = ch[0] if len(ch.children) == 1 else None
                if isinstance(only, N.reference) and len(only.children) == 1:
                    only = only[0]
                alone = isinstance(only, N.image)
                f["paras"].append(norm(only.get("alt", "")) if alone
                                  else "-- " + plain(ch) if isinstance(ch, N.attribution) else plain(ch))
                if isinstance(ch, N.rubric):
                    f["spans"].append(("strong", plain(ch)))
                inlines(ch)
            elif isinstance(ch, N.image):
                f["images"].append(ch["uri"])
                if not isinstance(node, N.figure):
                    f["paras"].append(norm(ch.get("alt", "image")))
            elif isinstance(ch, (N.literal_block, N.doctest_block)):
                f["literals"].append(ch.astext())
            elif isinstance(ch, N.definition_list):
                # Our terms keep their classifiers as written.
                f["deflists"].append(tuple(" : ".join(plain(t) for t in i.children if isinstance(t, (N.term, N.classifier)))
                                           for i in ch.children))
                for item in ch.children:
                    for part in item.children:
                        if isinstance(part, (N.term, N.classifier)):
                            # A term that is one literal looks like an option
                            # list's term on our side, whose spans are skipped.
                            if not (isinstance(part, N.term) and len(part.children) == 1
                                    and isinstance(part[0], N.literal)):
                                inlines(part)
                        else:
                            walk(part, level, depth)
            elif isinstance(ch, N.field_list):
                f["deflists"].append(tuple(plain(i.next_node(N.field_name)) for i in ch.children))
                for item in ch.children:
                    inlines(item.next_node(N.field_name))
                    walk(item.next_node(N.field_body), level, depth)
            elif isinstance(ch, N.option_list):
                f["deflists"].append(tuple(norm(i.next_node(N.option_group).astext()) for i in ch.children))
                for item in ch.children:
                    walk(item.next_node(N.description), level, depth)
            elif isinstance(ch, (N.bullet_list, N.enumerated_list)):
                kind = "bullet" if isinstance(ch, N.bullet_list) else "enum"
                f["lists"].append((depth, kind, ch.get("start", 1), len(ch.children)))
                for item in ch.children:
                    walk(item, level, depth + 1)
            elif isinstance(ch, N.table):
                group = ch.next_node(N.tgroup)
                rows = [tuple(cell_text(e) for e in r.children)
                        for part in group.children if isinstance(part, (N.thead, N.tbody)) for r in part.children]
                f["tables"].append((int(group["cols"]), tuple(rows)))
                for t in ch.children:
                    if isinstance(t, N.title):
                        f["paras"].append(plain(t))
                        inlines(t)
                walk(group, level, depth)
            elif isinstance(ch, N.line_block):
                for line in ch.findall(N.line):
                    inlines(line)
            elif isinstance(ch, N.Element):
                walk(ch, level, depth)

    walk(tree, 0, 0)
    return f


def standalone_left_out(label, uri, text):
    """A standalone URI our reader leaves as text: one without "//" after its
    scheme ("mailto:x", "urn:a"). Applied to both sides, to every link whose
    text is its address; with --lenient also an address after "<" or a quote,
    and an e-mail address whose domain has no dot, as an earlier reading of
    ours left them."""
    if uri not in (label, "mailto:" + label):
        return False
    if ":" in uri and "://" not in uri and not uri.startswith("mailto:"):
        return True
    if "--lenient" not in sys.argv:
        return False
    if any(q + label in text for q in "<'\""):
        return True
    return uri.startswith("mailto:") and "." not in uri.rpartition("@")[2]


def _parents(node, top):
    p = node.parent
    while p is not None and p is not top:
        yield p
        p = p.parent


def outside(tree, level):
    """Why a doctree is left out, or None."""
    if any(m["level"] >= level for m in tree.findall(N.system_message)) or any(
            True for _ in tree.findall(N.problematic)):
        return "error"
    if any("contents" in t["classes"] for t in tree.findall(N.topic)) or any(True for _ in tree.findall(N.generated)):
        return "contents"
    return None


def compare(text, tree):
    expected, got = theirs(tree, text), ours(text)
    got["links"] = [(label, uri) for label, uri in got["links"] if not standalone_left_out(label, uri, text)]
    plain_paras = "--lenient" not in sys.argv or not (
        any("``" in p for p in expected["paras"]) or any(e.astext().endswith("*") for e in tree.findall(N.emphasis)))
    # Admonition titles and line blocks are paragraphs on our side only.
    got["paras"] = [p for p in got["paras"] if p]
    expected["paras"] = [p for p in expected["paras"] if p]
    return {k: (got[k], expected[k]) for k in KINDS
            if got[k] != expected[k] and (k != "paras" or plain_paras)}


def judge(item):
    """(where, verdict, differing kinds with both sides)."""
    where, text, level = item
    tree = doctree(text, docutils.core)
    if tree is None:
        return where, "error", None
    if any(m["level"] >= 3 for m in tree.findall(N.system_message)):
        errors = [m.astext() for m in tree.findall(N.system_message) if m["level"] >= 3]
        if not all(any(u in e for u in UNKNOWN) for e in errors):
            return where, "error", None
        for e in errors:
            for name in ROLE_NAME.findall(e):
                docutils.parsers.rst.roles.register_local_role(name.lower(), as_written)
        tree = doctree(text, docutils.core)
        if tree is None or any(m["level"] >= 3 for m in tree.findall(N.system_message)):
            return where, "unknown", None
        why = outside(tree, level)
        return where, why or "roles", None if why else compare(text, tree)
    why = outside(tree, level)
    return where, why or "compared", None if why else compare(text, tree)


def option(flag, default):
    return sys.argv[sys.argv.index(flag) + 1] if flag in sys.argv else default


def main():
    show = option("--list", None)
    save = option("--save", None)
    limit = int(option("--max", "0")) or None
    groups = []
    if "--docstrings" in sys.argv:
        seen = set()
        for name in SOURCES:
            groups.append((name, [(w, t, 3) for w, t in docstrings(SOURCES[name], seen)][:limit]))
    if "--files" in sys.argv or "--docstrings" not in sys.argv:
        items = []
        for name in sorted(ROOTS):
            for path in corpus(name)[:limit]:
                with open(path, encoding="utf-8", errors="replace") as fh:
                    items.append((path, fh.read(), 2))
        groups.append(("files", items))
    texts = {}
    grand = {k: 0 for k in KINDS + ("all", "compared")}
    for name, items in groups:
        texts.update((w, t) for w, t, _ in items)
        counts, agree, listed = {}, {k: 0 for k in KINDS + ("all",)}, []
        with multiprocessing.Pool(int(option("--jobs", "2"))) as pool:
            for where, verdict, diff in pool.imap(judge, items, chunksize=32):
                counts[verdict] = counts.get(verdict, 0) + 1
                if diff is None:
                    continue
                for k in KINDS:
                    agree[k] += k not in diff
                agree["all"] += not diff
                if show and (show in diff or (show == "all" and diff)):
                    listed.append((where, diff))
        compared = counts.get("compared", 0) + counts.get("roles", 0)
        print(f"{name}: {len(items)} documents, " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items()))
              + f"; {compared} compared")
        print("  " + ", ".join(f"{k} {agree[k]}" for k in KINDS + ("all",)))
        grand["compared"] += compared
        for k in KINDS + ("all",):
            grand[k] += agree[k]
        for where, diff in listed:
            print(f"  differs: {where}")
            for k in diff if show == "all" else [show]:
                got, expected = diff[k]
                print(f"    {k} ours:   {got}\n    {k} theirs: {expected}")
            if save:
                os.makedirs(save, exist_ok=True)
                with open(os.path.join(save, hashlib.sha1(where.encode()).hexdigest()[:10] + ".rst"), "w",
                          encoding="utf-8") as fh:
                    fh.write(texts[where])
    if len(groups) > 1:
        print(f"all: {grand['compared']} compared; " + ", ".join(f"{k} {grand[k]}" for k in KINDS + ("all",)))


if __name__ == "__main__":
    main()
