"""Inline markup, roles, references, substitutions, footnotes and citations
of the reStructuredText reader, read through convert("rst", "json", text)."""

import datetime
import json

import pytest

import _velorin
from mdjson import blocks
from treetext import kinds_in, tree_text


def read(text, fmt="rst"):
    return blocks(json.loads(_velorin.convert(fmt, "json", text))["blocks"])


def tree(text, fmt="rst"):
    return json.loads(_velorin.convert(fmt, "json", text))["blocks"]


CASES = [
    # Emphasis, strong, literals, roles.
    ("*a* **b** ``c`` :sub:`2`", '[Para "<Emph a> <Strong b> <Code c> <Subscript 2>"]'),
    ("***x***", '[Para "<Strong *x*>"]'),
    ("** a * b", '[Para "** a * b"]'),
    ("``a  b\nc``", '[Para "<Code a  b c>"]'),
    ("``open", '[Para "``open"]'),
    ("`open", '[Para "`open"]'),
    ("a\\ b a\\\nb \\*c\\*", '[Para "ab ab *c*"]'),
    ("snake_case word", '[Para "snake_case word"]'),
    (":sup:`2` :emphasis:` x ` :t:`y`", '[Para "<Superscript 2> :emphasis:` x ` <Span y>"]'),
    (":math:`x^2` :raw:`<b>` :code:`a\\b`", '[Para "<Math x^2> <RawInline <b>> <Code a\\b>"]'),
    ("`x`y", '[Para "`x`y"]'),
    # An emphasis ends at the last asterisk of a run the end rule accepts.
    ("*a **b** c*", '[Para "<Emph a **b*> c*"]'),
    # An asterisk after white space does not close: the space stays.
    ("*args to *func*.", '[Para "<Emph args to *func>."]'),
    ("**a ** b** c", '[Para "<Strong a ** b> c"]'),
    ("*a *", '[Para "*a *"]'),
    # References, resolved after the whole document is read.
    ("`x <https://e.org>`_", '[Para "<Link x https://e.org>"]'),
    ("see foo_\n\n.. _foo: http://f.org/a b\n", '[Para "see <Link foo http://f.org/a%20b>"]'),
    # A target's address loses its escapes; the space an escape keeps is
    # stored encoded as every space of an address is.
    ("x_ y_\n\n.. _x: a\\ b\n.. _y: a\n   b\\ c\\\\\n", '[Para "<Link x a%20b> <Link y ab%20c\\>"]'),
    ("`My  Title`_\n\nMy Title\n========\n", '[Para "<Link My Title #my-title>", Header 1{#my-title} "My Title"]'),
    ("a_\n\n.. _a: b_\n.. _b: http://b.org\n", '[Para "<Link a http://b.org>"]'),
    ("a_\n\n.. _a: c_\n", '[Para "<Link a c_>"]'),
    ("a_\n\n.. _a: b_\n.. _b: a_\n", '[Para "<Link a >"]'),
    ("nowhere_", '[Para "<Link nowhere >"]'),
    # A chain is followed once and every name on it remembered: references
    # met later from its middle, into a cycle, or to an unknown end agree.
    ("b_ a_ c_ a_\n\n.. _a: b_\n.. _b: c_\n.. _c: http://c\n",
     '[Para "<Link b http://c> <Link a http://c> <Link c http://c> <Link a http://c>"]'),
    ("z_ a_ b_\n\n.. _z: a_\n.. _a: b_\n.. _b: a_\n", '[Para "<Link z > <Link a > <Link b >"]'),
    ("b_ a_\n\n.. _a: b_\n.. _b: c_\n", '[Para "<Link b c_> <Link a c_>"]'),
    # Anonymous targets that name another target are followed; the target
    # docutils reads as an address ("a/b_") stays one.
    ("x__ y__ z__\n\n__ http://1\n.. __: other_\n", '[Para "<Link x http://1> <Link y > <Link z >"]'),
    ("x__ y__ t_\n\n__ b_\n__ `Some  name`_\n\n.. _b: http://b\n.. _Some Name: http://s\n.. _t: a/b_\n"
     ".. _a/b: http://z\n", '[Para "<Link x http://b> <Link y http://s> <Link t a/b_>"]'),
    # The later of an embedded URI and a target line wins.
    ("`a <u1>`_ `a`_\n\n.. _a: u0\n", '[Para "<Link a u1> <Link a u0>"]'),
    (".. _a: u0\n\n`a <u1>`_ `a`_\n", '[Para "<Link a u1> <Link a u1>"]'),
    ("`<http://e.org>`_", '[Para "<Link http://e.org http://e.org>"]'),
    ("`t <b_>`_\n\n.. _b: http://b.org\n", '[Para "<Link t http://b.org>"]'),
    # Embedded addresses: escapes undone, unescaped white space dropped, an
    # escaped final underscore or angle bracket part of the address.
    ("`<x\\ y>`__ `t <a b\nc>`__ `t <C:\\\\d>`__", '[Para "<Link x y x y> <Link t abc> <Link t C:\\d>"]'),
    ("`t <b\\_>`_ `u <q=\\<b\\>>`__ `v <x\\`y>`__\n\n.. _b: http://b.org\n",
     '[Para "<Link t b_> <Link u q=<b>> <Link v x`y>"]'),
    ("`I'm`_ <a_> 'b_'", '[Para "<Link I\'m > <<Link a >> \'<Link b >\'"]'),
    ("_`Two Words` x", '[Para "<Span Two Words> x"]'),
    # Bare URIs and addresses; inside link text they stay text.
    # An address ends in a letter, a digit or one of "_~*/=+": a bracket at
    # its end is text even where one inside opens it; the slashes alone are
    # an address.
    ("(http://e.org/a_(b)) x", '[Para "(<Link http://e.org/a_(b http://e.org/a_(b>)) x"]'),
    ("x http://e.org/a(b)c y http://e.org/a[b] https:// z",
     '[Para "x <Link http://e.org/a(b)c http://e.org/a(b)c> y <Link http://e.org/a[b http://e.org/a%5Bb>] <Link https:// https://> z"]'),
    ("see http://e.org/a.", '[Para "see <Link http://e.org/a http://e.org/a>."]'),
    ("mail a@b.org. a@b no", '[Para "mail <Link a@b.org mailto:a@b.org>. a@b no"]'),
    ("`https://x <https://x>`_", '[Para "<Link https://x https://x>"]'),
    # Footnotes and citations.
    ("a [#]_\n\n.. [#] note\n", '[Para "a<Note [Para "note"]>"]'),
    ("a [1]_ [1]_\n\n.. [1] n\n", '[Para "a<Note [Para "n"]><Note [Para "n"]>"]'),
    ("a [#]_ [#]_\n\n.. [#] one\n", '[Para "a<Note [Para "one"]> [#]_"]'),
    ("a [*]_ [#x]_ [2]_\n\n.. [*] s\n.. [#x] n\n", '[Para "a<Note [Para "s"]><Note [Para "n"]> [2]_"]'),
    ("[CIT]_\n\n.. [CIT] e\n", '[Para "<Link{.citation} [CIT] #CIT>", Div{#citations} [DefinitionList ["<Span CIT>": [[Para "e"]]]]]'),
    # A footnote citing itself stays text at the inner reference.
    ("a [1]_\n\n.. [1] b [1]_\n", '[Para "a<Note [Para "b [1]_"]>"]'),
    # Substitutions.
    ("|x| is\n\n.. |x| replace:: y\n", '[Para "y is"]'),
    ("|x| z\n\n.. |x| replace:: two words\n", '[Para "<Span two words> z"]'),
    # A lone span is its paragraph's content.
    ("|x|\n\n.. |x| replace:: two words\n", '[Para "two words"]'),
    ("|x| z\n\n.. |x| replace:: a\n   b\n", '[Para "<Span a\\nb> z"]'),
    ("|x|\n\n.. |X| Replace:: one\n.. |x| replace:: two\n", '[Para "two"]'),
    ("|x| z\n\n.. |x| frobnicate:: one\n", '[Para "<Span > z"]'),
    ("|u|", '[Para "<Link |u| ##SUBST##|u|>"]'),
    ("|u|_", '[Para "<Link |u| ##SUBST##|u|>"]'),
    ("a || b", '[Para "a <Link || ##SUBST##||> b"]'),
    ("|s| z\n\n.. |s| replace:: x |s|\n", '[Para "<Span x <Link |s| ##SUBST##|s|>> z"]'),
    ("|x|_\n\n.. |x| replace:: y\n.. _x: http://x\n", '[Para "<Link <Span y> http://x>"]'.replace("<Span y>", "y")),
    ("|a|\n\n.. |a| unicode:: 0x41 0x42\n", '[Para "A B"]'),
    ("|x|_\n\n.. |x| replace:: see http://e.org\n.. _x: http://x\n",
     '[Para "<Link <Span see http://e.org> http://x>"]'),
    ("|a|\n\n.. |a| unicode:: U+00A9 .. comment\n", '[Para "©"]'),
    ("|a|\n\n.. |a| unicode:: x41 u00e9 &#x263A; smile &#169; U+D800\n", '[Para "A é ☺ smile &#169; U+D800"]'),
    ("|i|\n\n.. |i| image:: a b.png\n", '[Para "<Image i ab.png>"]'),
    ("|i|\n\n.. |i| image:: a.png\n   :alt: pic\n", '[Para "<Image pic a.png>"]'),
    # A badge's target makes it a link (README badges); "|i|_" links to the
    # reference instead.
    ("|i|\n\n.. |i| image:: a.png\n   :target: https://t.org\n", '[Para "<Link <Image i a.png> https://t.org>"]'),
    ("|i|_\n\n.. |i| image:: a.png\n   :target: https://t.org\n.. _i: https://r.org\n",
     '[Para "<Link <Image i a.png> https://r.org>"]'),
    # A substitution nested in a directive's body is not collected.
    ("|x|\n\n.. note::\n\n   .. |x| replace:: y\n", '[Para "<Link |x| ##SUBST##|x|>", Div{.note} [Div{.title} [Para "Note"]]]'),
    # Roles and the role directive.
    (":foo:`x`", '[Para "<Code x>"]'),
    (":meth:``x``", '[Para ":meth:<Code x>"]'),
    (".. role:: hi\n\n:hi:`x`", '[Para "<Span x>"]'),
    (".. role:: py(code)\n   :language: python\n\n:py:`x`", '[Para "<Code x>"]'),
    (".. role:: a(b)\n.. role:: b(a)\n\n:a:`x`", '[Para "<Span x>"]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_inlines(text, expected):
    assert read(text) == expected


def inline0(text, fmt="rst"):
    return tree(text, fmt)[0]["c"][0]


def test_node_details():
    assert inline0(":foo:`x`") == {"t": "Code", "c": [["", ["interpreted-text"], [["role", "foo"]]], "x"]}
    assert inline0(":Strong:`x`")["c"][0][2] == [["role", "Strong"]]
    # Domain roles: a colon between name characters belongs to the name.
    assert inline0(":py:class:`int`")["c"][0][2] == [["role", "py:class"]]
    assert tree("`x`:c:func: and :a:b `y`")[0]["c"][0]["c"][0][2] == [["role", "c:func"]]
    assert tree(":a:b `y`")[0]["c"][0] == {"t": "Str", "c": ":a:b"}
    assert inline0("`x`") == {"t": "Span", "c": [["", ["title-ref"], []], [{"t": "Str", "c": "x"}]]}
    assert inline0(".. role:: hi\n\n:hi:`x`")["c"][0] == ["", ["hi"], []]
    assert inline0(".. role:: py(code)\n   :language: python\n\n:py:`x`")["c"][0] == ["", ["py", "python"], []]
    assert inline0(".. role:: a(b)\n   :class: k\n.. role:: b(a)\n\n:a:`x`")["c"][0] == ["", ["k", "b"], []]
    assert inline0(".. role:: r(nothing)\n   :class: k\n\n:r:`x`")["c"][0] == ["", ["interpreted-text"], [["role", "nothing"]]]
    assert inline0(".. role:: raw-html(raw)\n   :format: html\n\n:raw-html:`<b>`") == {"t": "RawInline", "c": ["html", "<b>"]}
    assert inline0("_`Two Words`")["c"][0] == ["two-words", [], []]
    cite = inline0("[CIT]_\n\n.. [CIT] e\n")
    assert cite["c"][0] == ["", ["citation"], []]
    citations = tree("[CIT]_\n\n.. [CIT] e\n")[-1]
    assert citations["c"][0] == ["citations", [], []]
    assert citations["c"][1][0]["c"][0][0][0]["c"][0] == ["CIT", ["citation-label"], []]
    img = inline0("|i|\n\n.. |i| image:: a.png\n   :name: n\n   :class: c\n   :align: left\n")
    assert img["c"][0] == ["n", ["c", "align-left"], []]


def test_smart_punctuation():
    assert read("a -- b --- c ---- d ... .... 'c' \"q\" it's", "rst+smart") == (
        '[Para "a – b — c —- d … …. <Quoted c> <Quoted q> it’s"]')
    assert read("a -- b ... 'c'") == "[Para \"a -- b ... 'c'\"]"
    quoted = inline0("\"q\"", "rst+smart")
    assert quoted["c"][0] == {"t": "DoubleQuote"}
    assert read("'open and \\\"x\\\"", "rst+smart") == '[Para "’open and "x""]'


def test_date_substitution_uses_the_current_utc_year():
    before = datetime.datetime.now(datetime.timezone.utc).year
    got = read(".. |d| date:: %Y\n\n|d|\n")
    after = datetime.datetime.now(datetime.timezone.utc).year
    assert got in (f'[Para "{before}"]', f'[Para "{after}"]')
    assert read(".. |d| date::\n\n|d|\n").startswith(f'[Para "{before}-')


def test_citations_come_last_and_resolve():
    out = read("T\n=\n\n.. [CIT] see t_\n\n.. _t: http://t\n")
    assert out == '[Header 1{#t} "T", Div{#citations} [DefinitionList ["<Span CIT>": [[Para "see <Link t http://t>"]]]]]'


@pytest.mark.parametrize("text", [
    # Doubling substitutions: the expansion budget stops the growth.
    "".join(f".. |s{k}| replace:: |s{k + 1}| |s{k + 1}|\n" for k in range(40)) + "\n|s0|\n",
    # Footnotes citing each other.
    "[1]_\n\n" + "".join(f".. [{k}] [{k + 1}]_ [{k + 1}]_\n" for k in range(1, 40)),
    # Deeply nested quotes and interpreted text.
    "'a " * 3000,
    "\"" * 200 + "x" + "\"" * 200,
    ":emphasis:`" * 500,
    # A closing asterisk's left neighbour read at the text's first byte.
    "**a " + "** b " * 60000,
    "*a " + "* b " * 60000,
])
def test_expansion_is_bounded(text):
    for fmt in ("rst", "rst+smart"):
        out = _velorin.convert(fmt, "json", text)
        assert len(out) < 64 * len(text) + (48 << 20)


def words(blocks_json):
    """The text of a tree, markup aside, as docutils' astext() gives it."""
    return " ".join(tree_text(blocks_json, para_gaps=True).split())


# Forms of real docstrings and command examples whose text docutils keeps:
# interpreted text holds no markup ("`type_`"), an asterisk alone inside
# brackets or quotes is itself ("(*)"), and a final backslash escapes the
# line end it stands at ("aws s3 cp \" as a term).
@pytest.mark.parametrize("text,expected", [
    ("the `type_` and `*args*` and :emphasis:`a_`", '[Para "the <Span type_> and <Span *args*> and <Emph a_>"]'),
    ("font_size (*)sizelist: menu (*)bold, \"**\" and [*] *x*",
     '[Para "font_size (*)sizelist: menu (*)bold, "**" and [*] <Emph x>"]'),
    ("aws chime update \\\n    --phone\n\nends \\", '[DefinitionList ["aws chime update": [[Para "--phone"]]], Para "ends"]'),
])
def test_text_as_docutils_keeps_it(text, expected):
    assert read(text) == expected
    from tools import need_module
    need_module("docutils")
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    assert words(tree(text)) == " ".join(doctree.astext().split())


def constructs(bs):
    return kinds_in(bs, {"Emph": "emphasis", "Strong": "strong", "Link": "reference", "Span": "title_reference"})


# Quotes or brackets around a whole construct do not stop it; only a
# start-string standing alone inside them ("(*)", "'`'") is text.
# (Requests' contributing guide: "`be cordial or be on your way`_"; docutils'
# "colwidth__" and '`name`'.)
@pytest.mark.parametrize("text", [
    "'*a*' \"**b**\" <`t`> \"`u`_\" '`v`' \"w_\" \"w__\" (*) '*' \"**\" '`'\n\n.. _w: http://w\n.. _u: http://u\n"
    "__ http://x\n",
    "a key '`name`', the \"colwidth__\" attribute\n\n__ https://e.org/c\n",
])
def test_quoted_constructs_as_docutils_reads_them(text):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    expected = [type(n).__name__ for n in doctree.findall(
        lambda n: isinstance(n, (N.emphasis, N.strong, N.reference, N.title_reference)))]
    assert constructs(tree(text)) == expected
    assert words(tree(text)) == " ".join(doctree.astext().split())


# Bars and double backquotes alone in quotes are text; "|s|__" is an
# anonymous reference that takes its turn among the anonymous targets; an
# image's target may name a hyperlink target ("pypi_", "`Some Name`_") or be
# a URI wrapped over lines.
@pytest.mark.parametrize("text", [
    "quote '``' then ``y`` end",
    "the '|' operator and the '|' char, and |s| here\n\n.. |s| replace:: SUB\n",
    "a |i|__ and `x`__ end\n\n.. |i| replace:: I\n\n__ http://one\n\n__ http://two\n",
    ".. image:: a.png\n   :target: pypi_\n\n.. image:: b.png\n   :target: `Some\n      Name`_\n\n"
    ".. image:: c.png\n   :target: http://exa\n      mple.com/x\n\n.. image:: e.png\n   :target: a\\_\n\n"
    "See |badge| and `Some Name`_.\n\n.. |badge| image:: d.png\n   :target: pypi_\n\n"
    ".. _pypi: https://pypi.org/\n\n.. _Some Name: https://some.name/\n",
    # Target names lose every escape; an address that begins as a URI keeps
    # its final "_"; between angle brackets a final "\\_" loses a backslash.
    "`a\\\\bc:d`_ `e\\\\f`_\n\n.. _a\\\\b\\ c\\:d: http://x\n.. _`e\\\\f`: http://y\n",
    "`t <http://x/a_>`__ `u <a\\\\\\\\_>`__ `v <Note: b_>`__ `w <m:b_>`__\n\n.. _Note\\: b: http://n\n",
    ".. image:: a.png\n   :target: http://x/a_\n\n.. image:: b.png\n   :target: http://x/a\\ b\\\\_\n",
    # An image's target names a target only as a whole simple name.
    ".. image:: a.png\n   :target: Foo:bar_\n\n.. image:: b.png\n   :target: a/b_\n\n"
    "x__\n\n__ a.b_\n\n.. _Foo\\:bar: http://f\n.. _a/b: http://z\n.. _a.b: http://q\n",
    # A target or an image's target naming a phrase with escapes finds the
    # target of that name; an address loses its escapes; an e-mail address
    # ending in "_" is no name; an escaped backquote is part of a target's
    # name.
    "x_ y_ z_ w__\n\n.. _x: `a\\ b`_\n.. _y: `a\\*b`_\n.. _a\\ b: http://ab\n.. _a\\*b: http://st\n\n"
    ".. image:: p.png\n   :target: `a\\*b`_\n\n.. _z: a\\_\n\n__ b\\_\n",
    "`m <a@b.c_>`_ `n <a@b.c>`_ `<a@b.c>`_ `o <a@b_>`_ `p <x.y@b.c\\_>`_ `a\\`b`_\n\n"
    ".. _`a\\`b`: http://q\n.. _a@b: http://r\n",
    # An embedded name holding "@" names its target unless an e-mail address
    # (two domain characters or more, the last a letter, a digit or one of
    # "_~*/=+") begins it and ends it or is followed by white space or
    # punctuation; an address is one as read, before its final "\\_" loses
    # the backslash. A named target's e-mail address links to its mailbox,
    # an anonymous or image target's stays as written.
    "`t <a@b:c_>`_ `u <a@b,c_>`_ `v <a@b.:c_>`_ `w <a@b(c_>`_ `x <a@b\"c_>`_ `y <a@b c_>`_\n\n"
    ".. _a@b:c: http://1\n.. _a@b,c: http://2\n.. _a@b.:c: http://3\n.. _a@b(c: http://4\n"
    ".. _a@b\"c: http://5\n.. _a@b c: http://6\n",
    "`t <a@bc:d_>`_ `u <a@bc d_>`_ `v <a\\@bc_>`_ `w <a@bc\\:d_>`_ `x <a@d\\ e_>`_ `y <a@bc@d_>`_ "
    "`z <a@b.c\\\\_>`_ `q <a@b\\c_>`_\n\n"
    ".. _a\\@bc: http://1\n.. _a@d\\ e: http://2\n.. _a@bc@d: http://3\n",
    "x_ y_ z_ w__\n\n.. _x: a@b.c\n.. _y: a\\@b.c\\_\n.. _z: a@b.c,\n\n__ a@b.c\n\n"
    ".. image:: p.png\n   :target: a@b.c\n",
])
def test_bars_backquotes_and_image_targets_as_docutils_reads_them(text):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    for n in list(doctree.findall(N.substitution_definition)):
        n.parent.remove(n)
    ours = tree(text)
    expected = [type(n).__name__ for n in doctree.findall(lambda n: isinstance(n, (N.literal, N.reference)))]
    assert kinds_in(ours, {"Code": "literal", "Link": "reference"}) == expected
    assert kinds_in(ours, {"Link": lambda n: n["c"][2][0]}) == [n["refuri"] for n in doctree.findall(N.reference)]
    if ".. image" not in text:  # our images carry their alt text
        assert words(ours) == " ".join(doctree.astext().split())


# A backslash hides a backquote from every construct one closes, whichever
# comes first in the paragraph; reference names are compared with their
# escapes undone; an address in angle brackets follows white space (or
# starts the text) and has none just inside its brackets, else the whole
# text is a name.
@pytest.mark.parametrize("text", [
    ":code:`a` `x\\`y`_ and :code:`p\\`q` then _`r\\`s` and `t\\`u`\n\n.. _x`y: http://u\n",
    "_`m` :code:`a\\`b` `x\\`y`_\n\n.. _x`y: http://u\n",
    "`a \\<b>`_ `a\\*b`_ `z <a\\*b_>`_ `c\\ d`_\n\n.. _a <b>: http://u\n.. _a*b: http://v\n.. _cd: http://w\n",
    "`a<b>`_ `a < b>`_ `a <<b>`_ `a <b<c>`_ `a <b >`_ `a <>`_ `<b>`_ `a\n<c>`_ `e <\\ e>`_\n\n"
    ".. _a<b>: http://1\n.. _a < b>: http://2\n.. _a <<b>: http://3\n.. _a <b<c>: http://4\n"
    ".. _a <b >: http://5\n.. _a <>: http://6\n",
])
def test_escapes_and_angle_brackets_in_references_as_docutils_reads_them(text):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    ours = tree(text)
    # An inline target is a span with an identifier.
    kinds = {"Code": "literal", "Link": "reference", "Span": lambda n: "target" if n["c"][0][0] else "title_reference"}
    expected = [type(n).__name__ for n in doctree.findall(
        lambda n: isinstance(n, (N.literal, N.reference, N.title_reference))
        or (isinstance(n, N.target) and isinstance(n.parent, N.paragraph) and "refuri" not in n))]
    assert kinds_in(ours, kinds) == expected
    assert kinds_in(ours, {"Link": lambda n: n["c"][2][0]}) == [n["refuri"] for n in doctree.findall(N.reference)]
    assert words(ours) == " ".join(doctree.astext().split())


def spans_of(bs):
    """(kind, text, address) of every inline construct, outermost first."""
    def inner(kind):
        return lambda n: (kind, tree_text(n["c"]), "")
    return kinds_in(bs, {
        "Code": lambda n: ("Code", n["c"][1], ""), "Emph": inner("Emph"), "Strong": inner("Strong"),
        "Subscript": inner("Subscript"), "Superscript": inner("Superscript"),
        "Span": lambda n: ("Target" if n["c"][0][0] else "Span", tree_text(n["c"][1]), ""),
        "Link": lambda n: ("Link", tree_text(n["c"][1]), n["c"][2][0])})


def docutils_spans(text):
    from tools import need_module
    need_module("docutils")
    import docutils.nodes as N
    from docutils.core import publish_doctree
    kinds = {N.emphasis: "Emph", N.strong: "Strong", N.literal: "Code", N.title_reference: "Span",
             N.reference: "Link", N.subscript: "Subscript", N.superscript: "Superscript", N.target: "Target"}
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    # Messages and substitution definitions are not shown.
    for n in list(doctree.findall(lambda n: isinstance(n, (N.system_message, N.substitution_definition)))):
        n.parent.remove(n)
    spans = [(kinds[type(n)], " ".join(n.astext().split(" ")).replace("\n", " "), n.get("refuri", "")) for n in doctree.findall(lambda n: type(n) in kinds)
             if not isinstance(n, N.target) or isinstance(n.parent, N.paragraph)]
    return spans, " ".join(doctree.astext().replace("\x00", "").split())


# Where inline markup starts and ends, one row a rule, each read as docutils
# reads it: the constructs with their texts and addresses, and the words.
@pytest.mark.parametrize("text", [
    # What may stand before a start-string and after an end-string: white
    # space, some ASCII punctuation, and dashes, quotes, brackets and other
    # punctuation beyond ASCII; never a letter.
    "—*a*— “`b`” «*c*» 「``d``」 （*e*）。 x",
    # A start-string alone between quotes or brackets that pair is text.
    "“*” „*“ »*« »*» ‹*› 「*」 （*） ［*］ ⟨*⟩ and *y* z",
    "the``Meta`` and x*a* and x`b` and x:sub:`c` y",
    "*a*b* c and `x`y` z and ``p``q`` r",
    # No white space after a start-string or before an end-string.
    "`` a `` and ` b` and * c* and :sub:` d` and _` e` x",
    "`a ` b` and *a * b* and ``x `` y`` z",
    # Interpreted text runs to a backquote that may end it, past others:
    # "`members' ... `x`" is one text.
    "(`out) to\n`T.run`; x",
    "`path' a `members' b `numeric_owner` c",
    # Escapes hide an end-string, except a literal's.
    "`a\\` b` and *a\\* b* and ``a\\`` b",
    # Backquote runs inside literals: the last pair the end rule accepts.
    "``x``` and ````y```` z",
    # Asterisk runs: strong and emphasis end at their run's last asterisks.
    "*AWS Guide** x ***y*** **a *b* c**",
    # Roles before and after the text; a construct may start where the last
    # ended; a suffix that the end rule refuses is text.
    "`a`:sub:`b` c :sup:`d`:sub:`e` `x`:sub:y `z`:sub: w",
    "`t`_ and `u`__ and `v`_x y\n\n.. _t: http://t\n\n__ http://u\n",
    # Bare e-mail addresses.
    "mail a@b no, x@*a* y, see a@b.c. end (a@b.org) x a.b@c-d.org, y foo@bar.com's",
    "<a@b.org> 'a@b.org' a@b:c a@bc a@b.c-- a@b.c~ a..b@c.d a@b..c a@-b.cd a@b.c/d xa@b.cd; y",
    "a@b.c_ x a@b.c\\d a\\.b@c.de a@b.c\\ d <http://e.org> -- http://f.org/x",
    # Nothing inside an address of an unknown scheme is linked, nor after it
    # up to the next construct; text that cannot end an address silences
    # nothing.
    "x git+https://h.org/p@v1.0#egg=s y ./w:tcPr/w:gridSpan/@val, z",
    "see a:b then http://x.org and a@b.org, *e* then http://y.org x",
    "x foo:é http://y.org z foo: http://z.org w foo:( http://v.org y foo:a( http://u.org -- foo:a] http://t.org",
    # A start-string standing as text ends the silence too; a query or a
    # fragment right after the colon makes no address.
    "a:b *unclosed http://x.org y\n\na:b `u http://y.org z\n\na:b |u http://z.org w",
    "foo:?x http://x.org y foo:#x http://y.org z foo:a?x http://z.org w foo:/?x http://v.org",
    # Braces, double quotes and carets end an address.
    'x {http://x.org/ns}p y http://y.org/a"b z http://z.org/a^b w {a@b.org}',
    # A reference word after a slash ends an address before it.
    "see http://x.org/name_ end http://y.org/a/b__ z\n\n.. _name: http://n.org\n\n__ http://anon.org\n",
    # An address holds ASCII characters only and the end rule holds after
    # it: quotes and brackets beyond ASCII stay outside.
    "see “http://x.org”. y ‘http://y.org’ «http://z.org» x",
    "详见（http://x.org）。 「http://y.org」 http://x.org/é z",
    # A known scheme needs no "//"; an escaped "@" joins no address.
    "mailto:a@b.c x mailto:x y tag:Owner z urn:isbn:1 w http:foo v",
    "a user\\@example.com b",
    # Only the schemes docutils knows make an address of a word and a colon.
    "set platform:linux, session:abc query:x message:hello Example:foo notes:x tool:ruff content:type "
    "git:main svn:externals apt: ws:x udp:53 proxy:host git://h.org/r",
    "tcp:8080 md5:abcd uuid:1234 phone:555 javascript:void x",
    # Markup is read first: an address stops before a start-string that
    # opens some.
    "see file:``/etc/hosts`` and http:*a* and tag:`b` and mailto:|s| y\n\n.. |s| replace:: S\n",
    "see mailto:**b** end http://a/*b* x http://a.b/c*d*e y http://a/:sup:`x` z http://a/_`t` w",
    "x http://a/|b y http://a/*b z http://a/``b w http://a/`b v mailto:*x u",
    # Escapes go from an address; an escaped space ends it.
    "x mailto:a\\@b.c y tag:a\\ b end http://a\\b.c/d z",
    # A start-string that opens nothing is text; what follows starts afresh.
    "x *a@b.c y x `a@b.c y x |a@b.c y x **a@b.c y x *`a` y",
    # The marks beyond ASCII around markup are a fixed list, not a class,
    # and so are the pairs that enclose a lone start-string.
    "x§*a* y x¶*a* y x⌈*a* y x﴿*a* y x *a*„y x *a*‚y z",
    "〝*〟 ⸂*⸃ ‚*‛ „*‟ 〝*〞 and *y* z",
    # A substitution reference ends where the end rule allows.
    "x |a|s y |a|_x z\n\n|a|, w\n\n.. |a| replace:: A\n",
], ids=["punctuation", "quote-pairs", "letters", "letter-after-end", "space-after-start", "space-before-end", "inner-backquote",
        "quote-backquote", "escapes", "backquote-runs", "asterisk-runs", "roles", "references", "email", "email-forms",
        "standalone-prefix", "unknown-scheme", "unknown-scheme-run", "unknown-scheme-shape", "unknown-scheme-lone-start", "unknown-scheme-query", "address-marks", "reference-after-slash",
        "address-quotes", "address-wide-brackets", "scheme-without-slashes", "escaped-at", "scheme-words",
        "scheme-list", "address-before-markup", "address-markup-after-slash", "address-lone-start",
        "address-escapes", "unclosed-start",
        "mark-lists", "mark-pairs", "substitution-end"])
def test_start_and_end_rules_as_docutils_reads_them(text):
    ours = tree(text)
    spans, expected_words = docutils_spans(text)
    assert spans_of(ours) == spans
    assert words(ours) == expected_words


@pytest.mark.parametrize("text", [
    # an address of escaped marks: each trim of its end once looked at the
    # whole address again (minutes at this size)
    "see http://a/" + "\\*" * 200_000 + " end",
    "see http://a/" + "x*" * 200_000 + " end",
    "mailto:" * 200_000,
])
def test_long_addresses_read_in_one_pass(text):
    out = json.loads(_velorin.convert("rst", "json", text))
    assert out["blocks"][0]["t"] == "Para"


# Bare addresses link what docutils links: a bracket at the end is text,
# the slashes alone are an address.
@pytest.mark.parametrize("text", [
    "x https://en.example.org/wiki/Foo_(bar) y (http://e.org/a_(b)) http://e.org/a(b)c",
    "see https:// here, http://e.org/a[b] and https://.",
    # A tilde or a star may end an address.
    "x http://e.org/a~ y http://e.org/b*, z (http://e.org/c~~~). w http://e.org/*",
])
def test_bare_addresses_as_docutils_links_them(text):
    from tools import need_module
    need_module("docutils")
    from docutils import nodes
    from docutils.core import publish_doctree
    doctree = publish_doctree(text, settings_overrides={"report_level": 5})
    theirs = [n["refuri"] for n in doctree.findall(nodes.reference)]
    assert kinds_in(tree(text), {"Link": lambda x: x["c"][2][0]}) == [u.replace("[", "%5B") for u in theirs]
