"""The Jira writer through convert(..., "jira", ...): blocks, lists, tables,
notes, emphasis forms and the escaping of plain text by its neighbours."""
import json
import re

import pytest

import _velorin
from docjson import doc_json
from mdjson import blocks as shape


def md(text, **kw):
    return _velorin.convert("markdown", "jira", text, **kw)


def para(*inlines):
    return _velorin.convert("json", "jira", doc_json([{"t": "Para", "c": list(inlines)}]))


def S(s):
    return {"t": "Str", "c": s}


SPACE = {"t": "Space"}

MARKDOWN = [
    ("## Intro", "h2. {anchor:intro}Intro"),
    ("# A\n\npara", "h1. {anchor:a}A\npara"),
    ("a\n\nb", "a\n\nb"),
    ("> q", "bq. q"),
    ("> a\\\n> b", "{quote}\na\nb\n{quote}"),
    ("> a\n>\n> b", "{quote}\na\n\nb\n{quote}"),
    ("```sql\nselect\n```\n\npara", "{code:sql}\nselect\n{code}\npara"),
    ("```\nx\n```", "{noformat}\nx{noformat}"),
    ("```{#c .py}\nx\n```", "{anchor:c}\n\n{code:py}\nx\n{code}"),
    ("- a\n    1. b\n- c", "* a\n*# b\n* c"),
    ("- ```\n  x\n  ```\n\n  p", "* {noformat}\nx{noformat}\np"),
    ("t\n:   d", "* *t*\nd"),
    ("| a | b |\n|---|---|\n| 1 | 2 |", "|| a || b ||\n| 1 | 2 |"),
    ("---", "----"),
    ("x[^1]\n\n[^1]: text", "x[1]\n\n\n\\[1] text\n"),
    ("x[^1]\n\n[^1]: ```\n    code\n    ```", "x[1]\n\n\n\\[1] {noformat}\ncode{noformat}"),
    ("**s**x and x **s** y", "{*}s{*}x and x *s* y"),
    ("*e* ~~s~~ `c{x}` [http://x](http://x) [t](http://x)", "_e_ -s- {{c\\{x\\}}} [http://x] [t|http://x]"),
    # "[address]" links absolute addresses, anchors, users and mail only;
    # any other is text with its brackets, so the text stands alone.
    ("[a.txt](a.txt) [#x](#x) [~u](~u) [t](a.txt)", "a.txt [#x] [~u] [t|a.txt]"),
    # "]" and "|" end a link's text wherever they stand in it.
    ("[`f(a[, b])`](#x) [a|b](#x) [x\\]](http://x)", "[{{f(a\\[, b\\])}}|#x] [a&#124;b|#x] [x\\]|http://x]"),
    ('![alt](i.png "T"){width=3}', "!i.png|title=T, alt=alt, width=3!"),
    # an image's entry is text: braces there would show
    ("![**# x**](i.png) ![a**b**c](i.png)", "!i.png|alt=*# x*! !i.png|alt=a*b*c!"),
    ("a  b", "a b"),
    ("$x^2_$ and $$\\sum$$ and $$\\frac{a}{b}$$", "$x^2\\_$ and \n\u2211\nand \n$$\\frac\\{a\\}\\{b\\}$$\n"),
]


@pytest.mark.parametrize("text,expected", MARKDOWN)
def test_markdown_to_jira(text, expected):
    assert md(text) == expected


@pytest.mark.parametrize("inlines,expected", [
    ([S("a*b")], "a*b"),
    ([S("a"), SPACE, S("*b")], "a \\*b"),
    ([S("*a")], "\\*a"),
    ([S("(y)")], "\\(y)"),
    ([S("(flagoff)")], "\\(flagoff)"),
    ([S(":)"), SPACE, S("x")], "\\:) x"),
    ([S(":)x")], ":)x"),
    ([S("{x}")], "\\{x\\}"),
    ([S("??")], "\\??"),
    ([S("\\a")], "&bsol;a"),
    ([S("a\\b")], "a\\b"),
    ([S("a\\")], "a&bsol;"),
    ([S("a\tb")], "a\tb"),
    ([{"t": "Math", "c": [{"t": "InlineMath"}, "\\sqrt{x*{y}}"]}], "$\\sqrt\\{x\\*\\{y\\}\\}$"),
])
def test_escaping(inlines, expected):
    assert para(*inlines) == expected


def blocks(*bs):
    return _velorin.convert("json", "jira", doc_json(list(bs)))


def test_raw_blocks_and_nested_notes():
    p = lambda s: {"t": "Para", "c": [S(s)]}
    assert blocks(p("a"), {"t": "RawBlock", "c": ["html", "<b>"]}, p("b")) == "a\n\n\n\nb"
    assert blocks(p("a"), {"t": "RawBlock", "c": ["JIRA", "{x}"]}) == "a\n\n{x}"
    note = lambda *bs: {"t": "Note", "c": list(bs)}
    inner = {"t": "Para", "c": [S("a"), note(p("c"))]}
    doc = {"t": "Para", "c": [S("x"), note(inner), SPACE, S("y"), note(p("b"))]}
    assert blocks(doc) == "x[1] y[3]\n\n\n\\[1] a[2]\n\n\n\\[2] c\n\n\n\\[3] b\n"
    # An item in a note whose line ends without a break: a later note's
    # break is no item's first.
    lb = {"t": "LineBreak"}
    doc = {"t": "Para", "c": [S("t"), note({"t": "BulletList", "c": [[p("a")]]}), S("u"),
                              note({"t": "Para", "c": [S("xy"), lb, S("z")]})]}
    assert blocks(doc) == "t[1]u[2]\n\n\n\\[1] * a\n\n\n\\[2] xy\nz\n"


def test_soft_breaks_follow_the_wrap_option():
    assert md("a\nb") == "a b"
    assert md("a\nb", wrap="preserve") == "a\nb"


def test_long_escape_runs_and_deep_trees():
    out = para(S(":(" * 200_000 + "(" * 200_000))
    assert out.count("\\") >= 200_000
    deep = "> " * 2000 + "x"
    assert md(deep).count("{quote}") >= 2
    _velorin.convert("man", "jira", ".RS\n" * 10_000 + "x\n")


def read_back(text):
    """The plain text of a one-paragraph document written as Jira and read
    back by the Jira reader, or None when the paragraph did not come back
    as words and spaces."""
    back = json.loads(_velorin.convert("jira", "json", para(S(text))))["blocks"]
    if len(back) != 1 or back[0]["t"] != "Para" or any(i["t"] not in ("Str", "Space") for i in back[0]["c"]):
        return None
    return "".join(i["c"] if i["t"] == "Str" else " " for i in back[0]["c"])


@pytest.mark.parametrize("text", [
    "1+1=2 a^b c~d x|y",   # no backslash escape for these: written as references
    "a\\,b x\\@y \\#",      # a backslash before what it would escape
    "3!a)b!",               # "!" before a word would open an image
    "z[#]",                 # "[" opens a link anywhere
    "# not a list",
    "+start ^up ~low |bar",
    "x&lt;y a&amp;b x&#60;",  # "&" before a name and ";" read as a reference
])
def test_text_reads_back_as_written(text):
    assert read_back(text) == text


def test_random_text_reads_back():
    import random
    rng = random.Random(7)
    alphabet = "ab xyz+-*_^~|!?{}[]()\\:;&#@.,'\"<>=%/$`0123"
    texts = ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))).strip() or "a" for _ in range(2000)]
    same = sum(read_back(t) == " ".join(t.split()) for t in texts)
    assert same >= 0.995 * len(texts)


def test_line_feed_in_text_and_code_language():
    # A line feed inside a word is a space; a class that is not a plain name
    # gives no language.
    assert para(S("a\n  - b")) == "a - b"
    code = doc_json([{"t": "CodeBlock", "c": [["", ["{pip-cli}"], []], "x"]}])
    assert _velorin.convert("json", "jira", code) == "{code:pip-cli}\nx\n{code}"
    code = doc_json([{"t": "CodeBlock", "c": [["", ["{}"], []], "x"]}])
    assert _velorin.convert("json", "jira", code) == "{code}\nx\n{code}"


def test_links_read_back_as_written():
    out = md("[a\\]b|c](#x) [`f(a[, b])`](http://x) [a.txt](a.txt)")
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"][0]["c"]
    assert [(i["t"], i["c"][1], i["c"][2][0]) for i in back if i["t"] == "Link"] == [
        ("Link", [S("a]b|c")], "#x"),
        ("Link", [{"t": "Code", "c": [["", [], []], "f(a[, b])"]}], "http://x"),
    ], out
    assert back[-1] == S("a.txt"), out
    # What ends the link in its address is percent-encoded.
    link = {"t": "Link", "c": [["", [], []], [S("a")], ["http://x/?b=[1]|c", ""]]}
    out = para(link, SPACE, S("d"))
    assert out == "[a|http://x/?b=%5B1%5D%7Cc] d", out


def test_note_mark_in_link_text_keeps_the_link():
    out = md("A [link^[the note] text](http://x.y) after.")
    assert out.startswith("A [link\\[1\\] text|http://x.y] after."), out
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"][0]["c"]
    assert [i["c"][2][0] for i in back if i["t"] == "Link"] == ["http://x.y"], out


def test_lists_in_definitions_nest_under_their_term():
    html = ("<dl><dt>a</dt><dd><p>x</p><dl><dt>b</dt><dd>y<ul><li>c</li><li>d</li></ul></dd></dl></dd>"
            "<dt>e</dt><dd>z</dd></dl><ul><li>i<dl><dt>t</dt><dd>u</dd></dl></li></ul>")
    out = _velorin.convert("html", "jira", html)
    assert out == "* *a*\nx\n** *b*\ny\n*** c\n*** d\n* *e*\nz\n\n* i\n** *t*\nu", out

    def shape(lst):
        # Each item as the shapes of the bullet lists inside it.
        return [[shape(b) for b in item if b["t"] == "BulletList"] for item in lst["c"]]

    back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
    assert [shape(b) for b in back] == [[[[[[[], []]]]], []], [[[[]]]]], out
    # An empty definition leaves no empty line, which would end the list.
    dl = {"t": "DefinitionList", "c": [[[S("a")], [[{"t": "Para", "c": []}]]], [[S("b")], [[{"t": "Para", "c": [S("x")]}]]]]}
    assert _velorin.convert("json", "jira", doc_json([dl])) == "* *a*\n* *b*\nx"


def test_links_nested_in_link_text_stay_linear():
    # Each link's text is compared with its address as it is walked: a copy
    # of the text per level took seconds here.
    depth = 8000
    src = ('[Para [Str "a",' + 'Link ("",[],[]) [Str "a",Space,' * depth + 'Str "a"'
           + '] ("http://x","")' * depth + "]]")
    out = _velorin.convert("native", "jira", src)
    assert out == "a" + "[a " * depth + "a" + "|http://x]" * depth


def shapes(blocks):
    """Block kinds, with the items of lists and the content of quotes."""
    out = []
    for b in blocks:
        if b["t"] in ("BulletList", "OrderedList"):
            items = b["c"] if b["t"] == "BulletList" else b["c"][1]
            out.append((b["t"], [shapes(item) for item in items]))
        elif b["t"] == "BlockQuote":
            out.append(("BlockQuote", shapes(b["c"])))
        elif b["t"] == "Div":
            # Jira has no division: its blocks are written as the list's own.
            out.extend(shapes(b["c"][1]))
        else:
            out.append(b["t"] if b["t"] != "Plain" else "Para")
    return out


# An item opening with a block other than a paragraph takes the marker
# itself: on a line of its own the block went on the item before, or ended
# the list. Our Jira reader finds the items as they were.
@pytest.mark.parametrize("text", [
    "- a\n- ```\n  code\n  ```\n- b",
    "1. ```sql\n   x\n   ```\n2. ```\n   y\n   ```",
    "- ```\n  x\n  ```\n\n  after",
    "- a\n\n    - ```\n      deep\n      ```\n    - b",
    "- ***\n- > quoted\n- b",
    "- ```\n  x\n  ```\n\n  - nested",
    # Headings, tables, quotes and rules after the marker: an item's text is
    # read as blocks from its start.
    "- # Head\n- b",
    "- | a | b |\n  |---|---|\n  | 1 | 2 |\n- c",
    "- > q\n\n  > r\n- b",
    # A division's blocks are the item's own: a list in it nests.
    "- ::: d\n  - x\n  - y\n  :::\n- b",
    "- ::: d\n  ::: e\n  # Head\n  :::\n  :::\n- b",
    "- a\n\n  ::: d\n  1. x\n  :::\n- b",
    # An item's first line needs text after the marker: a line break
    # opening the item (display math opens with one) is the forced break
    # there, and one ending the item leaves no empty line.
    "- \\\n  x\n- b",
    "- - \\\n    x\n- b",
    "1. \\\n   x",
    "- <span>\\\n  x</span>\n- b",
    "- $$a$$\n- b",
    "- a $$b$$\n- c",
])
def test_items_opening_with_code_keep_their_marker(text):
    out = md(text)
    want = shapes(json.loads(_velorin.convert("markdown", "json", text))["blocks"])
    back = shapes(json.loads(_velorin.convert("jira", "json", out))["blocks"])
    assert back == want, out


def test_items_opening_with_an_empty_line_keep_the_list():
    lb = {"t": "LineBreak"}
    inner = {"t": "BulletList", "c": [[{"t": "Plain", "c": [lb, S("x")]}]]}
    fig = {"t": "Figure", "c": [["", [], []], [None, [{"t": "Plain", "c": [S("cap")]}]], [inner]]}
    cases = [
        # A figure's list in an item nests under it; its caption follows.
        ([{"t": "BulletList", "c": [[fig]]}], "** \\\\\nx\ncap", [("BulletList", [[("BulletList", [["Para"]])]])]),
        ([{"t": "BulletList", "c": [[{"t": "Plain", "c": [SPACE, lb, S("x")]}], [P("y")]]}], "*  \\\\\nx\n* y",
         [("BulletList", [["Para"], ["Para"]])]),
        ([{"t": "BulletList", "c": [[{"t": "Para", "c": [lb]}, P("y")], [P("z")]]}], "* \\\\\ny\n* z",
         [("BulletList", [["Para"], ["Para"]])]),
        # An item of blanks alone, or of nothing, holds its place with a
        # forced break: the items after it keep their numbers.
        ([{"t": "BulletList", "c": [[{"t": "Plain", "c": [SPACE]}], [{"t": "Plain", "c": [lb]}], [P("z")]]}],
         "* \\\\\n* \\\\\n* z", [("BulletList", [["Para"], ["Para"], ["Para"]])]),
        ([{"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], [[P("a")], [P(" ")], [], [P("c")]]]}],
         "# a\n# \\\\\n# \\\\\n# c", [("OrderedList", [["Para"], ["Para"], ["Para"], ["Para"]])]),
    ]
    for bs, expected, want in cases:
        out = blocks(*bs)
        assert out == expected
        assert shapes(json.loads(_velorin.convert("jira", "json", out))["blocks"]) == want, out


def test_item_block_writing_nothing_leaves_no_line():
    # Raw text of another format writes nothing; an empty line would end
    # the list there.
    raw = {"t": "RawBlock", "c": ["html", "<br>"]}
    lst = {"t": "BulletList", "c": [[raw], [raw, {"t": "Plain", "c": [S("a")]}], [{"t": "Plain", "c": [S("b")]}]]}
    assert _velorin.convert("json", "jira", doc_json([lst])) == "* \\\\\n* a\n* b"


def test_anchors_in_items_keep_the_list():
    # A code block's anchor goes on the line before its macro: a blank line
    # between them ended the list. A division's anchor opens the item.
    out = md("- ```{#c .py}\n  x\n  ```\n- b")
    assert out == "* {anchor:c}\n{code:py}\nx\n{code}\n* b", out
    out = md("- a\n\n  ```{#c}\n  x\n  ```\n- b")
    assert out == "* a\n{anchor:c}\n{noformat}\nx{noformat}\n* b", out
    out = md("- ::: {#d}\n  - x\n  :::\n- b")
    assert out == "* {anchor:d}\n** x\n* b", out
    for text in ("- ```{#c .py}\n  x\n  ```\n- b", "- ::: {#d}\n  - x\n  :::\n- b"):
        back = json.loads(_velorin.convert("jira", "json", md(text)))["blocks"]
        assert [b["t"] for b in back] == ["BulletList"] and len(back[0]["c"]) == 2, md(text)
    # In a definition too: the division's list nests under the term.
    assert md("Term\n: ::: d\n  - x\n  - y\n  :::\n\nNext\n: z") == "* *Term*\n** x\n** y\n* *Next*\nz"
    # Outside lists the anchor keeps its blank line.
    assert md("```{#c .py}\nx\n```") == "{anchor:c}\n\n{code:py}\nx\n{code}"


def cell_texts(out):
    """The rows of the first table of a Jira text read back by our reader,
    each a list of its cells' plain texts."""
    def text(xs):
        return "".join(x["c"] if x["t"] == "Str" else x["c"][1] if x["t"] == "Code" else
                       text(x["c"][1]) if x["t"] in ("Link", "Span") else text(x["c"]) if x["t"] == "Strong" else
                       {"Space": " ", "LineBreak": "\n"}[x["t"]] for x in xs)

    def block_text(b):
        if b["t"] in ("Para", "Plain"):
            return text(b["c"])
        if b["t"] == "BlockQuote":
            return "\n\n".join(block_text(x) for x in b["c"])
        if b["t"] == "CodeBlock":
            return b["c"][1]
        return "\n\n".join(block_text(x) for item in b["c"] for x in item)  # lists
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
    assert back[0]["t"] == "Table", out
    return [["\n\n".join(block_text(b) for b in cell[4]) for cell in row[1]] for body in back[0]["c"][4] for row in body[3]]


def html_table(rows):
    return json.loads(_velorin.convert("html", "json", f"<table>{rows}</table>"))["blocks"][0]


def table_of(*cells):
    row = [["", [], []], [[["", [], []], {"t": "AlignDefault"}, 1, 1, [blk]] for blk in cells]]
    return doc_json([{"t": "Table", "c": [
        ["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * len(cells),
        [["", [], []], []], [[["", [], []], 0, [], [row]]], [["", [], []], []]]}])


@pytest.mark.parametrize("inlines,text", [
    # a bar between words, alone, doubled; brackets and braces that do not
    # pair would hold the row's bars
    ([S("x|y")], "x|y"),
    ([S("x"), SPACE, S("|"), SPACE, S("y")], "x | y"),
    ([S("a||b")], "a||b"),
    ([S("a[b")], "a[b"),
    ([S("a}"), SPACE, S("{b")], "a} {b"),
    ([{"t": "Code", "c": [["", [], []], "}}|x"]}], "}}|x"),
    ([{"t": "Link", "c": [["", [], []], [S("l|m")], ["http://x.org/{a|b", ""]]}], "l|m"),
    # line breaks keep the row on its line, also two in a row and before a
    # backslash or what would open a block on a line of its own
    ([S("a"), {"t": "LineBreak"}, S("b")], "a\nb"),
    ([S("a"), {"t": "LineBreak"}, {"t": "LineBreak"}, S("b")], "a\n\nb"),
    ([S("a"), {"t": "LineBreak"}, S("\\x")], "a\n\\x"),
    ([S("a"), {"t": "LineBreak"}, S("*"), SPACE, S("b")], "a\n* b"),
    ([S("a"), {"t": "LineBreak"}, S("h1."), SPACE, S("b")], "a\nh1. b"),
])
def test_cells_keep_their_bars_brackets_and_lines(inlines, text):
    out = _velorin.convert("json", "jira", table_of({"t": "Plain", "c": inlines}, {"t": "Plain", "c": [S("z")]}))
    assert cell_texts(out) == [[text, "z"]], out


@pytest.mark.parametrize("inlines", [
    # what opens a block at a line's start: after a line break, at a
    # paragraph's start, and after blanks
    [S("a"), {"t": "LineBreak"}, S("#"), SPACE, S("b")],
    [S("a"), {"t": "LineBreak"}, S("-"), SPACE, S("b")],
    [S("a"), {"t": "LineBreak"}, SPACE, S("*"), SPACE, S("b")],
    [S("a"), {"t": "LineBreak"}, S("h1."), SPACE, S("b")],
    [S("h2."), SPACE, S("b")],
    [S("a"), {"t": "LineBreak"}, S("bq."), SPACE, S("b")],
    [S("a"), {"t": "LineBreak"}, S("|"), SPACE, S("b")],
    # two line breaks would leave an empty line, which ends the paragraph
    [S("a"), {"t": "LineBreak"}, {"t": "LineBreak"}, S("b")],
    # a "*" or "-" mark and the markers and blank after it ("*# x*")
    [{"t": "Strong", "c": [S("#"), SPACE, S("x")]}],
    [{"t": "Strong", "c": [{"t": "Strikeout", "c": [S("#"), SPACE, S("x")]}]}],
    # ... or the markers with the closing mark and the blank after it
    [{"t": "Strong", "c": [S("#")]}, SPACE, S("x")],
    [{"t": "Strong", "c": [{"t": "Strikeout", "c": [S("#")]}]}, SPACE, S("x")],
    # ... or the markers going on after the closing mark, in text or in
    # the next mark ("*#*# x", "*#*-# x-", "-*#*-# x")
    [{"t": "Strong", "c": [S("#")]}, S("#"), SPACE, S("x")],
    [{"t": "Strong", "c": [S("#")]}, {"t": "Strikeout", "c": [S("#"), SPACE, S("x")]}],
    [{"t": "Strikeout", "c": [{"t": "Strong", "c": [S("#")]}]}, S("#"), SPACE, S("x")],
])
def test_lines_of_a_paragraph_open_no_block(inlines):
    for doc in ([{"t": "Para", "c": inlines}], [{"t": "BulletList", "c": [[{"t": "Plain", "c": inlines}]]}]):
        out = _velorin.convert("json", "jira", doc_json(doc))
        back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
        body = back[0] if doc[0]["t"] == "Para" else back[0]["c"][0][0]
        assert len(back) == 1 and body["t"] in ("Para", "Plain"), out
        # a blank at a line's start is no text in Jira
        want = [i for k, i in enumerate(inlines) if not (i["t"] == "Space" and inlines[k - 1]["t"] == "LineBreak")]
        assert body["c"] == want, out


EMPTY_SPAN = {"t": "Span", "c": [["", ["c"], []], []]}
RAW_B = [{"t": "RawInline", "c": ["html", "<b>"]}, {"t": "RawInline", "c": ["html", "</b>"]}]


@pytest.mark.parametrize("inlines,text", [
    # markers at a line's start split over texts, also by an inline that
    # writes nothing, still make one run of text
    ([S("#"), S("#"), SPACE, S("a")], "## a"),
    ([S("#"), S("# a")], "## a"),
    ([S("#"), EMPTY_SPAN, S("#"), SPACE, S("a")], "## a"),
    ([S("#"), *RAW_B, S("##"), SPACE, S("a")], "### a"),
    ([S("*"), EMPTY_SPAN, S("*"), SPACE, S("a")], "** a"),
    ([S("-"), EMPTY_SPAN, S("-"), SPACE, S("a")], "-- a"),
    ([S("#"), EMPTY_SPAN, S("-*"), SPACE, S("a")], "#-* a"),
    ([S("#"), EMPTY_SPAN, S("#a")], "##a"),
])
def test_markers_split_over_texts_open_no_list(inlines, text):
    lines = [
        ([{"t": "Para", "c": inlines}], text),
        ([{"t": "BulletList", "c": [[{"t": "Plain", "c": inlines}]]}], "- " + text),
        ([{"t": "Para", "c": [S("x"), LB, *inlines]}], "x\n" + text),
    ]
    for doc, want in lines:
        out = _velorin.convert("json", "jira", doc_json(doc))
        back = _velorin.convert("jira", "plain", out).rstrip("\n")
        assert back == want, out
    out = _velorin.convert("json", "jira", table_of({"t": "Plain", "c": inlines}))
    assert cell_texts(out) == [[text]], out
    # away from a line's start a "#" is text as it stands
    out = _velorin.convert("json", "jira", doc_json([{"t": "Para", "c": [S("x"), SPACE, *inlines]}]))
    assert "\\#" not in out and _velorin.convert("jira", "plain", out).rstrip("\n") == f"x {text}", out


@pytest.mark.parametrize("fmt,source,text", [
    ("markdown", "#[]{.c}# a", "## a"),
    ("markdown", "#<b></b>## a", "### a"),
    ("markdown", "x\\\n#<b></b># a", "x\n## a"),
    ("html", "<p>#<kbd></kbd># a</p>", "## a"),
])
def test_markers_split_by_an_empty_inline_open_no_list(fmt, source, text):
    out = _velorin.convert(fmt, "jira", source)
    assert _velorin.convert("jira", "plain", out).rstrip("\n") == text, out


def P(*ws):
    return {"t": "Para", "c": [x for k, w in enumerate(ws) for x in ([SPACE] if k else []) + [S(w)]]}


@pytest.mark.parametrize("blocks", [
    # a list, a heading, a rule, a quote or a table after the cell's first
    # line would open a block there and end the row; blocks apart by a
    # blank line (in a division, a quote) would end it too
    [P("a"), {"t": "BulletList", "c": [[P("b")], [P("c")]]}],
    [P("a"), {"t": "Header", "c": [2, ["", [], []], [S("b")]]}, P("c")],
    [{"t": "Header", "c": [1, ["", [], []], [S("a")]]}, P("b")],
    [P("a"), {"t": "HorizontalRule"}, P("b")],
    [P("a"), {"t": "BlockQuote", "c": [P("b")]}],
    [{"t": "Div", "c": [["", [], []], [P("a"), P("b")]]}],
    [P("a"), {"t": "Div", "c": [["", [], []], [P("b"), P("c")]]}],
    [{"t": "BlockQuote", "c": [P("a"), P("b")]}],
    [json.loads(table_of(P("a"), P("b")))["blocks"][0]],
    # an inner table of several rows (one empty), alone or after a block:
    # its rows are lines of the cell, with no blank line between
    [html_table("<tr><td>a</td></tr><tr><td></td></tr><tr><td>b</td><td><p>c</p></td></tr>")],
    [P("a"), html_table("<tr><td>b</td></tr><tr><td>c</td></tr>")],
    [html_table("<tr><td>a</td><td><ul><li>b</li></ul></td></tr><tr><td><ul><li>c</li></ul></td></tr>")],
    # a code block naming its language opens only at a line's start, in an
    # inner table's later cell too; its anchor takes a line, not a blank one
    [html_table('<tr><td>a</td><td><pre><code class="python">b</code></pre></td></tr>'), P("c")],
    [P("a"), {"t": "CodeBlock", "c": [["id", ["py"], []], "b"]}, P("c")],
])
def test_cells_of_several_blocks_keep_the_row(blocks):
    out = _velorin.convert("json", "jira", table_of({"t": "Div", "c": [["", [], []], blocks]}, P("z")))
    rows = cell_texts(out)
    assert len(rows) == 1 and len(rows[0]) == 2 and rows[0][1] == "z", out
    words = [w for w in re.findall(r"\w+", rows[0][0])]
    assert words == ["a", "b", "c"][:len(words)] and len(words) >= 2, out


def test_heading_in_a_cell_keeps_its_anchor():
    out = _velorin.convert("html", "jira", '<table><tr><td><h2 id="sec">Head</h2></td><td>z</td></tr></table>'
                                           '<a href="#sec">go</a>')
    assert out.startswith("| *{anchor:sec}Head* | z |"), out
    assert cell_texts(out) == [["Head", "z"]], out
    # The anchor inside the strong text: after it, the "*" could close one
    # earlier in the cell.
    out = _velorin.convert("html", "jira", '<table><tr><td><p>x="*" y</p><h3 id="a"><a id="b"></a>Head</h3>'
                                           '</td></tr></table>')
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"][0]["c"][4][0][3][0][1][0][4][0]["c"]
    assert [i["t"] for i in back][-2:] == ["LineBreak", "Strong"] and cell_texts(out) == [['x="*" y\nHead']], out


def test_empty_heading_identifier_writes_no_anchor():
    head = {"t": "Header", "c": [2, ["", [], []], [S("H")]]}
    assert _velorin.convert("json", "jira", doc_json([head])) == "h2. H"
    assert _velorin.convert("json", "jira", table_of(head)) == "| *H* |"


def test_list_in_a_later_cell_of_a_row_over_lines():
    # The row goes on over list lines only when the list opens the cell its
    # first line ends in: a list in a later cell is text.
    lst = {"t": "BulletList", "c": [[P("b")], [P("c")]]}
    out = _velorin.convert("json", "jira", table_of({"t": "Div", "c": [["", [], []], [P("a"), P("x")]]}, lst))
    assert cell_texts(out) == [["a\nx", "* b\n* c"]], out


@pytest.mark.parametrize("text", ['![Figure 1, the thing](a.png)', '![a!b](a.png)', '![x](a.png "T, u!")'])
def test_images_with_commas_and_bangs_stay_images(text):
    # "," ends an entry and "!" the image: the image read as text.
    out = md(text)
    back = json.loads(_velorin.convert("jira", "json", out))["blocks"][0]["c"]
    assert [i["t"] for i in back] == ["Image"] and back[0]["c"][2][0] == "a.png", out


def _cell(html):
    return f"<table><tr><td>{html}</td><td>z</td></tr></table>"


def _in_cell(shown):
    return f"[Table(Default,Default) head [] body [[[{shown}], [Para \"z\"]]] foot []]"


QA, QB = "<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote>", "BlockQuote [Para \"a\", BlockQuote [Para \"b\"]]"
QBC = "<blockquote><p>a</p><blockquote><p>b</p><p>c</p></blockquote></blockquote>"
QBC_SHOWN = "BlockQuote [Para \"a\", BlockQuote [Para \"b\"], BlockQuote [Para \"c\"]]"


# A quote does not nest in Jira: one inside another is written as quote
# lines, one a paragraph, in the outer quote, in a cell as elsewhere.
@pytest.mark.parametrize("html,shown", [
    (_cell(QA), _in_cell(QB)),
    (_cell(QBC), _in_cell(QBC_SHOWN)),
    (QBC, f"[{QBC_SHOWN}]"),
    ("<blockquote><p>a</p><blockquote><p>b<br>c</p></blockquote><p>d</p></blockquote>",
     '[BlockQuote [Para "a", BlockQuote [Para "b\\\\c"], Para "d"]]'),
    ("<blockquote><blockquote><p>b</p><ul><li>x</li></ul><blockquote><p>deep</p></blockquote></blockquote></blockquote>",
     '[BlockQuote [BlockQuote [Para "b"], BulletList [[Para "x"]], BlockQuote [Para "deep"]]]'),
    # in a cell of a table inside a quote no quote line is read: the
    # paragraphs stand alone there, with no "bq." as text
    (f"<blockquote><p>a</p>{_cell(QBC.removeprefix('<blockquote><p>a</p>').removesuffix('</blockquote>'))}</blockquote>",
     '[BlockQuote [Para "a", Table(Default,Default) head [] body [[[Para "b\\\\c"], [Para "z"]]] foot []]]'),
])
def test_quotes_in_quotes_keep_their_level(html, shown):
    out = _velorin.convert("html", "jira", html)
    assert shape(json.loads(_velorin.convert("jira", "json", out))["blocks"]) == shown, out


CAPTION = "<table><caption>Cap <b>w</b></caption><tr><td>x</td></tr></table>"
CAPTION_ONLY = "<table><caption><p>C1</p><p>C2</p></caption></table>"


# Jira has no caption: its blocks follow the rows, as a figure's do, in a
# list item as the item's own lines and in a cell as the cell's. A table
# in a list in a cell is lines of the cell as well.
@pytest.mark.parametrize("html,shown", [
    (CAPTION_ONLY + "<p>after</p>", '[Para "C1", Para "C2", Para "after"]'),
    (CAPTION + "<p>after</p>",
     '[Table(Default) head [] body [[[Para "x"]]] foot [], Para "Cap <Strong w>", Para "after"]'),
    (f"<ul><li>{CAPTION}</li><li>b</li></ul>",
     '[BulletList [[Table(Default) head [] body [[[Para "x"]]] foot [], Para "Cap <Strong w>"], [Para "b"]]]'),
    (f"<ol><li>{CAPTION_ONLY}</li><li>b</li></ol>",
     '[OrderedList(1,DefaultStyle,DefaultDelim) [[Para "C1\\\\C2"], [Para "b"]]]'),
    (_cell(CAPTION), _in_cell('Para "x\\\\Cap <Strong w>"')),
    (_cell("<ul><li><table><tr><td>x</td><td>y</td></tr></table></li></ul>"), _in_cell('BulletList [[Para "x | y"]]')),
    (_cell(f"<ul><li>i{CAPTION}</li></ul>"), _in_cell('BulletList [[Para "i\\\\x\\\\Cap <Strong w>"]]')),
    (f"<ul><li><figure>{CAPTION}</figure></li><li>b</li></ul>",
     '[BulletList [[Table(Default) head [] body [[[Para "x"]]] foot [], Para "Cap <Strong w>"], [Para "b"]]]'),
    ('<ul><li><figure><img src="a.png"><figcaption>Cap</figcaption></figure></li><li>b</li></ul>',
     '[BulletList [[Para "<Image  a.png>\\\\Cap"], [Para "b"]]]'),
    (_cell('<figure><img src="a.png"><figcaption>Cap</figcaption></figure>'), _in_cell('Para "<Image  a.png>\\\\Cap"')),
])
def test_table_captions_keep_their_words(html, shown):
    out = _velorin.convert("html", "jira", html)
    assert shape(json.loads(_velorin.convert("jira", "json", out))["blocks"]) == shown, out


LB = {"t": "LineBreak"}


def E(kind, *c):
    return {"t": kind, "c": list(c)}


@pytest.mark.parametrize("inlines,want", [
    # the line feed goes before the mark, which Jira reads as text before one
    ([S("a"), SPACE, E("Strong", LB, S("b"))], [S("a"), LB, E("Strong", S("b"))]),
    ([S("a"), SPACE, E("Strikeout", LB, S("b")), SPACE, S("c")], [S("a"), LB, E("Strikeout", S("b")), SPACE, S("c")]),
    # through the marks it opens with, the outer ones kept
    ([S("a"), SPACE, E("Strong", E("Emph", LB, S("b")), SPACE, S("c"))],
     [S("a"), LB, E("Strong", E("Emph", S("b")), SPACE, S("c"))]),
    ([S("a"), SPACE, E("Emph", LB, LB, S("b"))], [S("a"), LB, LB, E("Emph", S("b"))]),
    # a "#" before it stays text, and marks around nothing but the line
    # feed are not written
    ([S("#"), E("Emph", LB, S("b"))], [S("#"), LB, E("Emph", S("b"))]),
    ([S("a"), E("Strong", LB), S("b")], [S("a"), LB, S("b")]),
    # a span of no anchor writes nothing before the line feed
    ([S("a"), SPACE, E("Strong", E("Span", ["", [], []], [LB, S("b")]))], [S("a"), LB, E("Strong", S("b"))]),
    ([S("a"), SPACE, E("Strong", E("Span", ["", [], []], [E("Emph", LB)]), LB, S("b"))],
     [S("a"), LB, LB, E("Strong", S("b"))]),
    # nor does a citation; an anchor goes before the line feed with it
    ([S("a"), SPACE, E("Strong", E("Cite", [], [LB, S("b")]))], [S("a"), LB, E("Strong", S("b"))]),
    ([S("a"), SPACE, E("Strong", E("Span", ["q", [], []], [LB, S("b")]))],
     [S("a"), SPACE, E("Span", ["q", [], []], []), LB, E("Strong", S("b"))]),
    ([S("a"), SPACE, E("Strong", E("Span", ["q", [], []], []), E("Emph", LB, S("b")))],
     [S("a"), SPACE, E("Span", ["q", [], []], []), LB, E("Strong", E("Emph", S("b")))]),
])
def test_emphasis_opening_with_a_line_break_keeps_its_marks(inlines, want):
    A = ["", [], []]
    cell = [A, {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": inlines}]]
    table = {"t": "Table", "c": [A, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]], [A, []],
                                 [[A, 0, [], [[A, [cell]]]]], [A, []]]}
    for doc in ([{"t": "Para", "c": inlines}], [{"t": "BulletList", "c": [[{"t": "Plain", "c": inlines}]]}], [table]):
        out = _velorin.convert("json", "jira", doc_json(doc))
        back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
        body = {"Para": lambda b: b, "BulletList": lambda b: b["c"][0][0],
                "Table": lambda b: b["c"][4][0][3][0][1][0][4][0]}[doc[0]["t"]](back[0])
        assert len(back) == 1 and body["c"] == want, out


H_BREAK = "<h2><em><br></em></h2>"


@pytest.mark.parametrize("cells,want", [
    # a heading in a cell is written as strong text, from a copy made
    # there: what one heading's emphasis left must not take the next one's
    # words or breaks
    # and a heading of only a break writes its anchor and the break alone
    ([H_BREAK + "<h2><em>Results</em></h2>"], "| {anchor:section}\\\\ \n*{anchor:results}_Results_* |"),
    ([H_BREAK, "<h2><em>Total</em> sum</h2>"], "| {anchor:section}\\\\  | *{anchor:total-sum}_Total_ sum* |"),
    ([H_BREAK] * 3, "| {anchor:section}\\\\  | {anchor:section-1}\\\\  | {anchor:section-2}\\\\  |"),
])
def test_headings_in_cells_keep_their_text(cells, want):
    row = "".join(f"<td>{c}</td>" for c in cells)
    out = _velorin.convert("html", "jira", f"<table><tr>{row}</tr></table>")
    assert out == want
    # no mark is read as text
    assert not re.search(r'Str "[^"]*\*', _velorin.convert("jira", "native", out)), out


# Under wrap="preserve" a soft break is a line feed, but not one leaving an
# item's marker alone or an empty line: there it is a blank, which the
# line's start drops. Also when it opens an emphasis and goes before its
# marks.
SB_OPEN = "<b><span>\nx</span></b>"


@pytest.mark.parametrize("html,shown", [
    (f"<ul><li>{SB_OPEN} y</li><li>w</li></ul>", '[BulletList [[Para "<Strong x> y"], [Para "w"]]]'),
    (f"<ul><li><b><span>\n</span><br>x</b></li><li>w</li></ul>", '[BulletList [[Para "\\\\<Strong x>"], [Para "w"]]]'),
    (f"<p>a\n{SB_OPEN}</p>", '[Para "a\\\\<Strong x>"]'),
    (f"<blockquote><p>{SB_OPEN} y</p></blockquote>", '[BlockQuote [Para "<Strong x> y"]]'),
    # an anchor goes before the marks only with a line feed after it
    (f"<p>a <b><a id=\"q\"></a>\nx</b></p>", '[Para "a <Span >\\\\<Strong x>"]'),
    (f"<p>a\n<b><a id=\"q\"></a>\nx</b></p>", '[Para "a\\\\<Strong <Span >x>"]'),
])
def test_soft_breaks_kept_as_line_feeds_leave_no_empty_line(html, shown):
    assert_reads_back(html, "preserve", shown)


def assert_reads_back(html, wrap, shown):
    out = _velorin.convert("html", "jira", html, wrap=wrap)
    assert shape(json.loads(_velorin.convert("jira", "json", out))["blocks"]) == shown, out


@pytest.mark.parametrize("html,wrap,shown", [
    # a heading is one line: its breaks stay on it, and the paragraph after
    # it keeps only its own words
    ("<h2>a<br>b</h2><p>z</p>", "auto", '[Header 2 "<Span >a\\\\b", Para "z"]'),
    ("<h2>a<br>b</h2><p>z</p>", "preserve", '[Header 2 "<Span >a\\\\b", Para "z"]'),
    ("<h2>a\nb</h2><p>z</p>", "preserve", '[Header 2 "<Span >a b", Para "z"]'),
    ("<h1>a<i><br>b</i></h1><p>z</p>", "preserve", '[Header 1 "<Span >a\\\\<Emph b>", Para "z"]'),
    ("<ul><li><h3>a<br><b>b\n</b>c</h3></li></ul><p>z</p>", "preserve",
     '[BulletList [[Header 3 "<Span >a\\\\<Strong b> c"]], Para "z"]'),
])
def test_headings_keep_their_breaks_on_their_line(html, wrap, shown):
    assert_reads_back(html, wrap, shown)
    # a note's text is written apart from the heading, its breaks line feeds
    assert md("# a[^1]\n\n[^1]: n\\\n    m\n", wrap=wrap).endswith("\\[1] n\nm\n")


@pytest.mark.parametrize("html,wrap,shown", [
    # an emphasis of nothing writes no marks, which would read as text
    ("<p>a <b>\n</b> x</p>", "auto", '[Para "a x"]'),
    ("<p>a <b>\n</b> x</p>", "preserve", '[Para "a\\\\x"]'),
    ("<ul><li><b>\n</b>\n<i>\n</i>\nx</li></ul>", "preserve", '[BulletList [[Para "x"]]]'),
    ("<p>a<b><i></i></b>b</p>", "auto", '[Para "ab"]'),
    # the marks beside one are written for what comes after it
    ("<p>a <b>x</b><i></i>y</p>", "auto", '[Para "a <Strong x>y"]'),
    ("<p>a<i></i><b>x</b> y</p>", "auto", '[Para "a<Strong x> y"]'),
    # also beside an emphasis or span holding only ones of nothing
    ('<p>a <b>x</b><span class="c"><i></i></span>y</p>', "auto", '[Para "a <Strong x>y"]'),
    ('<p>a <b>x</b><span class="c"></span>y</p>', "auto", '[Para "a <Strong x>y"]'),
    ("<p>a <b>x</b><b><i></i></b>y</p>", "auto", '[Para "a <Strong x>y"]'),
    # a soft break written as a blank goes before the marks, as a line feed
    # does; a marker before it stays text
    (f"<p>a {SB_OPEN} y</p>", "auto", '[Para "a <Strong x> y"]'),
    ("<p>#<i><span>\nx</span></i></p>", "auto", '[Para "# <Emph x>"]'),
    # the text's start is a line's start: no blank there
    (f"<p>{SB_OPEN}\ny</p>", "auto", '[Para "<Strong x> y"]'),
])
def test_emphasis_of_nothing_or_opening_with_a_blank(html, wrap, shown):
    assert_reads_back(html, wrap, shown)


TEX = {"t": "RawInline", "c": ["tex", "\\relax "]}


@pytest.mark.parametrize("inlines,text", [
    # raw text of another format writes nothing: the marks go by what follows it
    ([E("Strong", S("x")), TEX, S("z")], "a {*}x{*}z"),
    # raw Jira is written as it is: what it opens with is what follows the marks
    ([E("Strong", S("x")), {"t": "RawInline", "c": ["jira", "y"]}, S("z")], "a {*}x{*}yz"),
    ([E("Strong", S("x")), {"t": "RawInline", "c": ["jira", " y"]}, S("z")], "a *x* yz"),
    # an emphasis of raw text of another format alone writes no marks, and
    # a break after such text goes before the marks
    ([E("Superscript", TEX), S("z")], "a z"),
    ([E("Strong", TEX, LB, S("x"))], "a \n*x*"),
])
def test_marks_beside_raw_text_go_by_what_it_writes(inlines, text):
    out = para(S("a"), SPACE, *inlines)
    assert out.rstrip("\n") == text
    if "x" in text:
        back = json.loads(_velorin.convert("jira", "json", out))["blocks"][0]["c"]
        assert {"t": "Strong", "c": [S("x")]} in back, out


def words(text):
    return [x for k, w in enumerate(text.split(" ")) for x in ([SPACE] if k else []) + [S(w)]]


@pytest.mark.parametrize("text", [
    # a mark stays text between two letters or two blanks only: beside a
    # quotation mark, a "#" or a non-breaking space it may pair with another
    "a #-#-#",
    'a "-b" c "-" d',
    "x .-a b-. y",
    "#+TITLE x+# y",
    "\u00a0*\u00a0x\u00a0*\u00a0",
    ".*x 1*.",
    # a list marker after blanks opening an item's or a cell's text
    "- a",
    "* a",
    "# a",
    "*# a",
])
@pytest.mark.parametrize("lead", [False, True])
def test_text_marks_read_back_as_text(text, lead):
    inl = ([SPACE] if lead else []) + words(text)
    places = [
        doc_json([{"t": "Para", "c": inl}]),
        doc_json([{"t": "BulletList", "c": [[{"t": "Plain", "c": inl}]]}]),
        table_of({"t": "Plain", "c": inl}, {"t": "Plain", "c": [S("z")]}),
    ]
    for k, source in enumerate(places):
        out = _velorin.convert("json", "jira", source)
        back = json.loads(_velorin.convert("jira", "json", out))["blocks"]
        assert len(back) == 1, out
        b = back[0]
        inner = b if k == 0 else b["c"][0][0] if k == 1 else b["c"][4][0][3][0][1][0][4][0]
        assert inner["t"] in ("Para", "Plain"), out
        assert all(x["t"] in ("Str", "Space") for x in inner["c"]), out
        assert " ".join("".join(x.get("c", " ") for x in inner["c"]).split()) == " ".join(text.split()), out
