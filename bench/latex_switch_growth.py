"""Doubling check of font declarations and cancelling ones in the LaTeX reader, and of
p{} cells of several blocks written to markdown and Org: best of 3 at n, 2n, 4n.
Usage: latex_switch_growth.py MODULE_DIR"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows
cases = {
 "alternating \\bfseries/\\mdseries in one paragraph": ("latex", "markdown", lambda n: "\\bfseries a \\mdseries b " * n),
 "held bold cancelled per paragraph": ("latex", "markdown", lambda n: "\\begingroup" + "\\bfseries a\n\n\\mdseries b\n\n" * n + "\\endgroup"),
 "nested groups each cancelling": ("latex", "markdown", lambda n: "{\\bfseries\\itshape a \\mdseries b " * n + "}" * n),
 "cancel after long bold text": ("latex", "markdown", lambda n: "{\\bfseries " + "\\emph{w} x " * n + "\\normalfont y}"),
 "cancels in a group inside bold": ("latex", "json", lambda n: "{\\bfseries {" + "a \\mdseries b \\bfseries c " * n + "}}"),
 "cancels inside \\emph{}": ("latex", "json", lambda n: "\\emph{" + "a \\upshape b \\itshape c " * n + "}"),
 "cancels inside \\textbf{}": ("latex", "json", lambda n: "\\textbf{" + "a \\mdseries b \\bfseries c " * n + "}"),
 "nested bold groups, a cancel at the core": ("latex", "json", lambda n: "{\\bfseries a " * n + "{\\mdseries c}" + " d}" * n),
 "nested bold groups, a cancel in each": ("latex", "json", lambda n: "{\\bfseries a {\\mdseries c} " * n + "}" * n),
 "nested bold groups, a cancel after each inner one": ("latex", "json", lambda n: "{\\bfseries a " * n + "{\\mdseries c} d}" * n),
 "nested bold and italic groups, each cancelling": ("latex", "json", lambda n: "{\\bfseries a {\\mdseries c} {\\itshape b {\\upshape d} " * n + "}}" * n),
 "nested bold italic groups, \\normalfont in each": ("latex", "json", lambda n: "{\\bfseries\\itshape a {\\normalfont c} " * n + "}" * n),
 "nested bold groups, a cancel and an \\underline in each": ("latex", "json", lambda n: "{\\bfseries a {\\mdseries c} \\underline{" * n + "}}" * n),
 "nested \\textbf{a \\mdseries b": ("latex", "json", lambda n: "\\textbf{a \\mdseries b " * n + "}" * n),
 "nested \\emph{a \\upshape b": ("latex", "json", lambda n: "\\emph{a \\upshape b " * n + "}" * n),
 "nested \\emph{a \\itshape\\upshape b": ("latex", "json", lambda n: "\\emph{a \\itshape\\upshape b " * n + "}" * n),
 "\\textbf with a cancel, repeated": ("latex", "json", lambda n: "\\textbf{a \\mdseries b} " * n),
 "nested \\textbf each cancelling": ("latex", "json", lambda n: "\\textbf{a {\\mdseries b} " * n + "}" * n),
 "held bold in an environment's paragraphs": ("latex", "json", lambda n: "\\begin{center}\\bfseries " + "a b\n\n" * n + "\\end{center}"),
 "nested environments each switching": ("latex", "json", lambda n: "\\begin{center}\\bfseries a\n\n" * n + "\\end{center}" * n),
 "inline environments n deep, a macro's paragraph end in the core": ("latex", "json",
     lambda n: "\\newcommand\\np{\\par}x " + "\\begin{itshape} a \\begin{bfseries} b " * (n // 2) + "\\np c"
     + " d \\end{bfseries} e \\end{itshape}" * (n // 2)),
 "declaration environments with a cancel in one argument": ("latex", "json",
     lambda n: "\\section{" + "\\begin{itshape} c \\begin{em} \\upshape d \\end{em} e \\end{itshape} " * (n // 4) + "}"),
 "nested declaration environments in one argument": ("latex", "json",
     lambda n: "\\textbf{" + "\\begin{itshape} a \\begin{bfseries} b \\upshape " * (n // 4)
     + "c \\end{bfseries} d \\end{itshape} " * (n // 4) + "}"),
 "macro-opened group held over n paragraphs": ("latex", "json", lambda n: "\\newcommand\\x{\\begingroup\\bfseries}\\x " + "a b\n\n" * n + "\\endgroup"),
 "n macro-opened groups, one \\endgroup at the end": ("latex", "json", lambda n: "\\newcommand\\x{\\begingroup\\bfseries}" + "\\x a\n\n" * n + "\\endgroup"),
 "p{} cells with lists": ("latex", "markdown", lambda n: "\\begin{tabular}{p{3cm}|l}" + "x\\begin{itemize}\\item a\\item b\\end{itemize} after & y \\\\ " * n + "\\end{tabular}"),
 "org cells of several blocks": ("latex", "org", lambda n: "\\begin{tabular}{p{3cm}|l}" + "x\\begin{itemize}\\item a\\item b\\end{itemize} after & y \\\\ " * n + "\\end{tabular}"),
 "lists with declarations before the first item": ("latex", "json", lambda n: "\\begin{itemize}\\bfseries\\itshape\\item a \\item b\\end{itemize}\n" * n),
 "nested lists, a declaration in each": ("latex", "json", lambda n: "\\begin{itemize}\\bfseries\\item a " * n + "\\end{itemize}" * n),
 "alternating with \\itshape between": ("latex", "markdown", lambda n: "\\bfseries\\itshape a \\mdseries b " * n),
 "\\normalfont after bold italic": ("latex", "markdown", lambda n: "\\itshape x \\bfseries a \\normalfont b " * n),
}
doubling_rows(cases, (2000, 4000, 8000))
