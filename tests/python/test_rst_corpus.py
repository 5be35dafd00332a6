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
  an option list item (KNOWN)."""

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

KNOWN = {"emr/add-tags.rst"}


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
    settings = {
        "doctitle_xform": False,
        "report_level": 5,
        "halt_level": 5,
        "warning_stream": io.StringIO(),
        "file_insertion_enabled": False,
        "raw_enabled": False,
    }
    try:
        tree = core.publish_doctree(text, settings_overrides=settings)
    except Exception:
        return None
    if any(m["level"] >= 2 for m in tree.findall(nodes.system_message)):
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


def _ancestors(node):
    p = node.parent
    while p is not None:
        yield p
        p = p.parent


@pytest.mark.parametrize("name", sorted(ROOTS))
def test_package_files(name):
    files = corpus(name)
    if not files:
        pytest.skip(f"no {name} reStructuredText files on this machine")
    core = need_module("docutils.core")
    nodes = need_module("docutils.nodes")
    compared, mismatches = 0, []
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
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
