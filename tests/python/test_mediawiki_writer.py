"""The MediaWiki writer's tables as wikitextparser reads them."""
import html
import json
import re

import pytest

from _velorin import convert
from tools import need_module


# A caption of several paragraphs stays on its "|+" line, apart by breaks
# (a later paragraph opening with "|" was read as a cell); a "|" of the
# text in a caption or cell is a reference, as it parts a cell's
# attributes from its content and "||" opens the next cell (in a header
# cell "!!" too).
@pytest.mark.parametrize("source,caption,cells", [
    ("<table><caption><p>First</p><p>| b</p></caption><tr><td>x</td></tr></table>", "First<br />| b", ["x"]),
    ("<table><caption>a | b</caption><tr><td>x || y | z</td><td><code>p|q</code></td></tr></table>",
     "a | b", ["x || y | z", "<code>p|q</code>"]),
    ("<table><caption><p>a</p><p>b <em>c</em></p></caption><tr><td>x</td></tr></table>",
     "a<br />b ''c''", ["x"]),
    ("<table><tr><th>x !! y <code>!!!</code></th><th>p</th></tr></table>", None, ["x !! y <code>!!!</code>", "p"]),
    # Link and image targets too: the wiki reads "&#33;" in a title or
    # address as "!".
    ('<table><tr><th><a href="a!!b">x!!y</a></th><th>p</th></tr></table>', None, ["[[a!!b|x!!y]]", "p"]),
    ('<table><tr><th><a href="https://e.org/a!!b">x</a> <a href="https://e.org/c!!">https://e.org/c!!</a></th>'
     '<th>p</th></tr></table>', None,
     ["[https://e.org/a!!b x] [https://e.org/c!! https://e.org/c!!]", "p"]),
    ('<table><tr><th><img src="p!!q.png" alt="z"></th><th>p</th></tr></table>', None, ["[[File:p!!q.png|z]]", "p"]),
    # A caption with no rows keeps its words.
    ("<table><caption>Cap words</caption></table><p>after</p>", "Cap words", []),
    # An image's title standing in as caption and its classes.
    ('<table><tr><th><img src="pq.png" title="c!!d"></th><th><img src="pq.png" class="x!!y"></th><th>p</th></tr>'
     '</table>', None, ["[[File:pq.png|c!!d]]", "[[File:pq.png|class=x!!y]]", "p"]),
])
def test_captions_and_cells_keep_their_text(source, caption, cells):
    wtp = need_module("wikitextparser")
    out = convert("html", "mediawiki", source)
    [tbl] = wtp.parse(out).tables
    assert (tbl.caption and html.unescape(tbl.caption.strip())) == caption, out
    assert [html.unescape(c) for row in tbl.data()[:1] for c in row] == cells, out


# A bare address loses trailing punctuation and a ")" without its "(" to
# the text after it: such an address goes in brackets. A "|" of an image's
# caption would start another option.
@pytest.mark.parametrize("source, expected", [
    ('<a href="https://e.org/c!">https://e.org/c!</a> <a href="https://e.org/c,">https://e.org/c,</a>',
     '<a href="https://e.org/c!">https://e.org/c!</a> <a href="https://e.org/c,">https://e.org/c,</a>'),
    ('<a href="https://e.org/c)">https://e.org/c)</a> <a href="https://e.org/(c)">https://e.org/(c)</a>',
     '<a href="https://e.org/c)">https://e.org/c)</a> <a href="https://e.org/(c)">https://e.org/(c)</a>'),
    ('<img src="pq.png" title="c|d"> <img src="pq.png" alt="a|b">',
     '<img src="pq.png" title="c|d" alt="c|d" /> <img src="pq.png" title="a|b" alt="a|b" />'),
])
def test_links_and_images_read_back_whole(source, expected):
    out = convert("html", "mediawiki", f"<p>{source}</p>")
    back = " ".join(convert("mediawiki", "html", out).split())
    assert expected in back, (out, back)


# A line ends a definition: a list in it has its lines led by ":", a
# definition list nested in it by ":" too, and a later block takes a ": "
# line of its own instead of standing after a blank line outside the list.
@pytest.mark.parametrize("source,words,lists", [
    ("T\n: a\n\n    - b\n    - c\n\nafter", "abc", [["b", "c"]]),
    ("T\n: - b\n  - c\n\nafter", "bc", [["b", "c"]]),
    ("T\n: a\n\n    U\n    : b\n\nafter", "aUb", [["U", "b"]]),
    ("T\n: a\n\n    z\n\nafter", "az", []),
])
def test_definitions_keep_their_blocks(source, words, lists):
    wtp = need_module("wikitextparser")
    out = convert("markdown", "mediawiki", source)
    [dl] = [x for x in wtp.parse(out).get_lists() if x.pattern.startswith(r"[:;]")][:1]
    # every word but "after" is in the definition list, "after" outside it
    assert "after" not in dl.string and all(w in dl.string for w in words), out
    assert [[i.strip() for i in x.items] for x in dl.sublists()] == lists, out
    back = convert("mediawiki", "native", out)
    assert back.count("DefinitionList") == 1 + ("U" in words) and 'Para [ Str "after" ]' in back, back


# A block a ": " line cannot hold (a quote of more than paragraphs, an HTML list, a
# heading, a rule, a division, lines) ends the definition list: it and the
# rest of the definition follow as blocks of their own instead of markup
# read as text, outside any list (a definition list among them is no
# deeper than one of its own).
@pytest.mark.parametrize("fmt,source,kinds", [
    ("html", "<dd><p>a</p><blockquote><p>q</p><pre>r</pre></blockquote><ul><li>x</li><li>y</li></ul></dd>",
     ['BlockQuote', 'Para [ Str "q" ] , CodeBlock ( "" , [] , [] ) "r" ]', 'BulletList\n    [ [ Plain [ Str "x" ] ] , [ Plain [ Str "y" ] ] ]']),
    ("html", "<dd><blockquote><p>q</p><pre>r</pre></blockquote><p>b</p></dd><dt>U</dt><dd>c</dd>",
     ['BlockQuote', 'Para [ Str "q" ] , CodeBlock ( "" , [] , [] ) "r" ]', 'Para [ Str "b" ]', '( [ Str "U" ] , [ [ Plain [ Str "c" ] ] ] )']),
    ("html", "<dd><p>a</p><hr><dl><dt>in</dt><dd>x</dd></dl></dd>", ['[ ( [ Str "in" ] , [ [ Plain [ Str "x" ] ] ] ) ]']),
    ("html", '<dd><p>a</p><div class="c"><p>d</p><dl><dt>in</dt><dd>x</dd></dl></div></dd>',
     ['[ ( [ Str "in" ] , [ [ Plain [ Str "x" ] ] ] ) ]']),
    ("html", "<dd><p>a</p><blockquote><p>q</p><pre>r</pre></blockquote><dl><dt>in</dt><dd>x</dd></dl></dd>",
     ['[ ( [ Str "in" ] , [ [ Plain [ Str "x" ] ] ] ) ]']),
    ("html", '<dd><p>a</p><ol start="3"><li>x</li></ol></dd>', ["OrderedList\n    ( 3 ,"]),
    ("html", "<dd><p>a</p><h2>hh</h2></dd>", ['Header 2 ( "hh" , [] , [] ) [ Str "hh" ]']),
    ("html", "<dd><p>a</p><hr></dd>", ["HorizontalRule"]),
    ("html", '<dd><p>a</p><div class="c"><p>d</p><p>e</p></div></dd>', ['RawBlock (Format "html") "<div', 'Para [ Str "d" ]\n, Para [ Str "e" ]']),
    ("rst", "T\n  a\n\n  | l1\n  | l2\n\n", ['Para [ Str "l1" , LineBreak , SoftBreak , Str "l2" ]']),
])
def test_definition_blocks_a_line_cannot_hold(fmt, source, kinds):
    doc = f"<dl><dt>T</dt>{source}</dl><p>after</p>" if fmt == "html" else source + "after\n"
    out = convert(fmt, "mediawiki", doc)
    back = convert("mediawiki", "native", out)
    assert re.match(r'\[ DefinitionList\s+\[ \( \[ Str "T" \]', back) and 'Str "<' not in back, out
    assert all(k in back for k in kinds) and back.endswith('Para [ Str "after" ]\n]'), back


# No definition loses its term: a quote of paragraphs of a line each stays
# on a ": " line (several as paragraph elements); after blocks that left the list, the term's later definitions take
# the term again (once more without its note or identifier).
@pytest.mark.parametrize("quote,terms", [
    ("<p>quoted</p>", ["Term1", "Term2"]),
    ("<p>quoted<br>two</p>", ["Term1", "Term2"]),
    ("<p>quoted</p><p>two</p>", ["Term1", "Term2"]),
    ("<p>quoted</p><pre>two</pre>", ["Term1", "Term1", "Term2"]),
])
def test_definitions_keep_their_term(quote, terms):
    quote_text = quote
    wtp = need_module("wikitextparser")
    out = convert("html", "mediawiki", f'<dl><dt><span id="t">Term1</span></dt><dd><p>first para</p><blockquote>{quote}'
                                       "</blockquote><p>after quote</p></dd><dd>second def</dd><dt>Term2</dt>"
                                       "<dd>def2</dd></dl>")
    lists = [x for x in wtp.parse(out).get_lists() if x.pattern.startswith(r"[:;]")]
    assert all(x.fullitems[0].startswith(";") for x in lists) and out.count('id="t"') == 1, out
    items = [i for b in json.loads(convert("mediawiki", "json", out))["blocks"] if b["t"] == "DefinitionList"
             for i in b["c"]]
    assert [plain(i[0]) for i in items] == terms, out
    assert plain(items[-2][1][-1][0]["c"]) == "second def", out
    if len(terms) == 2:
        assert "BlockQuote" in [b["t"] for d in items[0][1] for b in d], out
        [quote] = [b for d in items[0][1] for b in d if b["t"] == "BlockQuote"]
        assert len(quote["c"]) == quote_text.count("<p>"), out


# Each repeat of the term is paid from the writer's allowance for nesting:
# a long term over many definitions after headings keeps the output linear,
# its first repeats keep the term and the rest follow under ":" alone, every
# definition in order.
def test_term_repeats_are_bounded():
    n = 3000
    out = convert("html", "mediawiki", "<dl><dt>" + "word " * n + "</dt>"
                  + "".join(f"<dd><h2>h</h2></dd><dd>d{i}</dd>" for i in range(n)) + "</dl>")
    assert len(out) < 3_000_000 and 10 < out.count("; word") < n, len(out)
    back = json.loads(convert("mediawiki", "json", out))["blocks"]
    defs = [plain(d[0]["c"]) for b in back if b["t"] == "DefinitionList" for i in b["c"] for d in i[1]]
    assert defs == [f"d{i}" for i in range(n)]


def plain(inlines):
    return "".join(x["c"] if x["t"] == "Str" else " " if x["t"] == "Space" else "" if x["t"] == "RawInline" else
                   plain(x["c"][-1]) for x in inlines)
