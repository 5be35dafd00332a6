"""Doubling check of the document's own environments (\\newenvironment) in the
LaTeX reader: many definitions, many uses, nested uses, environments whose
code opens themselves again and ones wrapping a list: best of 3 at n, 2n, 4n.
Usage: latex_environment_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
cases = {
 "n definitions": lambda n: "".join("\\newenvironment{e%d}[1][x]{\\textbf{#1.} }{ end}" % i for i in range(n)),
 "n definitions, each used": lambda n: "".join("\\newenvironment{e%d}[1][x]{\\textbf{#1.} }{ end}\\begin{e%d}a b\\end{e%d}\n\n"
                                               % (i, i, i) for i in range(n)),
 "one environment used n times": lambda n: "\\newenvironment{pf}[1][Proof]{\\textbf{#1.} }{ $\\square$}"
                                           + "\\begin{pf}a b\\end{pf}\n\n" * n,
 "uses nested n deep": lambda n: "\\newenvironment{w}{(\\bfseries}{)}" + "\\begin{w}a " * n + "\\end{w}" * n,
 "a list wrapped n times": lambda n: "\\newenvironment{ml}{\\begin{itemize}}{\\end{itemize}}"
                                     + "\\begin{ml}\\item a\\item b\\end{ml}\n" * n,
 "nested groups closed by the end code, verbatim in each": lambda n: "\\newenvironment{bx}{\\begingroup\\bfseries}{\\endgroup}"
     + "\\begin{bx}a\n\nb \\begin{verbatim}x\\end{verbatim}" * n + "\\end{bx}" * n,
 "code opening itself, used n times": lambda n: "\\newenvironment{a}{\\begin{a}}{}" + "\\begin{a}x\\end{a}" * n,
 "code opening itself twice, used n times": lambda n: "\\newenvironment{a}{\\begin{a}\\begin{a}}{\\end{a}}"
                                                      + "\\begin{a}x\\end{a}" * n,
}
doubling_rows({name: ("latex", "json", gen) for name, gen in cases.items()}, (1000, 2000, 4000))
