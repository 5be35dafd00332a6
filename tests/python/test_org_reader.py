"""The Org reader, end to end through `convert`."""
import json
import pathlib
import subprocess

import pytest

from _velorin import convert
from tools import need_module, need_program
from tree import LB, SP, attr, code, header, image, link, math, note, para, plain, s, span, wrap, ws

SB = {"t": "SoftBreak"}


def blocks(src, fmt="org"):
    return json.loads(convert(fmt, "json", src))["blocks"]


def inlines(src, fmt="org"):
    (b,) = blocks(src, fmt)
    assert b["t"] == "Para"
    return b["c"]


def tag(name):
    return span(attr(classes=["tag"], kvs=[("tag-name", name)]), wrap("SmallCaps", s(name)))


def todo(word):
    return span(attr(classes=[word.lower(), word]), s(word))


NBSP = s("\u00a0")


@pytest.mark.parametrize(
    "src, expected",
    [
        ("* TODO Hello :a:b:",
         [header(1, [todo("TODO"), SP, s("Hello"), SP, tag("a"), NBSP, tag("b")], attr("hello"))]),
        ("* Section\n* 12\n* 34", [header(1, [s("Section")], attr("section-1")), header(1, [s("12")], attr("section-2")),
                                   header(1, [s("34")], attr("section-3"))]),
        ("******** Deep", [header(6, [s("Deep")], attr("deep"))]),
        ("* DONE", [header(1, [todo("DONE"), SP], attr("section-1"))]),
        ("* todo x\n* TODO: y", [header(1, ws("todo x"), attr("todo-x")), header(1, ws("TODO: y"), attr("todo-y"))]),
        ("* T  :a::b:", [header(1, [s("T"), SP, tag("a"), NBSP, tag("b")], attr("t"))]),
        ("* T :a b:\n* U :a-b:\n* V :::\n* :a:", [
            header(1, [s("T"), SP, s(":a"), SP, s("b:")], attr("t-a-b")),
            header(1, [s("U"), SP, s(":a-b:")], attr("u-a-b")),
            header(1, [s("V"), SP, s(":::")], attr("v")),
            header(1, [s(":a:")], attr("a"))]),
        ("* Head\n:PROPERTIES:\n:CUSTOM_ID: mine\n:other: x\n:END:  \nText",
         [header(1, [s("Head")], attr("mine")), para(s("Text"))]),
        ("* A\n:properties:\n:custom_id: head\n:end:\n* Head", [header(1, [s("A")], attr("head")),
                                                                 header(1, [s("Head")], attr("head-1"))]),
        ("*bold* start\n*\n**", [para(wrap("Strong", s("bold")), SP, s("start"), SB, s("*"), SB, s("**"))]),
        ("a\n# comment\n#not\n-----\n----", [para(s("a")), para(s("#not")), {"t": "HorizontalRule"}, para(s("\u2014-"))]),
        (": one\n:  two\n:\nafter", [{"t": "CodeBlock", "c": [attr(), "one\n two\n\n"]}, para(s("after"))]),
        (":MyDrawer:\ninside\n:END:\n:LOGBOOK:\n- note\n:END:",
         [{"t": "Div", "c": [attr(classes=["MyDrawer", "drawer"]), [para(s("inside"))]]}]),
        (":open:\nrest", [{"t": "Div", "c": [attr(classes=["open", "drawer"]), [para(s("rest"))]]}]),
        (":end:\n:a b:", [para(s(":end:"), SB, s(":a"), SP, s("b:"))]),
        ("  first  \n  second", [para(s("first"), SB, s("second"))]),
    ],
)
def test_blocks(src, expected):
    assert blocks(src) == expected


# Forms of real files (Org's own release notes, TeX package notes) whose
# content was lost or changed.
@pytest.mark.parametrize(
    "src, expected",
    [
        # A comma protects block lines that would read as a headline or a
        # "#+" line; the block's text is without it.
        ("#+begin_src org\n,* Head\n ,#+end_src\n,,* two\n,,#+kept\n, x\n#+end_src",
         [{"t": "CodeBlock", "c": [attr(classes=["org"]), "* Head\n #+end_src\n,* two\n,#+kept\n, x\n"]}]),
        ("#+begin_example\n,#+header: :var x=1\n#+end_example",
         [{"t": "CodeBlock", "c": [attr(), "#+header: :var x=1\n"]}]),
        ("#+begin_export html\n,#+x\n#+end_export", [{"t": "RawBlock", "c": ["html", "#+x\n"]}]),
        # A radio target shows its text; "<< x >>" with blanks inside is text.
        ("a <<<radio word>>> b", [para(s("a"), SP, span(attr("radio word"), s("radio"), SP, s("word")), SP, s("b"))]),
        ("\\msg{<<< TrIO >>> x}", [para({"t": "RawInline", "c": ["latex", "\\msg{<<< TrIO >>> x}"]})]),
        ("<< a>> <<b >>", [para(s("<<"), SP, s("a>>"), SP, s("<<b"), SP, s(">>"))]),
        # A line of form feeds goes on with the paragraph around it, as in
        # Emacs's Org, and adds no text; alone between blank lines or list
        # items it is nothing, and the list goes on as two lists.
        ("a\n\f\n\fb\n \f \nc", [para(s("a"), SB, s("b"), SB, s("c"))]),
        ("x\n\n\f\n\ny", [para(s("x")), para(s("y"))]),
        ("- a\n\f\n- b", [{"t": "BulletList", "c": [[plain(s("a"))]]}, {"t": "BulletList", "c": [[plain(s("b"))]]}]),
        # A link target broken over lines is one line, as the URL of a link.
        ("[[ Note this was\n  changed]]", [para(link([s(" Note this was changed")], " Note this was changed"))]),
        ("[[http://x.org/a \n\tb][d]]", [para(link([s("d")], "http://x.org/a b"))]),
        # "<URL:...>" wraps an address in plain-text notes; "URL:" is no scheme.
        ("<URL:http://a.org/x> <url:mailto:m@b.org> <URL:>",
         [para(s("URL:"), link([s("http://a.org/x")], "http://a.org/x"), SP, s("url:"),
               link([s("mailto:m@b.org")], "mailto:m@b.org"), SP, s("<URL:>"))]),
        # A bare URL keeps a parenthesised part it closes; a "(" it does not
        # close ends it.
        ("http://w.org/L_(Latin). (http://x.org/a) http://x.org/a(b c)",
         [para(link([s("http://w.org/L_(Latin)")], "http://w.org/L_(Latin)"), s("."), SP, s("("),
               link([s("http://x.org/a")], "http://x.org/a"), s(")"), SP,
               link([s("http://x.org/a")], "http://x.org/a"), s("(b"), SP, s("c)"))]),
        # Where a line starts at the margin, and where a title's, a cell's, an
        # item's, a tag's or a note's text or the contents of emphasis, a
        # link's description or a script's braces start, "__x__" is "_", a
        # subscript and "__", as Emacs's Org reads it; indented or after a
        # space it is an underline. There "_^c" is a subscript too, only
        # "^^c" a superscript.
        ("__MSVCRT__, so\ny\n__a_ x\n  __b__ z\n_^c_\n^^d",
         [para(s("_"), wrap("Subscript", s("MSVCRT")), s("__,"), SP, s("so"), SB, s("y"), SB, s("_"),
               wrap("Subscript", s("a")), s("_"), SP, s("x"), SB, wrap("Underline", wrap("Underline", s("b"))), SP,
               s("z"), SB, s("_"), wrap("Subscript", s("c")), s("_"), SB, s("^"), wrap("Superscript", s("d")))]),
        ("x __a__ ___b___", [para(s("x"), SP, wrap("Underline", wrap("Underline", s("a"))), SP,
                                  wrap("Underline", s("_"), wrap("Subscript", s("b")), s("__")))]),
        ("/__a__/ *__b__ c* +_^d_+ [[http://x][__e__]] x_{__f} \"__g__\"",
         [para(wrap("Emph", s("_"), wrap("Subscript", s("a")), s("__")), SP,
               wrap("Strong", s("_"), wrap("Subscript", s("b")), s("__"), SP, s("c")), SP,
               wrap("Strikeout", s("_"), wrap("Subscript", s("d")), s("_")), SP,
               link([s("_"), wrap("Subscript", s("e")), s("__")], "http://x"), SP,
               s("x"), wrap("Subscript", s("_"), wrap("Subscript", s("f"))), SP,
               s('"'), wrap("Underline", wrap("Underline", s("g"))), s('"'))]),
        ("x [fn::__a__] [fn:: __b__]", [para(s("x"), SP, note(para(s("_"), wrap("Subscript", s("a")), s("__"))), SP,
                                             note(para(wrap("Underline", wrap("Underline", s("b"))))))]),
        ("- __a__ :: b", [{"t": "DefinitionList", "c": [[[s("_"), wrap("Subscript", s("a")), s("__")],
                                                         [[plain(s("b"))]]]]}]),
        ("- __a__\n  __b__", [{"t": "BulletList", "c": [[plain(s("_"), wrap("Subscript", s("a")), s("__"), SB,
                                                         wrap("Underline", wrap("Underline", s("b"))))]]}]),
    ],
)
def test_real_forms(src, expected):
    assert blocks(src) == expected


def raw(text):
    return {"t": "RawInline", "c": ["latex", text]}


# Each source as Emacs's Org (org-element) reads it; the test below asks
# Emacs for its scripts, underlines and LaTeX commands and compares.
AS_EMACS = [
    # A line at the margin inside emphasis, a link's description or an
    # inline note is at the margin there too: "__b" is "_" and a subscript.
    ("*a\n__b__*", [wrap("Strong", s("a"), SB, s("_"), wrap("Subscript", s("b")), s("__"))]),
    ("/a\n^^b/ +a\n_^c+", [wrap("Emph", s("a"), SB, s("^"), wrap("Superscript", s("b"))), SP,
                           wrap("Strikeout", s("a"), SB, s("_"), wrap("Subscript", s("c")))]),
    ("[[x][a\n__b__]]", [link([s("a"), SB, s("_"), wrap("Subscript", s("b")), s("__")], "x")]),
    ("x[fn::a\n__b]", [s("x"), note(para(s("a"), SB, s("_"), wrap("Subscript", s("b"))))]),
    # An indented line is not at the margin: its first "_" is text, and
    # the second a subscript after it.
    ("*a\n  __b*", [wrap("Strong", s("a"), SB, s("_"), wrap("Subscript", s("b")))]),
    # Any character but white space is a script's base, "_" included.
    ("a_^c a__b x__i__ a^_c", [s("a_"), wrap("Superscript", s("c")), SP, s("a_"), wrap("Subscript", s("b")), SP,
                               s("x_"), wrap("Subscript", s("i")), s("__"), SP, s("a^"), wrap("Subscript", s("c"))]),
    # Where a subscript and an underline could both open, the subscript wins.
    ("x (_a_) -_b_ (__c__)", [s("x"), SP, s("("), wrap("Subscript", s("a")), s("_)"), SP, s("-"),
                              wrap("Subscript", s("b")), s("_"), SP, s("("),
                              wrap("Underline", wrap("Underline", s("c"))), s(")")]),
    # Two backslashes break a line only at its end, and not after another.
    ("a \\\\ b a\\\\b c\\\\\\\nd", [s("a"), SP, s("\\\\"), SP, s("b"), SP, s("a\\"), raw("\\b"), SP,
                                   s("c\\\\\\"), SB, s("d")]),
    # A script's run reads its entities.
    ("x_\\alpha.\\beta, y_\\foo x^\\alpha x^2\\foo",
     [s("x"), wrap("Subscript", s("\u03b1.\u03b2")), s(","), SP, s("y"), wrap("Subscript", raw("\\foo")), SP,
      s("x^\u03b1"), SP, s("x"), wrap("Superscript", s("2"), raw("\\foo"))]),
    # A link without a target, or with a bracket in it, is text; so is a
    # note whose label is no word.
    ("[[]] [[][x]] [[a[b]] [[a]b][c]]", [s("[[]]"), SP, s("[[][x]]"), SP, s("[[a[b]]"), SP, s("[[a]b][c]]")]),
    ("a [fn:a b] [fn:] [fn:\u00e9-1_x] [fn:a.b]", [s("a"), SP, s("[fn:a"), SP, s("b]"), SP, s("[fn:]"), SP, note(), SP,
                                                   s("[fn:a.b]")]),
    # A sign before the backslash opens the superscript: "e^-\\lambda".
    ("e^-\\lambda t", [s("e"), wrap("Superscript", s("-\u03bb")), SP, s("t")]),
    # A note's label before its definition is a word too; an even run of
    # backslashes leaves a target's bracket bare.
    ("w [fn:a b:def] [fn:a.b:def] [[a\\\\[b]]", [s("w"), SP, s("[fn:a"), SP, s("b:def]"), SP, s("[fn:a.b:def]"), SP,
                                                  s("[[a\\\\[b]]")]),
    # A script's base is any character but Org's white space: the Unicode
    # spaces it lacks (NEL, the line separator, ogham) are bases, the zero
    # width space is none.
    ("x\u0085^2 a\u2028_b x\u200b^2 y\u1680_3 z\u3000^4",
     [s("x\u0085"), wrap("Superscript", s("2")), SP, s("a\u2028"), wrap("Subscript", s("b")), SP, s("x\u200b^2"), SP,
      s("y\u1680"), wrap("Subscript", s("3")), SP, s("z\u3000^4")]),
    # A LaTeX command keeps the "{}" that ends it.
    ("\\LaTeX{} is \\foo{a{b}} \\foo{a\nb}",
     [raw("\\LaTeX{}"), SP, s("is"), SP, raw("\\foo"), s("{a{b}}"), SP, raw("\\foo"), s("{a"), SB, s("b}")]),
]


@pytest.mark.parametrize("src, expected", AS_EMACS)
def test_read_as_emacs_reads(src, expected):
    assert inlines(src) == expected


def test_latex_command_keeps_its_end_in_latex_output():
    assert convert("org", "latex", "\\LaTeX{} is \\foo{} x") == "\\LaTeX{} is \\foo{} x"


def test_scripts_and_commands_as_emacs_reads_them(tmp_path):
    emacs = need_program("emacs")
    f = tmp_path / "objects.org"
    f.write_text("".join(src + "\n\n" for src, _ in AS_EMACS), encoding="utf-8")
    kinds = {"subscript": "Subscript", "superscript": "Superscript", "underline": "Underline",
             "latex-fragment": "RawInline"}
    one = ('(lambda (o) (let ((k (org-element-type o))) (vector (symbol-name k) (cond ((eq k (quote '
           'latex-fragment)) (org-element-property :value o)) ((eq k (quote underline)) "") (t '
           '(mapconcat (lambda (c) (if (stringp c) c (or (org-element-property :utf-8 c) (org-element-property '
           ':value c)))) (org-element-contents o) ""))))))')
    expr = ('(progn (require (quote org-element)) (require (quote json)) (with-temp-buffer (insert-file-contents '
            f'"{f}") (org-mode) (org-element-map (org-element-parse-buffer) (quote paragraph) (lambda (p) (princ '
            '(json-encode (vconcat (org-element-map p (quote (subscript superscript underline latex-fragment)) '
            f'{one})))) (terpri)))))')
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", expr], capture_output=True, text=True, timeout=120,
                         check=True)
    theirs = [[(kinds[k], text) for k, text in json.loads(line)] for line in run.stdout.splitlines()]

    # Scripts by their text, LaTeX commands by what they keep, underlines
    # by their place alone.
    def walk(x, found):
        if isinstance(x, list):
            for y in x:
                walk(y, found)
        elif isinstance(x, dict):
            if x["t"] in ("Subscript", "Superscript"):
                found.append((x["t"], "".join(y["c"] if y["t"] == "Str" else y["c"][1] for y in x["c"])))
            elif x["t"] == "Underline":
                found.append((x["t"], ""))
            elif x["t"] == "RawInline":
                found.append(("RawInline", x["c"][1]))
            walk(x.get("c"), found)
        return found

    assert [walk(inlines(src), []) for src, _ in AS_EMACS] == theirs


# Two backslashes break a line only where a line ends: a title, a cell
# and a term end inside theirs, where they stay text.
LINE_ENDS = [
    ("* head \\\\", 0),
    ("| a \\\\ |", 0),
    ("- term \\\\ :: def", 0),
    ("- term \\\\\n  :: def", 1),
    ("para \\\\\nnext", 1),
    ("para \\\\", 1),
]


def count_line_breaks(x):
    if isinstance(x, list):
        return sum(count_line_breaks(y) for y in x)
    if isinstance(x, dict):
        return (x.get("t") == "LineBreak") + count_line_breaks(x.get("c"))
    return 0


@pytest.mark.parametrize("src, breaks", LINE_ENDS)
def test_line_breaks_only_at_line_ends(src, breaks):
    out = blocks(src)
    assert count_line_breaks(out) == breaks
    if not breaks:
        assert "\\\\" in json.dumps(out)


def test_line_breaks_as_emacs_reads_them(tmp_path):
    emacs = need_program("emacs")
    f = tmp_path / "breaks.org"
    f.write_text("".join(src + "\n\n# end\n\n" for src, _ in LINE_ENDS), encoding="utf-8")
    expr = ('(progn (require (quote org-element)) (with-temp-buffer (insert-file-contents '
            f'"{f}") (org-mode) (princ (length (org-element-map (org-element-parse-buffer) (quote line-break) '
            '(function identity))))))')
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", expr], capture_output=True, text=True, timeout=120,
                         check=True)
    assert int(run.stdout) == sum(n for _, n in LINE_ENDS)


def test_titles_and_cells_start_at_the_margin():
    head, table = blocks("* __a__ x\n| __b__ |")
    assert head["c"][2] == [s("_"), wrap("Subscript", s("a")), s("__"), SP, s("x")]
    # A title starts after its priority cookie, which stays in it as text.
    for src, cookie in [("* [#A] __a__", [s("[#A]"), SP, s("_")]), ("* TODO [#B]__a__", [todo("TODO"), SP, s("[#B]_")])]:
        assert blocks(src)[0]["c"][2] == cookie + [wrap("Subscript", s("a")), s("__")]
    cell = table["c"][4][0][3][0][1][0]
    assert cell[4] == [plain(s("_"), wrap("Subscript", s("b")), s("__"))]


def test_unclosed_logbook_keeps_what_follows():
    assert blocks(":LOGBOOK:\n* Head\ntext") == [para(s(":LOGBOOK:")), header(1, [s("Head")], attr("head")),
                                                 para(s("text"))]
    # A headline's property drawer without an end line: the headline stands
    # alone and the drawer line stays text.
    assert blocks("* H\n:PROPERTIES:\nx\n* Next") == [
        header(1, [s("H")], attr("h")), para(s(":PROPERTIES:"), SB, s("x")),
        header(1, [s("Next")], attr("next"))]


def test_identifier_options():
    assert blocks("* Héllo wörld", "org-auto_identifiers") == [header(1, ws("Héllo wörld"))]
    assert blocks("* Héllo wörld", "org+ascii_identifiers")[0]["c"][1][0] == "hello-world"
    assert blocks("* A b\n* A b", "org+gfm_auto_identifiers")[1]["c"][1][0] == "a-b-1"


def test_line_endings_and_empty_input():
    assert json.loads(convert("org", "json", "")) == {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": []}
    assert blocks("a\r\nb\rc") == blocks("a\nb\nc")


@pytest.mark.parametrize(
    "src, expected",
    [
        ("=a*b=", [code("a*b", attr(classes=["verbatim"]))]),
        ("~x\ny~", [code("x y")]),
        ("x^2", [s("x"), wrap("Superscript", s("2"))]),
        ("x^-1,", [s("x"), wrap("Superscript", s("-1")), s(",")]),
        ("H_2O", [s("H"), wrap("Subscript", s("2O"))]),
        ("a_{b c}", [s("a"), wrap("Subscript", s("b"), SP, s("c"))]),
        ("a_b_", [s("a"), wrap("Subscript", s("b")), s("_")]),
        ("^a", [s("^a")]),
        ("_a_ /b/ +c+", [wrap("Underline", s("a")), SP, wrap("Emph", s("b")), SP, wrap("Strikeout", s("c"))]),
        ("a*b*", [s("a*b*")]),
        ("*a*b", [s("*a*b")]),
        ("x * a*", [s("x"), SP, s("*"), SP, s("a*")]),
        ("*a *", [s("*a"), SP, s("*")]),
        ("(*a*)", [s("("), wrap("Strong", s("a")), s(")")]),
        ("**a**", [wrap("Strong", wrap("Strong", s("a")))]),
        ("*a\nb*", [wrap("Strong", s("a"), SB, s("b"))]),
        ("*a\nb\nc*", [s("*a"), SB, s("b"), SB, s("c*")]),
        ("-- --- ---- ... .. .", [s("\u2013"), SP, s("\u2014"), SP, s("\u2014-"), SP, s("\u2026"), SP, s(".."), SP, s(".")]),
        ("$x$", [math("x")]),
        ("$5 and $10", [s("$5"), SP, s("and"), SP, s("$10")]),
        ("a$x$ $x $", [s("a"), math("x"), SP, s("$x"), SP, s("$")]),
        ("$$x\ny$$", [math("x\ny", True)]),
        # A closer found past the line's end serves a later opener on its own line.
        ("$a x\n$b$", [s("$a"), SP, s("x"), SB, math("b")]),
        ("<a:b\nc> <doi:e>", [s("<a:b"), SB, s("c>"), SP, link([s("doi:e")], "doi:e")]),
        ("\\(a\\) \\[b\\]", [math("a"), SP, math("b", True)]),
        ("x\\alpha{}y", [s("x\u03b1y")]),
        ("\\foo \\frac12 \\Leftrightarrow", [{"t": "RawInline", "c": ["latex", "\\foo"]}, SP, s("\u00bd"), SP,
                                             s("\u21d4")]),
        ("\\Alpha\\cdot{}\\epsilon\\nbsp\\ALPHA", [s("\u0391\u22c5\u03b5\u00a0"), {"t": "RawInline", "c": ["latex", "\\ALPHA"]}]),
        ("a\\\\  \nb", [s("a"), LB, s("b")]),
        ("<<here>>  next", [span(attr("here")), s("next")]),
        ("@@html:<b>@@", [{"t": "RawInline", "c": ["html", "<b>"]}]),
        ("x [fn:1]", [s("x"), SP, note()]),
        ("[fn:: text ]", [note(para(s("text")))]),
        ("[fn:lbl:inline *b*]", [note(para(s("inline"), SP, wrap("Strong", s("b"))))]),
        ("'a' \"b\" don't", [s("'a'"), SP, s('"b"'), SP, s("don't")]),
    ],
)
def test_inlines(src, expected):
    assert inlines(src) == expected


@pytest.mark.parametrize(
    "src, expected",
    [
        ("'a' \"b\" don't", [{"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("a")]]}, SP,
                             {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("b")]]}, SP, s("don\u2019t")]),
        ('"" x', [{"t": "Quoted", "c": [{"t": "DoubleQuote"}, []]}, SP, s("x")]),
        ("\"a\nb\"", [s('"a'), SB, s('b"')]),
        ("'a\nb' 'c'", [s("'a"), SB, s("b\u2019"), SP, {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("c")]]}]),
        # White space around quotes is Org's, as around emphasis marks.
        ('"\u2028a" "a\u2028" "\u200ba" "b\u200b"', [{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("\u2028a")]]}, SP,
                                               {"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("a\u2028")]]}, SP,
                                               s('"\u200ba"'), SP, s('"b\u200b"')]),
    ],
)
def test_smart_quotes(src, expected):
    assert inlines(src, "org+smart") == expected


# Links Emacs's Org finds where it finds them (checked below); the third
# field names what the case shows.
ORG_LINKS = [
    # A bare address ends before a line break, and a "file:" or "mailto:"
    # one on a unit that is no punctuation: a "/" or a closed parenthesis.
    ("see file:a.org\\\\\nnext", [s("see"), SP, link([s("file:a.org")], "a.org"), LB, s("next")], "break"),
    ("https://x.org/a\\\\\nmailto:q@r.s\\\\",
     [link([s("https://x.org/a")], "https://x.org/a"), LB, link([s("mailto:q@r.s")], "mailto:q@r.s"), LB], "break"),
    ("mailto:x@y.org_ file:foo.org- file:c.org* file:b.org~",
     [link([s("mailto:x@y.org")], "mailto:x@y.org"), s("_"), SP, link([s("file:foo.org")], "foo.org"), s("-"), SP,
      link([s("file:c.org")], "c.org"), s("*"), SP, link([s("file:b.org")], "b.org"), s("~")], "punctuation"),
    ("file:x(y(z)) file:a/ file:a(b)(c). file:a(b(c(d)))",
     [link([s("file:x(y(z))")], "x(y(z))"), SP, link([s("file:a/")], "a/"), SP, link([s("file:a(b)(c)")], "a(b)(c)"),
      s("."), SP, s("file:a(b(c(d)))")], "parentheses"),
    # Link types are known in any case, "w3m" with its digit; a web
    # address too ends on no punctuation, so a mark after it may close or
    # open an emphasis.
    ("HTTPS://x.org/a_b Doi:10.1/a_b Mailto:x_y@z.org w3m:a_b",
     [link([s("HTTPS://x.org/a_b")], "HTTPS://x.org/a_b"), SP, link([s("Doi:10.1/a_b")], "Doi:10.1/a_b"), SP,
      link([s("Mailto:x_y@z.org")], "Mailto:x_y@z.org"), SP, link([s("w3m:a_b")], "w3m:a_b")], "case"),
    ("https://x.org/a~ b~ https://x.org/a-*[b c*",
     [link([s("https://x.org/a")], "https://x.org/a"), s("~"), SP, s("b~"), SP,
      link([s("https://x.org/a")], "https://x.org/a"), s("-"), wrap("Strong", s("[b"), SP, s("c"))], "punctuation"),
    # A one-character address is prose, wherever it stands; two are an
    # address after any character but a letter or digit.
    ("_file:x file:(a) mailto:a _file:xy", [s("_file:x"), SP, s("file:(a)"), SP, s("mailto:a"), SP, s("_"),
                                             link([s("file:xy")], "xy")], "short"),
    # A description holds no links: Org's image-link idiom shows its file
    # name as text.
    ("[[https://orgmode.org][file:unicorn.png]]", [link([s("file:unicorn.png")], "https://orgmode.org")],
     "description"),
    ("[[https://a.org][see https://b.org <c:d> mailto:q@r.s]]",
     [link([s("see"), SP, s("https://b.org"), SP, s("<c:d>"), SP, s("mailto:q@r.s")], "https://a.org")],
     "description"),
]


@pytest.mark.parametrize(
    "src, expected",
    [
        ("see ftp://a.b/c.", [s("see"), SP, link([s("ftp://a.b/c")], "ftp://a.b/c"), s(".")]),
        ("xftp://a.b", [s("xftp://a.b")]),
        ("(ftp://a.b)", [s("("), link([s("ftp://a.b")], "ftp://a.b"), s(")")]),
        ("ftp:// x", [link([s("ftp://")], "ftp://"), SP, s("x")]),
        ("<info:x>", [link([s("info:x")], "info:x")]),
        ("<not a uri> <a:b> <:b> <a:> <info:b>", [s("<not"), SP, s("a"), SP, s("uri>"), SP, s("<a:b>"), SP,
                                                  s("<:b>"), SP, s("<a:>"), SP, link([s("info:b")], "info:b")]),
        ("[[file:a.org][A]]", [link([s("A")], "a.org")]),
        ("[[file:a.org]]", [link([s("file:a.org")], "a.org")]),
        # The target as text is words and spaces, as other text, so it can
        # wrap; blanks a space would not give back keep it one piece, shown
        # as written.
        ("[[file:a b.org]]", [link([s("file:a"), SP, s("b.org")], "a b.org")]),
        ("[[file:a  b.org]] [[a  ]] [[\t]]", [link([s("file:a  b.org")], "a  b.org"), SP, link([s("a  ")], "a  "), SP,
                                              link([s("\t")], "\t")]),
        ("[[img/p.PNG]]", [image([], "img/p.PNG")]),
        ("[[img/p.png][pic]]", [link([s("pic")], "img/p.png")]),
        ("[[photo.JPEG]] [[photo.tif]]", [image([], "photo.JPEG"), SP, link([s("photo.tif")], "photo.tif")]),
        ("[[a][]] [[a]] [[#sec]]", [link([], "a"), SP, link([s("a")], "a"), SP, link([s("#sec")], "#sec")]),
        ("[[a", [s("[[a")]),
        # A file address with its "//" keeps its scheme.
        ("[[file:///tmp/a.org]]", [link([s("file:///tmp/a.org")], "file:///tmp/a.org")]),
        # Bare "mailto:" and "file:" link when an address follows them.
        ("to mailto:a@b.org?subject=Hi+there. or file:///tmp/x, mailto: file:",
         [s("to"), SP, link([s("mailto:a@b.org?subject=Hi+there")], "mailto:a@b.org?subject=Hi+there"), s("."), SP,
          s("or"), SP, link([s("file:///tmp/x")], "file:///tmp/x"), s(","), SP, s("mailto:"), SP, s("file:")]),
        ("xmailto:a@b (file:notes.org)", [s("xmailto:a@b"), SP, s("("), link([s("file:notes.org")], "notes.org"),
                                          s(")")]),
        # This reader finds no links in a description, emphasis there
        # included: a link in a link is no link in any output.
        ("[[https://a.org][*see file:b.org*]]",
         [link([wrap("Strong", s("see"), SP, s("file:b.org"))], "https://a.org")]),
        # Citations, targets and line breaks stay text in a description.
        ("[[https://a.org][a [cite:@k] <<t>> <<<r>>> b\\\\]]",
         [link([s("a"), SP, s("[cite:@k]"), SP, s("<<t>>"), SP, s("<<<r>>>"), SP, s("b\\\\")], "https://a.org")]),
    ] + [(src, expected) for src, expected, _ in ORG_LINKS],
)
def test_links(src, expected):
    assert inlines(src) == expected


@pytest.mark.parametrize("src", ["[[a  ]]", "x [[\t]] y", "[[a b]]", "[[https://x.org/a b]]"])
def test_links_without_a_description_read_back_the_same(src):
    # Written again, such a link keeps its target and the words of its text.
    def link(text):
        para = json.loads(convert("org", "json", text))["blocks"][0]["c"]
        found = next(i for i in para if i["t"] == "Link")
        return found["c"][2], convert("json", "plain", json.dumps(
            {**json.loads(convert("org", "json", "")), "blocks": [{"t": "Plain", "c": found["c"][1]}]})).split()
    assert link(convert("org", "org", src)) == link(src)


def test_links_as_emacs_reads_them(tmp_path):
    # Org itself finds the same links, to the same targets.
    emacs = need_program("emacs")
    f = tmp_path / "links.org"
    f.write_text("".join(src + "\n\n" for src, _, _ in ORG_LINKS), encoding="utf-8")
    expr = (f'(progn (require (quote org-element)) (require (quote json)) (with-temp-buffer (insert-file-contents '
            f'"{f}") (org-mode) (org-element-map (org-element-parse-buffer) (quote paragraph) (lambda (p) (princ '
            '(json-encode (vconcat (org-element-map p (quote link) (lambda (l) (org-element-property :raw-link l))))))'
            ' (terpri)))))')
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", expr], capture_output=True, text=True, timeout=120,
                         check=True)
    theirs = [json.loads(line) for line in run.stdout.splitlines()]
    ours = [[x["c"][2][0] for x in inlines(src) if x["t"] == "Link"] for src, _, _ in ORG_LINKS]
    assert ours == [[url.removeprefix("file:") if not url.startswith("file://") else url for url in urls]
                    for urls in theirs]


# Each case read by Emacs's Org (org-element) gives the same targets.
ABBREVIATIONS = "#+LINK: doc https://o.org/doc.html#%s\n#+link: ap https://a.org/?q=\n#+LINK: hx https://h.org/%h/x\n"


@pytest.mark.parametrize(
    "body, expected",
    [
        ("[[doc:org-foo]]", [link([s("https://o.org/doc.html#org-foo")], "https://o.org/doc.html#org-foo")]),
        ("[[doc::bar][Bar]]", [link([s("Bar")], "https://o.org/doc.html#bar")]),
        ("[[ap:a b]] [[ap]]", [link(ws("https://a.org/?q=a b"), "https://a.org/?q=a b"), SP,
                               link([s("https://a.org/?q=")], "https://a.org/?q=")]),
        ("[[hx:a b/\u00e9]]", [link([s("https://h.org/a%20b%2F%C3%A9/x")], "https://h.org/a%20b%2F%C3%A9/x")]),
        # Names are case-sensitive; bare text is no link; an abbreviation
        # can make an image.
        ("[[DOC:x]] doc:y [[ap:p.png]]", [link([s("DOC:x")], "DOC:x"), SP, s("doc:y"), SP,
                                          image([], "https://a.org/?q=p.png")]),
    ],
)
def test_link_abbreviations(body, expected):
    # Defined before or after the links (a later definition of a name
    # wins), the lines themselves kept as raw Org.
    for src in (ABBREVIATIONS + "\n" + body, "#+LINK: ap https://old/\n" + body + "\n\n" + ABBREVIATIONS):
        out = [b for b in blocks(src) if b["t"] == "Para"]
        assert out == [para(*expected)]


def test_link_abbreviations_in_notes_and_blocks():
    # A footnote's links expand too; a "#+LINK" line inside a verbatim block
    # is text, not a definition.
    out = blocks("x[fn:1]\n\n#+LINK: w https://w.org/\n\n[fn:1] [[w:a]]\n\n\n"
                 "#+begin_example\n#+LINK: v https://v.org/\n#+end_example\n[[v:b]]")
    assert out[0] == para(s("x"), note(para(link([s("https://w.org/a")], "https://w.org/a"))))
    assert out[-1] == para(link([s("v:b")], "v:b"))
    # A "#+LINK" line among a footnote's lines serves the whole document.
    out = blocks("x[fn:1] [[w:a]]\n\n[fn:1] note\n#+LINK: w https://w.org/\n\n\nafter [[w:b]]")
    assert [[x["c"][2][0] for x in b["c"] if x["t"] == "Link"] for b in out] == [["https://w.org/a"],
                                                                                ["https://w.org/b"]]


def test_link_abbreviation_expansions_are_bounded():
    # One long replacement used by many links: expansions share an allowance
    # in proportion to the input, later links keeping their written target.
    n = 2000
    out = blocks("#+LINK: l https://x.org/" + "y" * 10_000 + "/%s\n\n" + "[[l:a]] " * n)
    targets = [x["c"][2][0] for x in out[-1]["c"] if x["t"] == "Link"]
    expanded = [t for t in targets if t.startswith("https://")]
    assert len(targets) == n and 0 < len(expanded) < n and targets[len(expanded):] == ["l:a"] * (n - len(expanded))
    # The footnotes' expansions and the body's share one allowance: 4 MB
    # for this input, some 400 expansions of 10 KB, wherever the links are.
    links = "[[l:a]] " * 600
    src = "#+LINK: l https://x.org/" + "y" * 10_000 + "/%s\n\nx[fn:1] " + links + "\n\n[fn:1] " + links
    out = json.loads(convert("org", "json", src))["blocks"]

    def expanded_in(xs):
        return sum(1 for x in xs if x["t"] == "Link" and x["c"][2][0].startswith("https://"))
    in_note, in_body = expanded_in(out[-1]["c"][1]["c"][0]["c"]), expanded_in(out[-1]["c"])
    assert in_note > 0 and in_note + in_body <= (4 << 20) // 10_000


@pytest.mark.parametrize(
    "src, expected",
    [
        # Entities of Org's own table beyond the common ones, names that end
        # in digits, and math functions standing for themselves.
        ("a \\to b 90\\thinsp{}% \\S1 \\tilde", [s("a"), SP, s("\u2192"), SP, s("b"), SP, s("90\u2009%"), SP,
                                                    s("\u00a71"), SP, s("~")]),
        ("\\sup2 \\there4 \\frac34x \\sin", [s("\u00b2"), SP, s("\u2234"), SP,
                                              {"t": "RawInline", "c": ["latex", "\\frac"]}, s("34x"), SP, s("sin")]),
        # Digits belong to a name only when the name with them is one.
        ("\\frac32 \\sup4 \\there4x", [{"t": "RawInline", "c": ["latex", "\\frac"]}, s("32"), SP, s("\u22834"), SP,
                                           {"t": "RawInline", "c": ["latex", "\\there"]}, s("4x")]),
        # The dot operator and the Greek letter; "\\mp" keeps its sign.
        ("\\cdot\\sdot \\epsilon\\varepsilon \\mp", [s("\u22c5\u22c5"), SP, s("\u03b5\u03b5"), SP, s("\u2213")]),
        # "\\_" and one to twenty spaces are as many en spaces ("{}" after
        # them stays text); more spaces, or none, leave it text.
        ("a\\_ b\\_   c\\_  {}d", [s("a\u2002b\u2002\u2002\u2002c\u2002\u2002{}d")]),
        ("a\\_" + " " * 20 + "b a\\_" + " " * 21 + "b \\_", [s("a" + "\u2002" * 20 + "b"), SP, s("a\\_"), SP, s("b"),
                                                            SP, s("\\_")]),
        # Spaces at a line's end count too.
        ("x \\_ \ny", [s("x"), SP, s("\u2002"), SB, s("y")]),
        # TeX's "\\or" separates cases: no symbol, it stays raw TeX.
        ("\\let\\TRIOor\\or", [{"t": "RawInline", "c": ["latex", "\\let"]},
                                {"t": "RawInline", "c": ["latex", "\\TRIOor"]},
                                {"t": "RawInline", "c": ["latex", "\\or"]}]),
    ],
)
def test_entities_as_org_reads_them(src, expected):
    assert inlines(src) == expected


def test_footnotes():
    src = "Text[fn:1] and[fn:2].\n\n[fn:1] One\n\nstill one\n[fn:2] Two\n\n\nBody again\n* Head"
    out = blocks(src)
    assert out[0] == para(s("Text"), note(para(s("One")), para(s("still"), SP, s("one"))), SP, s("and"),
                          note(para(s("Two"))), s("."))
    assert out[1:] == [para(*ws("Body again")), header(1, [s("Head")], attr("head"))]
    # A headline ends a definition; a later definition of a label wins; a
    # reference inside a note finds nothing.
    out = blocks("x[fn:a]\n[fn:a] first\n[fn:a] second [fn:b]\n[fn:b] b\n* H")
    assert out[0] == para(s("x"), note(para(s("second"), SP, note())))
    assert out[1] == header(1, [s("H")], attr("h"))
    # Not definitions: indented, upper case, empty or spaced labels.
    for src in (" [fn:1] x", "[FN:1] x", "[fn:] x", "[fn:a b] x"):
        assert blocks(src)[0]["t"] == "Para", src


def test_footnote_reference_in_a_description_stays_text():
    out = blocks("See [[http://a.org][x [fn:1] y]] now.\n\n[fn:1] Note.\n")
    assert out[0] == para(s("See"), SP, link([s("x"), SP, s("[fn:1]"), SP, s("y")], "http://a.org"), SP, s("now."))


def test_budget_spent_on_unclosed_links():
    # Each unclosed "[[" searches to the end; nine of them spend the budget,
    # so the later emphasis stays text while dollar math still works.
    text = "[[a " * 9 + "x " * 2000 + "*b* $x$"
    out = inlines(text)
    assert out[-3:] == [s("*b*"), SP, math("x")]
    assert inlines("x " * 10 + "*b* $x$")[-3:] == [wrap("Strong", s("b")), SP, math("x")]


def test_nesting_limits():
    # Inline constructs whose content is parsed again stop nesting at 32.
    deep = inlines("x^{" * 40 + "y" + "}" * 40)
    depth = 0
    node = deep[1]
    while node.get("t") == "Superscript":
        depth += 1
        node = node["c"][-1]
    assert depth == 32
    # Drawers nest 64 levels below the top; deeper lines become one paragraph.
    src = "".join(f":d{i}:\n" for i in range(70)) + "x\n" + ":end:\n" * 70
    out = blocks(src)
    depth = 0
    b = out[0]
    while b["t"] == "Div":
        depth += 1
        b = b["c"][1][0]
    assert depth == 65 and b["t"] == "Para"


def test_orgparse_sample_files_agree():
    orgparse = need_module("orgparse")
    data = pathlib.Path(orgparse.__file__).parent / "tests" / "data"
    files = sorted(data.glob("*.org"))
    assert files
    for f in files:
        text = f.read_text(encoding="utf-8")
        theirs = list(orgparse.loads(text)[1:])
        ours = [b for b in blocks(text) if b["t"] == "Header"]
        assert len(ours) == len(theirs), f.name
        for node, (level, _, content) in zip(theirs, (h["c"] for h in ours)):
            spans = [x["c"][0] for x in content if x["t"] == "Span"]
            todo = [cls[1] for _, cls, _ in spans if cls[:1] in (["todo"], ["done"])]
            tags = [dict(kvs)["tag-name"] for _, cls, kvs in spans if cls == ["tag"]]
            plain = "".join(x["c"] for x in content if x["t"] == "Str")
            assert level == node.level, (f.name, node.heading)
            if node.todo in ("TODO", "DONE", None):
                assert todo == ([node.todo] if node.todo else []), (f.name, node.heading)
            else:
                # Keywords declared in the file (#+SEQ_TODO) are title text.
                assert todo == [] and plain.startswith(node.todo), (f.name, node.heading)
            if all(t.isascii() for t in node.shallow_tags):
                assert sorted(tags) == sorted(node.shallow_tags), (f.name, node.heading)
            else:
                # Tags are ASCII names; other colon groups stay in the title.
                assert tags == [], (f.name, node.heading)


def test_copies_of_a_footnote_are_bounded():
    # Every reference copies the footnote; the copies stay in proportion to
    # the input, later references getting an empty note.
    long_note = "x" * 100_000
    out = blocks("a[fn:1]" * 200 + "\n\n[fn:1] " + long_note)
    notes = [x["c"] for x in out[0]["c"] if x["t"] == "Note"]
    full = [n for n in notes if n]
    # 4 MB of copies, counted in their encoded size (about 100 KB each).
    assert len(notes) == 200 and 1 + (4 << 20) // 101_000 <= len(full) <= 1 + (4 << 20) // 100_000
    assert notes[:len(full)] == full and full[0] == [para(s(long_note))]


def test_copies_count_what_they_hold_once_expanded():
    # A note of one citation holds its words twice (the suffix and the text
    # as written); the copies are counted after that, so fewer stay full
    # than the note's source size would allow, and the first reference
    # always shows the note.
    n = 8000
    text = "[fn:a] [cite:@k " + "w " * n + "]\n\n\n" + "x[fn:a] " * n
    out = convert("org", "json", text)
    notes = [x["c"] for x in json.loads(out)["blocks"][0]["c"] if x["t"] == "Note"]
    full = sum(1 for x in notes if x)
    assert len(notes) == n and notes[0] and 1 < full < (4 << 20) // (2 * len("w " * n))


def test_nested_citations_stay_in_proportion():
    # Each level of citations nested in citations would hold the words of
    # everything inside it: the tree grew with the square of the nesting.
    n = 4000
    text = "[cite:@k " * n + "]" * n
    assert len(convert("org", "json", text)) < 40 * len(text)


# A counter cookie sets the item's number and is no text: the first item's
# starts the list; a box may follow it.
@pytest.mark.parametrize("src,start,texts", [
    ("1. [@5] five\n2. six", 5, ["five", "six"]),
    ("1. [@start:9] nine", 9, ["nine"]),
    ("1. [@c] three\n2. [@7]four", 3, ["three", "four"]),
    ("1. [@5][X] boxed", 5, ["\u2612 boxed"]),
    ("1. [@] not\n2. [@5 nor", 1, ["[@] not", "[@5 nor"]),
])
def test_counter_cookies_number_items(src, start, texts):
    (b,) = blocks(src)
    assert b["t"] == "OrderedList" and b["c"][0][0] == start
    shown = ["".join(i["c"] if i["t"] == "Str" else " " for i in item[0]["c"]) for item in b["c"][1]]
    assert shown == texts
    (bullets,) = blocks("- [@2] b")
    assert bullets["c"] == [[plain(s("b"))]]
