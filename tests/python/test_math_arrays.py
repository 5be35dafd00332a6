"""Array column specifications with widths, decorations, repeats and rules,
and middle fences: the formula is rendered, not left as TeX, and its
consumers (the typst package, LibreOffice) read it."""
import io
import re
import subprocess
import zipfile

import pytest
from lxml import etree

from _velorin import convert
from tools import need_module, need_program

MATHML_NS = "{http://www.w3.org/1998/Math/MathML}"
M_NS = "{http://schemas.openxmlformats.org/officeDocument/2006/math}"

# (column specification, cells of the one row, alignments, rules: the
# column lines between columns, outer rules as "left"/"right" borders,
# typst's vertical line offsets)
ARRAYS = [
    ("@{}p{2cm}|c@{}", 2, ["left", "center"], ("solid", "", ""), "1"),
    ("*{3}{r}", 3, ["right"] * 3, (None, "", ""), None),
    ("|l|*{2}{r}|", 3, ["left", "right", "right"], ("solid none", "left", "right"), "0, 1, 3"),
    (r"m{1cm}b{1cm}>{\bfseries}c<{x}!{:}r", 4, ["left", "left", "center", "right"], (None, "", ""), None),
    ("*{2}{l|}c", 3, ["left", "left", "center"], ("solid solid", "", ""), "1, 2"),
    ("c||c", 2, ["center", "center"], ("solid", "", ""), "1"),
    # A repeat too large for the formula's work allowance gives up whole
    ("*{999999999}{c}", 1, None, None, None),
]


def mathml(tex):
    """The MathML of a display formula as the ODT writer embeds it, or None."""
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "odt", f"$${tex}$$"))) as z:
        if "Formula-0/content.xml" not in z.namelist():
            return None
        return etree.fromstring(z.read("Formula-0/content.xml"))


def array_tex(spec, cells):
    cols = " & ".join("x_%d" % i for i in range(cells))
    return r"\begin{array}{%s} %s \\ %s \end{array}" % (spec, cols, cols)


@pytest.mark.parametrize("spec,cells,aligns,rules,vlines", ARRAYS)
def test_array_columns_in_mathml_office_math_and_typst(spec, cells, aligns, rules, vlines):
    tex = array_tex(spec, cells)
    math = mathml(tex)
    docx = convert("markdown", "docx", f"$${tex}$$")
    typ = convert("markdown", "typst", f"$${tex}$$")
    if aligns is None:
        assert math is None and "\\begin{array}" in typ
        return
    table = math.find(f".//{MATHML_NS}mtable")
    tds = table.find(f"{MATHML_NS}mtr").findall(f"{MATHML_NS}mtd")
    assert [td.get("columnalign") for td in tds] == aligns
    lines, left, right = rules
    assert table.get("columnlines") == lines
    assert ("border-left" in tds[0].get("style")) == (left == "left")
    assert ("border-right" in tds[-1].get("style")) == (right == "right")
    with zipfile.ZipFile(io.BytesIO(docx)) as z:
        body = etree.fromstring(z.read("word/document.xml"))
    jc = [e.get(f"{M_NS}val") for e in body.iter(f"{M_NS}mcJc")]
    assert jc == aligns
    assert "\\begin" not in typ
    assert (f"augment: #(vline: ({vlines},))" in typ) if vlines else "augment" not in typ


def test_typst_compiles_array_columns(tmp_path):
    typst = need_module("typst")
    doc = "\n\n".join(f"$${array_tex(s, n)}$$ and $\\left( {array_tex(s, n)} \\right)$"
                      for s, n, aligns, _, _ in ARRAYS if aligns)
    src = tmp_path / "a.typ"
    src.write_text(convert("markdown", "typst", doc))
    assert "\\begin" not in src.read_text()
    assert typst.compile(str(src)).startswith(b"%PDF")


def starmath(tmp_path, data, suffix):
    """The StarMath text LibreOffice makes of each formula of a document."""
    soffice = need_program("soffice")
    src = tmp_path / f"in{suffix}"
    src.write_bytes(data)
    out = tmp_path / "out"
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "fodt", "--outdir", str(out), str(src)], check=True, capture_output=True, timeout=180)
    flat = (out / "in.fodt").read_text(encoding="utf-8")
    return re.findall(r'<(?:math:)?annotation [^>]*"StarMath 5.0">([^<]*)', flat)


@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_libreoffice_reads_array_columns(tmp_path, fmt):
    formulas = [array_tex(s, n) for s, n, aligns, _, _ in ARRAYS if aligns]
    md = "\n\n".join(f"$${f}$$" for f in formulas)
    got = starmath(tmp_path, convert("markdown", fmt, md), "." + fmt)
    assert len(got) == len(formulas)
    for text in got:
        assert "matrix" in text and "begin" not in text and "x_" not in text, text


MIDDLE = [
    (r"\left( \frac{a}{b} \middle| c \right)", "|"),
    (r"\left( \frac{a}{b} \middle\| c \right)", "\u2016"),
    (r"\left\{ x \middle\vert \frac{a}{b} \right\}", "|"),
    (r"\left. a \middle\langle \frac{a}{b} \right.", "\u27E8"),
    (r"\left( \frac{a}{b} \middle/ c \right)", "/"),
    (r"\left\{ x \middle/ \frac{a}{b} \right\}", "/"),
]


@pytest.mark.parametrize("tex,glyph", MIDDLE)
def test_middle_fences_stretch_in_mathml(tex, glyph):
    math = mathml(tex)
    mos = [mo for mo in math.iter(f"{MATHML_NS}mo") if mo.text == glyph and mo.get("form") is None]
    assert len(mos) == 1 and mos[0].get("stretchy") == "true"


def test_middle_fences_in_typst_and_office_math(tmp_path):
    typst = need_module("typst")
    md = "\n\n".join(f"$${tex}$$" for tex, _ in MIDDLE)
    src = tmp_path / "m.typ"
    src.write_text(convert("markdown", "typst", md))
    assert "\\middle" not in src.read_text() and "mid(slash)" in src.read_text()
    assert typst.compile(str(src)).startswith(b"%PDF")
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "docx", md))) as z:
        body = etree.fromstring(z.read("word/document.xml"))
    seps = [e.get(f"{M_NS}val") for e in body.iter(f"{M_NS}sepChr")]
    assert seps == [glyph for _, glyph in MIDDLE]
