"""Org, DokuWiki and RTF bodies written to HTML a block at a time, as the readers
finish them, come out as the HTML of the whole tree (read to JSON and
written from it, a road that holds the whole document)."""
import pytest

from _velorin import convert

ORG = "\r\n".join([
    "#+TITLE: Streamed",
    "* TODO First heading :tag:x:",
    ":PROPERTIES:",
    ":CUSTOM_ID: first",
    ":END:",
    "Text with a note[fn:1] and the same note again[fn:1], *bold* and /it/.",
    "",
    "[fn:1] The note, with a [[https://example.org][link]].",
    "",
    "",
    "#+CAPTION: A table",
    "#+NAME: tab",
    "| a | b |",
    "|---+---|",
    "| 1 |",
    "",
    "#+CAPTION: A figure",
    "[[file:picture.png]]",
    "",
    "- one",
    "  - nested",
    "- two",
    "",
    "#+begin_quote",
    "quoted *text*",
    "#+end_quote",
    "",
    ":NOTES:",
    "a drawer",
    ":END:",
    "",
    "#+NAME: code",
    "#+begin_src python",
    "print(1)",
    "#+end_src",
    "-----",
    ": fixed width",
    "** Second heading",
    "Last paragraph.",
])

RTF_HEAD = rb"{\rtf1\ansi{\fonttbl{\f0\froman Serif;}{\f1\fmodern Courier New;}}" \
    rb"{\stylesheet{\s0 Normal;}{\s1\outlinelevel0 heading 1;}}" \
    rb"{\*\listtable{\list\listid7{\listlevel\levelnfc0\levelstartat3}{\listlevel\levelnfc23}}}" \
    rb"{\*\listoverridetable{\listoverride\listid7\ls1}}" \
    rb"{\info{\title Streamed}}"
RTF_BODY = [
    rb"\pard\s1 Heading\par",
    rb"\pard Text {\b bold {\i both}} and a note{\super\chftn{\footnote\pard\plain{\super\chftn} note\par}}.\par",
    rb"\pard\ls1\ilvl0 first\par\pard\ls1\ilvl1 nested\par\pard\ls1\ilvl0 second\par",
    rb"\trowd\cellx1000\cellx2000\cellx3000\pard\intbl a\cell b\cell\row",
    rb"\trowd\cellx1000\pard\intbl only\cell\row\pard\intbl trailing\par",
    rb"\pard\f1 mono code\par\pard\f0 ",
    rb'{\field{\*\fldinst HYPERLINK "https://example.org"}{\fldrslt link {\i text}}}\par',
    rb"{\*\bkmkstart mark}marked{\*\bkmkend mark}\par",
    rb"{\pict\pngblip\picwgoal1440\pichgoal720 89504e470d0a1a0a}\par",
    rb"\pard last\par",
]


DOKUWIKI = "\r\n".join([
    "====== Same ======",
    "Text with **bold**, a note((the //note//)) and a [[https://example.org|link]].",
    "second line",
    "",
    "===== Same =====",
    "^ a ^ b ^",
    "| 1 |",
    "  * one",
    "    * nested",
    "  - two",
    "",
    "> quoted",
    ">> deeper",
    "<code python>",
    "print(1)",
    "</code> after the code",
    "----",
    "  indented code",
    "",
    "日本語の",
    "文章 <file>x</file> tail",
    "== Same ==",
    "Last paragraph.",
])


def whole_tree(fmt, data, **options):
    return convert("json", "html", convert(fmt, "json", data), **options)


@pytest.mark.parametrize("options", [{}, {"wrap": "none"}, {"columns": 20}])
def test_org_body_streamed_equals_whole_tree(options):
    out = convert("org", "html", ORG, **options)
    assert out == whole_tree("org", ORG, **options)
    # Everything is there: the note shown twice, the figure and both headings.
    flat = " ".join(out.split())
    assert flat.count("The note") == 2 and "<figure" in flat and "Second heading" in flat


@pytest.mark.parametrize("fmt", ["dokuwiki", "dokuwiki+east_asian_line_breaks", "dokuwiki+auto_identifiers",
                                 "dokuwiki+auto_identifiers+gfm_auto_identifiers+ascii_identifiers"])
@pytest.mark.parametrize("to", ["html", "html4"])
def test_dokuwiki_body_streamed_equals_whole_tree(fmt, to):
    out = convert(fmt, to, DOKUWIKI)
    assert out == convert("json", to, convert(fmt, "json", DOKUWIKI))
    # Headings of one text share one set of identifiers across the runs.
    if "+auto" in fmt:
        assert 'id="same"' in out and 'id="same-1"' in out and 'id="same-2"' in out


@pytest.mark.parametrize("options", [{}, {"wrap": "none"}])
def test_rtf_body_streamed_equals_whole_tree(options):
    # Each block alone and all of them together: a table, a list or a note
    # is handed out only once complete.
    for body in RTF_BODY + [b"\n".join(RTF_BODY)]:
        data = RTF_HEAD + body + b"}"
        assert convert("rtf", "html", data, **options) == whole_tree("rtf", data, **options), body


def test_rtf_streamed_keeps_blocks_in_order():
    out = convert("rtf", "html", RTF_HEAD + b"\n".join(RTF_BODY) + b"}")
    order = [out.index(w) for w in ("Heading", "bold", "first", "<table", "mono code", "link", "marked", "last")]
    assert order == sorted(order)


def test_streamed_readers_report_bad_input():
    # Org is text: bytes that are not UTF-8 are refused on either road.
    with pytest.raises(Exception) as streamed:
        convert("org", "html", b"* \xff\n")
    with pytest.raises(Exception) as whole:
        convert("org", "json", b"* \xff\n")
    assert type(streamed.value) is type(whole.value)
    # RTF takes Latin-1 bytes.
    assert "caf\u00e9" in convert("rtf", "html", b"{\\rtf1 caf\xe9\\par}")
