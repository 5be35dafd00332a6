"""How LibreOffice reads the accents of our ODT formulas. Each accent
command is written to ODT by the build under test; LibreOffice saves the
document again and the formula it made of the MathML (its own StarMath text)
is printed: a script-size centred superscript (`csup`) is a mark set small and
unstretched, an attribute (`hat`, `widehat`, `overline` ...) is an accent.
The same base is then written with the MathML accent form LibreOffice saves
itself (`mover accent="true"`), to see whether it keeps the mark.

    PYTHONPATH=build/python python bench/odt_accents_lo.py
"""
import io
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import _velorin

ACCENTS = [r"\hat{x}", r"\widehat{xyz}", r"\vec{AB}", r"\overrightarrow{AB}", r"\bar{x}", r"\overline{xyz}",
           r"\tilde{x}", r"\widetilde{xyz}", r"\dot{x}", r"\ddot{x}", r"\check{x}", r"\underline{xyz}"]
MATHML_NS = "http://www.w3.org/1998/Math/MathML"


def starmath_of(odt, tmp):
    """LibreOffice's StarMath text of each formula of the ODT, in order."""
    src = tmp / "in.odt"
    src.write_bytes(odt)
    out = tmp / "out"
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{tmp}/profile", "--convert-to", "odt",
                    "--outdir", str(out), str(src)], check=True, capture_output=True, timeout=300)
    z = zipfile.ZipFile(out / "in.odt")
    names = [n for n in z.namelist() if re.fullmatch(r"[^/]+-\d+/content.xml", n)]
    names.sort(key=lambda n: int(re.search(r"-(\d+)/", n).group(1)))
    texts = []
    for n in names:
        m = re.search(r'StarMath 5.0">([^<]*)', z.read(n).decode())
        texts.append(m.group(1) if m else "")
    return texts


def with_formulas(odt, mathmls):
    """The ODT with its formula objects replaced by the given MathML bodies."""
    zin = zipfile.ZipFile(io.BytesIO(odt))
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for info in zin.infolist():
            data = zin.read(info.filename)
            m = re.fullmatch(r"[^/]+-(\d+)/content.xml", info.filename)
            if m:
                body = mathmls[int(m.group(1)) // 2]
                data = f'<math xmlns="{MATHML_NS}" display="inline">{body}</math>'.encode()
            z.writestr(info, data)
    return buf.getvalue()


def main():
    if not shutil.which("soffice"):
        sys.exit("soffice is not on the PATH")
    doc = "\n\n".join(f"${tex}$" for tex in ACCENTS)
    odt = _velorin.convert("markdown", "odt", doc)
    with tempfile.TemporaryDirectory() as d:
        ours = starmath_of(odt, Path(d))
    # The accent form LibreOffice writes itself, on our base and mark.
    accented = []
    for tex in ACCENTS:
        mathml = _velorin.convert("markdown", "odt", f"${tex}$")
        body = zipfile.ZipFile(io.BytesIO(mathml)).read("Formula-0/content.xml").decode()
        body = re.sub(r"^.*?<math[^>]*>|</math>\s*$", "", body, flags=re.S)
        accented.append(body.replace("<mover>", '<mover accent="true">').replace("<munder>",
                                                                                 '<munder accentunder="true">'))
    with tempfile.TemporaryDirectory() as d:
        theirs = starmath_of(with_formulas(odt, accented), Path(d))
    print("| formula | LibreOffice reads our ODT as | with an accent attribute |")
    print("|---|---|---|")
    for tex, a, b in zip(ACCENTS, ours, theirs):
        print(f"| `{tex}` | `{a}` | `{b}` |")
    small = sum("csup" in a or "csub" in a for a in ours)
    dropped = sum(b.strip() == re.split(r" cs(?:up|ub) ", a)[0].strip() for a, b in zip(ours, theirs))
    print(f"\n{small} of {len(ACCENTS)} set as script-size marks; "
          f"with the accent attribute the mark is lost in {dropped} of {len(ACCENTS)}")

if __name__ == "__main__":
    main()
