"""Doubling check of the LaTeX reader's line ends between a macro's text and
the text after its use or the arguments in it, and of dashes and quotation
marks an environment's end code begins: best of 3 at n, 2n, 4n.
Usage: latex_line_end_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
deep = "\\newcommand\\d{\\e}" + "".join(f"\\newcommand\\{'e' * (i + 1)}{{\\{'e' * (i + 2)}}}" for i in range(150))
cases = {
 "macro text ending in a line end, used before one": ("latex", "json", lambda n: "\\newcommand\\f{F\n}" + "a \\f\nb\n" * n),
 "a line of spaces after each use": ("latex", "json", lambda n: "\\newcommand\\f{F\n}" + "a \\f\n" + " " * 50 + "\n" * 1 + "b " * n),
 "argument ending in a line end, body line ends round it": ("latex", "json", lambda n: "\\newcommand\\f[1]{a\n#1\n}" + "\\f{x\n} b\n" * n),
 "one use of a body of n parameters on lines of spaces": ("latex", "json", lambda n: "\\newcommand\\f[1]{" + "#1 \n  " * n + "}\\f{\n} b"),
 "argument passed on through a second macro, line ends round it": ("latex", "json", lambda n: "\\newcommand\\g[1]{#1}\\newcommand\\f[1]{\\g{\n#1\n}}" + "a \\f{x\n} b\n" * n),
 "one argument of n lines passed on": ("latex", "json", lambda n: "\\newcommand\\g[1]{#1}\\newcommand\\f[1]{\\g{#1\n#1}}\\f{" + "x\n%c\n" * n + "}"),
 "comment lines closing each argument": ("latex", "json", lambda n: "\\newcommand\\f[1]{#1}" + "a \\f{x\n%c\n}\nb\n" * n),
 "long lines of spaces, a line end each": ("latex", "json", lambda n: ("x" + " " * 200 + "\n") * n),
 "end code ending in a dash, dashes after": ("latex", "json", lambda n: "\\newenvironment{m}{}{\\itshape-}\\textbf{" + "a \\begin{m}x\\end{m}-- b " * n + "}"),
 "end code opening a quotation, closed after": ("latex", "json", lambda n: "\\newenvironment{m}{}{\\itshape`}\\textbf{" + "a \\begin{m}x\\end{m}y' b " * n + "}"),
 "dashes inside 150 stacked expansions": ("latex", "json", lambda n: deep + "\\newcommand\\" + "e" * 151 + "{" + "a--b " * n + "}\\d"),
 "quotations in an end code": ("latex", "json", lambda n: "\\newenvironment{m}{}{" + "`a' ``b'' c--d " * n + "}\\textbf{\\begin{m}x\\end{m} y}"),
}
doubling_rows(cases, (20000, 40000, 80000))
