"""Tables in standalone LaTeX and a standalone Beamer deck, compiled by
pdflatex: every kind of table cell compiles, and the deck has one page per
frame (plus the title page and the overlay steps of incremental lists)."""
import subprocess

import pytest

import _velorin
from docjson import doc_json, s
from tools import need_program
from test_latex_tables import BR, SP, cell, cols, para, row, table

TABLES = [
    table(cols(("AlignLeft", None), ("AlignRight", None)), head=[row(cell(s("Name")), cell(s("Size")))],
          bodies=[[row(cell(s("alpha")), cell(s("1")))]], caption=[{"t": "Plain", "c": [s("Demo")]}], ident="tbl"),
    table(cols(("AlignLeft", None), ("AlignRight", None), ("AlignRight", None)),
          head=[row(cell(s("wide"), cs=3))],
          bodies=[[row(cell(s("a")), cell(s("spanned"), rs=2, cs=2)), row(cell(s("b")))],
                  [row(cell(s("right"), rs=2, align="AlignRight"), cell(s("d")), cell(s("e"))),
                   row(cell(s("f")), cell(s("g")))]],
          foot=[row(cell(s("foot"), SP), cell(s("g"), cs=2))]),
    table(cols(("AlignLeft", 0.3), ("AlignRight", 0.3), ("AlignCenter", 0.4)),
          head=[row(cell(s("h")), cell(blocks=[]), cell(s("x")))],
          bodies=[[row(cell(blocks=[{"t": "BulletList", "c": [[{"t": "Plain", "c": [s("item")]}]]}]),
                       cell(s("up"), BR, s("down"), rs=2, align="AlignRight"),
                       cell(blocks=[para(s("p1")), para(s("p2"), BR, s("q"))])),
                   row(cell(s("r")), cell(s("t")))]]),
    table(cols(("AlignLeft", None), ("AlignRight", None), ("AlignCenter", None)),
          bodies=[[row(cell(blocks=[para(s("one")), para(s("two"))]), cell(s("x"), rs=2), cell(s("y"), BR, s("z"))),
                   row(cell(s("w")), cell(s("v")))]],
          caption=[para(s("Long")), para(s("caption"))], short=[s("Short")]),
]

DECK = r'''---
title: Deck
---

# Part one

## Code {.t}

```
def f(x):
    return {x % 2}
```

Text with `inline` and a note.[^n]

[^n]: The *note*.

## Blocks

Before.

### Outer

Outer text.

#### Inner

Inner text.

## Columns

:::: {.columns}
::: {.column width="40%"}
Left
:::
::: {.column width="60%"}
Right
:::
::::

## Steps

> - one
> - two

## Tables

| a | b |
|---|--:|
| 1 | 2 |

: Captioned

| x | y |
|---|---|
| 3 | 4 |

# Part two

## Last

Bye.
'''


# Headings of the two levels the class leaves out, in figures inside a frame.
FIGURE_HEADINGS = [{"t": "Header", "c": [1, ["s", [], []], [s("S")]]}, para(s("first"))] + [
    {"t": "Figure", "c": [["", [], []], [None, [{"t": "Plain", "c": [s("Cap")]}]],
                          [{"t": "Header", "c": [level, ["", [], []], [s(f"Level{level}")]]}, para(s("body"))]]}
    for level in (4, 5)]


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    pdflatex = need_program("pdflatex")
    out = tmp_path_factory.mktemp("beamer")
    sources = {
        "tables": _velorin.convert("json", "latex", doc_json(TABLES), standalone=True),
        "deck": _velorin.convert("markdown", "beamer", DECK, standalone=True),
        # Frames of level 1 whose body has a level-3 heading before a level-2 one.
        "deep": _velorin.convert("markdown", "beamer", "# S\n\nfirst\n\n### Early\n\nearly\n\n## Outer\n\nouter",
                                 standalone=True),
        # Headings of the levels the class leaves out, in a figure inside a frame.
        "figure": _velorin.convert("json", "beamer", doc_json(FIGURE_HEADINGS), standalone=True),
    }
    for name, text in sources.items():
        (out / f"{name}.tex").write_text(text)
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", f"{name}.tex"],
                             cwd=out, capture_output=True, text=True, errors="replace")
        assert run.returncode == 0, run.stdout[-3000:]
    return out, sources


def pdf_text(path):
    pdftotext = need_program("pdftotext")
    return subprocess.run([pdftotext, str(path), "-"], capture_output=True, text=True, check=True).stdout


def test_tables_compile_with_their_text(compiled):
    out, _ = compiled
    text = pdf_text(out / "tables.pdf")
    for w in ("Demo", "alpha", "spanned", "right", "foot", "item", "up", "down", "p2", "Long", "two"):
        assert w in text


def test_deck_has_one_page_per_frame(compiled):
    out, sources = compiled
    pdfinfo = need_program("pdfinfo")
    info = subprocess.run([pdfinfo, str(out / "deck.pdf")], capture_output=True, text=True, check=True).stdout
    pages = int(next(line.split()[1] for line in info.splitlines() if line.startswith("Pages:")))
    frames = sources["deck"].count("\\begin{frame}")
    # The title page, and a second step for the two-item incremental list.
    assert pages == frames + 2
    assert "\\begin{frame}[t,fragile]{Code}" in sources["deck"]
    text = pdf_text(out / "deck.pdf")
    for w in ("note.", "Inner", "Right", "Captioned", "Bye."):
        assert w in text


def test_deeper_heading_inside_a_frame_is_shown(compiled):
    out, _ = compiled
    text = pdf_text(out / "deep.pdf")
    for w in ("first", "Early", "early", "Outer", "outer"):
        assert w in text
    text = pdf_text(out / "figure.pdf")
    for w in ("Level4", "Level5", "body", "Cap"):
        assert w in text
