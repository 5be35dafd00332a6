"""How many formulas come back from a trip through DOCX or ODT with a
bracket or bar as text (`\\text{(}`, `\\text{\\ensuremath{\\rangle}}`), a
sign written as text that reads back as text, not as the sign? The corpus
is math_same.py's; the glyph comparison there does not see the difference.

    PYTHONPATH=build/python python bench/math_text_trips.py [--tex-files N] [--generated N] [--show N]
"""
import argparse
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import math_compile as mc  # noqa: E402
import math_same as ms  # noqa: E402

SIGN_AS_TEXT = re.compile(r"\\text\{(\\?[()\[\]{}|]|\\ensuremath\{\\[lr]|\\textbar)")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tex-files", type=int, default=1500)
    ap.add_argument("--generated", type=int, default=500)
    ap.add_argument("--show", type=int, default=8)
    a = ap.parse_args()
    seen, corpus = set(), []
    for f in mc.docstring_formulas() + ms.tex_files(a.tex_files) + mc.generated(a.generated):
        f = f.strip()
        if f and f not in seen and len(f) < 600 and "\n\n" not in f:
            seen.add(f)
            corpus.append(f)
    print(f"corpus: {len(corpus)} formulas")
    for fmt in ("docx", "odt"):
        back = ms.through(fmt, corpus)
        gained = [(f, b) for f, b in zip(corpus, back) if b and SIGN_AS_TEXT.search(b)]
        print(f"{fmt:<5} {len(gained)} come back with a bracket or bar as text")
        for f, b in gained[:a.show]:
            print(f"    {f[:70]!r} -> {b[:90]!r}")


if __name__ == "__main__":
    main()
