"""Block structure of the markdown reader, dialect by dialect, read through
convert(dialect, "json", text) and shown in a compact form:
Para "a b", Header 1{#id} "x", BulletList [[Plain "a"], ...]."""

import json

import pytest

import _velorin
from mdjson import blocks


def read(dialect, text):
    return blocks(json.loads(_velorin.convert(dialect, "json", text))["blocks"])


CASES = [
    # Setext headings: greedy paragraphs keep several lines as text.
    ("markdown", "a\nb\n===", '[Para "a\\nb\\n==="]'),
    ("commonmark", "a\nb\n===", '[Header 1 "a\\nb"]'),
    ("commonmark", "a\n===", '[Header 1 "a"]'),
    ("commonmark", "[x]: /u\n===", '[Para "==="]'),
    # Lazy continuation.
    ("commonmark", "> a\nb", '[BlockQuote [Para "a\\nb"]]'),
    ("commonmark", "> - a\nb", '[BlockQuote [BulletList [[Plain "a\\nb"]]]]'),
    # Paragraph lines taken in place from the input, then past a marker,
    # after cut definitions, and at an end without a line feed.
    ("commonmark", "> a\nb\n> c", '[BlockQuote [Para "a\\nb\\nc"]]'),
    ("commonmark", "- a\n  b\nc\n- d", '[BulletList [[Plain "a\\nb\\nc"], [Plain "d"]]]'),
    ("commonmark", "a\n  b\n\n> c\n> d\ne", '[Para "a\\nb", BlockQuote [Para "c\\nd\\ne"]]'),
    ("commonmark", "[x]: /u\nfoo\nbar [x]", '[Para "foo\\nbar <Link x /u>"]'),
    # Ordered lists and their attributes per dialect.
    ("markdown", "3. a\n4. b", '[OrderedList(3,Decimal,Period) [[Plain "a"], [Plain "b"]]]'),
    ("markdown-startnum", "3. a\n4. b", '[OrderedList(1,Decimal,Period) [[Plain "a"], [Plain "b"]]]'),
    ("markdown-fancy_lists", "3. a\n4. b", '[OrderedList(3,DefaultStyle,DefaultDelim) [[Plain "a"], [Plain "b"]]]'),
    ("markdown", "iv. x", '[OrderedList(4,LowerRoman,Period) [[Plain "x"]]]'),
    ("markdown", "v. x", '[OrderedList(22,LowerAlpha,Period) [[Plain "x"]]]'),
    ("markdown", "- a\n\ni. x", '[BulletList [[Plain "a"]], OrderedList(9,LowerAlpha,Period) [[Plain "x"]]]'),
    ("markdown", "A. item", '[Para "A. item"]'),
    ("markdown", "A.  item", '[OrderedList(1,UpperAlpha,Period) [[Plain "item"]]]'),
    ("commonmark", "10) x", '[OrderedList(10,Decimal,OneParen) [[Plain "x"]]]'),
    ("markdown_strict", "10) x", '[Para "10) x"]'),
    ("commonmark", "1234567890. x", '[Para "1234567890. x"]'),
    ("commonmark", "p\n2. x", '[Para "p\\n2. x"]'),
    ("commonmark", "p\n1. x", '[Para "p", OrderedList(1,Decimal,Period) [[Plain "x"]]]'),
    ("commonmark", "p\n1.", '[Para "p\\n1."]'),
    ("markdown-fancy_lists", "#. x", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "x"]]]'),
    ("markdown-fancy_lists", "#) x", '[Para "#) x"]'),
    ("commonmark", "#. x", '[Para "#. x"]'),
    ("markdown", "(@a) x\n(@b) y\n\n(@a) z", '[OrderedList(1,Example,TwoParens) [[Para "x"], [Para "y"], [Para "z"]]]'),
    ("markdown", "(@a) x\n\n(@b) y\n\nsee @b", '[OrderedList(1,Example,TwoParens) [[Para "x"], [Para "y"]], Para "see 2"]'),
    ("markdown", "(IV) x\n(V) y", '[OrderedList(4,UpperRoman,TwoParens) [[Plain "x"], [Plain "y"]]]'),
    # A paragraph's first-line indent, definition scan and first line kept
    # as it turns into a table, a heading or stays a line block.
    ("markdown", "  a   b\n  --- ---\n  1   2\n",
     '[Table(Left,Left) head [[[Plain "a"], [Plain "b"]]] body [[[Plain "1"], [Plain "2"]]] foot []]'),
    ("markdown", "[a]: /u\n[b]: /v\nc\n---\n", '[Header 2{#c} "c"]'),
    ("markdown", "+---+---+\n| a | b |\n+---+---+\n", '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "b"]]] foot []]'),
    ("markdown", "+---+\nx\n", '[Para "+\u2014+\\nx"]'),
    ("markdown", "| a\n| b\n|-|-|\n", '[LineBlock ["a", "b"], Para "|-|-|"]'),
    # Bullets, thematic breaks, tight and loose lists.
    ("commonmark", "- - -", "[HorizontalRule]"),
    ("commonmark", "-     code", '[BulletList [[CodeBlock \'code\']]]'),
    ("commonmark", "- a\n- b", '[BulletList [[Plain "a"], [Plain "b"]]]'),
    ("commonmark", "- a\n\n- b", '[BulletList [[Para "a"], [Para "b"]]]'),
    ("commonmark", "- a\n- b\n\n", '[BulletList [[Plain "a"], [Plain "b"]]]'),
    ("commonmark", "- a\n\n  b", '[BulletList [[Para "a", Para "b"]]]'),
    ("commonmark", "p\n***", '[Para "p", HorizontalRule]'),
    ("markdown", "p\n***", '[Para "p\\n***"]'),
    # Task lists split a list where the items change.
    ("gfm", "- [ ] a\n- [x] b\n- c", '[BulletList [[Plain "☐ a"], [Plain "☒ b"]], BulletList [[Plain "c"]]]'),
    ("gfm", "- [x]\n- [x]b", '[BulletList [[Plain "☒"]], BulletList [[Plain "[x]b"]]]'),
    # Definition lists.
    ("markdown", "Term\n: def", '[DefinitionList ["Term": [[Plain "def"]]]]'),
    ("markdown", "Term\n\n: def", '[DefinitionList ["Term": [[Para "def"]]]]'),
    ("markdown", "T1\n: d1\n\nT2\n: d2", '[DefinitionList ["T1": [[Plain "d1"]], "T2": [[Plain "d2"]]]]'),
    ("markdown_github", "text\n: x", '[Para "text", Para ": x"]'),
    ("markdown_github", "text\n1) x", '[Para "text\\n1) x"]'),
    # Fenced divs.
    ("markdown", "::: warning\nx\n:::", '[Div{.warning} [Para "x"]]'),
    ("markdown", "::: {#x .y}\na\n:::", '[Div{#x .y} [Para "a"]]'),
    # The writers' form of a div without attributes reads back as one.
    ("markdown", "::: {}\na\n:::", '[Div [Para "a"]]'),
    ("markdown", "::: two words\na", '[Para "::: two words\\na"]'),
    ("markdown", "::: a\n:::: b\nx\n:::\ny", '[Div{.a} [Div{.b} [Para "x"]], Para "y"]'),
    # Alerts.
    ("gfm", "> [!NOTE]\n> text", '[Div{.note} [Div{.title} [Para "Note"], Para "text"]]'),
    ("gfm", "> [!NOTE] x", '[BlockQuote [Para "[!NOTE] x"]]'),
    ("gfm", "> [!note]\n> a", '[Div{.note} [Div{.title} [Para "Note"], Para "a"]]'),
    ("markdown+alerts", "> [!note]\n> a", '[BlockQuote [Para "[!note]\\na"]]'),
    # Headings and identifiers.
    ("markdown", "# Intro\n\n# Intro\n\n# Intro",
     '[Header 1{#intro} "Intro", Header 1{#intro-1} "Intro", Header 1{#intro-2} "Intro"]'),
    ("markdown", "# Intro\n\n# Intro\n\n# Intro {#intro-1}",
     '[Header 1{#intro} "Intro", Header 1{#intro-1} "Intro", Header 1{#intro-1} "Intro"]'),
    ("gfm", "# Hello World\n\n# Hello World", '[Header 1{#hello-world} "Hello World", Header 1{#hello-world-1} "Hello World"]'),
    ("markdown", "# 123\n\n# 123", '[Header 1{#section} "123", Header 1{#section-1} "123"]'),
    ("commonmark", "# Intro", '[Header 1 "Intro"]'),
    ("markdown_github", "# !!!", '[Header 1{#section} "!!!"]'),
    ("gfm", "#\n\n#", '[Header 1 "", Header 1{#-1} ""]'),
    ("markdown-auto_identifiers", "# A {#x}\n\n# B", '[Header 1{#x} "A", Header 1 "B"]'),
    ("markdown", "# Hello {#hi .c}", '[Header 1{#hi .c} "Hello"]'),
    ("markdown", "# Hello {}", '[Header 1{#hello} "Hello {}"]'),
    ("markdown", "# H {.a} {.b}", '[Header 1{#h-.a .b} "H {.a}"]'),
    ("markdown_mmd", "# Hello World [My Id]", '[Header 1{#myid} "Hello World"]'),
    ("commonmark", "####### x", '[Para "####### x"]'),
    ("markdown", "####### x", '[Header 7{#x} "x"]'),
    ("commonmark", "#x", '[Para "#x"]'),
    ("markdown-space_in_atx_header", "#x", '[Header 1{#x} "x"]'),
    ("commonmark", "# x#", '[Header 1 "x#"]'),
    ("markdown", " # x", '[Para "# x"]'),
    ("markdown", "# Intro\n\nsee [Intro]", '[Header 1{#intro} "Intro", Para "see <Link Intro #intro>"]'),
    # A header in a grid cell takes its identifier between those around it,
    # while the implicit reference keeps the first one.
    ("markdown", "# A\n\n+-----+\n| # A |\n+-----+\n\n# A\n\n# [B] x\n\n[B]: /b\n\n# A\n\nSee [A].",
     '[Header 1{#a} "A", Table(Default) head [] body [[[Header 1{#a} "A"]]] foot [], Header 1{#a-1} "A", '
     'Header 1{#b-x} "<Link B /b> x", Header 1{#a-2} "A", Para "See <Link A #a>."]'),
    # Code.
    ("commonmark", "p\n    code", '[Para "p\\ncode"]'),
    ("commonmark", "    a\n    b\n\n\n", "[CodeBlock 'a\\nb']"),
    ("commonmark", "```\na\n```", "[CodeBlock 'a']"),
    ("commonmark", "```\ncode", "[CodeBlock 'code\\n']"),
    ("markdown", "```\ncode", '[Para "```\\ncode"]'),
    ("markdown", "```\n# a\n- b\n\nc", '[Para "```\\n# a\\n- b", Para "c"]'),
    ("markdown", "> ~~~\n> a\nb\n> ~~~", '[BlockQuote [Para "~~~\\na\\nb\\n~~~"]]'),
    ("markdown", "~~~ {.x #y}\na\n~~~", "[CodeBlock{#y .x} 'a']"),
    ("markdown", "```{=html}\n<b>\n```", "[RawBlock html '<b>']"),
    ("markdown-fenced_code_attributes-raw_attribute", "~~~x y\na\n~~~", '[Para "~~~x y\\na\\n~~~"]'),
    # Raw TeX.
    ("markdown", "\\begin{tikzpicture}\nx\n\\end{tikzpicture}\nafter",
     "[RawBlock tex '\\\\begin{tikzpicture}\\nx\\n\\\\end{tikzpicture}', Para \"after\"]"),
    ("markdown", "\\begin{x} a \\end{x} b", "[RawBlock tex '\\\\begin{x} a \\\\end{x}', Para \"b\"]"),
    # Line blocks.
    ("markdown", "| a\n|  b\n  c", '[LineBlock ["a", "\u00a0b c"]]'),
    ("markdown", "|a", '[Para "|a"]'),
    # HTML.
    ("commonmark", "<div>\n*a*\n\nb", "[RawBlock html '<div>\\n*a*\\n', Para \"b\"]"),
    ("commonmark", "<script>\nx", "[RawBlock html '<script>\\nx\\n\\n']"),
    ("commonmark", "p\n<span>", '[Para "p\\n<RawInline <span>>"]'),
    ("markdown_strict", "<div>\na\n\nb\n</div>\nc", "[RawBlock html '<div>\\na\\n\\nb\\n</div>', Para \"c\"]"),
    ("markdown_strict", "  <div>", '[Para "<RawInline <div>>"]'),
    # one line cut into raw elements: each one ends at its own close tag
    ("markdown_strict", "<div><div>x</div>", "[RawBlock html '<div>', RawBlock html '<div>x</div>']"),
    ("markdown_strict", "<div><p>x</div> y", "[RawBlock html '<div><p>x</div>', Para \"y\"]"),
    ("markdown", "<div class=\"x\">\ntext</div>", '[Div{.x} [Plain "text"]]'),
    ("markdown", "text\n<section>\na\n</section>",
     "[Plain \"text\", RawBlock html '<section>', Plain \"a\", RawBlock html '</section>']"),
    ("markdown-raw_html", "<!-- x -->", '[Para "<!-- x -->"]'),
    # Footnotes and references.
    ("markdown", "x[^1]\n\n[^1]: note", '[Para "x<Note [Para "note"]>"]'),
    ("markdown", "[a]: /one\n\n[a]: /two\nTitle\n=====\n\n[a]", '[Header 1{#title} "Title", Para "<Link a /two>"]'),
    ("markdown+abbreviations", "*[HTML]: Hyper Text\nText", '[Para "Text"]'),
    ("markdown+abbreviations", " *[HTML]: Hyper Text\nText", '[Para "*[HTML]: Hyper Text\\nText"]'),
    # Definitions in paragraphs closed by every kind of end: a list item, a
    # quote, a heading, a fence, a lazy line, a blank line; "[" later in a
    # line defines nothing.
    ("commonmark", "- [a]: /u\n- x\n\n[a]", '[BulletList [[], [Plain "x"]], Para "<Link a /u>"]'),
    ("commonmark", "> [a]: /u\n> [b]: /v\n\n[a] [b]", '[BlockQuote [], Para "<Link a /u> <Link b /v>"]'),
    ("commonmark", "x [a]: /u\n\n[a]", '[Para "x [a]: /u", Para "[a]"]'),
    ("commonmark", "   [a]: /u\n# h\n[a]", '[Header 1 "h", Para "<Link a /u>"]'),
    ("gfm", "[a]: /u\n```\n[a]\n```\n[a]", "[CodeBlock '[a]', Para \"<Link a /u>\"]"),
    ("markdown", "> [a]: /u\nlazy\n\n[a]", '[BlockQuote [Para "lazy"], Para "<Link a /u>"]'),
    ("markdown+abbreviations", "x\n\n*[HT]: Hyper\n\nHT", '[Para "x", Para "HT"]'),
    # Implicit figures.
    ("markdown", "![cap](a.png){#f}", '[Figure{#f} [Plain "cap"] [Plain "<Image cap a.png>"]]'),
    ("markdown", "![](a.png)", '[Para "<Image  a.png>"]'),
    # Tables.
    ("markdown", "| a | b |\n|---|:-:|\n| 1 | 2 |",
     '[Table(Default,Center) head [[[Plain "a"], [Plain "b"]]] body [[[Plain "1"], [Plain "2"]]] foot []]'),
    ("markdown", "  Right     Left\n-------     ------\n      1     2",
     '[Table(Right,Left) head [[[Plain "Right"], [Plain "Left"]]] body [[[Plain "1"], [Plain "2"]]] foot []]'),
    ("markdown", "+---+---+\n| a | b |\n+===+===+\n| 1 | 2 |\n+---+---+\n\nTable: cap {#t}",
     '[Table{#t}(Default,Default) cap [Plain "cap"] head [[[Plain "a"], [Plain "b"]]] body [[[Plain "1"], [Plain "2"]]] foot []]'),
    # Captions attach to a neighbouring table, inside containers too.
    ("markdown", "> | a |\n> |---|\n>\n> Table: cap",
     '[BlockQuote [Table(Default) cap [Plain "cap"] head [[[Plain "a"]]] body [] foot []]]'),
    ("markdown", "Table: a\nb\n\n| a |\n|---|", '[Table(Default) cap [Plain "a\\nb"] head [[[Plain "a"]]] body [] foot []]'),
    ("markdown", "TABLE: x\n\n| a |\n|---|", '[Para "TABLE: x", Table(Default) head [[[Plain "a"]]] body [] foot []]'),
    ("markdown", "Table: c\n\npara", '[Para "Table: c", Para "para"]'),
    ("markdown-table_attributes", "| a |\n|---|\n\nTable: R {#t}", '[Table(Default) cap [Plain "R {#t}"] head [[[Plain "a"]]] body [] foot []]'),
    # Elements read as markdown: a div becomes a Div; without
    # markdown_in_html_blocks other block tags stay raw HTML blocks.
    ("markdown-markdown_in_html_blocks", "<div class=\"x\">\na\n</div>", '[Div{.x} [Para "a"]]'),
    ("markdown-markdown_in_html_blocks", "<section>\na\n</section>", "[RawBlock html '<section>\\na\\n</section>']"),
    # Grid cells are documents of their own; one paragraph without a blank
    # line becomes plain.
    ("markdown", "+-----+-----+\n| > a |     |\n+-----+-----+",
     '[Table(Default,Default) head [] body [[[BlockQuote [Para "a"]], []]] foot []]'),
    ("markdown", "+-----+\n| a   |\n|     |\n| b   |\n+-----+",
     '[Table(Default) head [] body [[[Para "a", Para "b"]]] foot []]'),
    # A table candidate inside a container that closes keeps its lines.
    ("markdown", "> ------\n> a\nb", '[BlockQuote [HorizontalRule, Para "a"], Para "b"]'),
    ("markdown-smart", "--\nx", '[Para "--", Para "x"]'),
]


@pytest.mark.parametrize("dialect,text,expected", CASES)
def test_block_structure(dialect, text, expected):
    assert read(dialect, text) == expected


# Edges of the quick paths of the block parser: labels with escapes,
# brackets, case and Unicode, destinations with references and escapes,
# white space beyond ASCII, words that look like list enumerators, and
# footnote-like lines.
@pytest.mark.parametrize(
    "dialect,text,expected",
    [
        ("markdown", "[a\\]b]: /u\n\n[a\\]b]", '[Para "<Link a]b /u>"]'),
        ("commonmark", "[a[b]: /u\n\n[a[b]", '[Para "[a[b]: /u", Para "[a[b]"]'),
        ("commonmark", "[Foo  Bar]: /u\n\n[foo bar]", '[Para "<Link foo bar /u>"]'),
        ("commonmark", "[\u00c4B]: /u\n\n[\u00e4b]", '[Para "<Link \u00e4b /u>"]'),
        ("markdown", "[x]: /a&amp;b\\*c\n\n[x]", '[Para "<Link x /a&b*c>"]'),
        ("commonmark", "\u00a0a\u00a0", '[Para "a"]'),
        ("markdown", "ab. x\n\nii) x", '[Para "ab. x", OrderedList(2,LowerRoman,OneParen) [[Plain "x"]]]'),
        ("markdown", "x\n[^1]: n\n\n[^1]", '[Para "x\\n[^1]: n", Para "[^1]"]'),
    ],
)
def test_quick_path_edges(dialect, text, expected):
    assert read(dialect, text) == expected


@pytest.mark.parametrize("text", ["\ufeffa\r\nb\rc", "a\nb\nc"])
def test_normalisation(text):
    assert read("commonmark", text) == '[Para "a\\nb\\nc"]'


@pytest.mark.parametrize("dialect", ["commonmark", "markdown+mmd_title_block"])
def test_only_the_first_byte_order_mark_goes(dialect):
    # With a tab to normalise and metadata possible the text takes another path.
    assert read(dialect, "\ufeff\ufeffx\ta") == read(dialect, "\ufeff\ufeffx a") == '[Para "\ufeffx a"]'


# Carriage returns are normalised line by line as the text is split: the
# result must be that of the text normalised beforehand. (Tabs are left in
# place: code keeps them, see test_markdown_tabs.py.)
RAW_TEXTS = [
    "a\tb\r\n\tcode\r\n\r\n- x\r  \ty\r\n\u00e9\t| t |\r| - |\r",
    "> q\r>\tcode\r\n```\r\n\tf\r\n```\r\n\r\n1.\ta\n\n\t\tb\r",
    "para\rline\r\r\r\n\t\t\n\u4e2d\t*e*\r\n[x]:\t/u\r\n\n[x]\r\n",
    "<div>\r\n\t<p>\tx</p>\r\n</div>\r\r\n\ta\r\nb\r\n",
    # Metadata ending before the first tab, holding one, ending in a
    # carriage return; a rule that opens no metadata block.
    "---\ntitle: *t*\n---\n\tcode\r\n",
    "---\ntitle:\tt\nk: |\n  \tx\n---\n\tcode\n",
    "---\r\ntitle: t\r\n---\r\na\tb\n",
    "---\na\tb\n\n---\n",
] + [
    # A "\r\n", a "\r" and tabs across the steps of sixteen and 64 bytes.
    "a" * k + "\r\n\tc\r" + "b" * k + "\t|\r\n" + "\u00e9" * k + "\t\r"
    for k in (14, 15, 16, 17, 62, 63, 64, 65)
]


@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
@pytest.mark.parametrize("text", RAW_TEXTS)
def test_line_by_line_normalisation_agrees(dialect, text):
    line_feeds = text.replace("\r\n", "\n").replace("\r", "\n")
    assert _velorin.convert(dialect, "json", text) == _velorin.convert(dialect, "json", line_feeds)


def test_tab_expansion_counts_characters():
    assert read("commonmark", "- a\n\n\t\tcode") == read("commonmark", "- a\n\n        code")
    # Table columns: the tab after two two-byte characters stops at 4.
    assert read("markdown", "\u00e9\u00e9\tc\n---\t---\nx\ty\n") == (
        '[Table(Left,Left) head [[[Plain "\u00e9\u00e9"], [Plain "c"]]] body [[[Plain "x"], [Plain "y"]]] foot []]'
    )


@pytest.mark.parametrize(
    "dialect,text",
    [
        ("commonmark", ">" * 100_000),
        ("markdown", "> " * 100_000 + "a"),
        ("commonmark", "- " * 100_000 + "x"),
        ("markdown", "1. " * 100_000 + "x"),
        ("markdown", "::: x\n" * 100_000 + ":::\n" * 100_000),
        ("markdown", "-----\n" * 100_000),
        ("markdown_strict", "<div>\n" * 50_000),
        ("markdown_strict", "<div>" * 100_000),
        ("markdown", "<div>a</div>" * 50_000),
        ("markdown", "\\begin{x}\\end{x}" * 50_000),
        ("markdown", "> ```a\n>\n" * 50_000),
    ],
)
def test_pathological_nesting_gives_a_result(dialect, text):
    doc = json.loads(_velorin.convert(dialect, "json", text))
    assert doc["blocks"]


def test_nesting_stops_at_the_depth_limit():
    out = read("commonmark", "> " * 200 + "a")
    assert out.count("BlockQuote") == 128


# Which blocks may start right after a paragraph line, per dialect: the
# paragraph is interrupted (y) or the line joins it (n).
INTERRUPTERS = {
    "block quote": "> q",
    "ATX heading": "# h",
    "backtick fence": "```\nc\n```",
    "tilde fence": "~~~\nc\n~~~",
    "thematic break": "***",
    "fenced div": "::: x\nc\n:::",
    "HTML comment": "<!-- c -->",
    "list marker": "- b",
}
INTERRUPTS = {
    "markdown": "nnynnnyn",
    "markdown_strict": "yynnnnyn",
    "markdown_github": "yyynnnyy",
    "markdown_mmd": "yyynnnyn",
    "markdown_phpextra": "yynnnnyn",
    "commonmark": "yyyyynyy",
    "gfm": "yyyyynyy",
    "commonmark_x": "yyyyyyyy",
}


@pytest.mark.parametrize("dialect", INTERRUPTS)
def test_paragraph_interruptions(dialect):
    got = ""
    for line in INTERRUPTERS.values():
        first = json.loads(_velorin.convert(dialect, "json", "p\n" + line))["blocks"][0]
        got += "y" if first == {"t": "Para", "c": [{"t": "Str", "c": "p"}]} else "n"
    assert got == INTERRUPTS[dialect]


@pytest.mark.parametrize("ending", ["\r", "\r\n", "\t\r"])
def test_many_lines_of_carriage_returns(ending):
    # Lines end at carriage returns with no line feed in sight: splitting
    # must not search the rest of the text for one at every line.
    n = 200_000
    html = _velorin.convert("commonmark", "html", ("a" + ending) * n)
    assert html.startswith("<p>a") and html.endswith("a</p>")
    assert html.count("a") == n and len(html) < 10 * n


# The block parser keeps a small document's arena and line index for the
# thread's next document (a large one's are freed): a document read after
# another, or a nested read (grid table cells), must not see what came
# before.
REUSED = [
    ("markdown", "+---+---+\n| a | - b |\n+===+===+\n| > c | d |\n+---+---+\n\nTerm\n:   def\n"),
    ("gfm", "- a\n  - b\n\n> q\n> r\n\n```\nx\tx\n```\n\n[l]: /u\n\n[l]\n"),
    ("commonmark", "1. a\n\n   b\n2. c\n\n<div>\n*x*\n</div>\n\nh\n=\n"),
]


def test_documents_after_a_larger_one_read_alike():
    from concurrent.futures import ThreadPoolExecutor

    expected = [_velorin.convert(d, "json", t) for d, t in REUSED]
    # Kept between documents; then more nodes and lines than are kept.
    medium = "- i\n  > q\n\n  ```\n  c\n  ```\n" * 2000
    big = "p\n\n" * 200_000 + medium
    first_medium = _velorin.convert("gfm", "json", medium)
    assert [_velorin.convert(d, "json", t) for d, t in REUSED] == expected
    first_big = _velorin.convert("markdown", "json", big)
    assert [_velorin.convert(d, "json", t) for d, t in REUSED] == expected
    assert _velorin.convert("markdown", "json", big) == first_big
    assert _velorin.convert("gfm", "json", medium) == first_medium
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda dt: _velorin.convert(dt[0], "json", dt[1]), REUSED * 4))
    assert got == expected * 4


# A white-space line inside code loses its container's indentation as every
# other line of the code does (cmark-gfm reads these the same way).
@pytest.mark.parametrize("dialect", ["markdown", "commonmark", "gfm"])
@pytest.mark.parametrize("text,code", [
    ("- a\n\n  ```\n  x\n     \n  y\n  ```\n", r"x\n   \ny"),
    ("- a\n\n  ```\n  x\n  \n  y\n  ```\n", r"x\n\ny"),
    ("- a\n\n        code\n      \n        more\n", r"  code\n\n  more"),
    ("1. ```\n   a\n       \n   b\n   ```\n", r"a\n    \nb"),
])
def test_blank_code_lines_lose_the_item_indentation(dialect, text, code):
    assert f"CodeBlock '{code}'" in read(dialect, text)


# One list holding a whole large document: its nodes are handed back while
# it is built, and its intermediate blocks freed as they are resolved. Every
# item must come out as the same item does in a small document (a tab, a
# fence, a quote, a nested list, a note reference, a link definition used
# further on).
HUGE_ITEMS = [
    ("gfm", "- a\tb [x]\n  - c *d*\n    > e\n    > - f\n\n  ```\n  code\n  ```\n"),
    ("commonmark", "1. a\n   1. b\n      > c\n      > d\n   2. `e`\n"),
    ("markdown", "- [^n] a\n    - b\n      > c `d`\n    - *e*\n"),
    ("gfm", "- " * 24 + "deep\n"),
]


@pytest.mark.parametrize("dialect,item", HUGE_ITEMS)
def test_items_of_a_huge_list_read_as_in_a_small_one(dialect, item):
    tail = "\n[x]: /u\n\n[^n]: note\n"

    def items(count):
        tree = _velorin.convert(dialect, "json", item * count + tail)
        got = json.loads(tree)["blocks"]
        assert len(got) == 1
        return tree, got[0]["c"][-1] if got[0]["t"] == "OrderedList" else got[0]["c"]

    _, small = items(3)
    # About 100,000 arena nodes: pages of many items at a time go back.
    count = 100_000 // (item.count("\n") + item.count("- ") + 2)
    tree, huge = items(count)
    assert len(huge) == count
    assert huge[0] == small[0] and huge[-1] == small[-1]
    assert all(i == small[1] for i in huge[1:-1])
    # Streamed, the nodes are released block by block around the pages
    # handed back: the same page as from the finished tree.
    assert _velorin.convert(dialect, "html", item * count + tail) == _velorin.convert("json", "html", tree)


def test_blocks_after_a_huge_list_survive_a_late_table_candidate():
    # The last item ends in a dash-line table candidate that settles only
    # once the next block has opened: that block must stay whole, wherever
    # the list's nodes fall on the pages it hands back.
    for pad in range(1000, 1064):
        doc = ("- a\n  - b\n" * 14000 + "- x\n\n" + "  p\n\n" * pad + "  ----------\n  foo\n  bar\n"
               + "# H\n\npara\n\n- after\n")
        out = json.loads(_velorin.convert("markdown", "json", doc))["blocks"]
        assert blocks(out[-3:]) == '[Header 1{#h} "H", Para "para", BulletList [[Plain "after"]]]', pad
