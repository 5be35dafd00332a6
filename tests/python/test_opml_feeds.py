"""Feed lists (outlines of type rss, outlines named only by a title), made
with lxml: nothing they say is lost on reading, and the OPML written back is
well-formed OPML 2.0 that lxml reads to the same feeds."""
import json

import pytest

import _velorin
from test_epub_epubcheck import check_both_versions
from tools import need_module

FEEDS = [
    {"type": "rss", "text": "Blog & co", "title": "Blog & co", "xmlUrl": "https://a.org/feed?x=1&y=2",
     "htmlUrl": "https://a.org/", "description": 'Says "hi"', "language": "en", "version": "RSS2"},
    {"type": "RSS", "title": "Only a title", "xmlUrl": "https://b.org/rss"},
    {"type": "rss", "text": "Text", "title": "Another title", "xmlUrl": "https://c.org/atom"},
    {"type": "rss", "text": "", "title": "Empty text", "htmlUrl": "https://d.org/"},
    {"title": "A folder named by its title"},
]


def feed_list():
    etree = need_module("lxml.etree")
    root = etree.Element("opml", version="2.0")
    etree.SubElement(etree.SubElement(root, "head"), "title").text = "Subscriptions"
    folder = etree.SubElement(etree.SubElement(root, "body"), "outline", text="Feeds")
    for attrs in FEEDS:
        etree.SubElement(folder, "outline", **attrs)
    return etree.tostring(root, xml_declaration=True, encoding="UTF-8").decode()


def feeds_of(text):
    """What lxml reads of each outline below the folder: its attributes,
    with the shown name (text, else title) unescaped once as HTML."""
    etree = need_module("lxml.etree")
    html = need_module("html")
    root = etree.fromstring(text.encode())
    assert root.tag == "opml" and root.get("version") == "2.0"
    out = []
    for o in root.find("body").find("outline").findall("outline"):
        a = dict(o.attrib)
        name = a.pop("text", "") or a.get("title", "")
        if a.get("title") == name:
            a.pop("title")
        a["name"] = html.unescape(name) if "&" in name else name
        if "type" in a:
            a["type"] = a["type"].lower()
        out.append(a)
    return out


def plain(inlines):
    return "".join(x.get("c", " ") if x["t"] == "Str" else " " if x["t"] == "Space" else plain(x["c"][1])
                   for x in inlines)


def test_feed_outlines_read_whole():
    doc = json.loads(_velorin.convert("opml", "json", feed_list()))
    headers = [b["c"] for b in doc["blocks"][1:]]
    assert [plain(h[2]) for h in headers] == ["Blog & co", "Only a title", "Text", "Empty text",
                                               "A folder named by its title"]
    # A feed's heading leads to its feed; the rest of what it says is kept.
    first_attrs = dict(headers[0][1][2])
    assert headers[0][2][0]["t"] == "Link" and headers[0][2][0]["c"][2][0] == FEEDS[0]["xmlUrl"]
    # Under lower-case keys other than a bare "type", which HTML writes validly.
    assert first_attrs == {("outline-type" if k == "type" else k.lower()): v for k, v in FEEDS[0].items()
                           if k not in ("text", "title")}
    assert dict(headers[2][1][2])["title"] == "Another title"
    assert headers[3][2][0]["t"] != "Link" and dict(headers[3][1][2])["htmlurl"] == "https://d.org/"
    assert headers[4][1] == ["", [], []]


@pytest.mark.parametrize("through", [None, "markdown", "json", "native", "html"])
def test_feed_list_round_trip(through):
    text = feed_list()
    if through:
        text = _velorin.convert(through, "opml", _velorin.convert("opml", through, text), standalone=True)
    else:
        text = _velorin.convert("opml", "opml", text, standalone=True)
    want = feeds_of(feed_list())
    assert feeds_of(text) == want
    # Once more: writing what was written changes nothing.
    assert _velorin.convert("opml", "opml", text, standalone=True) == text


HAND_WRITTEN = [
    # OPML's own names, as users write them.
    ('# [Blog](https://a.org/f.xml) {type="rss" xmlUrl="https://a.org/f.xml" htmlUrl="https://a.org/"}',
     [{"text": "Blog", "type": "rss", "xmlUrl": "https://a.org/f.xml", "htmlUrl": "https://a.org/"}]),
    # Both spellings mixed; where both are given the lower-case key wins.
    ("# [Blog](u) {outline-type=rss xmlUrl=u}", [{"text": "Blog", "type": "rss", "xmlUrl": "u"}]),
    ("# [Blog](u) {type=rss xmlurl=u xmlUrl=w Title=t}", [{"text": "Blog", "type": "rss", "xmlUrl": "u"}]),
    # A link elsewhere than the feed written stays in the text: nothing is lost.
    ("# [Blog](w) {type=rss xmlurl=u xmlUrl=w}",
     [{"text": '<a href="w">Blog</a>', "type": "rss", "xmlUrl": "u"}]),
    # A feed without an address stays a feed.
    ("# Blog {type=rss}", [{"text": "Blog", "type": "rss"}]),
    # A nameless feed before the first heading stays a feed, not a note.
    ('# [](https://u.org/f) {outline-type="rss" xmlurl="https://u.org/f"}\n\nnote\n\n# B',
     [{"text": "", "type": "rss", "xmlUrl": "https://u.org/f", "_note": "note"}, {"text": "B"}]),
]


@pytest.mark.parametrize("markdown, want", HAND_WRITTEN)
def test_feed_headings_written_by_hand(markdown, want):
    etree = need_module("lxml.etree")
    text = _velorin.convert("markdown", "opml", markdown, standalone=True)
    for _ in range(2):  # and again after reading it back
        outlines = etree.fromstring(text.encode()).find("body").iter("outline")
        assert [dict(o.attrib) for o in outlines] == want
        text = _velorin.convert("opml", "opml", text, standalone=True)


@pytest.mark.parametrize("to", ["html", "html4"])
def test_feed_headings_carry_valid_attributes(to):
    # No bare "type" on a heading, and data-* names in lower case only.
    html5lib = need_module("html5lib")
    tree = html5lib.parse(_velorin.convert("opml", to, feed_list(), standalone=True), namespaceHTMLElements=False)
    heads = list(tree.iter("h2"))
    assert heads and (to == "html4" or any(h.get("data-xmlurl") == FEEDS[0]["xmlUrl"] for h in heads))
    for h in heads:
        assert "type" not in h.attrib and all(k == k.lower() for k in h.attrib), h.attrib


def test_feed_list_books_pass_epubcheck(tmp_path):
    check_both_versions(tmp_path, "opml", feed_list(), ["Only a title", "Blog & co"])
