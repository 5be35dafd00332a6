"""Doubling check of the document's own environments used inside command
arguments in the LaTeX reader: best of 3 at n, 2n, 4n.
Usage: latex_environment_text_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
PRE = "\\newenvironment{e}{(\\bfseries}{)}"
cases = {
 "in arguments, n times": ("latex", "json", lambda n: PRE + "\\textbf{\\begin{e}x\\end{e}} " * n),
 "nested in arguments n deep": ("latex", "json", lambda n: PRE + "\\emph{\\begin{e}x " * n + "\\end{e}}" * n),
 "left open in arguments, n times": ("latex", "json", lambda n: PRE + "\\begin{e}" + "\\textbf{\\begin{e}x} " * n + "\\end{e}"),
 "in captions, n figures": ("latex", "json", lambda n: PRE + "\\begin{figure}\\caption{\\begin{e}x\\end{e}}\\end{figure}\n" * n),
 "code opening itself, in arguments": ("latex", "json", lambda n: "\\newenvironment{s}{\\begin{s}}{}" + "\\textbf{\\begin{s}x\\end{s}} " * n),
 "end code ending in a declaration, in arguments": ("latex", "json", lambda n: "\\newenvironment{d}{}{\\itshape%\n}" + "\\textbf{a \\begin{d}x\\end{d} b} " * n),
 "one argument, n end codes ending in a declaration": ("latex", "json", lambda n: "\\newenvironment{d}{}{\\itshape}\\textbf{" + "a \\begin{d}x\\end{d} " * n + "}"),
 "begin code word before a formula's body": ("latex", "json", lambda n: "\\newenvironment{f}{\\begin{math}\\alpha}{\\end{math}}" + "\\textbf{\\begin{f}x\\end{f}} " * n),
}
doubling_rows(cases, (2000, 4000, 8000))
