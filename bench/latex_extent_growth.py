"""Doubling check of the LaTeX reader where it looks ahead for an argument
on the next line, for a brace group's blank lines and for verbatim text in
table rows: best of 3 at n, 2n, 4n.
Usage: latex_extent_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
cases = {
 "\\textbf then a comment line, no group": ("latex", "json", lambda n: ("\\textbf%" + " c" * 20 + "\nw ") * n),
 "arguments on the next line": ("latex", "json", lambda n: "a \\textbf\n  {x} \\footnote\n[1]\n{n} " * n),
 "commands without arguments before groups": ("latex", "json", lambda n: "a\\relax\n{x} " * n),
 "nested groups, a blank line in the core": ("latex", "json", lambda n: "{\\itshape a " * n + "\n\nb" + "}" * n),
 "groups each holding a blank line": ("latex", "json", lambda n: "{\\bfseries a\n\nb} c " * n),
 "unbalanced braces with blank lines": ("latex", "json", lambda n: "{a\n\n" * n),
 "\\verb in cells": ("latex", "json", lambda n: "\\begin{tabular}{ll}" + "\\verb|a%&b| & \\verb+\\\\+ \\\\\n" * n + "\\end{tabular}"),
 "unclosed \\verb with distinct delimiters on one line": ("latex", "json",
     lambda n: "\\begin{tabular}{ll}" + "".join("\\verb" + chr(0x4E00 + i) + " x & " for i in range(n)) + "\\end{tabular}"),
}
doubling_rows(cases, (2000, 4000, 8000))
