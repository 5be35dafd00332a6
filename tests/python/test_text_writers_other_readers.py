"""Text and wiki writers on forms that the HTML, man, rst and LaTeX readers
give and markdown never does."""
import io
import re
import zipfile

import pytest

from _velorin import convert
from tree import SP, doc, image, link, para, s, ws


# An <img> without src: an image or file markup of no address shows
# nothing (or is an error), so the description stands in. A picture without
# either leaves nothing behind. The office formats, which embed pictures,
# are read back.
NO_ADDRESS = doc(para(link([image(ws("Valid XHTML"), "")], "http://v.example/"), SP, image(ws("alt only"), ""),
                      SP, image([], ""), s("end")))


@pytest.mark.parametrize("fmt, bad", [("asciidoc", "image:"), ("mediawiki", "File:"), ("dokuwiki", "{{"),
                                      ("jira", "!"), ("rst", "image::"), ("org", "[[]]"),
                                      ("latex", "includegraphics"), ("typst", "image("), ("odt", "Pictures/"),
                                      ("docx", "graphicData")])
def test_image_without_address_is_its_description(fmt, bad):
    out = convert("json", fmt, NO_ADDRESS)
    if isinstance(out, bytes):
        assert bad.encode() not in zlib_members(out)
        out = convert(fmt, "plain", out)
    assert "Valid XHTML" in out and "alt only" in out and bad not in out, out
    assert re.search(r"alt only\s*end", out), out


def zlib_members(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        return b"".join(z.read(n) for n in z.namelist())


# Pictures LaTeX and Typst cannot load: without a description, one on the
# network is written as its address; one in a data address leaves nothing
# in LaTeX.
@pytest.mark.parametrize("fmt, url, expected", [
    ("latex", "https://e.org/p%1#x.png", "a \\nolinkurl{https://e.org/p\\%1\\#x.png} b"),
    ("latex", "data:image/png;base64,AA==", "a b"),
    ("typst", "https://e.org/p%1#x.png", 'a #link("https://e.org/p%1#x.png") b'),
])
def test_unloadable_picture_without_description(fmt, url, expected):
    out = convert("json", fmt, doc(para(s("a"), SP, image([], url), SP, s("b"))))
    assert expected in out, out


# A LaTeX figure: a labelled image without a description and a caption.
@pytest.mark.parametrize("fmt", ["plain", "jira", "mediawiki", "rst", "asciidoc", "org", "dokuwiki", "man",
                                 "markdown"])
def test_figure_caption_is_written(fmt):
    out = convert("latex", fmt, "\\begin{figure}\\includegraphics{spiral}\\caption{A spiral shape}"
                                "\\label{f:spiral}\\end{figure}\n")
    assert "A spiral shape" in out, out


# A man page's NOTES: ".IP \" 1.\" 4" items become terms "1.", which start a
# line in every markdown dialect and must not read as an ordered list.
@pytest.mark.parametrize("fmt", ["markdown", "gfm", "commonmark", "markdown_strict", "rst"])
def test_numbered_term_is_not_a_list(fmt):
    page = ".TH T 1\n.SH NOTES\n.IP \" 1.\" 4\npolkit\n.RS 4\nhttps://example.org/polkit\n.RE\n"
    out = convert("man", fmt, page)
    back = convert({"markdown": "markdown", "rst": "rst"}.get(fmt, "commonmark"), "json", out)
    assert '"OrderedList"' not in back and '"1.' in back, out
