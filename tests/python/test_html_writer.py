"""The HTML, XHTML and reveal.js writers, end to end through `convert`."""
import random
import re
import unicodedata
import xml.dom.minidom

import pytest

import _velorin
from docjson import doc_json, words

convert = _velorin.convert


def md(text, to="html", **kw):
    return convert("markdown", to, text, **kw)


def from_json(blocks, to="html", **kw):
    return convert("json", to, doc_json(blocks), **kw)


def strs(text):
    return words(*text.split(" "))


def para(text):
    return {"t": "Para", "c": strs(text)}


def test_first_conversion():
    assert md("# Intro\n\nHello world\n") == '<h1 id="intro">Intro</h1>\n<p>Hello world</p>'
    assert md("# Intro\n\nHello world\n", "html4") == '<h1 id="intro">Intro</h1>\n<p>Hello world</p>'
    assert md("# Intro\n\nHello world\n", "html5") == '<h1 id="intro">Intro</h1>\n<p>Hello world</p>'


@pytest.mark.parametrize(
    "to, source, expected",
    [
        # Ordered-list attributes.
        ("html", "3. a\n4. b\n", '<ol start="3" type="1">\n<li>a</li>\n<li>b</li>\n</ol>'),
        ("html4", "3. a\n4. b\n", '<ol start="3" style="list-style-type: decimal">\n<li>a</li>\n<li>b</li>\n</ol>'),
        ("html", "i. a\nii. b\n", '<ol type="i">\n<li>a</li>\n<li>b</li>\n</ol>'),
        ("html4", "(a) x\n(b) y\n", '<ol style="list-style-type: lower-alpha">\n<li>x</li>\n<li>y</li>\n</ol>'),
        ("html", "(@) one\n(@) two\n", '<ol class="example" type="1">\n<li>one</li>\n<li>two</li>\n</ol>'),
        # Task lists.
        (
            "html",
            "- [ ] todo\n- [x] done\n",
            '<ul class="task-list">\n<li><label><input type="checkbox" />todo</label></li>\n'
            '<li><label><input type="checkbox" checked="" />done</label></li>\n</ul>',
        ),
        # Math, the same markup for every flavour.
        ("html", "$a b$ and $$x$$\n", '<p><span class="math inline">\\(a b\\)</span> and '
                                     '<span class="math display">\\[x\\]</span></p>'),
        ("html4", "$a<b$\n", '<p><span class="math inline">\\(a&lt;b\\)</span></p>'),
        # Inline forms.
        ("html", "![](p.png)\n", '<p><img src="p.png" /></p>'),
        ("html", "[x]{.underline}\n", "<p><u>x</u></p>"),
        ("html", "[x]{.kbd}\n", "<p><kbd>x</kbd></p>"),
        ("html", "`a  <b>`{.x}\n", '<p><code class="x">a  &lt;b&gt;</code></p>'),
        ("html", "[@a; @b]\n", '<p><span class="citation" data-cites="a b">[@a; @b]</span></p>'),
        ("html4", "[@a]\n", '<p><span class="citation">[@a]</span></p>'),
        ("html", "# H {#h .c foo=1}\n", '<h1 class="c" data-foo="1" id="h">H</h1>'),
        # Keys that are no attribute name are left out, not written into the tag.
        ("html", '[s]{a"b=1 x>y=2 1x=3 ok=4}\n', '<p><span data-1x="3" data-ok="4">s</span></p>'),
        ("html4", "`c`{k[=1 onclick=f 1x=2}\n", '<p><code onclick="f">c</code></p>'),
        ("html4", "`c`{a\U000c6f69=1 \u00e9=2}\n", '<p><code \u00e9="2">c</code></p>'),
        # A repeated attribute keeps its first writing; the element's own
        # identifier, class, href, title and alt win over pairs of those names.
        ("html", "[s]{#a id=b .c class=d k=1 k=2 data-k=3}\n",
         '<p><span id="a" class="c" data-k="1">s</span></p>'),
        ("html4", "# h {#a id=b}\n", '<h1 id="a">h</h1>'),
        ("html4", '[a](u "t"){href=x title=y}\n', '<p><a href="u" title="t">a</a></p>'),
        ("html", "![a](p.png){src=x alt=y}\n", '<figure>\n<img src="p.png" alt="a" />\n'
                                               '<figcaption aria-hidden="true">a</figcaption>\n</figure>'),
        ("html", "```{.python #code}\nx\n```\n", '<pre id="code" class="python"><code>x</code></pre>'),
        ("html", "a  \nb\n", "<p>a<br />\nb</p>"),
        ("html", "<b>raw</b>\n", "<p><b>raw</b></p>"),
        ("html", "---\n", "<hr />"),
        ("html", "> q\n", "<blockquote>\n<p>q</p>\n</blockquote>"),
        ("html", "Term\n:   def\n", "<dl>\n<dt>Term</dt>\n<dd>\ndef\n</dd>\n</dl>"),
        ("html", "", ""),
        ("html4", "", ""),
    ],
)
def test_markdown_cases(to, source, expected):
    assert md(source, to, wrap="none") == expected


@pytest.mark.parametrize(
    "method, expected",
    [
        (None, '<p><span class="math inline">\\(a b\\)</span> <span class="math display">\\[x\\]</span></p>'),
        ("mathjax", '<p><span class="math inline">\\(a b\\)</span> <span class="math display">\\[x\\]</span></p>'),
        ("katex", '<p><span class="math inline">a b</span> <span class="math display">x</span></p>'),
    ],
)
def test_math_per_method(method, expected):
    for to in ("html", "html4"):
        assert md("$a b$ $$x$$\n", to, math_method=method, wrap="none") == expected
    # Slides keep the TeX delimiters whatever the method.
    assert '<span class="math inline">\\(a b\\)</span>' in md("$a b$", "revealjs", math_method=method, wrap="none")


def test_implicit_figure_by_flavour():
    src = "![A cat](cat.png)\n"
    assert md(src) == (
        '<figure>\n<img src="cat.png" alt="A cat" />\n<figcaption aria-hidden="true">A cat</figcaption>\n</figure>'
    )
    assert md(src, "html4") == (
        '<div class="float">\n<img src="cat.png" alt="A cat" />\n<div class="figcaption">A cat</div>\n</div>'
    )


def test_figure_with_classes_has_one_class_attribute_in_xhtml():
    fig = {
        "t": "Figure",
        "c": [["f", ["wide", "x"], []], [None, [{"t": "Plain", "c": strs("cap")}]], [para("body")]],
    }
    out = from_json([fig], "html4")
    assert out.startswith('<div class="float wide x" id="f">')
    xml.dom.minidom.parseString("<r>" + out + "</r>")


@pytest.mark.parametrize(
    "options, expected",
    [
        ({}, '<pre class="numberLines" data-startFrom="5"><code>x\ny</code></pre>'),
        (
            {"highlight_style": "kate"},
            '<div class="sourceCode" id="cb1" data-startFrom="5"><pre class="sourceCode numberSource numberLines">'
            '<code class="sourceCode" style="counter-reset: source-line 4;">'
            '<span id="cb1-5"><a href="#cb1-5"></a>x</span>\n<span id="cb1-6"><a href="#cb1-6"></a>y</span>'
            "</code></pre></div>",
        ),
    ],
)
def test_numbered_code_block(options, expected):
    assert md("```{.numberLines startFrom=5}\nx\ny\n```\n", wrap="none", **options) == expected


def test_highlighted_code():
    out = md("```rust\nfn main() {}\n```", highlight_style="kate", wrap="none")
    assert out.startswith(
        '<div class="sourceCode" id="cb1"><pre class="sourceCode rust"><code class="sourceCode rust">'
        '<span id="cb1-1"><a href="#cb1-1" aria-hidden="true" tabindex="-1"></a>'
    )
    assert '<span class="kw">fn</span>' in out
    # Identifiers count every code block; html4 drops aria-hidden.
    two = md("```\na\n```\n\n```rust\nb\n```\n", "html4", highlight_style="kate", wrap="none")
    assert 'id="cb2"' in two and '<a href="#cb2-1" tabindex="-1">' in two
    # Inline code in a known language.
    assert md("`fn x`{.rust}", highlight_style="kate").startswith('<p><code class="sourceCode rust">')


FOOTNOTE = "a[^1] b[^2]\n\n[^1]: One.\n[^2]: Two.\n"


@pytest.mark.parametrize(
    "to, expected",
    [
        (
            "html",
            '<p>a<a href="#fn1" class="footnote-ref" id="fnref1" role="doc-noteref"><sup>1</sup></a> '
            'b<a href="#fn2" class="footnote-ref" id="fnref2" role="doc-noteref"><sup>2</sup></a></p>\n'
            '<section id="footnotes" class="footnotes footnotes-end-of-document" role="doc-endnotes">\n'
            "<hr />\n<ol>\n"
            '<li id="fn1"><p>One.<a href="#fnref1" class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a></p></li>\n'
            '<li id="fn2"><p>Two.<a href="#fnref2" class="footnote-back" role="doc-backlink">\u21a9\ufe0e</a></p></li>\n'
            "</ol>\n</section>",
        ),
        (
            "html4",
            '<p>a<a href="#fn1" class="footnote-ref" id="fnref1"><sup>1</sup></a> '
            'b<a href="#fn2" class="footnote-ref" id="fnref2"><sup>2</sup></a></p>\n'
            '<div class="footnotes footnotes-end-of-document">\n<hr />\n<ol>\n'
            '<li id="fn1"><p>One.<a href="#fnref1" class="footnote-back">\u21a9\ufe0e</a></p></li>\n'
            '<li id="fn2"><p>Two.<a href="#fnref2" class="footnote-back">\u21a9\ufe0e</a></p></li>\n'
            "</ol>\n</div>",
        ),
    ],
)
def test_footnotes(to, expected):
    assert md(FOOTNOTE, to, wrap="none") == expected


def test_footnote_in_slides_uses_slide_prefix():
    out = md(FOOTNOTE, "revealjs", wrap="none")
    assert 'href="#/fn1"' in out and 'href="#/fnref2"' in out
    assert out.count('<section id="footnotes"') == 1


# A heading, an explicit identifier or raw HTML may already hold the notes
# section's identifier: the section takes the first "footnotes-N" free.
@pytest.mark.parametrize("source, section", [
    ("# Footnotes\n\na[^1]\n\n[^1]: One.\n", "footnotes-1"),
    ("# Footnotes\n\n# Other {#footnotes-1}\n\na[^1]\n\n[^1]: One.\n", "footnotes-2"),
    ("<div id='footnotes'>raw</div>\n\n# X {#footnotes-2}\n\na[^1]\n\n[^1]: One.\n", "footnotes-1"),
    ("# footnotes-01\n\na[^1]\n\n[^1]: One.\n", "footnotes"),
    # The heading long passed on when the note comes.
    ("# Footnotes\n\n" + ("word " * 200 + "\n\n") * 40 + "a[^1]\n\n[^1]: One.\n", "footnotes-1"),
    # Identifiers written after the first note.
    ("a[^1]\n\n# Footnotes\n\n[^1]: One.\n", "footnotes-1"),
    ("a[^1]\n\n<div id=\"footnotes\">x</div>\n\n<p id='footnotes-1'>y</p>\n\n[^1]: One.\n", "footnotes-2"),
    ("# Footnotes\n\na[^1]\n\n# Footnotes 1\n\n[^1]: One.\n", "footnotes-2"),
])
@pytest.mark.parametrize("to", ["html", "revealjs", "json-html"])
def test_notes_section_identifier_is_left_free(source, section, to):
    if to == "json-html":  # the whole tree at once, not streamed
        out = convert("json", "html", convert("markdown", "json", source), wrap="none")
    else:
        out = md(source, to, wrap="none")
    ids = re.findall(r"""\sid=["']([^"']*)["']""", out)
    assert len(ids) == len(set(ids)), ids
    assert f'<section id="{section}" class="footnotes' in out


# Raw HTML as a browser reads it: the name "id" in any case, spaces about
# "=", a value unquoted or spelled with a character reference. None but
# the last holds the section's identifier.
RAW_IDS = [
    ('<div id = "footnotes">x</div>', "footnotes-1"),
    ('<div ID="footnotes">x</div>', "footnotes-1"),
    ("<div id=footnotes>x</div>", "footnotes-1"),
    ('<div id="foot&#110;otes">x</div><p Id=\'footnotes-&#x31;\'>y</p>', "footnotes-2"),
    ('<div\nid="footnotes"></div><a id="footnotes"></a>' * 50, "footnotes-1"),
    ('<div data-id="footnotes" id="footnotes-01" grid="footnotes">x</div>', "footnotes"),
]


@pytest.mark.parametrize("raw, section", RAW_IDS)
@pytest.mark.parametrize("inline", [False, True])
def test_notes_section_identifier_left_free_of_raw_html(raw, section, inline):
    html5lib = pytest.importorskip("html5lib")
    note = {"t": "Note", "c": [para("n")]}
    if inline:
        blocks = [{"t": "Para", "c": [{"t": "RawInline", "c": ["html", raw]}, note]}]
    else:
        blocks = [{"t": "RawBlock", "c": ["html", raw]}, {"t": "Para", "c": [note]}]
    out = from_json(blocks, wrap="none")
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    ids = [e.get("id") for e in tree.iter() if e.get("id") is not None]
    assert ids.count(section) == 1, ids
    assert f'<section id="{section}" class="footnotes' in out


def raw_block(text):
    return "```{=html}\n" + text + "\n```\n\n"


# Identifiers where a browser does or does not read them: a tag parted
# across raw blocks after the note, raw HTML in a note, numbered code lines
# of a block named "footnotes"; and "footnotes" in text, code, a comment, a
# script and a repeated attribute, which name no element.
PARSED_IDS = [
    "a[^1]\n\n" + raw_block("<div id") + raw_block('="footnotes">x</div>') + "[^1]: One.\n",
    "a[^1]\n\n" + raw_block("<div\tid=") + raw_block('"footnotes">x</div>') + raw_block("<p id") +
    raw_block("=footnotes-1>y</p>") + "[^1]: One.\n",
    'a[^1]\n\n[^1]: One <span id="footnotes">x</span>\n',
    "a[^1]\n\n~~~ {#footnotes .python .numberLines}\nx = 1\ny = 2\n~~~\n\n[^1]: One.\n",
    'a[^1] and `id="footnotes"` text id=footnotes <a id="x" id="footnotes">y</a>\n\n[^1]: One.\n',
    "a[^1]\n\n<!-- <a id=\"footnotes\"> -->\n\n<script>var s = '<a id=\"footnotes\">';</script>\n\n"
    "<textarea><b id=footnotes></textarea>\n\n[^1]: One.\n",
    # Inside SVG and MathML no element's text is raw and CDATA hides tags;
    # a "p" leaves SVG.
    "a[^1]\n\n" + raw_block('<svg><title>Chart <tspan id="footnotes">x</tspan></title></svg>') + "[^1]: One.\n",
    "a[^1]\n\n" + raw_block('<svg><![CDATA[ a > b <!-- ]]><g id="footnotes"/></svg>') + "[^1]: One.\n",
    "a[^1]\n\n" + raw_block("<svg><![CDATA[ x > <script> ]]></svg>") + '<p id="footnotes">y</p>\n\n[^1]: One.\n',
    "a[^1]\n\n" + raw_block("<svg><p><style><!--</style><b id=footnotes>z</b>") + "[^1]: One.\n",
    "a[^1]\n\n" + raw_block("<math><mi><style>x</style></mi><mtext><b ID=&#x66;ootnotes-1>") +
    raw_block("</b></mtext><![CDATA[ > ]]><mi/id='footnotes'/></math>") + "[^1]: One.\n",
    # Text that looks like the start of a value must not hide the tag after it.
    "a[^1]\n\n" + raw_block('<svg><style>id="<g id=footnotes></g>"</style></svg>') + "[^1]: One.\n",
    "a[^1]\n\n" + raw_block("<svg><title>id='<tspan id=footnotes>x</tspan>'</title></svg>") + "[^1]: One.\n",
]


@pytest.mark.parametrize("source", PARSED_IDS)
@pytest.mark.parametrize("to", ["html", "html-sink", "json-html", "revealjs"])
def test_notes_section_identifier_is_the_least_free_a_browser_reads(source, to):
    html5lib = pytest.importorskip("html5lib")
    padding = ""
    if to == "json-html":
        out = convert("json", "html", convert("markdown", "json", source), wrap="none")
    elif to == "html-sink":
        # A megabyte of text before the note: the page is handed on in
        # slices as it is written.
        padding = "<p>" + " ".join(["word"] * 220000) + "</p>\n"
        out = md(padding[3:-5] + "\n\n" + source, wrap="none")
        assert out.startswith(padding)
        out = out[len(padding):]
    else:
        out = md(source, to, wrap="none")
    section = re.search(r'<section id="([^"]*)" class="footnotes', out).group(1)
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    ids = [e.get("id") for e in tree.iter() if e.get("id") is not None]
    assert ids.count(section) == 1, ids
    ids.remove(section)
    n = 0
    while ("footnotes-%d" % n if n else "footnotes") in ids and n < 100:
        n += 1
    assert section == ("footnotes-%d" % n if n else "footnotes"), ids


def test_notes_section_identifier_of_tags_ours_and_raw():
    # A raw tag that our text goes on: the text is its attribute.
    html5lib = pytest.importorskip("html5lib")
    note = {"t": "Note", "c": [para("n")]}
    blocks = [{"t": "Para", "c": [note, {"t": "RawInline", "c": ["html", "<span "]}, {"t": "Str", "c": "id=footnotes"},
                                  {"t": "RawInline", "c": ["html", ">"]}, {"t": "Str", "c": "x"}]}]
    out = from_json(blocks, wrap="none")
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    assert [e.get("id") for e in tree.iter() if e.get("id", "").startswith("footnotes")] == ["footnotes", "footnotes-1"]
    # A note of the title block, made apart from the body, names it.
    # So does the title block's own text, and the body's note then moves on.
    for source in ('---\ntitle: "T^[A note <span id=\\"footnotes\\">x</span>]"\n---\n\nBody.\n',
                   '---\ntitle: T <span id="footnotes">z</span>\n---\n\na[^1]\n\n[^1]: n\n'):
        for to in ("html", "revealjs"):
            tree = html5lib.parse(md(source, to, standalone=True), namespaceHTMLElements=False)
            assert sorted(e.get("id") for e in tree.iter() if e.get("id", "").startswith("footnotes")) == [
                "footnotes", "footnotes-1"], (source, to)


def test_nested_note_takes_next_number():
    inner = {"t": "Note", "c": [para("inner")]}
    outer = {"t": "Note", "c": [{"t": "Para", "c": [{"t": "Str", "c": "outer"}, inner]}]}
    out = from_json([{"t": "Para", "c": [outer, {"t": "Note", "c": [para("third")]}]}], wrap="none")
    assert '<li id="fn1"><p>outer<a href="#fn2"' in out
    assert '<li id="fn2"><p>inner' in out and '<li id="fn3"><p>third' in out
    assert out.index('id="fn1"') < out.index('id="fn2"') < out.index('id="fn3"')


TABLE = """\
+-------+-------------+
| A     | B           |
+=======+=============+
| 1     | 2           |
+-------+-------------+
"""


def test_tables():
    pipe = md("| a | b |\n|:-:|--:|\n| 1 | 2 |\n")
    assert pipe == (
        '<table>\n<thead>\n<tr>\n<th style="text-align: center;">a</th>\n<th style="text-align: right;">b</th>\n'
        '</tr>\n</thead>\n<tbody>\n<tr>\n<td style="text-align: center;">1</td>\n'
        '<td style="text-align: right;">2</td>\n</tr>\n</tbody>\n</table>'
    )
    assert '<td align="center">1</td>' in md("| a | b |\n|:-:|--:|\n| 1 | 2 |\n", "html4")
    grid = md(TABLE)
    assert '<table style="width:31%;">\n<colgroup>\n<col style="width: 11%" />\n<col style="width: 19%" />' in grid
    assert '<col width="11%" />' in md(TABLE, "html4")


EMPTY_ROW = ('[Table ("",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault),(AlignDefault,ColWidthDefault)] '
             '(TableHead ("",[],[]) [Row ("",[],[]) []]) [TableBody ("",[],[]) (RowHeadColumns 0) [] '
             '[Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 2) (ColSpan 1) [Plain [Str "one"]], '
             'Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [Plain [Str "two"]]], Row ("",[],[]) [], '
             'Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [Plain [Str "three"]]]]] '
             '(TableFoot ("",[],[]) [])]')


@pytest.mark.parametrize("to", ["html", "html4", "revealjs"])
def test_row_without_cells_keeps_one_empty_cell(to):
    # XHTML takes no row without a cell, and HTML's table model counts a row
    # on which no cell begins as an error (browsers give it no height).
    out = convert("native", to, EMPTY_ROW, wrap="none")
    assert "<tr>\n</tr>" not in out
    assert out.count("<tr>\n<th></th>\n</tr>") == 1 and out.count("<tr>\n<td></td>\n</tr>") == 1
    assert out.index("two") < out.index("<td></td>") < out.index("three")


# One column, its cell spanning both rows: the second row has no free
# column, and a cell there would widen the table in HTML 5. The HTML 4
# grammar still needs one.
SPANNED_ROW = ('[Table ("",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
               '[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault '
               '(RowSpan 2) (ColSpan 1) [Plain [Str "one"]]], Row ("",[],[]) []]] (TableFoot ("",[],[]) [])]')


@pytest.mark.parametrize("to, cells", [("html", 0), ("revealjs", 0), ("html4", 1)])
def test_row_under_a_row_span_takes_no_cell_in_html5(to, cells):
    out = convert("native", to, SPANNED_ROW, wrap="none")
    assert out.count("<td></td>") == cells
    assert out.count("<tr>") == 2


def test_table_spans_through_json():
    def cell(text, rs=1, cs=1):
        return [["", [], []], {"t": "AlignDefault"}, rs, cs, [{"t": "Plain", "c": strs(text)}]]

    def row(*cells):
        return [["", [], []], list(cells)]

    colspec = [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]
    table = {
        "t": "Table",
        "c": [
            ["", [], []],
            [None, []],
            [colspec, colspec, colspec],
            [["", [], []], []],
            [[["", [], []], 0, [], [row(cell("a", 2, 2), cell("b")), row(cell("c"))]]],
            [["", [], []], []],
        ],
    }
    out = from_json([table])
    assert '<td colspan="2" rowspan="2">a</td>\n<td>b</td>' in out
    assert "<tr>\n<td>c</td>\n</tr>" in out


def test_wrapping():
    text = " ".join(["word"] * 40)
    assert all(len(line) <= 72 for line in md(text).split("\n"))
    assert "\n" not in md(text, wrap="none")
    assert md("a\nb\n", wrap="preserve") == "<p>a\nb</p>"
    assert max(len(line) for line in md(text, columns=30).split("\n")) <= 30


def _reflow_width(ch):
    # Display columns the reflow counts for one character of a chunk. An
    # escaped marker byte of the content is 0x01 (no width) and a digit.
    c = ord(ch)
    if ch in "\x00\x02\x03":
        return 1
    if c < 0x80:
        return 1 if 0x20 <= c < 0x7F else 0
    if c < 0x300:
        return 0 if c <= 0x9F or c == 0xAD else 1
    if unicodedata.category(ch) in ("Mn", "Me", "Cf", "Cc"):
        return 0
    wide = [(0x1100, 0x115F), (0x2E80, 0x303E), (0x4E00, 0x9FFF), (0x1F300, 0x1F64F)]
    return 2 if any(lo <= c <= hi for lo, hi in wide) else 1


def test_wrapping_matches_a_greedy_fill_of_display_widths():
    # Random words of wide, combining, soft-hyphen and control characters,
    # long enough to cross the reflow's multi-byte scanning at every offset.
    rng = random.Random(5)
    alphabet = "abcdefghijklmnop\u4e2d\u0301\u00ad\x7f\t\x01\x02\x1f\u0085\U0001F600&"
    for _ in range(300):
        words = ["".join(rng.choice(alphabet) for _ in range(rng.randint(1, 30))) for _ in range(rng.randint(1, 25))]
        columns = rng.randint(0, 80)
        inlines = []
        for i, word in enumerate(words):
            if i:
                inlines += [{"t": "Space"}] + [{"t": "SoftBreak"}] * rng.randint(0, 1)
            inlines.append({"t": "Str", "c": word})
        chunks = [w.replace("&", "&amp;") for w in words]
        chunks[0] = "<p>" + chunks[0]
        chunks[-1] += "</p>"
        expected, col = chunks[0], sum(map(_reflow_width, chunks[0]))
        for chunk in chunks[1:]:
            width = sum(map(_reflow_width, chunk))
            if columns < col + 1 + width:
                expected, col = expected + "\n" + chunk, width
            else:
                expected, col = expected + " " + chunk, col + 1 + width
        assert from_json([{"t": "Para", "c": inlines}], columns=columns) == expected


def test_standalone_page():
    page = md("# T", standalone=True)
    assert page.startswith("<!DOCTYPE html>\n<html")
    assert '<h1 id="t">T</h1>' in page and page.endswith("</html>\n")
    assert "<nav" not in page
    toc = md("# T\n\n## U\n", standalone=True, toc=True)
    assert '<nav id="TOC" role="doc-toc">' in toc and 'href="#u"' in toc
    css = md("```rust\nfn x() {}\n```", standalone=True, highlight_style="kate")
    assert "code span.kw" in css
    titled = md("---\ntitle: My Title\nauthor: [A, B]\n---\n\nx\n", standalone=True)
    assert "<title>My Title</title>" in titled
    assert '<h1 class="title">My Title</h1>' in titled and titled.count('<p class="author">') == 2
    assert '<meta name="author" content="A" />' in titled
    katex = md("$x$", standalone=True, math_method="katex", math_url="https://k/")
    assert 'src="https://k/katex.min.js"' in katex and '<span class="math inline">x</span>' in katex
    numbered = md("# A\n\n# B\n", number_sections=True)
    assert '<span class="header-section-number">2</span>' in numbered


def test_xhtml_is_well_formed():
    source = "\n\n".join(
        [
            "---\ntitle: Mixed & 5 < 6 \"q\"\n---",
            "# Head *one* {#h1 .c lang=en}",
            "Text with **strong**, `code <x>`, [link](http://a.b/?x=1&y=2 \"T\"), ![img](i.png){width=50%} "
            "and a note.[^1] $a<b$ H~2~O ^sup^ ~~del~~ 'single' \"double\".",
            "- [ ] task\n- [x] done\n\n1. one\n2. two",
            "Term\n:   definition",
            "> quote\n>\n> > nested",
            "| a | b |\n|:--|--:|\n| 1 | 2 |",
            "```{.python .numberLines}\nif a < b:\n    pass\n```",
            "![Figure](f.png)",
            "::: {.section .x}\ninside\n:::",
            "Line  \nbreak and [span]{.mark} [u]{.underline}",
            "[^1]: The note with `code`.",
        ]
    )
    for options in (
        {},
        {"standalone": True},
        {"standalone": True, "toc": True, "highlight_style": "kate"},
        {"standalone": True, "math_method": "katex", "math_url": "https://k/"},
        {"standalone": True, "math_method": "mathjax", "variables": [("css", "a.css"), ("lang", "en")]},
    ):
        out = md(source, "html4", **options)
        xml.dom.minidom.parseString(out if options else "<div>" + out + "</div>")


def test_xhtml_drops_characters_xml_cannot_carry():
    source = '---\ntitle: "T\x01"\n---\n# a\x0cb\n\n`c\x0b` d\x1f\n\n```\nx\x02\n```\n'
    assert md(source, "html4") == '<h1 id="a-b">ab</h1>\n<p><code>c</code> d</p>\n<pre><code>x</code></pre>'
    xml.dom.minidom.parseString(md(source, "html4", standalone=True, toc=True))


def test_revealjs_slides():
    out = md("# Intro\n\n## One\n\na\n\n## Two\n\nb\n", "revealjs")
    assert out == (
        "<section>\n"
        '<section id="intro" class="title-slide slide level1">\n<h1>Intro</h1>\n\n</section>\n'
        '<section id="one" class="slide level2">\n<h2>One</h2>\n<p>a</p>\n</section>\n'
        '<section id="two" class="slide level2">\n<h2>Two</h2>\n<p>b</p>\n</section></section>'
    )
    assert md("", "revealjs") == '<section class="slide level6">\n\n</section>'
    assert md("x\n", "revealjs") == '<section class="slide level6">\n\n<p>x</p>\n</section>'
    assert md("![a](p.png)", "revealjs").count('data-src="p.png"') == 1
    page = md("---\ntitle: Deck\n---\n\n# A\n\nx\n", "revealjs", standalone=True)
    assert '<section id="title-slide">' in page and "Reveal.initialize();" in page
    assert "dist/theme/black.css" in page
    themed = md("x", "revealjs", standalone=True, variables=[("theme", "white")])
    assert 'dist/theme/white.css" id="theme"' in themed


def test_deep_nesting():
    # The json reader stops at 128 levels, so the deep trees come from
    # markdown; 10,000 block quotes through the writer alone are in the C++
    # tests.
    n = 100_000
    out = md("*a " * n + "x" + " a*" * n, wrap="none")
    assert out == "<p>" + "<em>a " * n + "x" + " a</em>" * n + "</p>"
    out = md("> " * 10_000 + "x\n")
    assert out.count("<blockquote>") == out.count("</blockquote>") > 0
    # An identifier at the bottom is still met before the note is numbered.
    out = md("Note[^1] " + "*a " * n + "[x]{#fn1}" + " a*" * n + "\n\n[^1]: n\n", wrap="none")
    assert 'id="fn1-1"' in out and '<span id="fn1">x</span>' in out


@pytest.mark.parametrize("to", ["html", "html4"])
@pytest.mark.parametrize("wrap", ["auto", "none", "preserve"])
def test_large_page_from_the_whole_tree_matches_the_streamed_one(to, wrap):
    # A page of several megabytes is written into its result and filled
    # where it stands, its room zeroed a window ahead and moved as it grows;
    # the streamed road fills a run at a time into a page of its own. Long
    # words, escapes, notes and non-ASCII text cross every window and step.
    rng = random.Random(5)
    vocab = ["word", "é\u4e2d", "a&b", "<x>", "\U0001F600", "x" * 90, "Tom's", "\t"]
    paras = []
    for i in range(12_000):
        text = " ".join(rng.choice(vocab) for _ in range(rng.randrange(1, 60)))
        paras.append(f"{text}[^n{i}]" if i % 50 == 0 else text)
    paras += [f"[^n{i}]: note {i} é" for i in range(0, 12_000, 50)]
    source = "\n\n".join(paras)
    direct = convert("markdown", to, source, wrap=wrap)
    whole = convert("json", to, convert("markdown", "json", source), wrap=wrap)
    assert len(direct.encode()) > 3 << 20
    assert whole == direct


@pytest.mark.parametrize("to,unknown,known", [
    ("html5", 'data-role="kbd"', 'role="note"'),
    ("revealjs", 'data-role="kbd"', 'role="note"'),
    ("html4", 'role="kbd"', 'role="note"'),  # HTML 4 has no roles to be wrong about
    ("markdown", 'role="kbd"', 'role="note"'),  # attributes of its own syntax
])
def test_role_names_an_aria_role_or_becomes_data(to, unknown, known):
    # An rst role name read into "role" is no ARIA role; a known one, or a
    # list of known fallbacks, stays a role.
    out = md('[a]{role="kbd"} [b]{role="note"} [c]{role="doc-tip  navigation"} [d]{role="note kbd"}', to)
    assert unknown in out and known in out
    if to in ("html5", "revealjs"):
        assert 'role="doc-tip  navigation"' in out and 'data-role="note kbd"' in out


def test_role_in_html_of_wiki_text():
    assert 'data-role="kbd"' in md('[a]{role="kbd" .c}', "mediawiki")


def test_repeated_attributes_past_the_first_sixteen_names_are_left_out():
    src = "[s]{" + " ".join(f"k{i}={i}" for i in range(20)) + " k3=x k19=y id=z id=w}\n"
    want = "<p><span " + " ".join(f'data-k{i}="{i}"' for i in range(20)) + ' id="z">s</span></p>'
    assert convert("markdown", "html", src, wrap="none").strip() == want


# Identifiers of the document in the form of the note ids, given by the
# tree or by raw HTML as a browser reads it, before or after the note: the
# notes take the least free suffix, so that every id stays unique and each
# note's links reach its own entry and reference.
NOTE_ID_CLASHES = [
    "# Head {#fn1}\n\nText[^1].\n\n[^1]: note\n",
    "[x]{#fnref1} Text[^1].\n\n[^1]: note\n",
    '<div id="fn1">raw</div>\n\nText[^1].\n\n[^1]: note\n',
    "Text[^1] and <span ID = 'fnref&#49;'>x</span>.\n\n[^1]: note\n",
    'Text[^1].\n\n[^1]: note\n\n<p id=fn1-1>x</p>\n\n# H {#fn1}\n',
    "Text[^1].\n\n" + raw_block("<div id") + raw_block('="fn1">x</div>') + "[^1]: note\n",
    "Text[^1].\n\n[^1]: note <b id=\"fnref2\">in the note</b>[^2]\n\n[^2]: inner\n",
    # Identifiers among words, inside emphasis, links, images and raw HTML.
    "Text[^1] *a **b [c [d]{#fn1} e](u)** f*.\n\n[^1]: note\n",
    "Text[^1] *a <i id=\"fnref1\">x</i> b* ![alt *c*](i.png){#fn1-1}.\n\n[^1]: note\n",
    "- item *a [b]{#fn2}*[^1]\n\n  > quote **c [d]{#fnref2}**[^2]\n\n[^1]: one\n[^2]: two\n",
]


def assert_note_ids_unique(out):
    html5lib = pytest.importorskip("html5lib")
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    by_id = {}
    for e in tree.iter():
        if e.get("id") is not None:
            assert e.get("id") not in by_id, (e.get("id"), out)
            by_id[e.get("id")] = e
    refs = [e for e in tree.iter("a") if "footnote-ref" in (e.get("class") or "")]
    backs = [e for e in tree.iter("a") if "footnote-back" in (e.get("class") or "")]
    assert refs and len(refs) == len(backs), out
    for ref, back in zip(refs, backs):
        assert by_id[ref.get("href")[1:]].tag == "li", out
        assert by_id[back.get("href")[1:]] is ref, out


@pytest.mark.parametrize("source", NOTE_ID_CLASHES)
@pytest.mark.parametrize("to", ["html", "html4"])
def test_note_ids_left_free_of_the_document_ids(source, to):
    assert_note_ids_unique(md(source, to, wrap="none"))


# Readers that hand out their blocks as they read them: the note is written
# before the identifier that it repeats is met, many blocks later.
FILLER = "".join(f"Paragraph {k}.\n\n" for k in range(60))
LATE_NOTE_ID_CLASHES = [
    ("org", "Text[fn:1].\n\n" + FILLER + "* Head\n:PROPERTIES:\n:CUSTOM_ID: fn1\n:END:\n\n[fn:1] note\n"),
    ("org", "Text[fn:1].\n\n" + FILLER + '#+BEGIN_EXPORT html\n<div id="fnref1">x</div>\n#+END_EXPORT\n\n[fn:1] note\n'),
    ("dokuwiki", "Text((note)).\n\n" + FILLER + '<html><div id="fn1">x</div></html>\n'),
    ("dokuwiki", "A((one)) b((two)).\n\n" + FILLER + '<html><p id="fnref2">x</p></html>\n'),
    ("markdown", "A[^1] b[^2].\n\n" + FILLER + '<p id="fn2-1">x</p>\n\n# H {#fn2}\n\n[^1]: one\n[^2]: two\n'),
]


@pytest.mark.parametrize("reader,source", LATE_NOTE_ID_CLASHES)
def test_note_ids_left_free_of_ids_met_after_the_note(reader, source):
    out = convert(reader, "html", source, wrap="none")
    assert_note_ids_unique(out)


def test_title_block_note_ids_left_free_of_the_body_ids():
    html5lib = pytest.importorskip("html5lib")
    source = "---\ntitle: \"Title^[of the title]\"\n---\n\n# H {#fn1}\n\n<a id=\"fnref2\"></a>Body[^1]\n\n[^1]: body note\n"
    out = md(source, standalone=True, wrap="none")
    tree = html5lib.parse(out, namespaceHTMLElements=False)
    ids = [e.get("id") for e in tree.iter() if e.get("id") is not None]
    assert len(ids) == len(set(ids)), ids
    assert {"fn1", "fnref2", "fn1-1", "fnref1-1", "fn2-1", "fnref2-1"} <= set(ids), ids
