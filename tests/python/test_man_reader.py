"""The man reader through convert("man", "json", ...), in the compact form
of mdjson: requests, paragraphs, fonts, escapes, strings, macros, lists,
no-fill blocks, links and tbl tables; then installed pages against groff."""
import gzip
import json
import pathlib
import re
import subprocess

import pytest

import _velorin
from mdjson import blocks
from tools import need_program


def read(text, **kw):
    return json.loads(_velorin.convert("man", "json", text, **kw))


def compact(text, **kw):
    return blocks(read(text, **kw)["blocks"])


CASES = [
    # lines and paragraphs
    (".SH NAME\nls \\- list\n.SH NAME", '[Header 1{#name} "NAME", Para "ls - list", Header 1{#name-1} "NAME"]'),
    ("one\\\ntwo", '[Para "onetwo"]'),
    ("one\\\\\ntwo", '[Para "one\\ two"]'),
    ("Hello\nworld", '[Para "Hello world"]'),
    ("Hello\n.br\nworld", '[Para "Hello\\\\world"]'),
    ("a\n\nb", '[Para "a", Para "b"]'),
    ("a\n.PP\nb\n.sp\nc\n.ft B\nd\n.RE\ne", '[Para "a", Para "b", Para "c", Para "d", Para "e"]'),
    ('a\n.\\" comment\n.ds x y\n.TH T 1\n.YS\n.\n..\nb', '[Para "a b"]'),
    (".SS Sub", '[Header 2{#sub} "Sub"]'),
    (".SH\n.B Options", '[Header 1{#b-options} ".B Options"]'),
    ("\\&\n\nx", '[Para "", Para "x"]'),
    (" \n", '[Para ""]'),
    # indented blocks
    (".RS\n.RE", "[BlockQuote []]"),
    (".RS\na\n.SH H\nb", '[BlockQuote [Para "a"], Header 1{#h} "H", Para "b"]'),
    (".RS\na\n.RS\nb\n.RE\n.RE\nc", '[BlockQuote [Para "a", BlockQuote [Para "b"]], Para "c"]'),
    # font requests
    ('.B ""', '[Para "<Strong >"]'),
    (".B\n.notarequest", '[Para "<Strong .notarequest>"]'),
    ("x\n.BR ls (1)", '[Para "x <Strong ls>(1)"]'),
    (".IR file .txt", '[Para "<Emph file>.txt"]'),
    ('.BI \\-f " file"\n.BR e " or " q', '[Para "<Strong -f> <Emph file> <Strong e> or <Strong q>"]'),
    (".SY cmd\n.OP \\-f file\n.YS", '[Para "<Strong cmd> [ <Strong -f> file ]"]'),
    (".OP", '[Para "[ ]"]'),
    # inline escapes
    ("\\fBbold\\fR and \\fIitalic\\fP text", '[Para "<Strong bold> and <Emph italic> text"]'),
    ("\\fB one two \\fR", '[Para "<Strong one two>"]'),
    ("foo\\fBbar", '[Para "foo<Strong bar>"]'),
    ("\\fBa\nb", '[Para "<Strong a> b"]'),
    ("a\\ b a\\~b", '[Para "a b a\u00a0b"]'),
    ("\\(em\\[em]\\C'em'\\[u00E9]\\(xx\\[bullet]\\(ua", '[Para "———é\ufffd\ufffd\ufffd"]'),
    ("\\(*a\\(*W\\(ts\\(:y\\('C\\(,c\\(bu", '[Para "αΩςÿĆç·"]'),
    ("\\f2text \\f(CWcode\\fR \\f(CBx \\f(BIy", '[Para "text <Code code> <Strong <Code x>> <Emph <Strong y>>"]'),
    ("\\s+2big\\s0 \\s12x \\s123 \\sx", '[Para "big x 3 x"]'),
    ("\\h'1i'x\\o'ab'\\zqy\\nxz\\n[reg]w", '[Para "xyzw"]'),
    ('text \\" comment', '[Para "text"]'),
    ("\\-\\-help \\e \\. end\\", '[Para "--help \\ . end"]'),
    ("\\*R\\*(Tm\\*(lqq\\*(rq\\*[none]", '[Para "®™“q”"]'),
    # strings, macros, conditions
    (".ds tm (TM)\n\\*(tm", '[Para "(TM)"]'),
    ('.ds q "quoted\n\\*q', '[Para ""quoted"]'),
    ('.ds x value  \\" comment\n[\\*x]', '[Para "[value]"]'),
    (".ds x A\\*x\n\\*x", '[Para "AAAAAAAA"]'),
    (".de Bx\n.B \\\\$1\n..\n.Bx hello", '[Para "<Strong hello>"]'),
    (".de Sx\nsee \\\\$2\n..\n.Sx one", '[Para "see"]'),
    (".de r\nonce\n.r\n..\n.r", '[Para "once"]'),
    (".de xx END\nbody\n.END\n.xx", '[Para "body"]'),
    (".de\nlost\n..\nafter", '[Para "after"]'),
    (".de SH\nnever\n..\n.SH Real", '[Header 1{#real} "Real"]'),
    (".if n .B yes\n.if t .B no\n.if !n .B no\n.if 1 text", '[Para "<Strong yes> text"]'),
    (".ie t A\n.el B", '[Para "B"]'),
    (".ie n A\n.el B", '[Para "A"]'),
    (".if n \\{\\\n.B x", '[Para ".B x"]'),
    # lists
    (".TP\n.B \\-a\nall entries\n.TP\n.I b\nbee", '[DefinitionList ["<Strong -a>": [[Para "all entries"]], "<Emph b>": [[Para "bee"]]]]'),
    (".TP\na\n.TQ\nb\ntext", '[DefinitionList ["a\\\\b": [[Para "text"]]]]'),
    (".TP\nterm1\n.TP\nterm2\ntext", '[DefinitionList ["term1": [[DefinitionList ["term2": [[Para "text"]]]]]]]'),
    (".TP\nterm\n.PP\nx", '[Para "term", Para "x"]'),
    (".IP \\(bu 2\na\n.IP \\(bu 2\nb", '[BulletList [[Para "a"], [Para "b"]]]'),
    (".IP 3.\na\n.IP 7.\nb\n.IP \\(bu\nc", '[OrderedList(3,Decimal,Period) [[Para "a"], [Para "b"]], BulletList [[Para "c"]]]'),
    (".IP (a)\nx", '[OrderedList(1,LowerAlpha,TwoParens) [[Para "x"]]]'),
    (".IP iv.\nx", '[OrderedList(4,LowerRoman,Period) [[Para "x"]]]'),
    (".IP C)\nx", '[OrderedList(100,UpperRoman,OneParen) [[Para "x"]]]'),
    (".IP\ntext", '[BlockQuote [Para "text"]]'),
    ('.IP ""\ntext', '[DefinitionList ["": [[Para "text"]]]]'),
    (".IP foo\n.IP bar\nz", '[DefinitionList ["foo": [[Para ""]], "bar": [[Para "z"]]]]'),
    (".TP\nt\nbody\n.RS\nin\n.RE\nmore", '[DefinitionList ["t": [[Para "body", Para "in", Para "more"]]]]'),
    # no-fill blocks
    (".nf\n  a  b\n\n.B bold\n.fi\nafter", "[CodeBlock '  a  b\\n\\nbold', Para \"after\"]"),
    (".EX\n\\fBx\\fR\\ty\n.SH Next", "[CodeBlock 'x\\ty', Header 1{#next} \"Next\"]"),
    # links
    ("see\n.UR target\nthe site\n.UE .", '[Para "see <Link the site target>."]'),
    (".MT someone\nName\n.ME", '[Para "<Link Name mailto:someone>"]'),
    (".UR x\n.B bold label\n.UE\nafter", '[Para "<Strong bold label>", Para "after"]'),
    # tbl tables
    (".TS\ntab(:);\nl c.\nName:Value\n_\na:b\n.TE", "[Table(Left,Center) head [[[Plain \"Name\"], [Plain \"Value\"]]] body [[[Plain \"a\"], [Plain \"b\"]]] foot []]"),
    (".TS\nl l l.\nx\ta\tb\tc\ny\n\n.TE", '[Table(Left,Left,Left) head [] body [[[Plain "x"], [Plain "a"], [Plain "b"]], [[Plain "y"], [], []], [[], [], []]] foot []]'),
    (".TS\nc s\nl l.\na\tb\n.TE", '[Para "TABLE"]'),
    (".TS\nlw(2i) n.\n\\fBbold\\fR\t\\(em\n.TE", '[Table(Left,Right) head [] body [[[Plain "fBboldfR"], [Plain "(em"]]] foot []]'),
    (".TS\nl l l.\nx\tT{\nlong\ntext\nT}\ty\n.TE", '[Table(Left,Left,Left) head [] body [[[Plain "x"], [Plain "long text"], [Plain "y"]]] foot []]'),
    (".TS\nl l.\na\tT{\nnever\ncloses", '[Table(Left,Left) head [] body [[[Plain "a"], [Plain "never closes"]]] foot []]'),
    (".TS\nl.\n.SH After", '[Table(Left) head [] body [] foot [], Header 1{#after} "After"]'),
    (".TS\nx y\n.TE\nz", '[Para "z"]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_man_structure(text, expected):
    assert compact(text) == expected


def test_line_ends_and_identifiers():
    page = ".SH Über Straße\n.SH 1 Straße\ntext\r\nmore\r\r\n"
    assert read(page.replace("\r\n", "\n")) != read(page)
    assert read(".SH A\r\nb\r\n") == read(".SH A\nb\n")
    assert compact("a\r\r\nb") == '[Para "a\r b"]'
    assert compact(".SH Über Straße") == '[Header 1{#über-straße} "Über Straße"]'
    assert compact(".SH Über Straße", extensions=["+ascii_identifiers"]) == '[Header 1{#uber-strae} "Über Straße"]'
    assert compact(".SH 1 Über", extensions=["+ascii_identifiers"]) == '[Header 1{#uber} "1 Über"]'
    assert compact(".SH A b", extensions=["+gfm_auto_identifiers"]) == '[Header 1{#a-b} "A b"]'
    assert blocks(json.loads(_velorin.convert("man-auto_identifiers", "json", ".SH A b"))["blocks"]) == \
        '[Header 1 "A b"]'


def test_title_metadata():
    meta = read('.TH TOOL 1 2024-01-01 Footer Header\n.TH X ""')["meta"]
    text = {k: "".join(i.get("c", " ") for i in v["c"]) for k, v in meta.items()}
    assert text == {"title": "X", "section": "1", "date": "2024-01-01", "footer": "Footer", "header": "Header"}


@pytest.mark.parametrize("page", [
    ".RS\n" * 1_000_000,
    "\\\\\\\n" * 100_000,
    "\\fB\\fI" * 200_000 + "x",
    ".TP\nterm\n" * 50_000,
    ".de a\n.b\n.b\n..\n.de b\n.c\n.c\n..\n.de c\n.a\nline\n..\n.a\n" + ".a\n" * 1000,
    ".ds x \\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\\*x\n" + "\\*x\n" * 10,
    ".TS\n" + "l" * 100_000 + ".\n" + "a\n" * 100_000 + ".TE\n",
])
def test_hostile_pages_convert(page):
    _velorin.convert("man", "json", page)


def test_macro_budget_stops_expansion():
    macros = "".join(f".de m{i}\n.m{i + 1}\n.m{i + 1}\n..\n" for i in range(20)) + ".de m20\nword\n..\n"
    doc = read(macros + ".m0\n.SH After\nrest")
    words = doc["blocks"][0]["c"]
    assert 0 < sum(1 for w in words if w["t"] == "Str") < 100_000
    assert compact(macros + ".m0\n.SH After\nrest").endswith('Header 1{#after} "After", Para "rest"]')


# Installed pages: every one converts, and for pages without tables, macros
# and conditions the level-1 headings are groff's section headings.
MAN1 = pathlib.Path("/usr/share/man/man1")
# Pages without tables, macro definitions and conditions, and not written
# with the other macro package (mdoc).
PLAIN = re.compile(r"^[.'] *(TS|de|de1|if|ie|el|Dd|Nm)\b", re.M)


def page_texts():
    out = []
    for p in sorted(MAN1.glob("*.1.gz")) if MAN1.is_dir() else []:
        try:
            out.append((p, gzip.decompress(p.read_bytes()).decode("utf-8")))
        except (OSError, UnicodeDecodeError, EOFError):
            continue
    return out


def test_every_installed_page_converts():
    pages = page_texts()
    if not pages:
        pytest.skip("no installed manual pages")
    for _, text in pages:
        _velorin.convert("man", "json", text)


def norm(s):
    return " ".join(re.sub(r"[^0-9A-Za-z]+", " ", s).split())


def our_words(blocks_json):
    """Alphanumeric words of a read page in reading order, with the numbers
    of ordered items and link targets where groff prints them."""
    out = []

    def inl(xs):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t == "Str":
                out.append(c)
            elif t == "Code":
                out.append(c[1])
            elif t in ("Space", "LineBreak", "SoftBreak"):
                out.append(" ")
            elif t == "Link":
                inl(c[1])
                out.append(" " + c[2][0].removeprefix("mailto:") + " ")
            elif isinstance(c, list):
                inl(c[-1] if t in ("Quoted", "Cite", "Span", "Image") else c)

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            out.append(" ")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "Header":
                inl(c[2])
            elif t == "CodeBlock":
                out.append(c[1])
            elif t == "BlockQuote":
                blk(c)
            elif t == "BulletList":
                for item in c:
                    blk(item)
            elif t == "OrderedList":
                for k, item in enumerate(c[1]):
                    out.append(f" {c[0][0] + k} ")
                    blk(item)
            elif t == "DefinitionList":
                for term, defs in c:
                    out.append(" ")
                    inl(term)
                    for d in defs:
                        blk(d)
    blk(blocks_json)
    return re.findall(r"[^\W_]+", "".join(out))


def test_words_match_groff():
    """For plain installed pages (no tables, macros or conditions) the words
    of the document are the words groff prints, header and footer aside."""
    groff = need_program("groff")
    plain = [(p, t) for p, t in page_texts() if not PLAIN.search(t)]
    chosen = plain[::max(1, len(plain) // 200)][:200]
    if len(chosen) < 20:
        pytest.skip("too few plain installed manual pages")
    differ = []
    for path, text in chosen:
        rendered = subprocess.run([groff, "-man", "-Tutf8", "-rHY=0", "-P", "-cbou"], input=text.encode(),
                                  capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
        body = [l for l in rendered.split("\n") if l.strip()][1:-1]
        theirs = re.findall(r"[^\W_]+", "\n".join(body))
        if our_words(read(text)["blocks"]) != theirs:
            differ.append(path.name)
    assert len(differ) <= len(chosen) // 20, differ


def test_section_headings_match_groff():
    groff = need_program("groff")
    plain = [(p, t) for p, t in page_texts() if ".SH" in t and not PLAIN.search(t)]
    chosen = plain[::max(1, len(plain) // 120)][:120]
    if len(chosen) < 10:
        pytest.skip("too few plain installed manual pages")
    for path, text in chosen:
        rendered = subprocess.run([groff, "-man", "-Tutf8", "-P", "-cbou", "-rLL=200n"], input=text.encode(),
                                  capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
        # Between the title line and the footer, headings start in column 0.
        body = [l for l in rendered.split("\n") if l.strip()][1:-1]
        theirs = [norm(l) for l in body if not l[0].isspace() and norm(l)]
        doc = read(text)
        ours = [norm("".join(x.get("c", " ") if isinstance(x.get("c", " "), str) else json.dumps(x["c"])
                             for x in b["c"][2])) for b in doc["blocks"] if b["t"] == "Header" and b["c"][0] == 1]
        ours = [h for h in ours if h]
        assert ours == theirs[:len(ours)] or ours == theirs, path
