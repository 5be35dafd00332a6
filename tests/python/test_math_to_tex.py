"""Formulas read from MathML (HTML, ODT) and Office Math (DOCX) become TeX
that pdflatex accepts: symbols as commands, styled letters as style
commands, accents, primes, negations, specials escaped, and text for what
has no math form. Typst math keeps scripts apart from what follows them."""
import io
import json
import re
import subprocess
import zipfile

import pytest

from _velorin import convert
from tools import need_module, need_program

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
M = 'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"'

# The math packages of the LaTeX writer's template.
PREAMBLE = (r"\documentclass{article}\usepackage{amsmath,amssymb}\usepackage{lmodern}"
            r"\usepackage[T1]{fontenc}\usepackage[utf8]{inputenc}\usepackage{textcomp}"
            "\n\\begin{document}\n")


def formulas(doc):
    out = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Math":
                out.append(x["c"][1])
            else:
                for v in x.values():
                    walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)

    walk(doc["blocks"])
    return out


def from_mathml(mathml):
    doc = json.loads(convert("html+raw_html", "json", f"<p><math>{mathml}</math></p>"))
    return formulas(doc)[0]


def docx(omml):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("word/document.xml", f"<w:document {W} {M}><w:body><w:p><m:oMath>{omml}</m:oMath></w:p>"
                                        "</w:body></w:document>")
    return buf.getvalue()


def from_omml(omml):
    return formulas(json.loads(convert("docx", "json", docx(omml))))[0]


def r(text):
    return f"<m:r><m:t>{text}</m:t></m:r>"


MATHML = [
    # Symbols, Greek variants and letter-like signs
    ("<mi>ϕ</mi><mi>ϵ</mi><mi>ℵ</mi>", r"\phi\epsilon\aleph"),
    ("<mo>⋯</mo><mi>∞</mi><mo>⋅</mo>", r"\cdots\infty \cdot"),
    ("<mi>αx</mi>", r"\alpha x"),
    ("<mi>φ</mi><mi>ε</mi>", r"\varphi\varepsilon"),
    # Styled letters: mathematical alphanumerics and the letter-like block
    ("<mi>ℝ</mi>", r"\mathbb{R}"),
    ("<mi>𝐱</mi><mi>𝔤</mi><mi>𝒜</mi><mi>𝚪</mi>", r"\mathbf{x}\mathfrak{g}\mathcal{A}\boldsymbol{\Gamma}"),
    ("<mi>ⅆ</mi><mi>x</mi>", r"\mathrm{d}x"),
    # Primes
    ("<msup><mi>f</mi><mi>′</mi></msup>", "f^{'}"),
    ("<mi>f</mi><mo>″</mo>", "f''"),
    # Specials
    ("<mi>#</mi><mi>%</mi>", r"\#\%"),
    # Accents: spacing marks over, braces and lines under, combining marks
    ("<mover><mi>x</mi><mo>˙</mo></mover>", r"\dot{x}"),
    ("<mover><mi>x</mi><mo>´</mo></mover>", r"\acute{x}"),
    ("<munder><mrow><mi>a</mi><mi>b</mi></mrow><mo>⏟</mo></munder>", r"\underbrace{ab}"),
    ("<munder><mi>x</mi><mo>‾</mo></munder>", r"\underline{x}"),
    ("<mi>x̂</mi>", r"\hat{x}"),
    ("<mover><mi>x</mi><mo>~</mo></mover>", r"\tilde{x}"),
    # Every spacing mark of the shared table, the grave accent that office
    # programs write as "`" among them; a mark over an under-stack too
    ("<mover><mi>x</mi><mo>`</mo></mover><mover><mi>y</mi><mo>ˋ</mo></mover>", r"\grave{x}\grave{y}"),
    ("<mover><mi>x</mi><mo>˘</mo></mover><mover><mi>y</mi><mo>ˇ</mo></mover>", r"\breve{x}\check{y}"),
    ("<munderover><mi>x</mi><mi>a</mi><mo>^</mo></munderover>", r"\hat{\underset{a}{x}}"),
    ("<munderover><mi>x</mi><mo>‾</mo><mo>¨</mo></munderover>", r"\ddot{\underline{x}}"),
    # A low line put over the base is a line over it; a circumflex
    # or tilde sign stacked or in a row is a sign, never a script or a tie
    ("<mover><mi>x</mi><mo>&#x332;</mo></mover>", r"\overline{x}"),
    ("<munderover><mo>∑</mo><mi>a</mi><mo>^</mo></munderover>", r"\sum\limits_{a}^{\text{\textasciicircum}}"),
    ("<munder><mi>x</mi><mo>^</mo></munder><munder><mi>y</mi><mo>~</mo></munder>",
     r"\underset{\text{\textasciicircum}}{x}\underset{\sim}{y}"),
    ("<mi>a</mi><mo>^</mo><mi>b</mi><mo>~</mo><mi>c</mi>", r"a\text{\textasciicircum}b\sim c"),
    # Stretchy fences at the ends of a row grow with it; plain ones do not
    ('<mrow><mo stretchy="true" form="prefix">⟨</mo><mi>a</mi><mo stretchy="true" form="postfix">⟩</mo></mrow>',
     r"\left\langle a \right\rangle"),
    ('<mrow><mfrac><mi>a</mi><mi>b</mi></mfrac><mo stretchy="true" form="postfix">|</mo></mrow>',
     r"\left. \frac{a}{b} \right|"),
    ('<mrow><mo stretchy="true" form="prefix">{</mo><mi>a</mi></mrow>', r"\left\{ a \right."),
    ('<mrow><mo>(</mo><mi>a</mi><mo>)</mo></mrow>', "(a)"),
    ('<mrow><mo stretchy="true" form="prefix">×</mo><mi>a</mi></mrow>', r"\times a"),
    # Inside fences, a stretchy fence of no form is a middle fence where one is read back
    ('<mrow><mo stretchy="true" form="prefix">(</mo><mi>a</mi><mo stretchy="true">\\</mo><mi>b</mi>'
     '<mo stretchy="true">&#x2191;</mo><mi>c</mi><mo stretchy="true">/</mo><mi>d</mi>'
     '<mo stretchy="true" form="postfix">)</mo></mrow>', r"\left( a\middle\backslash b\middle\uparrow c\middle/d \right)"),
    # A bracket of a root's index is braced, lest it close the index
    ("<mroot><mi>x</mi><mrow><mi>a</mi><mo>]</mo></mrow></mroot>", r"\sqrt[{a]}]{x}"),
    ("<mroot><mi>x</mi><mi>n</mi></mroot>", r"\sqrt[n]{x}"),
    # A bracket without its partner is text marked as one, or unmarked as
    # LibreOffice saves it; text with a variant stays text
    ('<mtext class="delimiter">[</mtext><mn>1</mn><mtext class="delimiter">)</mtext>', "[1)"),
    ("<mtext>[</mtext><mn>0</mn><mi>,</mi><mn>1</mn><mtext>)</mtext>", "[0,1)"),
    ('<mtext mathvariant="normal">(</mtext><mi>a</mi><mtext mathvariant="normal">∣</mtext>',
     r"\text{(}a\text{\ensuremath{\mid}}"),
    # Negations and precomposed letters decompose
    ("<mo>⊄</mo><mo>≢</mo>", r"\not\subset\not\equiv"),
    ("<mi>é</mi><mi>ï</mi>", r"\acute{e}\ddot{\imath}"),
    # What has no math form is text; math signs inside text are math
    ("<mi>日本</mi>", r"\text{日本}"),
    ("<mtext>for all ∀</mtext>", r"\text{for all \ensuremath{\forall}}"),
    # Spaces at the ends of text are words' spaces, a line break and indentation are layout
    ("<mtext>a </mtext><mtext>b</mtext><mtext> c</mtext><mtext>\n  d\n</mtext><mtext>&#xA0;e</mtext>",
     "\\text{a }\\text{b}\\text{ c}\\text{d}\\text{\u00a0e}"),
]


@pytest.mark.parametrize("mathml,tex", MATHML)
def test_mathml_symbols_become_tex(mathml, tex):
    assert from_mathml(mathml) == tex


def test_wide_matrices_become_arrays():
    row = "<mtr>" + "<mtd><mn>1</mn></mtd>" * 12 + "</mtr>"
    tex = from_mathml(f"<mo>(</mo><mtable>{row}</mtable><mo>)</mo>")
    assert tex.startswith("\\left(\\begin{array}{cccccccccccc}") and tex.endswith("\\end{array}\\right)")
    narrow = from_mathml("<mo>(</mo><mtable><mtr><mtd><mn>1</mn></mtd></mtr></mtable><mo>)</mo>")
    assert narrow == "\\begin{pmatrix}\n1\n\\end{pmatrix}"


OMML = [
    # Characters beyond the Greek and operator set of Word's common ones
    (r("ι+ℵ+ϵ+ⅆ"), r"\iota +\aleph +\epsilon +\mathrm{d}"),
    (r("é𝐯"), r"\acute{e}\mathbf{v}"),
    (r("a{b}#"), r"a\{b\}\#"),
    # A run's caret, low line and tilde are those characters, not scripts or a space
    (r("a^b~c_d^"), r"a\text{\textasciicircum}b\text{\textasciitilde}c\_d\text{\textasciicircum}"),
    # Angle fences and a bar separator, which grows as the fences do
    ('<m:d><m:dPr><m:begChr m:val="〈"/><m:endChr m:val="〉"/></m:dPr><m:e>' + r("x") + "</m:e></m:d>",
     r"\left\langle x \right\rangle"),
    ('<m:d><m:dPr><m:sepChr m:val="∣"/></m:dPr><m:e>' + r("a") + "</m:e><m:e>" + r("b") + "</m:e></m:d>",
     r"\left( a \middle| b \right)"),
    ('<m:d><m:dPr><m:sepChr m:val="/"/></m:dPr><m:e>' + r("a") + "</m:e><m:e>" + r("b") + "</m:e></m:d>",
     r"\left( a \middle/ b \right)"),
    # Slashes, backslashes and arrows grow as fences and separators, also in
    # the forms office programs draw for a slash and a backslash
    ('<m:d><m:dPr><m:begChr m:val="∕"/><m:sepChr m:val="↑"/><m:endChr m:val="∖"/></m:dPr><m:e>' + r("a")
     + "</m:e><m:e>" + r("b") + "</m:e></m:d>", r"\left/ a \middle\uparrow b \right\backslash"),
    ('<m:d><m:dPr><m:begChr m:val="⇕"/><m:sepChr m:val="\\"/><m:endChr m:val="/"/></m:dPr><m:e>' + r("a")
     + "</m:e><m:e>" + r("b") + "</m:e></m:d>", r"\left\Updownarrow a \middle\backslash b \right/"),
    # A fence TeX has no delimiter for stays a symbol inside an empty one
    ('<m:d><m:dPr><m:begChr m:val="⟦"/><m:endChr m:val="⟧"/></m:dPr><m:e>' + r("x") + "</m:e></m:d>",
     r"\left. \text{⟦} x \text{⟧} \right."),
    # Alignment marks of an equation array are columns
    ("<m:eqArr><m:e>" + r("a&amp;=b") + "</m:e><m:e>" + r("&amp;=c") + "</m:e></m:eqArr>",
     "\\begin{array}{r@{}l}\na&=b \\\\\n&=c\n\\end{array}"),
    # A brace written as a limit is a brace
    ("<m:limLow><m:e>" + r("x+y") + "</m:e><m:lim>" + r("⏟") + "</m:lim></m:limLow>", r"\underbrace{x+y}"),
    # A script on a scripted base or a prime gets a base of its own
    ("<m:sSup><m:e><m:sSup><m:e>" + r("x") + "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup></m:e><m:sup>"
     + r("3") + "</m:sup></m:sSup>", "x^{2}{}^{3}"),
    ("<m:sSup><m:e>" + r("f′") + "</m:e><m:sup>" + r("2") + "</m:sup></m:sSup>", "f'{}^{2}"),
]


@pytest.mark.parametrize("omml,tex", OMML)
def test_office_math_symbols_become_tex(omml, tex):
    assert from_omml(omml) == tex


def compile_errors(tmp_path, texts):
    """The formulas pdflatex stops on, each tried in a document of its own
    after one run over all."""
    pdflatex = need_program("pdflatex")

    def run(items):
        (tmp_path / "f.tex").write_text(PREAMBLE + "".join(f"\\typeout{{IDX {i}}}${t}$\\par\n" for i, t in items)
                                        + "\\end{document}\n", encoding="utf-8")
        subprocess.run([pdflatex, "-interaction=nonstopmode", "f.tex"], cwd=tmp_path, capture_output=True,
                       timeout=300)
        bad, cur = set(), None
        for line in (tmp_path / "f.log").read_text(encoding="utf-8", errors="replace").splitlines():
            if line.startswith("IDX "):
                cur = int(line[4:])
            elif line.startswith("!") and cur is not None:
                bad.add(cur)
        return bad

    suspects = run(list(enumerate(texts)))
    return [texts[i] for i in sorted(suspects) if run([(i, texts[i])])]


def test_read_formulas_compile(tmp_path):
    texts = [from_mathml(m) for m, _ in MATHML] + [from_omml(o) for o, _ in OMML]
    row = "<mtr>" + "<mtd><mn>1</mn></mtd>" * 12 + "</mtr>"
    texts.append(from_mathml(f"<mo>[</mo><mtable>{row}</mtable><mo>]</mo>"))
    # Everything of the shared table at once, through both readers.
    every = "".join(chr(c) for c in list(range(0x2190, 0x2300)) + list(range(0x1D400, 0x1D7FF))
                    + list(range(0x0391, 0x03F6)))
    texts.append(from_mathml(f"<mi>{every}</mi>"))
    texts.append(from_omml(r(every)))
    # Characters without a math form are set as text, which compiles where
    # the font encodings know them; the commands must all be defined.
    texts = [t for t in (re.sub(r"\\text\{[^{}]*\}", "", t) for t in texts) if t.strip()]
    # ASCII signs of a run compile with their text
    texts.append(from_omml(r("x^~_^{#}%&amp;$")))
    assert compile_errors(tmp_path, texts) == []


@pytest.mark.parametrize("tex,typst", [
    ("(x)^k y", "$\\(x\\)^k y$"),
    ("f(x)^2 3", "$f\\(x\\)^2 3$"),
    ("\\sqrt", '$"√"$'),
    ("a + \\sqrt", '$a + "√"$'),
    ("\\sqrt x", "$sqrt(x)$"),
    ("{a \\over b} c", "$a / b c$"),
])
def test_typst_scripts_and_radicals(tex, typst):
    assert convert("markdown", "typst", f"${tex}$").strip() == typst


def test_typst_scripts_and_radicals_compile(tmp_path):
    typst = need_module("typst")
    src = "\n\n".join(convert("markdown", "typst", f"${t}$") for t in ["(x)^k y", "\\sqrt", "a_i^2 b", "x^{ab} c"])
    (tmp_path / "m.typ").write_text(src, encoding="utf-8")
    assert typst.compile(str(tmp_path / "m.typ")).startswith(b"%PDF")
