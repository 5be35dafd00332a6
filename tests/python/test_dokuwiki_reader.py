"""The DokuWiki reader through convert("dokuwiki", "json", ...): blocks,
lists, tables, inline markup, links, media, footnotes; the pages Debian's
DokuWiki ships, against DokuWiki's own parser; hostile input."""
import json
import pathlib
import subprocess

import pytest

import _velorin
from mdjson import blocks
from tools import need_program


def compact(text, fmt="dokuwiki"):
    return blocks(json.loads(_velorin.convert(fmt, "json", text))["blocks"])


CASES = [
    ("====== Title ======", '[Header 1 "Title"]'),
    ("== Title ==\n\n======= Title =======\n\n== Title", '[Header 5 "Title", Para "======= Title =======", Para "== Title"]'),
    ("==== A ==== more\n=== a = b ===\n == A ==", '[Header 3 "A", Para "more", Header 4 "a = b", Para "== A =="]'),
    ("----\n\n---\n\n---- ", '[HorizontalRule, Para "—", Para "—-"]'),
    ("**bold** a**b**c ** x** **y", '[Para "<Strong bold> a<Strong b>c ** x** **y"]'),
    ("****", '[Para "****"]'),
    ("//em// __u__ ''**a**''", '[Para "<Emph em> <Underline u> <Code a>"]'),
    ("it's \"q\" -- --- .. ...", '[Para "it’s <Quoted q> – — .. …"]'),
    ("a\\\\\nb &amp; &nosuch;", '[Para "a\\\\b & &nosuch;"]'),
    ("a  b\n c", '[Para "a b\\nc"]'),
    ("<code sql>\nselect 1;\n</code>", "[CodeBlock{.sql} 'select 1;\\n']"),
    ("<file - name.txt>\nx\n</file>", "[CodeBlock 'x\\n']"),
    ("<HTML>\n<b>x</b>\n</HTML>", "[RawBlock html '<b>x</b>\\n']"),
    ("<PHP>echo 1;</PHP>\n<html>x</html>", "[RawBlock html '<?php echo 1; ?>', Para \"<RawInline x>\"]"),
    ("a <code>b</code> c", "[Para \"a\", CodeBlock 'b', Para \"c\"]"),
    ("<code>x</code> tail", "[CodeBlock 'x', Para \"tail\"]"),
    ("<code>x\n</code> tail\nmore", "[CodeBlock 'x\\n', Para \"tail\", Para \"more\"]"),
    ("<code unclosed\nnext", '[Para "<code unclosed\\nnext"]'),
    ("    * item\n\tx", "[CodeBlock '  * item\\n  x\\n']"),
    ("> a\n> b", '[BlockQuote [Plain "a\\\\b"]]'),
    ("> a\n>> b\n> c", '[BlockQuote [Plain "a", BlockQuote [Plain "b"], Plain "c"]]'),
    (">\n> ", '[Para ">\\n>"]'),
    ("  * a\n    * b\n  - c", '[BulletList [[Plain "a", BulletList [[Plain "b"]]]], OrderedList(1,DefaultStyle,DefaultDelim) [[Plain "c"]]]'),
    ("  * a\n      * b", '[BulletList [[Plain "a"]], CodeBlock \'    * b\\n\']'),
    (" * a\n*a", '[Para "* a\\n*a"]'),
    ("  * **x**", '[BulletList [[Plain "<Strong x>"]]]'),
    ("^ Name ^ Value ^\n|  left|right  |", '[Table(Default,Default) head [[[Plain "Name"], [Plain "Value"]]] body [[[Plain "left"], [Plain "right"]]] foot []]'),
    ("|a  |  b|\n| a |\n|1|2|3|4|\n^ x ^", '[Table(Left,Right) head [] body [[[Plain "a"], [Plain "b"]], [[Plain "a"], []], [[Plain "1"], [Plain "2"]], [[Plain "x"], []]] foot []]'),
    ("| [[page|label]] | x |", '[Table(Default,Default) head [] body [[[Plain "<Link label page>"], [Plain "x"]]] foot []]'),
    ("[[page]] [[ns:sub:page|Text]] [[ns:page]] [[.:ns:p]] [[.sub:p]]",
     '[Para "<Link page page> <Link Text /ns/sub/page> <Link page /ns/page> <Link p /ns/p> <Link p sub/p>"]'),
    (r"[[wp>Some Page]] [[foo>bar]] [[SFTP://files|go]] [[\\server\share]] [[mailto:someone]]",
     '[Para "<Link Some Page https://en.wikipedia.org/wiki/Some Page> <Link bar foo>bar> <Link go SFTP://files> '
     r'<Link \\server\share \\server\share> <Link someone /mailto/someone>"]'),
    ("[[]] [[|x]] [[ ]] [[page|**bold**]]", '[Para "[[]] [[|x]] <Link  > <Link **bold** page>"]'),
    ("{{pic.png}} {{ pic.png}} {{pic.png }} {{ pic.png }}",
     '[Para "<Image pic.png pic.png> <Image{.align-right} pic.png pic.png> <Image{.align-left} pic.png pic.png> <Image{.align-center} pic.png pic.png>"]'),
    ("{{ns:pic.png?200x100|A cat}} {{pic.png?nolink&200}} {{doc.pdf?linkonly}}",
     '[Para "<Image{width=200 height=100 query=?200x100} A cat /ns/pic.png> <Image{query=?nolink&200} pic.png pic.png> <Link doc.pdf doc.pdf>"]'),
    ("<sub>2</sub> <sub> </sub> <sup>x</sup> <del>d</del> <nowiki>**x**</nowiki> %%**x**%% %% x%%",
     '[Para "<Subscript 2> <sub> </sub> <Superscript x> <Strikeout d> **x** **x** %% x%%"]'),
    ("<a@b.org> <a b@c.org> <ab.org> <a@.b>", '[Para "<Link a@b.org mailto:a@b.org> <a b@c.org> <ab.org> <a@.b>"]'),
    ("((See note.)) ((a (b)))", '[Para "<Note [Para "See note."]> <Note [Para "a (b"]>)"]'),
    ("~~NOTOC~~ ~~NOTOCX~~", '[Para "~~NOTOCX~~"]'),
    ("(see http://x.org/a_(b)). http://y.org/p&amp; http://z.org/q;", '[Para "(see <Link http://x.org/a_(b) http://x.org/a_(b)>). <Link http://y.org/p http://y.org/p>& <Link http://z.org/q http://z.org/q>;"]'),
]


@pytest.mark.parametrize("text,expected", CASES)
def test_dokuwiki(text, expected):
    assert compact(text) == expected


@pytest.mark.parametrize("fmt,text,expected", [
    ("dokuwiki+auto_identifiers", "====== Title ======\n== Über ==", '[Header 1{#title} "Title", Header 5{#über} "Über"]'),
    ("dokuwiki+auto_identifiers+ascii_identifiers", "== Über ==", '[Header 5{#uber} "Über"]'),
    ("dokuwiki+gfm_auto_identifiers", "== A ==", '[Header 5 "A"]'),
    ("dokuwiki-smart", "it's -- ...", '[Para "it\'s -- ..."]'),
    ("dokuwiki+tex_math_dollars", "$x$ $$a b$$", '[Para "<Math x> <Math a b>"]'),
    ("dokuwiki+tex_math_dollars", "$5 and $6", '[Para "$5 and $6"]'),
    ("dokuwiki+tex_math_dollars", "$x$5", '[Para "$x$5"]'),
    ("dokuwiki+tex_math_dollars", "\\$y$", '[Para "\\$y$"]'),
    ("dokuwiki+east_asian_line_breaks", "日本\n語\n\n日本\nabc", '[Para "日本語", Para "日本\\nabc"]'),
])
def test_extensions(fmt, text, expected):
    assert compact(text, fmt) == expected


PAGES = pathlib.Path("/var/lib/dokuwiki/data/pages")
SCRIPT = pathlib.Path(__file__).parent / "data" / "dokuwiki_instructions.php"


def shape_theirs(php, text):
    out = subprocess.run([php, str(SCRIPT)], input=text.encode(), capture_output=True, timeout=60).stdout
    ins = json.loads(out)
    return ([i[1][1] for i in ins if i[0] == "header"],
            sum(1 for i in ins if i[0] in ("listu_open", "listo_open")),
            sum(1 for i in ins if i[0] == "table_open"),
            [i[1][1] for i in ins if i[0] in ("code", "file") and i[1][1]])


def shape_ours(text):
    doc = json.loads(_velorin.convert("dokuwiki", "json", text))
    heads, langs, n = [], [], {"lists": 0, "tables": 0}

    def walk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t == "Header":
                heads.append(c[0])
            elif t in ("BulletList", "OrderedList"):
                n["lists"] += 1
                for item in (c if t == "BulletList" else c[1]):
                    walk(item)
            elif t == "Table":
                n["tables"] += 1
            elif t == "CodeBlock" and c[0][1]:
                langs.append(c[0][1][0])
            elif t == "BlockQuote":
                walk(c)
    walk(doc["blocks"])
    return heads, n["lists"], n["tables"], langs


def test_shipped_pages_agree_with_dokuwiki():
    php = need_program("php")
    pages = sorted(PAGES.glob("**/*.txt"), key=lambda p: p.name != "syntax.txt")
    if not pages:
        pytest.skip("DokuWiki's pages are not installed")
    for page in pages:
        text = page.read_text(encoding="utf-8")
        assert shape_ours(text) == shape_theirs(php, text), page


@pytest.mark.parametrize("text", [
    "[[" * 100_000, "{{" * 100_000, "((" * 100_000, "%%a " * 100_000, "<sub>" * 100_000,
    "''a " * 100_000, "**a " * 100_000, "\"a " * 100_000, "<code x\n" * 100_000, "> " + ">" * 100_000 + " x",
    "**" * 33 + "x" + "**" * 33, "|a|\n" * 200_000, "|" + "a|" * 100_000 + "\n" + "|b|\n" * 100_000,
])
def test_hostile_input(text):
    _velorin.convert("dokuwiki+tex_math_dollars", "json", text)


@pytest.mark.parametrize("text", ["$a " * 100_000, "$$" * 100_000])
def test_hostile_math(text):
    _velorin.convert("dokuwiki+tex_math_dollars", "json", text)
