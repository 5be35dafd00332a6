"""The reStructuredText reader against docutils' doctree.

Small documents of tables, directives and block forms found failing in real
files: where docutils reads a document without problems, section titles and
levels, paragraph texts, literal blocks (Python sessions included), list
item counts, item counts of definition, field and option lists, the number
of block quotes, table shapes (columns, head rows, row and column spans) and
external links agree. The
same comparison over the reStructuredText trees installed on a machine is
the benchmark bench/rst_corpus.py, which imports the functions below.

Differences by design, left out of the comparison:
- tables of contents and section numbers are not generated: files that ask
  for them are not compared;
- a stand-alone image is a paragraph holding the image, with the alternative
  text "image" when none is given; a figure's image is not compared;
- the nine admonitions carry their title ("Note", ...) as a paragraph of
  their own, which is not compared;
- the "line-block" directive and line blocks are not compared.
For links only, further:
- links around images are not compared (an image substitution carries no
  link), and a named reference to an inline internal target has an empty
  URL (inline targets register no name): such links are not compared; an
  embedded URI keeps white space that is not at a line break (compared with
  white space removed);
- interpreted text is parsed as inline markup, so links inside it are not
  compared; "file://" alone is no standalone URI; references inside tables,
  footnotes and citations are not compared."""

import io
import json

import pytest

import _velorin
from tools import need_module

FACTS = ("titles", "paras", "literals", "lists", "tables", "links", "deflists", "quotes")


def _norm(text):
    return " ".join(text.split())


# ---- our side


def _plain(inlines):
    out = []
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Code", "Math", "RawInline"):
            out.append(c[1])
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t in ("Emph", "Strong", "Subscript", "Superscript", "Underline", "Strikeout", "SmallCaps"):
            out.append(_plain(c))
        elif t in ("Quoted", "Span", "Link", "Image", "Cite"):
            out.append(_plain(c[1]))
    return "".join(out)


def _links(inlines, acc):
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t == "Link" and c[2][0] and not c[2][0].startswith("#") and not any(x["t"] == "Image" for x in c[1]):
            acc.append((_norm(_plain(c[1])), "".join(c[2][0].split())))
        if t in ("Emph", "Strong", "Subscript", "Superscript"):
            _links(c, acc)
        elif t == "Quoted" or (t == "Span" and "title-ref" not in c[0][1]):
            _links(c[1], acc)


def ours(text):
    """The facts of our reading."""
    doc = json.loads(_velorin.convert("rst", "json", text))
    f = {k: [] for k in FACTS}
    f["quotes"] = 0

    def walk(blocks, in_table=False):
        for b in blocks:
            t, c = b["t"], b.get("c")
            if t == "Header":
                f["titles"].append((c[0], _norm(_plain(c[2]))))
            elif t in ("Para", "Plain"):
                f["paras"].append(_norm(_plain(c)))
                if not in_table:
                    _links(c, f["links"])
            elif t == "CodeBlock":
                f["literals"].append(c[1])
            elif t == "BulletList":
                f["lists"].append(("bullet", len(c)))
                for item in c:
                    walk(item, in_table)
            elif t == "OrderedList":
                f["lists"].append(("enum", len(c[1])))
                for item in c[1]:
                    walk(item, in_table)
            elif t == "BlockQuote":
                f["quotes"] += 1
                walk(c, in_table)
            elif t == "Div":
                if c[0][1][:1] != ["title"] and c[0][0] != "citations":
                    walk(c[1], in_table)
            elif t == "DefinitionList":
                f["deflists"].append(len(c))
                for term, defs in c:
                    for d in defs:
                        walk(d, in_table)
            elif t == "Figure":
                walk(c[1][1], in_table)
            elif t == "Table":
                _, caption, colspecs, head, bodies, _ = c
                rows = head[1] + [r for body in bodies for r in body[3]]
                spans = tuple(tuple((cell[2], cell[3]) for cell in r[1]) for r in rows)
                f["tables"].append((len(colspecs), len(head[1]), spans))
                walk(caption[1], True)
                for r in rows:
                    for cell in r[1]:
                        walk(cell[4], True)

    walk(doc["blocks"])
    return f


# ---- docutils' side


def doctree(text, core):
    """docutils' doctree without title or docinfo promotion, None when it
    fails."""
    settings = {"doctitle_xform": False, "docinfo_xform": False, "report_level": 2, "halt_level": 5,
                "warning_stream": io.StringIO(), "file_insertion_enabled": False, "raw_enabled": False}
    try:
        return core.publish_doctree(text, settings_overrides=settings)
    except Exception:
        return None


def theirs(text, core, nodes, level=2, tree=None):
    """The same facts of docutils' doctree, or None when docutils reports a
    problem of `level` or above or the file is outside the comparison."""
    tree = doctree(text, core) if tree is None else tree
    if tree is None:
        return None
    if any(m["level"] >= level for m in tree.findall(nodes.system_message)) or any(
            True for _ in tree.findall(nodes.problematic)):
        return None
    if any("contents" in t["classes"] for t in tree.findall(nodes.topic)) or any(
            True for _ in tree.findall(nodes.generated)):
        return None
    f = {k: [] for k in FACTS}
    f["quotes"] = 0
    skip = (nodes.substitution_definition, nodes.comment, nodes.target, nodes.line_block, nodes.footnote,
            nodes.citation, nodes.raw, nodes.system_message)

    def links(p):
        for ref in p.findall(nodes.reference):
            uri, label = ref.get("refuri"), ref.astext()
            standalone = "name" not in ref and uri in (label, "mailto:" + label)
            if not uri or any(True for _ in ref.findall(nodes.image)):
                continue
            if not (standalone and uri.endswith("//")):
                f["links"].append((_norm(label), "".join(uri.split())))

    def walk(node, level, in_table=False):
        for ch in node.children:
            if isinstance(ch, skip):
                continue
            if isinstance(ch, nodes.section):
                f["titles"].append((level + 1, _norm(ch.next_node(nodes.title).astext())))
                walk(ch, level + 1, in_table)
            elif isinstance(ch, nodes.title) and isinstance(node, nodes.section):
                continue
            elif isinstance(ch, nodes.paragraph):
                for ref in list(ch.findall(nodes.footnote_reference)):
                    ref.parent.remove(ref)
                f["paras"].append(_norm(ch.astext()))
                if not in_table:
                    links(ch)
            elif isinstance(ch, (nodes.title, nodes.caption, nodes.rubric)):
                f["paras"].append(_norm(ch.astext()))
            elif isinstance(ch, nodes.image):
                if not isinstance(node, nodes.figure):
                    f["paras"].append(_norm(ch.get("alt", "image")))
            elif isinstance(ch, (nodes.literal_block, nodes.doctest_block)):
                f["literals"].append(ch.astext())
            elif isinstance(ch, (nodes.definition_list, nodes.field_list, nodes.option_list)):
                f["deflists"].append(len(ch.children))
                walk(ch, level, in_table)
            elif isinstance(ch, nodes.block_quote):
                f["quotes"] += 1
                walk(ch, level, in_table)
            elif isinstance(ch, (nodes.bullet_list, nodes.enumerated_list)):
                kind = "bullet" if isinstance(ch, nodes.bullet_list) else "enum"
                f["lists"].append((kind, len(ch.children)))
                walk(ch, level, in_table)
            elif isinstance(ch, nodes.table):
                group = ch.next_node(nodes.tgroup)
                rows, head = [], 0
                for part in group.children:
                    if isinstance(part, (nodes.thead, nodes.tbody)):
                        for r in part.children:
                            rows.append(tuple((e.get("morerows", 0) + 1, e.get("morecols", 0) + 1) for e in r.children))
                            head += isinstance(part, nodes.thead)
                f["tables"].append((int(group["cols"]), head, tuple(rows)))
                for t in ch.children:
                    if isinstance(t, nodes.title):
                        f["paras"].append(_norm(t.astext()))
                walk(group, level, True)
            elif isinstance(ch, nodes.Element):
                walk(ch, level, in_table)

    walk(tree, 0)
    return f


def differences(text, core, nodes, level=2, tree=None):
    """The facts that differ, or None when the text is outside the
    comparison."""
    expected = theirs(text, core, nodes, level, tree)
    if expected is None:
        return None
    got = ours(text)
    return {k: (got[k], expected[k]) for k in FACTS if got[k] != expected[k]}


# Tables and directives, each a document docutils reads without problems.
DOCUMENTS = [
    # Paragraph texts and links around addresses and markup.
    "See <http://e.org>, the``Meta`` x, *AWS Guide**. y, tag:``x`` and session:abc z.\n",
    # Grid tables: head, spans over rows and columns, block content.
    "+-----+-----+\n| a   | b   |\n+=====+=====+\n| c   | d   |\n+-----+-----+\n",
    "+-----+-----+-----+\n| a         | b   |\n+-----+-----+     +\n| c   | d   |     |\n+-----+-----+-----+\n",
    "+------+------+\n| - x  | para |\n| - y  |      |\n|      | two  |\n+------+------+\n",
    "+----+----+\n| a  | b  |\n+----+----+\n| c  | d  |\n+----+----+\n| e  | f  |\n+----+----+\n\nAfter.\n",
    # Simple tables: head, spans, continuation lines.
    "=====  =====\nA      B\n=====  =====\n1      2\n3      4\n=====  =====\n",
    "=====  =====  =====\nA      B      C\n------------  -----\nx      y      z\n=====  =====  =====\n",
    "=====  =====\nA      B\n=====  =====\nx      first\n       second\ny      z\n=====  =====\n",
    "==  ==\na   b\nc   d\n==  ==\n",
    # CSV and list tables, the table directive.
    '.. csv-table:: Sizes\n   :header: "Name", "Size"\n   :widths: 3, 1\n\n   "a, b", 1\n   c, 2\n',
    ".. csv-table::\n   :header-rows: 1\n\n   h1, h2, h3\n   1, 2, 3\n   4, 5, 6\n",
    ".. list-table:: Things\n   :header-rows: 1\n\n   * - Name\n     - Value\n   * - a\n     - 1\n   * - b\n     - 2\n",
    ".. table:: Caption\n\n   =====  =====\n   A      B\n   =====  =====\n   1      2\n   =====  =====\n",
    # Directives with their own results.
    ".. note:: Take care.\n   More.\n\n.. warning::\n\n   Text.\n",
    ".. admonition:: Read this\n\n   Body.\n",
    ".. topic:: Topic title\n\n   Body.\n",
    ".. sidebar:: Side\n\n   Body.\n",
    ".. rubric:: Informal\n\nText.\n",
    ".. epigraph::\n\n   Quoted.\n\n.. highlights::\n\n   Points.\n\n.. pull-quote::\n\n   Pulled.\n",
    ".. compound::\n\n   First.\n\n   Second.\n",
    ".. container:: box\n\n   Inside.\n",
    ".. code-block:: python\n\n   x = 1\n   y = 2\n",
    ".. code::\n\n   plain code\n",
    ".. image:: pic.png\n   :alt: A picture\n   :width: 200\n\n.. image:: other.png\n",
    ".. figure:: pic.png\n\n   The caption.\n\n   The legend.\n",
    ".. |logo| image:: logo.png\n\nSee |logo| here.\n",
    ".. class:: special\n\nClassed paragraph.\n",
    "Title\n=====\n\n- one\n- two\n\n1. a\n2. b\n3. c\n",
    # Forms found failing in real files: a literal block whose later lines
    # are indented less than its first, a note after a definition list.
    "Example::\n\n      {\n        \"a\": 1\n    }\n\nAfter.\n",
    "Output::\n\n    first\n  second\n\n    third\n",
    "term\n   Definition.\n\n.. note::\n\n   Noted.\n\nText.\n",
    "term\n   Definition.\n\n- item\n",
    "Use |name| here.\n\n.. |name| replace::\n\n   the replacement\n",
    # Python sessions in docstrings: markup characters, output lines, a
    # title before, inside a list item and a definition.
    ">>> f(*args, **kw)  # a_ b_ |x|\n{'a': 1}\n    more output\n>>> g()\n\nAfter.\n",
    "Title\n=====\n\n>>>\n\n- item\n\n  >>> 1 + 1\n  2\n\nterm\n    >>> x\n    'y'\n",
    # A long option needs "=" or a space before its argument.
    "--Command::\n\n  aws emr describe-cluster --query Cluster.Tags\n",
]


@pytest.mark.parametrize("text", DOCUMENTS)
def test_tables_and_directives_agree_with_docutils(text):
    core = need_module("docutils.core")
    nodes = need_module("docutils.nodes")
    assert theirs(text, core, nodes) is not None, "docutils reads the document with problems"
    assert differences(text, core, nodes) == {}
