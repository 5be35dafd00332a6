"""Doubling check of declaration environments and \\em in the LaTeX reader:
environments of a declaration and cancelling ones nested or repeated at a
block's start and within the line, \\em inside italic, cancels held past a
macro's paragraph end: best of 3 at n, 2n, 4n.
Usage: latex_declaration_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
cases = {
 "nested em environments around many paragraphs": ("latex", "json",
     lambda n: "\\begin{em}" * (n // 8) + "p\n\n" * n + "\\end{em}" * (n // 8)),
 "nested italic and upright environments, a paragraph in each": ("latex", "json",
     lambda n: "\\begin{itshape}a\n\n\\begin{upshape}b\n\n" * (n // 4) + "\\end{upshape}\\end{itshape}" * (n // 4)),
 "\\em n times in one paragraph": ("latex", "markdown", lambda n: "\\em a " * n),
 "nested {\\em ...} groups": ("latex", "json", lambda n: "{\\em a " * n + "}" * n),
 "\\em in \\emph, repeated": ("latex", "json", lambda n: "\\emph{a \\em b \\em c} " * n),
 "environments set within the line at paragraph starts": ("latex", "json",
     lambda n: "\\begin{bfseries}a\\end{bfseries} b\n\n" * n),
 "nested environments at a paragraph's start, text after": ("latex", "json",
     lambda n: "\\begin{em}a " * (n // 4) + "\\end{em} b" * (n // 4) + " c"),
 "cancels in inner environments over a macro's paragraph ends": ("latex", "json",
     lambda n: "\\newcommand\\np{\\par}x " + "\\begin{itshape} a \\begin{bfseries} b \\upshape c \\np d " * (n // 4)
     + "\\end{bfseries} e \\end{itshape}" * (n // 4)),
 "delimited arguments holding comments": ("latex", "json",
     lambda n: "\\def\\w#1.{[#1]}" + "\\w a \\unk%c\n{b}. " * n),
}
doubling_rows(cases, (2000, 4000, 8000))
