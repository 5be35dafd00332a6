"""AsciiDoc output read back by asciidoctor: no warning, and the text of the
source in its HTML."""
import html
import json
import pathlib
import re
import subprocess

import pytest

from _velorin import convert
from tools import need_program
from tree import (HR, attr, bullets, cell, code_block, deflist, div, doc, figure, header, math, ordered, p, para, plain,
                  quote, raw_block, row, s, table, ws)

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "tests/python/data/writer_sample.md"
REAL = [ROOT / "tests/cpp/highlight/data/samples/markdown.md", ROOT / "bench/README.md", ROOT / "README.md"]


def html_text(path):
    return html.unescape(re.sub(r"<[^>]+>", "", path.read_text()))


def test_asciidoctor_reads_the_output(tmp_path):
    asciidoctor = need_program("asciidoctor")
    tree = doc(
        table([("AlignDefault", None)] * 3,
              head=[row("h1", "h2", "h3")],
              body=[row(cell(plain(s("span")), rows=2, cols=2, align="AlignCenter"), "c"),
                    row(cell(p("para one"), bullets([plain(s("item"))]))),
                    row("bar|in text", cell(code_block("x | y")), "last")]),
        quote(p("q1"), quote(p("q2"), quote(p("q3")))),
        code_block("|===\n____\n===="),
        # Quotes in list items, definitions and cells, around lines that
        # look like their delimiters.
        quote(bullets([quote(p("qa"))], [p("qb"), quote(quote(p("qc")))]), code_block("______")),
        bullets([code_block("code first")], [table([("AlignDefault", None)], body=[row("cell first")])]),
        table([("AlignDefault", None)] * 2,
              body=[row("outer", cell(table([("AlignDefault", None)] * 2,
                                            body=[row("in!ner", cell(bullets([plain(s("nested item"))]),
                                                                     table([("AlignDefault", None)],
                                                                           body=[row("deepest")])))])))]),
        quote(deflist((ws("T"), [[code_block("____"), quote(p("qin"))]]))),
        div(attr(classes=["tip"]), code_block("===="), quote(p("qtip"))),
        # A nested list whose code holds the open block's delimiter is not
        # put in one.
        bullets([p("lw"), bullets([p("b"), bullets([p("c"), code_block("--\nin code")]), p("after dash")])]),
    )
    docs = {
        "sample": convert("markdown", "asciidoc", SAMPLE.read_text(), standalone=True,
                          metadata=[("title", "Sample"), ("author", "Ann")], toc=True),
        "tree": convert("json", "asciidoc", tree),
    }
    for i, path in enumerate(REAL):
        docs[f"real{i}"] = convert("markdown", "asciidoc", path.read_text())
    files = []
    for name, text in docs.items():
        f = tmp_path / f"{name}.adoc"
        f.write_text(text)
        files.append(str(f))
    run = subprocess.run([asciidoctor, "--failure-level=WARN", "-D", str(tmp_path / "out"), *files],
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", run.stderr

    sample = html_text(tmp_path / "out/sample.html")
    for literal in ["a*b", "1+1", "[[x]]", "x_y_z", "code_with_*stars*", "{attr}", "a|b", "#hash",
                    "a+b=[c]", 'return "----"', "code in item", "The note text", "Nested tip.",
                    "and deeper", "long cell text here", "Sample", "Ann"]:
        assert literal in sample, literal
    levels = re.findall(r"<h(\d)", (tmp_path / "out/sample.html").read_text())
    assert levels[:2] == ["1", "2"]
    tree_html = html_text(tmp_path / "out/tree.html")
    for literal in ["span", "para one", "item", "bar|in text", "x | y", "last", "q3", "|===\n____\n====", "qa", "qb",
                    "qc", "______", "qin", "qtip", "code first", "cell first", "outer",
                    "in!ner", "nested item", "deepest", "--\nin code", "after dash"]:
        assert literal in tree_html, literal


# Forms that real documents gave and asciidoctor read differently; each word
# (with the given punctuation) must come out as text.
FORMS = [
    ("# 1. Intro {#1-intro}\n\ntext\n", ["1. Intro", "text"], '<h2 id="_1-intro">'),
    ("Brand(R), (C) 2024 and (TM)\n", ["Brand(R), (C) 2024 and (TM)"], None),
    ("a\n\n----\n\nb\n\n\\====\n\nc\n\n\\////\n\nd\n", ["a", "b", "====", "c", "////", "d"], None),
    ("abc\n\\===\n", ["abc ==="], None),
    ("\\- a\n\n1\\. b\n\nNOTE: x\n\nterm:: def\n\n\\// comment\n\n\\= x\n\n.Title\n\n\\> q\n",
     ["- a", "1. b", "NOTE: x", "term:: def", "// comment", "= x", ".Title", "> q"], None),
    ("Text[^1].\n\n[^1]: First para.\n\n    Second para.\n\n    ```\n    code ]\n    ```\n",
     ["First para.", "Second para.", "code ]"], None),
    ("<!-- YAML\nadded:\n  - v1\n-->\n", ["<!-- YAML added: - v1 -->"], None),
    # Targets asciidoctor's replacements would change, a relative link
    # named by its target, code beside a letter (nodejs API docs).
    ("[`x`](https://a.b/c#enable--name), <https://a.b/try...catch> and [INSTALL](INSTALL)\n",
     ["x , https://a.b/try...catch and INSTALL"], 'href="https://a.b/c#enable--name"'),
    ("[INSTALL](INSTALL)\n", ["INSTALL"], 'href="INSTALL"'),
    ("[a](https://a.b/try...catch)\n", ["a"], 'href="https://a.b/try...catch"'),
    ("Many `Buffer`s underlying [`ArrayBuffer`](https://a.b/AB) `x`\n", ["Many Buffer s underlying ArrayBuffer x"],
     "<code>Buffer</code>s"),
    # Code and emphasis opening a curly quote or at an emphasis's edge.
    ('"`x`" and "*e*"\n', ["\u201c x \u201d and \u201c e \u201d"], "&#8220;<code>x</code>&#8221;"),
    ('"*e*"\n', ["\u201c e \u201d"], "&#8220;<em>e</em>&#8221;"),
    ("*`x`* and *a `y`*\n", ["x and a y"], "<em><code>x</code></em> and <em>a <code>y</code></em>"),
    # Targets holding "++" and a replacement, links ending a quote or glued
    # to a word.
    ("<http://a.com/a++b--c>\n", ["http://a.com/a%2B%2Bb--c"], 'href="http://a.com/a%2B%2Bb--c"'),
    ('"<http://a.com/b>"\n', ["\u201c http://a.com/b \u201d"], '<a href="http://a.com/b">'),
    ("x<http://a.com> and x[t](http://a.com)\n", ["x http://a.com and x t"], '<a href="http://a.com">t</a>'),
    # A list item's or a definition's own text wrapped before a dash or an
    # item number (nodejs changelogs' "[hash] - subsystem: ..."): each such
    # line opened an item of its own.
    ("* a\n\\- b\n\n* c\n  1\\. d\n\nt\n: x\n\\- y\n", ["a - b", "c 1. d", "x - y"], None),
    # Links right after a bracket or ">" (nodejs changelogs' "[[hash](url)]"):
    # after the passthrough of the mark they were text.
    ('a\\><https://x.com/a> and [<https://x.com/b>] and [[c](https://x.com/c)]\n',
     ["a> https://x.com/a and [ https://x.com/b ] and [ c ]"], '[<a href="https://x.com/c">c</a>]'),
    # A target whose "_" comes before a mark, in italics: it closed the
    # emphasis and cut the link (nodejs's benchmark guide).
    ("*See [t](https://a.b/x_y_%28z%29) here.*\n", ["See t here."], 'href="https://a.b/x_y_%28z%29"'),
    # A "_" opening a word of the target, the text in italics (the ccache
    # manual's "#_caveats", Sphinx's "/_static/"): the pair made an emphasis
    # across the target.
    ("see [*Caveats*](#_caveats) and [*a*](https://a.b/_static/x)\n", ["see Caveats and a"],
     '<a href="#_caveats"><em>Caveats</em></a> and <a href="https://a.b/_static/x"><em>a</em></a>'),
    # The same "_" pairs with any later italics of the paragraph, whatever
    # the link's text, in links and images; a lone "+" of a query stays.
    ("see [a](#_caveats), *b* [c](https://a.b/_s/x) ![i](https://a.b/_s/i.png) *d*\n", ["see a , b c d"],
     '<a href="#_caveats">a</a>, <em>b</em> <a href="https://a.b/_s/x">c</a> <span class="image">'
     '<img src="https://a.b/_s/i.png" alt="i"></span> <em>d</em>'),
    ("[a](https://a.b/_x?q=x+y++z&r=w+) and [c](https://a.b/_x?q=c+d) *b*\n", ["a and c b"],
     '<a href="https://a.b/_x?q=x+y%2B%2Bz&amp;r=w%2B">a</a> and <a href="https://a.b/_x?q=c+d">c</a> <em>b</em>'),
    # An HTML page about entities: the names stay text.
    ("like &amp;copy; for the sign, &amp;#169; and &amp;hellip;\n", ["like &copy; for the sign, &#169; and &hellip;"],
     None),
]


def test_asciidoctor_reads_real_file_forms(tmp_path):
    asciidoctor = need_program("asciidoctor")
    for i, (source, texts, markup) in enumerate(FORMS):
        out = convert("markdown-raw_html", "asciidoc", source, wrap="preserve")
        run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                             capture_output=True, text=True)
        assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
        text = " ".join(html.unescape(re.sub(r"<[^>]+>", " ", run.stdout)).split())
        for t in texts:
            assert t in text, (out, t, text)
        if markup:
            assert markup in run.stdout


def test_asciidoctor_table_wider_than_the_page_is_scaled_to_it():
    # A grid table wider than the line gives widths adding up to 2.25: the
    # DocBook table asciidoctor makes of it stays within the page.
    asciidoctor = need_program("asciidoctor")
    rule = "+" + "-" * 100 + "+" + "-" * 60 + "+\n"
    src = rule + "| " + "alpha".ljust(98) + " | " + "omega".ljust(58) + " |\n" + rule
    text = convert("markdown", "asciidoc", src)
    run = subprocess.run([asciidoctor, "-b", "docbook", "-s", "-o", "-", "-"], input=text, capture_output=True,
                         text=True, check=True)
    assert re.findall(r'table-width="(\d+)%"', run.stdout) == ["100"] * 3, text
    assert "alpha" in run.stdout and "omega" in run.stdout


def test_asciidoctor_paragraph_opening_with_a_break():
    # Man synopses open with a break: a paragraph so begun stayed a literal
    # block showing the markup.
    asciidoctor = need_program("asciidoctor")
    out = convert("html", "asciidoc", "<p><br><b>vim</b> [options]<br><br>x</p>")
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=out, capture_output=True, text=True)
    assert "<strong>vim</strong>" in run.stdout and "literalblock" not in run.stdout, (out, run.stdout)


# Marks inside a word and spaces inside a superscript: single "#" marks and
# a space between "^" or "~" left the marks as text.
@pytest.mark.parametrize("source, markup", [
    ("a<u>b</u>c and <u>d</u>", '<span class="underline">b</span>c and <span class="underline">d</span>'),
    ("a<s>b</s>c", 'a<span class="line-through">b</span>c'),
    ('a<span class="x">b</span>c', 'a<span class="x">b</span>c'),
    ('a<span style="font-variant:small-caps">b</span>c', 'a<span class="smallcaps">b</span>c'),
    # A phrase inside another ended it: written beside it with both roles.
    ("a<u><s>b</s></u>c", 'a<span class="underline line-through">b</span>c'),
    ("d<s>e<u>f</u></s>g", 'd<span class="line-through">e</span><span class="line-through underline">f</span>g'),
    ('x<span id="i" class="c">a <u>b</u> c</span>',
     'x<span id="i" class="c">a</span> <span class="c underline">b</span> <span class="c">c</span>'),
    # An identifier on the first part of its phrase only, once, and never
    # an empty role list ("[]" stood as text and marked what followed).
    ('<span id="i">a <u>b</u> c</span>', '<span id="i">a</span> <span class="underline">b</span> c</p>'),
    ('<span id="a"><span id="b">x</span> y</span>', '<a id="b"></a><span id="a">x</span> y</p>'),
    ('<span id="o"><span class="v">a <span class="u">b</span></span> c</span>',
     '<span id="o" class="v">a</span> <span class="v u">b</span> c</p>'),
    ("x<sup>a b</sup> y<sub>c d</sub>", "x<sup>a b</sup> y<sub>c d</sub>"),
    ("x<sup>a <em>e</em> <code>c d</code></sup>", "x<sup>a <em>e</em> <code>c d</code></sup>"),
    ('x<sub><a href="http://x.y">l k</a></sub>', 'x<sub><a href="http://x.y">l k</a></sub>'),
    ('x<sup><img src="i.png" alt="a b"></sup>', 'x<sup><span class="image"><img src="i.png" alt="a b"></span></sup>'),
    # A line from "[" to "]" was read as the next block's attributes and
    # lost (a contents list of bullets and links, tex4ht's manual).
    ('<span class="c">x</span>,<a href="a.html">C</a>', '<span class="c">x</span>,<a href="a.html">C</a>'),
    ('t<br><span class="c">x</span> <a href="a.html">C</a>', '<span class="c">x</span> <a href="a.html">C</a>'),
    # Marks right after a macro's "]" took its text as their role and the
    # link was lost (DocBook contributor lists: "<code>&lt;</code><a>...").
    ('<code>&lt;</code><a href="mailto:a@b.net"><code>a at b</code></a><code>&gt;</code>',
     '<a href="mailto:a@b.net"><code>a at b</code></a><code>&gt;</code>'),
    ('<a href="u">a</a><strong>b</strong> <img src="i.png" alt="i"><sup>2</sup>',
     '<a href="u">a</a><strong>b</strong> <span class="image"><img src="i.png" alt="i"></span><sup>2</sup>'),
    # Phrases with roles where asciidoctor reads no such phrase (a link's text,
    # a script, an emphasis inside another phrase) go around them; identifiers
    # a phrase cannot carry are anchors, and links reach them.
    ('<a href="http://e.x/">a<u>b</u>c</a>',
     '<a href="http://e.x/">a</a><span class="underline"><a href="http://e.x/">b</a></span><a href="http://e.x/">c</a>'),
    ('<a href="http://e.x/">a <span id="i" class="k">b</span> c</a>',
     '<a href="http://e.x/">a</a> <span id="i" class="k"><a href="http://e.x/">b</a></span> <a href="http://e.x/">c</a>'),
    ('q <a href="http://e.x/"><em><span id="a"></span></em> t</a> z', 'q <a id="a"></a> <a href="http://e.x/">t</a> z'),
    ('<a href="http://e.x/p"><span id="n" class="k"><span id="p"></span></span> w</a>',
     '<a id="p"></a><a id="n"></a> <a href="http://e.x/p">w</a>'),
    ("<u><em>w <s>x</s></em> z</u>",
     '<span class="underline"><em>w</em></span> <span class="underline line-through"><em>x</em></span>'),
    ("<u><em><strong>a</strong> b</em></u>", '<span class="underline"><em><strong>a</strong> b</em></span>'),
    ("<em><em>a</em> b</em>", "<em>a b</em>"),
    ('x<sup>a <u>b</u></sup> y<sub><span class="c">d e</span></sub>',
     'x<sup>a </sup><span class="underline"><sup>b</sup></span> y<span class="c"><sub>d e</sub></span>'),
    ('<span id="c.d" class="k">s</span> <span id="e,f">t</span> <a href="#c.d">l</a> <a href="#e,f">m</a>',
     '<a id="c.d"></a><span class="k">s</span> <a id="e_f"></a>t <a href="#c.d">l</a> <a href="#e_f">m</a>'),
    # An anchor alone on the paragraph's last line marked the next block.
    ("word " * 14 + '<span id="x"></span>', '<a id="x"></a></p>'),
    # A script in one of its kind is its text: the inner marks ended the
    # outer script.
    ("x<sup><em><sup>a b</sup></em></sup>", "x<sup><em>a b</em></sup>"),
    ("x<sub>c<sub>d</sub></sub> y<sup>e<sub>f<sup>g</sup></sub></sup>", "x<sub>cd</sub> y<sup>e<sub>fg</sub></sup>"),
    ('<a href="http://e.x/"><u>r</u> <sup><em><sup>a b</sup></em></sup></a>',
     '<a href="http://e.x/"><sup><em>a b</em></sup></a>'),
])
def test_asciidoctor_marks_inside_words_and_scripts(source, markup):
    asciidoctor = need_program("asciidoctor")
    out = convert("html", "asciidoc", f"<p>{source}</p><p>next</p>")
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and markup in run.stdout, (out, run.stdout)


# Each link within the document reaches the element it named: targets are
# stored percent-encoded, and identifiers renamed for AsciiDoc took names
# that other identifiers had, or that asciidoctor gives a section left
# without one; a heading whose identifier is its text's slug kept it too.
@pytest.mark.parametrize("reader, source", [
    ("html", '<h2 id="ün">T1</h2><p><a href="#%C3%BCn">T1</a></p>'),
    ("html", '<p><span id="a b">T1</span> <a href="#a b">T1</a> <a href="#a%20b">T1</a></p>'),
    ("html", '<h2 id="1-intro">T1</h2><p><span id="_1-intro">T2</span> <span id="a b">T3</span> <span id="a_b">T4</span> '
     '<span id="a,b">T5</span> <span id="a_b_2">T6</span> <a href="#1-intro">T1</a> <a href="#_1-intro">T2</a> '
     '<a href="#a b">T3</a> <a href="#a_b">T4</a> <a href="#a,b">T5</a> <a href="#a_b_2">T6</a></p>'),
    ("markdown", "# T1\n\n## T2 x\n\n[T1](#t1) [T2 x](#t2-x)\n"),
    ("html-auto_identifiers", '<h2>T x</h2><h2>T x</h2><p><span id="_t x">T2</span> <a href="#_t%20x">T2</a></p>'),
    ("html-auto_identifiers", "<h2>T&#39;s, x.</h2><div><h2>U x</h2></div>"
     '<p><span id="_ts x">T2</span> <a href="#_ts%20x">T2</a></p><p><span id="_u x">T3</span> <a href="#_u%20x">T3</a></p>'),
    # asciidoctor's section names drop numbers other than digits, keep
    # circled letters and connectors.
    ("html-auto_identifiers", '<h2>T²½① x</h2><h2>U‿Ⓐ x</h2><p><span id="_t x">T2</span> <a href="#_t%20x">T2</a> '
     '<span id="_u‿ⓐ x">T3</span> <a href="#_u%E2%80%BF%E2%93%90%20x">T3</a></p>'),
    # An anchor line right before a heading with its own identifier.
    ("html", '<a id="s"></a><h2 id="h">T1</h2><p><a href="#s">T1</a></p>'),
    ("markdown", "[]{#s}\n\n## T1\n\n[T1](#s)\n"),
    ("markdown", "::: {#d}\n## T1\n\nT2\n:::\n\n[T1](#d)\n"),
    ("markdown", "::: {#d}\n[]{#s}\n\n## T1 {#h}\n:::\n\n[T1](#s)\n"),
    ("markdown", "[]{#_s--t...u}\n\n## T1 _x_\n\n[T1](#_s--t...u)\n"),
    # Inline anchors whose names would pair with marks or be typeset.
    ("markdown", "x []{#_p}T1 *e* []{#q_}T2 [T3]{#_q} *f*\n\n[T1](#_p) [T2](#q_) [T3](#_q)\n"),
    ("markdown", "A []{#a--b}T1 []{#a.b...c}T2 []{#x-_y}T3 []{#alink:y}T4 []{#x²}T5\n\n"
     "[T1](#a--b) [T2](#a.b...c) [T3](#x-_y) [T4](#alink:y) [T5](#x²)\n"),
    # An anchor before a heading in a list item.
    ("markdown", "- T0\n\n  []{#s}\n\n  ## T1 {#h}\n\n[T1](#s)\n"),
    # An identifier equal to the name asciidoctor gives a heading without
    # one, before it or after.
    ("html-auto_identifiers", '<p><span id="_later">T2</span></p><h1>Later</h1><h1>Intro</h1>'
     '<p><span id="_intro">T1</span> <a href="#_intro">T1</a> <a href="#_later">T2</a></p>'),
    ("html", '<figure id="f"><h2>T1</h2><p>T2</p><figcaption>T3</figcaption></figure><p><a href="#f">T1</a></p>'),
    # asciidoctor names the discrete headings of lists, quotes and table
    # cells too, and numbers the sections after them past their names; not
    # a heading in a header row, which it reads as text.
    ("markdown-auto_identifiers", "- i\n\n  ### Bar\n\n[T1]{#_bar} [T1](#_bar)\n"),
    ("markdown-auto_identifiers", "> ### Foo\n\n# Foo\n\n[T2]{#_foo} [T2](#_foo) [T3]{#_foo_2} [T3](#_foo_2)\n"),
    ("html-auto_identifiers", '<table><tr><td><h2>Cell H</h2></td></tr></table>'
     '<p><span id="_cell_h">T1</span> <a href="#_cell_h">T1</a></p>'),
    ("html-auto_identifiers", '<table><thead><tr><th><h2>Head H</h2></th></tr></thead><tbody><tr><td>c</td></tr>'
     '</tbody></table><h1>Head H</h1><p><span id="_head_h_2">T1</span> <a href="#_head_h_2">T1</a></p>'),
])
def test_asciidoctor_links_reach_their_anchors(reader, source):
    asciidoctor = need_program("asciidoctor")
    out = convert(reader, "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0, (out, run.stderr)
    # The text right after each identifier: a heading's or phrase's own, or
    # what follows an inline anchor.
    named = [(i, t.strip()) for i, t in re.findall(r'id="([^"]*)"[^>]*>(?:</a>)?([^<]*)', run.stdout)]
    ids = [i for i, _ in named]
    assert len(ids) == len(set(ids)), (out, run.stdout)
    links = re.findall(r'href="#([^"]*)">([^<]*)</a>', run.stdout)
    assert len(links) == source.count('href="#') + source.count('](#'), (out, run.stdout)
    assert all((target, text) in named for target, text in links), (out, run.stdout)


# An anchor right before a heading whose name would read as emphasis, a
# macro or text in the title, or is typeset there, still opens the title:
# the heading's text is kept whole, and a link reaches the anchor (renamed
# where asciidoctor takes no such name).
@pytest.mark.parametrize("name, kept", [("x-_y", "x-_y"), ("a._b_", "a._b_"), ("alink:y", "alink:y"),
                                        ("x\u00b2", "x_"), ("__a--b...", "__a--b..."), ("\u0660x", "_\u0660x")])
def test_asciidoctor_anchor_names_kept_out_of_titles(name, kept):
    asciidoctor = need_program("asciidoctor")
    out = convert("html", "asciidoc", f'<a id="{name}"></a><h2>z <em>o</em></h2><p><a href="#{name}">l</a></p>')
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=out, capture_output=True, text=True)
    assert re.search(r'<h3 id="z-o"><a id="%s"></a>z <em>o</em></h3>' % re.escape(kept), run.stdout), (out, run.stdout)
    assert f'<a href="#{kept}">l</a>' in run.stdout, (out, run.stdout)


# An anchor that only names a place, last in a list item, a div or the
# document, marked nothing as a block anchor line.
# So was one before another anchor, or before a block naming itself, whose
# name took its place; and one whose name read as marks in that paragraph.
@pytest.mark.parametrize("source", [
    "- a\n\n  []{#x}\n- b\n",
    "- a\n\n  ::: d\n  b\n\n  []{#x}\n  :::\n- c\n",
    "Term\n:   a\n\n    []{#x}\n\nT2\n:   b\n",
    "a\n\n[]{#x}\n",
    "a\n\n[]{#_x_}\n",
    "[]{#x}\n\n[]{#y}\n\n::: {#dd}\nbody\n:::\n",
    "[]{#x}\n\n[]{#y}\n\nbody\n",
    "[]{#x}\n\n::: d\n::: {#dd}\nbody\n:::\n:::\n",
    "- a\n\n  []{#x}\n\n  []{#y}\n\n  b\n- c\n",
    "[]{#x}\n\n[]{#y}\n\n## T1\n",
    # Before a thematic break, which shows no identifier, and before an
    # empty div and a block naming itself.
    "[]{#x}\n\n---\n\nb\n",
    "[]{#x}\n\n::: d\n:::\n\n::: {#o}\nz\n:::\n",
    "[]{#x}\n\n::: d\n:::\n\n::: e\n:::\n",
])
def test_asciidoctor_last_lone_anchor_kept(source):
    asciidoctor = need_program("asciidoctor")
    out = convert("markdown", "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0, (out, run.stderr)
    for name in re.findall(r"\{#([^}]*)\}", source):
        assert f'id="{name}"' in run.stdout, (name, out, run.stdout)


# A verse line "--" ended the verse's block (a caption's list holding one
# left its open block unterminated).
def test_asciidoctor_verse_line_of_two_dashes():
    asciidoctor = need_program("asciidoctor")
    verse = {"t": "LineBlock", "c": [[s("a")], [s("--")], [s("b")]]}
    out = convert("json", "asciidoc", doc(verse, p("end")))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and '<pre class="content">a\n--\nb</pre>' in run.stdout, (out, run.stdout)


# A heading where asciidoctor takes no section (a list item, a definition,
# a quote, a table cell) is a discrete one, not its markup as text.
@pytest.mark.parametrize("block", [
    bullets([p("a"), header(2, ws("H1 x"), attr("h1"))]),
    bullets([header(2, ws("H1 x"), attr("h1")), p("a")]),
    deflist((ws("T"), [[p("a"), header(2, ws("H1 x"), attr("h1"))]])),
    quote(header(2, ws("H1 x"), attr("h1"))),
    table([("AlignDefault", None)], body=[row(cell(header(2, ws("H1 x"), attr("h1"))))]),
    # A caption's heading, written after its table.
    table([("AlignDefault", None)], body=[row("c")], caption=[header(2, ws("H1 x"), attr("h1"))]),
    table([("AlignDefault", None)], body=[row("c")], caption=[p("cap"), header(2, ws("H1 x"), attr("h1"))]),
])
def test_asciidoctor_heading_inside_a_block(block):
    asciidoctor = need_program("asciidoctor")
    out = convert("json", "asciidoc", doc(block, p("end")))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
    assert re.search(r'<h3 id="h1" class="discrete">H1 x</h3>', run.stdout), (out, run.stdout)


# A link's own identifier is an anchor before it (HTML manuals link to the
# marks beside their headings); an anchor passed through right before an
# address, a span's or one moved out of the link's text, leaves the address
# a link.
@pytest.mark.parametrize("reader, source, html", [
    ("html", '<p>x <a id="m" href="http://e.x/">y</a></p><p><a href="#m">l</a></p>',
     '<a id="m"></a><a href="http://e.x/">y</a>'),
    ("markdown", "[]{#g-_h}<http://e.x/a>\n", '<a id="g-_h"></a><a href="http://e.x/a"'),
    ("markdown", "[x []{#a-_b} y](http://e.x/b)\n", '<a id="a-_b"></a><a href="http://e.x/b">x y</a>'),
    # The address a bare one would have had: brackets passed through in it,
    # closing punctuation after it as text.
    ("markdown", "[]{#c_}https://e.org/[x]\n", '<a id="c_"></a><a href="https://e.org/[x]" class="bare">'),
    ("markdown", "[]{#a_-b}http://e.x/p, more\n",
     '<a id="a_-b"></a><a href="http://e.x/p" class="bare">http://e.x/p</a>, more'),
    ("markdown", "[]{#a_-b}http://e.x/p(q).) more\n",
     '<a id="a_-b"></a><a href="http://e.x/p(q)" class="bare">http://e.x/p(q)</a>.) more'),
    ("markdown", "[]{#a_-b}http://e.x/p;) more\n",
     '<a id="a_-b"></a><a href="http://e.x/p;" class="bare">http://e.x/p;</a>) more'),
])
def test_asciidoctor_anchors_before_links(reader, source, html):
    asciidoctor = need_program("asciidoctor")
    out = convert(reader, "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=out, capture_output=True, text=True)
    assert html in run.stdout, (out, run.stdout)


# A figure of other content than one image lost its caption (LaTeX figures
# of a centred image, HTML listings with a figcaption).
@pytest.mark.parametrize("source, markup", [
    ("<figure><pre>code x</pre><figcaption>Listing <em>one</em></figcaption></figure>",
     '<div class="title">Listing <em>one</em></div>'),
    ("<figure><p>a</p><p>b</p><figcaption>two</figcaption></figure><p>after</p>",
     '<div class="title">two</div>\n<p>a</p>'),
    ("<figure><figcaption>alone</figcaption></figure><p>after</p>", "<p>alone</p>"),
    ("<figure><table><caption>tcap</caption><tr><td>c</td></tr></table><figcaption>fcap</figcaption></figure>",
     "<p>fcap</p>"),
    # A rule or a heading shows no title: on a rule it was lost, above a
    # heading it went to the paragraph in its section.
    ("<figure><hr><p>a</p><figcaption>CAP</figcaption></figure><p>after</p>", "<p>CAP</p>"),
    ("<figure><h3>H</h3><p>a</p><figcaption>CAP</figcaption></figure><p>after</p>", "<p>CAP</p>"),
    # A first block that writes nothing gave the title to the table after
    # it, which has its own.
    (doc(figure([plain(s("CAP"))], para(), table([("AlignDefault", None)], body=[row("c")], caption=[p("T")])),
         p("after")), "<p>CAP</p>"),
    (doc(figure([plain(s("CAP"))], plain({"t": "RawInline", "c": ["html", "<b>"]}), {"t": "HorizontalRule"}, p("a")),
         p("after")), "<p>CAP</p>"),
    # A caption's blocks other than paragraphs were lost.
    ("<figure><pre>x</pre><figcaption><p>C</p><pre>code line</pre></figcaption></figure><p>after</p>",
     "<pre>code line</pre>"),
    ('<figure><img src="i.png"><figcaption><p>C</p><ul><li>item</li></ul></figcaption></figure><p>after</p>',
     "<p>item</p>"),
    # A table's caption likewise, at the top and attached in a list item.
    ("<table><caption><p>T</p><ul><li>item</li></ul><pre>code x</pre></caption><tr><td>c</td></tr></table>"
     "<p>after</p>", '<caption class="title">Table 1. T</caption>'),
    ("<table><caption><p>T</p><ul><li>item</li></ul><pre>code x</pre></caption><tr><td>c</td></tr></table>"
     "<p>after</p>", "<p>item</p>\n</li>\n</ul>\n</div>\n<div class=\"literalblock\">\n<div class=\"content\">\n"
     "<pre>code x</pre>"),
    ("<ul><li><table><caption><p>T</p><pre>in item</pre></caption><tr><td>c</td></tr></table></li><li>two</li></ul>"
     "<p>after</p>", "<pre>in item</pre>\n</div>\n</div>\n</li>"),
    ('<ul><li><figure><img src="i.png"><figcaption><p>C</p><pre>in item</pre></figcaption></figure></li>'
     "<li>two</li></ul><p>after</p>", "<pre>in item</pre>\n</div>\n</div>\n</li>"),
    # Its blocks between paragraphs, in their order.
    ('<figure><img src="i.png"><figcaption><p>C</p><pre>one</pre><p>D</p><ul><li>two</li></ul>'
     "</figcaption></figure><p>after</p>", "<pre>one</pre>\n</div>\n</div>\n<div class=\"ulist\">\n<ul>\n<li>\n<p>two</p>"),
])
def test_asciidoctor_figure_caption_kept(source, markup):
    asciidoctor = need_program("asciidoctor")
    out = convert("json" if source.startswith("{") else "html", "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and markup in run.stdout, (out, run.stdout)
    # Never the title of the block after the figure.
    assert '<div class="title">' not in run.stdout.partition("<p>after</p>")[2]


@pytest.mark.parametrize("notes, text", [
    ("[^1]: n o", "n o"),
    ("[^1]: n o\n\n    p q", "n o p q"),  # a note of two paragraphs
    # The blanks of a formula, a code block or a link's text in a note of
    # several blocks: a formula showed "{sp}", the code lost its marks, the
    # link kept its blank and ended the superscript.
    ("[^1]: n o\n\n    p $a + b$ q", "n o p \\(a + b\\) q"),
    ("[^1]: n o\n\n        code  two", "n o <code>code  two</code>"),
    ("[^1]: n o\n\n    [l m](http://e.x) q", 'n o <a href="http://e.x">l m</a> q'),
])
def test_asciidoctor_footnote_in_superscript(notes, text):
    # The note's blanks ended the superscript around its macro.
    asciidoctor = need_program("asciidoctor")
    out = convert("markdown", "asciidoc", "x^a[^1]^\n\n" + notes)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and 'x<sup>a<sup class="footnote">' in run.stdout, (out, run.stdout)
    assert text in run.stdout and "{sp}" not in run.stdout, (out, run.stdout)


def test_asciidoctor_nested_captioned_figures():
    # Each figure's content was written twice, once to find that its first
    # block, the inner figure, takes no title: time doubled per level.
    asciidoctor = need_program("asciidoctor")
    depth = 60
    source = "<figure>" * depth + "<p>a</p>" + "".join(f"<figcaption>c{i}</figcaption></figure>" for i in range(depth))
    out = convert("html", "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and '<div class="title">c0</div>\n<p>a</p>' in run.stdout, (out, run.stdout)
    assert all(f"<p>c{i}</p>" in run.stdout for i in range(1, depth)), (out, run.stdout)


def test_asciidoctor_caption_with_a_formula_of_two_lines():
    # The formula's line feed ended the title; its second line opened the
    # block below.
    asciidoctor = need_program("asciidoctor")
    tree = doc(figure([plain(s("cap"), math("a\n====", True))], p("body")),
               table([("AlignDefault", None)], body=[row("c")], caption=[plain(s("tc"), math("b\n____"))]))
    out = convert("json", "asciidoc", tree)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and '<div class="title">cap\\(a ====\\)</div>' in run.stdout, (out, run.stdout)
    assert "tc\\(b ____\\)</caption>" in run.stdout and "<p>body</p>" in run.stdout, (out, run.stdout)


def test_asciidoctor_deepest_heading_stays_a_heading():
    asciidoctor = need_program("asciidoctor")
    out = convert("html", "asciidoc", "<h1>a</h1><h2>b</h2><h3>c</h3><h4>d</h4><h5>e</h5><h6>f</h6><p>x</p>")
    run = subprocess.run([asciidoctor, "-s", "-o", "-", "-"], input=out, capture_output=True, text=True)
    assert ">f</h6>" in run.stdout and "==" not in run.stdout, (out, run.stdout)


def item_of(tree_html, text):
    """The text of the list item that holds the paragraph `text` itself
    (not through a nested list), as its first paragraph reads."""
    from lxml import html as lxml_html
    root = lxml_html.fragment_fromstring(tree_html, create_parent="r")
    for para in root.iter("p"):
        if para.text == text:
            li = next(a for a in para.iterancestors("li"))
            return li.find("p").text
    return None


IMAGE = {"t": "Image", "c": [attr(), [], ["i.png", ""]]}
# A table and a picture whose captions hold a list after their paragraph.
CAPTION_LIST_TABLE = table([("AlignDefault", None)], body=[row("c")], caption=[p("cap"), bullets([p("one")])])
CAPTION_LIST_FIGURE = figure([p("fc"), ordered(1, "Decimal", "Period", [p("one")])], plain(IMAGE))


# A block after a nested list belongs to the item the list sits in, not to
# the nested list's last item.
@pytest.mark.parametrize("blocks, owner", [
    # Nor to the last item of a list in a caption written after its table
    # or picture.
    ([bullets([p("a"), CAPTION_LIST_TABLE, p("after")])], "a"),
    ([bullets([p("a"), CAPTION_LIST_FIGURE, p("after")])], "a"),
    ([bullets([p("a"), figure([p("fc"), bullets([p("one")])], code_block("x")), p("after")])], "a"),
    ([bullets([p("a"), figure([p("fc"), bullets([p("one")])], HR), p("after")])], "a"),
    ([bullets([p("a"), deflist((ws("T"), [[CAPTION_LIST_TABLE, p("after")]]))])], "a"),
    ([bullets([p("a"), bullets([p("b")]), p("after")], [p("c")])], "a"),
    ([ordered(1, "Decimal", "Period", [p("a"), bullets([p("b")], [p("b2")]), p("after")], [p("c")])], "a"),
    ([bullets([p("a"), ordered(1, "Decimal", "Period", [p("b"), bullets([p("deep")])]), p("after")])], "a"),
    ([bullets([p("a"), bullets([p("b")]), code_block("x")], [p("after")])], "after"),
    # Deeper items and longer tails: the nested list in an open block.
    ([bullets([p("a"), bullets([p("b"), bullets([p("c")]), p("after"), p("more")])])], "b"),
    ([bullets([p("a"), bullets([p("b")]), p("after"), code_block("x")])], "a"),
    ([ordered(1, "Decimal", "Period", [p("a"), bullets([p("b"), ordered(2, "Decimal", "Period", [p("c")]),
                                                         p("after")])])], "b"),
    ([bullets([p("x"), bullets([p("a"), bullets([p("b")]), bullets([p("c")]), p("after")])])], "a"),
    ([quote(bullets([p("a"), bullets([p("b")]), p("after")]))], "a"),
    # A list after the tail paragraph stays a list, not that paragraph's text.
    ([bullets([p("a"), bullets([p("b")]), p("after"), bullets([p("c")])])], "a"),
    ([bullets([p("a"), code_block("x"), p("after"), bullets([p("c")])], [p("z")])], "a"),
    # So after a div's paragraph attached to the item.
    ([bullets([p("a"), div(attr(), {"t": "LineBlock", "c": [[s("--")]]}, p("after")), bullets([p("c")])])], "a"),
    ([bullets([p("a"), div(attr(), p("after")), bullets([p("c")])])], "a"),
    ([bullets([div(attr(), p("a"), code_block("x"), p("after")), bullets([p("c")])])], "a"),
    # An ordered list's style line ends the paragraph; after an empty line
    # it ended the list around.
    ([bullets([p("a"), p("b"), ordered(1, "Decimal", "Period", [p("c")]), p("after")], [p("z")])], "a"),
    ([bullets([p("a"), div(attr(), p("b")), ordered(1, "Decimal", "Period", [p("c")]), p("after")], [p("z")])], "a"),
    ([deflist((ws("T"), [[p("t"), bullets([p("a"), bullets([p("b")]), p("after")]), p("z")]]))], "a"),
    # The blocks of a div in an item are the item's, on its line too, in an
    # open block already, or beside a line "--".
    ([bullets([p("a"), div(attr(classes=["box"]), p("d1"), p("after"))], [p("c")])], "a"),
    ([bullets([div(attr(classes=["box"]), p("a"), p("after"))], [p("c")])], "a"),
    ([bullets([p("a"), div(attr(), p("d1"), div(attr(), p("d2"), p("after")))], [p("c")])], "a"),
    ([bullets([p("a"), div(attr(), code_block("--"), p("after"))], [p("c")])], "a"),
    ([bullets([p("a"), bullets([p("b"), div(attr(), p("d1"), p("after"))]), p("z")])], "b"),
])
def test_asciidoctor_block_after_nested_list(blocks, owner):
    asciidoctor = need_program("asciidoctor")
    out = convert("json", "asciidoc", doc(*blocks))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
    assert item_of(run.stdout, "after") == owner, (out, run.stdout)
    assert "*" not in re.sub(r"<[^>]+>", "", run.stdout), (out, run.stdout)


# A block after a definition list in an item belongs to the item, not to
# the last definition; so after a div ending in a list.
@pytest.mark.parametrize("block", [
    bullets([p("a"), div(attr(), p("b")), deflist((ws("T"), [[p("d")]])), p("after")]),
    bullets([p("a"), deflist((ws("T"), [[p("d")]])), p("after"), p("more")], [p("z")]),
    ordered(1, "Decimal", "Period", [p("a"), deflist((ws("T"), [[p("d")]])), p("after")]),
    bullets([p("a"), div(attr(), p("b"), bullets([p("x")])), p("after")]),
])
def test_asciidoctor_block_after_definitions_in_item(block):
    out, run, root = read_back(block)
    para = next(e for e in root.iter("p") if e.text == "after")
    owner = next(para.iterancestors("li", "dd"))
    assert owner.tag == "li" and owner.find("p").text == "a", (out, run.stdout)


# A bare address ending in "+" (or holding one) stays whole: "{plus}" there
# is "&#43;", whose ";" the address left outside.
@pytest.mark.parametrize("source, addresses", [
    ("x http://e.x/p+\n", ["http://e.x/p+"]),
    ("x http://e.x/a+b++, y +z+ and (https://e.x/q+).\n", ["http://e.x/a+b++", "https://e.x/q+"]),
    ("x http://e.x/p_+ y\n", ["http://e.x/p_+"]),
    ("[]{#a_-b}http://e.x/p+ more\n", ["http://e.x/p+"]),
])
def test_asciidoctor_bare_address_with_plus(source, addresses):
    asciidoctor = need_program("asciidoctor")
    out = convert("markdown", "asciidoc", source)
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0, (out, run.stderr)
    from lxml import html as lxml_html
    root = lxml_html.fragment_fromstring(run.stdout, create_parent="r")
    links = [(a.get("href"), a.text_content()) for a in root.iter("a") if a.get("class") == "bare"]
    assert links == [(a, a) for a in addresses], (out, run.stdout)
    assert root.text_content().split() == re.sub(r"\[\]\{#[^}]*\}", "", source).split(), (out, run.stdout)


# Where nothing is linked, the pass macro would show: a block picture's
# alternative text and the header's author and keywords read "+".
@pytest.mark.parametrize("reader, source, where", [
    ("markdown", "![http://a/b+c](i.png)\n", "img"),
    ("html", '<figure><img src="i.png" alt="see http://a/b+ x"></figure>', "img"),
    ("markdown", "---\ntitle: T http://a/b+c\nauthor: A http://a/b+c\nkeywords: [k http://a/b+c]\n---\n\nx\n",
     "header"),
])
def test_asciidoctor_plus_of_address_where_nothing_links(reader, source, where):
    asciidoctor = need_program("asciidoctor")
    out = convert(reader, "asciidoc", source, standalone=True)
    run = subprocess.run([asciidoctor, "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0, (out, run.stderr)
    from lxml import html as lxml_html
    root = lxml_html.document_fromstring(run.stdout)
    if where == "img":
        alt = root.xpath("//img")[0].get("alt")
        assert alt == re.search(r'(?:\[|alt=")([^\]"]*)', source).group(1), (out, run.stdout)
    else:
        meta = {m.get("name"): m.get("content") for m in root.iter("meta")}
        assert meta["author"] == "A http://a/b+c" and meta["keywords"] == "k http://a/b+c", (out, run.stdout)
        assert root.get_element_by_id("author").text_content() == "A http://a/b+c", (out, run.stdout)
        assert root.xpath("//title")[0].text == "T http://a/b+c", (out, run.stdout)
        assert [a.get("href") for a in root.xpath("//h1//a")] == ["http://a/b+c"], (out, run.stdout)


def read_back(block):
    """The output for `block` then a paragraph "end", as asciidoctor reads
    it without a warning: (output, run, HTML tree)."""
    from lxml import etree
    asciidoctor = need_program("asciidoctor")
    out = convert("json", "asciidoc", doc(block, p("end")))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
    return out, run, etree.fromstring(f"<r>{run.stdout}</r>".encode())


DMATH = math("x^2", True)


# Definitions holding display formulas or blocks with empty lines: every
# term stays in the list, each block in its definition, formulas as formulas.
@pytest.mark.parametrize("items, texts", [
    ([(ws("T"), [[p("a"), para(s("m"), DMATH, s("n"))]]), (ws("U"), [[p("u")]])], ["a", "m", "n", "u"]),
    ([(ws("T"), [[p("a"), raw_block("asciidoc", "r1\n\nr2")]]), (ws("U"), [[p("u")]])], ["a", "r1", "r2", "u"]),
    ([(ws("T"), [[p("a"), bullets([para(s("m"), DMATH, s("n"))]), p("b")]]), (ws("U"), [[p("u")]])],
     ["a", "m", "n", "b", "u"]),
    ([(ws("T"), [[p("a")], [para(s("m"), DMATH)]]), (ws("U"), [[p("u")]])], ["a", "m", "u"]),
    ([(ws("T"), [[para(s("a"), DMATH, s("b")), p("c")]]), (ws("U"), [[para(DMATH, s("v"))]])],
     ["a", "b", "c", "v"]),
    # After the climb back from a nested list the parts stay together.
    ([(ws("T"), [[p("t"), bullets([p("i"), bullets([p("j")])]), para(s("m"), DMATH, s("n"))]]), (ws("U"), [[p("u")]])],
     ["t", "i", "j", "m", "n", "u"]),
    # A formula in a list item after its nested list, the list in an open
    # block: that formula's own open block cannot nest in it.
    ([(ws("T"), [[p("a"), bullets([p("i"), bullets([p("j")]), para(s("m"), DMATH, s("n"))])]]),
      (ws("U"), [[p("u")]])], ["a", "i", "j", "m", "n", "u"]),
    # Lists among blocks attached one by one (a line "--" rules out one
    # open block for all) stay apart, the blocks after them out of them.
    ([(ws("T"), [[p("a"), bullets([p("i")]), bullets([p("j")]), code_block("x\n--", attr(classes=["c"])), p("b")]]),
      (ws("U"), [[p("u")]])], ["a", "i", "j", "x --", "b", "u"]),
    # A list in a definition whose blocks are attached one by one (a line
    # "--" rules out the open block) keeps its terms apart from this list's.
    ([(ws("T"), [[p("a"), code_block("--", attr(classes=["c"])), deflist((ws("I"), [[p("i")]]))]]),
      (ws("U"), [[p("u")]])], ["a", "--", "i", "u"]),
    # Lists grouped after a list attached on its own: the group climbs back
    # to the definition, the paragraph after them stays out of the items.
    ([(ws("T"), [[p("a"), bullets([para(s("m"), DMATH, s("n"))]), bullets([p("j")]), p("b")]]),
      (ws("U"), [[p("u")]])], ["a", "m", "n", "j", "b", "u"]),
    ([(ws("T"), [[p("a"), bullets([p("i"), code_block("--", attr(classes=["c"]))]), bullets([p("j")]), p("b")]]),
      (ws("U"), [[p("u")]])], ["a", "i", "--", "j", "b", "u"]),
    # Lists in a div written as its content are grouped as lists are.
    ([(ws("T"), [[p("a"), code_block("--", attr(classes=["c"])), div(attr(), bullets([p("i")]), bullets([p("j")]))]]),
      (ws("U"), [[p("u")]])], ["a", "--", "i", "j", "u"]),
    ([(ws("T"), [[p("a"), code_block("--", attr(classes=["c"])), div(attr("d"), bullets([p("i")]), bullets([p("j")]))]]),
      (ws("U"), [[p("u")]])], ["a", "--", "i", "j", "u"]),
])
def test_asciidoctor_definitions_keep_their_blocks(items, texts):
    out, run, root = read_back(deflist(*items))
    dls = root.findall(".//dl")
    assert [dt.text for dt in dls[0].findall("dt")] == ["T", "U"], (out, run.stdout)
    assert len(dls[0].findall(".//ul")) == json.dumps(items).count('"BulletList"'), (out, run.stdout)
    inside = " ".join("".join(dls[0].itertext()).split())
    assert re.search(".*".join(map(re.escape, texts)), inside), (out, inside)
    # The definition's own paragraphs sit in no list item.
    for para_ in root.iter("p"):
        if para_.text in ("a", "b", "c"):
            assert next(para_.iterancestors("li"), None) is None, (out, run.stdout)
    assert "+" not in inside, (out, inside)
    assert "literalblock" not in run.stdout, (out, run.stdout)
    assert ("x^2" in out) == ("\\[x^2\\]" in inside), (out, inside)
    assert root.findall("./div")[-1].findtext(".//p") == "end"


def test_asciidoctor_nested_definitions_keep_their_levels():
    # Four delimiters mark the levels; the open block around the first
    # definition's blocks starts them again.
    block = deflist((ws("F"), [[p("f")]]))
    for term in "EDCBA":
        block = deflist((ws(term), [[p(term.lower()), block]]))
    out, run, root = read_back(block)
    for level, term in enumerate("ABCDE", 1):
        dt = next(d for d in root.iter("dt") if d.text == term)
        assert len(list(dt.iterancestors("dl"))) == level, (out, run.stdout)
    assert "".join(root.itertext()).split()[:11] == list("AaBbCcDdEeF"), (out, run.stdout)


# List items whose text holds formulas: every item stays, a nested list
# stays a list, the formula a formula.
@pytest.mark.parametrize("items, texts, count", [
    ([[para(s("a"), DMATH, s("b")), bullets([p("c")])]], ["a", "b", "c"], 2),
    ([[para(DMATH, s("n"))], [p("c")]], ["n", "c"], 2),
    ([[para(DMATH, s("n")), bullets([p("c")])], [p("d")]], ["n", "c", "d"], 3),
    ([[p("t"), bullets([p("i")]), para(s("m"), DMATH, s("n"))], [p("u")]], ["t", "i", "m", "n", "u"], 3),
    # A formula holding a line "--", which would close an open block.
    ([[p("t"), bullets([p("i")]), para(s("m"), math("x^2\n--", True), s("n"))], [p("u")]],
     ["t", "i", "m", "x^2 --", "n", "u"], 3),
    # An item opening with a list keeps its marker.
    ([[para(s("a"), DMATH, s("n"))], [ordered(1, "Decimal", "Period", [p("b")])], [p("c")]], ["a", "n", "b", "c"], 4),
])
def test_asciidoctor_list_items_keep_their_formulas(items, texts, count):
    out, run, root = read_back(bullets(*items))
    assert len(list(root.iter("li"))) == count, (out, run.stdout)
    inside = " ".join("".join(root.find("./div").itertext()).split())
    assert re.search(".*".join(map(re.escape, texts)), inside), (out, inside)
    assert not re.search(r"[+*\[]", re.sub(r"\\\[.*?\\\]", "", inside)), (out, inside)
    assert "\\[x^2" in inside, (out, inside)
    assert root.findall("./div")[-1].findtext(".//p") == "end"


# Lists one after the other, at the top or under a div written as its
# content: each stays a list of its own, none nests in the other.
@pytest.mark.parametrize("blocks", [
    [deflist((ws("T"), [[p("t")]])), bullets([p("a")], [p("b")])],
    [bullets([p("t")]), bullets([p("a")])],
    [deflist((ws("T"), [[p("t")]])), deflist((ws("U"), [[p("a")]]))],
    [ordered(1, "Example", "Period", [p("t")]), bullets([p("a")])],
    [div(attr(), bullets([p("t")])), bullets([p("a")])],
    # The list of a caption written after its table or picture.
    [CAPTION_LIST_TABLE, bullets([p("a")])],
    [CAPTION_LIST_FIGURE, bullets([p("a")])],
    # In a table cell, whose comment lines asciidoctor drops.
    [table([("AlignDefault", None)], body=[row(cell(bullets([p("t")]), bullets([p("a")])))])],
    [table([("AlignDefault", None)], body=[row(cell(deflist((ws("T"), [[p("t")]])), ordered(1, "Example", "Period",
                                                                                          [p("a")])))])],
])
def test_asciidoctor_adjacent_lists_stay_apart(blocks):
    asciidoctor = need_program("asciidoctor")
    out = convert("json", "asciidoc", doc(*blocks))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
    from lxml import html as lxml_html
    root = lxml_html.fragment_fromstring(run.stdout, create_parent="r")
    def is_list(d):
        return re.search(r"\b[uod]list\b", d.get("class", ""))
    lists = [d for d in root.iter("div") if is_list(d) and not any(map(is_list, d.iterancestors("div")))]
    assert len(lists) == 2, (out, run.stdout)
    words = "".join(lists[1].itertext()).split()
    assert "a" in words and "t" not in words, (out, run.stdout)


def test_asciidoctor_header_cell_lists_leave_no_comment_text():
    # Header cells are read as text whatever their style: a comment block
    # parting two lists would show there.
    asciidoctor = need_program("asciidoctor")
    cells = [cell(bullets([p("a")]), bullets([p("b")]))]
    out = convert("json", "asciidoc", doc(table([("AlignDefault", None)], head=[row(*cells)], body=[row("c")])))
    run = subprocess.run([asciidoctor, "-s", "--failure-level=WARN", "-o", "-", "-"], input=out,
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", (out, run.stderr)
    th = re.search(r"<th[^>]*>(.*?)</th>", run.stdout, re.S).group(1)
    assert "/" not in th and "a" in th and "b" in th, (out, run.stdout)
