"""The LaTeX reader through convert("latex", "json", text): running text,
sections, metadata, macros and bounded work on hostile input.

Inlines are rendered compactly as in the markdown inline tests: Str as its
text, Space "·", SoftBreak "↵", LineBreak "⏎", containers Name(children)."""

import json
import re
import subprocess
import time

import pytest

import _velorin
from test_markdown_inlines import blocks_text, render
from tools import need_program


def doc(text, fmt="latex"):
    return json.loads(_velorin.convert(fmt, "json", text))


def blocks(text, fmt="latex"):
    return doc(text, fmt)["blocks"]


def inl(text, fmt="latex"):
    """The inlines of the single paragraph the text gives."""
    bs = blocks(text, fmt)
    assert len(bs) == 1 and bs[0]["t"] == "Para", bs
    return render(bs[0]["c"])


INLINE_CASES = [
    ("Hello  world", "Hello·world"),
    ("Hello\nworld", "Hello↵world"),
    ("a \n b", "a↵b"),
    # A comment takes its line end, and the next line's leading blanks go.
    ("a%comment\nb", "ab"),
    ("a%comment\n   b c %d\ne", "ab·c↵e"),
    ("a \\\\ b", "a⏎b"),
    ("a\\\\*[2pt] b", "a⏎b"),
    ("a -- b --- c ---- d ----- e", "a·\u2013·b·\u2014·c·\u2014-·d·\u2014\u2013·e"),
    ("it's", "it\u2019s"),
    ("''a''", "\u201da\u201d"),
    ("``a''", "DQ(a)"),
    ("`a'", "SQ(a)"),
    ("``it's''", "DQ(it\u2019s)"),
    ("``a", "\u201c‖a"),
    ("$x$ and \\(x\\)", "M(x)·and·M(x)"),
    ("$$x$$ \\[x\\]", "DM(x)·DM(x)"),
    ("$ a $ $a\\$b$", "M(a)·M(a\\$b)"),
    ("a \\begin{math}x\\end{math} \\begin{displaymath} y \\end{displaymath}", "a·M(x)·DM(y)"),
    ("a\n\\begin{equation}\na=b\n\\end{equation}\nb",
     "a↵DM(\\begin{equation}\na=b\n\\end{equation})↵b"),
    ("{}a{b}", "aSp(b)"),
    ("{{a}}", "Sp(a)"),
    ("a~b\\ c\\,d\\-e\\/f\\%g\\|", "a\u00a0b\u00a0c\u2006def%g|"),
    ("\\#\\$\\&\\_\\{\\}", "#$&_{}"),
    ("a ] } b", "a·]·}·b"),
    # dimensions of spacing primitives are no text; a box's width neither
    ("a\\hskip-10mm b\\kern 2pt, c \\hskip 1em plus 2fill d \\vskip 0.5\\baselineskip e\\rightskip-1mm\\relax",
     "ab,·c·d·e"),
    ("\\hbox to3.5cm{x}y \\hbox spread 2pt {z}", "x‖y·z"),
    ("\\capitalacute A \\capitalcaron{C}", "Á·Č"),
]


@pytest.mark.parametrize("src,want", INLINE_CASES)
def test_running_text(src, want):
    assert inl(src) == want


def test_quotes_without_smart_and_apostrophes():
    assert inl("``a''", "latex-smart") == "``a\u201d"
    assert inl("`a'", "latex-smart") == "`a\u2019"


def test_paragraphs_comments_and_document_frame():
    src = ("\\documentclass{article}\n\\title{T}\nPreamble text.\n\\begin{document}\n"
           "One\n% only a comment\n\nTwo\n\\end{document}\nAfter \\section{X}")
    d = doc(src)
    assert [render(b["c"]) for b in d["blocks"]] == ["One", "Two"]
    assert render(d["meta"]["title"]["c"]) == "T"
    # \begin{document} and \end{document} in comments do not frame the document.
    src = ("\\documentclass{article}\n% \\begin{document} is below\n\\begin{document}\n"
           "One % not the \\end{document}\n\n100\\% \\end{document} gone")
    assert [render(b["c"]) for b in doc(src)["blocks"]] == ["One", "100%"]
    # Without \begin{document}, a block-level \end{document} ends the input.
    assert [render(b["c"]) for b in blocks("A\n\n\\end{document}\nB")] == ["A"]
    # A command that produces nothing, then a blank line.
    assert [render(b["c"]) for b in blocks("\\vspace{1em}\n\nHello")] == ["Hello"]
    # Stray \end and \item at block level are dropped.
    assert [render(b["c"]) for b in blocks("\\end{itemize}\n\\item[x] y")] == ["y"]
    assert blocks("a%") == [{"t": "Para", "c": [{"t": "Str", "c": "a"}]}]


def headers(src, fmt="latex"):
    return [(b["c"][0], b["c"][1][0], b["c"][1][1], render(b["c"][2]))
            for b in blocks(src, fmt) if b["t"] == "Header"]


def test_sections():
    assert headers("\\section*{Intro}") == [(1, "intro", ["unnumbered"], "Intro")]
    assert headers("\\chapter{A}\n\\section{B}") == [(1, "a", [], "A"), (2, "b", [], "B")]
    assert [h[0] for h in headers("\\part{A}\\chapter{B}\\section{C}")] == [1, 2, 3]
    assert [h[0] for h in headers("\\section{A}\\subparagraph{x}% \\partial\n")] == [1, 5]
    assert [h[0] for h in headers("\\section{A}% \\part\n")] == [3]
    assert headers("\\section{Results\\label{sec:res}}") == [(1, "sec:res", [], "Results")]
    assert headers("\\section{Results}\n\n% c\n\\label{sec:res}")[0][1] == "sec:res"
    assert [h[1] for h in headers("\\section{A}\\label{intro}\\section{Intro}\\section{}\\section{}")] == \
        ["intro", "intro-1", "section", "section-1"]
    assert [h[1] for h in headers("\\section{A B}\\section{C}\\label{c}", "latex-auto_identifiers")] == ["", "c"]
    assert headers("\\section{A B}", "latex+gfm_auto_identifiers")[0][1] == "a-b"
    assert headers("\\section[Short]{Long}")[0][3] == "Long"
    # as TeX reads the title: past blanks and one line end after the short one
    assert headers("\\section[Short] {Long}")[0][3] == "Long"


def test_metadata():
    meta = doc("\\title{T}\\title{U}\\author{A \\and B \\and }\\date{D}\\subtitle{S}")["meta"]
    assert render(meta["title"]["c"]) == "U"
    assert [render(a["c"]) for a in meta["author"]["c"]] == ["A", "B"]
    assert render(meta["date"]["c"]) == "D" and render(meta["subtitle"]["c"]) == "S"
    assert len(doc("\\author{{A \\and B}}")["meta"]["author"]["c"]) == 1
    assert len(doc("\\author{A\\andrew}")["meta"]["author"]["c"]) == 1
    assert doc("\\author")["meta"]["author"] == {"t": "MetaList", "c": []}
    d = doc("\\usepackage[utf8]{inputenc}\\setlength{\\parindent}{0pt}\\definecolor{c}{rgb}{1,0,0}")
    assert [render(b["c"]) for b in d["blocks"]] == ["Sp(1,0,0)"]


MACRO_CASES = [
    ("\\newcommand{\\hi}[1]{Hello #1!}\n\\hi{World}", "Hello·World!"),
    ("\\newcommand{\\x}[2][def]{(#1,#2)}\\x{b} \\x[a]{b}", "(def,b)·(a,b)"),
    ("\\newcommand\\y{Y}\\newcommand*{\\z}{Z}\\y\\z", "YZ"),
    ("\\newcommand{\\y}{A}\\renewcommand{\\y}{B}\\y", "B"),
    ("\\def\\p#1#2{#2#1}\\p ab", "ba"),
    ("\\newcommand{\\q}[2]{#1#3#0#a}\\q xy", "x#0#a"),
    ("\\newcommand{\\q}[x]{Q#1}\\q y", "Qy"),
    ("\\newcommand{\\q}[1]{<#1>}\\q\\today", "<>"),
    ("\\newcommand{\\q}[1]{<#1>}\\q\\%x", "<%>x"),
    ("\\newcommand{\\q}{\\begin}\\q{itemize}\\item a\\end{itemize}", None),
    ("\\let\\a=\\b x", "x"),
    # \makeatletter and \makeatother leave the next definition at a block's start
    ("\\makeatletter\\def\\a@b{A}\\makeatother\n\\newcommand{\\x}{X}\\def\\y{Y}\\x\\y", "XY"),
    # a control word ends where the expansion that holds it ends
    ("\\newcommand{\\b}{B}\\newcommand{\\a}{A\\b}\\a x", "ABx"),
    ("\\newcommand{\\b}{B}\\newcommand{\\a}{A\\b}\\a{}x", "ABx"),
    ("\\newcommand{\\s}{\\textbf}\\s{x} y", "S(x)·y"),
    # \xspace: a space before a word, none before punctuation or a group
    ("\\newcommand{\\eg}{e.g.\\xspace}We saw \\eg the cat, \\eg, \\eg{} x and \\eg\\textbf{b}.",
     "We·saw·e.g.·the·cat,·e.g.,·e.g.·x·and·e.g.·S(b)."),
    ("\\newcommand{\\eg}{e.g.\\xspace}\\eg\\footnote{n} \\eg) \\eg", "e.g.N(P(n))·e.g.)·e.g."),
    # a parameter right after a command's name is no part of the name
    # (e-TeX's manual: \\hbox{\\tt#1} lost "WEB"), after \\\\ it is text
    ("\\newcommand\\T[1]{\\hbox{\\tt#1}}\\newcommand\\B[1]{{\\bf#1}}\\newcommand\\C[1]{a\\\\#1}\\T{WEB} \\B{w} \\C{b}",
     "C(WEB)·Sp(S(w))·a⏎b"),
    # control symbols keep the reader's own meaning: plain TeX's \accent
    # definitions would print their TeX code
    ('\\def\\"#1{{\\accent"7F #1}}M\\"unchen \\def\\!!tfor{\\!tfor#1:=}\\!x', "München·x"),
    # an accent on a user macro goes on the first character of its text, bare
    # or alone in the group, through macros in macros; one that never gives
    # a character stops at the expansion depth
    ("\\newcommand\\n{Eva}\\newcommand\\e[1]{#1x}\\def\\m{\\n}\\'\\n{} \\'{\\n} \\\"\\e{o} \\v\\m",
     "Éva·Éva·öx·Ěva"),
    # a control symbol is one argument (teubner's manual, \comando\`: the
    # backquote left behind opened a quotation that took two sections), and
    # the group after \expandafter is text
    ("\\def\\c#1{\\expandafter\\texttt\\expandafter{\\string#1}}\\c\\`, \\c\\\" and \\c\\foo.",
     "C()Sp(\\`),·C()Sp(\\\")·and·C()Sp(\\foo)."),
    ("\\def\\lp{\\lp}\\def\\g{{\\g}}\\'\\lp a \\'\\g b \\'{ab}", "a·b·áb"),
    # as in TeX the accent's argument is a group: an empty macro accents nothing after it
    ("\\def\\e{}\\'\\e u \\'{\\e}v", "u·v"),
    # once expanded only a character or a symbol takes the accent: a group,
    # "$", "~" or "\\\\" leaves it alone and is read as it stands
    ('\\newcommand\\n{{\\sc Smith}}Dr.~\\"\\n{} writes', "Dr.\u00a0Sp(Smith)·writes"),
    ('\\newcommand\\n{$x$}a \\"\\n{} b', "a·M(x)·b"),
    ('\\newcommand\\n{~Eva}\\"\\n{} \\def\\m{\\\\Eva}\\"\\m{}', "\u00a0Eva⏎Eva"),
    # the rest of the accent's group is read after it; nested groups read once
    ("\\newcommand\\n{Eva}\\'{\\n{} x} \\'{\\n{} \\'{\\n{}}}", "Éva·x·Éva·Éva"),
    # \\let to a control symbol takes the backslash and its character
    ("\\let\\'=\\\"\\'o x", "ó·x"),
    # \edef copies registers' values, calls with arguments and names made
    # by \csname as they stand when it is read
    ("\\newcounter{x}\\setcounter{x}{4}\\edef\\a{\\the\\value{x}/\\number\\value{x}/\\arabic{x}/\\thex}"
     "\\setcounter{x}{7}[\\a]", "[4/4/4/4]"),
    ("\\makeatletter\\newcounter{x}\\setcounter{x}{3}\\edef\\a{\\the\\c@x}\\stepcounter{x}\\makeatother[\\a]", "[3]"),
    ("\\newlength\\gap\\setlength\\gap{3pt}\\edef\\a{\\the\\gap,\\number\\gap}\\setlength\\gap{5pt}[\\a]",
     "[3.0pt,196608]"),
    ("\\newlength\\gap\\setlength\\gap{1.3pt}\\edef\\a{\\the\\gap}\\setlength\\gap{1cm}\\edef\\b{\\the\\gap}[\\a|\\b]",
     "[1.3pt|28.45274pt]"),
    ("\\def\\foo#1{[#1]}\\edef\\x{\\foo{a}\\foo b}\\def\\foo#1{(#1)}\\x", "[a][b]"),
    ("\\def\\b{B}\\edef\\a{\\csname b\\endcsname\\csname nothing\\endcsname.}\\def\\b{C}\\a", "B."),
    ("\\def\\n{b}\\def\\b{B}\\edef\\a{\\csname\\n\\endcsname}\\def\\b{C}\\a", "B"),
    # comments stand between a call's arguments; a parameter of the macro
    # being defined is one argument; a protected macro runs when called
    ("\\def\\g#1#2{[#1|#2]}\\edef\\a{\\g%\n  {a}%\n  {b}%\n}\\a", "[a|b]"),
    ("\\def\\g#1#2{[#1|#2]}\\edef\\a{\\g{a}%comment\n{b}}\\a", "[a|b]"),
    ("\\def\\g#1#2{[#1|#2]}\\edef\\a#1#2{\\g#1#2}\\a{x}{y}", "[x|y]"),
    ("\\protected\\def\\f#1{[#1]}\\edef\\a{\\f{x}}\\def\\f#1{(#1)}\\a", "(x)"),
    ("\\protected\\long\\def\\f{[x]}\\edef\\a{\\f}\\def\\f{(y)}\\a", "(y)"),
    # \egroup ends a brace group, its switches with it
    ("a {\\bf b\\egroup c", "a·Sp(S(b))c"),
    # the "}" left over then prints nothing (pitex's documentation)
    ("a {\\egroup b} c", "a·b·c"),
    # inside an argument as well, which ends at its own brace; a "}" closes
    # a \bgroup inside a group too
    ("\\textbf{x {a\\egroup b} c} tail", "S(x·Sp(a)b·c)·tail"),
    ("{\\bgroup a} b} c", "Sp(a·b)·c"),
    # a switch after a \bgroup ends at the "}" or \egroup closing it
    ("\\bgroup\\bf a} b", "S(a)·b"),
    ("{\\bgroup\\bf a} b} c", "Sp(S(a)·b)·c"),
    ("\\newcommand\\x[1]{\\bgroup\\bf #1\\egroup}a \\x{b} c", "a·S(b)·c"),
    # \gdef, \edef, \xdef, \@namedef and a name made by \csname define
    # macros; \edef and \xdef store their text expanded
    ("\\xdef\\foo{hello}\\foo", "hello"),
    ("\\gdef\\foo#1{<#1>}\\foo{a}", "<a>"),
    ("\\def\\l{a}\\edef\\l{\\l,b}\\xdef\\l{\\l,c}\\l", "a,b,c"),
    ("\\def\\a{1}\\edef\\b{\\noexpand\\a\\a}\\def\\a{2}\\b", "21"),
    ("\\expandafter\\def\\csname foo\\endcsname{world}\\foo", "world"),
    ("\\makeatletter\\@namedef{foo}{world}\\makeatother\\foo", "world"),
    ("\\expandafter\\newcommand\\csname foo\\endcsname{w}\\foo", "w"),
    ("\\def\\n{foo}\\expandafter\\def\\csname\\n\\endcsname{v}\\foo", "v"),
    # a name built by what the reader does not know defines nothing
    ("\\expandafter\\def\\csname a\\thepage\\endcsname{v}y", "y"),
    # \@namedef's name is text: the macros in it are expanded
    ("\\def\\n{foo}\\makeatletter\\@namedef{\\n}{v}\\makeatother [\\n] [\\foo]", "[foo]·[v]"),
    # the macro \edef defines never names itself: a "\let" copy of the
    # reader's own command stands for it, and an undefined name is dropped
    ("\\let\\l\\empty\\xdef\\l{\\l,a}\\xdef\\l{\\l,b}[\\l]", "[,a,b]"),
    ("\\edef\\a{\\a z}\\edef\\a{\\a z}\\edef\\a{\\a z}\\edef\\a{\\a z}[\\a]", "[zzzz]"),
    ("\\let\\l\\relax\\xdef\\l{\\l,a}\\edef\\l{\\noexpand\\l\\l,b}[\\l]", "[,a,b]"),
    ("\\def\\m{\\l}\\def\\l{x}\\xdef\\l{\\l,\\m}\\xdef\\l{\\l;\\m}[\\l]", "[x,x;x,x]"),
    # \unexpanded keeps its group as written; \string gives the name's characters
    ("\\def\\a{A}\\edef\\b{\\unexpanded{\\a}}\\def\\a{B}[\\b]", "[B]"),
    ("\\def\\a{A}\\edef\\b{\\string\\a}[\\b]", "[\\a]"),
    # what stands between the name and the text is consumed with the call
    ("\\def\\y.{Y}[\\y.] \\edef\\x{\\y.}[\\x]", "[Y]·[Y]"),
    ("\\def\\l.{abc}\\xdef\\l{\\l.x}[\\l]", "[abcx]"),
    ("\\def\\l.{abc}\\xdef\\l{y\\l.x}[\\l]", "[yabcx]"),
    # a list grown at its front keeps its items
    ("\\def\\l{c}\\xdef\\l{b,\\l}\\xdef\\l{a,\\l;\\l}[\\l]", "[a,b,c;b,c]"),
    # \string before a special character gives the character as text
    ("\\edef\\p{\\string\\%}[\\p] after", "[\\%]·after"),
    ("\\edef\\p{\\string\\{}[\\p] after {more}", "[\\{]·after·Sp(more)"),
    ("\\edef\\p{\\string\\&\\string\\#\\string\\$\\string\\_\\string\\~\\string\\^}[\\p] x", "[\\&\\#\\$\\_\\~\\^]·x"),
    ("\\edef\\p{\\string{\\string}\\string\\\\}[\\p] x", "[{}\\\\]·x"),
]


# \providecommand defines only a name that means nothing yet: a command of
# the reader's own, or one the document defined before, stays as it was.
# Between \makeatletter and \makeatother "@" is a letter, and a macro keeps
# the reading of the text it was defined in.
PROVIDE_AND_AT_CASES = [
    ("\\providecommand*{\\href}[2]{#2}\\href{http://a.org}{A}", "L(A|http://a.org)"),
    ("\\providecommand\\emph[1]{#1}\\providecommand{\\ldots}{...}\\providecommand\\bf{B}\\emph{a}\\ldots{} \\bf x",
     "E(a)…·S(x)"),
    ("\\newcommand{\\y}{A}\\providecommand{\\y}{C}\\def\\z{Z}\\providecommand*\\z{W}\\y\\z", "AZ"),
    ("\\providecommand{\\y}{C}\\y", "C"),
    # the guard written for documents without hyperref, under \makeatletter
    ("\\makeatletter\n\\providecommand*{\\href}{\\@secondoftwo}\n\\providecommand*{\\url}{\\texttt}\n\\makeatother\n"
     "\\href{http://a.org}{A} \\url{b.org}", "L(A|http://a.org)·L{.uri}(b.org|b.org)"),
    # the kernel's macros through the reader's own expansion
    ("\\makeatletter\\newcommand\\pick[2]{\\@firstoftwo{#1}{#2}/\\@secondoftwo{#1}{#2}\\@gobble{x}\\@empty}"
     "\\makeatother\\pick{a}{b} c", "a/b·c"),
    ("\\makeatletter\\def\\a@b{A}\\a@b\\@gobbletwo xy z\\makeatother", "A·z"),
    # outside \makeatletter "\\@" is the control symbol, and the letters after it text
    ("a\\@gobble{x}", "agobbleSp(x)"),
    ("\\makeatletter\\def\\a@b{A}\\makeatother\\def\\c{\\a@b}\\c", "@b"),
    # a macro defined under \makeatletter reads its @ names after \makeatother
    ("\\makeatletter\\def\\a@b{A}\\def\\c{\\a@b}\\makeatother\\c", "A"),
    # an unknown @ name is an unknown command: dropped with its arguments
    ("\\makeatletter a\\@undefinedthing{x} b", "a·b"),
    # the kernel's macros can be defined anew; \providecommand keeps them
    ("\\makeatletter\\providecommand\\@gobble[1]{G}\\renewcommand\\@firstofone[1]{[#1]}\\@gobble{x}\\@firstofone{y}",
     "[y]"),
    # every control symbol means something already; a LaTeX definition replaces it
    ('\\providecommand\\"{X}\\"o \\newcommand\\~[1]{(#1)}\\~n', "ö·(n)"),
    # "##" in a body is the "#" of a definition made by the macro
    ("\\newcommand\\mk[1]{\\def\\x##1{<##1#1>}}\\mk{a}\\x{b}", "<ba>"),
    # \let copies the meaning a name has now: the reader's command (which a
    # later definition of the name leaves alone), or the document's macro
    ("\\let\\i\\itshape {\\i or} \\let\\oldemph\\emph\\renewcommand\\emph[1]{\\oldemph{#1}!}\\emph{x}",
     "Sp(E(or))·E(x)!"),
    ("\\newcommand\\a{A}\\let\\b\\a \\renewcommand\\a{Z}\\b\\a\\let\\c=\\undefinedname\\c{} d", "AZ·d"),
    ("\\makeatletter\\let\\my@gobble\\@gobble\\my@gobble{x}y", "y"),
]


@pytest.mark.parametrize("src,want", PROVIDE_AND_AT_CASES)
def test_provided_commands_and_at_names(src, want):
    assert inl(src) == want


# Macros of the kernel and of the document under \makeatletter, as pdflatex
# reads them: the choices and names the kernel gives, "@" read as the text an
# argument was written in, groups ending what was set inside them.
KERNEL_AND_SCOPE_CASES = [
    # a command met in a macro's text takes no argument from the document after it
    ("\\makeatletter\\newcommand\\x{\\@unknownthing}\\makeatother\\x{Kept} text", "Sp(Kept)·text"),
    ("\\makeatletter\\@ifundefined{foo}{\\def\\foo{F}}{}\\foo\\@ifundefined{emph}{U}{D}", "FD"),
    ("\\makeatletter\\newcommand\\foo{\\@ifnextchar[{\\foo@opt}{\\foo@opt[none]}}"
     "\\newcommand\\foo@opt[2][x]{(#1:#2)}\\makeatother\\foo[a]{b} \\foo{c}", "(a:b)·(none:c)"),
    ("\\makeatletter\\newcommand\\foo{\\@ifstar{S}{N}}\\makeatother\\foo* \\foo x", "S·Nx"),
    ("\\title{My \\emph{Title}}\\author{Ann}\\makeatletter\\newcommand\\tm{\\@title/\\@author}\\makeatother\\tm",
     "My·E(Title)/Ann"),
    ("\\makeatletter\\newcommand\\rn{\\@roman{14}-\\@Roman{9}-\\@alph{3}-\\@Alph{26}-\\@arabic{42}}\\makeatother\\rn",
     "xiv-IX-c-Z-42"),
    # "\#" in a body is the character, not a parameter
    ("\\def\\x#1{\\##1}\\x{y} \\def\\z{\\#1}\\z \\newcommand\\mk[1]{\\def\\w##1{\\##1}}\\mk{a}\\w{y}", "#y·#1#a"),
    # a body that changes category codes gives nothing, not its pieces
    ("\\makeatletter\\newcommand\\mk@active[2]{\\catcode`#1\\active\\begingroup\\lccode`\\~`#1\\relax"
     "\\lowercase{\\endgroup\\def~{#2}}}\\newcommand\\ex{\\begingroup\\let\\do\\@makeother\\dospecials"
     "\\mk@active\\,{X}}\\makeatother a\\ex b", "ab"),
    # names only a package defines are free unless it is loaded; \let to
    # \relax or to an undefined name leaves a name \providecommand defines
    ("\\providecommand{\\st}{\\textsuperscript{st}}1\\st{} \\providecommand\\strong{B}\\strong", "1Sup(st)·B"),
    ("\\usepackage{soul}\\providecommand{\\st}{X}\\st{a}", "X(a)"),
    ("\\newcommand\\myA{A}\\let\\myA\\undefined\\providecommand\\myA{B}\\myA", "B"),
    ("\\let\\foo\\relax x\\foo y\\providecommand\\foo{Z}\\foo", "xyZ"),
    # an argument keeps the reading of "@" of the text it was written in
    ("\\makeatletter\\newcommand\\wrap[1]{[#1]}\\makeatother\\wrap{Mr.\\@ Smith}", "[Mr.·Smith]"),
    ("\\makeatletter\\def\\a@b{A}\\newcommand\\wrap[1]{#1}\\makeatother\\makeatletter\\wrap{\\a@b}", "A"),
    # the kernel's way to write a command's name, through a macro of the other reading
    ("\\newcommand*{\\cs}[1]{\\texttt{\\textbackslash#1}}\\makeatletter"
     "\\newcommand*{\\cmd}[1]{\\cs{\\expandafter\\@gobble\\string#1}}\\makeatother\\cmd{\\epsfbox} \\cmd\\#",
     "C(\\epsfbox)·C(\\#)"),
    # \makeatletter ends with its group
    ("{\\makeatletter} Dr.\\@ Smith and \\LaTeX@home", "Dr.·Smith·and·LaTeX@home"),
    ("\\begingroup\\makeatletter\\endgroup Dr.\\@ Smith", "Dr.·Smith"),
    # a document's own \makeatletter does what the reader's does
    ("\\def\\makeatletter{\\catcode`\\@=11 }\\makeatletter\\def\\a@b{A}\\a@b", "A"),
    ("\\begin{center}\\makeatletter\\end{center}Dr.\\@ Smith", None),
    # a control symbol's definition ends with its group; the braced name is the same symbol
    ("\\renewcommand\\\\{X}a\\\\b {\\renewcommand\\\\{Y}c\\\\d} e\\\\f", "aXb·Sp(cYd)·eXf"),
    ("\\renewcommand{\\\\}{X}a\\\\b", "aXb"),
]


@pytest.mark.parametrize("src,want", KERNEL_AND_SCOPE_CASES)
def test_kernel_macros_and_group_scope(src, want):
    if want is None:
        assert render(blocks(src)[-1]["c"]) == "Dr.·Smith"
    else:
        assert inl(src) == want


# A heading command a document defines with \@startsection is a heading of
# that level, its title kept; a \chapter that \let made a section is one.
@pytest.mark.parametrize("src,want", [
    ("\\makeatletter\\renewcommand\\subsection{\\@startsection{subsection}{2}{\\z@}{1ex}{1ex}{\\bfseries}}"
     "\\makeatother\\subsection{Method} We did it.", [(2, "Method")]),
    ("\\makeatletter\\newcommand\\sect{\\@startsection{mine}{1}{0pt}{1ex}{1ex}{\\bf}}\\makeatother\\sect*{A}",
     [(1, "A")]),
    ("\\let\\chapter\\section \\chapter{Intro} text \\section{Sub} more", [(1, "Intro"), (1, "Sub")]),
    ("\\let\\origchapter\\chapter\\let\\chapter = \\origchapter \\chapter{A}\\section{B}", [(1, "A"), (2, "B")]),
])
def test_defined_headings(src, want):
    assert [(b["c"][0], render(b["c"][2])) for b in blocks(src) if b["t"] == "Header"] == want


def test_let_loop_of_a_macro_leaves_the_document_after_it():
    # the loop's \let runs inside the macro's text: the paragraphs after the
    # call stay as they are
    src = ("\\def\\dolist#1{\\ifx#1\\end \\let\\next\\relax \\else #1, \\let\\next\\dolist \\fi \\next}"
           "\\dolist abc\\end\n\n" + "".join(f"Para {i}.\n\n" for i in range(20)))
    paras = [render(b["c"]) for b in blocks(src)]
    assert paras[1:] == [f"Para·{i}." for i in range(20)]


def test_provided_command_source_kept_raw_without_expansion():
    src = "\\providecommand*{\\href}[2]{#2}"
    assert blocks(src, "latex-latex_macros") == [{"t": "RawBlock", "c": ["latex", src]}]


@pytest.mark.parametrize("src,want", MACRO_CASES)
def test_macros(src, want):
    if want is None:
        assert blocks(src)[0]["t"] == "BulletList"
    else:
        assert inl(src) == want


CONDITIONAL_CASES = [
    # the branch not taken is never read, broken markup in it included
    ("a \\iffalse hidden \\fi b", "P(a·b)"),
    ("a \\iftrue shown\\else hidden\\fi{} b", "P(a·shown·b)"),
    ("a \\iffalse \\begin{itemize} {\\textbf{ $x \\fi b", "P(a·b)"),
    ("\\iffalse\n\\section{Draft}\n\nOld text.\n\\fi\nNew text.", "P(New·text.)"),
    ("a \\iffalse \\iftrue x \\else y \\fi z \\else w \\fi b", "P(a·w·b)"),
    ("a \\iffalse % \\fi\n x\\fi b", "P(a·b)"),
    # a \verb in a skipped branch is not read: the \fi in its text ends it
    ("a \\iffalse \\verb|\\fi| x\\fi b", "P(a·|·xb)"),
    ("c \\iffalse \\verb|\\fi \\fi alpha", "P(c·alpha)"),
    ("a \\iffalse \\unknowncmd \\\\fi x \\fi b", "P(a·b)"),
    # \newif switches, group scope as the reader's definitions
    ("\\newif\\ifdraft \\drafttrue \\ifdraft Draft \\else Final \\fi", "P(Draft)"),
    ("\\newif\\ifdraft \\ifdraft Draft \\else Final \\fi", "P(Final)"),
    ("\\newif\\ifdraft \\iffalse \\ifdraft x \\fi y \\else z \\fi", "P(z)"),
    ("\\newif\\ifdraft \\drafttrue\\draftfalse \\unless\\ifdraft yes\\fi", "P(yes)"),
    ("\\let\\ifwide\\iftrue \\ifwide W\\else N\\fi", "P(W)"),
    # a conditional named otherwise, also met inside a skipped branch
    ("\\let\\wide\\iffalse \\wide W\\else N\\fi \\iffalse \\wide a\\fi b\\else c\\fi", "P(Nc)"),
    # \ifx and definedness
    ("\\ifx\\foo\\undefined X\\else Y\\fi", "P(X)"),
    ("\\ifx\\section\\undefined X\\else Y\\fi", "P(Y)"),
    ("\\ifx\\foo\\bar same\\else differ\\fi", "P(same)"),
    ("\\def\\a{t}\\def\\b{t}\\def\\c{u}\\ifx\\a\\b 1\\fi\\ifx\\a\\c 2\\else 3\\fi", "P(13)"),
    ("\\let\\x\\relax \\ifx\\x\\relax R\\fi", "P(R)"),
    ("\\expandafter\\ifx\\csname nodef\\endcsname\\relax N\\else D\\fi", "P(N)"),
    ("\\def\\e#1{\\ifx&#1&empty\\else full\\fi}\\e{} \\e{x}", "P(empty·full)"),
    ("\\ifdefined\\section S\\fi\\ifdefined\\nodef N\\fi", "P(S)"),
    ("\\newcommand\\mine{}\\ifcsname mine\\endcsname M\\fi\\ifcsname nodef\\endcsname N\\fi", "P(M)"),
    ("\\ifx\\pdfoutput\\undefined dvi\\else pdf\\fi \\ifpdf P\\fi\\ifxetex X\\fi", "P(pdfP)"),
    # numbers and dimensions
    ("\\ifnum1<2 lt\\else ge\\fi", "P(lt)"),
    ("\\ifnum 10 = 010 eq\\fi \\ifnum\"A>9 hex\\fi \\ifnum-3<-2 neg\\fi", "P(eqhexneg)"),
    ("\\def\\n{5}\\ifnum\\n>3 big\\else small\\fi", "P(big)"),
    ("\\ifnum\\numexpr 2*3+1\\relax=7 seven\\fi", "P(seven)"),
    # counters the reader follows: the document's own and the sectioning ones;
    # the page's, and a count it cannot evaluate, take the first branch
    ("\\ifnum\\value{page}>1 later\\else first\\fi", "P(later)"),
    ("\\newcounter{x}\\setcounter{x}{3}\\ifnum\\value{x}>2 big\\else small\\fi", "P(big)"),
    ("\\newcounter{x}\\addtocounter{x}{2}\\stepcounter{x}\\ifcase\\value{x} z\\or o\\or t\\or three\\fi", "P(three)"),
    ("\\newcounter{x}\\setcounter{x}{\\value{y}}\\ifnum\\value{x}=5 five\\else other\\fi", "P(five)"),
    ("\\newcounter{x}\\setcounter{x}{4}\\ifnum\\thex=4 four\\fi \\ifnum\\arabic{x}<5 less\\fi", "P(fourless)"),
    ("\\newcounter{a}\\newcounter{b}[a]\\stepcounter{b}\\stepcounter{a}\\ifnum\\value{b}=0 reset\\else kept\\fi"
     "\\stepcounter{b}\\ifnum\\theb=2 two\\else one\\fi", "P(resetone)"),
    ("\\newcounter{x}\\newcommand\\s{\\stepcounter{x}}\\s\\s\\iffalse\\s\\fi\\ifodd\\value{x} odd\\else even\\fi", "P(even)"),
    ("\\newcounter{x}\\stepcounter{x}\\ifthenelse{\\value{x}=1}{one}{other}", "P(one)"),
    ("\\section{A}\\section*{B}\\section{C}\\ifnum\\value{section}=2 two\\fi", "HeaderHeaderHeaderP(two)"),
    ("\\makeatletter\\section{A}\\subsection{B}\\ifnum\\c@section=1 S\\fi\\ifnum\\c@subsection=1 s\\fi", "HeaderHeaderP(Ss)"),
    ("\\chapter{A}\\section{X}\\chapter{B}\\ifnum\\value{section}=0 new\\fi\\ifnum\\thechapter=2 two\\fi"
     "\\appendix\\chapter{C}\\ifnum\\value{chapter}=1 one\\fi", "HeaderHeaderHeaderP(newtwo)HeaderP(one)"),
    # \thesection is "1.1" where there are chapters: no number to compare
    ("\\chapter{A}\\section{X}\\ifnum\\thesection=5 five\\else other\\fi", "HeaderHeaderP(five)"),
    # the document's own lengths; LaTeX's (\linewidth) stay unknown
    ("\\newlength{\\gap}\\setlength{\\gap}{2cm}\\ifdim\\gap<1cm narrow\\else wide\\fi", "P(wide)"),
    ("\\newlength\\gap\\ifdim\\gap=1pt one\\else zero\\fi", "P(zero)"),
    ("\\newlength\\gap\\setlength\\gap{3pt plus 1pt}\\addtolength{\\gap}{-5pt}\\ifdim\\gap>0pt pos\\else neg\\fi", "P(neg)"),
    ("\\newlength\\gap\\setlength{\\gap}{10pt}\\ifdim 0.5\\gap=4pt no\\else half\\fi", "P(half)"),
    # set in ways not followed: unknown, the first branch taken, neither the
    # value before (zero) nor the one LaTeX finds
    ("\\newlength\\gap\\settowidth{\\gap}{Wide}\\ifdim\\gap=1pt unk\\else\\ifdim\\gap=0pt zero\\else text\\fi\\fi",
     "P(unk)"),
    ("\\newlength\\gap\\gap=5pt\\relax\\ifdim\\gap=1pt unk\\else\\ifdim\\gap=0pt zero\\else five\\fi\\fi",
     "P(=5ptunk)"),
    ("\\newcounter{x}\\makeatletter\\c@x=5\\relax\\ifnum\\value{x}=9 unk\\else\\ifnum\\value{x}=0 zero\\else five\\fi\\fi",
     "P(=5unk)"),
    ("\\newlength\\gap\\setlength{\\gap}{0.5\\linewidth}\\ifdim\\gap>1pt big\\else small\\fi", "P(big)"),
    ("\\ifdim\\linewidth<1pt narrow\\else wide\\fi", "P(narrow)"),
    # pdflatex's registers
    ("\\ifnum\\pdfoutput>0 pdf\\else dvi\\fi \\ifx\\pdfoutput\\undefined U\\else D\\fi", "P(pdfD)"),
    ("\\ifdim 1in>2cm wide\\fi \\ifdim 10pt<1pt x\\else y\\fi", "P(widey)"),
    ("\\ifdim\\textwidth>10cm wide\\else narrow\\fi", "P(wide)"),
    ("\\ifodd 3 odd\\fi \\ifmmode m\\else t\\fi", "P(oddt)"),
    ("\\ifcase 2 zero\\or one\\or two\\else many\\fi", "P(two)"),
    ("\\ifcase 7 zero\\or one\\else many\\fi \\ifcase 0 zero\\or one\\fi", "P(manyzero)"),
    # \if compares characters; a name it cannot expand takes the first branch
    ("\\if AA x\\else y\\fi \\if\\relax\\relax r\\fi \\if A\\Note n\\else o\\fi", "P(xrn)"),
    # a package's switch the reader does not know keeps its \\fi: counted
    # when skipped, undecided when met; a test with braced arguments is a macro
    ("\\iffalse \\ifopeq x\\fi y\\else z\\fi \\iftrue \\ifopeq a\\fi b\\else c\\fi", "P(zab)"),
    ("\\iffalse \\iftoggle{t}{a}{b}\\fi c", "P(c)"),
    # tests of packages that take a name and braces, and the symbol \iff, open nothing
    ("\\iffalse $A \\iff B$ \\fi shown", "P(shown)"),
    ("\\iffalse \\ifdef\\foo{A}{B}\\fi c \\fi d", "P(c·d)"),
    ("\\iffalse \\ifundef \\foo {A}{B} \\ifdefempty\\foo{A}{B}\\fi c", "P(c)"),
    ("\\iffalse \\ifbool{b}{A}{B} \\ifstrequal{a}{b}{A}{B}\\fi c", "P(c)"),
    # LaTeX's own names, as documents test them to learn they run under LaTeX
    ("\\def\\nameoflatex{LaTeX2e}\\ifx\\fmtname\\nameoflatex A\\else B\\fi", "P(A)"),
    ("\\ifdefined\\DeclareRobustCommand R\\fi \\ifdefined\\textcompsubstdefault T\\fi"
     "\\ifx\\NeedsTeXFormat\\undefined n\\else N\\fi \\ifx\\protect\\undefined p\\else P\\fi", "P(RTNP)"),
    ("\\makeatletter\\@ifundefined{documentclass}{u}{d}\\@ifundefined{usepackage}{u}{d}\\ifx\\@empty\\undefined u\\else d\\fi",
     "P(ddd)"),
    # a kernel name where "@" is no letter is code shown, not a test
    ("a \\if@tempswa b\\fi c", "P(a·@tempswa·bc)"),
    # an \else, \or or \fi without an opener is dropped
    ("a \\fi b \\else c \\or d", "P(a·b·c·d)"),
    # a test in code shown with markup the reader does not follow, never ended
    ("\\|\\ifdefined| tests a name.\n\nMore text.", "P(|·tests·a·name.)P(More·text.)"),
    # ifthen
    ("\\ifthenelse{1=1}{yes}{no}", "P(yes)"),
    ("\\ifthenelse{\\equal{a}{b}}{yes}{no}", "P(no)"),
    ("\\newcommand\\v{x}\\ifthenelse{\\equal{\\v}{x}}{yes}{no}", "P(yes)"),
    ("\\newboolean{long}\\setboolean{long}{true}\\ifthenelse{\\boolean{long}}{L}{S}", "P(L)"),
    ("\\newif\\ifdraft\\ifthenelse{\\boolean{draft}}{D}{F}", "P(F)"),
    ("\\ifthenelse{\\not 1>2 \\and \\( 3<2 \\or \\isundefined{\\nodef} \\)}{T}{F}", "P(T)"),
    ("\\ifthenelse{\\value{page}>3}{late}{early}", "P(late)"),
    ("\\newcommand\\q[1]{\\ifthenelse{\\equal{#1}{}}{none}{#1}}\\q{} \\q{z}", "P(none·z)"),
]


@pytest.mark.parametrize("src,want", CONDITIONAL_CASES)
def test_conditionals(src, want):
    assert blocks_text(blocks(src)) == want


# \x tells the counter x's value apart: "unk" where the reader does not know
# it (the first branch), else the value's name.
X = "\\ifnum\\value{x}=9 unk\\else\\ifcase\\value{x} zero\\or one\\or two\\fi\\fi"


def counter_test(name):
    return X.replace("{x}", "{" + name + "}")


Y = counter_test("y")
# the length \g's value: "unk", "zero", "one" or "two" points
G = "".join("\\ifdim\\g=%s %s\\else" % c for c in [("9pt", "unk"), ("0pt", "zero"), ("1pt", "one"), ("2pt", "two")]) \
    + " other" + "\\fi" * 4


# What LaTeX gives, except where the reader cannot know: there "unk".
COUNTER_CASES = [
    # a command met where a block may start counts once
    ("\\newcounter{x}\n\n\\stepcounter{x}" + X, "one"),
    ("\\newcounter{x}\n\n\\refstepcounter{x}" + X, "one"),
    ("\\newlength\\gap\n\n\\addtolength{\\gap}{1pt}\\ifdim\\gap=9pt unk\\else\\ifdim\\gap=1pt one\\else two\\fi\\fi", "one"),
    ("\\newcounter{x}\\begin{description}\\item[a]\\stepcounter{x}" + X + "\\end{description}", "a one"),
    ("\\newcounter{x}\\begin{quote}\\stepcounter{x}" + X + "\\end{quote}", "one"),
    ("\\newcounter{x}\\begin{center}\\stepcounter{x}" + X + "\\end{center}", "one"),
    ("\\newcounter{x}\\begin{minipage}{5cm}\\stepcounter{x}" + X + "\\end{minipage}", "one"),
    ("\\newcounter{x}a\\footnote{\\stepcounter{x}" + X + "}", "a[1] [1] one"),
    ("\\newcounter{x}\\section{A}\\stepcounter{x}" + X, "A one"),
    ("\\newcounter{x}\\newcommand\\s{\\stepcounter{x}}\n\n\\s" + X, "one"),
    # set by code the reader does not run
    ("\\newcounter{x}\\newenvironment{e}{\\stepcounter{x}}{}\\begin{e}\\end{e}" + X, "unk"),
    ("\\newenvironment{e}{\\stepcounter{x}}{}\\newcounter{x}\\begin{e}\\end{e}" + X, "unk"),
    ("\\newcounter{x}\\newtheorem{thm}[x]{T}\\begin{thm}a\\end{thm}" + X, "a unk"),
    ("\\newcounter{x}\\newtheorem{thm}{T}[x]\\begin{thm}a\\end{thm}\\stepcounter{x}" + X, "a one"),
    ("\\newcounter{x}\\whiledo{\\value{x}<2}{\\stepcounter{x}}" + X, "unk"),
    ("\\newcounter{x}\\newcommand\\s{\\addtocounter{x}{1}}\\whiledo{\\value{x}<2}{\\s}" + X, "unk"),
    ("\\newcounter{x}\\newcommand\\s{\\stepcounter{x}}\\newenvironment{e}{\\s}{}\\begin{e}\\end{e}" + X, "unk"),
    ("\\newcounter{x}\\newenvironment{e}{\\s}{}\\newcommand\\s{\\stepcounter{x}}\\begin{e}\\end{e}" + X, "unk"),
    ("\\newcounter{x}\\newlength\\g\\whiledo{\\value{x}<2}{\\{\\stepcounter{x}}\\addtolength{\\g}{1pt}\\ifdim\\g=9pt unk\\else"
     "\\ifdim\\g=1pt one\\else other\\fi\\fi", "one"),
    # in a loop's text read after it nothing it sets is known, past it a
    # setting counts again; a loop naming nothing followed changes nothing
    ("\\newcounter{x}\\whiledo{\\value{x}<2}{\\stepcounter{x}}\\setcounter{x}{1}" + X, "one"),
    ("\\newcounter{x}\\foreach \\i in {}{\\setcounter{x}{2}}" + X, "... unk"),
    ("\\newcounter{x}\\loop\\setcounter{x}{2}\\iffalse\\repeat " + X, "unk"),
    ("\\newcounter{x}\\makeatletter\\@for\\i:=\\do{\\setcounter{x}{2}}" + X, "...unk"),
    ("\\newcounter{x}\\stepcounter{x}\\foreach \\i in {a}{b}\n\n" + X, "... one"),
    ("\\newcounter{x}\\newcommand\\ssa{\\stepcounter{x}}\\newcommand\\ssb{\\ssa}\\whiledo{\\value{x}<2}{\\ssb}" + X, "unk"),
    ("\\newcounter{x}\\newcommand\\ssb{b}\\newenvironment{e}{\\ssb}{}\\stepcounter{x}" + X, "one"),
    # only what such code names is lost: other counters and lengths stay known
    ("\\newcounter{x}\\newcounter{y}\\stepcounter{y}\\whiledo{\\value{x}<2}{\\stepcounter{x}}" + Y, "one"),
    ("\\newcounter{y}\\stepcounter{y}\\newenvironment{e}{\\stepcounter{x}}{}\\begin{e}\\end{e}" + Y, "one"),
    ("\\newcounter{x}\\newcounter{y}\\stepcounter{y}\\newcommand\\s{\\stepcounter{x}}\\whiledo{\\value{x}<2}{\\s}"
     + Y + X, "oneunk"),
    ("\\newcounter{y}\\stepcounter{y}\\newenvironment{e}{\\s}{}\\newcommand\\s{\\stepcounter{x}}" + Y, "one"),
    ("\\newcounter{x}\\newcommand\\s{a}\\newenvironment{e}{\\s}{}\\renewcommand\\s{\\stepcounter{x}}" + X, "unk"),
    ("\\newcounter{x}\\newenvironment{e}{\\stepcounter{x}}{}\\setcounter{x}{1}" + X, "unk"),
    ("\\newcounter{x}\\newcommand\\s{\\newcommand\\t{\\stepcounter{x}}}\\newenvironment{e}{\\t}{}\\s" + X, "unk"),
    ("\\section{A}\\whiledo{1<2}{\\section{B}}" + counter_test("section"), "A unk"),
    ("\\newlength\\g\\newlength\\h\\setlength{\\h}{1pt}\\whiledo{1<2}{\\addtolength{\\g}{1pt}}"
     "\\ifdim\\h=1pt one\\else no\\fi\\ifdim\\g=1pt one\\else no\\fi", "oneone"),
    # a name built or passed in may be any
    ("\\newcounter{y}\\stepcounter{y}\\whiledo{1<2}{\\stepcounter{\\n}}" + Y, "unk"),
    ("\\newcounter{y}\\stepcounter{y}\\newenvironment{e}[1]{\\stepcounter{#1}}{}" + Y, "unk"),
    ("\\newcounter{y}\\stepcounter{y}\\whiledo{1<2}{\\csname c@y\\endcsname=3 }" + Y, "unk"),
    # a group gives a length set in it its value back at its end
    ("\\newlength\\g\\begin{center}\\addtolength{\\g}{1pt}\\end{center}" + G, "zero"),
    ("\\newlength\\g\\setlength{\\g}{2pt}\\begin{center}\\setlength{\\g}{1pt}\\end{center}" + G, "two"),
    ("\\newlength{\\g}{\\setlength{\\g}{1pt}}" + G, "zero"),
    ("\\newlength\\g\\begingroup\\setlength{\\g}{1pt}\\endgroup" + G, "zero"),
    # ... unless set \global: then saves made before it are not given back
    ("\\newlength{\\g}{\\global\\setlength{\\g}{1pt}}" + G, "one"),
    ("\\newlength\\g\\begin{center}\\setlength{\\g}{2pt}{\\global \\setlength\\g{1pt}}\\end{center}" + G, "one"),
    ("\\newlength{\\g}{\\global\\setlength{\\g}{1pt}{\\addtolength{\\g}{1pt}}" + G + "}" + G, "oneone"),
    ("\\newlength\\g\\setlength{\\g}{2pt}\\begin{center}\\setlength{\\g}{1pt}\\begin{center}\\addtolength{\\g}{1pt}"
     "\\end{center}" + G + "\\end{center}" + G, "one two"),
    ("\\newlength\\g\\begin{center}\\addtolength{\\g}{1pt}\\ifdim\\g=1pt one\\else zero\\fi\\end{center}", "one"),
    ("\\newcounter{x}\\loop\\stepcounter{x}\\ifnum\\value{x}<2\\repeat " + X, "unk"),
    ("\\newcounter{x}\\foreach \\i in {1,2} {\\stepcounter{x}}\n\n" + X, "... unk"),
    ("\\newcounter{x}\\makeatletter\\@for\\i:=a,b\\do{\\stepcounter{x}}\n\n" + X, "... unk"),
    # restarts with another counter's steps
    ("\\newcounter{a}\\newcounter{x}\\counterwithin{x}{a}\\stepcounter{x}\\stepcounter{x}\\stepcounter{a}" + X, "zero"),
    ("\\newcounter{a}\\newcounter{x}\\makeatletter\\@addtoreset{x}{a}\\stepcounter{x}\\stepcounter{x}\\stepcounter{a}" + X,
     "zero"),
    ("\\newcounter{a}\\newcounter{x}[a]\\counterwithout{x}{a}\\stepcounter{x}\\stepcounter{x}\\stepcounter{a}" + X, "two"),
    ("\\newcounter{x}\\counterwithin{x}{equation}\\stepcounter{x}" + X, "unk"),
    # undone, a link to a counter code not run steps holds it no longer,
    # though it may have restarted unseen until set
    *[("\\newcounter{y}\\newcounter{z}\\newcounter{x}[y]\\newenvironment{e}{\\stepcounter{y}}{}" + link
       + "\\counterwithout{x}{y}" + X + "\\setcounter{x}{2}" + X, want) for link, want in [
        ("", "unktwo"), ("\\counterwithin{x}{z}", "unktwo"), ("\\counterwithin{z}{y}\\counterwithin{x}{z}", "unkunk")]],
    # headings step their counter down to the class's numbering depth
    ("\\paragraph{P}" + counter_test("paragraph"), "P zero"),
    ("\\setcounter{secnumdepth}{4}\\paragraph{P}" + counter_test("paragraph"), "P one"),
    ("\\documentclass{report}\\begin{document}\\chapter{C}\\subsubsection{S}" + counter_test("subsubsection"),
     "C S zero"),
    ("\\documentclass{book}\\begin{document}\\frontmatter\\chapter{P}\\mainmatter\\chapter{A}"
     + counter_test("chapter"), "P A one"),
    # scrbook numbers only its main matter's chapters; memoir's starred
    # matter switches take their star
    *[("\\documentclass{" + c + "}\\begin{document}\\frontmatter" + s + "\\chapter{P}\\mainmatter" + s + " x\\chapter{A}"
       "\\backmatter\\chapter{Z}" + counter_test("chapter"), "P x A Z one") for c, s in [("scrbook", ""), ("memoir", "*")]],
    ("\\documentclass{amsart}\\begin{document}\\section{A}\\subsubsection{B}" + counter_test("section")
     + counter_test("subsubsection"), "A B oneone"),
    ("\\documentclass{scrartcl}\\begin{document}\\subsubsection{B}" + counter_test("subsubsection"), "B one"),
    ("\\documentclass{scrreprt}\\begin{document}\\chapter{C}\\subsubsection{B}" + counter_test("subsubsection"),
     "C B zero"),
    ("\\documentclass{amsbook}\\begin{document}\\chapter{C}\\subsubsection{B}" + counter_test("subsubsection"),
     "C B one"),
    ("\\documentclass{memoir}\\begin{document}\\chapter{C}\\section{S}\\subsection{T}" + counter_test("section")
     + counter_test("subsection"), "C S T one zero"),
    ("\\documentclass{memoir}\\setsecnumdepth{subsection}\\begin{document}\\chapter{C}\\subsection{T}"
     + counter_test("subsection"), "C T one"),
    ("\\documentclass{memoir}\\begin{document}\\frontmatter\\chapter{P}\\section{Q}\\mainmatter\\chapter{A}"
     + counter_test("chapter") + counter_test("section"), "P Q A one zero"),
    ("\\documentclass{memoir}\\maxsecnumdepth{subsection}\\begin{document}\\frontmatter\\setsecnumdepth{all}"
     "\\mainmatter\\chapter{A}\\subsubsection{B}\\subsection{C}" + counter_test("subsubsection")
     + counter_test("subsection"), "A B C zeroone"),
    # \appendix restarts the top two, not those within them
    ("\\section{A}\\subsection{B}\\subsubsection{C}\\appendix" + counter_test("subsubsection")
     + " " + counter_test("subsection") + " " + counter_test("section"), "A B C one zero zero"),
    ("\\documentclass{report}\\begin{document}\\chapter{A}\\section{B}\\subsection{C}\\appendix"
     + " " + counter_test("subsection") + " " + counter_test("section"), "A B C one zero"),
    # a counter within one that code not run steps is not known either,
    # however the link is made; nor a heading's when the depth is not
    ("\\newcounter{prob}\\newcounter{x}[prob]\\newenvironment{prob}{\\refstepcounter{prob}}{}\\begin{prob}"
     "\\stepcounter{x}\\stepcounter{x}\\end{prob}\\begin{prob}\\stepcounter{x}" + X + "\\end{prob}", "unk"),
    ("\\newcounter{y}\\newcounter{x}\\newenvironment{e}{\\stepcounter{y}}{}\\counterwithin{x}{y}\\begin{e}\\end{e}"
     "\\stepcounter{x}\\stepcounter{x}\\begin{e}\\end{e}" + X, "unk"),
    ("\\newcounter{z}\\newcounter{y}\\newcounter{x}\\counterwithin{x}{y}\\newenvironment{e}{\\stepcounter{z}}{}"
     "\\counterwithin{y}{z}\\stepcounter{x}" + X, "unk"),
    ("\\newenvironment{lec}{\\section{L}}{}\\begin{lec}\\end{lec}\\subsection{A}\\begin{lec}\\end{lec}\\subsection{B}"
     + counter_test("subsection"), "L A L B unk"),
    # a starred heading steps nothing: an environment built on one holds no counter
    ("\\newenvironment{e}{\\section*{X}}{}\\section{A}\\subsection{B}\\subsection{C}" + counter_test("subsection"),
     "A B C two"),
    ("\\newenvironment{e}{\\setcounter{secnumdepth}{0}}{}\\begin{e}\\end{e}\\section{A}" + counter_test("section"),
     "A unk"),
    ("\\newcounter{n}\\whiledo{\\value{n}<1}{\\stepcounter{n}\\setcounter{secnumdepth}{0}}\\section{A}"
     + counter_test("section"), "A unk"),
    ("\\documentclass{memoir}\\begin{document}\\newcounter{n}\\whiledo{\\value{n}<1}{\\stepcounter{n}"
     "\\setsecnumdepth{none}}\\mainmatter\\chapter{A}" + counter_test("chapter"), "A unk"),
    # a length forgotten, or set \global however reached, stays so past the group
    ("\\newcounter{n}\\newlength\\g\\begin{center}\\whiledo{\\value{n}<2}{\\stepcounter{n}\\global\\addtolength{\\g}{1pt}}"
     "\\end{center}" + G, "unk"),
    ("\\newlength\\g{\\global\\g=1pt}" + G, "=1ptunk"),
    ("\\newlength\\g{\\global\\advance\\g by 1pt}" + G, "by 1ptunk"),
    ("\\newlength\\g\\newcommand\\sg{\\setlength\\g{1pt}}{\\global\\sg}" + G, "unk"),
    ("\\newlength\\g\\newcommand\\sg{\\setlength\\g{1pt}}{\\sg}" + G, "zero"),
    # ... whatever the command's name, and where it cannot be told which
    ("\\newlength\\g\\newcommand\\setgapfromtheparams{\\setlength\\g{1pt}}{\\global\\setgapfromtheparams}" + G, "unk"),
    ("\\newlength\\g\\newcommand\\sg{\\setlength\\g{1pt}}{\\global\\expandafter\\sg\\relax}" + G, "unk"),
    # a command given its length as an argument: lengths unknown, counters
    # and lengths set after still followed
    ("\\newlength\\g\\newcounter{x}\\newcommand\\bump[1]{\\addtolength{#1}{1pt}}{\\global\\bump\\g}"
     "\\stepcounter{x}" + X + G + "\\setlength\\g{2pt}" + G, "oneunktwo"),
    # \bgroup...\egroup is a group too
    ("\\newlength\\g\\bgroup\\setlength\\g{1pt}\\egroup" + G, "zero"),
    ("\\newlength\\g\\setlength\\g{2pt}\\bgroup\\addtolength\\g{1pt}\\bgroup\\global\\setlength\\g{1pt}\\egroup"
     "\\egroup" + G, "one"),
    ("\\newlength\\g\\bgroup{\\setlength\\g{1pt}\\egroup}" + G, "zero"),
    # "}" closes a \bgroup and \egroup a "{": TeX takes them for one another
    ("\\newlength\\g\\bgroup\\setlength\\g{1pt}}" + G, "zero"),
    ("\\newlength\\g{\\setlength\\g{1pt}\\egroup" + G, "zero"),
    ("\\newlength\\g a {\\bf b \\setlength\\g{1pt}\\egroup c " + G, "a b c zero"),
    # a note's text and a margin note's are groups
    ("\\newlength\\g a\\footnote{\\setlength\\g{1pt}}" + G, "a[1]zero [1]"),
    ("\\newlength\\g a\\marginpar{\\setlength\\g{1pt}}" + G, "a[1]zero [1]"),
    # lengths: an em is the font's; units count in whole scaled points
    ("\\newlength\\gap\\setlength{\\gap}{1em}\\ifdim\\gap=9pt unk\\else\\ifdim\\gap=10pt ten\\else other\\fi\\fi", "unk"),
    ("\\newlength\\gap\\setlength{\\gap}{1cm}\\ifdim\\gap=1864679sp exact\\else off\\fi "
     "\\ifdim 2.54cm=1in same\\else differ\\fi", "exactdiffer"),
    ("\\newlength\\gap\\setlength{\\gap}{0.5pt}\\addtolength{\\gap}{0.3\\gap}"
     "\\ifdim\\gap=32768sp unk\\else\\ifdim\\gap=42598sp exact\\else off\\fi\\fi", "exact"),
    # the argument of \newcounter is one group and an optional counter
    ("\\newcounter{x}{hello} \\newcounter{y}[section]{hi} \\newcounter {z} [section]{hey}", "hello hi hey"),
    # the counter and length commands take their own arguments, a register
    # braced or not, and leave the group after them
    ("\\newlength{\\g}{a} \\newlength\\h{b} x \\newlength{\\i}{c}", "a b x c"),
    ("\\newlength\\g\\setlength\\g{1pt}{a} x \\addtolength\\g{1pt}{b} \\addtolength{\\g}{1pt}{c}" + G, "a x b cother"),
    ("\\newlength\\g x \\settoheight\\g{A}{a} \\settodepth{\\g}{A}{b} \\settowidth\\g{A}{c}", "x a b c"),
    ("\\newcounter{x}x \\setcounter{x}{2}{a} \\addtocounter{x}{-1}{b} " + X, "x a b one"),
    # an argument may stand unbraced: one control sequence or one character
    ("\\newlength\\x\\setlength\\x\\y{text} \\setcounter{page}3{third}", "text third"),
    ("\\newcounter{x}\\addtocounter {x} 2 {b}" + X, "btwo"),
    ("\\newcounter{x}\\setcounter{x}2" + X + "\\setcounter{x}\\relax" + X, "twounk"),
    # definitions the reader does not make, of a name an environment's code
    # uses, and xparse's environments: what they step is not known after
    *[("\\newcounter{x}\\newenvironment{e}{\\zz}{}" + d + "\\begin{e}\\end{e}" + X, "...unk") for d in [
        "\\gdef\\zz{\\stepcounter{x}}", "\\edef\\zz{\\noexpand\\stepcounter{x}}", "\\xdef\\zz#1{\\stepcounter{x}}",
        "\\makeatletter\\@namedef{zz}{\\stepcounter{x}}", "\\expandafter\\gdef\\csname zz\\endcsname{\\stepcounter{x}}",
        "\\expandafter\\def\\csname\\name\\endcsname{}"]],
    ("\\newcounter{x}\\newenvironment{e}{\\zz}{}\\gdef\\zz{}\\gdef\\yy{\\stepcounter{x}}\\stepcounter{x}" + X, "one"),
    ("\\newcounter{x}\\NewDocumentEnvironment{e}{}{\\stepcounter{x}}{}\\begin{e}\\end{e}" + X, "unk"),
]


@pytest.mark.parametrize("src,want", COUNTER_CASES)
def test_counters_and_lengths(src, want):
    got = " ".join(plain(src).split())
    # "...": only the end is the test's, the rest is the loop's text
    assert got.endswith(want[3:]) if want.startswith("...") else got == want


def test_comment_line_before_a_blank_line_still_ends_the_paragraph():
    src = "See \\href{http://x.org}%c\n{site} and \\href{http://y.org}%c\n\nNext"
    assert blocks_text(blocks(src)) == "P(See·L(site|http://x.org)·and·L(|http://y.org))P(Next)"


SWITCHES = ("\\makeatletter\\if@twocolumn C\\else c\\fi\\if@twoside S\\else s\\fi\\if@titlepage T\\else t\\fi"
            "\\ifx\\if@openright\\undefined-\\else\\if@openright R\\else r\\fi\\fi"
            "\\ifx\\if@mainmatter\\undefined-\\else\\if@mainmatter M\\else m\\fi\\fi")


@pytest.mark.parametrize("head,want", [
    ("\\documentclass{article}", "P(cst--)"),
    ("\\documentclass{report}", "P(csTr-)"),
    ("\\documentclass{book}", "P(cSTRM)"),
    ("\\documentclass[twocolumn,twoside,titlepage]{article}", "P(CST--)"),
    ("\\documentclass[oneside, openany,notitlepage]{book}", "P(cstrM)"),
    ("\\documentclass[openright]{report}", "P(csTR-)"),
    # Other classes have defaults of their own: only the options decide
    # (the title-page switch stays undecided, its first branch taken).
    ("\\documentclass[oneside,onecolumn]{memoir}", "P(csT--)"),
])
def test_latex_switches_follow_the_class(head, want):
    # as pdflatex prints them for each class and its options
    assert blocks_text(blocks(head + "\\begin{document}" + SWITCHES + "\\end{document}")) == want


def test_book_matter_commands_set_their_switch():
    src = ("\\documentclass{book}\\begin{document}\\makeatletter\\frontmatter\\if@mainmatter M\\else m\\fi"
           "\\mainmatter\\if@mainmatter M\\else m\\fi\\backmatter\\if@mainmatter M\\else m\\fi\\end{document}")
    assert blocks_text(blocks(src)) == "P(mMm)"


def test_column_commands_set_their_switch():
    src = ("\\documentclass[twocolumn]{article}\\begin{document}\\makeatletter\\if@twocolumn C\\else c\\fi"
           "\\onecolumn\\if@twocolumn C\\else c\\fi\\twocolumn\\if@twocolumn C\\else c\\fi\\end{document}")
    assert blocks_text(blocks(src)) == "P(CcC)"


def test_a_definition_between_two_tests_is_seen_by_the_second():
    # The first scan counts the unknown \ifbar as a switch and finds no end;
    # once \ifbar is a macro, the second branch ends at its \fi.
    src = "One \\iffalse h1 \\ifbar \\fi s1\n\n\\def\\ifbar{x}\nTwo \\iffalse h2 \\ifbar \\fi s2"
    assert blocks_text(blocks(src)).endswith("P(Two·s2)")


def test_many_closed_conditionals_in_a_large_document():
    # each skip costs what it passes over, not the rest of the document
    words = "word " * 200
    hidden = "".join(f"{words}\n\n\\iffalse DROP{i}\\fi\n\n" for i in range(200))
    taken = "".join(f"{words}\n\n\\ifnum1=1 KEEP{i}\\else DROP{i}\\fi\n\n" for i in range(200))
    # unended tests before them are remembered, never rescanned
    unended = "\\iffalse x\n\n" * 3000
    for src in (hidden, taken, unended + hidden):
        text = blocks_text(blocks(src))
        assert "DROP" not in text
    assert blocks_text(blocks(taken)).count("KEEP") == 200
    assert blocks_text(blocks(unended + "\\iffalse a \\fi b")).endswith("P(b)")


def test_conditionals_without_macro_expansion():
    # Conditionals are read whatever the macro setting.
    assert blocks_text(blocks("a \\iffalse hidden \\fi b", "latex-latex_macros")) == "P(a·b)"


@pytest.mark.parametrize("src,want", [
    # a branch that never ends is a misreading: the text is read on
    ("\\iffalse " + "x \\begin{itemize} " * 40000, "P(x)BulletList"),
    ("\\iffalse " * 100000 + "x", "P(x)"),
    ("\\iftrue " * 100000 + "x" + "\\fi " * 100000, "P(x)"),
    ("\\iffalse " * 100000 + "x" + "\\fi " * 100000, ""),
    ("\\newcommand\\t[1]{\\ifnum#1>1 \\ifx\\a\\b y\\fi\\fi}" + "\\t{2}" * 1000, "P(" + "y" * 1000 + ")"),
    ("\\ifnum" + "\\numexpr(" * 50000 + "1 x", None),
    ("\\ifthenelse{" + "\\not" * 50000 + " 1=1}{a}{b}", "P(a)"),
])
def test_deep_and_unclosed_conditionals(src, want):
    got = blocks_text(blocks(src))
    if want is not None:
        assert got == want


@pytest.mark.parametrize("env, shown", [("comment", ""), ("verbatim", "    x\n"), ("lstlisting", "    x\n"),
                                        ("tikzpicture", "")])
def test_raw_text_an_environment_code_opens_ends_with_it(env, shown):
    # The marker is in the end code, never in the source: the text read
    # raw stops at the environment's \end, and the document goes on.
    code = "{\\begin{%s}}{\\end{%s}}" % (env, env)
    out = md("\\newenvironment{w}" + code + "\\begin{w}x\\end{w}\n\nafter\n\n\\section{S}")
    assert out == "::: w\n" + shown + ":::\n\nafter\n\n# S"


# Raw text the body opens runs to its own end marker, past the \end of
# the environment around it.
@pytest.mark.parametrize("src, want", [
    ("\\usepackage{comment}\\newenvironment{ex}{(}{)}\\begin{ex}a \\begin{comment}\n\\end{ex} hidden\n\\end{comment}"
     "\\end{ex} z", "::: ex\n(a\n\n)\n:::\n\nz"),
    ("\\newenvironment{ex}{(}{)}\\begin{ex}\\begin{lstlisting}\ncode \\end{ex}\n\\end{lstlisting}\\end{ex} z",
     "::: ex\n(\n\n    code \\end{ex}\n\n)\n:::\n\nz"),
    ("\\newenvironment{ex}{(}{)}\\begin{ex}a \\begin{tikzpicture}\\node {\\end{ex}};\\end{tikzpicture} b\\end{ex} z",
     "::: ex\n(a\n\nb\\)\n:::\n\nz"),
    ("\\newenvironment{ex}{(}{)}\\begin{ex}a \\begin{equation}x \\mbox{\\end{ex}} y\\end{equation}\\end{ex} z",
     "(a $$\\begin{equation}\nx \\mbox{\\end{ex}} y\n\\end{equation}$$) z"),
])
def test_raw_text_the_body_opens_runs_past_the_environment_end(src, want):
    assert md(src) == want


def test_macros_off_keep_definitions_raw():
    bs = blocks("\\newcommand{\\hi}[1]{Hello #1!}\n\\hi{World}", "latex-latex_macros")
    assert bs == [{"t": "RawBlock", "c": ["latex", "\\newcommand{\\hi}[1]{Hello #1!}"]}]
    assert blocks("\\let\\a=\\b", "latex-latex_macros") == [{"t": "RawBlock", "c": ["latex", "\\let\\a=\\b"]}]
    src = "\\newenvironment{b}[1]{X#1}{Y}"
    assert blocks(src + "\\begin{b}{a}c\\end{b}", "latex-latex_macros")[0] == {"t": "RawBlock", "c": ["latex", src]}


def test_macro_named_like_a_section_expands_first():
    assert inl("\\renewcommand{\\section}[1]{S:#1}\\section{x}") == "S:x"
    # a \let copy of the reader's heading stays a heading inside the new one
    bs = blocks("\\let\\oldsection\\section\\renewcommand\\section[1]{\\oldsection{S #1}}\\section{A} b")
    assert [b["t"] for b in bs] == ["Header", "Para"] and render(bs[0]["c"][2]) == "S·A"


def test_expansion_count_limit():
    # 100,000 expansions in one read, then the name is an ordinary command.
    src = "\\newcommand{\\a}{x}" + "\\a " * 100002
    text = render(blocks(src + "\n", "latex+raw_tex")[0]["c"])
    assert text == "x" * 100000 + "R[latex](\\a)" * 2


HOSTILE = [
    # Self-reference and exponential growth, in one read and across notes.
    "\\def\\a{\\a x}\\a",
    "\\def\\a{\\a\\a}\\a",
    "\\def\\a#1{\\a{#1#1}}\\a{x}",
    "\\def\\a{\\footnote{\\a\\a}}\\a",
    "\\newcommand{\\b}[1]{#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1}\\b{\\b{\\b{\\b{\\b{\\b{\\b{xxxxxxxx}}}}}}}",
    "{" * 100000,
    "\\footnote{" * 100000,
    "``" * 50000,
    "\\bf " * 50000,
    "\\begin{quote}" * 20000,
    "\\end{" * 100000 + "}",
    "\\begin{comment}" + "\\end{" * 100000,
    # Finding the document's end past verbatim text and unclosed names.
    "\\begin{document}" + "\\begin{" * 100000,
    "\\begin{document}" + "\\begin{verbatim}\\end{verbatim}" * 30000 + "\\verb|" * 50000,
    "\\begin{tabbing}" + "a\\=b\\kill\\\\" * 30000,
    "\\MakeUppercase{" * 50000,
    # Copies of a long macro, symbols and @ names expanding themselves.
    "\\def\\a{" + "x" * 50000 + "}" + "\\let\\b\\a " * 50000,
    "\\newcommand\\~{\\~\\~}\\~" + "\\makeatletter\\def\\@a{\\@a\\@a}\\@a",
    "\\char\"" * 100000,
    # Environments whose code opens themselves again.
    "\\newenvironment{a}{\\begin{a}}{}" + "\\begin{a}x\\end{a}" * 2000,
    "\\newenvironment{a}{\\begin{a}\\begin{a}}{\\end{a}}" + "\\begin{a}x\\end{a}" * 2000,
    "\\begin{alltt}" + "\\textbf{" * 50000 + "\\(" * 50000 + "\\'" * 50000 + "\\x[" * 50000,
]


def doubling(leaf, levels=24):
    """Macros each calling the one before twice, the first giving `leaf`."""
    names = [chr(ord("A") + i) for i in range(levels)]
    defs = ["\\def\\%s{%s}" % (names[0], leaf)]
    defs += ["\\def\\%s{\\%s\\%s}" % (names[i], names[i - 1], names[i - 1]) for i in range(1, levels)]
    return "\n".join(defs) + "\n\\" + names[-1]


@pytest.mark.parametrize("leaf", ["x " * 20, "` " * 20, "{x}" * 13, "\\cite{x}" * 4, "\\\\" * 16,
                                  "$x$" * 10, "\\footnote{x x x x x}" * 3, "\\item x" * 6, "\\section{x}" * 4])
def test_expansion_builds_in_proportion_to_the_input(leaf):
    # A few hundred bytes of doubling macros would build tens of megabytes:
    # what expansion builds is bounded, and the text after it is kept.
    src = doubling(leaf) + "\n\nAfter."
    for fmt in ("latex", "latex+raw_tex"):
        out = _velorin.convert(fmt, "json", src)
        assert len(out) < 64 * len(src) + 10_000_000
        assert '"After."' in out


@pytest.mark.parametrize("leaf", ["\\emph{x x x", "\\begin{quote}x x x", "\\section{x x x"])
def test_expansion_cut_keeps_the_groups_it_opened_closed(leaf):
    # The budget cuts inside a group the expansion opened: the group still
    # ends there, and the document's own text after it keeps its structure.
    closer = "\\end{quote}" if "quote" in leaf else "}"
    src = doubling(leaf + " " + closer) + "\n\n\\section{Tail}\n\nAfter."
    doc = json.loads(_velorin.convert("latex", "json", src))
    assert [b["t"] for b in doc["blocks"][-2:]] == ["Header", "Para"]
    assert render(doc["blocks"][-1]["c"]) == "After."


@pytest.mark.parametrize("src", [
    "\\def\\a{" + "x " * 5000 + "}" + "\\a " * 16000,
    # A table whose body comes from a macro: its cells are read later, by
    # parsers of their own, and are charged as expanded text too.
    "\\def\\t{\\begin{tabular}{l}" + "x&" * 20000 + "}\n" + ("\\t%" + "y" * 100 + "\n\\end{tabular}\n\n") * 400,
], ids=["macro", "table"])
def test_long_macro_used_many_times_builds_in_proportion_to_the_input(src):
    # Each three-byte use of a long macro made thousands of nodes: what the
    # uses build is bounded by the input, and the document's own text after
    # them is kept.
    src += "\n\n\\section{Tail}\n\nAfter."
    out = _velorin.convert("latex", "json", src)
    assert len(out) < 64 * len(src) + 8_000_000
    doc = json.loads(out)
    assert [b["t"] for b in doc["blocks"][-2:]] == ["Header", "Para"]
    assert render(doc["blocks"][-1]["c"]) == "After."


@pytest.mark.parametrize("body", [
    "\\footnote{" * 20 + "y" * 50000 + "}" * 20,
    "\\begin{tabular}{l}" + "\\footnote{" * 10 + "y" * 50000 + "}" * 10 + "\\end{tabular}",
], ids=["notes", "cell"])
def test_text_of_a_note_from_expansion_is_charged_once(body):
    # The text is charged when the macro's text is read; the parsers of the
    # notes and cells that read it again charge only what they build.
    src = "\\def\\n{" + body + "}\n" + "\\n\n\n" * 50 + "\\section{Tail}\n\nAfter."
    out = _velorin.convert("latex", "json", src)
    assert out.count('"' + "y" * 50000) == 50 and '"After."' in out


def test_ordinary_macro_use_is_not_cut():
    # A boilerplate macro used thousands of times in a long manual.
    src = ("\\newcommand{\\warn}{\\par\\noindent\\textbf{Warning.} \\emph{Do not operate the machine "
           "without its cover in place.}\\par}\n" + "".join("Step text %d. \\warn\n" % i for i in range(4000))
           + "\\section{Last}\n")
    out = _velorin.convert("latex", "plain", src)
    assert out.count("Warning.") == 4000 and out.rstrip().endswith("Last")


@pytest.mark.parametrize("src", [
    # Letter parts copied into every letter, opening and closing.
    "\\setkomavar{subject}{" + "word " * 2000 + "}" + "\\opening{x}" * 20000,
    "\\setkomavar{fromname}{" + "word " * 2000 + "}" + "\\begin{letter}{x}\\closing{y}\\end{letter}" * 5000,
    "\\address{" + "word " * 2000 + "}\\signature{" + "word " * 2000 + "}"
    + "\\begin{letter}{x}\\closing{y}\\end{letter}" * 5000,
    # A repeated column group gives every table thousands of columns.
    "\\begin{tabular}{*{999999}{l}}a\\end{tabular}\n" * 2000,
])
def test_copies_stay_in_proportion_to_the_input(src):
    out = _velorin.convert("latex", "json", src)
    assert len(out) < 64 * len(src) + 8_000_000


def test_a_long_list_built_by_xdef_leaves_later_macros_expanding():
    src = "\\def\\l{}" + "\\xdef\\l{\\l,item}" * 40000 + "[\\l]\\newcommand\\q{Q}[\\q]"
    out = _velorin.convert("latex", "plain", src)
    assert out.count(",item") == 40000 and out.rstrip().endswith("[Q]")


@pytest.mark.parametrize("src", [
    # each definition doubles its text: past the copying budget the macro
    # keeps its text as written less its own name, never calling itself
    "\\def\\a{xyz}" + "\\xdef\\a{\\a\\a}" * 60 + "[\\a]\\newcommand\\q{Q}[\\q]",
    "\\def\\a{xyz}" + "\\xdef\\a{\\a\\a\\noexpand\\a}" * 60 + "[\\a]\\newcommand\\q{Q}[\\q]",
])
def test_definitions_past_the_copying_budget_stay_bounded(src):
    out = _velorin.convert("latex", "plain", src)
    assert len(out) < 64 * len(src) + 8_000_000 and out.rstrip().endswith("[Q]")


@pytest.mark.parametrize("src, want", [
    # a list built at its front: each item put before the old text
    ("\\def\\l{}" + "\\xdef\\l{item,\\l}\n" * 4000 + "[\\l]\\def\\t{Title}\\edef\\T{\\t}[\\T]", "[" + "item," * 4000 + "]"),
    # one definition past the copying budget leaves later ones expanding
    ("\\def\\a{" + "a" * 100 + "}\\def\\b{" + "\\a" * 10 + "}\\def\\c{" + "\\b" * 10 + "}\\def\\d{"
     + "\\c" * 10 + "}\\edef\\e{" + "\\d" * 45 + "}\\def\\t{Title}\\edef\\T{\\t}[\\T] [\\t]", "[Title] [Title]"),
])
def test_long_definitions_leave_later_ones_defined(src, want):
    out = _velorin.convert("latex", "plain", src)
    assert want in out and "[Title]" in out


def test_letter_parts_are_copied_in_ordinary_letters():
    src = ("\\setkomavar{fromname}{Joe}\\setkomavar{subject}{Meeting}"
           + "\\begin{letter}{Jane}\\opening{Dear Jane,}\\closing{Yours,}\\end{letter}" * 300)
    out = plain(src)
    assert out.count("Meeting") == 300 and out.count("Joe") == 600


@pytest.mark.parametrize("src", HOSTILE, ids=range(len(HOSTILE)))
def test_hostile_input_finishes(src):
    start = time.monotonic()
    for fmt in ("latex", "latex+raw_tex"):
        # Expansion, copies of groups and nesting stay in proportion to the input.
        assert len(_velorin.convert(fmt, "json", src)) < 64 * len(src) + 8_000_000
    assert time.monotonic() - start < 60


def test_raw_environment_with_many_end_markers():
    src = "\\begin{x}" + "\\end{" * 100000
    bs = blocks(src, "latex+raw_tex")
    assert bs[0]["t"] == "RawBlock"


def table_shape(b):
    """Columns and the cell texts of a Table block, row by row."""
    assert b["t"] == "Table", b
    rows = b["c"][3][1] + [r for body in b["c"][4] for r in body[3]]
    return len(b["c"][2]), [[render(c[4][0]["c"]) if c[4] else "" for c in r[1]] for r in rows]


@pytest.mark.parametrize("src", [
    # the column specification on the line after \begin{tabular}, or after a comment
    "\\begin{tabular}\n{lcr}\na & b & c\\\\\n\\end{tabular}",
    "\\begin{tabular}[t] % position\n  {l|c|r}\na & b & c\\\\\n\\end{tabular}",
    "\\begin{tabular*}{\\textwidth}\n{lcr}\na & b & c\\\\\n\\end{tabular*}",
    # a tabular in a brace group with size or font declarations
    "{\\small \\begin{tabular}{lcr}\na & b & c\\\\\n\\end{tabular}}",
    "{\\footnotesize\\bfseries % c\n\\begin{tabular}{lcr}\na & b & c\\\\\n\\end{tabular}\n}",
])
def test_tabulars_where_real_files_put_them(src):
    bs = blocks(src + "\n\nafter")
    assert [b["t"] for b in bs] == ["Table", "Para"]
    assert table_shape(bs[0]) == (3, [["a", "b", "c"]])


def test_brace_groups_without_a_table_stay_text():
    assert inl("{\\small text} more") == "Sp(text)·more"
    assert inl("{\\small \\textbf{x} \\begin{tabular}{l}a\\end{tabular}}") == "Sp(S(x)·a)"
    # A blank line after \begin{tabular}: a later group is not its specification.
    t = blocks("\\begin{tabular}\n\n{lc}a\\end{tabular}")[0]
    assert t["t"] == "Table" and [c[0]["t"] for c in t["c"][2]] == ["AlignDefault"]



# A long table's head and foot markers end their rows; it reads as its first
# and last pages show it: the first head (or the head), the body and the
# last foot (or the foot), without the repeats set at page breaks.
@pytest.mark.parametrize("rows, head, body, foot", [
    ("Aa & Bb \\\\ \\hline \\multicolumn{2}{c}{Cc}\\endfirsthead Aa & Bb \\\\ \\hline \\endhead Dd & Ee \\\\",
     [["Aa", "Bb"], ["Cc"]], [["Dd", "Ee"]], []),
    ("Aa & Bb \\\\ \\hline \\endhead \\hline Ff & Gg \\\\ \\endfoot \\hline Ll & Mm \\\\ \\endlastfoot "
     "Dd & Ee \\\\ Hh & Ii \\\\", [["Aa", "Bb"]], [["Dd", "Ee"], ["Hh", "Ii"]], [["Ll", "Mm"]]),
    ("Aa & Bb \\endhead Ff & Gg \\endfoot Dd & Ee", [["Aa", "Bb"]], [["Dd", "Ee"]], [["Ff", "Gg"]]),
    # an empty last foot or first head still puts the repeated one aside
    ("Aa & Bb \\\\ \\endhead Ff & Gg \\\\ \\endfoot \\hline \\endlastfoot Dd & Ee \\\\",
     [["Aa", "Bb"]], [["Dd", "Ee"]], []),
    ("\\hline\\endfirsthead Aa & Bb \\\\ \\endhead Dd & Ee \\\\", [], [["Dd", "Ee"]], []),
])
def test_long_table_parts_as_its_pages_show_them(tmp_path, rows, head, body, foot):
    src = "\\begin{longtable}{ll}" + rows + "\\end{longtable}"
    t = blocks(src)[0]["c"]

    def texts(rs):
        return [[render(c[4][0]["c"]) if c[4] else "" for c in r[1]] for r in rs]

    assert (texts(t[3][1]), texts(t[4][0][3]), texts(t[5][1])) == (head, body, foot)
    pdf_text(tmp_path, src, "\\usepackage{longtable}")
    lines = subprocess.run(["pdftotext", "-layout", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True,
                           check=True).stdout
    assert [w for w in lines.split() if w.isalpha()] == [w for r in head + body + foot for w in r]

@pytest.mark.parametrize("rows, caption", [
    ("\\caption{Cap}\\\\ Aa & Bb \\\\", "Cap"),
    # the first head's caption; the repeated head's "continued" one goes with it
    ("\\caption{Cap}\\label{t}\\\\ Aa & Bb \\\\ \\endfirsthead \\caption[]{Cont}\\\\ Aa & Bb \\\\ "
     "\\endhead Dd & Ee \\\\", "Cap"),
])
def test_long_table_caption_row_is_the_caption(tmp_path, rows, caption):
    src = "\\begin{longtable}{ll}" + rows + "\\end{longtable}"
    t = blocks(src)[0]["c"]
    assert render(t[1][1][0]["c"]) == caption
    rows = t[3][1] + [r for b in t[4] for r in b[3]] + t[5][1]
    assert [[render(c[4][0]["c"]) for c in r[1]] for r in rows] == [["Aa", "Bb"]] + (
        [["Dd", "Ee"]] if "Dd" in src else [])
    words = pdf_text(tmp_path, src, "\\usepackage{longtable}").split()
    assert caption in words and "Cont" not in words


def test_pictures_are_no_text():
    src = "A\n\n\\begin{tikzpicture}[x=2pt]\n\\draw (0,0) -- (1,1);\n\\end{tikzpicture}\n\n\\begin{picture}(10,10)\\put(0,0){x}\\end{picture}B"
    assert [render(b["c"]) for b in blocks(src)] == ["A", "B"]
    raw = blocks(src, "latex+raw_tex")
    assert [b["t"] for b in raw] == ["Para", "RawBlock", "RawBlock", "Para"]
    assert raw[1]["c"][1].startswith("\\begin{tikzpicture}[x=2pt]")
    # also inside a group or a command's argument
    assert inl("a {\\begin{tikzpicture}\\draw (0,0);\\end{tikzpicture}} b \\fbox{\\begin{picture}(1,1)\\put(0,0){x}\\end{picture}} c") \
        == "a·b·c"


def plain(text):
    return _velorin.convert("latex", "plain", text)


# Forms from TeX Live's own documents where text went missing: the source and
# the plain text it must give.
REAL_FILE_CASES = [
    # A manual showing a whole document: the example's \end{document} is text.
    ("\\begin{document}\nA\n\\begin{verbatim}\n\\begin{document}\nx\n\\end{document}\n\\end{verbatim}\nB\n"
     "\\end{document}\nafter", "A\n\n    \\begin{document}\n    x\n    \\end{document}\n\nB"),
    ("\\begin{document}\nA \\verb|\\end{document}| B\n\\end{document}\nafter", "A \\end{document} B"),
    ("\\begin{document}\nA \\verb+x+\n\\begin{comment}\n\\end{document}\n\\end{comment}\nB\\end{document}C", "A x\n\nB"),
    # A \verb whose delimiter never comes ends with its line for this search.
    ("\\begin{document}\nA \\verb|x\n\\end{document}\nafter", "A x"),
    # Package code ends lines with a \verb: no text follows it there.
    ("\\documentclass{article}\n\\let\\Verb\\verb\n\\begin{document}\nHello\n\\end{document}\nTrailing notes",
     "Hello"),
    ("\\let\\Verb\\verb \r\n\\begin{document}\r\nHello\r\n\\end{document}\r\nTrailing notes", "Hello"),
    # Kernel commands without arguments leave the group after them alone.
    ("\\vfill{\\footnotesize Tested with v2.4a.}", "Tested with v2.4a."),
    ("\\tiny{small print} and \\relax{more}", "small print and more"),
    ("\\null{x}\\leavevmode{y}\\strut{z}", "xyz"),
    # The kernel's boxes keep their text and drop their sizes and positions.
    ("a \\fbox{boxed} b \\centerline{centred}", "a boxed b centred"),
    ("\\framebox[2cm][l]{f} \\makebox[2cm]{m} \\shortstack[l]{s}", "f m s"),
    ("\\parbox[t][2cm][s]{3cm}{para box} \\raisebox{2pt}[1pt][0pt]{raised}", "para box raised"),
    # The kernel's text symbols.
    ("a\\textendash b\\textemdash c \\textunderscore\\textbar\\textbraceleft\\textbraceright",
     "a\u2013b\u2014c _|{}"),
    ("\\dag\\ddag\\texttrademark\\textquestiondown \\th\\DH", "\u2020\u2021\u2122\u00bf\u00fe\u00d0"),
    # Characters by code: decimal, octal, hexadecimal and backquoted; one space ends the number.
    ("\\texttt{\\char92 copy} \\char'134 x \\char\"5C y \\char`a", "\\copy \\x \\y a"),
    ("\\char0 \\char 99999999999 z\\char", "z"),
    # Case changes keep their text, mapped as TeX maps it (math keeps its case).
    ("\\MakeUppercase{up \\emph{str} stra\u00dfe $x$ \\texttt{tt}} x", "UP STR STRASSE x TT x"),
    ("\\MakeLowercase{ABC \\textbf{D\u00c9F}} \\uppercase{a}\\lowercase{B}", "abc d\u00e9f Ab"),
    # Tab commands in tabbing are no accents or text; a \\kill line only sets stops.
    ("\\begin{tabbing}\nName \\hspace{2cm} \\= Value \\kill\nAlpha \\> one \\\\\nBeta \\> two \\+ \\\\\n"
     "\\< Gamma \\> three % \\= x\n\\end{tabbing}\nafter", "Alpha one\nBeta two\nGamma three\n\nafter"),
    ("\\begin{tabbing}a\\=b\\\\c\\>d\\\\x\\kill\\end{tabbing}", "a b\nc d"),
    # Starred forms take their arguments with them.
    ("\\hspace*{1cm}x \\vspace*{2mm} y \\newtheorem*{thm}{Theorem}z \\unknown*[a]{b}w", "x y z w"),
    ("\\unknown* star", "* star"),
    # Layout arguments of standard environments are no text.
    ("\\begin{thebibliography}{99}\n\\bibitem{k} Knuth.\n\\end{thebibliography}", "Knuth."),
    # Each entry of a bibliography is a paragraph, opened by its label when it has one.
    ("\\begin{thebibliography}{99}\n\\bibitem{k} Knuth,\nTeX.\n\\bibitem[Lam94]{l} Lamport.\\end{thebibliography}",
     "Knuth, TeX.\n\n[Lam94] Lamport."),
    ("\\begin{list}{$\\bullet$}\n{\\setlength{\\itemsep}{0pt}}\\item one\\end{list}", "one"),
    ("\\begin{multicols}{2}text\\end{multicols}", "text"),
    ("\\LaTeXe{} and \\TeX{}", "LaTeX2\u03b5 and TeX"),
    # A quotation left open ends with the group, the paragraph or the block
    # command it was opened before: a stray backquote takes no more.
    ("Press \\texttt{`} to open. ``open\n\nNext \\emph{`a} b `x\n\\section{S}\nc `y\\begin{quote}q\\end{quote}",
     "Press \u2018 to open. \u201copen\n\nNext \u2018a b \u2018x\n\nS\n\nc \u2018y\n\n  q"),
    # A margin note keeps its text, as a note beside the sentence.
    ("x\\marginpar{margin note} y \\marginpar[left]{right}", "x[1] y [2]\n\n[1] margin note\n\n[2] right"),
    # A link inside the document keeps the text its author wrote.
    ("see \\hyperref[sec:a]{the \\emph{first} part} now", "see the first part now"),
    # Horizontal spaces keep words apart.
    ("one\\quad two\\qquad three\\enspace four", "one\u2003two\u2003\u2003three\u2002four"),
    # A definition in the middle of a paragraph is recorded.
    ("\\makeatletter\n\\newcommand{\\hi}[1]{Hello #1}\n\\def\\x{X}\n\\begin{document}\\hi{you} \\x", "Hello you X"),
    ("text \\newcommand*{\\y}{Y} more \\y", "text more Y"),
    # \string prints the name of the control sequence after it.
    ("\\texttt{\\string\\r} gives \\string\\% and \\string~", "\\r gives \\% and ~"),
    # The letter class: address, recipient, opening, closing, signature, enclosures, copies.
    ("\\address{1 Road}\n\\signature{Joe}\n\\begin{document}\\begin{letter}{Jane\\\\ 2 Street}\n"
     "\\opening{Dear Jane,}\nText.\n\\closing{Yours,}\n\\ps PS: more.\n\\encl{A form}\\cc{Board}\n\\end{letter}",
     "1 Road\n\nJane\n2 Street\n\nDear Jane,\n\nText.\n\nYours,\n\nJoe\n\nPS: more.\n\nencl: A form\n\ncc: Board"),
    # KOMA-Script's letters name the sender, the signature and the subject
    # through variables; the starred form sets a label, and a variable the
    # letter does not print is dropped.
    ("\\setkomavar{fromname}{Joe Public}\n\\setkomavar{fromaddress}{2 Valley\\\\ SAMPLEBY}\n"
     "\\setkomavar{fromphone}{0 12}\\setkomavar*{enclseparator}{Enclosure}\\setkomavar{subject}[Re: ]{Meeting}\n"
     "\\begin{letter}{Jane}\\opening{Dear Jane,}\nText.\n\\closing{Yours,}\n\\encl{Form}\\cc{Board}\\end{letter}",
     "Joe Public\n2 Valley\nSAMPLEBY\n\nJane\n\nMeeting\n\nDear Jane,\n\nText.\n\nYours,\n\nJoe Public\n\n"
     "Enclosure: Form\n\ncc: Board"),
    ("\\setkomavar{fromname}{Joe}\\setkomavar{signature}{J. P.}\\address{1 Road}\\setkomavar{place}{Sampleby}\n"
     "\\setkomavar{date}{29th February 2011}\\begin{letter}{Jane}\\opening{Dear Jane,}\\closing{Yours,}\\end{letter}",
     "1 Road\n\nJane\n\nSampleby, 29th February 2011\n\nDear Jane,\n\nYours,\n\nJ. P."),
    # Logos of TeX's engines and programs.
    ("\\eTeX, \\XeLaTeX, \\BibTeX, \\MF\\ and \\KOMAScript; \\AmSTeX",
     "\u03b5-TeX, XeLaTeX, BibTeX, METAFONT\u00a0and KOMA-Script; AMS-TeX"),
    ("\\fcolorbox{red}{yellow}{framed} text", "framed text"),
    # A colour model may precede each colour.
    ("\\fcolorbox[rgb]{1,0,0}{0,1,0}{framed} \\textcolor[rgb]{1,0,0}{red} \\colorbox[gray]{0.5}{grey}",
     "framed red grey"),
    # \\endgraf ends the paragraph; SaveVerbatim keeps its text for later and prints nothing.
    ("a\\endgraf b", "a\n\nb"),
    ("\\begin{SaveVerbatim}{name}\ncode\n\\end{SaveVerbatim}\nafter", "after"),
    # Notes in the margin or a note column of the packages are notes too.
    ("a\\marginnote[l]{one}[2cm] b \\makenote*[paragraphs]{two} c", "a[1] b [2] c\n\n[1] one\n\n[2] two"),
    # A document's own macros of those names are its macros, in any class.
    ("\\newcommand{\\cc}[1]{\\textsc{#1}}\\newcommand{\\closing}{end}\\newcommand{\\bibitem}{B}\n"
     "Compile with \\cc{gcc} and run \\closing{} \\bibitem.", "Compile with GCC and run end B."),
]


def test_bibliography_key_given_twice_names_the_first_entry():
    html = _velorin.convert("latex", "html", "\\begin{thebibliography}{9}\n\\bibitem{k} A.\n\\bibitem[K]{k} B.\n"
                            "\\bibitem{j} C.\n\\end{thebibliography}\n\\section{J}")
    # Identifiers stay unique: the heading's own takes a suffix.
    assert html.count('id="k"') == 1 and html.index('id="k"') < html.index("A.")
    assert "<span>[K]</span> B." in html
    assert 'id="j"' in html and '<h1 id="j-1">J</h1>' in html


def test_bibliography_key_keeps_its_name_from_an_earlier_heading():
    # The heading's automatic identifier would be "knuth": the entry's key
    # is reserved first, so references to the key reach the entry.
    html = _velorin.convert("latex", "html", "\\section{Knuth}\nSee \\cite{knuth}.\n\\begin{thebibliography}{9}\n"
                            "\\bibitem[K84]{ knuth } D. Knuth.\n\\bibitem{ } E.\n\\end{thebibliography}")
    assert '<h1 id="knuth-1">Knuth</h1>' in html and '<span id="knuth">[K84]</span> D. Knuth.' in html
    assert html_ids(html) == ["knuth-1", "knuth"]


def html_ids(html):
    return re.findall(r'\sid="([^"]*)"', html)


def test_repeated_label_keeps_the_first_element_and_ids_stay_unique():
    src = ("See \\ref{a}.\n\\section{One}\\label{a}\n\\section{Two}\\label{a}\n\\subsection{Three\\label{a}}\n"
           "\\begin{figure}\\includegraphics{x.png}\\caption{F}\\label{a}\\end{figure}\n"
           "\\begin{table}\\caption{T\\label{a}}\\begin{tabular}{l}c\\end{tabular}\\end{table}\n"
           "Here \\label{a}.\n\\begin{minipage}{3cm}\\section{Four}\\label{a}\\end{minipage}")
    html = _velorin.convert("latex", "html", src)
    ids = html_ids(html)
    assert len(ids) == len(set(ids)), ids
    assert ids == ["a", "a-1", "a-2", "a-3", "a-4", "a-5", "a-6"]
    assert '<h1 id="a">One</h1>' in html and 'href="#a"' in html


@pytest.mark.parametrize("src, expected", [
    # A heading before the labelled one leaves the label its name.
    ("\\section{Intro}\n\\section{Later}\\label{intro}", ["intro-1", "intro"]),
    ("\\section{Intro}\\label{intro}\n\\section{Intro}", ["intro", "intro-1"]),
    # Neither a commented label nor a longer command name reserves anything.
    ("\\section{Intro}\n% \\label{intro}\n\\setlength{\\labelsep}{1em}\\labelsep{intro}", ["intro"]),
    # A label's spaces are no part of its name, reserved or claimed.
    ("\\section{a}\n\\section{B}\\label{ a }\nx\\label{ a }", ["a-1", "a", "a-2"]),
])
def test_label_and_automatic_heading_identifiers(src, expected):
    assert html_ids(_velorin.convert("latex", "html", "\\begin{document}\n" + src + "\n\\end{document}")) == expected


def test_letter_address_stays_raw_with_raw_tex():
    src = "\\address{1 Road}\\signature{Joe}\n\\begin{letter}{Jane}Text.\\end{letter}"
    out = _velorin.convert("latex+raw_tex", "latex", src)
    assert "\\address{1 Road}" in out and "\\signature{Joe}" in out


@pytest.mark.parametrize("src,want", REAL_FILE_CASES)
def test_real_file_forms(src, want):
    assert plain(src) == want


def test_control_symbol_definition_is_read_whole():
    # Its body is no text (here a \verb that took the title and the author
    # with it). A LaTeX definition gives the symbol the document's meaning
    # (fntproof's manual: \"\init" is \verb"\init"); \def and \let keep the
    # reader's own.
    src = ('\\renewcommand\\"{\\verb"}\n\\def\\!#1{X}\\let\\\'=\\relax\n\\title{How to use it}\\author{Dan}\n'
           '\\begin{document}\n\\"\\init" \\\'e\\!a\n\\end{document}')
    assert _velorin.convert("latex", "plain", src, standalone=True) == "How to use it\nDan\n\n\\init \u00e9a\n"


def test_metadata_in_the_middle_of_a_paragraph():
    # Preamble lines follow each other without a blank line: an unknown
    # command starts a paragraph, and the title after it still counts.
    src = ("\\NeedsTeXFormat{LaTeX2e}\n\\documentclass{article}\n\\defaulthyphenchar=127\n\\title{The Fonts}\n"
           "\\author{J\\\"org \\and B}\n\\date{1996}\n\\begin{document}\n\\maketitle\n"
           "\\abstract{This document \\emph{describes}.}\n\nBody")
    meta = doc(src)["meta"]
    assert [render(meta["title"]["c"]), render(meta["date"]["c"])] == ["The·Fonts", "1996"]
    assert [render(a["c"]) for a in meta["author"]["c"]] == ["J\u00f6rg", "B"]
    assert blocks_text(meta["abstract"]["c"]) == "P(This·document·E(describes).)"
    assert plain(src) == "Body"
    # without macro expansion a definition stays raw LaTeX where it stands
    assert blocks("a \\newcommand{\\y}{Y} b", "latex-latex_macros")[0]["c"][2] == \
        {"t": "RawInline", "c": ["latex", "\\newcommand{\\y}{Y}"]}


def test_tabbing_is_a_div_and_raw_with_raw_tex():
    bs = blocks("\\begin{tabbing}a\\=b\\end{tabbing}")
    assert bs[0]["t"] == "Div" and bs[0]["c"][0][1] == ["tabbing"]
    assert blocks("\\begin{tabbing}a\\=b\\end{tabbing}", "latex+raw_tex") == [
        {"t": "RawBlock", "c": ["latex", "\\begin{tabbing}a\\=b\\end{tabbing}"]}]


def test_case_change_of_deeply_nested_text():
    deep = "\\MakeUppercase{" + "\\emph{" * 50000 + "x" + "}" * 50001
    assert plain(deep) == "X"


def test_hyperref_is_a_link_to_its_label():
    link = blocks("\\hyperref[sec:a]{the part}")[0]["c"][0]
    assert link["t"] == "Link" and link["c"][2] == ["#sec:a", ""]
    assert render(link["c"][1]) == "the·part"


def list_shape(bs):
    """Lists as BL[...] / OL<start>[...] with items split by "|", paragraphs
    as P(...), code as Code."""
    out = []
    for b in bs:
        t, c = b["t"], b.get("c")
        if t in ("Para", "Plain"):
            out.append(f"{t[0]}({render(c)})")
        elif t == "BulletList":
            out.append("BL[" + "|".join(list_shape(i) for i in c) + "]")
        elif t == "OrderedList":
            out.append(f"OL{c[0][0]}[" + "|".join(list_shape(i) for i in c[1]) + "]")
        else:
            out.append(t)
    return " ".join(out)


ITEM_LABEL_CASES = [
    # the label opens the item's first paragraph
    ("\\begin{itemize}\\item[(a)] first \\item[(b)] second\\end{itemize}", "BL[P((a)·first)|P((b)·second)]"),
    ("\\begin{itemize}\\item[Note:] x\n\nmore\\end{itemize}", "BL[P(Note:·x) P(more)]"),
    ("\\begin{itemize}\\item[$\\star$] x\\end{itemize}", "BL[P(M(\\star)·x)]"),
    ("\\begin{itemize}\\item[\\textbf{Step 1}] x\\item[--] y\\end{itemize}", "BL[P(S(Step·1)·x)|P(\u2013·y)]"),
    ("\\begin{itemize}\\item[{[1]}] x\\end{itemize}", "BL[P(Sp([1])·x)]"),
    # an empty label shows nothing; an item without a label is unchanged
    ("\\begin{itemize}\\item[] x\\item[ ] y\\item z\\end{itemize}", "BL[P(x)|P(y)|P(z)]"),
    # before a block that is not a paragraph, or in an empty item: a paragraph of its own
    ("\\begin{itemize}\\item[L]\\begin{verbatim}\nc\n\\end{verbatim}\\item[M]\\end{itemize}", "BL[P(L) CodeBlock|P(M)]"),
    ("\\begin{enumerate}\\item[A]\\begin{itemize}\\item[i] x\\item y\\end{itemize}\\end{enumerate}",
     "OL1[P(A) BL[P(i·x)|P(y)]]"),
    # enumerate: all labelled stays one list; a labelled item takes no number
    ("\\begin{enumerate}\\item[(a)] x\\item[(b)] y\\end{enumerate}", "OL1[P((a)·x)|P((b)·y)]"),
    ("\\begin{enumerate}\\item one\\item[(x)] lab\\item two\\item three\\item[*] end\\end{enumerate}",
     "OL1[P(one)] BL[P((x)·lab)] OL2[P(two)|P(three)] BL[P(*·end)]"),
    ("\\begin{enumerate}\\item[] pre\\item one\\end{enumerate}", "BL[P(pre)] OL1[P(one)]"),
    # the list packages' compact and starred lists (TeX Live's guide) are lists
    ("\\begin{itemize*}\\item a\\item b\\end{itemize*}\\begin{compactenum}\\item c\\end{compactenum}",
     "BL[P(a)|P(b)] OL1[P(c)]"),
]


@pytest.mark.parametrize("src,want", ITEM_LABEL_CASES)
def test_item_labels(src, want):
    assert list_shape(blocks(src)) == want


def test_url_leaves_out_spaces_and_line_ends():
    # As pdflatex prints and links them (the url package drops them).
    html = _velorin.convert("latex", "html", "see \\url{http://a.org /q/x } and \\nolinkurl{b.org/\nlong}.")
    assert '<a href="http://a.org/q/x" class="uri">http://a.org/q/x</a>' in html
    assert '<a href="b.org/long" class="uri">b.org/long</a>' in html
    # A link's text may follow its address after a comment's line end.
    html = _velorin.convert("latex", "html", "see \\href{http://a.org/x.pdf}%\n  {the doc}.")
    assert '<a href="http://a.org/x.pdf">the doc</a>.' in html


def json_depth(text):
    depth = top = 0
    in_str = esc = False
    for ch in text:
        if in_str:
            if esc:
                esc = False
            elif ch == "\\":
                esc = True
            elif ch == '"':
                in_str = False
        elif ch == '"':
            in_str = True
        elif ch in "[{":
            depth += 1
            top = max(top, depth)
        elif ch in "]}":
            depth -= 1
    return top


@pytest.mark.parametrize("open_,close", [
    ("\\emph{", "}"), ("{", "}"), ("\\begin{quote}", "\\end{quote}"),
    ("\\begin{itemize}\\item ", "\\end{itemize}"), ("a\\footnote{", "}"),
    ("\\begin{description}\\item[{", "}]"),
])
def test_nesting_past_the_limit_keeps_the_text_in_order(open_, close):
    # Each level costs about a kilobyte of tree and stack: past 10,000 levels
    # a construct opens none, and its text and closing marks read in place.
    n = 30_000
    src = open_ * n + "x" + close * n + " after"
    assert json_depth(_velorin.convert("latex", "json", src)) < 12 * 10_000
    text = _velorin.convert("latex", "plain", src)
    assert "x" in text and "after" in text
    if close == "}":
        assert "}" not in text



def test_groups_past_the_limits_read_in_place():
    deep_open, deep_close = "{" * 10_000, "}" * 10_000
    # An empty group at the limit closes itself: the headings after it stay.
    doc = json.loads(_velorin.convert("latex", "json", deep_open + "x{}" + deep_close
                                      + "\n\n\\section{Title} body\n\n\\section{Second} more"))
    assert [b["t"] for b in doc["blocks"]][-4:] == ["Header", "Para", "Header", "Para"]
    # A note past the limit leaves its text in the sentence, with no mark.
    doc = json.loads(_velorin.convert("latex", "json", deep_open + "a\\footnote{note text} b" + deep_close))
    assert "Note" not in json.dumps(doc) and "note" in _velorin.convert("latex", "plain", deep_open + "a\\footnote{note text} b")
    # A group holding a table, past either limit, is read as text (it once
    # asked for the same group forever).
    table = "{\\begin{tabular}{l}a\\end{tabular}}"
    for src in ["\\begin{quote}" * 10_000 + table + "\\end{quote}" * 10_000,
                "a\\footnote{" * 5 + "x " * 700_000 + "\n\n" + table + "\n\n" + "}" * 5]:
        assert _velorin.convert("latex", "plain", src).rstrip().endswith("a")


@pytest.mark.parametrize("opening", ["$", "$$", "\\(", "\\["])
def test_unclosed_formula_ends_with_its_paragraph(opening):
    # A stray "$" (a short verb of a package the reader does not load, as in
    # "a literal |$| is allowed") took the rest of the document into one
    # formula; TeX ends the formula with the paragraph.
    src = "A literal |" + opening + "| is allowed.\n  \n\\section{Next}\n\nMore \\emph{text} $x$.\n"
    doc = json.loads(_velorin.convert("latex", "json", src))
    assert [b["t"] for b in doc["blocks"]] == ["Para", "Header", "Para"]
    assert doc["blocks"][0]["c"][-1]["c"][1] == "| is allowed."
    assert render(doc["blocks"][2]["c"]) == "More·E(text)·M(x)."


@pytest.mark.parametrize("name, kind", [("em", "Emph"), ("itshape", "Emph"), ("bfseries", "Strong"),
                                        ("scshape", "SmallCaps")])
def test_declaration_environment_sets_its_paragraphs(name, kind):
    # LaTeX's own sample: "\begin{em} A long segment of text can also be
    # emphasized in this way. ... \end{em}" is italic in the PDF.
    src = "\\begin{%s}\nA long segment.\n\nTwo\n\\begin{itemize}\\item in\\end{itemize}\n\\end{%s}\n\nAfter." % (name, name)
    doc = json.loads(_velorin.convert("latex", "json", src))
    div, after = doc["blocks"]
    assert div["t"] == "Div" and div["c"][0][1] == [name]
    paras = [div["c"][1][0], div["c"][1][1], div["c"][1][2]["c"][0][0]]
    assert [[i["t"] for i in p["c"]] for p in paras] == [[kind]] * 3
    assert render(after["c"]) == "After."


def pdf_text(tmp_path, body, preamble=""):
    """The text pdflatex sets for `body` in an article (errors let through)."""
    need_program("pdflatex")
    need_program("pdftotext")
    (tmp_path / "d.tex").write_text("\\documentclass{article}\\usepackage{amsmath}\n" + preamble
                                    + "\\begin{document}\n" + body + "\n\\end{document}\n")
    subprocess.run(["pdflatex", "-interaction=nonstopmode", "-no-shell-escape", "d.tex"], cwd=tmp_path,
                   capture_output=True, timeout=120)
    return subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True,
                          check=True).stdout


def test_stray_dollar_in_a_group_ends_with_the_group(tmp_path):
    # The "}" closes the argument before the formula can take more: pdflatex
    # sets every heading and the words after the bold price.
    src = ("\\section{Cost in US$}\nA\n\n\\section{Two}\nB\n\n\\section{Three}\nC\n\n"
           "\\textbf{Price 5$} and more\n\nLast $x$.")
    text = pdf_text(tmp_path, src)
    assert all(w in text for w in ["Two", "Three", "more", "Last"])
    doc = json.loads(_velorin.convert("latex", "json", src))
    assert [b["t"] for b in doc["blocks"]] == ["Header", "Para"] * 3 + ["Para", "Para"]
    assert [render(b["c"][2]) for b in doc["blocks"][2:6:2]] == ["Two", "Three"]
    assert render(doc["blocks"][6]["c"]).endswith("·and·more")
    assert render(doc["blocks"][7]["c"]) == "Last·M(x)."
    # An "\end" likewise closes the environment the formula stands in.
    src = "\\begin{itemize}\\item costs US$ 5\\end{itemize}\nAfter the list.\n\n\\section{Next}\nx"
    assert "After the list." in pdf_text(tmp_path, src)
    doc = json.loads(_velorin.convert("latex", "json", src))
    assert [b["t"] for b in doc["blocks"]] == ["BulletList", "Para", "Header", "Para"]


@pytest.mark.parametrize("src, formula", [
    # A formula in a group's text is the group's: its "$" closes no outer one.
    ("$a \\text{ if $b$ holds} c$", "a \\text{ if $b$ holds} c"),
    ("$a \\mbox{\\}$x$} b$ c", "a \\mbox{\\}$x$} b"),
    # Paragraphs of a box or a minipage in a display stay in the formula.
    ("\\[ \\parbox{3cm}{one\n\ntwo} \\]", "\\parbox{3cm}{one\n\ntwo}"),
    ("\\[ \\begin{minipage}{3cm} one\n\n two \\end{minipage} \\]", "\\begin{minipage}{3cm} one\n\n two \\end{minipage}"),
    # A comment's brace opens nothing: the comment goes with its line end.
    ("$a % {\n b$", "a b"),
    ("$x%c\n+y$b", "x+y"),
    ("$\\alpha%c\n  b$", "\\alpha b"),
])
def test_formula_keeps_its_groups_and_environments(tmp_path, src, formula):
    doc = json.loads(_velorin.convert("latex", "json", src + "\n\nafter"))
    assert [b["t"] for b in doc["blocks"]] == ["Para", "Para"]
    math = doc["blocks"][0]["c"][0]
    assert math["t"] == "Math" and math["c"][1] == formula
    assert "after" in pdf_text(tmp_path, src + "\n\nafter")


@pytest.mark.parametrize("src, paragraphs", [
    ("Costs $5 %c\n\nNext para text.", ["Costs 5", "Next para text."]),
    ("\\[ a %c\n\n b \\]\n\nNext para text.", ["a", "b", "Next para text."]),
])
def test_comment_before_a_blank_line_still_ends_an_open_formula(tmp_path, src, paragraphs):
    out = _velorin.convert("latex", "plain", src).strip().split("\n\n")
    assert [p.replace("$", "") for p in out] == paragraphs
    assert "Next para text." in pdf_text(tmp_path, src)


def test_nested_declaration_environments_wrap_each_paragraph_once_per_kind():
    src = "\\begin{itshape}\\begin{bfseries}\\begin{itshape}A\n\nB\\end{itshape}\\end{bfseries}\\end{itshape}"
    doc = json.loads(_velorin.convert("latex", "json", src))
    paras = doc["blocks"][0]["c"][1][0]["c"][1][0]["c"][1]
    assert [render(p["c"]) for p in paras] == ["E(S(A))", "E(S(B))"]
    # Deep nesting around many paragraphs builds in proportion to the input
    # (each level wrapped every paragraph again: 96 KB gave 608 MB).
    sizes = []
    for depth, count in [(500, 1000), (1000, 2000)]:
        src = "\\begin{em}" * depth + "p\n\n" * count + "\\end{em}" * depth
        sizes.append(len(_velorin.convert("latex", "json", src)) / len(src))
    assert sizes[1] < sizes[0] * 1.2


def test_typewriter_environment_keeps_links_and_notes():
    src = "\\begin{tt}See \\href{https://e.com}{site}\\footnote{Note.} and \\cite{key}.\\end{tt}"
    para = json.loads(_velorin.convert("latex", "json", src))["blocks"][0]["c"][1][0]
    assert [i["t"] for i in para["c"] if i["t"] not in ("Str", "Space")] == ["Link", "Note", "Cite"]


def md(text):
    return _velorin.convert("latex", "markdown", text)


# Second review's inputs, read as pdflatex prints them.
REVIEW_CASES = [
    # a body setting category codes keeps its delimiters and arguments
    ("\\def\\begintt{$$\\begingroup\\catcode`\\{=12 \\tt\\ttfinish}\\begintt\n\\special{ pdf: out 1 <<\n"
     "\\endtt$$\n\nFirst para here.\n\nSecond para here.\n", ["First para here.", "Second para here."]),
    ("\\newcommand\\file[1]{{\\catcode`\\_=12 \\texttt{#1}}}\nSee \\file{readme.txt} now.", ["See `readme.txt` now."]),
    # the look ahead never crosses a blank line, passes a comment
    ("\\makeatletter\\newcommand\\foo{\\@ifnextchar[{(}{N}}\\makeatother\n\\foo\n\nB", ["N\n\nB"]),
    ("\\makeatletter\\newcommand\\foo{\\@ifstar{S}{N}}\\makeatother\n\\foo\n\n*B", ["N\n\n\\*B"]),
    ("\\makeatletter\\newcommand\\foo{\\@ifstar{S}{N}}\\makeatother\n\\foo\n*B", ["SB"]),
    ("\\makeatletter\\newcommand\\bb[1][z]{(#1)}\\newcommand\\foo{\\@ifnextchar[{\\bb}{N}}\\makeatother\n\\foo%\n[a]", ["(a"]),
    ("\\makeatletter\\newcommand\\foo{\\@ifnextchar\\bgroup{Y}{N}}\\makeatother\n\\foo{a}", ["Ya"]),
    ("\\makeatletter\\newcommand\\foo{\\@ifnextchar\\bar{Y}{N}}\\makeatother\n\\foo\\barbaz", ["N"]),
    # comments between a macro's arguments
    ("\\newcommand\\two[2]{#1-#2}\\newcommand\\w{\\two{a}%\n{b}}\n\\w", ["a-b"]),
    # \let\chapter\section is a fallback a class with chapters never reaches
    ("\\documentclass{book}\\ifx\\chapter\\undefined\\let\\chapter\\section\\fi"
     "\\begin{document}\\chapter{A}\\section{B}\\end{document}", ["# A\n\n## B"]),
    ("\\documentclass{article}\\let\\chapter\\section\\begin{document}\\chapter{A}\\section{B}\\end{document}",
     ["# A\n\n# B"]),
    ("\\usepackage{soulutf8}\\st{x}", ["~~x~~"]),
    # an \egroup in a heading's or caption's argument keeps the text after it there
    ("\\section{x {a\\egroup b} c} tail", ["# x ab c\n\ntail"]),
    ("\\begin{figure}\\caption{x {a\\egroup b} c}\\end{figure}", ["<figcaption>x <span>a</span>b c</figcaption>"]),
]


@pytest.mark.parametrize("src,wants", REVIEW_CASES)
def test_review_cases(src, wants):
    out = md(src)
    for want in wants:
        assert want in out


@pytest.mark.parametrize("src, paragraphs", [
    # A macro's text ending in a line end, used before one: a space.
    ("\\newcommand\\foo{Foo\n}\nBefore \\foo\nafter it.", ["Before Foo after it."]),
    ("\\def\\foo{Foo\n}\nBefore \\foo\n  after it.", ["Before Foo after it."]),
    # A blank line after the use, or one in the text, still ends the paragraph.
    ("\\newcommand\\foo{Foo\n}\nBefore \\foo\n\nafter it.", ["Before Foo", "after it."]),
    ("\\newcommand\\foo{Foo\n\n}\nBefore \\foo after it.", ["Before Foo", "after it."]),
    ("\\def \\foo\n{%\n  Foo\n}\n\n\\foo\n\nafter it.", ["Foo", "after it."]),
    # A blank line ending the text, used before a line end, is still one.
    ("\\newcommand\\sep{\n\n}\nOne.\\sep\nTwo.", ["One.", "Two."]),
    ("\\newcommand\\foo{Foo\n\n}\nBefore \\foo\nafter it.", ["Before Foo", "after it."]),
    ("\\def\\foo{Foo\n\n}\nBefore \\foo%\nafter it.", ["Before Foo", "after it."]),
    ("\\def\\foo{Foo\n\n}\nBefore \\foo  \n  after it.", ["Before Foo", "after it."]),
    # An argument's line ends and the body's are of two texts, unless the
    # argument holds a blank line of its own.
    ("\\newcommand\\foo[1]{#1\n}\n\\foo{x\n}after it.", ["x after it."]),
    ("\\newcommand\\foo[1]{#1\n}\n\\foo{x%\n}after it.", ["x after it."]),
    ("\\newcommand\\foo[1]{a\n#1}\n\\foo{\nx} after it.", ["a x after it."]),
    ("\\newcommand\\foo[1]{a\n#1\nb}\n\\foo{} after it.", ["a b after it."]),
    ("\\long\\def\\foo#1{#1\n}\n\\foo{x\n\n}after it.", ["x", "after it."]),
    # A line of only a comment closing a macro's text or an argument is no
    # blank line with the line end after the use.
    ("\\newcommand\\note{\n  Note: read it\n  % keep this short\n}\nText \\note\nmore text.",
     ["Text Note: read it more text."]),
    ("\\newcommand\\foo[1]{#1}\nBefore \\foo{it\n%c\n}\nafter it.", ["Before it after it."]),
    # An argument passed on keeps the pieces it was made of: the line end
    # of the inner call's text and the outer call's argument are apart.
    ("\\newcommand\\inner[1]{#1}\\newcommand\\wrap[1]{\\inner{#1\n}}\nBefore \\wrap{it\n}\nafter it.",
     ["Before it after it."]),
    ("\\newcommand\\inner[1]{#1}\\newcommand\\wrap[1]{\\inner{\n#1}}\nBefore\\wrap{\n}\nafter it.",
     ["Before after it."]),
    ("\\newcommand\\inner[2][d]{#1 #2}\\newcommand\\wrap[1]{\\inner[#1\n]{it}}\nBefore \\wrap{one\n}\nafter.",
     ["Before one it after."]),
    ("\\newcommand\\inner[1]{#1}\\newcommand\\wrap[1]{\\inner{#1}}\nBefore \\wrap{it\n\n}\nafter it.",
     ["Before it", "after it."]),
])
def test_line_ends_of_a_macro_and_its_use_make_no_blank_line(tmp_path, src, paragraphs):
    # Each paragraph pdflatex starts is marked: two spaces in a row can look
    # like a gap between blocks to the text extraction.
    text = " ".join(pdf_text(tmp_path, "\\pagestyle{empty}\\everypar{QQ}\n" + src).split())
    assert [p.strip() for p in text.split("QQ") if p.strip()] == paragraphs
    doc = json.loads(_velorin.convert("latex", "json", src))
    assert [render(b["c"]).replace("↵", "·") for b in doc["blocks"]] == [p.replace(" ", "·") for p in paragraphs]


@pytest.mark.parametrize("src, paragraphs", [
    ("a\n%c\nb", ["a b"]),
    ("a\n  %c\n  b", ["a b"]),
    ("a%c\n%d\nb", ["ab"]),
    ("a%c\n\nb", ["a", "b"]),
    # between two lines of one argument or of one macro's text
    ("\\newcommand\\foo[1]{#1}\n\\foo{x\n%c\ny}", ["x y"]),
    ("\\newcommand\\foo{x\n%c\ny}\n\\foo", ["x y"]),
])
def test_comment_line_is_nothing_to_the_paragraph(tmp_path, src, paragraphs):
    text = " ".join(pdf_text(tmp_path, "\\pagestyle{empty}\\everypar{QQ}\n" + src).split())
    assert [p.strip() for p in text.split("QQ") if p.strip()] == paragraphs
    assert [render(b["c"]).replace("↵", " ") for b in blocks(src)] == paragraphs


def test_trailing_comma_records_no_package():
    # "\usepackage{soul,}" loads soul; the empty name is no package
    assert md("\\usepackage{soul,}\\st{x}") == "~~x~~"


FONT_STYLES = {"": "{}", "b": "\\textbf{{{}}}", "i": "\\textit{{{}}}", "bi": "\\textbf{{\\textit{{{}}}}}"}


def pdf_pages(tmp_path, document):
    """The words of each page pdflatex sets for `document`, each with its width."""
    need_program("pdflatex")
    need_program("pdftotext")
    (tmp_path / "d.tex").write_text(document)
    subprocess.run(["pdflatex", "-interaction=nonstopmode", "-no-shell-escape", "d.tex"], cwd=tmp_path,
                   capture_output=True, timeout=120)
    xml = subprocess.run(["pdftotext", "-bbox", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True,
                         check=True).stdout
    return [[(m[2], float(m[1]) - float(m[0]))
             for m in re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
                                 page)]
            for page in xml.split("<page ")[1:]]


def pdf_word_fonts(tmp_path, body, words):
    """The font pdflatex sets each of `words` in ("" upright, "b" bold, "i"
    italic, "bi"): its width on the first page against the same word set in
    each font on a last page."""
    ref = " ".join(f.format(w) for w in words for f in FONT_STYLES.values())
    pages = pdf_pages(tmp_path, "\\documentclass{article}\n\\begin{document}\n" + body
                      + "\n\\clearpage\\noindent\\normalfont " + ref + "\n\\end{document}\n")
    widths = [w for _, w in pages[-1]]
    refs = {w: dict(zip(FONT_STYLES, widths[i * 4:i * 4 + 4])) for i, w in enumerate(words)}
    return {word: min(refs[word], key=lambda s: abs(refs[word][s] - width))
            for page in pages[:-1] for word, width in page if word in refs}


# Groups as TeX closes them: a switch ends at the \endgroup of its
# \begingroup and holds across the paragraphs of its group (one a macro
# opens, whose close the reader may not follow, ends with the paragraph); a
# cancelling declaration ends what it cancels; a formula's \bgroup and
# \egroup are its braces; a p{} cell is a group and keeps the text after
# its list. pdflatex prints every word, and the words of `fonts` in the
# font the markdown gives them.
@pytest.mark.parametrize("src, markdown, words, fonts", [
    ("\\bgroup\\begingroup\\bfseries a\\endgroup b\\egroup c", "**a**bc", ["abc"], {}),
    ("\\bgroup\\itshape alpha\\par bravo\\egroup\\ charlie", "*alpha*\n\n*bravo*\u00a0charlie", [],
     {"alpha": "i", "bravo": "i", "charlie": ""}),
    # a held switch ends with its paragraph too: the next one is apart
    ("\\bgroup\\itshape a\\par b\n\nc\\egroup d", "*a*\n\n*b*\n\n*c*d", ["a", "b", "cd"], {}),
    ("\\begingroup\\bfseries alpha\n\nbravo\\endgroup\\ charlie", "**alpha**\n\n**bravo**\u00a0charlie", [],
     {"alpha": "b", "bravo": "b", "charlie": ""}),
    # a group a macro opens and the reader sees no close of: its switch
    # ends with the paragraph
    ("\\def\\x{\\begingroup\\itshape\\let\\x\\endgroup}alpha \\x bravo\\x{} charlie\n\ndelta\n\necho",
     "alpha *bravo *charlie**\n\ndelta\n\necho", [], {"alpha": "", "bravo": "i", "delta": "", "echo": ""}),
    # cancelling declarations end what they cancel, across paragraphs and
    # within one, but not past their own group
    ("\\begingroup\\bfseries alpha\n\n\\mdseries bravo\n\ncharlie\\endgroup\\ delta",
     "**alpha**\n\nbravo\n\ncharlie\u00a0delta", [], {"alpha": "b", "bravo": "", "charlie": "", "delta": ""}),
    ("\\begingroup\\itshape alpha\n\nbravo \\upshape charlie\n\ndelta\\endgroup",
     "*alpha*\n\n*bravo* charlie\n\ndelta", [], {"alpha": "i", "bravo": "i", "charlie": "", "delta": ""}),
    ("\\begingroup\\bfseries alpha\n\n{\\mdseries bravo} charlie\n\ndelta\\endgroup",
     "**alpha**\n\nbravo **charlie**\n\n**delta**", [], {"alpha": "b", "bravo": "", "charlie": "b", "delta": "b"}),
    ("{\\bfseries alpha \\itshape bravo \\normalfont charlie} delta",
     "__alpha *bravo*__ charlie delta", [], {"alpha": "b", "bravo": "bi", "charlie": "", "delta": ""}),
    ("{\\bfseries\\itshape alpha \\mdseries bravo \\bfseries charlie}",
     "__*alpha*__ _bravo **charlie**_", [], {"alpha": "bi", "bravo": "i", "charlie": "bi"}),
    # a cancel ends every switch of its kind its group has, not only the last
    ("{\\bfseries alpha \\bfseries bravo \\mdseries charlie} delta", "**alpha **bravo**** charlie delta", [],
     {"alpha": "b", "bravo": "b", "charlie": "", "delta": ""}),
    ("{\\itshape alpha {\\itshape bravo \\upshape charlie} delta}", "*alpha *bravo** charlie *delta*", [],
     {"alpha": "i", "bravo": "i", "charlie": "", "delta": "i"}),
    ("{\\bfseries alpha \\itshape bravo \\bfseries charlie \\mdseries delta}",
     "__alpha _bravo **charlie**___ *delta*", [], {"alpha": "b", "bravo": "bi", "charlie": "bi", "delta": "i"}),
    # a cancel in a group ends every switch of its kind around it, and the
    # font a wrapping command sets
    ("{\\bfseries alpha {\\bfseries bravo {\\mdseries charlie}} delta}", "**alpha **bravo**** charlie **delta**", [],
     {"alpha": "b", "bravo": "b", "charlie": "", "delta": "b"}),
    ("\\textbf{alpha \\mdseries bravo} charlie", "**alpha** bravo charlie", [],
     {"alpha": "b", "bravo": "", "charlie": ""}),
    ("\\emph{alpha {\\itshape bravo \\upshape charlie} delta}", "*alpha *bravo** charlie *delta*", [],
     {"alpha": "i", "bravo": "i", "charlie": "", "delta": "i"}),
    # one a macro opens whose \\endgroup the document's text holds
    ("\\newcommand\\x{\\begingroup\\bfseries}\\x alpha\n\nbravo\\endgroup\\ charlie", "**alpha**\n\n**bravo**\u00a0charlie", [],
     {"alpha": "b", "bravo": "b", "charlie": ""}),
    # an environment is a group: a declaration holds to its end, across
    # paragraphs and items
    ("\\begin{center}\\bfseries alpha\n\nbravo\\end{center} charlie", "::: center\n**alpha**\n\n**bravo**\n:::\n\ncharlie",
     [], {"alpha": "b", "bravo": "b", "charlie": ""}),
    ("\\begin{itemize}\\item \\itshape alpha \\item bravo\\end{itemize} charlie", "- *alpha*\n\n- *bravo*\n\ncharlie", [],
     {"alpha": "i", "bravo": "i", "charlie": ""}),
    # an anchor in a switch a cancel ends keeps its place
    ("{\\bfseries alpha \\label{x} \\mdseries bravo} see \\ref{x}",
     '**alpha []{#x label="x"}** bravo see\n[\\[x\\]](#x){reference-type="ref" reference="x"}', [],
     {"alpha": "b", "bravo": "", "see": ""}),
    ("\\begingroup\\bfseries alpha\\par bravo \\label{q} \\mdseries charlie\\endgroup",
     '**alpha**\n\n**bravo []{#q label="q"}** charlie', [], {"alpha": "b", "bravo": "b", "charlie": ""}),
    ("{\\bfseries {alpha \\mdseries bravo \\bfseries charlie \\mdseries delta}} echo",
     "**alpha** bravo **charlie** delta echo", [], {"alpha": "b", "bravo": "", "charlie": "b", "delta": ""}),
    # the document's own environments run their begin code (with its
    # arguments) and their end code, in a group of their own, and give the
    # structure of what they wrap
    ("\\newenvironment{wrap}{alpha}{charlie}\\begin{wrap} bravo \\end{wrap} delta", "alpha bravo charlie delta",
     ["alpha bravo charlie delta"], {}),
    ("\\newenvironment{proof}[1][Proof]{\\textbf{#1.}\\ }{\\ $\\square$}\n\\begin{proof}It holds.\\end{proof}\n\n"
     "\\begin{proof}[Sketch]\nEasy.\n\\end{proof}",
     "::: proof\n**Proof.**\u00a0It holds.\u00a0$\\square$\n:::\n\n::: proof\n**Sketch.**\u00a0 Easy. \u00a0$\\square$\n:::",
     ["Proof. It holds.", "Sketch. Easy."], {"Proof.": "b", "holds.": "", "Sketch.": "b", "Easy.": ""}),
    ("\\newenvironment{note}[2][Note]{\\textit{#1 on #2:} }{ end}\\begin{note}{x}alpha\\end{note} "
     "\\begin{note}[Hint]{y}bravo\\end{note}",
     "*Note on x:* alpha end *Hint on y:* bravo end",
     ["Note on x: alpha end Hint on y: bravo end"], {}),
    ("\\newenvironment{mylist}{\\begin{itemize}}{\\end{itemize}}\n\\begin{mylist}\\item alpha \\item bravo\\end{mylist} charlie",
     "::: mylist\n- alpha\n\n- bravo\n:::\n\ncharlie", ["alpha", "bravo", "charlie"], {}),
    ("\\newenvironment{bx}\n  {\\begin{center}\\bfseries}\n  {\\end{center}}\n\\begin{bx}alpha\\par bravo\\end{bx} charlie",
     ":::: bx\n::: center\n**alpha**\n\n**bravo**\n:::\n::::\n\ncharlie", [],
     {"alpha": "b", "bravo": "b", "charlie": ""}),
    ("\\newenvironment{wrap}{(}{)}\\begin{wrap}\\begin{wrap}alpha\\end{wrap} bravo\\end{wrap} charlie",
     "((alpha) bravo) charlie", ["((alpha) bravo) charlie"], {}),
    # a table or a formula the begin code opens ends with the environment
    ("\\newenvironment{mytab}{\\begin{tabular}{ll}}{\\end{tabular}}\\begin{mytab}alpha & bravo \\\\ charlie & delta"
     "\\end{mytab} echo", "::: mytab\n  --------- -------\n  alpha     bravo\n  charlie   delta\n  --------- -------\n:::\n\necho",
     ["alpha", "delta", "echo"], {}),
    ("\\newenvironment{eq}{\\begin{equation}}{\\end{equation}}alpha \\begin{eq}x^2\\end{eq} bravo",
     "alpha $$\\begin{equation}\nx^2\n\\end{equation}$$ bravo", ["alpha", "bravo"], {}),
    # raw text the body opens runs to its own end, past the environment's
    ("\\newenvironment{ex}{(}{)}\\begin{ex}\\begin{verbatim}\n\\end{ex} alpha\n\\end{verbatim}\\end{ex} bravo",
     "::: ex\n(\n\n    \\end{ex} alpha\n\n)\n:::\n\nbravo", ["\\end{ex} alpha", "bravo"], {}),
    ("\\newenvironment{ex}{(}{)}\\begin{ex}\\begin{tabular}{ll}\\verb|\\end{ex}| & alpha\\end{tabular}\\end{ex} bravo",
     "::: ex\n(\n\n  ------------ -------\n  `\\end{ex}`   alpha\n  ------------ -------\n\n)\n:::\n\nbravo",
     ["\\end{ex}", "alpha", "bravo"], {}),
    # the end code's \endgroup closes the group the begin code opened
    ("\\newenvironment{bx}{\\begingroup\\bfseries}{\\endgroup}\\begin{bx}alpha\n\nbravo\\end{bx} charlie",
     "::: bx\n**alpha**\n\n**bravo**\n:::\n\ncharlie", [], {"alpha": "b", "bravo": "b", "charlie": ""}),
    # a declaration before the first item sets the whole list
    ("\\begin{itemize}\\bfseries\\item delta \\item echo\\end{itemize} foxtrot", "- **delta**\n\n- **echo**\n\nfoxtrot",
     [], {"delta": "b", "echo": "b", "foxtrot": ""}),
    ("\\begin{description}\\itshape\\item[alpha] bravo\\end{description} charlie", "*alpha*\n\n: *bravo*\n\ncharlie",
     [], {"bravo": "i", "charlie": ""}),
    # and is ended by a cancelling declaration in an item, as one after \\item
    ("\\begin{itemize}\\itshape\\item alpha \\upshape bravo \\item charlie\\end{itemize}", "- *alpha* bravo\n\n- charlie",
     [], {"alpha": "i", "bravo": "", "charlie": ""}),
    ("\\begin{itemize}\\itshape\\item alpha \\normalfont bravo \\item charlie\\end{itemize}", "- *alpha* bravo\n\n- charlie",
     [], {"alpha": "i", "bravo": "", "charlie": ""}),
    ("\\begin{itemize}\\bfseries\\item alpha {\\mdseries bravo} charlie\\end{itemize}", "- **alpha** bravo **charlie**",
     [], {"alpha": "b", "bravo": "", "charlie": "b"}),
    ("\\begin{itemize}\\em\\item alpha \\em bravo\\end{itemize}", "- *alpha* bravo", [], {"alpha": "i", "bravo": ""}),
    ("\\begin{description}\\itshape\\item[alpha] bravo \\upshape charlie\\item[delta] echo\\end{description}",
     "*alpha*\n\n: *bravo* charlie\n\ndelta\n\n: echo", [], {"bravo": "i", "charlie": "", "echo": ""}),
    # an environment's name may stand unbraced
    ("\\newenvironment x{(}{)}\\begin{x}alpha\\end{x} bravo", "(alpha) bravo", ["(alpha) bravo"], {}),
    ("$\\bgroup x\\egroup^2$ and $y^\\bgroup ab\\egroup$", "${ x}^2$ and $y^{ ab}$", ["and"], {}),
    ("\\begin{tabular}{p{3cm}}x\\begin{itemize}\\item a\\end{itemize} after \\\\ \\end{tabular}",
     "+:------+\n| x     |\n|       |\n| - a   |\n|       |\n| after |\n+-------+", ["x", "a", "after"], {}),
    # a p{} cell is a group: its declaration holds to the cell's end
    ("\\begin{tabular}{p{3cm}}\\bfseries alpha\\par bravo \\\\ charlie \\\\ \\end{tabular}",
     "+:----------+\n| **alpha** |\n| **bravo** |\n+-----------+\n| charlie   |\n+-----------+", [],
     {"alpha": "b", "bravo": "b", "charlie": ""}),
])
def test_groups_close_as_tex_closes_them(tmp_path, src, markdown, words, fonts):
    assert md(src) == markdown
    if words:
        text = pdf_text(tmp_path, src)
        assert all(w in text for w in words)
    if fonts:
        assert pdf_word_fonts(tmp_path, src, list(fonts)) == fonts


# The document's own environment inside an argument or a caption runs its
# begin and end code there, as in the body, its declarations ending at its
# \end.
OWN_ENVIRONMENTS_IN_TEXT = [
    ("\\newenvironment{wrap}{(}{)}\\textbf{\\begin{wrap}alpha\\end{wrap}} bravo", "**(alpha)** bravo"),
    ("\\newenvironment{bold}{\\bfseries}{}\\emph{alpha \\begin{bold}bravo\\end{bold} charlie}",
     "*alpha **bravo** charlie*"),
    ("\\newenvironment{tag}[1]{[#1:}{]}\\textit{\\begin{tag}{k}alpha\\end{tag}}", "*\\[k:alpha\\]*"),
    ("\\newenvironment{wrap}{(}{)}\\begin{figure}\\caption{\\begin{wrap}alpha\\end{wrap}}\\end{figure}",
     "<figcaption>(alpha)</figcaption>"),
    ("\\newenvironment{outer}{<}{>}\\newenvironment{inner}{(}{)}"
     "\\begin{outer}a \\textbf{\\begin{inner}x\\end{inner}} b\\end{outer}", "\\<a **(x)** b\\>"),
    # one left open in the argument ends with it: the environment around
    # still meets its own \end
    ("\\newenvironment{outer}{<}{>}\\newenvironment{inner}{(}{)}"
     "\\begin{outer}a \\textbf{\\begin{inner}x} b\\end{outer} c", "\\<a **(x** b\\>"),
]


@pytest.mark.parametrize("src,want", OWN_ENVIRONMENTS_IN_TEXT)
def test_own_environments_in_text(src, want):
    assert want in md(src)


# What the begin code opens its end code closes, the environment's group
# closing after it: a formula ends at the end code's "$" and the words after
# the \end are text again, in an argument, a caption or the title.
END_CODE_CLOSES = [
    ("{$}{$}", "**see $x^2$ and more** end"),
    ("{$\\displaystyle}{$}", "**see $\\displaystyle x^2$ and more** end"),
    ("{$\\left(}{\\right)$}", "**see $\\left(x^2\\right)$ and more** end"),
    ("{\\begin{math}}{$}", "**see $x^2$ and more** end"),
    ("{\\(}{\\)}", "**see $x^2$ and more** end"),
    # an end code that leaves its formula open ends it with its own end
    ("{$}{}", "**see $x^2$ and more** end"),
    # a verbatim or an argument the end code leaves open takes nothing after the \end
    ("{}{\\verb|}", "**see x\\^2 and more** end"),
    ("{}{\\verb|z}", "**see x\\^2`z` and more** end"),
    ("{}{\\footnote}", "**see x\\^2[^1] and more** end\n\n[^1]:"),
    # the group closes before the next word is read
    ("{\\makeatletter}{!}", "**see x\\^2! andmore** end"),
]


@pytest.mark.parametrize("codes,want", END_CODE_CLOSES)
def test_end_code_closes_what_the_begin_code_opened(codes, want):
    body = "see \\begin{m}x^2\\end{m} and" + ("\\@" if "makeat" in codes else " ") + "more"
    assert md("\\newenvironment{m}" + codes + "\\textbf{" + body + "} end") == want


def test_end_code_closing_a_formula_reads_as_pdflatex_sets_it(tmp_path):
    src = "\\newenvironment{m}{$}{$}\\textbf{see \\begin{m}x^2\\end{m} and more} end"
    assert "see x2 and more end" in pdf_text(tmp_path, src)
    # Our LaTeX of it compiles and sets the same words.
    out = _velorin.convert("latex", "latex", src)
    assert "see \\(x^2\\) and more" in out
    assert "see x2 and more end" in pdf_text(tmp_path, out)
    doc = json.loads(_velorin.convert("latex", "json", "\\newenvironment{m}{$}{$}"
                                      "\\begin{figure}\\caption{see \\begin{m}y\\end{m} and more}\\end{figure}"
                                      "\\title{A \\begin{m}B\\end{m} C}"))
    assert render(doc["meta"]["title"]["c"]) == "A·M(B)·C"
    assert "·and·more" in render(doc["blocks"][0]["c"][1][1][0]["c"])
    # Within a paragraph, as TeX sets it, the end code's "$" closes the
    # formula too; standing alone the environment is a block of its own.
    assert md("\\newenvironment{m}{$}{$}see \\begin{m}x^2\\end{m} and more") == "see $x^2$ and more"
    assert md("\\newenvironment{m}{$}{$}\\begin{m}x^2\\end{m}\n\nmore") == "::: m\n$x^2$\n:::\n\nmore"


# A declaration the end code ends with holds up to the environment's group
# close, which comes after it: the words after the \end keep the font of
# the argument around (all these are set so by pdflatex).
END_CODE_DECLARATIONS = [
    ("{\\bfseries}{\\normalfont}", "\\emph", "*a **x** b* c"),
    ("{}{\\itshape}", "\\textbf", "**a x b** c"),
    ("{}{\\em}", "\\textbf", "**a x b** c"),
    ("{}{\\upshape}", "\\emph", "*a x b* c"),
    ("{}{\\scshape}", "\\textbf", "**a x b** c"),
    ("{}{\\foo}", "\\textbf", "**a x b** c"),
    ("{}{\\itshape%\n}", "\\textbf", "**a x b** c"),
    ("{}{\\itshape }", "\\textbf", "**a x b** c"),
]


@pytest.mark.parametrize("codes,command,want", END_CODE_DECLARATIONS)
def test_end_code_declaration_ends_with_the_environment(codes, command, want):
    src = "\\newcommand{\\foo}{\\itshape}\\newenvironment{m}" + codes + command + "{a \\begin{m}x\\end{m} b} c"
    assert md(src) == want
    # In a caption and in the title too.
    doc = json.loads(_velorin.convert("latex", "json", "\\newcommand{\\foo}{\\itshape}\\newenvironment{m}" + codes +
                                      "\\begin{figure}\\caption{a \\begin{m}x\\end{m} b}\\end{figure}"
                                      "\\title{a \\begin{m}x\\end{m} b}"))
    plain = "a·S(x)·b" if "bfseries" in codes else "a·x·b"
    assert render(doc["meta"]["title"]["c"]).replace("↵", "·") == plain
    assert render(doc["blocks"][0]["c"][1][1][0]["c"]).replace("↵", "·") == plain


def pdf_runs(tmp_path, body):
    """The runs of text pdflatex sets for `body`, each with its font."""
    need_program("pdftohtml")
    pdf_text(tmp_path, body)
    xml = subprocess.run(["pdftohtml", "-xml", "-i", "-stdout", "d.pdf"], cwd=tmp_path, capture_output=True,
                         text=True, check=True).stdout
    fonts = {m[0]: m[1].split("+")[-1] for m in re.findall(r'<fontspec id="(\d+)"[^>]*family="([^"]*)"', xml)}
    return [(fonts[f], t) for f, t in re.findall(r'<text [^>]*font="(\d+)"[^>]*>(.*?)</text>', xml) if t != "1"]


@pytest.mark.parametrize("src", [
    "\\newenvironment{m}{}{\\itshape}\\textbf{a \\begin{m}x\\end{m} b} c",
    "\\newenvironment{m}{\\bfseries}{\\normalfont}\\emph{a \\begin{m}x\\end{m} b} c",
    # A dash or quotation begun in the code ends with it: no ligature
    # across the group it closes, the rest in the outer font.
    "\\newenvironment{m}{}{\\itshape-}\\textbf{a \\begin{m}x\\end{m}- b} c",
    "\\newenvironment{m}{}{\\itshape`}\\textbf{a \\begin{m}x\\end{m}y' b} c",
    "\\newenvironment{m}{}{\\itshape``}\\textbf{a \\begin{m}x\\end{m}y'' b} c",
    # ... also inside a quotation, closed or not.
    "\\newenvironment{m}{}{\\itshape'}\\textbf{a ``x\\begin{m}y\\end{m}' b} c",
    "\\newenvironment{m}{}{\\itshape-}\\textbf{a ``x\\begin{m}y\\end{m}- b''} c",
])
def test_end_code_declaration_sets_as_pdflatex_does(tmp_path, src):
    # Our LaTeX of it sets the same words in the same fonts.
    want = pdf_runs(tmp_path, src)
    assert len(want) >= 2
    assert pdf_runs(tmp_path, _velorin.convert("latex", "latex", src)) == want


# A control word that ends a begin code stands apart from the body's
# letters, in a formula the code opens however it opens it.
BEGIN_CODE_WORD_APART = [
    ("{$\\alpha}{$}\\textbf{a \\begin{m}x\\end{m} y} w", "\\textbf{a \\(\\alpha x\\) y} w", "a αx y w"),
    ("{\\begin{math}\\alpha}{\\end{math}}\\textbf{a \\begin{m}x\\end{m} y} w", "\\textbf{a \\(\\alpha x\\) y} w",
     "a αx y w"),
    ("{\\begin{equation}\\alpha}{\\end{equation}}\n\n\\begin{m}x\\end{m}\n\nw", "\\alpha x\n\\end{equation}",
     "αx\n"),
]


@pytest.mark.parametrize("src,latex,words", BEGIN_CODE_WORD_APART)
def test_begin_code_control_word_stands_apart_from_the_body(tmp_path, src, latex, words):
    src = "\\newenvironment{m}" + src
    out = _velorin.convert("latex", "latex", src)
    assert latex in out
    assert words in pdf_text(tmp_path, src)
    assert words in pdf_text(tmp_path, out)


def plain(text):
    return _velorin.convert("latex", "plain", text).strip()


@pytest.mark.parametrize("src,want", [
    # A delimited parameter takes everything up to its delimiter.
    ("\\def\\w#1.{[#1]}\\w it. done", "[it] done"),
    ("\\def\\w#1.{[#1]}\\w a{b.c}d. done", "[ab.cd] done"),
    # One brace pair around the whole argument is stripped, not two groups.
    ("\\def\\w#1.{[#1]}\\w {it}. done", "[it] done"),
    ("\\def\\w#1.{[#1]}\\w {a}{b}. done", "[ab] done"),
    # Undelimited before delimited; text before the first parameter.
    ("\\def\\w#1#2.{[#1|#2]}\\w abc. done", "[a|bc] done"),
    ("\\def\\p(#1,#2){<#1;#2>}\\p(x,yy) done", "<x;yy> done"),
    ("\\makeatletter\\def\\f{\\@ifnextchar[\\@f{\\@f[d]}}\\def\\@f[#1]#2{<#1|#2>}\\makeatother"
     "\\f{y} and \\f[o]{y}.", "<d|y> and <o|y>."),
    # A call not matching the text before the first parameter looks for no
    # delimiter.
    ("\\def\\a[#1]#2{<#1|#2>}\\a x y] z", "<x|y>] z"),
    # Blanks, control words and a blank line (\par) as delimiters.
    ("\\def\\s#1 {[#1]}\\s word rest", "[word]rest"),
    ("\\def\\r#1\\relax{[#1]}\\r a \\relaxed b\\relax c", "[a b]c"),
    ("\\def\\q#1\\par{[#1]}\\q first line\n\nnext", "[first line]next"),
    # A long run of blanks inside the argument before its delimiter.
    ("\\def\\w#1.{[#1]}\\w a" + " " * 40 + "b. c", "[a b] c"),
    ("\\def\\w#1 x{[#1]}\\w a" + " " * 40 + "x c", "[a] c"),
    # A comment inside the argument is not part of it.
    ("\\def\\w#1.{[#1]}\\w a % note\n b. c", "[a b] c"),
    # "#{": the last parameter runs up to the brace, which stays.
    ("\\def\\bb#1#{[#1]}\\bb xy{z} w", "[xy]z w"),
    ("\\def\\bb#1#2#{[#1|#2]}\\bb xy{z} w", "[x|y]z w"),
    # A delimiter missing from the call's paragraph or group: one token,
    # and nothing after it is lost.
    ("\\def\\w#1.{[#1]}\\w never\n\nnext. x", "[n]ever\n\nnext. x"),
    ("{\\def\\w#1.{[#1]}\\w in} after. x", "[i]n after. x"),
])
def test_delimited_macro_parameters(src, want):
    assert plain(src) == want


def test_many_calls_missing_their_delimiter_keep_every_word():
    # Each call looks ahead for a "." that never comes; the looks are
    # charged, and every word is still read.
    n = 30000
    out = plain("\\def\\w#1.{[#1]}" + "\\w xy " * n)
    assert out.count("y") == n and out.count("x") == n


# Within a paragraph, an environment TeX sets within the line goes on with
# the paragraph; one that starts a paragraph of its own still breaks it.
INLINE_ENVIRONMENTS = [
    ("small", [], True),
    ("em", [], True),
    ("bfseries", [], True),
    ("raggedright", [], True),
    ("samepage", [], True),
    ("otherlanguage*}{french", [], True),
    ("hyphenrules}{french", [], True),
    ("own", ["\\newenvironment{own}{\\textbf{K}: }{!}"], True),
    ("own", ["\\newcommand\\hd{\\textit{H}}\\newenvironment{own}{\\hd}{}"], True),
    ("own", ["\\newenvironment{own}{\\par}{}"], False),
    ("own", ["\\newcommand\\hd{\\bigskip}\\newenvironment{own}{\\hd}{}"], False),
    ("center", [], False),
    ("flushleft", [], False),
]


@pytest.mark.parametrize("name,preamble,inline", INLINE_ENVIRONMENTS)
def test_environment_within_a_paragraph(tmp_path, name, preamble, inline):
    src = "".join(preamble) + f"Before words \\begin{{{name}}} inner words \\end{{{name.split('}')[0]}}} after words."
    paras = [b["t"] for b in blocks(src)]
    assert (paras == ["Para"]) == inline, paras
    text = " ".join(pdf_text(tmp_path, src, "\\usepackage[french,english]{babel}\n").split())
    ours = " ".join(plain(src).split())
    if inline:
        assert ours in text
    assert "inner words" in ours and "after words." in ours


def test_environment_within_a_paragraph_keeps_its_font_to_its_end():
    assert inl("Before \\begin{em} inner \\end{em} after.") == "Before·E(inner)·after."
    assert inl("Before \\begin{bfseries} a \\begin{em} b \\end{em} c \\end{bfseries} after.") == \
        "Before·S(a·E(b)·c)·after."
    # Not ended in its paragraph, it is read as before: a block of its own
    # whose font ends at its \end.
    assert [b["t"] for b in blocks("Before \\begin{em} a\n\nb \\end{em} after.")] == ["Para", "Div", "Para"]
    for inner in ("\\begin{itemize}\\item x\\end{itemize}", "\\section{S}"):
        assert md(f"Text \\begin{{em}} a {inner} b \\end{{em}} after\n\nNext.").endswith(":::\n\nafter\n\nNext.")
    # A paragraph a macro ends before the \end: the font goes on in the
    # next paragraph (or list) up to the \end, and no further.
    assert md("\\newcommand\\np{\\par}Text \\begin{em} a \\np b \\end{em} after\n\nNext.") == \
        "Text *a*\n\n*b* after\n\nNext."
    assert md("\\newcommand\\il{\\begin{itemize}\\item}Text \\begin{em} a \\il b\\end{itemize} c \\end{em} after") == \
        "Text *a*\n\n- *b*\n\n*c* after"
    # An \end inside verbatim text ends nothing.
    assert [b["t"] for b in blocks("Before \\begin{em} a \\verb|\\end{em}| b\n\nc \\end{em} after.")] == \
        ["Para", "Div", "Para"]
    assert inl("Before \\begin{em} a \\verb|\\end{em}| b \\end{em} after.") == "Before·E(a·C(\\end{em})·b)·after."
    # An unclosed one ends with its line, as the look for the \end has it.
    assert md("\\verb|x \\end{em} after.\n\nNext.") == "`x \\end{em} after.`\n\nNext."
    assert [b["t"] for b in blocks("Before \\begin{em} a \\verb|\\end{em} b\n\nc \\end{em} after.")] == \
        ["Para", "Div", "Para"]
    # The end code is set in the environment's font, closed after it.
    assert inl("\\newenvironment{xo}{\\bfseries}{!}Before \\begin{xo} a \\end{xo} after.") == "Before·S(a·!)·after."
    assert inl("\\newenvironment{xo}{\\bfseries}{}Before \\begin{xo} a \\end{xo} after.") == "Before·S(a)·after."
    assert inl("\\newenvironment{xo}{\\em}{\\textbf{!}}Before \\begin{xo} a \\end{xo} after.") == \
        "Before·E(a·S(!))·after."


# A declaration inside an environment set within the line ends at its \end
# with the environment's own, wherever the paragraph stands and whatever it
# holds; a paragraph a macro ends inside nested ones keeps every font open
# around it up to each \end.
ENVIRONMENT_FONT_CASES = [
    ("Text \\begin{itshape} a \\bfseries b \\end{itshape} after.\n\nNext.", "Text _a **b**_ after.\n\nNext."),
    ("Text \\begin{em} a \\bfseries b \\end{em}\n\nNext.", "Text _a **b**_\n\nNext."),
    ("a \\begin{em} b \\bfseries c \\end{em} d\n\n" * 3, "\n\n".join(["a _b **c**_ d"] * 3)),
    ("Text \\begin{em} a \\begin{bfseries} b \\itshape c \\end{bfseries} d \\end{em} e",
     "Text *a __b *c*__ d* e"),
    ("\\begin{itemize}\\item x \\begin{em} a \\bfseries b \\end{em} y\n\n\\item Next.\\end{itemize}",
     "- x _a **b**_ y\n\n- Next."),
    ("\\newcommand\\np{\\par}Text \\begin{itshape} a \\np b \\bfseries c \\end{itshape} after.\n\nNext.",
     "Text *a*\n\n_b **c**_ after.\n\nNext."),
    ("\\newcommand\\np{\\par}Text \\begin{itshape} a \\begin{bfseries} c \\np d \\end{bfseries} e \\end{itshape} after",
     "Text _a **c**_\n\n_**d**_ *e* after"),
    ("\\newcommand\\np{\\par}Text \\begin{em} a \\np b \\begin{em} c \\np d \\end{em} e \\end{em} after",
     "Text *a*\n\n*b* c\n\nd *e* after"),
    # The inner environment's end code in its fonts, the outer's after it.
    ("\\newcommand\\np{\\par}\\newenvironment{xo}{\\itshape}{!}\\newenvironment{yo}{\\bfseries}{?}"
     "Text \\begin{xo} a \\begin{yo} c \\np d \\end{yo} e \\end{xo} after",
     "Text\n\n::: xo\n_a **c**_\n\n_**d ?**_ *e !*\n:::\n\nafter"),
    ("\\newcommand\\np{\\par}Text \\begingroup\\itshape a \\begin{bfseries} c \\np d \\end{bfseries} e \\endgroup{} after",
     "Text _a **c**_\n\n_**d**_ *e* after"),
    # A cancel's span ends there too, and the text after the \end goes on.
    ("x \\begin{itshape} c \\begin{em} \\upshape d \\end{em} e \\end{itshape} g", "x *c* d *e* g"),
    # In an argument, as in the running text.
    ("\\section{A \\begin{em} b \\bfseries c \\end{em} d}", "# A _b **c**_ d"),
    ("\\section{A \\begin{itshape} c \\begin{em} \\upshape d \\end{em} e \\end{itshape} g}", "# A *c* d *e* g"),
    ("\\section{A \\begin{bfseries} b \\begin{itshape} c \\begin{em} \\upshape \\mdseries d \\end{em} e \\end{itshape}"
     " f \\end{bfseries} g}", "# A __b *c*__ d __*e* f__ g"),
    ("\\textbf{A \\begin{itshape} b \\end{itshape} d}", "**A *b* d**"),
]


@pytest.mark.parametrize("src,want", ENVIRONMENT_FONT_CASES)
def test_declaration_in_an_environment_ends_at_its_end(src, want):
    assert md(src) == want


# Arguments that set layout or a language, not text, are not read as words
# of the environment's first paragraph.
LAYOUT_ENVIRONMENTS = [
    ("\\begin{otherlanguage}{french}Bonjour\\end{otherlanguage}", "Bonjour"),
    ("\\begin{spacing}{1.5}Text\\end{spacing}", "Text"),
    ("\\begin{adjustwidth}{1cm}{2cm}Text\\end{adjustwidth}", "Text"),
    ("\\begin{addmargin}[1em]{2em}Text\\end{addmargin}", "Text"),
    ("\\begin{subfigure}[b]{0.5\\textwidth}Text\\end{subfigure}", "Text"),
    ("\\begin{wraptable}{r}{5cm}Text\\end{wraptable}", "Text"),
    ("\\begin{wraptable}[10]{r}[0pt]{5cm}Text\\end{wraptable}", "Text"),
    ("\\begin{wrapfigure}[10]{r}[0pt]{5cm}Text\\end{wrapfigure}", "Text"),
    ("\\begin{thebibliography}{9}\\bibitem{a} A.\\end{thebibliography}", "A."),
]


@pytest.mark.parametrize("src,want", LAYOUT_ENVIRONMENTS)
def test_layout_arguments_of_environments_are_no_text(src, want):
    assert plain(src) == want


def test_layout_arguments_read_as_pdflatex_sets_them(tmp_path):
    src = ("\\begin{spacing}{1.5}Alpha words.\\end{spacing}\n\n"
           "\\begin{adjustwidth}{1cm}{2cm}Bravo words.\\end{adjustwidth}\n\n"
           "\\begin{addmargin}[1em]{2em}Charlie words.\\end{addmargin}")
    text = pdf_text(tmp_path, src, "\\usepackage{setspace,changepage,scrextend}\n")
    ours = plain(src)
    assert " ".join(ours.split()) == " ".join(text.split()[:6])
