"""Directives of the reStructuredText reader with results of their own (code,
math, raw, admonitions, topics, sidebars, quotes, containers, line blocks,
roles, images, figures, image substitutions), read through
convert("rst", "json", text) and shown in the compact form of mdjson."""

import json

import pytest

import _velorin
from mdjson import blocks
from tools import need_module


def read(text):
    return blocks(json.loads(_velorin.convert("rst", "json", text))["blocks"])


def image(text):
    """The first Image of the document as (attr, alt text, url)."""
    doc = json.loads(_velorin.convert("rst", "json", text))

    def find(x):
        if isinstance(x, dict):
            if x.get("t") == "Image":
                return x["c"]
            x = list(x.values())
        if isinstance(x, list):
            for y in x:
                found = find(y)
                if found:
                    return found
        return None

    attr, alt, (url, _) = find(doc["blocks"])
    return attr, "".join(i.get("c", " ") for i in alt), url


CASES = [
    # Admonitions: the title Div, then the argument line and the following
    # lines as one paragraph; options become the Div's attributes.
    (".. note:: Take care.\n   More.\n", '[Div{.note} [Div{.title} [Para "Note"], Para "Take care.\\nMore."]]'),
    (".. warning::\n   :class: big\n\n   Para.\n", '[Div{.warning .big} [Div{.title} [Para "Warning"], Para "Para."]]'),
    (".. Attention:: x\n", '[Div{.attention} [Div{.title} [Para "Attention"], Para "x"]]'),
    (".. admonition:: Read this\n   :class: x\n\n   Body.\n", '[Div{.admonition .x} [Para "Read this", Para "Body."]]'),
    # Topics and sidebars: a bold title, the sidebar's subtitle after it.
    (".. sidebar:: Title\n   :subtitle: Sub\n\n   Body.\n",
     '[Div{.sidebar subtitle=Sub} [Para "<Strong Title: Sub>", Para "Body."]]'),
    (".. topic:: Title\n   :subtitle: Sub\n", '[Div{.topic subtitle=Sub} [Para "<Strong Title>"]]'),
    (".. sidebar::\n   :subtitle: Sub\n", "[Div{.sidebar subtitle=Sub} []]"),
    (".. rubric:: A *b*\n", '[Para "<Strong A <Emph b>>"]'),
    # Quotes, compounds, containers.
    (".. epigraph::\n\n   Quoted.\n", '[BlockQuote [Para "Quoted."]]'),
    (".. pull-quote::\n   Argument line\n", '[BlockQuote [Para "Argument line"]]'),
    (".. compound::\n\n   One.\n\n   Two.\n", '[Para "One.", Para "Two."]'),
    (".. compound::\n   :class: x\n   :name: c\n\n   One.\n", '[Div{#c .compound .x} [Para "One."]]'),
    (".. container:: a b\n\n   In.\n", '[Div{.container .a .b} [Para "In."]]'),
    # Code: the language class, numberLines and startFrom, other options as
    # attributes; the content keeps its relative indentation.
    (".. code-block:: sql\n   :number-lines: 10\n   :emphasize-lines: 2\n\n   select 1;\n\n     from x;\n",
     "[CodeBlock{.sql .numberLines startFrom=10 emphasize-lines=2} 'select 1;\\n\\n  from x;']"),
    (".. code:: sql extra\n   :number-lines:\n   :name: c1\n   :class: k\n\n   x\n",
     "[CodeBlock{#c1 .sql extra .numberLines .k} 'x']"),
    (".. code-block::\n   x = 1\n   y = 2\n", "[CodeBlock{.x = 1} 'y = 2']"),
    # Math: the argument, then one formula per run of lines.
    (".. math:: a+b\n", '[Para "<Math a+b>"]'),
    (".. math::\n\n   a\n\n   b\n", '[Para "<Math a><Math b>"]'),
    (".. math::\n   :label: eq1\n\n   a\n", '[Para "<Span <Math a>>"]'),
    (".. math::\n   a\n   b\n\n   c\n", '[Para "<Math a\nb><Math c>"]'),
    (".. math::\n\n   a\n   b\n", '[Para "<Math a\nb>"]'),
    (".. raw:: HTML\n\n   <b>x</b>\n   <i>y</i>\n", "[RawBlock HTML '<b>x</b>\\n<i>y</i>']"),
    # Line blocks take no argument: the lines below the marker are lines.
    (".. line-block:: one\n   two\n", '[LineBlock ["one", "two"]]'),
    (".. line-block::\n\n   one *x*\n\n      two\n\n", '[LineBlock ["one <Emph x>", "", "two"]]'),
    # The default role lasts until it is reset.
    (".. default-role:: math\n\n`x^2`\n\n.. default-role::\n\n`t`\n", '[Para "<Math x^2>", Para "<Span t>"]'),
    (".. include::\n", "[]"),
    # One space may stand between the name and the colons; two make a comment.
    (".. note ::\n\n   Kept.\n", '[Div{.note} [Div{.title} [Para "Note"], Para "Kept."]]'),
    (".. image :: a.png\n", '[Para "<Image image a.png>"]'),
    ("..  note  :: x\n\nText.\n", '[Para "Text."]'),
    # Images: the URL loses its white space; a target makes a link.
    (".. image:: pic.png\n", '[Para "<Image image pic.png>"]'),
    (".. image:: a b.png\n   :alt: A *b*\n   :name: pic\n   :target: page.html\n",
     '[Para "<Link <Image{#pic} A *b* ab.png> page.html>"]'),
    (".. image:: p.png\n   :alt:\n", '[Para "<Image  p.png>"]'),
    # Figures: the first block is the caption text and the alternative
    # text; the alignment and figclass go to the figure, class to both.
    (".. figure:: p.png\n   :figclass: f\n   :class: c\n   :align: left\n   :name: pic\n   :target: x.html\n\n"
     "   The *caption*.\n\n   Legend.\n",
     '[Figure{.f .c .align-left} [Plain "The <Emph caption>.", Para "Legend."] '
     '[Plain "<Image{#pic .c} The <Emph caption>. p.png>"]]'),
    (".. figure:: p.png\n", '[Figure [] [Plain "<Image  p.png>"]]'),
    (".. figure:: p.png\n\n   - item\n", '[Figure [BulletList [[Plain "item"]]] [Plain "<Image  p.png>"]]'),
    (".. figure:: p.png\n   :alt: Alt\n\n   Cap.\n", '[Figure [Plain "Cap."] [Plain "<Image Alt p.png>"]]'),
    # Image substitutions share the image's sizes and classes.
    (".. |x| image:: a.png\n   :width: 200\n   :scale: 50%\n   :align: right\n   :class: c\n\n|x|\n",
     '[Para "<Image{.c .align-right width=100px} x a.png>"]'),
    (".. |Logo Name| image:: a.png\n\n|Logo Name|\n", '[Para "<Image Logo Name a.png>"]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_directives(text, expected):
    assert read(text) == expected


WRAPPED = [
    # An argument runs to the first blank or option line: a path continues
    # on the lines below and loses its white space; the options after it
    # still count.
    (".. image:: a very/long/\n   path.png\n   :alt: Alt\n\nText.\n",
     '[Para "<Image Alt avery/long/path.png>", Para "Text."]'),
    (".. figure:: dir/\n   pic.png\n\n   Caption.\n",
     '[Figure [Plain "Caption."] [Plain "<Image Caption. dir/pic.png>"]]'),
    (".. |s| image:: a/\n   b.png\n\n|s|\n", '[Para "<Image s a/b.png>"]'),
    # Titles keep their line break.
    (".. admonition:: Title that\n   wraps\n\n   Body.\n",
     '[Div{.admonition} [Para "Title that\\nwraps", Para "Body."]]'),
    (".. topic:: A long\n   title\n   :class: t\n\n   Body.\n",
     '[Div{.topic .t} [Para "<Strong A long\\ntitle>", Para "Body."]]'),
    (".. rubric:: Two\n   lines\n", '[Para "<Strong Two\\nlines>"]'),
    (".. container:: a\n   b\n\n   In.\n", '[Div{.container .a .b} [Para "In."]]'),
    # Directives without an argument take those lines as content, options
    # left out.
    (".. note:: Be careful\n   :class: c\n\n   More.\n",
     '[Div{.note .c} [Div{.title} [Para "Note"], Para "Be careful", Para "More."]]'),
    (".. epigraph:: Quoted line\n   more\n\n   -- Who\n", '[BlockQuote [Para "Quoted line\\nmore", Para "-- Who"]]'),
    (".. compound:: first\n   second\n", '[Para "first\\nsecond"]'),
    (".. line-block:: one\n   two\n\n\n   three\n", '[LineBlock ["one", "two", "", "", "three"]]'),
    # A language or format is one word: the line after it starts the content;
    # so does the line after the argument of a directive without a handler.
    (".. code:: python\n   x = 1\n\n\n   y = 2\n", "[CodeBlock{.python} 'x = 1\\n\\n\\ny = 2']"),
    (".. raw:: html\n   <b>x</b>\n", "[RawBlock html '<b>x</b>']"),
    (".. versionadded:: 3.1\n   Text::\n\n     code\n",
     "[Div{.versionadded} [Para \"3.1\", Para \"Text:\", CodeBlock 'code']]"),
]

# (text, expected, whether docutils reads it): where it rejects the
# directive, the text is still kept.
KEPT = [
    # Of the field-shaped lines under the first line only the options the
    # directive has are taken out; the others stay text.
    (".. note:: The parameters are:\n   :param x: foo\n   :returns: bar\n",
     '[Div{.note} [Div{.title} [Para "Note"], Para "The parameters are:\\n:param x: foo\\n:returns: bar"]]', False),
    (".. note::\n   :class: c\n   :param x: foo\n\n   Body.\n",
     '[Div{.note .c} [Div{.title} [Para "Note"], DefinitionList ["param x": [[Plain "foo"]]], Para "Body."]]', False),
    (".. note::\n   :class: c\n\n   :param x: foo\n",
     '[Div{.note .c} [Div{.title} [Para "Note"], DefinitionList ["param x": [[Plain "foo"]]]]]', True),
    (".. epigraph:: Text\n   :class: c\n   :param x: foo\n", '[BlockQuote [Para "Text\\n:class: c\\n:param x: foo"]]',
     True),
    (".. epigraph::\n   :class: c\n", '[BlockQuote [DefinitionList ["class": [[Plain "c"]]]]]', True),
    (".. compound:: Text\n   :class: c\n   :param: x\n", '[Div{.compound .c} [Para "Text\\n:param: x"]]', False),
    (".. line-block:: one\n   :class: c\n   :foo: x\n", '[LineBlock ["one", ":foo: x"]]', False),
    (".. line-block::\n   :class: c\n\n   one\n", '[LineBlock ["one"]]', False),
    # A directive that needs content does not let its argument take all of
    # it: the argument is then the marker line's text.
    (".. table:: Title\n   +---+\n   | a |\n   +---+\n",
     '[Table(Default) cap [Plain "Title"] head [] body [[[Plain "a"]]] foot []]', False),
    (".. table:: Title\n   Two\n\n   +---+\n   | a |\n   +---+\n",
     '[Table(Default) cap [Plain "Title\\nTwo"] head [] body [[[Plain "a"]]] foot []]', True),
    (".. list-table:: Title\n   * - a\n     - b\n",
     '[Table(Default,Default) cap [Plain "Title"] head [] body [[[Plain "a"], [Plain "b"]]] foot []]', False),
    (".. csv-table:: Title\n   a, b\n",
     '[Table(Default,Default) cap [Plain "Title"] head [] body [[[Plain "a"], [Plain "b"]]] foot []]', False),
    (".. container:: note\n   Some text here.\n", '[Div{.container .note} [Para "Some text here."]]', False),
    (".. topic:: Title\n   Body line.\n", '[Div{.topic} [Para "<Strong Title>", Para "Body line."]]', False),
    (".. sidebar:: Title\n   Body line.\n", '[Div{.sidebar} [Para "<Strong Title>", Para "Body line."]]', False),
    (".. admonition:: Title\n   Body line.\n", '[Div{.admonition} [Para "Title", Para "Body line."]]', False),
]


@pytest.mark.parametrize("text,expected", WRAPPED + [case[:2] for case in KEPT])
def test_wrapped_arguments(text, expected):
    assert read(text) == expected


def test_wrapped_include_path(tmp_path):
    (tmp_path / "part.rst").write_text("Included.\n")
    head, tail = str(tmp_path / "part.rst").rsplit("/", 1)
    assert read(f".. include:: {head}/\n   {tail}\n") == '[Para "Included."]'


def inline_text(inlines):
    out = []
    for i in inlines:
        if i["t"] == "Str":
            out.append(i["c"])
        elif i["t"] in ("Space", "SoftBreak"):
            out.append(" ")
        elif i["t"] in ("Strong", "Emph"):
            out.append(inline_text(i["c"]))
    return "".join(out)


def ours_reading(text):
    """The image URLs and the texts of the paragraphs (titles, captions and
    attributions are paragraphs on our side) as this reader reads them."""
    urls, paras = [], []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Image":
                urls.append(x["c"][2][0])
            elif x.get("t") in ("Para", "Plain"):
                paras.append(" ".join(inline_text(x["c"]).split()))
            if not (x.get("t") == "Div" and x["c"][0][1] == ["title"]):
                walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                walk(y)

    walk(json.loads(_velorin.convert("rst", "json", text))["blocks"])
    return urls, [p for p in paras if p]


@pytest.mark.parametrize("text", [t for t, _ in WRAPPED if not any(n in t for n in ("code::", "raw::", "versionadded",
                                                                                  "line-block", "|s|"))]
                         + [t for t, _, theirs in KEPT if theirs])
def test_wrapped_arguments_as_docutils_reads_them(text):
    core = need_module("docutils.core")
    nodes = need_module("docutils.nodes")
    tree = core.publish_doctree(text, settings_overrides={"report_level": 5})
    kinds = (nodes.paragraph, nodes.title, nodes.rubric, nodes.caption, nodes.attribution)
    theirs = [("-- " if isinstance(n, nodes.attribution) else "") + " ".join(n.astext().split())
              for n in tree.findall(lambda n: isinstance(n, kinds))]
    assert ours_reading(text) == ([n["uri"] for n in tree.findall(nodes.image)], theirs)


@pytest.mark.parametrize("text", [
    ".. admonition:: Read this\n   :class: x y\n\n   Body.\n",
    ".. compound::\n   :class: x\n\n   Body.\n",
    ".. note::\n   :class: x\n\n   Body.\n",
])
def test_directive_classes_as_docutils_applies_them(text):
    core = need_module("docutils.core")
    tree = core.publish_doctree(text, settings_overrides={"report_level": 5})
    div = json.loads(_velorin.convert("rst", "json", text))["blocks"][0]
    assert div["t"] == "Div" and div["c"][0][1][1:] == tree.children[0]["classes"]


def test_image_substitution_copies_are_bounded():
    # Each later reference copies the URL: past the document's allowance
    # (bytes / 32 + 512 KiB) references stay as written.
    url = "u" * 10_000
    text = f".. |s| image:: {url}\n\n" + "|s| " * 10_000 + "\n"
    out = _velorin.convert("rst", "json", text)
    copies = out.count(url)
    assert 1 < copies <= 1 + (len(text) // 32 + 512 * 1024) // len(url)
    assert out.count('"|s|"') == 10_000 - copies
    assert "##" not in out
    # Small images are not held back.
    assert _velorin.convert("rst", "json", ".. |s| image:: a.png\n\n" + "|s| " * 10_000).count("a.png") == 10_000


@pytest.mark.parametrize("definition", [
    ".. |x| image:: data:image/png;base64," + "A" * 600_000,
    ".. |x| replace:: " + "A" * 600_000,
])
def test_large_substitution_first_use_passes(definition):
    # The first use multiplies nothing, however long the definition; later
    # uses past the allowance are the written text, never a link.
    out = _velorin.convert("rst", "html", definition + "\n\nLogo: |x| then |x| and |x|_.\n")
    assert out.count("A" * 600_000) == 1
    assert out.rstrip().endswith("then |x| and |x|_.</p>")
    assert "<a " not in out and "##" not in out


SIZES = [
    # (options, width or height pairs)
    (":width: 200\n   :height: 200px", [("width", "200px"), ("height", "200px")]),
    (":width: 199.9px", [("width", "199px")]),
    (":width: 50%\n   :height: 33.3%", [("width", "50.0%"), ("height", "33.3%")]),
    (":width: 2.5em\n   :height: 3in", [("width", "2.5em"), ("height", "3in")]),
    (":width: auto\n   :height: -5px", [("width", "auto"), ("height", "-5px")]),
    (":width: 1e3", [("width", "1e3")]),
    # Scale: a percentage or a factor; pixels round ties to even.
    (":scale: 50%\n   :width: 203\n   :height: 10em", [("width", "102px"), ("height", "5em")]),
    (":scale: 0.5\n   :width: 200\n   :height: 40%", [("width", "100px"), ("height", "20.0%")]),
    (":scale: 50\n   :width: 2", [("width", "100px")]),
    (":scale: 50%\n   :width: 205", [("width", "102px")]),
    (":scale: 50%", []),
    (":scale: 1.2.3\n   :width: 10", [("width", "10px")]),
    # Any magnitude, in double precision, without exponent.
    (":width: 100000000000000000000000000000\n   :scale: 300%", [("width", "299999999999999991891638616064px")]),
    (":width: 0.000001em", [("width", "0.000001em")]),
]


@pytest.mark.parametrize("options,expected", SIZES)
def test_image_sizes(options, expected):
    attr, _, _ = image(f".. image:: p.png\n   {options}\n")
    assert attr[2] == [list(p) for p in expected]


def test_image_classes_and_alignment():
    assert image(".. image:: p.png\n   :class: a b a\n   :align: center\n")[0][1] == ["a", "b", "align-center"]
    # Only the first align option counts, even when it is empty.
    assert image(".. image:: p.png\n   :align:\n   :align: left\n")[0][1] == []
