"""Doubling check of the LaTeX reader's looks ahead: delimited macro
parameters (found, missing, nested calls) and environments set within a
paragraph (ended, unended, nested), long blank runs and long delimiters
(with comments in their near misses):
best of 3 at n, 2n, 4n.
Usage: latex_lookahead_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
cases = {
 "delimited calls, delimiter found": ("latex", "json", lambda n: "\\def\\w#1.{[#1]}" + "\\w some words. " * n),
 "delimited calls, delimiter missing": ("latex", "json", lambda n: "\\def\\w#1.{[#1]}" + "\\w xy " * n),
 "delimited calls in one long argument": ("latex", "json", lambda n: "\\def\\w#1.{#1}" + "\\w " * n + "."),
 "delimited calls, unclosed groups": ("latex", "json", lambda n: "\\def\\w#1.{#1}" + "\\w {" * n),
 "space-delimited calls": ("latex", "json", lambda n: "\\def\\s#1 {[#1]}" + "\\s word " * n),
 "\\par-delimited calls": ("latex", "json", lambda n: "\\def\\q#1\\par{[#1]}" + "\\q a line\n\n" * n),
 "inline environments in one paragraph": ("latex", "json", lambda n: "x " + "a \\begin{em} b \\end{em} c " * n),
 "unended inline environments": ("latex", "json", lambda n: "x " + "a \\begin{em} b " * n),
 "nested inline environments": ("latex", "json", lambda n: "x " + "a \\begin{em} b " * n + "\\end{em}" * n),
 "own inline environments": ("latex", "json", lambda n: "\\newenvironment{o}{[}{]}x " + "a \\begin{o} b \\end{o} " * n),
 "blank run in a delimited argument": ("latex", "json", lambda n: "\\def\\w#1.{[#1]}\\w a" + " " * (10 * n) + "b."),
 "blank run before a blank-led delimiter": ("latex", "json", lambda n: "\\def\\w#1 x{[#1]}\\w a" + " " * (10 * n) + "b"),
 "blank run in an inline environment": ("latex", "json", lambda n: "x \\begin{em} a" + " " * (10 * n) + "b \\end{em}"),
 "near misses of a long delimiter": ("latex", "json", lambda n: "\\def\\w#1" + "a" * (2 * n) + "b{[#1]}\\w " + "a" * (4 * n)),
 "near misses of a long delimiter across comments": ("latex", "json",
     lambda n: "\\def\\w#1" + "a" * (n // 10) + "b{[#1]}\\w " + ("a%" + "x" * 200 + "\n") * (n // 10)),
 "calls missing a 2,000-char delimiter": ("latex", "json",
     lambda n: "\\def\\w#1" + "a" * 1999 + "b{[#1]}" + ("\\w " + "a" * 1999 + " ") * (n // 80)),
}
doubling_rows(cases, (2000, 4000, 8000))
