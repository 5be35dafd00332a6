"""The LaTeX reader's inline commands, font declarations, accents, symbols,
environments and tables, through convert("latex", "json", text)."""

import json
import time

import pytest

import _velorin
from test_latex_reader import blocks, doc, inl
from test_markdown_inlines import blocks_text, render
from tools import need_program

INLINE_CASES = [
    ("\\emph{a}", "E(a)"),
    ("x\\emph{ a }y", "x·E(a)·y"),
    ("x\\underline{ a }y", "xU(·a·)y"),
    ("\\textbf{a}\\textsc{b}\\sout{c}\\textit{d}", "S(a)SC(b)X(c)E(d)"),
    ("\\textsf{x}\\textnormal{y}\\textup{z}\\textmd{w}",
     "Sp{.sans-serif}(x)Sp{.roman}(y)Sp{.upright}(z)Sp{.medium}(w)"),
    ("H\\textsubscript{2}O\\textsuperscript{n}", "HSub(2)OSup(n)"),
    ("\\mbox{a b}", "a·b"),
    ("\\texttt{a\\_b} \\lstinline[x]{c}", "C(a_b)·C(c)"),
    ("\\verb|x y| \\verb*+z+", "C(x y)·C(z)"),
    # As pdflatex reads them: the star right after the name or past tabs,
    # spaces and tabs skipped before the delimiter; a line end (LF, CR LF
    # or a lone CR) before the delimiter ends the text unclosed.
    ("\\verb *abc* zz \\verb  *d*", "C(abc)·zz·C(d)"),
    ("\\verb* |p| qq \\verb**x y* \\verb\t|z|", "C(p)·qq·C(x y)·C(z)"),
    ("q \\verb\t*a b* r", "q·C( b* r)"),
    ("q \\verb\t *a b* r", "q·C(a b)·r"),
    ("q \\verb|x y\r\nz| w \\verb|v\ru| t", "q·C(x y)↵z|·w·C(v)·u|·t"),
    ("\\url{a\\_b\\%20}", "L{.uri}(a_b%20|a_b%20)"),
    ("\\href{u}{text}", "L(text|u)"),
    ("\\ref{fig:a}", "L{reference-type=ref reference=fig:a}([fig:a]|#fig:a)"),
    ("\\Cref{x}\\autoref{y}", "L{reference-type=ref+Label reference=x}([x]|#x)"
                              "L{reference-type=ref+label reference=y}([y]|#y)"),
    ("a\\label{l}", "aSp{#l label=l}()"),
    ("\\citep[see][p. 3]{a, b}",
     "Cite[a:Normal:0:pre=see;b:Normal:0:suf=p.·3;](R[latex](\\citep[see][p. 3]{a, b}))"),
    ("\\citet{a}", "Cite[a:AuthorInText:0;](R[latex](\\citet{a}))"),
    ("\\cite[p. 3]{a}", "Cite[a:Normal:0:suf=p.·3;](R[latex](\\cite[p. 3]{a}))"),
    ("x\\cite{}", "x"),
    ("\\footnote{a} \\footnote[3]{b}", "N(P(a))·N(P(b))"),
    ("\\textcolor{red}{x}\\colorbox{ yellow }{y}",
     "Sp{style=color: red}(x)Sp{style=background-color: yellow}(y)"),
    ("\\ensuremath{ x^2 }", "M(x^2)"),
    ("\\includegraphics[width=5cm]{a.png}", "I{width=5cm}(image|a.png)"),
    ("a \\newline b", "a·⏎b"),
    ("\\hspace{1em}x \\noindent y", "x·y"),
    ("a\\ldots b \\LaTeX\\ rocks \\LaTeX rocks", "a…b·LaTeX\u00a0rocks·LaTeXrocks"),
    ("\\textbackslash\\textasciitilde\\textless \\ss{}", "\\~<ß"),
    ("\\foo[a]{b}c", "c"),
    # text in another language or script is the document's (greek-fontenc's
    # test documents: headings lost their words)
    ("\\foreignlanguage{greek}{logos}, \\foreignlanguage[variant=ancient]{greek}{a \\emph{b}}",
     "logos‖,·a·E(b)"),
    ("\\ensuregreek{a}\\textgreek{b} \\textcyrillic{c}\\textlatin{d}", "a‖b·c‖d"),
    # Accents.
    ("caf\\'e \\'{e}\\' e\\'{ e }\\'E", "café·éééÉ"),
    ("\\c{c}\\v s\\H{o}\\k{a}\\r{u}\\u{g}\\d", "çšőąůğ"),
    ("\\'w \\'{ab} \\'\\i \\'{\\i}", "w\u0301·áb·\u0131\u0301\u0131\u0301"),
    ("\\^{}\\'{}x", "x"),
    # a command that is no symbol is no base: its name never becomes text;
    # a user macro's text takes the accent
    ("\\newcommand\\foo{o}\\'\\textalpha x\\'{\\textalpha}y \\'\\foo", "xy·ó"),
    # Font declarations.
    ("{\\bf a} b", "Sp(S(a))·b"),
    ("{\\em a } b", "Sp(E(a)·)·b"),
    ("{\\tt a b}", "Sp(C(a b))"),
    ("x \\bf y z", "x·S(y·z)"),
    # \em in italic sets upright
    ("\\emph{a \\em b}", "E(a)·b"),
]


@pytest.mark.parametrize("src,want", INLINE_CASES)
def test_inline_commands(src, want):
    assert inl(src) == want


# A "\\verb" a line end follows: its words are kept, the line after it too,
# whether the reader takes that line as text or as code.
@pytest.mark.parametrize("src, words", [
    ("\\verb\n|x y| q]\nzz", "|x y| q] zz"),
    ("q \\verb\r\n a b", "q a b"),
])
def test_verb_before_line_end_keeps_words(src, words):
    assert _velorin.convert("latex", "plain", src).split() == words.split()


def test_raw_fallback_and_empty_name():
    assert inl("\\foo[a]{b}c", "latex+raw_tex") == "R[latex](\\foo[a]{b})c"
    assert inl("a\\", "latex+raw_tex") == "aR[latex](\\)"
    assert inl("{\\begin{itemize}x}", "latex+raw_tex") == "Sp(R[latex](\\begin{itemize})x)"


def test_image_inside_figure_has_no_description():
    fig = blocks("\\begin{figure}\\centering\\includegraphics{a.png}\\caption{An image\\label{fig:a}}\\end{figure}")
    assert len(fig) == 1 and fig[0]["t"] == "Figure"
    attr, caption, body = fig[0]["c"]
    assert attr[0] == "fig:a"
    assert blocks_text(caption[1]) == "Pl(An·image)"
    assert body == [{"t": "Plain", "c": [{"t": "Image", "c": [["", [], []], [], ["a.png", ""]]}]}]
    bare = blocks("\\begin{figure}[h]x\\end{figure}")[0]["c"]
    assert bare[1] == [None, []] and blocks_text(bare[2]) == "P(x)"


LIST_CASES = [
    ("\\begin{itemize} lost \\item a \\item b \\end{itemize}",
     {"t": "BulletList", "c": [[{"t": "Para", "c": [{"t": "Str", "c": "a"}]}],
                               [{"t": "Para", "c": [{"t": "Str", "c": "b"}]}]]}),
    ("\\begin{enumerate}[(a)] \\item[*] x \\end{enumerate}",
     {"t": "OrderedList", "c": [[1, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}],
                                [[{"t": "Para", "c": [{"t": "Str", "c": "*"}, {"t": "Space"}, {"t": "Str", "c": "x"}]}]]]}),
    ("\\begin{description} \\item[Term] Def \\item Plain \\end{description}",
     {"t": "DefinitionList", "c": [[[{"t": "Str", "c": "Term"}], [[{"t": "Para", "c": [{"t": "Str", "c": "Def"}]}]]],
                                   [[], [[{"t": "Para", "c": [{"t": "Str", "c": "Plain"}]}]]]]}),
]


@pytest.mark.parametrize("src,want", LIST_CASES)
def test_lists(src, want):
    assert blocks(src) == [want]


def test_nested_lists_and_block_environments():
    bs = blocks("\\begin{enumerate}\\item a\\begin{itemize}\\item b\\end{itemize} c\\item d\\end{enumerate}")
    items = bs[0]["c"][1]
    assert [b["t"] for b in items[0]] == ["Para", "BulletList", "Para"] and len(items) == 2
    assert blocks("\\begin{quote}a\\end{quote}")[0]["t"] == "BlockQuote"
    assert blocks("\\begin{center}a\\end{center}")[0]["c"][0] == ["", ["center"], []]
    assert blocks("\\begin{minipage}[t]{5cm}a\\end{minipage}")[0]["c"][0] == ["", ["minipage"], []]
    assert blocks("\\begin{theorem}Text\\end{theorem}")[0]["c"][0] == ["", ["theorem"], []]
    assert blocks("\\begin{theorem}Text\\end{theorem}", "latex+raw_tex") == \
        [{"t": "RawBlock", "c": ["latex", "\\begin{theorem}Text\\end{theorem}"]}]
    d = doc("\\begin{abstract}A.\\end{abstract}\\begin{comment}x\\end{comment}")
    assert d["blocks"] == [] and blocks_text(d["meta"]["abstract"]["c"]) == "P(A.)"
    assert blocks("\\begin{align} a \\end{align}")[0]["c"][0]["t"] == "Math"


def code_blocks(src):
    return [(b["c"][0], b["c"][1]) for b in blocks(src)]


def test_verbatim_family():
    assert code_blocks("\\begin{verbatim}\n  x = 1\n\n\\end{verbatim}") == [(["", [], []], "  x = 1")]
    assert code_blocks("\\begin{verbatim}a\\end{verbatim b\\end{verbatim}") == \
        [(["", [], []], "a\\end{verbatim b")]
    assert code_blocks("\\begin{lstlisting}[language=Fortran, caption=Demo]\nx\n\\end{lstlisting}") == \
        [(["", ["fortran"], [["language", "Fortran"], ["caption", "Demo"]]], "x")]
    assert code_blocks("\\begin{minted}{Haskell}\nx\n\\end{minted}") == [(["", ["haskell"], []], "x")]
    # Packages' and classes' verbatim environments by their names (TeX Live's
    # guide: a "$PATH" in its sverbatim took the rest of the guide as a formula).
    assert code_blocks("\\begin{sverbatim}\nPATH=$P; % x\n\\end{sverbatim}\\begin{BVerbatim}[frame=single]\ny\n"
                       "\\end{BVerbatim}\\begin{boxedverbatim*}\nz\n\\end{boxedverbatim*}") == \
        [(["", [], []], "PATH=$P; % x"), (["", [], [["frame", "single"]]], "y"), (["", [], []], "z")]


ALLTT_CASES = [
    # lines, spaces and the characters TeX prints as they are stay; commands
    # give their text, braces only group
    ("\n  \\textbf{x} = \\emph{f}(y)  % kept\n  $a$ & #1 -- ~ {b}\n\n",
     "  x = f(y)  % kept\n  $a$ & #1 -- ~ b"),
    # accents, symbols, escaped characters, formulas and user macros
    ("\\'e \\v{s} \\ldots\\{\\}\\% \\(x^2\\)", "\u00e9 \u0161 \u2026{}% x^2"),
    ("\\meta{file}.tex \\unknown[o]{arg} z", "<file>.tex  z"),
    # a space after a command is printed, not skipped
    ("\\TeX  x", "TeX  x"),
    # "\\" ends a line of the code (an empty one before a line end), its
    # star and length are no text
    ("one\\\\two\nthree\\\\\nfour \\\\*[2pt] five", "one\ntwo\nthree\n\nfour \n five"),
    # a definition lasts to the environment's end
    ("\\newcommand{\\y}{Y}\\y and \\y", "Y and Y"),
    # an argument never closed is no argument: the text after it stays
    ("x \\special{ y \\textbf{b} z\n", "x  y b z"),
]


@pytest.mark.parametrize("body,want", ALLTT_CASES)
def test_alltt_keeps_layout_and_runs_commands(body, want):
    src = "\\newcommand{\\meta}[1]{<#1>}\n\\begin{alltt}" + body + "\\end{alltt}"
    assert [(b["t"], b["c"][1]) for b in blocks(src, "latex+latex_macros")] == [("CodeBlock", want)]


def test_comment_filecontents_and_lstinputlisting():
    # A comment prints nothing, also what looks like the end of the document.
    assert blocks("\\begin{comment}\nx \\section{S}\n\\end{document}\n\\end{comment}\nB") == \
        [{"t": "Para", "c": [{"t": "Str", "c": "B"}]}]
    # nor a file written from the document's source, a whole document included
    assert blocks("\\begin{filecontents*}[overwrite]{x.tex}\n\\begin{document}A\\end{document}\n\\end{filecontents*}\n"
                  "\\begin{document}\n\\begin{filecontents}{refs.bib}\n@book{k, title={T}}\n\\end{document}\n"
                  "\\end{filecontents}\nB\\end{document}") == [{"t": "Para", "c": [{"t": "Str", "c": "B"}]}]
    # \lstinputlisting is a command naming a file, which the reader does not
    # read: its options and file name are no text.
    assert blocks("A\n\n\\lstinputlisting[language=Python]{code.py}\n\nB") == \
        [{"t": "Para", "c": [{"t": "Str", "c": "A"}]}, {"t": "Para", "c": [{"t": "Str", "c": "B"}]}]
    raw = blocks("\\lstinputlisting[language=Python]{code.py}", "latex+raw_tex")
    assert raw == [{"t": "Para", "c": [{"t": "RawInline", "c": ["latex", "\\lstinputlisting[language=Python]{code.py}"]}]}]


def table_of(src, fmt="latex"):
    bs = [b for b in blocks(src, fmt) if b["t"] == "Table"]
    assert len(bs) == 1
    attr, caption, colspecs, head, bodies, foot = bs[0]["c"]

    def rows(rs):
        return [[(blocks_text(c[4]), c[1]["t"], c[3]) for c in r[1]] for r in rs]
    return {"id": attr[0], "caption": blocks_text(caption[1]), "cols": [c[0]["t"] for c in colspecs],
            "head": rows(head[1]), "body": rows(bodies[0][3])}


def cells(rows):
    return [[c[0] for c in r] for r in rows]


def test_tabular_head_body_and_alignment():
    t = table_of("\\begin{tabular}{lc}A & B \\\\ \\hline 1 & 2 \\\\ \\end{tabular}")
    assert t["cols"] == ["AlignLeft", "AlignCenter"]
    assert cells(t["head"]) == [["Pl(A)", "Pl(B)"]] and cells(t["body"]) == [["Pl(1)", "Pl(2)"]]
    assert {c[1] for r in t["head"] + t["body"] for c in r} == {"AlignDefault"}


TABLE_CASES = [
    ("{ll}A & B \\\\ 1 & 2", [], [["Pl(A)", "Pl(B)"], ["Pl(1)", "Pl(2)"]]),
    ("{ll}A & B \\\\ 1 & 2 \\\\ \\hline", [], [["Pl(A)", "Pl(B)"], ["Pl(1)", "Pl(2)"]]),
    ("{ll}A & B \\\\ \\hline", [["Pl(A)", "Pl(B)"]], []),
    ("{ll}A & B \\\\ \\hdashline", [], [["Pl(A)", "Pl(B)"]]),
    ("{ll}\\toprule A & B \\\\ \\midrule 1 & 2 \\\\ \\bottomrule", [["Pl(A)", "Pl(B)"]], [["Pl(1)", "Pl(2)"]]),
    # a row past the column count widens the table: its other rows are filled up
    ("{lll}A \\\\ a & b & c & d", [], [["Pl(A)", "", "", ""], ["Pl(a)", "Pl(b)", "Pl(c)", "Pl(d)"]]),
    # a repeated column group gives its columns that many times
    ("{*{3}{c}}a & b", [], [["Pl(a)", "Pl(b)", ""]]),
    ("{@{}*{2}{>{\\bf}l<{:}}*{\\n}{r|}@{}}a", [], [["Pl(a)", "", ""]]),
    ("{ll}{a & b} & c \\\\ x\\\\[2pt] y", [], [["Pl(Sp(a·&·b))", "Pl(c)"], ["Pl(x)", ""], ["Pl(y)", ""]]),
    # A row's "\\\\" takes its star and spacing; \\par in a group of a cell set
    # on one line does nothing there (the words stay parted).
    ("{ll}a & x {b\\par c} d\\\\* e & f\\\\\n[1pt] g & h", [],
     [["Pl(a)", "Pl(x·Sp(b·c)·d)"], ["Pl(e)", "Pl(f)"], ["Pl(g)", "Pl(h)"]]),
    # An escaped ampersand stays in its cell; comments leave before lines join.
    ("{ll}R\\&D & x \\\\ % C & D \\\\\n E & F % note\n \\\\", [], [["Pl(R&D)", "Pl(x)"], ["Pl(E)", "Pl(F)"]]),
]


@pytest.mark.parametrize("src,head,body", TABLE_CASES)
def test_tabular_rows(src, head, body):
    t = table_of("\\begin{tabular}" + src + "\\end{tabular}")
    assert cells(t["head"]) == head and cells(t["body"]) == body


def test_multicolumn_and_column_specs():
    t = table_of("\\begin{tabular}{lll}\\multicolumn{2}{|c|}{Total} & x\\end{tabular}")
    assert [(c[0], c[1], c[2]) for c in t["body"][0]] == [("Pl(Total)", "AlignCenter", 2), ("Pl(x)", "AlignDefault", 1)]
    for bad in ("\\multicolumn{0}{c}{T}", "\\multicolumn{2}{c}"):
        t = table_of("\\begin{tabular}{lll}" + bad + "\\end{tabular}", "latex+raw_tex")
        assert t["body"][0][0][2] == 1 and len(t["body"][0]) == 3
    assert table_of("\\begin{tabular}{p{3cm}>{\\bf}r@{.}X}a\\end{tabular}")["cols"] == \
        ["AlignLeft", "AlignRight", "AlignLeft"]
    t = table_of("\\begin{tabular}{ll}a & b")
    assert cells(t["body"]) == [["Pl(a)", "Pl(b)"]]


def test_table_float_takes_caption_and_label():
    t = table_of("\\begin{table}\\caption{T}\\label{tab:x}\\begin{tabular}{ll} a & b \\end{tabular}\\end{table}")
    assert t["id"] == "tab:x" and t["caption"] == "Pl(T)"
    assert blocks("\\begin{table}\\caption{T}\\label{tab:x}x\\end{table}") == \
        [{"t": "Para", "c": [{"t": "Str", "c": "x"}]}]


def test_image_size_attributes():
    img = blocks("\\includegraphics[width=0.5\\textwidth, scale=2, height=3cm]{a.png}")[0]["c"][0]
    assert img["c"][0][2] == [["width", "50%"], ["height", "3cm"]]
    for value, want in [("0.333\\linewidth", "33.3%"), ("2\\textwidth", "200%"), ("0.50\\textheight", "50%"),
                        ("\\textwidth", "\\textwidth"), (".5\\textwidth", ".5\\textwidth"),
                        ("{0.5\\textwidth}", "{0.5\\textwidth}")]:
        img = blocks("\\includegraphics[width=" + value + "]{a}")[0]["c"][0]
        assert img["c"][0][2] == [["width", want]]


def test_fill_up_draws_on_the_padding_budget():
    # Padding every row of a wide table would make rows x columns cells; the
    # conversion's allowance of 131,072 filler cells (32 MB) pads the first
    # 65 rows, and the later ones keep their own cell.
    n = 2000
    small = "\\begin{tabular}{" + "l" * n + "}" + "a\\\\" * n + "\\end{tabular}"
    rows = blocks(small)[0]["c"][4][0][3]
    padded = (32 << 20) // 256 // (n - 1)
    assert [len(r[1]) for r in rows] == [n] * padded + [1] * (n - padded)
    # At full size the conversion stays fast and its output small.
    n = 100000
    big = "\\begin{tabular}{" + "l" * n + "}" + "a\\\\" * n + "\\end{tabular}"
    start = time.monotonic()
    assert len(_velorin.convert("latex", "json", big)) < 100_000_000
    assert time.monotonic() - start < 60


@pytest.mark.parametrize("src", [
    "\\begin{itemize}\\item " * 100000,
    "\\begin{figure}" * 50000,
    "\\begin{tabular}{l}" + "\\footnote{" * 50000,
    "\\'" * 100000,
])
def test_hostile_nesting_finishes(src):
    start = time.monotonic()
    _velorin.convert("latex", "json", src)
    assert time.monotonic() - start < 60
