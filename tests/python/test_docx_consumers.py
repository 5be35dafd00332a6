"""DOCX packages checked by their consumers: every part parses and every
reference resolves (lxml), python-docx reads texts and styles, and
LibreOffice opens the package and keeps every word, nested notes included."""
import io
import re
import subprocess
import zipfile

import pytest

import _velorin
from tools import need_module, need_program

convert = _velorin.convert

RICH = """---
title: Alpha *Title*
author: [Bravo Author, Charlie Writer]
date: Delta
abstract: Echo abstract
---

# Foxtrot heading {#fox}

Golf **hotel** *india* `juliet` [kilo](http://kilo.example/) and [lima](#fox).
Mike ~~november~~ H~2~O x^2^ "oscar" 'papa'.^[Quebec note ^[Romeo inner ^[Sierra innermost]]]

## 2 Tango {#2-tango}

- Uniform
- Victor
    1. Whiskey
    2. Xray

- [ ] Yankee
- [x] Zulu

Alfa2
:   Bravo2 definition

> Charlie2 quote
>
> - Delta2 quoted item

```
Echo2 code
Foxtrot2 line
```

| Golf2 line
| Hotel2 line

* * *

::: {custom-style="Poem"}
India2 poem
:::

[Juliet2 span]{#sp custom-style="Emphatic Text"} $Kilo2$ and $$Lima2$$

```{=openxml}
<w:p><w:r><w:t>Mike2 raw</w:t></w:r></w:p>
```

See [November2](#2-tango) and [Oscar2](http://kilo.example/)^[Papa2 [Quebec2](http://quebec.example/)].
"""

# The words of the text (not the style names).
WORDS = set(re.findall(r"[A-Z][a-z]+2?", RICH)) - {"Poem", "Emphatic", "Text"}
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"


@pytest.fixture(scope="module")
def rich():
    return convert("markdown", "docx", RICH)


def test_parts_parse_and_references_resolve(rich):
    etree = need_module("lxml.etree")
    z = zipfile.ZipFile(io.BytesIO(rich))
    parts = {n: etree.fromstring(z.read(n)) for n in z.namelist() if n.endswith((".xml", ".rels"))}
    types = parts["[Content_Types].xml"]
    overrides = {e.get("PartName") for e in types}
    assert {"/" + n for n in z.namelist() if n.endswith(".xml") and n != "[Content_Types].xml"} <= overrides

    def rel_ids(name):
        return {e.get("Id"): e.get("Target") for e in parts[name]}

    for part, rels in [("word/document.xml", "word/_rels/document.xml.rels"),
                       ("word/footnotes.xml", "word/_rels/footnotes.xml.rels")]:
        known = rel_ids(rels)
        used = [e.get(R + "id") for e in parts[part].iter() if e.get(R + "id")]
        assert used and all(u in known for u in used), part
    for target in rel_ids("word/_rels/document.xml.rels").values():
        assert target.startswith("http") or "word/" + target in z.namelist()
    note_ids = {e.get(W + "id") for e in parts["word/footnotes.xml"].iter(W + "footnote")}
    refs = [e.get(W + "id") for e in parts["word/document.xml"].iter(W + "footnoteReference")]
    assert len(refs) == 4 and set(refs) | {"0", "-1"} == note_ids
    marks = [e.get(W + "name") for e in parts["word/document.xml"].iter(W + "bookmarkStart")]
    anchors = {e.get(W + "anchor") for e in parts["word/document.xml"].iter(W + "hyperlink") if e.get(W + "anchor")}
    assert anchors and anchors <= set(marks)


def test_python_docx_reads_texts_and_styles(rich):
    docx = need_module("docx")
    d = docx.Document(io.BytesIO(rich))
    texts = [p.text for p in d.paragraphs]
    styles = {p.style.name for p in d.paragraphs}
    assert texts[:5] == ["Alpha Title", "Bravo Author", "Charlie Writer", "Delta", "Abstract"]
    assert {"Heading 1", "Heading 2", "First Paragraph", "Body Text", "Compact", "Source Code"} <= styles
    assert "Golf hotel india juliet kilo and lima. Mike november H2O x2 \u201coscar\u201d \u2018papa\u2019." in texts
    assert d.core_properties.title == "Alpha Title" and d.core_properties.author == "Bravo Author; Charlie Writer"
    heading = next(p for p in d.paragraphs if p.text == "Foxtrot heading")
    assert heading.style.name == "Heading 1"
    bold = [r.text for p in d.paragraphs for r in p.runs if r.bold]
    assert bold == ["hotel"]


def test_libreoffice_keeps_every_word(rich, tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "rich.docx"
    src.write_bytes(rich)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "rich.odt") as z:
        content = z.read("content.xml").decode()
        sheet = z.read("styles.xml").decode()
        # Formulas become formula objects, one token element a letter.
        formulas = ["".join(re.findall(r"<m[in]>([^<]*)</m[in]>", z.read(n).decode()))
                    for n in sorted(z.namelist()) if re.fullmatch(r"Object \d+/content\.xml", n)]
    assert formulas == ["Kilo2", "Lima2"]
    text = re.sub(r"<[^>]+>", " ", content)
    for w in WORDS - set(formulas):
        assert w in text, w
    assert content.count("<text:note ") == 4
    # The title keeps the office's title style, and looks as a title there.
    assert '<text:p text:style-name="Title">Alpha' in content
    title = re.search(r'<style:style style:name="Title" [^>]*?(?:/>|>.*?</style:style>)', sheet, re.S).group(0)
    assert 'fo:text-align="center"' in title and float(re.search(r'fo:font-size="([\d.]+)pt"', title).group(1)) >= 20


def _native_table(cell, ident=""):
    return (f'Table ("{ident}",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
            f'[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 1) '
            f'(ColSpan 1) [Plain [Str "{cell}"]]]]] (TableFoot ("",[],[]) [])')


A, B = _native_table("a"), _native_table("b")


def _raw(markup):
    return 'RawBlock (Format "openxml") "' + markup.replace('"', '\\"') + '"'


def _table_markup(cell):
    """The markup the writer gives a one-cell table."""
    body = zipfile.ZipFile(io.BytesIO(convert("native", "docx", f"[{_native_table(cell)}]"))).read("word/document.xml")
    return re.search(r"<w:tbl>.*</w:tbl>", body.decode()).group(0)


def _alternatives(inside):
    return f'<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">{inside}</mc:AlternateContent>'


T_A, T_B = _table_markup("a"), _table_markup("b")
MARKS = '<w:bookmarkStart w:id="99" w:name="q"/><w:bookmarkEnd w:id="99"/>'
# Two tables with nothing written between them: word processors join them.
APART = {
    "empty paragraph": f"[{A}, Para [], {B}]",
    "html block": f'[{A}, RawBlock (Format "html") "<hr>", {B}]',
    "div after": f'[{A}, Div ("",[],[]) [{B}]]',
    "div before": f'[Div ("",[],[]) [{A}], {B}]',
    "bookmarked div after": f'[{A}, Div ("d",[],[]) [{B}]]',
    "bookmarked table before": f'[{_native_table("a", "t")}, {B}]',
    "bookmarked table after": f'[{A}, {_native_table("b", "t")}]',
    "in a cell": f'[Table ("",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) []) '
                 f'[TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault '
                 f'(RowSpan 1) (ColSpan 1) [{A}, Para [], {B}]]]] (TableFoot ("",[],[]) [])]',
    "in a note": f'[Para [Str "x", Note [{A}, Div ("",[],[]) [{B}]]]]',
    # Raw markup writing no paragraph, or ending in a table of its own.
    "raw bookmark": f'[{A}, {_raw(MARKS)}, {B}]',
    "raw comment as a paragraph": f'[{A}, {_raw("<!-- <w:p/> -->")}, {B}]',
    "raw table before": f"[{_raw(T_A)}, {B}]",
    "raw table and a comment before": f'[{_raw(T_A + "<!-- c -->")}, {B}]',
    "raw table and bookmarks before": f"[{_raw(T_A + MARKS)}, {B}]",
    "raw table and a comment on lines before": f'[{_raw(T_A + "\\n<!-- c -->\\n")}, {B}]',
    "raw table in a content control after": f'[{A}, {_raw(f"<w:sdt><w:sdtPr/><w:sdtContent>{T_B}</w:sdtContent></w:sdt>")}]',
    "raw table in a content control before": f'[{_raw(f"<w:sdt><w:sdtContent>{T_A}</w:sdtContent></w:sdt>")}, {B}]',
    "raw table after": f"[{A}, {_raw(T_B)}]",
    "raw table after bookmarks": f"[{A}, {_raw(MARKS)}, {_raw(T_B)}]",
    # Alternatives: the first choice shows, the fallback where there is none.
    "raw table as the choice after": f'[{A}, {_raw(_alternatives(f"<mc:Choice Requires=\"w14\">{T_B}</mc:Choice>"))}]',
    "raw table as the fallback before": f'[{_raw(_alternatives(f"<mc:Fallback>{T_A}</mc:Fallback>"))}, {B}]',
    # A choice one reader takes and another does not: either may show.
    "raw table as the fallback between": f'[{A}, {_raw(_alternatives(
        f"<mc:Choice Requires=\"w15\"><w:p><w:r><w:t>c</w:t></w:r></w:p></mc:Choice>"
        f"<mc:Fallback>{_table_markup("f")}</mc:Fallback>"))}, {B}]',
}
# Documents holding a third table.
THREE_TABLES = {"in a cell", "raw table as the fallback between"}


def _libreoffice_batch(tmp_path_factory, name, natives):
    """Converts each native document to DOCX, and LibreOffice each of those
    to ODT in one run; the folder holding c0.odt, c1.odt, ..."""
    soffice = need_program("soffice")
    d = tmp_path_factory.mktemp(name)
    for k, native in enumerate(natives):
        (d / f"c{k}.docx").write_bytes(convert("native", "docx", native))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{d}/profile", "--convert-to", "odt",
                    "--outdir", str(d)] + [str(d / f"c{k}.docx") for k in range(len(natives))],
                   check=True, capture_output=True, timeout=300)
    return d


@pytest.fixture(scope="module")
def apart_read(tmp_path_factory):
    return _libreoffice_batch(tmp_path_factory, "apart", list(APART.values()))


@pytest.mark.parametrize("k,name", list(enumerate(APART)))
def test_libreoffice_keeps_tables_apart(apart_read, k, name):
    content = zipfile.ZipFile(apart_read / f"c{k}.odt").read("content.xml").decode()
    cells = re.findall(r"<table:table-cell[^>]*>(.*?)</table:table-cell>", content, re.S)
    # (LibreOffice ends a content control's paragraph with a carriage return.)
    inner = [re.sub(r"<[^>]+>|&#x0d;", "", c) for c in cells]
    # Each of "a" and "b" stands in a table of its own (one cell each).
    assert "a" in inner and "b" in inner, inner
    assert content.count("<table:table ") == (3 if name in THREE_TABLES else 2)


@pytest.mark.parametrize("p", ['<p xmlns="{0}"><r><t>x</t></r></p>', '<o:p xmlns:o="{0}"><o:r><o:t>x</o:t></o:r></o:p>'])
def test_raw_paragraph_of_any_prefix_keeps_tables_apart_alone(p):
    etree = need_module("lxml.etree")
    raw = _raw(p.format(W.strip("{}")))
    body = etree.fromstring(zipfile.ZipFile(io.BytesIO(convert("native", "docx", f"[{A}, {raw}, {B}]")))
                            .read("word/document.xml")).find(f"{W}body")
    # No empty paragraph of the writer's own beside the markup's.
    assert [etree.QName(c).localname for c in body] == ["tbl", "p", "tbl", "sectPr"]


def _cell(blocks):
    return f'Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [{blocks}]'


def _native_row(*cells):
    cols = ",".join(["(AlignDefault,ColWidthDefault)"] * len(cells))
    return (f'Table ("",[],[]) (Caption Nothing []) [{cols}] (TableHead ("",[],[]) []) [TableBody ("",[],[]) '
            f'(RowHeadColumns 0) [] [Row ("",[],[]) [{", ".join(map(_cell, cells))}]]] (TableFoot ("",[],[]) [])')


X, XY, Z = 'Para [Str "x"]', 'Para [Str "x"], Para [Str "y"]', 'Para [Str "z"]'
TA = _native_table("a", "t")
# Raw markup whose attribute values hold ">".
RAW_P = 'RawBlock (Format "openxml") "<w:p w:rsidR=\\"0>1\\"><w:r><w:t>r</w:t></w:r></w:p>"'
RAW_MARK = 'RawBlock (Format "openxml") "<w:bookmarkStart w:id=\\"99\\" w:name=\\"a>b\\"/><w:bookmarkEnd w:id=\\"99\\"/>"'
RAW_C = "<w:p><w:r><w:t>c</w:t></w:r></w:p>"
LIST_TA = f'OrderedList (1,Decimal,Period) [[Plain [Str "i"], {TA}], [Plain [Str "j"]], [Plain [Str "k"]]]'
# Flows (the cells of one row, or the notes of one paragraph) and what each
# should hold: a paragraph's text, or "tbl:" and the table's. A table comes
# apart from a table just before it in the same flow only, and a cell or a
# note ends with a paragraph.
FLOWS = {
    "cell after a cell ending in a table": ([A, f"{X}, {B}"], [["tbl:a", ""], ["x", "tbl:b", ""]]),
    "note after a note ending in a table": (
        [f"{X}, {A}", f"{XY}, {B}"], [["x", "tbl:a", ""], ["x", "y", "tbl:b", ""]]),
    "two tables in a note": ([f"{A}, {B}"], [["", "tbl:a", "", "tbl:b", ""]]),
    "cell ending in a bookmarked table": ([_native_table("a", "t"), X], [["tbl:a", ""], ["x"]]),
    "note ending in a bookmarked div": ([f'{X}, Div ("d",[],[]) [{A}]'], [["x", "tbl:a", ""]]),
    # A bookmark ending after a table in a note ends in the next paragraph:
    # no empty one between, no list split in two.
    "note with a bookmarked table inside": ([f"{X}, {TA}, {Z}"], [["x", "tbl:a", "z"]]),
    "note with a bookmarked div of a table inside": ([f'{X}, Div ("d",[],[]) [{TA}], {Z}'], [["x", "tbl:a", "z"]]),
    "note with a list item holding a bookmarked table": ([f"{X}, {LIST_TA}"], [["x", "i", "tbl:a", "j", "k"]]),
    # Raw markup is never searched for a place to end them: they get a
    # paragraph of their own before it.
    "note with raw markup after a bookmarked table": ([f"{X}, {TA}, {RAW_P}, {Z}"], [["x", "tbl:a", "", "r", "z"]]),
    "note with a raw bookmark after a bookmarked table": ([f"{X}, {TA}, {RAW_MARK}, {Z}"],
                                                          [["x", "tbl:a", "", "z"]]),
    # A cell ends in a paragraph whatever raw markup ends it.
    "cell ending in a raw table and a comment": ([_raw(T_A + "<!-- c -->"), "Plain [Str \"y\"]"],
                                                 [["tbl:a", ""], ["y"]]),
    "cell ending in a table and a raw comment as a paragraph": ([f'{A}, {_raw("<!-- <w:p/> -->")}', X],
                                                                [["tbl:a", ""], ["x"]]),
    "cell ending in a table and raw bookmarks": ([f"{A}, {_raw(MARKS)}", "Plain [Str \"y\"]"],
                                                 [["tbl:a", ""], ["y"]]),
    "cell holding only raw bookmarks": ([_raw(MARKS), X], [[""], ["x"]]),
    "cell holding only a bookmarked div of raw bookmarks": ([f'Div ("d",[],[]) [{_raw(MARKS)}]', X], [[""], ["x"]]),
    # A paragraph only some readers show does not stand for the cell's own.
    **{f"cell holding only a raw paragraph as {what}": (['Plain [Str "keep"]', _raw(_alternatives(alternatives))],
                                                        [["keep"], [""]])
       for what, alternatives in {
           "a choice of a newer version": f'<mc:Choice Requires="w15">{RAW_C}</mc:Choice>',
           "a choice of an unknown one": f'<mc:Choice Requires="foo">{RAW_C}</mc:Choice>',
           "a choice with an empty fallback": f'<mc:Choice Requires="w15">{RAW_C}</mc:Choice><mc:Fallback/>',
           "a choice with a fallback of bookmarks":
               f'<mc:Choice Requires="w15">{RAW_C}</mc:Choice><mc:Fallback>{MARKS}</mc:Fallback>',
       }.items()},
}


def _flows(name):
    flows, _ = FLOWS[name]
    if name.startswith("cell"):
        return f"[{_native_row(*flows)}]"
    return f'[Para [Str "p", {", ".join(f"Note [{n}]" for n in flows)}]]'


@pytest.mark.parametrize("name", FLOWS)
def test_flows_keep_tables_apart_and_end_with_a_paragraph(name):
    etree = need_module("lxml.etree")
    z = zipfile.ZipFile(io.BytesIO(convert("native", "docx", _flows(name))))
    if name.startswith("cell"):
        flows = etree.fromstring(z.read("word/document.xml")).findall(f"{W}body/{W}tbl/{W}tr/{W}tc")
    else:
        notes = etree.fromstring(z.read("word/footnotes.xml")).findall(f"{W}footnote")
        flows = [n for n in notes if n.get(W + "type") is None]
    held = [[("tbl:" if c.tag == W + "tbl" else "") + "".join(c.itertext()).strip() for c in f
             if c.tag in (W + "p", W + "tbl")] for f in flows]
    assert held == FLOWS[name][1]


@pytest.fixture(scope="module")
def flows_read(tmp_path_factory):
    return _libreoffice_batch(tmp_path_factory, "flows", [_flows(n) for n in FLOWS])


@pytest.mark.parametrize("k,name", list(enumerate(FLOWS)))
def test_libreoffice_keeps_each_flow_whole(flows_read, k, name):
    etree = need_module("lxml.etree")
    root = etree.fromstring(zipfile.ZipFile(flows_read / f"c{k}.odt").read("content.xml"))
    text, table = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}", "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    if name.startswith("cell"):
        flows = root.find(f".//{table}table").findall(f"{table}table-row/{table}table-cell")
    else:
        flows = list(root.iter(f"{text}note-body"))
    # The texts of each flow's blocks, empty paragraphs aside: LibreOffice
    # puts a table in a note inside a frame of its own, but it joins no two
    # tables and moves no block to another cell.
    def blocks(f):  # a list's blocks stand in its items
        for c in f:
            yield from (b for i in c.iter(f"{text}list-item") for b in i) if c.tag == f"{text}list" else [c]

    shown = [[t for t in ("".join(c.itertext()) for c in blocks(f)) if t] for f in flows]
    assert shown == [[t.removeprefix("tbl:") for t in held if t] for held in FLOWS[name][1]]
    assert all(len(f.findall(f"{text}list")) <= 1 for f in flows)


# Raw alternatives: the first choice is what shows, and a paragraph in it
# is the markup's own; a figure's cell of bookmarks alone still gets one.
AC = _raw(_alternatives('<mc:Choice Requires="w14"><w:p><w:r><w:t>c</w:t></w:r></w:p></mc:Choice>'
                        '<mc:Fallback><w:p><w:r><w:t>c</w:t></w:r></w:p></mc:Fallback>'))
FIG_MARKS = 'Figure ("",[],[]) (Caption Nothing []) [{}]'
BEFORE, AFTER = 'Para [Str "before"]', 'Para [Str "after"]'
# Each document and the body's blocks LibreOffice shows: a paragraph's text,
# or "tbl:" and the texts of its cells' paragraphs joined by "/".
WHOLE = {
    "alternate paragraph between tables": (f"[{A}, {AC}, {B}]", ["tbl:a", "c", "tbl:b"]),
    "cell of an alternate paragraph": (f"[{_native_row(AC)}]", ["tbl:c"]),
    "figure of raw bookmarks": (f"[{BEFORE}, {FIG_MARKS.format(_raw(MARKS))}, {AFTER}]", ["before", "tbl:", "after"]),
    "figure of a bookmarked div of raw bookmarks": (
        f'[{BEFORE}, {FIG_MARKS.format(f"Div (\"d\",[],[]) [{_raw(MARKS)}]")}, {AFTER}]', ["before", "tbl:", "after"]),
}


@pytest.fixture(scope="module")
def whole_read(tmp_path_factory):
    return _libreoffice_batch(tmp_path_factory, "whole", [native for native, _ in WHOLE.values()])


@pytest.mark.parametrize("k,name", list(enumerate(WHOLE)))
def test_libreoffice_adds_and_moves_no_paragraph(whole_read, k, name):
    etree = need_module("lxml.etree")
    root = etree.fromstring(zipfile.ZipFile(whole_read / f"c{k}.odt").read("content.xml"))
    text, table = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}", "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
    body = root.find(".//{urn:oasis:names:tc:opendocument:xmlns:office:1.0}text")
    shown = ["tbl:" + "/".join("".join(p.itertext()) for p in c.iter(f"{text}p")) if c.tag == f"{table}table"
             else "".join(c.itertext()) for c in body if c.tag in (f"{text}p", f"{text}h", f"{table}table")]
    assert shown == WHOLE[name][1]


# Bookmarks in notes, each the target of a link, and the block each should
# sit on ("tbl:" and a table's text, or a paragraph's text): LibreOffice
# holds a note's table in a frame, and renames a bookmark ending right
# beside it. One row is in the body, where two tables meet the same way.
TU = _native_table("b", "u")
NO_PICTURE = 'Figure ("f",[],[]) (Caption Nothing []) [Plain [Image ("",[],[]) [Str "pic"] ("missing.png","")]]'
NOTE_MARKS = {
    "table ending a note": (f'{X}, {TA}', {"t": "tbl:a"}),
    "table inside a note": (f'{X}, {TA}, {Z}', {"t": "tbl:a"}),
    "div of a table inside a note": (f'{X}, Div ("d",[],[]) [{TA}], {Z}', {"d": "tbl:a", "t": "tbl:a"}),
    "list item's table inside a note": (f"{X}, {LIST_TA}", {"t": "tbl:a"}),
    "two tables in a note": (f"{X}, {A}, {B}", {}),
    "two tables ending a note": (f'{TA}, {TU}', {"t": "tbl:a", "u": "tbl:b"}),
    "two tables inside a note": (f'{X}, {TA}, {TU}, {Z}', {"t": "tbl:a", "u": "tbl:b"}),
    "table and a div of a table inside a note": (f'{X}, {TA}, Div ("e",[],[]) [{TU}], {Z}',
                                                 {"t": "tbl:a", "e": "tbl:b", "u": "tbl:b"}),
    "table and a figure box inside a note": (f'{X}, {TA}, Figure ("f",[],[]) (Caption Nothing []) '
                                             f'[Plain [Str "fig"]], {Z}', {"t": "tbl:a", "f": "tbl:fig"}),
    "raw markup after a table inside a note": (f"{X}, {TA}, {RAW_P}, {Z}", {"t": "tbl:a"}),
    "div of a table ending a note": (f'{X}, Div ("d",[],[]) [{A}]', {"d": "tbl:a"}),
    "div of a marked table ending a note": (f'{X}, Div ("d",[],[]) [{TA}]', {"d": "tbl:a", "t": "tbl:a"}),
    "empty div ending a note": (f'{X}, Div ("d",[],[]) []', {"d": ""}),
    "figure box ending a note": (f'{X}, Figure ("f",[],[]) (Caption Nothing []) [Plain [Str "fig"]]',
                                 {"f": "tbl:fig"}),
    "two tables in the body": (f"{A}, {TU}", {"u": "tbl:b"}),
    # A picture that cannot be drawn: its figure is a box too.
    "table and an undrawn figure inside a note": (f"{X}, {TA}, {NO_PICTURE}, {Z}", {"t": "tbl:a", "f": "tbl:pic"}),
    "table and an undrawn figure in the body": (f"{A}, {NO_PICTURE}", {"f": "tbl:pic"}),
}


def _note_marks(name):
    blocks, marks = NOTE_MARKS[name]
    links = "".join(f', Link ("",[],[]) [Str "to {m}"] ("#{m}","")' for m in marks)
    if name.endswith("the body"):
        return f'[Para [Str "p"{links}], {blocks}]'
    return f'[Para [Str "p"{links}, Note [{blocks}]]]'


@pytest.mark.parametrize("name", [n for n in NOTE_MARKS if not n.endswith("the body")])
def test_note_paragraphs_keep_the_note_style(name):
    etree = need_module("lxml.etree")
    z = zipfile.ZipFile(io.BytesIO(convert("native", "docx", _note_marks(name))))
    note = [n for n in etree.fromstring(z.read("word/footnotes.xml")).findall(f"{W}footnote")
            if n.get(W + "type") is None][0]
    # List items keep their list's style; raw markup its own.
    styles = [p.find(f"{W}pPr/{W}pStyle") for p in note.findall(f"{W}p")
              if p.find(f"{W}pPr/{W}numPr") is None and not p.attrib]
    assert [s.get(W + "val") if s is not None else None for s in styles] == ["FootnoteText"] * len(styles)


# LibreOffice drops a note's last paragraph when it is empty, and with it
# the bookmark of an empty Div ending the note.
SHOWN_MARKS = [n for n in NOTE_MARKS if n != "empty div ending a note"]


@pytest.fixture(scope="module")
def note_marks_read(tmp_path_factory):
    return _libreoffice_batch(tmp_path_factory, "marks", [_note_marks(n) for n in SHOWN_MARKS])


@pytest.mark.parametrize("k,name", list(enumerate(SHOWN_MARKS)))
def test_libreoffice_keeps_bookmarks_in_notes(note_marks_read, k, name):
    etree = need_module("lxml.etree")
    root = etree.fromstring(zipfile.ZipFile(note_marks_read / f"c{k}.odt").read("content.xml"))
    text, table = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}", "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"

    def place(mark):  # the table holding the mark or framed in its paragraph, else the paragraph
        p = next(mark.iterancestors(f"{text}p", f"{text}h"))
        t = next(p.iterancestors(f"{table}table"), None)
        if t is None:
            t = next(p.iter(f"{table}table"), None)
        return "tbl:" + "".join(t.itertext()) if t is not None else "".join(p.itertext())

    marks = [m for tag in ("bookmark", "bookmark-start") for m in root.iter(text + tag)]
    assert {m.get(text + "name"): place(m) for m in marks} == NOTE_MARKS[name][1]


# Comments marked in notes: started, ended, or both there, nested notes and
# a comment's text among them. LibreOffice refuses the whole package when a
# comment's reference stands in a note.
def _c(i, text="c"):
    return f'[{text}]{{.comment-start id="{i}"}}'


def _e(i):
    return f'[]{{.comment-end id="{i}"}}'


COMMENTS_IN_NOTES = {
    "started in a note and left open": (f"A^[n {_c(1)}x] b.", 1),
    "started and ended in a note": (f"A^[n {_c(1)}x {_e(1)} y] b.", 1),
    "a body comment ended in a note": (f"A {_c(1)}x^[n {_e(1)} y] b.", 1),
    "a body comment ended in a nested note": (f"A {_c(1)}x^[n ^[inner {_e(1)}] y] b.", 1),
    "started in a note, ended in its nested note": (f"A^[n {_c(1)}x ^[inner {_e(1)}] y] b.", 1),
    "a note in a comment's text": (f"A {_c(1, 'see^[deep ' + _c(2) + 'z]')}x {_e(1)} b.", 2),
    "several notes and comments": (f"A {_c(1)}x^[n {_c(2)}p {_e(1)} q {_e(2)}] y {_c(3)}z^[m {_c(4)}r] w {_e(3)}.\n\n"
                                   f"Next^[o {_e(3)} {_c(5)}s].", 5),
}


@pytest.fixture(scope="module")
def comments_read(tmp_path_factory):
    natives = [convert("markdown", "native", md) for md, _ in COMMENTS_IN_NOTES.values()]
    return _libreoffice_batch(tmp_path_factory, "comments", natives)


@pytest.mark.parametrize("k,name", list(enumerate(COMMENTS_IN_NOTES)))
def test_libreoffice_loads_comments_marked_in_notes(comments_read, k, name):
    # LibreOffice exits 0 when it cannot load a file: only the missing output tells.
    odt = comments_read / f"c{k}.odt"
    assert odt.exists()
    content = zipfile.ZipFile(odt).read("content.xml").decode()
    count = COMMENTS_IN_NOTES[name][1]
    assert content.count("<office:annotation ") == content.count("<office:annotation-end ") == count
