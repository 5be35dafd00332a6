"""Markdown cells that show their attachments through raw HTML
(<img src="attachment:...">, as notebooks written by hand often do): the
picture must stay reachable after reading and come back as an attachment
when the notebook is written again (judged by nbformat)."""
import base64
import json

import pytest

import _velorin
from tools import need_module

PNG = base64.b64encode(b"\x89PNG\r\n\x1a\n" + bytes(range(40))).decode()


def notebook(source, cid=None, attachments=None):
    nbformat = need_module("nbformat")
    nb = nbformat.v4.new_notebook()
    cell = nbformat.v4.new_markdown_cell(source)
    cell.attachments = attachments if attachments is not None else {"pic.png": {"image/png": PNG}}
    if cid is None:
        nb.nbformat_minor = 4
        cell.pop("id")
    else:
        cell.id = cid
    nb.cells = [cell]
    nbformat.validate(nb)
    return nbformat.writes(nb)


def raw_texts(doc):
    found = []

    def visit(x):
        if isinstance(x, dict):
            if x.get("t") in ("RawInline", "RawBlock"):
                found.append(x["c"][1])
            for v in x.values():
                visit(v)
        elif isinstance(x, list):
            for v in x:
                visit(v)

    visit(doc["blocks"])
    return found


@pytest.mark.parametrize("source, cid, name", [
    ('<img src="attachment:pic.png" width="300">', None, "pic.png"),
    ("text <IMG alt='a > b' SRC='attachment:pic.png'/> more", None, "pic.png"),
    ("<img width=10 src=attachment:pic.png>", "c1", "c1-pic.png"),
    ('<p>\n<img src="attachment:my%20pic.png">\n</p>', None, "my pic.png"),
])
def test_raw_html_pictures_keep_their_attachment(source, cid, name):
    attachments = {name.removeprefix("c1-"): {"image/png": PNG}}
    text = notebook(source, cid, attachments)
    raws = raw_texts(json.loads(_velorin.convert("ipynb", "json", text)))
    assert any(name in r and "attachment:" not in r for r in raws), raws

    nbformat = need_module("nbformat")
    back = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(back)
    cell = back.cells[0]
    assert base64.b64decode(cell.attachments[name]["image/png"]) == base64.b64decode(PNG)
    assert f"attachment:{name}" in "".join(cell.source)


def test_other_raw_html_is_left_alone():
    source = '<a href="attachment:pic.png">x</a> <img src="https://x.org/attachment:pic.png"> <imgx src="attachment:pic.png">'
    raws = raw_texts(json.loads(_velorin.convert("ipynb", "json", notebook(source))))
    assert "".join(raws).count("attachment:pic.png") == 3
