"""Formulas as Office Math (DOCX) and Typst math, checked by their consumers:
every formula of the probe's examples and of a generated corpus compiles with
the typst package and parses as XML; real documents carry the formulas to
python-docx, LibreOffice and typst."""
import io
import re
import subprocess
import zipfile

import pytest

from _velorin import convert
from test_math_probe import EXAMPLES, corpus, probe
from tools import need_module, need_program

M_NS = "http://schemas.openxmlformats.org/officeDocument/2006/math"


def typst_documents(formulas, results):
    """One Typst equation per formula, inline and display, as the writer sets them."""
    out = []
    for f, r in zip(formulas, results):
        for key, template in (("typst", "${}${}"), ("typst_display", "$ {} ${}")):
            if r[key] is not None:
                text, label = r[key]
                out.append((f, template.format(text, label or "")))
    return out


def compile_all(typst, items, tmp_path):
    """Compiles the equations in batches; a failing batch is compiled one by one
    to name the formula."""
    src = tmp_path / "math.typ"
    failures = []

    def ok(texts):
        # Labels must be unique in a document: each equation is a paragraph of its own.
        src.write_text("\n\n".join(texts))
        try:
            typst.compile(str(src))
            return None
        except Exception as e:  # the typst package raises its own error type
            return str(e)

    for i in range(0, len(items), 250):
        batch = items[i:i + 250]
        if ok([t for _, t in batch]) is None:
            continue
        for f, t in batch:
            err = ok([t])
            if err:
                failures.append((f, t, err[:200]))
    return failures


def check_omml(etree, formulas, results):
    for f, r in zip(formulas, results):
        for key in ("omml", "omml_display"):
            if r[key] is None:
                continue
            root = etree.fromstring(f'<w xmlns:m="{M_NS}">{r[key]}</w>'.encode())
            top = root[0]
            assert top.tag == f"{{{M_NS}}}" + ("oMathPara" if key == "omml_display" else "oMath"), f
            assert 'xmlns' not in r[key] and not r[key].startswith("<?xml"), f


def test_examples_and_corpus_compile_and_parse(tmp_path):
    typst = need_module("typst")
    etree = need_module("lxml.etree")
    formulas = EXAMPLES + corpus(23, 600)
    results = probe(formulas)
    # Every generated formula has both forms; the examples all but a few.
    missing_typst = {f for f, r in zip(formulas, results) if r["typst"] is None}
    missing_omml = {f for f, r in zip(formulas, results) if r["omml"] is None}
    assert missing_typst == {"\\infty\\le\\foo"}
    assert missing_omml == missing_typst | {"\\phantom{x}", "\\overparen{ab}"}
    check_omml(etree, formulas, results)
    assert compile_all(typst, typst_documents(formulas, results), tmp_path) == []


DOC = r"""Inline $\sum_{i=1}^n i^2$ and $\frac{a}{b}$ and $\foo$.

$$\int_0^1 f\,dx = \sqrt{x}\label{eq:one}$$

$$\begin{pmatrix} a & b \\ c & d \end{pmatrix}$$
"""


def test_docx_carries_formulas_to_its_readers(tmp_path):
    docx = need_module("docx")
    soffice = need_program("soffice")
    data = convert("markdown", "docx", DOC)
    body = zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml").decode()
    # Four formulas convert; \foo stays TeX.
    assert body.count("<m:oMath>") == 4 and body.count("<m:oMathPara>") == 2
    assert "$\\foo$" in body
    d = docx.Document(io.BytesIO(data))
    m = "{%s}" % M_NS
    maths = [e for p in d.paragraphs for e in p._p.iter(m + "oMath")]
    assert len(maths) == 4
    assert maths[0].find(m + "nary") is not None and maths[1].find(m + "f") is not None
    src = tmp_path / "math.docx"
    src.write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "math.odt") as z:
        names = [n for n in z.namelist() if re.fullmatch(r"Object \d+/content\.xml", n)]
        objects = [z.read(n).decode() for n in sorted(names, key=lambda n: int(n.split()[1].split("/")[0]))]
    # LibreOffice reads each one into a formula of its own.
    assert len(objects) == 4
    assert "<munderover>" in objects[0] and "\u2211" in objects[0]
    assert "<mfrac>" in objects[1]
    assert "\u222B" in objects[2] and "<msqrt>" in objects[2]
    assert objects[3].count("<mtr>") == 2


def test_typst_output_compiles_with_real_formulas(tmp_path):
    typst = need_module("typst")
    out = convert("markdown", "typst", DOC)
    assert "$sum_(i = 1)^n i^2$" in out and "$a / b$" in out
    assert "\\$\\\\foo\\$" in out
    assert "$ integral_0^1 f thin d x = sqrt(x)  $<eq:one>" in out
    assert "mat(delim: \"(\", a, b; c, d)" in out
    src = tmp_path / "doc.typ"
    src.write_text("#set math.equation(numbering: \"(1)\")\n" + out + "\n\nSee @eq:one.\n")
    assert typst.compile(str(src)).startswith(b"%PDF")


# Typst binds a script to the nearest operand: a scripted fraction is written
# whole, infix fractions in fences and cells stay fractions.
TYPST_FORMS = [
    (r"{a \over b}^2", "$frac(a, b)^2$"),
    (r"{\frac{a}{b}}^2", "$frac(a, b)^2$"),
    (r"{a \over b}_i", "$frac(a, b)_i$"),
    (r"\left( a \over b \right)", "$(a / b)$"),
    (r"\begin{matrix} a \over b & c \end{matrix}", "$mat(delim: #none, a / b, c)$"),
    (r"x \begin{matrix}a&b\\c&d\end{matrix} y", "$x mat(delim: #none, a, b; c, d) y$"),
    (r"\left\lfloor \begin{matrix}a\\b\end{matrix} \right\rfloor", "$\u230Amat(delim: #none, a; b)\u230B$"),
    # Binomials without a rule; fences that Typst does not pair grow in lr()
    (r"{a \brack b} + {a \brace b}", '$vec(a, b, delim: "[") + vec(a, b, delim: "{")$'),
    (r"\left. \begin{matrix}a\\b\end{matrix} \right\}", r"$lr(mat(delim: #none, a; b)\})$"),
    (r"\left\{ \begin{matrix}a\\b\end{matrix} \right.", r"$lr(\{mat(delim: #none, a; b))$"),
    (r"\left. \frac{a}{b} \right|_{0}", r"$lr(a / b\|)_0$"),
    # Tables keep their column alignment; cases keep their own brace
    (r"\left\{ \begin{aligned} x^2+1 &= 0 \\ 0 &= y+z+w \end{aligned} \right.",
     r"$lr(\{mat(delim: #none, x^2 + 1&= 0; 0&= y + z + w))$"),
    (r"\left\{ \begin{array}{ll} a & b \\ c & d \end{array} \right.", r"$lr(\{mat(delim: #none, &a, &b; &c, &d))$"),
    (r"\left( \begin{array}{rc} a & b \end{array} \right)", r'$mat(delim: "(", a&, b)$'),
    (r"\left. \begin{cases} a \\ b \end{cases} \right\}", r'$lr(cases(delim: "{", a, b)\})$'),
    (r"\left. \begin{cases} a \\ b \end{cases} \right|", r'$lr(cases(delim: "{", a, b)\|)$'),
    (r"\frac{\begin{cases} a \\ b \end{cases}}{2}", r'$cases(delim: "{", a, b) / 2$'),
    # A brace in a body or an argument is no delimiter of its own
    (r"\left( a \{ b \right.", r"$lr(\(a \{ b)$"),
    (r"\left. a \lbrace b \right|", r"$lr(a \{ b\|)$"),
    (r"\sqrt{\{ a} + \frac{\lbrace}{b}", r"$sqrt(\{a) + \{ / b$"),
    # Norm bars grow as U+2016 in lr()
    (r"\left\| \begin{matrix}a\\b\end{matrix} \right.", "$lr(\u2016mat(delim: #none, a; b))$"),
    (r"\left\| x \right\|", "$lr(\u2016x\u2016)$"),
    (r"\left( a \middle\| b \right)", "$(a mid(bar.v.double) b)$"),
    # The named forms of brackets and bars are fences too
    (r"\left\lbrack x \right\rbrack + \left\vert y \right\vert", r"$[x] + lr(|y|)$"),
    # Slashes, backslashes and arrows grow in lr() as opening and closing glyphs
    (r"\left/ z \right/", '$lr(class("opening", \\/) z class("closing", \\/))$'),
    (r"\left\backslash a \middle\Uparrow b \right\updownarrow",
     '$lr(class("opening", backslash) a mid(arrow.t.double) b class("closing", arrow.t.b))$'),
    (r"\left( a \middle\backslash b \right\downarrow", '$lr(\\(a mid(backslash) b class("closing", arrow.b))$'),
    (r"\left\lfloor x \right.", "$lr(\\\u230Ax)$"),
    (r"\left\langle \frac{a}{b} \right|", "$lr(\\\u27E8a / b\\|)$"),
    # Brackets facing away from their sides stay so, grown in lr()
    (r"\left] a \right[", r"$lr(\]a\[)$"),
    (r"\left\rfloor x \right\lfloor", "$lr(\\\u230Bx\\\u230A)$"),
    (r"\left. a \right[", r"$lr(a\[)$"),
    (r"\left\{ a \right\{", r"$lr(\{a\{)$"),
    # Style switches
    (r"\displaystyle \sum_{i=1}^n i", "$display(sum_(i = 1)^n i)$"),
    (r"a {\scriptstyle b \scriptscriptstyle c} \textstyle d", "$a script(b) sscript(c) inline(d)$"),
    # Text commands of every font
    (r"\emph{x} + \textsl{y} + \textnormal{z} \textup{u} \textmd{v}",
     '$italic("x") + italic("y") + upright("z") upright("u") upright("v")$'),
]


def test_typst_writes_fractions_whole(tmp_path):
    typst = need_module("typst")
    outs = [convert("markdown", "typst", f"${tex}$").strip() for tex, _ in TYPST_FORMS]
    assert outs == [want for _, want in TYPST_FORMS]
    src = tmp_path / "f.typ"
    src.write_text("\n\n".join(outs) + "\n")
    assert typst.compile(str(src)).startswith(b"%PDF")


# Fences as they face, in the text of the typeset page: (formula, glyphs)
TYPST_FACING = [
    (r"\left] x \right[", "]\U0001D465["),
    (r"\left\rfloor x \right\lfloor", "\u230B\U0001D465\u230A"),
    (r"\left. x \right[", "\U0001D465["),
    (r"\left) \frac{x}{2} \right(", ")\U0001D4652("),
    (r"\left\langle x \right\langle", "\u27E8\U0001D465\u27E8"),
    (r"\left[ x \right)", "[\U0001D465)"),
    (r"\left( x \right|", "(\U0001D465|"),
    (r"\left[ x \right|", "[\U0001D465|"),
    (r"\left\{ \frac{x}{2} \right|", "{\U0001D4652|"),
]


def test_typst_fences_face_as_written(tmp_path):
    typst = need_module("typst")
    pdftotext = need_program("pdftotext")
    doc = "\n\n".join(f"C{i}: ${tex}$" for i, (tex, _) in enumerate(TYPST_FACING)) + "\n\nC-end"
    src = tmp_path / "f.typ"
    src.write_text(convert("markdown", "typst", doc), encoding="utf-8")
    (tmp_path / "f.pdf").write_bytes(typst.compile(str(src)))
    text = subprocess.run([pdftotext, "-enc", "UTF-8", str(tmp_path / "f.pdf"), "-"],
                          capture_output=True, text=True, check=True).stdout
    for (tex, want), drawn in zip(TYPST_FACING, marked_texts(text, len(TYPST_FACING))):
        assert drawn == want, tex


# Nested fractions and bracketed radical indices, braces and bars that are
# no fences, tables in tables: the writer's form sets the same picture as the
# explicit form typst documents.
TYPST_SAME_AS = [
    (r"\frac{a}{\frac{b}{c}}", "frac(a, frac(b, c))"),
    (r"{1 \over {1 \over x}}", "frac(1, frac(1, x))"),
    (r"\frac{\frac{a}{b}}{c}", "frac(frac(a, b), c)"),
    (r"\left( a \over b \right. \over c", "frac(lr(\\(frac(a, b)), c)"),
    (r"\sqrt[n^2]{x}", "root(n^2, x)"),
    (r"\sqrt[3 \over 2]{x}+1", "root(frac(3, 2), x) + 1"),
    (r"\xrightarrow[a \over b]{f}", "arrow.r_frac(a, b)^f"),
    # Only the real fences of lr() grow: a brace or norm bar of the body stays at text size
    (r"\left. \{ \frac{a}{b} \right|", "\\{ lr(a / b|)"),
    (r"\left( \frac{a}{b} \} \right.", "lr(\\(a / b) \\}"),
    (r"\left. \| \frac{a}{b} \right\|", 'class("normal", bar.v.double) lr(a / b\u2016)'),
    (r"\left\| \frac{a}{b} \right.", "lr(\u2016 frac(a, b))"),
    # A bar on the side without a fence stays small and tight, not spaced as a fence
    (r"\left. \vert \frac{a}{b} \right)", "\\|lr(a / b\\))"),
    (r"\left( \frac{a}{b} | \right.", "lr(\\(a / b)\\|"),
    (r"\left. \lVert \frac{a}{b} \right|", 'class("normal", bar.v.double) lr(a / b|)'),
    # Named fences of the body stay at text size too
    (r"\left. \llbracket \frac{a}{b} \right|", "bracket.l.stroked lr(a / b|)"),
    (r"\left. \lgroup \frac{a}{b} \right|", "paren.l.flat lr(a / b|)"),
    (r"\left. \lBrace \frac{a}{b} \right|", "brace.l.stroked lr(a / b|)"),
    (r"\left( \frac{a}{b} \rAngle \right.", "lr(\\(a / b) chevron.r.double"),
    # A norm bar is set tight, not spaced as a relation
    (r"\|x\|", "lr(\u2016x\u2016)"),
    # TeX's spaces keep their widths: a thick space and an en space were none
    (r"a\;b", "a thick b"),
    (r"a\enspace b", "a #h(0.5em) b"),
    (r"\text{a\:b}", "\"a\" med \"b\""),
    (r"\Vert x \Vert", "lr(\u2016x\u2016)"),
    (r"\lVert \lVert x \rVert", "\u2016lr(\u2016x\u2016)"),
    # Cases at the top are one brace as tall as its lines
    (r"f(x) = \begin{cases} \frac{a}{2} \\ b \end{cases}", "f(x) = cases(a / 2, b)"),
    (r"\begin{cases} a \\ b \end{cases} + c", "cases(a, b) + c"),
    # Columns keep their alignment, a table in a cell keeps its lines
    (r"\left[\begin{array}{l} \begin{array}{r} a \\ bbb \end{array} \\ cccccc \end{array}\right]",
     'mat(delim: "[", align: #left, mat(delim: #none, align: #right, a; b b b); c c c c c c)'),
    (r"\left( \begin{array}{r} a \\ bbb \end{array} \right) + \left\{ \begin{array}{l} a \\ bbb \end{array} \right.",
     r'mat(delim: "(", align: #right, a; b b b) + lr(\{mat(delim: #none, align: #left, a; b b b))'),
]


def test_typst_forms_set_as_explicit_forms(tmp_path):
    typst = need_module("typst")
    src = tmp_path / "f.typ"

    def png(text):
        src.write_text(f"#set page(width: auto, height: auto, margin: 4pt)\n{text}\n")
        return typst.compile(str(src), format="png")

    for tex, explicit in TYPST_SAME_AS:
        out = convert("markdown", "typst", f"${tex}$").strip()
        assert png(out) == png(f"${explicit}$"), (tex, out)


# Fences of slashes, backslashes and arrows, and whether LibreOffice draws them
# from Office Math (a pair of their own kind only) and from ODT's MathML (in
# the middle only, and no backslash there).
GROWING_FENCES = [
    (r"\left/ \frac{a}{b} \right/", True, False),
    (r"\left\backslash \frac{a}{b} \right\backslash", True, False),
    (r"\left\uparrow \frac{a}{b} \right\Downarrow", True, False),
    (r"\left\Updownarrow \frac{a}{b} \right\downarrow", True, False),
    (r"\left( \frac{a}{b} \middle\uparrow b \right)", True, True),
    (r"\left[ \frac{a}{b} \middle\backslash b \right]", True, False),
    (r"\left( \frac{a}{b} \right\updownarrow", False, False),
    (r"\left/ \frac{a}{b} \right.", False, False),
    # A bar between them is the divides sign in Office Math; in MathML one of
    # the brackets they stand apart from
    (r"\left/ \frac{a}{b} \middle| b \right/", True, False),
    (r"\left\backslash \frac{a}{b} \middle\vert b \right\backslash", True, False),
    (r"\left| \frac{a}{b} \middle\uparrow b \right|", True, True),
]


def test_slash_and_arrow_fences_grow_in_typst(tmp_path):
    typst = need_module("typst")
    src = tmp_path / "f.typ"

    def height(text):
        src.write_text(f"#set page(width: auto, height: auto, margin: 0pt)\n{text}\n")
        return float(re.search(r'height="([\d.]+)pt"', typst.compile(str(src), format="svg").decode()).group(1))

    plain = height("$ a / b $")
    for tex, _, _ in GROWING_FENCES:
        out = convert("markdown", "typst", f"$${tex}$$").strip()
        assert "\\left" not in out and height(out) > plain, (tex, out)


def lo_text(soffice, tmp_path, name, data):
    """The text of LibreOffice's PDF of a document; a formula it cannot read
    shows as inverted question marks."""
    src = tmp_path / name
    src.write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "pdf", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    out = subprocess.run(["pdftotext", str(src.with_suffix(".pdf")), "-"], check=True, capture_output=True)
    return out.stdout.decode()


def marked_texts(text, count):
    """The text after each of the marks C0: ... C{count-1}: (a document's
    paragraphs, the last followed by "C-end"), without spaces."""
    text = re.sub(r"\s", "", text)
    out = []
    for i in range(count):
        start = text.index(f"C{i}:") + len(f"C{i}:")
        out.append(text[start:text.index("C", start)])
    return out


def test_slash_and_arrow_fences_in_office_formulas(tmp_path):
    soffice = need_program("soffice")
    need_program("pdftotext")
    doc = "\n\n".join(f"$${tex}$$" for tex, _, _ in GROWING_FENCES)
    # A set minus between operands: LibreOffice reads a reverse solidus as an
    # escape and loses the operand after it.
    doc += "\n\n$A \\setminus B$"
    docx = convert("markdown", "docx", doc)
    body = zipfile.ZipFile(io.BytesIO(docx)).read("word/document.xml").decode()
    assert body.count("<m:oMathPara>") == sum(d for _, d, _ in GROWING_FENCES)
    # Vertical bars LibreOffice draws from MathML only as a pair of fences or
    # as the divides sign: bars paired in a row, grown, and in the middle
    odt = convert("markdown", "odt", doc + "\n\n$|a| + \\left| \\frac{a}{b} \\right| + \\left( a \\middle| b \\right)"
                                           " + \\{ x | x > 0 \\} + \\lvert b \\rvert_1$")
    objects = [n for n in zipfile.ZipFile(io.BytesIO(odt)).namelist() if n.endswith("/content.xml")]
    assert len(objects) == sum(o for _, _, o in GROWING_FENCES) + 2
    for name, data in (("fences.docx", docx), ("fences.odt", odt)):
        text = lo_text(soffice, tmp_path, name, data)
        assert "\u00BF" not in text, name
        assert "A\u2216 B" in text, name
    assert "|a|" in text and "(a\u2223b)" in text.replace(" ", "")
    text = lo_text(soffice, tmp_path, "fences.docx", docx)
    for glyph in "\u2215\u2216\u2191\u21D3\u21D5\u2193":
        assert glyph in text


# Bars outside \left ... \right in ODT: (formula, bars drawn as a pair's
# fences, bars drawn as the divides sign) on LibreOffice's page
ODT_BARS = [
    (r"x|", 0, 1),
    (r"|x", 0, 1),
    (r"|", 0, 1),
    (r"|a|b|", 2, 1),
    (r"\rvert a \lvert", 0, 2),
    (r"a \rvert\lvert b", 0, 2),
    (r"f(x)|_{a}^{b}", 0, 1),
    (r"\begin{pmatrix} |a| & b \\ c & |d \end{pmatrix}", 2, 1),
    (r"\begin{cases} |x| & x>0 \\ 0 & | \end{cases}", 2, 1),
    (r"a + | b", 0, 1),
    (r"a | = b", 0, 1),
    (r"(x|)", 0, 1),
    (r"n! | m", 0, 1),
    (r"\{x | x>0\}", 0, 1),
    # An explicit side pairs with its own kind before a plain bar
    (r"\lvert a | b \rvert", 2, 1),
    (r"\lvert |a| + b \rvert", 4, 0),
    (r"|a \rvert", 2, 0),
    (r"|x|^2", 2, 0),
]


def test_odt_bars_draw_in_libreoffice(tmp_path):
    soffice = need_program("soffice")
    need_program("pdftotext")
    doc = "\n\n".join(f"C{i}: ${tex}$" for i, (tex, _, _) in enumerate(ODT_BARS)) + "\n\nC-end"
    text = re.sub(r"\s", "", lo_text(soffice, tmp_path, "bars.odt", convert("markdown", "odt", doc)))
    for i, (tex, fences, divides) in enumerate(ODT_BARS):
        start = text.index(f"C{i}:")
        drawn = text[start:text.index("C", start + 1)]
        assert "\u00BF" not in drawn and (drawn.count("|"), drawn.count("\u2223")) == (fences, divides), (tex, drawn)


def test_docx_norm_bars_are_fences_for_libreoffice(tmp_path):
    """A norm's bars (\\|, \\lVert, \\rVert unpaired, \\left\\| fences) are the double
    vertical line, which Word and LibreOffice set as a fence, not the relation "parallel to"."""
    soffice = need_program("soffice")
    src = tmp_path / "bars.docx"
    src.write_bytes(convert("markdown", "docx", r"$\|x\| = 1 + \lVert y + \left\| \frac{a}{b} \right\|$ and $x\text{ if }y$"
                                                r" and $\text{word \{d\} next}$"))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "bars.odt") as z:
        formula = z.read("Object 1/content.xml").decode()
    starmath = re.search(r'<annotation encoding="StarMath 5.0">([^<]*)', formula).group(1)
    assert starmath.count("\u2016") == 3 and "\u2225" not in starmath
    assert starmath.endswith("left ldline {a} over {b} right rdline")
    # The spaces at the ends of text stay in LibreOffice's formula
    with zipfile.ZipFile(tmp_path / "bars.odt") as z:
        text = z.read("Object 2/content.xml").decode()
    assert re.search(r'<annotation encoding="StarMath 5.0">([^<]*)', text).group(1) == "x &quot;\u00A0if\u00A0&quot; y"
    # and at the ends of the runs a brace splits a text into
    with zipfile.ZipFile(tmp_path / "bars.odt") as z:
        text = z.read("Object 3/content.xml").decode()
    starmath = re.search(r'<annotation encoding="StarMath 5.0">([^<]*)', text).group(1)
    assert "&quot;word\u00A0&quot;" in starmath and "&quot;\u00A0next&quot;" in starmath


# Bars, brackets and slashes without a partner or an operand, as
# LibreOffice draws them from DOCX and from ODT (its PDF's text, blanks
# dropped; an inverted question mark is its error mark)
LONE_SIGNS = [
    # Braces in text (a literal or normal-text run drew them with a backslash)
    (r"\text{a\{b}", "a{b", "a{b"),
    (r"\textbf{\{x\}} + \mbox{c\}}", "{x}+c}", "{x}+c}"),
    # A relation-sized delimiter is a sign between operands, pairing with none
    (r"a \bigm| b", "a|b", "a\u2223b"),
    (r"\{ x \Bigm| x > 0 \}", "{x|x>0}", "{x\u2223x>0}"),
    (r"\bigm| a \biggm\| b \Biggm|", "|a\u2016b|", "\u2223a\u2016b\u2223"),
    (r"|a|", "|a|", "|a|"),
    (r"|x|^2", "|x|2", "|x|2"),
    (r"a | b", "a|b", "a\u2223b"),
    (r"\lvert a | b \rvert", "|a|b|", "|a\u2223b|"),
    (r"\langle\psi|", "\u27E8\u03C8|", "\u27E8\u03C8\u2223"),
    (r"|\psi\rangle", "|\u03C8\u27E9", "\u2223\u03C8\u27E9"),
    (r"(a", "(a", "(a"),
    (r"a)", "a)", "a)"),
    (r"[0,1)", "[0,1)", "[0,1)"),
    (r"(a)^2", "(a)2", "(a)2"),
    (r"\{a", "{a", "{a"),
    (r"\lfloor x", "\u230Ax", "\u230Ax"),
    (r"/a", "/a", "/a"),
    (r"a+/b", "a+/b", "a+/b"),
    (r"x^{/}", "x/", "x/"),
    (r"x^{(}", "x(", "x("),
    (r"|f(x|y)|", "|f(x|y)|", "|f(x\u2223y)|"),
    (r"(|a)|", "(|a)|", "(\u2223a)\u2223"),
    (r"a//b", "a//b", "a//b"),
    (r"a/ \,", "a/", "a/"),
    (r"a/^2 b", "a/2b", "a/2b"),
    (r"\sum_i (a_i)^2", None, None),
    # A sized slash, backslash, arrow or corner is the plain sign
    (r"\big\uparrow a", None, "\u2191a"),
    (r"\bigl\ulcorner a\bigr\urcorner", None, "\u231Ca\u231D"),
    (r"a\big\backslash b", None, "a\u2216b"),
    (r"a\Big/ b", None, "a/b"),
    # A scripted relation alone in a script
    (r"x^{\le_i}", None, "x\u2264i"),
    (r"\left/ a \middle| b \right/", "\u2215a\u2223b\u2215", None),
    # A fence left open draws no copy of its opening bracket at the end
    (r"\left( a \right.", "(a", "(a"),
    (r"\left( a ) \right.", "(a)", "(a)"),
    (r"( a \bigr)", "(a)", "(a)"),
    # The parentheses of a mod form open a row of their own
    (r"m \pmod{s} = 1", "m(mods)=1", "m(mod\u2061s)=1"),
    (r"q \pod{2}", "q(2)", "q(2)"),
    # A script that is scripted itself, or an operator alone in its list
    (r"e^{x^2}", None, None),
    (r"x_{a_1}", None, None),
    (r"A^+", "A+", "A+"),
    (r"h_{*}", None, None),
    (r"\overset{a}{=}", None, None),
    # A relation right after another operator
    (r"0 <= x", "0<=x", "0<=x"),
    (r"a = = b", "a==b", "a==b"),
    # Sized bars pair as plain ones do; a sized pair in a row is a group
    (r"\big| a \big|", "|a|", "|a|"),
    (r"\big\| a \big\|", "\u2016a\u2016", "\u2016a\u2016"),
    (r"f \big( a \big)", "f(a)", "f(a)"),
    (r"\big[ x", "[x", "[x"),
    # A binary sign or relation without an operand
    (r"|*|", "|\u2217|", "|\u2217|"),
    (r"(\cdot)_n", None, "(\u22c5)n"),
    (r"\big\backslash y", None, "\u2216y"),
    (r"\backslash y", None, "\u2216y"),
    (r"\big/ y", "/y", "/y"),
    # The two signs of := both drawn
    (r"a := b", "a:=b", "a:=b"),
    # A struck-out relation after another sign
    (r"\left( a + \not= \right)", "(a+≠)", "(a+≠)"),
    (r"\lVert a \equiv \not= \rVert", None, "‖a≡≠‖"),
    (r"\left( a \ne \not\subset \right)", "(a≠⊄)", "(a≠⊄)"),
    # Sized fences without a partner
    (r"\bigl(_x a \bigr)", None, "(xa)"),
    (r"\bigl\lvert a \bigl\| b", None, "∣a‖b"),
    (r"\bigr| \bigl|", "||", "∣∣"),
    (r"a \big) \bigr| \bigl| b", "a)||b", "a)∣∣b"),
    # A sign at an end of what a sized pair holds has no operand there; the
    # pair's rows are judged on their own, and bars pair by size
    (r"\bigl( a + \bigr)", "(a+)", "(a+)"),
    (r"\big( a \, = \; \big)", "(a=)", "(a=)"),
    (r"\big| = a \big|", "|=a|", "|=a|"),
    (r"\bigl| + \bigr|", "|+|", "|+|"),
    (r"\Big| a + \big| b \big| \Big|", "|a+|b||", "|a+|b||"),
    (r"\big| a + \big| b", "|a+|b", "|a+|b"),
    (r"\big( \Big| + \bigr|", "(|+|", "(|+|"),
    # A bar that says it closes takes an open bar of any size, past
    # side-less bars the one opened as one
    (r"\Bigl] 0 \Big| 1 \bigr|", "]0|1|", "]0|1|"),
    (r"\biggl\rangle \Bigg| a \bigr|", "\u27E9|a|", "\u27E9|a|"),
    (r"\bigl] \Big| \bigr|", "]||", "]||"),
    (r"\Big| a \bigr| + b", "|a|+b", "|a|+b"),
    (r"\bigl| a \Big| b \bigr|", "|a|b|", "|a\u2223b|"),
    (r"\big| ( a \big| )", "|(a|)", "|(a|)"),
    # A sign ending a row has no operand after it, whatever holds the row
    (r"a +", "a+", "a+"),
    (r"x^{a =}", "xa=", "xa="),
    (r"\left( a + \right)", "(a+)", "(a+)"),
    (r"\frac{a+}{= b}", "a+=b", "a+=b"),
    # Fences facing away from their sides, and floors beside other fences
    (r"\bigl] 0, 1 \bigr[", "]0,1[", "]0,1["),
    (r"\left] a \right[", "]a[", "]a["),
    (r"\bigl) a \bigr(", ")a(", ")a("),
    (r"\left\lfloor x \right)", "\u230Ax)", "\u230Ax)"),
    (r"\bigl[ x \bigr\rfloor", "[x\u230B", "[x\u230B"),
    # Angles facing the same way, and braces, as glyphs beside their content
    (r"\left\langle x \right\langle", "\u27E8x\u27E8", "\u27E8x\u27E8"),
    (r"\left< x \right<", "\u27E8x\u27E8", "\u27E8x\u27E8"),
    (r"\left\rangle x \right\rangle", "\u27E9x\u27E9", "\u27E9x\u27E9"),
    (r"\bigl\langle x \bigr\langle", "\u27E8x\u27E8", "\u27E8x\u27E8"),
    (r"\bigl\rangle x \bigr\rangle", "\u27E9x\u27E9", "\u27E9x\u27E9"),
    (r"\left\rangle x \right\langle", "\u27E9x\u27E8", "\u27E9x\u27E8"),
    (r"\left\{ x \right\{", "{x{", "{x{"),
    (r"\left( x \right\{", "(x{", "(x{"),
    (r"\left\lfloor x \right\}", "\u230Ax}", "\u230Ax}"),
    # A brace without its partner ending a group or under a script (scripts
    # and bars may land beside a neighbour's text: marks only there)
    (r"\sqrt{\left\{ a \right\{}", "√{a{", "√{a{"),
    (r"a_{\left. b \right\{}", None, None),
    (r"\left( a \right\{^2", None, None),
    (r"\frac{\left\{ a \right\{}{2}", None, None),
    (r"\overline{\left\{ a \right\{}", "{a{", "{a{"),
    (r"\sqrt{a \{}", "√a{", "√a{"),
    (r"\sqrt{\bigl\{ a \bigr\{}", None, None),
    (r"x_{\}} + \{^2", None, None),
    # Braces in an operator name, drawn with no backslash
    (r"\operatorname{a\{b} \operatorname{a\}b} \operatorname{\{}", "a{ba}b{", "a{ba}b{"),
    # Signs LibreOffice takes for its own "and", subscript and column
    # separator are drawn as themselves
    (r"a \& b \# c", "a&b#c", "a&b#c"),
    (r"\mathrm{rel\_entr}", "rel_entr", "rel_entr"),
    (r"\operatorname{rel\_entr}", "rel_entr", "rel_entr"),
    (r"a & = b", "a&=b", "a&=b"),
    (r"\begin{matrix} a \  & \ = b \end{matrix}", "a=b", "a=b"),
    # Limits' words and an asterisk after an operator stay themselves
    (r"\lim_{x \to 0} f", "limx\u21920f", "limx\u21920f"),
    (r"\liminf_{n} a_n", "liminfnan", "liminfnan"),
    (r"\operatorname{sup}_x f", "supxf", "supxf"),
    (r"\operatorname{lim}_x f", "limxf", "limxf"),
    # Operator names LibreOffice has commands of its own for, in any case
    (r"\operatorname{int}(A) \operatorname{abs}(x) \operatorname{sum} x \operatorname{neg} \operatorname{sqrt} "
     r"\operatorname{fact}", "int(A)abs(x)sumxnegsqrtfact", "int(A)abs(x)sumxnegsqrtfact"),
    (r"\operatorname{def} \operatorname{in} \operatorname{over} \operatorname{and} \operatorname{or} "
     r"\operatorname{from} \operatorname{to} \operatorname{times} \operatorname{right} \operatorname{Sup}",
     "definoverandorfromtotimesrightSup", "definoverandorfromtotimesrightSup"),
    (r"\operatorname{left} x", "leftx", "leftx"),
    (r"\operatorname{stack} \operatorname{color} \operatorname{size} \operatorname{font}", "stackcolorsizefont",
     "stackcolorsizefont"),
    (r"\operatorname{bold} x \operatorname{overline} x \operatorname{nospace} x", "boldxoverlinexnospacex",
     "boldxoverlinexnospacex"),
    (r"x \underbrace{a+b}_{k} = \underbrace{n}", None, None),
    (r"a**2 = * b", "a\u2217*2=*b", "a\u2217\u22172=\u2217b"),
    # An operator's limits with no operand after them (the page's text puts
    # the limits of a sum elsewhere: marks only)
    (r"\cos\!\big(\phi(t)\big)", None, None),
    (r"x^{\sum_i}", None, None),
    (r"(\sum_i)", None, None),
]


# Brackets as middle fences, which LibreOffice reads as no separator of a
# delimiter element (DOCX) and as brackets waiting for their partners
# (ODT), and a bar between fences it does not grow: (formula, drawn, drawn
# from ODT where it differs)
MIDDLE_BRACES = [
    (r"\left( a \middle\{ b \right)", "(a{b)"),
    (r"\left. a \middle\{ b \right.", "a{b"),
    (r"\left| a \middle\} b \right.", "|a}b"),
    (r"\left[ a \middle\} b \middle\} c \right]", "[a}b}c]"),
    (r"\left( a \middle( c \right)", "(a(c)"),
    (r"\left\{ a \middle[ b \middle] d \right\}", "{a[b]d}"),
    (r"\left. a \middle) b \middle( c \right.", "a)b(c"),
    (r"\left\lfloor a \middle\langle b \middle\rceil c \right\rfloor", "\u230Aa\u27E8b\u2309c\u230B"),
    (r"\left( a \middle| b \middle\{ c \middle| d \right)", "(a|b{c|d)", "(a\u2223b{c\u2223d)"),
    (r"\left\lfloor a \middle| b \right\rfloor", "\u230Aa\u2223b\u230B"),
]

# Grids with empty cells and short rows (LibreOffice read an empty Office
# Math cell as no formula, and laid MathML rows out as long as the first),
# and cases (whose brace it closed with a copy): (formula, drawn; the rows
# of a grid stand on lines of their own in the page's text, so only the
# error mark is looked for)
GRIDS = [
    (r"\begin{bmatrix} 0 & & 0 \end{bmatrix}", None),
    (r"\begin{matrix} a & & b \\ & c & \end{matrix}", None),
    (r"\begin{aligned} a &= b \\ c &= d \\ \end{aligned}", None),
    (r"\begin{aligned} a \\ \\ b \end{aligned}", None),
    (r"\begin{cases} a & b \\ c \end{cases}", None),
    # A row opening with its alignment mark (LibreOffice reads it as "and")
    (r"\begin{aligned} a &= b \\ &= c \end{aligned}", None),
    (r"\begin{aligned} &a \\ &b \end{aligned}", None),
]


def test_lone_signs_draw_in_libreoffice(tmp_path):
    soffice = need_program("soffice")
    need_program("pdftotext")
    for fmt, column in (("docx", 1), ("odt", 2)):
        rows = LONE_SIGNS + [(row[0], row[1], row[-1]) for row in MIDDLE_BRACES] + [(t, d, d) for t, d in GRIDS]
        doc = "\n\n".join(f"C{i}: ${tex}$" for i, (tex, _, _) in enumerate(rows)) + "\n\nC-end"
        text = lo_text(soffice, tmp_path, f"signs.{fmt}", convert("markdown", fmt, doc))
        for row, drawn in zip(rows, marked_texts(text, len(rows))):
            assert "\u00BF" not in drawn and (row[column] is None or drawn == row[column]), (fmt, row[0], drawn)


# Formulas as our readers take them back after LibreOffice saves the ODT:
# (formula, the readings that keep its signs)
RESAVED = [
    (r"\big| a \big|", (r"\bigl|a\bigr|", r"\left| a \right|")),
    (r"\big\| a \big\|", (r"\bigl\|a\bigr\|", r"\left\| a \right\|")),
    (r"\big[ x", (r"[x",)),
    (r"\big\backslash y", (r"\smallsetminus y",)),
    (r"\big/ y", (r"/y",)),
    (r"f \big( a \big)", (r"f\bigl(a\bigr)", r"f\left( a \right)")),
    (r"x^{\sum_i}", (r"x^{{\sum}_{i}}",)),
    (r"|*|", (r"|*|", r"|\ast|")),
    (r"a := b", (r"a:=b",)),
    (r"( a + \not= )", (r"(a + \neq)",)),
    (r"\left( a \ne \not\subset \right)", (r"\left( a \neq \not\subset \right)",)),
]


def test_signs_come_back_after_libreoffice_saves(tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "src" / "signs.odt"
    src.parent.mkdir()
    src.write_bytes(convert("markdown", "odt", "\n\n".join(f"C{i}: ${tex}$" for i, (tex, _) in enumerate(RESAVED))))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    back = convert("odt", "markdown", (tmp_path / "signs.odt").read_bytes())
    for i, (tex, readings) in enumerate(RESAVED):
        got = re.search(rf"C{i}: \$(.*?)\$\n", back + "\n").group(1)
        assert got in readings, (tex, got)


def shape(xml, ns):
    """A formula's MathML or Office Math in short: a token's text, a bar
    fence's side as < or >, text and literal runs quoted, an empty row _, a
    space or an empty run ~, other elements as name(children); the top row flattened."""
    import xml.etree.ElementTree as ET

    def walk(e, top=False):
        tag = e.tag.split("}")[1]
        kids = [walk(k) for k in e if not k.tag.endswith("Pr")]
        if tag == "r":
            text = e.findtext(f"{{{ns}}}t")
            return f'"{text}"' if e.find(f"{{{ns}}}rPr/{{{ns}}}lit") is not None else (text if text.strip() else "~")
        if tag in ("mi", "mn", "mo", "mtext"):
            form = {"prefix": "<", "postfix": ">"}.get(e.get("form"), "")
            return f'"{e.text}"' if tag == "mtext" else e.text + form
        if tag == "mspace":
            return "~"
        if tag == "mrow" and not kids:
            return "_"
        if top or tag in ("math", "oMath", "e", "sub", "sup"):
            return " ".join(k for k in kids if k)
        return f"{tag}({' '.join(kids)})"

    root = ET.fromstring(f'<w xmlns:m="{M_NS}">{xml}</w>' if ns == M_NS else xml)
    top = root[0] if ns == M_NS else root
    if ns != M_NS and len(top) == 1 and top[0].tag.endswith("mrow"):
        top = top[0]
    return walk(top, True)


MATHML_NS = "http://www.w3.org/1998/Math/MathML"

# Bars, brackets and slashes as written for LibreOffice: (formula, its
# MathML for ODT, its Office Math for DOCX). Bars pair only within the same
# pair of brackets; a bracket without its partner is text in MathML and a
# literal run in Office Math; a slash, a divides sign or a relation after
# an operator gets empty operands in MathML, or is a literal run.
OFFICE_SIGNS = [
    (r"[(a])", '"[" ( a "]" )', '"[" ( a "]" )'),
    (r"|f(x|y)|", "|< f ( x ∣ y ) |>", '"|" f ( x "|" y ) "|"'),
    (r"|E[X|Y]|", "|< E [ X ∣ Y ] |>", '"|" E [ X "|" Y ] "|"'),
    (r"(|a)|", "( _ ∣ a ) ∣ _", '( "|" a ) "|"'),
    (r"|(a|)", "_ ∣ ( a ∣ _ )", '"|" ( a "|" )'),
    (r"[a|b]|c|", "[ a ∣ b ] |< c |>", '[ a "|" b ] "|" c "|"'),
    (r"a/ \,", "a / _ ~", 'a "/" ~'),
    (r"a//b", "a / _ / b", 'a "/" "/" b'),
    (r"a/^2 b", "a msup(mrow(_ / _) 2) b", 'a sSup("/" 2) b'),
    (r"0 <= x", "0 < _ = x", '0 < "=" x'),
    # A struck-out relation is a relation
    (r"( a + \not= )", "( a + _ ≠ _ )", None),
    # LibreOffice wants an operand after an operator's limits
    (r"x^{\sum_i}", "msup(x mrow(msub(∑ i) _))", None),
    (r"x^{\lim_{n}}", "msup(x mrow(msub(lim n) _))", None),
    (r"x^{a^b}", "msup(x mrow(msup(a b)))", None),
    (r"x^{\int_0}", "msup(x mrow(msub(∫ 0) _))", None),
    # Only sums, products, integrals and lim take limits in LibreOffice: any
    # other scripted operator in a script is a row of its own, and a binary
    # one or a relation gets operands
    (r"A^{\perp_B}", "msup(A mrow(msub(mrow(_ ⟂ _) B)))", None),
    (r"x^{\to_i}", "msup(x mrow(msub(mrow(_ → _) i)))", None),
    (r"q^{\uparrow_a}", "msup(q mrow(msub(mrow(_ ↑ _) a)))", None),
    (r"x^{\mapsto_a}", "msup(x mrow(msub(mrow(_ ↦ _) a)))", None),
    (r"x^{\bigcup_i}", "msup(x mrow(msub(⋃ i)))", None),
    (r"f^{*_i}", "msup(f mrow(msub(mrow(_ * _) i)))", None),
    (r"V^{\oplus_n}", "msup(V mrow(msub(mrow(_ ⊕ _) n)))", None),
    (r"G^{\times_k}", "msup(G mrow(msub(mrow(_ × _) k)))", None),
    (r"x^{\le_i}", "msup(x mrow(msub(mrow(_ ≤ _) i)))", None),
    # Signs ending a row; fences LibreOffice draws no delimiter element
    # between stay glyphs, with their shapes
    (r"a +", "a + _", 'a "+"'),
    (r"\left( a + \right)", "(< a + _ )>", 'd(a "+")'),
    (r"\bigl] 0, 1 \bigr[", "]< 0 , 1 [>", '"]" 0 , 1 "["'),
    (r"\left] a \right[", "]< a [>", '"]" a "["'),
    (r"\left\lfloor x \right)", "⌊< x )>", '⌊ x ")"'),
    (r"\left\{ x \right\{", "{< x {>", "{ x { ~"),
    (r"\bigl\rfloor a \bigr\lfloor", "⌋< a ⌊>", "d(a)"),
    (r"\sup_x f", "msub(sup x) f", 'sSub("sup" x) f'),
]


def test_office_signs_as_written():
    results = probe([tex for tex, _, _ in OFFICE_SIGNS])
    for (tex, mathml, omml), r in zip(OFFICE_SIGNS, results):
        assert shape(r["mathml"], MATHML_NS) == mathml, (tex, r["mathml"])
        if omml is not None:
            assert shape(r["omml"], M_NS) == omml, (tex, r["omml"])


@pytest.mark.parametrize("tex", [r"[0,1)", r"x_{(}", r"\{a", r"\lfloor x", r"a\rangle", r"[(a])", r"|f(x|y)|",
                                 r"\langle\psi|", r"\lVert x", r"\sqrt[{a]}]{x}",
                                 r"\text{(}a\text{)}"])
def test_lone_brackets_come_back_from_odt(tex):
    back = convert("odt", "markdown", convert("markdown", "odt", f"${tex}$")).strip()
    assert back == f"${tex}$".replace(r"\lVert ", r"\|")


@pytest.mark.parametrize("tex, odt, docx", [
    (r"\left] a \right[", r"\left] a \right[", r"]a["),
    (r"\bigl] 0, 1 \bigr[", r"\bigl]0,1\bigr[", r"]0,1["),
    (r"\left( a + \right)", r"\left( a + \right)", r"(a+)"),
    (r"a \& b \# c \_ d", r"a\&b\#c\_d", r"a\&b\#c\_d"),
    (r"a \ b", r"a\ b", r"a\;b"),
    # A backslash before a tab or a line end is the control space
    ("a \\\nb", r"a\ b", r"a\;b"),
    ("a \\\r\nb", r"a\ b", r"a\;b"),
    ("a \\\tb", r"a\ b", r"a\;b"),
    (r"\operatorname{a\{b\}}", None, r"a\{b\}"),
    (r"\left( a \middle\{ b \right)", r"\left( a\left\{ b \right. \right)", r"\left( a\left\{ b \right. \right)"),
])
def test_turned_fences_and_signs_come_back(tex, odt, docx):
    for fmt, want in (("odt", odt), ("docx", docx)):
        if want is None:
            continue
        assert convert(fmt, "markdown", convert("markdown", fmt, f"${tex}$")).strip() == f"${want}$", fmt


def test_lone_brackets_come_back_after_libreoffice_saves(tmp_path):
    """LibreOffice keeps no mark of a lone bracket's text when it saves an
    ODT: such a bracket is read as the bracket still."""
    soffice = need_program("soffice")
    src = tmp_path / "src" / "lone.odt"
    src.parent.mkdir()
    src.write_bytes(convert("markdown", "odt", r"$[0,1)$ and $\langle\psi|$"))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    back = convert("odt", "markdown", (tmp_path / "lone.odt").read_bytes()).strip()
    assert back in (r"$[0,1)$ and $\langle\psi|$", r"$[0,1)$ and $\langle\psi \mid$"), back


def test_every_renderer_reads_a_backslash_before_a_tab_or_line_end_as_the_control_space():
    results = probe(["a \\ b", "a \\\tb", "a \\\nb", "a \\\r\nb", "\\text{a\\ b}", "\\text{a\\\nb}"])
    assert results[0]["parses"] and results[0]["omml"] is not None
    assert results[1] == results[0] and results[2] == results[0] and results[3] == results[0]
    assert results[5] == results[4]
