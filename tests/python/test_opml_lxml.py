"""Outline documents written by lxml read by the OPML reader, against lxml's
own reading of them: outline levels and texts in document order, notes as
the markdown reader reads them, and the head's title, owner and date."""
import json
import re

import pytest

import _velorin
from tools import need_module


def read(text):
    return json.loads(_velorin.convert("opml", "json", text))


def write(head, outlines, cdata=()):
    etree = need_module("lxml.etree")
    root = etree.Element("opml", version="2.0")
    h = etree.SubElement(root, "head")
    for name, value in head.items():
        etree.SubElement(h, name).text = etree.CDATA(value) if name in cdata else value
    body = etree.SubElement(root, "body")

    def add(parent, items):
        for attrs, children in items:
            add(etree.SubElement(parent, "outline", **attrs), children)

    add(body, outlines)
    return etree.tostring(root, xml_declaration=True, encoding="UTF-8", pretty_print=True).decode()


def judged(text):
    """What lxml reads: (level, text, note) of each outline in order, and the
    three head fields."""
    etree = need_module("lxml.etree")
    root = etree.fromstring(text.encode())
    out = []

    def visit(e, level):
        for o in e.findall("outline"):
            # What comes before the first heading: a first outline with empty
            # text, a note and nothing inside.
            if (level == 1 and e.index(o) == 0 and o.get("text") == "" and o.get("_note") is not None and len(o) == 0
                    and (o.get("type") or "").lower() != "link"):
                out.append((0, "", o.get("_note")))
                continue
            out.append((level, o.get("text", ""), o.get("_note")))
            visit(o, level + 1)

    visit(root.find("body"), 1)
    head = root.find("head")
    meta = {k: (head.findtext(k) or "") for k in ("title", "ownerName", "dateModified")}
    return out, meta


def words(inlines):
    out = []
    for x in inlines:
        if x["t"] == "Str":
            out.append(x["c"])
        elif x["t"] in ("Space", "SoftBreak"):
            out.append(" ")
        elif x["t"] == "Link":
            out.append(words(x["c"][1]))
    return "".join(out)


def note_blocks(note):
    return json.loads(_velorin.convert("markdown", "json", note))["blocks"]


def outline(text, note=None, children=(), **attrs):
    a = {"text": text, **attrs}
    if note is not None:
        a["_note"] = note
    return (a, list(children))


DOCUMENTS = {
    "nested with notes": ({"title": "Plans for 2024", "ownerName": "Ann Bee", "dateModified": "Mon, 01 Jan 2024"},
                          [outline("One", "A *note*\n\n- item", [outline("Two", None, [outline("Three", "deep")])]),
                           outline("Four")]),
    "entities": ({"title": "Fish & chips <cheap>", "ownerName": "Zoë", "dateModified": ""},
                 [outline("A & B", "x &amp; y < z"), outline("ümlaut\u00a0nbsp", "tab\there")]),
    "link outline": ({"title": "t"}, [outline("site", None, [], type="link", url="http://x/?a=1&b=2")]),
    "deeper than six": ({"title": "t"},
                        [outline("1", None, [outline("2", None, [outline("3", None, [outline("4", None, [
                            outline("5", None, [outline("6", None, [outline("7")])])])])])])]),
    "title as a section": ({"title": "A <b> & ]] > text", "ownerName": "O'Neil"}, [outline("x")]),
    "note before the first heading": ({"title": "t"}, [outline("", "Before *any* heading.\n\n- a\n- b"),
                                                       outline("", "empty heading"), outline("H", "body")]),
}


@pytest.mark.parametrize("name", DOCUMENTS)
def test_outlines_as_lxml_reads_them(name):
    head, outlines = DOCUMENTS[name]
    text = write(head, outlines, cdata=("title",) if name == "title as a section" else ())
    expected, meta = judged(text)
    doc = read(text)
    got, blocks, i = [], doc["blocks"], 0
    while i < len(blocks) and blocks[i]["t"] != "Header":
        i += 1
    if i:
        got.append((0, "", blocks[:i]))
    while i < len(blocks):
        level, _attr, inlines = blocks[i]["c"]
        j = i + 1
        while j < len(blocks) and blocks[j]["t"] != "Header":
            j += 1
        got.append((level, words(inlines), blocks[i + 1:j]))
        i = j
    assert [(lv, t) for lv, t, _ in got] == [(lv, re.sub(r"[ \t\n]+", " ", t)) for lv, t, _ in expected]
    for (_, _, ours), (_, _, note) in zip(got, expected):
        assert ours == (note_blocks(note) if note else [])
    m = doc["meta"]
    assert words(m["title"]["c"]) == meta["title"]
    assert [words(x["c"]) for x in m["author"]["c"]] == ([meta["ownerName"]] if "ownerName" in head else [])
    assert words(m["date"]["c"]) == meta["dateModified"]


def test_character_data_sections_are_text():
    # A ">" inside the section does not end it, and entities stay as written.
    text = ('<opml><head><title>a <![CDATA[x > y &amp; <z>]]> b</title>'
            '<ownerName><![CDATA[unended</ownerName></head><body><outline text="o"/></body></opml>')
    m = read(text)["meta"]
    assert words(m["title"]["c"]) == "a x > y &amp; <z> b"
    assert words(m["author"]["c"][0]["c"]) == "unended</ownerName></head><body><outline text=\"o\"/></body></opml>"
