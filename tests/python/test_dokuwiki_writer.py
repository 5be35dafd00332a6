"""DokuWiki output as the wiki's own parser reads it: items of several
blocks and notes inside quotes keep their text and their lists."""
import json
import os
import subprocess

import pytest

import _velorin
from tools import need_program

PARSER = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "dokuwiki_instructions.php")


def instructions(page):
    need_program("php")
    if not os.path.isdir("/usr/share/dokuwiki"):
        pytest.skip("needs DokuWiki's parser")
    run = subprocess.run(["php", PARSER], input=page.encode(), capture_output=True, check=True)
    return json.loads(run.stdout)


def flat(ins):
    for name, args, *_ in ins:
        if name == "nest":
            yield from flat(args[0])
        else:
            yield name, args


def item_words(ins, breaks=False):
    """The words of each list item (nested ones apart); with `breaks`, a
    forced break counts as the word "\\\\"."""
    got, stack = [], []
    for name, args in ins:
        if name == "listitem_open":
            got.append([])
            stack.append(got[-1])
        elif name == "listitem_close":
            stack.pop()
        elif name == "cdata" and stack:
            stack[-1].extend(args[0].split())
        elif name == "linebreak" and stack and breaks:
            stack[-1].append("\\\\")
    return got


# Markdown source, then per instruction what the page must hold: the
# words of each list item (nested ones apart), the items' nesting levels,
# and the code.
@pytest.mark.parametrize("source,items,code", [
    # Paragraphs of one item stay in it, apart by forced breaks.
    ("- a\n\n  b\n- c\n", [["a", "b"], ["c"]], []),
    # Text after a nested list goes on an item after it; code stays in the
    # item with its lines.
    ("- a\n\n  b\n\n  - n\n\n  c\n\n  ```\n  x\n  y\n  ```\n", [["a", "b"], ["n"], ["c"]], ["x\ny"]),
    # A quote in an item: its text on the item's line, its list nested.
    ("- x\n\n  > q\n  >\n  > - m\n", [["x", "q"], ["m"]], []),
    # Definitions of several blocks.
    ("T\n: a\n\n  b\n", [["T", "a", "b"]], []),
    # A list in a note in a quote is a list of the note, not quoted text.
    ("> a[^1] tail\n\n[^1]: x\n\n    - i1\n    - i2\n\n    p2\n", [["i1"], ["i2"]], []),
    # A note in an item of several blocks keeps its own lines: its list
    # and its code.
    ("- item[^2]\n\n  second\n\n[^2]: note\n\n    - m1\n\n    ```\n    x\n      y\n    ```\n",
     [["item", "note", "second"], ["m1"]], ["x\n  y"]),
])
def test_items_read_back(source, items, code):
    page = _velorin.convert("markdown+definition_lists+footnotes", "dokuwiki", source)
    assert "WRAP" not in page
    ins = list(flat(instructions(page)))
    codes = [args[0].strip("\n") for name, args in ins if name == "code"]
    words = [w for name, args in ins if name == "cdata" for w in args[0].split()]
    assert item_words(ins) == items
    assert codes == code
    # No quote marker of the outer quote in the note's text.
    assert ">" not in words


# A table, rule or heading in an item ends the list and stands at the
# margin, where the wiki reads it; the item's text after it goes on an
# item of its own.
@pytest.mark.parametrize("block,instruction", [
    ("| a | b |\n  |---|---|\n  | 1 | 2 |", "tablecell_open"),
    ("***", "hr"),
    ("# Head", "header"),
])
def test_margin_blocks_in_items(block, instruction):
    source = "- x\n\n  " + block + "\n\n  after\n- y\n"
    page = _velorin.convert("markdown", "dokuwiki", source)
    ins = list(flat(instructions(page)))
    assert instruction in [name for name, _ in ins]
    words = [w for name, args in ins if name == "cdata" for w in args[0].split()]
    # No markup read as text.
    assert not any(c in w for w in words for c in "^|—-") and "Head" not in words
    assert [w for w in words if w in ("x", "after", "y")] == ["x", "after", "y"]
    assert sum(name == "listitem_open" for name, _ in ins) == 3


# A line feed ends an item: with source line breaks kept, those inside an
# item are spaces, and every word stays in its item.
def test_preserved_breaks_stay_in_items():
    page = _velorin.convert("markdown", "dokuwiki", "- a\nb\n\n  c\nd\n- e\nf\n\ng\nh\n", wrap="preserve")
    assert item_words(flat(instructions(page)), breaks=True) == [["a", "b", "\\\\", "\\\\", "c", "d"], ["e", "f"]]
    assert page.endswith("\n\ng\nh")


def item_depths(ins):
    """Each list item's first word and the number of lists around it."""
    got, depth = [], 0
    for name, args in ins:
        if name in ("listu_open", "listo_open"):
            depth += 1
        elif name in ("listu_close", "listo_close"):
            depth -= 1
        elif name == "listitem_open":
            got.append([depth, None])
        elif name == "cdata" and got and got[-1][1] is None and args[0].strip():
            got[-1][1] = args[0].split()[0]
    return [tuple(g) for g in got]


# A table or rule at the margin ends every list around its item; the wiki
# reads the next item line as a list's first level and no later item
# shallower, so the rest of the list lost a level. Empty items of the
# outer lists open the rest at its own depth.
@pytest.mark.parametrize("source,depths", [
    ("- a\n  - b\n\n    | x | y |\n    |---|---|\n    | 1 | 2 |\n\n    after\n  - c\n- d\n",
     [(1, "a"), (2, "b"), (1, None), (2, "after"), (2, "c"), (1, "d")]),
    ("- a\n  - b\n\n    ***\n\n  - c\n- d\n", [(1, "a"), (2, "b"), (1, None), (2, "c"), (1, "d")]),
    ("1. a\n   - b\n\n     ***\n\n     - n\n", [(1, "a"), (2, "b"), (1, None), (2, None), (3, "n")]),
    # Nothing after the cut: no empty item.
    ("- a\n  - b\n\n    ***\n", [(1, "a"), (2, "b")]),
    # At the first level nothing is reopened.
    ("- a\n\n  ***\n\n  after\n- d\n", [(1, "a"), (1, "after"), (1, "d")]),
    # Code on a nested item's line leaves the lists open (a blank line
    # after it ended them).
    ("- a\n  - b\n\n    ```\n    code\n    ```\n  - c\n- d\n", [(1, "a"), (2, "b"), (2, "c"), (1, "d")]),
])
def test_items_after_a_margin_block_keep_their_level(source, depths):
    page = _velorin.convert("markdown", "dokuwiki", source)
    ins = list(flat(instructions(page)))
    assert item_depths(ins) == depths, page


# Lists cut at every level of a deep nest reopen within a bound of their
# own: the indentation of a later list keeps all its levels.
def test_deep_cuts_leave_later_lists_their_depth():
    deep = "<ul><li>x<hr>" * 160 + "end" + "</li></ul>" * 160
    later = "".join(f"<ul><li>L{i}" for i in range(20)) + "</li></ul>" * 20
    page = _velorin.convert("html", "dokuwiki", deep + "<p>tail</p>" + later)
    depths = item_depths(flat(instructions(page)))
    assert depths[-20:] == [(i + 1, f"L{i}") for i in range(20)]
    # The empty items reopening the cut lists stay in proportion to the page.
    assert len(page) < 40 * len(deep)


def cell_words(ins):
    """The text of each cell of each row, spaces aside."""
    rows, cell = [], None
    for name, args in ins:
        if name == "tablerow_open":
            rows.append([])
        elif name in ("tablecell_open", "tableheader_open"):
            cell = []
            rows[-1].append(cell)
        elif name in ("cdata", "unformatted") and cell is not None:
            cell.extend(args[0].split())
    return [["".join(c) for c in r] for r in rows]


@pytest.mark.parametrize("source,rows", [
    # a bar or caret of text ends a cell; a table in a cell is its text
    ("| a | b |\n|---|---|\n| x\\|y | z^w |\n", [["a", "b"], ["x|y", "z^w"]]),
    ("| a | b |\n|---|---|\n| `c\\|d` x \\| y | z |\n", [["a", "b"], ["c|dx|y", "z"]]),
])
def test_cells_keep_their_bars(source, rows):
    page = _velorin.convert("gfm", "dokuwiki", source)
    assert cell_words(flat(instructions(page))) == rows, page


@pytest.mark.parametrize("source", ["<td>a<br>b</td>", "<td><h2>a<br>b</h2></td>"])
def test_break_in_a_cell_is_one_break(source):
    page = _velorin.convert("html", "dokuwiki", f"<table><tr>{source}<td>z</td></tr></table>")
    ins = list(flat(instructions(page)))
    assert cell_words(ins) == [["ab", "z"]], page
    assert [name for name, _ in ins].count("linebreak") == 1, page


# A line end in maths would end the item or the row it stands on: it is
# a forced break there, on the item's first line, on a later one and in a
# cell alike.
@pytest.mark.parametrize("kind,tex", [
    ("DisplayMath", "a\\\\\nb"), ("DisplayMath", "a\r\nb"), ("InlineMath", "a\rb"), ("InlineMath", "a\nb"),
])
def test_math_lines_stay_on_the_item_and_the_row(kind, tex):
    A = ["", [], []]
    plain = lambda *xs: {"t": "Plain", "c": list(xs)}
    math = {"t": "Math", "c": [{"t": kind}, tex]}
    z = plain({"t": "Str", "c": "z"})
    cell = lambda b: [A, {"t": "AlignDefault"}, 1, 1, [b]]
    table = {"t": "Table", "c": [A, [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 2, [A, []],
                                 [[A, 0, [], [[A, [cell(plain(math)), cell(z)]]]]], [A, []]]}
    blocks = [
        {"t": "BulletList", "c": [[plain(math)], [z, plain(math)], [z, {"t": "BulletList", "c": [[plain(math)]]}]]},
        table,
    ]
    doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})
    page = _velorin.convert("json", "dokuwiki", doc)
    ins = list(flat(instructions(page)))
    d = "$$" if kind == "DisplayMath" else "$"
    shown = d + tex.replace("\r\n", "").replace("\r", "").replace("\n", "") + d
    assert ["".join(words) for words in item_words(ins)] == [shown, "z" + shown, "z", shown], page
    assert cell_words(ins) == [[shown, "z"]], page
    assert "p_open" not in [name for name, _ in ins], page


def test_table_in_a_cell_is_its_text():
    inner = {"t": "Table", "c": [["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 2,
                                 [["", [], []], []], [[["", [], []], 0, [], [[["", [], []], [
                                     [["", [], []], {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [{"t": "Str", "c": w}]}]]
                                     for w in ("a", "b")]]]]], [["", [], []], []]]}
    outer = json.loads(json.dumps(inner).replace('"a"', '"INNER"').replace('"b"', '"z"'))
    doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [outer]}).replace(
        '{"t": "Plain", "c": [{"t": "Str", "c": "INNER"}]}', json.dumps(inner))
    page = _velorin.convert("json", "dokuwiki", doc)
    assert cell_words(flat(instructions(page))) == [["|a|b|", "z"]], page


@pytest.mark.parametrize("source,title", [
    # The wiki shows a media's title as written: "}}" in it ended the media,
    # and the marks of emphasis showed.
    ('![x](p.png "T}}u")', "T} }u"),
    ("![a}}b *c*](p.png)", "a} }b c"),
])
def test_media_titles_are_text(source, title):
    page = _velorin.convert("markdown", "dokuwiki", f"a {source} b")
    media = [args for name, args in flat(instructions(page)) if name == "internalmedia"]
    assert [m[1] for m in media] == [title], page


@pytest.mark.parametrize("source", [
    # "]]" in an image's title within a link's text ended the link, "}}"
    # the image
    "[![a\\]\\]b}}c](p.png) z](http://x.org)",
    "[![a\\]\\]b](p.png)](http://x.org)",
])
def test_images_in_links_keep_the_link(source):
    page = _velorin.convert("markdown", "dokuwiki", f"a {source} b")
    ins = list(flat(instructions(page)))
    names = [name for name, _ in ins]
    assert names == ["document_start", "p_open", "cdata", "externallink", "cdata", "p_close", "document_end"], page
    assert ins[3][1][0] == "http://x.org" and ins[4][1] == [" b"], page


@pytest.mark.parametrize("source,title", [
    # a link's text is an image only with no "}" inside its braces: the
    # image's title loses it, or the image shows as its markup
    ('[![t](p.png "x}}y")](http://x.org)', "xy"),
    ("[![t}](p.png)](http://x.org)", "t"),
])
def test_image_alone_in_a_link_stays_an_image(source, title):
    page = _velorin.convert("markdown", "dokuwiki", source)
    [link] = [args for name, args in flat(instructions(page)) if name == "externallink"]
    assert link[0] == "http://x.org" and isinstance(link[1], dict), page
    assert (link[1]["type"], link[1]["src"], link[1]["title"]) == ("internalmedia", "p.png", title), page


@pytest.mark.parametrize("source", ["|| operator, left", "^ operator, right", "a\\\n| b"])
def test_text_opening_a_line_with_a_bar_is_no_table(source):
    page = _velorin.convert("markdown", "dokuwiki", source)
    names = [name for name, _ in flat(instructions(page))]
    assert "table_open" not in names and "p_open" in names, page


def _doc(blocks):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


def _plain(*xs):
    return {"t": "Plain", "c": list(xs)}


def _ordered(*items):
    return {"t": "OrderedList", "c": [[1, {"t": "Decimal"}, {"t": "Period"}], list(items)]}


# Inline code keeps its line feeds as text wherever it stands in an item:
# the wiki reads them inside the code, and the item goes on.
@pytest.mark.parametrize("code", ["x\ny", "x\n\n  * y", "a%%\nb"])
def test_code_lines_stay_code_in_items(code):
    A = ["", [], []]
    c = {"t": "Code", "c": [A, code]}
    w = lambda s: {"t": "Str", "c": s}
    item = [{"t": "Para", "c": [w("a")]}, {"t": "Para", "c": [w("b"), {"t": "Space"}, c]}]
    page = _velorin.convert("json", "dokuwiki", _doc([{"t": "BulletList", "c": [[_plain(c)], item, [_plain(w("z"))]]}]))
    ins = list(flat(instructions(page)))
    names = [name for name, _ in ins]
    assert names.count("listitem_open") == 3 and "p_open" not in names, page
    assert [args[0] for name, args in ins if name == "unformatted"] == [code, code], page


# An item whose blocks write nothing (a list, a definition list or a table
# without content) is an empty item: the list goes on, and so does its
# numbering.
@pytest.mark.parametrize("empty", [
    [_ordered()],
    [_plain({"t": "Str", "c": "x"}), _ordered()],
    [{"t": "BlockQuote", "c": [{"t": "DefinitionList", "c": []}]}],
    [{"t": "Table", "c": [["", [], []], [None, []], [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                          [["", [], []], []], [], [["", [], []], []]]}],
])
def test_items_writing_nothing_keep_the_list(empty):
    w = _plain({"t": "Str", "c": "a"})
    for blocks in ([_ordered([w], empty, [w])], [_ordered([w, _ordered([w], empty, [w])])]):
        page = _velorin.convert("json", "dokuwiki", _doc(blocks))
        names = [name for name, _ in flat(instructions(page))]
        assert names.count("listo_open") == len(blocks[0]["c"][1][0]), page
        assert names.count("listitem_open") == 3 + (len(blocks[0]["c"][1][0]) - 1), page
        back = json.loads(_velorin.convert("dokuwiki", "json", page))["blocks"]
        assert len(back) == 1, page
