"""Block structure of the reStructuredText reader, read through
convert("rst", "json", text) and shown in the compact form of mdjson."""

import json

import pytest

import _velorin
from mdjson import blocks

NBSP = "\u00a0"


def read(text, fmt="rst"):
    return blocks(json.loads(_velorin.convert(fmt, "json", text))["blocks"])


CASES = [
    # Titles: a style's level is its order of first appearance; an overline
    # makes a style of its own.
    ("Intro\n=====\n\nText\n", '[Header 1{#intro} "Intro", Para "Text"]'),
    ("A\n=\n\nB\n-\n\n===\nC\n===\n", '[Header 1{#a} "A", Header 2{#b} "B", Header 3{#c} "C"]'),
    # An underline shorter than its title makes one from four characters on.
    ("Title\n====\n", '[Header 1{#title} "Title"]'),
    ("Title\n===\n", '[Para "Title\\n==="]'),
    ("=====\n Ab\n=====\n", '[Header 1{#ab} "Ab"]'),
    # An overline longer than its underline gives no title (here the lines
    # frame a one-column simple table).
    ("======\nAb\n=====\n", '[Table(Default) head [] body [[[Plain "Ab"]]] foot []]'),
    ("Dup\n===\n\nDup\n===\n", '[Header 1{#dup} "Dup", Header 1{#dup-1} "Dup"]'),
    ("\ufeffT\n=\n", '[Header 1{#t} "T"]'),
    # Transitions need four characters.
    ("a\n\n----\n\nb\n", '[Para "a", HorizontalRule, Para "b"]'),
    ("a\n\n--\n\nb\n", '[Para "a", Para "--", Para "b"]'),
    # Three hyphens alone are text: no transition, and an option without a
    # description.
    ("a\n\n---\n\nb\n", '[Para "a", Para "---", Para "b"]'),
    # Block quotes; a "--" line is text, not an attribution.
    ("a\n\n  q\n  -- r\n", '[Para "a", BlockQuote [Para "q\\n-- r"]]'),
    # Bullet lists: any bullet continues the list; tight items are Plain.
    ("- a\n* b\n", '[BulletList [[Plain "a"], [Plain "b"]]]'),
    ("- a\n\n  b\n- c\n", '[BulletList [[Para "a", Para "b"], [Para "c"]]]'),
    ("-\n", "[BulletList [[]]]"),
    ("\u2022 x\n", '[BulletList [[Plain "x"]]]'),
    # Enumerated lists: delimiters must agree; letters and roman numerals
    # mix where the letter fits the list.
    ("1. a\n\n2) b\n", '[OrderedList(1,Decimal,Period) [[Plain "a"]], OrderedList(2,Decimal,OneParen) [[Plain "b"]]]'),
    ("1. a\n2) b\n", '[Para "1. a\\n2) b"]'),
    # An item followed at once by another needs the next enumerator in
    # sequence, read in the first item's style ("i" after "h" is a letter);
    # otherwise the lines are a paragraph, as docutils reads them.
    ("h. x\ni. y\n", '[OrderedList(8,LowerAlpha,Period) [[Plain "x"], [Plain "y"]]]'),
    ("a. x\ni. y\n", '[Para "a. x\\ni. y"]'),
    ("1. x\n3. y\n", '[Para "1. x\\n3. y"]'),
    ("(c) Copyright CNRI.\n(c) Copyright 2000.\n", '[Para "(c) Copyright CNRI.\\n(c) Copyright 2000."]'),
    ("(iv) x\n(v) y\n", '[OrderedList(4,LowerRoman,TwoParens) [[Plain "x"], [Plain "y"]]]'),
    ("#. x\n#. y\n", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "x"], [Plain "y"]]]'),
    # No item, not even "#", follows the last value of its kind.
    ("(z) a\n(#) b\n", '[Para "(z) a\\n(#) b"]'),
    ("Z. a\n#. b\n", '[Para "Z. a\\n#. b"]'),
    ("MMMMCMXCIX. a\n#. b\n", '[Para "MMMMCMXCIX. a\\n#. b"]'),
    # Separated items too must follow in sequence, else a new list starts;
    # after a "#" item only "#" items follow, in the same punctuation.
    ("1. a\n\n3. b\n", '[OrderedList(1,Decimal,Period) [[Plain "a"]], OrderedList(3,Decimal,Period) [[Plain "b"]]]'),
    ("#. a\n\n2. b\n",
     '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a"]], OrderedList(2,Decimal,Period) [[Plain "b"]]]'),
    ("#. a\n\n#) b\n",
     '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a"]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "b"]]]'),
    ("1. a\n#. b\n", '[OrderedList(1,Decimal,Period) [[Plain "a"], [Plain "b"]]]'),
    ("#. a\n2. b\n", '[Para "#. a\\n2. b"]'),
    ("i. a\n\nv. b\n", '[OrderedList(1,LowerRoman,Period) [[Plain "a"]], OrderedList(22,LowerAlpha,Period) [[Plain "b"]]]'),
    # Roman numerals only in their usual form: "iiii", "il", "vv" are text.
    ("iiii. x\n\nil. y\n\nVV. z\n", '[Para "iiii. x", Para "il. y", Para "VV. z"]'),
    ("ii. x\n\niii. y\n\niiii. z\n", '[OrderedList(2,LowerRoman,Period) [[Plain "x"], [Plain "y"]], Para "iiii. z"]'),
    ("A. x\ntext\n", '[Para "A. x\\ntext"]'),
    # Literal blocks.
    ("Para::\n\n    code\n", '[Para "Para:", CodeBlock \'code\']'),
    ("Para ::\n\n    code\n\n      more\n", "[Para \"Para\", CodeBlock 'code\\n\\n  more']"),
    ("::\n\n    code\n", "[CodeBlock 'code']"),
    ("Para::\n\n", '[Para "Para::"]'),
    ("::\n\n> a\n> b\nc\n", "[CodeBlock '> a\\n> b', Para \"c\"]"),
    # A Python session keeps its lines; ">>>" must stand alone or before a
    # space, and only at the start of a block.
    (">>> f(*a, **k)\n{1: 2}\n\nText\n", "[CodeBlock{.pycon} '>>> f(*a, **k)\\n{1: 2}', Para \"Text\"]"),
    (">>>\n", "[CodeBlock{.pycon} '>>>']"),
    (">>>x\n", '[Para ">>>x"]'),
    ("Text\n>>> 1\n", '[Para "Text\\n>>> 1"]'),
    # A paragraph ends before an adornment line as long as its last line.
    ("ab\ncd\n--\nef\n", '[Para "ab\\ncd", Para "--\\nef"]'),
    # Line blocks: leading spaces become no-break spaces.
    ("| a\n|    b\n", f'[LineBlock ["a", "{NBSP * 3}b"]]'),
    ("| a\n|\n| b\n   c\n", '[LineBlock ["a", "", "b c"]]'),
    # Field, option and definition lists.
    (":Author: Jane\n", '[DefinitionList ["Author": [[Plain "Jane"]]]]'),
    (":a: x\n:b: y\n", '[DefinitionList ["a": [[Plain "x"]], "b": [[Plain "y"]]]]'),
    # A line opening with a role is a paragraph, not a field.
    (":func:`f` reads it: here\n", '[Para "<Code f> reads it: here"]'),
    ("- :class:`A`: reads\n", '[BulletList [[Plain "<Code A>: reads"]]]'),
    ("-a  word\n", '[DefinitionList ["<Code -a>": [[Para "word"]]]]'),
    # Only a short option takes an argument without "=" or a space.
    ("-fFILE  word\n", '[DefinitionList ["<Code -fFILE>": [[Para "word"]]]]'),
    # An option needs a description, on its line or indented below.
    ("-a\n\n-sNaN\n+Zero\n", '[Para "-a", Para "-sNaN\\n+Zero"]'),
    ("-a\n\n    all\n--b  x\n--c\n", '[DefinitionList ["<Code -a>": [[Para "all"]], "<Code --b>": [[Para "x"]]], Para "--c"]'),
    ("--Command::\n\n  code\n", "[Para \"--Command:\", CodeBlock 'code']"),
    ("-a, --all  Show\n--output=FILE  Write\n",
     '[DefinitionList ["<Code -a, --all>": [[Para "Show"]], "<Code --output=FILE>": [[Para "Write"]]]]'),
    ("term\n  def\n", '[DefinitionList ["term": [[Para "def"]]]]'),
    ("term\n\n  def\n", '[Para "term", BlockQuote [Para "def"]]'),
    # Directives without a handler keep name, options and content.
    (".. foo:: bar\n   :name: x\n   :data: 1\n", '[Div{#x .foo data=1} [Para "bar"]]'),
    (".. Foo::\n", "[Div{.foo} []]"),
    (".. foo::\n\n   :a: b\n", '[Div{.foo} [DefinitionList ["a": [[Plain "b"]]]]]'),
    (".. note:: Be careful.\n\n   More.\n", '[Div{.note} [Div{.title} [Para "Note"], Para "Be careful.", Para "More."]]'),
    # The class directive: around its content, or on the next construct.
    (".. class:: a b\n\nText\n", '[Div{.a .b} [Para "Text"]]'),
    (".. class:: a\n\n   x\n", '[Div{.a} [Para "x"]]'),
    (".. class:: a\n\n.. comment\n\nText\n", '[Para "Text"]'),
    (".. class:: a\n\n.. _t:\n\nText\n", '[Div{#t} [Div{.a} [Para "Text"]]]'),
    (".. class::\n\nText\n", '[Div [Para "Text"]]'),
    (".. class:: a\n", "[]"),
    # Targets: internal ones attach to the next block, external ones vanish.
    (".. _intro:\n\nText\n", '[Div{#intro} [Para "Text"]]'),
    (".. _a:\n.. _b:\n\nTitle\n=====\n", '[Header 1{#b} "Title<Span >"]'),
    (".. _x: https://e.org\n\nText\n", '[Para "Text"]'),
    ("  q\n\n  .. _end:\n", '[BlockQuote [Para "q"]]'),
    # Comments swallow their indented lines.
    (".. a comment\n\n   still comment\n\nText\n", '[Para "Text"]'),
    ("..\n\n   gone\n", "[]"),
    # An indented directive is a block quote around its output; an indented
    # named target is still a target.
    ("a\n\n  .. foo::\n", '[Para "a", BlockQuote [Div{.foo} []]]'),
    ("a\n\n  .. _x: http://e.org\n", '[Para "a"]'),
    # Empty input, CR line ends, tabs.
    ("", "[]"),
    ("a\r\nb\rc\n", '[Para "a\\nb\\nc"]'),
    ("- a\tb\n", '[BulletList [[Plain "a b"]]]'),
    # A definition list ends at explicit markup or a list item.
    ("term\n   def\n\n.. note::\n\n   text\n",
     '[DefinitionList ["term": [[Para "def"]]], Div{.note} [Div{.title} [Para "Note"], Para "text"]]'),
    ("term\n   def\n\n- item\n", '[DefinitionList ["term": [[Para "def"]]], BulletList [[Plain "item"]]]'),
    # A literal block takes every indented line, less indented ones too.
    ("a::\n\n    x\n  y\n\n   z\n", '[Para "a:", CodeBlock \'  x\\ny\\n\\n z\']'),
]


def doctree_shape(node):
    """The nesting of docutils' lists, definitions, quotes and paragraphs."""
    import docutils.nodes as N
    names = {N.definition_list: "DefinitionList", N.block_quote: "BlockQuote", N.paragraph: "Para",
             N.term: "term"}
    out = []
    for ch in node.children:
        name = names.get(type(ch))
        if name == "Para" or name == "term":
            out.append(f"{name} {ch.astext()}")
        elif name:
            out.append(f"{name} [{', '.join(doctree_shape(ch))}]")
        elif isinstance(ch, N.Element) and not isinstance(ch, N.system_message):
            out.extend(doctree_shape(ch))
    return out


def tree_shape(bs):
    out = []
    for b in bs:
        t, c = b["t"], b.get("c")
        if t in ("Para", "Plain"):
            out.append("Para " + " ".join(x.get("c", " ") for x in c if x["t"] == "Str"))
        elif t == "BlockQuote":
            out.append(f"BlockQuote [{', '.join(tree_shape(c))}]")
        elif t == "DefinitionList":
            inner = []
            for term, defs in c:
                inner.append("term " + " ".join(x["c"] for x in term if x["t"] == "Str"))
                for d in defs:
                    inner.extend(tree_shape(d))
            out.append(f"DefinitionList [{', '.join(inner)}]")
    return out


# A definition whose first line is set deeper than the rest (a signature
# continued on the next line, configparser's docstring) keeps the rest: the
# list is not split by a block quote. A block quote likewise runs to the
# margin: a less indented line closes only the deeper quotes within it.
@pytest.mark.parametrize("text", [
    "term\n     deeper\n    body\nnext\n    body2\n",
    "para\n\n      a\n    b\n  c\nx\n",
    "para\n\n    a\n\n  b\n\n      c\n\nx\n",
    "para\n\n  a\n      b\n    c\n\nx\n",
    "f(a,\n      b):\n    Create.\n\n    More.\ng()\n    Return.\n",
    "  methods:\n\n    f(a,\n          b):\n        Create.\n\n    g()\n        Return.\n",
])
def test_indented_regions_run_to_the_margin(text):
    from tools import need_module
    need_module("docutils")
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    assert tree_shape(json.loads(_velorin.convert("rst", "json", text))["blocks"]) == doctree_shape(doctree)


@pytest.mark.parametrize("text,expected", CASES)
def test_blocks(text, expected):
    assert read(text) == expected


def test_identifier_extensions():
    assert read("Hi\n==\n", "rst-auto_identifiers") == '[Header 1 "Hi"]'
    assert read("??\n==\n", "rst-auto_identifiers+gfm_auto_identifiers") == '[Header 1{#section} "??"]'
    assert read("Déjà vu\n=======\n", "rst+ascii_identifiers") == '[Header 1{#deja-vu} "Déjà vu"]'


def test_pending_class_marker_never_reaches_the_document():
    # A class directive followed by another one: only the second applies.
    out = json.loads(_velorin.convert("rst", "json", ".. class:: a\n\n.. class:: b\n\nText\n"))
    assert blocks(out["blocks"]) == '[Div{.b} [Para "Text"]]'
    # Pending targets never wrap the marker either.
    out = _velorin.convert("rst", "json", ".. _t:\n\n.. class:: a\n")
    assert "pending-class" not in out


def test_deep_nesting_is_bounded():
    # Past the nesting limit the remaining lines are paragraph text.
    for text in ("- " * 5000 + "x", "1. " * 5000 + "x", "".join(" " * k + "q\n\n" for k in range(300))):
        out = json.loads(_velorin.convert("rst", "json", text))
        assert out["blocks"]


@pytest.mark.parametrize("make", [
    # Nested directives and deep block quotes copy their lines once per
    # level: past the allowance the rest is kept as flat paragraphs.
    lambda n: "".join("   " * i + ".. note::\n\n" for i in range(n)) + "   " * n + "x\n",
    lambda n: "".join(" " * i + "p\n\n" for i in range(n)) + " " * n + "x\n",
    # Blank lines inside deep regions cost a line each at every level.
    lambda n: "".join(" " * i + "p\n\n" for i in range(130)) + ("\n" * (n * 200) + " " * 130 + "x\n") * 2,
])
def test_deep_regions_keep_every_word_in_bounded_output(make):
    text = make(1500)
    out = _velorin.convert("rst", "json", text)
    assert len(out) < 40 * len(text.split()) + 100_000
    doc = json.loads(out)
    assert json.dumps(doc).count('"x"') >= 1


# An adornment shorter than its title still makes a title when it is four
# characters or longer (docutils warns and reads a title); a shorter one and
# an underline under a paragraph's later line stay text.
@pytest.mark.parametrize("text", [
    "Hello World\n=====\n\ntext\n",
    "=====\nHello World\n=====\n\ntext\n",
    "=========\n Hello World\n=========\n\ntext\n",
    "para\n\nHello World\n----\n\nmore\n",
    "Hello World\n===\n\ntext\n",
    "a\nlong line here\n=====\n\ntext\n",
])
def test_short_adornments_as_docutils_reads_them(text):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    titles = [t.astext() for t in doctree.findall(N.title)]
    blocks = json.loads(_velorin.convert("rst", "json", text))["blocks"]
    ours = [" ".join(x["c"] for x in b["c"][2] if x["t"] == "Str") for b in blocks if b["t"] == "Header"]
    assert ours == titles
    words = [w for b in blocks if b["t"] == "Para" for w in (x["c"] for x in b["c"] if x["t"] == "Str")]
    assert not any(set(w) <= set("=-") for w in words) or not titles
