"""The DOCX reader's formulas on the machine's Word files: does each formula
read to TeX compile in pdflatex, and does it keep the symbols of the Office
Math it came from?

The files are TeX Live's Word test documents (test-word-*.docx) and every
other .docx under /usr/share holding Office Math, and the same files saved
by LibreOffice as ODT and then as DOCX again (LibreOffice writes accents in
their spacing forms; --no-resave leaves these out). Each formula is compiled
alone (amsmath and amssymb, as the LaTeX writer's template loads them). Its
symbols are judged against the source: the characters of the formula's
text runs, with the operator, accent, fence and group characters its
elements name (or the ones Word draws when they name none), against the
characters of the MathML that our ODT writer makes of the TeX (both sides
decomposed, so an accent is its combining mark either way). A symbol of the
source that the MathML lacks is printed with the formula. A formula the
writers' math engine does not take is counted apart and judged with its
bracket fences written as plain brackets.

    PYTHONPATH=build/python python bench/docx_math_symbols.py [--show N]
"""
import argparse
import collections
import glob
import html
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.etree.ElementTree as ET
import zipfile

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from math_compile import math_of_paragraphs_all  # noqa: E402

M = "{http://schemas.openxmlformats.org/officeDocument/2006/math}"
PREAMBLE = "\\documentclass{article}\\usepackage{amsmath,amssymb}\\usepackage[T1]{fontenc}\\usepackage[utf8]{inputenc}\n"
# Characters of one symbol drawn two ways.
SAME = {"\u2146": "d", "\u2147": "e", "\u2148": "i", "\u2212": "-", "\u3008": "\u27e8", "\u3009": "\u27e9",
        "\u2032": "'", "\u20d7": "\u2192", "\u23dc": "\u2322", "\u23dd": "\u2323", "\u2009": "", "\u00a0": "",
        # Spacing accent marks as the combining marks they stand for.
        "^": "\u0302", "\u02c6": "\u0302", "~": "\u0303", "\u02dc": "\u0303", "`": "\u0300", "\u00b4": "\u0301",
        "\u00af": "\u0304", "\u02d8": "\u0306", "\u02d9": "\u0307", "\u00a8": "\u0308", "\u02da": "\u030a",
        "\u02c7": "\u030c"}
# What Word draws when an element names no character.
DEFAULT_CHR = {"nary": "\u222b", "acc": "\u0302", "groupChr": "\u23df"}


def val(e, *path):
    for name in path:
        e = e.find(M + name) if e is not None else None
    return e.get(M + "val") if e is not None else None


def source_text(e, out):
    tag = e.tag[len(M):] if e.tag.startswith(M) else None
    if tag == "t":
        out.append(e.text or "")
        return
    if tag == "d":
        out.append(val(e, "dPr", "begChr") if val(e, "dPr", "begChr") is not None else "(")
        for c in e:
            source_text(c, out)
        out.append(val(e, "dPr", "endChr") if val(e, "dPr", "endChr") is not None else ")")
        return
    if tag in DEFAULT_CHR:
        mark = val(e, tag + "Pr", "chr")
        mark = mark if mark else DEFAULT_CHR[tag]
        if tag == "nary":
            out.append(mark)
        for c in e:
            source_text(c, out)
        if tag != "nary":
            out.append(mark)
        return
    for c in e:
        source_text(c, out)


def symbols(text):
    text = unicodedata.normalize("NFD", "".join(SAME.get(c, c) for c in text))
    text = "".join(SAME.get(c, c) for c in text)
    return collections.Counter(c for c in text if not c.isspace() and c not in "{}")


def mathml_text(tex):
    data = _velorin.convert("latex", "odt", "\\[" + tex + "\\]")
    z = zipfile.ZipFile(io.BytesIO(data))
    out = []
    for n in z.namelist():
        if n.endswith("/content.xml") and n != "content.xml":
            x = re.sub(r"<annotation.*?</annotation>", "", z.read(n).decode(), flags=re.S)
            out += [html.unescape(t) for t in re.findall(r">([^<]+)<", x)]
    return "".join(out)


def ours(data):
    return math_of_paragraphs_all(json.loads(_velorin.convert("docx", "json", data)))


def compiles(tex, work):
    (work / "f.tex").write_text(PREAMBLE + "\\begin{document}\n\\[ " + tex + " \\]\n\\end{document}\n", encoding="utf-8")
    r = subprocess.run(["pdflatex", "-interaction=nonstopmode", "-halt-on-error", "-no-shell-escape", "f.tex"],
                       cwd=work, capture_output=True, text=True, timeout=120)
    return r.returncode == 0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--show", type=int, default=20)
    p.add_argument("--no-resave", action="store_true")
    a = p.parse_args()
    files = sorted(set(glob.glob("/usr/share/**/test-word-*.docx", recursive=True)
                       + glob.glob("/usr/share/**/*.docx", recursive=True)))
    from pathlib import Path
    work = Path(tempfile.mkdtemp())
    if not a.no_resave and shutil.which("soffice"):
        profile = f"-env:UserInstallation=file://{work}/profile"
        for step, target in (("odt", "odt"), ("docx", 'docx:MS Word 2007 XML')):
            inputs = files if step == "odt" else sorted(glob.glob(f"{work}/odt/*.odt"))
            subprocess.run(["soffice", "--headless", profile, "--convert-to", target, "--outdir", f"{work}/{step}",
                            *inputs], capture_output=True, timeout=600)
        files += sorted(glob.glob(f"{work}/docx/*.docx"))
    total = ok_tex = kept = unread = 0
    shown = 0
    for f in files:
        data = open(f, "rb").read()
        try:
            root = ET.fromstring(zipfile.ZipFile(io.BytesIO(data)).read("word/document.xml"))
        except Exception:
            continue
        sources = list(root.iter(M + "oMath"))
        if not sources:
            continue
        texts = ours(data)
        for k, src in enumerate(sources):
            total += 1
            tex = texts[k] if k < len(texts) else None
            good = tex is not None and compiles(tex, work)
            ok_tex += good
            parts = []
            source_text(src, parts)
            back = mathml_text(tex) if tex is not None else ""
            if tex is not None and not back:
                unread += 1
                back = mathml_text(re.sub(r"\\(left|right)\\([lr])brack", lambda m: "\\" + m[1] + "[]"[m[2] == "r"], tex))
            missing = symbols("".join(parts)) - symbols(back) if tex is not None else {"(no formula)": 1}
            kept += not missing
            if (missing or not good) and shown < a.show:
                shown += 1
                print(f"{f} #{k}: {'compiles' if good else 'FAILS pdflatex'}; missing {''.join(missing)!r}\n  {tex!r}")
    shutil.rmtree(work)
    print(f"formulas {total}: pdflatex accepts {ok_tex}, symbols kept {kept}, not taken by the math engine {unread}")


if __name__ == "__main__":
    sys.exit(main())
