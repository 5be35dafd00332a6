"""Markdown written by our writers reads back as the same document, through
our reader and through the consumers of the output (cmark-gfm, docutils'
grid-table parser): the forms that used to change or lose content."""
import json
import re
import subprocess

import pytest

import _velorin
from tools import need_module, need_program
from tree import (LB, SB, SP, attr, bullets, cell, cite, code_block, deflist, div, doc, header, link, math, p, para, plain,
                  row, s, span, table, ws)

convert = _velorin.convert
D = "AlignDefault"


def blocks(fmt, text):
    return json.loads(convert(fmt, "json", text))["blocks"]


def cells(x):
    """The cell contents of every table, in order, as JSON texts."""
    out = []
    if isinstance(x, dict):
        if x.get("t") == "Table":
            c = x["c"]
            # (a pipe table's header line is there even when it is empty)
            head = [r for r in c[3][1] if any(k[4] for k in r[1])]
            for r in head + [r for b in c[4] for r in b[2] + b[3]] + c[5][1]:
                out.append([json.dumps(k[4]) for k in r[1]])
        else:
            out.extend(cells(x.get("c")))
    elif isinstance(x, list):
        for e in x:
            out.extend(cells(e))
    return out


def soft_as_space(x):
    return json.loads(json.dumps(x).replace('{\\"t\\": \\"SoftBreak\\"}', '{\\"t\\": \\"Space\\"}')
                      .replace('{"t": "SoftBreak"}', '{"t": "Space"}'))


# ------------------------------------------------------------ text tables

WIDE = ["漢字漢字", "e\u0301x\u0300", "ｆｕｌｌ", "a 漢 b"]


@pytest.mark.parametrize("exts", ["-pipe_tables-grid_tables-multiline_tables",   # simple
                                  "-pipe_tables-grid_tables",                     # multiline
                                  "-pipe_tables-multiline_tables-simple_tables"])  # grid
def test_wide_and_combining_cells_read_back(exts):
    # The writers pad by display width; the reader must slice the same way.
    t = table([(D, None), (D, None), (D, None)], head=[row("h", "漢", "x")],
              body=[row(WIDE[0], WIDE[1], "z"), row(WIDE[2], "y", WIDE[3])])
    written = convert("json", "markdown" + exts, doc(t))
    assert cells(blocks("markdown", written)) == cells([t]), written


@pytest.mark.parametrize("text,cols", [
    ("  漢字   ab\n  ------ ----\n  字     x\n\n", [['[{"t": "Plain", "c": [{"t": "Str", "c": "\\u6f22\\u5b57"}]}]',
                                                    '[{"t": "Plain", "c": [{"t": "Str", "c": "ab"}]}]']]),
    ("+------+----+\n| 漢字 | é  |\n+------+----+\n", [['[{"t": "Plain", "c": [{"t": "Str", "c": "\\u6f22\\u5b57"}]}]',
                                                       '[{"t": "Plain", "c": [{"t": "Str", "c": "\\u00e9"}]}]']]),
])
def test_reader_measures_display_columns(text, cols):
    # Hand-aligned tables as an editor shows them.
    assert cells(blocks("markdown", text))[:1] == cols


def test_grid_cells_with_unbreakable_lines_fit_their_columns():
    t = table([(D, None), (D, None)], body=[
        row(cell(bullets([plain(*ws("item with words"))], [plain(*ws("other"))])),
            cell(code_block("verylongcodeline_that_cannot_break = 1"))),
        row("x", cell(bullets([bullets([plain(*ws("nested deeper still"))])])))])
    for columns in (10, 20, 72):
        written = convert("json", "markdown", doc(t), columns=columns)
        lines = written.splitlines()
        assert len({len(line) for line in lines}) == 1, written
        assert soft_as_space(cells(blocks("markdown", written))) == cells([t])
        docutils = need_module("docutils.parsers.rst.tableparser")
        statemachine = need_module("docutils.statemachine")
        parsed = docutils.GridTableParser().parse(statemachine.StringList(lines))
        assert len(parsed[2]) == 2


def spans(x):
    return [[(k[2], k[3], k[4]) for k in r[1]] for t in x if t["t"] == "Table"
            for r in t["c"][3][1] + [r for b in t["c"][4] for r in b[3]] + t["c"][5][1]]


@pytest.mark.parametrize("columns", [72, 16])
def test_spanning_cells_read_back(columns):
    t = table([(D, None), (D, None), (D, None)],
              head=[row(cell(plain(*ws("wide head")), cols=2), "c")],
              body=[row(cell(plain(*ws("tall 漢字")), rows=2), "b", "c"),
                    row(cell(plain(*ws("two wide")), cols=2)),
                    row("x", cell(code_block("code"), rows=1, cols=2))])
    written = convert("json", "markdown", doc(t), columns=columns)
    assert soft_as_space(spans(blocks("markdown", written))) == soft_as_space(spans([t])), written


def test_spanned_grid_as_drawn_by_hand():
    text = "+---+---+---+\n| A | b | c |\n|   +---+---+\n|   | d     |\n+===+===+===+\n| e | f | g |\n+---+---+---+\n"
    got = [[(r, c, json.dumps(b)) for r, c, b in row_] for row_ in spans(blocks("markdown", text))]
    assert [[(r, c) for r, c, _ in row_] for row_ in got] == [[(2, 1), (1, 1), (1, 1)], [(1, 2)],
                                                              [(1, 1), (1, 1), (1, 1)]]


@pytest.mark.parametrize("t", [
    table([(D, None)], head=[row("Head")], body=[row("a"), row("b")]),
    table([(D, None), (D, None)], head=[row("h", "i")], body=[row("a", "b"), row(cell(), cell()), row("c", "d")]),
    table([(D, None), (D, None)], body=[row("a", "b"), row(cell(), cell())]),
    table([(D, None), (D, None)], head=[row("h", "i")]),
    table([("AlignRight", None), (D, None)], head=[row("h", "i")], body=[row("a long cell", "b")]),
], ids=["one column with header", "empty row", "empty last row", "header only", "right-aligned first"])
@pytest.mark.parametrize("exts", ["", "-grid_tables", "-multiline_tables", "-grid_tables-multiline_tables"])
def test_tables_no_text_form_can_hold_take_another(t, exts):
    written = convert("json", "markdown" + exts, doc(t))
    assert cells(blocks("markdown", written)) == cells([t]), written


@pytest.mark.parametrize("exts,opening", [("-simple_tables-multiline_tables", "+"),
                                          ("-simple_tables-grid_tables", "  --"),
                                          ("-simple_tables-multiline_tables-grid_tables", "|")])
def test_only_forms_the_dialect_reads_are_written(exts, opening):
    t = table([(D, None), (D, None)], head=[row("h", "i")], body=[row("a", "b")])
    written = convert("json", "markdown" + exts, doc(t))
    assert written.startswith(opening), written
    assert cells(blocks("markdown" + exts, written)) == cells([t])


# ------------------------------------------------------------ line starts

@pytest.mark.parametrize("word", ["(CD)", "a.", "iv.", "#.", "B.", "(@)", "(a)", "mix.", "x)"])
@pytest.mark.parametrize("kw", [{"wrap": "preserve"}, {"columns": 4}])
def test_enumerators_never_start_a_line(word, kw):
    # In a list item a line opening with an enumerator would begin a list.
    d = doc(bullets([plain(s("x"), SB, s(word), SP, s("y"))], [plain(s("a"), LB, s(word), SP, s("b"))]),
            para(s(word), SP, s("z")))
    written = convert("json", "markdown", d, **kw)
    assert soft_as_space(blocks("markdown", written)) == soft_as_space(json.loads(d)["blocks"]), written


# A marker made of more than one inline, or of a character the writer
# spells otherwise, is judged as written: "(@name)" opens an example list in
# an item, "--" under a line underlines a heading.
@pytest.mark.parametrize("fmt,words,columns", [
    ("markdown", [s("("), cite("sebdeckers", "AuthorInText", inlines=[s("@sebdeckers")]), s(")")], 20),
    ("markdown", [s("\u2013")], 4),
    ("commonmark_x", [s("\u2013")], 4),
])
def test_words_written_as_markers_never_start_a_line(fmt, words, columns):
    line = [*ws("Welcome Sebastiaan Deckers"), SP, *words, SP, *ws("as a collaborator")]
    d = doc(bullets([plain(*line)]))
    written = convert("json", fmt, d, columns=columns)
    assert soft_as_space(blocks(fmt, written)) == soft_as_space(json.loads(d)["blocks"]), written


def test_words_that_are_no_enumerators_stay_bare():
    assert convert("markdown", "markdown", "x\ncivil. e.g. etc. Mr.\n", wrap="preserve") == \
        "x\ncivil. e.g. etc. Mr."


# ------------------------------------------------------------ gfm and cmark-gfm

def test_gfm_math_reads_back():
    d = doc(para(math("x+y"), SP, math("a`b"), SP, math("z", display=True)))
    written = convert("json", "gfm", d)
    assert "$`x+y`$" in written
    assert blocks("gfm", written) == json.loads(d)["blocks"]


def cmark_text(cmark, text):
    html = subprocess.run([cmark, "-e", "autolink", "-e", "strikethrough", "-e", "table"],
                          input=text.encode(), capture_output=True, check=True).stdout.decode()
    import html as h
    return " ".join(h.unescape(re.sub(r"<[^>]+>", "", html)).split())


@pytest.mark.parametrize("text", [
    "http://x.org*[a]", "see www.a.com~ and https://e.x/p?q=1&amp; too", "(http://a.b\\_c)*",
    "a ~b~ c", "<http://x>", "x@y.co_z*", "www.x.org/a_b; 1 <!--</i>",
])
def test_cmark_gfm_shows_the_text_of_gfm_output(text):
    cmark = need_program("cmark-gfm")
    written = convert("json", "gfm", doc(para(*ws(text))))
    assert cmark_text(cmark, written) == text, written


# A line of one column's delimiter row under a line of the paragraph would
# make that line a table.
@pytest.mark.parametrize("row", [":---", "---:", ":-:"])
@pytest.mark.parametrize("inlines,columns", [(ws("aaaa bbb"), 4), (ws("aaaa bbb"), 8), ([s("aaaa"), LB], 72)])
def test_cmark_gfm_reads_no_table_from_a_paragraph(row, inlines, columns):
    cmark = need_program("cmark-gfm")
    sep = [] if inlines[-1] == LB else [SP]
    written = convert("json", "gfm", doc(para(*inlines, *sep, s(row))), columns=columns)
    html = subprocess.run([cmark, "-e", "table"], input=written, capture_output=True, text=True, check=True).stdout
    assert "<table>" not in html and row in html, written


@pytest.mark.parametrize("fmt", ["markdown", "gfm", "commonmark_x"])
def test_a_break_ending_nested_content_keeps_a_marker_off_a_line_start(fmt):
    # The space ending the span lets "-" start a line under "aa".
    written = convert("json", fmt, doc(para(s("start"), SP, span(attr(), s("aa"), SP), s("-"), SP, s("xx"))),
                      columns=1)
    assert [b["t"] for b in blocks(fmt, written)] == ["Para"], written


# ------------------------------------------------------------ autolinks

DIALECTS = ["markdown", "gfm", "commonmark", "commonmark_x", "markdown_strict", "markdown_phpextra",
            "markdown_mmd", "markdown_github"]


def first_inline(fmt, text):
    b = blocks(fmt, text)[0]
    return b["c"][0] if b["t"] == "Para" else b


# A link is written in angle brackets only where the brackets give back its
# text: not when that shows the escaped address, an HTML tag or plain text.
@pytest.mark.parametrize("label,url,bracketed", [
    ("http://x/a>b", "http://x/a%3Eb", False),
    ("me", "mailto:me", False),
    ("http://a\u00a0b", "http://a%C2%A0b", False),
    ("http://a&amp;b", "http://a&amp;b", False),   # some readers decode the reference
    ("http://x.org/a", "http://x.org/a", True),
    ("http://x.org/\u00e9", "http://x.org/%C3%A9", True),
    ("me@x.org", "mailto:me@x.org", True),
])
@pytest.mark.parametrize("fmt", DIALECTS)
def test_links_shown_as_autolinks_read_back_with_their_text(fmt, label, url, bracketed):
    written = convert("json", fmt, doc(para(link([s(label)], url))))
    assert written.startswith("<") == bracketed, written
    back = first_inline(fmt, written)
    assert back["t"] == "Link" and back["c"][1] == [s(label)], written
    if not bracketed:
        assert back["c"][2][0] == url, written
    if fmt in ("gfm", "commonmark"):
        assert cmark_text(need_program("cmark-gfm"), written) == " ".join(label.split()), written


# ------------------------------------------------------------ attributes

# (attributes as given, attributes as read back): what the braces cannot
# hold (white space or a brace in a name, a key that reads as something
# else) is left out; the rest keeps every character.
ATTRS = [
    (attr("", ["{foo}", "c"]), attr("", ["c"])),
    (attr("a b", ["x}y", "d-1"]), attr("", ["d-1"])),
    (attr("i", [], [("k", 'a\\b"c'), ("q", "}{")]), attr("i", [], [("k", 'a\\b"c'), ("q", "}{")])),
    (attr("", [], [("#k", "v"), (".k", "v"), ("a=b", "v"), ("", "v"), ("ok", "1")]), attr("", [], [("ok", "1")])),
]


def carried(a):
    return {"span": para(span(a, s("x"))), "link": para(link([s("x")], "u", a=a)),
            "header": header(1, [s("x")], a), "code": code_block("x", a), "div": div(a, p("x"))}


@pytest.mark.parametrize("given,kept", ATTRS)
@pytest.mark.parametrize("fmt", ["markdown", "commonmark_x"])
def test_attributes_read_back_or_are_left_out(fmt, given, kept):
    for kind, block in carried(given).items():
        written = convert("json", fmt, doc(block))
        b = blocks(fmt, written)[0]
        got = {"span": lambda: b["c"][0]["c"][0], "link": lambda: b["c"][0]["c"][0], "header": lambda: b["c"][1],
               "code": lambda: b["c"][0], "div": lambda: b["c"][0]}[kind]()
        if kind == "header" and not kept[0]:
            got[0] = ""  # the heading's own identifier
        assert got == kept, (kind, written)


# Braces ending a heading's text stay text, whether attributes follow them
# ("{#i}") or none can be written (an identifier with a space).
@pytest.mark.parametrize("text", ["h {#x}", "{.c}", "a {.b} {#c}", "h {x} b", "x{.c}"])
@pytest.mark.parametrize("fmt", ["markdown", "commonmark_x"])
def test_braces_ending_a_heading_are_its_text(fmt, text):
    for a in (attr("a b"), attr("i")):
        written = convert("json", fmt, doc(header(2, ws(text), a)))
        assert blocks(fmt, written)[0]["c"][2] == ws(text), written


def test_a_line_break_in_a_value_is_a_space():
    # It would end the heading, or the table row, around the braces.
    a = attr("", [], [("title", "a\nb")])
    t = table([(D, None)] * 2, body=[row(cell(plain(span(a, s("x")))), "y")])
    written = convert("json", "markdown", doc(header(2, [s("h")], a), para(span(a, s("x"))), t))
    back = blocks("markdown", written)
    assert back[0]["c"][1][2] == [["title", "a b"]], written
    assert back[1]["c"][0]["c"][0][2] == [["title", "a b"]], written
    kept = attr("", [], [("title", "a b")])
    assert cells(back[2]) == [[json.dumps([plain(span(kept, s("x")))]), json.dumps([plain(s("y"))])]], written


# ------------------------------------------------------------ markdown_strict

@pytest.mark.parametrize("text", [
    "a < b & c &amp; d", "#tag at the start", "x ~y~ ^z^ |w|", "\\ and \\*", "&copy; <b>x</b>",
])
def test_strict_output_reads_back(text):
    written = convert("json", "markdown_strict", doc(para(*ws(text))))
    assert convert("markdown_strict", "plain", written) == text, written


@pytest.mark.parametrize("fmt,text,expected", [
    ("markdown_mmd", "~x~ ^y^ $z$", "&#126;x&#126; &#94;y&#94; &#36;z&#36;"),
    ("markdown_github", "a|b", "a&#124;b"),
    ("markdown", "a < b", "a \\< b"),
])
def test_characters_without_a_backslash_escape_become_references(fmt, text, expected):
    written = convert("json", fmt, doc(para(*ws(text))))
    assert written == expected
    assert convert(fmt, "plain", written) == text


# ------------------------------------------------------------ blocks and values

@pytest.mark.parametrize("fmt", ["markdown", "commonmark"])
def test_adjacent_indented_code_blocks_stay_apart(fmt):
    d = doc(code_block("one"), code_block("two"))
    written = convert("json", fmt, d)
    got = [b for b in blocks(fmt, written) if b["t"] == "CodeBlock"]
    assert [b["c"][1] for b in got] == ["one", "two"], written


def test_yaml_values_keep_their_edge_spaces():
    meta = {"k": {"t": "MetaInlines", "c": [SP, s("x"), SP]}}
    written = convert("json", "markdown", doc(meta=meta), standalone=True)
    assert json.loads(convert("markdown", "json", written))["meta"] == meta


@pytest.mark.parametrize("text", [
    '[http://x.org](http://x.org "Title")\n',                  # a title is no autolink
    "- [`[T; N]: From<U>`](http://x)\n",                       # "]:" inside code
    "of \\label references and \\ifpdftex which\n",            # TeX keeps its spaces
    "- a\n-     code\n- b\n",                                  # code item in a tight list
    "x `$x$` and $`y`$\n",
])
@pytest.mark.parametrize("kw", [{"wrap": "preserve"}, {"columns": 20}])
def test_real_file_forms_read_back(text, kw):
    first = blocks("markdown", text)
    written = convert("markdown", "markdown", text, **kw)
    assert soft_as_space(blocks("markdown", written)) == soft_as_space(first), written


# Trees of other readers: hyphens in option names (man pages), dashes alone
# on a line, and definition terms that are a dash or empty (".TP" tags).
@pytest.mark.parametrize("tree", [
    [para(*ws("use --help or -x --- or a--b"))],
    [p("\u2014"), p("\u2014 quoted"), p("-\u2014"), p("\u2013\u2014"), para(s("a"), LB, s("---"))],
    [p("|\u2014\u2013\u2013+\u2013\u2014-|"), p("\u2014\u2014- a\u2013-b"), p("\u2013\u2013\u2013\u2013\u2013")],
    [deflist(([s("\u2014")], [[p("x")]]), ([], [[p("y"), bullets([plain(s("i"))], [plain(s("j"))])]]))],
])
def test_other_readers_trees_read_back(tree):
    written = convert("json", "markdown", doc(*tree))
    back = blocks("markdown", written)
    if tree[0]["t"] == "DefinitionList":
        back[0]["c"][1][0] = []  # an empty term is written as a no-break space
    assert soft_as_space(back) == soft_as_space(json.loads(doc(*tree))["blocks"]), written


@pytest.mark.parametrize("table_", [table([(D, None)] * 2, body=[row("a", "b")]),
                                    table([(D, None)], body=[row(cell(p("x"), p("y")))])])
def test_table_after_a_line_is_not_its_paragraph(table_):
    # A line of text (an HTML page's lone "<br>") right before a table: no
    # table form interrupts a paragraph.
    tree = [{"t": "Div", "c": [["", ["nav"], []], [plain(s("x")), table_]]}]
    written = convert("json", "markdown", doc(*tree))
    assert cells(blocks("markdown", written)) == cells(json.loads(doc(*tree))["blocks"]), written


def test_tabs_in_cell_code_are_its_spaces():
    # API pages' prototypes: a tab would be expanded from the table's edge
    # and push the cell's border out of line.
    tree = [table([(D, None)] * 2, body=[row(cell(code_block("void\tf(int a,\n\t\t int b);")), "x"),
                                          row("y", "z")])]
    written = convert("json", "markdown", doc(*tree))
    want = [table([(D, None)] * 2, body=[row(cell(code_block("void    f(int a,\n         int b);")), "x"),
                                          row("y", "z")])]
    assert cells(blocks("markdown", written)) == cells(json.loads(doc(*want))["blocks"]), written


# ------------------------------------------------------------ reader cost

def test_many_fenced_divs_read_in_one_pass():
    # A notebook written as markdown: each cell a div holding code. Each div
    # used to scan the rest of the document again.
    n = 20_000
    text = "::: {.cell}\n```python\nx = 1\n```\n:::\n\n" * n
    out = convert("markdown", "json", text)
    assert len(out) < 120 * len(text)
    got = json.loads(out)["blocks"]
    assert len(got) == n and all(b["t"] == "Div" and b["c"][1][0]["t"] == "CodeBlock" for b in got)
    indented = json.loads(convert("markdown", "json", text.replace(":::", "  :::")))["blocks"]
    assert len(indented) == n


def test_grid_of_many_corners_reads_in_bounded_output():
    n = 200
    text = ("+" + "-+" * n + "\n" + "|" + " |" * (n - 1) + "x+\n") * n + "+" + "-+" * n + "\n"
    out = convert("markdown", "json", text)
    assert len(out) < 20 * len(text)
