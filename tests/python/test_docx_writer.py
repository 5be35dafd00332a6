"""The DOCX writer end to end through `convert`: package entries, body
paragraphs and bookmarks, runs, lists and numbering, footnotes, properties,
styles and the reference document."""
import hashlib
import io
import os
import re
import zipfile

import pytest

import _velorin
from docjson import EMPTY, doc_json, error_of, header, meta_str, para, words
from tools import need_module

convert = _velorin.convert

ENTRIES = [
    "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/_rels/footnotes.xml.rels",
    "word/document.xml", "word/footnotes.xml", "word/comments.xml", "word/numbering.xml", "word/styles.xml",
    "word/settings.xml", "word/webSettings.xml", "word/fontTable.xml", "word/theme/theme1.xml",
    "docProps/core.xml", "docProps/app.xml", "docProps/custom.xml",
]


try:
    import docx as pydocx
except ImportError:  # test_docx_consumers.py reports it
    pydocx = None


def package(src, frm="markdown", **kw):
    data = convert(frm, "docx", src, **kw)
    if pydocx:  # every package of these tests opens in python-docx
        pydocx.Document(io.BytesIO(data))
    return zipfile.ZipFile(io.BytesIO(data))


def part(src, name, frm="markdown", **kw):
    return package(src, frm, **kw).read(name).decode()


def body(src, frm="markdown", **kw):
    doc = part(src, "word/document.xml", frm, **kw)
    return doc[doc.index("<w:body>") + 8:doc.index("<w:sectPr>")]


def run(t, props=""):
    rpr = f"<w:rPr>{props}</w:rPr>" if props else ""
    return f'<w:r>{rpr}<w:t xml:space="preserve">{t}</w:t></w:r>'


def inlines_json(inl):
    return doc_json([{"t": "Para", "c": inl}])


def runs_of(inl):
    b = body(inlines_json(inl), "json")
    return b[b.index("</w:pPr>") + 8:b.rindex("</w:p>")]


def styles_in(b):
    return re.findall(r'<w:pStyle w:val="([^"]*)" />', b)


S = lambda t: {"t": "Str", "c": t}  # noqa: E731
SP = {"t": "Space"}


def test_empty_document_package():
    z = zipfile.ZipFile(io.BytesIO(convert("json", "docx", EMPTY)))
    assert z.namelist() == ENTRIES[:8] + ENTRIES[8:]
    doc = z.read("word/document.xml").decode()
    assert doc.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<w:document xmlns:w=')
    assert doc.endswith('<w:body><w:sectPr><w:footnotePr><w:numRestart w:val="continuous" /></w:footnotePr>'
                        '</w:sectPr></w:body></w:document>')
    notes = z.read("word/footnotes.xml").decode()
    assert re.findall(r'<w:footnote w:type="(\w+)" w:id="(-?\d)">', notes) == [
        ("continuationSeparator", "0"), ("separator", "-1")]
    assert notes.count("<w:footnote ") == 2
    assert re.search(r"<w:comments [^>]*/>$", z.read("word/comments.xml").decode())
    numbering = z.read("word/numbering.xml").decode()
    assert re.findall(r'w:abstractNumId="(\d+)"', numbering) == ["990"]
    assert re.findall(r'<w:num w:numId="(\d+)"><w:abstractNumId w:val="(\d+)" /></w:num>', numbering) == [
        ("1000", "990")]
    core = z.read("docProps/core.xml").decode()
    assert core.count(">1970-01-01T00:00:01Z<") == 2
    assert "<dc:title />" in core and "<dc:creator />" in core and "<cp:keywords />" in core
    assert "<dc:language" not in core
    assert re.search(r"<Properties [^>]*/>$", z.read("docProps/custom.xml").decode())
    rels = z.read("word/_rels/document.xml.rels").decode()
    assert re.findall(r'Id="(rId\d+)"', rels) == [f"rId{i}" for i in range(8, 0, -1)]
    assert re.search(r"<Relationships [^>]*/>$", z.read("word/_rels/footnotes.xml.rels").decode())
    types = z.read("[Content_Types].xml").decode()
    assert types.count("<Default ") == 3 and types.count("<Override ") == 12
    assert re.findall(r'Id="(rId\d)"', z.read("_rels/.rels").decode()) == ["rId1", "rId4", "rId3", "rId5"]


def test_hello_world():
    assert ('<w:p><w:pPr><w:pStyle w:val="FirstParagraph" /></w:pPr><w:r><w:t xml:space="preserve">Hello world'
            '</w:t></w:r></w:p>') in part("Hello world", "word/document.xml")


def test_paragraph_styles_and_heading_bookmarks():
    b = body("# a\n\np\n\nq\n\n## b\n\n## c\n\n- item\n\nr\n\n# d\n\ns\n")
    assert styles_in(b) == ["Heading1", "FirstParagraph", "BodyText", "Heading2", "Heading2", "Compact",
                            "FirstParagraph", "Heading1", "FirstParagraph"]
    marks = re.findall(r'<w:bookmark(Start|End) w:id="(\d)"(?: w:name="(\w)")?', b)
    assert marks == [("Start", "1", "a"), ("Start", "2", "b"), ("End", "2", ""), ("Start", "3", "c"),
                     ("End", "3", ""), ("End", "1", ""), ("Start", "4", "d"), ("End", "4", "")]
    doc = part("# a\n\n# d\n", "word/document.xml")
    assert doc.endswith('<w:bookmarkEnd w:id="2" /><w:sectPr>' + doc.split("<w:sectPr>")[1])


@pytest.mark.parametrize("ident,name", [
    ("2-intro", "X" + hashlib.sha1(b"2-intro").hexdigest()[1:]),
    ("intro", "intro"),
    ("a" * 41, "X" + hashlib.sha1(b"a" * 41).hexdigest()[1:]),
    ("élan", "élan"),
])
def test_bookmark_names_match_internal_links(ident, name):
    b = body(f"# T {{#{ident}}}\n\n[x](#{ident})\n")
    assert f'w:name="{name}"' in b and f'<w:hyperlink w:anchor="{name}">' in b
    assert len(name) <= 40


def test_empty_paragraphs_and_style_ids():
    empty = doc_json([{"t": "Para", "c": []}, para("x")])
    assert styles_in(body(empty, "json")) == ["FirstParagraph"]
    both = convert("json", "docx+empty_paragraphs", empty)
    b = zipfile.ZipFile(io.BytesIO(both)).read("word/document.xml").decode()
    assert styles_in(b[b.index("<w:body>"):]) == ["FirstParagraph", "BodyText"]
    div = doc_json([{"t": "Div", "c": [["refs", [], []], [para("r")]]},
                    {"t": "Div", "c": [["", [], [["custom-style", "Block Text"]]], [para("s")]]}])
    b = body(div, "json")
    assert styles_in(b) == ["Bibliography", "BlockText"]
    assert '<w:bookmarkStart w:id="1" w:name="refs" />' in b


EA = "\u6f22\u5b57"


@pytest.mark.parametrize("inl,expected", [
    ([S("Hello"), SP, S("world")], run("Hello world")),
    ([S("a"), SP, {"t": "Emph", "c": [S("b")]}], run("a") + run(" ") + run("b", "<w:i /><w:iCs />")),
    ([S(EA), SP, S("abc")], run(EA, '<w:rFonts w:hint="eastAsia" />') + run(" abc")),
    ([S("abc"), SP, S(EA)], run("abc ") + run(EA, '<w:rFonts w:hint="eastAsia" />')),
    ([S("\u6f22"), SP, S("\u5b57")],
     run("\u6f22", '<w:rFonts w:hint="eastAsia" />') + run(" ") + run("\u5b57", '<w:rFonts w:hint="eastAsia" />')),
    ([SP, S("a")], run(" ") + run("a")),
    ([S("a"), {"t": "SoftBreak"}, S("b")], run("a") + run(" ") + run("b")),
    ([{"t": "Strong", "c": [{"t": "Emph", "c": [S("x")]}]}], run("x", "<w:b /><w:bCs /><w:i /><w:iCs />")),
    ([{"t": "Subscript", "c": [{"t": "Superscript", "c": [S("x")]}]}],
     run("x", '<w:vertAlign w:val="superscript" />')),
    ([S("a"), {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [S("hi")]]}, S("b")],
     run("a") + run("\u201chi\u201d") + run("b")),
    ([{"t": "Code", "c": [["", ["nolang"], []], "x<"]}], run("x&lt;", '<w:rStyle w:val="VerbatimChar" />')),
    ([{"t": "Math", "c": [{"t": "InlineMath"}, "x^2"]}],
     "<m:oMath><m:sSup><m:e><m:r><m:t>x</m:t></m:r></m:e><m:sup><m:r><m:t>2</m:t></m:r></m:sup></m:sSup></m:oMath>"),
    # A formula Office Math cannot show stays TeX.
    ([{"t": "Math", "c": [{"t": "InlineMath"}, "\\foo"]}], run("$\\foo$")),
    ([{"t": "Math", "c": [{"t": "DisplayMath"}, "\\frac{a"]}], run("$$\\frac{a$$")),
    ([{"t": "RawInline", "c": ["openxml", "<w:r><w:t>raw</w:t></w:r>"]},
      {"t": "RawInline", "c": ["OpenXML", "<gone/>"]}], "<w:r><w:t>raw</w:t></w:r>"),
    ([S("a"), {"t": "LineBreak"}, S("b")], run("a") + "<w:r><w:br /></w:r>" + run("b")),
    ([{"t": "Span", "c": [["s", [], [["custom-style", "Emphatic Text"]]], [S("x")]]}],
     '<w:bookmarkStart w:id="1" w:name="s" />' + run("x", '<w:rStyle w:val="EmphaticText" />')
     + '<w:bookmarkEnd w:id="1" />'),
    ([{"t": "Span", "c": [["", ["deletion", "insertion"], [["author", "ann"]]], [S("x")]]}],
     '<w:ins w:id="1" w:author="ann">' + run("x") + "</w:ins>"),
    ([{"t": "Span", "c": [["", ["deletion"], []], [S("x"), {"t": "LineBreak"}]]}],
     '<w:del w:id="1" w:author="unknown"><w:r><w:delText xml:space="preserve">x</w:delText></w:r>'
     "<w:r><w:br /></w:r></w:del>"),
    ([{"t": "Emph", "c": [S("a"), {"t": "Note", "c": [para("n")]}]}],
     run("a", "<w:i /><w:iCs />")
     + '<w:r><w:rPr><w:rStyle w:val="FootnoteReference" /><w:i /><w:iCs /></w:rPr>'
       '<w:footnoteReference w:id="9" /></w:r>'),
])
def test_runs(inl, expected):
    assert runs_of(inl) == expected


def test_links_share_relationships():
    src = "[a](http://b.org) [b](http://a.org) [c](http://b.org)^[[d](http://a.org)]"
    z = package(src)
    b = z.read("word/document.xml").decode()
    assert re.findall(r'<w:hyperlink r:id="(rId\d+)">', b) == ["rId9", "rId10", "rId9"]
    rels = z.read("word/_rels/document.xml.rels").decode()
    link_rels = re.findall(r'Id="(rId\d+)" Type="[^"]*/hyperlink" Target="([^"]*)" TargetMode="External"', rels)
    assert link_rels == [("rId10", "http://a.org"), ("rId9", "http://b.org")]
    assert link_rels == re.findall(r'Id="(rId\d+)" Type="[^"]*/hyperlink" Target="([^"]*)"',
                                   z.read("word/_rels/footnotes.xml.rels").decode())
    # The note took the next number after the links of the body.
    assert '<w:footnote w:id="11">' in z.read("word/footnotes.xml").decode()


def test_code_lines_and_rule():
    b = body("```\na\nb\n\n```\n\n---\n")
    v = '<w:rStyle w:val="VerbatimChar" />'
    assert b.startswith('<w:p><w:pPr><w:pStyle w:val="SourceCode" /></w:pPr>' + run("a", v) + "<w:r><w:br /></w:r>"
                        + run("b", v) + "<w:r><w:br /></w:r>" + run("", v) + "</w:p>")
    assert b.endswith('<w:p><w:r><w:pict><v:rect style="width:0;height:1.5pt" o:hralign="center" o:hrstd="t" '
                      'o:hr="t" /></w:pict></w:r></w:p>')


def test_highlighted_code_and_token_styles():
    z = package("```rust\nfn f() {}\nlet x;\n```\n\n**`let`{.rust}**\n", highlight_style="pygments")
    b = z.read("word/document.xml").decode()
    kw = '<w:r><w:rPr><w:rStyle w:val="KeywordTok" /></w:rPr><w:t xml:space="preserve">{}</w:t></w:r>'
    assert kw.format("fn") in b and "<w:r><w:br /></w:r>" + kw.format("let") in b
    # Bold does not reach the tokens of inline code.
    assert '<w:pStyle w:val="FirstParagraph" /></w:pPr>' + kw.format("let") + "</w:p>" in b
    styles = z.read("word/styles.xml").decode()
    assert styles.endswith("</w:style>\n</w:styles>\n") and styles.count("</w:styles>") == 1
    names = re.findall(r'<w:style w:type="character" w:styleId="(\w+Tok)">', styles)
    assert names == sorted(names) and "KeywordTok" in names
    assert ('<w:style w:type="character" w:styleId="KeywordTok">\n    <w:name w:val="KeywordTok"/>\n'
            '    <w:basedOn w:val="VerbatimChar"/>\n    <w:rPr><w:b/><w:color w:val="007020"/></w:rPr>\n'
            '  </w:style>\n') in styles
    plain = part("x", "word/styles.xml")
    assert "Tok" not in plain and plain.startswith('<?xml version="1.0" encoding="UTF-8"?>\n<w:styles ')


def numbering_of(z):
    n = z.read("word/numbering.xml").decode()
    return n, re.findall(r'<w:num w:numId="(\d+)"><w:abstractNumId w:val="(\d+)" />', n)


def test_bullet_ordered_and_task_lists():
    z = package("- a\n- b\n\ntext\n\n- c\n\n5) x\n6) y\n")
    b = z.read("word/document.xml").decode()
    assert re.findall(r'<w:ilvl w:val="0" /><w:numId w:val="(\d+)" />', b) == ["1001", "1001", "1002", "1003",
                                                                              "1003"]
    n, nums = numbering_of(z)
    assert nums == [("1000", "990"), ("1001", "991"), ("1002", "991"), ("1003", "99425")]
    assert '<w:nsid w:val="0000A991" />' in n and '<w:nsid w:val="00A99425" />' in n
    decimal = n[n.index('w:abstractNumId="99425"'):]
    assert decimal.count('<w:start w:val="5" />') == 9 and '<w:lvlText w:val="%9)" />' in decimal
    assert n.count('<w:startOverride w:val="5" />') == 9
    task = doc_json([{"t": "BulletList", "c": [[{"t": "Plain", "c": [S("\u2610"), SP, S("a")]}],
                                               [{"t": "Plain", "c": [S("\u2612"), SP, S("b")]}],
                                               [{"t": "Plain", "c": [S("\u2610"), SP, S("c")]}]]}])
    z = package(task, "json")
    b = z.read("word/document.xml").decode()
    assert re.findall(r'<w:t xml:space="preserve">([^<]*)</w:t>', b) == ["a", "b", "c"]
    n, nums = numbering_of(z)
    assert nums == [("1000", "990"), ("1001", "992"), ("1002", "993"), ("1003", "992")]
    assert "\u2612" in n and "\u2610" in n


def test_loose_items_nested_lists_and_definitions():
    b = body("- a\n\n  b\n\n  - c\n\nterm\n:   def\n")
    assert re.findall(r'<w:p><w:pPr>(?:<w:pStyle w:val="(\w+)" />)?(?:<w:numPr><w:ilvl w:val="(\d)" />'
                      r'<w:numId w:val="(\d+)" /></w:numPr>)?</w:pPr>', b) == [
        ("", "0", "1001"), ("", "0", "1000"), ("Compact", "1", "1002"), ("DefinitionTerm", "", ""),
        ("Definition", "", "")]


def test_footnotes_and_nested_notes():
    z = package("a^[one ^[inner] end] b^[two]\n")
    b = z.read("word/document.xml").decode()
    assert re.findall(r'<w:footnoteReference w:id="(\d+)" />', b) == ["9", "10", "11"]
    notes = z.read("word/footnotes.xml").decode()
    assert re.findall(r'<w:footnote w:id="(\d+)">', notes) == ["9", "10", "11"]
    assert "<w:footnoteReference" not in notes
    assert ('<w:footnote w:id="9"><w:p><w:pPr><w:pStyle w:val="FootnoteText" /></w:pPr><w:r><w:rPr>'
            '<w:rStyle w:val="FootnoteReference" /></w:rPr><w:footnoteRef /></w:r>' + run(" ") + run("one") + run(" ") + run(" ") + run("end")) in notes
    code_first = doc_json([{"t": "Para", "c": [{"t": "Note", "c": [{"t": "CodeBlock", "c": [["", [], []], "c"]}]}]}])
    notes = part(code_first, "word/footnotes.xml", "json")
    assert re.search(r'<w:footnote w:id="9"><w:p><w:pPr><w:pStyle w:val="FootnoteText" /></w:pPr><w:r>.*?'
                     r'<w:footnoteRef /></w:r></w:p><w:p><w:pPr><w:pStyle w:val="SourceCode" />', notes)


def test_title_block_and_properties():
    meta = {
        "title": meta_str("T"),
        "author": {"t": "MetaList", "c": [meta_str("A1"), meta_str("A2")]},
        "abstract": {"t": "MetaBlocks", "c": [para("p1"), {"t": "CodeBlock", "c": [["", [], []], "x"]},
                                              {"t": "Plain", "c": words("p2")}]},
        "keywords": {"t": "MetaList", "c": [meta_str("k1"), meta_str("k2")]},
        "lang": meta_str("en"),
        "final": {"t": "MetaBool", "c": True},
        "zeta": meta_str("z"),
        "date": meta_str("d"),
    }
    z = package(doc_json([], meta), "json")
    b = z.read("word/document.xml").decode()
    assert styles_in(b) == ["Title", "Author", "Author", "Date", "AbstractTitle", "Abstract", "Abstract"]
    core = z.read("docProps/core.xml").decode()
    assert "<dc:creator>A1; A2</dc:creator>" in core and "<cp:keywords>k1; k2</cp:keywords>" in core
    assert "<dc:language>en</dc:language>" in core
    custom = z.read("docProps/custom.xml").decode()
    assert re.findall(r'pid="(\d)" name="(\w+)"><vt:lpwstr(?: />|>([^<]*)<)', custom) == [
        ("2", "abstract", ""), ("3", "date", "d"), ("4", "final", "true"), ("5", "zeta", "z")]


def test_reference_document():
    need_module("docx")
    template = os.path.join(os.path.dirname(pydocx.__file__), "templates", "default.docx")
    with open(template, "rb") as f:
        ref = f.read()
    ref_styles = zipfile.ZipFile(io.BytesIO(ref)).read("word/styles.xml")
    z = package("x", docx_reference_doc=ref)
    assert z.read("word/styles.xml") == ref_styles
    assert z.read("word/settings.xml") == zipfile.ZipFile(io.BytesIO(ref)).read("word/settings.xml")
    msg = error_of("markdown", "docx", "x", docx_reference_doc=b"not a zip archive")
    assert msg.startswith("container error: corrupt zip archive: ")


def test_ordered_definitions_shared_and_heading_levels():
    def ol(start, style="Decimal", delim="Period"):
        return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], [[{"t": "Plain", "c": [S("i")]}]]]}
    z = package(doc_json([ol(12), ol(20), ol(-3), ol(1, "DefaultStyle", "TwoParens"),
                          header(12, "", "deep"), header(0, "", "top")]), "json")
    n, nums = numbering_of(z)
    assert nums == [("1000", "990"), ("1001", "99419"), ("1002", "99419"), ("1003", "99410"), ("1004", "99231")]
    shared = n[n.index('w:abstractNumId="99419"'):n.index('w:abstractNumId="99410"')]
    assert shared.count('<w:start w:val="12" />') == 9
    assert n.count('<w:startOverride w:val="20" />') == 9 and '<w:start w:val="-3" />' in n
    default = n[n.index('w:abstractNumId="99231"'):]
    assert re.findall(r'<w:numFmt w:val="(\w+)" />', default)[:4] == ["decimal", "lowerLetter", "lowerRoman",
                                                                      "decimal"]
    assert '<w:lvlText w:val="(%1)" />' in default
    assert styles_in(z.read("word/document.xml").decode())[-2:] == ["Heading9", "Heading1"]


STYLED = ("---\ntitle: T\nsubtitle: S\nauthor: A\ndate: D\nabstract: Ab\n---\n\nTerm\n:   - first item\n\n"
          "    - second item\n\n::: {custom-style=\"Poem & Verse\"}\nverse [word]{custom-style=\"Key Word\"}\n:::\n\n"
          "![cap](x.png)\n\n"
          "| a |\n|---|\n| b |\n\n: tcap\n\n::: {#refs}\nref\n:::\n\nnote^[in a note]\n")


@pytest.mark.parametrize("kw", [{}, {"highlight_style": "pygments"}])
def test_every_paragraph_style_named_is_defined(kw):
    # LibreOffice drops the numbering of a paragraph whose style is not
    # defined, so lists in definitions vanished there.
    z = package(STYLED, **kw)
    styles = z.read("word/styles.xml").decode()
    defined = set(re.findall(r'<w:style w:type="paragraph"[^>]* w:styleId="([^"]+)"', styles))
    named = {i for p in ("word/document.xml", "word/footnotes.xml")
             for i in re.findall(r'<w:pStyle w:val="([^"]+)"', z.read(p).decode())}
    assert {"Definition", "DefinitionTerm", "Title", "Author", "Abstract", "Poem&amp;Verse",
            "Bibliography", "ImageCaption", "TableCaption"} <= named <= defined
    assert styles.count("</w:styles>") == 1 and styles.count('w:styleId="Definition"') == 1
    assert ('<w:style w:type="paragraph" w:customStyle="1" w:styleId="Definition">\n'
            '    <w:name w:val="Definition"/>\n    <w:basedOn w:val="BodyText"/>\n  </w:style>\n') in styles
    # A document that names no other style keeps the sheet as it is.
    assert "customStyle" not in part("x", "word/styles.xml")


def test_used_styles_keep_their_names_and_the_title_looks_as_one():
    docx = need_module("docx")
    d = docx.Document(io.BytesIO(_velorin.convert("markdown", "docx", STYLED, standalone=True)))
    style = {p.text: p.style for p in d.paragraphs}
    # Custom styles read back under the names the document gave them.
    assert style["verse word"].name == "Poem & Verse"
    run = next(r for p in d.paragraphs for r in p.runs if r.text == "word")
    assert run.style.name == "Key Word" and run.style.type == docx.enum.style.WD_STYLE_TYPE.CHARACTER
    # The title block is centred, the title and subtitle larger than a
    # first-level heading; other styles look as body text.
    assert style["T"].font.size.pt > d.styles["Heading 1"].font.size.pt > style["S"].font.size.pt
    assert all(style[t].paragraph_format.alignment == 1 for t in "TSAD")
    assert style["verse word"].base_style.name == "Body Text"
