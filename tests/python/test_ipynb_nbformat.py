"""Notebooks made by nbformat (format 4.0 to 4.5, every output kind,
attachments, raw cells with formats) read by the notebook reader, and the
notebook writer's output of that reading validated by nbformat."""
import base64
import json

import pytest

import _velorin
from tools import need_module

PNG = base64.b64encode(b"\x89PNG\r\n\x1a\n" + bytes(range(30))).decode()
OTHER_PNG = base64.b64encode(b"\x89PNG\r\n\x1a\n" + bytes(range(30, 70))).decode()


def notebook(minor, cells):
    nbformat = need_module("nbformat")
    nb = nbformat.v4.new_notebook()
    nb.nbformat_minor = minor
    nb.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    nb.cells = cells
    if minor < 5:  # cell identifiers came with format 4.5
        for c in nb.cells:
            c.pop("id", None)
    nbformat.validate(nb)
    return nbformat.writes(nb)


def every_kind():
    v4 = need_module("nbformat").v4
    md = v4.new_markdown_cell("# Title\n\nSome *text* ![a](attachment:image.png)")
    md.attachments = {"image.png": {"image/png": PNG}}
    code = v4.new_code_cell("print('hi')\n1+1", execution_count=3)
    code.outputs = [
        v4.new_output("stream", name="stdout", text="hi\n"),
        v4.new_output("stream", name="stderr", text=["warn\n", "more\n"]),
        v4.new_output("display_data", data={"text/html": "<b>x</b>"}),
        v4.new_output("display_data", data={"image/png": PNG, "text/plain": "<Figure>"},
                      metadata={"image/png": {"width": 100}}),
        v4.new_output("display_data", data={"text/latex": "$x^2$"}),
        v4.new_output("execute_result", data={"text/plain": "2"}, execution_count=3),
        v4.new_output("error", ename="ValueError", evalue="bad", traceback=["\x1b[31mTrace\x1b[0m", "ValueError: bad"]),
    ]
    raws = [v4.new_raw_cell("<i>r</i>", metadata={"raw_mimetype": "text/html"}),
            v4.new_raw_cell("\\textbf{r}", metadata={"raw_mimetype": "text/latex"}),
            v4.new_raw_cell("plain")]
    return [md, code] + raws


@pytest.mark.parametrize("minor", range(6))
def test_every_cell_and_output_kept(minor):
    nbformat = need_module("nbformat")
    text = notebook(minor, every_kind())
    doc = json.loads(_velorin.convert("ipynb", "json", text))
    cells = [b["c"] for b in doc["blocks"]]
    assert [c[0][1] for c in cells] == [["cell", "markdown"], ["cell", "code"]] + [["cell", "raw"]] * 3
    code_blocks = cells[1][1]
    assert code_blocks[0]["c"][1] == "print('hi')\n1+1"
    kinds = [b["c"][0][1][1:] for b in code_blocks[1:]]
    assert kinds == [["stream", "stdout"], ["stream", "stderr"], ["display_data"], ["display_data"],
                     ["display_data"], ["execute_result"], ["error"]]
    shown = [b["c"][1][0] if b["c"][1] else None for b in code_blocks[1:]]
    assert shown[0]["c"][1] == "hi\n" and shown[1]["c"][1] == "warn\nmore\n"
    assert shown[2] == {"t": "RawBlock", "c": ["html", "<b>x</b>"]}
    assert shown[3]["t"] == "Para" and shown[3]["c"][0]["c"][0][2] == [["width", "100"]]
    assert shown[4] == {"t": "RawBlock", "c": ["latex", "$x^2$"]}
    assert shown[6]["c"][1] == "Trace\nValueError: bad\n"
    assert [c[1][0]["c"][0] for c in cells[2:]] == ["html", "latex", "ipynb"]

    out = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(out)
    assert [c.cell_type for c in out.cells] == ["markdown", "code", "raw", "raw", "raw"]
    assert [o.output_type for o in out.cells[1].outputs] == ["stream", "stream"] + ["display_data"] * 3 + [
        "execute_result", "error"]
    (name, bundle), = out.cells[0].attachments.items()
    assert bundle["image/png"].replace("\n", "") == PNG and name in out.cells[0].source


def test_format_3_is_refused_clearly():
    nbformat = need_module("nbformat")
    v3 = nbformat.v3
    nb = v3.new_notebook()
    nb.worksheets = [v3.new_worksheet(cells=[v3.new_text_cell("markdown", "hi")])]
    with pytest.raises(RuntimeError, match="notebook format version 3"):
        _velorin.convert("ipynb", "json", nbformat.writes(nb, version=3))


def pasted(source, payload, cid=None):
    v4 = need_module("nbformat").v4
    cell = v4.new_markdown_cell(source)
    cell.attachments = {"image.png": {"image/png": payload}}
    if cid:
        cell.id = cid
    return cell


# Jupyter names every pasted picture image.png; cells without identifiers
# (formats before 4.5) must each keep showing their own.
@pytest.mark.parametrize("minor, cells, names", [
    (4, [("![a](attachment:image.png)", PNG, None), ("![b](attachment:image.png)", OTHER_PNG, None)],
     ["image.png", "image-2.png"]),
    (4, [("![a](attachment:image.png)", PNG, None), ("![b](attachment:image.png)", PNG, None)],
     ["image.png", "image.png"]),
    (4, [("x", PNG, None), ("![b](attachment:image.png)", OTHER_PNG, None),
         ("![c](attachment:image.png)", base64.b64encode(b"third").decode(), None)],
     [None, "image-2.png", "image-3.png"]),
    (5, [("![a](attachment:image.png)", PNG, "c1"), ("![b](attachment:image.png)", OTHER_PNG, "c2")],
     ["c1-image.png", "c2-image.png"]),
])
def test_same_attachment_name_in_several_cells(minor, cells, names):
    nbformat = need_module("nbformat")
    text = notebook(minor, [pasted(*c) for c in cells])
    doc = json.loads(_velorin.convert("ipynb", "json", text))
    for block, name in zip(doc["blocks"], names):
        inlines = block["c"][1][0]["c"]
        images = [x["c"][2][0] for x in inlines if x["t"] == "Image"]
        assert images == ([name] if name else [])
    out = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(out)
    for cell, (_source, payload, _cid), name in zip(out.cells, cells, names):
        if name:
            assert cell.attachments[name]["image/png"].replace("\n", "") == payload


# Jupyter escapes the address of a file name with a space and keeps the
# attachment's name plain; the picture must still reach the writers.
@pytest.mark.parametrize("name, url", [
    ("plain.png", "attachment:plain.png"),
    ("my image.png", "attachment:my%20image.png"),
    ("a%20b.png", "attachment:a%20b.png"),  # a name written with the escape matches as written
])
def test_attachment_addresses_reach_the_writers(name, url):
    import io
    import zipfile
    from images import png
    nbformat = need_module("nbformat")
    picture = png(2, 2)
    cell = need_module("nbformat").v4.new_markdown_cell(f"![x]({url})")
    cell.attachments = {name: {"image/png": base64.b64encode(picture).decode()}}
    text = notebook(4, [cell])
    out = zipfile.ZipFile(io.BytesIO(_velorin.convert("ipynb", "docx", text)))
    assert [out.read(n) for n in out.namelist() if n.startswith("word/media/")] == [picture]
    back = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(back)
    assert list(back.cells[0].attachments) == [name]
