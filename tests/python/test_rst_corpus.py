"""The reStructuredText files that come with the machine's packages (AWS CLI
examples, CMake help pages) read without error and deterministically; where
docutils reads a file cleanly, section levels and literal block texts agree
with its doctree.

Two differences are by design and left out of the comparison:
- an indented literal block ends before the first line indented less than
  its first line (docutils dedents the whole indented region by its least
  indentation), so files where docutils keeps leading spaces on the first
  line of a literal block are not compared;
- a long option followed directly by other characters ("--Command::") is
  an option list item (KNOWN).
For paragraph texts and links, further:
- an inline literal needs no start or end rule ("tag``x``" is code), so
  files where docutils leaves a double backquote in a paragraph are left
  out;
- an embedded URI keeps the white space of its line breaks (compared with
  white space removed);
- an emphasis is not closed by a run of asterisks followed by a
  non-space ("*Guide**."): files where docutils ends an emphasis with an
  asterisk are left out;
- a URI right after "<" is not a standalone URI, and a named reference to an
  inline internal target has an empty URL (inline targets register no
  name): such links are not compared;
- an option with an argument but no description is an option list item:
  files that have one are left out;
- interpreted text is parsed as inline markup, so links inside it are
  not compared; "file://" alone is no standalone URI;
- the content of directives still read as plain blocks (code, math, raw,
  tables) is not compared;
- footnote references carry no labels, and references inside tables,
  footnotes and citations are not compared."""

import glob
import io
import json

import pytest

import _velorin
from tools import need_module

ROOTS = {
    "awscli": [
        "/usr/lib/python3/dist-packages/awscli/examples",
        "/usr/local/lib/python3*/*-packages/awscli/examples",
        "/root/.pyenv/versions/*/lib/python3*/site-packages/awscli/examples",
    ],
    "cmake": ["/usr/share/cmake*/Help"],
}

KNOWN = {
    "emr/add-tags.rst",  # "--Command::" is an option list item
    "elasticache/increase-replica-count.rst",  # a backquote inside an embedded URI ends the phrase
    "s3/mv/_description.rst",  # the line right below ".. WARNING::" is the directive's argument
    "iot/create-job.rst",  # docutils leaves the second "file://example-job.json" as text
}


def corpus(name):
    for pattern in ROOTS[name]:
        for root in sorted(glob.glob(pattern)):
            files = sorted(glob.glob(root + "/**/*.rst", recursive=True))
            if files:
                return files
    return []


def walk_blocks(blocks):
    for b in blocks:
        yield b
        t, c = b["t"], b.get("c")
        if t in ("BlockQuote",):
            yield from walk_blocks(c)
        elif t == "Div":
            yield from walk_blocks(c[1])
        elif t in ("BulletList",):
            for item in c:
                yield from walk_blocks(item)
        elif t == "OrderedList":
            for item in c[1]:
                yield from walk_blocks(item)
        elif t == "DefinitionList":
            for _, defs in c:
                for d in defs:
                    yield from walk_blocks(d)


def ours(text):
    doc = json.loads(_velorin.convert("rst", "json", text))
    levels, literals = [], []
    for b in walk_blocks(doc["blocks"]):
        if b["t"] == "Header":
            levels.append(b["c"][0])
        elif b["t"] == "CodeBlock" and b["c"][0] == ["", [], []]:
            literals.append(b["c"][1])
    return levels, literals


def theirs(text, core, nodes):
    """Section levels and `::` literal texts of docutils' doctree, or None
    when docutils reports a problem."""
    tree = _doctree(text, core)
    if tree is None or _troubled(tree, nodes):
        return None
    levels = []
    for s in tree.findall(nodes.section):
        depth, p = 0, s
        while p is not None:
            depth += isinstance(p, nodes.section)
            p = p.parent
        levels.append(depth)
    skip = (nodes.table, nodes.footnote, nodes.citation, nodes.substitution_definition)
    literals = []
    for lit in tree.findall(nodes.literal_block):
        if lit["classes"] or any(isinstance(p, skip) for p in _ancestors(lit)):
            continue
        literals.append(lit.astext())
    return levels, literals


def _doctree(text, core):
    """docutils' doctree without title or docinfo promotion, None when it
    fails."""
    settings = {"doctitle_xform": False, "docinfo_xform": False, "report_level": 2, "halt_level": 5,
                "warning_stream": io.StringIO(), "file_insertion_enabled": False, "raw_enabled": False}
    try:
        return core.publish_doctree(text, settings_overrides=settings)
    except Exception:
        return None


def _troubled(tree, nodes):
    """Whether docutils reported a problem with the file."""
    return any(m["level"] >= 2 for m in tree.findall(nodes.system_message)) or any(
        True for _ in tree.findall(nodes.problematic))


def _indented_literal(tree, nodes):
    return any(lit.astext()[:1].isspace() for lit in tree.findall(nodes.literal_block))


def _ancestors(node):
    p = node.parent
    while p is not None:
        yield p
        p = p.parent


def corpus_texts(name):
    """(path, text) of the package's files, docutils' modules; skips when the
    files are absent."""
    files = corpus(name)
    if not files:
        pytest.skip(f"no {name} reStructuredText files on this machine")
    core = need_module("docutils.core")
    nodes = need_module("docutils.nodes")

    def texts():
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                yield path, f.read()

    return texts(), core, nodes


@pytest.mark.parametrize("name", sorted(ROOTS))
def test_package_files(name):
    texts, core, nodes = corpus_texts(name)
    compared, mismatches = 0, []
    for path, text in texts:
        first = _velorin.convert("rst", "json", text)
        assert _velorin.convert("rst", "json", text) == first, path
        expected = theirs(text, core, nodes)
        if expected is None or any(lit[:1].isspace() for lit in expected[1]):
            continue
        if any(path.endswith("/" + k) for k in KNOWN):
            continue
        compared += 1
        got = ours(text)
        if got != expected:
            mismatches.append((path, got, expected))
    assert compared > 0
    assert not mismatches, f"{len(mismatches)} of {compared}: {mismatches[:3]}"


def _plain(inlines):
    out = []
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t in ("Str", "Code", "Math"):
            out.append(c if t == "Str" else c[1])
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t in ("Emph", "Strong", "Subscript", "Superscript", "Underline", "Strikeout", "SmallCaps"):
            out.append(_plain(c))
        elif t in ("Quoted", "Span", "Link", "Image"):
            out.append(_plain(c[1]))
    return "".join(out)


def _norm(text):
    return " ".join(text.split())


def _links(inlines, acc):
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t == "Link":
            if not c[2][0].startswith("#"):
                acc.append((_norm(_plain(c[1])), "".join(c[2][0].split())))
        if t in ("Emph", "Strong", "Subscript", "Superscript"):
            _links(c, acc)
        elif t == "Quoted" or (t == "Span" and "title-ref" not in c[0][1]):
            _links(c[1], acc)


LITERAL_DIRECTIVES = {"code", "code-block", "sourcecode", "math", "raw", "csv-table", "list-table", "table",
                      "parsed-literal"}


def ours_text(text):
    """Paragraph texts and external links, or None when the file has an
    option without a description."""
    doc = json.loads(_velorin.convert("rst", "json", text))
    paras, links = [], []

    def walk(blocks):
        for b in blocks:
            t, c = b["t"], b.get("c")
            if t == "Div" and c[0][1][:1] and c[0][1][0] in LITERAL_DIRECTIVES:
                continue
            if t == "DefinitionList" and any(len(term) == 1 and term[0]["t"] == "Code" and defs == [[]]
                                             for term, defs in c):
                raise LookupError
            if t in ("Para", "Plain"):
                paras.append(_norm(_plain(c)))
                _links(c, links)
            walk(b_children(b))

    try:
        walk(doc["blocks"])
    except LookupError:
        return None
    return paras, [link for link in links if link[1]]


def b_children(b):
    t, c = b["t"], b.get("c")
    if t == "BlockQuote":
        return c
    if t == "Div":
        return c[1]
    if t == "BulletList":
        return [x for item in c for x in item]
    if t == "OrderedList":
        return [x for item in c[1] for x in item]
    if t == "DefinitionList":
        return [x for _, defs in c for d in defs for x in d]
    return []


def theirs_text(text, core, nodes):
    tree = _doctree(text, core)
    if tree is None or _troubled(tree, nodes) or _indented_literal(tree, nodes):
        return None
    skip = (nodes.table, nodes.footnote, nodes.citation, nodes.substitution_definition)
    paras, links = [], []
    for p in tree.findall(nodes.paragraph):
        if any(isinstance(a, skip) for a in _ancestors(p)):
            continue
        for ref in list(p.findall(nodes.footnote_reference)):
            ref.parent.remove(ref)
        paras.append(_norm(p.astext()))
        for ref in p.findall(nodes.reference):
            uri = ref.get("refuri")
            standalone = "name" not in ref and ref.astext() == uri
            if uri and not (standalone and ("<" + uri in text or uri.endswith("//"))):
                links.append((_norm(ref.astext()), "".join(uri.split())))
    if any("``" in p for p in paras) or any(e.astext().endswith("*") for e in tree.findall(nodes.emphasis)):
        return None
    return paras, links


def test_aws_paragraphs_and_links():
    texts, core, nodes = corpus_texts("awscli")
    compared, mismatches = 0, []
    for path, text in texts:
        if any(path.endswith("/" + k) for k in KNOWN):
            continue
        expected = theirs_text(text, core, nodes)
        if expected is None:
            continue
        got = ours_text(text)
        if got is None:
            continue
        compared += 1
        if got != expected:
            mismatches.append((path, got, expected))
    assert compared > 0
    assert not mismatches, f"{len(mismatches)} of {compared}: {mismatches[:3]}"
