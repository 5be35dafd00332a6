"""Does a formula still say the same after a trip? Each formula of the
corpus (docstring roles of numpy/scipy/sympy, formulas the LaTeX reader finds
in TeX Live's documentation, generated ones) that pdflatex accepts is sent

  - TeX -> MathML -> TeX, TeX -> DOCX -> TeX, TeX -> ODT -> TeX: the
    original and the trip's TeX are typeset by pdflatex in batches and the
    glyphs of each formula (`pdftotext -raw`, blanks dropped) compared;
  - TeX -> Typst: the typst package typesets it and its glyphs are compared,
    folded to plain letters, with pdflatex's;
  - TeX -> DOCX typeset by LibreOffice (`--only libreoffice`: its PDF's
    glyphs, folded the same way).

Prints per trip how many formulas agree and the first disagreements.

    PYTHONPATH=build/python python bench/math_same.py [--tex-files N] [--generated N] [--show N] [--only TRIP] [--probe PATH]
"""
import argparse
import json
import re
import subprocess
import sys
import tempfile
import unicodedata
from pathlib import Path

import _velorin

sys.path.insert(0, str(Path(__file__).resolve().parent))
import math_compile as mc  # noqa: E402

MARK = "QZ{}QZ"
MARK_RE = re.compile(r"QZ(\d+)QZ")
PAGE = r"\usepackage[paperwidth=200in,paperheight=200in,margin=1in]{geometry}\pagestyle{empty}" + "\n"


def split_marked(text, count):
    out = [None] * count
    parts = MARK_RE.split(text)
    for k in range(1, len(parts) - 1, 2):
        i = int(parts[k])
        if 0 <= i < count:
            out[i] = re.sub(r"\s+", "", parts[k + 1])
    return out


def glyphs_pdflatex(formulas, work):
    """The glyphs of each formula in order, None where the batch lost it."""
    out = [None] * len(formulas)
    for k in range(0, len(formulas), mc.BATCH):
        body = "".join("\\noindent " + MARK.format(i) + f"\\mbox{{${formulas[i]}$}}\\par\n"
                       for i in range(k, min(k + mc.BATCH, len(formulas))) if formulas[i] is not None)
        pre = mc.PREAMBLE.replace("\n\\begin{document}", PAGE + "\\begin{document}")
        (work / "g.tex").write_text(pre + body + MARK.format(len(formulas)) + "\\end{document}\n", encoding="utf-8")
        subprocess.run(["pdflatex", "-interaction=batchmode", "g.tex"], cwd=work, capture_output=True, timeout=900)
        if not (work / "g.pdf").exists():
            continue
        text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", "g.pdf", "-"], cwd=work,
                              capture_output=True, text=True).stdout
        got = split_marked(text, len(formulas) + 1)
        for i in range(k, min(k + mc.BATCH, len(formulas))):
            out[i] = got[i]
        (work / "g.pdf").unlink()
    return out


def document(formulas, items):
    """A document of one paragraph per formula, each after its mark."""
    doc = json.loads(_velorin.convert("markdown", "json", "x"))
    doc["blocks"] = [{"t": "Para", "c": [{"t": "Str", "c": MARK.format(i)}, {"t": "Space"},
                                         {"t": "Math", "c": [{"t": "InlineMath"}, formulas[i]]}]} for i in items]
    return json.dumps(doc)


def through(trip, formulas):
    """Each formula written as MathML, DOCX or ODT and read back as TeX."""
    if trip == "mathml":
        return mc.through_mathml(formulas)[0]
    fmt = trip
    data = _velorin.convert("json", fmt, document(formulas, range(len(formulas))))
    out = [None] * len(formulas)
    for b in json.loads(_velorin.convert(fmt, "json", data))["blocks"]:
        c = b.get("c") if b["t"] == "Para" else None
        if c and isinstance(c[0], dict) and c[0].get("t") == "Str":
            m = MARK_RE.fullmatch(c[0]["c"])
            maths = [x["c"][1] for x in c if x.get("t") == "Math"]
            if m and maths:
                out[int(m.group(1))] = maths[0]
    return out


def glyphs_typst(formulas, work):
    """Our Typst of each formula, typeset by the typst package."""
    import typst
    out = [None] * len(formulas)

    def run(items):
        src = work / "g.typ"
        src.write_text("#set page(width: 200in, height: auto)\n" + _velorin.convert("json", "typst", document(formulas, items)),
                       encoding="utf-8")
        try:
            (work / "g.pdf").write_bytes(typst.compile(str(src)))
        except Exception:  # the package raises its own error types
            return False
        text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", "g.pdf", "-"], cwd=work,
                              capture_output=True, text=True).stdout
        got = split_marked(text + MARK.format(len(formulas)), len(formulas) + 1)
        for i in items:
            out[i] = got[i]
        return True

    def bisect(items):
        if not items or run(items) or len(items) == 1:
            return
        bisect(items[:len(items) // 2])
        bisect(items[len(items) // 2:])

    live = [i for i, f in enumerate(formulas) if f is not None]
    for k in range(0, len(live), mc.BATCH):
        bisect(live[k:k + mc.BATCH])
    return out


# Glyphs the Computer Modern math fonts name after their slot (the big
# operators come out as letters, radicals and negation slashes not at all),
# and the few shapes Typst's font writes differently, folded to one spelling.
FOLD = {"∆": "Δ", "∑": "P", "∏": "Q", "∫": "R", "∮": "H", "≠": "=", "√": "", "−": "-", "∗": "*", "′": "'", "ı": "i", "ȷ": "j", "∶": ":", "⋅": "·", "…": "...", "⋯": "···",
        "ϵ": "ε", "ϕ": "φ", "∣": "|", "‖": "||", "⟨": "〈", "⟩": "〉", "∖": "\\"}


def glyphs_libreoffice(formulas, work):
    """Our DOCX of the formulas, typeset by LibreOffice (to PDF)."""
    (work / "g.docx").write_bytes(_velorin.convert("json", "docx", document(formulas, range(len(formulas)))))
    subprocess.run(["soffice", "--headless", "--convert-to", "pdf", "--outdir", str(work), str(work / "g.docx")],
                   capture_output=True, timeout=1800)
    if not (work / "g.pdf").exists():
        return [None] * len(formulas)
    text = subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", "g.pdf", "-"], cwd=work,
                          capture_output=True, text=True).stdout
    (work / "g.pdf").unlink()
    return split_marked(text + MARK.format(len(formulas)), len(formulas) + 1)[:len(formulas)]


def fold(s):
    if s is None:
        return None
    s = unicodedata.normalize("NFKC", s)
    s = "".join(FOLD.get(c, c) for c in s)
    return "".join(c for c in s if not unicodedata.category(c).startswith(("Z", "C", "M")))


def tex_files(limit):
    """Formulas the LaTeX reader reads as math in TeX Live's documentation."""
    root = Path("/usr/share/texlive/texmf-dist/doc")
    found = []
    files = sorted(root.rglob("*.tex"))[:limit] if root.exists() else []
    for f in files:
        try:
            data = f.read_text(encoding="utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        if "$" not in data and "\\(" not in data and "equation" not in data:
            continue
        try:
            doc = json.loads(_velorin.convert("latex", "json", data))
        except Exception:  # a document the reader refuses adds no formulas
            continue
        found += mc.math_of_paragraphs_all(doc)
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tex-files", type=int, default=1500)
    ap.add_argument("--generated", type=int, default=500)
    ap.add_argument("--show", type=int, default=12)
    ap.add_argument("--only", default="mathml,docx,odt,typst")
    ap.add_argument("--dump", help="write the disagreements (JSON lines) here")
    ap.add_argument("--probe", help="the math probe writing MathML (default: the module's build)")
    a = ap.parse_args()
    if a.probe:
        mc.PROBE = Path(a.probe)
    seen, corpus = set(), []
    for f in mc.docstring_formulas() + tex_files(a.tex_files) + mc.generated(a.generated):
        f = f.strip()
        if f and f not in seen and len(f) < 600 and "\n\n" not in f:
            seen.add(f)
            corpus.append(f)
    with tempfile.TemporaryDirectory() as d:
        work = Path(d)
        bad = set(mc.failures_pdflatex(corpus, work))
        good = [f for i, f in enumerate(corpus) if i not in bad]
        base = glyphs_pdflatex(good, work)
        keep = [i for i, g in enumerate(base) if g]
        good, base = [good[i] for i in keep], [base[i] for i in keep]
        print(f"corpus: {len(corpus)} formulas, {len(good)} typeset as written")
        dump = open(a.dump, "w", encoding="utf-8") if a.dump else None
        trips = a.only.split(",")
        for trip in trips:
            if trip in ("typst", "libreoffice"):
                texts = [None] * len(good)
                got = (glyphs_typst if trip == "typst" else glyphs_libreoffice)(good, work)
                want = [fold(g) for g in base]
                got = [fold(g) for g in got]
            else:
                texts = through(trip, good)
                same = [t == f for t, f in zip(texts, good)]
                redo = [t if not s else None for t, s in zip(texts, same)]
                typeset = glyphs_pdflatex(redo, work)
                got = [b if s else g for b, s, g in zip(base, same, typeset)]
                want = base
            agree = sum(1 for x, y in zip(want, got) if x == y)
            print(f"{trip:<8} {agree:>6} of {len(good)} agree")
            shown = 0
            for i, (x, y) in enumerate(zip(want, got)):
                if x != y:
                    if dump:
                        dump.write(json.dumps({"trip": trip, "tex": good[i], "out": texts[i], "want": x,
                                               "got": y}, ensure_ascii=False) + "\n")
                    if shown < a.show:
                        shown += 1
                        print("   ", json.dumps(good[i])[:150], "->", json.dumps(texts[i])[:150])
                        print("      ", json.dumps(x, ensure_ascii=False)[:120], "|", json.dumps(y, ensure_ascii=False)[:120])


if __name__ == "__main__":
    main()
