"""LaTeX reading throughput: convert("latex", "json", ...) against
pylatexenc's LatexNodes2Text on the same generated document.

Usage: PYTHONPATH=build/python python bench/latex_reader.py [--mb N] [--runs R]

The document has a preamble with user macros, then chapters and sections
with paragraphs of emphasis, inline and display math, macro calls,
citations, references and footnotes, itemize and enumerate lists, tabular
tables in table floats, and verbatim code. Each side gets the best of R runs.
pylatexenc is installed into the venv for this benchmark only
(`pip install pylatexenc`); without it only velorin is timed.
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import best  # noqa: E402

import _velorin  # noqa: E402

WORDS = (
    "the of and to in is that for it as with was on be by this are or from at which an have not "
    "data system value function result process table model user file code output input format "
    "document section parser writer reader tree node block inline list item header link image "
    "performance memory buffer stream option template render convert width column style theme"
).split()

PREAMBLE = r"""\documentclass{report}
\usepackage{amsmath}
\newcommand{\R}{\mathbb{R}}
\newcommand{\term}[1]{\emph{#1}}
\newcommand{\pair}[2][x]{(#1, #2)}
\def\note#1{\footnote{#1}}
\title{A generated report}
\author{First Author \and Second Author}
\begin{document}
\maketitle
"""


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.labels = 0

    def words(self, lo=2, hi=6):
        return " ".join(self.r.choice(WORDS) for _ in range(self.r.randint(lo, hi)))

    def sentence(self):
        r = self.r
        parts = [self.words(3, 8).capitalize()]
        pick = r.random()
        if pick < 0.15:
            parts.append(r"\emph{%s}" % self.words(1, 3))
        elif pick < 0.25:
            parts.append(r"\textbf{%s}" % self.words(1, 3))
        elif pick < 0.4:
            parts.append(r"$x_{%d} + \alpha^2 \in \R$" % r.randint(1, 9))
        elif pick < 0.5:
            parts.append(r"\term{%s}" % self.r.choice(WORDS))
        elif pick < 0.6:
            parts.append(r"\citep[p.~%d]{key%d, key%d}" % (r.randint(1, 99), r.randint(1, 50), r.randint(1, 50)))
        elif pick < 0.65:
            parts.append(r"\note{%s.}" % self.words(3, 8))
        elif pick < 0.7:
            parts.append(r"see \ref{sec:%d}" % r.randint(0, max(self.labels, 1)))
        elif pick < 0.75:
            parts.append(r"\pair{%s} -- ``%s''" % (self.r.choice(WORDS), self.words(1, 3)))
        parts.append(self.words(2, 6) + ".")
        return " ".join(parts)

    def paragraph(self):
        return "\n".join(self.sentence() for _ in range(self.r.randint(2, 6)))

    def block(self):
        r = self.r
        pick = r.random()
        if pick < 0.6:
            return self.paragraph()
        if pick < 0.7:
            env = r.choice(["itemize", "enumerate"])
            items = "\n".join(r"  \item " + self.sentence() for _ in range(r.randint(2, 6)))
            return "\\begin{%s}\n%s\n\\end{%s}" % (env, items, env)
        if pick < 0.78:
            return "\\begin{equation}\n  \\int_0^1 f(x)\\,dx = \\sum_{k=1}^{%d} a_k\n\\end{equation}" % r.randint(2, 9)
        if pick < 0.88:
            rows = " \\\\\n".join(" & ".join(self.r.choice(WORDS) for _ in range(3)) for _ in range(r.randint(2, 6)))
            return ("\\begin{table}\n\\centering\n\\begin{tabular}{lcr}\n\\hline\nA & B & C \\\\\n\\hline\n%s \\\\\n"
                    "\\hline\n\\end{tabular}\n\\caption{%s}\n\\end{table}" % (rows, self.words(2, 5)))
        if pick < 0.94:
            return "\\begin{verbatim}\nfor (i = 0; i < %d; i++) { total += v[i]; }\n\\end{verbatim}" % r.randint(1, 99)
        return "\\begin{quote}\n%s\n\\end{quote}" % self.paragraph()

    def document(self, size):
        out = [PREAMBLE]
        total = len(PREAMBLE)
        while total < size:
            if self.r.random() < 0.05:
                piece = "\\chapter{%s}" % self.words(2, 4).capitalize()
            elif self.r.random() < 0.2:
                piece = "\\section{%s}\\label{sec:%d}" % (self.words(2, 4).capitalize(), self.labels)
                self.labels += 1
            else:
                piece = self.block()
            out.append(piece)
            total += len(piece) + 2
        out.append("\\end{document}\n")
        return "\n\n".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=4)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    text = Gen(7).document(int(args.mb * 1_000_000))
    mb = len(text.encode()) / 1e6
    print(f"document: {mb:.2f} MB")
    ours = best(args.runs, lambda: _velorin.convert("latex", "json", text))
    print(f"velorin convert latex->json: {ours * 1000:9.1f} ms  {mb / ours:7.1f} MB/s")
    try:
        from pylatexenc.latex2text import LatexNodes2Text
    except ImportError:
        print("pylatexenc not installed: pip install pylatexenc")
        return
    conv = LatexNodes2Text()
    theirs = best(args.runs, lambda: conv.latex_to_text(text))
    print(f"pylatexenc LatexNodes2Text:  {theirs * 1000:9.1f} ms  {mb / theirs:7.1f} MB/s")
    print(f"velorin is {theirs / ours:.1f} times faster")


if __name__ == "__main__":
    main()
