"""Standalone LaTeX and Beamer output compiled by pdflatex where the default
template alone must keep the run going: Cyrillic and Greek text, characters
no font has (shown as their code point), and pictures whose files are not
there when the document is compiled or are in forms graphicx does not take
(shown as their description, or their file name).

The fonts: texlive-lang-cyrillic, texlive-lang-greek and cm-super (Type 1
shapes, so the text comes back out of the PDF)."""
import subprocess

import pytest

import _velorin
from tools import need_program

DOCUMENT = """# Заголовок Σίσυφος

Привет, мир! Ёлка и щука. Σίσυφος, άλφα, λόγος. *Жирный* **λόγος**.
Smile 😀, kana と and check ✓ here.

See ![a missing chart](doc/images/missing.png) and ![sized missing](nope/pic.png){width=2cm} inline,
![](gone/chart.svg) and ![an absent drawing](doc/openssl.svg) too.
Office packages' ![a metafile](media/image1.wmf), ![an animation](media/image2.gif) and
![a bare name](media/image3) are there, in forms graphicx does not take.
"""
# Files present when the document is compiled, in forms graphicx refuses.
PRESENT = {"media/image1.wmf": b"\xd7\xcd\xc6\x9a" + bytes(40), "media/image2.gif": b"GIF89a" + bytes(20),
           "media/image3": b"\x89PNG\r\n\x1a\n" + bytes(20)}


def kpsewhich(name):
    run = subprocess.run(["kpsewhich", name], capture_output=True, text=True)
    return run.returncode == 0 and run.stdout.strip() != ""


@pytest.fixture(scope="module", params=["latex", "beamer"])
def compiled(request, tmp_path_factory):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    tmp = tmp_path_factory.mktemp(request.param)
    for name, data in PRESENT.items():
        (tmp / name).parent.mkdir(exist_ok=True)
        (tmp / name).write_bytes(data)
    (tmp / "d.tex").write_text(_velorin.convert("markdown", request.param, DOCUMENT, standalone=True))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp,
                         capture_output=True, text=True, errors="replace", timeout=600)
    log = (tmp / "d.log").read_text(errors="replace")
    assert run.returncode == 0, log[-3000:]
    text = subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp, capture_output=True, text=True).stdout
    return " ".join(text.split()), log


def test_characters_without_a_glyph_show_their_code_point(compiled):
    text, log = compiled
    assert "[U+1F600]" in text and "[U+3068]" in text and "[U+2713]" in text
    assert "Unicode character" in log and "not set up" not in log


def test_cyrillic_and_greek_are_set_in_their_own_fonts(compiled):
    if not (kpsewhich("t2aenc.def") and kpsewhich("textalpha.sty")):
        pytest.skip("TeX Live without Cyrillic or Greek fonts (texlive-lang-cyrillic, texlive-lang-greek)")
    text, _ = compiled
    assert "[U+04" not in text and "[U+03" not in text
    assert "Ёлка" in text and "λόγος" in text


# SVG pictures carry no description into LaTeX: their file name stands in.
@pytest.mark.parametrize("shown", ["a missing chart", "sized missing", "gone/chart.svg", "doc/openssl.svg",
                                   "a metafile", "an animation", "a bare name"])
def test_missing_pictures_show_their_description_or_name(compiled, shown):
    text, _ = compiled
    assert shown in text
