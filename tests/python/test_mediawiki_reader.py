"""The MediaWiki reader, part one: preprocessing, headings, templates,
preformatted lines, paragraphs, tags, notes and inline markup."""
import json

import pytest

from _velorin import convert
from mdjson import blocks, inl


def read(text, fmt="mediawiki"):
    return json.loads(convert(fmt, "json", text))


def b(text, fmt="mediawiki"):
    return blocks(read(text, fmt)["blocks"])


CASES = [
    # headings
    ("== A ==", '[Header 2{#a} "A"]'),
    ("=A=", '[Header 1{#a} "A"]'),
    ("====== A ======", '[Header 6{#a} "A"]'),
    # Runs longer than six or unbalanced: the shorter run, at most six, makes
    # the level and the surplus "=" stay in the title.
    ("======= A =======", '[Header 6{#a_} "= A ="]'),
    ("== A", '[Para "== A"]'),
    ("=== A ==", '[Header 2{#a} "= A"]'),
    ("== A ===", '[Header 2{#a_} "A ="]'),
    ("text\n=== A ==\nmore", '[Para "text", Header 2{#a} "= A", Para "more"]'),
    ("== A == tail", '[Header 2{#a} "A", Para "tail"]'),
    ("== A\nB ==", '[Header 2{#a_b} "A\\nB"]'),
    # "=" inside the title stays text; a line of "=" alone is a heading of
    # the middle ones.
    ("== a = b ==", '[Header 2{#a_b} "a = b"]'),
    ("== a == b ==\ntext", '[Header 2{#a_b} "a == b", Para "text"]'),
    ("=====", '[Header 2{#section} "="]'),
    ("==", '[Para "=="]'),
    ("== {{x|a=b}} ==", '[Header 2{#section} "<RawInline {{x|a=b}}>"]'),
    # A "[" whose "]" is on a later line opens nothing on its own line.
    ("== '[29~' ==\n\n<math>[0-9]</math>", '[Header 2{#section} "\'[29~\'", Para "<Math [0-9]>"]'),
    ("== ''A'' ==\ntext", '[Header 2{#a} "<Emph A>", Para "text"]'),
    # rules
    ("----", "[HorizontalRule]"),
    ("------  ", "[HorizontalRule]"),
    ("---", '[Para "---"]'),
    ("----x", '[Para "----x"]'),
    # templates
    ("{{Infobox\n| a = b\n}}", "[RawBlock mediawiki '{{Infobox\\n| a = b\\n}}']"),
    ("{{foo}} bar", "[RawBlock mediawiki '{{foo}}', Para \"bar\"]"),
    ("{{#if:x|y}}", '[Para "{{#if:x|y}}"]'),
    ("{{foo", '[Para "{{foo"]'),
    ("a {{foo|{{bar}}}} b", '[Para "a <RawInline {{foo|{{bar}}}}> b"]'),
    ("a {{ foo}} {{", '[Para "a {{ foo}} {{"]'),
    ("{{{a}}", '[Para "{<RawInline {{a}}>"]'),
    ("x {{{{a}}", '[Para "x {{<RawInline {{a}}>"]'),
    # Braces inside closed nowiki, pre, math, source and syntaxhighlight
    # regions are not counted; an unclosed tag is text.
    ("{{a|<nowiki>}}</nowiki>|b}}", "[RawBlock mediawiki '{{a|<nowiki>}}</nowiki>|b}}']"),
    ("{{a|<nowiki>{{</nowiki>|b}} c}}", "[RawBlock mediawiki '{{a|<nowiki>{{</nowiki>|b}}', Para \"c}}\"]"),
    ("x {{a|<PRE>}}</pre>}} {{b|<pre/>}}}} {{c|<nowiki>}} y",
     '[Para "x <RawInline {{a|<PRE>}}</pre>}}> <RawInline {{b|<pre/>}}>}} <RawInline {{c|<nowiki>}}> y"]'),
    # preformatted lines
    (" a\n  b", '[Para "<Code a>\\\\<Code \u00a0b>"]'),
    (" a\n \nb", '[Para "<Code a>\\\\", Para "b"]'),
    (" ''x'' y", '[Para "<Emph <Code x>><Code \u00a0y>"]'),
    # paragraphs and block tags
    ("a\nb\n\nc", '[Para "a\\nb", Para "c"]'),
    ("a<div>b</div>c", "[Para \"a\", RawBlock html '<div>', Para \"b\", RawBlock html '</div>', Para \"c\"]"),
    ("a <p> b", '[Para "a", Para "b"]'),
    ("a\n----\nb", '[Para "a", HorizontalRule, Para "b"]'),
    ("a\n== B ==", '[Para "a", Header 2{#b} "B"]'),
    ("a\n* b", '[Para "a", BulletList [[Plain "b"]]]'),
    # inline markup
    ("''a'''b'''c''", '[Para "<Emph a<Strong b>c>"]'),
    ("'''a'''", '[Para "<Strong a>"]'),
    ("'''''a'''''", '[Para "<Strong <Emph a>>"]'),
    # Five inside emphasis close it and open strong emphasis, and the
    # other way round: strong text written right against emphasised text.
    ("''a'''''b'''''c'' '''%U'''''h'' ''a'''''", '[Para "<Emph a><Strong b><Emph c> <Strong %U><Emph h> <Emph a>"]'),
    # Marks follow the wiki's states: a mark of two or three closing the
    # outer of two open kinds closes the inner one and opens it again; the
    # kind after a mark of five is settled by the next mark.
    ("'''''a'''b'''''", '[Para "<Emph <Strong a>b>"]'),
    ("'''''a''b'''", '[Para "<Strong <Emph a>b>"]'),
    ("'''a''b'''c''", '[Para "<Strong a<Emph b>><Emph c>"]'),
    ("''a'''b''c'''", '[Para "<Emph a<Strong b>><Strong c>"]'),
    ("'''a'''''b''", '[Para "<Strong a><Emph b>"]'),
    ("'''''a", '[Para "<Strong <Emph a>>"]'),
    # A mark that opens at a line's end opens and closes there: nothing shows.
    ("x ''\ny", '[Para "x\\ny"]'),
    ("a '''\n''b'' '''''", '[Para "a\\n<Emph b>"]'),
    # A line with an odd count of both kinds of mark reads one bold mark as
    # an apostrophe and an italic mark; what is open at a line's end closes
    # there, so marks never pair across lines.
    ("'''a''", "[Para \"'<Emph a>\"]"),
    ("a l'''x'' b", "[Para \"a l'<Emph x> b\"]"),
    ("''a", '[Para "<Emph a>"]'),
    ("''a\nb", '[Para "<Emph a>\\nb"]'),
    ("'''a''b\nc''d", "[Para \"'<Emph a>b\\nc<Emph d>\"]"),
    ("''a'' '''b\n''c''", '[Para "<Emph a> <Strong b>\\n<Emph c>"]'),
    ("''''", "[Para \"'\"]"),
    # A run of four is an apostrophe and a bold mark, a longer run than five
    # its extra apostrophes and a mark of five; the bold mark read otherwise
    # may be one of four. Space at an edge of emphasis stays, outside it.
    ("''''a''", "[Para \"''<Emph a>\"]"),
    ("a''''b ''c", "[Para \"a''<Emph b> c\"]"),
    ("''a''''b", "[Para \"<Emph a''>b\"]"),
    ("'''''a'''''''b", "[Para \"<Strong <Emph a''>>b\"]"),
    ("beta '' ''''''' beta", "[Para \"beta <Emph ''> <Strong beta>\"]"),
    ("''a ''b", '[Para "<Emph a> b"]'),
    ("it's", "[Para \"it's\"]"),
    ("a  b\nc", '[Para "a b\\nc"]'),
    ("&amp; &#x41; & x", '[Para "& A & x"]'),
    ("x<br/>y<br>z", '[Para "x\\\\y\\\\z"]'),
    ("<math> x^2 </math>", '[Para "<Math x^2>"]'),
    ("a<math/>b", '[Para "ab"]'),
    ("<math>x", "[Para \"<RawInline <math>>x\"]"),
    ("<b>bold</b>", "[Para \"<RawInline <b>>bold<RawInline </b>>\"]"),
    ("<span>x", "[Para \"<RawInline <span>>x\"]"),
    ("<span>a<span>b</span>c</span>",
     "[Para \"<RawInline <span>>a<RawInline <span>>b<RawInline </span>>c<RawInline </span>>\"]"),
    ("<nowiki>''x'' [y]</nowiki>", "[Para \"''x'' [y]\"]"),
    ("<nowiki>a &amp; b", '[Para "a & b"]'),
    # Apostrophes on either side of an empty nowiki are runs of their own.
    ("'''a'''<nowiki/>'''b''' ''<nowiki></nowiki>''c", '[Para "<Strong a><Strong b> <Emph >c"]'),
    ("<code>a&lt;b</code> <tt>x</tt>", '[Para "<Code a<b> <Code x>"]'),
    ("<var>v</var><samp>s</samp>", '[Para "<Code v><Code s>"]'),
    ("<code>x", "[Para \"<RawInline <code>>x\"]"),
    ("<kbd>''k''</kbd>", '[Para "<Span <Emph k>>"]'),
    ("<sup>1</sup><sub>2</sub><del>3</del><strike>4</strike>",
     '[Para "<Superscript 1><Subscript 2><Strikeout 3><Strikeout 4>"]'),
    ("<foo>x</foo>", '[Para "<foo>x</foo>"]'),
    ("a</ref>", '[Para "a</ref>"]'),
    ("<ref>Text</ref>", '[Para "<Note [Plain "Text"]>"]'),
    ('a<ref name="x"/>', '[Para "a<Note []>"]'),
    ("<ref>a\n\nb</ref> c", '[Para "<Note [Para "a", Para "b"]> c"]'),
    ("a<ref>\n* x\n</ref>", '[Para "a<Note [BulletList [[Plain "x"]]]>"]'),
    ("http://x.org/a. b", '[Para "<Link http://x.org/a http://x.org/a>. b"]'),
    # A bracketed link ends on its line; a "<" that opens no tag ends no heading.
    ("x [http://x.org a\nb] y", '[Para "x [<Link http://x.org http://x.org> a\\nb] y"]'),
    ("== a < b ==\nc > d", '[Header 2{#a_b} "a < b", Para "c > d"]'),
    ("see http://x.org/a_(b)) ok", '[Para "see <Link http://x.org/a_(b) http://x.org/a_(b)>) ok"]'),
    ("see (http://x.org/a)", '[Para "see (http://x.org/a)"]'),
    # A scheme with slashes or punctuation alone names nothing; a package
    # path is no address.
    ("mms:// and http:. or file:”. File::Glob", '[Para "mms:// and http:. or file:”. File::Glob"]'),
    ("x http://a.org/''b''", '[Para "x <Link http://a.org/ http://a.org/><Emph b>"]'),
    ("foo:bar nope:x", '[Para "foo:bar nope:x"]'),
    # Protocol-relative external links, as interface messages write them.
    ("[//www.mediawiki.org/wiki/Help:Contents the manual]",
     '[Para "<Link the manual //www.mediawiki.org/wiki/Help:Contents>"]'),
    ("[//x.org] [// y] [///z]", '[Para "<Link 1 //x.org> [// y] [///z]"]'),
    ("[[Page]] [x", '[Para "<Link{.wikilink} Page Page> [x"]'),
    # Addresses in a link's label are its text: the wiki links nothing inside a link.
    ("[https://a.org/x <nowiki/>https://b.org/y.svg] [https://a.org ''t http://c.org''] [[P|see http://d.org]]s",
     '[Para "<Link https://b.org/y.svg https://a.org/x> <Link <Emph t http://c.org> https://a.org> '
     '<Link{.wikilink} see http://d.orgs P>"]'),
    # A label runs past the "]]" of each picture or internal link it holds;
    # with no "]" after them the bracket is text.
    ("[http://x.org [[File:a.png|b]]] [http://y.org [[Foo|bar]] baz] [http://z.org [[open] t",
     '[Para "<Link <Image b a.png> http://x.org> <Link bar baz http://y.org> <Link [[open http://z.org> t"]'),
    ("[http://x.org [[Foo]] and [[Bar]]] end [http://y.org a [[Foo]] b]",
     '[Para "<Link Foo and Bar http://x.org> end <Link a Foo b http://y.org>"]'),
    ("[http://x.org [[Foo]] b", '[Para "[<Link http://x.org http://x.org> <Link{.wikilink} Foo Foo> b"]'),
    # comments
    ("<!-- c -->\nText", '[Para "Text"]'),
    ("Text<!-- c -->more", '[Para "Text more"]'),
    ("Text <!-- c -->\nmore", '[Para "Text\\nmore"]'),
    ("<!-- open", '[Para "<!-- open"]'),
    ("<pre><!-- kept --></pre>", "[CodeBlock '<!-- kept -->']"),
    ("<pre/>a<!-- gone -->b", "[CodeBlock '', Para \"a b\"]"),
    # The wiki shows references in <pre> as their characters; highlighted
    # source keeps them as written.
    ("<pre>a &lt;b&gt; &amp;amp; &quot;'''x'''</pre>\n<syntaxhighlight lang=c>a &lt;b&gt;</syntaxhighlight>",
     "[CodeBlock 'a <b> &amp; \"\\'\\'\\'x\\'\\'\\'', CodeBlock{.c} 'a &lt;b&gt;']"),
    ("a <!--> b --> c", '[Para "a c"]'),
    ("<span title='a>b'>x</span>", "[Para \"<RawInline <span title='a>b'>>x<RawInline </span>>\"]"),
    # a tag ends at the first ">" outside quotes of either kind; an unclosed quote ends none
    ("<span title=\"a'>b\" c='d\">e'>x</span>",
     "[Para \"<RawInline <span title=\"a'>b\" c='d\">e'>>x<RawInline </span>>\"]"),
    ("<span title=\"a>x</span>", "[Para \"<span title=\"a>x<RawInline </span>>\"]"),
    ("a <b title='x>y'>z</b> <i x=\"q\">w</i> y>",
     "[Para \"a <RawInline <b title='x>y'>>z<RawInline </b>> <RawInline <i x=\"q\">>w<RawInline </i>> y>\"]"),
    ("<SPAN>x</Span >", "[Para \"<RawInline <SPAN>>x<RawInline </Span >>\"]"),
    ("<code>a<code>b</code>c</code>", '[Para "<Code a<code>b</code>c>"]'),
    ("<code/>x", "[Para \"<RawInline <code/>>x\"]"),
    # tabs: stops every four columns
    ("x\ta", '[Para "x a"]'),
    (" a\tb", '[Para "<Code a\u00a0\u00a0b>"]'),
    (" \u00e9\tb", '[Para "<Code \u00e9\u00a0\u00a0b>"]'),
    # <pre> and highlighted source keep their tabs, as the wiki shows them.
    ("<pre>\tx\ta</pre>\n<source lang=c>int\tx;</source>\n\n ab\tc",
     "[CodeBlock '\\tx\\ta', CodeBlock{.c} 'int\\tx;', Para \"<Code ab\u00a0c>\"]"),
    # So do <nowiki> and a formula's source.
    ("<math>x\ty</math>", "[Para \"<Math x\ty>\"]"),
    # The wiki decodes character references in addresses and page names,
    # and percent escapes in page names.
    ("[[x&#39;&#39;y|one]] [[A&amp;B]] [[a%27%27b|c]] [http://a.b/?a=1&amp;b=2 d] http://q/?a&amp;b=1",
     "[Para \"<Link{.wikilink} one x''y> <Link{.wikilink} A&B A&B> <Link{.wikilink} c a''b> "
     "<Link d http://a.b/?a=1&b=2> <Link http://q/?a&b=1 http://q/?a&b=1>\"]"),
    # A bare address ends before a reference to a character it ends at and
    # keeps a final reference's ";"; a bracketed one ends before "&lt;" or
    # "&gt;", which open its label; a picture's name is decoded once.
    ("http://a/b&#60;c http://a/b&nbsp;c http://a/b&amp; x [http://a/b&gt;c d] [[File:A&amp;lt;b.png]]",
     "[Para \"<Link http://a/b http://a/b><c <Link http://a/b http://a/b>\u00a0c <Link http://a/b& http://a/b&> x "
     "<Link >c d http://a/b> <Image A&lt;b.png A&lt;b.png>\"]"),
]


@pytest.mark.parametrize("source,expected", CASES, ids=[c[0][:30] for c in CASES])
def test_read(source, expected):
    assert b(source) == expected


@pytest.mark.parametrize("source,text,meta", [
    ("__NOTOC__\nText", '[Para "Text"]', {"notoc": True}),
    ("A __TOC__ B", '[Para "A B"]', {"toc": True}),
    ("__NOTOC__ __NOTOC__", "[]", {"notoc": True}),
    ("__NOTOC__ __FORCETOC__ x", '[Para "x"]', {"notoc": True, "forcetoc": True}),
    ("__notoc__ __UNKNOWN__ __NOTOC", '[Para "__notoc__ __UNKNOWN__ __NOTOC"]', {}),
    ("<nowiki>__NOTOC__</nowiki>", '[Para "__NOTOC__"]', {}),
])
def test_behaviour_switches(source, text, meta):
    doc = read(source)
    assert blocks(doc["blocks"]) == text
    assert {k: v["c"] for k, v in doc["meta"].items()} == meta
    assert all(v["t"] == "MetaBool" for v in doc["meta"].values())


@pytest.mark.parametrize("fmt,headings,ids", [
    ("mediawiki", ["Hello World", "Hello World", "Hello World"], ["hello_world", "hello_world_1", "hello_world_2"]),
    ("mediawiki", ["1. Intro", "A - B", "Ça va ?", "2024", "a ! b"], ["intro", "a___b", "ça_va_", "section", "a_b"]),
    ("mediawiki+ascii_identifiers", ["Ça va"], ["ca_va"]),
    ("mediawiki+gfm_auto_identifiers", ["🚀 Launch", "👍", "Intro", "Intro"],
     ["rocket-launch", "thumbsup", "intro", "intro-1"]),
    ("mediawiki-auto_identifiers", ["A", "A"], ["", ""]),
])
def test_heading_identifiers(fmt, headings, ids):
    doc = read("\n".join(f"== {h} ==" for h in headings), fmt)
    assert [x["c"][1][0] for x in doc["blocks"]] == ids


def test_extensions():
    assert b('"a b" and "c', "mediawiki+smart") == '[Para "<Quoted a b> and "c"]'
    assert b('"a b"') == '[Para ""a b""]'
    assert b("日本\n語 a\nb", "mediawiki+east_asian_line_breaks") == '[Para "日本語 a\\nb"]'
    assert b("日本\n語") == '[Para "日本\\n語"]'


def test_notes_do_not_nest():
    # The first closing tag ends a note: notes opened inside it are text,
    # and so are the closing tags left over.
    doc = read("<ref>" * 64 + "''a''" + "</ref>" * 64)
    para = doc["blocks"][0]["c"]
    assert [x["t"] for x in para] == ["Note", "Str"]
    assert blocks(para[0]["c"]) == '[Plain "' + "<RawInline <ref>>" * 63 + '<Emph a>"]'
    assert para[1]["c"] == "</ref>" * 63


def test_inline_nesting_limit():
    # The 65th nested inline parse takes its text as plain words: the
    # paragraph's own element is lexed with the paragraph, so 65 elements.
    doc = read("<sup>" * 70 + "''a''" + "</sup>" * 70)
    x = doc["blocks"][0]["c"][0]
    depth = 0
    while x["t"] == "Superscript":
        depth += 1
        x = x["c"][0]
    assert depth == 65
    assert inl([x]) == "<sup>" * 5 + "''a''" + "</sup>" * 5


@pytest.mark.parametrize("text,emph,strong", [
    ("''a" * 100_000, 50_000, 0),
    ("'''''a'''b " * 50_000, 25_000, 50_000),
    ("'''a''b\n" * 50_000, 50_000, 0),
    ("x ''\n" * 100_000, 0, 0),
])
def test_many_marks(text, emph, strong):
    # Every mark of a long line or of many lines is read, once.
    out = convert("mediawiki", "json", text)
    assert (out.count('"t":"Emph"'), out.count('"t":"Strong"')) == (emph, strong)


def test_crlf_lines():
    assert b("== A ==\r\nb\r\nc\r\n\r\nd") == '[Header 2{#a} "A", Para "b\\nc", Para "d"]'


# Heading lines with "=" in their titles, as manuals and NEWS files write
# them, judged by a wikitext parser: level and title.
HEADING_FORMS = [
    "== a = b ==", "== x=y ==", "= a = b =", "== a == b ==", "==a==b==", "=== a == b ===",
    "== a=b=c ==", "== = ==", "=== A ==", "== A ===", "======= A =======", "=====", "===",
    "== A ==  ", "== A == <!-- c -->", "== [[P|a=b]] x ==", "== <code>a=b</code> ==",
]


@pytest.mark.parametrize("line", HEADING_FORMS)
def test_headings_with_equals_as_the_wiki_reads_them(line):
    from tools import need_module

    wtp = need_module("wikitextparser")
    want = [(s.level, s.title) for s in wtp.parse(line).sections if s.title is not None]
    assert len(want) == 1
    level, title = want[0]
    doc = read(line + "\n\nafter")["blocks"]
    assert [x["t"] for x in doc] == ["Header", "Para"], line
    assert doc[0]["c"][0] == level
    # The title read as paragraph text, behind a word so that it opens nothing.
    assert "p " + inl(doc[0]["c"][2]) == inl(read("p " + title.strip())["blocks"][0]["c"]), line


# ------------------------------------------------------------ a second parser agrees


def _generated_pages(count, seed=11):
    """Pages of headings, templates, comments, emphasis, links and lists in
    random order, made up here."""
    import random

    rnd = random.Random(seed)
    words = ["alpha", "beta", "x", "''e''", "'''s'''", "[[P]]", "[[Q|r]]", "&amp;", "{{t}}", "{{t|a=b}}"]

    def text():
        return " ".join(rnd.choice(words) for _ in range(rnd.randint(1, 5)))

    pieces = [
        lambda: (lambda k: "=" * k + " " + text() + " " + "=" * k)(rnd.randint(1, 6)),
        lambda: "{{Box|" + text() + "|n=" + text() + "}}",
        lambda: "{{Box\n| a = " + text() + "\n}}",
        lambda: text() + " <!-- " + text() + " --> " + text(),
        lambda: "<!-- note -->",
        lambda: text() + "\n" + text(),
        lambda: "* " + text() + "\n** " + text(),
        lambda: "<pre>" + text() + "</pre>",
        lambda: "----",
    ]
    for _ in range(count):
        yield "\n\n".join(rnd.choice(pieces)() for _ in range(rnd.randint(1, 6)))


@pytest.fixture(scope="module")
def parser_inputs():
    from tools import need_module

    return need_module("mwparserfromhell"), list(_generated_pages(400))


def _raw_sources(node, kind, out):
    if isinstance(node, dict):
        if node.get("t") == "Header" and kind == "Header":
            out.append(node["c"][0])
        if node.get("t") in ("RawBlock", "RawInline") and kind == "mediawiki" and node["c"][0] == "mediawiki":
            out.append(node["c"][1])
        for v in node.values():
            _raw_sources(v, kind, out)
    elif isinstance(node, list):
        for v in node:
            _raw_sources(v, kind, out)
    return out


def test_second_parser_agrees(parser_inputs):
    import re

    mwp, inputs = parser_inputs
    verbatim = re.compile(r"<\s*/?\s*(pre|nowiki|math|source|syntaxhighlight)", re.I)
    for src in inputs:
        doc = json.loads(convert("mediawiki", "json", src))
        code = mwp.parse(src)
        # Single-line headings with as many "=" on either side: the same
        # levels, in order.
        ours = iter(_raw_sources(doc["blocks"], "Header", []))
        for h in code.filter_headings(recursive=False):
            s = str(h).strip()
            m = re.fullmatch(r"(=+)([^=\n](?:[^\n]*[^=\n])?)(=+)", s)
            if m and len(m.group(1)) == len(m.group(3)) == h.level:
                assert any(level == h.level for level in ours), src
        # Templates named by a word, outside tags and without nested braces:
        # the same source.
        if "<" not in src:
            templates = _raw_sources(doc["blocks"], "mediawiki", [])
            for t in code.filter_templates(recursive=False):
                s = str(t)
                if len(s) > 4 and (s[2].isalnum() or s[2] == ":") and s.count("{{") == 1 and "'''" not in s:
                    assert s in templates, src
        # Comments outside verbatim text leave nothing behind.
        if not verbatim.search(src):
            text = json.dumps(doc, ensure_ascii=False)
            for c in code.filter_comments():
                assert json.dumps(str(c), ensure_ascii=False)[1:-1] not in text, src


# Where a template ends, as a second parser reads it: braces in verbatim
# regions do not count.
@pytest.mark.parametrize("src", [
    "x {{a|<nowiki>}}</nowiki>}} {{b|<pre>}}</pre>}} {{c|<math>}}</math>}} y",
    "{{d|<source>}}</source>|<syntaxhighlight>{{</syntaxhighlight>}} z",
    "{{e|<nowiki>{{</nowiki>|b}} c}} {{f|<nowiki/>}}}} {{g|<nowiki>}} y",
])
def test_template_ends_as_wikitextparser_reads_them(src):
    from tools import need_module

    wtp = need_module("wikitextparser")
    assert _raw_sources(read(src)["blocks"], "mediawiki", []) == [t.string for t in wtp.parse(src).templates]
