"""Formulas and code lines built to be costly give bounded, correct results:
long script chains and deep sized-delimiter pairs in Office Math, deep bar
pairs in Typst, macro expansions that multiply, and highlighted lines that
make patterns read far ahead. (Their time per doubling is in
bench/math_growth.py.)"""
import html
import io
import re
import zipfile

from _velorin import convert


def document_xml(docx):
    return zipfile.ZipFile(io.BytesIO(docx)).read("word/document.xml").decode()


def test_script_chain_in_office_math():
    n = 8000
    xml = document_xml(convert("markdown", "docx", "$x" + "_a^b" * n + "$"))
    assert xml.count("<m:sSubSup>") == n
    assert xml.count("<m:t>a</m:t>") == n == xml.count("<m:t>b</m:t>")
    assert re.search(r"<m:oMath><m:sSubSup><m:e><m:r><m:t>x</m:t>", xml)
    assert len(xml) < 200 * n
    # Nested scripts nest their elements the same way.
    xml = document_xml(convert("markdown", "docx", "$" + "{" * 60 + "x" + "^a}" * 60 + "$"))
    assert xml.count("<m:sSup>") == 60 and "<m:e><m:r><m:t>x</m:t>" in xml


def test_continued_fraction_nests_as_deep_with_either_fraction():
    n = 60
    for top, rest in (("{1 \\over 1+", "}"), ("\\frac{1}{1+", "}")):
        xml = document_xml(convert("markdown", "docx", "$" + top * n + "x" + rest * n + "$"))
        assert xml.count("<m:f>") == n


def test_nested_sized_delimiters_in_office_math():
    n = 4000
    xml = document_xml(convert("markdown", "docx", "$" + "\\bigl( " * n + "x" + " \\bigr)" * n + "$"))
    assert xml.count("<m:d>") == n == xml.count("</m:d>")
    assert "<m:e><m:r>" in xml and len(xml) < 300 * n
    # An empty pair and an opening delimiter left open.
    xml = document_xml(convert("markdown", "docx", "$\\bigl(\\bigr) \\bigl[ y$"))
    assert "<m:e /></m:d>" in xml and "[" in xml and xml.count("<m:d>") == 1


def test_deep_bar_pairs_in_typst():
    n = 20000
    out = convert("markdown", "typst", "$" + "\\lVert " * n + "x" + " \\rVert" * n + "$")
    # Pairs nest 64 deep; the other bars stay, as symbols.
    assert out.count("lr(") == 64
    assert out.count("lr(bar.v.double ") == 64 and out.count("bar.v.double") == 2 * n
    assert len(out) < 64 * n  # an unpaired bar is 30 bytes, set tight


def test_macro_expansion_is_bounded_by_what_it_makes():
    # Few expansions make a long list, then a recursive macro runs pass
    # after pass over it: the formula stays TeX.
    f = "\\newcommand{\\a}[1]{" + "#1" * 16 + "}\\newcommand{\\r}{x\\r}\\r\\a{\\a{\\a{xxxxxxxxxxxxxx}}}"
    out = convert("markdown", "plain", ("$" + f + "$\n\n") * 24)
    assert out.count(f) == 24 and len(out) < 30 * len(f)
    # Ordinary macros expand as before.
    assert convert("markdown", "plain", "$\\newcommand{\\b}[1]{#1^2}\\b{x}+\\b{y}$").strip() == "x²\u2005+\u2005y²"


def test_highlighting_a_long_line_of_a_costly_token():
    line = "<!--" * 20000
    out = convert("markdown", "html", "```julia\n" + line + "\nx = 1\n```\n", highlight_style="kate")
    text = html.unescape(re.sub(r"<[^>]+>", "", out))
    assert line in text and "x = 1" in text
    assert len(out) < 8 * len(line)
    # The next line is highlighted again.
    assert '<span class="fl">1</span>' in out
