"""Accents and stacked marks as their consumers set them: LibreOffice draws
every accent and stacked operator of an ODT formula (no error mark), our
ODT reader reads each accent back as the same kind, and Typst sets a
stacked mark over the whole base."""
import json
import struct
import subprocess

import pytest

from _velorin import convert
from tools import need_module, need_program

# (TeX, the marks LibreOffice draws for it, in order)
DRAWN = [
    (r"\overset{=}{ab}", "="),
    (r"\overset{\cdot}{ab}", "\u22c5"),
    (r"\underset{+}{ab}", "+"),
    (r"\dot{A} \ddot{A} \acute{x} \grave{x}", "\u02d9\u00a8\u00b4\u02cb"),
    (r"\breve{x} \check{x} \mathring{x}", "\u02d8\u02c7\u02da"),
    (r"\hat{x} \widehat{xy} \tilde{x} \widetilde{xy}", "\u02c6\u02c6\u02dc\u02dc"),
    (r"\overline{ab} \bar{a}", "\u00af\u203e"),
    (r"\underline{ab}", "\u203e"),
    (r"\vec{v} \overrightarrow{AB} \overleftarrow{AB} \overleftrightarrow{AB}", "\u2192\u2192\u2190\u2194"),
    (r"\underleftarrow{AB} \underrightarrow{AB}", "\u2190\u2192"),
    # Marks on marks, and marks over a lone operator.
    (r"\overset{n}{\hat{x}}", "n\u02c6"),
    (r"\hat{\overset{n}{x}}", "\u02c6n"),
    (r"\overset{m}{\overset{n}{x}}", "mn"),
    (r"\hat{\hat{x}} \hat{\bar{x}}", "\u02c6\u02c6\u02c6\u203e"),
    (r"\vec{\vec{x}} \dot{\vec{x}}", "\u2192\u02d9\u2192\u2192"),
    (r"\overline{\overline{x}}", "\u00af\u00af"),
    (r"\underline{\underline{x}}", "\u203e\u203e"),
    (r"\hat{=} \bar{+} \overrightarrow{=}", "\u02c6\u203e\u2192=+="),
    # Braces with labels, over marks and under them.
    (r"\overbrace{ab}^{n}", "n\u23de"),
    (r"\underbrace{ab}_{n}", "\u23dfn"),
    (r"\overbrace{\hat{x}}", "\u23de\u02c6"),
    (r"\hat{\overbrace{ab}}", "\u02c6\u23de"),
    # Brace labels and arrow scripts that are operators or marks themselves.
    (r"\overbrace{x}^{=}", "=\u23de"),
    (r"\overbrace{x}^{\hat{n}}", "\u02c6n\u23de"),
    (r"\underbrace{x}_{+}", "\u23df+"),
    (r"\underbrace{x}_{\underline{n}}", "\u23dfn\u203e"),
    (r"\xrightarrow{\hat{a}}", "\u02c6\u2192"),
    (r"\xrightarrow[\underline{b}]{a}", "\u2192\u203e"),
]


def test_libreoffice_draws_accents_and_stacks(tmp_path):
    soffice = need_program("soffice")
    pdftotext = need_program("pdftotext")
    md = "\n\n".join(f"F{i}: ${tex}$" for i, (tex, _) in enumerate(DRAWN))
    (tmp_path / "m.odt").write_bytes(convert("markdown", "odt", md))
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to", "pdf",
                    "--outdir", str(tmp_path), str(tmp_path / "m.odt")], check=True, capture_output=True, timeout=180)
    text = subprocess.run([pdftotext, str(tmp_path / "m.pdf"), "-"], check=True, capture_output=True,
                          text=True).stdout
    # LibreOffice's error mark is an inverted question mark.
    assert "\u00bf" not in text
    # Each formula's marks are set above its line (or below, for the marks
    # under a base), so the marks of all formulas appear in order, the marks
    # of one line row by row from the top.
    marks = "".join(c for c in text if c in "".join(m for _, m in DRAWN))
    assert marks == "".join(m for _, m in DRAWN)


# An accent written to ODT reads back as the same kind of accent.
TRIPS = [
    (r"\dot{A} + \ddot{A} + \acute{x} + \grave{x} + \breve{x} + \check{x} + \mathring{x}",
     r"\dot{A} + \ddot{A} + \acute{x} + \grave{x} + \breve{x} + \check{x} + \mathring{x}"),
    (r"\hat{x} + \widehat{xy} + \tilde{x} + \widetilde{xy}", r"\hat{x} + \widehat{xy} + \tilde{x} + \widetilde{xy}"),
    (r"\vec{v} + \overrightarrow{AB} + \overleftarrow{AB}", r"\vec{v} + \overrightarrow{AB} + \overleftarrow{AB}"),
    (r"\underline{ab} + \underleftarrow{AB} + \underrightarrow{AB}",
     r"\underline{ab} + \underleftarrow{AB} + \underrightarrow{AB}"),
    (r"\overset{=}{ab} + \overset{\to}{x}", r"\overset{=}{ab} + \overset{\rightarrow}{x}"),
]


@pytest.mark.parametrize("tex, back", TRIPS)
def test_odt_accents_read_back(tex, back):
    doc = json.loads(convert("odt", "json", convert("markdown", "odt", f"${tex}$")))
    assert doc["blocks"][0]["c"][0]["c"][1] == back


@pytest.mark.parametrize("tex, explicit, beside", [
    (r"\overset{=}{ab}", "attach(limits(a b), t: =)", "a b^(=)"),
    (r"\underset{\cdot}{x}", "attach(limits(x), b: dot.op)", "x_(dot.op)"),
])
def test_typst_stacks_over_the_whole_base(tmp_path, tex, explicit, beside):
    typst = need_module("typst")
    src = tmp_path / "f.typ"

    def png(text):
        src.write_text(f"#set page(width: auto, height: auto, margin: 4pt)\n{text}\n", encoding="utf-8")
        return typst.compile(str(src), format="png")

    ours = png(convert("markdown", "typst", f"${tex}$"))
    assert ours == png(f"${explicit}$")
    assert ours != png(f"${beside}$")


# A script of the stacked atom itself is set beside the stack, as TeX sets
# it: the picture grows wider than the stack alone, never taller.
@pytest.mark.parametrize("tex, stack", [
    (r"\overset{a}{b}_{2}", r"\overset{a}{b}"),
    (r"\overset{n}{\sum}_{i}", r"\overset{n}{\sum}"),
    (r"\underset{a}{b}^{2}", r"\underset{a}{b}"),
])
def test_typst_scripts_beside_a_stack(tmp_path, tex, stack):
    typst = need_module("typst")
    src = tmp_path / "f.typ"

    def size(text):
        src.write_text(f"#set page(width: auto, height: auto, margin: 4pt)\n{text}\n", encoding="utf-8")
        return struct.unpack(">II", typst.compile(str(src), format="png")[16:24])

    (width, height), (stack_width, stack_height) = (size(convert("markdown", "typst", f"${t}$")) for t in (tex, stack))
    assert width > stack_width and height == stack_height
