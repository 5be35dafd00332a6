"""Front matter of markdown input: YAML metadata blocks, title blocks and
key-value blocks, the typing of YAML scalars, and the metadata error."""
import json
import math

import pytest

from _velorin import convert
from mdjson import inline_text

ERROR = "invalid document metadata: could not parse YAML metadata block"


def read(fmt, text):
    d = json.loads(convert(fmt, "json", text))
    return d["meta"], d["blocks"]


def plain(v):
    """A metadata value as plain Python data: inlines become text, blocks a
    list of ("Para", text) pairs, strings ("S", text)."""
    t, c = v["t"], v.get("c")
    if t == "MetaMap":
        return {k: plain(x) for k, x in c.items()}
    if t == "MetaList":
        return [plain(x) for x in c]
    if t == "MetaBool":
        return c
    if t == "MetaString":
        return ("S", c)
    if t == "MetaInlines":
        return inline_text(c)
    if t == "MetaBlocks":
        return [(b["t"], inline_text(b["c"]) if b["t"] in ("Para", "Plain") else None) for b in c]
    raise AssertionError(t)


def meta_of(fmt, text):
    meta, _ = read(fmt, text)
    return {k: plain(v) for k, v in meta.items()}


# ------------------------------------------------------------------- YAML blocks

def test_scalar_typing():
    meta, _ = read("markdown", "---\ncount: 007\nflag: yes\nq: \"yes\"\nempty:\n---\n")
    assert meta == {
        "count": {"t": "MetaInlines", "c": [{"t": "Str", "c": "7"}]},
        "empty": {"t": "MetaString", "c": ""},
        "flag": {"t": "MetaBool", "c": True},
        "q": {"t": "MetaInlines", "c": [{"t": "Str", "c": "yes"}]},
    }


@pytest.mark.parametrize("value,want", [
    ("0x1F", "31"), ("2.50", "2.5"), ("1e3", "1000"), ("0.05", "5.0e-2"), ("-0", "0"),
    ("9223372036854775808", "9.223372036854775808e18"), ("1_000", "1_000"), (".5", ".5"),
    ("'12'", "12"), ("~", ("S", "")), ("null", ("S", "")), ("Off", False), ("y", True),
    ("nah", "nah"), ("*em* text", "em text"),
])
def test_plain_and_quoted_values(value, want):
    assert meta_of("markdown", "---\nv: %s\n---\n" % value)["v"] == want


def test_structure_and_body():
    text = ("---\n"
            "title: The *Title*   # comment\n"
            "authors:\n"
            "- name: A\n"
            "  size: 2\n"
            "- B\n"
            "tags: [x, 'y z', {k: v}]\n"
            "b: second\n"
            "b: first\n"
            "...\n"
            "Body text\n")
    meta, blocks = read("markdown", text)
    assert list(meta) == ["authors", "b", "tags", "title"]
    assert {k: plain(v) for k, v in meta.items()} == {
        "title": "The Title",
        "authors": [{"name": "A", "size": "2"}, "B"],
        "tags": ["x", "y z", {"k": "v"}],
        "b": "first",
    }
    assert meta["title"]["c"][2]["t"] == "Emph"
    assert [b["t"] for b in blocks] == ["Para"] and inline_text(blocks[0]["c"]) == "Body text"


@pytest.mark.parametrize("chomp,body,want", [
    ("|", "  x\n\n  y\n", [("Para", "x"), ("Para", "y")]),
    ("|+", "  x\n\n  y\n\n", [("Para", "x"), ("Para", "y")]),
    ("|-", "  x\n  y\n", "x\ny"),
    (">", "  x\n  y\n", [("Para", "x y")]),
    (">-", "  x\n  y\n", "x y"),
])
def test_block_scalars(chomp, body, want):
    assert meta_of("markdown", "---\nv: " + chomp + "\n" + body + "---\n")["v"] == want


def test_block_scalar_value_is_a_document_of_its_own():
    text = "---\nv: |\n  [a]\n\n  [a]: /meta\n---\n[a]\n"
    meta, blocks = read("markdown", text)
    assert meta["v"]["c"][0]["c"][0]["t"] == "Link"
    assert inline_text(blocks[0]["c"]) == "[a]"


@pytest.mark.parametrize("fmt,text,meta,first_block", [
    ("markdown", "---\n---\nx", {}, "Para"),                  # empty block, consumed
    ("markdown", "---   \na: 1\n---\n", {"a": "1"}, None),       # trailing spaces
    ("markdown", "---\n# only a comment\n---\nx", {}, "Para"),
    ("gfm", "---\na: 1\n---\n", {"a": "1"}, None),
    ("commonmark_x", "---\na: 1\n---\n", {"a": "1"}, None),
    ("gfm-yaml_metadata_block", "---\na: 1\n---\n", {}, "HorizontalRule"),
    ("commonmark", "---\na: 1\n---\n", {}, "HorizontalRule"),
    ("commonmark_x", " ---\na: 1\n---\n", {}, "HorizontalRule"),  # leading space
    ("markdown", "---\na: 1\n", {}, "HorizontalRule"),         # no closing line
    ("markdown", "---", {}, "HorizontalRule"),
    ("commonmark_x", "---\n- a\n---\n", {}, "HorizontalRule"),  # not a mapping
])
def test_yaml_block_presence(fmt, text, meta, first_block):
    m, blocks = read(fmt, text)
    assert {k: plain(v) for k, v in m.items()} == meta
    assert (blocks[0]["t"] if blocks else None) == first_block


@pytest.mark.parametrize("text", [
    "---\ntitle: A: B\n---\n",
    "---\ntitle: \"open\n---\n",
    "---\na: [1, 2\n---\n",
    "---\na: {b}\n---\n",
    "---\na:\n  plain text\n---\n",
    "---\na: 1\n  b: 2\n---\n",
])
def test_yaml_errors(text):
    with pytest.raises(RuntimeError) as e:
        convert("markdown", "json", text)
    assert str(e.value) == ERROR


# The documents below nest too deep for Python's JSON reader, so the
# output text is inspected instead.

def test_flow_nesting_limit():
    out = convert("markdown", "json", "---\na: " + "[" * 513 + "]" * 513 + "\n---\n")
    assert out.count('"MetaList"') == 513
    with pytest.raises(RuntimeError, match="could not parse YAML"):
        convert("markdown", "json", "---\na: " + "[" * 514 + "]" * 514 + "\n---\n")


def test_block_nesting_limit():
    def nested(n):
        return "---\n" + "".join(" " * i + "k:\n" for i in range(n)) + " " * n + "k: v\n---\n"
    assert convert("markdown", "json", nested(512)).count('"MetaMap"') == 512
    with pytest.raises(RuntimeError, match="could not parse YAML"):
        convert("markdown", "json", nested(513))


# ------------------------------------------------------------------ title blocks

@pytest.mark.parametrize("text,meta,body", [
    ("% Title", {"title": "Title"}, []),
    ("% Title\n% A; B\n% 2024\nbody", {"title": "Title", "author": ["A", "B"], "date": "2024"}, ["body"]),
    ("%\n% A; B", {"author": ["A", "B"]}, []),
    ("% T\n%\n% D", {"title": "T", "author": [""], "date": "D"}, []),
    ("% T\n  continued\n% A\n  B\n% D\n% more", {"title": "T\ncontinued", "author": ["A", "B"], "date": "D"},
     ["% more"]),
    ("%Tight", {"title": "Tight"}, []),
])
def test_title_block(text, meta, body):
    m, blocks = read("markdown", text)
    assert {k: plain(v) for k, v in m.items()} == meta
    assert [inline_text(b["c"]) for b in blocks] == body


def test_title_block_needs_its_extension():
    m, blocks = read("markdown-verodu_title_block", "% Title\n")
    assert m == {} and inline_text(blocks[0]["c"]) == "% Title"


# ------------------------------------------------------------- key-value blocks

@pytest.mark.parametrize("text,meta,body", [
    ("Title: My Doc\nAuthor: Me\n\nText", {"title": "My Doc", "author": "Me"}, ["Text"]),
    ("Title: My Doc\nText", {}, ["Title: My Doc\nText"]),
    ("Title:\nAuthor: Me\n\nText", {}, ["Title:\nAuthor: Me", "Text"]),
    ("Title: x\nNote:\n\nT", {"title": "x", "note": ""}, ["T"]),
    ("Title: a\n  more  words\n  Note: x\n", {"title": "a\nmore words", "note": "x"}, []),
    ("Base Header Level: 2\nTitle: *x*\n", {"baseheaderlevel": "2", "title": "*x*"}, []),
    ("Title: a\nTitle: b\n", {"title": "b"}, []),
])
def test_key_value_block(text, meta, body):
    m, blocks = read("markdown_mmd", text)
    assert {k: plain(v) for k, v in m.items()} == meta
    assert [inline_text(b["c"]) for b in blocks] == body


def test_forms_in_order():
    # with all three on, a YAML start without closing line is neither of the others
    m, _ = read("markdown+mmd_title_block", "---\ntitle: x\n")
    assert m == {}
    m, _ = read("markdown+mmd_title_block", "% T\nKey: v\n")
    assert {k: plain(v) for k, v in m.items()} == {"title": "T"}


# ------------------------------------------------- comparison with a YAML library

# Small documents inside the subset whose values are strings, numbers,
# booleans, lists and mappings in a YAML library's reading as well. Plain
# "y" and "n" are booleans here but not there, so the corpus avoids them.
CORPUS = [
    "title: Hello World",
    "a: 1\nb: -2\nc: 3.25\nd: -0.5",
    "big: 12345678901234\nneg: -9223372036854775808",
    "x: 1.5e+3\ny: 6.02e+23\nz: 1.0e-7",
    "hex: 0x1F",
    "t: true\nf: false\na1: yes\na2: no\na3: on\na4: OFF\nc: True",
    "list:\n- a\n- b c\n- 3",
    "list:\n  - a\n  - b",
    "list: [a, b, 3, true]",
    "list: [a, [b, c], []]",
    "map: {a: 1, b: two}",
    "outer:\n  inner:\n    deep: value\n  other: 2",
    "people:\n- name: Ann\n  age: 30\n- name: Bob\n  age: 41",
    "q1: 'single quoted'\nq2: \"double quoted\"\nq3: 'it''s'",
    "q: \"tab\\there\"\nr: \"quote \\\" inside\"",
    "q: '123'\nr: \"true\"",
    "multi: this plain\n  scalar goes on\n  over lines",
    "lit: |\n  line one\n  line two\n",
    "lit: |-\n  kept\n  together",
    "fold: >\n  folded\n  text\n\n  next para\n",
    "fold: >-\n  a\n  b",
    "# leading comment\na: 1 # trailing\n\nb: 2",
    "k: v\nk2:\n  - 1\n  - 2.5\n  - x",
    "time: 10 30\nurlish: a-b_c",
    "nested: [[1, 2], [3, [4, 5]]]",
    "m:\n  a: [x, z]\n  b: {c: d}",
    "key with spaces: value here",
    "'quoted key': v\n\"other key\": w",
    "empty_list: []\nempty_map: {}",
    "a:\n- x\nb: w",
]


def normal(s):
    return " ".join(str(s).split())


def agree(ours, theirs):
    """Whether our metadata value (plain form) reads as the library's value."""
    if isinstance(theirs, bool):
        return ours is theirs
    if isinstance(theirs, int):
        return ours == str(theirs)
    if isinstance(theirs, float):
        return isinstance(ours, str) and math.isclose(float(ours), theirs, rel_tol=1e-15)
    if isinstance(theirs, str):
        if isinstance(ours, list):  # a block scalar read as paragraphs
            return normal(" ".join(t for _, t in ours)) == normal(theirs)
        return isinstance(ours, str) and normal(ours) == normal(theirs)
    if isinstance(theirs, list):
        return isinstance(ours, list) and len(ours) == len(theirs) and all(map(agree, ours, theirs))
    if isinstance(theirs, dict):
        if theirs == {} and ours == []:
            return False
        return (isinstance(ours, dict) and set(ours) == set(map(str, theirs))
                and all(agree(ours[str(k)], v) for k, v in theirs.items()))
    return False


def in_scope(v):
    if isinstance(v, (bool, int, float, str)):
        return True
    if isinstance(v, list):
        return all(map(in_scope, v))
    if isinstance(v, dict):
        return all(isinstance(k, str) and in_scope(x) for k, x in v.items())
    return False


@pytest.mark.parametrize("doc", CORPUS)
def test_agrees_with_yaml_library(doc):
    yaml = pytest.importorskip("yaml")
    theirs = yaml.safe_load(doc)
    assert isinstance(theirs, dict) and in_scope(theirs), "corpus entry outside the compared subset"
    ours = meta_of("gfm", "---\n" + doc + "\n---\n")
    assert agree(ours, theirs), (ours, theirs)


# Where the block closes decides what is left for the body: the closing line
# last with no line feed, "..." closing, no closing line at all.
@pytest.mark.parametrize("text,meta,kinds", [
    ("---\na: 1\n---", {"a": "1"}, []),
    ("---\na: 1\n...\n# x", {"a": "1"}, ["Header"]),
    ("---\na: 1\n", {}, ["HorizontalRule", "Para"]),
    ("---\n\n---\nb\n", {}, ["Para"]),
])
def test_yaml_block_bounds(text, meta, kinds):
    got, blocks = read("markdown", text)
    assert {k: plain(v) for k, v in got.items()} == meta
    assert [b["t"] for b in blocks] == kinds
