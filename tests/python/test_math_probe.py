"""The math probe: formulas as JSON strings in, one JSON object per line out:
whether each parses, its Unicode inlines, MathML, Office Math and Typst math.
The MathML is read by lxml and typeset by ziamath; the inlines go through the
json reader. Office Math and Typst are checked in test_math_office_typst.py."""
import json
import logging
import pathlib
import re
import subprocess
import sys

import pytest

from _velorin import convert
from docjson import doc_json
from tools import need_module

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROBE = ROOT / "build" / "tests" / "cpp" / "math_probe"
MATHML_NS = "http://www.w3.org/1998/Math/MathML"


def run(data):
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is not built (scripts/test builds it)")
    out = subprocess.run([str(PROBE)], input=data, capture_output=True, check=True, timeout=300)
    return [json.loads(line) for line in out.stdout.decode().splitlines()]


def probe(formulas):
    return run("".join(json.dumps(f) + "\n" for f in formulas).encode())


def test_each_formula_gets_one_answer():
    formulas = [
        "x^2+1=y",
        "\\frac{a}{b}",
        "\\frac{a",
        "",
        "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
        "\\text{caf\u00e9 $x$}",
        "a}",
        "\\newcommand\\a{\\a x}\\a",
        "\\sqrt[" * 60,
        "{" * 100000,
    ]
    results = probe(formulas)
    assert [r["parses"] for r in results] == [True, True, False, True, True, True, False, True, False, False]
    for r in results:
        if not r["parses"]:
            assert r == {"parses": False, "inlines": None, "mathml": None, "mathml_display": None, "omml": None,
                         "omml_display": None, "typst": None, "typst_display": None}
    # Fractions and matrices have no linear form; MathML shows them.
    assert [r["inlines"] is None for r in results[:6]] == [False, True, True, False, True, False]
    assert results[3]["inlines"] == []
    assert results[5]["inlines"] == [{"t": "Str", "c": "caf\u00e9 "}, {"t": "Emph", "c": [{"t": "Str", "c": "x"}]}]
    assert results[1]["mathml_display"] == (
        f'<math xmlns="{MATHML_NS}" display="block"><mfrac><mi>a</mi><mi>b</mi></mfrac></math>')


def test_a_line_that_is_no_json_string_is_reported():
    results = run(b"x^2\n\"ok\"\n")
    assert results[0] == {"error": "not a JSON string"}
    assert results[1]["parses"] is True


# Every construct the renderers know, as their own examples write them.
EXAMPLES = [
    "x^2+1=y", "-x", "a=", "=a", "x=-1", "a+(b)", "a+)", "x,y", "(,x", "a=\\,b", "x,\\,y", "x_i^2",
    "\\sum_i", "\\sum_{i=1}^n", "\\sum\\nolimits_{i=1}^n", "\\int_0^1", "x\\limits^2", "f''", "f'''''",
    "\\sin x", "\\sin^2 x", "x^{\\sin}", "\\mathbf{x}", "\\mathit{2}", "a\\ ", "a\\bmod b",
    "\\mathtt{x-1}", "\\mathbb{x}", "\\mathbb{\\pi}", "\\mathcal{\\pi}", "\\mathbfcal{A}", "\\mathbf{\\alpha}",
    "\\alpha", "\\mathrm{\\alpha}", "\\mathbb{\\Gamma}", "\\mathtt{\\sin}", "\\mathbb{\\sin}", "\\mathbf{12}",
    "\\mathbb{12}", "\\left(x\\right)", "\\left.x\\right|", "\\lVert x \\rVert", "\\left\\lVert x \\right\\rVert",
    "\\pmod{n}", "\\pod{n}", "\\mod{n}", "\\not=", "\\not\\in", "\\not x", "\\not 3", "\\hat{x}",
    "\\hat{\\alpha}", "\\hat{xy}", "\\hat{\\mathbf{x}}", "\\text{if}", "\\textbf{a}", "\\textup{a}",
    "\\text{$x$}", "\\mathop{lim}_x", "\\mathop{lim}_x^y", "a\\mathbin{x}b", "\\frac12", "\\sqrt2", "\\binom12",
    "\\overbrace{x}", "\\xrightarrow{f}", "\\not{x}", "\\big(", "\\label{a}", "x_{}", "\\,", "\\quad",
    "\\infty\\le\\foo", "x'''", "\\bar{x}\\overline{y}\\underline{z}", "\\underleftarrow{x}\\underrightarrow{y}",
    "\\overleftrightarrow{x}", "\\mathbb{R}", "\\mathbf{3.5}", "\\mathit{h}", "\\mathrm{x}", "\\tfrac{a}{b}",
    "\\dfrac{a}{b}", "\\sqrt[3]{x}", "\\text{a $x$ b}", "\\textit{a}", "\\text{}", "\\text{$\\sum_a^b$}",
    "\\boxed{x}", "\\xcancel{x}", "\\cancel{x}", "\\bcancel{x}", "\\left( x \\right.", "\\left. x \\right.",
    "\\left\\langle x \\middle| y \\right\\rangle", "\\binom{n}{k}", "n \\brace k", "n \\brack k",
    "\\begin{pmatrix} a+b & c \\\\ d \\end{pmatrix}", "\\begin{vmatrix} a \\end{vmatrix}",
    "\\begin{Vmatrix} a \\end{Vmatrix}", "\\begin{aligned} a &= b \\\\ &= c \\end{aligned}",
    "\\begin{array}{lc} a & b & c \\end{array}", "\\begin{cases} a & x > 0 \\\\ b & \\text{else} \\end{cases}",
    "\\begin{gather} a \\\\ b \\end{gather}", "\\begin{eqnarray} a & = & b \\end{eqnarray}",
    "\\begin{flalign} a & b \\end{flalign}", "\\sum_{\\substack{i<n \\\\ j}} x", "\\Bigg|", "\\big.",
    "\\overbrace{a+b}^{n}_{k}", "\\underbrace{x}_{k}^{m}", "\\overset{a}{=}", "\\underset{a}{=}",
    "\\stackrel{a}{b}", "\\xleftarrow[g]{f}", "\\not{a+b}", "\\phantom{x}", "a<b\\&>", "\\{x\\}",
    "\\lim_{x\\to 0} \\frac{\\sin x}{x} = 1", "\\operatorname{arg\\,max}_x f", "x:=y", "\\overparen{ab}",
]


def check_mathml(text, display, etree, zm, caplog, typeset=True):
    root = etree.fromstring(text.encode())
    assert root.tag == f"{{{MATHML_NS}}}math"
    assert root.get("display") == ("block" if display else "inline")
    # Empty elements keep their end tag.
    assert "/>" not in text
    if not typeset or re.search(r"<(mi|mn|mo|mtext)( [^>]*)?></", text):
        return  # ziamath fails on an empty token (\text{})
    caplog.clear()
    with caplog.at_level(logging.WARNING):
        zm.Math(text).svg()
    undefined = [r.getMessage() for r in caplog.records if "Undefined element" in r.getMessage()]
    assert not undefined, (text, undefined)


def check_inlines(inlines):
    # A valid inline list: the json reader takes it and gives it back.
    doc = doc_json([{"t": "Para", "c": inlines}])
    assert json.loads(convert("json", "json", doc))["blocks"] == [{"t": "Para", "c": inlines}]


def check_all(formulas, caplog, typeset_inline=True):
    etree = need_module("lxml.etree")
    zm = need_module("ziamath")
    results = probe(formulas)
    assert len(results) == len(formulas)
    for f, r in zip(formulas, results):
        assert r["parses"], f
        assert r["mathml"] is not None and r["mathml_display"] is not None, f
        check_mathml(r["mathml"], False, etree, zm, caplog, typeset_inline)
        check_mathml(r["mathml_display"], True, etree, zm, caplog)
        if r["inlines"] is not None:
            check_inlines(r["inlines"])
    return results


def test_examples_give_valid_mathml_and_inlines(caplog):
    results = check_all(EXAMPLES, caplog)
    rendered = {f for f, r in zip(EXAMPLES, results) if r["inlines"] is not None}
    for f in ["x^2+1=y", "\\sum\\nolimits_{i=1}^n", "\\pmod{n}", "\\not x", "\\text{$x$}", "a\\bmod b", "\\textup{a}"]:
        assert f in rendered, f
    for f in ["\\sum_{i=1}^n", "\\frac12", "\\hat{xy}", "a\\ ", "\\overbrace{x}"]:
        assert f not in rendered, f


def corpus(seed, count):
    """Formulas of every construct, as the benchmark generates them."""
    sys.path.insert(0, str(ROOT / "bench"))
    try:
        from math_formulas import Gen
    finally:
        sys.path.pop(0)
    g = Gen(seed)
    return [g.formula() for _ in range(count)]


def test_generated_corpus_gives_valid_mathml(caplog):
    formulas = corpus(11, 1000)
    results = probe(formulas)
    assert all(r["parses"] and r["mathml"] and r["mathml_display"] for r in results)
    # A share of the corpus has a linear form and renders as inlines.
    linear = [r["inlines"] for r in results if r["inlines"] is not None]
    assert len(linear) > 50
    check_inlines([{"t": "Span", "c": [["", [], []], i]} for i in linear])
    # Typesetting is slow: the first formulas, in display form.
    check_all(formulas[:80], caplog, typeset_inline=False)
