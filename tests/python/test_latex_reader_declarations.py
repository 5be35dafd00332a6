"""The LaTeX reader's font declarations against pdflatex: cancels in nested
environments and across a macro's paragraph end, cancelling environments,
\\em inside italic, environments set within the line at a paragraph's start;
and comments inside delimited macro arguments."""

import json
import re

import pytest

import _velorin
from test_latex_reader import FONT_STYLES, pdf_pages


def md(text):
    return _velorin.convert("latex", "markdown", text).strip()


def plain(text):
    return " ".join(_velorin.convert("latex", "plain", text).split())


def text_words(body):
    """The words of a document's text: no command names, no environment names."""
    return sorted(set(re.findall(r"[a-z]+", re.sub(r"\\(?:begin|end)\{[^}]*\}|\\[a-zA-Z]+", " ", body))))


def pdf_fonts(tmp_path, body):
    """Each word pdflatex sets for `body` with its font ("" upright, "b",
    "i", "bi"), and "|" where a paragraph starts: a word's width on the first
    page against the same word set in each font on the pages after."""
    words = text_words(body)
    ref = "\n\n".join("\\noindent " + f.format(w) for w in words for f in FONT_STYLES.values())
    pages = pdf_pages(tmp_path, "\\documentclass{article}\n\\begin{document}\n\\everypar{QQ\\ }" + body
                      + "\n\\everypar{}\\clearpage\\noindent\\normalfont " + ref + "\n\\end{document}\n")
    widths = [w for page in pages[1:] for _, w in page]
    refs = {w: dict(zip(FONT_STYLES, widths[i * 4:i * 4 + 4])) for i, w in enumerate(words)}
    out = []
    for word, width in pages[0]:
        if word == "QQ":
            out.append("|")
        elif word in refs:
            out.append(word + ":" + min(refs[word], key=lambda s: abs(refs[word][s] - width)))
    return " ".join(out)


def tree_fonts(text):
    """The same listing from the reader's tree: each word with the fonts of
    the Strong and Emph around it, "|" where a paragraph starts."""
    out = []
    words = text_words(text)

    def walk(inls, font):
        for i in inls:
            t, c = i["t"], i.get("c")
            if t == "Str":
                out.extend(w + ":" + font for w in re.findall(r"[a-z]+", c) if w in words)
            elif t in ("Strong", "Emph"):
                add = "b" if t == "Strong" else "i"
                walk(c, "".join(sorted(set(font + add))) if add not in font else font)
            elif t == "Span":
                walk(c[1], font.replace("i", "") if "upright" in c[0][1] else font)
            elif t == "Quoted":
                walk(c[1], font)

    def blocks(bs):
        for b in bs:
            if b["t"] in ("Para", "Plain"):
                out.append("|")
                walk(b["c"], "")
            elif b["t"] == "Div":
                blocks(b["c"][1])
            elif b["t"] == "BlockQuote":
                blocks(b["c"])
            elif b["t"] in ("BulletList",):
                for item in b["c"]:
                    blocks(item)

    blocks(json.loads(_velorin.convert("latex", "json", text))["blocks"])
    return " ".join(out)


# A comment inside a delimited argument goes with its line end, as TeX
# reads it (no space, nor in a label); after a control word it reads as in
# running text: the unknown command before it takes no argument from the
# next line.
@pytest.mark.parametrize("src, want", [
    ("\\def\\w#1.{[#1]}\\w x \\unknown%c\n{b} y. z", "[x b y] z"),
    ("\\def\\w#1\\stop{[#1]}\\w x \\unknown %c\n  {b}\\stop z", "[x b]z"),
    ("\\def\\w#1.{[#1]}\\w x \\unknown%c\nb y. z", "[x b y] z"),
    ("\\def\\w#1.{[#1]}\\w x %c\n y. z", "[x y] z"),
    ("\\def\\w#1.{[#1]}\\w ab%c\ncd. z", "[abcd] z"),
    ("\\def\\d#1.{#1#1}\\d ab%c\n. z", "abab z"),
    ("\\def\\u#1.{\\textbf{#1}}\\u a%\n.z", "az"),
    ("\\def\\l#1.{\\label{#1}\\ref{#1}}\\l ab%c\ncd.", "[abcd]"),
])
def test_comment_in_delimited_argument_reads_as_running_text(src, want):
    assert plain(src) == want


# Line ends TeX reads as nothing: a comment's (in a table cell too), one
# right after a control word; verbatim inline code keeps its "%".
@pytest.mark.parametrize("src, want", [
    ("\\begin{tabular}{l}al%\npha \\\\\\end{tabular}", "alpha"),
    ("\\begin{tabular}{l}\\relax%\n  pha \\\\\\end{tabular}", "pha"),
    ("kilo\\relax\nlima", "kilolima"),
    ("kilo\\relax \n  lima", "kilolima"),
    ("\\newcommand\\x{X}kilo\\x\nlima", "kiloXlima"),
    ("kilo\\space\nlima", "kilo lima"),
    # a paragraph's end in a group keeps the words apart
    ("{kilo\\par\n}lima", "kilo lima"),
    ("\\def\\w#1\\par{[#1]}\\w abc%c\n\ncd", "[abc]cd"),
    ("\\lstinline!a%b! bravo", "a%b bravo"),
    # the skipped line end still bounds the arguments looked for
    ("alpha\\relax\n{\\em bravo} charlie", "alphabravo charlie"),
    ("alpha\\relax\n[bravo] charlie", "alpha[bravo] charlie"),
    ("alpha\\hss\n[bravo] charlie", "alpha [bravo] charlie"),
    # glue parts the words, on one line or across it
    ("Name\\hfill\nDate", "Name Date"),
    ("a\\hfill b", "a b"),
    # under \obeylines a line end is one, after a control word too
    ("{\\obeylines kilo\\relax\nlima\n}", "kilo lima"),
])
def test_line_ends_tex_reads_as_nothing(tmp_path, src, want):
    assert plain(src).strip("- ") == want
    preamble = "\\usepackage{listings}" if "lstinline" in src else ""
    pages = pdf_pages(tmp_path, "\\documentclass{article}" + preamble + "\\begin{document}\\pagestyle{empty}\n" + src
                      + "\n\\end{document}\n")
    assert " ".join(w for page in pages for w, _ in page) == want


def fonts_only(listing):
    return " ".join(w for w in listing.split() if w != "|")


# Each word in the font pdflatex sets it in: a cancel in an inner environment
# holds past a paragraph a macro ends and up to that environment's \end; a
# cancelling environment turns the fonts around it off; \em in italic sets
# upright. At a block's start or within a paragraph alike.
FONT_CASES = [
    "\\newcommand\\np{\\par}\\begin{itshape} alpha \\begin{bfseries} bravo \\upshape charlie \\np delta "
    "\\end{bfseries} echo \\end{itshape} foxtrot",
    "\\newcommand\\np{\\par}xray \\begin{itshape} alpha \\begin{bfseries} bravo \\upshape charlie \\np delta "
    "\\end{bfseries} echo \\end{itshape} foxtrot",
    "\\newcommand\\np{\\par}text \\begin{itshape} alpha \\np bravo \\begin{upshape} charlie \\np delta "
    "\\end{upshape} echo \\end{itshape} after",
    "\\begin{itshape}alpha\n\n\\begin{bfseries}bravo \\mdseries charlie\n\ndelta\\end{bfseries}\n\necho"
    "\\end{itshape}\n\nfoxtrot",
    # cancelling environments
    "\\begin{itshape}alpha \\begin{upshape}bravo\\end{upshape} charlie\\end{itshape} delta",
    "\\begin{itshape}alpha\n\n\\begin{upshape}bravo\n\ncharlie\\end{upshape}\n\ndelta\\end{itshape} echo",
    "{\\bfseries alpha \\begin{mdseries}bravo\\end{mdseries} charlie} delta",
    "\\textbf{\\textit{alpha \\begin{normalfont}bravo\\end{normalfont} charlie}} delta",
    "\\begin{bfseries}\\itshape alpha\n\n\\begin{normalfont}bravo\\end{normalfont}\n\ncharlie\\end{bfseries}",
    # \em in italic
    "\\emph{alpha \\em bravo \\em charlie} delta",
    "{\\em alpha {\\em bravo} charlie \\em delta} echo",
    "\\itshape alpha \\begin{em}bravo\\end{em} charlie",
    "\\begin{em}alpha \\begin{em}bravo\\end{em} charlie\\end{em} delta",
    "\\begin{em}alpha\n\n\\begin{em}bravo\\end{em}\n\ncharlie\\end{em}\n\ndelta",
    "\\begin{itemize}\\em\\item alpha \\em bravo\\end{itemize}",
    "\\begin{itshape}\\begin{itemize}\\em\\item alpha\\end{itemize} bravo\\end{itshape}",
    "\\textit{alpha \\itshape bravo \\em charlie \\em delta} echo",
    "\\itshape alpha \\em bravo\n\n\\em charlie",
    "\\itshape alpha \\textup{bravo \\em charlie} delta",
    "\\newcommand\\np{\\par}text \\begin{em} alpha \\np bravo \\begin{em} charlie \\np delta \\end{em} echo "
    "\\end{em} after",
]


@pytest.mark.parametrize("src", FONT_CASES)
def test_fonts_as_pdflatex_sets_them(tmp_path, src):
    assert fonts_only(tree_fonts(src)) == fonts_only(pdf_fonts(tmp_path, src))


# An environment TeX sets within the line at a paragraph's start: the text
# after its \end goes on in the same paragraph, as pdflatex sets it; one
# standing alone stays a block of its own. Vertical space inside one ends
# no paragraph, and one opening first in another goes on with it.
@pytest.mark.parametrize("src, tree", [
    ("\\begin{bfseries}alpha\\end{bfseries} bravo\n\ncharlie", "**alpha** bravo\n\ncharlie"),
    ("\\begin{em}alpha\\end{em} % c\nbravo", "*alpha* bravo"),
    ("\\newenvironment{own}{\\textbf{kilo} }{ end}\\begin{own}alpha\\end{own} bravo", "**kilo** alpha end bravo"),
    ("\\begin{itemize}\\item \\begin{em}alpha\\end{em} bravo\\end{itemize}", "- *alpha* bravo"),
    ("\\begin{em}alpha\\end{em} \\begin{bfseries}bravo\\end{bfseries} charlie", "*alpha* **bravo** charlie"),
    ("\\begin{em}alpha\\end{em}\n\nbravo", "::: em\n*alpha*\n:::\n\nbravo"),
    ("\\begin{upshape}alpha\\end{upshape}\n\\section{bravo}", "::: upshape\nalpha\n:::\n\n# bravo"),
    ("text \\begin{em}alpha \\vspace{1pt} bravo\\end{em} charlie", "text *alpha bravo* charlie"),
    ("\\begin{em}alpha \\bigskip bravo\\end{em} charlie", "*alpha bravo* charlie"),
    ("\\newenvironment{own}{\\em}{}text \\begin{own}alpha \\medskip bravo\\end{own} charlie",
     "text *alpha bravo* charlie"),
    ("\\begin{itshape}\\begin{upshape}alpha\\end{upshape}\\end{itshape} bravo", "alpha bravo"),
    ("\\begin{itshape}\\begin{bfseries}alpha\\end{bfseries}\\end{itshape} bravo", "_**alpha**_ bravo"),
])
def test_environment_within_the_line_at_a_paragraph_start(tmp_path, src, tree):
    assert md(src) == tree
    if "section" in src:
        return
    # An item's first paragraph is no paragraph pdflatex marks.
    same = fonts_only if "item" in src else str
    assert same(tree_fonts(src)) == same(pdf_fonts(tmp_path, src))


# \em turns italic off only where the shape is italic: in an upright,
# normal or small caps argument, or in \emph within italic, it sets italic.
@pytest.mark.parametrize("src, tree", [
    ("\\itshape alpha \\textup{bravo \\em charlie} delta", "*alpha [bravo *charlie*]{.upright} delta*"),
    ("\\itshape alpha \\textnormal{bravo \\em charlie} delta", "*alpha [bravo *charlie*]{.roman} delta*"),
    ("\\textit{alpha \\emph{bravo \\em charlie} delta}", "*alpha *bravo *charlie** delta*"),
    ("\\itshape alpha \\textsc{bravo \\em charlie}", "*alpha [bravo *charlie*]{.smallcaps}*"),
    ("\\emph{alpha \\em bravo} charlie", "*alpha* bravo charlie"),
])
def test_em_in_an_argument_setting_the_shape(src, tree):
    assert md(src) == tree


@pytest.mark.parametrize("src, want", [
    ("a\\dotfill b \\hfil c \\hss d \\hrulefill e", "a b c d e"),
    ("a\\hfil\nb", "a b"),
    # a command of the page's layout keeps the words either side apart
    ("alpha\\appendix\n{bravo} charlie", "alpha bravo charlie"),
    ("alpha\\maketitle\n[bravo] charlie", "alpha [bravo] charlie"),
    # the next line's group or options are no arguments of a word at a line end
    ("Dated \\today\n{\\em here} too.", "Dated here too."),
    ("alpha\\frobnicate\n{bravo} [charlie]", "alphabravo [charlie]"),
    ("a\\nobreakspace b", "a\u00a0b"),
    ("a\\thinspace b", "a\u2009b"),
])
def test_words_beside_spacing_and_unread_commands(src, want):
    assert _velorin.convert("latex", "plain", src).strip() == want


# A control word's skipped line end is still a line end: the argument search
# stops there, and a paragraph's end is kept.
@pytest.mark.parametrize("src, paragraphs", [
    ("alpha\\par\n[bravo] charlie", ["alpha", "[bravo] charlie"]),
    ("alpha\\endgraf\n[bravo] charlie", ["alpha", "[bravo] charlie"]),
])
def test_paragraph_end_takes_no_argument_from_the_next_line(src, paragraphs):
    assert _velorin.convert("latex", "plain", src).strip().split("\n\n") == paragraphs
