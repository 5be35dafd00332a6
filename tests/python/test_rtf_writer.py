"""The RTF writer, end to end through `convert`."""
import base64
import json
from pathlib import Path

import pytest

import _velorin
from docjson import doc_json, words
from images import png

convert = _velorin.convert

FIXTURES = Path(__file__).resolve().parents[1] / "cpp" / "writers" / "data" / "images"


def md(text, **kw):
    return convert("markdown", "rtf", text, **kw)


def js(*blocks, **kw):
    return convert("json", "rtf", doc_json(blocks), **kw)


def s(text):
    return {"t": "Str", "c": text}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def plain(*inlines):
    return {"t": "Plain", "c": list(inlines)}


def attr(ident="", classes=(), kvs=()):
    return [ident, list(classes), [list(kv) for kv in kvs]]


def image(url, kvs=()):
    return {"t": "Image", "c": [attr(kvs=kvs), [s("alt")], [url, ""]]}


def cell(*blocks, align="AlignDefault", rows=1, cols=1):
    return [attr(), {"t": align}, rows, cols, list(blocks)]


def row(*cells):
    return [attr(), list(cells)]


def table(head, bodies, colspecs, caption=(), foot=()):
    return {"t": "Table", "c": [attr(), [None, list(caption)], colspecs, [attr(), list(head)],
                                [[attr(), 0, [], list(b)] for b in bodies], [attr(), list(foot)]]}


def cols(*aligns, widths=None):
    widths = widths or [None] * len(aligns)
    return [[{"t": a}, {"t": "ColWidthDefault"} if w is None else {"t": "ColWidth", "c": w}]
            for a, w in zip(aligns, widths)]


def data_uri(data, mime="image/png"):
    return f"data:{mime};base64," + base64.b64encode(data).decode()


P = "{\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 "


@pytest.mark.parametrize("source, expected", [
    ("Hi", P + "Hi\\par}"),
    ("- a\n- b",
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab a\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab b\\sa180\\par}"),
    ("- a\n\n  - b\n  - c",
     "{\\pard \\ql \\f0 \\sa180 \\li360 \\fi-360 \\bullet \\tx360\\tab a\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li720 \\fi-360 \\endash \\tx360\\tab b\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li720 \\fi-360 \\endash \\tx360\\tab c\\sa180\\sa180\\par}"),
    ("- 1. x\n  2. y\n- z",
     "{\\pard \\ql \\f0 \\sa0 \\li720 \\fi-360 \\bullet \\tx360\\tab 1.\\tx360\\tab x\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li720 \\fi-360 2.\\tx360\\tab y\\sa180\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab z\\sa180\\par}"),
    ("(a) x\n(b) y", "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 (a)\\tx360\\tab x\\par}\n"
                     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 (b)\\tx360\\tab y\\sa180\\par}"),
    # The heading's identifier is a bookmark at its start, for links to it.
    ("### Intro", P + "\\outlinelevel2 \\b \\fs28 {\\*\\bkmkstart intro}{\\*\\bkmkend intro}Intro\\par}"),
    ("# A", P + "\\outlinelevel0 \\b \\fs36 {\\*\\bkmkstart a}{\\*\\bkmkend a}A\\par}"),
    ("# Ü {#ü-1}", P + "\\outlinelevel0 \\b \\fs36 {\\*\\bkmkstart \\u252 ?-1}{\\*\\bkmkend \\u252 ?-1}\\u220 ?\\par}"),
    ("naïve", P + "na\\u239 ?ve\\par}"),
    ("\U0001F600 \uFF01 x\u2014y \u2013", P + "\\u55357 ?\\u56832 ? \\u65281 ? x\\u8212-y \\u8211-\\par}"),
    ("***", "{\\pard \\qc \\f0 \\sa180 \\li0 \\fi0 \\emdash\\emdash\\emdash\\emdash\\emdash\\par}"),
    ("```\na{b}\n```", P + "\\f1 a\\{b\\}\\par}"),
    ("```\nx\n\ny\\\n```", P + "\\f1 x\\line\n\\line\ny\\\\\\par}"),
    ("> > q", "{\\pard \\ql \\f0 \\sa180 \\li1440 \\fi0 q\\par}"),
    ("term\n:   def\n\n    more",
     "{\\pard \\ql \\f0 \\sa0 \\li0 \\fi0 term\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi0 def\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi0 more\\sa180\\par}"),
    ("| a\n|  b", P + "a\\line \u00a0b\\par}".replace("\u00a0", "\\u160 ?")),
    ("**_x_** ~~s~~ ^u^ ~d~", P + "{\\b {\\i x}} {\\strike s} {\\super u} {\\sub d}\\par}"),
    ("a  \nb", P + "a\\line b\\par}"),
    ("`a{\\}`", P + "{\\f1 a\\{\\\\\\}}\\par}"),
    ("'a' \"b\"", P + "\\u8216'a\\u8217' \\u8220\"b\\u8221\"\\par}"),
    ("$x<1$ $$\\sqrt{\\{y\\}}$$", P + "{\\i x}\\u8196 ?<\\u8196 ?1 $$\\\\sqrt\\{\\\\\\{y\\\\\\}\\}$$\\par}"),
    ("`{\\b x}`{=rtf}`<b>`{=html}", P + "{\\b x}\\par}"),
    ("```{=RTF}\n{\\b x}\n\n```\n\n```{=latex}\n\\x\n```", "{\\b x}"),
    ("[l](http://x.org/a b\"{})", P + "{\\field{\\*\\fldinst{HYPERLINK \"http://x.org/a%20b%22%7B%7D\"}}"
                                       "{\\fldrslt{\\ul\nl\n}}}\n\\par}"),
    ("- x[^1]\n\n[^1]: n",
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab x{\\super\\chftn}{\\*\\footnote\\chftn\\~\\plain\\pard "
     + P + "n}\n}\\sa180\\par}"),
    ("![](missing.png)", P + "{\\cf1 [image: missing.png]\\cf0}\\par}"),
])
def test_markdown_to_rtf(source, expected):
    assert md(source) == expected


@pytest.mark.parametrize("blocks, expected", [
    ([para(s("a{b}\\c\tz"))], P + "a\\{b\\}\\\\c\\tab z\\par}"),
    ([{"t": "OrderedList", "c": [[2147483647, {"t": "Decimal"}, {"t": "Period"}], [[plain(s("a"))], [plain(s("b"))]]]}],
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 2147483647.\\tx360\\tab a\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 2147483647.\\tx360\\tab b\\sa180\\par}"),
    ([{"t": "OrderedList", "c": [[4, {"t": "LowerRoman"}, {"t": "OneParen"}], [[plain(s("a"))]]]}],
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 iv)\\tx360\\tab a\\sa180\\par}"),
    ([{"t": "BulletList", "c": [[]]}], "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab \\sa180\\par}"),
    ([{"t": "BulletList", "c": [[{"t": "RawBlock", "c": ["html", "<p>"]}, plain(s("a"))]]}],
     "{\\pard \\ql \\f0 \\sa0 \\li360 \\fi0 a\\sa180\\par}"),
    ([{"t": "Header", "c": [10, attr("h"), [s("x")]]}],
     P + "\\outlinelevel9 \\b \\fs0 {\\*\\bkmkstart h}{\\*\\bkmkend h}x\\par}"),
    ([{"t": "Header", "c": [2147483647, attr(), [s("x")]]}],
     P + "\\outlinelevel2147483646 \\b \\fs-2147483607 x\\par}"),
    ([{"t": "Header", "c": [-2147483648, attr(), [s("x")]]}],
     P + "\\outlinelevel-2147483648 \\b \\fs2147483647 x\\par}"),
    ([{"t": "Figure", "c": [attr("f"), [None, [plain(s("cap"))]], [plain(s("body"))]]},
      {"t": "Div", "c": [attr("d", ["c"]), [plain(s("in"))]]}],
     "{\\pard \\ql \\f0 \\sa0 \\li0 \\fi0 body\\par}\n{\\pard \\ql \\f0 \\sa0 \\li0 \\fi0 cap\\par}\n"
     "{\\pard \\ql \\f0 \\sa0 \\li0 \\fi0 {\\*\\bkmkstart d}{\\*\\bkmkend d}in\\par}"),
    ([para({"t": "SmallCaps", "c": [s("c")]}, {"t": "Underline", "c": [s("n")]})], P + "{\\scaps c}{\\ul n}\\par}"),
    ([para({"t": "Cite", "c": [[], [s("[@k]")]]}, {"t": "Span", "c": [attr("i"), [s("sp")]]})],
     P + "[@k]{\\*\\bkmkstart i}{\\*\\bkmkend i}sp\\par}"),
])
def test_document_to_rtf(blocks, expected):
    assert js(*blocks) == expected


def test_line_ends_in_text_are_line_breaks():
    # RTF readers pass over a bare line end: written as is, the words on
    # either side of it would join.
    # CR LF is one line end, in a code block too.
    code = {"t": "Code", "c": [["", [], []], "a\r\nb"]}
    math = {"t": "Math", "c": [{"t": "DisplayMath"}, "\\foo\r\nbar\rbaz"]}
    out = js(para(s("x\ny"), code, math))
    assert out == P + "x\\line y{\\f1 a\\line b}$$\\\\foo\\line bar\\line baz$$\\par}"
    back = convert("rtf", "plain", out)
    assert "x\ny" in back and "bar\nbaz" in back
    assert js(para(s("a\fb\vc"))) == P + "a\\line b\\line c\\par}"
    block = {"t": "CodeBlock", "c": [["", [], []], "a\r\nb\rc\n\nd\r\n"]}
    assert js(block) == P + "\\f1 a\\line\nb\\line\nc\\line\n\\line\nd\\par}"


def test_note_resets_the_state():
    # A note inside a quoted list item inside a table cell: its paragraph
    # takes none of their indent, alignment, marker or \intbl.
    note = {"t": "Note", "c": [para(s("n"))]}
    quote = {"t": "BlockQuote", "c": [{"t": "BulletList", "c": [[plain(s("x"), note)]]}]}
    out = js(table([], [[row(cell(quote))]], cols("AlignRight")))
    assert ("{\\pard\\intbl \\qr \\f0 \\sa0 \\li1080 \\fi-360 \\bullet \\tx360\\tab x{\\super\\chftn}"
            "{\\*\\footnote\\chftn\\~\\plain\\pard " + P + "n}\n}\\sa180\\cell}}") in out


TABLE_2X2 = "| a | b |\n|---|---|\n| c | d |\n"


def row_group(defs, *cells):
    return ("{\n\\trowd \\trgaph120\n" + defs + "\n\\trkeep\\intbl\n{\n" + "".join(cells) + "}\n\\intbl\\row}\n")


def tcell(text, align="\\ql"):
    return "{{\\pard\\intbl " + align + " \\f0 \\sa0 \\li0 \\fi0 " + text + "\\cell}}\n"


EMPTY = "{\\cell}\n"
EDGES4 = "\\cellx2880\\cellx5760\\cellx7200\\cellx8640"


@pytest.mark.parametrize("blocks, expected", [
    # Head row with the border, body row without, empty caption paragraph.
    ([table([row(cell(plain(s("a"))), cell(plain(s("b"))))], [[row(cell(plain(s("c"))), cell(plain(s("d"))))]],
            cols("AlignDefault", "AlignDefault"))],
     row_group("\\clbrdrb\\brdrs\\cellx4320\\clbrdrb\\brdrs\\cellx8640", tcell("a"), tcell("b"))
     + row_group("\\cellx4320\\cellx8640", tcell("c"), tcell("d")) + P + "\\par}"),
    # A blank first head row is dropped and the border moves to the second;
    # widths 0.25 and 0.75; column alignment unless the cell has its own.
    ([table([row(cell(), cell(plain())), row(cell(plain(s("h"))), cell())],
            [[row(cell(plain(s("r"))), cell(plain(s("c")), align="AlignCenter"))]],
            cols("AlignLeft", "AlignRight", widths=[0.25, 0.75]))],
     row_group("\\clbrdrb\\brdrs\\cellx2160\\clbrdrb\\brdrs\\cellx8640", tcell("h"), "{\\cell}\n")
     + row_group("\\cellx2160\\cellx8640", tcell("r"), tcell("c", "\\qc")) + P + "\\par}"),
    # Row span covers the position below; short rows are padded; a cell past
    # the declared columns gets a column of its own; a default-width column
    # beside given widths that fill the page gets half their mean width, and
    # all are scaled to the page.
    ([table([], [[row(cell(plain(s("s")), rows=2), cell(plain(s("t")))), row(cell(plain(s("u")))),
                  row(cell(plain(s("v")))), row(*[cell(plain(s(w))) for w in "wxyz"])]],
            cols("AlignRight", "AlignDefault", "AlignDefault", widths=[0.5, 0.5, None]),
            caption=[para(s("x")), {"t": "Div", "c": [attr(), [plain(s("y")), {"t": "CodeBlock", "c": [attr(), "z"]}]]}])],
     row_group(EDGES4, tcell("s", "\\qr"), tcell("t"), EMPTY, EMPTY)
     + row_group(EDGES4, EMPTY, tcell("u"), EMPTY, EMPTY)
     + row_group(EDGES4, tcell("v", "\\qr"), EMPTY, EMPTY, EMPTY)
     + row_group(EDGES4, tcell("w", "\\qr"), tcell("x"), tcell("y"), tcell("z"))
     + P + "x\\line y\\par}"),
    # Foot rows without border; three default columns.
    ([table([], [], cols("AlignDefault", "AlignDefault", "AlignDefault"), foot=[row(cell(plain(s("f"))))])],
     row_group("\\cellx2880\\cellx5760\\cellx8640", tcell("f"), EMPTY, EMPTY) + P + "\\par}"),
])
def test_tables(blocks, expected):
    assert js(*blocks) == expected


def test_table_first_in_list_item_takes_the_marker():
    out = md("- | a |\n  |---|\n  | b |\n")
    assert "{{\\pard\\intbl \\ql \\f0 \\sa0 \\li360 \\fi-360 \\bullet \\tx360\\tab a\\cell}}" in out
    assert out.endswith("{\\pard \\ql \\f0 \\sa180 \\li360 \\fi0 \\sa180\\par}")


def picture_of(out):
    start = out.index("{\\pict")
    return out[start:out.index("}", start) + 1]


def test_png_data_uri():
    # No pHYs: 72 dpi, 20 twips a pixel; the bytes as one lowercase hex run.
    data = png(2, 2)
    out = md("![](%s)" % data_uri(data))
    assert out == P + "{\\pict\\pngblip\\picw2\\pich2\\picwgoal40\\pichgoal40 " + data.hex() + "}\\par}"


@pytest.mark.parametrize("kvs, goals", [
    ((), (3000, 1500)),
    ((("width", "2in"),), (2880, 1440)),
    ((("width", "50%"),), (3000, 1500)),
    ((("width", "50%"), ("width", "2in")), (3000, 1500)),
    ((("height", "50"),), (1500, 750)),
    ((("width", "192px"), ("height", "1cm")), (2880, 566)),
    ((("width", "-5"),), (3000, 1500)),
    ((("width", "1e400in"),), (3000, 1500)),
])
def test_picture_goals(kvs, goals):
    data = png(200, 100, 3780)
    pict = picture_of(js(para(image(data_uri(data), kvs))))
    assert pict.startswith("{\\pict\\pngblip\\picw200\\pich100\\picwgoal%d\\pichgoal%d " % goals)


def test_pictures_by_kind():
    jpeg = (FIXTURES / "baseline.jpg").read_bytes()  # 10 x 6 at 300 by 150 dpi
    gif = (FIXTURES / "gif89a.gif").read_bytes()
    out = js(para(image(data_uri(jpeg, "image/jpeg")), image(data_uri(gif, "image/gif")),
                  image("data:image/png;base64,!!"), image(data_uri(b"\xff\xd8"))))
    assert "{\\pict\\jpegblip\\picw10\\pich6\\picwgoal48\\pichgoal57 " + jpeg.hex() + "}" in out
    assert "{\\cf1 [image: " + data_uri(gif, "image/gif") + "]\\cf0}" in out
    assert "{\\cf1 [image: data:image/png;base64,!!]\\cf0}" in out
    # JPEG start without a frame header: embedded, no size.
    assert "{\\pict\\jpegblip ffd8}" in out


def test_pictures_from_the_media_bag():
    # The RTF reader stores \pict data in the media bag; written again, the
    # picture comes from the bag under the same name.
    data = png(3, 4, 3780)
    rtf = ("{\\rtf1 {\\pict\\pngblip\\picw3\\pich4\\picwgoal45\\pichgoal60 " + data.hex() + "}\\par}").encode()
    out = convert("rtf", "rtf", rtf)
    assert "{\\pict\\pngblip\\picw3\\pich4\\picwgoal45\\pichgoal60 " + data.hex() + "}" in out


def test_standalone_template():
    doc = "---\ntitle: T *x*\nauthor: [A, B]\ndate: D\n---\n\nHi"
    out = md(doc, standalone=True)
    assert out == (
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 \\fswiss Helvetica;}{\\f1 \\fmodern Courier;}}\n"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n\\widowctrl\\hyphauto\n\n"
        "{\\pard \\qc \\f0 \\sa180 \\li0 \\fi0 \\b \\fs36 T {\\i x}\\par}\n"
        "{\\pard \\qc \\f0 \\sa180 \\li0 \\fi0  A\\par}{\\pard \\qc \\f0 \\sa180 \\li0 \\fi0  B\\par}\n"
        "{\\pard \\qc \\f0 \\sa180 \\li0 \\fi0  D\\par}\n"
        "{\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 \\par}\n\n" + P + "Hi\\par}\n}\n")


def test_large_inputs():
    rows = "| a | b |\n|---|---|\n" + "| x | y |\n" * 10_000
    assert md(rows).count("\\intbl\\row}") == 10_001
    big = png(1, 1) + b"\0" * 20_000_000
    out = js(para(image(data_uri(big))))
    assert len(out) > 40_000_000 and out.endswith(big[-20:].hex() + "}\\par}")
