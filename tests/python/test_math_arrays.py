"""Array column lists with widths, decorations, repeats and rules,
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

# (column preamble, cells of each of the two rows, alignments, rules:
# the column lines between columns, outer rules as "left"/"right" borders,
# typst's vertical line offsets). Paragraph columns (p, m, b) hold text;
# spacing between columns adds nothing, other material between columns is
# a column of its own.
ARRAYS = [
    ("@{}p{2cm}|c@{}", ["some words", "x_1"], ["left", "center"], ("solid", "", ""), "1"),
    ("*{3}{r}", 3, ["right"] * 3, (None, "", ""), None),
    ("*3c", 3, ["center"] * 3, (None, "", ""), None),
    ("*{3}c", 3, ["center"] * 3, (None, "", ""), None),
    ("|l|*{2}{r}|", 3, ["left", "right", "right"], ("solid none", "left", "right"), "0, 1, 3"),
    (r"m{1cm}b{1cm}>{\bfseries}c<{x}!{:}r", ["a b", "c", "x_2", "x_3"],
     ["left", "left", "center", "center", "right"], (None, "", ""), None),
    (r"*{2}{l|}c@{\hspace{1em}}", 3, ["left", "left", "center"], ("solid solid", "", ""), "1, 2"),
    ("c||c", 2, ["center", "center"], ("solid", "", ""), "1"),
    ("r|@{.}l", ["3", "14"], ["right", "center", "left"], ("solid none", "", ""), "1"),
    # Paragraph alignments leave math columns as they are; glue, kerns and
    # spacing add nothing, a rule between columns is drawn
    (r">{\raggedright}r>{\raggedleft}c", 2, ["right", "center"], (None, "", ""), None),
    (r"c@{\>}c@{~}c@{\hskip 1em plus 1fil}c@{\kern1em}c@{\mkern5mu}c", 6, ["center"] * 6, (None, "", ""), None),
    (r"c@{\extracolsep{\fill}}c!{\vline}c!{\vrule width 1pt}c", 4, ["center"] * 4,
     ("none solid solid", "", ""), "2, 3"),
    # A repeat too large for the formula's work allowance gives up whole
    ("*{999999999}{c}", 1, None, None, None),
    # Material a text cell cannot hold keeps the formula as TeX
    (r">{\mathbf{x}}p{2cm}", ["words"], None, None, None),
]


def mathml(tex):
    """The MathML of a display formula as the ODT writer embeds it, or None."""
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "odt", f"$${tex}$$"))) as z:
        if "Formula-0/content.xml" not in z.namelist():
            return None
        return etree.fromstring(z.read("Formula-0/content.xml"))


def array_tex(columns, cells):
    cols = " & ".join(["x_%d" % i for i in range(cells)] if isinstance(cells, int) else cells)
    return r"\begin{array}{%s} %s \\ %s \end{array}" % (columns, cols, cols)


@pytest.mark.parametrize("columns,cells,aligns,rules,vlines", ARRAYS)
def test_array_columns_in_mathml_office_math_and_typst(columns, cells, aligns, rules, vlines):
    tex = array_tex(columns, cells)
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


# A column that is one operator: LibreOffice drops an operator without
# operands, so it has empty ones (ODT) or is set as text (DOCX).
LONE_OPERATORS = {"odt": ["{ } = { }", "{ } + { }"], "docx": ["&quot;=&quot;", "&quot;+&quot;"]}


@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_libreoffice_draws_operator_columns(tmp_path, fmt):
    md = r"$$\begin{array}{c@{\;=\;}c} a&b \end{array}$$" "\n\n" r"$$\begin{array}{c@{+}c} a&b \end{array}$$"
    got = starmath(tmp_path, convert("markdown", fmt, md), "." + fmt)
    assert [want in text for want, text in zip(LONE_OPERATORS[fmt], got)] == [True, True], got


@pytest.mark.parametrize("fmt", ["docx", "odt"])
def test_libreoffice_reads_array_columns(tmp_path, fmt):
    formulas = [array_tex(s, n) for s, n, aligns, _, _ in ARRAYS if aligns]
    md = "\n\n".join(f"$${f}$$" for f in formulas)
    got = starmath(tmp_path, convert("markdown", fmt, md), "." + fmt)
    assert len(got) == len(formulas)
    for text in got:
        assert "matrix" in text and "begin" not in text and "x_" not in text.replace('"x_2"', ""), text


# Decorations and paragraph columns: what each cell of the first row shows,
# and the Typst of that row.
DECORATED = [
    # `@` joins its columns: the matrix has no gap but where columns keep theirs
    (r"\begin{array}{r@{.}l} 3&14 \\ 123&7 \end{array}", ["3", ".", "14"],
     "column-gap: #0em, 3&, ., &14; 123&, ., &7"),
    (r"\begin{array}{r@{}c@{}l} aaaa&=&b \end{array}", ["aaaa", "=", "b"], "column-gap: #0em, a a a a&, =, &b)"),
    (r"\begin{array}{cc@{}c} a&b&c \end{array}", ["a", "b", "c"], "column-gap: #0em, a #h(0.25em), #h(0.25em) b, c)"),
    # One aligned column is a matrix: Typst centres bare lines
    (r"\begin{array}{l} aaaaaa \\ b \end{array}", ["aaaaaa"], "mat(delim: #none, &a a a a a a; &b)"),
    (r"\begin{array}{r} aaaaaa \\ b \end{array}", ["aaaaaa"], "mat(delim: #none, a a a a a a&; b&)"),
    (r"\begin{array}{c@{\;=\;}c} a&b \end{array}", ["a", "=", "b"], "a, thick = thick, b"),
    (r"\begin{array}{l>{\text{if }}l<{,}!{\quad}c} 1 & x>0 & y \end{array}",
     ["1", "if x>0,", "y"], '&1, &upright("if ") x > 0\\,, y'),
    (r"\begin{array}{!{(}c!{)}} a \\ b \\ \end{array}", ["(", "a", ")"], r"\(, a, \); \(, b, \)"),
    (r"\begin{array}{cp{3cm}} x & for all values \end{array}", ["x", "for all values"],
     'x, &upright("for all values")'),
    (r"\begin{array}{>{\centering\bfseries}p{2cm}c} some words & y \end{array}", ["some words", "y"],
     'bold("some words"), y'),
    # Plain text, boxes and a family change in a bold column are bold
    (r"\begin{array}{>{\bfseries}p{3cm}l} a \textrm{b} \mbox{d} \text{e} & y \end{array}", ["a b d e", "y"],
     '&bold("a ") bold("b") bold(" ") bold("d") bold(" ") bold("e"), &y'),
    # A shape change in a bold column, or a series change in an italic one, is bold italic
    (r"\begin{array}{>{\bfseries}p{3cm}l} a \textit{b} & y \end{array}", ["a b", "y"],
     '&bold("a ") bold(italic("b")), &y'),
    (r"\begin{array}{>{\itshape\bfseries}p{3cm}} a \end{array}", ["a"], 'bold(italic("a"))'),
    # A series reset keeps the shape, a shape reset the series, a family both
    (r"\begin{array}{>{\bfseries\upshape}p{3cm}>{\itshape\bfseries\mdseries}p{3cm}} a & b \end{array}", ["a", "b"],
     '&bold("a"), &italic("b")'),
    (r"\begin{array}{>{\bfseries\sffamily}p{3cm}} a \textit{b} \end{array}", ["a b"],
     'bold(sans("a ")) bold(italic(sans("b")))'),
    (r"\begin{array}{>{\displaystyle}c} \frac12 \end{array}", ["12"], "display(1 / 2)"),
    # Text commands in a paragraph cell keep their fonts; scripts and
    # symbols outside $...$ make the cell math
    (r"\begin{array}{lp{3cm}} x>0 & \text{if positive} \end{array}", ["x>0", "if positive"],
     '&upright("if positive")'),
    (r"\begin{array}{lp{3cm}} x>0 & \textbf{Case 1:} \mbox{if} $y$ \end{array}", ["x>0", "Case 1: if y"],
     '&bold("Case 1:") upright(" ") upright("if") upright(" ") y'),
    (r"\begin{array}{lp{3cm}} x>0 & x^2 \alpha \end{array}", ["x>0", "x2\u03b1"], "&x^2 alpha"),
    (r"\begin{array}{cp{3cm}} x & 50\% off \end{array}", ["x", "50% off"], 'upright("50% off")'),
]


@pytest.mark.parametrize("tex,cells,typst_row", DECORATED)
def test_column_decorations_and_text_columns_keep_their_content(tex, cells, typst_row):
    math = mathml(tex)
    rows = list(math.iter(f"{MATHML_NS}mtr"))
    # MathML and Office Math keep the spaces at the ends of text as no-break spaces
    assert ["".join(td.itertext()).strip().replace("\u00a0", " ") for td in rows[0]] == cells
    typ = convert("markdown", "typst", f"$${tex}$$")
    assert "\\begin" not in typ and typst_row in typ
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "docx", f"$${tex}$$"))) as z:
        body = etree.fromstring(z.read("word/document.xml"))
    row = next(body.iter(f"{M_NS}mr"))
    assert ["".join(e.itertext()).strip().replace("\u00a0", " ") for e in row.findall(f"{M_NS}e")] == cells


# The font of text in a paragraph column, or of a text command in a formula
# (no column): MathML's mathvariant and Office Math's run style and script.
TEXT_FONTS = [
    (r">{\bfseries}p{3cm}", r"\textit{a}", "bold-italic", "bi"),
    (r">{\itshape}p{3cm}", r"\textbf{a}", "bold-italic", "bi"),
    (r">{\bfseries\itshape}p{3cm}", "a", "bold-italic", "bi"),
    (r">{\bfseries\normalfont}p{3cm}", "a", "normal", "p"),
    ("p{3cm}", r"\textbf{a}", "bold", "b"),
    ("p{3cm}", r"\textit{a}", "italic", "i"),
    ("p{3cm}", r"\texttt{a}", "monospace", "monospace p"),
    # A series reset keeps the shape, a shape reset the series
    (r">{\bfseries\upshape}p{3cm}", "a", "bold", "b"),
    (r">{\itshape\mdseries}p{3cm}", "a", "italic", "i"),
    (r">{\itshape\bfseries\mdseries}p{3cm}", "a", "italic", "i"),
    (r">{\itshape\bfseries\upshape}p{3cm}", "a", "bold", "b"),
    # A family keeps the series and shape
    (r">{\bfseries\sffamily}p{3cm}", "a", "bold-sans-serif", "sans-serif b"),
    (r">{\bfseries}p{3cm}", r"\textsf{a}", "bold-sans-serif", "sans-serif b"),
    (r">{\itshape\ttfamily}p{3cm}", "a", "monospace", "monospace i"),
    (r">{\slshape}p{3cm}", "a", "italic", "i"),
    # Emphasis in italic text is upright
    (r">{\itshape}p{3cm}", r"\emph{a}", "normal", "p"),
    (None, r"\emph{a}", "italic", "i"),
    (None, r"\textsl{a}", "italic", "i"),
    (None, r"\textnormal{a}", "normal", "p"),
    (None, r"\textup{a}", "normal", "p"),
    (None, r"\textmd{a}", "normal", "p"),
]


@pytest.mark.parametrize("columns,cell,variant,style", TEXT_FONTS)
def test_text_fonts(columns, cell, variant, style):
    tex = r"\begin{array}{%s} %s \end{array}" % (columns, cell) if columns else cell
    assert [t.get("mathvariant") for t in mathml(tex).iter(f"{MATHML_NS}mtext")] == [variant]
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "docx", f"$${tex}$$"))) as z:
        body = etree.fromstring(z.read("word/document.xml"))
    run = next(body.iter(f"{M_NS}rPr"))
    assert " ".join(e.get(f"{M_NS}val") for e in run if e.tag in (f"{M_NS}scr", f"{M_NS}sty")) == style
    if columns is None:
        # Every text font has a linear form in plain text, italic or not
        assert convert("markdown", "plain", f"$x {cell} y$").strip() == "xay"
        assert ("\\f[I]a" in convert("markdown", "man", f"${cell}$")) == ("i" in style.split())


def test_typst_compiles_decorated_arrays(tmp_path):
    typst = need_module("typst")
    src = tmp_path / "a.typ"
    src.write_text(convert("markdown", "typst", "\n\n".join(f"$${tex}$$" for tex, _, _ in DECORATED)))
    assert typst.compile(str(src)).startswith(b"%PDF")


MIDDLE = [
    (r"\left( \frac{a}{b} \middle| c \right)", "|"),
    (r"\left( \frac{a}{b} \middle\| c \right)", "\u2016"),
    (r"\left\{ x \middle\vert \frac{a}{b} \right\}", "|"),
    (r"\left. a \middle\Vert \frac{a}{b} \right.", "\u2016"),
    (r"\left( \frac{a}{b} \middle/ c \right)", "/"),
    (r"\left\{ x \middle/ \frac{a}{b} \right\}", "/"),
]


@pytest.mark.parametrize("tex,glyph", MIDDLE)
def test_middle_fences_stretch_in_mathml(tex, glyph):
    math = mathml(tex)
    # A middle bar is the divides sign, the one LibreOffice draws there
    glyph = "\u2223" if glyph == "|" else glyph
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


def test_office_math_keeps_middle_fences_that_differ():
    md = r"$$\left( \frac{a}{b} \middle| c \middle/ d \right)$$"
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "docx", md))) as z:
        body = etree.fromstring(z.read("word/document.xml"))
    d = next(body.iter(f"{M_NS}d"))
    assert [e.get(f"{M_NS}val") for e in d.iter(f"{M_NS}sepChr")] == [""]
    assert "".join(d.find(f"{M_NS}e").itertext()) == "ab|c/d"


def test_fences_read_back_from_office_math_render():
    md = r"$$\left[ \frac{a}{b} \right] + \left( \frac{a}{b} \middle/ c \right)$$"
    typ = convert("docx", "typst", convert("markdown", "docx", md))
    assert "\\left" not in typ and "[a / b]" in typ and "mid(slash)" in typ
