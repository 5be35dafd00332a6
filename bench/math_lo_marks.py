"""How many formulas does LibreOffice draw with its error mark (the
inverted question mark) from our DOCX and ODT? Formulas: the docstring
roles of numpy/scipy/sympy and generated ones (bench/math_formulas.py);
`--signs` keeps those holding a bracket, a bar or a slash. Each format is
one document of one paragraph per formula, converted to PDF by LibreOffice;
a formula counts when its text in the PDF holds the mark.

    PYTHONPATH=build/python python bench/math_lo_marks.py [--generated N] [--signs] [--show N]
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import _velorin

sys.path.insert(0, str(Path(__file__).resolve().parent))
import math_compile as mc  # noqa: E402
import math_same as ms  # noqa: E402

SIGNS = re.compile(r"[()\[\]|/]|\\[lr]?vert\b|\\[lr]angle\b|\\[{}]|\\l?r?brace\b")


def drawn(fmt, formulas, work):
    src = work / f"g.{fmt}"
    src.write_bytes(_velorin.convert("json", fmt, ms.document(formulas, range(len(formulas)))))
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{work}/profile", "--convert-to", "pdf",
                    "--outdir", str(work), str(src)], capture_output=True, timeout=3600)
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", str(work / "g.pdf"), "-"],
                          capture_output=True, text=True).stdout
    return ms.split_marked(text + ms.MARK.format(len(formulas)), len(formulas) + 1)[:len(formulas)]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--generated", type=int, default=2000)
    ap.add_argument("--signs", action="store_true")
    ap.add_argument("--show", type=int, default=8)
    a = ap.parse_args()
    seen, corpus = set(), []
    for f in mc.docstring_formulas() + mc.generated(a.generated):
        f = f.strip()
        if f and f not in seen and len(f) < 600 and "\n\n" not in f and (not a.signs or SIGNS.search(f)):
            seen.add(f)
            corpus.append(f)
    print(f"corpus: {len(corpus)} formulas")
    for fmt in ("docx", "odt"):
        with tempfile.TemporaryDirectory() as d:
            got = drawn(fmt, corpus, Path(d))
        marked = [f for f, g in zip(corpus, got) if g is not None and "\u00BF" in g]
        lost = sum(g is None for g in got)
        print(f"{fmt:<5} error marks in {len(marked)} of {len(corpus)} formulas ({lost} not found in the PDF)")
        for f in marked[:a.show]:
            print("   ", repr(f[:120]))


if __name__ == "__main__":
    main()
