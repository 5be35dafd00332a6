"""The docx reader end to end: packages written here with zipfile and literal
Word XML, with python-docx, and by LibreOffice from an HTML page."""
import io
import json
import os
import re
import struct
import subprocess
import sys
import zipfile
import zlib

import pytest

import _velorin
from mdjson import blocks, inl
from tools import need_module, need_program

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'


def package(body="", styles="", numbering="", footnotes="", rels="", files=None, document=None):
    """A Word package: the body of word/document.xml and the optional parts."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        if document is None:
            document = f"<w:document {W} {R}><w:body>{body}</w:body></w:document>"
        z.writestr("word/document.xml", document)
        if styles:
            z.writestr("word/styles.xml", f"<w:styles {W}>{styles}</w:styles>")
        if numbering:
            z.writestr("word/numbering.xml", f"<w:numbering {W}>{numbering}</w:numbering>")
        if footnotes:
            z.writestr("word/footnotes.xml", f"<w:footnotes {W}>{footnotes}</w:footnotes>")
        if rels:
            z.writestr("word/_rels/document.xml.rels", f"<Relationships {REL}>{rels}</Relationships>")
        for name, data in (files or {}).items():
            z.writestr(name, data)
    return buf.getvalue()


def read(data, fmt="docx"):
    return json.loads(_velorin.convert(fmt, "json", data))


def body(data, fmt="docx"):
    return blocks(read(data, fmt)["blocks"])


def style(sid, name, based_on=None, extra=""):
    base = f'<w:basedOn w:val="{based_on}"/>' if based_on else ""
    return f'<w:style w:styleId="{sid}"><w:name w:val="{name}"/>{base}{extra}</w:style>'


def para(text, sid=None, ppr="", runs=None):
    props = (f'<w:pStyle w:val="{sid}"/>' if sid else "") + ppr
    content = runs if runs is not None else f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'
    return f"<w:p><w:pPr>{props}</w:pPr>{content}</w:p>"


def run(text, rpr=""):
    return f'<w:r><w:rPr>{rpr}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'


def field(instr, result, separate=True):
    sep = '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' if separate else ""
    return ('<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
            f'<w:r><w:instrText xml:space="preserve">{instr}</w:instrText></w:r>{sep}'
            f'{run(result)}<w:r><w:fldChar w:fldCharType="end"/></w:r>')


# ---------------------------------------------------------------- package

def test_container_errors_and_empty_packages():
    with pytest.raises(RuntimeError, match="^container error: corrupt zip archive: missing end-of-central-directory record$"):
        _velorin.convert("docx", "json", b"PK")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("a.txt", "hello")
    assert _velorin.convert("docx", "json", buf.getvalue()) == \
        '{"verodu-api-version":[1,23,1,2],"meta":{},"blocks":[]}'


def test_archive_that_expands_beyond_the_bound_is_refused():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        with z.open("word/document.xml", "w", force_zip64=False) as f:
            chunk = b"\0" * (1 << 24)
            for _ in range(64):
                f.write(chunk)
    data = buf.getvalue()
    assert len(data) < 2_000_000
    with pytest.raises(RuntimeError, match="^container error: zip archive expands beyond 268435456 bytes$"):
        _velorin.convert("docx", "json", data)


def test_main_part_and_part_paths():
    doc2 = f"<w:document {W}><w:body>{para('second')}</w:body></w:document>"
    root_rels = lambda target: (f'<Relationships {REL}><Relationship Id="rId1" '
                                'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
                                f'Target="{target}"/></Relationships>')
    named = package(para("first"), files={"word/document2.xml": doc2, "_rels/.rels": root_rels("word/document2.xml")})
    assert body(named) == '[Para "second"]'
    # A target from the package root names the part without its slash.
    rooted = package(para("first"), files={"word/document2.xml": doc2, "_rels/.rels": root_rels("/word/document2.xml")})
    assert body(rooted) == '[Para "second"]'
    missing = package(para("first"), files={"_rels/.rels": root_rels("word/nothing.xml")})
    assert body(missing) == '[Para "first"]'
    # The main part's own relationships, named after it, give its links.
    linked = f'<w:document {W} {R}><w:body><w:p><w:hyperlink r:id="rId7"><w:r><w:t>site</w:t></w:r></w:hyperlink></w:p></w:body></w:document>'
    link_rels = (f'<Relationships {REL}><Relationship Id="rId7" Target="https://e.x/" '
                 'TargetMode="External"/></Relationships>')
    data = package(para("first"), files={"word/document2.xml": linked, "_rels/.rels": root_rels("word/document2.xml"),
                                         "word/_rels/document2.xml.rels": link_rels})
    assert "https://e.x/" in _velorin.convert("docx", "html", data)
    # Styles through relationships in id order; the first part that exists wins.
    styles = lambda name: f"<w:styles {W}>{style('S', name)}</w:styles>"
    rels = ('<Relationship Id="rId2" Target="styles.xml"/>'
            '<Relationship Id="rId10" Target="/word/custom/styles.xml"/>')
    data = package(para("x", "S"), rels=rels,
                   files={"word/styles.xml": styles("Heading 2"), "word/custom/styles.xml": styles("Heading 1")})
    assert body(data) == '[Header 1{#x} "x"]'
    rels = ('<Relationship Id="rId1" Target="stylesWithEffects.xml"/>'
            '<Relationship Id="rId2" Target="styles.xml"/>')
    data = package(para("x", "S"), rels=rels,
                   files={"word/styles.xml": styles("Heading 2"), "word/stylesWithEffects.xml": styles("Heading 3")})
    assert body(data) == '[Header 3{#x} "x"]'


# --------------------------------------------------------------- paragraphs

def test_metadata_zone():
    styles = "".join(style(s, s) for s in ("Title", "Author", "Date", "Normal", "Abstract"))
    doc = read(package(para("The T", "Title") + para("Ann", "Author") + para("Bob", "Author")
                       + para("Today", "Date") + para("Body", "Normal") + para("Late", "Title"), styles))
    meta = doc["meta"]
    assert inl(meta["title"]["c"]) == "The T" and inl(meta["date"]["c"]) == "Today"
    assert meta["author"]["t"] == "MetaList"
    assert [inl(a["c"]) for a in meta["author"]["c"]] == ["Ann", "Bob"]
    assert blocks(doc["blocks"]) == '[Para "Body", Para "Late"]'
    one = read(package(para("Abs", "Abstract") + para("", None) + para("Ann", "Author"), styles))
    assert inl(one["meta"]["abstract"]["c"]) == "Abs" and "author" not in one["meta"]
    assert blocks(one["blocks"]) == '[Para "Ann"]'
    two = read(package(para("a", "Abstract") + para("b", "Abstract"), styles))
    assert blocks(two["meta"]["abstract"]["c"]) == '[Para "a", Para "b"]'


def test_headings_and_identifiers():
    styles = (style("H3", "heading 3") + style("H1", " HEADING 1 ") + style("H10", "heading 10")
              + style("Mine", "My Title", "H1"))
    data = package(para("Ünï X", "H3") + para("X", "H1") + para("x", "H1") + para("Deep", "H10")
                   + para("Own", "Mine"), styles)
    assert body(data) == ('[Header 3{#ünï-x} "Ünï X", Header 1{#x} "X", Header 1{#x-1} "x", '
                          'Para "Deep", Header 1{#own .My-Title} "Own"]')
    assert body(data, "docx-auto_identifiers").startswith('[Header 3{#ünï-x} "Ünï X", Header 1{#x} "X", Header 1{#x-1}')
    assert body(data, "docx+ascii_identifiers").startswith('[Header 3{#uni-x}')
    assert body(package(para("A.b", "H3"), styles)) == '[Header 3{#a.b} "A.b"]'
    assert body(package(para("A.b", "H3"), styles), "docx+gfm_auto_identifiers") == '[Header 3{#ab} "A.b"]'


def test_quotes_code_indentation_and_captions():
    styles = (style("Q", "Quote") + style("C", "Source Code") + style("Cap", "Caption") + style("K", "Compact")
              + style("Mine", "Mine Code", "C"))
    code = "".join(para(t, "C") for t in ("a", "b", "c"))
    assert body(package(code, styles)) == "[CodeBlock 'a\\nb\\nc']"
    tabbed = para("", "C", runs='<w:r><w:t>x</w:t><w:tab/><w:t>y</w:t><w:br w:type="page"/>'
                  '<w:br/><w:t>z</w:t></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>')
    assert body(package(tabbed, styles)) == "[CodeBlock 'x\\ty\\nz']"
    data = package(para("q1", "Q") + para("i", ppr='<w:ind w:left="1440" w:hanging="360"/>') + para("c", "C")
                   + para("n", ppr='<w:ind w:left="720" w:hanging="720"/>') + para("k", "K"), styles)
    assert body(data) == ('[BlockQuote [Para "q1", Para "i"], CodeBlock \'c\', Para "n", Plain "k"]')
    # Captions: below or above a table, released when something comes between.
    table = '<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>'
    data = package(table + para("below", "Cap") + para("pending", "Cap") + para("plain") + para("", "Cap"), styles)
    assert body(data) == ('[Table(Default) cap [Para "below"] head [] body [[[Plain "cell"]]] foot [], '
                          'Para "pending", Para "plain"]')
    assert body(package(para("above", "Cap") + table, styles)).startswith('[Table(Default) cap [Para "above"]')
    # With styles on, a custom style wraps each paragraph on its own.
    assert body(package(para("a", "Mine") + para("b", "Mine"), styles), "docx+styles") == \
        "[Div{custom-style=Mine Code} [CodeBlock 'a'], Div{custom-style=Mine Code} [CodeBlock 'b']]"


def picture(rid="rId7"):
    return ('<w:r><w:drawing><wp:inline xmlns:wp="wp"><wp:docPr id="1" name="P" descr="a  cat"/>'
            f'<a:blip xmlns:a="a" r:embed="{rid}"/></wp:inline></w:drawing></w:r>')


def test_images_and_figures():
    styles = style("Cap", "Caption") + style("Mine", "Mine")
    rels = '<Relationship Id="rId7" Target="media/image1.png"/>'
    files = {"word/media/image1.png": b"\x89PNG\r\n\x1a\n"}
    image = "<Image a cat media/image1.png>"
    below = package(para("", runs=picture()) + para("A cat.", "Cap"), styles, rels=rels, files=files)
    above = package(para("A cat.", "Cap") + para("", "Mine", runs=picture()), styles, rels=rels, files=files)
    for data in (below, above):
        assert body(data) == f'[Figure [Para "A cat."] [Plain "{image}"]]'
    apart = package(para("A cat.", "Cap") + para("text") + para("", runs=picture()), styles, rels=rels, files=files)
    assert body(apart) == f'[Para "A cat.", Para "text", Para "{image}"]'
    # A target from the package root names the same part and its bytes.
    png = bytes.fromhex("89504e470d0a1a0a") + b"rooted"
    rooted = package(para("", runs=picture()), rels='<Relationship Id="rId7" Target="/word/media/a.png"/>',
                     files={"word/media/a.png": png})
    assert body(rooted) == '[Para "<Image a cat media/a.png>"]'
    with zipfile.ZipFile(io.BytesIO(_velorin.convert("docx", "docx", rooted))) as z:
        assert png in [z.read(n) for n in z.namelist() if "media/" in n]
    # An image paragraph is never wrapped for its custom style.
    assert body(above, "docx+styles") == f'[Div{{custom-style=Caption}} [Para "A cat."], Para "{image}"]'


def test_empty_paragraphs():
    data = package(para("a") + para("") + para("b"))
    assert body(data) == '[Para "a", Para "b"]'
    assert body(data, "docx+empty_paragraphs") == '[Para "a", Para "", Para "b"]'


# ------------------------------------------------------------------ lists

ABSTRACT = ('<w:abstractNum w:abstractNumId="1">'
            '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>'
            '<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerRoman"/><w:lvlText w:val="(%2)"/></w:lvl>'
            '<w:lvl w:ilvl="2"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>'
            '<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>'
            '<w:num w:numId="3"><w:abstractNumId w:val="1"/>'
            '<w:lvlOverride w:ilvl="1"><w:startOverride w:val="5"/></w:lvlOverride></w:num>')


def item(text, num, level=None):
    ilvl = f'<w:ilvl w:val="{level}"/>' if level is not None else ""
    return para(text, ppr=f'<w:numPr>{ilvl}<w:numId w:val="{num}"/></w:numPr>')


@pytest.mark.parametrize("paragraphs, expected", [
    ([item("a", 2), item("b", 2), item("c", 2), para("p"), item("d", 2), item("e", 2)],
     '[OrderedList(1,Decimal,Period) [[Para "a"], [Para "b"], [Para "c"]], Para "p", '
     'OrderedList(4,Decimal,Period) [[Para "d"], [Para "e"]]]'),
    ([item("a", 2, 0), item("b", 2, 1), item("c", 2, 1), item("d", 2, 0)],
     '[OrderedList(1,Decimal,Period) [[Para "a", OrderedList(1,LowerRoman,TwoParens) [[Para "b"], [Para "c"]]], '
     '[Para "d"]]]'),
    ([item("a", 2, 0), item("b", 2, 1), item("c", 2, 0), item("d", 2, 1)],
     '[OrderedList(1,Decimal,Period) [[Para "a", OrderedList(1,LowerRoman,TwoParens) [[Para "b"]]], '
     '[Para "c", OrderedList(1,LowerRoman,TwoParens) [[Para "d"]]]]]'),
    # Instance 0 takes numbering away; an unknown instance is a bullet list.
    ([item("a", 0), item("b", 9), item("c", 2, 2)],
     '[Para "a", BulletList [[Para "b", BulletList [[Para "c"]]]]]'),
    # An instance's start override restarts its level there; the other
    # instance of the definition counts on from it.
    ([item("a", 3, 1), item("b", 2, 1)], '[OrderedList(5,LowerRoman,TwoParens) [[Para "a"], [Para "b"]]]'),
    # A list going on deeper after a paragraph between keeps its nesting
    # under an item that stands for the one it goes on (LibreOffice's
    # section breaks in a table of contents), also when another instance of
    # the definition restarts the deeper level.
    ([item("a", 2, 0), item("b", 2, 1), para("p"), item("c", 2, 1), item("d", 2, 0), para("q"), item("e", 3, 1)],
     '[OrderedList(1,Decimal,Period) [[Para "a", OrderedList(1,LowerRoman,TwoParens) [[Para "b"]]]], Para "p", '
     'OrderedList(1,Decimal,Period) [[OrderedList(2,LowerRoman,TwoParens) [[Para "c"]]], [Para "d"]], Para "q", '
     'OrderedList(2,Decimal,Period) [[OrderedList(5,LowerRoman,TwoParens) [[Para "e"]]]]]'),
    # Levels closed by a shallower item add no holders later.
    ([item("a", 9, 0), item("b", 9, 1), item("c", 9, 0), item("d", 9, 2), para("p"), item("e", 9, 2)],
     '[BulletList [[Para "a", BulletList [[Para "b"]]], [Para "c", BulletList [[Para "d"]]]], Para "p", '
     'BulletList [[BulletList [[Para "e"]]]]]'),
    # It nests as its items did: a skipped level adds no holder.
    ([item("a", 9, 0), item("b", 9, 2), para("p"), item("c", 9, 2)],
     '[BulletList [[Para "a", BulletList [[Para "b"]]]], Para "p", BulletList [[BulletList [[Para "c"]]]]]'),
])
def test_numbering(paragraphs, expected):
    assert body(package("".join(paragraphs), numbering=ABSTRACT)) == expected


def test_numbering_through_styles():
    styles = style("L", "List Thing", extra='<w:pPr><w:numPr><w:ilvl w:val="1"/><w:numId w:val="2"/></w:numPr></w:pPr>')
    data = package(para("a", "L") + para("b", "L", ppr='<w:numPr><w:ilvl w:val="0"/></w:numPr>'), styles, ABSTRACT)
    # Level 0, left out before "a", counts as shown once.
    assert body(data) == '[OrderedList(1,LowerRoman,TwoParens) [[Para "a"]], OrderedList(2,Decimal,Period) [[Para "b"]]]'


# ------------------------------------------------------------------ inlines

@pytest.mark.parametrize("runs, expected", [
    (run("a b", "<w:b/>") + run("c", "<w:b/><w:i/>"), "<Strong a b<Emph c>>"),
    (run("a", "<w:b/><w:i/>") + run("b", "<w:b/>"), "<Strong <Emph a>b>"),
    (run("a", "<w:i/><w:b/>"), "<Emph <Strong a>>"),
    (run("a ", "<w:b/>") + run("b"), "<Strong a> b"),
    (run("  a  ") + run("b") + "<w:r><w:tab/></w:r>" + run("c  "), "a b c"),
    (run("a ") + "<w:r><w:br/></w:r>" + run(" b"), "a\\\\ b"),
    (run("x", '<w:b/><w:b w:val="0"/><w:u w:val="double"/>'), "<Underline x>"),
    (run("x", '<w:vertAlign w:val="superscript"/><w:vertAlign w:val="subscript"/>'), "<Superscript <Subscript x>>"),
    (run("x", '<w:highlight w:val="yellow"/><w:smallCaps/><w:dstrike/>'), "<Span <SmallCaps <Strikeout x>>>"),
    (run("a", '<w:rFonts w:ascii="Symbol"/>') + run("p", '<w:rFonts w:hAnsi="Wingdings"/>')
     + run(" ", '<w:rFonts w:ascii="Symbol"/>') + run("é", '<w:rFonts w:ascii="Symbol"/>'),
     "α\U0001F790\u00a0é"),
    ('<w:r><w:sym w:font="Symbol" w:char="F0E0"/><w:sym w:char="+0000263A"/><w:sym w:char="D800"/>'
     '<w:sym w:char="110000"/><w:sym w:char="+"/><w:noBreakHyphen/><w:br w:type="page"/><w:cr/></w:r>',
     "\uf0e0\u263a\u2011\\\\"),
    ('<w:r><mc:AlternateContent xmlns:mc="m"><mc:Choice><w:t>new</w:t></mc:Choice>'
     '<mc:Fallback><w:t>old</w:t></mc:Fallback></mc:AlternateContent></w:r>', "old"),
    ('<w:ins><w:r><w:t>in</w:t></w:r></w:ins><w:del><w:r><w:delText>out</w:delText></w:r></w:del>'
     '<w:sdt><w:sdtContent><w:smartTag><w:r><w:t>side</w:t></w:r></w:smartTag></w:sdtContent></w:sdt>', "inside"),
])
def test_formatting_and_run_content(runs, expected):
    doc = read(package(para("", runs=runs)))
    assert inl(doc["blocks"][0]["c"]) == expected


def test_links_and_fields():
    rels = '<Relationship Id="rId5" Target="https://e.x/" TargetMode="External"/>'
    cases = [
        (field('HYPERLINK "x.html" \\l "sec2"', "click here"), "<Link click here x.html#sec2>"),
        (field('HYPERLINK "x.html"', "gone", separate=False), ""),
        (field('hyperlink \\o "tip" "y.html"', "y"), "<Link y y.html>"),
        (field("PAGE", "7"), "7"),
        (field("REF _Ref1 \\H", "see"), "<Link see #_Ref1>"),
        (field("REF _Ref1", "see"), "see"),
        ('<w:fldSimple w:instr=" HYPERLINK &quot;s.html&quot; "><w:r><w:t>simple</w:t></w:r></w:fldSimple>',
         "<Link simple s.html>"),
        ('<w:fldSimple w:instr="DATE"><w:r><w:t>today</w:t></w:r></w:fldSimple>', "today"),
        ('<w:hyperlink w:anchor="top"><w:r><w:t>up</w:t></w:r></w:hyperlink>', "<Link up #top>"),
        ('<w:hyperlink r:id="rId5"><w:r><w:t>out</w:t></w:r></w:hyperlink>', "<Link out https://e.x/>"),
        ('<w:hyperlink r:id="rId9"><w:r><w:t>none</w:t></w:r></w:hyperlink><w:hyperlink w:anchor="a"/>',
         "<Link none >"),
        ('<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>'
         '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' + run("open"), "open"),
    ]
    data = package("".join(para("", runs=r) for r, _ in cases), rels=rels)
    got = [inl(b["c"]) for b in read(data)["blocks"]]
    assert got == [e for _, e in cases if e]


def test_long_relationship_targets_are_not_multiplied():
    # One relationship of a 200 KB address used by 1,000 links and pictures:
    # the package holds about 250 KB, so the copies stop after about 1.25 MB
    # of addresses; later links and pictures keep their text and description.
    url = "https://e.x/" + "a" * 200_000
    rels = (f'<Relationship Id="rId5" Target="{url}" TargetMode="External"/>'
            f'<Relationship Id="rId6" Target="{url}" TargetMode="External"/>')
    pic = ('<w:r><w:drawing><wp:inline xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing">'
           '<wp:docPr id="1" name="p" descr="alt words"/>'
           '<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:graphicData><a:blip r:link="rId6"/>'
           '</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>')
    link = '<w:hyperlink r:id="rId5"><w:r><w:t>out</w:t></w:r></w:hyperlink>'
    data = package(para("", runs=(link + pic) * 500), rels=rels)
    held = sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist())
    got = read(data)["blocks"][0]["c"]
    copies = max(1 << 20, held) // len(url)
    assert [i["t"] for i in got] == (["Link", "Image"] * 500)[:copies] + ["Span"] * (1000 - copies)
    assert {i["c"][2][0] for i in got if i["t"] in ("Link", "Image")} == {url}
    assert [inl(i["c"][1]) for i in got[copies:]] == (["out", "alt words"] * 500)[copies:]


def test_character_styles():
    styles = (style("V", "Verbatim Char") + style("V2", "Code Chars", "V") + style("Em", "Emphatic", extra="<w:rPr><w:i/></w:rPr>")
              + style("Em2", "More", "Em", extra="<w:rPr><w:b/></w:rPr>"))
    runs = (run("co\tde", '<w:rStyle w:val="V2"/><w:b/>') + run("e", '<w:rStyle w:val="Em2"/>')
            + run("f", '<w:rStyle w:val="Em2"/><w:i w:val="0"/>'))
    data = package(para("", runs=runs), styles)
    assert body(data) == '[Para "<Code co\tde><Strong <Emph e>f>"]'
    assert body(data, "docx+styles") == '[Para "<Code co\tde><Span ef>"]'
    span = read(data, "docx+styles")["blocks"][0]["c"][1]
    assert span["c"][0] == ["", [], [["custom-style", "More"]]]


# -------------------------------------------------------------------- notes

NOTE_SEP = '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:t>sep</w:t></w:r></w:p></w:footnote>'


def note_ref(i):
    return f'<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteReference w:id="{i}"/></w:r>'


def test_notes():
    notes = NOTE_SEP + f'<w:footnote w:id="1"><w:p>{run("inside")}{note_ref(2)}</w:p></w:footnote>' \
        f'<w:footnote w:id="2"><w:p>{run("deeper")}</w:p></w:footnote>'
    data = package(para("", runs=run("x") + note_ref(1) + note_ref(-1) + note_ref(7)), footnotes=notes)
    assert body(data) == '[Para "x<Note [Para "inside<Note [Para "deeper"]>"]>"]'
    # A note inside a metadata paragraph does not end the metadata zone.
    styles = style("T", "Title") + style("A", "Author")
    doc = read(package(para("", "T", runs=run("T") + note_ref(2)) + para("Ann", "A"), styles, footnotes=notes))
    assert inl(doc["meta"]["title"]["c"]) == 'T<Note [Para "deeper"]>' and inl(doc["meta"]["author"]["c"]) == "Ann"
    assert doc["blocks"] == []


def test_code_paragraphs_keep_their_pictures_and_notes():
    # A code line cannot hold them: they follow its code block; a code
    # paragraph with nothing but a picture is an ordinary paragraph.
    styles = style("C", "Source Code") + style("Mine", "Mine Code", "C")
    notes = f'<w:footnote w:id="1"><w:p>{run("why")}</w:p></w:footnote>'
    rels = '<Relationship Id="rId7" Target="media/image1.png"/>'
    files = {"word/media/image1.png": b"\x89PNG\r\n\x1a\n"}
    image, note = "<Image a cat media/image1.png>", '<Note [Para "why"]>'
    code = (para("", "C", runs=run("x = 1") + note_ref(1)) + para("", "C", runs=run("y = 2") + picture())
            + para("", "C", runs=picture()))
    data = package(code, styles, footnotes=notes, rels=rels, files=files)
    assert body(data) == f"[CodeBlock 'x = 1\\ny = 2', Para \"{note}{image}\", Para \"{image}\"]"
    mine = package(para("", "Mine", runs=run("z") + note_ref(1)), styles, footnotes=notes)
    assert body(mine, "docx+styles") == f"[Div{{custom-style=Mine Code}} [CodeBlock 'z', Para \"{note}\"]]"
    # Bookmarks in the lines stay: the first names the block, the others
    # stand just before it; links to them keep their place.
    mark = '<w:bookmarkStart w:id="{0}" w:name="{1}"/><w:bookmarkEnd w:id="{0}"/>'
    links = para("", runs="".join(f'<w:hyperlink w:anchor="{n}">{run(n)}</w:hyperlink>' for n in ("b1", "b2", "b3")))
    marked = package(para("", "C", runs=mark.format(1, "b1") + run("x")) + mark.format(2, "b2")
                     + para("", "C", runs=run("y") + mark.format(3, "b3")) + links, styles)
    assert body(marked) == ('[Para "<Span ><Span >", CodeBlock{#b1} \'x\\ny\', '
                            'Para "<Link b1 #b1><Link b2 #b2><Link b3 #b3>"]')
    assert [span["c"][0][0] for span in read(marked)["blocks"][0]["c"]] == ["b2", "b3"]
    marked = package(para("", "Mine", runs=mark.format(1, "b1") + run("z")) + links, styles)
    assert body(marked, "docx+styles").startswith("[Div{custom-style=Mine Code} [CodeBlock{#b1} 'z']")
    # Without code, a styled one is an ordinary paragraph in its Div.
    mine = package(para("", "Mine", runs=note_ref(1)), styles, footnotes=notes)
    assert body(mine) == f'[Para "{note}"]'
    assert body(mine, "docx+styles") == f'[Div{{custom-style=Mine Code}} [Para "{note}"]]'


def test_self_referencing_notes_are_bounded():
    refs = "".join(note_ref(1) for _ in range(10))
    notes = f'<w:footnote w:id="1"><w:p>{run("n")}{refs}</w:p></w:footnote>'
    data = package(para("", runs=refs * 3), footnotes=notes)
    text = _velorin.convert("docx", "json", data)
    # Each note converts a bounded number of times per document.
    assert text.count('"Note"') == 16


# ---------------------------------------------------------------- tables

def cell(text="", tcpr="", jc=None):
    ppr = f'<w:jc w:val="{jc}"/>' if jc else ""
    return f"<w:tc><w:tcPr>{tcpr}</w:tcPr>{para(text, ppr=ppr)}</w:tc>"


def table(rows, grid=(), tblpr=""):
    cols = "".join(f'<w:gridCol w:w="{w}"/>' for w in grid)
    return f"<w:tbl><w:tblPr>{tblpr}</w:tblPr><w:tblGrid>{cols}</w:tblGrid>{''.join(rows)}</w:tbl>"


def row(*cells, header=None):
    trpr = "" if header is None else ("<w:tblHeader/>" if header is True else f'<w:tblHeader w:val="{header}"/>')
    return f"<w:tr><w:trPr>{trpr}</w:trPr>{''.join(cells)}</w:tr>"


def shape(data):
    """A read table as (widths, alignments, head rows, body rows); a cell is
    its text, with its row and column span when either is above 1."""
    (t,) = [b for b in read(data)["blocks"] if b["t"] == "Table"]
    _, caption, colspecs, head, bodies, foot = t["c"]
    assert caption == [None, []] and foot[1] == [] and len(bodies) == 1

    def rows(rs):
        out = []
        for r in rs:
            cells = []
            for _, align, rs_, cs, content in r[1]:
                text = blocks(content)
                cells.append(text if (rs_, cs) == (1, 1) else (text, rs_, cs))
            out.append(cells)
        return out
    widths = [None if w["t"] == "ColWidthDefault" else round(w["c"], 6) for _, w in colspecs]
    aligns = "".join(a["t"][5] for a, _ in colspecs)
    return widths, aligns, rows(head[1]), rows(bodies[0][3])


def test_table_grid_widths_and_alignments():
    two = [row(cell("a", jc="center"), cell("b", jc="both"))]
    assert shape(package(table(two, (4680, 4680))))[:2] == ([0.5, 0.5], "CL")
    assert shape(package(table(two, (1000, 1000))))[0] == [round(1000 / 9350, 6)] * 2
    # Without a grid the widest row counts the columns.
    widths, aligns, _, body_rows = shape(package(table([row(cell("a")), row(cell("b"), cell("c", jc="right"))])))
    assert (widths, aligns, body_rows) == ([None, None], "DR", [['[Plain "a"]'], ['[Plain "b"]', '[Plain "c"]']])
    # Head cells and covered cells never set a column's alignment.
    rows = [row(cell("h", jc="right"), cell("i", jc="right"), header=True),
            row(cell("x", "<w:vMerge w:val=\"restart\"/>", jc="center"), cell("y")),
            row(cell("", "<w:vMerge/>", jc="right"), cell("z", jc="center"))]
    assert shape(package(table(rows, (100, 100))))[1] == "CD"


def test_table_spans_and_merges():
    span = "<w:gridSpan w:val=\"2\"/>"
    data = package(table([row(cell("ab", span), cell("c"), cell("extra")),
                          row(cell("d", "<w:gridSpan w:val=\"5\"/>"), cell("e"), cell("f", span))], (10, 10, 10)))
    # Spans stop at the grid; cells beyond it get a column each.
    widths, _, _, body_rows = shape(data)
    assert body_rows == [[('[Plain "ab"]', 1, 2), '[Plain "c"]', '[Plain "extra"]'],
                         [('[Plain "d"]', 1, 3), '[Plain "e"]', '[Plain "f"]']]
    assert widths == [round(10 / 9340, 6)] * 3 + [None, None]
    restart, cont = '<w:vMerge w:val="restart"/>', "<w:vMerge/>"
    data = package(table([row(cell("top", restart), cell("1")), row(cell("", cont), cell("2")),
                          row(cell("x", '<w:vMerge w:val="continue"/>'), cell("3")), row(cell("4"), cell("5"))]))
    assert shape(data)[3] == [[('[Plain "top", Plain "x"]', 3, 1), '[Plain "1"]'], ['[Plain "2"]'], ['[Plain "3"]'],
                              ['[Plain "4"]', '[Plain "5"]']]
    # A continue cell joins only a merged cell directly above with the same
    # columns; else it is a cell of its own.
    span = '<w:gridSpan w:val="2"/>'
    data = package(table([row(cell("top", restart + span), cell("1")), row(cell("m", cont), cell("n"), cell("2")),
                          row(cell("a"), cell("b", restart), cell("3")), row(cell("c"), cell("d", span + cont))],
                         (10, 10, 10)))
    assert shape(data)[3] == [[('[Plain "top"]', 1, 2), '[Plain "1"]'], ['[Plain "m"]', '[Plain "n"]', '[Plain "2"]'],
                              ['[Plain "a"]', '[Plain "b"]', '[Plain "3"]'], ['[Plain "c"]', ('[Plain "d"]', 1, 2)]]


def test_neighbouring_tables_are_one_table():
    # Tables with nothing between them show as one table: each one's grid is
    # scaled to the widest and the rows share the edges of all of them (the
    # "Jump to" row above an index's entries in LibreOffice's documents).
    jump = table([row(cell("Jump"), cell("A B"), header=True)], grid=(1561, 1771))
    entries = table([row(cell(""), cell("Entry"), cell(""), cell("Section")),
                     row(cell("top", '<w:vMerge w:val="restart"/><w:gridSpan w:val="2"/>'), cell("c", '<w:gridSpan w:val="2"/>')),
                     row(cell("", '<w:gridSpan w:val="2"/><w:vMerge/>'), cell("d", '<w:gridSpan w:val="2"/>'))],
                    grid=(301, 4231, 161, 2461))
    widths, _, head, body_rows = shape(package(jump + entries))
    assert len(widths) == 5
    assert head == [[('[Plain "Jump"]', 1, 2), ('[Plain "A B"]', 1, 3)]]
    assert body_rows == [["[]", ('[Plain "Entry"]', 1, 2), "[]", '[Plain "Section"]'],
                         [('[Plain "top"]', 2, 3), ('[Plain "c"]', 1, 2)], [('[Plain "d"]', 1, 2)]]
    # A paragraph between keeps them apart, and so does a table without a grid.
    assert body(package(jump + para("p") + entries)).count("Table(") == 2
    assert body(package(jump + table([row(cell("x"))]))).count("Table(") == 2
    # Floating tables stand apart (side by side in Word).
    floating = '<w:tblpPr w:tblpX="5000" w:tblpY="100"/>'
    left = table([row(cell("L"))], grid=(2000,), tblpr=floating)
    right = table([row(cell("R1"), cell("R2"))], grid=(1500, 1500), tblpr=floating)
    for tables in (left + right, jump + right + entries, left + jump):
        assert body(package(tables)).count("Table(") == (3 if entries in tables else 2)
    # Merges across joined tables join cells of the same columns only.
    above = table([row(cell("top", '<w:vMerge w:val="restart"/>'), cell("b"))], grid=(1000, 2000))
    below = table([row(cell("m", "<w:vMerge/>"), cell("c")), row(cell("n", "<w:vMerge/>"), cell("d"))],
                  grid=(2000, 1000))
    assert shape(package(above + below))[3] == [
        ['[Plain "top"]', ('[Plain "b"]', 1, 2)], [('[Plain "m"]', 1, 2), '[Plain "c"]'],
        [('[Plain "n"]', 1, 2), '[Plain "d"]']]


@pytest.mark.parametrize("rows, tblpr, head", [
    ([row(cell("h"), header=True), row(cell("b"))], "", 1),
    ([row(cell("h"), header="0"), row(cell("b"))], "", 0),
    ([row(cell("h"), header="false"), row(cell("b"))], "", 1),
    ([row(cell("h"), header=True), row(cell("i"), header=True), row(cell("b"))], "", 2),
    ([row(cell("h")), row(cell("b"), header=True)], '<w:tblLook w:val="04A0"/>', 0),
    ([row(cell("h")), row(cell("b"))], '<w:tblLook w:val="04A0"/>', 1),
    ([row(cell("h")), row(cell("b"))], '<w:tblLook w:val="0400" w:firstRow="0"/>', 0),
    ([row(cell("h")), row(cell("b"))], '<w:tblLook w:firstRow="1"/>', 1),
])
def test_table_head_rows(rows, tblpr, head):
    _, _, head_rows, body_rows = shape(package(table(rows, tblpr=tblpr)))
    assert len(head_rows) == head and len(head_rows) + len(body_rows) == len(rows)


def test_table_cells_and_empty_tables():
    two = '<w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>'
    nested = f"<w:tc>{table([row(cell('in'))])}</w:tc>"
    data = package(table([row(two, cell(""), nested)]))
    assert shape(data)[3] == [['[Para "a", Para "b"]', "[]", "[Table(Default) head [] body [[[Plain \"in\"]]] foot []]"]]
    assert shape(package(table([row(cell(""))])))[3] == [["[]"]]
    assert body(package(table([row(cell(""))]), ), "docx+empty_paragraphs").startswith('[Table(Default) head [] body [[[Plain ""]]]')
    # A table without rows is no block; a row without cells is an empty row.
    assert body(package(table([], (100,)) + para("after"))) == '[Para "after"]'
    assert shape(package(table([row(), row(cell("x"))], (100,))))[3] == [[], ['[Plain "x"]']]
    # A table first in the document is no title block for what follows.
    assert body(package(table([row(cell("x"))]) + para("p"))).endswith('Para "p"]')


# ---------------------------------------------------------------- pictures

def test_picture_size_alt_text_and_targets():
    drawing = ('<w:r><w:rPr><w:b/></w:rPr><w:drawing><wp:inline xmlns:wp="wp"><wp:extent cx="1828800" cy="914400"/>'
               '<wp:docPr id="1" name="P" descr="a  b\nc"/><a:blip xmlns:a="a" r:embed="rId7"/></wp:inline></w:drawing></w:r>')
    vml = '<w:r><w:pict><v:imagedata xmlns:v="v" r:id="rId8"/></w:pict></w:r>'
    rels = ('<Relationship Id="rId7" Target="media/image1.png"/>'
            '<Relationship Id="rId8" Target="http://example.org/x.gif" TargetMode="External"/>')
    files = {"word/media/image1.png": b"\x89PNG\r\n\x1a\n"}
    data = package(para("", runs=drawing + vml + picture("rId9")), rels=rels, files=files)
    image, linked = read(data)["blocks"][0]["c"]
    assert image == {"t": "Image", "c": [["", [], [["width", "2.0in"], ["height", "1.0in"]]],
                                         [{"t": "Str", "c": "a"}, {"t": "Space"}, {"t": "Str", "c": "b"},
                                          {"t": "Space"}, {"t": "Str", "c": "c"}], ["media/image1.png", ""]]}
    assert linked["c"][0][2] == [] and linked["c"][2] == ["http://example.org/x.gif", ""]


# ---------------------------------------------------------------- math

M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'


def mrun(text):
    return f"<m:r><m:t>{text}</m:t></m:r>"


FORMULAS = {
    "greek": mrun("α+β"),
    "sum": ('<m:nary><m:naryPr><m:chr m:val="∑"/></m:naryPr><m:sub>' + mrun("i=1") + "</m:sub><m:sup>"
            + mrun("n") + "</m:sup><m:e>" + mrun("i") + "</m:e></m:nary>"),
    "fences": "<m:d><m:e>" + mrun("x") + "</m:e></m:d>",
    "bars": "<m:d><m:e>" + mrun("a") + "</m:e><m:e>" + mrun("b") + "</m:e></m:d>",
    "matrix": ("<m:m><m:mr><m:e>" + mrun("a") + "</m:e><m:e>" + mrun("b") + "</m:e></m:mr><m:mr><m:e>" + mrun("c")
               + "</m:e><m:e>" + mrun("d") + "</m:e></m:mr></m:m>"),
    "sin": "<m:func><m:fName>" + mrun("sin") + "</m:fName><m:e>" + mrun("x") + "</m:e></m:func>",
    "integral": "<m:nary><m:e>" + mrun("x dx") + "</m:e></m:nary>",
    "root": ("<m:rad><m:deg>" + mrun("3") + "</m:deg><m:e><m:f><m:num>" + mrun("1") + "</m:num><m:den>"
             + mrun("2") + "</m:den></m:f></m:e></m:rad>"),
    "array": "<m:eqArr><m:e>" + mrun("x=1") + "</m:e><m:e>" + mrun("y≤2") + "</m:e></m:eqArr>",
    "accents": ('<m:acc><m:accPr><m:chr m:val="⃗"/></m:accPr><m:e>' + mrun("v") + "</m:e></m:acc>"
                '<m:sPre><m:sub>' + mrun("1") + "</m:sub><m:sup>" + mrun("2") + "</m:sup><m:e>" + mrun("X")
                + '</m:e></m:sPre><m:groupChr><m:e>' + mrun("z") + "</m:e></m:groupChr>"),
    "long fences": ('<m:d><m:dPr><m:begChr m:val="{"/><m:endChr m:val="⟩"/></m:dPr><m:e><m:sSup><m:e>'
                    + mrun("x") + "</m:e><m:sup>" + mrun("2") + "</m:sup></m:sSup></m:e></m:d>"),
}


def group_chr(props, base="ab"):
    return f"<m:groupChr><m:groupChrPr>{props}</m:groupChrPr><m:e>{mrun(base)}</m:e></m:groupChr>"


def chr_at(char, pos=""):
    return f'<m:chr m:val="{char}"/>' + (f'<m:pos m:val="{pos}"/>' if pos else "")


# A group character keeps its symbol and its side: Word draws the bottom
# curly bracket under the base when none is named.
GROUP_CHARACTERS = [
    ("", "\\underbrace{ab}"),
    (chr_at("⏟"), "\\underbrace{ab}"),
    (chr_at("⏞", "top"), "\\overbrace{ab}"),
    (chr_at("→", "top"), "\\overrightarrow{ab}"),
    (chr_at("←"), "\\underleftarrow{ab}"),
    (chr_at("⏜", "top"), "\\overset{\\frown}{ab}"),
    (chr_at("=", "top"), "\\overset{=}{ab}"),
    (chr_at("⇒"), "\\underset{\\Rightarrow}{ab}"),
    (chr_at("‾", "top"), "\\overline{ab}"),
    (chr_at("_"), "\\underline{ab}"),
    # Square brackets are no braces; a brace is drawn where its position says
    (chr_at("⎴", "top"), "\\overset{\\text{⎴}}{ab}"),
    (chr_at("⎵"), "\\underset{\\text{⎵}}{ab}"),
    (chr_at("⏞"), "\\underset{\\overbrace{\\qquad}}{ab}"),
    (chr_at("⏞", "bot"), "\\underset{\\overbrace{\\qquad}}{ab}"),
    (chr_at("⏟", "top"), "\\overset{\\underbrace{\\qquad}}{ab}"),
]
FORMULAS["group characters"] = ("".join(group_chr(props) for props, _ in GROUP_CHARACTERS)
                                + "<m:limLow><m:e>" + group_chr("") + "</m:e><m:lim>" + mrun("n") + "</m:lim></m:limLow>")


# Accent marks keep their symbol in their spacing forms too, as office
# programs write them.
ACCENTS = [
    ("", "\\widehat{ab}"),
    ("̂", "\\widehat{ab}"),
    ("^", "\\widehat{ab}"),
    ("̃", "\\widetilde{ab}"),
    ("˜", "\\widetilde{ab}"),
    ("˙", "\\dot{ab}"),
    ("´", "\\acute{ab}"),
    ("ˇ", "\\check{ab}"),
    ("¨", "\\ddot{ab}"),
    ("¯", "\\bar{ab}"),
    ("~", "\\widetilde{ab}"),
    ("`", "\\grave{ab}"),
    ("˚", "\\mathring{ab}"),
    ("⃮", "\\underleftarrow{ab}"),
    ("̲", "\\underline{ab}"),
    ("→", "\\vec{ab}"),
    ("←", "\\overleftarrow{ab}"),
]
FORMULAS["accent marks"] = "".join(
    f'<m:acc><m:accPr><m:chr m:val="{c}"/></m:accPr><m:e>{mrun("ab")}</m:e></m:acc>' for c, _ in ACCENTS)


@pytest.mark.parametrize("char, tex", ACCENTS)
def test_accent_marks_keep_their_symbol(char, tex):
    props = f'<m:accPr><m:chr m:val="{char}"/></m:accPr>' if char else ""
    xml = f"<w:p><m:oMath><m:acc>{props}<m:e>{mrun('ab')}</m:e></m:acc></m:oMath></w:p>"
    assert read(math_doc(xml))["blocks"][0]["c"][0]["c"][1] == tex


# A limit holding nothing but a horizontal bracket is that bracket over or
# under the base, as a group character would be.
LIMIT_BRACKETS = [
    ("limLow", "⏟", "\\underbrace{ab}"),
    ("limUpp", "⏞", "\\overbrace{ab}"),
    ("limUpp", "⎴", "\\overset{\\text{⎴}}{ab}"),
    ("limLow", "⎵", "\\underset{\\text{⎵}}{ab}"),
    ("limUpp", "⏟", "\\overset{\\underbrace{\\qquad}}{ab}"),
    ("limLow", "⏞", "\\underset{\\overbrace{\\qquad}}{ab}"),
    ("limLow", "n", "ab_{n}"),
]


@pytest.mark.parametrize("name, mark, tex", LIMIT_BRACKETS)
def test_limit_brackets(name, mark, tex):
    xml = f"<w:p><m:oMath><m:{name}><m:e>{mrun('ab')}</m:e><m:lim>{mrun(mark)}</m:lim></m:{name}></m:oMath></w:p>"
    assert read(math_doc(xml))["blocks"][0]["c"][0]["c"][1] == tex


@pytest.mark.parametrize("props, tex", GROUP_CHARACTERS)
def test_group_characters_keep_symbol_and_side(props, tex):
    got = read(math_doc(f"<w:p><m:oMath>{group_chr(props)}</m:oMath></w:p>"))["blocks"][0]["c"][0]["c"][1]
    assert got == tex


def math_doc(formulas):
    return package(document=f"<w:document {W} {R} {M}><w:body>{formulas}</w:body></w:document>")


@pytest.mark.parametrize("props", [chr_at("⏞"), chr_at("⏟", "top")])
def test_turned_braces_stay_formulas_in_office_output(props):
    # Both Office writers draw the stacked brace; TeX they cannot draw would
    # come out as literal text (DOCX) or as the base drawn twice (ODT).
    doc = math_doc(f"<w:p><m:oMath>{group_chr(props)}</m:oMath></w:p>")
    with zipfile.ZipFile(io.BytesIO(_velorin.convert("docx", "docx", doc))) as z:
        xml = z.read("word/document.xml").decode()
    assert "<m:oMath>" in xml and "phantom" not in xml
    with zipfile.ZipFile(io.BytesIO(_velorin.convert("docx", "odt", doc))) as z:
        mathml = z.read("Formula-0/content.xml").decode()
    assert mathml.count("<mi>a</mi>") == 1 and ("⏞" in mathml or "⏟" in mathml)


def test_formulas_as_tex():
    got = {name: inl(read(math_doc(f"<w:p><m:oMath>{f}</m:oMath></w:p>"))["blocks"][0]["c"])
           for name, f in FORMULAS.items()}
    assert got["greek"] == "<Math \\alpha +\\beta >"
    assert got["sum"] == "<Math \\sum_{i=1}^{n}i>"
    assert got["fences"] == "<Math (x)>"
    assert got["bars"] == "<Math \\left( a \\middle| b \\right)>"
    assert got["matrix"] == "<Math \\begin{matrix}\na & b \\\\\nc & d\n\\end{matrix}>"
    assert got["sin"] == "<Math \\sin x>"
    assert got["integral"] == "<Math \\int x dx>"
    assert got["root"] == "<Math \\sqrt[3]{\\frac{1}{2}}>"


def test_math_paragraphs_and_run_formulas():
    two = f"<w:p><m:oMathPara><m:oMath>{mrun('a')}</m:oMath><m:oMath>{mrun('b')}</m:oMath></m:oMathPara></w:p>"
    doc = read(math_doc(two))["blocks"][0]["c"]
    assert [(x["c"][0]["t"], x["c"][1]) for x in doc] == [("DisplayMath", "a"), ("DisplayMath", "b")]
    assert body(math_doc("<w:p><m:oMathPara><m:oMathParaPr/></m:oMathPara></w:p>")) == "[]"
    # A formula inside a run keeps the run's formatting.
    in_run = f"<w:p><w:r><w:rPr><w:b/></w:rPr><m:oMath>{mrun('x')}</m:oMath></w:r></w:p>"
    assert body(math_doc(in_run)) == '[Para "<Strong <Math x>>"]'


def test_formulas_compile(tmp_path):
    pdflatex = need_program("pdflatex")
    formulas = []
    for f in FORMULAS.values():
        for x in read(math_doc(f"<w:p><m:oMath>{f}</m:oMath></w:p>"))["blocks"][0]["c"]:
            # Characters without a math command (the square brackets) are
            # text, which compiles where the font encodings know them.
            formulas.append(re.sub(r"\\text\{[^\x00-\x7f{}]*\}", "", x["c"][1]))
    body_tex = "\n".join(f"\\[ {t} \\]" for t in formulas)
    (tmp_path / "m.tex").write_text("\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n"
                                    f"{body_tex}\n\\end{{document}}\n", encoding="utf-8")
    run_ = subprocess.run([pdflatex, "-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", "m.tex"],
                          cwd=tmp_path, capture_output=True, text=True, timeout=180)
    assert run_.returncode == 0, run_.stdout[-2000:]


# ---------------------------------------------------------------- hostile

def hostile_shapes():
    for depth, kept in ((1000, True), (100_000, False)):
        nested = "<w:sdt><w:sdtContent>" * depth + para("deep") + "</w:sdtContent></w:sdt>" * depth
        assert ("deep" in _velorin.convert("docx", "html", package(nested))) == kept
    inline_nest = "<w:hyperlink>" * 5000 + run("far") + "</w:hyperlink>" * 5000
    _velorin.convert("docx", "json", package(para("", runs=inline_nest)))
    many = para("p") * 200_000
    assert _velorin.convert("docx", "html", package(many)).count("<p>p</p>") == 200_000
    levels = "".join(item("x", 2, i) for i in range(400))
    _velorin.convert("docx", "json", package(levels, numbering=ABSTRACT))
    # Tables nest as deep as the XML allows; deeper markup is flattened.
    for depth in (3000, 10_000):
        tables = "<w:tbl><w:tr><w:tc>" * depth + para("deep") + "</w:tc></w:tr></w:tbl>" * depth
        assert _velorin.convert("docx", "json", package(tables)).count('"Table"') == 1023
    n = 1000
    merged = ("<w:tbl><w:tr>" + '<w:tc><w:tcPr><w:vMerge w:val="restart"/></w:tcPr></w:tc>' * n + "</w:tr>"
              + ("<w:tr>" + "<w:tc><w:tcPr><w:vMerge/></w:tcPr></w:tc>" * n + "</w:tr>") * (n - 1) + "</w:tbl>")
    assert _velorin.convert("docx", "json", package(merged)).count(f'"AlignDefault"}},{n},1,') == n
    # Grid columns beyond the cells are kept while the shared allowance lasts.
    wide = table([row(cell("x"))], [10] * 1_100_000) + table([row(cell("y"))], (10, 10, 10))
    counts = [len(b["c"][2]) for b in read(package(wide))["blocks"]]
    assert counts == [1, 3]
    for depth in (1500, 3000):
        formula = "<m:d><m:e>" * depth + mrun("x") + "</m:e></m:d>" * depth
        _velorin.convert("docx", "json", math_doc(f"<w:p><m:oMath>{formula}</m:oMath></w:p>"))


def test_hostile_shapes_convert():
    # In a child process, so that the memory these large documents take
    # does not stay with the test process.
    here = os.path.dirname(os.path.abspath(__file__))
    code = f"import sys; sys.path.insert(0, {here!r}); import test_docx_reader as t; t.hostile_shapes()"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", code], env=env, check=True, timeout=600)


# ------------------------------------------------------- outside producers

def test_python_docx_document(tmp_path):
    docx = need_module("docx")
    d = docx.Document()
    d.add_heading("Intro Part", level=1)
    p = d.add_paragraph("plain ")
    p.add_run("bold").bold = True
    p.add_run(" and ")
    p.add_run("italic").italic = True
    d.add_paragraph("first", style="List Number")
    d.add_paragraph("second", style="List Number")
    d.add_paragraph("dot", style="List Bullet")
    d.add_paragraph("cited", style="Quote")
    path = tmp_path / "t.docx"
    d.save(path)
    got = body(path.read_bytes())
    assert got.startswith('[Header 1{#intro-part} "Intro Part", Para "plain <Strong bold> and <Emph italic>", '
                          'OrderedList(1,Decimal,Period) [[Para "first"], [Para "second"]], BulletList [[Para "dot"]], '
                          'BlockQuote [Para "cited"]')


def png(width, height):
    """A small RGB picture, written here."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\xff\x80\x00" * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def test_python_docx_picture_reaches_the_media_bag():
    docx = need_module("docx")
    d = docx.Document()
    picture = png(3, 2)
    d.add_picture(io.BytesIO(picture), width=docx.shared.Inches(1.5))
    buf = io.BytesIO()
    d.save(buf)
    (image,) = read(buf.getvalue())["blocks"][0]["c"]
    assert image["c"][0][2] == [["width", "1.5in"], ["height", "1.0in"]]
    # The book made from the document carries the bag's bytes.
    with zipfile.ZipFile(io.BytesIO(_velorin.convert("docx", "epub", buf.getvalue()))) as z:
        media = [n for n in z.namelist() if n.endswith(".png")]
        assert len(media) == 1 and z.read(media[0]) == picture


HTML_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head><body>
<h1>Alpha Heading</h1>
<p>Some <b>strong</b> words and a <a href="https://example.org/page">link here</a>.</p>
<h2>Beta Heading</h2>
<ul><li>outer one<ul><li>inner one</li><li>inner two</li></ul></li><li>outer two</li></ul>
<ol><li>counted</li><li>again</li></ol>
<table border="1"><thead><tr><th>H1</th><th>H2</th><th>H3</th></tr></thead>
<tbody><tr><td colspan="2">wide</td><td rowspan="2">tall</td></tr><tr><td>c1</td><td>c2</td></tr></tbody></table>
<p>Closing sentence.</p>
</body></html>"""


def libreoffice_docx(tmp_path, name, data):
    """The Word package LibreOffice makes of `data` saved as `name` (an HTML
    page is read as a text document)."""
    soffice = need_program("soffice")
    src = tmp_path / name
    src.write_bytes(data)
    html = ['--infilter=HTML (StarWriter)'] if name.endswith(".html") else []
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", *html,
                    "--convert-to", 'docx:MS Word 2007 XML', "--outdir", str(tmp_path), str(src)],
                   check=True, capture_output=True, timeout=180)
    return (tmp_path / (src.stem + ".docx")).read_bytes()


def test_libreoffice_docx_reads_back(tmp_path):
    doc = read(libreoffice_docx(tmp_path, "page.html", HTML_PAGE.encode("utf-8")))
    kinds = [b["t"] for b in doc["blocks"]]
    headers = [(b["c"][0], inl(b["c"][2])) for b in doc["blocks"] if b["t"] == "Header"]
    assert headers == [(1, "Alpha Heading"), (2, "Beta Heading")]
    assert "BulletList" in kinds and "OrderedList" in kinds
    bullet = next(b for b in doc["blocks"] if b["t"] == "BulletList")
    assert any(x["t"] == "BulletList" for it in bullet["c"] for x in it), blocks([bullet])
    text = blocks(doc["blocks"])
    link = re.search(r"<Link (.*?) https://example.org/page>", text)
    assert link and "link here" in link.group(1)
    for word in ("Some", "strong", "words", "outer", "inner", "two", "counted", "again", "Closing", "sentence."):
        assert word in text
    table = next(b for b in doc["blocks"] if b["t"] == "Table")
    _, _, colspecs, head, bodies, _ = table["c"]
    cells = lambda r: [(inl(c[4][0]["c"]) if c[4] else "", c[2], c[3]) for c in r[1]]
    assert len(colspecs) == 3
    assert [cells(r) for r in head[1]] == [[("H1", 1, 1), ("H2", 1, 1), ("H3", 1, 1)]]
    assert [cells(r) for r in bodies[0][3]] == [[("wide", 1, 2), ("tall", 2, 1)], [("c1", 1, 1), ("c2", 1, 1)]]


@pytest.mark.parametrize("runs, expected", [
    # An italic sentence that a hyperlink and a field part stays one emphasis.
    (run("of ", "<w:i/>") + '<w:hyperlink w:anchor="top">' + run("Doc", "<w:i/>") + "</w:hyperlink>" + run(".", "<w:i/>"),
     "<Emph of <Link Doc #top>.>"),
    (run("see ", "<w:b/>") + '<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>HYPERLINK "x.html"'
     '</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>' + run("x", "<w:b/>")
     + '<w:r><w:fldChar w:fldCharType="end"/></w:r>',
     "<Strong see <Link x x.html>>"),
    ('<w:hyperlink w:anchor="a">' + run("A", "<w:i/>") + '</w:hyperlink><w:hyperlink w:anchor="b">'
     + run("B", "<w:i/>") + "</w:hyperlink>",
     "<Emph <Link A #a><Link B #b>>"),
    # Alone in its formatting, a link keeps it inside.
    ('<w:hyperlink w:anchor="top">' + run("Doc", "<w:i/>") + "</w:hyperlink>" + run(" x"),
     "<Link <Emph Doc> #top> x"),
])
def test_formatting_parted_by_links_is_one_span(runs, expected):
    assert body(package(para("", runs=runs))) == f'[Para "{expected}"]'
