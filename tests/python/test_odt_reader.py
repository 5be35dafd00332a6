"""The odt reader end to end: packages written here with zipfile and literal
OpenDocument XML, with odfpy, and by LibreOffice from an HTML page."""
import io
import json
import re
import subprocess
import sys
import time
import zipfile

import pytest

import _velorin
from mdjson import blocks, inl
from tools import need_module, need_program

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:math="http://www.w3.org/1998/Math/MathML"')


def content(body, auto=""):
    return (f'<office:document-content {NS}><office:automatic-styles>{auto}</office:automatic-styles>'
            f'<office:body><office:text>{body}</office:text></office:body></office:document-content>')


def package(body="", auto="", styles=None, files=None, raw_content=None,
            mimetype="application/vnd.oasis.opendocument.text"):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        if mimetype is not None:
            z.writestr("mimetype", mimetype)
        if raw_content is not None or body is not None:
            z.writestr("content.xml", raw_content if raw_content is not None else content(body, auto))
        if styles is not None:
            z.writestr("styles.xml", styles if styles.startswith("<?") or not styles.startswith("<style:")
                       else f"<office:document-styles {NS}><office:styles>{styles}</office:styles>"
                            "</office:document-styles>")
        for name, data in (files or {}).items():
            z.writestr(name, data)
    return buf.getvalue()


def read(data, fmt="odt"):
    return json.loads(_velorin.convert(fmt, "json", data))


def body(data, fmt="odt"):
    return blocks(read(data, fmt)["blocks"])


def pstyle(name, parent=None, margin=None, indent=None):
    par = f' style:parent-style-name="{parent}"' if parent else ""
    ind = f' fo:text-indent="{indent}"' if indent else ""
    props = f'<style:paragraph-properties fo:margin-left="{margin}"{ind}/>' if margin else ""
    return f'<style:style style:name="{name}" style:family="paragraph"{par}>{props}</style:style>'


def tstyle(name, **props):
    attrs = " ".join(f'{k}="{v}"' for k, v in props.items())
    return f'<style:style style:name="{name}" style:family="text"><style:text-properties {attrs}/></style:style>'


# --- the package and its errors ---------------------------------------------

def test_minimal_package_and_options_change_nothing():
    data = package("<text:p>word</text:p>")
    doc = read(data)
    assert doc["blocks"] == [{"t": "Para", "c": [{"t": "Str", "c": "word"}]}]
    assert doc["meta"] == {}
    for fmt in ("odt+empty_paragraphs", "odt-auto_identifiers"):
        assert read(data, fmt) == doc


@pytest.mark.parametrize("data, message", [
    (package(body=None, files={"styles.xml": "<x/>"}, mimetype=None), "container error: could not find content.xml"),
    (package(body=None, mimetype="application/vnd.oasis.opendocument.spreadsheet"),
     "container error: could not find content.xml"),
    # A text package without content needs a well-formed styles document.
    *((package(body=None, styles=styles, mimetype="application/vnd.oasis.opendocument.text-template"),
       "container error: could not find content.xml")
      for styles in (None, "not xml at all <<<", f"<office:document-styles {NS}><office:styles>",
                     f"<office:document-content {NS}/>", f"<office:document-styles {NS}/>x",
                     f'<?xml version="1.0"?><office:document-styles {NS}><office:styles>',
                     f"<?xml?><office:document-styles {NS}/>")),
    (package(raw_content=""), "container error: content.xml is not well-formed XML"),
    (package(raw_content="just text"), "container error: content.xml is not well-formed XML"),
    (b"not a zip at all", "corrupt zip archive"),
])
def test_package_errors(data, message):
    with pytest.raises(Exception) as err:
        _velorin.convert("odt", "json", data)
    assert message in str(err.value)


def test_text_packages_of_styles_alone_are_empty_documents():
    # LibreOffice's style templates hold styles.xml and no content.xml.
    styles = "<style:style style:name='Standard' style:family='paragraph'/>"
    for mimetype in ("application/vnd.oasis.opendocument.text", "application/vnd.oasis.opendocument.text-template"):
        assert read(package(body=None, styles=styles, mimetype=mimetype))["blocks"] == []
    # As saved: a declaration (after a byte order mark or not), comments and
    # white space around the document element.
    whole = f"<office:document-styles {NS}><office:styles>{styles}</office:styles></office:document-styles>"
    for prolog, epilog in (('<?xml version="1.0" encoding="UTF-8"?>\n', "\n"),
                           ('\ufeff<?xml version="1.0"?><!-- saved -->', "<!-- end -->")):
        assert read(package(body=None, styles=prolog + whole + epilog))["blocks"] == []


def test_no_text_body_and_ignored_parts():
    sheet = f'<office:document-content {NS}><office:body><office:spreadsheet/></office:body></office:document-content>'
    assert read(package(raw_content=sheet))["blocks"] == []
    meta = '<office:document-meta><office:meta><dc:title>T</dc:title></office:meta></office:document-meta>'
    doc = read(package("<text:p>x</text:p>", styles="not xml <", files={"meta.xml": meta}))
    assert doc["meta"] == {} and body(package("<text:p>x</text:p>", styles="<<<")) == '[Para "x"]'


# --- styles and blocks -------------------------------------------------------

def test_code_paragraphs_from_style_chain():
    common = '<style:style style:name="Preformatted_20_Text" style:family="paragraph"/>'
    auto = pstyle("P1", parent="Preformatted_20_Text")
    b = ('<text:p text:style-name="P1">int x;</text:p><text:soft-page-break/>'
         '<text:p text:style-name="P1"/><text:p text:style-name="P1">return <text:span>x</text:span>;</text:p>'
         '<text:p>after</text:p>')
    assert body(package(b, auto, styles=common)) == "[CodeBlock 'int x;\\n\\nreturn x;', Para \"after\"]"
    # Tabs and counted spaces are the code's own white space; a tab
    # elsewhere is a space.
    tabs = ('<text:p text:style-name="P1"><text:tab/>if<text:s text:c="2"/>(x)<text:span><text:tab/>y</text:span>'
            '</text:p><text:p>a<text:tab/>b</text:p>')
    assert body(package(tabs, auto, styles=common)) == "[CodeBlock '\\tif  (x)\\ty', Para \"a b\"]"
    # Notes of code lines, which a code block cannot hold, follow it.
    note = '<text:note><text:note-body><text:p>n{}</text:p></text:note-body></text:note>'
    noted = (f'<text:p text:style-name="P1">a{note.format(1)}</text:p>'
             f'<text:p text:style-name="P1"><text:span>b{note.format(2)}</text:span></text:p><text:p>c</text:p>')
    assert body(package(noted, auto, styles=common)) == (
        "[CodeBlock 'a\\nb', Para \"<Note [Para \"n1\"]><Note [Para \"n2\"]>\", Para \"c\"]")
    # Pictures too; a code paragraph of a picture alone is an ordinary one.
    pic = '<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>'
    shown = (f'<text:p text:style-name="P1">x = 1{pic}</text:p><text:p text:style-name="P1">y = 2</text:p>'
             f'<text:p text:style-name="P1">{pic}</text:p>')
    assert body(package(shown, auto, styles=common, files={"Pictures/a.png": b"\x89PNG"})) == (
        "[CodeBlock 'x = 1\\ny = 2', Para \"<Image  Pictures/a.png>\", Para \"<Image  Pictures/a.png>\"]")
    # That paragraph keeps its bookmark; a formula is part of the line,
    # written as its source, and makes a line even beside a picture alone.
    formula = '<draw:frame><draw:object><math:math><math:mi>x</math:mi><math:mo>+</math:mo><math:mn>1</math:mn>' \
              '</math:math></draw:object></draw:frame>'
    for lines, expected in (
            (f'<text:p text:style-name="P1"><text:bookmark text:name="b"/>{pic}</text:p>',
             '[Para "<Span ><Image  Pictures/a.png>"]'),
            (f'<text:p text:style-name="P1">f = {formula}</text:p>', "[CodeBlock 'f = x + 1']"),
            (f'<text:p text:style-name="P1">{pic}{formula}</text:p>',
             "[CodeBlock 'x + 1', Para \"<Image  Pictures/a.png>\"]")):
        assert body(package(lines, auto, styles=common, files={"Pictures/a.png": b"\x89PNG"})) == expected, lines
    # Bookmarks in the lines stay: the first names the block, the others
    # stand just before it; links to them keep their place.
    marked = ('<text:p text:style-name="P1"><text:bookmark text:name="b1"/>x</text:p>'
              '<text:p text:style-name="P1">y<text:bookmark-start text:name="b2"/>z<text:bookmark-end text:name="b2"/>'
              '<text:span><text:bookmark text:name="b3"/></text:span></text:p>'
              '<text:p><text:a xlink:href="#b1">1</text:a><text:a xlink:href="#b3">3</text:a></text:p>')
    blocks = read(package(marked, auto, styles=common))["blocks"]
    assert body(package(marked, auto, styles=common)) == (
        "[Para \"<Span ><Span >\", CodeBlock{#anchor} 'x\\nyz', Para \"<Link 1 #anchor><Link 3 #anchor-2>\"]")
    assert [span["c"][0][0] for span in blocks[0]["c"]] == ["anchor-1", "anchor-2"]
    # Word's code style, as LibreOffice saves a Word file, is code too.
    word = '<style:style style:name="Source_20_Code" style:display-name="Source Code" style:family="paragraph"/>'
    lines = ('<text:p text:style-name="W">a</text:p><text:p text:style-name="Source_20_Code">b</text:p>'
             '<text:p>c</text:p>')
    assert body(package(lines, pstyle("W", parent="Source_20_Code"), styles=word)) == "[CodeBlock 'a\\nb', Para \"c\"]"


def test_quotations_by_margin():
    auto = pstyle("Q", margin="1cm") + pstyle("Child", parent="Q") + pstyle("Near", parent="Q", margin="0.1in")
    two = '<text:p text:style-name="Q">a</text:p><text:p text:style-name="Child">b</text:p>'
    assert body(package(two, auto)) == '[BlockQuote [Para "a", Para "b"]]'
    listed = f'<text:list><text:list-item>{two}</text:list-item></text:list>'
    assert body(package(listed, auto)) == '[OrderedList(1,DefaultStyle,DefaultDelim) [[Para "a", Para "b"]]]'
    assert body(package('<text:p text:style-name="Near">c</text:p>', auto)) == '[Para "c"]'
    # A parent loop ends after a bounded number of lookups.
    loop = '<style:style style:name="L" style:family="paragraph" style:parent-style-name="L"/>'
    assert body(package('<text:p text:style-name="L">d</text:p>', loop)) == '[Para "d"]'


@pytest.mark.parametrize("indent, quoted", [("-0.2362in", False), ("-0.01in", True), ("0.3cm", True), ("-5%", True)])
def test_hanging_indent_is_no_quotation(indent, quoted):
    # The office suite's footnote style: a 0.6 cm margin that the first line
    # hangs back out of.
    styles = pstyle("Footnote", margin="0.2362in", indent=indent)
    doc = ('<text:p>x<text:note><text:note-body><text:p text:style-name="P1">n</text:p></text:note-body>'
           '</text:note></text:p>')
    got = body(package(doc, pstyle("P1", parent="Footnote"), styles=styles))
    assert got == ('[Para "x<Note [BlockQuote [Para "n"]]>"]' if quoted else '[Para "x<Note [Para "n"]>"]')


@pytest.mark.parametrize("margin, quoted", [("0.5in", True), ("0.2in", False), ("6mm", True), ("15pt", False),
                                            (" 1.5pc ", True), ("21px", True), ("0.5", False), ("1em", False),
                                            ("1.2.3cm", False)])
def test_quote_margin_units(margin, quoted):
    got = body(package('<text:p text:style-name="Q">a</text:p>', pstyle("Q", margin=margin)))
    assert got == ('[BlockQuote [Para "a"]]' if quoted else '[Para "a"]')


@pytest.mark.parametrize("name, code", [("Source_20_Text", True), ("Source Text", True), ("Source_20__20_Text", False),
                                        ("Source_0020_Text", True), ("Source_D800_Text", False),
                                        ("Verbatim_20_Char", True), ("Verbatim_20_Chars", False)])
def test_code_style_names(name, code):
    got = body(package(f'<text:p><text:span text:style-name="{name}">x</text:span></text:p>', tstyle(name)))
    assert got == ('[Para "<Code x>"]' if code else '[Para "x"]')


@pytest.mark.parametrize("props, expected", [
    (dict(fo__font_weight="bold", style__text_underline_style="solid"), "<Emph <Strong x>>"),
    (dict(fo__font_weight="+700"), "<Strong x>"),
    (dict(fo__font_weight="600"), "x"),
    (dict(style__text_underline_style="none"), "x"),
    (dict(fo__font_style="oblique", style__text_line_through_style="solid"), "<Emph <Strikeout x>>"),
    (dict(style__text_position="super 58%"), "<Superscript x>"),
    (dict(style__text_position="-33% 58%"), "<Subscript x>"),
    (dict(style__text_position="0% 100%"), "x"),
    (dict(fo__font_weight="bold", fo__font_style="italic", style__text_position="sub"),
     "<Subscript <Emph <Strong x>>>"),
])
def test_span_styles(props, expected):
    auto = tstyle("T1", **{k.replace("__", ":").replace("_", "-"): v for k, v in props.items()})
    got = body(package('<text:p><text:span text:style-name="T1">x</text:span></text:p>', auto))
    assert got == f'[Para "{expected}"]'


NOTE_N = '<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>'


@pytest.mark.parametrize("inside, expected", [
    # Code holds text alone: notes, pictures, formulas, links and anchors
    # inside a code span stay what they are, the code parted around them.
    (f"x{NOTE_N}y", '<Code x><Note [Para "n"]><Code y>'),
    ('x<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>', "<Code x><Image  Pictures/a.png>"),
    ('x <text:a xlink:href="u">L <text:span>M</text:span></text:a>', "<Code x ><Link <Code L M> u>"),
    ('<text:bookmark text:name="here"/>x', "<Span ><Code x>"),
    # Code spans inside a link, or inside a note, of a code span.
    ('<text:a xlink:href="u">L<text:span text:style-name="Verbatim_20_Char">M</text:span></text:a>',
     "<Link <Code LM> u>"),
    ('x<text:note><text:note-body><text:p>n<text:span text:style-name="Verbatim_20_Char">c</text:span></text:p>'
     '</text:note-body></text:note>', '<Code x><Note [Para "n<Code c>"]>'),
    ("", "<Code >"),
])
def test_code_spans_keep_what_code_cannot_hold(inside, expected):
    auto = '<style:style style:name="Verbatim_20_Char" style:family="text"/>'
    b = f'<text:p>a<text:span text:style-name="Verbatim_20_Char">{inside}</text:span>b</text:p>'
    assert body(package(b, auto, files={"Pictures/a.png": b"\x89PNG"})) == f'[Para "a{expected}b"]'


def test_code_spans_undefined_styles_and_overrides():
    # The code style wins over its own bold; a content style replaces a
    # common one of the same name.
    common = (tstyle("Source_20_Text", **{"fo:font-weight": "bold"}) + tstyle("T9", **{"fo:font-weight": "bold"}))
    auto = tstyle("T9", **{"fo:font-style": "italic"})
    b = ('<text:p><text:span text:style-name="Source_20_Text">a <text:span>b</text:span></text:span> '
         '<text:span text:style-name="Nope">c</text:span> <text:span text:style-name="T9">d</text:span></text:p>')
    assert body(package(b, auto, styles=common)) == '[Para "<Code a b> c <Emph d>"]'


@pytest.mark.parametrize("level_xml, expected", [
    ('<text:list-level-style-number text:level="1" style:num-format="i" style:num-prefix="(" style:num-suffix=")"/>',
     "OrderedList(1,LowerRoman,TwoParens)"),
    ('<text:list-level-style-number text:level="1" style:num-format="A" style:num-suffix=")" text:start-value="4"/>',
     "OrderedList(4,UpperAlpha,OneParen)"),
    ('<text:list-level-style-number style:num-format="1" style:num-suffix="."/>', "OrderedList(1,Decimal,Period)"),
    ('<text:list-level-style-number text:level="1" style:num-format=""/>', "BulletList"),
    ('<text:list-level-style-bullet text:level="1" text:bullet-char="*"/>', "BulletList"),
])
def test_list_levels(level_xml, expected):
    auto = f'<text:list-style style:name="L1">{level_xml}</text:list-style>'
    b = '<text:list text:style-name="L1"><text:list-item><text:p>a</text:p></text:list-item></text:list>'
    assert body(package(b, auto)) == f'[{expected} [[Plain "a"]]]'


def test_nested_lists_inherit_and_fall_back():
    auto = ('<text:list-style style:name="L1"><text:list-level-style-number text:level="1" style:num-format="1"/>'
            '<text:list-level-style-bullet text:level="2"/></text:list-style>'
            '<text:list-style style:name="L3"><text:list-level-style-number text:level="3" style:num-format="a"/>'
            '</text:list-style>')
    nested = ('<text:list text:style-name="L1"><text:list-item><text:p>a</text:p><text:list><text:list-item>'
              '<text:p>b</text:p><text:list><text:list-item><text:p>c</text:p><text:p>d</text:p></text:list-item>'
              '</text:list></text:list-item></text:list></text:list-item></text:list>')
    assert body(package(nested, auto)) == (
        '[OrderedList(1,Decimal,DefaultDelim) [[Para "a", BulletList [[Para "b", '
        'BulletList [[Para "c", Para "d"]]]]]]]')
    only3 = '<text:list text:style-name="L3"><text:list-item><text:p>h</text:p></text:list-item></text:list>'
    assert body(package(only3, auto)) == '[OrderedList(1,LowerAlpha,DefaultDelim) [[Plain "h"]]]'


# --- list numbering that carries on ------------------------------------------

NUMBERED = ('<text:list-style style:name="L1">'
            '<text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="."/>'
            '<text:list-level-style-number text:level="2" style:num-format="a" style:num-suffix="."/></text:list-style>'
            '<text:list-style style:name="L2"><text:list-level-style-number text:level="1" style:num-format="i" '
            'style:num-suffix=")" text:start-value="5"/></text:list-style>'
            '<text:list-style style:name="B"><text:list-level-style-bullet text:level="1"/></text:list-style>')


def li(text, attrs=""):
    inner = f"<text:p>{text}</text:p>" if text is not None else ""
    return f"<text:list-item{attrs}>{inner}</text:list-item>"


def ol(items, attrs=' text:style-name="L1"'):
    return f"<text:list{attrs}>{items}</text:list>"


def sub(items):
    """An item that opens with a nested list, as for a first entry one level down."""
    return f"<text:list-item>{ol(items, '')}</text:list-item>"


def shown(bs, depth=0):
    """The document as lines of "number text", "- text" for bullets, indented
    two spaces a nesting level; an item without text of its own shows its
    number on a line by itself."""
    lines = []
    for b in bs:
        if b["t"] in ("OrderedList", "BulletList"):
            start = b["c"][0][0] if b["t"] == "OrderedList" else None
            for i, item in enumerate(b["c"][1] if start is not None else b["c"]):
                mark = "-" if start is None else str(start + i)
                if item and item[0]["t"] in ("Para", "Plain"):
                    lines.append("  " * depth + mark + " " + inl(item[0]["c"]))
                    item = item[1:]
                else:
                    lines.append("  " * depth + mark)
                lines.extend(shown(item, depth + 1))
        elif b["t"] in ("Para", "Plain"):
            lines.append("  " * depth + inl(b["c"]))
    return lines


@pytest.mark.parametrize("xml, expected", [
    # A paragraph between two lists of one style: the second counts on when
    # it says so, starts again when it does not.
    (ol(li("a") + li("b")) + "<text:p>P</text:p>" + ol(li("c") + li("d"), ' text:continue-numbering="true" '
     'text:style-name="L1"'), ["1 a", "2 b", "P", "3 c", "4 d"]),
    (ol(li("a") + li("b")) + "<text:p>P</text:p>" + ol(li("c")), ["1 a", "2 b", "P", "1 c"]),
    # Continuing numbering follows on from the list just before, and only
    # when that list has the same style; a named list is followed anywhere.
    (ol(li("a") + li("b")) + ol(li("z"), ' text:style-name="L2"') +
     ol(li("c"), ' text:continue-numbering="true" text:style-name="L1"'), ["1 a", "2 b", "5 z", "1 c"]),
    (ol(li("a") + li("b"), ' xml:id="A" text:style-name="L1"') + ol(li("z"), ' text:style-name="L2"') +
     ol(li("c"), ' xml:id="B" text:continue-list="A" text:style-name="L1"') +
     ol(li("d"), ' text:continue-list="B" text:style-name="L1"') +
     ol(li("e"), ' text:continue-list="nowhere" text:continue-numbering="true" text:style-name="L1"'),
     ["1 a", "2 b", "5 z", "3 c", "4 d", "1 e"]),
    (ol(li("a")) + ol(li("b"), ' text:continue-numbering="true"'), ["1 a", "1 b"]),
    # An item's start value sets its number and those after it, here and in
    # a continuing list; the style's start value opens the count.
    (ol(li("a") + li("b", ' text:start-value="7"') + li("c")) +
     ol(li("d"), ' text:continue-numbering="true" text:style-name="L1"'), ["1 a", "7 b", "8 c", "9 d"]),
    (ol(li("a", ' text:start-value="0"') + li("b")), ["0 a", "1 b"]),
    (ol(li("a", ' text:start-value="2147483647"') + li("b")), ["2147483647 a", "2147483647 b"]),
    (ol(li("a") + li("b"), ' text:style-name="L2"'), ["5 a", "6 b"]),
    # Nested lists count within their outermost list: they start again under
    # each numbered item and carry on under an item that opens with a list.
    (ol('<text:list-item><text:p>a</text:p>' + ol(li("x") + li("y"), "") + '</text:list-item>' +
        '<text:list-item><text:p>b</text:p>' + ol(li("z"), "") + '</text:list-item>'),
     ["1 a", "  1 x", "  2 y", "2 b", "  1 z"]),
    (ol('<text:list-item><text:p>a</text:p>' + ol(li("x"), "") + '</text:list-item>' + sub(li("y")) + li("b")),
     ["1 a", "  1 x", "  2 y", "2 b"]),
    (ol('<text:list-item><text:p>a</text:p>' + ol(li("x"), "") + '</text:list-item>') + "<text:p>P</text:p>" +
     ol(sub(li("y")) + li("b"), ' text:continue-numbering="true" text:style-name="L1"'),
     ["1 a", "  1 x", "P", "1", "  2 y", "2 b"]),
    (ol(sub(li("x")) + li("b")), ["1", "  1 x", "2 b"]),
    # An empty item shows nothing and takes no number.
    (ol(li("a") + li(None) + li("b")), ["1 a", "2 b"]),
    # A list header shows no number: it stands before the list. A bullet
    # list keeps its header and an item that opens with a list as items.
    (ol('<text:list-header><text:p>H</text:p></text:list-header>' + li("a") + li("b")), ["H", "1 a", "2 b"]),
    (ol('<text:list-header><text:p>H</text:p></text:list-header>' + li("a") + sub(li("x")) + li(None),
        ' text:style-name="B"'), ["- H", "- a", "-", "  - x", "-"]),
])
def test_list_numbering_carries_on(xml, expected):
    assert shown(read(package(xml, NUMBERED))["blocks"]) == expected


def test_libreoffice_list_numbers_read_back(tmp_path):
    """LibreOffice saves a document of interrupted and restarted lists in its
    own way; the numbers read back are those of its text export."""
    soffice = need_program("soffice")
    styles = ''.join(
        f'<text:list-style style:name="{name}">'
        f'<text:list-level-style-number text:level="1" style:num-format="1" style:num-suffix="{suffix}"/>'
        f'<text:list-level-style-number text:level="2" style:num-format="1" style:num-suffix="{suffix}"/>'
        '</text:list-style>' for name, suffix in (("L1", "."), ("L2", ")")))
    xml = (ol('<text:list-header><text:p>head</text:p></text:list-header>' + li("a") +
              '<text:list-item><text:p>b</text:p>' + ol(li("x"), "") + '</text:list-item>', ' xml:id="A" '
              'text:style-name="L1"') + "<text:p>between</text:p>" +
           ol(sub(li("y")) + li("c") + li("d", ' text:start-value="10"') + li("e"),
              ' text:continue-numbering="true" text:style-name="L1"') +
           ol(li("other") + li("more"), ' text:style-name="L2"') +
           ol(li("f"), ' text:continue-list="A" text:style-name="L1"') + "<text:p>after</text:p>" +
           ol(li("g"), ' text:style-name="L1"'))
    manifest = ('<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
                'manifest:version="1.2"><manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
                'manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    src = tmp_path / "src" / "lists.odt"
    src.parent.mkdir()
    src.write_bytes(package(xml, styles, files={"META-INF/manifest.xml": manifest}))
    run = lambda *args: subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                                        "--convert-to", *args], check=True, capture_output=True, timeout=180)
    run("odt", "--outdir", str(tmp_path), str(src))
    saved = tmp_path / "lists.odt"
    run("txt:Text", "--outdir", str(tmp_path), str(saved))
    export = (tmp_path / "lists.txt").read_text(encoding="utf-8-sig").split("\n")
    theirs = [re.sub(r"^(\d+)[.)] ", r"\1 ", line.strip()) for line in export if line.strip()]
    ours = [line.strip() for line in shown(read(saved.read_bytes())["blocks"]) if not line.strip().isdigit()]
    assert ours == theirs
    assert theirs[:3] == ["head", "1 a", "2 b"] and {"11 e", "12 f"} <= set(theirs)


def test_list_structure_around_headers_and_restarts():
    header_only = ol('<text:list-header><text:p>H</text:p><text:p>I</text:p></text:list-header>')
    assert body(package(header_only + ol(""), NUMBERED)) == (
        '[Para "H", Para "I", OrderedList(1,Decimal,Period) []]')
    # A restart inside a list splits it where the numbers jump.
    restart = ol(li("a") + li("b", ' text:start-value="1"'))
    assert body(package(restart, NUMBERED)) == (
        '[OrderedList(1,Decimal,Period) [[Plain "a"]], OrderedList(1,Decimal,Period) [[Plain "b"]]]')


def test_headings_sections_and_skipped_elements():
    b = ('<text:h text:outline-level="1">X</text:h><text:h text:outline-level="0">X</text:h>'
         '<text:h text:outline-level="9">!!</text:h><text:h>?</text:h>'
         '<text:section><text:p>in section</text:p></text:section>'
         '<text:table-of-content><text:p>toc</text:p></text:table-of-content>'
         '<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame><text:p/>')
    assert body(package(b)) == ('[Header 1{#x} "X", Header 0{#x-1} "X", Header 9{#section} "!!", '
                                'Header 1{#section-1} "?", Para "in section", Para ""]')


# --- inlines -----------------------------------------------------------------

def test_text_spaces_breaks_and_tabs():
    doc = read(package('<text:p>a  b\nc</text:p><text:p> x\u00a0y<text:tab/>z<text:line-break/>w</text:p>'))
    kinds = [i["t"] for i in doc["blocks"][0]["c"]]
    assert kinds == ["Str", "Space", "Str", "SoftBreak", "Str"]
    assert inl(doc["blocks"][1]["c"]) == " x\u00a0y z\\\\w"


@pytest.mark.parametrize("attr, count", [("", 1), (' text:c="3"', 3), (' text:c="0"', 0),
                                         (' text:c="1000000"', 100000), (' text:c="x"', 1),
                                         (' text:c="99999999999999999999999"', 1)])
def test_spaces_element(attr, count):
    doc = read(package(f"<text:p>a<text:s{attr}/>b</text:p>"))
    # With no space between them the two words merge.
    assert [i["t"] for i in doc["blocks"][0]["c"]] == ["Str"] + ["Space"] * count + ["Str"] * (count > 0)


def test_notes_links_annotations_and_fields():
    b = ('<text:p>See<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation>'
         '<text:note-body><text:p>the note</text:p></text:note-body></text:note> '
         '<text:a xlink:href="https://example.org" office:title="T">site</text:a>'
         '<office:annotation><text:p>comment</text:p></office:annotation>'
         '<text:date>2024-01-01</text:date></text:p>')
    assert body(package(b)) == '[Para "See<Note [Para "the note"]> <Link site https://example.org>2024-01-01"]'
    link = read(package(b))["blocks"][0]["c"][3]
    assert link["c"][2] == ["https://example.org", "T"]


def test_raised_note_marks_are_notes_alone():
    # LibreOffice keeps a Word note reference's raised style around the
    # note: the note is not put in a superscript, nor lost in a code span.
    note = ('<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation>'
            '<text:note-body><text:p>n</text:p></text:note-body></text:note>')
    auto = (tstyle("T1", **{"style:text-position": "super 58%"}) + tstyle("T2", **{"fo:font-weight": "bold"})
            + '<style:style style:name="Source_20_Text" style:family="text"/>')
    b = (f'<text:p>a<text:span text:style-name="T1">{note}</text:span>'
         f'<text:span text:style-name="T1">x{note}</text:span>'
         f'<text:span text:style-name="Source_20_Text">{note}</text:span></text:p>')
    assert body(package(b, auto)) == \
        '[Para "a<Note [Para "n"]><Superscript x<Note [Para "n"]>><Note [Para "n"]>"]'


@pytest.mark.parametrize("href,target", [
    # References resolve against the package as a folder: "../" is the
    # folder of the file (LibreOffice and our writer write them so).
    ("../other.odt", "other.odt"), ("../../up/a.html#x", "../up/a.html#x"),
    ("inside.html", "inside.html"), ("http://a.org/../b", "http://a.org/../b"),
])
def test_relative_references_beside_the_file(href, target):
    b = (f'<text:p><text:a xlink:href="{href}">l</text:a><draw:frame><draw:image xlink:href="{href}"/>'
         '</draw:frame><draw:frame><draw:image xlink:href="../Pictures/a.png"/></draw:frame></text:p>')
    inls = read(package(b, files={"../Pictures/a.png": b"\x89PNG"}))["blocks"][0]["c"]
    assert [i["c"][2][0] for i in inls] == [target, target, "../Pictures/a.png"]


def test_bookmarks_and_references():
    b = ('<text:p><text:bookmark-ref text:ref-name="y">to y</text:bookmark-ref>'
         '<text:bookmark text:name="x"/><text:bookmark-start text:name="y"/>'
         '<text:reference-mark-start text:name="Fig 1"/>F<text:reference-mark-end text:name="Fig 1"/> '
         '<text:reference-ref text:ref-name="Fig 1">see</text:reference-ref></text:p>')
    doc = read(package(b))["blocks"][0]["c"]
    spans = [i["c"][0][0] for i in doc if i["t"] == "Span"]
    links = [i["c"][2][0] for i in doc if i["t"] == "Link"]
    assert spans == ["anchor-1", "anchor", "Fig 1"]
    assert links == ["#anchor", "#Fig 1"]


def test_links_to_bookmarks_reach_them():
    b = ('<text:p><text:a xlink:href="#later">to later</text:a> <text:a xlink:href="#top">up</text:a> '
         '<text:a xlink:href="#nowhere">x</text:a> <text:a xlink:href="other.odt#top">y</text:a> '
         '<text:a xlink:href="#caf%C3%A9%20x">z</text:a> <text:a xlink:href="#%zz">w</text:a></text:p>'
         '<text:h text:outline-level="1"><text:bookmark text:name="top"/>Top</text:h>'
         '<text:p><text:bookmark-start text:name="later"/>L<text:bookmark-end text:name="later"/>'
         '<text:bookmark-ref text:ref-name="later">ref</text:bookmark-ref>'
         '<text:bookmark text:name="café x"/><text:bookmark text:name="%zz"/></text:p>')
    doc = read(package(b))["blocks"]
    links = [i["c"][2][0] for i in doc[0]["c"] if i["t"] == "Link"]
    spans = [doc[1]["c"][2][0]["c"][0][0], doc[2]["c"][0]["c"][0][0]]
    # Links to the document's bookmarks, their names written as they stand or
    # percent-encoded, take the bookmarks' identifiers, as bookmark references
    # do; other targets stay as written.
    assert links == ["#anchor", "#anchor-1", "#nowhere", "other.odt#top", "#anchor-2", "#anchor-3"]
    assert spans == ["anchor-1", "anchor"] and doc[2]["c"][2]["c"][2][0] == "#anchor"


def test_links_to_sections_reach_them():
    b = ('<text:p><text:a xlink:href="#s1">a</text:a> <text:a xlink:href="#s%202">b</text:a></text:p>'
         '<text:section text:name="s1"><text:h>In s1</text:h></text:section>'
         '<text:section text:name="s 2"><text:list><text:list-item><text:p>i</text:p></text:list-item>'
         '</text:list></text:section>'
         '<text:section text:name="unlinked"><text:p>u</text:p></text:section>')
    # A linked section's anchor opens its first text, or stands before it.
    assert body(package(b)) == ('[Para "<Link a #anchor> <Link b #anchor-1>", Header 1{#in-s1} "<Span >In s1", '
                                'Para "<Span >", OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "i"]], Para "u"]')
    doc = read(package(b))["blocks"]
    assert [doc[1]["c"][2][0]["c"][0][0], doc[2]["c"][0]["c"][0][0]] == ["anchor", "anchor-1"]


def test_bookmark_repeating_its_heading_slug_names_the_heading():
    b = ('<text:p><text:bookmark-ref text:ref-name="intro">up</text:bookmark-ref></text:p>'
         '<text:h text:outline-level="1"><text:bookmark text:name="intro"/>Intro</text:h>'
         '<text:h text:outline-level="1"><text:bookmark text:name="next"/>Next</text:h>'
         '<text:p><text:bookmark-ref text:ref-name="next">down</text:bookmark-ref>'
         '<text:bookmark text:name="other"/></text:p>')
    doc = read(package(b))["blocks"]
    # A reference met first already gave the name an anchor: the span keeps it.
    assert doc[0]["c"][0]["c"][2][0] == "#anchor"
    assert doc[1]["c"][1] == ["intro", [], []] and doc[1]["c"][2][0]["c"][0][0] == "anchor"
    # Otherwise the bookmark adds nothing and references reach the heading.
    assert doc[2]["c"][1][0] == "next" and [i["t"] for i in doc[2]["c"][2]] == ["Str"]
    assert doc[3]["c"][0]["c"][2][0] == "#next"
    assert doc[3]["c"][1]["c"][0][0] == "anchor-1"


def test_formulas():
    mathml = '<math:math><math:mi>x</math:mi><math:mo>+</math:mo><math:mn>1</math:mn></math:math>'
    obj = f'<math xmlns="http://www.w3.org/1998/Math/MathML"><semantics><mi>y</mi></semantics></math>'
    b = (f'<text:p><draw:frame><draw:object>{mathml}</draw:object></draw:frame> '
         '<draw:frame><draw:object xlink:href="./Object 1"/></draw:frame> '
         '<draw:frame><draw:object xlink:href="./Object 2/"/><draw:image xlink:href="Pictures/r.png"/></draw:frame>'
         '</text:p>')
    got = body(package(b, files={"Object 1/content.xml": obj, "Pictures/r.png": b"PNG"}))
    assert got == '[Para "<Math x + 1> <Math y> <Image  Pictures/r.png>"]'


def test_pictures_and_media():
    b = ('<text:p><draw:frame svg:width="2cm" svg:height="1in"><draw:image xlink:href="Pictures/a.JPG"/>'
         '<svg:title>My Photo</svg:title></draw:frame>'
         '<draw:a xlink:href="http://x.org"><draw:frame svg:height="3pt"><draw:image xlink:href="Pictures/a.JPG"/>'
         '</draw:frame></draw:a><draw:frame><draw:image xlink:href="Pictures/b.emf"/></draw:frame>'
         '<draw:frame><draw:image xlink:href="./Pictures/c.png"/></draw:frame></text:p>')
    data = package(b, files={"Pictures/a.JPG": b"JPEGDATA", "Pictures/b.emf": b"EMF", "Pictures/c.png": b"PNG"})
    got = body(data)
    assert got == ('[Para "<Image{width=2cm height=1in}  Pictures/a.JPG>'
                   '<Link <Image{height=3pt}  Pictures/a.JPG> http://x.org><Image  Pictures/b.emf>'
                   '<Image  ./Pictures/c.png>"]')
    img = read(data)["blocks"][0]["c"][0]
    assert img["c"][2] == ["Pictures/a.JPG", "my-photo"]


def test_figures_from_text_boxes():
    box = ('<draw:frame><draw:text-box><text:p>not this</text:p><text:p>lead <draw:frame svg:width="1cm">'
           '<draw:image xlink:href="Pictures/p.png"/></draw:frame>Caption <text:span>text</text:span></text:p>'
           '</draw:text-box></draw:frame>')
    files = {"Pictures/p.png": b"PNG"}
    assert body(package(f"<text:p> {box} </text:p>", files=files)) == (
        '[Figure [Plain "Caption text"] [Plain "<Image{width=1cm} Caption text Pictures/p.png>"]]')
    inline = read(package(f"<text:p>see {box}</text:p>", files=files))["blocks"][0]
    assert inline["t"] == "Para" and inline["c"][2]["c"][2] == ["Pictures/p.png", "fig:"]


def text_frame(body):
    return f'<draw:frame text:anchor-type="char"><draw:text-box>{body}</draw:text-box></draw:frame>'


@pytest.mark.parametrize("doc, expected", [
    # Text frames in a paragraph follow it; one alone replaces it.
    (f'<text:p>lead {text_frame("<text:p>in box</text:p>")}tail</text:p><text:p>next</text:p>',
     '[Para "lead tail", Para "in box", Para "next"]'),
    (f'<text:p>{text_frame("<text:p>a</text:p>")}{text_frame("<text:h>b</text:h>")}</text:p>',
     '[Para "a", Header 1{#b} "b"]'),
    (f'<text:h>T<text:span>{text_frame("<text:p>t</text:p>")}</text:span></text:h>',
     '[Header 1{#t} "T", Para "t"]'),
    # A frame anchored to the page stands between paragraphs.
    (f'<text:p>x</text:p>{text_frame("<table:table><table:table-row><table:table-cell><text:p>c</text:p>"
                                     "</table:table-cell></table:table-row></table:table>")}',
     '[Para "x", Table(Default) head [] body [[[Plain "c"]]] foot []]'),
    # A frame in a code paragraph ends the code block.
    (f'<text:p text:style-name="Preformatted_20_Text">a {text_frame("<text:p>b</text:p>")}</text:p>'
     '<text:p text:style-name="Preformatted_20_Text">c</text:p>',
     "[CodeBlock 'a ', Para \"b\", CodeBlock 'c']"),
])
def test_text_frames_keep_their_text(doc, expected):
    styles = pstyle("Preformatted_20_Text")
    assert body(package(doc, styles=styles)) == expected


# --- tables ------------------------------------------------------------------

def cell(text, cols=None, rows=None):
    a = (f' table:number-columns-spanned="{cols}"' if cols else "") + \
        (f' table:number-rows-spanned="{rows}"' if rows else "")
    return f"<table:table-cell{a}><text:p>{text}</text:p></table:table-cell>"


def table(*rows, header=None, extra=""):
    row = lambda r: "<table:table-row>" + "".join(r) + "</table:table-row>"
    head = f"<table:table-header-rows>{row(header)}</table:table-header-rows>" if header else ""
    return f"<table:table><table:table-column/>{head}{''.join(row(r) for r in rows)}{extra}</table:table>"


def test_tables():
    spans = table([cell("a", cols=3), "<table:covered-table-cell/>"], [cell("b")])
    assert body(package(spans)) == '[Table(Default,Default,Default) head [] body [[[Plain "a"]], [[Plain "b"], [], []]] foot []]'
    rowspan = table([cell("a", rows=2), cell("b"), cell("c")], [cell("d")])
    assert body(package(rowspan)) == ('[Table(Default,Default,Default) head [] body [[[Plain "a"], [Plain "b"], '
                                      '[Plain "c"]], [[Plain "d"], []]] foot []]')
    bad = table([cell("a", cols=0), cell("b", cols=-2)])
    assert body(package(bad)) == '[Table(Default,Default) head [] body [[[Plain "a"], [Plain "b"]]] foot []]'
    grouped = table([cell("x")], header=[cell("H")],
                    extra='<table:table-row-group><table:table-row>' + cell("g") + '</table:table-row>'
                          '<table:table-row-group><table:table-row>' + cell("no") + '</table:table-row>'
                          '</table:table-row-group></table:table-row-group>')
    assert body(package(grouped)) == '[Table(Default) head [[[Plain "H"]]] body [[[Plain "x"]], [[Plain "g"]]] foot []]'
    contents = table(["<table:table-cell/>", "<table:table-cell><text:p>p</text:p><text:p>q</text:p>"
                      "</table:table-cell>", "<table:table-cell><text:p/></table:table-cell>"])
    assert body(package(contents)) == ('[Table(Default,Default,Default) head [] body '
                                       '[[[], [Para "p", Para "q"], [Plain ""]]] foot []]')
    assert body(package("<table:table/>")) == "[Table() head [] body [] foot []]"


def heading(level, text):
    return f'<text:h text:outline-level="{level}">{text}</text:h>'


OUTLINE_1 = '<text:outline-level-style text:level="1" style:num-format="1" style:num-suffix="."/>'
OUTLINE_3 = (OUTLINE_1 + '<text:outline-level-style text:level="2" style:num-format="a" style:num-prefix="(" '
             'style:num-suffix=")" text:display-levels="2"/><text:outline-level-style text:level="3" '
             'style:num-format="I" text:display-levels="3" text:start-value="4"/>')

# What LibreOffice shows of forms its own files hold: ruby shows its base in
# line, a cached number label and a macro show nothing, and a cell written
# once for several columns fills each of them.
SHOWN_AS_LIBREOFFICE = [
    ("ruby", '<text:p>A <text:ruby><text:ruby-base>Kan</text:ruby-base>'
             '<text:ruby-text>kanji</text:ruby-text></text:ruby> B</text:p>', "A Kan B"),
    ("heading label", '<text:h text:outline-level="1"><text:number>2.</text:number>Head</text:h>', "Head"),
    # Outline numbering shows the label: nothing but the cache gives it here.
    ("numbered heading", '<text:h text:outline-level="1"><text:number>1.</text:number>Intro</text:h>'
                         '<text:h text:outline-level="2"><text:number>1.1</text:number>Sub</text:h>',
     "1. Intro Sub", '<text:outline-level-style text:level="1" style:num-format="1" style:num-suffix="."/>'
                     '<text:outline-level-style text:level="2" style:num-format=""/>'),
    # A list numbers a heading in it, and a list header shows no number; the
    # outline numbers neither.
    ("heading in list", '<text:list text:style-name="L1"><text:list-item><text:h text:outline-level="1">'
                        '<text:number>i.</text:number>Intro</text:h></text:list-item></text:list>'
                        '<text:h text:outline-level="1">After</text:h>',
     "i. Intro 1. After", (OUTLINE_1, '<text:list-style style:name="L1"><text:list-level-style-number '
                                      'text:level="1" style:num-format="i" style:num-suffix="."/></text:list-style>')),
    ("list header heading", '<text:h text:outline-level="1" text:is-list-header="true"><text:number>1.</text:number>'
                            'Intro</text:h><text:h text:outline-level="1">After</text:h>', "Intro 1. After", OUTLINE_1),
    # Without a cached label the heading's place gives it: a level never
    # numbered yet takes its first number, a higher heading restarts the
    # levels below.
    ("outline numbering", "".join(heading(*h) for h in ((3, "Deep"), (1, "A"), (3, "C"), (2, "B"), (2, "B2"),
                                                         (3, "D"), (1, "E"), (2, "F"))),
     "1.a.IV Deep 2. A 2.a.IV C (2.b) B (2.c) B2 2.c.IV D 3. E (3.a) F", OUTLINE_3),
    ("outline unnumbered level", "".join(heading(*h) for h in ((1, "A"), (2, "B"), (2, "B2"), (1, "C"), (2, "D"))),
     "A (z) B (aa) B2 C (z) D", '<text:outline-level-style text:level="1" style:num-format=""/>'
                                '<text:outline-level-style text:level="2" style:num-format="a" style:num-prefix="(" '
                                'style:num-suffix=")" text:display-levels="2" text:start-value="26"/>'),
    # The outline numbers what the style says, whatever label is cached; a
    # heading may restart it, and levels below 1 count as level 1.
    ("outline over cached label", '<text:h text:outline-level="1"><text:number>9.</text:number>A</text:h>'
                                  + heading(1, "B"), "1. A 2. B", OUTLINE_1),
    ("outline restart", heading(1, "A") + '<text:h text:outline-level="1" text:restart-numbering="true" '
                        'text:start-value="5">B</text:h>' + heading(1, "C"), "1. A 5. B 6. C", OUTLINE_1),
    ("outline level below 1", "".join(heading(*h) for h in ((1, "A"), (0, "Zero"), (-1, "Neg"), (1, "B"))),
     "1. A 2. Zero 3. Neg 4. B", OUTLINE_1),
    ("outline negative first roman", heading(1, "A") + heading(1, "B"), "i. A ii. B",
     '<text:outline-level-style text:level="1" style:num-format="i" text:start-value="-2" style:num-suffix="."/>'),
    ("outline roman past 3999", heading(1, "A") + heading(1, "B"), "MMMCMXCIX. A MMMM. B",
     '<text:outline-level-style text:level="1" style:num-format="I" text:start-value="3999" style:num-suffix="."/>'),
    ("paragraph label", '<text:p><text:number>7.</text:number>Item</text:p>', "Item"),
    ("macro", '<text:p>A <text:script script:language="x">code()</text:script>B</text:p>', "A B"),
    ("repeated cell", '<table:table><table:table-column table:number-columns-repeated="3"/><table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>'
                      '<table:table-cell table:number-columns-repeated="2"><text:p>r</text:p></table:table-cell>'
                      '</table:table-row></table:table>', "a r r"),
    # Each copy of a repeated cell is numbered as a cell of its own.
    ("heading in repeated cell", '<table:table><table:table-column table:number-columns-repeated="3"/>'
                                 '<table:table-row><table:table-cell table:number-columns-repeated="3">'
                                 + heading(1, "H") + '</table:table-cell></table:table-row></table:table>'
                                 + heading(1, "After"), "1. H 2. H 3. H 4. After", OUTLINE_1),
    # An empty list style in a heading's own formatting takes it out of the
    # outline; in a named style (which the outline itself may claim) it does
    # not.
    ("heading formatted without list", heading(1, "A") + '<text:h text:style-name="P1" text:outline-level="1">B'
                                       '</text:h><text:h text:style-name="Plain" text:outline-level="1">C</text:h>'
                                       + heading(1, "D"),
     "1. A B 2. C 3. D", (OUTLINE_1, '<style:style style:name="Plain" style:family="paragraph" '
                                     'style:list-style-name=""/>', '<style:style style:name="P1" '
                                     'style:family="paragraph" style:parent-style-name="Plain" '
                                     'style:list-style-name=""/>')),
]
SCRIPT_NS = ' xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"'


def words_of(data):
    # The words of the plain text, without the rules drawn around tables.
    words = _velorin.convert("odt", "plain", data).replace("-", " ").split()
    return " ".join(w for w in words if w.strip("+|"))


def outline_styles(levels):
    # The outline levels, or those and further styles.
    levels, more = levels[:2] if isinstance(levels, tuple) else (levels, "")
    return (f'<office:document-styles {NS}><office:styles>{more}<text:outline-style style:name="Outline">{levels}'
            '</text:outline-style></office:styles></office:document-styles>')


def shown_package(xml, outline=None, files=None):
    # A third part of the outline is the body's own formatting.
    auto = outline[2] if isinstance(outline, tuple) and len(outline) > 2 else ""
    return package(raw_content=content(xml, auto).replace(f"<office:document-content {NS}",
                                                    f"<office:document-content {NS}{SCRIPT_NS}"),
                   styles=outline_styles(outline) if outline else None, files=files)


# Each case with its outline levels (None: no styles part).
SHOWN_CASES = [(*c, None)[:4] for c in SHOWN_AS_LIBREOFFICE]


@pytest.mark.parametrize("name, xml, expected, outline", SHOWN_CASES, ids=[c[0] for c in SHOWN_CASES])
def test_forms_read_as_libreoffice_shows_them(name, xml, expected, outline):
    assert words_of(shown_package(xml, outline)) == expected


NOTE_AND_FRAME = (heading(1, "A") + '<text:p>x<text:note text:note-class="footnote"><text:note-citation>1'
                  '</text:note-citation><text:note-body>' + heading(1, "InNote") + '</text:note-body></text:note>'
                  '<draw:frame text:anchor-type="paragraph" svg:width="3cm" svg:height="2cm"><draw:text-box>'
                  + heading(1, "InFrame") + heading(1, "InFrame2") + '</draw:text-box></draw:frame></text:p>'
                  + heading(1, "After"))


def test_notes_and_frames_number_their_headings_apart():
    # As LibreOffice shows them in HTML: a note or a frame counts its own
    # headings from the start and leaves the body's count as it was.
    words = words_of(shown_package(NOTE_AND_FRAME, OUTLINE_1))
    assert words == "1. A x[1] 1. InFrame 2. InFrame2 2. After [1] 1. InNote"


def test_nested_repeated_cells_number_each_copy_in_order():
    # LibreOffice shows a nested table once in its text export; each copy
    # here takes the numbers that follow in document order.
    cell = '<table:table-row><table:table-cell table:number-columns-repeated="2">{}</table:table-cell></table:table-row>'
    inner = '<table:table>' + cell.format(heading(2, "B")) + '</table:table>'
    xml = '<table:table>' + cell.format(heading(1, "A") + inner) + '</table:table>' + heading(1, "C")
    heads = []

    def collect(node):
        if isinstance(node, dict):
            if node.get("t") == "Header":
                heads.append("".join(i.get("c", " ") if i["t"] == "Str" else " " for i in node["c"][2]))
            for v in node.values():
                collect(v)
        elif isinstance(node, list):
            for v in node:
                collect(v)
    collect(read(shown_package(xml, OUTLINE_3))["blocks"])
    assert heads == ["1. A", "(1.a) B", "(1.b) B", "2. A", "(2.a) B", "(2.b) B", "3. C"]


def test_heading_label_stays_out_of_its_identifier():
    xml = ('<text:h text:outline-level="1"><text:number>A.</text:number>Intro<text:bookmark text:name="intro"/>'
           '</text:h><text:p><text:a xlink:href="#intro">to</text:a></text:p>')
    out = read(shown_package(xml, '<text:outline-level-style text:level="1" style:num-format="A"/>'))
    head, para = out["blocks"]
    assert head["c"][1][0] == "intro" and [i.get("c") for i in head["c"][2]] == ["A", None, "Intro"]
    assert para["c"][0]["c"][2][0] == "#intro"


def libreoffice_files(tmp_path, cases):
    # Each case as a package LibreOffice opens: its manifest lists its parts.
    manifest = ('<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" '
                'manifest:version="1.2"><manifest:file-entry manifest:full-path="/" '
                'manifest:media-type="application/vnd.oasis.opendocument.text"/><manifest:file-entry '
                'manifest:full-path="content.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    styles_entry = ('<manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>'
                    '</manifest:manifest>')
    files = []
    for i, (_, xml, _, outline) in enumerate(cases):
        files.append(tmp_path / f"case{i}.odt")
        listed = manifest.replace("</manifest:manifest>", styles_entry) if outline else manifest
        files[-1].write_bytes(shown_package(xml, outline, files={"META-INF/manifest.xml": listed}))
    return files


def libreoffice_convert(tmp_path, files, to, outdir):
    subprocess.run([need_program("soffice"), "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                    "--convert-to", to, "--outdir", str(outdir), *map(str, files)],
                   check=True, capture_output=True, timeout=300)
    return [outdir / (f.stem + "." + to.split(":")[0]) for f in files]


def libreoffice_words(path):
    return " ".join(path.read_text(encoding="utf-8-sig").split())


def test_forms_table_agrees_with_libreoffice(tmp_path):
    files = libreoffice_files(tmp_path, SHOWN_CASES)
    texts = libreoffice_convert(tmp_path, files, "txt:Text (encoded):UTF8", tmp_path / "txt")
    for f, txt, (name, _, expected, _) in zip(files, texts, SHOWN_CASES):
        assert libreoffice_words(txt) == expected == words_of(f.read_bytes()), name


def test_headings_in_files_libreoffice_writes_show_their_numbers(tmp_path):
    # LibreOffice writes outline numbered headings without a cached label.
    cases = [c for c in SHOWN_CASES if c[0].startswith("outline")]
    written = libreoffice_convert(tmp_path, libreoffice_files(tmp_path, cases), "odt", tmp_path / "written")
    texts = libreoffice_convert(tmp_path, written, "txt:Text (encoded):UTF8", tmp_path / "txt")
    for odt, txt, (name, _, expected, _) in zip(written, texts, cases):
        with zipfile.ZipFile(odt) as z:
            assert "<text:h" in (held := z.read("content.xml").decode()) and "<text:number>" not in held
        assert libreoffice_words(txt) == expected == words_of(odt.read_bytes()), name


def test_repeated_cells_are_bounded():
    big = "<text:p>" + "w " * 2000 + "</text:p>" + "<text:p/>" * 200
    row = f'<table:table-row><table:table-cell table:number-columns-repeated="10000">{big}</table:table-cell>' \
          '</table:table-row>'
    out = read(package(f"<table:table>{row * 200}</table:table><text:p>after</text:p>"))
    rows = out["blocks"][0]["c"][4][0][3]
    # The copies come out of the document's filler allowance: the first rows
    # fill their columns, the rest keep the cell written.
    assert len(rows) == 200 and sum(len(r[1]) for r in rows) < 200 * 100
    assert out["blocks"][1]["t"] == "Para"


def nested_repeats(repeat, levels, inner="<text:p>a</text:p>"):
    for _ in range(levels):
        inner = (f'<table:table><table:table-row><table:table-cell table:number-columns-repeated="{repeat}">'
                 f'{inner}</table:table-cell></table:table-row></table:table>')
    return inner


def test_repeated_cells_are_charged_what_they_expand_to():
    # A few copies of small nested cells are all made.
    assert _velorin.convert("odt", "json", package(nested_repeats(2, 4))).count('"c":"a"') == 16
    # Copies of copies, and of expanded spaces, come out of the same
    # allowance as the rest: these inputs of about a kilobyte once made
    # gigabytes.
    nested = _velorin.convert("odt", "json", package(nested_repeats(100, 4)))
    assert len(nested) < 64_000_000
    spaces = '<text:p>a<text:s text:c="100000"/>b</text:p>'
    row = f'<table:table-row><table:table-cell table:number-columns-repeated="1000">{spaces}</table:table-cell>' \
          '<table:table-cell table:number-columns-repeated="3"><text:p>c</text:p></table:table-cell></table:table-row>'
    plain = _velorin.convert("odt", "plain", package(f"<table:table>{row}</table:table>"))
    assert len(plain) < 1_000_000 and plain.split().count("c") == 3
    # A copy's heading label is charged once: 16 nested pairs of a heading
    # and the next table (a file of under a kilobyte) keep all their copies.
    inner = ""
    for _ in range(16):
        inner = ('<table:table><table:table-row><table:table-cell table:number-columns-repeated="2">'
                 f'{heading(1, "H")}{inner}</table:table-cell></table:table-row></table:table>')
    headings = _velorin.convert("odt", "json", shown_package(inner, OUTLINE_1)).count('"t":"Header"')
    assert headings == 2 ** 17 - 2


def test_repeated_cell_gives_its_anchors_once():
    xml = ('<table:table><table:table-row><table:table-cell table:number-columns-repeated="3"><text:p>x'
           '<text:bookmark text:name="bm"/><text:note><text:note-body><text:p>n</text:p></text:note-body></text:note>'
           '</text:p><text:h text:outline-level="2">In cell</text:h></table:table-cell></table:table-row></table:table>'
           '<text:p><text:a xlink:href="#bm">to</text:a></text:p>')
    html = _velorin.convert("odt", "html", package(xml))
    assert html.count('id="anchor"') == 1 and html.count('id="in-cell"') == 1 and html.count("In cell") == 3
    assert "<span></span>" not in html
    assert html.count('href="#anchor"') == 1 and html.count('class="footnote-ref"') == 3


# --- hostile input -----------------------------------------------------------

def test_space_bomb_is_bounded():
    doc = "<text:p>" + '<text:s text:c="100000"/>' * 100_000 + "</text:p>"
    start = time.time()
    n = _velorin.convert("odt", "json", package(doc)).count('"Space"')
    assert time.time() - start < 60
    # The document's allowance is max(1,000,000, content bytes) spaces; past
    # it each element gives one.
    assert len(content(doc)) <= n <= len(content(doc)) + 100_000


def test_padding_bomb_is_bounded():
    rows = "<table:table-row>" + cell("w", cols=10000) + "</table:table-row>"
    rows += "<table:table-row/>" * 100_000
    out = read(package(f"<table:table>{rows}</table:table><text:p>after</text:p>"))
    t = out["blocks"][0]["c"]
    assert len(t[2]) == 1 and all(len(r[1]) <= 1 for r in t[4][0][3])
    assert out["blocks"][1]["t"] == "Para"


def test_nested_text_frames_come_out_once_each():
    depth = 1000
    b = "<text:p>x<draw:frame><draw:text-box>" * depth + "<text:p>in</text:p>" + \
        "</draw:text-box></draw:frame></text:p>" * depth
    out = read(package(b))["blocks"]
    assert [blocks([p]) for p in out] == ['[Para "x"]'] * depth + ['[Para "in"]']


def test_deep_lists_and_shared_formula():
    nest = lambda depth: ("<text:list><text:list-item>" * depth + "<text:p>deep</text:p>" +
                          "</text:list-item></text:list>" * depth)
    assert "deep" in _velorin.convert("odt", "json", package(nest(1500)))
    # Past the parser's nesting limit the innermost content is cut, but the
    # lists still convert.
    assert _velorin.convert("odt", "plain", package(nest(3000))).startswith("1.  1.")
    frames = '<draw:frame><draw:object xlink:href="./Object 1"/></draw:frame>' * 10_000
    obj = "<math><mi>z</mi></math>"
    out = read(package(f"<text:p>{frames}</text:p>", files={"Object 1/content.xml": obj}))
    maths = out["blocks"][0]["c"]
    assert len(maths) == 10_000 and maths[0] == {"t": "Math", "c": [{"t": "InlineMath"}, "z"]}


def test_object_parsed_once_per_document():
    # A large formula part shown many times must not be reparsed each time,
    # nor copied into every frame: the frames after the first share as many
    # bytes of TeX as the package holds (2 MB: ten copies of 200,000 bytes).
    # Later frames show their replacement image, or nothing.
    obj = "<math>" + "<mi>v</mi>" * 200_000 + "</math>"
    frame = '<draw:frame><draw:object xlink:href="Object 1"/>%s</draw:frame>'
    start = time.time()
    for image in ("", '<draw:image xlink:href="Pictures/r.png"/>'):
        data = package("<text:p>" + frame % image * 2_000 + "</text:p>",
                       files={"Object 1/content.xml": obj, "Pictures/r.png": b"PNG"})
        held = sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist())
        copies = 1 + held // 200_000
        got = read(data)["blocks"][0]["c"]
        assert [i["t"] for i in got] == ["Math"] * copies + (["Image"] * (2_000 - copies) if image else [])
        assert {i["c"][1] for i in got[:copies]} == {"v" * 200_000}
    assert time.time() - start < 60


# --- real producers ----------------------------------------------------------

def test_odfpy_document():
    need_module("odf")
    from odf.opendocument import OpenDocumentText
    from odf.style import Style, TextProperties, ParagraphProperties
    from odf.text import H, P, Span, List, ListItem, ListStyle, ListLevelStyleNumber
    from odf.table import Table, TableRow, TableCell

    d = OpenDocumentText()
    bold = Style(name="B", family="text")
    bold.addElement(TextProperties(fontweight="bold"))
    quote = Style(name="Q", family="paragraph")
    quote.addElement(ParagraphProperties(marginleft="0.5in"))
    numbers = ListStyle(name="N")
    numbers.addElement(ListLevelStyleNumber(level=1, numformat="a", numsuffix="."))
    for s in (bold, quote, numbers):
        d.automaticstyles.addElement(s)
    d.text.addElement(H(outlinelevel=1, text="Intro Part"))
    p = P(text="plain ")
    p.addElement(Span(stylename=bold, text="bold"))
    d.text.addElement(p)
    d.text.addElement(P(stylename=quote, text="cited"))
    lst = List(stylename=numbers)
    for word in ("first", "second"):
        item = ListItem()
        item.addElement(P(text=word))
        lst.addElement(item)
    d.text.addElement(lst)
    t = Table()
    row = TableRow()
    for word in ("c1", "c2"):
        c = TableCell()
        c.addElement(P(text=word))
        row.addElement(c)
    t.addElement(row)
    d.text.addElement(t)
    buf = io.BytesIO()
    d.write(buf)
    assert body(buf.getvalue()) == (
        '[Header 1{#intro-part} "Intro Part", Para "plain <Strong bold>", BlockQuote [Para "cited"], '
        'OrderedList(1,LowerAlpha,Period) [[Plain "first"], [Plain "second"]], '
        'Table(Default,Default) head [] body [[[Plain "c1"], [Plain "c2"]]] foot []]')


HTML_PAGE = """<!DOCTYPE html><html><head><meta charset="utf-8"><title>t</title></head><body>
<h1 id="alpha">Alpha Heading</h1>
<p>Some <b>strong</b> words and a <a href="https://example.org/page">link here</a>.</p>
<h2>Beta Heading</h2>
<ul><li>outer one<ul><li>inner one</li><li>inner two</li></ul></li><li>outer two</li></ul>
<ol><li>counted</li><li>again</li></ol>
<table border="1"><tr><td>cell one</td><td>cell two</td></tr><tr><td>cell three</td><td>cell four</td></tr></table>
<pre>first line
second line
third line</pre>
<p>Closing sentence.</p>
<div style="float:right;width:40%"><p>boxed words</p></div><p>Beside the box. <a href="#alpha">Back up</a></p>
<p>Noted<a class="sdfootnoteanc" name="sdfootnote1anc" href="#sdfootnote1sym"><sup>1</sup></a> here.</p>
<div id="sdfootnote1"><p class="sdfootnote"><a class="sdfootnotesym" name="sdfootnote1sym"
href="#sdfootnote1anc">1</a>The note text.</p></div>
</body></html>"""


def test_libreoffice_odt_reads_back(tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "page.html"
    src.write_text(HTML_PAGE, encoding="utf-8")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile",
                    "--infilter=HTML (StarWriter)", "--convert-to", "odt", "--outdir", str(tmp_path), str(src)],
                   check=True, capture_output=True, timeout=180)
    doc = read((tmp_path / "page.odt").read_bytes())
    bs = doc["blocks"]
    headers = [(b["c"][0], inl(i for i in b["c"][2] if i["t"] != "Span")) for b in bs if b["t"] == "Header"]
    assert headers == [(1, "Alpha Heading"), (2, "Beta Heading")]
    kinds = [b["t"] for b in bs]
    assert "Table" in kinds and ("BulletList" in kinds or "OrderedList" in kinds)
    codes = [b["c"][1] for b in bs if b["t"] == "CodeBlock"]
    assert codes == ["first line\nsecond line\nthird line"]
    text = blocks(bs)
    assert "<Link link here https://example.org/page>" in text
    for word in ("Some", "strong", "words", "outer", "inner", "two", "counted", "again", "cell", "four",
                 "Closing", "sentence."):
        assert word in text
    # The floated box is a text frame; the link goes to the heading's anchor.
    assert text.index("Beside the box.") < text.index("boxed words")
    anchor = [i for i in bs[0]["c"][2] if i["t"] == "Span"][0]["c"][0][0]
    back = [i for b in bs if b["t"] == "Para" for i in b["c"] if i["t"] == "Link" and inl(i["c"][1]) == "Back up"]
    assert back[0]["c"][2][0] == "#" + anchor
    # The suite's footnote style hangs its first line: the note is a plain paragraph.
    assert '<Note [Para "The note text."]>' in text


@pytest.mark.parametrize("xml, expected", [
    # A link inside an italic sentence, each piece a span of its own.
    ('<text:span text:style-name="I">of </text:span><text:a xlink:href="u"><text:span text:style-name="I">'
     'Doc</text:span></text:a><text:span text:style-name="I">.</text:span>',
     'Para "<Emph of <Link Doc u>.>"'),
    # Neighbouring spans of one formatting, one of them bolder.
    ('<text:span text:style-name="I">a</text:span><text:span text:style-name="BI">b</text:span>'
     '<text:span text:style-name="I">c</text:span>',
     'Para "<Emph a<Strong b>c>"'),
    # Links side by side, each wholly italic.
    ('<text:a xlink:href="u"><text:span text:style-name="I">A</text:span></text:a><text:a xlink:href="v">'
     '<text:span text:style-name="I">B</text:span></text:a>',
     'Para "<Emph <Link A u><Link B v>>"'),
    # Bold text with a bold-italic word is one bold span with an italic part
    # (a command synopsis: backup [option...] --all); a neighbour of the
    # outer formatting's own kind keeps it as it is.
    ('<text:span text:style-name="B">backup [</text:span><text:span text:style-name="BI">option</text:span>'
     '<text:span text:style-name="B">...]</text:span>',
     'Para "<Strong backup [<Emph option>...]>"'),
    ('<text:span text:style-name="I">a</text:span><text:span text:style-name="BIS">b</text:span>'
     '<text:span text:style-name="S">c</text:span>',
     'Para "<Emph a<Strong <Strikeout b>>><Strikeout c>"'),
    ('<text:span text:style-name="BIS">b</text:span><text:span text:style-name="S">c</text:span>',
     'Para "<Strikeout <Emph <Strong b>>c>"'),
    # A link alone in its formatting, or parted from it by plain text, keeps it inside.
    ('<text:a xlink:href="u"><text:span text:style-name="I">Doc</text:span></text:a> <text:span '
     'text:style-name="I">x</text:span>',
     'Para "<Link <Emph Doc> u> <Emph x>"'),
    # A bold link beside a bold run brought out of bold-italic, and a
    # bold-italic run beside a bold link: one bold run each way.
    ('<text:span text:style-name="B">a</text:span><text:span text:style-name="BI">b</text:span>'
     '<text:a xlink:href="u"><text:span text:style-name="B">c</text:span></text:a>',
     'Para "<Strong a<Emph b><Link c u>>"'),
    ('<text:span text:style-name="B">a</text:span><text:a xlink:href="u"><text:span text:style-name="B">c'
     '</text:span></text:a><text:span text:style-name="BI">b</text:span>',
     'Para "<Strong a<Link c u><Emph b>>"'),
])
def test_formatting_parted_by_links_and_spans_is_one_span(xml, expected):
    auto = (tstyle("I", **{"fo:font-style": "italic"}) + tstyle("B", **{"fo:font-weight": "bold"})
            + tstyle("BI", **{"fo:font-style": "italic", "fo:font-weight": "bold"})
            + tstyle("S", **{"style:text-line-through-style": "solid"})
            + tstyle("BIS", **{"fo:font-style": "italic", "fo:font-weight": "bold",
                               "style:text-line-through-style": "solid"}))
    assert body(package(f"<text:p>{xml}</text:p>", auto)) == f"[{expected}]"


def test_deep_chains_beside_formatting_stay_linear():
    # Bold and superscript nested 1,000 deep beside italic nested 500 deep
    # around the same: every level walked the whole italic chain below it
    # (100 such paragraphs took seconds). Words and formatting stay.
    auto = (tstyle("I", **{"fo:font-style": "italic"}) + tstyle("N", **{"fo:font-style": "normal"})
            + tstyle("B", **{"fo:font-weight": "bold"}) + tstyle("P", **{"style:text-position": "super 58%"}))
    nest = lambda names, inner: "".join(f'<text:span text:style-name="{n}">' for n in names) + inner + \
        "</text:span>" * len(names)
    para = nest("BP" * 500, "a") + nest("IN" * 250, nest("BP" * 500, "b"))
    doc = read(package(f"<text:p>{para}</text:p>" * 100, auto))
    text = json.dumps(doc)
    assert len(doc["blocks"]) == 100 and text.count('"a"') == text.count('"b"') == 100
    assert text.count('"Emph"') == 100 * 250 and text.count('"Strong"') == 100 * 2 * 500
