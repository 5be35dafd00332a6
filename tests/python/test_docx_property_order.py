"""DOCX property elements come in the order Word's schema gives them: Word
refuses a package whose paragraph, run, table or cell properties are out of
order, even where LibreOffice opens it."""
import io
import zipfile

import pytest

import _velorin
from docjson import doc_json, para, words
from tools import need_module

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"

ORDER = {
    "pPr": ("pStyle keepNext keepLines pageBreakBefore framePr widowControl numPr suppressLineNumbers pBdr "
            "shd tabs suppressAutoHyphens kinsoku wordWrap overflowPunct topLinePunct autoSpaceDE "
            "autoSpaceDN bidi adjustRightInd snapToGrid spacing ind contextualSpacing mirrorIndents "
            "suppressOverlap jc textDirection textAlignment textboxTightWrap outlineLvl divId cnfStyle "
            "rPr sectPr pPrChange"),
    "rPr": ("ins del moveFrom moveTo rStyle rFonts b bCs i iCs caps smallCaps strike dstrike outline shadow "
            "emboss imprint noProof snapToGrid vanish webHidden color spacing w kern position sz szCs "
            "highlight u effect bdr shd fitText vertAlign rtl cs em lang eastAsianLayout specVanish oMath"),
    "tblPr": ("tblStyle tblpPr tblOverlap bidiVisual tblStyleRowBandSize tblStyleColBandSize tblW jc "
              "tblCellSpacing tblInd tblBorders shd tblLayout tblCellMar tblLook tblCaption tblDescription"),
    "tcPr": ("cnfStyle tcW gridSpan hMerge vMerge tcBorders shd noWrap tcMar textDirection tcFitText vAlign "
             "hideMark"),
}
RANK = {k: {n: i for i, n in enumerate(v.split())} for k, v in ORDER.items()}


def misordered(data):
    """(parent, child names) of every property element out of order, in
    every part of the package."""
    etree = need_module("lxml.etree")
    z = zipfile.ZipFile(io.BytesIO(data))
    bad = []
    for name in z.namelist():
        if not name.startswith("word/") or not name.endswith(".xml"):
            continue
        for kind, rank in RANK.items():
            for el in etree.fromstring(z.read(name)).iter(W + kind):
                names = [c.tag[len(W):] for c in el if c.tag.startswith(W)]
                ranks = [rank.get(n, -1) for n in names]
                if -1 in ranks or ranks != sorted(ranks) or len(set(ranks)) != len(ranks):
                    bad.append((name, kind, names))
    return bad


def table(widths):
    column = [{"t": "AlignDefault"}, {"t": "ColWidth", "c": widths[0]} if widths else {"t": "ColWidthDefault"}]
    cell = [["", [], []], {"t": "AlignDefault"}, 1, 1, [para("c")]]
    return {"t": "Table", "c": [["", [], []], [None, [para("Cap")]], [column],
                                [["", [], []], []], [[["", [], []], 0, [], [[["", [], []], [cell]]]]],
                                [["", [], []], []]]}


def in_list(block):
    return {"t": "BulletList", "c": [[{"t": "Plain", "c": words("item")}, block]]}


MARKDOWN = """# Head {#h}

*a* **b** ~~c~~ [d]{.smallcaps} [e]{.underline} H~2~O x^2^ `f` [g](#h) [h]{lang=fr} [i]{dir=rtl}
[note]{.comment-start id="1" author="A"}j[]{.comment-end id="1"} [k]{.insertion author="A"}
[l]{.deletion author="A"}^[m *n*]

> - o
>
>     1. p

| q | r |
|--:|:-:|
| s | t |

```python
def u(v): return v  # w
```
"""

CASES = {
    # Word refused these: the fixed layout came before the list's alignment and indent.
    "table with widths in a list": lambda: _velorin.convert("json", "docx", doc_json([in_list(table([0.5]))])),
    "table in a list": lambda: _velorin.convert("json", "docx", doc_json([in_list(table(None))])),
    "table with widths": lambda: _velorin.convert("json", "docx", doc_json([table([0.5])])),
    "marks, notes, comments and code": lambda: _velorin.convert("markdown", "docx", MARKDOWN, standalone=True,
                                                                highlight_style="tango"),
}


@pytest.mark.parametrize("name", list(CASES))
def test_properties_come_in_schema_order(name):
    assert misordered(CASES[name]()) == []


def test_word_reads_the_indent_of_a_fixed_table_in_a_list():
    docx = need_module("docx")
    t = docx.Document(io.BytesIO(CASES["table with widths in a list"]())).tables[0]
    pr = t._tbl.tblPr
    assert pr.find(W + "tblInd").get(W + "w") == "720" and pr.find(W + "tblLayout").get(W + "type") == "fixed"
    assert t.rows[0].cells[0].text == "c"
