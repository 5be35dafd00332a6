"""LaTeX output compiled by pdflatex: a document holding every block and
inline kind, plain and under both highlighting options, compiles twice
without errors or undefined references; the text and the picture sizes come
back out of the PDF."""
import json
import re
import struct
import subprocess
import zlib

import pytest

import _velorin
from tools import need_program
from test_latex_tables import cell, cols, row, table

PRINTABLE = "".join(chr(c) for c in range(33, 127))

DOCUMENT = r'''---
title: All *kinds*
author: [A. Author, B. Writer]
abstract: Short.
---

# Intro {#intro%1}

Text with *emph*, **strong**, ~~struck $x^2$ [l](https://e.com)~~, [under $y$ <https://e.com>]{.underline},
H~2~O, x^2^, [caps]{.smallcaps}, "double" and 'single', `code # % { ~`, `x`{.default}, $e=mc^2$,
$$\int_0^1 x\,dx$$ a\
b, <https://example.com/a%20b>, <mailto:me@example.com>, [text](https://example.com/#frag "t"),
[back](#intro%1), [weird](#w%e#i), [span]{#sp%2 .c k=v}, [to span](#sp%2), `\relax`{=latex} and a note.[^n]

## Weird {#w%e#i .unnumbered}

![Wide picture](wide.png){#fig%3}

Inline ![small](small.png), ![tall](tall.png) and ![sized](wide.png){width=2cm} see [figure](#fig%3).

::: {#d%4 .note}
Div *content*.
:::

> A quote
>
> > nested

| line one
|   line two

```default
def f(x):
    return {x % 2}  # comment
```

```{#code%5 .numberLines startFrom=3}
plain { code } % # \ ~ ^
```

Term
:   Definition *one*

Other term
:   Second

    more

1. one
2. two
   a. alpha
   b. beta
      i. roman

- bullet
- list with `code`

***

### Three

#### Four

##### Five

[^n]: A note with `y`{.default}, `z % }` and a block:

    ```default
    x = {1: "%"}
    ```

    And text after.
'''


def png(width, height):
    row = b"\x00" + b"\x80\x20\x20" * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(row * height))
            + chunk(b"IEND", b""))


def latex_source(**options):
    tree = json.loads(_velorin.convert("markdown", "json", DOCUMENT))
    groups = [PRINTABLE[i:i + 8] for i in range(0, len(PRINTABLE), 8)]
    words = []
    for g in groups:
        words += [{"t": "Str", "c": g}, {"t": "Space"}]
    tree["blocks"].append({"t": "Para", "c": words[:-1]})
    return _velorin.convert("json", "latex", json.dumps(tree), standalone=True, **options)


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    pdflatex = need_program("pdflatex")
    out = tmp_path_factory.mktemp("latex")
    (out / "wide.png").write_bytes(png(4000, 100))
    (out / "small.png").write_bytes(png(50, 50))
    (out / "tall.png").write_bytes(png(100, 4000))
    # The last variant also takes the template's optional branches: contents,
    # numbering, link colours (dvips names), page and spacing settings.
    variants = {
        "plain": {},
        "themed": {"highlight_style": "tango"},
        "listings": {"idiomatic_highlight": True, "toc": True, "number_sections": True,
                     "variables": [("colorlinks", "true"), ("geometry", "margin=1in"), ("linestretch", "1.2"),
                                   ("fontsize", "11pt"), ("papersize", "a4"), ("lof", "1"), ("toc-title", "Inhalt")]},
    }
    results = {}
    for name, options in variants.items():
        (out / f"{name}.tex").write_text(latex_source(**options))
        for _ in range(2):
            run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", f"{name}.tex"],
                                 cwd=out, capture_output=True, text=True, errors="replace")
            assert run.returncode == 0, run.stdout[-3000:]
        results[name] = (out / f"{name}.pdf", (out / f"{name}.log").read_text(errors="replace"))
    return results


@pytest.mark.parametrize("variant", ["plain", "themed", "listings"])
def test_compiles_without_undefined_references(compiled, variant):
    _, log = compiled[variant]
    assert "undefined" not in log.lower(), re.findall(r".*undefined.*", log, re.I)


def test_text_comes_back(compiled):
    pdftotext = need_program("pdftotext")
    pdf, _ = compiled["plain"]
    text = subprocess.run([pdftotext, str(pdf), "-"], capture_output=True, text=True, check=True).stdout
    flat = "".join(text.split())
    assert PRINTABLE.replace("`", "\u2018").replace("^", "\u02c6") in flat
    for phrase in ("Allkinds", "Intro", "Definitionone", "roman", "Anotewith", "x={1:\"%\"}", "Weird"):
        assert phrase in flat


def test_pictures_without_size_shrink_to_the_page_but_never_grow(compiled):
    pdfimages = need_program("pdfimages")
    pdf, _ = compiled["plain"]
    listing = subprocess.run([pdfimages, "-list", str(pdf)], capture_output=True, text=True, check=True).stdout
    ppi = {}
    for line in listing.splitlines()[2:]:
        f = line.split()
        ppi.setdefault((int(f[3]), int(f[4])), []).append(int(f[12]))
    # Unsized: 4000 px across the 345pt line, 50 px at the natural 72 ppi,
    # 4000 px tall within the text height (under 700pt).
    assert 830 <= min(ppi[(4000, 100)]) <= 845
    assert ppi[(50, 50)] == [72]
    assert ppi[(100, 4000)][0] >= 4000 * 72.27 / 700
    # Given a size, the picture takes it: 2cm.
    assert abs(max(ppi[(4000, 100)]) - 4000 / (2 / 2.54)) < 10


def compiles_with_links_resolved(markdown, tmp_path):
    pdflatex = need_program("pdflatex")
    (tmp_path / "a.tex").write_text(_velorin.convert("markdown", "latex", markdown, standalone=True))
    for _ in range(2):
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "a.tex"], cwd=tmp_path,
                             capture_output=True, text=True, errors="replace")
        assert run.returncode == 0, run.stdout[-3000:]
    log = (tmp_path / "a.log").read_text(errors="replace")
    assert "undefined" not in log.lower(), re.findall(r".*undefined.*", log, re.I)


def test_links_reach_anchors_inside_headings(tmp_path):
    # An anchor in a title is a \hypertarget, which \hyperref does not reach
    # (office documents' headings holding their bookmarks, HTML manuals'
    # `<h3><a name=...>`): every link must still land in the document.
    src = ("# [Parser]{#creation} Creation {#sec}\n\nSee [creation](#creation) and [sec](#sec).\n\n"
           "## [*XML*]{#inner} call [here](#sec){#back}\n\n[inner](#inner) and [back](#back)\n")
    compiles_with_links_resolved(src, tmp_path)


def test_a_heading_of_many_anchors_stays_within_the_lines_tex_reads(tmp_path):
    # Each anchor in a title adds a \label after the heading: together they
    # would make a line longer than TeX's input buffer.
    ids = [f"a{i}" + "x" * 420 for i in range(500)]
    src = "# " + " ".join(f"[w]{{#{i}}}" for i in ids) + " {#h}\n\nSee [last](#%s) and [h](#h).\n" % ids[-1]
    compiles_with_links_resolved(src, tmp_path)


# An office document's table kept as one code line of thousands of
# characters: as one box it is wider than TeX's largest dimension.
# (listings takes no UTF-8 of its own: ASCII there.)
WIDE = " ".join(f"|cell{i}|é" for i in range(700))
WIDE_ASCII = WIDE.replace("é", "e")
PY_LINE = "x = [" + ", ".join(f"'s{i}'" for i in range(1000)) + "]"
TABBED = "1\t" * 400
TANGO = {"highlight_style": "tango"}


@pytest.mark.parametrize("fmt", ["latex", "beamer"])
def test_internal_links_in_short_titles_keep_titles_whole(tmp_path, fmt):
    # A heading or caption holding a note gets a short form for the
    # contents, where a link's label option ends the bracketed argument
    # early unless it is braced: the title was cut at the link, or, with a
    # break after it, pdflatex stopped.
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    lb = {"t": "LineBreak"}

    def link(word):
        return {"t": "Link", "c": [["", [], []], [_s(word)], ["#sec", ""]]}

    def note(word):
        return {"t": "Note", "c": [{"t": "Para", "c": [_s(word)]}]}

    noted = table(cols(("AlignLeft", None)), bodies=[[row(cell(_s("x")))]],
                  caption=[_plain(_s("xicap"), note("xicapnote"), {"t": "Space"}, link("xicaplink"), lb)])
    short = table(cols(("AlignLeft", None)), bodies=[[row(cell(_s("y")))]],
                  caption=[_plain(_s("xilong"), {"t": "Space"}, link("xilonglink"), lb)],
                  short=[_s("xishort"), {"t": "Space"}, link("xishortlink")])
    blocks = [{"t": "Header", "c": [1, ["sec", [], []], [_s("Target")]]},
              {"t": "Header", "c": [2, ["", [], []], [_s("xihead"), note("xiheadnote"), {"t": "Space"},
                                                      link("xiheadlink")]]},
              noted, short]
    doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})
    (tmp_path / "d.tex").write_text(_velorin.convert("json", fmt, doc, standalone=True))
    for _ in range(2):
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp_path,
                             capture_output=True, text=True, errors="replace", timeout=300)
        assert run.returncode == 0, run.stdout[-3000:]
    text = subprocess.run(["pdftotext", "-layout", "d.pdf", "-"], cwd=tmp_path, capture_output=True,
                          text=True).stdout
    lines = [" ".join(line.split()) for line in text.splitlines()]
    for words in (["xihead", "xiheadlink"], ["xicap", "xicaplink"], ["xilong", "xilonglink"]):
        assert any(all(w in line for w in words) for line in lines), (words, lines)
    assert "xiheadnote" in text and "xicapnote" in text


@pytest.mark.parametrize("where, options, code, env", [
    ("block", {}, WIDE, "Verbatim"),
    ("note", {}, WIDE, "Verbatim"),
    ("block", {"idiomatic_highlight": True}, WIDE_ASCII, "lstlisting"),
    # Tabs reach the template's stops, eight columns apart: 400 of them
    # are 3,200 columns.
    ("block", {}, TABBED, "Verbatim"),
    ("note", {}, TABBED, "Verbatim"),
    # Code holding the end line of the environment takes the other one.
    ("note", {}, "\\end{Verbatim}\n" + WIDE, "verbatim"),
    ("block", TANGO, PY_LINE, "Highlighting"),
    ("note", TANGO, PY_LINE, "Highlighting"),
])
def test_code_lines_too_wide_for_tex_to_measure_compile(tmp_path, where, options, code, env):
    pdflatex = need_program("pdflatex")
    fenced = f"```{'python' if env == 'Highlighting' else ''}\n{code}\nshort\n```\n"
    src = fenced if where == "block" else "Text[^1]\n\n[^1]: note\n\n" + "".join(
        "    " + x + "\n" for x in fenced.splitlines())
    tex = _velorin.convert("markdown", "latex", src, standalone=True, **options)
    body = tex.split("\\begin{%s}" % env, 1)[1].split("\n\\end{%s}" % env, 1)[0]
    lines = body.split("\n")[1:]
    assert "short" in lines[-1] and len(lines) > 2
    if env != "Highlighting":
        assert "".join(lines[:-1]) == code.replace("\n", "")
    if env in ("Verbatim", "lstlisting"):
        assert max(len(x.expandtabs(8)) for x in lines) <= 1000
    (tmp_path / "a.tex").write_text(tex)
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "a.tex"], cwd=tmp_path,
                         capture_output=True, text=True, errors="replace")
    assert run.returncode == 0, run.stdout[-3000:]


def _s(text):
    return {"t": "Str", "c": text}


def _words(*ws):
    out = []
    for w in ws:
        out += [_s(w), {"t": "Space"}]
    return out[:-1]


def _long_term_note(*words):
    """A note holding a definition list whose term is longer than a line
    (set as a paragraph of its own, ended in the middle of the note)."""
    term = _words(*(["termword"] * 14 + list(words[:1])))
    dl = {"t": "DefinitionList", "c": [[term, [[{"t": "Plain", "c": _words(*words[1:])}]]]]}
    return {"t": "Note", "c": [{"t": "Para", "c": [_s("opening")]}, dl]}


def _plain(*inlines):
    return {"t": "Plain", "c": list(inlines)}


def _two_paragraph_note(prefix):
    return {"t": "Note", "c": [{"t": "Para", "c": [_s(prefix + "one")]}, {"t": "Para", "c": [_s(prefix + "two")]}]}


def _broken_caption_table(prefix):
    lb = {"t": "LineBreak"}
    caption = [_plain({"t": "Emph", "c": [lb, _s(prefix + "one")]}, lb), _plain(_s(prefix + "two"))]
    return table(cols(("AlignLeft", None)), bodies=[[row(cell(_s(prefix + "body")))]], caption=caption)


# Block content that reaches the argument of a command: each case's words
# must come through pdflatex.
ARGUMENT_CASES = {
    "term_in_note_in_internal_link": (
        lambda: {"t": "Link", "c": [["", [], []], [_long_term_note("alphaone", "alphatwo")], ["#sec", ""]]},
        ["alphaone", "alphatwo"]),
    "term_in_note_in_external_link": (
        lambda: {"t": "Link", "c": [["", [], []], [_long_term_note("betaone", "betatwo")], ["http://e.org", ""]]},
        ["betaone", "betatwo"]),
    "term_in_note_in_strong": (
        lambda: {"t": "Strong", "c": [_s("lead"), _long_term_note("gammaone", "gammatwo")]},
        ["gammaone", "gammatwo"]),
    # Captions are arguments, and set in boxes that keep no footnote; so is
    # a longtable's head, and its foot.
    "paragraphs_in_note_in_figure_caption": (
        lambda: {"t": "Figure", "c": [["fig", [], []], [None, [_plain(_s("cap"), _two_paragraph_note("delta"))]],
                                      [_plain(_s("figbody"))]]},
        ["deltaone", "deltatwo"]),
    "paragraphs_in_note_in_table_caption": (
        lambda: table(cols(("AlignLeft", None)), bodies=[[row(cell(_s("x")))]],
                      caption=[_plain(_s("cap"), _two_paragraph_note("epsilon"))]),
        ["epsilonone", "epsilontwo"]),
    "term_in_note_in_table_caption": (
        lambda: table(cols(("AlignLeft", None)), bodies=[[row(cell(_s("x")))]],
                      caption=[_plain(_s("cap"), _long_term_note("zetaone", "zetatwo"))]),
        ["zetaone", "zetatwo"]),
    "notes_in_head_foot_and_body_of_captioned_table": (
        lambda: table(cols(("AlignLeft", None)), head=[row(cell(_s("h"), _two_paragraph_note("etahead")))],
                      bodies=[[row(cell(_s("b"), _two_paragraph_note("etabody")))]],
                      foot=[row(cell(_s("f"), _two_paragraph_note("etafoot")))],
                      caption=[_plain(_s("cap"), _two_paragraph_note("etacap"))]),
        [f"eta{part}{n}" for part in ("head", "body", "foot", "cap") for n in ("one", "two")]),
    # A cell past the columns and one after it: a spanning cell, an
    # argument and ragged, where a line break ends the paragraph, which
    # underlined text must not span.
    "line_breaks_in_underlined_text_in_spanning_cell": (
        lambda: table(cols(("AlignCenter", None)), bodies=[[row(
            cell(cs=9), cell({"t": "Underline", "c": [
                _s("iotaone"), {"t": "Link", "c": [["iotalink", [], []], [], ["#sec", ""]]}, {"t": "LineBreak"},
                {"t": "SmallCaps", "c": [{"t": "LineBreak"}]}, _s("iotatwo"), {"t": "LineBreak"}]},
                # A break after the underlined text's last break.
                {"t": "Link", "c": [["", [], []], [{"t": "LineBreak"}, _s("iotathree")], ["#sec", ""]]}))]]),
        ["iotaone", "iotatwo", "iotathree"]),
    # A formula ending in a lone backslash keeps its closing delimiter.
    "formulas_ending_in_a_backslash_in_strong": (
        lambda: {"t": "Strong", "c": [_s("kappaone"), {"t": "Space"}, {"t": "Math", "c": [{"t": "InlineMath"}, "x\\"]},
                                      {"t": "Math", "c": [{"t": "DisplayMath"}, "y\\\\\\"]}, {"t": "Space"},
                                      _s("kappatwo")]},
        ["kappaone", "kappatwo"]),
    # A table caption above a tabular (in a float, in a cell) may open a
    # paragraph, and breaks end its lines there, also where they stand
    # first or last.
    "line_breaks_first_and_last_in_table_caption_in_figure": (
        lambda: {"t": "Figure", "c": [["", [], []], [None, [_plain(_s("cap"))]],
                                      [_broken_caption_table("lambda")]]},
        ["lambdaone", "lambdatwo", "lambdabody"]),
    "line_breaks_first_and_last_in_table_caption_in_cell": (
        lambda: table(cols(("AlignLeft", None)), bodies=[[row(cell(blocks=[_broken_caption_table("mu")]))]]),
        ["muone", "mutwo", "mubody"]),
    "note_in_head_of_uncaptioned_table": (
        lambda: table(cols(("AlignLeft", None)), head=[row(cell(_s("h"), _two_paragraph_note("theta")))],
                      bodies=[[row(cell(_s("b")))]]),
        ["thetaone", "thetatwo"]),
}


@pytest.fixture(scope="module", params=["latex", "beamer"])
def argument_text(request, tmp_path_factory):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    out = tmp_path_factory.mktemp("arguments")
    blocks = []
    for build, _ in ARGUMENT_CASES.values():
        # A slide each: a slide cuts what passes its foot.
        if request.param == "beamer":
            blocks.append({"t": "Header", "c": [1, ["", [], []], [_s("Slide")]]})
        made = build()
        blocks.append(made if made["t"] in ("Figure", "Table") else {"t": "Para", "c": [made]})
    blocks.append({"t": "Header", "c": [2 if request.param == "beamer" else 1, ["sec", [], []], [_s("Target")]]})
    doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})
    (out / "d.tex").write_text(_velorin.convert("json", request.param, doc, standalone=True))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=out,
                         capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, run.stdout[-3000:]
    text = subprocess.run(["pdftotext", "d.pdf", "-"], cwd=out, capture_output=True, text=True).stdout
    # Words broken at a line's end by hyphenation count whole.
    return text.replace("-\n", "").split()


@pytest.mark.parametrize("case", list(ARGUMENT_CASES))
def test_blocks_in_a_commands_argument_compile_with_their_words(argument_text, case):
    _, expected = ARGUMENT_CASES[case]
    assert [w for w in expected if w not in argument_text] == []
