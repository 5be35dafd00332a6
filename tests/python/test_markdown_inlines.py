"""Markdown inlines through convert(dialect, "json", text).

The document's first paragraph is rendered compactly: Str as its text
(adjacent Strs split by "‖"), Space "·", SoftBreak "↵", LineBreak "⏎",
containers as Name(children), attributes as {#id .class key=value}.
"""

import json

import pytest

import _velorin
from mdjson import attr_text

MODES = ["AuthorInText", "SuppressAuthor", "Normal"]


def blocks_text(blocks):
    out = []
    for b in blocks:
        if b["t"] in ("Para", "Plain"):
            out.append(("P(" if b["t"] == "Para" else "Pl(") + render(b["c"]) + ")")
        else:
            out.append(b["t"])
    return "".join(out)


NAMES = {"Emph": "E", "Underline": "U", "Strong": "S", "Strikeout": "X", "Superscript": "Sup",
         "Subscript": "Sub", "SmallCaps": "SC"}


def render(inlines):
    out = []
    last_str = False
    for inl in inlines:
        t, c = inl["t"], inl.get("c")
        if t == "Str" and last_str:
            out.append("‖")
        last_str = t == "Str"
        if t == "Str":
            out.append(c)
        elif t == "Space":
            out.append("·")
        elif t == "SoftBreak":
            out.append("↵")
        elif t == "LineBreak":
            out.append("⏎")
        elif t in NAMES:
            out.append(f"{NAMES[t]}({render(c)})")
        elif t == "Quoted":
            out.append(("DQ(" if c[0]["t"] == "DoubleQuote" else "SQ(") + render(c[1]) + ")")
        elif t == "Cite":
            cits = ""
            for cit in c[0]:
                mode = {"AuthorInText": "AuthorInText", "SuppressAuthor": "SuppressAuthor",
                        "NormalCitation": "Normal"}[cit["citationMode"]["t"]]
                cits += f"{cit['citationId']}:{mode}:{cit['citationNoteNum']}"
                if cit["citationPrefix"]:
                    cits += ":pre=" + render(cit["citationPrefix"])
                if cit["citationSuffix"]:
                    cits += ":suf=" + render(cit["citationSuffix"])
                cits += ";"
            out.append(f"Cite[{cits}]({render(c[1])})")
        elif t == "Code":
            out.append(f"C{attr_text(c[0])}({c[1]})")
        elif t == "Math":
            out.append(("DM(" if c[0]["t"] == "DisplayMath" else "M(") + c[1] + ")")
        elif t == "RawInline":
            out.append(f"R[{c[0]}]({c[1]})")
        elif t in ("Link", "Image"):
            url, title = c[2]
            out.append(("L" if t == "Link" else "I") + attr_text(c[0]) + "(" + render(c[1]) + "|" + url
                       + ("|" + title if title else "") + ")")
        elif t == "Note":
            out.append(f"N({blocks_text(c)})")
        elif t == "Span":
            out.append(f"Sp{attr_text(c[0])}({render(c[1])})")
        else:
            out.append(f"?{t}")
    return "".join(out)


def first_para(fmt, text):
    doc = json.loads(_velorin.convert(fmt, "json", text))
    blocks = doc["blocks"]
    assert blocks, "no blocks"
    assert blocks[0]["t"] in ("Para", "Plain"), blocks[0]["t"]
    return render(blocks[0]["c"])


CASES = [
    # Emphasis: the two families nest triple runs differently.
    ("commonmark", "***a***", "E(S(a))"),
    ("markdown", "***a***", "S(E(a))"),
    ("commonmark", "*foo**bar*", "E(foo**bar)"),
    ("markdown", "****a****", "****a****"),
    ("commonmark", "**a*", "*E(a)"),
    ("markdown", "**a*", "**a*"),
    ("markdown", "snake_case_name", "snake_case_name"),
    ("markdown_strict", "snake_case_name", "snakeE(case)name"),
    ("gfm", "~~a b~~", "X(a·b)"),
    ("markdown", "H~2~O and x^2^", "HSub(2)O·and·xSup(2)"),
    ("markdown", "~a b~", "~a·b~"),
    ("markdown", "x ~~~a~~~", "x·Sub(a)"),
    ("markdown+mark", "==a **b**==", "Sp{.mark}(a·S(b))"),
    # Links and images.
    ("markdown", "[a](my file.html)", "L(a|my%20file.html)"),
    # A line ending is a blank around the destination and title, not a %0A.
    ("markdown", "[a](\nhttps://x.org/y)", "L(a|https://x.org/y)"),
    ("markdown", "[a](u\n'T'\n)", "L(a|u|T)"),
    ("markdown", "[a](my\nfile.html)", "L(a|my%20file.html)"),
    # Destinations are escaped whether taken as written, unescaped or rebuilt.
    ("markdown", "[a](x{y}|z^(b)c)", "L(a|x%7By%7D%7Cz%5E(b)c)"),
    ("markdown", "[a](x\\{y)", "L(a|x%7By)"),
    ("markdown", "[a](x&#124;y)", "L(a|x%7Cy)"),
    ("markdown", "[a](x y{z})", "L(a|x%20y%7Bz%7D)"),
    ("commonmark", "[a](my file.html)", "[a](my·file.html)"),
    ("markdown", "[a]()", "L(a|)"),
    ("commonmark", "[a [b](u1)](u2)", "[a·L(b|u1)](u2)"),
    ("commonmark", "[a](<b c> 't')", "L(a|b c|t)"),
    ("commonmark", "[x](&auml;\\*)", "L(x|ä*)"),
    ("markdown", "[foo][]\n\n[foo]: /u 'T'", "L(foo|/u|T)"),
    ("commonmark", "[foo]\n\n[foo]: /u", "L(foo|/u)"),
    ("commonmark", "[foo][bar]\n\n[foo]: /u", "[foo][bar]"),
    ("commonmark_x", "[text]{.cls}", "Sp{.cls}(text)"),
    ("commonmark_x", "![text]{.cls}", "![text]{.cls}"),
    ("markdown", "[a](u){#i .c}", "L{#i .c}(a|u)"),
    # Notes and citations.
    ("markdown", "^[a [b] c]", "N(P(a·[b]·c))"),
    ("markdown", "[see @doe, p. 33; -@smith]",
     "Cite[doe:Normal:1:pre=see:suf=,·p.·33;smith:SuppressAuthor:1;]([see·@doe,·p.·33;·-@smith])"),
    ("markdown", "@doe says", "Cite[doe:AuthorInText:1;](@doe)·says"),
    ("markdown", "a@doe", "a@doe"),
    ("markdown", "x[^1]\n\n[^1]: note", "xN(P(note))"),
    # Code, escapes, breaks.
    ("commonmark", "`` `a` ``", "C(`a`)"),
    ("markdown", "` `", "C()"),
    ("commonmark", "` `", "C( )"),
    ("commonmark", "`a``", "`a``"),
    ("commonmark_x", "`x`{=html}", "R[html](x)"),
    ("commonmark", "foo  \nbar", "foo⏎bar"),
    ("commonmark", "a\\\nb", "a⏎b"),
    ("markdown_strict", "a\\\nb", "a\\↵b"),
    ("markdown", "a\\|b", "a|b"),
    ("markdown_strict", "a\\|b", "a\\|b"),
    ("markdown", "a\\ b", "a\u00a0b"),
    # Text made of pieces that are not one stretch of the input (escapes,
    # entities, leftover brackets) loses its trailing spaces at a break,
    # short or long.
    ("commonmark", "a\\*b  \nc", "a*b⏎c"),
    ("commonmark", "&amp;   \nb", "&⏎b"),
    ("commonmark", "\\*" + "x" * 30 + "   \ny", "*" + "x" * 30 + "⏎y"),
    ("commonmark", "[a\\*]" + "y" * 25 + " \nz", "[a*]" + "y" * 25 + "↵z"),
    # Entities, autolinks, raw HTML.
    ("commonmark", "&#0; &amp; &#35;", "\ufffd·&·#"),
    ("commonmark", "&nosuchname;", "&nosuchname;"),
    ("commonmark", "<ab:c/d?e=f>", "L(ab:c/d?e=f|ab:c/d?e=f)"),
    ("markdown", "<http://a.b/x|y>", "L{.uri}(http://a.b/x|y|http://a.b/x%7Cy)"),
    ("markdown", "<a@b.c>", "L{.email}(a@b.c|mailto:a@b.c)"),
    ("commonmark", "a <b class='x'>c</b>", "a·R[html](<b class='x'>)cR[html](</b>)"),
    # Bare URLs.
    ("gfm", "https://a.b/c.", "L(https://a.b/c|https://a.b/c)."),
    ("gfm", "see www.a.b", "see·L(www.a.b|http://www.a.b)"),
    ("gfm", "http://localhost/x", "http://localhost/x"),
    ("markdown+autolink_bare_uris", "https://a.b/x|y", "L{.uri}(https://a.b/x|y|https://a.b/x%7Cy)"),
    # Link words made by an escape or an entity, absent from the raw text.
    ("gfm", "www\\.a.b", "L(www.a.b|http://www.a.b)"),
    ("gfm", "u&#64;a.b", "L(u@a.b|mailto:u@a.b)"),
    ("gfm", "http&#58;//a.b", "L(http://a.b|http://a.b)"),
    ("gfm", "*see* http:\\//a.b", "E(see)·L(http://a.b|http://a.b)"),
    # Link targets, code, raw HTML and autolinks are not searched for bare
    # links; the words before, between and after them are.
    ("gfm", "[a](http://x.y)www.q.r", "L(a|http://x.y)L(www.q.r|http://www.q.r)"),
    ("gfm", "`http://x.y` u@a.b `c`", "C(http://x.y)·L(u@a.b|mailto:u@a.b)·C(c)"),
    ("gfm", "www.a.b<i title='http://x.y'>", "L(www.a.b|http://www.a.b)R[html](<i title='http://x.y'>)"),
    ("gfm", "<http://x.y>&#64;a.b [c](http://z)", "L(http://x.y|http://x.y)@a.b·L(c|http://z)"),
    ("gfm", "[a](http://x.y) `b` <i>", "L(a|http://x.y)·C(b)·R[html](<i>)"),
    # A mark next to a special character, and a tag that stays text.
    ("gfm", "a\nwww.b.c", "a↵L(www.b.c|http://www.b.c)"),
    ("gfm+smart", "x...www.a.b", "x…L(www.a.b|http://www.a.b)"),
    ("commonmark+autolink_bare_uris+smart", "\"see\" www.a.b", "DQ(see)·L(www.a.b|http://www.a.b)"),
    ("gfm-raw_html", "a <i title='http://h.i'>", "a·<i·title='L(http://h.i'>|http://h.i'>)"),
    # Smart punctuation, math, emoji, TeX.
    ("commonmark+smart", "don't", "don\u2019t"),
    ("markdown", "\"a\" 'b' -- c --- d...", "DQ(a)·SQ(b)·\u2013·c·\u2014·d\u2026"),
    ("markdown", "$$x$", "$M(x)"),
    ("markdown", "$x$ and $$y$$", "M(x)·and·DM(y)"),
    ("gfm", ":smile: :nosuch:", "Sp{.emoji data-emoji=smile}(\U0001F604)·:nosuch:"),
    ("markdown", "\\foo{bar} baz", "R[tex](\\foo{bar})·baz"),
    ("markdown", "\\begin{x}\\begin{x}\\end{x}", "\\begin{x}R[tex](\\begin{x}\\end{x})"),
    # Ends are looked up by name, an unclosed "\\end{" among them; a name
    # holding braces has its own.
    ("markdown", "\\end{ \\begin{y}a\\end{x}\\end{y} \\begin{x}b", "\\end{·R[tex](\\begin{y}a\\end{x}\\end{y})·\\begin{x}b"),
    ("markdown", "x \\begin{a{b}}c\\end{a{b}} \\begin{a{b}", "x·R[tex](\\begin{a{b}}c\\end{a{b}})·\\begin{a{b}"),
    # Native spans; a decoded attribute value is escaped again when written back.
    ("markdown", "<span id=x class='a  b' data-k=v>z</span>", "Sp{#x .a .b data-k=v}(z)"),
    ("markdown", "<span title=\"&lt;script&gt;\">x",
     "R[html](<span title=\"&lt;script&gt;\">)x"),
]


@pytest.mark.parametrize("fmt,text,want", CASES)
def test_inline_cases(fmt, text, want):
    assert first_para(fmt, text) == want


N = 100_000
NESTED = [
    "^[" * N + "a" + "]" * N,
    "[" * N + "a" + "]" * N,
    "*a " * N + " a*" * N,
    "<span>" * N + "a" + "</span>" * N,
    "[@a " * N + "]" * N,
]


@pytest.mark.parametrize("fmt", ["markdown", "commonmark_x", "gfm"])
@pytest.mark.parametrize("index", range(len(NESTED)))
def test_deep_nesting_gives_a_document(fmt, index):
    # Too deep for Python's JSON decoder: check the text.
    out = _velorin.convert(fmt, "json", NESTED[index])
    assert '"blocks":[{"t":"Para"' in out


@pytest.mark.parametrize("lead", ["", "*e* "])
@pytest.mark.parametrize("word,link", [("www.a.b", "http://www.a.b"), ("u@a.b", "mailto:u@a.b"),
                                       ("http://a.b", "http://a.b"), ("u&#64;a.b", "mailto:u@a.b")])
def test_bare_links_found_at_every_offset(word, link, lead):
    # Long texts are searched many bytes a step: a link word must be seen
    # wherever it falls in a step, up to the last byte, in a text without
    # special characters and after one.
    for pad in range(40):
        html = _velorin.convert("gfm", "html", lead + "x" * pad + " " + word + " " + "y" * (40 - pad))
        assert f'href="{link}"' in html, pad
        html = _velorin.convert("gfm", "html", lead + "x" * pad + " " + word)
        assert f'href="{link}"' in html, pad


@pytest.mark.parametrize("dialect", ["commonmark", "gfm", "markdown"])
def test_words_of_every_length_near_the_end_keep_their_text(dialect):
    # Short words are copied at a fixed size when the text goes on far
    # enough past them; words at the end of a paragraph and words longer
    # than that size take the other road. Each word keeps exactly its bytes.
    words = ["w" * k + "é" * (k % 3) for k in range(1, 30)]
    for tail in range(0, 30):
        text = " ".join(words[: tail + 1])
        para = json.loads(_velorin.convert(dialect, "json", text))["blocks"][0]["c"]
        assert [x["c"] for x in para if x["t"] == "Str"] == text.split(" ")


def test_many_extension_sets_parse_alike():
    # Each extension set's table of special bytes is kept for later parses,
    # up to a limit; sets met past it build their own. Texts with and
    # without special bytes read the same either way.
    exts = ["smart", "mark", "emoji", "superscript", "subscript", "citations", "example_lists",
            "tex_math_dollars", "inline_notes", "raw_tex", "footnotes", "hard_line_breaks",
            "bracketed_spans", "native_spans", "fenced_divs", "raw_attribute", "autolink_bare_uris",
            "strikeout", "link_attributes", "inline_code_attributes", "escaped_line_breaks"]
    for k in range(len(exts)):
        fmt = "markdown" + "".join("-" + e for e in exts[:k + 1])
        assert _velorin.convert(fmt, "html", "a *b* [c](d)") == '<p>a <em>b</em> <a href="d">c</a></p>', fmt
        assert _velorin.convert(fmt, "html", "plain words") == "<p>plain words</p>", fmt


@pytest.mark.parametrize("dialect", ["commonmark", "gfm"])
@pytest.mark.parametrize("middle,href", [("(y)z", "(y)z"), ("\\)z", ")z"), ("\u00e9z", "\u00e9z"),
                                         ("\\\\z", "\\z")])
def test_link_destinations_end_at_every_offset(dialect, middle, href):
    # Destinations are passed sixteen bytes a step up to the first byte that
    # nests, escapes or ends them: that byte counts wherever it falls.
    for pad in range(40):
        html = _velorin.convert(dialect, "html", "[a](" + "x" * pad + middle + ")")
        assert f'href="{"x" * pad}{href}"' in html, pad
        html = _velorin.convert(dialect, "html", "[a](" + "x" * pad + " z")
        assert html == f"<p>[a]({'x' * pad} z</p>", pad
