"""The OPML reader: outlines as headings by depth, notes as markdown, head
fields as metadata, smart punctuation in outline text, and a tokenizer that
degrades instead of failing."""
import json
import random
import xml.etree.ElementTree as ET

import pytest

import _velorin
from mdjson import blocks


def read(text, fmt="opml"):
    return json.loads(_velorin.convert(fmt, "json", text))


def heads(text):
    return blocks(read(text)["blocks"])


def body(*outlines):
    return "<opml><body>" + "".join(outlines) + "</body></opml>"


def outline(text):
    return '<outline text="%s"/>' % text


EMPTY_META = {"author": {"t": "MetaList", "c": []}, "date": {"t": "MetaInlines", "c": []},
              "title": {"t": "MetaInlines", "c": []}}


@pytest.mark.parametrize("text", ["", "plain text", "<opml><head></head></opml>",
                                  "<wrap><opml><head><title>T</title></head><body>"
                                  "<outline text='A'/></body></opml></wrap>"])
def test_empty_documents(text):
    doc = read(text)
    assert doc["meta"] == EMPTY_META and doc["blocks"] == []


def test_nested_example_and_metadata():
    doc = read('<?xml version="1.0"?><opml version="2.0"><head><title>  My  list\n</title>'
               "<title>second</title><ownerName></ownerName><dateModified>Mon, 1 Jan</dateModified>"
               '</head><body><outline text="A"><outline text="B" _note="*x*"/></outline>'
               '<outline text="C"><outline text="D"><outline text="E" _note="n"/></outline></outline>'
               "</body></opml>")
    assert blocks(doc["blocks"]) == ('[Header 1 "A", Header 2 "B", Para "<Emph x>", Header 1 "C", '
                                     'Header 2 "D", Header 3 "E", Para "n"]')
    title = doc["meta"]["title"]["c"]
    assert [i["t"] for i in title] == ["Space", "Str", "Space", "Str", "SoftBreak"]
    assert doc["meta"]["author"] == {"t": "MetaList", "c": [{"t": "MetaInlines", "c": []}]}
    assert [i.get("c") for i in doc["meta"]["date"]["c"]] == ["Mon,", None, "1", None, "Jan"]


@pytest.mark.parametrize("source, expected", [
    ('<outline type="LINK" url="http://u" text="L"/>', '[Header 1 "<Link L http://u>"]'),
    ('<outline type="link" text="L"/>', '[Header 1 "<Link L >"]'),
    # A feed without an address keeps its type, to be a feed when written again.
    ('<outline type="rss" url="http://u" text="L"/>', '[Header 1{outline-type=rss} "L"]'),
    ("<outline text=unquoted/>", '[Header 1 ""]'),
    ("<outline/>", '[Header 1 ""]'),
    ('<outline text="a" text="b"/>', '[Header 1 "b"]'),
    ('<outline text="&amp;amp; &lt;b&gt;x&lt;/b&gt;"/>', '[Header 1 "& <Strong x>"]'),
    # Ampersands that start no reference stay as written, between ones that do.
    ('<outline text="a&amp;b &amp;amp &amp;ampx &amp;#65 &amp;# x&amp;"/>', '[Header 1 "a&b & &ampx A &# x&"]'),
    ('<outline text="a"/><!-- <outline text="no"/> --><?pi x?><outline text="b"/>',
     '[Header 1 "a", Header 1 "b"]'),
    ('<group><outline text="inside"/></group><outline text="after"/>', '[Header 1 "after"]'),
    # An end tag closes the innermost element whatever its name.
    ('<outline text="a"><x></outline><outline text="b"/>', '[Header 1 "a", Header 2 "b"]'),
    # A "<" that starts no element is skipped up to its ">"; reading goes on.
    ('<outline text="a">x <> y<outline text="b"/></outline>', '[Header 1 "a", Header 2 "b"]'),
    ('<outline text="a">x < <outline text="gone"/>y<outline text="b"/>',
     '[Header 1 "a", Header 2 "b"]'),
    # A first outline with empty text, a note and no children holds what comes
    # before the first heading: its note alone. Every other outline with empty
    # text is still a heading.
    ('<outline text="" _note="lead *x*"/><outline text="A"/>', '[Para "lead <Emph x>", Header 1 "A"]'),
    ('<outline text="" _note="only"></outline>', '[Para "only"]'),
    ('<outline text="" title="" _note="only"/>', '[Para "only"]'),
    ('<outline text="" _note="n"><outline text="c"/></outline>', '[Header 1 "", Para "n", Header 2 "c"]'),
    ('<outline text="A"/><outline text="" _note="n"/>', '[Header 1 "A", Header 1 "", Para "n"]'),
    ('<outline _note="n"/>', '[Header 1 "", Para "n"]'),
    ('<outline text=""/>', '[Header 1 ""]'),
    ('<outline text="" _note=""/><outline text="A"/>', '[Header 1 "", Header 1 "A"]'),
    ('<outline text="" _note=" &#10;"/>', '[Header 1 ""]'),
    ('<outline text="" type="link" url="u" _note="n"/>', '[Header 1 "<Link  u>", Para "n"]'),
    # A feed keeps its heading as a link does, title or none.
    ('<outline text="" title="" type="rss" xmlUrl="f" _note="n"/><outline text="B"/>',
     '[Header 1{outline-type=rss xmlurl=f} "<Link  f>", Para "n", Header 1 "B"]'),
    ('<outline text="" type="RSS" htmlUrl="h" _note="n"/>', '[Header 1{outline-type=RSS htmlurl=h} "", Para "n"]'),
    # One that says nothing but its type is what comes before the first heading.
    ('<outline text="" type="rss" _note="n"/><outline text="B"/>', '[Para "n", Header 1 "B"]'),
    ('<outline text="" title="" type="RSS" _note="n"/>', '[Para "n"]'),
])
def test_outline_forms(source, expected):
    assert heads(body(source)) == expected


SMART = [
    ("it's", "it\u2019s"),
    ("a 'word'", "a <Quoted word>"),
    ('a &quot;word&quot;', "a <Quoted word>"),
    ("&quot;open", "\u201copen"),
    ("end&quot;", "end\u201d"),
    ("'90s", "\u201990s"),
    ("''", "\u2019\u2019"),
    ("&quot;&quot;", "<Quoted >"),
    ("&quot;&lt;em&gt;x&lt;/em&gt;&quot;", "\u201d<Emph x>\u201d"),
    ("&quot;a 'b' c&quot;", "<Quoted a <Quoted b> c>"),
    ("&quot;a 'b&quot; c'", "<Quoted a \u2019b> c\u2019"),
    ("a--b---c----d-----e", "a\u2013b\u2014c\u2014-d\u2014\u2013e"),
    ("x... y....", "x\u2026 y\u2026."),
]


@pytest.mark.parametrize("text, expected", SMART)
def test_smart_punctuation(text, expected):
    assert heads(body(outline(text))) == '[Header 1 "%s"]' % expected


def test_smart_details():
    doc = read(body(outline("a 'x' &lt;code&gt;&quot;w&quot; -- 'q'&lt;/code&gt;")))
    code = [i for i in doc["blocks"][0]["c"][2] if i["t"] == "Code"][0]
    assert code["c"][1] == "\u201cw\u201d \u2013 \u2018q\u2019"
    quoted = doc["blocks"][0]["c"][2][2]
    assert quoted == {"t": "Quoted", "c": [{"t": "SingleQuote"}, [{"t": "Str", "c": "x"}]]}
    # Extension switches change neither outline text nor notes.
    src = body('<outline text="a -- b" _note="*x* -- y"/>')
    assert read(src) == read(src, "opml-smart-footnotes")


def test_note_metadata_error_fails_the_read():
    with pytest.raises(Exception, match="YAML|metadata"):
        _velorin.convert("opml", "json", body('<outline text="a" _note="---\nk: [unclosed\n---\n"/>'))


def random_feed(seed):
    r = random.Random(seed)
    lines, depth = ["<?xml version='1.0'?>", "<opml version='2.0'><head><title>Feeds</title></head><body>"], 0
    for n in range(200):
        if depth and r.random() < 0.3:
            lines.append("</outline>")
            depth -= 1
            continue
        attrs = 'text="feed %d &amp; co" title="t%d" type="rss" xmlUrl="http://x/%d"' % (n, n, n)
        if r.random() < 0.4:
            lines.append("<outline %s>" % attrs)
            depth += 1
        else:
            lines.append("<outline %s/>" % attrs)
    lines += ["</outline>"] * depth + ["</body></opml>"]
    return "\n".join(lines)


def test_feed_lists_match_an_xml_parser():
    for seed in range(5):
        text = random_feed(seed)
        expected = []

        def walk(e, level):
            for child in e:
                if child.tag == "outline":
                    expected.append((level, child.get("text")))
                    walk(child, level + 1)
        walk(ET.fromstring(text.split("\n", 1)[1]).find("body"), 1)
        def flat(inlines):  # a feed's heading is a link to the feed
            return "".join(flat(i["c"][1]) if i["t"] == "Link" else i.get("c", " ") for i in inlines)
        got = [(b["c"][0], flat(b["c"][2])) for b in read(text)["blocks"]]
        assert got == expected


def test_hostile_input_is_linear_and_safe():
    deep = "<opml><body>" + "<outline text='x'>" * 1_000_000
    out = _velorin.convert("opml", "json", deep)
    assert out.count('"Header"') == 1_000_000 and "[1000000," in out
    quotes = " 'x" * 100_000 + ' "y"' * 100_000
    doc = read(body(outline(quotes)))
    assert len(doc["blocks"]) == 1
    nested = _velorin.convert("opml", "json", body(outline("&lt;em&gt;'a" * 50_000)))
    # Markup nests as deep as the readers' bound allows; every word stays.
    assert nested.count('"Emph"') == 10_000 and nested.count("a") >= 50_000


@pytest.mark.parametrize("text", ['<outline text="A"><outline text="B" _note="b text"/></outline>',
                                  '<opml version="2.0"><outline text="A"><outline text="B" _note="b text"/>'
                                  '</outline></opml>'])
def test_outlines_without_a_body(text):
    # The writer's output without standalone: its outlines must read back.
    assert [b["t"] for b in read(text)["blocks"]] == ["Header", "Header", "Para"]


def test_writer_fragment_reads_back():
    out = _velorin.convert("markdown", "opml", "# a\n\ntext\n\n## b\n")
    assert _velorin.convert("opml", "markdown", out).split() == ["#", "a", "text", "##", "b"]
