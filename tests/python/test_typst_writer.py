"""The Typst writer, end to end through `convert`, and its output compiled
by the typst package."""
import json
import re
import shutil
import subprocess

import pytest

import _velorin
from docjson import attr, doc_json, header, s, words
from images import png
from tools import need_module

convert = _velorin.convert


def js(*blocks, **kw):
    return convert("json", "typst", doc_json(blocks), **kw)


@pytest.mark.parametrize("reader, text, expected", [
    ("markdown", "# Title\n\nText", "= Title\n<title>\nText"),
    ("markdown", "3. a\n4. b", '#block[\n#set enum(numbering: "1.", start: 3)\n+ a\n+ b\n]'),
    ("markdown", "1. a\n2. b", "+ a\n+ b"),
    ("markdown", "i. a\nii. b", '#block[\n#set enum(numbering: "i.", start: 1)\n+ a\n+ b\n]'),
    ("markdown", "(a) x", '#block[\n#set enum(numbering: "(a)", start: 1)\n+ x\n]'),
    ("commonmark", "a--b", "a-\\-b"),
    # Only a marker before a space opens a list: a dash spelled "---" or
    # "--" stays a dash.
    ("commonmark", "-x", "-x"),
    ("commonmark", "\\- x", "\\- x"),
    ("markdown", "\u2014 x\n\n*\u2013 y*", "--- x\n\n#emph[-- y]"),
    ("commonmark", "a -x", "a -x"),
    ("commonmark", "a-?b -5 x-1", "a\\-?b \\-5 x\\-1"),
    ("commonmark", "a //b", "a /\\/b"),
    ("commonmark", ".x and .", "\\.x and ."),
    ("commonmark", "*a* (b)", "#emph[a] (b)"),
    ("commonmark", "*a*(b)", "#emph[a]\\(b)"),
    ("commonmark", "# x", "= x"),
    ("commonmark", "a #b $c *d* _e_ < f > [g] ~h @i", "a \\#b \\$c #emph[d] #emph[e] \\< f \\> \\[g\\] \\~h \\@i"),
    ("markdown", "*a b*", "#emph[a b]"),
    ("markdown", "**a *b***", "#strong[a #emph[b]]"),
    ("markdown", "~~a~~ ^b^ ~c~", "#strike[a] #super[b] #sub[c]"),
    ("markdown", "`a` `` b`c ``", '`a` #raw("b`c")'),
    ("markdown", "a[^1]\n\n[^1]: n", "a#footnote[n]"),
    ("markdown", "[x](http://a.b) <http://a.b>", '#link("http://a.b")[x] #link("http://a.b")'),
    ("markdown", "a ![x](a.png){height=96px}", 'a #box(image("a.png", height: 1in, alt: "x"))'),
    ("markdown", "[@a; @b]",
     '#context if query(label("a")).len() == 1 { link(label("a"))[\\[\\@a; \\@b\\]] } else [\\[\\@a; \\@b\\]]'),
    # A link into the document goes to the label, not to an address.
    ("markdown", "[in](#a)", '#context if query(label("a")).len() == 1 { link(label("a"))[in] } else [in]'),
    ("markdown", "a  \nb", "a \\ b"),
    ("markdown", "| a\n| b", "a \\ b"),
    ("markdown", "> q", "#quote(block: true)[\nq\n]"),
    ("markdown", "---", "#horizontalrule"),
    ("markdown", "```py\nx\n```", "```py\nx\n```"),
    ("markdown", "    a `````", "``````\na `````\n``````"),
    ("markdown", "- a\n- b", "- a\n- b"),
    ("markdown", "- a\n\n  b\n- c", "- a\n\n  b\n\n- c"),
    ("markdown", "- a\n  - b\n\n    c", "- a\n\n  - b\n\n    c"),
    ("markdown", "T: [l](u:v)\n:   d", '/ T\\: #link("u:v")[l]: #block[\nd\n]'),
    ("markdown", "# H {.unnumbered #h}", "#heading(level: 1, numbering: none)[H]\n<h>"),
    ("markdown", "# A {#a/b}", '= A\n#label("a/b")'),
    ("markdown", "::: {#d}\nx\n:::", "#block[\nx\n\n] <d>"),
    ("markdown", "[x]{#s} y", "#[x<s>] y"),
    ("markdown", "y [x]{.mark}", "y #highlight[x]"),
    ("markdown", "a\n\n```{=typst}\n#raw\n```\n\n```{=html}\n<b>\n```\n\nb", "a\n\n#raw\n\nb"),
    ("markdown", "$x$ and\n\n$$y$$", "$x$ and\n\n$ y $"),
    ("markdown", "$$\\label{eq} E=mc^2$$", "$  E = m c^2 $<eq>"),
    # A formula Typst math cannot take stays TeX.
    ("markdown", "$\\foo$ and $$a \\# b$$", "\\$\\\\foo\\$ and $ a\\#b $"),
    ("markdown", "'a' \"b\"", "'a' \"b\""),
    ("markdown", "![cap](i.png)", '#figure(image("i.png", alt: "cap"),\n  caption: [\n    cap\n  ]\n)'),
])
def test_markdown_to_typst(reader, text, expected):
    assert convert(reader, "typst", text) == expected


def test_quotes_and_dashes_with_and_without_smart():
    src = "\u201ca\u201d \u2018b\u2019 c\u2014d e\u2013f g\u00a0h \"i\""
    assert convert("commonmark", "typst-smart", src) == '\u201ca\u201d \u2018b\u2019 c\u2014d e\u2013f g~h \\"i\\"'
    assert convert("commonmark", "typst", src) == '"a" \'b\' c---d e--f g~h \\"i\\"'


def test_headings_levels_and_labels():
    out = js({"t": "Header", "c": [0, attr("a  b"), [s("x")]]},
             {"t": "Header", "c": [40, attr(), [s("y")]]},
             {"t": "Header", "c": [-2, attr("", ["unnumbered"]), [s("z")]]})
    assert out == '= x\n#label("a b")\n' + "=" * 32 + " y\n#heading(level: 1, numbering: none)[z]"


# A size Typst would refuse or draw as nothing (not a length, negative,
# zero) is left out: the picture keeps its own size.
@pytest.mark.parametrize("value, expected", [
    ("96px", "1in"), ("96", "1in"), ("100px", "1.04167in"), ("50%", "50.0%"), ("12.5%", "12.5%"),
    ("3cm", "3cm"), ("1e2", "1.04167in"), ("2em", "2em"),
    ("inf", None), ("NaNpx", None), ("", None), ("-96px", None), ("0", None), ("-5%", None), ("0.0%", None),
    ("wide", None), ("3furlongs", None), ("1.2.3cm", None),
    # Other spellings of a number, written out in decimals.
    (".3in", "0.3in"), (".5cm", "0.5cm"), ("1e2pt", "100pt"), ("2.em", "2em"), ("1E1mm", "10mm"),
    ("1e-9pt", None), ("1e999pt", None),
])
def test_image_dimensions(tmp_path, value, expected):
    img = {"t": "Image", "c": [attr("", [], [("height", value)]), [], ["pic.png", ""]]}
    out = js({"t": "Plain", "c": [img]})
    assert out == (f'#box(image("pic.png", height: {expected}))' if expected else '#box(image("pic.png"))')
    typst = need_module("typst")
    (tmp_path / "pic.png").write_bytes(png(4, 2))
    (tmp_path / "t.typ").write_text(out)
    typst.compile(str(tmp_path / "t.typ"))


def test_carriage_returns_dropped_in_list_items_only():
    code = {"t": "CodeBlock", "c": [attr(), "a\r\nb\r"]}
    assert js(code) == "```\na\r\nb\r\n```"
    assert js({"t": "BulletList", "c": [[code]]}) == "- ```\n  a\n  b\n  ```"
    # A table cell indents its lines too, but only a list around it drops them.
    in_cell = table_of([code])
    assert "[```\n    a\r\n    b\r\n    ```\n\n    ]" in js(in_cell)
    assert "[```\n      a\n      b\n      ```\n\n      ]" in js({"t": "BulletList", "c": [[in_cell]]})


def test_empty_and_dropped_blocks():
    assert js() == ""
    ol = {"t": "OrderedList", "c": [[2, {"t": "LowerRoman"}, {"t": "Period"}], []]}
    assert js(ol) == '#block[\n#set enum(numbering: "i.", start: 2)\n\n]'
    assert js({"t": "Para", "c": []}, {"t": "Para", "c": [s("a")]}) == "a"


def test_wrapping():
    text = " ".join(["word"] * 30)
    out = convert("markdown", "typst", text, columns=20)
    assert all(len(l) <= 20 for l in out.splitlines())
    assert out.replace("\n", " ") == text
    assert "\n" not in convert("markdown", "typst", text, wrap="none")
    # A wrapped word opening with a marker is escaped; the same word in the
    # middle of a line is not.
    out = convert("markdown", "typst", "aaaa \\- b -c", columns=5)
    assert out == "aaaa\n\\- b\n-c"
    # A year and a full stop moved to the start of a line would open a
    # numbered item.
    assert convert("markdown", "typst", "aaaa 1986. b 1986.x", columns=5) == "aaaa\n1986\\.\nb\n1986.x"
    assert convert("markdown", "typst", "a\nb", wrap="preserve") == "a\nb"
    assert convert("markdown", "typst", "a\n= b\n-b", wrap="preserve") == "a\n\\= b\n-b"


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


SP, SOFT, BR = {"t": "Space"}, {"t": "SoftBreak"}, {"t": "LineBreak"}


@pytest.mark.parametrize("inlines, kw, expected", [
    # A line break stays inside the line; the space before it goes.
    ([s("a"), SP, BR, s("b")], {}, "a \\ b"),
    # Only the piece after a space is weighed: markup glued to a word that
    # fits follows it onto the line.
    ([s("aaaa"), SP, s("bb"), {"t": "Emph", "c": [s("cccccccc")]}], {"columns": 8}, "aaaa bb#emph[cccccccc]"),
    # An empty piece before a word too wide still breaks the line.
    ([{"t": "Span", "c": [attr(), [BR]]}, SP, s("wordwide")], {"columns": 4}, "\nwordwide"),
    # Under preserve, soft breaks in a row give one line feed, as a blank
    # line would end the paragraph; one at the start is dropped.
    ([s("a"), SOFT, SOFT, s("b")], {"wrap": "preserve"}, "a\nb"),
    ([SOFT, s("-"), SP, s("a"), SOFT, s("=="), SP, s("b"), SOFT, s("=c")], {"wrap": "preserve"},
     "\\- a\n\\== b\n=c"),
])
def test_line_rules(inlines, kw, expected):
    assert js(para(*inlines), **kw) == expected


def note(*blocks):
    return {"t": "Note", "c": list(blocks)}


def bullets(*blocks):
    return {"t": "BulletList", "c": [list(blocks)]}


INNER_NOTE = note(para(*words("one", "two")), para(*words("three", "four")))
MID_NOTE = note(bullets(para(*words("item", "text"), INNER_NOTE, SP, s("after"))))
NOTES_IN_NOTES = bullets(para(s("lead"), MID_NOTE, SP, s("tail"), SP, s("end")))


def test_notes_in_lists_in_notes_wrap_by_their_whole_width():
    # The inner notes' lines take the indentation of the list they stand in,
    # and count in the width of the note around them.
    out = js(NOTES_IN_NOTES, columns=30)
    assert out == ("- lead#footnote[- item text#footnote[one two\n\n    three four]\n    after]\n"
                   "  tail end")
    assert js(bullets(para(s("lead"), MID_NOTE, SP, s("tail"))), wrap="none") == (
        "- lead#footnote[- item text#footnote[one two\n\n    three four] after] tail")


@pytest.mark.parametrize("kw", [{}, {"wrap": "none"}])
def test_notes_in_notes_are_written_once(kw):
    depth = 3000
    text = ('[Para [Str "a",' + "Note [Para [Str \"a\",Space," * depth + 'Str "z"' + "]]" * depth + "]]")
    out = convert("native", "typst", text, **kw)
    assert len(out) < 16 * depth
    assert re.sub(r"\s+", " ", out) == "a" + "#footnote[a " * depth + "z" + "]" * depth


def test_notes_in_lists_in_notes_stay_within_the_allowance():
    # Each level breaks the line before its note, whose lines take the
    # list's indentation: the indentation draws on the nesting allowance.
    depth = 2000
    text = ('[Para [Str "a",' + 'Note [BulletList [[Para [Str "a",Space,' * depth + 'Str "z"' + "]]]]" * depth + "]]")
    out = convert("native", "typst", text)
    assert len(out) <= 16 * len(text) + (1 << 20)
    # Past Typst's nesting depth the lists are written flat, led by a bullet.
    assert re.sub(r"\s+", " ", out) == "a" + "#footnote[- a " * 24 + "#footnote[• a " * (depth - 24) + "z" + "]" * depth


TABLE = """\
| a | b |
|:--|--:|
| 1 | 2 |

: cap {#tbl}
"""


def test_tables():
    out = convert("markdown", "typst", TABLE)
    assert out == ("#figure(\n  align(center)[#table(\n    columns: 2,\n    align: (left,right,),\n"
                   "    table.header([a], [b],),\n    table.hline(),\n    [1], [2],\n  )]\n"
                   "  , caption: [cap]\n  , kind: table\n  )\n<tbl>")
    cell = lambda *bs, rs=1, cs=1: [attr(), {"t": "AlignDefault"}, rs, cs, list(bs)]
    row = lambda *cells: [attr(), list(cells)]
    para = lambda *ws: {"t": "Para", "c": words(*ws)}
    table = {"t": "Table", "c": [
        attr(), [None, []],
        [[{"t": "AlignLeft"}, {"t": "ColWidth", "c": 0.25}], [{"t": "AlignDefault"}, {"t": "ColWidth", "c": 1 / 3}],
         [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
        [attr(), [row(cell(para("h")), cell(), cell(para("x"), para("y")))]],
        [[attr(), 0, [], [row(cell(para("a"), rs=2, cs=3)), row(cell({"t": "Plain", "c": [s("z"), {"t": "Space"}]}))]]],
        [attr(), [row(cell(para("f")))]],
    ]}
    out = js(table)
    # "z" finds its row covered by "a": it gets a column of its own there.
    assert out == ("#figure(\n  align(center)[#table(\n    columns: (25%, 33.33%, auto, auto),\n"
                   "    align: (left,auto,auto,auto,),\n"
                   "    table.header([h], [], [x\n\n      y\n\n      ], [],),\n    table.hline(),\n"
                   "    table.cell(rowspan: 2, colspan: 3)[a], [],\n    [z ],\n"
                   "    table.hline(),\n    table.footer([f], [], [], [],),\n  )]\n  , kind: table\n  )")


def table_of(*cells, caption=()):
    """A table of one row; a cell is a list of blocks."""
    spec = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
    row = [attr(), [[attr(), {"t": "AlignDefault"}, 1, 1, list(c)] for c in cells]]
    return {"t": "Table", "c": [attr(), [None, list(caption)], [spec] * len(cells), [attr(), []],
                                [[attr(), 0, [], [row]]], [attr(), []]]}


HEADING = {"t": "Header", "c": [2, attr(), [s("hhhhhhhhhh")]]}


EMPTY_LIST = {"t": "BulletList", "c": []}
PARA_B = {"t": "Para", "c": [s("b")]}


# "== hhhhhhhhhh" alone does not break, so the text cell before it keeps
# room for it and for the start of the cell after it: at 38 columns "cccc"
# moves. Followed by a paragraph it breaks, and "cccc" stays. Blocks that
# write nothing change neither.
@pytest.mark.parametrize("blocks, row", [
    ([HEADING], "[aaaa bbbb\n    cccc], [== hhhhhhhhhh\n\n    ], [z],"),
    ([EMPTY_LIST, HEADING], "[aaaa bbbb\n    cccc], [== hhhhhhhhhh\n\n    ], [z],"),
    ([{"t": "RawBlock", "c": ["html", "<x>"]}, {"t": "DefinitionList", "c": []}, HEADING],
     "[aaaa bbbb\n    cccc], [== hhhhhhhhhh\n\n    ], [z],"),
    ([HEADING, PARA_B], "[aaaa bbbb cccc], [== hhhhhhhhhh\n    b\n\n    ], [z],"),
    ([HEADING, EMPTY_LIST, PARA_B], "[aaaa bbbb cccc], [== hhhhhhhhhh\n    b\n\n    ], [z],"),
    ([{"t": "BulletList", "c": [[{"t": "Plain", "c": [s("x")]}], [{"t": "Plain", "c": [s("y")]}]]}],
     "[aaaa bbbb cccc], [- x\n    - y\n\n    ], [z],"),
], ids=["heading", "empty list first", "raw and empty list first", "heading and para", "empty list between",
        "two items"])
def test_cell_after_a_text_cell_is_measured_by_its_first_line(blocks, row):
    plain = lambda *ws: [{"t": "Plain", "c": words(*ws)}]
    out = js(table_of(plain("aaaa", "bbbb", "cccc"), blocks, plain("z")), columns=38)
    assert f"\n    {row}\n" in out


def test_tables_in_cells_after_text_cells_stay_linear():
    # Each level measures the cell after its text cell; the measure stops at
    # the first line, so the chain is written once.
    n = 6400
    src = "".join(f"<table><tr><td>a</td><td>w{i} " for i in range(n))
    out = convert("html", "typst", src)
    assert len(out) <= 16 * len(convert("html", "json", src)) + (1 << 20)
    assert [int(m) for m in re.findall(r"w(\d+)", out)] == list(range(n))
    assert out.startswith("#figure(\n  align(center)[#table(\n    columns: 2,")


def test_first_levels_keep_their_indentation_past_the_allowance():
    # The allowance is spent in reading order: the outer levels of a deep
    # chain of list items and tables keep their indentation, the deep ones
    # lose it, and every word stays.
    n = 3000
    out = convert("html", "typst", "".join(f"<ul><li>x<table><tr><td>a</td><td>w{i} " for i in range(n)))
    assert out.startswith("- x\n\n  #figure(\n    align(center)[#table(\n      columns: 2,")
    assert [int(m) for m in re.findall(r"w(\d+)", out)] == list(range(n))
    assert max(len(line) for line in out.split("\n")) < 3000


def test_caption_of_several_blocks():
    caption = [{"t": "Para", "c": [s("cap")]}, {"t": "BulletList", "c": [[{"t": "Plain", "c": [s("i")]}]]}]
    out = js(table_of([{"t": "Plain", "c": [s("a")]}], caption=caption))
    assert out.endswith("    [a],\n  )]\n  , caption: [cap\n\n  - i\n\n  ]\n  , kind: table\n  )")


def test_table_cells_fill_with_room_for_the_next_cell():
    body = [[attr(), [[attr(), {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": words(*["word"] * 20)}]],
                      [attr(), {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [s("next")]}]]]]]
    table = {"t": "Table", "c": [attr(), [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 2,
                                 [attr(), []], [[attr(), 0, [], body]], [attr(), []]]}
    lines = js(table).splitlines()
    rows = lines[lines.index("    align: (auto,auto,),") + 1:lines.index("  )]")]
    assert all(len(l) <= 72 for l in rows)
    assert rows[-1].endswith("word], [next],") and rows[1].startswith("    word")
    assert "\n".join(rows).replace("\n    ", " ") == "    [" + " ".join(["word"] * 20) + "], [next],"


EVERYTHING = r"""---
title: All of it
author: [A. Author, B. Author]
date: 2024
abstract: Short.
keywords: [k1, k2]
---

# Heading one {#h1}

Text with *emph*, **strong**, ~~strike~~, ^sup^, ~sub~, `code`, [small]{.smallcaps},
[marked]{.mark}, [under]{.underline}, "quoted" and 'single', a link to
<https://example.com> and [another](https://example.com/x "t"), a note[^n],
a line  
break, characters # $ * _ < > @ [ ] ~ \\ / // -- -x ( ; . and a [span]{#sp}.

[^n]: The note, with *emphasis*.

## Lists {.unnumbered}

- one
- two
  - nested
- three

3. three
4. four

a) alpha

Term
:   Definition with a colon: here.

> Quote with
> two lines.

```python
print("hi")
```

| Line one
| Line two

---

| Left | Right | Centre |
|:-----|------:|:------:|
| 1    | 2     | 3      |
| long cell text that goes on | b | c |

: Table caption {#tab}

::: {#box .note}
Inside a div.

- with a list
:::

Inline math $x^2$ and display math:

$$\sum_i x_i$$

::: {}
:::

# Heading with label {#a/b}

The end.
"""


def test_standalone_document_compiles(tmp_path):
    typst = need_module("typst")
    out = convert("markdown", "typst", EVERYTHING, standalone=True, toc=True, number_sections=True)
    assert "#let horizontalrule = line(length: 100%)" in out
    # Two further documents in the same batch: wrapped narrow, and no wrap.
    sources = {"all.typ": out,
               "narrow.typ": convert("markdown", "typst", EVERYTHING, standalone=True, columns=20),
               "nowrap.typ": convert("markdown", "typst", EVERYTHING, standalone=True, wrap="none"),
               "notes.typ": convert("json", "typst", doc_json([NOTES_IN_NOTES]), standalone=True, columns=30)}
    for name, text in sources.items():
        src = tmp_path / name
        src.write_text(text)
        pdf = typst.compile(str(src))
        assert pdf.startswith(b"%PDF"), name


# Forms of real documents that Typst refused: citations without a
# bibliography (or naming an unnumbered heading), pictures on the web, in
# data or without an address, links to nothing, and tables whose rows do not
# fit their columns (no column specifications, spans past the row's end,
# short and empty rows and heads), and nesting deeper than Typst goes.
REAL_FORMS = [
    ("markdown", "# Alfa {#alfa}\n\nBravo @nobody and [see @alfa, p. 3] Charlie.\n\n"
                 "Delta ![Echo](https://example.com/e.png) ![](https://example.com/f.png) "
                 "![Golf](data:image/png;base64,AA==) ![Hotel]() [India]()\n\n![Juliet](https://example.com/j.png)\n"),
    ("html", "<table><tr><td>Kilo</td><td colspan=3>Lima</td></tr><tr><td rowspan=2>Mike</td><td colspan=0>November</td>"
             "<td>Oscar</td></tr><tr><td colspan=2>Papa</td></tr><tr></tr></table>"),
    ("json", doc_json([{"t": "Table", "c": [attr(), [None, []], [], [attr(), [[attr(), []]]],
                                            [[attr(), 0, [], [[attr(), [[attr(), {"t": "AlignDefault"}, 1, 5,
                                                                         [{"t": "Plain", "c": [s("Quebec")]}]],
                                                                        [attr(), {"t": "AlignDefault"}, 1, 1,
                                                                         [{"t": "Plain", "c": [s("Romeo")]}]]]]]]],
                                            [attr(), []]]}])),
]
# Definition lists nested fifteen deep (as manual pages' indented
# paragraphs give them), under quotes, numbered lists and divs.
REAL_FORMS.append(("markdown", "".join("    " * i + f"Term{i}\n" + "    " * i + f":   Def{i}\n\n" for i in range(15))))
REAL_FORMS.append(("html", "<blockquote>" * 6 + "<ol start=3><li>" * 6 + "<dl><dt>Sierra</dt><dd>" * 6
                   + "<div>Tango</div><ul><li>Uniform</li></ul>" + "</dd></dl>" * 6 + "</li></ol>" * 6
                   + "</blockquote>" * 6))
# Office documents: text right after markup opening with a parenthesis
# or a semicolon (a lone one too), pictures in formats Typst does not
# decode, and a page laid out as one table cell longer than a page.
REAL_FORMS.append(("html", "<p>as \"<em>name</em>(<em>parameters</em>)\". <a href='#x'>array</a>(\n'ext'"
                           " <em>Victor</em>; <em>Whiskey</em>;<em>Xray</em> <em>C:\\</em>; <em>D:\\</em>(x)"
                           " <img src='media/image1.wmf' alt='Yankee'> <img src='Pictures/P.EMF' alt='Zulu'></p>"))
REAL_FORMS.append(("html", "<table><tr><td>" + "".join(f"<p>Line{i}</p>" for i in range(90)) + "</td></tr></table>"))
REAL_WORDS = ["name(parameters)", "array(", "Victor;", "Whiskey;Xray", "C:\\;", "D:\\(x)", "Yankee", "Zulu", "Line0", "Line89"]
REAL_WORDS += [f"Term{i}" for i in range(15)] + [f"Def{i}" for i in range(15)] + ["Sierra", "Tango", "Uniform"] + ["Alfa", "Bravo", "@nobody", "see", "Charlie", "Delta", "Echo", "example.com/f.png", "Golf", "Hotel",
              "India", "Juliet", "Kilo", "Lima", "Mike", "November", "Oscar", "Papa", "Quebec", "Romeo"]


def test_real_document_forms_compile_and_keep_their_words(tmp_path):
    typst = need_module("typst")
    text = ""
    for i, (reader, source) in enumerate(REAL_FORMS):
        src = tmp_path / f"d{i}.typ"
        src.write_text(convert(reader, "typst", source, standalone=True))
        pdf = typst.compile(str(src))
        assert pdf.startswith(b"%PDF"), i
        (tmp_path / f"d{i}.pdf").write_bytes(pdf)
        text += subprocess.run(["pdftotext", str(tmp_path / f"d{i}.pdf"), "-"], capture_output=True,
                               text=True).stdout if shutil.which("pdftotext") else ""
    if text:
        for word in REAL_WORDS:
            assert word in text, word


def test_short_rows_end_with_empty_cells_and_spans_fit_their_row():
    out = convert("html", "typst", REAL_FORMS[1][1])
    assert "[Kilo], table.cell(colspan: 3)[Lima],\n" in out
    # Mike spans down: Papa takes the two columns left beside it, and the
    # short rows are ended so that no cell moves up a row.
    assert "table.cell(rowspan: 2)[Mike], [November], [Oscar], [],\n    table.cell(colspan: 2)[Papa], [],\n" in out
    assert "[], [], [], [],\n" in out


def plain_cell(text, rows=1):
    return [attr(), {"t": "AlignDefault"}, rows, 1, [{"t": "Plain", "c": [s(text)]}]]


def body_table(colspecs, rows):
    return {"t": "Table", "c": [attr(), [None, []], colspecs, [attr(), []],
                                [[attr(), 0, [], [[attr(), r] for r in rows]]], [attr(), []]]}


# Short rows against one very long row, with or without column
# specifications as many as its cells: every short row was padded to the
# full width, the square of the input. The columns and the empty cells that
# end the rows stay within the shared bound on table padding; every cell is
# still written.
def long_and_short_rows(n, declared):
    column = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
    rows = [[plain_cell("x")] * n] + [[plain_cell("y")]] * n
    return "json", doc_json([body_table([column] * declared, rows)])


@pytest.mark.parametrize("reader, src", [
    long_and_short_rows(50_000, 0),
    long_and_short_rows(20_000, 20_000),
    long_and_short_rows(50_000, 1),
    ("html", "<table><tr>" + "<td>x" * 20_000 + "<tr><td>y" * 20_000 + "</table>"),
], ids=["json", "json-colspecs", "json-one-colspec", "html"])
def test_short_rows_against_one_long_row_stay_bounded(reader, src):
    out = convert(reader, "typst", src)
    assert out.count("[y]") == out.count("[x]") == src.count("y\"" if reader == "json" else "y")
    assert len(out) < 2 * len(src) + 8_000_000


# Without column specifications a row that cells spanning down push to the
# right gets the columns it takes, rather than its last cell starting a row
# of its own.
def test_columns_of_a_table_without_specifications_count_cells_pushed_by_row_spans(tmp_path):
    out = js(body_table([], [[plain_cell("Alfa", rows=2)], [plain_cell("Bravo"), plain_cell("Charlie")]]))
    assert "columns: 3," in out
    assert "table.cell(rowspan: 2)[Alfa], [], [],\n    [Bravo], [Charlie],\n" in out
    typst = need_module("typst")
    (tmp_path / "t.typ").write_text(out)
    assert typst.compile(str(tmp_path / "t.typ")).startswith(b"%PDF")


COLUMN = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
NARROW = [{"t": "AlignLeft"}, {"t": "ColWidth", "c": 0.3}]


def spanning_cell(text, cols):
    return [attr(), {"t": "AlignDefault"}, 1, cols, [{"t": "Plain", "c": [s(text)]}]]


def json_table(colspecs, rows):
    """A JSON document of one table; a cell is its text, or (text, column span)."""
    cells = [[spanning_cell(*c) if isinstance(c, tuple) else plain_cell(c) for c in r] for r in rows]
    return "json", doc_json([body_table(colspecs, cells)])


# Rows holding more cells than the columns declared (as JSON trees and LaTeX
# tabulars with extra cells give them): the columns are widened to the
# widest row, spans counted, and shorter rows end with empty cells, so that
# Typst lays every row out on one line of the grid rather than starting new
# rows mid-row.
@pytest.mark.parametrize("reader, src, columns, grid", [
    (*json_table([COLUMN], [["Alfa", "Bravo", "Charlie"], ["Delta"]]), "columns: 3,",
     [["Alfa", "Bravo", "Charlie"], ["Delta"]]),
    (*json_table([NARROW], [["Alfa", ("Bravo", 2)], ["Charlie"], ["Delta", "Echo"]]), "columns: (30%, auto, auto),",
     [["Alfa", "Bravo"], ["Charlie"], ["Delta", "Echo"]]),
    (*json_table([], [[("Alfa", 2), "Bravo"], ["Charlie"]]), "columns: 3,", [["Alfa", "Bravo"], ["Charlie"]]),
    (*json_table([COLUMN, COLUMN], [["Alfa"], [("Bravo", 3)], ["Charlie", "Delta"]]), "columns: 3,",
     [["Alfa"], ["Bravo"], ["Charlie", "Delta"]]),
    ("latex", "\\begin{tabular}{l}\nAlfa & Bravo & Charlie \\\\\nDelta \\\\\n\\end{tabular}\n", "columns: 3,",
     [["Alfa", "Bravo", "Charlie"], ["Delta"]]),
], ids=["cells", "span-past-widths", "no-specs-span", "span-past-specs", "latex"])
def test_rows_wider_than_the_columns_keep_their_cells_on_their_row(tmp_path, reader, src, columns, grid):
    out = convert(reader, "typst", src)
    assert columns in out
    typst = need_module("typst")
    (tmp_path / "t.typ").write_text(out)
    pdf = typst.compile(str(tmp_path / "t.typ"))
    if not shutil.which("pdftotext"):
        pytest.skip("pdftotext is not installed")
    (tmp_path / "t.pdf").write_bytes(pdf)
    text = subprocess.run(["pdftotext", "-layout", str(tmp_path / "t.pdf"), "-"], capture_output=True,
                          text=True, check=True).stdout
    assert [line.split() for line in text.splitlines() if line.strip()] == grid


def grid_table(widths, cells):
    rule = "+" + "+".join("-" * w for w in widths) + "+\n"
    return rule + "|" + "|".join(" " + c.ljust(w - 2) + " " for w, c in zip(widths, cells)) + "|\n" + rule


WIDE_WORDS = [" ".join("alpha%d" % i for i in range(12)), " ".join("omega%d" % i for i in range(7))]


# Column widths adding up past the line (a grid table wider than the line,
# HTML's percentages) are scaled down to it: a wider table runs off the
# page and its words are lost.
@pytest.mark.parametrize("reader, src, columns", [
    ("markdown", grid_table([100, 60], WIDE_WORDS), "columns: (62.34%, 37.65%),"),
    ("html", '<table><col width="140%%"><col width="85%%"><col><tr><td>%s</td><td>%s</td><td>tail</td></tr></table>'
     % tuple(WIDE_WORDS), "columns: (49.77%, 30.22%, auto),"),
])
def test_column_widths_past_the_line_fit_the_page(tmp_path, reader, src, columns):
    out = convert(reader, "typst", src)
    assert columns in out
    typst = need_module("typst")
    (tmp_path / "t.typ").write_text(out)
    (tmp_path / "t.pdf").write_bytes(typst.compile(str(tmp_path / "t.typ")))
    if not shutil.which("pdftotext"):
        pytest.skip("pdftotext is not installed")
    text = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert set(" ".join(WIDE_WORDS).split()) <= set(text.split())


# Widths within the line are written as given, the columns without one
# taking what is left.
@pytest.mark.parametrize("cols, columns", [
    ('<col width="80%"><col>', "columns: (80%, auto),"),
    ('<col width="1%"><col width="2%">', "columns: (1%, 2%),"),
    ('<col width="10%"><col><col>', "columns: (10%, auto, auto),"),
])
def test_column_widths_within_the_line_are_kept(tmp_path, cols, columns):
    cells = "".join("<td>%s</td>" % c for c in "abc"[:cols.count("<col")])
    out = convert("html", "typst", "<table>%s<tr>%s</tr></table>" % (cols, cells))
    assert columns in out
    typst = need_module("typst")
    (tmp_path / "t.typ").write_text(out)
    typst.compile(str(tmp_path / "t.typ"))


# A huge column span in a small table widens the columns only within the
# shared bound on table padding.
def test_column_span_far_past_the_columns_stays_bounded():
    out = js(body_table([COLUMN], [[spanning_cell("Alfa", 2**31 - 1)], [plain_cell("Bravo")]]))
    assert len(out) < 8_000_000
    assert "[Alfa]," in out and "[Bravo], [], " in out


def test_figure_past_the_nesting_bound_keeps_its_words():
    # Containers past the depth Typst can take are written flat; a figure
    # among them keeps its blocks and caption.
    html = "<blockquote>" * 30 + "<figure><p>figword</p><figcaption>capword</figcaption></figure>" + "</blockquote>" * 30
    out = convert("html", "typst", html)
    assert "figword" in out and "capword" in out


@pytest.mark.parametrize("alternate", [True, False])
def test_lists_setting_their_numbering_nest_as_deep_as_typst_takes(tmp_path, alternate):
    # Each such list is a block with a set rule; past what Typst nests the
    # lists are written flat, every word kept.
    typst = need_module("typst")
    n = 24
    html = "".join('<ol start="3"><li>x%d' % i if not alternate or i % 2 == 0 else "<ol><li>y%d" % i
                   for i in range(n)) + "</li></ol>" * n
    (tmp_path / "t.typ").write_text(convert("html", "typst", html))
    pdf = typst.compile(str(tmp_path / "t.typ"))
    assert pdf.startswith(b"%PDF")
    if shutil.which("pdftotext"):
        (tmp_path / "t.pdf").write_bytes(pdf)
        text = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True).stdout
        assert re.findall(r"[xy]\d+", text) == [("x%d" if not alternate or i % 2 == 0 else "y%d") % i for i in range(n)]


def test_links_into_the_document_reach_their_labels(tmp_path):
    typst = need_module("typst")
    # Two elements named "twice": the reader keeps the name on the first,
    # where a browser's link goes, so the link reaches it; a link to no
    # element keeps its text only.
    src = ("<h1 id='top'>Top</h1><p><span id='twice'>A</span></p><p><span id='twice'>B</span> <a href='#top'>up</a>, "
           "<a href='#gone'>gone</a>, <a href='#twice'>two</a>, <a href='http://a.b/#top' id='ex'>out</a>, "
           "<a href='#ex'>to a link</a>, <a href='#sec'>to a section</a></p><section id='sec'><h2>Sec</h2></section>")
    (tmp_path / "l.typ").write_text(convert("html", "typst", src, standalone=True))
    links = json.loads(typst.query(str(tmp_path / "l.typ"), "link"))
    # A section and its heading share their identifier: one label.
    assert [link["dest"] for link in links] == ["<top>", "<twice>", "http://a.b/#top", "<ex>", "<sec>"]


def test_labelled_spans_leave_the_heading_whole(tmp_path):
    typst = need_module("typst")
    # HTML manuals put an anchor at a heading's start, empty or around its
    # first word; a label in a heading's line would end the heading there.
    src = "<h1><a name='a'></a>References</h1><h2>x <a name='c'>Enum</a> y</h2><p><a href='#a'>A</a> <a href='#c'>C</a></p>"
    (tmp_path / "h.typ").write_text(convert("html", "typst", src, standalone=True))
    heads = json.loads(typst.query(str(tmp_path / "h.typ"), "heading"))
    assert [flat(h["body"]) for h in heads] == ["\u200bReferences", "x Enum y"]
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "h.typ"), "link"))] == ["<a>", "<c>"]


def flat(content):
    if isinstance(content, list):
        return "".join(map(flat, content))
    if content.get("func") == "space":
        return " "
    return content.get("text", "") + flat(content.get("children", [])) + (flat(content["body"]) if "body" in content else "")


def test_links_to_labels_nested_in_such_links_stay_linear(tmp_path):
    typst = need_module("typst")
    # A link to a label writes its text twice (the label may be missing):
    # unclosed anchors nest, and each level doubled the whole.
    link = '[Str "q"]'
    for _ in range(40):
        link = f'[Str "q", Link ("", [], []) {link} ("#fn1", "")]'
    src = f'[Header 1 ("fn1", [], []) [Str "T"], BlockQuote [Para {link}]]'
    out = convert("native", "typst", src, standalone=True)
    assert len(out) < 20 * len(src) and out.count("query(") == 1
    (tmp_path / "n.typ").write_text(out)
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "n.typ"), "link"))] == ["<fn1>"]


LINK_X = 'Link ("",[],[]) [%s] ("http://x","")'


# A link's text is laid on one line as it is built: soft breaks kept only
# under preserve, escapes at a line start, the markup closing after the
# separators that end a style.
@pytest.mark.parametrize("inlines, kw, expected", [
    (LINK_X % 'Str "+",Space,Str "a",SoftBreak,Str "1.",Space,Emph [Str "b",LineBreak],Space', {},
     '#link("http://x")[\\+ a 1. #emph[b] \\ ]'),
    (LINK_X % 'Str "+",Space,Str "a",SoftBreak,Str "1.",Space,Emph [Str "b",LineBreak],Space', {"wrap": "preserve"},
     '#link("http://x")[\\+ a\n1\\. #emph[b] \\ ]'),
    (LINK_X % ('Emph [SoftBreak,Str "-",SoftBreak],Strong [Space],' + LINK_X % 'Str "z)"' + ',Str "y"'),
     {"wrap": "preserve"}, '#link("http://x")[#emph[\\-]\n#strong[]#link("http://x")[z)]y]'),
    ('Str "w",Space,' + LINK_X % ('Str "a",Space,Emph [Str "a",Space,' + LINK_X % 'Str "="' + ']'), {"columns": 6},
     'w\n#link("http://x")[a #emph[a #link("http://x")[\\=]]]'),
])
def test_link_texts_on_one_line(inlines, kw, expected):
    assert convert("native", "typst", "[Para [" + inlines + "]]", **kw) == expected


def test_links_nested_in_their_text_stay_linear(tmp_path):
    # Each level's text was built and measured again by the level around it.
    def nested(depth):
        open_, close = LINK_X.split("%s")
        return "[Para [" + (open_ + 'Str "a",Space,Emph [Str "a",Space,') * depth + 'Str "a"' + ("]" + close) * depth + "]]"
    out = convert("native", "typst", nested(4000))
    assert out.count('#link("http://x")[a #emph[a ') == 4000 and out.endswith("a" + "]]" * 4000)
    typst = need_module("typst")
    (tmp_path / "l.typ").write_text(convert("native", "typst", nested(20)))
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "l.typ"), "link"))] == ["http://x"] * 20


def test_first_word_of_a_style_opens_no_block(tmp_path):
    typst = need_module("typst")
    # The start of a content block is a line start: a bold "1. Introduction"
    # would open a numbered list and break the paragraph, wherever it stands.
    src = ("**1. Introduction** text, **+ plus**, *- note*, *= x*, ~~/ t: d~~, [**1. Intro**](http://u), "
           "[*2. Intro*](#a), x^**3. s**^\n\n| a | b |\n|---|---|\n| **1. cell** | x [^1] |\n\n[^1]: **4. note** body\n")
    (tmp_path / "s.typ").write_text(convert("markdown", "typst", src, standalone=True))
    for block in ("heading", "list", "enum", "terms"):
        assert json.loads(typst.query(str(tmp_path / "s.typ"), block)) == []
    bodies = {f: [flat(x["body"]) for x in json.loads(typst.query(str(tmp_path / "s.typ"), f))]
              for f in ("strong", "emph", "strike")}
    assert bodies == {"strong": ["1. Introduction", "+ plus", "1. Intro", "3. s", "1. cell", "4. note"],
                      "emph": ["- note", "= x", "2. Intro"], "strike": ["/ t: d"]}



def test_cell_text_opening_with_a_marker_stays_text(tmp_path):
    typst = need_module("typst")
    # A cell's content block starts like a line: its first word must not
    # open a term, a list, a numbered item or a heading.
    src = "| a | b |\n|---|---|\n| / x ; y | - z |\n| = w | 1. v |\n| + u | plain |\n"
    (tmp_path / "c.typ").write_text(convert("markdown", "typst", src, standalone=True))
    for block in ("heading", "list", "enum", "terms"):
        assert json.loads(typst.query(str(tmp_path / "c.typ"), block)) == []
    (tmp_path / "c.pdf").write_bytes(typst.compile(str(tmp_path / "c.typ")))
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "c.pdf"), "-"], capture_output=True, text=True).stdout
        # pdftotext drops the narrow spaces of a cell.
        for word in ("/x;y", "-z", "=w", "1.v", "+u"):
            assert word in "".join(text.split())


def typst_blocks_and_text(tmp_path, out):
    """The list, term and heading elements the document opens, and its
    text as shown."""
    typst = need_module("typst")
    (tmp_path / "d.typ").write_text(out)
    blocks = {b: len(json.loads(typst.query(str(tmp_path / "d.typ"), b))) for b in ("heading", "list", "enum", "terms")}
    (tmp_path / "d.pdf").write_bytes(typst.compile(str(tmp_path / "d.typ")))
    text = subprocess.run(["pdftotext", str(tmp_path / "d.pdf"), "-"], capture_output=True, text=True).stdout
    # pdftotext drops the narrow spaces of a cell: the text without spaces.
    return {b: n for b, n in blocks.items() if n}, "".join(text.split())


CELLS = "| a | b |\n|---|---|\n"
CODE_NL = 'Code ("",[],[]) "x\\ny"'
CODE_TICK = 'Code ("",[],[]) "a`b"'


# A dash spelled "---" or "--" at a line's start opens nothing and must
# keep its spelling: a backslash before it shows a hyphen and a shorter
# dash. Markers that pieces spell together (an empty span, digits and a
# full stop from two spans) open their block as a single piece would.
@pytest.mark.parametrize("reader, src, blocks, shown", [
    ("markdown", CELLS + "| \u2014 | \u2013 x |\n", {}, "a b \u2014 \u2013 x"),
    ("markdown", "\u2014 para *\u2014 x* \u2013\n\n- \u2014 item\n", {"list": 1}, "\u2014 para \u2014 x \u2013 \u2022 \u2014 item"),
    ("markdown", CELLS + "| []{.c}/ y z | []{.c}1. w |\n", {}, "a b / y z 1. w"),
    ("html", '<table><tr><td><span class="a">1</span>. x</td><td><span></span>- z</td></tr></table>', {}, "1. x - z"),
    ("markdown", "[]{.c}- z [[]{.c}= l](http://u) *[]{.c}+ e*\n\n[1]{.c}. y\n", {}, "- z = l + e 1. y"),
    # A soft hyphen and a minus sign in Typst's reading.
    ("markdown", "a-?b c -5", {}, "a-?b c -5"),
    # Any white space after a marker opens it, wide ones too.
    ("html", "<p>=&#x2003;T</p><p>-&#x3000;i</p><p>12.&#x2003;x</p>", {}, "=T-i12.x"),
    # Pairs spelled over two texts with nothing shown between: a comment
    # would swallow the rest of the line, a shorthand its characters.
    ("html", "<p>a /<span></span>/ b c</p>", {}, "a // b c"),
    ("html", "<p>e -<span></span>? f g <span>-</span>5 h</p>", {}, "e -? f g -5 h"),
    ("html", "<p>c -<span>-</span> d x <span>-</span>-- y</p>", {}, "c -- d x --- y"),
    ("html", '<p><a href="http://u">a /<span></span>/ b -<span></span>5</a> <sup>c -<span> </span>? d</sup></p>',
     {}, "a // b -5 c -? d"),
    # Text right after a call, across an empty text or a span: a full stop
    # before a name would read a field of the call, a parenthesis more
    # arguments, and a semicolon would end the call and be dropped.
    ("mediawiki", "w <code>x\ny</code><span>.</span>foo\n", {}, "w x y.foo"),
    ("native", '[Para [Str "w", %s, Span ("",[],[]) [Str ";x"], Space, %s, Str "", Str ";z"]]' % (CODE_NL, CODE_NL),
     {}, "w x y;x x y;z"),
    ("html", "<p>w<code>a`b</code><span>.</span>foo <code>c`d</code><span></span>(e) <em>f</em>. "
     "<sup>g</sup><span>.</span>h</p>", {}, "w a`b.foo c`d(e) f. g.h"),
    ("native", '[Para [%s, Cite [] [Str "."], Str "foo", Space, Link ("",[],[]) [%s, Span ("",[],[]) [Str "."], '
     'Str "bar", %s, Str "", Str ";y"] ("http://u",""), Space, Str "x", Note [Para [Str "n"]], '
     'Span ("",[],[]) [Str "."], Str "baz"]]' % (CODE_TICK, CODE_TICK, CODE_TICK), {}, "a`b.foo a`b.bar a`b;y x1.baz 1n"),
    # A citation's text continues the number before it.
    ("native", '[Para [Str "2", Cite [] [Str ".", Space, Str "b"]], Para [Link ("",[],[]) [Str "3", '
     'Cite [] [Str ".", Space, Str "c"]] ("http://u","")], Para [Str "4", Cite [] [Cite [] [Str "."], Space, Str "d"]]]',
     {}, "2. b 3. c 4. d"),
])
def test_line_start_markers_across_pieces_and_dashes(tmp_path, reader, src, blocks, shown):
    out = convert(reader, "typst", src)
    assert typst_blocks_and_text(tmp_path, out) == (blocks, shown.replace(" ", ""))


# A bare label holds the characters that continue an identifier, and "-",
# "." and ":"; another character (the iota subscript, the Ethiopic ten, a
# circled or a superscript digit) ends it, so such names take the
# call form. The Greek numeral sign continues an identifier.
@pytest.mark.parametrize("ident, bare", [
    ("a-b.c:d_1", True),
    ("\u03ac\u03b1", True),
    ("\u0374\u03b1", True),
    ("\u121d\u12d5\u122b\u134d", True),
    ("\u0374\u037a-\u03ac\u03b1", False),
    ("\u121d\u12d5\u122b\u134d-\u1372", False),
    ("\u2460x", False),
    ("x\u00b2", False),
])
def test_identifiers_take_the_bare_label_only_where_typst_reads_one(tmp_path, ident, bare):
    typst = need_module("typst")
    out = convert("html", "typst", f'<h1 id="{ident}">Title</h1><p><a href="#{ident}">back</a></p>',
                  standalone=True)
    assert (f"<{ident}>" in out) == bare and (f'#label("{ident}")' in out) != bare
    (tmp_path / "l.typ").write_text(out)
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "l.typ"), "link"))] == [f"<{ident}>" if bare else f'label("{ident}")']


def test_links_spelling_out_a_mail_or_telephone_scheme_keep_it(tmp_path):
    typst = need_module("typst")
    # A bare link drops these schemes from its shown text.
    out = convert("markdown", "typst", "<mailto:a@b.c> [tel:+123](tel:+123) <https://x.org>", standalone=True)
    assert '#link("mailto:a@b.c")[mailto:a\\@b.c]' in out and '#link("tel:+123")[tel:+123]' in out
    assert '#link("https://x.org")[' not in out
    (tmp_path / "m.typ").write_text(out)
    (tmp_path / "m.pdf").write_bytes(typst.compile(str(tmp_path / "m.typ")))
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "m.pdf"), "-"], capture_output=True, text=True).stdout
        assert "mailto:a@b.c" in text and "tel:+123" in text

CITE_X = ('Cite [Citation {citationId = "x", citationPrefix = [], citationSuffix = [], citationMode = NormalCitation, '
          'citationNoteNum = 0, citationHash = 0}] [%s]')


# Each level's text is written inside the level around it, not built apart
# and copied there once per level.
# A link to a label writes its text twice, at the outermost level only.
@pytest.mark.parametrize("level, copies", [
    ('Str "a",Space,Superscript [Str "a",Space,%s]', 1),
    ('Str "a",Space,Subscript [Str "1.",Space,%s]', 1),
    ('Str "a",Space,Span ("s",[],[]) [Str "-a",Space,%s]', 1),
    ('Link ("",[],[]) [Str "a",Space,%s] ("","")', 1),
    ('Link ("",[],[]) [Str "1.",Space,%s] ("#x","")', 2),
    (CITE_X % 'Str "a",Space,%s', 2),
])
def test_runs_nested_in_links_stay_whole(tmp_path, level, copies):
    def nested(depth):
        open_, close = (LINK_X % level).split("%s")
        return "[Para [" + open_ * depth + 'Str "z"' + close * depth + "]]"
    deep = convert("native", "typst", nested(3000))
    assert deep.count("z") == copies and len(deep) < 60 * 3000 * copies
    typst = need_module("typst")
    (tmp_path / "n.typ").write_text(convert("native", "typst", nested(20)))
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "n.typ"), "link"))] == ["http://x"] * 20


def test_hyphens_next_to_dashes_show_as_written(tmp_path):
    # Smart output spells the dashes with hyphens: a hyphen or another dash
    # beside one, in the same text or the next, must not join it.
    typst = need_module("typst")
    if not shutil.which("pdftotext"):
        pytest.skip("pdftotext missing")
    marks = ["-", "\u2013", "\u2014"]
    runs = [a + b for a in marks for b in marks] + [a + b + c for a in marks for b in marks for c in marks]
    paras, wanted = [], []
    for run in runs:
        for cut in range(len(run) + 1):
            # The run whole, and cut into two texts with nothing between.
            paras.append(para(s("x" + run[:cut]), s(run[cut:] + "y")))
            wanted.append("x" + run + "y")
    for flavour in ("typst", "typst+smart"):
        src = convert("json", flavour, doc_json(paras))
        (tmp_path / "d.typ").write_text(src)
        (tmp_path / "d.pdf").write_bytes(typst.compile(str(tmp_path / "d.typ")))
        shown = subprocess.run(["pdftotext", str(tmp_path / "d.pdf"), "-"], capture_output=True,
                               text=True).stdout.split()
        assert shown == wanted, flavour


KEYED = ('Citation {citationId = "k", citationPrefix = [], citationSuffix = [], citationMode = NormalCitation,'
         ' citationNoteNum = 1, citationHash = 0}')


# A citation's text, written without markup of its own, joins the text
# around it as a span's does: hyphens and dashes spelled over the two show
# as written.
@pytest.mark.parametrize("flavour, inlines, shown", [
    ("typst+smart", 'Str "a-", Cite [] [Str "\u2013b"]', "a-\u2013b"),
    ("typst+smart", 'Str "a\u2013", Cite [] [Str "-b"]', "a\u2013-b"),
    ("typst+smart", 'Cite [] [Str "a-"], Str "\u2013b"', "a-\u2013b"),
    ("typst", 'Str "a-", Cite [] [Str "5"], Str " c-", Cite [] [Span ("",[],[]) [Str "?d"]]', "a-5 c-?d"),
    ("typst", 'Str "a/", Cite [] [Str "/b"]', "a//b"),
    # Inside a link, a citation with keys is written as its text.
    ("typst+smart", 'Link ("",[],[]) [Str "a-", Cite [%s] [Str "\u2013b"]] ("#h","")' % KEYED, "a-\u2013b"),
    ("typst", 'Link ("",[],[]) [Str "a-", Cite [%s] [Str "5"]] ("http://u","")' % KEYED, "a-5"),
])
def test_citation_text_joins_the_text_around_it(tmp_path, flavour, inlines, shown):
    if not shutil.which("pdftotext"):
        pytest.skip("pdftotext missing")
    out = convert("native", flavour, '[Header 1 ("h",[],[]) [Str "H"], Para [%s]]' % inlines)
    assert typst_blocks_and_text(tmp_path, out) == ({"heading": 1}, "H" + shown.replace(" ", ""))


# A term's colons are escaped in its text only: one in a call's arguments
# or a label is syntax, one in quotation marks ends the term, one in inline
# code shows its backslash, one in a note's own terms or numbering belongs
# to the note.
@pytest.mark.parametrize("source, shown", [
    ("a[^1] b\n:   def\n\n[^1]: > quoted: q\n", "quoted: q"),
    ('say "x: y" now\n:   def\n', "x: y” now"),
    ("`c: d` e\n:   def\n", "c: d e"),
    ("[x y]{#a:b} z\n:   def\n", "x y z"),
    ("n[^1] m\n:   def\n\n[^1]: inner\n\n    :   idef\n", "n1 m"),
    ("n[^1] m\n:   def\n\n[^1]: 3. three: x\n", "n1 m"),
    ("[see: here](http://x.org/a:b) <http://y.org/c:d> k\n:   def\n", "see: here http://y.org/c:d k"),
    ("$a$ is: *it: b*\n:   def\n", "is: it: b"),
])
def test_term_colons_escaped_in_markup_only(tmp_path, source, shown):
    typst = need_module("typst")
    (tmp_path / "t.typ").write_text(convert("markdown", "typst", source, standalone=True))
    (tmp_path / "t.pdf").write_bytes(typst.compile(str(tmp_path / "t.typ")))
    terms = json.loads(typst.query(str(tmp_path / "t.typ"), "terms"))
    # One term each (a note may hold a list of its own), none cut short.
    assert terms and all(len(t["children"]) == 1 for t in terms)
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True).stdout
        assert shown.replace(" ", "") in "".join(text.split())


def span_cell(text, rows=1, cols=1):
    return [attr(), {"t": "AlignDefault"}, rows, cols, [{"t": "Plain", "c": [s(text)]}]]


def sectioned_table(ncols, head, body, foot, widths=None):
    column = lambda w: [{"t": "AlignDefault"}, {"t": "ColWidth", "c": w} if w is not None else {"t": "ColWidthDefault"}]
    rows = lambda rs: [[attr(), r] for r in rs]
    colspecs = [column(w) for w in (widths or [None] * ncols)]
    return {"t": "Table", "c": [attr(), [None, []], colspecs, [attr(), rows(head)],
                                [[attr(), 0, [], rows(body)]], [attr(), rows(foot)]]}


def ordered(start, style, delim, words=("Alfa", "Bravo", "Charlie", "Delta"), nested=None):
    items = [[{"t": "Plain", "c": [s(w)]}] for w in words]
    if nested:
        items[2].append(nested)
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], items]}


def nesting(outer, inner):
    return ordered(*outer, words="abcd", nested=ordered(*inner, words=("n1", "n2")))


# Outputs Typst refused or laid out wrongly: a list numbered from zero or
# below (Typst counts from zero up, and shows a zero only in decimals), a
# nested list under another's numbering, row spans run on past their header,
# body or footer (Typst adds empty rows to that section for the rest), and
# columns of no or negative width.
@pytest.mark.parametrize("block, shown, rowspans", [
    (ordered(-2, "Decimal", "Period"), "−2.Alfa−1.Bravo0.Charlie1.Delta", []),
    (ordered(-1, "LowerRoman", "TwoParens"), "(−1)Alfa(0)Bravo(i)Charlie(ii)Delta", []),
    (ordered(0, "UpperAlpha", "OneParen"), "0)AlfaA)BravoB)CharlieC)Delta", []),
    (ordered(0, "UpperRoman", "Period"), "0.AlfaI.BravoII.CharlieIII.Delta", []),
    # A nested list numbers itself, whatever the list around it set.
    (nesting((-2, "LowerRoman", "Period"), (1, "DefaultStyle", "DefaultDelim")), "−2.a−1.b0.c1.n12.n2i.d", []),
    (nesting((3, "LowerAlpha", "Period"), (1, "Decimal", "Period")), "c.ad.be.c1.n12.n2f.d", []),
    (nesting((3, "LowerAlpha", "Period"), (-1, "Decimal", "Period")), "c.ad.be.c−1.n10.n2f.d", []),
    (sectioned_table(3, [[span_cell("Head", rows=3), span_cell("B"), span_cell("C")]],
                     [[span_cell("a")], [span_cell("Wide", cols=3)]], []), "HeadBCaWide", []),
    (sectioned_table(3, [[span_cell("Head", rows=3), span_cell("B"), span_cell("C")], [span_cell("D")]],
                     [[span_cell("a")]], []), "HeadBCDa", ["2"]),
    (sectioned_table(3, [[span_cell("H")]], [[span_cell("a"), span_cell("b"), span_cell("Tall", rows=3)]],
                     [[span_cell("f")], [span_cell("Foot", cols=3)]]), "HabTallfFoot", []),
    (sectioned_table(2, [], [[span_cell("Big", rows=2**31 - 1), span_cell("b")]], [[span_cell("f"), span_cell("g")]]),
     "Bigbfg", []),
    (sectioned_table(3, [], [[span_cell("Alfa"), span_cell("Bravo"), span_cell("Charlie")]], [],
                     widths=[-0.1, 0.0, 0.5]), "AlfaBravoCharlie", []),
], ids=["negative-decimal", "negative-roman", "zero-alpha", "zero-roman", "nested-in-negative", "nested-plain",
        "nested-negative", "header-rowspan", "header-rowspan-cut", "body-rowspan-footer", "body-rowspan-huge",
        "widths-below-zero"])
def test_typst_takes_negative_numbering_spans_ended_by_sections_and_widths(tmp_path, block, shown, rowspans):
    typst = need_module("typst")
    out = js(block)
    # A column of no or negative width would lie over its neighbours.
    assert not re.search(r"columns: \([^)]*(-|\b0)", out)
    assert re.findall(r"rowspan: (\d+)", out) == rowspans
    (tmp_path / "t.typ").write_text(out)
    (tmp_path / "t.pdf").write_bytes(typst.compile(str(tmp_path / "t.typ")))
    if shutil.which("pdftotext"):
        text = subprocess.run(["pdftotext", str(tmp_path / "t.pdf"), "-"], capture_output=True, text=True).stdout
        assert shown in "".join(text.split())


# Typst takes an identifier after a fence as the language and the rest of
# that line as code: a language it would cut short is named in the call,
# whole, and the code keeps every character, in a list item too.
@pytest.mark.parametrize("lang, fenced", [
    ("c++", False), ("c#", False), ("a]b", False), ("language-c#", False), ("1c", False),
    ("python", True), ("objective-c", True), ("", True),
    # Letters that start no name in Typst's reading, though some continue one.
    ("\u2e2fx", False), ("\u037ax", False), ("\ufdfax", False), ("\u0e33x", False), ("x\u0e33", True),
])
def test_code_block_languages_are_read_whole(tmp_path, lang, fenced):
    typst = need_module("typst")
    code = 'say "a\\b"\n    indented\n\n`x` done'
    block = {"t": "CodeBlock", "c": [attr(classes=[lang] if lang else []), code]}
    item = {"t": "BulletList", "c": [[block]]}
    out = js(block, item)
    assert out.startswith("```") == fenced
    (tmp_path / "d.typ").write_text(out)
    assert json.loads(typst.query(str(tmp_path / "d.typ"), "raw", field="text")) == [code, code]
    langs = json.loads(typst.query(str(tmp_path / "d.typ"), "raw", field="lang"))
    assert langs == ([lang, lang] if lang else [None, None])


# Inline code holding a line feed keeps its text exactly in a list item
# and in a table cell, whose indentation would otherwise enter it.
def test_inline_code_over_lines_keeps_its_text(tmp_path):
    typst = need_module("typst")
    codes = ["x\ny", "a`b\n  c", 'q"\r\nr\\']
    para = {"t": "Para", "c": [{"t": "Code", "c": [attr(), c]} for c in codes]}
    cell = [attr(), {"t": "AlignDefault"}, 1, 1, [para]]
    table = {"t": "Table", "c": [attr(), [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                                 [attr(), []], [[attr(), 0, [], [[attr(), [cell]]]]], [attr(), []]]}
    (tmp_path / "d.typ").write_text(js({"t": "BulletList", "c": [[para]]}, table))
    assert json.loads(typst.query(str(tmp_path / "d.typ"), "raw", field="text")) == codes * 2


def test_addresses_keep_their_line_feeds_in_list_items(tmp_path):
    typst = need_module("typst")
    lk = {"t": "Link", "c": [attr(), [s("x")], ["http://a.b/\nc", ""]]}
    im = {"t": "Image", "c": [attr(), [s("two\nlines")], ["p\nq.png", ""]]}
    out = js({"t": "BulletList", "c": [[{"t": "Plain", "c": [lk, SP, im]}]]})
    assert out == '- #link("http://a.b/\\nc")[x] #box(image("p\\nq.png", alt: "two\\nlines"))'
    (tmp_path / "l.typ").write_text(js({"t": "BulletList", "c": [[{"t": "Plain", "c": [lk]}]]}))
    assert [link["dest"] for link in json.loads(typst.query(str(tmp_path / "l.typ"), "link"))] == ["http://a.b/\nc"]
