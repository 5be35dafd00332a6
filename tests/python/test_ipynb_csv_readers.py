"""The notebook, CSV and TSV readers through convert(..., "json", ...):
notebook metadata, cells, attachments and outputs (fixtures validated with
nbformat), JSON faults, and records, quoting and padding of CSV and TSV."""
import base64
import csv
import hashlib
import io
import json

import pytest

import _velorin
from docjson import error_of
from mdjson import blocks, inl
from tools import need_module


def read(fmt, text, **kw):
    return json.loads(_velorin.convert(fmt, "json", text, **kw))


def nb(cells=(), metadata=None, validate=True, **top):
    """A notebook text; by default checked against the nbformat 4 schema."""
    doc = {"nbformat": 4, "nbformat_minor": 5, "metadata": metadata or {}, "cells": list(cells), **top}
    if validate:
        nbformat = need_module("nbformat")
        nbformat.validate(nbformat.from_dict(doc))
    return json.dumps(doc)


def code(source, outputs=(), count=None, metadata=None, cid="c0"):
    return {"cell_type": "code", "id": cid, "metadata": metadata or {}, "execution_count": count,
            "source": source, "outputs": list(outputs)}


def jupyter(doc):
    def plain(v):
        t, c = v["t"], v.get("c")
        if t == "MetaMap":
            return {k: plain(x) for k, x in c.items()}
        if t == "MetaList":
            return [plain(x) for x in c]
        return c
    return plain(doc["meta"]["jupyter"])


PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(40))


# ---------------------------------------------------------------- notebooks

@pytest.mark.parametrize("text", ["{}", "[]", " {} \n", "7"])
def test_empty_notebooks(text):
    d = read("ipynb", text)
    assert d["blocks"] == [] and jupyter(d) == {"nbformat": "4", "nbformat_minor": "0"}


@pytest.mark.parametrize("text,message", [
    ("{} x", "JSON error: trailing characters at line 1 column 4"),
    ("{\n  \"a\": [1,]}", "JSON error: trailing comma at line 2 column 11"),
    ("", "JSON error: EOF while parsing a value at line 1 column 0"),
    ('{"a":"\\ud800"}', "JSON error: unpaired surrogate in hex escape at line 1 column 12"),
    ('{"a":"\\ud800\\u0041"}', "JSON error: unpaired surrogate in hex escape at line 1 column 18"),
    ('{"a":"\\udc00"}', "JSON error: unpaired surrogate in hex escape at line 1 column 12"),
    ('{"nbformat":3}', "unsupported format: notebook format version 3 (only nbformat 4 and later are read)"),
    ('{"nbformat":-1}', "unsupported format: notebook format version -1 (only nbformat 4 and later are read)"),
])
def test_notebook_errors(text, message):
    assert error_of("ipynb", "json", text) == message


@pytest.mark.parametrize("top,minor", [({"nbformat": 3.0}, "0"), ({"nbformat": "3"}, "0"), ({"nbformat": 5}, "0"),
                                       ({"nbformat_minor": 4.5}, "0"), ({"nbformat_minor": "2"}, "0"),
                                       ({"nbformat_minor": -1}, "-1")])
def test_versions(top, minor):
    assert jupyter(read("ipynb", json.dumps(top)))["nbformat_minor"] == minor


def test_json_nesting_limit():
    ok = "[" * 127 + "]" * 127
    assert read("ipynb", ok)["blocks"] == []
    assert "recursion limit exceeded" in error_of("ipynb", "json", "[" * 128 + "]" * 128)


def test_metadata_values():
    # Numbers keep their text as written, every digit and their form.
    text = '{"metadata": {"a": 1.0, "b": 0.25, "c": null, "d": [true, "s"], "e": {"f": 7}, "g": 1e23,' \
           ' "h": -2.0, "i": 0.05, "j": 18446744073709551615, "k": -0, "l": 123456789012345678901234567890,' \
           ' "m": -0.0, "nbformat": "x"}}'
    assert jupyter(read("ipynb", text)) == {
        "a": "1.0", "b": "0.25", "c": "", "d": [True, "s"], "e": {"f": "7"}, "g": "1e23",
        "h": "-2.0", "i": "0.05", "j": "18446744073709551615", "k": "-0", "l": "123456789012345678901234567890",
        "m": "-0.0", "nbformat": "4", "nbformat_minor": "0"}


def test_cells_and_attributes():
    cells = [
        code("print(1)\n", count=5, metadata={"tags": ["a", "b"], "collapsed": True, "n": "42", "x": 4.5}),
        {"cell_type": "markdown", "id": "m", "metadata": {}, "source": ["# Title\n", "text"]},
        {"cell_type": "raw", "id": "r1", "metadata": {"raw_mimetype": "text/restructuredtext"}, "source": "raw"},
        {"cell_type": "raw", "id": "r2", "metadata": {"format": "text/latex"}, "source": "\\x"},
        {"cell_type": "raw", "id": "r3", "metadata": {}, "source": "plain"},
        code("\x1b[1mkept\x1b[0m", cid="c1"),
    ]
    d = read("ipynb", nb(cells, metadata={"kernelspec": {"name": "k", "display_name": "K", "language": "julia"}}))
    assert blocks(d["blocks"]) == (
        "[Div{#c0 .cell .code execution_count=5 collapsed=true n=\"42\" tags=[\"a\",\"b\"] x=4.5} "
        "[CodeBlock{.julia} 'print(1)\\n'], "
        "Div{#m .cell .markdown} [Header 1{#title} \"Title\", Para \"text\"], "
        "Div{#r1 .cell .raw raw_mimetype=text/restructuredtext} [RawBlock rst 'raw'], "
        "Div{#r2 .cell .raw format=text/latex} [RawBlock latex '\\\\x'], "
        "Div{#r3 .cell .raw} [RawBlock ipynb 'plain'], "
        "Div{#c1 .cell .code} [CodeBlock{.julia} '\\x1b[1mkept\\x1b[0m']]")


@pytest.mark.parametrize("cell,expected", [
    ({"source": "x"}, "[]"),
    ({"cell_type": 3, "source": "x"}, "[]"),
    ({"cell_type": "heading", "source": "x"}, "[]"),
    ({"cell_type": "raw", "metadata": {"raw_mimetype": 1, "format": "text/html"}, "source": "x"},
     "[Div{.cell .raw format=text/html raw_mimetype=1} [RawBlock ipynb 'x']]"),
    ({"cell_type": "markdown", "execution_count": 3, "source": ["a", 1, "b"]}, '[Div{.cell .markdown} [Para "ab"]]'),
    ({"cell_type": "code", "execution_count": None, "source": 5}, "[Div{.cell .code} [CodeBlock{.python} '']]"),
])
def test_loose_cells(cell, expected):
    assert blocks(read("ipynb", json.dumps({"cells": [cell]}))["blocks"]) == expected


def test_attachments():
    payload = base64.b64encode(PNG).decode()
    cell = {"cell_type": "markdown", "id": "c1", "metadata": {}, "source": "![p](attachment:pic.png) [l](attachment:pic.png) ![e](attachment:)",
            "attachments": {"pic.png": {"image/png": payload}}}
    d = read("ipynb", nb([cell]))
    assert inl(d["blocks"][0]["c"][1][0]["c"]) == "<Image p c1-pic.png> <Link l attachment:pic.png> <Image e c1->"
    for cid, name in [(None, "pic.png"), (7, "-pic.png")]:
        c = dict(cell)
        c.pop("id")
        if cid is not None:
            c["id"] = cid
        d = read("ipynb", json.dumps({"cells": [c]}))
        assert inl(d["blocks"][0]["c"][1][0]["c"]).startswith(f"<Image p {name}>")


def output_cell(*outputs):
    return json.dumps({"metadata": {"kernelspec": {"language": "python"}},
                       "cells": [{"cell_type": "code", "source": "", "outputs": list(outputs)}]})


def outputs_of(*outputs):
    return blocks(read("ipynb", output_cell(*outputs))["blocks"][0]["c"][1][1:])


@pytest.mark.parametrize("output,expected", [
    ({"output_type": "stream", "text": ["a\n", "b\n"]}, "[Div{.output .stream .stdout} [CodeBlock 'a\\nb\\n']]"),
    ({"output_type": "stream", "name": "stderr", "text": "\x1b[1;31mred\x1b[0m \x1b]x \x1b[12"},
     "[Div{.output .stream .stderr} [CodeBlock 'red ]x ']]"),
    ({"output_type": "error", "traceback": ["l1", "l2"]}, "[Div{.output .error ename= evalue=} [CodeBlock 'l1\\nl2\\n']]"),
    ({"output_type": "error", "ename": "E", "evalue": "v", "traceback": []}, "[Div{.output .error ename=E evalue=v} [CodeBlock '\\n']]"),
    ({"output_type": "error", "traceback": "tb"}, "[Div{.output .error ename= evalue=} [CodeBlock 'tb']]"),
    ({"output_type": "execute_result", "execution_count": 3, "data": {"text/plain": "3"}, "metadata": {}},
     "[Div{.output .execute_result execution_count=3} [CodeBlock '3']]"),
    ({"output_type": "display_data", "data": {"text/html": "<b>", "text/plain": "b"}}, "[Div{.output .display_data} [CodeBlock 'b']]"),
    ({"output_type": "display_data", "data": {"text/html": ["<b>", "x"]}}, "[Div{.output .display_data} [RawBlock html '<b>x']]"),
    ({"output_type": "display_data", "data": {"text/latex": "$x$"}}, "[Div{.output .display_data} [RawBlock latex '$x$']]"),
    ({"output_type": "display_data", "data": {"text/markdown": "*a*"}}, "[Div{.output .display_data} [RawBlock markdown '*a*']]"),
    ({"output_type": "display_data", "data": {"application/vnd.x+json": {"b": [1, 2.5, None], "a": "\u00e9\n"}}},
     "[Div{.output .display_data} [CodeBlock{.json} '{\"a\":\"\u00e9\\\\n\",\"b\":[1,2.5,null]}']]"),
    ({"output_type": "display_data", "data": {"text/plain; charset=utf-8": "x"}}, "[Div{.output .display_data} []]"),
    ({"output_type": "display_data", "data": {}}, "[Div{.output .display_data} []]"),
    ({"output_type": "update_display_data", "data": {"text/plain": "x"}}, "[]"),
    ({"data": {"text/plain": "x"}}, "[]"),
])
def test_outputs(output, expected):
    assert outputs_of(output) == expected


def test_output_images_are_content_addressed():
    nbformat = need_module("nbformat")
    png = base64.b64encode(PNG).decode()
    outs = [
        {"output_type": "display_data", "data": {"image/png": png, "text/plain": "fig"},
         "metadata": {"image/png": {"width": 300, "height": 200}}},
        {"output_type": "execute_result", "execution_count": 1, "data": {"image/png": png}, "metadata": {}},
        {"output_type": "display_data", "data": {"application/pdf": "JVBERg==", "image/png": png}, "metadata": {}},
        {"output_type": "display_data", "data": {"image/svg+xml": "<svg/>"}, "metadata": {}},
        {"output_type": "display_data", "data": {"image/png": "not base64!"}, "metadata": {}},
    ]
    text = nb([code("", outs, count=1)])
    nbformat.validate(nbformat.reads(text, as_version=4))
    got = outputs_of(*outs)
    sha = lambda b: hashlib.sha1(b).hexdigest()
    image = lambda cls, attrs, name: f'Div{{.output .{cls}}} [Para "<Image{attrs}  {name}>"]'
    assert got == "[" + ", ".join([
        image("display_data", "{height=200 width=300}", sha(PNG) + ".png"),
        image("execute_result execution_count=1", "", sha(PNG) + ".png"),
        image("display_data", "", sha(b"%PDF") + ".pdf"),
        image("display_data", "", sha(b"<svg/>") + ".svg"),
        image("display_data", "", sha(b"not base64!") + ".png"),
    ]) + "]"


# ---------------------------------------------------------------- CSV, TSV

@pytest.mark.parametrize("fmt,text,expected", [
    ("csv", "", "[]"),
    ("csv", "\ufeff", "[]"),
    ("csv", "\n", "[Table(Default) head [[[]]] body [] foot []]"),
    ("csv", 'a,b\n1,"x,y"\n', '[Table(Default,Default) head [[[Plain "a"], [Plain "b"]]] body [[[Plain "1"], [Plain "x,y"]]] foot []]'),
    ("csv", "a ,b", '[Table(Default,Default) head [[[Plain "a "], [Plain "b"]]] body [] foot []]'),
    ("csv", '"a\nb", "c""d"\r\n1\r2,3,4\n\n', '[Table(Default,Default,Default) head [[[Plain "a\\\\b"], [Plain "c"d"], []]] body [[[Plain "1"], [], []], [[Plain "2"], [Plain "3"], [Plain "4"]], [[], [], []]] foot []]'),
    # A row wider than the header keeps every field; the others are padded.
    ("tsv", "a\n1\t2\t3\n", '[Table(Default,Default,Default) head [[[Plain "a"], [], []]] body [[[Plain "1"], [Plain "2"], [Plain "3"]]] foot []]'),
    ("csv", 'x"y,"q"tail, "s"\n', '[Table(Default,Default,Default) head [[[Plain "x"y"], [Plain "qtail"], [Plain "s"]]] body [] foot []]'),
    ("csv", ' "a"\n"a\n\nb\r\nc', '[Table(Default) head [[[Plain " "a""]]] body [[[Plain "a\\\\\\\\b\\\\c"]]] foot []]'),
    ("csv", "a\u00a0b\tc", '[Table(Default) head [[[Plain "a\u00a0b c"]]] body [] foot []]'),
    ("tsv", '"a"\t  b\n  x\ty', '[Table(Default,Default) head [[[Plain ""a""], [Plain "b"]]] body [[[Plain " x"], [Plain "y"]]] foot []]'),
])
def test_records(fmt, text, expected):
    assert blocks(read(fmt, text)["blocks"]) == expected


def test_same_table_with_or_without_final_line_end():
    assert read("csv", "a,b\n1,2") == read("csv", "a,b\n1,2\n") == read("csv", "a,b\r\n1,2\r\n")


SAMPLE = 'name, "city, state",note\nAnn,"Paris, TX","said ""hi"""\nBo , Oslo ,\n"multi\nline",x,y\n'


def test_cell_words_match_python_csv():
    rows = list(csv.reader(io.StringIO(SAMPLE), skipinitialspace=True))
    d = read("csv", SAMPLE)
    table = d["blocks"][0]["c"]
    ours = [table[3][1][0]] + table[4][0][3]
    for ours_row, py_row in zip(ours, rows):
        words = [" ".join(x["c"] for x in cell[4][0]["c"] if x["t"] == "Str") if cell[4] else "" for cell in ours_row[1]]
        assert words == [" ".join(f.split()) for f in py_row]


def test_padding_is_bounded():
    d = read("csv", ",".join("h" * 1 for _ in range(200_000)) + "\n" * 200_000)
    body = d["blocks"][0]["c"][4][0][3]
    assert len(body) == 199_999
    assert sum(len(r[1]) for r in body) <= 2_000_000


def test_padding_budget_refuses_a_row_but_pads_a_later_narrower_one():
    # 131,072 filler cells for a small input: 131 rows of one field take
    # 999 each, the next one-field row no longer fits and stays as read,
    # and a row short of 200 still gets them.
    text = "," * 999 + "\n" + "a\n" * 132 + "," * 799 + "\n"
    body = read("csv", text)["blocks"][0]["c"][4][0][3]
    assert [len(r[1]) for r in body] == [1000] * 131 + [1, 1000]
