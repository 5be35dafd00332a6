"""Tables through the html reader: structure, spans, widths and alignments,
and the cells of tables in the forms of real pages against html.parser."""
import collections
import json

import pytest

from _velorin import convert
from html_oracle import Cells, our_tables, ours, parsed


def table(text, fmt="html"):
    blocks = json.loads(convert(fmt, "json", text))["blocks"]
    assert blocks[0]["t"] == "Table", blocks
    attr, caption, specs, head, bodies, foot = blocks[0]["c"]
    return {"attr": attr, "caption": caption, "specs": specs, "head": head, "bodies": bodies, "foot": foot}


def words(cell):
    out = []
    ours(cell[4], out)
    return " ".join("".join(out).split())


def rows(part):
    return [[words(c) for c in r[1]] for r in part]


def widths(t):
    return [s[1]["c"] if s[1]["t"] == "ColWidth" else None for s in t["specs"]]


def aligns(t):
    return [s[0]["t"] for s in t["specs"]]


def cells(t):
    return [c for part in (t["head"][1], t["bodies"][0][3], t["foot"][1]) for r in part for c in r[1]]


def test_head_from_a_first_row_of_header_cells():
    t = table("<table><tr><th>A<th>B<tr><td>1<td>2</table>")
    assert rows(t["head"][1]) == [["A", "B"]]
    assert len(t["bodies"]) == 1
    attr, row_heads, inter, body = t["bodies"][0]
    assert (attr, row_heads, inter, rows(body)) == (["", [], []], 0, [], [["1", "2"]])
    assert t["specs"] == [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * 2
    assert t["foot"] == [["", [], []], []]
    # Cells keep loose text as Plain; rows, head, body and foot carry no attributes.
    assert cells(t)[0] == [["", [], []], {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": [{"t": "Str", "c": "A"}]}]]


@pytest.mark.parametrize("text,head,body,foot", [
    # A mixed first row stays in the body; with a thead the first body row always does.
    ("<table><tr><th>a<td>b<tr><td>c</table>", [], [["a", "b"], ["c"]], []),
    ("<table><thead><tr><td>h</thead><tr><th>a<tr><td>c</table>", [["h"]], [["a"], ["c"]], []),
    # Several tbody feed one body; blank text and loose col are ignored; a
    # cell outside a row stands in a row of its own, as in browsers.
    ("<table> <td>stray</td><col width=5%><tbody><tr><td>1</tbody><tbody><tr><td>2</tbody>"
     "<tfoot><tr><td>f</tfoot><tr><td>3</table>", [], [["stray"], ["1"], ["2"], ["3"]], [["f"]]),
    ("<table><tbody><td>a<td>b<tr><td>c</table>", [], [["a", "b"], ["c"]], []),
    ("<table></table>", [], [], []),
])
def test_parts(text, head, body, foot):
    t = table(text)
    assert (rows(t["head"][1]), rows(t["bodies"][0][3]), rows(t["foot"][1])) == (head, body, foot)
    if text == "<table></table>":
        assert t["specs"] == [] and t["caption"] == [None, []]


def test_caption_attributes_and_nesting():
    t = table("<table id=t class='a b' border=1 data-x=y><caption>one</caption><caption><p>two</p></caption>"
              "<tr><td><table><tr><td>in</table></table>")
    assert t["attr"] == ["t", ["a", "b"], [["border", "1"], ["x", "y"]]]
    # Both captions show, as in a browser, joined into one line of text
    # that every format can write as a caption.
    assert t["caption"] == [None, [{"t": "Plain", "c": [{"t": "Str", "c": "one"}, {"t": "Space"},
                                                        {"t": "Str", "c": "two"}]}]]
    inner = cells(t)[0][4]
    assert inner[0]["t"] == "Table"
    # A caption that really holds blocks keeps them.
    t = table("<table><caption>one</caption><caption><p>two<p>three</caption><tr><td>x</table>")
    assert [b["t"] for b in t["caption"][1]] == ["Plain", "Para", "Para"]


@pytest.mark.parametrize("cols,expected", [
    ("<col width=25%><col width=*><col width=' * '>", [0.25, 0.375, 0.375]),
    ("<col width=60%><col width=60%><col width=*>", [0.6, 0.6, 0]),
    ("<col span=2 width=50%><col width=10px><col width=10px style='width: 1e1 %'>", [0.5, 0.5, None, 0.1]),
    ("<col width='+5%'><col width=inf%><col width=0x10%><col width=.5%>", [0.05, None, None, 0.005]),
])
def test_column_widths(cols, expected):
    t = table(f"<table><colgroup>{cols}</colgroup><tr><td>a</table>")
    assert widths(t) == pytest.approx(expected)


def test_last_colgroup_and_column_count():
    t = table("<table><colgroup><col width=10%></colgroup><colgroup><col><col><col width=20%></colgroup>"
              "<tr><td>a<td>b</table>")
    assert widths(t) == [None, None, 0.2]
    t = table("<table><tr><td>a<td>b<td>c<tr><td colspan=3>x</table>")
    assert widths(t) == [None] * 3
    assert len(table("<table><tr><td colspan=3>x</table>")["specs"]) == 3


def test_cell_attributes_alignment_and_spans():
    t = table("<table><tr><td style='color:red; TEXT-ALIGN: right ;width :2em' align=x id=c class=k title=t>a"
              "<td colspan=0 align=CENTER>b<td colspan=-2 align=middle style='text-align: left'>c"
              "<td colspan=word style='text-align:center'>d<td colspan=5000 rowspan=99999>e"
              "<td colspan=' 2 ' rowspan=2147483648>f</table>")
    got = [(c[0], c[1]["t"], c[2], c[3]) for c in cells(t)]
    assert got == [
        (["c", ["k"], [["style", "color: red; width: 2em"], ["title", "t"]]], "AlignRight", 1, 1),
        (["", [], []], "AlignCenter", 1, 1),
        (["", [], []], "AlignLeft", 1, 1),
        (["", [], []], "AlignCenter", 1, 1),
        (["", [], []], "AlignDefault", 65534, 1000),
        (["", [], []], "AlignDefault", 1, 2),
    ]
    assert len(t["specs"]) == 1006
    assert aligns(t)[:5] == ["AlignRight", "AlignCenter", "AlignLeft", "AlignCenter", "AlignDefault"]


def test_alignments_come_from_the_first_body_row():
    t = table("<table><thead><tr><th align=left>h<th>i</thead><tr><td colspan=2 align=right>a<tr><td>b</table>")
    assert aligns(t) == ["AlignRight", "AlignRight"]
    t = table("<table><thead><tr><th align=left>h<th>i</thead></table>")
    assert aligns(t) == ["AlignLeft", "AlignDefault"]
    t = table("<table><tfoot><tr><td align=left>f</tfoot></table>")
    assert aligns(t) == ["AlignDefault"]


@pytest.mark.parametrize("body,expected", [
    ("<tr><th>h<td>a<tr><th>h<td>b", 1),
    ("<tr><th>h<td>a<tr><td>b<td>c", 0),
    ("<tr><th colspan=2>h<td>a<tr><th>h<th>i<td>b", 2),
    # A header cell spanning two rows counts in the second row too.
    ("<tr><th rowspan=2>h<td>a<tr><td>b", 1),
    ("<tr><td rowspan=2>h<th>a<tr><th>b", 0),
    # Covered columns after a row's last cell are not counted down there:
    # the data cell's span still covers the third row and ends its run.
    ("<tr><th>a<td rowspan=2>b<tr><th>c\n<tr><th>d<th>e", 1),
    # Spans that cover many columns for many rows.
    ("<tr><th colspan=1000 rowspan=65534>a<td>b" + "<tr><td>c" * 50, 1000),
    ("", 0),
])
def test_row_head_columns(body, expected):
    assert table(f"<table><thead><tr><td>x</thead>{body}</table>")["bodies"][0][1] == expected


def test_spans_past_the_padding_budget_keep_written_columns():
    # 2,000 cells each spanning 1,000 columns would make 2,000,000 columns.
    t = table("<table><tr>" + "<td colspan=1000>x" * 2000 + "</table>")
    assert len(t["specs"]) == 2000
    assert all(c[3] == 1000 for c in cells(t))


# Forms of real documentation pages whose tables were once missed.
PAGE_TABLES = [
    # A table inside a heading, the page laid out with tables inside links.
    '<table cellpadding="0"><tr><td width="50"></td><td><a name="s">\n<table width="668"><tbody>\n'
    '<tr valign="top"><td></td></tr></tbody></table></a></td><td width="50"></td></tr><tr><td />'
    '<td height="440"><h2 align="center"><span>Teil 0:</span>\n<table height="21"><tbody><tr><td></td></tr>'
    '</tbody></table>\n\u00dcber den Vortrag</h2>\n<p><a href="#t"><center><font>X X</font></center></a></td>'
    '<td /></tr><tr><td /><td><a href="#t"><table><tbody><tr><td></td></tr></tbody></table></a></td></tr></table>',
    # A heading never closed before the table.
    '<p><a href="#top">Top</a><h2 class="sectionHead"></p><h3>7 Names</h3>\n<div class="tabular">'
    '<table id="T"><colgroup><col id="c1" /><col id="c2" /></colgroup><tr><td>Command</td><td>Default</td></tr>'
    '<tr><td>\\sep</td><td>/</td></tr></table></div>',
    # Cells holding paragraphs left open, lists and further tables.
    "<table><tr><td><p>a<td><p>b<ul><li>c<li><p>d</ul><tr><td><table><tr><td>e</table><td>f</table>",
]


@pytest.mark.parametrize("text", PAGE_TABLES)
def test_page_tables_match_html_parser(text):
    mine = []
    our_tables(json.loads(convert("html", "json", text))["blocks"], mine)
    assert mine == parsed(Cells(), text).tables


# End tags of elements opened outside a table do not reach into its cells
# or caption: the text after them stays in the cell, as a browser shows it.
# (A table inside inline formatting is read as its text, and a heading's
# text comes before the blocks it holds: there only the words, or only the
# cells, are compared.)
@pytest.mark.parametrize("text,cells,words", [
    ("<div><table><tr><td>a</div>b</td></tr></table>c", True, True),
    ("<div><table><tr><th>a</div>b</th></tr></table>c", True, True),
    ("<ul><li><table><tr><td>a</li>b</td><td>d</td></tr></table>c</ul>", True, True),
    ("<blockquote><table><tr><td>a</blockquote>b</td></tr></table>c", True, True),
    ("<section><table><tr><td><p>a</section>b<td>d</table>c", True, True),
    ("<div><table><tr><td><div>a</div></div>b</table>c", True, True),
    ("<div><table><caption>a</div>b</caption><tr><td>d</table>c", True, True),
    ("<body><table><tr><td>a</body>b</table>c", True, True),
    ("<a href=u><table><tr><td>a</a>b</td></tr></table>c", True, True),
    ("<p><marquee><table><tr><td>a</p>b</td></tr></table></marquee>c", False, True),
    ("<b><table><tr><td>a</b>b</td></tr></table>c", False, True),
    ("<h2><table><tr><td><h3>a</h2>b</td></tr></table>c", True, False),
    # Every caption shows, the later ones after the first.
    ("<table><caption>a</caption><caption>b</caption><tr><td>d</table>c", True, True),
    # A paragraph's end tag stopped by an object makes a break of its own.
    ("<p><object>a</p>b</object>c", True, True),
    ("<p><marquee>a</p>b</marquee>c", True, True),
    ("<p><object><div>a</p>b</div></object>", True, True),
    ("<p><object><table><tr><td>a</p>b</table></object>", False, True),
    # A drawing's description holds a page's content of its own.
    ("<div><svg><desc>a</div>b</desc></svg>c", False, True),
    ("<p><svg><desc>a</p>b</desc></svg>c", False, True),
    # So do its title, markup rather than raw text there, and a formula's
    # annotation, whatever it holds.
    ("<div><svg><title>a</div>b</title></svg>c", False, True),
    ("<p><svg><title>a</p>b</title></svg>c", False, True),
    ("<svg><title>a<b>x</b>y</title></svg>z", False, True),
    ("<div><math><annotation-xml>a</div>b</annotation-xml></math>c", False, True),
    ("<div><math><semantics><mi>x</mi><annotation-xml encoding=text/html>a</div>b</annotation-xml>"
     "</semantics></math>c", False, True),
    # A formula's names in a drawing, or a drawing's in a formula, hold nothing.
    ("<div><math><desc>a</div>b</desc></math>c", False, True),
    ("<div><svg><mi>a</div>b</mi></svg>c", False, True),
    # Nor do they in a formula or drawing inside the other, which is the
    # enclosing one's own element, as are an object or marquee there; a
    # drawing in an annotation is one.
    ("<div><svg><math><mi>a</div>b</mi></math></svg>c", False, True),
    ("<div><math><svg><desc>a</div>b</desc></svg></math>c", False, True),
    ("<div><math><foreignObject>a</div>b</foreignObject></math>c", False, True),
    ("<div><svg><object>a</div>b</object></svg>c", False, True),
    ("<p><svg><marquee>a</p>b</marquee></svg>c", False, True),
    ("<div><math><annotation-xml><svg><desc>a</div>b</desc></svg></annotation-xml></math>c", False, True),
    ("<div><svg><foreignObject>a</div>b</foreignObject></svg>c", False, True),
    # Style, script and textarea hold markup there, not raw text.
    ("<svg><style>x</svg><p>Important text</p>", False, True),
    ("<math><script>x</math><p>Important</p>", False, True),
    ("<div><svg><textarea>a</div>b</textarea></svg>c", False, True),
    ("<svg><style>a<b>x</b></style></svg>", False, True),
    ("<div><svg><desc><textarea>a</div>b</textarea></desc></svg>c", False, True),
    # An input there is no page input: it holds what is written in it.
    ("<p>x<svg><input>y</input></svg>z</p>", False, True),
    ("<p>x<math><input>y</input></math>z</p>", False, True),
    # However deep the cell's content nests.
    ("<div><table><tr><td>" + "<span>" * 70 + "a</div>b</td><td>z</td></tr></table>c", True, True),
])
def test_end_tags_from_outside_stay_out_of_cells(text, cells, words):
    html5lib = pytest.importorskip("html5lib")
    body = html5lib.parse(text, namespaceHTMLElements=False).find("body")
    doc = json.loads(convert("html", "json", text))["blocks"]
    if cells:
        mine = []
        our_tables(doc, mine)
        assert mine == [collections.Counter("".join("".join(c.itertext()).split()) for c in t.iter()
                                            if c.tag in ("td", "th")) for t in body.iter("table")]
    if words:
        mine = []
        ours(doc, mine)
        assert "".join(mine).split() == html5lib_words(body)


def link_texts(value, out):
    """The words of every link of a converted document, in order, a link
    inside another's content after it."""
    if isinstance(value, list):
        for v in value:
            link_texts(v, out)
    elif isinstance(value, dict):
        if value.get("t") == "Link":
            words = []
            ours(value["c"][1], words)
            out.append("".join(words).split())
            link_texts(value["c"][1], out)
        else:
            link_texts(value.get("c"), out)


def empty_spans(value):
    """How many Spans of a converted document hold nothing."""
    if isinstance(value, list):
        return sum(empty_spans(v) for v in value)
    if not isinstance(value, dict):
        return 0
    if value.get("t") == "Span" and not value["c"][1]:
        return 1
    return empty_spans(value.get("c"))


# The page's own tags end a drawing or formula left open around them, as in
# browsers, and what the drawing opened (its links) is not carried on past it.
@pytest.mark.parametrize("text", [
    "<svg><a href=u>t<b>s</b></a></svg>z",
    "<p><svg><a href=u>t<p>s</a></svg>z",
    "<math><a href=u>t<ul><li>s</ul>z",
    "<div><svg><a href=u><g><span>a</span></g></a></svg>b</div>",
    # A link nested in a drawing's link; the drawing's end tags after the
    # page's tag ended it match nothing.
    "<svg><a href=u>t<a href=v>s</a>r</a></svg>z",
    "<svg><g><a href=u>t<p>s</a></g></svg>z",
])
def test_page_tags_end_drawings_and_formulas(text):
    html5lib = pytest.importorskip("html5lib")
    body = html5lib.parse(text, namespaceHTMLElements=False).find("body")
    blocks = json.loads(convert("html", "json", text))["blocks"]
    mine = []
    link_texts(blocks, mine)
    assert mine == [html5lib_words(a) for a in body.iter() if str(a.tag).endswith("}a") or a.tag == "a"]
    assert empty_spans(blocks) == 0


# Elements that stand apart from the words around them in a browser.
BROKEN_APART = {"p", "div", "table", "caption", "tr", "td", "th", "li", "ul", "ol", "blockquote", "section",
                "h1", "h2", "h3", "h4", "h5", "h6", "br", "body"}


def html5lib_words(element):
    """The words of an html5lib tree, those of separate blocks apart; the
    text of style and script, which no browser shows, left out (a formula's
    elements of those names are neither, and show their text)."""
    parts = []

    def walk(e):
        tag = str(e.tag)
        if tag.rsplit("}", 1)[-1] in ("style", "script") and "MathML" not in tag:
            return
        apart = e.tag in BROKEN_APART
        parts.extend((" " if apart else "", e.text or ""))
        for c in e:
            walk(c)
            parts.append(c.tail or "")
        parts.append(" " if apart else "")

    walk(element)
    return "".join(parts).split()


def reference_row_heads(rows):
    """Row head columns counted column by column, for random tables."""
    pending, counts = [], []
    for row in rows:
        pos, run, count = 0, True, 0
        for tag, colspan, rowspan in row:
            while pos < len(pending) and pending[pos][0] > 0:
                pending[pos][0] -= 1
                run = run and pending[pos][1]
                count += run
                pos += 1
            for _ in range(colspan):
                run = run and tag == "th"
                count += run
            if rowspan > 1:
                pending.extend([0, False] for _ in range(pos + colspan - len(pending)))
                for c in range(pos, pos + colspan):
                    pending[c] = [rowspan - 1, tag == "th"]
            pos += colspan
        counts.append(count)
    return counts[0] if counts and all(c == counts[0] for c in counts) else 0


def test_row_head_columns_match_a_column_by_column_count():
    import random
    rng = random.Random(5)
    for _ in range(1000):
        rows = [[(rng.choice(["th"] * 6 + ["td"]), rng.choice([1, 1, 2, 3]), rng.choice([1, 1, 2, 3, 5]))
                 for _ in range(rng.randint(0, 4))] for _ in range(rng.randint(1, 4))]
        html = "<table><thead><tr><td>h</thead>" + "".join(
            "<tr>" + "".join(f"<{t} colspan={c} rowspan={r}>x</{t}>" for t, c, r in row) + "</tr>" for row in rows)
        assert table(html + "</table>")["bodies"][0][1] == reference_row_heads(rows), rows


@pytest.mark.parametrize("text", ["<p><object>a</p>b</object>c", "<span>a</p>b</span>", "<h1>a</p>b</h1>",
                                  "<span>a<br></p>b</span>"])
def test_a_stopped_paragraph_end_starts_a_new_line(text):
    # Browsers put an empty paragraph there: "b" stands on a line of its own.
    inlines = json.dumps(json.loads(convert("html", "json", text))["blocks"])
    assert inlines.count('"LineBreak"') == 1 and '"SoftBreak"' not in inlines
