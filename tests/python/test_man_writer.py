"""The man writer, end to end through `convert`, and its pages run through
groff and read back by the man reader."""
import json
import re
import subprocess

import pytest

import _velorin
from docjson import attr, doc_json, s, words
from tools import need_program

convert = _velorin.convert


def js(*blocks, **kw):
    return convert("json", "man", doc_json(blocks), **kw)

def groff(page, *flags, keep="-cbou"):
    """groff's terminal output of a man page (`keep` what -P passes on) and
    its warnings."""
    out = subprocess.run([need_program("groff"), "-man", *flags, "-Tutf8", "-ww", "-P", keep],
                         input=page.encode(), capture_output=True)
    return out.stdout.decode(), out.stderr


TEN = "".join(f"{i}. i{i}\n" for i in range(1, 11))


@pytest.mark.parametrize("text, expected", [
    ("Hello *world*", ".PP\nHello \\f[I]world\\f[R]"),
    ("a[^1]\n\n[^1]: n", ".PP\na[1]\n.SH NOTES\n.SS [1]\n.PP\nn"),
    ("# T\n\nx\n\ny", ".SH T\nx\n.PP\ny"),
    ("### T", ".SS T"),
    ("- a\n\n  b\n- c", ".IP \\(bu 2\na\n.RS 2\n.PP\nb\n.RE\n.IP \\(bu 2\nc"),
    ("1. a\n\n   b", '.IP "1." 3\na\n.RS 4\n.PP\nb\n.RE'),
    ("```\n.x -y\n'z\n```", ".IP\n.EX\n\\&.x \\-y\n\\(aqz\n.EE"),
    ("| a\n| b", ".PP\na\n.PD 0\n.P\n.PD\nb"),
    ("a  \nb", ".PP\na\n.br\nb"),
    ("> q", ".RS\n.PP\nq\n.RE"),
    ("---", ".PP\n   *   *   *   *   *"),
    ("T\n:   d\n\n    e", ".TP\nT\nd\n.RS\ne\n.RE"),
    ("One. Two J. Smith (end.) x", ".PP\nOne.\nTwo J. Smith (end.) x"),
    ("a .b", ".PP\na .b"),
    ("*a **b** c* **`x`**", ".PP\n\\f[I]a \\f[BI]b\\f[I] c\\f[R] \\f[B]\\f[CB]x\\f[B]\\f[R]"),
    ("~~a~~ ^b^ ~c~ \"q\" 's'", ".PP\n[STRIKEOUT:a] ^b^ ~c~ \\(lqq\\(rq `s'"),
    ("a \"b\" - \\\\ @ ^ ~ \u2014 \u2026 x\u00a0y",
     ".PP\na \\(dqb\\(dq \\- \\(rs \\(at \\(ha \\(ti \\(em \\&...\nx\\ y"),
    ("<http://a.b>", ".PP\n\\c\n.UR http://a.b\n.UE \\c"),
    ("see [x](http://a.b) now then", ".PP\nsee \\c\n.UR http://a.b\nx\n.UE \\c\n\\ now then"),
    ("<me@x.org>", ".PP\n\\c\n.MT me@x.org\n.ME \\c"),
    ("[x](foo:bar)", ".PP\nx"),
    ("a ![](a.png) ![alt](b.png)", ".PP\na [IMAGE: image] [IMAGE: alt]"),
    ("$x$ y", ".PP\n\\f[I]x\\f[R] y"),
    ("$\\frac{x}{y}$ y", ".PP\n$\\(rsfrac{x}{y}$ y"),
    ("a $$\\sqrt{x}$$ b c", ".PP\na\n.RS\n$$\\(rssqrt{x}$$\n.RE\nb c"),
    # Canonically a semicolon and a K, which groff lost with a warning.
    ("a\u037e 5\u212a", ".PP\na; 5K"),
    # A formula's own line is no request ("\\[...\\]" in Emacs's NEWS).
    ("a $$...$$ b", ".PP\na\n.RS\n\\&...\n.RE\nb"),
    ("```{=man}\n.B raw\n```\n\n```{=html}\n<b>\n```", ".B raw"),
    (TEN, '.IP " 1." 4\ni1'),
])
def test_markdown_to_man(text, expected):
    out = convert("commonmark" if '"b"' in text else "markdown", "man", text)
    if text == TEN:
        assert out.startswith(expected) and '.IP "10." 4\ni10' in out
    else:
        assert out == expected


def test_tables():
    cell = lambda *bs, cs=1: [attr(), {"t": "AlignDefault"}, 1, cs, list(bs)]
    row = lambda *cells: [attr(), list(cells)]
    plain = lambda *inl: {"t": "Plain", "c": list(inl)}
    table = {"t": "Table", "c": [
        attr(), [None, [{"t": "Para", "c": words("The", "caption.")}]],
        [[{"t": "AlignLeft"}, {"t": "ColWidth", "c": 0.5}], [{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]],
        [attr(), [row(cell(plain(s("h1"))), cell(plain(s("h2")))), row(cell(plain(s("k"))), cell())]],
        [[attr(), 0, [], [row(cell(plain(s("a@b")), cs=2)),
                          row(cell(plain({"t": "Space"}, s("x"))), cell(plain(s("y"))))]]],
        [attr(), []],
    ]}
    assert js(table) == (".PP\nThe caption.\n.TS\ntab(@);\nlw(35.0n) lw(0.0n).\n"
                         "T{\nh1\nT}@T{\nh2\nT}\n_\nT{\nk\nT}@T{\nT}\n"
                         "T{\na\\(atb\nT}@T{\nT}\nT{\n\\ x\nT}@T{\ny\nT}\n.TE")
    out = convert("markdown", "man", "| a | b |\n|--:|:-:|\n| 1 | 2 |")
    assert ".TS\ntab(@);\nr c.\nT{\na\nT}@T{\nb\nT}\n_\nT{\n1\nT}@T{\n2\nT}\n.TE" in out


def test_notes_lists_and_numbers():
    inner = {"t": "Note", "c": [{"t": "Para", "c": [s("in")]}]}
    outer = {"t": "Note", "c": [{"t": "Para", "c": [s("out"), inner]}]}
    assert js({"t": "Para", "c": [s("a"), outer, s("b"), {"t": "Note", "c": []}]}) == (
        ".PP\na[1]b[3]\n.SH NOTES\n.SS [1]\n.PP\nout[2]\n.SS [2]\n.PP\nin\n.SS [3]")
    top = {"t": "OrderedList", "c": [[2147483647, {"t": "Decimal"}, {"t": "Period"}],
                                      [[{"t": "Plain", "c": [s("a")]}], [{"t": "Plain", "c": [s("b")]}]]]}
    assert js(top) == '.IP "2147483647." 12\na\n.IP "2147483647." 12\nb'
    assert js() == ""
    assert js({"t": "Para", "c": []}) == ".PP"
    display = lambda tex: {"t": "Math", "c": [{"t": "DisplayMath"}, tex]}
    assert js({"t": "Para", "c": [s("a"), display(" "), s("b")]}) == ".PP\na\n.RS\n.RE\nb"


def test_wrapping():
    text = " ".join(["word"] * 40)
    out = convert("markdown", "man", text)
    assert all(len(l) <= 72 for l in out.splitlines())
    assert out.split("\n", 1)[1].replace("\n", " ") == text
    assert convert("markdown", "man", text, wrap="none") == ".PP\n" + text
    assert convert("markdown", "man", "*a*, b", columns=3) == ".PP\n\\f[I]a\\f[R],\nb"


EVERYTHING = r"""---
title: sample
section: 1
date: 2024
author: [Ann Author]
---

# NAME

sample \- an every-construct page

# DESCRIPTION

Text with *emphasis*, **strong**, ~~struck~~, ^sup^, ~sub~, `code`, "quoted" and 'single',
a link to <https://example.com> and [another](https://example.com/x), mail to <me@example.org>,
a note[^n], a line  
break, characters \" ' - \\ @ ^ ~ -- ... and .dot and 'apos at starts.
Sentence one. Sentence two! J. Smith wrote it.

[^n]: The note text.

## Lists

- bullet one
- bullet two

    second paragraph of two

1. first
2. second
3. third

Term
:   Definition body.

> Quoted block text.

```
.code line
'other line
```

| Line one
| Line two

---

| Left | Right |
|:-----|------:|
| cella | cellb |
| cellc | celld |

: Tablecaption words

Display math $$\sqrt{x}$$ after.

![Figurecaption](pic.png)
"""

WORDS = ("sample NAME DESCRIPTION Text emphasis strong struck sup sub code quoted single link "
         "https://example.com another mail me@example.org note line break characters Sentence one two "
         "Smith wrote Lists bullet second paragraph first third Term Definition body Quoted block "
         "text code line other Line Left Right cella cellb cellc celld Tablecaption words Display "
         "after IMAGE Figurecaption NOTES The Author AUTHORS .dot apos").split()


def test_row_past_the_declared_columns_keeps_its_cells():
    # A row whose spans and cells run past the table's columns: tbl would
    # drop the data entries beyond the format with a warning.
    cell = lambda text, cs=1: [attr(), {"t": "AlignDefault"}, 1, cs, [{"t": "Plain", "c": [s(text)]}]]
    row = lambda *cells: [attr(), list(cells)]
    table = {"t": "Table", "c": [
        attr(), [None, []], [[{"t": "AlignLeft"}, {"t": "ColWidthDefault"}]] * 2,
        [attr(), [row(cell("head"), cell("two"))]],
        [[attr(), 0, [], [row(cell("wide", cs=2), cell("output"), cell("example")), row(cell("a"), cell("b"))]]],
        [attr(), []],
    ]}
    page = ".TH T 1\n" + js(table)
    assert "\nl l l l.\n" in page
    shown, warnings = groff(page, "-t")
    assert warnings == b""
    assert all(w in shown for w in ("head", "two", "wide", "output", "example"))


def test_page_passes_groff():
    groff = need_program("groff")
    page = convert("markdown", "man", EVERYTHING, standalone=True)
    assert page.startswith('\'\\" t\n.\\" Automatically generated by velorin\n.TH "sample" "1" "2024" ""\n')
    for kw in ({}, {"columns": 20}, {"wrap": "preserve"}):
        text = convert("markdown", "man", EVERYTHING, standalone=True, **kw)
        check = subprocess.run([groff, "-k", "-man", "-t", "-Tutf8", "-ww", "-z"], input=text.encode(), capture_output=True)
        assert check.returncode == 0 and check.stderr.decode() == "", kw
    shown = subprocess.run([groff, "-k", "-man", "-t", "-Tutf8", "-rHY=0", "-rLL=200n", "-P", "-cbou"],
                           input=page.encode(), capture_output=True, check=True).stdout.decode()
    shown = re.sub(r"\s+", " ", shown)
    missing = [w for w in WORDS if w not in shown]
    assert missing == []
    # Display math keeps the word after it visible (it used to be taken as
    # an argument of the request that closes the display).
    assert "$$\\sqrt{x}$$" in shown and "after" in shown.split("$$\\sqrt{x}$$", 1)[1]
    # The man reader reads the page back to the same words.
    back = json.loads(convert("man", "json", page))
    strs = []

    def walk(v):
        if isinstance(v, dict):
            if v.get("t") == "Str":
                strs.append(v["c"])
            else:
                walk(v.get("c"))
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(back["blocks"])
    text = " ".join(strs)
    for w in ("emphasis", "strong", "cella", "celld", "Definition", "Quoted", "first", "third"):
        assert w in text


def test_words_after_links_in_headings_terms_and_line_blocks():
    # ".UE" takes only punctuation after it: headings and terms write their
    # links as text, and other text after a link goes on its own line.
    src = "# See [the site](http://x.org) for more\n\nterm [x](http://z.org) y\n: def\n\n| a [l](http://y.org) after\n| b\n"
    page = convert("markdown", "man", src)
    assert page.splitlines()[0] == ".SH See the site \\(lahttp://x.org\\(ra for more"
    assert ".TP\nterm x \\(lahttp://z.org\\(ra y\n" in page
    assert ".UE \\c\n\\ after\n" in page
    text = " ".join(groff(convert("markdown", "man", src, standalone=True))[0].split())
    for words in ("See the site", "for more", "term x", " y ", "a l", "after"):
        assert words in text


def test_table_in_a_table_cell_is_its_cells_text():
    # tbl reads no table inside a text block: the inner rows used to be
    # taken as excess entries of the outer row and dropped.
    html = ("<table><tr><td>outer</td><td><table><tr><td>prev</td><td>up</td><td>home</td><td>next</td></tr>"
            "</table></td></tr></table>")
    page = convert("html", "man", html, standalone=True)
    assert page.count(".TS") == 1
    shown, warnings = groff(page, "-t")
    assert b"discarded" not in warnings
    assert "outer prev up home next" in " ".join(shown.split())


def test_link_address_with_spaces_is_one_argument():
    # A DOCX credits page linked "mailto:tal197 at users.sf.net": groff
    # showed "tal197" alone.
    link = {"t": "Link", "c": [attr(), [s("mail")], ["mailto:tal197 at users.sf.net", ""]]}
    odd = {"t": "Link", "c": [attr(), [s("x")], ['http://a/"b c', ""]]}
    page = js({"t": "Para", "c": [link, {"t": "Space"}, odd]}, standalone=True)
    assert '.MT "tal197 at users.sf.net"' in page and '.UR "http://a/""b c"' in page
    shown, warnings = groff(page)
    text = " ".join(shown.split())
    assert "tal197 at users.sf.net" in text and 'http://a/"b c' in text and not warnings


@pytest.mark.parametrize("source, shown, written", [
    # The mail request shows the address alone: a text spelling out the
    # scheme is written as the link's text.
    ("<mailto:a@b.c>", "mailto:a@b.c", "\nmailto:a\\(atb.c\n.ME"),
    ("<a@b.c>", "a@b.c", ".MT a@b.c\n.ME"),
    ("<https://x.org/a>", "https://x.org/a", ".UR https://x.org/a\n.UE"),
])
def test_link_text_equal_to_its_address_is_written_once(source, shown, written):
    page = convert("markdown", "man", source, standalone=True)
    assert written in page
    assert shown in " ".join(groff(page)[0].split())


def test_tabs_in_code_keep_their_columns():
    # groff's tab stops are five columns apart on a terminal, counted from
    # the indentation: a prototype's tabs are written as their spaces.
    code = "void\tf(int a,\n\t\t int b);\nx\ty"
    page = js({"t": "CodeBlock", "c": [attr(), code]}, standalone=True)
    assert "\t" not in page
    lines = [x.rstrip() for x in groff(page)[0].splitlines() if x.strip()]
    i = next(k for k, x in enumerate(lines) if x.endswith("f(int a,"))
    indent = len(lines[i]) - len(lines[i].lstrip())
    assert [x[indent:] for x in lines[i:i + 3]] == code.expandtabs(8).splitlines()


@pytest.mark.parametrize("heading", ["# Class: `EventEmitter` and *it*", "## `new X()` **now** done"])
def test_headings_stay_bold_after_code_and_emphasis(heading):
    # The title's request sets bold; a change of font inside used to return
    # to roman and leave the rest of the title in body type.
    page = convert("markdown", "man", heading + "\n\nbody **strong** `code` after", standalone=True)
    lines = groff(page, keep="-c")[0].splitlines()
    title = next(x for x in lines if "\b" in x and not x.startswith(" " * 7))
    assert not re.sub(r"(?:_\x08)?(.)\x08\1", "", title).strip()  # bold (or bold italic) throughout
    body = next(x for x in lines if "body" in x)
    assert re.sub(r".\x08", "", body).split() == ["body", "strong", "code", "after"]
    assert re.sub(r"(.)\x08\1", r"[\1]", body).split()[1] == "[s][t][r][o][n][g]"


def test_link_around_an_image_keeps_its_address():
    # HTML pages' badges: a link around an image whose own address opened a
    # second ".UR" inside the first, and groff showed the image's address in
    # place of the link's.
    html = ('<p><a href="http://validator.example/check"><img src="http://example.org/valid.png" alt="Valid XHTML">'
            '</a> and <img src="http://example.org/i.png" alt="alone"></p>')
    page = convert("html", "man", html, standalone=True)
    assert page.count(".UR") == 2
    shown, warnings = groff(page)
    text = " ".join(shown.split())
    assert "Valid XHTML] \u27e8http://validator.example/check\u27e9" in text
    assert "alone \u27e8http://example.org/i.png\u27e9]" in text and not warnings


def groff_fonts(page):
    """The words of groff's terminal text of `page`, each with the font it is
    set in: "B", "I", "BI" or "R"."""
    out = []
    for line in groff(page, keep="-c")[0].splitlines():
        for word in line.split():
            bold = bool(re.search(r"(.)\x08\1", word))
            italic = "_\x08" in word
            text = re.sub(r".\x08", "", word)
            out.append((text, ("B" if bold else "") + ("I" if italic else "") or "R"))
    return out


@pytest.mark.parametrize("text, expected", [
    # A change of font inside the link's text returned to roman: the rest
    # of the text and everything after the link lost the bold.
    ("x **bold [with *emph* in](http://example.org/c) after** y",
     [("bold", "B"), ("with", "B"), ("emph", "BI"), ("in", "B"), ("after", "B"), ("y", "R")]),
    ("*it [a **b** c](http://example.org/b) d* e",
     [("it", "I"), ("a", "I"), ("b", "BI"), ("c", "I"), ("d", "I"), ("e", "R")]),
    ("**a [`k` v](mailto:me@example.org) z** q",
     [("a", "B"), ("k", "B"), ("v", "B"), ("z", "B"), ("q", "R")]),
])
def test_link_text_keeps_the_running_font(text, expected):
    fonts = dict(groff_fonts(convert("markdown", "man", text, standalone=True)))
    assert [(w, fonts.get(w)) for w, _ in expected] == expected


def text_of(value):
    """The Str texts of a JSON tree part, joined by spaces."""
    if isinstance(value, dict):
        return value["c"] if value.get("t") == "Str" else text_of(value.get("c"))
    if isinstance(value, list):
        return " ".join(t for t in (text_of(x) for x in value) if t)
    return ""


def column_of(shown, word):
    """The column where groff sets `word` (a whole word)."""
    for line in shown.splitlines():
        if m := re.search(rf"(?<!\w){re.escape(word)}(?!\w)", line):
            return m.start()
    raise AssertionError(f"{word!r} not shown")


@pytest.mark.parametrize("fmt, text, same_column, deeper", [
    # A line break wrote a paragraph request, which ended the item: the
    # rest of its text went to the outer margin.
    ("markdown", "- first  \n  second\n- next", ("first", "second"), ()),
    ("markdown", "term\n:   one  \n    two\n", ("one", "two"), ()),
    # An item opening with a quote, a list, a line block or a div's
    # paragraphs set it at the outer margin, or as a sibling item.
    ("html", "<ul><li>x</li><li><div><p>pone</p><p>ptwo</p></div></li></ul>", ("x", "pone", "ptwo"), ()),
    ("markdown", "- x\n- - inner\n  - other\n", ("inner", "other"), ("x", "inner")),
    ("markdown", "- x\n- | lone\n  | ltwo\n", ("x", "lone", "ltwo"), ()),
    ("html", "<dl><dt>term</dt><dd><div><p>dfirst</p></div><p>dsecond</p></dd></dl><p>after</p>",
     ("dfirst", "dsecond"), ("after", "dfirst")),
    ("html", "<dl><dt>term</dt><dd><ul><li>li1</li><li>li2</li></ul></dd></dl><p>after</p>",
     ("li1", "li2"), ("after", "li1")),
    # A div opening with text was written whole under the head: its later
    # list or paragraph ended the item.
    ("html", "<ul><li><div>dtext<ul><li>in</li></ul></div></li><li>y</li></ul>", ("dtext", "y"), ("dtext", "in")),
    ("html", "<ul><li><div>dtext<p>dpara</p></div></li></ul>", ("dtext", "dpara"), ()),
    ("html", "<dl><dt>term</dt><dd><div>dtext<p>dpara</p></div></dd></dl>", ("dtext", "dpara"), ("term", "dtext")),
    # ... or with an anchor, which prints nothing.
    ("html", '<ul><li>x</li><li><div><a id="anchor"></a><p>atext</p></div></li><li>y</li></ul>',
     ("x", "atext", "y"), ()),
    # Text after a nested list, or after code, joined its last item.
    ("html", "<ul><li>x</li><li><ul><li>inner</li></ul>tail text</li><li>y</li></ul>", ("x", "tail"), ("tail", "inner")),
    ("html", "<ul><li>x<ul><li>inner</li></ul>tail</li></ul>", ("x", "tail"), ("tail", "inner")),
    ("markdown", "- term\n  :   def\n\n  tail\n", ("term", "tail"), ("tail", "def")),
    ("json", doc_json([{"t": "BulletList", "c": [[{"t": "Plain", "c": words("x")}, {"t": "CodeBlock", "c": [attr(), "code"]},
                                                 {"t": "Plain", "c": words("tail")}]]}]), ("x", "tail"), ("tail", "code")),
    # ... when it opened with a line break or with a request that keeps
    # the item's indent, or when a note in it held the paragraph request.
    ("html", "<ul><li>x<ul><li>item</li></ul><br>tail</li></ul>", ("x", "tail"), ("tail", "item")),
    ("json", doc_json([{"t": "BulletList", "c": [[{"t": "Plain", "c": words("item")}]]},
                       {"t": "RawBlock", "c": ["man", ".B bold\nraw"]}]), ("bold",), ("bold", "item")),
    ("json", doc_json([{"t": "BulletList", "c": [[{"t": "Plain", "c": words("item")}]]},
                       {"t": "Plain", "c": [s("after"), {"t": "Note", "c": [{"t": "Plain", "c": words("note")}]}]}]),
     ("after",), ("after", "item")),
])
def test_item_text_keeps_its_indent(fmt, text, same_column, deeper):
    source = json.loads(convert(fmt, "json", text))
    page = convert("json", "man", json.dumps(source), standalone=True)
    shown, warnings = groff(page, "-rLL=200n")
    assert not warnings
    columns = [column_of(shown, w) for w in same_column]
    assert len(set(columns)) == 1, (columns, page)
    if deeper:
        assert column_of(shown, deeper[0]) < column_of(shown, deeper[1]), page
    # Our reader finds the same items and terms where the tree has them.
    def shape(blocks, depth=0):
        out = []
        for b in blocks:
            if b["t"] in ("BulletList", "OrderedList"):
                for item in (b["c"] if b["t"] == "BulletList" else b["c"][1]):
                    out.append(("item", depth, text_of(item)))
                    out += shape(item, depth + 1)
            elif b["t"] == "DefinitionList":
                for term, defs in b["c"]:
                    out.append(("term", depth, text_of(defs)))
                    out += shape([x for d in defs for x in d], depth + 1)
            elif b["t"] == "Div":
                out += shape(b["c"][1], depth)
        return out
    back = json.loads(convert("man", "json", convert("json", "man", json.dumps(source))))
    assert shape(back["blocks"]) == shape(source["blocks"])


def test_line_break_keeps_the_font_and_stays_in_headings_and_terms():
    page = convert("html", "man", "<h1>head<br>more</h1><p><em>one<br>two</em> <strong>a<br>b</strong> plain</p>"
                   "<dl><dt>tone<br>ttwo</dt><dd>body</dd></dl>"
                   '<h2>H <a href="http://x.org/">la<br>lb</a></h2>', standalone=True)
    # A break inside a link there was written as its request, and shown.
    assert ".br" not in groff(page)[0]
    fonts = dict(groff_fonts(page))
    assert [fonts[w] for w in ("one", "two", "a", "b", "plain")] == ["I", "I", "B", "B", "R"]
    back = json.loads(convert("man", "json", page))["blocks"]
    assert [text_of(b["c"][2]) for b in back if b["t"] == "Header"] == ["head more", "H la lb ⟨http://x.org/⟩"]
    assert [text_of(t) for b in back if b["t"] == "DefinitionList" for t, _ in b["c"]] == ["tone ttwo"]


def test_blank_heading_or_term_keeps_the_next_line_out():
    # ".SS" or a ".TP" tag with no text took the paragraph under it as the
    # heading, and the body as the term.
    tree = doc_json([
        {"t": "Header", "c": [2, attr(), [{"t": "SoftBreak"}]]},
        {"t": "Para", "c": words("para", "one")},
        {"t": "Header", "c": [2, attr(), [s("\t")]]},  # groff warned of the tab
        {"t": "DefinitionList", "c": [[[], [[{"t": "Plain", "c": words("body", "one")}]]],
                                      [[{"t": "Space"}], [[{"t": "Plain", "c": words("body", "two")}]]]]},
    ])
    page = convert("json", "man", tree, standalone=True)
    fonts = groff_fonts(page)
    assert ("para", "R") in fonts and ("one", "R") in fonts
    shown, warnings = groff(page)
    assert not warnings
    assert column_of(shown, "body") > column_of(shown, "para")
    back = json.loads(convert("man", "json", page))["blocks"]
    assert [b["t"] for b in back] == ["Header", "Para", "Header", "DefinitionList"]
    assert [text_of(d) for _, d in back[3]["c"]] == ["body one", "body two"]
