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


def img_sources(html):
    html5lib = need_module("html5lib")
    return [e.get("src") for e in html5lib.parse(html, namespaceHTMLElements=False).iter("img")]


# The src must read (as a browser reads it) as the attachment's name in the
# media bag, and as "attachment:" + that name once written back.
@pytest.mark.parametrize("source, cid, attachment", [
    ('<img src="attachment:pic.png" width="300">', None, "pic.png"),
    ("text <IMG alt='a > b' SRC='attachment:pic.png'/> more", None, "pic.png"),
    ("<img width=10 src=attachment:pic.png>", "c1", "pic.png"),
    ('<p>\n<img src="attachment:my%20pic.png">\n</p>', None, "my pic.png"),
    # Names that do not fit the value as it was written.
    ("<img src=attachment:my%20pic.png width=30>", "c0", "my pic.png"),
    ('<img src="attachment:a%22b.png">', "c0", 'a"b.png'),
    ("<img src='attachment:it%27s.png'>", None, "it's.png"),
    # Character references in the value.
    ('<img src="attachment:a&amp;b.png">', None, "a&b.png"),
    ("<img\nsrc=attachment:&#x70;ic.png>", None, "pic.png"),
    # Tags that browsers read though markdown's tag rule does not take them.
    ('<p>\n<img src="attachment:pic.png" alt="say "hi"">\n</p>', None, "pic.png"),
    ('<p>\n<img src=attachment:pic.png alt=a"b>\n</p>', None, "pic.png"),
    ('<p>\n<img src="attachment:pic.png" alt=`x`>\n</p>', "c2", "pic.png"),
    ('<p>\n<img alt="x"src="attachment:pic.png">\n</p>', None, "pic.png"),
    ('<p>\n<img src="attachment:pic.png" / >\n</p>', None, "pic.png"),
    ('<p>\n<img SRC = attachment:pic.png src="x">\n</p>', None, "pic.png"),
])
def test_raw_html_pictures_keep_their_attachment(source, cid, attachment):
    name = f"{cid}-{attachment}" if cid else attachment
    text = notebook(source, cid, {attachment: {"image/png": PNG}})
    raws = raw_texts(json.loads(_velorin.convert("ipynb", "json", text)))
    assert img_sources("".join(raws)) == [name], raws

    nbformat = need_module("nbformat")
    back = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(back)
    cell = back.cells[0]
    assert base64.b64decode(cell.attachments[name]["image/png"]) == base64.b64decode(PNG)
    assert img_sources("".join(cell.source)) == [f"attachment:{name}"]


def test_missing_attachment_reads_as_the_image_target_does():
    text = notebook('<img src="attachment:none.png"> ![x](attachment:none.png)', "c0")
    doc = json.loads(_velorin.convert("ipynb", "json", text))
    para = doc["blocks"][0]["c"][1][0]["c"]
    image = next(x["c"][2][0] for x in para if x["t"] == "Image")
    assert img_sources("".join(raw_texts(doc))) == [image] == ["c0-none.png"]


def test_other_raw_html_is_left_alone():
    source = '<a href="attachment:pic.png">x</a> <img src="https://x.org/attachment:pic.png"> <imgx src="attachment:pic.png">'
    source += ' <!-- <img src="attachment:pic.png"> -->\n\n<script>"<img src=attachment:pic.png>"</script>'
    raws = raw_texts(json.loads(_velorin.convert("ipynb", "json", notebook(source))))
    assert "".join(raws).count("attachment:pic.png") == 5


def srcset_addresses(html):
    """The candidate addresses of each img's srcset, split as browsers split them."""
    html5lib = need_module("html5lib")
    found = []
    for e in html5lib.parse(html, namespaceHTMLElements=False).iter("img"):
        addresses, rest = [], e.get("srcset") or ""
        while rest.strip(" \t\n\r\f,"):
            rest = rest.lstrip(" \t\n\r\f,")
            url = rest.split()[0]
            rest = rest[len(url):]
            if url.endswith(","):
                url = url.rstrip(",")
            else:  # descriptors run to a comma outside parentheses
                depth, k = 0, 0
                while k < len(rest) and (rest[k] != "," or depth):
                    depth += {"(": 1, ")": -1 if depth else 0}.get(rest[k], 0)
                    k += 1
                rest = rest[k:]
            addresses.append(url)
        found.append(addresses)
    return found


# Every srcset address naming one of the cell's attachments follows it as src
# does; other addresses (missing attachments too), descriptors and separators
# stay.
@pytest.mark.parametrize("source, cid, attachment, want", [
    ('<img srcset="attachment:pic.png 2x, small.png 1x" src="attachment:pic.png">', None, "pic.png",
     ["{}", "small.png"]),
    ('<img src="x.png" srcset="attachment:pic.png, attachment:pic.png 300w">', "c1", "pic.png", ["{}", "{}"]),
    ("<img srcset='attachment:my%20pic.png (a, b) 2x, attachment:x.png'>", "c2", "my pic.png",
     ["{}", "attachment:x.png"]),
    # A comma inside an address is part of it; the name's comma is escaped.
    ("<img SRCSET=attachment:a,b.png>", None, "a,b.png", ["{}"]),
    ('<img srcset="attachment:a%2Cb.png 2x">', None, "a,b.png", ["{}"]),
    # A comma with no space after it does not end an address: the one address
    # names no attachment of the cell and is left as written.
    ('<img src="attachment:pic.png" srcset="attachment:pic.png,attachment:pic.png">', "c1", "pic.png",
     ["attachment:pic.png,attachment:pic.png"]),
])
def test_srcset_addresses_follow_their_attachment(source, cid, attachment, want):
    uri = need_module("urllib.parse")
    name = f"{cid}-{attachment}" if cid else attachment
    text = notebook(source, cid, {attachment: {"image/png": PNG}})
    raws = "".join(raw_texts(json.loads(_velorin.convert("ipynb", "json", text))))
    [got] = srcset_addresses(raws)
    assert [uri.unquote(a) for a in got] == [w.format(name) for w in want], raws

    nbformat = need_module("nbformat")
    back = nbformat.reads(_velorin.convert("ipynb", "ipynb", text), as_version=4)
    nbformat.validate(back)
    cell = back.cells[0]
    assert base64.b64decode(cell.attachments[name]["image/png"]) == base64.b64decode(PNG)
    [again] = srcset_addresses("".join(cell.source))
    assert [uri.unquote(a) for a in again] == [w.format("attachment:" + name) if w == "{}" else w for w in want]
