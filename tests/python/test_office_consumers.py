"""Forms that LibreOffice refused, crashed on or hid, written as RTF, DOCX
and ODT and opened by LibreOffice in two headless runs (to text, and to ODT
for the column widths it lays out): unbounded, mixed and too wide column widths,
column spans past the last column, cells past the declared columns,
headings deeper than ten levels, a footnote holding an identified Div around a table, an ordered list's start
number, the table of contents, tables nested in cells, and cells pushed
past the grid by cells merged down from above, and a note inside
superscript."""
import concurrent.futures
import io
import re
import subprocess
import zipfile

import pytest

import _velorin
from docjson import doc_json, s
from tools import need_module, need_program
from test_latex_tables import cell, cols, row, table

convert = _velorin.convert


def words_table(widths, spans=()):
    """One row of cells "alpha", "beta"... under the given column widths;
    `spans` gives column spans by cell."""
    names = ["alpha", "beta", "gamma", "delta"][:len(widths)]
    spans = list(spans) + [1] * len(names)
    return table(cols(*[("AlignDefault", w) for w in widths]),
                 bodies=[[row(*[cell(s(n), cs=c) for n, c in zip(names, spans)]),
                          row(*[cell(s(n.upper())) for n in names])]])


HEADINGS = [{"t": "Header", "c": [level, [f"h{level}", [], []], [s(f"Level{level}")]]} for level in (1, 2, 11, 12)]

NOTE_DIV_TABLE = [{"t": "Para", "c": [s("Before"), {"t": "Note", "c": [
    {"t": "Div", "c": [["boxed", [], []], [words_table([None, None])]]}]}]}]

# Cells past the two declared columns, after a span past them too.
PAST_COLUMNS = table(cols(("AlignDefault", 0.5), ("AlignDefault", None)),
                     bodies=[[row(cell(s("alpha"), cs=9), cell(s("beta")), cell(s("gamma"), rs=2)),
                              row(cell(s("delta")), cell(s("epsilon")))]])
PAST_WORDS = ["alpha", "beta", "gamma", "delta", "epsilon"]

# A table in a cell of a table, and a third level inside that.
NESTED = convert("html", "json", "<table><tr><td>outer one<table><tr><td>inner aa</td><td>inner bb</td></tr>"
                 "<tr><td>inner cc</td><td><table><tr><td>deep x</td></tr></table></td></tr></table></td>"
                 "<td>outer two</td></tr></table><p>after table</p>")

# A cell merged down from above pushes the next row's cell past the grid
# reckoned without it.
MERGED_DOWN = table(cols(("AlignDefault", None)),
                    bodies=[[row(cell(s("alpha"), rs=3, cs=2)), row(cell(s("beta"), rs=3)), row(cell(s("gamma")))]])

# A note inside superscript text, after a character written by its code.
SUPER_NOTE = [{"t": "Para", "c": [s("Before"), {"t": "Superscript", "c": [
    s("abécho"), {"t": "Note", "c": [{"t": "Para", "c": [s("inside")]}]}]}]}]

# A table of given widths four lists deep: the indent leaves it less room.
LISTED_WIDE = words_table([0.7, 0.3])
for _ in range(4):
    LISTED_WIDE = {"t": "BulletList", "c": [[{"t": "Plain", "c": [s("item")]}, LISTED_WIDE]]}

# A link whose target keeps the spaces around it (LaTeX's \href{ url }).
SPACED_LINK = doc_json([{"t": "Para", "c": [s("see"), {"t": "Space"}, {"t": "Link", "c": [
    ["", [], []], [s("there")], [" http://example.com/x\t", ""]]}]}])

# Links to a Div's and a Span's identifiers; the Div's first block is a
# list, the Span sits in a Div of its own.
DIV_LINK = convert("markdown", "json", "::: {#sec}\n- Inside the div.\n:::\n\n::: {#outer}\nA [span]{#sp} here.\n:::\n\n"
                   "see [there](#sec), [the span](#sp) and [outer](#outer)\n")

# Every kind of link target: a contents entry its heading links back to, a
# Div opening with a heading, both right after a table, a table, and Divs
# in a list item and a quote.
TARGETS = convert("markdown", "json", """- [Motivation](#motivation){#toc1}

- Item

  ::: {#initem}
  In the item, see [quoted](#inquote).
  :::

> ::: {#inquote}
> In the quote, see [item](#initem).
> :::

| a |
|---|
| b |

::: {#sec}
# Motivation {#motivation}

Back to [contents](#toc1), [the section](#sec) and [the table](#tbl).
:::

| c |
|---|
| d |

: Numbers {#tbl}
""")

# Rows shorter than the grid, beside a row that spans it.
SHORT_ROWS = convert("html", "json", "<table><tr><td>a</td><td colspan=3>b</td></tr><tr><td>c</td><td>d</td></tr>"
                     "<tr><td>e</td><td>f</td><td>g</td><td>h</td></tr></table>")

# Cells whose Div holds nothing or ends in a table: each cell keeps a
# paragraph, so LibreOffice keeps the cell, and the one-cell table.
EMPTY_DIV_CELLS = convert("html", "json", '<table><tr><td>one</td><td><div id="x"></div></td></tr></table>'
                          '<table><tr><td><div id="y"></div></td></tr></table><p>between</p>'
                          '<table><tr><td>two</td><td><div id="z"><table><tr><td>inner</td></tr></table></div></td>'
                          '</tr></table><p>after</p>')

# Headings and code blocks inside a quote, a list item and a cell.
NESTED_TARGETS = convert("markdown", "json", "> # Quoted {#qh}\n>\n> ``` {#qc}\n> code\n> ```\n\n"
                         "- # Item {#ih}\n\n  ``` {#ic}\n  listed\n  ```\n\n"
                         "see [qh](#qh), [qc](#qc), [ih](#ih), [ic](#ic)\n")

# A repeated identifier: the heading's bookmark keeps the name.
REPEATED_IDS = convert("markdown", "json", "# Other {#b}\n\n[to b](#b){#b} and [again]{#b}\n")

# A short row beside a cell that a row span from above still covers.
SHORT_SPANNED = convert("html", "json", "<table><tr><td>a</td><td>b</td><td rowspan=2>c</td></tr><tr><td>d</td></tr>"
                        "<tr><td>e</td><td>f</td><td>g</td></tr></table>")

# Identified tables whose first cells are empty: at the document's end,
# and before a row with text.
EMPTY_CELL_TABLES = convert("html", "json", '<p>Start</p><table id="later"><tr><td></td><td></td></tr>'
                            '<tr><td>x</td></tr></table><table id="last"><tr><td></td></tr></table>')

# name -> (format, document JSON, options, words the text must show)
FILES = {
    "huge-width.rtf": ("rtf", doc_json([words_table([1e16, None, 0.3])]), {}, ["alpha", "beta", "gamma"]),
    "mixed-width.rtf": ("rtf", doc_json([words_table([0.5, None, 0.5])]), {}, ["alpha", "beta", "gamma"]),
    "mixed-width.odt": ("odt", doc_json([words_table([0.5, None, 0.5])]), {}, ["alpha", "beta", "gamma"]),
    "huge-width.odt": ("odt", doc_json([words_table([1e16, None])]), {}, ["alpha", "beta"]),
    "wide-width.docx": ("docx", doc_json([words_table([1.40, 0.85])]), {}, ["alpha", "beta"]),
    "wide-width.odt": ("odt", doc_json([words_table([1.40, 0.85])]), {}, ["alpha", "beta"]),
    "wide-width.rtf": ("rtf", doc_json([words_table([1.40, 0.85])]), {}, ["alpha", "beta"]),
    "list-width.docx": ("docx", doc_json([LISTED_WIDE]), {}, ["alpha", "beta"]),
    "wide-span.docx": ("docx", doc_json([words_table([None, None, None], spans=[1, 9, 1])]), {},
                       ["alpha", "beta", "gamma", "ALPHA", "BETA", "GAMMA"]),
    "deep-headings.odt": ("odt", doc_json(HEADINGS), {"toc": True, "toc_depth": 2},
                          ["Level1", "Level2", "Level11", "Level12"]),
    "note-div-table.odt": ("odt", doc_json(NOTE_DIV_TABLE), {}, ["Before"]),
    "past-columns.rtf": ("rtf", doc_json([PAST_COLUMNS]), {}, PAST_WORDS),
    "past-columns.docx": ("docx", doc_json([PAST_COLUMNS]), {}, PAST_WORDS),
    "past-columns.odt": ("odt", doc_json([PAST_COLUMNS]), {}, PAST_WORDS),
    "nested-table.rtf": ("rtf", NESTED, {}, ["outer one", "inner aa", "inner bb", "inner cc", "deep x", "outer two",
                                             "after table"]),
    "merged-down.docx": ("docx", doc_json([MERGED_DOWN]), {}, ["alpha", "beta", "gamma"]),
    "super-note.rtf": ("rtf", doc_json(SUPER_NOTE), {}, ["Beforeabécho1"]),
    "start.odt": ("odt", convert("markdown", "json", "3. third\n4. fourth\n"), {}, ["3. third", "4. fourth"]),
    "definition-list.docx": ("docx", convert("markdown", "json", "---\ntitle: T\n---\n\nTerm\n:   - first item\n\n"
                                                                 "    - second item\n"), {}, ["first item"]),
    "internal-link.rtf": ("rtf", convert("markdown", "json", "# Intro {#intro}\n\nsee [there](#intro)\n"), {},
                          ["Intro", "there"]),
    "spaced-link.docx": ("docx", SPACED_LINK, {}, ["there"]),
    "spaced-link.odt": ("odt", SPACED_LINK, {}, ["there"]),
    "spaced-link.rtf": ("rtf", SPACED_LINK, {}, ["there"]),
    "code-emphasis.odt": ("odt", convert("markdown", "json", "*a `code`* and **`bold`**\n"), {}, ["code", "bold"]),
    "div-link.odt": ("odt", DIV_LINK, {}, ["Inside", "there"]),
    "div-link.rtf": ("rtf", DIV_LINK, {}, ["Inside", "there"]),
    "targets.docx": ("docx", TARGETS, {}, ["Motivation", "Numbers"]),
    "short-rows.docx": ("docx", SHORT_ROWS, {}, ["a", "b", "c", "d", "h"]),
    "targets.odt": ("odt", TARGETS, {}, ["Motivation", "Numbers"]),
    "targets.rtf": ("rtf", TARGETS, {}, ["Motivation", "Numbers"]),
    "empty-div-cells.docx": ("docx", EMPTY_DIV_CELLS, {}, ["one", "two", "inner", "between", "after"]),
    "nested-targets.docx": ("docx", NESTED_TARGETS, {}, ["Quoted", "code", "Item", "listed"]),
    "repeated-ids.docx": ("docx", REPEATED_IDS, {}, ["Other", "to b", "again"]),
    "repeated-ids.odt": ("odt", REPEATED_IDS, {}, ["Other", "to b", "again"]),
    "repeated-ids.rtf": ("rtf", REPEATED_IDS, {}, ["Other", "to b", "again"]),
    "short-spanned.docx": ("docx", SHORT_SPANNED, {}, ["a", "b", "c", "d", "e", "f", "g"]),
    "empty-cell-tables.odt": ("odt", EMPTY_CELL_TABLES, {}, ["Start", "x"]),
    "empty-cell-tables.rtf": ("rtf", EMPTY_CELL_TABLES, {}, ["Start", "x"]),
    # Notes after a second top-level heading go on counting.
    "note-numbers.docx": ("docx", convert("markdown", "json", "# A\n\nx[^1] y[^2]\n\n# B\n\nz[^3]\n\n"
                                                              "[^1]: one\n[^2]: two\n[^3]: three\n"), {}, ["z3"]),
    "cell-paragraphs.rtf": ("rtf", convert("markdown", "json", "| a | b |\n|---|---|\n| c | d |\n\n"
                                                               "- | x |\n  |---|\n  | y |\n"), {}, ["a", "d", "y"]),
}


def write_files(tmp_path):
    for name, (to, text, options, _) in FILES.items():
        data = convert("json", to, text, standalone=True, **options)
        (tmp_path / name).write_bytes(data.encode() if isinstance(data, str) else data)


@pytest.fixture(scope="module")
def opened(tmp_path_factory):
    soffice = need_program("soffice")
    tmp = tmp_path_factory.mktemp("office")
    write_files(tmp)

    # One process per file, each writing into its own directory.
    def one(item):
        i, name = item
        for target, outdir in (("txt:Text (encoded):UTF8", "txt"), ("odt", "odt")):
            subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp}/profile{i % 4}", "--convert-to",
                            target, "--outdir", str(tmp / outdir / name), str(tmp / name)], capture_output=True,
                           timeout=300)

    names = list(enumerate(FILES))
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        # Profiles are made by the first run of each; then the rest in parallel.
        list(pool.map(one, names[:4]))
        list(pool.map(one, names[4:]))
    return tmp


@pytest.mark.parametrize("name", list(FILES))
def test_libreoffice_opens_and_shows_every_word(opened, name):
    txt = opened / "txt" / name / (name.rsplit(".", 1)[0] + ".txt")
    assert txt.exists(), f"LibreOffice did not open {name}"
    text = " ".join(txt.read_text(encoding="utf-8-sig").split())
    for word in FILES[name][3]:
        assert word in text, word


@pytest.mark.parametrize("name", ["huge-width.rtf", "mixed-width.rtf", "mixed-width.odt", "huge-width.odt",
                                  "wide-width.docx", "wide-width.odt", "wide-width.rtf"])
def test_every_column_keeps_a_width_on_the_page(opened, name):
    with zipfile.ZipFile(opened / "odt" / name / (name.rsplit(".", 1)[0] + ".odt")) as z:
        content = z.read("content.xml").decode()
    widths = [float(w) for w in re.findall(r'style:column-width="([\d.]+)in"', content)]
    assert widths and min(widths) > 0.25 and sum(widths) < 7, widths


def test_a_table_in_a_list_ends_within_the_text(opened):
    content = odt_content(opened, "list-width.docx")
    props = re.search(r"<style:table-properties [^>]*>", content).group(0)
    width = float(re.search(r'style:rel-width="([\d.]+)%"', props).group(1)) / 100
    margin = float(re.search(r'fo:margin-left="([\d.]+)in"', props).group(1))
    # LibreOffice's text is 6.5 inches wide.
    assert margin > 1.5 and margin + width * 6.5 <= 6.5, props


def test_a_table_in_a_note_keeps_its_words(opened):
    # Notes cannot hold tables in LibreOffice: the cells come as paragraphs.
    content = zipfile.ZipFile(opened / "odt" / "note-div-table.odt" / "note-div-table.odt").read("content.xml").decode()
    note = content[content.index("<text:note "):content.index("</text:note>")]
    assert [w for w in re.findall(r">([A-Za-z]+)<", note) if w.lower() != w or w in ("alpha", "beta")] == [
        "alpha", "beta", "ALPHA", "BETA"]


def test_a_table_in_a_cell_stays_inside_the_cell(opened):
    content = zipfile.ZipFile(opened / "odt" / "nested-table.rtf" / "nested-table.odt").read("content.xml").decode()
    marks = re.findall(r"<table:table |</table:table>|<table:table-cell|(?:outer|inner|deep) \w+", content)
    assert marks == ["<table:table ", "<table:table-cell", "outer one",
                     "<table:table ", "<table:table-cell", "inner aa", "<table:table-cell", "inner bb",
                     "<table:table-cell", "inner cc", "<table:table-cell",
                     "<table:table ", "<table:table-cell", "deep x", "</table:table>", "</table:table>",
                     "<table:table-cell", "outer two", "</table:table>"]


def test_table_of_contents_lists_the_headings_down_to_the_depth(opened):
    text = (opened / "txt" / "deep-headings.odt" / "deep-headings.txt").read_text(encoding="utf-8-sig").split()
    # The entries come before the headings themselves.
    assert text[:2] == ["Level1", "Level2"]
    content = zipfile.ZipFile(opened / "deep-headings.odt").read("content.xml").decode()
    assert '<text:a xlink:type="simple" xlink:href="#h1">Level1</text:a>' in content
    assert 'text:outline-level="10"' in content and 'text:outline-level="11"' not in content


def test_a_list_in_a_definition_stays_a_list(opened):
    content = zipfile.ZipFile(opened / "odt" / "definition-list.docx" / "definition-list.odt").read(
        "content.xml").decode()
    lists = re.findall(r"<text:list [^>]*>.*?</text:list>", content)
    assert len(lists) == 1 and re.findall(r">(\w+ item)<", lists[0]) == ["first item", "second item"]


def odt_content(opened, name):
    return zipfile.ZipFile(opened / "odt" / name / (name.rsplit(".", 1)[0] + ".odt")).read("content.xml").decode()


def test_an_internal_link_reaches_its_heading(opened):
    content = odt_content(opened, "internal-link.rtf")
    assert re.search(r'<text:h [^>]*><text:bookmark text:name="intro"/>', content)
    assert 'xlink:href="#intro"' in content


@pytest.mark.parametrize("name", ["spaced-link.docx", "spaced-link.odt", "spaced-link.rtf"])
def test_a_link_target_with_spaces_around_it_stays_a_link(opened, name):
    assert re.findall(r'xlink:href="([^"]*)"', odt_content(opened, name)) == ["http://example.com/x"]


def test_decorated_inline_code_keeps_its_decoration(opened):
    with zipfile.ZipFile(opened / "odt" / "code-emphasis.odt" / "code-emphasis.odt") as z:
        content, styles = z.read("content.xml").decode(), z.read("styles.xml").decode()

    def props(name):
        m = re.search(r'<style:style style:name="%s"[^>]*>(.*?)</style:style>' % name, content + styles, re.S)
        return m.group(1) if m else ""
    for word, prop in (("code", 'fo:font-style="italic"'), ("bold", 'fo:font-weight="bold"')):
        # The word's spans, innermost last: one decorates, one sets the code font.
        m = re.search(r'((?:<text:span text:style-name="[^"]+">)+)%s<' % word, content)
        names = re.findall(r'text:style-name="([^"]+)"', m.group(1))
        assert any(prop in props(n) for n in names), (word, names)


def test_python_docx_reads_every_cell_of_a_wide_span():
    docx = need_module("docx")
    data = convert("json", "docx", FILES["wide-span.docx"][1])
    rows = docx.Document(io.BytesIO(data)).tables[0].rows
    # The cell after the span takes a column of its own past the declared
    # three; the shorter row ends with an empty cell over it.
    assert [[c.text for c in r.cells] for r in rows] == [["alpha", "beta", "beta", "gamma"],
                                                         ["ALPHA", "BETA", "GAMMA", ""]]


def test_abstract_style_is_defined():
    data = convert("markdown", "odt", "---\nabstract: Short text.\n---\n\nBody\n")
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert '<text:p text:style-name="Abstract">Short text.</text:p>' in z.read("content.xml").decode()
        assert 'style:name="Abstract"' in z.read("styles.xml").decode()


@pytest.mark.parametrize("name", ["div-link.odt", "div-link.rtf"])
def test_internal_links_reach_divs_and_spans(opened, name):
    content = odt_content(opened, name)
    marks = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"/>(?:<[^>]*>)*([^<]*)', content)
    # Each bookmark stands before its element's first words.
    found = {m: text for m, text in marks if m in ("sec", "sp", "outer")}
    assert sorted(found) == ["outer", "sec", "sp"], found
    assert found["sec"] == "Inside the div." and found["sp"].startswith("span") and found["outer"] == "A ", found
    assert re.findall(r'xlink:href="#([^"]*)"', content) == ["sec", "sp", "outer"]


@pytest.mark.parametrize("name", ["targets.docx", "targets.odt", "targets.rtf"])
def test_every_link_target_is_a_bookmark(opened, name):
    content = odt_content(opened, name)
    marks = set(re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"/>', content))
    assert {"toc1", "sec", "motivation", "tbl", "initem", "inquote"} <= marks, marks
    # The Div's bookmark leaves the heading a heading.
    assert re.search(r'<text:h [^>]*text:outline-level="1"[^>]*>.*Motivation', content)


def test_short_rows_keep_their_cells_in_place(opened):
    content = odt_content(opened, "short-rows.docx")
    rows = re.findall(r"<table:table-row[^>]*>(.*?)</table:table-row>", content)
    cells = [re.findall(r'<table:table-cell([^>]*)>(?:<text:p[^>]*>([^<]*)</text:p>)?', r) for r in rows]
    # A cell's span as LibreOffice reads it, and its text; the short row ends
    # with an empty cell over the rest, its own cells keep one column each.
    shown = [[(int((re.findall(r'number-columns-spanned="(\d+)"', a) or ["1"])[0]), t) for a, t in r] for r in cells]
    assert shown == [[(1, "a"), (3, "b")], [(1, "c"), (1, "d"), (2, "")],
                     [(1, "e"), (1, "f"), (1, "g"), (1, "h")]], shown


def table_cells(content):
    """Each table's rows, each row's cells as (attributes, inner markup)."""
    return [[re.findall(r"<table:(?:covered-)?table-cell([^>]*?)(?:/>|>(.*?)</table:(?:covered-)?table-cell>)", r)
             for r in re.findall(r"<table:table-row[^>]*>(.*?)</table:table-row>", t)]
            for t in re.findall(r"<table:table [^>]*>(.*?)</table:table>", content)]


def test_cells_holding_an_empty_div_or_one_ending_in_a_table_are_kept(opened):
    content = odt_content(opened, "empty-div-cells.docx")
    tables = table_cells(content[:content.index("inner")] + content[content.index("inner"):])
    # The first two tables keep their cells; the third one's second cell
    # holds the inner table.
    assert [len(r) for r in tables[0]] == [2] and [len(r) for r in tables[1]] == [1], tables
    assert content.count("<table:table ") == 4
    marks = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"', content)
    assert {"x", "y", "z"} <= set(marks), marks
    # The bookmarks stay in their cells.
    cell = tables[0][0][1][1]
    assert 'name="x"' in cell, tables[0]


def test_headings_and_code_in_quotes_and_items_are_link_targets(opened):
    content = odt_content(opened, "nested-targets.docx")
    marks = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"/>(?:<[^>]*>)*([^<]*)', content)
    found = {m: text for m, text in marks}
    assert {"qh", "qc", "ih", "ic"} <= set(found), found
    assert found["qh"] == "Quoted" and found["ih"] == "Item" and found["qc"] == "code" and found["ic"] == "listed", found


@pytest.mark.parametrize("name", ["repeated-ids.docx", "repeated-ids.odt", "repeated-ids.rtf"])
def test_a_repeated_identifier_keeps_its_first_place(opened, name):
    content = odt_content(opened, name)
    # One bookmark of the name (LibreOffice renames a second one), on the
    # heading; links to it land there.
    marks = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]*)"', content)
    assert marks == ["b"], marks
    assert re.search(r'<text:h [^>]*><text:bookmark(?:-start)? text:name="b"/>(?:<[^>]*>)*Other', content), name


def test_a_short_row_continues_a_row_span_from_above(opened):
    rows = table_cells(odt_content(opened, "short-spanned.docx"))[0]
    texts = [[re.sub(r"<[^>]*>", "", inner) for _, inner in r] for r in rows]
    spans = [[int((re.findall(r'number-(?:rows|columns)-spanned="(\d+)"', a) or ["1"])[0]) for a, _ in r]
             for r in rows]
    # c spans down two rows; the short row's filler covers the middle column
    # only, and LibreOffice shows the covered cell under c.
    assert texts == [["a", "b", "c"], ["d", "", ""], ["e", "f", "g"]], texts
    assert spans[0] == [1, 1, 2] and spans[1] == [1, 1, 1], spans
    assert "covered" in re.findall(r"<table:table-row[^>]*>(.*?)</table:table-row>", odt_content(
        opened, "short-spanned.docx"))[1]
    # python-docx reads the merge on: c shows in both rows it spans.
    docx = need_module("docx")
    rows = docx.Document(io.BytesIO(convert("json", "docx", SHORT_SPANNED))).tables[0].rows
    assert [[c.text for c in r.cells] for r in rows] == [["a", "b", "c"], ["d", "", "c"], ["e", "f", "g"]]


@pytest.mark.parametrize("name", ["empty-cell-tables.odt", "empty-cell-tables.rtf"])
def test_table_bookmarks_stay_in_the_first_cell(opened, name):
    tables = table_cells(odt_content(opened, name))
    assert len(tables) == 2, tables
    later, last = tables
    assert 'name="later"' in later[0][0][1] and 'name="later"' not in "".join(c for r in later[1:] for _, c in r)
    assert 'name="last"' in last[0][0][1], last


def test_rtf_cells_end_with_their_last_paragraph(opened):
    # The cell mark ends a cell's last paragraph: a paragraph mark before it
    # would leave an empty paragraph at the foot of every cell.
    tables = table_cells(odt_content(opened, "cell-paragraphs.rtf"))
    cells = [inner for table in tables for row in table for _, inner in row]
    assert len(cells) == 6
    assert all(len(re.findall(r"<text:p\b", inner)) == 1 for inner in cells), cells
