"""The Org writer, end to end through `convert`."""
import json
import re
import pytest

from _velorin import convert
from tree import (HR, LB, SP, attr, bullets, cell, cite, code, code_block, deflist, div, doc, figure,
                  header, image, link, math, note, ordered, p, para, plain, quote, raw_block, row, s,
                  span, table, wrap, ws)


def org(*blocks, to="org", **kw):
    return convert("json", to, doc(*blocks), **kw)


def lines(*ls):
    return "\n".join(ls)


def test_markdown_heading_gets_its_identifier_drawer():
    assert convert("markdown", "org", "# Title\n") == "* Title\n:PROPERTIES:\n:CUSTOM_ID: title\n:END:"


@pytest.mark.parametrize(
    "blocks, expected",
    [
        ([p("a"), p("b")], "a\n\nb"),
        ([plain(s("a")), plain(s("b"))], "a\nb"),
        ([header(1, ws("H")), p("text")], "* H\ntext"),
        ([header(1, ws("H")), quote(p("q"))], "* H\n\n#+begin_quote\nq\n#+end_quote"),
        ([header(1, ws("H")), HR, plain(s("x")), {"t": "LineBlock", "c": [ws("l")]}],
         "* H\n\n--------------\n\nx\n\n#+begin_verse\n  l\n#+end_verse"),
        ([plain(s("x")), raw_block("html", "<b>\n\n<i>"), raw_block("org", "#+x\n\n"), p("y")],
         "x\n\n#+begin_html\n  <b>\n\n  <i>\n#+end_html\n\n#+x\ny"),
        ([p("a"), raw_block("rtf", "x"), p("b")], "a\n\nb"),
        ([header(1, ws("H")), div(attr(classes=["drawer", "LOGBOOK"]), p("entry"))],
         "* H\n:LOGBOOK:\n\nentry\n\n:END:"),
        ([div(attr(classes=["drawer", "EMPTY"]))], ":EMPTY:\n\n:END:"),
        ([header(0, [s("a")]), header(-3, [s("b")]), header(40, [s("c")])], f"* a\n* b\n{'*' * 32} c"),
        ([header(2, [s("T")], attr("x", ["c1", "c2"], [("k", "v")]))],
         "** T\n:PROPERTIES:\n:CUSTOM_ID: x\n:CLASS: c1 c2\n:k: v\n:END:"),
        ([code_block("*x\n  #+y\nz", attr("nm", ["bash", "numberLines"], [("startFrom", "5")]))],
         "#+name: nm\n#+begin_src sh -n 5\n,*x\n  ,#+y\nz\n#+end_src"),
        ([code_block("x", attr(classes=["r", "number-lines"]))], "#+begin_src R -n\nx\n#+end_src"),
        # Lines already protected by commas take one more.
        ([code_block(",*x\n  ,,#+y\na,*b\n,c")], "#+begin_example\n,,*x\n  ,,,#+y\na,*b\n,c\n#+end_example"),
        ([code_block("")], "#+begin_example\n#+end_example"),
        ([raw_block("latex", "\\x\n\n")], "\\x"),
        ([ordered(4, "LowerRoman", "OneParen", [plain(s("a"))], [plain(s("b"))])], "4) [@4] a\n5) b"),
        ([ordered(1, "Decimal", "Period", [plain(s("a"))])], "1. a"),
        ([ordered(2147483647, "Decimal", "Period", [plain(s("a"))], [plain(s("b"))])],
         "2147483647. [@2147483647] a\n2147483647. b"),
        ([bullets([plain(s("a"))], [plain(s("b"))])], "- a\n- b"),
        ([bullets([plain(s("a"))], [p("b")])], "- a\n\n- b"),
        ([bullets([plain(s("\u2610"), SP, s("todo"))], [plain(s("\u2612"))])], "- [ ] todo\n- [X]"),
        ([bullets([p("long words here"), p("#second")])], "- long\n  words\n  here\n\n  \u200c#second"),
        ([p("#not a keyword"), bullets([p("*first")])], "\u200c#not a keyword\n\n- *first"),
        ([deflist((ws("Term"), [[p("Def")]]), (ws("Other"), []))], "- Term :: Def\n\n- Other :: "),
        # A task item and a definition's term lead their item's first block; the other
        # blocks follow with the separators of one list.
        ([bullets([plain(s("\u2610"), SP, s("todo")), bullets([plain(s("sub"))])], [p("\u2612 done"), p("#more")])],
         "- [ ] todo\n  - sub\n\n- [X] done\n\n  \u200c#more"),
        ([deflist((ws("T"), [[], [plain(s("x"))], [p("y"), code_block("c")]]), (ws("U"), [[quote(p("q"))], [p("#z")]]))],
         "- T :: x\n  y\n\n  #+begin_example\n  c\n  #+end_example\n\n"
         "- U ::\n\n  #+begin_quote\n  q\n  #+end_quote\n\n  \u200c#z"),
        ([deflist((ws("T"), [[code_block("c")]]))], "- T ::\n  #+begin_example\n  c\n  #+end_example"),
        ([div(attr("w", ["Warning", "extra"], [("k", "v")]), p("Careful"))],
         "#+name: w\n#+attr_html: :class extra :k v\n#+begin_Warning\nCareful\n#+end_Warning"),
        ([div(attr("a")), div(attr("b"), p("x"))], "<<a>>\n\n<<b>>\nx"),
        ([figure([plain(s("Cap"))], plain(image([], "pic.png")), a=attr("fig"))],
         "#+caption: Cap\n<<fig>>\n[[file:pic.png]]"),
    ],
)
def test_blocks(blocks, expected):
    assert org(*blocks, columns=10 if "long" in str(blocks) else 72) == expected


@pytest.mark.parametrize(
    "inlines, expected, exts",
    [
        ([s("a\u2014b\u2013c\u2026")], "a---b--c...", ""),
        ([s("a*/=[x]")], "a*/=[x]", ""),
        ([wrap("Emph", s("e")), wrap("Strong", s("s")), wrap("Underline", s("u")), wrap("Strikeout", s("k")),
          wrap("Superscript", s("2")), wrap("Subscript", s("i")), wrap("SmallCaps", s("c"))],
         "/e/*s*_u_+k+^{2}_{i}c", ""),
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]}], "\u201cq\u201d", ""),
        ([{"t": "Quoted", "c": [{"t": "DoubleQuote"}, [s("q")]]}, {"t": "Quoted", "c": [{"t": "SingleQuote"}, [s("r")]]}],
         "\"q\"'r'", "+smart"),
        ([code("x=1"), math("a"), math("b", True)], "=x=1=\\(a\\)\\[b\\]", ""),
        ([s("a"), LB, s("b")], "a\\\\\nb", ""),
        ([link([s("x")], "x")], "[[file:x][x]]", ""),
        ([link(ws("to sec"), "#sec"), link(ws("site"), "https://e.org"), link(ws("up"), "../a")],
         "to sec[[https://e.org][site]][[../a][up]]", ""),  # no section "sec" in the document
        ([link([image([], "i.png")], "http://x")], "[[http://x][[[file:i.png]]]]", ""),
        ([cite("doe", "AuthorInText", suffix=[s(","), SP, s("p.")], inlines=[s("Doe")])], "[cite/t:@doe p.]", ""),
        ([cite("doe", "SuppressAuthor", prefix=ws("see"), inlines=[s("Doe")])], "[cite/na:see @doe]", ""),
        ([cite("doe", inlines=[s("Doe")])], "Doe", "-citations"),
        ([{"t": "RawInline", "c": ["html", "<b>"]}, {"t": "RawInline", "c": ["tex", "\\y"]}], "\\y", ""),
        ([span(attr("i", ["c"]), s("x"))], "x", ""),
    ],
)
def test_inlines(inlines, expected, exts):
    assert org(para(*inlines), to="org" + exts) == expected


def test_long_markup_stays_on_one_line():
    out = org(para(*ws("a b"), SP, wrap("Emph", *ws("one two three four"))), columns=8)
    assert out == "a b\n/one two three four/"


def test_notes_are_numbered_in_reference_order():
    inner = note(p("inner"))
    out = org(para(s("a"), note(para(s("first"), inner)), s("b"), note(p("second"))))
    # The nested note is 2; the later top-level note 3; an empty note is its marker.
    assert out == "a[fn:1]b[fn:3]\n\n[fn:1] first[fn:2]\n\n[fn:2] inner\n\n[fn:3] second"
    out = org(para(s("x"), note(p("one two three four"), p("more"))), columns=16)
    assert out == "x[fn:1]\n\n[fn:1] one two\n       three\n       four\n\n       more"
    # (At a line's start the reference would read as the definition.)
    assert org(para(note())) == "\u200c[fn:1]\n\n[fn:1]"


@pytest.mark.parametrize(
    "tbl, expected",
    [
        (table([("AlignDefault", None)] * 2, head=[row("a", "bb")], body=[row("ccc", "d"), row("e", "f")]),
         lines("| a   | bb |", "|-----+----|", "| ccc | d  |", "| e   | f  |")),
        (table([("AlignDefault", None)] * 2, body=[row("\u4e2d\u6587", "x")]), "| \u4e2d\u6587 | x |"),
        (table([("AlignDefault", None)] * 2, body=[row(cell(plain(s("wide")), cols=2)), row("a", "b")]),
         lines("| wide |   |", "| a    | b |")),
        (table([("AlignDefault", None)] * 2, body=[row(cell(plain(s("r")), rows=2), "x"), row("y", "dropped")]),
         lines("| r | x |", "|   | y |")),
        (table([("AlignDefault", None)], body=[row(cell(plain(SP, s("x"), SP)))]), "| x   |"),
        # Org reads every line as a row: a cell's blocks share one line
        (table([("AlignDefault", None)] * 2, body=[row(cell(p("l1"), p("l2")), "z")]), "| l1 l2 | z |"),
        (table([("AlignDefault", None)], body=[row(cell(plain(s("a"), LB, s("b"))))]), "| a b |"),
        (table([("AlignDefault", None)], body=[row("x")], caption=[plain(s("Cap"))]), "#+caption: Cap\n| x |"),
        (table([], caption=[plain(s("Only"))]), "Only"),
    ],
)
def test_tables(tbl, expected):
    assert org(tbl) == expected


def test_template():
    meta = {"title": {"t": "MetaInlines", "c": ws("My Doc")},
            "author": {"t": "MetaList", "c": [{"t": "MetaInlines", "c": [s("A")]}, {"t": "MetaInlines", "c": [s("B")]}]},
            "date": {"t": "MetaString", "c": "2024"},
            "abstract": {"t": "MetaBlocks", "c": [p("Short.")]}}
    out = convert("json", "org", doc(p("Body"), meta=meta), standalone=True)
    assert out == lines("#+title: My Doc", "", "#+author: A; B", "#+date: 2024", "", "#+begin_abstract",
                        "Short.", "", "#+end_abstract", "Body", "")
    assert convert("json", "org", doc(p("Body")), standalone=True) == "Body\n"


def test_large_table():
    src = "|a|b|\n|-|-|\n" + "".join(f"|x{i}|*y*|\n" for i in range(100_000))
    out = convert("markdown", "org", src).split("\n")
    assert len(out) == 100_002 and out[-1] == "| x99999 | /y/ |" and out[1] == "|--------+-----|"


# Pages of other readers link to anchors the document lacks and hold images
# without an address: Org's exporter refuses a link it cannot resolve, and
# an image link to nothing shows nothing.
LINKED = [header(1, ws("Top"), attr("top")), div(attr("d"), p("in div")),
          para(link(ws("to top"), "#top"), SP, link(ws("to div"), "#d"), SP, link(ws("dangling"), "#nowhere"),
               SP, link(ws("bare"), "#"), SP, link([image(ws("Valid XHTML"), "")], "http://v.example/"), SP,
               image(ws("alt only"), ""))]


def test_links_reach_only_targets_the_document_has():
    assert org(*LINKED).splitlines()[-2:] == [
        "[[#top][to top]] [[d][to div]] dangling bare",
        "[[http://v.example/][Valid XHTML]] alt only"]


def test_emacs_exports_links_and_images_without_address(tmp_path):
    from tools import need_program
    emacs = need_program("emacs")
    import subprocess
    (tmp_path / "a.org").write_text(org(*LINKED))
    run = subprocess.run([emacs, "--batch", "-Q", str(tmp_path / "a.org"), "--eval",
                          "(progn (require 'ox-ascii) (princ (org-export-as 'ascii)))"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert run.returncode == 0, run.stderr[-500:]
    for words in ("to top", "to div", "dangling", "Valid XHTML", "alt only"):
        assert words in run.stdout


# A file link whose text is its target keeps that text: without a
# description Emacs would show the path without "file:" and our reader the
# whole link; in the description "_" and "^" must not turn into scripts,
# nor marks into code or emphasis, in names with spaces too. A "*" that
# would open emphasis has no entity and no guard that leaves the text as
# it was: such a name is the bare link, whose text Emacs shows without
# "file:" and our reader with it.
def test_file_links_keep_their_text_in_emacs_and_our_reader(tmp_path):
    from tools import need_program
    emacs = need_program("emacs")
    import subprocess
    links = [("notes.txt", "notes.txt"), ("file:plan.txt", "file:plan.txt"), ("http://e.org/", "http://e.org/"),
             ("my_notes.txt", "my_notes.txt"), ("a^2_{b}.txt", "a^2_{b}.txt"), ("=a_b=.txt", "=a_b=.txt"),
             ("~a^b~.txt", "~a^b~.txt"), ("x=a_b=", "x=a_b="), ("my notes_v2.txt", "my notes_v2.txt"),
             ("*a* (/b/) -+c+.txt", "*a* (/b/) -+c+.txt"), ("a =b= c.txt", "a =b= c.txt"),
             ("file:a *b* c", "file:a *b* c"), ("a =b.txt", "a =b.txt"), ("a *b.txt", "a *b.txt")]
    bare = {"*a* (/b/) -+c+.txt", "file:a *b* c"}
    text = org(*[para(link(ws(t), u)) for u, t in links])
    # A mark that nothing closes is written as it is.
    assert "[a =b.txt]" in text and "[a *b.txt]" in text, text
    (tmp_path / "a.org").write_text(text)
    run = subprocess.run([emacs, "--batch", "-Q", str(tmp_path / "a.org"), "--eval",
                          "(progn (require 'ox-html) (princ (org-export-as 'html nil nil t)))"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert run.returncode == 0, run.stderr[-500:]
    theirs = re.findall(r'<a href="([^"]*)">([^<]*)</a>', run.stdout)
    ours = [(i["c"][2][0], convert("json", "plain", doc(plain(*i["c"][1]))))
            for b in json.loads(convert("org", "json", text))["blocks"] for i in b["c"]]
    assert [t for _, t in theirs] == [t.removeprefix("file:") if t in bare else t for _, t in links], text
    assert [h for h, _ in theirs] == [u.removeprefix("file:") for u, _ in links]
    assert [t for _, t in ours] == [t if t in bare and t.startswith("file:") else "file:" + t if t in bare else t
                                    for _, t in links], text


# The guards that keep text from reading as markup (a mark inside
# emphasis, a line opening like an element, a heading like a task,
# brackets like a link, an empty term) are characters Emacs's LaTeX
# export hands to pdflatex, which must set them.
def test_emacs_latex_export_of_guarded_text_compiles(tmp_path):
    from tools import need_program
    import subprocess
    emacs, pdflatex = need_program("emacs"), need_program("pdflatex")
    out = org(para(s("x"), SP, wrap("Strong", s("a*"), SP, s("b")), SP, wrap("Emph", s("c/,"), SP, s("d")), SP, s("y")),
              p("#not a keyword"), para(s("a"), LB, s("-"), SP, s("b")), header(1, [s("TODO"), SP, s("task")]),
              deflist(([], [[p("untitled")]])), para(s("[[x]]"), SP, s("{{{m}}}")), para(note(p("n"))),
              para(*ws("snake_case x^2 f_{x}")))
    (tmp_path / "a.org").write_text(out)
    run = subprocess.run([emacs, "--batch", "-Q", str(tmp_path / "a.org"), "--eval",
                          "(progn (require 'ox-latex) (org-latex-export-to-latex))"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert run.returncode == 0, run.stderr[-500:]
    tex = subprocess.run([pdflatex, "-interaction=nonstopmode", "-halt-on-error", "a.tex"], cwd=tmp_path,
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert tex.returncode == 0, (out, tex.stdout[-800:])
    assert "\\textbf{a*" in (tmp_path / "a.tex").read_text()
    assert "snake\\_\u200ccase" in (tmp_path / "a.tex").read_text()


# Man pages and READMEs break lines before "1024." or a dash: a wrapped
# line must not open a list item, keyword, table row or other element.
@pytest.mark.parametrize("word", ["1024.", "2)", "-", "+", "#+title:", "|", "**", ":", "-----", "[fn:1]", "Clock:"])
def test_wrapped_line_never_opens_an_element(word):
    words = ws(f"the limit is {word} back in the old days")
    out = org(p("x"), para(*words), columns=14)
    assert all(not line.startswith(word) for line in out.splitlines()), out
    back = convert("org", "json", out)
    assert back.count('"Para"') == 2 and '"OrderedList"' not in back and '"BulletList"' not in back, out


def test_code_lines_with_protecting_commas_read_back():
    code = ",*x\n  ,,#+y\n*z\na,*b\n,c"
    org = convert("json", "org", doc(code_block(code)))
    back = json.loads(convert("org", "json", org))["blocks"][0]
    assert back["c"][1] == code + "\n"  # the reader ends a block's text with a line feed


def test_term_and_its_mark_stay_on_the_first_line():
    # A term too long for the line kept "::" on the next, and Emacs read the
    # list as a plain one and dropped the later items' terms (ORG-NEWS).
    term = [link(ws("org-export-allow-bind-keywords and more words"), "https://orgmode.org/worg/doc.html")]
    out = org(deflist((term, [[plain(*ws("This option replaces the old option"))]]),
                      ([s("second")], [[plain(s("x"))]])), columns=30)
    assert out.splitlines()[0].endswith(" ::") and out.splitlines()[-1] == "- second :: x", out
    back = json.loads(convert("org", "json", out))["blocks"]
    assert [b["t"] for b in back] == ["DefinitionList"] and len(back[0]["c"]) == 2


@pytest.mark.parametrize("first, word", [
    # Bold of a star ("***" in a patch quoted in Emacs's PROBLEMS) and a
    # note reference at the paragraph's start.
    ({"t": "Strong", "c": [s("*")]}, "***"),
    (note(para(s("n"))), "[fn:1]"),
])
def test_paragraph_opening_with_markup_opens_no_element(first, word):
    out = org(para(s("x")), para(first, SP, s("include/a.h")))
    assert word in out.splitlines()[2] and not out.splitlines()[2].startswith(word), out
    back = json.loads(convert("org", "json", out))["blocks"]
    assert [b["t"] for b in back] == ["Para", "Para"], out


@pytest.mark.parametrize("word", ["|afs", "- x", "#+x", "* x"])
def test_line_after_a_break_opens_no_element(word):
    # A regular expression "net\\|afs" in Emacs's PROBLEMS, read with a
    # break before "|afs": the next line became a table row.
    out = org(para(s("net"), LB, *ws(word), SP, s("end")))
    back = json.loads(convert("org", "json", out))["blocks"]
    assert [b["t"] for b in back] == ["Para"], out


def test_text_like_org_objects_stays_text(tmp_path):
    # CommonMark's example "[[foo]]" and a manual's "{{{long}}}" as text:
    # Emacs's export stopped at a link or macro it could not resolve.
    text = "[[foo]] {{{long}}} [fn:x] <<t>> @@html:b@@"
    out = org(para(*ws(text)))
    back = json.loads(convert("org", "json", out))["blocks"]
    assert [b["t"] for b in back] == ["Para"] and all(i["t"] in ("Str", "Space") for i in back[0]["c"]), out
    assert convert("org", "plain", out).replace("\u200c", "") == text
    from tools import need_program
    import subprocess
    emacs = need_program("emacs")
    (tmp_path / "a.org").write_text(out)
    run = subprocess.run([emacs, "--batch", "-Q", str(tmp_path / "a.org"), "--eval",
                          "(progn (require 'ox-ascii) (princ (org-export-as 'ascii)))"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    assert run.returncode == 0 and "long" in run.stdout and "foo" in run.stdout, run.stderr[-500:]


def org_element_lines(tmp_path, out, types, form):
    """Emacs's org-element reading of `out`: one line per element of the
    types, `form` evaluated with the element as `x`."""
    from tools import need_program
    import subprocess
    emacs = need_program("emacs")
    (tmp_path / "a.org").write_text(out)
    script = (f"(progn (require 'org-element) (org-mode) (org-element-map (org-element-parse-buffer) '{types}"
              f" (lambda (x) (princ (concat {form} \"\\n\")))))")
    run = subprocess.run([emacs, "--batch", "-Q", str(tmp_path / "a.org"), "--eval", script],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=120)
    return run.stdout.split("\n")[:-1], run.stderr[-500:]


def test_items_opening_with_a_block_keep_it(tmp_path):
    # Org reads an item's first line as a paragraph whatever it holds: a
    # code block there (urllib3's release checklist) was text showing its
    # markup. Such blocks go on the line under the marker.
    out = org(bullets([code_block("git tag x")], [quote(p("q"))], [bullets([plain(s("inner"))])],
                      [table([("AlignDefault", None)], body=[row("cell")])], [HR], [plain(s("text"))],
                      [raw_block("latex", "\\begin{equation}\nx\n\\end{equation}")],
                      [raw_block("org", "#+begin_src sh\nls\n#+end_src")], [raw_block("rtf", "x"), p("z")]),
              ordered(3, "Decimal", "Period", [code_block("c")], [p("y")]))
    got, err = org_element_lines(tmp_path, out, "item",
                                 "(format \"%s %S\" (org-element-type (car (org-element-contents x)))"
                                 " (org-element-property :counter x))")
    assert got == [
        "example-block nil", "quote-block nil", "plain-list nil", "paragraph nil", "table nil", "horizontal-rule nil",
        "paragraph nil", "latex-environment nil", "src-block nil", "paragraph nil", "example-block 3",
        "paragraph nil"], (out, err)


def test_heading_title_opening_like_a_keyword_stays_title(tmp_path):
    # nodejs's test.md "TODO tests": Org took the word as a task keyword, and
    # a COMMENT title dropped the section from every export.
    # Org 9.5 takes any title opening with COMMENT as commented, and a
    # cookie needs no space after it.
    titles = ["TODO tests", "COMMENT x", "[#A] y", "DONE", "TODOs z", "COMMENTS and replies", "[#A]bc",
              "[#\u00e9] d"]
    out = org(*[header(2, ws(t)) for t in titles])
    got, err = org_element_lines(tmp_path, out, "headline",
                                 "(format \"%s|%S|%S|%S\" (org-element-property :raw-value x)"
                                 " (org-element-property :todo-keyword x) (org-element-property :commentedp x)"
                                 " (org-element-property :priority x))")
    assert [line.replace("\u200c", "") for line in got] == [t + "|nil|nil|nil" for t in titles], (out, err)


def test_term_holding_a_break_stays_one_tag(tmp_path):
    # valgrind's contents: one HTML term of several entries parted by
    # breaks. Its later lines stood at the margin, out of the list.
    # An empty term is no tag to Org: the item showed " :: " as text.
    out = org(deflist(([s("a"), LB, s("b")], []), ([s("c"), LB, s("d")], [[p("def")]]), ([], [[p("e")]]),
                      ([wrap("Strong", wrap("Emph", s("f"), LB, s("g")))], [])),
              p("after"))
    got, err = org_element_lines(tmp_path, out, "(item paragraph)",
                                 "(format \"%s %S\" (org-element-type x) (if (eq (org-element-type x) 'item)"
                                 " (substring-no-properties (org-element-interpret-data (org-element-property :tag x)))"
                                 " (string-trim (buffer-substring (org-element-property :contents-begin x)"
                                 " (org-element-property :contents-end x)))))")
    assert [line.replace("\u200c", "") for line in got] == [
        'item "a b"', 'item "c d"', 'paragraph "def"', 'item ""', 'paragraph "e"', 'item "*/f g/*"',
        'paragraph "after"'], (out, err)


def test_org_task_headings_keep_their_keyword_and_priority(tmp_path):
    # The reader's keyword span is a real keyword: written back, it stays one.
    src = "* TODO write tests\n* DONE [#A] x\n* TODO [#B]c\n* TODO COMMENT d\n** DONE /e/ f\n"
    form = ("(format \"%s|%S|%S|%S\" (org-element-property :raw-value x) (org-element-property :todo-keyword x)"
            " (org-element-property :priority x) (and (org-element-property :commentedp x) t))")
    want, err = org_element_lines(tmp_path, src, "headline", form)
    assert len(want) == 5, err
    out = convert("org", "org", src)
    got, err = org_element_lines(tmp_path, out, "headline", form)
    assert got == want, (out, err)


# "Clock: the tower." opening a line is a clock record to Org anywhere, and
# "Deadline: Friday." the headline's dates on the line right under a
# headline (its properties drawer comes after them); the exports show
# neither. Elsewhere the words are text and take no zero-width space.
@pytest.mark.parametrize("fmt, src, guarded", [
    ("json", doc(header(1, [s("H")]), p("Deadline: Friday."), p("SCHEDULED: <2024-01-05 Fri>")), True),
    ("markdown-auto_identifiers", "# H\n\nclosed: x", True),
    ("markdown", "# H\n\nDeadline: x", False),
    ("markdown", "Intro.\n\nDeadline: Friday, 5 pm.", False),
    ("markdown", "Deadline\\\nClosed: no", False),
    ("markdown", "Deadline\\\\\nClosed: no", False),
    ("org", "Intro.\n\nDeadline: Friday.", False),
    ("markdown", "Intro.\n\nClock: the tower.", True),
    ("markdown", "Tick\\\nCLOCK: tock", True),
])
def test_text_opening_like_a_clock_or_planning_line_stays_text(fmt, src, guarded, tmp_path):
    out = convert(fmt, "org", src)
    assert ("\u200c" in out) == guarded, out
    got, err = org_element_lines(tmp_path, out, "(planning clock)", "(format \"%s\" (org-element-type x))")
    assert got == [], (out, err)


# The caption keyword holds one line: a caption's later paragraphs and its
# breaks stood at the margin, a paragraph between the keyword and its table
# or image, which kept only the first line as its caption.
@pytest.mark.parametrize("source,element", [
    ("<table><caption><p>First part</p><p>Second <em>part</em></p></caption><tr><td>x</td></tr></table>",
     "table|First part Second /part/"),
    ("<table><caption>One<br>two</caption><tr><td>x</td></tr></table>", "table|One two"),
    ('<figure><img src="i.png"><figcaption><p>Cap one</p><p>Cap two</p></figcaption></figure>',
     "paragraph|Cap one Cap two"),
])
def test_caption_of_several_blocks_stays_one_caption(source, element, tmp_path):
    out = convert("html", "org", source)
    got, err = org_element_lines(tmp_path, out, "(table paragraph)",
                                 "(format \"%s|%s\" (org-element-type x) (mapconcat (lambda (c)"
                                 " (substring-no-properties (org-element-interpret-data (car c))))"
                                 " (org-element-property :caption x) \" \"))")
    assert got == [element], (out, err)


def test_cell_of_several_blocks_stays_one_row(tmp_path):
    # A LaTeX p{} cell holding a paragraph and a list: Org reads each line
    # of a table as a row, so the cell's blocks share one line.
    src = ("\\begin{tabular}{p{3cm}|l}x\\begin{itemize}\\item a\\item b\\end{itemize} after & y \\\\ "
           "z & w\\\\ \\end{tabular}")
    out = convert("latex", "org", src)
    got, err = org_element_lines(tmp_path, out, "table-row", "(format \"%S\" (org-element-property :type x))")
    assert got == ["standard", "standard"], (out, err)
    table = json.loads(convert("org", "json", out))["blocks"][0]
    assert len(table["c"][4][0][3]) == 2, out


# A cell is one line: only the writer's own breaks become spaces there
# (a "\\" the text ends with is text), and a code block or a quote in a
# cell is written inline, not as markup Org would show as the cell's text.
@pytest.mark.parametrize("source, cells", [
    ("<table><tr><td><p>a\\\\</p><p>b</p></td><td>x<br>y</td></tr></table>", ["a\\\\ b", "x y"]),
    ("<table><tr><td><pre>int x; \\\\\n\nint y;</pre></td><td><blockquote><p>q</p><blockquote><p>r</p>"
     "</blockquote></blockquote></td><td><pre>one</pre></td></tr></table>",
     ["=int x; \\\\ int y;=", "q r", "=one="]),
])
def test_cell_text_stays_as_written(source, cells, tmp_path):
    out = convert("html", "org", source)
    got, err = org_element_lines(tmp_path, out, "table-cell",
                                 "(org-element-interpret-data (org-element-contents x))")
    assert got == cells, (out, err)
    got, err = org_element_lines(tmp_path, out, "(verbatim code)", "(org-element-property :value x)")
    assert got == [c.strip("=") for c in cells if c.startswith("=")], (out, err)


def test_note_in_a_cell_keeps_its_breaks():
    # The note is written after the table, where a break is a break.
    out = convert("markdown", "org", "| a |\n|---|\n| b[^1] |\n\n[^1]: n\\\n    m\n")
    assert "[fn:1] n\\\\\n" in out, out
    assert "| b[fn:1] |" in out, out


# An "=" before a space or punctuation ends =code= early; the span goes
# in "~" then, and when both marks would end it, a zero width space before
# each such "=" keeps it whole. Emacs's white space and the backslash count
# after a mark; Emacs and our reader read the same code.
@pytest.mark.parametrize("text, value", [
    ("a= b", "a= b"),
    ("x=, y", "x=, y"),
    ("a=b", "a=b"),
    ("a= b~ c", "a\u200b= b~ c"),
    # A space before a mark makes the mark before it close too.
    ("a== b~ c", "a\u200b=\u200b= b~ c"),
    ("a===, b~ c", "a\u200b=\u200b=\u200b=, b~ c"),
    ("a=\\b", "a=\\b"),
    ("a= b~\\c", "a\u200b= b~\\c"),
    ("a=\u00a0b", "a=\u00a0b"),
    ("a=\fb", "a=\fb"),
    ("a=\u3000b~\u200bc", "a\u200b=\u3000b~\u200bc"),
])
def test_code_keeps_its_marks(tmp_path, text, value):
    out = org(para(code(text), SP, s("z")), table([("AlignDefault", None)], body=[row(cell(plain(code(text))))]))
    got, err = org_element_lines(tmp_path, out, "(code verbatim)", "(org-element-property :value x)")
    assert got == [value, value], (out, err)
    ours = json.loads(convert("org", "json", out))["blocks"][0]["c"][0]
    assert ours["t"] == "Code" and ours["c"][1] == value, out


@pytest.mark.parametrize("text", ["a= b~ c", "a== b~ c"])
def test_code_in_a_heading_reads_back(text):
    out = convert("org", "markdown", convert("markdown", "org", f"# H `{text}` x\n"))
    assert out.splitlines()[0].replace("\u200b", "") == f"# H `{text}` x", out


# Emphasised text holding its own mark before a space or punctuation would
# end at that mark ("*a* b*"); a zero width non-joiner after such a mark keeps the
# span whole, and opens no span of its own as a space before it would.
@pytest.mark.parametrize("kind, content, written", [
    ("Strong", [s("a*"), SP, s("b")], "*a*\u200c b*"),
    ("Emph", [s("a/,"), SP, s("b")], "/a/\u200c, b/"),
    ("Underline", [s("a_"), SP, s("b")], "_a_\u200c b_"),
    ("Strikeout", [s("a+"), SP, s("b")], "+a+\u200c b+"),
    ("Strong", [s("a**"), SP, s("b")], "*a**\u200c b*"),
    ("Strong", [s("a*."), SP, s("b*")], "*a*\u200c. b**"),
    # Another mark, and the mark before a letter, stay as they are.
    ("Strong", [s("x"), SP, wrap("Emph", s("a*")), SP, s("b")], "*x /a*/ b*"),
    ("Emph", [s("a*"), SP, s("b/c")], "/a* b/c/"),
    # Marks inside emphasis of another kind or a link's text, for the
    # emphasis around them; those after it are text.
    ("Strong", [s("x"), SP, wrap("Emph", s("c*"), SP, s("d")), SP, s("e*")], "*x /c*\u200c d/ e**"),
    ("Strong", [s("x"), SP, link([s("l*"), SP, wrap("Emph", s("m/"), SP, s("n"))], "http://u")],
     "*x [[http://u][l*\u200c /m/\u200c n/]]*"),
    # A mark just after the opening of emphasis inside.
    ("Strong", [s("a"), SP, wrap("Emph", s("*."), SP, s("b")), SP, s("c")], "*a /*\u200c. b/ c*"),
    ("Strikeout", [wrap("Strong", s("+-a"), SP, s("b")), SP, s("c")], "+*+\u200c-a b* c+"),
])
def test_emphasis_keeps_its_marks(tmp_path, kind, content, written):
    out = org(para(s("x"), SP, wrap(kind, *content), SP, s("y")))
    assert out == f"x {written} y"
    types = {"Strong": "bold", "Emph": "italic", "Underline": "underline", "Strikeout": "strike-through"}
    got, err = org_element_lines(tmp_path, out, f"({types[kind]})",
                                 "(org-element-interpret-data (org-element-contents x))")
    assert got[0] == written[1:-1], (out, err)
    ours = json.loads(convert("org", "json", out))["blocks"][0]["c"]
    assert [x["t"] for x in ours] == ["Str", "Space", kind, "Space", "Str"], out
    assert convert("org", "plain", out).replace("\u200c", "") == convert("json", "plain", doc(para(
        s("x"), SP, wrap(kind, *content), SP, s("y")))), out


def pieces(xs):
    """Code, math and link targets in `xs`, as Org holds them."""
    for x in xs:
        if x["t"] == "Code":
            yield x["c"][1]
        elif x["t"] == "Math":
            yield f"\\({x['c'][1]}\\)"
        elif x["t"] in ("Link", "Image"):
            yield x["c"][2][0]
        if x["t"] in ("Link", "Image", "Emph", "Strong", "Underline", "Strikeout"):
            yield from pieces(x["c"][1] if x["t"] in ("Link", "Image") else x["c"])


# Code, math and link targets are never guarded: where a mark in one would
# end the emphasis around it, the emphasis ends before it and opens again
# after it (inside a link's description).
@pytest.mark.parametrize("kind, content, written", [
    ("Emph", [s("see"), SP, link([s("issue")], "https://gitlab.com/g/p/-/issues/1"), SP, s("now")],
     "/see/ [[https://gitlab.com/g/p/-/issues/1][/issue/]] /now/"),
    ("Strong", [s("x"), SP, link([s("t")], "http://u/a*,b")], "*x* [[http://u/a*,b][*t*]]"),
    ("Strong", [s("x"), SP, image([], "http://u/a*,b.png"), SP, s("y")], "*x* [[http://u/a*,b.png]] *y*"),
    ("Strong", [s("x"), SP, code("a* b")], "*x* =a* b="),
    ("Strong", [s("x"), SP, math("a*,b")], "*x* \\(a*,b\\)"),
    ("Strong", [code("a* b")], "=a* b="),
    # What cannot take a mark after code stays outside.
    ("Strong", [s("use"), SP, code("a* b"), s(","), SP, s("then")], "*use* =a* b=, *then*"),
    ("Strong", [s("x"), SP, wrap("Emph", s("y"), SP, code("a* b"), SP, s("z")), SP, s("w")],
     "*x /y/* =a* b= */z/ w*"),
    ("Emph", [s("x"), SP, wrap("Strong", link([s("t")], "http://u/a/-b")), SP, s("y")],
     "/x/ [[http://u/a/-b][/*t*/]] /y/"),
    # Marks that close nothing, or another kind, leave the emphasis whole.
    ("Strong", [s("x"), SP, code("a*b"), SP, s("y")], "*x =a*b= y*"),
    ("Emph", [s("x"), SP, code("a* b"), SP, link([s("t")], "http://u/a*,b")], "/x =a* b= [[http://u/a*,b][t]]/"),
    # Code and math in a link's description split it there too.
    ("Strong", [s("x"), SP, link([s("see"), SP, code("a* b")], "http://u"), SP, s("y")],
     "*x* [[http://u][*see* =a* b=]] *y*"),
    ("Strong", [s("x"), SP, link([s("see"), SP, math("a*,b")], "http://u"), SP, s("y")],
     "*x* [[http://u][*see* \\(a*,b\\)]] *y*"),
    ("Strong", [link([s("a*"), SP, s("b"), SP, code("a* b"), SP, s("c")], "http://u")],
     "[[http://u][*a*\u200c b* =a* b= *c*]]"),
    ("Strong", [link([wrap("Emph", s("a/"), SP, s("b")), SP, code("c* d")], "http://u")],
     "[[http://u][*/a/\u200c b/* =c* d=]]"),
    # Marks open again only after white space, never inside a script or a dash.
    ("Strong", [s("x"), SP, code("a* b"), SP, s("\u2014y")], "*x* =a* b= *---y*"),
    ("Strong", [s("x"), SP, code("a* b"), SP, s("z"), wrap("Superscript", s("2"))], "*x* =a* b= *z^{2}*"),
])
def test_emphasis_splits_around_code_math_and_targets(tmp_path, kind, content, written):
    tree = doc(para(s("o"), SP, wrap(kind, *content), SP, s("p")))
    out = convert("json", "org", tree)
    assert out == f"o {written} p"
    want = list(pieces(content))
    got, err = org_element_lines(tmp_path, out, "(verbatim code latex-fragment link)",
                                 "(or (org-element-property :value x) (org-element-property :raw-link x))")
    assert got == want, (out, err)
    ours = json.loads(convert("org", "json", out))["blocks"][0]["c"]
    assert list(pieces(ours)) == want, out
    assert convert("org", "plain", out).replace("\u200c", "") == convert("json", "plain", tree), out


# Where no mark can open again right after the piece (a script, a brace, a
# dash or a letter follows it) or a piece lies inside emphasis in a link's
# description, the emphasis is written whole: no word leaves it and no text
# changes, though a mark in the piece may end it early.
@pytest.mark.parametrize("content, written", [
    ([s("x"), SP, code("a* b"), wrap("Superscript", s("2")), SP, s("y")], "*x =a* b=^{2} y*"),
    ([s("x"), SP, code("a* b"), wrap("Subscript", s("i")), SP, s("y")], "*x =a* b=_{i} y*"),
    ([s("x"), SP, code("a* b"), s("{z}"), SP, s("y")], "*x =a* b={z} y*"),
    ([s("x"), SP, code("a* b"), s("\u2014"), s("y")], "*x =a* b=---y*"),
    ([s("x"), SP, code("a* b"), s("\u2013"), s("y")], "*x =a* b=--y*"),
    ([s("x"), SP, code("a* b"), s(":"), s("y")], "*x =a* b=:y*"),
    ([s("x"), code("a* b"), s("y")], "*x=a* b=y*"),
    ([s("x"), SP, link([wrap("Emph", s("see"), SP, code("a* b")), SP, s("t")], "http://u"), SP, s("y")],
     "*x [[http://u][/see =a* b=/ t]] y*"),
])
def test_emphasis_kept_whole_where_a_split_would_drop_words(content, written):
    assert org(para(s("o"), SP, wrap("Strong", *content), SP, s("p"))) == f"o {written} p"


# Text shaped like emphasis or verbatim markup reads as its characters in
# Emacs and in our reader; marks that open nothing stay as they are.
MARKUP_SHAPED = ["a =b= c", "x *y* z", "/usr/bin/ foo", "_a_ b", "(+a+)", "~a~.", "=a b=", "=a= =b=",
                 "a /b/c d/ e", "*a b*", "in __lt__ (#3)"]
UNCHANGED = ["a=b=c", "2*3*4", "1/2 /x", "=a", "a = b =", "a *b", "a + b+"]


def test_markup_shaped_text_stays_text(tmp_path):
    paras = [para(*ws(t)) for t in MARKUP_SHAPED + UNCHANGED]
    out = org(*paras)
    for t in UNCHANGED:
        assert t in out.split("\n"), out
    ours = [convert("json", "plain", doc(b)).strip().replace("\u200c", "")
            for b in json.loads(convert("org", "json", out))["blocks"]]
    assert ours == MARKUP_SHAPED + UNCHANGED, out
    got, err = org_element_lines(tmp_path, out,
                                 "(bold italic underline strike-through code verbatim subscript superscript)",
                                 "(symbol-name (org-element-type x))")
    assert got == [] and not err.strip(), (got, out)


# A "_" or "^" after a word, before what would open a script, takes the
# text guard after it, which Emacs reads as no script: an entity in its
# place would take the word before it into a subscript ("__init__(") or
# close emphasis the text does not hold ("=a=\\under{}"). A mark after
# white space opens no script and stays as it is.
G = "\u200c"


@pytest.mark.parametrize("block, written, kinds", [
    (para(*ws("call __init__(self)")), f"call __{G}init__{G}(self)", []),
    (para(s("__lt__{x}")), f"__{G}lt__{G}{{x}}", []),
    (para(s("Least_recently_used_(LRU")), f"Least_{G}recently_{G}used_{G}(LRU", []),
    (para(*ws("snake_case x^2 f_{x} a^-1 file_.txt a_ b _c")), f"snake_{G}case x^{G}2 f_{G}{{x}} a^{G}-1 file_{G}.txt a_ b _c", []),
    (header(2, [s("=a=_{b}")]), f"** =a=_{G}{{b}}", []),
    (para(link([s("~a~^(b)")], "http://u")), f"[[http://u][~a~^{G}(b)]]", []),
    (para(*ws("x *a*_(b) y")), f"x *a*_{G}(b) y", []),
    (para(wrap("Emph", s("a_{b}")), SP, s("c")), f"/a_{G}{{b}}/ c", ["italic"]),
    (deflist(([s("=a=_{b}")], [[plain(s("d"))]])), f"- =a=_{G}{{b}} :: d", []),
])
def test_script_marks_keep_their_text(block, written, kinds, tmp_path):
    out = org(block)
    assert out.splitlines()[0] == written
    got, err = org_element_lines(tmp_path, out,
                                 "(bold italic underline strike-through code verbatim subscript superscript)",
                                 "(symbol-name (org-element-type x))")
    assert got == kinds and not err.strip(), (got, out)


# Org reads a bare address as a link before any mark in it: a guard or an
# entity there would change where the link goes, in a paragraph, an
# emphasis, a headline or a cell alike. Marks outside it are still guarded.
@pytest.mark.parametrize("src, links", [
    ("see https://en.wikipedia.org/wiki/Snake_case now, a_b",
     ["https://en.wikipedia.org/wiki/Snake_case"]),
    ("mail mailto:first_last@x.org or file:/tmp/a_b.txt", ["mailto:first_last@x.org", "file:/tmp/a_b.txt"]),
    ("see doi:10.1000/a_b and http://x.org/a^b.", ["doi:10.1000/a_b", "http://x.org/a^b"]),
    ("x https://x.org/a-=x=y and -https://x.org/{{{m}}}_b", ["https://x.org/a-=x=y", "https://x.org/{{{m}}}_b"]),
    ("# head https://x.org/a_b", ["https://x.org/a_b"]),
    ("| a | https://x.org/a_b |\n|---|---|", ["https://x.org/a_b"]),
    ("**see https://x.org/a_b** now", ["https://x.org/a_b"]),
    ("<https://a_b.org/x_y> and <mailto:a_b@x.org>", ["https://a_b.org/x_y", "mailto:a_b@x.org"]),
    # "w3m" with its digit; a type written with a capital is prose, which
    # reads as no link (and its marks as text).
    ("see HTTPS://x.org/a_b and Doi:10.1/a_b now, Mailto:x_y@z.org w3m:a_b", ["w3m:a_b"]),
    # An address ends on no punctuation: marks in what follows it are
    # guarded without lengthening it.
    *[(f"see https://x.org/a-\\{m}[b c\\{m} now", ["https://x.org/a"]) for m in "*~_+=^"],
    ("see (https://x.org/a.\\~) c\\~ now and https://x.org/a_b. \\_c\\_", ["https://x.org/a", "https://x.org/a_b"]),
])
def test_bare_addresses_keep_their_marks(src, links, tmp_path):
    out = convert("markdown", "org", src)
    assert all(a in out for a in links), out
    emphasis = "bold italic underline strike-through code verbatim"
    got, err = org_element_lines(tmp_path, out, f"(link subscript superscript {emphasis})",
                                 "(format \"%s %s\" (org-element-type x) (org-element-property :raw-link x))")
    # No emphasis but the source's own.
    ours = re.findall(r'"t": ?"(?:Strong|Emph|Strikeout|Code)"', convert("markdown", "json", src))
    assert len([g for g in got if g.split()[0] in emphasis.split()]) == len(ours), (got, out)
    got = [g for g in got if g.split()[0] not in emphasis.split()]
    assert got == ["link " + a for a in links] and not err.strip(), (got, out)
    back = []
    def walk(v):
        if isinstance(v, dict):
            if v.get("t") == "Link":
                back.append(v["c"][2][0])
            for w in v.values():
                walk(w)
        elif isinstance(v, list):
            for w in v:
                walk(w)
    walk(json.loads(convert("org", "json", out)))
    assert back == [a.removeprefix("file:") for a in links], out


FAR = "word " * 25


# Org's emphasis holds at most one line feed: marks that far apart on the
# lines as written open nothing and stay as they are; on one line (no
# wrapping, or the source's lines kept) or two they are escaped.
@pytest.mark.parametrize("src, wrap, guarded", [
    ("Paths like /usr and " + FAR + "then lib/ here.", "auto", False),
    ("Paths like /usr and " + FAR + "then lib/ here.", "none", True),
    ("Use \\*args and " + FAR + "then kwargs\\* here.", "auto", False),
    ("Use \\*args and " + FAR + "then kwargs\\* here.", "preserve", True),
    ("Paths /usr and\nmore\nthen lib/ here.", "preserve", False),
    ("Paths /usr and\nthen lib/ here.", "preserve", True),
    ("Paths /usr and\nthen lib/ here.", "none", True),
    ("Paths /usr\\\nand\\\nthen lib/ here.", "none", False),
    ("Paths /usr and\\\nthen lib/ here.", "none", True),
])
def test_marks_are_judged_on_the_lines_as_written(src, wrap, guarded, tmp_path):
    out = convert("markdown", "org", src, wrap=wrap)
    assert ("\\slash{}" in out or "\u200c" in out) == guarded, out
    got, err = org_element_lines(tmp_path, out, "(bold italic)", "(symbol-name (org-element-type x))")
    assert got == [] and not err.strip(), (got, out)
    words = lambda t: re.sub(r"[\s\\]+", " ", t.replace("\u200c", "")).strip()
    assert words(convert("org", "plain", out)) == words(convert("markdown", "plain", src)), out


SHAPED = "=a= /b/ +c+ ~d~ _e_ *f* (=g=) *.h i*"


# Org reads the text inside emphasis, a script, a link's description, a
# headline, a term or a verse line for markup of its own, each as a line
# of its own: text shaped like markup there reads as its characters too.
@pytest.mark.parametrize("place, kinds", [
    (lambda w: para(s("x"), SP, wrap("Strong", *w)), ["bold"]),
    (lambda w: para(wrap("Emph", *w), SP, s("y")), ["italic"]),
    (lambda w: para(wrap("Strikeout", wrap("Underline", *w))), ["strike-through", "underline"]),
    (lambda w: para(link(w, "http://x.org")), ["link"]),
    (lambda w: para(s("a"), wrap("Superscript", *w)), ["superscript"]),
    (lambda w: header(1, w), []),
    (lambda w: deflist((w, [[plain(s("d"))]])), []),
    (lambda w: {"t": "LineBlock", "c": [w]}, []),
])
def test_markup_shaped_text_inside_markup_stays_text(tmp_path, place, kinds):
    out = org(place(ws(SHAPED)))
    got, err = org_element_lines(tmp_path, out,
                                 "(bold italic underline strike-through code verbatim link superscript)",
                                 "(symbol-name (org-element-type x))")
    assert got == kinds and not err.strip(), (got, out)
    assert SHAPED in convert("org", "plain", out).replace("\u200c", ""), out


# Text that Emacs would read as a live link it is not: a type written with
# a capital (Emacs takes types in any case), or an address running on into
# the code or emphasis after it. The guard before the colon leaves no link
# there; an address in text on its own stays one.
@pytest.mark.parametrize("inlines, objects", [
    ([s("http://a."), code("c")], []),
    ([s("see"), SP, s("http://a/b-"), wrap("Emph", s("c"))], ["italic nil"]),
    ([s("mailto:x"), wrap("Strikeout", s("y"))], []),
    ([s("Shell:rm"), SP, s("Help:Contents."), SP, s("File:a_b.png"), SP, s("Mailto:x_y@z.org")], []),
    ([s("see"), SP, s("https://x.org/a_b"), SP, s("Doi:10.1/x")], ["link https://x.org/a_b"]),
    # An emphasis Emacs does not read for the characters around it is text
    # whose address runs on over its marks.
    ([s("\u8a73\u7d30\u306f"), wrap("Emph", s("https://example.com")), s("\u3092\u53c2\u7167")], []),
    ([wrap("Emph", s("https://x.org")), s("b")], []),
    # Its "_" is the text's then, kept from opening a script.
    ([s("x"), wrap("Strong", s("https://x.org/a_b")), s("b")], []),
    ([wrap("Strong", *ws("see https://x.org/a_b")), s("b")], []),
    ([wrap("Emph", s("http://a.b/c_d")), s("/c")], []),
    ([s("x"), wrap("Emph", s("https://x.org"))], []),
    ([s("a"), wrap("Superscript", s("x"), wrap("Emph", s("https://x.org")))], []),
    # In a link's description the emphasis is read, and the address in it.
    ([link([wrap("Emph", s("File:a.b"))], "http://u")], ["link http://u", "italic nil"]),
])
def test_text_reads_as_no_link_it_is_not(inlines, objects, tmp_path):
    out = org(para(*inlines))
    got, err = org_element_lines(tmp_path, out, "(link italic strike-through code verbatim subscript)",
                                 "(format \"%s %s\" (org-element-type x) (org-element-property :raw-link x))")
    assert got == objects and not err.strip(), (got, out)
    text = "".join(i["c"] if i["t"] == "Str" else " " for i in inlines)
    assert all(w in convert("org", "plain", out).replace(G, "") for w in text.split()), out


# Org reads an emphasis or a script before the address in it, which ends
# with its content, and no address right in a link's description: such
# text needs no guard, and the address in an emphasis stays a live link.
@pytest.mark.parametrize("inlines, written, objects", [
    ([wrap("Emph", *ws("see https://x.org/a")), SP, s("and"), SP, wrap("Underline", s("https://x.org/e")), s(".")],
     "/see https://x.org/a/ and _https://x.org/e_.",
     ["italic nil", "link https://x.org/a", "underline nil", "link https://x.org/e"]),
    ([link(ws("a HTTPS://a.b"), "http://u")], "[[http://u][a HTTPS://a.b]]", ["link http://u"]),
    ([wrap("Emph", s("File:x")), SP, s("a"), wrap("Subscript", s("http://x.org"))], "/File:x/ a_{http://x.org}",
     ["italic nil", "subscript nil", "link http://x.org"]),
    ([wrap("Emph", *ws("a File:x_y"))], f"/a File{G}:x_{G}y/", ["italic nil"]),
])
def test_addresses_measured_inside_their_markup(inlines, written, objects, tmp_path):
    out = org(para(*inlines))
    assert out == written
    got, err = org_element_lines(tmp_path, out, "(link italic underline subscript)",
                                 "(format \"%s %s\" (org-element-type x) (org-element-property :raw-link x))")
    assert got == objects and not err.strip(), (got, out)


# Emacs takes the first "@" of a citation's item that a key character
# follows, in text, code, a link's target or raw text alike (it reads no
# link nor snippet there): only such an "@" is kept from the key, by a
# space in math, which TeX ignores, else the guard. A suffix opening with
# markup is parted from the key by a space, after which markup may open.
@pytest.mark.parametrize("prefix, suffix, written, objects", [
    ([code("a@b"), SP, code("c@ d")], [], f"=a@{G}b= =c@ d= @k", ["verbatim"] * 2),
    ([link([s("mail")], "mailto:x@y.z")], [], f"[[mailto:x@{G}y.z][mail]] @k", []),
    ([math("a@b")], [], "\\(a@ b\\) @k", ["latex-fragment"]),
    ([{"t": "RawInline", "c": ["org", "@@x:y@@"]}], [], f"@{G}@{G}x:y@{G}@ @k", []),
    (ws("x@ y a@@b see x@\u00fcber z@+b"), [], f"x@ y a@{G}@{G}b see x@{G}\u00fcber z@{G}+b @k", []),
    ([], [wrap("Emph", s("x"))], "@k /x/", ["italic"]),
    ([], [span(attr(), wrap("Emph", s("x")))], "@k /x/", ["italic"]),
    ([], [wrap("SmallCaps", wrap("Emph", s("x")))], "@k /x/", ["italic"]),
    ([], [span(attr(), wrap("Strong", s("x")))], "@k *x*", ["bold"]),
    ([], [code("c")], "@k=c=", ["verbatim"]),
    ([], [s("ff.")], f"@k{G}ff.", []),
    # Org's keys take symbols and emoji: any character beyond ASCII is kept
    # from the key, and in text set inside maths the guard shows nothing.
    (ws("x@\U0001F600 x@\u00b7y"), [], f"x@{G}\U0001F600 x@{G}\u00b7y @k", []),
    ([], [s("\U0001F600")], f"@k{G}\U0001F600", []),
    ([math("\\text{me@x.org}")], [], f"\\(\\text{{me@{G}x.org}}\\) @k", ["latex-fragment"]),
    # Text opening with a script's mark takes a space: after the guard
    # Emacs would read a script.
    ([], [s("_x")], "@k _x", []),
    ([], [s("^x")], "@k ^x", []),
    ([], [s("+1")], f"@k{G}+1", []),
    # A script needs a character before its mark: the guard, not a space.
    ([], [wrap("Subscript", s("2"))], f"@k{G}_{{2}}", ["subscript"]),
])
def test_citation_keys_read_back(prefix, suffix, written, objects, tmp_path):
    out = org(para(cite("k", prefix=prefix, suffix=suffix)), extensions=["+citations"])
    assert out == f"[cite:{written}]"
    got, err = org_element_lines(tmp_path, out, "(citation-reference italic bold verbatim code latex-fragment subscript)",
                                 "(if (eq (org-element-type x) 'citation-reference) (org-element-property :key x)"
                                 " (symbol-name (org-element-type x)))")
    assert got == ["k"] + objects and not err.strip(), (got, out)
    back = json.loads(convert("org", "json", out))["blocks"][0]["c"][0]["c"][0]
    assert [x["citationId"] for x in back] == ["k"], out


# A citation's prefix and suffix are read for markup each on its own; an
# "@" in the prefix would name the key, and a suffix written right after
# the key would run on into it.
def test_citation_parts_read_back(tmp_path):
    c = cite("doe", prefix=ws("see *a* x@y b_c"), suffix=[s(","), SP, s("p."), SP, s("=5=")])
    c2 = cite("roe", suffix=ws("ff. 2"))
    both = {"t": "Cite", "c": [c["c"][0] + c2["c"][0], []]}
    out = org(para(both), extensions=["+citations"])
    got, err = org_element_lines(
        tmp_path, out, "(citation-reference bold verbatim code subscript entity)",
        "(if (eq (org-element-type x) 'citation-reference)"
        " (format \"%s|%s|%s\" (org-element-property :key x)"
        "  (org-element-interpret-data (org-element-property :prefix x))"
        "  (org-element-interpret-data (org-element-property :suffix x)))"
        " (symbol-name (org-element-type x)))")
    got = [g.replace(G, "") for g in got]
    # No bold, verbatim or subscript: the entity reads as "=".
    assert got == ["doe|see *a* x@y b_c | p. \\equal{}5=", "entity", "roe| |ff. 2"] and not err.strip(), (got, out)
    back = json.loads(convert("org", "json", out))["blocks"][0]["c"][0]["c"][0]
    words = lambda xs: "".join(i.get("c", " ") if i["t"] == "Str" else " " for i in xs).replace(G, "")
    assert [(x["citationId"], words(x["citationPrefix"]), words(x["citationSuffix"])) for x in back] == [
        ("doe", "see *a* x@y b_c", " p. =5="), ("roe", "", "ff. 2")], out


# Org reads a script's braces as its own, three deep at most: a brace no
# other closes ends the script, which closes before it and opens again
# after it; balanced braces stay inside.
@pytest.mark.parametrize("content, written, scripts", [
    ("x{y}z", "a_{x{y}z}", ["x{y}z"]),
    ("x{y{z}}w", "a_{x{y{z}}w}", ["x{y{z}}w"]),
    ("cab y}_z", f"a_{{cab y}}}}_{{_{G}z}}", ["cab y", "_z"]),
    ("{b", "a{_{b}", ["b"]),
    ("b{", "a_{b}{", ["b"]),
    ("}", "a}", []),
    ("a{b{c{d}e}f}g", "a_{a}{_{b}{_{c}{_{d}}_{e}}_{f}}_{g}", list("abcdefg")),
])
def test_script_braces_read_back(content, written, scripts, tmp_path):
    out = org(para(s("a"), wrap("Subscript", *ws(content))))
    assert out.splitlines()[0] == written
    got, err = org_element_lines(tmp_path, out, "(subscript)",
                                 "(replace-regexp-in-string \"\u200c\" \"\" (org-element-interpret-data"
                                 " (org-element-contents x)))")
    assert got == scripts and not err.strip(), (got, out)
