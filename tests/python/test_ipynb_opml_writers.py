"""The notebook and OPML writers: notebook layout, cells, outputs and
attachments checked with nbformat and read back with our ipynb reader; OPML
outlines and notes parsed as XML."""
import base64
import json
import pathlib
import xml.etree.ElementTree as ET

import pytest

import _velorin
from docjson import attr, doc_json, error_of, header, meta_str, para, s, words
from tools import need_module

TESTS = pathlib.Path(__file__).resolve().parent.parent


def ipynb(blocks=(), meta=None, **kw):
    return _velorin.convert("json", "ipynb", doc_json(blocks, meta), **kw)


def cells(blocks=(), meta=None, **kw):
    return json.loads(ipynb(blocks, meta, **kw))["cells"]


def div(classes, content=(), kvs=(), ident=""):
    return {"t": "Div", "c": [attr(ident, classes, kvs), list(content)]}


def code(text, classes=()):
    return {"t": "CodeBlock", "c": [attr("", classes), text]}


def raw(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def image_para(url, kvs=()):
    return {"t": "Para", "c": [{"t": "Image", "c": [attr("", (), kvs), [s("i")], [url, ""]]}]}


# ---------------------------------------------------------------- notebook

def test_empty_and_smallest_notebooks():
    assert ipynb() == '{\n "cells": [],\n "nbformat": 4,\n "nbformat_minor": 5,\n "metadata": {}\n}'
    nb = json.loads(_velorin.convert("markdown", "ipynb", "abc"))
    assert nb["cells"] == [{"cell_type": "markdown", "metadata": {}, "source": ["abc"],
                            "id": "fab56d30-ad3d-4133-99e9-6e054ae874d2"}]


def test_printer_layout():
    out = ipynb([div(["cell", "code"], [code("a\tb\x08\u00e9\n\x1b")], [("tags", "[1, 2]")])])
    assert '   "source": [\n    "a\\tb\\u0008\u00e9\\n",\n    "\\u001b"\n   ],' in out
    assert '   "metadata": {\n    "tags": [\n     1,\n     2\n    ]\n   },' in out
    assert not out.endswith("\n")


def test_cutting_into_cells():
    quoted_cell = {"t": "BlockQuote", "c": [div(["cell", "code"], [code("x")])]}
    got = cells([para("a"), div(["code", "cell"], [code("x")]), div(["cell", "raw"]), para("b"),
                 quoted_cell, div(["Cell"], [para("c")]), div(["cells"])])
    assert [c["cell_type"] for c in got] == ["markdown", "code", "raw", "markdown"]
    assert "".join(got[3]["source"]) == "b\n\n>     x\n\nc"
    # Same source in two markdown cells: the position makes the ids differ.
    same = cells([para("a"), div(["cell", "code"]), para("a")])
    assert same[0]["id"] != same[2]["id"] and same[0]["source"] == same[2]["source"]


def test_cell_ids_explicit_only_when_valid_and_unused():
    got = cells([div(["cell", "code"], ident="keep-me_1"), div(["cell", "code"], ident="keep-me_1"),
                 div(["cell", "code"], ident="not valid"), div(["cell", "code"], ident="x" * 65)])
    ids = [c["id"] for c in got]
    assert ids[0] == "keep-me_1"
    assert len(set(ids)) == 4 and all(len(i) == 36 for i in ids[1:])


CELL_CASES = [
    # execution counts
    (div(["cell", "code"], kvs=[("execution_count", "7")]), {"execution_count": 7, "metadata": {}}),
    (div(["cell", "code"], kvs=[("execution_count", "007")]), {"execution_count": 7}),
    (div(["cell", "code"], kvs=[("execution_count", "seven")]), {"execution_count": None}),
    (div(["cell", "code"], kvs=[("execution_count", "-0")]), {"execution_count": 0}),
    (div(["cell", "code"], kvs=[("execution_count", "99999999999999999999")]), {"execution_count": None}),
    # code cell: first code block, paragraphs dropped, empty source
    (div(["cell", "code"], [para("p"), code("a\nb\n"), code("c")]), {"source": ["a\n", "b\n"]}),
    (div(["cell", "code"], [para("p")]), {"source": [], "outputs": []}),
    # attribute values become JSON metadata, keys sorted stably
    (div(["cell", "markdown"], [para("m")], [("tags", '["a", "b"]')]), {"metadata": {"tags": ["a", "b"]}}),
    (div(["cell"]), {"cell_type": "markdown", "source": [], "metadata": {}}),
    (div(["cell", "code"], kvs=[("b", "1"), ("a", "true"), ("c", "null"), ("d", " 42 "), ("e", "+1"), ("f", "1 2"),
                                ("g", "[1,]"), ("h", "nullx"), ("i", '"q\\u00e9"'), ("j", "plain words"),
                                ("k", ""), ("l", '"\\ud800"'), ("m", '{"z": 1, "a": 2}'), ("n", "[" * 1001 + "]" * 1001)]),
     {"metadata": {"a": True, "b": 1, "c": None, "d": 42, "e": "+1", "f": "1 2", "g": "[1,]", "h": "nullx",
                   "i": "q\u00e9", "j": "plain words", "k": "", "l": '"\\ud800"', "m": {"z": 1, "a": 2},
                   "n": "[" * 1001 + "]" * 1001}}),
    # Numbers JSON does not take (leading zeros, a bare point) stay text, so
    # the notebook is always valid JSON; control characters come out escaped.
    (div(["cell", "code"], kvs=[("a", "007"), ("b", "1."), ("c", "-.5"), ("d", "[01]"), ("e", "-0.5"),
                                ("f", "10"), ("g", '"\x01"'), ("h", "0")]),
     {"metadata": {"a": "007", "b": "1.", "c": "-.5", "d": "[01]", "e": -0.5, "f": 10, "g": "\x01", "h": 0}}),
    # So do numbers a double cannot hold, which would read back as infinity
    # or zero, or not at all (the notebooks of this table are read back below).
    (div(["cell", "code"], kvs=[("a", "1e400"), ("b", "-1e999"), ("c", "1e-400"), ("d", "[1e400]"), ("e", "5e-324"),
                                ("f", "1.5e+300"), ("g", "123456789012345678901234567890")]),
     {"metadata": {"a": "1e400", "b": "-1e999", "c": "1e-400", "d": "[1e400]", "e": 5e-324, "f": 1.5e300,
                   "g": 123456789012345678901234567890}}),
    # raw cells
    (div(["cell", "raw"], [para("p"), raw("latex", "\\x\n"), raw("html", "h")], [("k", "v")]),
     # The cell's attributes are its metadata, as in the other cells.
     {"cell_type": "raw", "source": ["\\x\n"], "metadata": {"k": "v", "raw_mimetype": "text/latex"}}),
    (div(["cell", "raw", "code"], [code("c")]), {"cell_type": "code"}),
    (div(["cell", "raw"], [raw("rst", "r")]), {"metadata": {"raw_mimetype": "text/restructuredtext"}}),
    (div(["cell", "raw"], [raw("weird", "r")]), {"metadata": {"raw_mimetype": "weird"}}),
    # The notebook's own raw text (a raw cell read without a type) gets no type
    # that would keep it out of every export.
    (div(["cell", "raw"], [raw("ipynb", "r")]), {"source": ["r"], "metadata": {}}),
    (div(["cell", "raw"]), {"source": [], "metadata": {}}),
    # outputs
    (div(["cell", "code"], [div(["output", "stream"], [code("o\n")]), div(["output", "stream", "stderr"], [code("e")])]),
     {"outputs": [{"output_type": "stream", "name": "stdout", "text": ["o\n"]},
                  {"output_type": "stream", "name": "stderr", "text": ["e"]}]}),
    (div(["cell", "code"], [div(["output", "error"])]),
     {"outputs": [{"output_type": "error", "ename": "", "evalue": "", "traceback": []}]}),
    # Traceback entries are lines without line feeds: front ends join them with one.
    (div(["cell", "code"], [div(["output", "error"], [code("t1\nt2")], [("evalue", "v"), ("ename", "E")])]),
     {"outputs": [{"output_type": "error", "ename": "E", "evalue": "v", "traceback": ["t1", "t2"]}]}),
    (div(["cell", "code"], [div(["output", "error"], [code("t1\n\nt2\n")])]),
     {"outputs": [{"output_type": "error", "ename": "", "evalue": "", "traceback": ["t1", "", "t2"]}]}),
    (div(["cell", "code"], [div(["output", "execute_result"], [code("x"), raw("html", "<b>"), code("y")],
                                [("execution_count", "3")])]),
     {"outputs": [{"output_type": "execute_result", "execution_count": 3, "metadata": {},
                   "data": {"text/plain": ["y"], "text/html": ["<b>"]}}]}),
    (div(["cell", "code"], [div(["output"], [raw("markdown", "*m*")])]),
     {"outputs": [{"output_type": "display_data", "metadata": {}, "data": {"text/markdown": ["*m*"]}}]}),
]


@pytest.mark.parametrize("block,expect", CELL_CASES)
def test_cell_table(block, expect):
    cell = cells([block])[0]
    for key, value in expect.items():
        assert cell[key] == value, key


def test_data_bundle_keeps_repeated_keys_in_block_order():
    out = ipynb([div(["cell", "code"], [div(["output", "execute_result"], [code("x"), raw("html", "<b>"), code("y")])])])
    data = out[out.index('"data"'):]
    assert data.index('"text/plain"') < data.index('"text/html"') < data.rindex('"text/plain"')


def test_notebook_metadata():
    meta = {"jupyter": {"t": "MetaMap", "c": {
        # Version numbers as text, not as a notebook reading sets them.
        "nbformat": {"t": "MetaInlines", "c": words("4")}, "nbformat_minor": {"t": "MetaInlines", "c": words("5")},
        "version": meta_str("4"),
        "kernelspec": {"t": "MetaMap", "c": {"name": meta_str("python3"), "display_name": meta_str("P")}},
        "flags": {"t": "MetaList", "c": [{"t": "MetaBool", "c": True}, {"t": "MetaInlines", "c": words("a", "b")}]},
        "notes": {"t": "MetaBlocks", "c": [para("one"), {"t": "BulletList", "c": [[para("x")]]}, para("two")]}}},
        "title": meta_str("not in the notebook")}
    out = ipynb([], meta)
    md = json.loads(out)["metadata"]
    assert list(md) == ["flags", "kernelspec", "notes", "version"]
    assert list(md["kernelspec"]) == ["display_name", "name"]
    assert md["flags"] == [True, "a b"] and md["version"] == "4" and md["notes"] == "one\n\n\n\ntwo"
    assert json.loads(ipynb([], {"jupyter": meta_str("x")}))["metadata"] == {}


def test_missing_output_image_fails_and_markdown_image_stays():
    msg = error_of("json", "ipynb", doc_json([div(["cell", "code"], [div(["output", "display_data"],
                                                                             [image_para('no"pe.png')])])]))
    assert msg == ('cannot represent this content in the target format: an image output references the file '
                   '"no\\"pe.png", whose bytes are not available')
    assert "![i](nope.png)" in cells([image_para("nope.png")])[0]["source"][0]


def nb(cells_, metadata=None):
    return json.dumps({"cells": cells_, "metadata": metadata or {}, "nbformat": 4, "nbformat_minor": 5})


PNG = base64.b64encode(b"\x89PNG\r\n\x1a\nabcdefghijklmnopqrstuvwxyz" * 4).decode()


def test_round_trip_with_attachments_and_outputs():
    nbformat = need_module("nbformat")
    source = nb([
        {"cell_type": "markdown", "id": "m1", "metadata": {"tags": ["t"]},
         "source": ["![a](attachment:p.png) ![b](attachment:p.png)"], "attachments": {"p.png": {"image/png": PNG}}},
        {"cell_type": "code", "id": "c1", "execution_count": 2, "metadata": {"scrolled": True}, "source": ["print(1)\n", "x"],
         "outputs": [{"output_type": "stream", "name": "stdout", "text": ["1\n"]},
                     {"output_type": "display_data", "metadata": {"image/png": {"width": 30}},
                      "data": {"image/png": PNG, "text/plain": ["fig"]}},
                     {"output_type": "display_data", "metadata": {}, "data": {"image/svg+xml": ["<svg>\n", "</svg>"]}},
                     {"output_type": "error", "ename": "E", "evalue": "v", "traceback": ["tb"]}]},
        {"cell_type": "raw", "id": "r1", "metadata": {"raw_mimetype": "text/html"}, "source": ["<i>x</i>"]},
        {"cell_type": "raw", "id": "r2", "metadata": {}, "source": ["plain raw"]},
    ], {"kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"}})
    out = _velorin.convert("ipynb", "ipynb", source)
    node = nbformat.reads(out, as_version=4)
    nbformat.validate(node)
    got = json.loads(out)
    md, cd, rw, bare = got["cells"]
    assert md["id"] == "m1" and md["metadata"] == {"tags": ["t"]}
    (path, bundle), = md["attachments"].items()
    assert "".join(md["source"]).count("attachment:" + path) == 2
    assert base64.b64decode(bundle["image/png"]) == base64.b64decode(PNG)
    assert cd["execution_count"] == 2 and cd["source"] == ["print(1)\n", "x"]
    assert [o["output_type"] for o in cd["outputs"]] == ["stream", "display_data", "display_data", "error"]
    assert base64.b64decode(cd["outputs"][1]["data"]["image/png"]) == base64.b64decode(PNG)
    assert cd["outputs"][2]["data"]["image/svg+xml"] == ["<svg>\n", "</svg>"]
    assert rw["source"] == ["<i>x</i>"] and rw["metadata"] == {"raw_mimetype": "text/html"}
    assert bare["source"] == ["plain raw"] and bare["metadata"] == {}
    # A picture's size stays under its type, where front ends look for it;
    # the traceback keeps its one line.
    assert cd["outputs"][1]["metadata"] == {"image/png": {"width": 30}}
    assert cd["outputs"][3]["traceback"] == ["tb"]
    assert got["metadata"]["kernelspec"]["name"] == "python3"
    # Read back by our own reader: the same cells, kinds, attributes and code.
    again = json.loads(_velorin.convert("ipynb", "json", out))
    first = json.loads(_velorin.convert("ipynb", "json", source))
    assert [b["c"][0] for b in again["blocks"]] == [b["c"][0] for b in first["blocks"]]
    assert again["blocks"][1]["c"][1][:2] == first["blocks"][1]["c"][1][:2]
    assert again["blocks"][2] == first["blocks"][2] and again["meta"] == first["meta"]


# An EPUB's notebook output whose SVG picture is not valid UTF-8 (a Latin-1
# byte, sequences cut short): each bad sequence becomes one U+FFFD, as
# every lenient decoding of the library does.
def test_svg_output_of_bad_utf8_is_decoded_leniently():
    import io
    import zipfile
    opf = ('<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><metadata/><manifest>'
           '<item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
           '<item id="p" href="p.svg" media-type="image/svg+xml"/></manifest><spine><itemref idref="c"/></spine>'
           '</package>')
    chapter = ('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>'
               '<div class="cell code"><pre><code>plot()</code></pre><div class="output display_data">'
               '<p><img src="p.svg" alt="plot"/></p></div></div></body></html>')
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("mimetype", "application/epub+zip")
        z.writestr("META-INF/container.xml",
                   '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
                   '<rootfile full-path="content.opf" media-type="application/oebps-package+xml"/></rootfiles>'
                   '</container>')
        z.writestr("content.opf", opf)
        z.writestr("c.xhtml", chapter)
        z.writestr("p.svg", b"<svg><text>caf\xe9 \xe2\x82 \xf0\x9f\x98</text></svg>")
    out = _velorin.convert("epub", "ipynb", buf.getvalue())
    code = json.loads(out)["cells"][1]
    assert code["outputs"][0]["data"]["image/svg+xml"] == ["<svg><text>caf\ufffd \ufffd \ufffd</text></svg>"]
    nbformat = need_module("nbformat")
    nbformat.validate(nbformat.reads(out, as_version=4))


def odt_with_pictures(names):
    import io
    import zipfile
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"')
    frames = "".join(f'<draw:frame><draw:image xlink:href="{n}"/></draw:frame>' for n in names)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", f'<office:document-content {ns}><office:body><office:text><text:p>{frames}'
                                  '</text:p></office:text></office:body></office:document-content>')
        for n in names:
            z.writestr(n, b"\x01\x00\x09\x00" + n.encode())
    return buf.getvalue()


# Office pictures whose type the package leaves empty: metafiles get the type
# their name gives, a name without one the generic binary type; the notebook
# keeps their bytes instead of failing.
@pytest.mark.parametrize("name, mime", [
    ("Pictures/a.wmf", "image/x-wmf"), ("Pictures/b.EMF", "image/x-emf"), ("Pictures/c.svm", "image/x-svm"),
    ("Pictures/d", "application/octet-stream"), ("Pictures/e.xyz", "application/octet-stream"),
    ("Pictures/f.png", "image/png"),
])
def test_pictures_without_a_known_type(name, mime):
    nbformat = need_module("nbformat")
    out = _velorin.convert("odt", "ipynb", odt_with_pictures([name]))
    nbformat.validate(nbformat.reads(out, as_version=4))
    (cell,) = json.loads(out)["cells"]
    assert "attachment:" + name in "".join(cell["source"])
    assert base64.b64decode(cell["attachments"][name][mime]) == b"\x01\x00\x09\x00" + name.encode()
    again = json.loads(_velorin.convert("ipynb", "ipynb", out))["cells"][0]["attachments"]
    assert list(again.values()) == [{mime: cell["attachments"][name][mime]}]


def test_nbformat_accepts_generated_and_real_documents():
    nbformat = need_module("nbformat")
    docs = [doc_json([block]) for block, _ in CELL_CASES]
    texts = [_velorin.convert("json", "ipynb", d) for d in docs]
    md_files = sorted(TESTS.rglob("*.md"))[:40]
    texts += [_velorin.convert("markdown", "ipynb", p.read_text(encoding="utf-8", errors="replace")) for p in md_files]
    for text in texts:
        nbformat.validate(nbformat.reads(text, as_version=4))
        pairs = []
        loaded = json.loads(text, object_pairs_hook=lambda kv: pairs.append(len(kv) == len(dict(kv))) or dict(kv))
        if all(pairs):  # data bundles may repeat a key
            assert json.dumps(loaded, indent=1, ensure_ascii=False) == text
        _velorin.convert("ipynb", "json", text)


def test_many_cells_and_deep_metadata():
    blocks = [div(["cell", "code"], [code(str(i))]) for i in range(100_000)]
    got = cells(blocks)
    assert len(got) == 100_000 and len({c["id"] for c in got}) == 100_000
    deep = '{"t":"MetaList","c":[' * 60 + json.dumps(meta_str("x")) + "]}" * 60
    doc = doc_json([], {"jupyter": {"t": "MetaMap", "c": {"d": "DEEP"}}}).replace('"DEEP"', deep)
    out = _velorin.convert("json", "ipynb", doc)
    assert json.loads(out)["metadata"]["d"] == json.loads("[" * 60 + '"x"' + "]" * 60)


# ---------------------------------------------------------------- OPML

def opml(blocks=(), meta=None, **kw):
    return _velorin.convert("json", "opml", doc_json(blocks, meta), **kw)


def test_opml_example_and_escapes():
    assert opml([header(1, "", "Intro"), para("Hello", "world."), header(2, "", "Sub")]) == "\n".join([
        '<outline text="Intro" _note="Hello world.">', '  <outline text="Sub">', "  </outline>", "</outline>"])
    # What comes before the first heading is an outline with empty text.
    assert opml([para("no", "heading")]) == '<outline text="" _note="no heading">\n</outline>'
    assert opml([header(1, "", "A", "&", "B")]) == '<outline text="A &amp;amp; B">\n</outline>'
    assert '_note="one&#10;&#10;two"' in opml([header(1, "", "H"), para("one"), para("two")])
    marked = opml([{"t": "Header", "c": [1, attr(), [{"t": "Emph", "c": [s("x")]}, s(' "q">')]]}])
    assert 'text="&lt;em&gt;x&lt;/em&gt; &quot;q&quot;&amp;gt;"' in marked
    note = opml([header(1, "", "H"), code("a\tb\r\x01c")])
    assert "a&#9;b&#13;c" in note


def test_opml_structure():
    out = opml([para("before"), header(2, "", "a"), header(1, "", "b"), para("x"), header(3, "", "c"), para("y"),
                header(2, "", "d"), {"t": "BlockQuote", "c": [header(1, "", "q")]}, header(1, "", "e")])
    assert out == "\n".join([
        '<outline text="" _note="before">', "</outline>",
        '<outline text="a">', "</outline>",
        '<outline text="b" _note="x">',
        '  <outline text="c" _note="y">', "  </outline>",
        '  <outline text="d" _note="&gt; # q">', "  </outline>",
        "</outline>",
        '<outline text="e">', "</outline>"])
    wrapped = opml([header(1, "", "H"), para(*["word"] * 10)], columns=20)
    assert "word word word word&#10;word" in wrapped


def test_opml_template_and_metadata():
    meta = {"title": {"t": "MetaInlines", "c": words("A", "&", "<B>")},
            "author": {"t": "MetaList", "c": [meta_str("X & Y"), meta_str("Z")]}, "date": meta_str("2024")}
    doc = opml([header(1, "", "H"), code("\tindented\n\tcode")], meta, standalone=True)
    root = ET.fromstring(doc)
    assert root.find("head/title").text == "A & \\<B\\>"
    assert root.find("head/ownerName").text == "X & Y; Z"
    assert root.find("head/dateModified").text == "2024"
    (outline,) = root.find("body")
    assert outline.get("text") == "H" and "\tindented\n    \tcode" in outline.get("_note")
    empty = opml([], standalone=True)
    assert empty == ('<?xml version="1.0" encoding="UTF-8"?>\n<opml version="2.0">\n  <head>\n  </head>\n'
                     '  <body>\n\n  </body>\n</opml>\n')
    assert ET.fromstring(empty).find("body") is not None


def test_opml_real_documents_parse():
    lxml_etree = need_module("lxml.etree")
    for p in sorted(TESTS.rglob("*.md"))[:40]:
        text = p.read_text(encoding="utf-8", errors="replace")
        out = _velorin.convert("markdown", "opml", text, standalone=True)
        root = lxml_etree.fromstring(out.encode())
        heads = json.loads(_velorin.convert("markdown", "json", text))["blocks"]
        leading = bool(heads) and heads[0]["t"] != "Header"
        assert len(root.findall(".//outline")) == sum(b["t"] == "Header" for b in heads) + leading


# Blocks before the first heading, or a document without headings, keep
# every word; our reader gives back the same blocks, without a heading for
# the leading outline.
@pytest.mark.parametrize("source", [
    "Intro *words*.\n\n# A\n\ntext\n",
    "No heading at all.\n\n- one\n- two\n\n> quoted\n",
    "```\nraw lead\n```\n\n# B\n\n## A\n",
    "# A\n\nx\n",
])
def test_opml_content_before_the_first_heading(source):
    lxml_etree = need_module("lxml.etree")
    out = _velorin.convert("markdown", "opml", source, standalone=True)
    root = lxml_etree.fromstring(out.encode())
    outlines = root.find("body").findall("outline")
    lead = not source.startswith("#")
    assert (outlines[0].get("text") == "" and outlines[0].get("_note") is not None) == lead
    shown = " ".join(o.get("text") + " " + (o.get("_note") or "") for o in root.iter("outline"))
    for word in ("Intro", "words", "heading", "two", "quoted", "raw", "lead", "text"):
        assert (word in source) <= (word in shown), word
    as_read = json.loads(_velorin.convert("opml", "json", out))["blocks"]
    original = json.loads(_velorin.convert("markdown", "json", source))["blocks"]
    for b in original:
        if b["t"] == "Header":
            b["c"][1] = ["", [], []]
    assert as_read == original


def test_opml_deep_outline():
    blocks = [header(i, "", "h") for i in range(1, 2001)]
    out = opml(blocks)
    assert out.count("<outline") == 2000 and out.endswith("</outline>")
    assert ET.fromstring("<r>" + out + "</r>") is not None
