"""Man pages written with the BSD document macros: the text, fonts and
structure groff gives them."""

import json
import subprocess

import pytest

import _velorin
from tools import need_program

HEAD = ".Dd March 1, 2020\n.Dt FOO 1\n.Os\n.Sh NAME\n.Nm foo\n.Nd do things\n.Sh DESCRIPTION\n"


def plain(body):
    text = _velorin.convert("man", "plain", HEAD + body)
    return " ".join(text.split("DESCRIPTION", 1)[1].split())


def body_blocks(body):
    doc = json.loads(_velorin.convert("man", "json", HEAD + body))
    return doc["blocks"][3:]


def S(x):
    return {"t": "Str", "c": x}


SP = {"t": "Space"}


def strong(*xs):
    return {"t": "Strong", "c": list(xs)}


def emph(*xs):
    return {"t": "Emph", "c": list(xs)}


# The text groff prints for each form (groff -mandoc -Tutf8).
TEXT = [
    (".Nm", "foo"),
    (".Nm bar", "bar"),
    (".Fl v", "-v"),
    (".Fl", "-"),
    (".Fl a b", "-a -b"),
    (".Fl -long", "--long"),
    (".Ar", "file ..."),
    (".Ar a , b", "a, b"),
    (".Op Fl f Ar file", "[-f file]"),
    (".Op Fl a Op Fl b", "[-a [-b]]"),
    (".Op Fl a | Fl b", "[-a | -b]"),
    (".Oo\n.Fl x\n.Oc", "[-x]"),
    (".Oo Fl x Oc Ar y", "[-x] y"),
    ("see\n.Pq the text .", "see (the text)."),
    (".Po\nab\n.Pc", "(ab)"),
    (".Dq a Sq b Qq c", "\u201ca \u2018b \"c\"\u2019\u201d"),
    (".Aq x Bq y Brq z", "\u27e8x [y {z}]\u27e9"),
    (".Aq Mt a@b.c", "<a@b.c>"),
    (".Fl a Ns Ar b", "-ab"),
    ("text\n.Ns Ar x", "textx"),
    (".Pf $ Ar x", "$x"),
    (".Nm Ap s", "foo's"),
    (".Xr ls 1 ,", "ls(1),"),
    (".Ql x y", "\u2018x y\u2019"),
    (".Sm off\n.Fl a Ar b\n.Sm on\n.Fl c", "-ab -c"),
    ("before\n.Sm off\n.Oo Ar user No @ Oc\n.Ar host\n.Op : Ns Ar port\n.Sm on\nafter",
     "before [user@]host[:port] after"),
    ("x\n.Cm word\n.Sm off\n.Fl o Ar opt\n.Ar val\n.Sm on\n.Ar next", "x word -ooptval next"),
    (".Em a \\*q b", 'a " b'),
    (".Ex -std", "The foo utility exits 0 on success, and >0 if an error occurs."),
    (".Ex -std a b", "The a and b utilities exit 0 on success, and >0 if an error occurs."),
    (".Rv -std f", "The f() function returns the value 0 if successful; otherwise the value -1 is returned "
     "and the global variable errno is set to indicate the error."),
    (".St -p1003.1 ,", "IEEE Std 1003.1 (\u201cPOSIX.1\u201d),"),
    (".St -isoC-99", "ISO/IEC 9899:1999 (\u201cISO C99\u201d)"),
    (".At v7 At Bx 4.4 Bx Ox 6.1 Nx Fx", "Version 7 AT&T UNIX AT&T UNIX 4.4BSD BSD OpenBSD 6.1 NetBSD FreeBSD"),
    ('.Fn foo "int a" "char *b"', "foo(int a, char *b)"),
    (".Fo bar\n.Fa int\n.Fa long\n.Fc", "bar(int, long)"),
    (".Ft int\n.Fd #define X", "int #define X"),
    (".In stdio.h", "<stdio.h>"),
    (".Ud", "currently under development."),
    (".An Joe Doe", "Joe Doe"),
    (".Em a Li b Ev c Er d Dv e Va f Pa g Cd h", "a b c d e f g h"),
    (".Bk\n.Op Fl x\n.Ek", "[-x]"),
    (".Zz kept words", "kept words"),
    ("a \\*(Lt b \\*(Gt c\\*q \\*(Ba \\*(Le", 'a < b > c" | \u2264'),
    (".Fl Fl apple Op Fl Fl help", "--apple [--help]"),
    (".Op Ar user Ns @ Ns\n.Ar host", "[user@]host"),
    (".An Joe Doe Aq joe@x.org .", "Joe Doe <joe@x.org>."),
    (".Bl -tag\n.It Fl D Xo\n.Sm off\n.Oo Ar addr : Oc\n.Ar port\n.Sm on\n.Xc\nx\n.El", "-D [addr:]port x"),
    (".Bl -tag\n.It Xo\n.Tg setb\n.Ic set-buffer\n.Xc\nx\n.El", "set-buffer x"),
    (".Lb libc", "Standard C Library (libc, -lc)"),
    (".Lb libpthread", "POSIX Threads Library (libpthread, -lpthread)"),
    ("x\n.Lb libm .\ny", "x Math Library (libm, -lm). y"),
    (".Lb libnone", "library \u201clibnone\u201d"),
    ("see\n.Sx NOPE .", "see NOPE."),
    (".Rs\n.%A Joe Doe\n.%A Ann Roe\n.%T The title\n.%J Journal\n.%D 1999\n.Re",
     "Joe Doe and Ann Roe, \u201cThe title\u201d, Journal, 1999."),
]


@pytest.mark.parametrize("body,want", TEXT)
def test_text_as_groff_prints_it(body, want):
    assert plain(body) == want


# The fonts of in-line macros, as the man reader's own fonts.
FONTS = [
    (".Fl v Ar file", [strong(S("-v")), SP, emph(S("file"))]),
    (".Cm c Ic i Sy s", [strong(S("c"), SP, S("i"), SP, S("s"))]),
    (".Va v Pa p Em e Fa f", [emph(S("v"), SP, S("p"), SP, S("e"), SP, S("f"))]),
    (".Li x", [{"t": "Code", "c": [["", [], []], "x"]}]),
    (".Op Fl f Ar file ,", [S("["), strong(S("-f")), SP, emph(S("file")), S("],")]),
    (".Xr ls 1", [S("ls(1)")]),
    (".Fr 12", [emph(S("12"))]),
    (".Bf Sy\nbold text\n.Ef\nplain", [strong(S("bold"), SP, S("text")), SP, S("plain")]),
    # an address shown as its own text is set bold (ruby's bug tracker)
    (".Pq Lk https://x.org/ .", [S("("), {"t": "Link", "c": [["", [], []], [strong(S("https://x.org/"))],
                                                             ["https://x.org/", ""]]}, S(").")]),
]


@pytest.mark.parametrize("body,want", FONTS)
def test_fonts(body, want):
    (para,) = body_blocks(body)
    assert para == {"t": "Para", "c": want}


def kinds(blocks):
    return [b["t"] for b in blocks]


def test_title_and_sections():
    page = ".Dd $Mdocdate: May 2 2021 $\n.Dt SSH 1\n.Os BSD\n.Sh NAME\n.Nm ssh\n.Sh SEE ALSO\n.Ss More\ntext\n"
    doc = json.loads(_velorin.convert("man", "json", page))
    meta = {k: v["c"] for k, v in doc["meta"].items()}
    assert meta["title"] == [S("SSH")] and meta["section"] == [S("1")]
    assert meta["date"] == [S("May"), SP, S("2"), SP, S("2021")]
    assert meta["footer"] == [S("BSD")]
    heads = [(b["c"][0], b["c"][2]) for b in doc["blocks"] if b["t"] == "Header"]
    assert heads == [(1, [S("NAME")]), (1, [S("SEE"), SP, S("ALSO")]), (2, [S("More")])]


LISTS = [
    (".Bl -tag -width Ds\n.It Fl x\nbody\n.It Ar y\n.El", "DefinitionList"),
    (".Bl -hang\n.It a\nb\n.El", "DefinitionList"),
    (".Bl -bullet\n.It\none\n.It\ntwo\n.El", "BulletList"),
    (".Bl -dash -compact\n.It\none\n.El", "BulletList"),
    (".Bl -enum\n.It\none\n.It\ntwo\n.El", "OrderedList"),
    (".Bl -column x y\n.It a Ta b\n.It c\td\n.El", "Table"),
]


@pytest.mark.parametrize("body,kind", LISTS)
def test_list_kinds(body, kind):
    blocks = body_blocks(body + "\nafter\n")
    assert kinds(blocks) == [kind, "Para"]


def test_tagged_items_and_nesting():
    body = (".Bl -tag\n.It Fl x Ar y\nfirst\n.Pp\nsecond\n.It Xo\n.Fl z\n.Ar w\n.Xc\n"
            ".Bl -bullet\n.It\ninner\n.El\n.It Cm last\n.El\n")
    (dl,) = body_blocks(body)
    items = dl["c"]
    assert items[0][0] == [strong(S("-x")), SP, emph(S("y"))]
    assert kinds(items[0][1][0]) == ["Para", "Para"]
    assert items[1][0] == [strong(S("-z")), SP, emph(S("w"))]
    assert kinds(items[1][1][0]) == ["BulletList"]
    assert items[2][0] == [strong(S("last"))]


def test_column_cells():
    (table,) = body_blocks(".Bl -column x y z\n.It a Ta Fl b Ta c\n.It d\te\n.El\n")
    rows = table["c"][4][0][3]
    cells = [[c[4] for c in r[1]] for r in rows]
    assert cells[0] == [[{"t": "Plain", "c": [S("a")]}], [{"t": "Plain", "c": [strong(S("-b"))]}],
                        [{"t": "Plain", "c": [S("c")]}]]
    assert cells[1][:2] == [[{"t": "Plain", "c": [S("d")]}], [{"t": "Plain", "c": [S("e")]}]] and cells[1][2] == []


def test_displays():
    body = (".Bd -literal -offset indent\nlit \\fBx\\fR\n  two\n.Ed\n.Dl $ ssh host\n.Dl $ exit\n"
            ".D1 Fl d\n.Bd -ragged -offset indent\nfilled\n.Ed\n")
    blocks = body_blocks(body)
    assert kinds(blocks) == ["CodeBlock", "CodeBlock", "BlockQuote", "BlockQuote"]
    assert blocks[0]["c"][1] == "lit x\n  two"
    assert blocks[1]["c"][1] == "$ ssh host\n$ exit"
    assert blocks[2]["c"] == [{"t": "Para", "c": [strong(S("-d"))]}]


def test_links():
    (para,) = body_blocks(".Lk https://x.org the site\n.Mt a@b.c\n")
    links = [(x["c"][1], x["c"][2][0]) for x in para["c"] if x["t"] == "Link"]
    assert links == [([emph(S("the"), SP, S("site"))], "https://x.org"), ([emph(S("a@b.c"))], "mailto:a@b.c")]


# An address reads its escapes as the text groff prints for them, the
# narrow spaces left out.
ADDRESSES = [
    (".Lk http://x.org/a\\|b text", "http://x.org/ab"),
    (".Lk http://x.org/a\\^b", "http://x.org/ab"),
    (".Lk http://x.org/a\\-b\\e\\(aqc", "http://x.org/a-b\\'c"),
    (".Mt a\\|@b.c", "mailto:a@b.c"),
    (".Mt a\\^@b\\-c.d", "mailto:a@b-c.d"),
]


@pytest.mark.parametrize("body, url", ADDRESSES)
def test_link_addresses(body, url):
    (para,) = body_blocks(body + "\n")
    assert [x["c"][2][0] for x in para["c"] if x["t"] == "Link"] == [url]


def test_link_addresses_as_groff_prints_them():
    groff = need_program("groff")
    page = HEAD + "".join(body + "\n.Pp\n" for body, _ in ADDRESSES)
    run = subprocess.run([groff, "-mandoc", "-Tutf8", "-P-cbou"], input=page, capture_output=True, text=True,
                         check=True)
    shown = run.stdout.replace("\u2212", "-")
    for _, url in ADDRESSES:
        assert url.removeprefix("mailto:") in shown


def test_synopsis_lines():
    page = HEAD.replace(".Sh DESCRIPTION\n", "") + (
        ".Sh SYNOPSIS\n.Nm\n.Op Fl v\n.Ar file\n.Nm foo\n.Fl h\n.Sh DESCRIPTION\nx\n")
    doc = json.loads(_velorin.convert("man", "json", page))
    paras = [b for b in doc["blocks"] if b["t"] == "Para"]
    assert paras[1]["c"][0] == strong(S("foo")) and paras[2]["c"][0] == strong(S("foo"))


def test_a_whole_page():
    page = r""".\" A small page.
.Dd March 1, 2020
.Dt HELLO 1
.Os
.Sh NAME
.Nm hello
.Nd greet the world
.Sh SYNOPSIS
.Nm
.Op Fl g Ar greeting
.Op Ar name ...
.Sh DESCRIPTION
The
.Nm
utility prints a greeting.
The options are as follows:
.Bl -tag -width Ds
.It Fl g Ar greeting
Use
.Ar greeting
instead of
.Dq hello .
.El
.Sh EXIT STATUS
.Ex -std
.Sh SEE ALSO
.Xr echo 1 ,
.Xr printf 1
"""
    text = _velorin.convert("man", "plain", page)
    assert " ".join(text.split()) == (
        "NAME hello \u2014 greet the world SYNOPSIS hello [-g greeting] [name ...] DESCRIPTION The hello "
        "utility prints a greeting. The options are as follows: -g greeting Use greeting instead of "
        "\u201chello\u201d. EXIT STATUS The hello utility exits 0 on success, and >0 if an error occurs. "
        "SEE ALSO echo(1), printf(1)")


def test_plain_man_pages_unchanged():
    # ".Dd" opens the document macros: without it, their names stay unknown requests.
    page = ".TH X 1\n.SH NAME\nx\n.Fl v\n.Op a\n"
    assert " ".join(_velorin.convert("man", "plain", page).split()) == "NAME x"


def test_literal_display_lists_and_references():
    body = (".Bd -literal\nline one\n.Bl -tag -width Ds\n.It Fl x\ntext\n.El\n.Bf Sy\n.Ef\n"
            ".Rs\n.%A Joe Doe\n.%T Title\n.Re\nafter\n.Ed\n"
            ".Dl \\*q abc \\*q \\  \\*q def\\ ghi \\*q\n")
    blocks = body_blocks(body)
    assert [b["c"][1] for b in blocks] == ["line one\n-x text\nJoe Doe, Title.\nafter", '" abc "   " def ghi "']


def test_one_line_displays_join_only_in_their_own_block_list():
    body = ".Bl -tag\n.It one\n.Dl alpha\n.It two\n.nf\npre text\n.fi\n.Dl beta\n.El\n"
    (dl,) = body_blocks(body)
    bodies = [[b["c"][1] for b in item[1][0]] for item in dl["c"]]
    assert bodies == [["alpha"], ["pre text", "beta"]]


def test_diagnostic_heads_are_bold():
    (dl,) = body_blocks(".Bl -diag\n.It diag head\nbody\n.El\n")
    assert dl["c"][0][0] == [strong(S("diag"), SP, S("head"))]


def test_macros_in_table_cells():
    body = ".TS\nl l.\nT{\n.Nm crypt_gensalt\nT}\tThread safety\n.TE\n"
    words = [w for w in plain(body).split() if w.strip("-+|")]
    assert words == ["crypt_gensalt", "Thread", "safety"]


def link(text, url):
    return {"t": "Link", "c": [["", [], []], [emph(*text)], [url, ""]]}


# ".Sx" links to a section the page has, before or after it, in italics as
# groff sets it; a title the page lacks, or a page read without heading
# identifiers, keeps only the italics.
@pytest.mark.parametrize("fmt, body, want", [
    ("man", 'see\n.Sx "SEE ALSO" ,\nand\n.Sx NAME\n.Sh SEE ALSO',
     [S("see"), SP, link([S("SEE"), SP, S("ALSO")], "#see-also"), S(","), SP, S("and"), SP,
      link([S("NAME")], "#name")]),
    ("man", ".Sx SEE ALSO\n.Sh SEE ALSO\n.Sh SEE ALSO", [link([S("SEE"), SP, S("ALSO")], "#see-also")]),
    ("man", ".Sx Nope .", [emph(S("Nope")), S(".")]),
    # Headings the page never sets (skipped, or in a macro never called)
    # take no link; one set twice links to the first.
    *[("man", ".Sx Hidden Part\n" + hidden, [emph(S("Hidden"), SP, S("Part"))]) for hidden in (
        ".ig\n.Sh Hidden Part\n..", ".de XX\n.Sh Hidden Part\n..", ".if 0 .Sh Hidden Part",
        ".if n \\{\\\n.ig\n.Sh Hidden Part\n..\n.\\}")],
    ("man", ".Sx A B\n.if 0 .Sh A B\n.Ss A B", [link([S("A"), SP, S("B")], "#a-b")]),
    ("man-auto_identifiers", ".Sx NAME", [emph(S("NAME"))]),
])
def test_section_references(fmt, body, want):
    doc = json.loads(_velorin.convert(fmt, "json", HEAD + body))
    assert doc["blocks"][3] == {"t": "Para", "c": want}


def test_libraries_in_their_section_stand_on_lines_of_their_own():
    (para,) = body_blocks(".Sh LIBRARY\n.Lb libc\n.Lb libcrypt")[1:]
    # One break, between the two libraries, and none before the first.
    breaks = [k for k, x in enumerate(para["c"]) if x == {"t": "LineBreak"}]
    assert len(breaks) == 1 and para["c"][breaks[0] - 1] == S("-lc)") and para["c"][breaks[0] + 1] == S("Crypt")
    assert plain(".Sh LIBRARY\n.Lb libc\n.Lb libcrypt").endswith("(libc, -lc) Crypt Library (libcrypt, -lcrypt)")


@pytest.mark.parametrize("options, quoted", [("", False), (" -offset left", False), (" -offset indent", True),
                                              (" -compact -offset 4n", True)])
def test_items_without_marks_are_paragraphs(options, quoted):
    # Indented, they read as an indented display does.
    blocks = body_blocks(f".Bl -item{options}\n.It\none\n.It\ntwo\n.El\nafter")
    items = [{"t": "Para", "c": [S(w)]} for w in ("one", "two")]
    assert blocks == ([{"t": "BlockQuote", "c": items}] if quoted else items) + [{"t": "Para", "c": [S("after")]}]
    display = body_blocks(f".Bd{options or ' -ragged'}\none\n.Pp\ntwo\n.Ed\nafter")
    assert (display[0]["t"] == "BlockQuote") == quoted


def test_deeply_nested_items_keep_their_words_in_order():
    body = "".join(f".Bl -item\n.It\nw{i}\n" for i in range(8)) + ".El\n" * 8 + "after"
    assert plain(body) == " ".join(f"w{i}" for i in range(8)) + " after"
