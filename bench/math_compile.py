"""Do formulas survive a trip through MathML, Office Math and Typst and still
compile? Formulas come from the docstrings of installed Python packages
(numpy, scipy, sympy, wherever a `python3` on the PATH finds them) and from
bench/math_formulas.py; the ones pdflatex accepts as written are sent

  - TeX -> MathML (the math engine) -> TeX (HTML reader),
  - TeX -> DOCX -> TeX and TeX -> ODT -> TeX (the writers and readers),
  - TeX -> Typst (the math engine), compiled by the typst package,

and the results are compiled in batches (one pdflatex run, or one typst
document, per few hundred formulas). The formulas of TeX Live's Word test
documents (test-word-*.docx, when installed) are read directly and through
LibreOffice's ODT. Prints the share that compiles per trip and the failures.

    PYTHONPATH=build/python python bench/math_compile.py [generated-count]
"""
import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import _velorin

ROOT = Path(__file__).resolve().parent.parent
# The probe of the build whose module is imported.
PROBE = Path(_velorin.__file__).resolve().parent.parent / "tests" / "cpp" / "math_probe"
BATCH = 300

# The math packages of the LaTeX writer's template.
PREAMBLE = (r"\documentclass{article}\usepackage{amsmath,amssymb}\usepackage{lmodern}"
            r"\usepackage[T1]{fontenc}\usepackage[utf8]{inputenc}\usepackage{textcomp}"
            "\n\\begin{document}\n")

ROLE = re.compile(r":math:`([^`]+)`")
DIRECTIVE = re.compile(r"^( *)\.\. math::[^\n]*\n((?:\1 +[^\n]*\n|[ \t]*\n)+)", re.M)


def docstring_formulas(limit=4000):
    """:math:`...` roles and `.. math::` blocks of installed packages."""
    py = shutil.which("python3")
    found = []
    for pkg in ("numpy", "scipy", "sympy"):
        try:
            where = subprocess.run([py, "-c", f"import {pkg}; print({pkg}.__path__[0])"],
                                   capture_output=True, text=True, timeout=120).stdout.strip()
        except (OSError, subprocess.SubprocessError):
            continue
        if not where:
            continue
        for f in sorted(Path(where).rglob("*.py")):
            try:
                src = f.read_text(encoding="utf-8")
            except (OSError, UnicodeDecodeError):
                continue
            for m in ROLE.finditer(src):
                found.append(m.group(1))
            for m in DIRECTIVE.finditer(src):
                block = "\n".join(line.strip() for line in m.group(2).splitlines() if line.strip())
                found.append(block)
    seen, out = set(), []
    for f in found:
        # Docstrings in ordinary strings double their backslashes.
        f = f.replace("\\\\", "\\") if "\\\\" in f and "\\\\\\\\" not in f else f
        f = f.strip()
        if f and f not in seen and len(f) < 2000:
            seen.add(f)
            out.append(f)
    return out[:limit]


def generated(count):
    out = subprocess.run([sys.executable, str(ROOT / "bench" / "math_formulas.py"), str(count), "7"],
                         capture_output=True, text=True, check=True).stdout
    return [json.loads(l) for l in out.splitlines()]


def failures_pdflatex(formulas, work):
    """Indices of the formulas that stop pdflatex. Batches; a formula that
    fails in a batch is tried again alone, so that one formula's error does
    not blame its neighbours."""
    def run(items):
        src = work / "batch.tex"
        body = "".join(f"\\typeout{{IDX {i}}}\\par ${t}$\\par\n" for i, t in items)
        src.write_text(PREAMBLE + body + "\\typeout{IDX END}\\end{document}\n", encoding="utf-8")
        subprocess.run(["pdflatex", "-interaction=nonstopmode", "batch.tex"], cwd=work, capture_output=True,
                       timeout=600)
        log = (work / "batch.log").read_text(encoding="utf-8", errors="replace")
        bad, cur, reached = set(), None, set()
        for line in log.splitlines():
            m = re.match(r"IDX (\d+|END)$", line)
            if m:
                cur = None if m.group(1) == "END" else int(m.group(1))
                if cur is not None:
                    reached.add(cur)
                continue
            if line.startswith("!") and cur is not None:
                bad.add(cur)
        # Whatever the run never reached counts as failing until tried alone.
        bad |= {i for i, _ in items if i not in reached}
        return bad

    suspects = set()
    items = list(enumerate(formulas))
    for k in range(0, len(items), BATCH):
        suspects |= run(items[k:k + BATCH])
    return sorted(i for i in suspects if run([(i, formulas[i])]))


def failures_typst(formulas, work):
    import typst

    def ok(items):
        src = work / "batch.typ"
        src.write_text("".join(f"${t}$\n\n" for t in items), encoding="utf-8")
        try:
            typst.compile(str(src))
            return True
        except Exception:  # the package raises its own error types
            return False

    bad = []

    def bisect(lo, hi):
        if ok(formulas[lo:hi]):
            return
        if hi - lo == 1:
            bad.append(lo)
            return
        mid = (lo + hi) // 2
        bisect(lo, mid)
        bisect(mid, hi)

    for k in range(0, len(formulas), BATCH):
        bisect(k, min(k + BATCH, len(formulas)))
    return bad


def probe(formulas):
    data = "".join(json.dumps(f) + "\n" for f in formulas)
    out = subprocess.run([str(PROBE)], input=data, capture_output=True, text=True, check=True).stdout
    return [json.loads(l) for l in out.splitlines()]


def math_of_paragraphs(doc):
    """The first formula of each paragraph, or None."""
    out = []
    for b in doc["blocks"]:
        found = None
        for i in b.get("c", []) if b["t"] == "Para" else []:
            if isinstance(i, dict) and i.get("t") == "Math":
                found = i["c"][1]
                break
        out.append(found)
    return out


def through(fmt, formulas):
    """Each formula written to `fmt` as a paragraph of its own and read back."""
    skeleton = json.loads(_velorin.convert("markdown", "json", "x"))
    skeleton["blocks"] = [{"t": "Para", "c": [{"t": "Math", "c": [{"t": "InlineMath"}, f]}]} for f in formulas]
    data = _velorin.convert("json", fmt, json.dumps(skeleton))
    back = math_of_paragraphs(json.loads(_velorin.convert(fmt, "json", data)))
    return back if len(back) == len(formulas) else [None] * len(formulas)


def through_mathml(formulas):
    results = probe(formulas)
    page = "".join(f"<p>{r['mathml']}</p>" if r["parses"] and r["mathml"] else "<p>-</p>" for r in results)
    back = math_of_paragraphs(json.loads(_velorin.convert("html+raw_html", "json", page)))
    return back, results


def report(name, texts, failed_of):
    pairs = [(i, t) for i, t in enumerate(texts) if t is not None]
    with tempfile.TemporaryDirectory() as d:
        bad = failed_of([t for _, t in pairs], Path(d))
    share = 100.0 * (len(pairs) - len(bad)) / len(pairs) if pairs else 100.0
    print(f"{name:<28} {len(pairs):>6} formulas  {share:7.2f}% compile  ({len(bad)} fail)")
    for k in bad[:15]:
        print("    ", json.dumps(pairs[k][1])[:200])
    return bad


def word_documents():
    found = []
    for base in ("/usr/share/texmf", "/usr/share/texlive", "/usr/local/texlive"):
        found += sorted(Path(base).rglob("test-word-*.docx")) if Path(base).exists() else []
    return found


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    corpus = docstring_formulas() + generated(count)
    with tempfile.TemporaryDirectory() as d:
        bad = set(failures_pdflatex(corpus, Path(d)))
    good = [f for i, f in enumerate(corpus) if i not in bad]
    print(f"corpus: {len(corpus)} formulas, {len(good)} compile as written")

    back, results = through_mathml(good)
    report("TeX -> MathML -> TeX", back, failures_pdflatex)
    report("TeX -> DOCX -> TeX", through("docx", good), failures_pdflatex)
    report("TeX -> ODT -> TeX", through("odt", good), failures_pdflatex)
    try:
        import typst  # noqa: F401
        report("TeX -> Typst", [r["typst"][0] if r["parses"] and r["typst"] else None for r in results], failures_typst)
    except ImportError:
        print("typst package missing: Typst not checked")

    for doc in word_documents():
        data = doc.read_bytes()
        texts = [t for t in math_of_paragraphs_all(json.loads(_velorin.convert("docx", "json", data)))]
        report(f"{doc.name}", texts, failures_pdflatex)
        if shutil.which("soffice"):
            with tempfile.TemporaryDirectory() as d:
                subprocess.run(["soffice", "--headless", "--convert-to", "odt", "--outdir", d, str(doc)],
                               capture_output=True, timeout=600)
                odt = Path(d) / (doc.stem + ".odt")
                if odt.exists():
                    texts = math_of_paragraphs_all(json.loads(_velorin.convert("odt", "json", odt.read_bytes())))
                    report(f"  via LibreOffice ODT", texts, failures_pdflatex)


def math_of_paragraphs_all(doc):
    """Every formula of a document, in order."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Math":
                out.append(x["c"][1])
                return
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)

    walk(doc["blocks"])
    return out


if __name__ == "__main__":
    main()
