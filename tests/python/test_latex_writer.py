"""The LaTeX writer, end to end through `convert`."""
import json
import re

import pytest

import _velorin
from docjson import doc_json, words

convert = _velorin.convert


def md(text, **kw):
    return convert("markdown", "latex", text, **kw)


def js(*blocks, **kw):
    return convert("json", "latex", doc_json(blocks), **kw)


def plain(*inlines):
    return {"t": "Plain", "c": list(inlines)}


def s(text):
    return {"t": "Str", "c": text}


def link(url, *content, ident=""):
    return {"t": "Link", "c": [[ident, [], []], list(content), [url, ""]]}


def code_block(text, ident="", classes=(), attrs=()):
    return {"t": "CodeBlock", "c": [[ident, list(classes), [list(a) for a in attrs]], text]}


SEVEN = "\\begin{itemize}\n\\tightlist\n\\item\n  a\n\\item\n  b\n\\end{itemize}"
NUMBERED = "```{#ex .numberLines startFrom=5}\nprint(1)\n```"


@pytest.mark.parametrize(
    "source, kw, expected",
    [
        ("## Intro", {}, "\\subsection{Intro}\\label{intro}"),
        ("- a\n- b", {}, SEVEN),
        (
            NUMBERED,
            {"highlight_style": "kate"},
            "\\protect\\phantomsection\\label{ex}%\n\\begin{Shaded}\n"
            "\\begin{Highlighting}[numbers=left,,firstnumber=5,]\n\\NormalTok{print(1)}\n"
            "\\end{Highlighting}\n\\end{Shaded}",
        ),
        (
            "```{#ex .python .numberLines startFrom=5}\nprint(1)\n```",
            {"idiomatic_highlight": True},
            "\\begin{lstlisting}[language=Python, numbers=left, firstnumber=5, label=ex]\nprint(1)\n\\end{lstlisting}",
        ),
        (NUMBERED, {}, "\\protect\\phantomsection\\label{ex}%\n\\begin{verbatim}\nprint(1)\n\\end{verbatim}"),
        # Headings: unnumbered with markup, short titles, levels beyond 5.
        (
            "# *Big* idea {.unnumbered}",
            {},
            "\\section*{\\texorpdfstring{\\emph{Big} idea}{Big idea}}\\label{big-idea}\n"
            "\\addcontentsline{toc}{section}{\\emph{Big} idea}",
        ),
        ("# A[^1]\n\n[^1]: n", {}, "\\section[A]{\\texorpdfstring{A\\footnote{n}}{A}}\\label{a}"),
        # An anchor's text goes to the contents and bookmarks, its target does not.
        ("# [x]{#s}", {}, "\\section[{x}]{\\texorpdfstring{\\protect\\hypertarget{s}{}{x}}{x}}\\label{x}%\n\\label{s}"),
        # A label once, even when the title repeats an anchor or the heading's own.
        ("# [x]{#s} [y]{#s} [z]{#h} {#h}", {"wrap": "none"},
         "\\section[{x} {y} {z}]{\\texorpdfstring{\\protect\\hypertarget{s}{}{x} \\protect\\hypertarget{s}{}{y} "
         "\\protect\\hypertarget{h}{}{z}}{x y z}}\\label{h}%\n\\label{s}"),
        ("###### Six {#six}", {}, "Six"),
        ("# Über uns", {}, "\\section{Über uns}\\label{uxfcber-uns}"),
        # A link to an identifier finds the label its target carries.
        ("# A%B {#a%b}\n\n[x](#a%b)", {}, "\\section{A\\%B}\\label{aux25b}\n\n\\hyperref[aux25b]{x}"),
        # Lists: labels, counters, depth, looseness.
        (
            "0. a",
            {},
            "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\setcounter{enumi}{-1}\n\\tightlist\n"
            "\\item\n  a\n\\end{enumerate}",
        ),
        (
            "1. a\n\n   b) x\n",
            {},
            "\\begin{enumerate}\n\\def\\labelenumi{\\arabic{enumi}.}\n\\item\n  a\n\n  \\begin{enumerate}\n"
            "  \\def\\labelenumii{\\alph{enumii})}\n  \\setcounter{enumii}{1}\n  \\tightlist\n  \\item\n    x\n  \\end{enumerate}\n"
            "\\end{enumerate}",
        ),
        ("Term\n:   Def\n\n    more", {}, "\\begin{description}\n\\tightlist\n\\item[Term]\nDef\n\nmore\n\\end{description}"),
        # Inlines.
        ("~~$x$~~ $x$ $$y$$", {}, "\\st{$x$} \\(x\\) \\[y\\]"),
        ("<me@x.org>", {}, "\\href{mailto:me@x.org}{\\nolinkurl{me@x.org}}"),
        ("<https://e.com/a%20b>", {}, "\\url{https://e.com/a\\%20b}"),
        ("x ![a](pic.SVG)", {}, "x \\verodubounded{\\includesvg[keepaspectratio]{pic.SVG}}"),
        (
            "x ![a](p.png){width=50%}",
            {"wrap": "none"},
            "x \\includegraphics[width=0.5\\linewidth,height=\\textheight,keepaspectratio,alt={a}]{p.png}",
        ),
        ("x ![](p.png){width=120 height=3.5CM}", {}, "x \\includegraphics[width=1.25in,height=3.5CM]{p.png}"),
        ("x ![](p.png){width=auto}", {}, "x \\verodubounded{\\includegraphics[keepaspectratio]{p.png}}"),
        (
            "a[^1]\n\n[^1]: text\n\n        code\n",
            {},
            "a\\footnote{text\n\n\\begin{Verbatim}\ncode\n\\end{Verbatim}\n}",
        ),
        ("a[^1]\n\n[^1]: one\n\n    two\n", {}, "a\\footnote{one\n\n  two}"),
        ("[s]{#x .c k=v} [t]{.d}", {}, "\\protect\\phantomsection\\label{x}{s} {t}"),
        ("`a!b` `x%y`", {"idiomatic_highlight": True}, '\\passthrough{\\lstinline"a!b"} \\texttt{x\\%y}'),
        ("`a b`", {}, "\\texttt{a\\ b}"),
        ("`a|b`{.default}", {"highlight_style": "kate"}, "\\VERB|\\NormalTok{a\\VerbBar{}b}|"),
        # Blocks.
        ("::: {#d}\nx\n:::", {}, "\\protect\\phantomsection\\label{d}\nx"),
        (
            "![Cap](a.png){#fig}",
            {},
            "\\begin{figure}\n\\centering\n\\verodubounded{\\includegraphics[keepaspectratio,alt={Cap}]{a.png}}\n"
            "\\caption{Cap}\\label{fig}\n\\end{figure}",
        ),
        ("```{=latex}\n\\foo\n\n```\n\n```{=html}\n<b>\n```\n\n***", {},
         "\\foo\n\n\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}"),
        ("> a\n>\n> b", {}, "\\begin{quote}\na\n\nb\n\\end{quote}"),
        # Filling.
        ("aaa bbb ccc", {"columns": 7}, "aaa bbb\nccc"),
        ("# aaa bbb ccc", {"columns": 7, "wrap": "none"}, "\\section{aaa bbb ccc}\\label{aaa-bbb-ccc}"),
        ("aaa\nbbb", {"wrap": "preserve"}, "aaa\nbbb"),
    ],
)
def test_markdown_to_latex(source, kw, expected):
    assert md(source, **kw) == expected


@pytest.mark.parametrize(
    "text, expected",
    [
        ("“a” a--b \\x", "``a'' a-\\/-b \\textbackslash x"),
        ("\\1 \\", "\\textbackslash1 \\textbackslash{}"),
        ("<a <5 < x>", "\\textless a \\textless5 \\textless{} x\\textgreater{}"),
        ("…a …", "\\ldots a \\ldots{}"),
        ("’’ a-–b", "'\\,' a-\\/--b"),
        ("$ % & _ { } [ ] ^ ~ | ' #", "\\$ \\% \\& \\_ \\{ \\} {[} {]} \\^{} \\textasciitilde{} \\textbar{} \\textquotesingle{} \\#"),
        ("a\u00a0b", "a~b"),
    ],
)
def test_escaping(text, expected):
    assert convert("commonmark", "latex", text, wrap="none") == expected


def test_escaping_without_smart_keeps_typographic_marks():
    assert convert("commonmark", "latex-smart", "“a” – … a-–b") == "“a” – … a-–b"


def test_json_only_cases():
    quoted = {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("a")]]}
    assert js(plain(quoted, s("'s"))) == "``a''\\,\\textquotesingle s"
    underline = {"t": "Underline", "c": [link("https://e.com", s("https://e.com")), {"t": "Space"},
                                         link("https://e.com", s("x"))]}
    assert js(plain(underline)) == "\\ul{\\mbox{\\url{https://e.com}} \\mbox{\\href{https://e.com}{x}}}"
    assert js(plain(link("x/a b%", s("t")))) == "\\href{x/a\\%20b\\%}{t}"
    assert js(plain(link("c:\\dir", s("t")))) == "\\href{c:/dir}{t}"
    line_block = {"t": "LineBlock", "c": [[], [s("a")], [], []]}
    assert js(line_block, plain(s("z"))) == "\\hfill\\break\na\\\\\n\\strut \\\\\n\n\nz"
    lowest = {"t": "OrderedList", "c": [[-2147483648, {"t": "DefaultStyle"}, {"t": "DefaultDelim"}], [[plain(s("a"))]]]}
    assert "\\setcounter{enumi}{-2147483648}" in js(lowest)
    empty_list = {"t": "BulletList", "c": [[], [plain()]]}
    assert js(empty_list) == "\\begin{itemize}\n\\tightlist\n\\item\n\\item\n\\end{itemize}"
    assert js(plain({"t": "Note", "c": [{"t": "Div", "c": [["", [], []], []]}]})) == "\\footnote{}"


def test_ordered_lists_past_four_levels_become_labelled_paragraphs():
    nested = plain(s("x"))
    for _ in range(6):
        nested = {"t": "OrderedList", "c": [[2, {"t": "LowerAlpha"}, {"t": "Period"}], [[nested]]]}
    out = js(nested)
    # LaTeX refuses a fifth enumerate: the two innermost lists keep their
    # labels as indented paragraphs.
    assert [line.strip() for line in out.splitlines() if "setcounter" in line] == [
        "\\setcounter{enumi}{1}", "\\setcounter{enumii}{1}", "\\setcounter{enumiii}{1}",
        "\\setcounter{enumiv}{1}"]
    assert out.count("\\begin{enumerate}") == 4
    assert [line.strip() for line in out.splitlines() if "noindent" in line] == ["\\noindent b."] * 2
    assert out.splitlines()[-1] == "\\end{enumerate}"


def test_listings_options():
    block = code_block("x\n\n", "c", ["foo", "Python", "numberLines"],
                       [("startFrom", "abc"), ("caption", "My code"), ("empty", ""), ("k", "v1")])
    assert js(block, idiomatic_highlight=True) == (
        "\\begin{lstlisting}[language=Python, numbers=left, caption={My code}, empty={}, k=v1, label=c]\n"
        "x\n\n\\end{lstlisting}")
    assert js(code_block("a", classes=["C++"]), idiomatic_highlight=True).startswith(
        "\\begin{lstlisting}[language={C++}]")
    assert js(code_block("a", classes=["CMake"]), idiomatic_highlight=True).startswith("\\begin{lstlisting}\n")


@pytest.mark.parametrize(
    "code, expected",
    [
        # Read inside \passthrough's argument these would stop compilation,
        # run as commands or lose characters: written as plain inline code.
        ("x%y", "\\texttt{x\\%y}"),
        ("#1", "\\texttt{\\#1}"),
        ("f(){", "\\texttt{f()\\{}"),
        ("}{", "\\texttt{\\}\\{}"),
        ("a\\b", "\\texttt{a\\textbackslash{}b}"),
        ("~x", "\\texttt{\\textasciitilde{}x}"),
        ("^^41", "\\texttt{\\^{}\\^{}41}"),
        ("a  b", "\\texttt{a\\ \\ b}"),
        # Everything else stays with listings.
        ("{a} b_c ^x", "\\passthrough{\\lstinline!{a} b_c ^x!}"),
        ("!\"'()*+,-./:;<=>?@", "\\passthrough{\\lstinline!!\"'()*+,-./:;<=>?@!}"),
    ],
)
def test_idiomatic_inline_code(code, expected):
    inline = {"t": "Code", "c": [["", [], []], code]}
    assert js(plain(inline), idiomatic_highlight=True) == expected


def test_code_labels_match_links():
    block = code_block("x", "a%b", ["python"])
    link_out = js(plain(link("#a%b", s("see"))))
    assert link_out == "\\hyperref[aux25b]{see}"
    assert "label=aux25b]" in js(block, idiomatic_highlight=True)
    assert js(block).startswith("\\protect\\phantomsection\\label{aux25b}%\n\\begin{verbatim}")


def test_standalone_variables():
    out = md("---\ntitle: T\nauthor: [A, B]\n---\n\n`x`{.default}", standalone=True, highlight_style="kate")
    assert "\\newcommand{\\VERB}" in out and "\\usepackage{listings}" not in out
    assert "\\usepackage{listings}" in md("`x`", standalone=True, idiomatic_highlight=True)
    assert "pdftitle={T}," in out and "pdfauthor={A; B}," in out and "\\author{A \\and B}" in out
    assert out.startswith("\\documentclass[\n]{article}\n") and out.endswith("\\end{document}\n")
    toc = md("# A", standalone=True, toc=True, number_sections=True, toc_depth=2)
    assert "\\setcounter{tocdepth}{2}\n\\tableofcontents" in toc and "\\setcounter{secnumdepth}{5}" in toc


# A footnote set inside another is lost: a note inside a note leaves its
# mark, and its text follows the outer note's, the counter moved back to
# its mark's number and hyperref given that mark's link (a mark set in a
# discarded box). Where the counter cannot follow (Beamer's frame
# footnotes, table cells) its text follows inside the outer note.
NOTE_IN_NOTE = (
    '[Para [Str "a",Note [Para [Str "outer",Space,Str "words",Space,Str "here",'
    'Note [Para [Str "inner",Space,Str "one"],Para [Str "two"]],Space,Str "after",Space,Str "it"]]]]'
)
BACK_ONE = "\\addtocounter{footnote}{-1}\\ifcsname c@Hfootnote\\endcsname\\addtocounter{Hfootnote}{-1}\\fi{}"


@pytest.mark.parametrize(
    "writer,src,expected",
    [
        ("latex", NOTE_IN_NOTE, "a\\footnote{outer words here\\footnotemark{} after\n  it}" + BACK_ONE
         + "\\sbox0{\\footnotemark}\\footnotetext{inner one\n\n  two}"),
        ("beamer", NOTE_IN_NOTE, "\\begin{frame}\na\\footnote<\\value{beamerpauses}->[frame]{outer words here "
         "after it\n\n  inner one\n\\endgraf\n  two}\n\\end{frame}"),
        # The inner note leaves nothing in place: the break after it starts
        # the paragraph, which must already have begun.
        ("beamer", '[Para [Str "a",Note [Para [Note [Para [Str "in"]],LineBreak,Str "b"]]]]',
         "\\begin{frame}\na\\footnote<\\value{beamerpauses}->[frame]{\\leavevmode{}\\\\\n  b\n\n  in}"
         "\n\\end{frame}"),
        ("latex", '[Table ("",[],[]) (Caption Nothing []) [(AlignDefault,ColWidthDefault)] (TableHead ("",[],[]) [])'
         ' [(TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [Cell ("",[],[]) AlignDefault (RowSpan 1)'
         ' (ColSpan 1) [' + NOTE_IN_NOTE[1:-1] + ']]])] (TableFoot ("",[],[]) [])]',
         "a\\footnote{outer words here after it\n\\endgraf\n  inner one\n\\endgraf\n  two}"),
    ],
)
def test_note_in_note_marked_and_its_text_after(writer, src, expected):
    out = convert("native", writer, src, columns=40)
    assert (expected in out) if src[1] == "T" else out == expected


# Notes inside notes, each holding a paragraph, a quote or a list: every
# level's text is written once, in order, and the output stays in
# proportion to the tree.
NESTED_NOTE_BODIES = {
    "para": ('Note [Para [Str "a",Space,', "]]"),
    "quote": ('Note [BlockQuote [Para [Str "a",Space,', "]]]"),
    "list": ('Note [BulletList [[Para [Str "a",Space,', "]]]]"),
}


@pytest.mark.parametrize("writer", ["latex", "beamer"])
@pytest.mark.parametrize("body", sorted(NESTED_NOTE_BODIES))
def test_nested_notes_written_once(writer, body):
    depth = 1500
    open_, close = NESTED_NOTE_BODIES[body]
    src = '[Para [Str "a",' + open_ * depth + 'Str "end"' + close * depth + "]]"
    out = convert("native", writer, src)
    assert out.count("\\footnote{" if writer == "latex" else "\\footnote<") == 1
    assert out.count("\\footnotetext{") == (depth - 1 if writer == "latex" else 0)
    assert out.count("\\footnotemark{}") == (depth - 1 if writer == "latex" else 0)
    assert out.count("{") == out.count("}")
    # The innermost text, once, last.
    ends = [m.start() for m in re.finditer(r"\ba\s+end\b", out)]
    assert len(ends) == 1 and out.rfind("\\footnote") < ends[0]
    tree = len(convert("native", "json", src))
    assert len(out) <= 16 * tree + (1 << 20)


def test_short_title_keeps_an_anchors_text():
    # HTML manuals wrap a heading's first word in its anchor: the contents
    # and the bookmark keep the word; a picture is left out of both.
    out = _velorin.convert("html", "latex", "<h3><a name='e'>Enum </a>x <img src='a.png'></h3>")
    assert out.startswith("\\subsubsection[{Enum} x]{")
    # A link that is its own target keeps its text, not its reference.
    out = _velorin.convert("html", "latex", "<h2>WASI<a class='mark' href='#s' id='s'>#</a></h2>")
    assert out.startswith("\\subsection[WASI\\#]{")
