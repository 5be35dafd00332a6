"""Forms that LaTeX refused, compiled by pdflatex as standalone LaTeX and
Beamer: line breaks with nothing before them, run-in headings opening a list
item or a quote, displayed headings opening the first item of a list after
another heading, raw TeX between line breaks, anchors in short titles and
in internal links of contents entries, line breaks inside markup in table
cells, code blocks and paragraphs in Beamer footnotes, tables in notes and
cells, code read as a command's argument, line breaks and display math in
one-line boxes, nested underline and strikeout, lists deeper than LaTeX
nests, notes in headings and pictures on the network; lists without items,
display environments as display math, pictures without an address and Greek
symbol variants, carriage returns in words. Each document compiles
and its words come out of the PDF."""
import concurrent.futures
import json
import subprocess

import pytest

import _velorin
from docjson import doc_json, s
from tools import need_program
from images import png
from test_latex_tables import BR, cell, cols, row, table

LB = {"t": "LineBreak"}
SPACE = {"t": "Space"}


def emph(*xs):
    return {"t": "Emph", "c": list(xs)}


def span(ident, *xs):
    return {"t": "Span", "c": [[ident, [], []], list(xs)]}


def md(text):
    return json.loads(_velorin.convert("markdown", "json", text))["blocks"]


# name -> (blocks, words the PDF must show)
CASES = {
    "line block opening with blank lines": (
        [{"t": "LineBlock", "c": [[SPACE], [{"t": "Str", "c": ""}], [s("Alpha")], [SPACE], [s("Bravo")]]}],
        ["Alpha", "Bravo"]),
    "paragraphs opening with a line break": (
        [{"t": "Para", "c": [LB, s("Charlie")]}, {"t": "Para", "c": [span("sp", LB, s("Delta"))]},
         {"t": "BulletList", "c": [[{"t": "Plain", "c": [emph(LB, s("Echo"))]}]]}],
        ["Charlie", "Delta", "Echo"]),
    "run-in headings opening items and quotes": (
        md("1. #### Foxtrot\n2. next\n\n> ##### Golf\n\nTerm\n:   #### Hotel {#h}\n\n"
           "- ::: {#d}\n  ##### India\n  :::\n"),
        ["Foxtrot", "Golf", "Hotel", "India"]),
    "displayed heading opening the first item of a list after a heading": (
        md("# Quebec\n\n1. ## Romeo\n\n   Sierra\n2. Tango\n"), ["Quebec", "Romeo", "Sierra", "Tango"]),
    "raw TeX printing nothing between two line breaks": (
        [{"t": "Para", "c": [s("Kilo"), LB, {"t": "RawInline", "c": ["tex", "\\relax{}"]}, SPACE,
                             emph(LB, s("Lima")), LB, {"t": "RawInline", "c": ["tex", "Mango"]}]},
         {"t": "LineBlock", "c": [[s("Nectar")], [{"t": "RawInline", "c": ["tex", "\\relax{}"]}], [s("Olive")]]}],
        ["Kilo", "Lima", "Mango", "Nectar", "Olive"]),
    "anchor inside an internal link of an unnumbered heading": (
        md("# Papa {#p}\n\n## [Quebec [Romeo]{#r}](#p) {.unnumbered}\n\nSierra\n"), ["Quebec", "Romeo", "Sierra"]),
    "heading holding an identified link and a note": (
        md("# Juliet [kilo](https://example.com){#k} ^[Lima note]\n\nMike\n"), ["Juliet", "kilo", "Mike"]),
    "line breaks inside markup in table cells": (
        [table(cols(("AlignLeft", None), ("AlignLeft", None)),
               bodies=[[row(cell(emph(s("Mike"), BR, s("November"))), cell(span("c", LB, s("Oscar"))))]]),
         table(cols(("AlignLeft", 0.4), ("AlignLeft", 0.4)),
               bodies=[[row(cell({"t": "Strong", "c": [s("Papa"), BR, emph(s("Quebec"), BR, s("Romeo"))]}),
                            cell(LB, s("Sierra"), LB, LB, s("Tango")))]]),
         table(cols(("AlignLeft", None)), bodies=[[row(cell(s("Hotel"), LB, {"t": "Math", "c": [
             {"t": "DisplayMath"}, "x^2"]}))]]),
         {"t": "Para", "c": [{"t": "Underline", "c": [s("India"), {"t": "Math", "c": [{"t": "DisplayMath"}, "y"]}]}]}],
        ["Mike", "November", "Oscar", "Papa", "Quebec", "Romeo", "Sierra", "Tango", "Hotel", "India"]),
    "underlined accents, escapes, code and pictures": (
        md("[délta ^hat a&b `x = {1}` œuvre]{.underline} ~~über ![pic](pic.png)~~\n"),
        ["délta", "hat", "a&b", "x = {1}", "über"]),
    "notes of several paragraphs inside arguments": (
        md("# Uniform[^1]\n\n[Victor[^1]](https://example.com) *Whiskey[^2]*\n\n"
           "Xray [$$x$$] `]`\n:   def\n\n[^1]: One\n\n    Two\n\n[^2]: Code\n\n    ```\n    a {b}\n\n    c\n    ```\n"),
        ["Uniform", "Victor", "Whiskey", "Xray", "One", "Two", "a {b}"]),
    "lettered lists past z and code holding its end line": (
        md("27. Yankee\n    0. Zulu\n\nA) x\nB) y\n\n```\n\\end{verbatim}\n```\n")
        + [{"t": "OrderedList", "c": [[25, {"t": "LowerAlpha"}, {"t": "Period"}],
                                       [[{"t": "Plain", "c": [s("Alfa")]}], [{"t": "Plain", "c": [s("Bravo")]}]]]}],
        ["Yankee", "Zulu", "end{verbatim}", "Alfa", "Bravo"]),
    "figures inside notes and table cells": (
        md("Charlie[^1]\n\n[^1]: ![Delta caption](pic.png){#fig}\n")
        + [table(cols(("AlignLeft", 0.5), ("AlignLeft", 0.5)),
                 bodies=[[row(cell(blocks=md("![Echo caption](pic.png)\n\nFoxtrot")), cell(s("Golf")))]])],
        ["Charlie", "Delta caption", "Echo caption", "Foxtrot", "Golf"]),
    "tables inside notes and table cells": (
        md("Hotel[^1]\n\n[^1]: | India | Juliet |\n    |---|---|\n    | Kilo | Lima |\n\n    : Mike caption\n")
        + [table(cols(("AlignLeft", 0.5), ("AlignLeft", 0.5)),
                 bodies=[[row(cell(blocks=md("| November |\n|---|\n| Oscar |\n")), cell(s("Papa")))]])],
        ["Hotel", "India", "Juliet", "Kilo", "Lima", "Mike caption", "November", "Oscar", "Papa"]),
    "code in notes inside commands and in spanning cells": (
        md("*Quebec[^1]* [Romeo[^1]](#x)\n\n[^1]: ::: {#d}\n    ```\n    code {a} % b\n\n    \\end{verbatim}\n    ```\n"
           "    :::\n")
        + [table(cols(("AlignLeft", 0.5), ("AlignLeft", 0.5)),
                 bodies=[[row(cell(blocks=md("```\nsierra {x}\n```\n"), rs=2), cell(s("Tango"))),
                          row(cell(s("Uniform"))),
                          row(cell(blocks=md("```\nvictor\n```\n\nWhiskey\\\nXray\n"), cs=2))]])],
        ["Quebec", "Romeo", "code {a} % b", "end{verbatim}", "sierra {x}", "Tango", "Uniform", "victor",
         "Whiskey", "Xray"]),
    "line breaks and display math in boxes, nested underline and strikeout": (
        [{"t": "Para", "c": [
            {"t": "Superscript", "c": [s("Yankee"), LB, {"t": "Math", "c": [{"t": "DisplayMath"}, "y"]}]},
            {"t": "Underline", "c": [s("Zulu"), {"t": "Strikeout", "c": [s("délta")]},
                                     {"t": "Subscript", "c": []}, span("", s("Alfa"), SPACE, s("Bravo")),
                                     {"t": "Link", "c": [["", [], []], [s("Charlie"), LB, s("Delta")], ["#x", ""]]}]},
            {"t": "Strikeout", "c": [{"t": "Underline", "c": [s("Echo")]},
                                     {"t": "Superscript", "c": [s("Foxtrot")]}]}]}],
        ["Yankee", "Zulu", "délta", "Alfa", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"]),
    "lists and quotes nested past LaTeX's depth": (
        md("".join("  " * i + f"- level{i}\n" for i in range(8))
           + "\n\n" + "".join("   " * i + f"{i + 1}. step{i}\n" for i in range(6))
           + "\n\n" + "> " * 8 + "Golf\n\nHotel\n:   " + "> " * 7 + "India\n"
           + "\n\n1. Juliet\n\n   - Kilo\n\n     1. Lima\n\n        - Mike\n"),
        [f"level{i}" for i in range(8)] + [f"step{i}" for i in range(6)] + ["Golf", "India", "Juliet", "Kilo", "Lima", "Mike"]),
    "notes in headings, pictures on the network": (
        md("# [^1]\n\n## Juliet $$k$$ ^[Kilo] {-}\n\nLima ![Mike badge](https://example.com/b.svg?x=1) "
           "![](https://example.com/p.png)\n\n[^1]: November\n"),
        ["November", "Juliet", "Kilo", "Lima", "Mike badge", "example.com/p.png"]),
    "lettered lists around numbered lists in notes": (
        md("A. Oscar[^1]\nB. Papa\nC. Quebec\n\n[^1]: 100) Romeo\n    101) Sierra\n"),
        ["Oscar", "Papa", "Quebec", "Romeo", "Sierra"]),
    "math holding a lone dollar or a comment": (
        [{"t": "Para", "c": [s("Tango"), {"t": "Math", "c": [{"t": "DisplayMath"}, "a $ b"]},
                             {"t": "Math", "c": [{"t": "InlineMath"}, "md5[,rounds=%u]"]}, s("Uniform")]}],
        ["Tango", "Uniform"]),
    "breaks, spans, code and notes in natural-width cells": (
        [table(cols(("AlignLeft", None), ("AlignLeft", None)),
               bodies=[[row(cell(blocks=md("Victor\\\nWhiskey\n\n- Xray\\\n  Yankee\n")),
                            cell(blocks=md("1. Zulu\n2. Alfa\n"), rs=2)),
                        row(cell(blocks=md("```\n\\end{verbatim}\n```\n"))),
                        row(cell(s("Bravo"), {"t": "Note", "c": md("| Charlie |\n|---|\n| Delta |\n")}),
                            cell(blocks=[{"t": "LineBlock", "c": [[s("Echo"), LB], [s("Foxtrot")]]}]))]])]
        + [{"t": "Para", "c": [{"t": "RawInline", "c": ["tex", "\\relax{}"]}, LB, s("Golf")]}],
        ["Victor", "Whiskey", "Xray", "Yankee", "Zulu", "Alfa", "end{verbatim}", "Bravo", "Charlie", "Delta", "Echo",
         "Foxtrot", "Golf"]),
    "second-level numbers past z, notes and headings in underlines": (
        md("1. Hotel\n\n    27. India\n    28. Juliet\n\n### Kilo ~~Lima~~ {-}\n\nMike\n")
        + [{"t": "Para", "c": [{"t": "Strikeout", "c": [s("November"), {"t": "Note", "c": md("Oscar\n")}]},
                               {"t": "Underline", "c": [{"t": "Link", "c": [["papa", [], []], [
                                   s("Papa"), {"t": "Note", "c": md("Quebec\n")}], ["#x", ""]]}]}]}],
        ["Hotel", "India", "Juliet", "Kilo", "Lima", "Mike", "November", "Oscar", "Papa", "Quebec"]),
    "headings in cells, breaks in short titles, raw lines in line blocks": (
        [table(cols(("AlignLeft", None), ("AlignLeft", None)),
               bodies=[[row(cell(s("Romeo")), cell(blocks=md("### Sierra {#s}\n\nTango\n")))]]),
         {"t": "Header", "c": [1, ["", ["unnumbered"], []], [LB, s("Uniform"), {"t": "Note", "c": md("Victor\n")}]]},
         {"t": "LineBlock", "c": [[{"t": "RawInline", "c": ["tex", "\\relax{}"]}], [], [s("Whiskey")]]}],
        ["Romeo", "Sierra", "Tango", "Uniform", "Victor", "Whiskey"]),
    "run-in headings ending notes": (
        md("Xray[^1] Yankee[^2]\n\n[^1]: Zulu\n\n    #### Alfa\n\n[^2]: ::: {#d}\n    ##### Bravo\n    :::\n"),
        ["Xray", "Yankee", "Zulu", "Alfa", "Bravo"]),
    "empty lists, display environments, pictures without an address, Greek symbol variants": (
        [{"t": "BulletList", "c": []}, {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], []]},
         {"t": "DefinitionList", "c": []}]
        + md("Charlie $$\\begin{equation*} x \\end{equation*}$$ Delta\n\n"
             "$$\\begin{align}a &= b\\\\ c &= d\\end{align}$$\n\n"
             "Echo ![Foxtrot]() and ϰϐ golf\n"),
        ["Charlie", "Delta", "Echo", "Foxtrot", "κβ"]),
    "rows longer than a line in columns of natural width": (
        [table(cols(("AlignDefault", None), ("AlignDefault", None), ("AlignDefault", None)),
               bodies=[[row(cell(s("Interface")), cell(s("Attribute")), cell(s("Value"))),
                        row(cell(*[w for i in range(12) for w in (s(f"function{i}_unlocked(),"), SPACE)][:-1]),
                            cell(s("Thread"), SPACE, s("safety")), cell(s("Hotel-Safe"), SPACE, s("race:India")))]])],
        ["Interface", "Attribute", "Value", "function11", "Thread", "safety", "Hotel-Safe", "race:India"]),
    "definition terms longer than a line": (
        md("[Juliet one](#a) [Kilo two](#b) [Lima three](#c) [Mike four](#d) [November five](#e) "
           "[Oscar six](#f) Papa seven\n:   Quebec\n\nRomeo\n:   Sierra\n"),
        ["Juliet", "November", "Oscar six", "Papa seven", "Quebec", "Romeo", "Sierra"]),
    "carriage returns in the words of a heading with markup": (
        [{"t": "Header", "c": [3, ["", [], []], [
            {"t": "Strong", "c": [s("\r"), SPACE]},
            {"t": "Strong", "c": [{"t": "Link", "c": [["", [], []], [s("\r"), SPACE, s("Yankee"), SPACE, s("Zulu\r\n")],
                                                      ["https://example.com/", ""]]}]}]]},
         {"t": "Para", "c": [s("Alpha\r"), SPACE, s("\rBravo")]}],
        ["Yankee", "Zulu", "Alpha", "Bravo"]),
}

BEAMER_UNSHOWN = {"November", "Uniform", "Victor", "Romeo"}

BEAMER_DECK = ("# Slide\n\nTango[^1] and Uniform[^2]\n\n[^1]: Victor\n\n    ```\n      code {x} % \\\\ end\n\n"
               "    after\n    ```\n\n    Whiskey\n\n[^2]: Xray\n\n    Yankee\n")


def compile_all(tmp_path, sources):
    pdflatex = need_program("pdflatex")
    pdftotext = need_program("pdftotext")
    (tmp_path / "pic.png").write_bytes(png(20, 10))

    def one(item):
        name, tex = item
        (tmp_path / f"{name}.tex").write_text(tex)
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", f"{name}.tex"], cwd=tmp_path,
                             capture_output=True, text=True, errors="replace", timeout=300)
        if run.returncode != 0:
            return name, None, run.stdout[run.stdout.find("\n!"):][:800]
        text = subprocess.run([pdftotext, str(tmp_path / f"{name}.pdf"), "-"], capture_output=True, text=True).stdout
        return name, text, None

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        return {name: (text, err) for name, text, err in pool.map(one, sources.items())}


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    sources = {}
    for i, (blocks, _) in enumerate(CASES.values()):
        for to in ("latex", "beamer"):
            sources[f"{to}{i}"] = _velorin.convert("json", to, doc_json(blocks), standalone=True)
    sources["deck"] = _velorin.convert("markdown", "beamer", BEAMER_DECK, standalone=True)
    return compile_all(tmp_path_factory.mktemp("typeset"), sources)


@pytest.mark.parametrize("to", ["latex", "beamer"])
@pytest.mark.parametrize("index,name", list(enumerate(CASES)))
def test_compiles_and_shows_every_word(compiled, to, index, name):
    text, err = compiled[f"{to}{index}"]
    assert err is None, err
    flat = " ".join(text.split())
    for word in CASES[name][1]:
        # A Beamer section title, and so its note, is not shown on a slide.
        if to == "beamer" and word in BEAMER_UNSHOWN:
            continue
        assert word in flat, word


def test_beamer_footnotes_hold_code_and_paragraphs(compiled):
    text, err = compiled["deck"]
    assert err is None, err
    for phrase in ["Victor", "code {x} % \\\\ end", "after", "Whiskey", "Xray", "Yankee"]:
        assert phrase in text, phrase


def test_nested_breaks_split_the_markup_in_natural_width_cells():
    tex = _velorin.convert("json", "latex", doc_json([CASES["line breaks inside markup in table cells"][0][0]]))
    assert r"\vtop{\hbox{\strut \emph{Mike}}\hbox{\strut \emph{November}}}" in tex
    # The anchor is written once, on the first line.
    assert tex.count(r"\label{c}") == 1


# A link sets its text where \# \% \& \_ are the bare characters: a heading
# in a note there must still write them escaped into the contents file,
# which the second run reads (and with it addresses in the heading, whose
# targets must stay whole). Inside \st the protection stays with its symbol.
LINKED_HEADING = (
    "[Alfa[^1]](https://example.com/a%20b) and [Bravo[^2]](#top)\n\n# Top {#top}\n\n"
    "[^1]: Charlie\n\n    ## Delta 5% #1 a&b c_d `e%` ~~f%~~ [Echo](https://example.com/%41#x)\n\n"
    "    ## <https://example.com/%42> <i%j@example.com>\n\n"
    "[^2]: Golf\n\n    ### Hotel 6% {-}\n")


def test_heading_in_a_note_in_a_link_keeps_its_specials(tmp_path):
    sources = {to: _velorin.convert("markdown", to, LINKED_HEADING, standalone=True, toc=True)
               for to in ("latex", "beamer")}
    assert r"Delta 5\protect\% \protect\#1 a\protect\&b c\protect\_d" in sources["latex"]
    assert r"\href{https://example.com/\noexpand\%41\noexpand\#x}{Echo}" in sources["latex"]
    first = compile_all(tmp_path, sources)
    second = compile_all(tmp_path, sources)
    for to in sources:
        for text, err in (first[to], second[to]):
            assert err is None, (to, err)
        flat = " ".join(second[to][0].split())
        for phrase in ["Delta 5% #1 a&b c_d e% f% Echo", "https://example.com/%42 i%j@example.com", "Hotel 6%"]:
            assert phrase in flat, (to, phrase)
