"""Directives of the reStructuredText reader with results of their own (code,
math, raw, admonitions, topics, sidebars, quotes, containers, line blocks,
roles, images, figures, image substitutions), read through
convert("rst", "json", text) and shown in the compact form of mdjson."""

import json

import pytest

import _velorin
from mdjson import blocks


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
    (".. admonition:: Read this\n   :class: x\n\n   Body.\n", '[Div{.admonition} [Para "Read this", Para "Body."]]'),
    # Topics and sidebars: a bold title, the sidebar's subtitle after it.
    (".. sidebar:: Title\n   :subtitle: Sub\n\n   Body.\n",
     '[Div{.sidebar subtitle=Sub} [Para "<Strong Title: Sub>", Para "Body."]]'),
    (".. topic:: Title\n   :subtitle: Sub\n", '[Div{.topic subtitle=Sub} [Para "<Strong Title>"]]'),
    (".. sidebar::\n   :subtitle: Sub\n", "[Div{.sidebar subtitle=Sub} []]"),
    (".. rubric:: A *b*\n", '[Para "<Strong A <Emph b>>"]'),
    # Quotes, compounds, containers.
    (".. epigraph::\n\n   Quoted.\n", '[BlockQuote [Para "Quoted."]]'),
    (".. pull-quote::\n   Argument line\n", "[BlockQuote []]"),
    (".. compound::\n\n   One.\n\n   Two.\n", '[Para "One.", Para "Two."]'),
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
    (".. math::\n   a\n   b\n", '[Para "<Math a><Math b>"]'),
    (".. math::\n\n   a\n   b\n", '[Para "<Math a\nb>"]'),
    (".. raw:: HTML\n\n   <b>x</b>\n   <i>y</i>\n", "[RawBlock HTML '<b>x</b>\\n<i>y</i>']"),
    # Line blocks: the first body line is the argument.
    (".. line-block::\n   one\n   two\n", '[LineBlock ["two"]]'),
    (".. line-block::\n\n   one *x*\n\n      two\n\n", '[LineBlock ["one <Emph x>", "", "two"]]'),
    # The default role lasts until it is reset.
    (".. default-role:: math\n\n`x^2`\n\n.. default-role::\n\n`t`\n", '[Para "<Math x^2>", Para "<Span t>"]'),
    (".. include::\n", "[]"),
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
