"""The Org reader's keyword lines, greater blocks, lists, tables and
citations, end to end through `convert`."""
import json
import pathlib
import re
import subprocess

import pytest

from _velorin import convert
from mdjson import blocks as text_of
from tools import need_program
from treetext import kinds_in
from tree import SP, s

CHECKED = "\u2612"
OPEN = "\u2610"


def read(src, fmt="org"):
    return json.loads(convert(fmt, "json", src))


def shown(src, fmt="org"):
    return text_of(read(src, fmt)["blocks"])


def meta_of(src):
    return read(src)["meta"]


def meta_inlines(*inlines):
    return {"t": "MetaInlines", "c": list(inlines)}


def header_include(fmt, text):
    return meta_inlines({"t": "RawInline", "c": [fmt, text]})


@pytest.mark.parametrize(
    "src, meta",
    [
        ("#+TITLE: first\n#+title: second", {"title": meta_inlines(s("second"))}),
        ("#+LANGUAGE: en ", {"lang": {"t": "MetaString", "c": "en "}}),
        ("#+latex_header: \\usepackage{a}\n#+LATEX_HEADER_EXTRA: b\n#+html_head: <x>",
         {"header-includes": {"t": "MetaList", "c": [header_include("latex", "\\usepackage{a}"),
                                                     header_include("latex", "b"),
                                                     header_include("html", "<x>")]}}),
        ("#+AUTHOR: A *b*\n#+date: today",
         {"author": meta_inlines(s("A"), SP, {"t": "Strong", "c": [s("b")]}), "date": meta_inlines(s("today"))}),
        # Keyword lines reach the metadata from inside blocks and list items,
        # not from footnotes nor from an item's marker line, which is text.
        ("#+begin_quote\n#+SUBTITLE: q\n#+end_quote\n- a\n  #+KEYWORDS: k\n- #+AUTHOR: text\n\n[fn:1] x\n"
         "#+DESCRIPTION: lost",
         {"subtitle": meta_inlines(s("q")), "keywords": meta_inlines(s("k"))}),
    ],
)
def test_keyword_metadata(src, meta):
    assert meta_of(src) == meta


@pytest.mark.parametrize(
    "src, expected",
    [
        ("#+STARTUP: overview  ", "[RawBlock org '#+STARTUP: overview']"),
        ("  #+TBLFM: $1=2", "[RawBlock org '  #+TBLFM: $1=2']"),
        ("#+OPTIONS: toc:nil\n#+ATTR_HTML: :width 5\n#+SETUPFILE: x\n#+seq_todo: A B", "[]"),
        # Not keywords: no colon, no key, an end_ key; a begin line without
        # a name opens no block.
        ("#+nocolon\n#+: x\n#+end_src: y\n#+begin_ x", "[Para \"#+nocolon\\n#+: x\\n#+end<Subscript src>: y\\n#+begin_ x\"]"),
        # A keyword line ends a paragraph; the caption waits past a raw block.
        ("text\n#+CAPTION: c\n#+FOO: bar\n\n[[a.png]]",
         "[Para \"text\", RawBlock org '#+FOO: bar', Figure [Plain \"c\"] [Plain \"<Image  a.png>\"]]"),
        ("#+NAME: fig\n[[a.png]]", "[Figure{#fig} [] [Plain \"<Image  a.png>\"]]"),
        # Lists, headlines and rules drop a pending caption.
        ("#+CAPTION: c\n- x\n\n[[a.png]]", "[BulletList [[Plain \"x\"]], Para \"<Image  a.png>\"]"),
    ],
)
def test_keyword_blocks(src, expected):
    assert shown(src) == expected


@pytest.mark.parametrize(
    "src, expected",
    [
        ("#+begin_src python -n\n  a\n    b\n#+end_src", "[CodeBlock{.python} 'a\\n  b\\n']"),
        ("#+NAME: code\n#+CAPTION: dropped\n#+BEGIN_SRC\nx\n\n#+END_SRC\n\n#+begin_example\n \n  y\n#+end_example",
         "[CodeBlock{#code} 'x\\n\\n', CodeBlock ' \\ny\\n']"),
        ("#+begin_src\n#+end_src", "[CodeBlock '']"),
        ("#+begin_export html\n  <b>\n#+end_export", "[RawBlock html '  <b>\\n']"),
        ("#+begin_export\nx\n#+end_export", "[RawBlock  'x\\n']"),
        ("#+begin_quote\n#+begin_quote\nin\n#+end_quote\nout\n#+end_quote",
         "[BlockQuote [BlockQuote [Para \"in\"], Para \"out\"]]"),
        ("#+begin_verse\n  Roses /are/ red\n\n violets\n#+end_verse",
         "[LineBlock [\"Roses <Emph are> red\", \"\", \"violets\"]]"),
        ("#+BEGIN_NOTE\ntext\n#+end_note", "[Div{.NOTE} [Para \"text\"]]"),
        ("#+CAPTION: c\n#+begin_warning\nw\n#+end_warning", "[Div{.warning} [Para \"w\"]]"),
        # A comment block yields nothing; the caption waits for the figure.
        ("#+CAPTION: c\n#+begin_comment\nhidden\n#+end_comment\n[[a.png]]",
         "[Figure [Plain \"c\"] [Plain \"<Image  a.png>\"]]"),
        # A closing line with trailing white space does not close: the block
        # runs to the end of the text.
        ("#+begin_quote\nx\n#+end_quote \ny", "[BlockQuote [Para \"x\\n#+end<Subscript quote>\\ny\"]]"),
        ("#+begin_src c\nx\n  #+END_SRC\nafter", "[CodeBlock{.c} 'x\\n', Para \"after\"]"),
        # A paragraph ends at a block opening.
        ("a\n#+begin_example\nb\n#+end_example", "[Para \"a\", CodeBlock 'b\\n']"),
        # A comment block without a closing line does not hide the rest.
        ("#+begin_comment\nkept\n\nmore", "[Para \"#+begin<Subscript comment>\\nkept\", Para \"more\"]"),
        # Verbatim lines indented by white space of other byte lengths are
        # cut at the character boundary.
        ("#+begin_example\n\u3000a\n  b\n#+end_example", "[CodeBlock '\\u3000a\\nb\\n']"),
    ],
)
def test_greater_blocks(src, expected):
    assert shown(src) == expected


def test_deeply_nested_blocks_stay_bounded():
    n = 2000
    out = read("#+begin_quote\n" * n + "x\n" + "#+end_quote\n" * n)["blocks"]
    depth = 0
    while out[0]["t"] == "BlockQuote":
        depth += 1
        out = out[0]["c"]
    assert depth == 65 and out[0]["t"] == "Para"


@pytest.mark.parametrize(
    "src, expected",
    [
        ("- a\n- b", "[BulletList [[Plain \"a\"], [Plain \"b\"]]]"),
        ("- a\n\n- b", "[BulletList [[Para \"a\"], [Para \"b\"]]]"),
        ("+ a\n  * b\n  * c", "[BulletList [[Plain \"a\", BulletList [[Plain \"b\"], [Plain \"c\"]]]]]"),
        ("- a\n\n  b\n- c", "[BulletList [[Para \"a\", Para \"b\"], [Para \"c\"]]]"),
        ("- a\n  more\n-\n- [ ]", f"[BulletList [[Plain \"a\\nmore\"], [], [Plain \"{OPEN}\"]]]"),
        ("5. x\n6) y", "[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"x\"], [Plain \"y\"]]]"),
        ("1. a\n- b", "[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"a\"]], BulletList [[Plain \"b\"]]]"),
        (" - a\n- b", "[BulletList [[Plain \"a\"]], BulletList [[Plain \"b\"]]]"),
        ("ab. x\n123456. y", "[Para \"ab. x\", OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"y\"]]]"),
        ("text\n- a\n* Head", "[Para \"text\", BulletList [[Plain \"a\"]], Header 1{#head} \"Head\"]"),
        ("- [-] half\n- [x] no\n- [X]\n  - [ ] sub",
         f"[BulletList [[Plain \"{OPEN} half\"], [Plain \"[x] no\"], [Plain \"{CHECKED}\", "
         f"BulletList [[Plain \"{OPEN} sub\"]]]]]"),
        # A block opened on the marker line is the item's text.
        ("- [X] #+begin_example\n  x\n  #+end_example",
         f"[BulletList [[Plain \"{CHECKED} #+begin<Subscript example>\\nx\\n#+end<Subscript example>\"]]]"),
        ("- term :: def\n- other :: more\n  text",
         "[DefinitionList [\"term\": [[Plain \"def\"]], \"other\": [[Plain \"more\\ntext\"]]]]"),
        # Numbered items are never descriptions; an item without a tag keeps
        # its text in the definition; " ::" at a line's end closes a tag.
        ("1. a :: b\n\n2. c", "[OrderedList(1,DefaultStyle,DefaultDelim) [[Para \"a :: b\"], [Para \"c\"]]]"),
        ("- a :: b\n- c", "[DefinitionList [\"a\": [[Plain \"b\"]], \"\": [[Plain \"c\"]]]]"),
        ("All:\n- png ::\n- txt :: ASCII art",
         "[Para \"All:\", DefinitionList [\"png\": [[]], \"txt\": [[Plain \"ASCII art\"]]]]"),
        # Letters are no markers, as in Emacs's Org by default: "a) x" and
        # initials are text; numbers and bullets start a list anywhere.
        ("Thanks to\nC. A. Webber for a patch.", "[Para \"Thanks to\\nC. A. Webber for a patch.\"]"),
        ("Text\n1. one", "[Para \"Text\", OrderedList(1,DefaultStyle,DefaultDelim) [[Plain \"one\"]]]"),
        ("a. x\nb. y", "[Para \"a. x\\nb. y\"]"),
        ("a) x\n\nB) y", "[Para \"a) x\", Para \"B) y\"]"),
        ("- a\n  b) c", "[BulletList [[Plain \"a\\nb) c\"]]]"),
        ("- a\n- b :: c", "[BulletList [[Plain \"a\"], [Plain \"b :: c\"]]]"),
        # Continuation lines lose the item's content offset and keep the rest.
        ("- x\n  #+begin_export html\n    <b>\n  #+end_export", "[BulletList [[Plain \"x\", RawBlock html '  <b>\\n']]]"),
        # A cut inside a wide space moves back to the character's start.
        ("- a\n\u3000b", "[BulletList [[Plain \"a\\nb\"]]]"),
    ],
)
def test_lists(src, expected):
    assert shown(src) == expected


def test_task_box_inlines_and_list_switches():
    (item,), = read("- [X] done")["blocks"][0]["c"]
    assert item == {"t": "Plain", "c": [s(CHECKED), SP, s("done")]}
    assert shown("- [X] done", "org-task_lists") == "[BulletList [[Plain \"[X] done\"]]]"
    assert shown("5. x", "org+fancy_lists") == "[OrderedList(1,Decimal,Period) [[Plain \"x\"]]]"
    assert shown("7) x\n8. y", "org+fancy_lists") == "[OrderedList(1,Decimal,OneParen) [[Plain \"x\"], [Plain \"y\"]]]"
    # Lettered items are Org's option: with fancy lists they are items
    # with their letter style, wherever a number would start one, as Emacs
    # reads them when letters are allowed.
    assert shown("b) x\nc) y", "org+fancy_lists") == "[OrderedList(1,LowerAlpha,OneParen) [[Plain \"x\"], [Plain \"y\"]]]"
    assert shown("C. x\n2. y", "org+fancy_lists") == "[OrderedList(1,UpperAlpha,Period) [[Plain \"x\"], [Plain \"y\"]]]"
    assert shown("Thanks to\nC. A. Webber", "org+fancy_lists") == (
        "[Para \"Thanks to\", OrderedList(1,UpperAlpha,Period) [[Plain \"A. Webber\"]]]")
    assert shown("ab. c", "org+fancy_lists") == "[Para \"ab. c\"]"


def test_one_line_of_markers_stays_bounded():
    # Markers after an item's marker on its line are its text, as Emacs's Org
    # reads "- - a"; markers on lines of their own nest, to a bound.
    out = read("- " * 5000)["blocks"]
    assert out[0]["t"] == "BulletList" and len(out[0]["c"][0]) == 1
    assert out[0]["c"][0][0]["t"] == "Plain" and out[0]["c"][0][0]["c"][0]["c"] == "-"
    out = read("".join("  " * k + "- x\n" for k in range(200)))["blocks"]
    depth = 0
    while out and out[-1]["t"] == "BulletList":
        depth += 1
        out = out[-1]["c"][0]
    assert depth == 65 and out[-1]["t"] == "Plain"


def body_rows(table):
    return [r for body in table["c"][4] for r in body[3]]


@pytest.mark.parametrize(
    "src, expected",
    [
        ("| a | b |\n|---+---|\n| 1 | 2 |",
         "[Table(Default,Default) head [[[Plain \"a\"], [Plain \"b\"]]] body [[[Plain \"1\"], [Plain \"2\"]]] foot []]"),
        ("#+NAME: tbl\n#+CAPTION: The /cap/\n| a |",
         "[Table{#tbl}(Default) cap [Plain \"The <Emph cap>\"] head [] body [[[Plain \"a\"]]] foot []]"),
        ("|   |\n||", "[Table(Default) head [] body [[[]]] foot []]"),
        ("|-\n| a\n| b | c |\n|-\n| d |\n|-+-|\n| e ||\n|-",
         "[Table(Default,Default) head [[[Plain \"a\"], []], [[Plain \"b\"], [Plain \"c\"]]] "
         "body [[[Plain \"d\"], []], [[Plain \"e\"], []]] foot []]"),
        ("| a |\n|---|", "[Table(Default) head [[[Plain \"a\"]]] body [] foot []]"),
        ("| <l> | *x* |", "[Table(Default,Default) head [] body [[[Plain \"<l>\"], [Plain \"<Strong x>\"]]] foot []]"),
        ("text\n  | a |\n#+TBLFM: $1=1",
         "[Para \"text\", Table(Default) head [] body [[[Plain \"a\"]]] foot [], RawBlock org '#+TBLFM: $1=1']"),
        ("|", "[Table(Default) head [] body [[[]]] foot []]"),
    ],
)
def test_tables(src, expected):
    assert shown(src) == expected


def test_filler_cells_share_one_allowance():
    # A wide first row and many one-cell rows would ask for 2,000,000 filler
    # cells; the conversion's allowance is 131,072 (32 MB of cells), after
    # which rows keep the cells they were written with.
    src = "|x" * 1001 + "\n" + "|x\n" * 2000
    (table,) = read(src)["blocks"]
    widths = [len(r[1]) for r in body_rows(table)]
    assert len(table["c"][2]) == 1001
    padded = 1 + (32 << 20) // 256 // 1000  # the first row is written in full
    assert widths[:padded] == [1001] * padded and set(widths[padded:]) == {1}


def cite_json(ident, mode="NormalCitation", prefix=(), suffix=()):
    return {"citationId": ident, "citationPrefix": list(prefix), "citationSuffix": list(suffix),
            "citationMode": {"t": mode}, "citationNoteNum": 0, "citationHash": 0}


@pytest.mark.parametrize(
    "src, citations",
    [
        ("[cite:@doe99]", [cite_json("doe99")]),
        ("[cite/t:@a;@b]", [cite_json("a", "AuthorInText"), cite_json("b")]),
        ("[cite/na:@a]", [cite_json("a", "SuppressAuthor")]),
        ("[cite/noauthor:@a;@b]", [cite_json("a", "SuppressAuthor"), cite_json("b")]),
        ("[cite/author/caps:@a]", [cite_json("a")]),
        ("[cite:see @a p. 5]", [cite_json("a", prefix=[s("see")], suffix=[SP, s("p."), SP, s("5")])]),
        ("[cite:Compare;@a;@b;and more]",
         [cite_json("a", prefix=[s("Compare;")]), cite_json("b", suffix=[s("and"), SP, s("more")])]),
        ("[cite:@a x;tail]", [cite_json("a", suffix=[SP, s("x"), s(";"), s("tail")])]),
        ("[cite:one;two;@a.b/c:d_e-f!, p]",
         [cite_json("a.b/c:d_e-f!", prefix=[s("two;")], suffix=[s(","), SP, s("p")])]),
        ("[cite:@]", [cite_json("")]),
        # The key follows the first "@" that a key character follows.
        ("[cite:see a@\u200cb x@ @k p]", [cite_json("k", prefix=[s("see"), SP, s("a@\u200cb"), SP, s("x@")],
                                                     suffix=[SP, s("p")])]),
        # Letters beyond ASCII, combining marks and Org's key punctuation.
        ("[cite:see x@\u00fcber @k]", [cite_json("\u00fcber", prefix=[s("see"), SP, s("x")], suffix=[SP, s("@k")])]),
        ("[cite:x@+b @k]", [cite_json("+b", prefix=[s("x")], suffix=[SP, s("@k")])]),
        ("[cite:@ke\u0301x'(1) y]", [cite_json("ke\u0301x'(1)", suffix=[SP, s("y")])]),
        # Emoji are key characters; punctuation, the common symbols and the
        # soft hyphen are not.
        ("[cite:@k\U0001F600\u2014x]", [cite_json("k\U0001F600", suffix=[s("\u2014x")])]),
        *[(f"[cite:@k{c}2]", [cite_json("k", suffix=[s(f"{c}2")])]) for c in "\u00a9\u20ac\u00d7\u00b0\u2122\u2192\u2605\u00ad"],
        # A citation inside a citation is text, as Org reads it.
        ("[cite:@a see [cite:@b] *c*]",
         [cite_json("a", suffix=[SP, s("see"), SP, s("[cite:@b]"), SP, {"t": "Strong", "c": [s("c")]}])]),
        # Prefixes and suffixes are text but for emphasis, code, entities,
        # math and scripts; emphasis in them holds links again.
        ("[cite:see [[x][y]] http://z.org @a [fn:1] @@h:v@@ a\\\\ <<t>> *b [[c]]*]",
         [cite_json("a", prefix=[s("see"), SP, s("[[x][y]]"), SP, s("http://z.org")],
                    suffix=[SP, s("[fn:1]"), SP, s("@@h:v@@"), SP, s("a\\\\"), SP, s("<<t>>"), SP,
                            {"t": "Strong", "c": [s("b"), SP, {"t": "Link", "c": [["", [], []], [s("c")], ["c", ""]]}]}])]),
    ],
)
def test_citations(src, citations):
    ((cite,),) = [b["c"] for b in read(src)["blocks"]]
    assert cite["t"] == "Cite"
    assert cite["c"][0] == citations
    words = src.split(" ")
    assert cite["c"][1] == [x for w in words for x in (SP, s(w))][1:]


@pytest.mark.parametrize(
    "src, fmt, expected",
    [
        ("[cite:no keys here]", "org", "[Para \"[cite:no keys here]\"]"),
        ("[cite/t @a]", "org", "[Para \"[cite/t @a]\"]"),
        ("[cite:@key]", "org-citations", "[Para \"[cite:@key]\"]"),
        ("x [cite:@a] y", "org", "[Para \"x <Cite [cite:@a]> y\"]"),
    ],
)
def test_citation_fallbacks(src, fmt, expected):
    assert shown(src, fmt) == expected


def test_citation_parts_as_emacs_reads_them(tmp_path):
    src = ("[cite:see [[x][y]] <http://w.org> @a p. [fn:1] http://z.org @@h:v@@ a\\\\\n<<t>> *b [[c]]*;"
           "@b [fn::n];tail [[d]]]\n")
    kinds = {"link": "Link", "footnote-reference": "Note", "export-snippet": "RawInline", "line-break": "LineBreak",
             "bold": "Strong", "target": "Span"}
    assert kinds_in(read(src)["blocks"], {v: k for k, v in kinds.items()}) == emacs_objects(src, tmp_path, kinds)


def structure(blocks):
    """Lists (item counts), tables (rows, header rows) and languages of code
    blocks, in document order."""
    found = []

    def walk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("BulletList", "OrderedList", "DefinitionList"):
                items = c[1] if t == "OrderedList" else c
                found.append(["list", len(items)])
                for item in items:
                    if t == "DefinitionList":
                        for d in item[1]:
                            walk(d)
                    else:
                        walk(item)
            elif t == "Table":
                head = len(c[3][1])
                found.append(["table", head + sum(len(body[3]) for body in c[4]), head])
            elif t == "CodeBlock" and c[0][1]:
                found.append(["src", c[0][1][0]])
            elif t == "BlockQuote":
                walk(c)
            elif t == "Div":
                walk(c[1])

    walk(blocks)
    return found


def test_emacs_org_agrees_on_structure():
    emacs = need_program("emacs")
    data = pathlib.Path(__file__).parent / "data" / "org"
    files = sorted(data.glob("*.org"))
    run = subprocess.run([emacs, "--batch", "-Q", "-l", str(data / "structure.el"), *map(str, files)],
                         capture_output=True, text=True, timeout=300, check=True)
    theirs = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(theirs) == len(files)
    for f, expected in zip(files, theirs):
        assert structure(read(f.read_text(encoding="utf-8"))["blocks"]) == expected, f.name


# A tab after a marker separates as a space does (Emacs's MH-E-NEWS key
# tables, "-\tS\tWhy not?"), and a marker right after an item's marker on
# its line is the item's text (NEWS.20's "  * *\t\tdired-mark-executables",
# "- - a"), as Emacs's Org reads them.
@pytest.mark.parametrize("src, expected", [
    ("Old\tNew\n\n-\tS\tWhy not?\n- b\n", '[Para "Old New", BulletList [[Plain "S Why not?"], [Plain "b"]]]'),
    ("1.\tone\n2. two\n", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "one"], [Plain "two"]]]'),
    ("- - a\n- b\n", '[BulletList [[Plain "- a"], [Plain "b"]]]'),
    ("  * c\t\tx\n  * *\t\ty\n  * 1. z\n", '[BulletList [[Plain "c x"], [Plain "* y"], [Plain "1. z"]]]'),
    ("- a\n  - b\n", '[BulletList [[Plain "a", BulletList [[Plain "b"]]]]]'),
    # Tabs indent to the next multiple of 8 (NEWS.20's "  -\tfoo" items).
    ("  -\tfoo\n\tmore\n  -\tbar\n", '[BulletList [[Plain "foo\\nmore"], [Plain "bar"]]]'),
    (" -\tx\n\t- y\n", '[BulletList [[Plain "x", BulletList [[Plain "y"]]]]]'),
    ("1.\ta\n\t- b\n\t  c\n", '[OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "a", BulletList [[Plain "b\\nc"]]]]]'),
    # The rest of a marker line is text whatever it holds.
    ("- | a | b |\n- -----\n- : fixed\n- #+begin_quote\n  q\n  #+end_quote\n",
     '[BulletList [[Plain "| a | b |"], [Plain "\u2014\u2013"], [Plain ": fixed"], '
     '[Plain "#+begin<Subscript quote>\\nq\\n#+end<Subscript quote>"]]]'),
])
def test_markers_after_tabs_and_markers(src, expected, tmp_path):
    assert shown(src) == expected
    emacs = need_program("emacs")
    f = tmp_path / "t.org"
    f.write_text(src, encoding="utf-8")
    el = pathlib.Path(__file__).parent / "data" / "org" / "structure.el"
    run = subprocess.run([emacs, "--batch", "-Q", "-l", str(el), str(f)],
                         capture_output=True, text=True, timeout=120, check=True)
    assert structure(read(src)["blocks"]) == json.loads(run.stdout.splitlines()[0])


def emacs_map(src, tmp_path, types, form):
    """`form` (Emacs Lisp, the element as `e`) for each of Org's elements or
    objects of the given kinds in `src`, in order."""
    emacs = need_program("emacs")
    f = tmp_path / "o.org"
    f.write_text(src, encoding="utf-8")
    expr = (f'(progn (require (quote org-element)) (with-temp-buffer (insert-file-contents "{f}") (org-mode) '
            f'(org-element-map (org-element-parse-buffer) (quote ({" ".join(types)})) '
            f'(lambda (e) (princ {form}) (princ "\\0")))))')
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", expr], capture_output=True, text=True, timeout=120,
                         check=True)
    return run.stdout.split("\0")[:-1]


def emacs_objects(src, tmp_path, types):
    """The types of Org's objects of the given kinds in `src`, in order."""
    return emacs_map(src, tmp_path, types, "(symbol-name (org-element-type e))")


def our_objects(blocks):
    return kinds_in(blocks, {"Strong": "bold", "Emph": "italic", "Underline": "underline",
                             "Strikeout": "strike-through", "LineBreak": "line-break"})


# Emphasis closes before a backslash: "*Name*\\" is bold before a forced
# line break (and TrIO's "/^This is.../" runs end in "/\\").
@pytest.mark.parametrize("src", [
    "*Name*\\\\\nnext /it/\\\\\n",
    "+gone+\\alpha and _u_\\\\\n",
    "a*b*\\ *c*d\n",
])
def test_emphasis_before_a_backslash(src, tmp_path):
    assert our_objects(read(src)["blocks"]) == emacs_objects(
        src, tmp_path, ["bold", "italic", "underline", "strike-through", "line-break"])


# Planning lines right under a headline and clock lines anywhere are
# records of their own: each is a paragraph apart from the text around it,
# and a property drawer below a planning line still names the headline.
@pytest.mark.parametrize("src, expected", [
    ("* H\n  SCHEDULED: <2024-01-05 Fri>\n  :PROPERTIES:\n  :CUSTOM_ID: mine\n  :END:\nBody",
     '[Header 1{#mine} "H", Para "SCHEDULED: <2024-01-05 Fri>", Para "Body"]'),
    ("* H\nCLOSED: [2024-01-02 Tue]\nText\nCLOCK: [2024-01-05 Fri 10:00] =>  1:00\nMore\nSCHEDULED: x\nlast",
     '[Header 1{#h} "H", Para "CLOSED: [2024-01-02 Tue]", Para "Text", '
     'Para "CLOCK: [2024-01-05 Fri 10:00] => 1:00", Para "More\\nSCHEDULED: x\\nlast"]'),
    ("- item\n  CLOCK: [2024-01-05 Fri]\n  text\n- CLOCK: marker line",
     '[BulletList [[Plain "item", Plain "CLOCK: [2024-01-05 Fri]", Plain "text"], [Plain "CLOCK: marker line"]]]'),
    # Either in any case; a planning word away from a headline is text.
    ("* H\nscheduled: x\n\nDEADLINE: <2024-01-10 Wed>\nclock: a\ntext",
     '[Header 1{#h} "H", Para "scheduled: x", Para "DEADLINE: <2024-01-10 Wed>", Para "clock: a", Para "text"]'),
])
def test_planning_and_clock_lines(src, expected, tmp_path):
    assert shown(src) == expected
    # Emacs's Org splits the text at the same lines.
    ours = [" ".join(t.replace("\\n", " ").split())
            for t in re.findall(r'(?:Para|Plain) "((?:[^"\\]|\\.)*)"', expected)]
    # A paragraph's text without the blank lines after it.
    form = ("(buffer-substring-no-properties (org-element-property :begin e) (org-element-property (if (eq "
            "(org-element-type e) (quote paragraph)) :contents-end :end) e))")
    assert ours == [" ".join(t.split()) for t in emacs_map(src, tmp_path, ["paragraph", "planning", "clock"], form)]


# A clock line is read only at a line's start, and not below keywords that
# belong to the next element: after a footnote's label or a caption it
# opens a paragraph.
@pytest.mark.parametrize("src, expected", [
    ("See[fn:1].\n\n[fn:1] CLOCK: foo\nmore", '[Para "See<Note [Para "CLOCK: foo\\nmore"]>."]'),
    ("#+caption: cap\nCLOCK: x\n[[file:a.png]]", '[Para "CLOCK: x\\n<Image  a.png>"]'),
    # A keyword of the document's own, or one cut off by a blank line,
    # leaves the clock line a clock line.
    ("#+attr_html: :width 3\nCLOCK: x\nmore\n\n#+caption: c\n\nCLOCK: y\nz\n#+title: t\nclock: w",
     '[Para "CLOCK: x\\nmore", Para "CLOCK: y", Para "z", Para "clock: w"]'),
])
def test_clock_words_that_open_a_paragraph(src, expected, tmp_path):
    assert shown(src) == expected
    assert expected.count('Para "') == len(emacs_map(src, tmp_path, ["paragraph", "clock"], "\"\""))


# Angle links of the types Org knows (any case, blanks in the path) and
# LaTeX commands read whole with their star and arguments, as Emacs's Org
# reads them; other schemes stay text.
@pytest.mark.parametrize("src", [
    "<doi:10.1/x> <foo:bar> <HTTP://x> <news:a b> <irc:x> <http:> <a:b> <URL:http://q.org>\n",
    "a \\foo{arg} b \\foo*[o]{a}{b} c \\textbf{x}y \\foo{a\nb} \\alpha{x} \\LaTeX{} d \\foo[a{b}] \\foo{[a]}\n",
    "x^\\foo{a} y_\\alpha z_\\foo{a} w^{\\foo{a}} v_{\\alpha{}b}\n",
])
def test_links_and_commands_as_emacs_reads_them(src, tmp_path):
    theirs = emacs_map(src, tmp_path, ["link", "latex-fragment"],
                       "(or (org-element-property :raw-link e) (org-element-property :value e))")
    # A command's plain braced words are text between its raw pieces: the
    # pieces and the words between them spell the command.
    def commands_and_links(inlines):
        out, run, inside = [], None, False
        for n in inlines:
            piece = n["c"][1] if n["t"] == "RawInline" else None
            if inside and (n["t"] in ("Str", "Space") or (piece or "").startswith("}")):
                run += piece if piece is not None else n.get("c", " ")
                inside = piece is None or piece.endswith("{")
                continue
            if run is not None:
                out.append(run)
                run = None
            if piece is not None:
                run, inside = piece, piece.endswith("{")
            elif n["t"] == "Link":
                out.append(n["c"][2][0])
            elif n["t"] in ("Subscript", "Superscript"):
                out += commands_and_links(n["c"])
        return out + ([run] if run is not None else [])
    ours = commands_and_links(read(src)["blocks"][0]["c"])
    assert ours == theirs


def emacs_export(src, tmp_path, backend):
    """The body of Emacs's export of `src` to `backend` (html, latex)."""
    emacs = need_program("emacs")
    f = tmp_path / "o.org"
    f.write_text(src, encoding="utf-8")
    expr = (f'(progn (require (quote ox-{backend})) (with-temp-buffer (insert-file-contents "{f}") (org-mode) '
            f'(princ (org-export-as (quote {backend}) nil nil t))))')
    run = subprocess.run([emacs, "--batch", "-Q", "--eval", expr], capture_output=True, text=True, timeout=120,
                         check=True)
    return run.stdout


def squeezed(text):
    return " ".join(re.sub(r"<[^>]*>", " ", text).split())


# A LaTeX command reaches LaTeX output as written, as Emacs's LaTeX export
# passes it. Where LaTeX is dropped only the words a style command sets
# show, never an argument glued to the text around it; Emacs's HTML shows
# each command as written, so our text is its text with commands dropped.
@pytest.mark.parametrize("src, shown_text", [
    ("a \\textbf{bold words} b \\emph{well-known, (really)?} c \\mbox{x}y\n",
     "a bold words b well-known, (really)? c xy"),
    ("half is \\frac{1}{2} and \\href{http://x.org}{site} \\setcounter{page}{3} x\n", "half is and x"),
    ("a \\label{sec:intro} b \\hspace{1em} c \\foo*[o]{a_b}{c} d \\textbf[o]{x} \\textsuperscript{2}\n", "a b c d"),
    ("a \\textbf{x}{y} \\LaTeX{} d \\emph{ x}\n", "a d"),
])
def test_commands_reach_latex_as_written(src, shown_text, tmp_path):
    assert squeezed(convert("org", "latex", src)) == squeezed(emacs_export(src, tmp_path, "latex"))
    assert squeezed(convert("org", "html", src)) == shown_text
    assert squeezed(convert("org", "plain", src)) == shown_text
    theirs = squeezed(emacs_export(src, tmp_path, "html"))
    for command in emacs_map(src, tmp_path, ["latex-fragment"], "(org-element-property :value e)"):
        words = re.fullmatch(r"\\(?:textbf|emph|mbox)\{([^}]*)\}", command)
        theirs = theirs.replace(command, words[1] if words and words[1] in shown_text else "", 1)
    assert squeezed(theirs) == shown_text


# A style takes one argument: brackets after it are text, which Emacs's
# HTML shows after the command as written and LaTeX sets after the style
# (our brackets there are braced, which prints the same). A braced group
# after the brackets keeps the whole command raw.
def test_style_then_brackets(tmp_path):
    src = "A \\textbf{x}[y] B \\emph{a}[b][c] C \\textbf{x}[y]{z} D\n"
    assert squeezed(convert("org", "html", src)) == "A x[y] B a[b][c] C D"
    assert squeezed(emacs_export(src, tmp_path, "html")) == "A \\textbf{x}[y] B \\emph{a}[b][c] C \\textbf{x}[y]{z} D"
    ours = convert("org", "latex", src).replace("{[}", "[").replace("{]}", "]")
    assert squeezed(ours) == squeezed(emacs_export(src, tmp_path, "latex"))


# A style's words holding dashes, quotes or LaTeX's special marks are read
# as Org text: outputs without LaTeX show them, LaTeX output sets them in
# the style with the marks escaped.
def test_style_words_with_marks_are_shown():
    src = "a \\textbf{a -- b} b \\emph{don't} c \\emph{50%} \\emph{x & y}\n"
    assert squeezed(convert("org", "plain", src)) == "a a \u2013 b b don't c 50% x & y"
    latex = " ".join(convert("org", "latex", src).split())
    assert "\\textbf{a -- b}" in latex and "\\emph{50\\%}" in latex and "\\emph{x \\& y}" in latex


# A command in a heading stays out of its bookmark text.
def test_heading_command_stays_out_of_bookmark():
    latex = convert("org", "latex", "* Intro \\label{sec:intro}\n")
    assert "\\label{sec:intro}" in latex and "sec:intro}}" not in latex.replace("\\label{sec:intro}", "")
    assert "sec:intro" not in convert("org", "plain", "* Intro \\label{sec:intro}\n")


# A single dollar pairs with the next one alone, under Org's rules for what
# may stand inside and after the pair.
@pytest.mark.parametrize("src", [
    "a1 $x$-b a2 $x$y$ b a3 $.x$ b a4 $x.$ b a5 $x,$ b a$x$ b 5$ and $10 c$d$\n",
    "a6 $x\ny$ b $x$%b $x$é $x$— $x$/ $x$* $x$~ $x$) $x$\" $,x$ $;x$ $x;$ $x:$ $x$\n",
])
def test_dollar_math_as_emacs_reads_it(src, tmp_path):
    theirs = emacs_map(src, tmp_path, ["latex-fragment"], "(org-element-property :value e)")
    ours = kinds_in(read(src)["blocks"], {"Math": lambda n: "$" + n["c"][1] + "$"})
    assert ours == theirs
