"""A formula written as MathML (ODT), Office Math (DOCX) or Typst and read
back says what it said: accents keep their kind, plain TeX fractions stay
fractions. pdflatex sets the original and each trip's TeX; their glyphs
must agree."""
import json
import re
import subprocess

import pytest

from _velorin import convert
from tools import need_program

PREAMBLE = (r"\documentclass{article}\usepackage{amsmath,amssymb}\usepackage{lmodern}"
            r"\usepackage[T1]{fontenc}\usepackage[utf8]{inputenc}"
            "\n\\pagestyle{empty}\\begin{document}\n")

# (formula, format of the trip, the TeX read back)
TRIPS = [
    (r"\overline{ab}", "odt", r"\overline{ab}"),
    # Bars paired as fences, and a lone one, come back as bars
    (r"|a| + \lvert b \rvert_1 + A | B", "odt", r"|a| + |b|_{1} + A|B"),
    (r"\hat{x} + \widehat{xy}", "odt", r"\hat{x} + \widehat{xy}"),
    (r"\tilde{x} + \widetilde{xy}", "odt", r"\tilde{x} + \widetilde{xy}"),
    (r"\ddddot{x}", "odt", r"\ddddot{x}"),
    (r"\phi \varphi \epsilon \varepsilon", "odt", r"\phi\varphi\epsilon\varepsilon"),
    (r"\bar{a} - \overline{a}", "odt", r"\bar{a} - \overline{a}"),
    (r"\bar{a} - \overline{a}", "docx", r"\bar{a}-\overline{a}"),
    (r"\left( \frac{a}{b} \right)^{2}", "odt", r"{\left( \frac{a}{b} \right)}^{2}"),
    (r"\left. \frac{dx}{dt} \right|_{t=0}", "odt", r"{\left. \frac{dx}{dt} \right|}_{t = 0}"),
    (r"\left\langle a \right\rangle", "odt", r"\left\langle a \right\rangle"),
    (r"{mk \over n} + 1", "odt", r"\frac{mk}{n} + 1"),
    (r"{mk \over n} + 1", "docx", r"\frac{mk}{n}+1"),
    (r"a \over b + c", "docx", r"\frac{a}{b+c}"),
    # Infix fractions in fence bodies and cells
    (r"\left( a \over b \right)", "odt", r"\left( \frac{a}{b} \right)"),
    (r"\left( a \over b \right)", "docx", r"\left( \frac{a}{b} \right)"),
    (r"\begin{pmatrix} a \over b & c \end{pmatrix}", "odt", "\\begin{pmatrix}\n{\\frac{a}{b}} & c\n\\end{pmatrix}"),
    (r"\begin{matrix} a \choose b & c \end{matrix}", "docx",
     "\\begin{matrix}\n\\binom{a}{b} & c\n\\end{matrix}"),
    # Binomials stay without a rule
    (r"\binom{a}{b} + {a \choose b}", "odt", r"\binom{a}{b} + \binom{a}{b}"),
    (r"\binom{a}{b} + {a \choose b}", "docx", r"\binom{a}{b}+\binom{a}{b}"),
    (r"{a \brack b} {c \brace d}", "odt", r"{a \brack b}{c \brace d}"),
    (r"{a \brack b} {c \brace d}", "docx", r"{a \brack b}{c \brace d}"),
    # Bracketed arguments are lists
    (r"\sqrt[n^2]{x} + \sqrt[3 \over 2]{x}+1", "odt", r"\sqrt[n^{2}]{x} + \sqrt[\frac{3}{2}]{x} + 1"),
    (r"\sqrt[n^2]{x}", "docx", r"\sqrt[n^{2}]{x}"),
    # Arrow and many-dot accents keep their kind
    (r"\dddot{x} \overleftarrow{AB} \overleftrightarrow{AB} \underleftarrow{AB} \underrightarrow{AB}", "docx",
     r"\dddot{x}\overleftarrow{AB}\overleftrightarrow{AB}\underleftarrow{AB}\underrightarrow{AB}"),
    (r"\overleftrightarrow{AB} \underleftarrow{AB} \underrightarrow{AB}", "odt",
     r"\overleftrightarrow{AB}\underleftarrow{AB}\underrightarrow{AB}"),
    # Only a matrix environment's own fences stay with the matrix
    (r"\left\lfloor \begin{matrix} a \\ b \end{matrix} \right\rfloor", "odt",
     "\\left\\lfloor \\begin{matrix}\na \\\\\nb\n\\end{matrix} \\right\\rfloor"),
    (r"\left\langle \begin{matrix} a \\ b \end{matrix} \right|", "odt",
     "\\left\\langle \\begin{matrix}\na \\\\\nb\n\\end{matrix} \\right|"),
    (r"\left| \begin{matrix} a \\ b \end{matrix} \right|", "odt",
     "\\left| \\begin{matrix}\na \\\\\nb\n\\end{matrix} \\right|"),
    # Fixed-size fences keep their size
    (r"\bigl( x \bigr) + \Biggl[ y \Biggr]", "odt", r"\bigl(x\bigr) + \Biggl[y\Biggr]"),
    (r"a \bigl\langle x \bigr\rangle \Bigl\{ y \Bigr\}", "odt", r"a\bigl\langle x\bigr\rangle\Bigl\{y\Bigr\}"),
    # A sized pair is a row of its own, scripted as a whole; bars pair by sides
    (r"\Bigl( \frac{a}{b} \Bigr)^2 \bigl[ x \bigr]_{i}", "odt", r"{\Bigl(\frac{a}{b}\Bigr)}^{2}{\bigl[x\bigr]}_{i}"),
    (r"\Bigl| x \Bigr| \Big| y \Big| \bigl\| z \bigr\|", "odt", r"\Bigl|x\Bigr|\Bigl|y\Bigr|\bigl\|z\bigr\|"),
    # Style switches keep their style; a bare norm bar stays a bar
    (r"\displaystyle \sum_{i=1}^{n} i", "odt", r"{\displaystyle \sum\limits_{i = 1}^{n}i}"),
    (r"{\displaystyle a \over b} + \textstyle \int_0^1 x", "odt", r"\frac{{\displaystyle a}}{b} + {\textstyle {\int}_{0}^{1}x}"),
    (r"\sum_{i} \scriptstyle x \scriptscriptstyle y", "odt", r"{\sum}_{i}{\scriptstyle x}{\scriptscriptstyle y}"),
    (r"\begin{array}{c} \displaystyle \sum_{i} i \end{array}", "odt", "\\begin{matrix}\n{{\\displaystyle \\sum\\limits_{i}i}}\n\\end{matrix}"),
    (r"\|x\| = 1", "docx", r"\|x\|=1"),
    # A bracket of a root's index stays inside it
    (r"\sqrt[{a]}]{x} + \sqrt[3]{y}", "docx", r"\sqrt[{a]}]{x}+\sqrt[3]{y}"),
    # Norm fences stay fences
    (r"\left\| x \right\| + \left\| y \right.", "docx", r"\left\| x \right\|+\left\| y \right."),
    (r"\left( a \middle\| b \right)", "docx", r"\left( a\|b \right)"),
    (r"\begin{Vmatrix} a \end{Vmatrix}", "docx", "\\left\\| \\begin{matrix}\na\n\\end{matrix} \\right\\|"),
    (r"\|x\| = 1 + \lVert y", "odt", r"\|x\| = 1 + \|y"),
    (r"\left\| x \right\| + \left\| y \right.", "odt", r"\left\| x \right\| + \left\| y \right."),
    (r"\left( a \middle\| b \right)", "odt", r"\left( a\middle\|b \right)"),
    # A middle fence is read back as one
    (r"\left( \frac{a}{b} \middle/ c \right)", "odt", r"\left( \frac{a}{b}\middle/c \right)"),
    (r"\left\{ x \middle| \frac{a}{b} \middle\Vert y \right.", "odt",
     r"\left\{ x\middle|\frac{a}{b}\middle\|y \right."),
    # A middle bracket is a fence of a pair of its own, beside the part it faces
    (r"\left( a \middle\{ b \right)", "odt", r"\left( a\left\{ b \right. \right)"),
    (r"\left[ a \middle) b \right]", "docx", r"\left\lbrack \left. a \right)b \right\rbrack"),
    (r"\left( \frac{a}{b} \middle/ c \right)", "docx", r"\left( \frac{a}{b} \middle/ c \right)"),
    # A closing fence's control word keeps apart from a letter after it
    (r"\left\{ a \middle\langle b \middle\rangle c \right\}", "docx",
     r"\left\{ a\left\langle b \right\rangle c \right\}"),
    (r"\left[ a \middle] b \middle[ c \right]", "docx",
     r"\left\lbrack \left. a \right\rbrack b\left\lbrack c \right. \right\rbrack"),
    (r"\left[ a \right] b", "docx", r"\lbrack a\rbrack b"),
    # Middle fences that differ keep each its glyph
    (r"\left( a \middle| c \middle/ d \right)", "docx", "(a|c/d)"),
    # Bold is upright bold, not bold italic
    (r"\mathbf{x} + \mathbf{Ab}_2", "odt", r"\mathbf{x} + {\mathbf{A}\mathbf{b}}_{2}"),
    (r"\boldsymbol{x\alpha} + \boldsymbol{\Omega 2}", "odt",
     r"\boldsymbol{x}\boldsymbol{\alpha} + \boldsymbol{\Omega}\mathbf{2}"),
    # Spaces at the ends of text are kept, as no-break spaces that MathML's
    # readers keep
    (r"\text{a }\textbf{b} + \text{ c}", "odt", "\\text{a\u00a0}\\text{b} + \\text{\u00a0c}"),
    # Written as two signs for LibreOffice, read as one relation again
    (r"a := b", "odt", r"a:=b"),
    # A sized bar between operands or as an evaluation bar keeps its size
    (r"a \big| b", "odt", r"a\big|b"),
    (r"\big|_{x=0}^{1}", "odt", r"{\big|}_{x = 0}^{1}"),
    (r"\bigl| x \big| + \big| y \bigr|", "odt", r"\bigl|x\bigr| + \bigl|y\bigr|"),
    (r"\Big| a + \big| b \big| \Big|", "odt", r"\Bigl|a + \bigl|b\bigr|\Bigr|"),
    # A sized fence without its partner keeps its size and side
    (r"\bigl(_x a \bigr) + \bigl\lvert b + \Big[ c", "odt", r"{\bigl(}_{x}a\bigr) + \bigl|b + \Big[c"),
    (r"a \bigr) + \bigl\| b", "odt", r"a\bigr) + \bigl\|b"),
    # A bar between slash fences grows with them
    (r"\left/ a \middle| b \right/", "docx", r"\left/ a \middle| b \right/"),
]


def trip(tex, fmt):
    doc = json.loads(convert("markdown", "json", f"${tex}$"))
    back = json.loads(convert(fmt, "json", convert("json", fmt, json.dumps(doc))))
    return back["blocks"][0]["c"][0]["c"][1]


@pytest.mark.parametrize("tex,fmt,want", TRIPS)
def test_trip_keeps_formula(tex, fmt, want):
    assert trip(tex, fmt) == want


def glyphs(tmp_path, texts):
    """The glyphs pdflatex sets for each formula, blanks left out."""
    pdflatex = need_program("pdflatex")
    pdftotext = need_program("pdftotext")
    body = "".join(f"\\noindent QZ{i}QZ ${t}$\\par\n" for i, t in enumerate(texts))
    (tmp_path / "g.tex").write_text(PREAMBLE + body + f"QZ{len(texts)}QZ\\end{{document}}\n", encoding="utf-8")
    subprocess.run([pdflatex, "-interaction=nonstopmode", "g.tex"], cwd=tmp_path, capture_output=True, timeout=300)
    text = subprocess.run([pdftotext, "-raw", "-enc", "UTF-8", "g.pdf", "-"], cwd=tmp_path, capture_output=True,
                          text=True, check=True).stdout
    parts = re.split(r"QZ(\d+)QZ", text)
    return {int(parts[k]): re.sub(r"\s+", "", parts[k + 1]) for k in range(1, len(parts) - 1, 2)
            if int(parts[k]) < len(texts)}


def test_trips_set_the_same_glyphs(tmp_path):
    texts = []
    for tex, fmt, _ in TRIPS:
        texts += [tex, trip(tex, fmt)]
    got = glyphs(tmp_path, texts)
    assert len(got) == len(texts)
    assert [(texts[k], got[k]) for k in range(0, len(texts), 2)] == \
        [(texts[k], got[k + 1]) for k in range(0, len(texts), 2)]


def test_docx_reads_sized_braces_as_it_reads_parentheses():
    assert trip(r"\bigl\{ x \bigr\} \bigl( y \bigr)", "docx") == r"\{x\}(y)"


@pytest.mark.parametrize("fmt,want", [("odt", r"\bigl(a\bigr)"), ("docx", "(a)")])
def test_sized_parenthesis_words_are_parentheses(fmt, want):
    # \lparen is no pdflatex command, so this stays out of the glyph check
    assert trip(r"\bigl\lparen a \bigr\rparen", fmt) == want
    typst = convert("markdown", "typst", r"$\bigl\lparen a \bigr\rparen$")
    assert typst == convert("markdown", "typst", r"$\bigl( a \bigr)$")


def test_mathbf_is_upright_bold_in_office_math():
    import io
    import zipfile
    with zipfile.ZipFile(io.BytesIO(convert("markdown", "docx", r"$\mathbf{x} + \mathbfup{y} + \boldsymbol{z}$"))) as z:
        body = z.read("word/document.xml").decode()
    assert re.findall(r'<m:sty m:val="(\w+)" />\s*</m:rPr>\s*<m:t>(\w)</m:t>', body) == [("b", "x"), ("b", "y"), ("bi", "z")]
