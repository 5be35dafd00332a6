"""Text and wiki writers on forms that the HTML, man, rst and LaTeX readers
give and markdown never does."""
import pytest

from _velorin import convert
from tree import SP, doc, image, link, para, ws


# An <img> without src: an image or file markup of no address shows
# nothing (or is an error), so the description stands in.
@pytest.mark.parametrize("fmt, bad", [("asciidoc", "image:"), ("mediawiki", "File:"), ("dokuwiki", "{{"),
                                      ("jira", "!"), ("rst", "image::"), ("org", "[[]]")])
def test_image_without_address_is_its_description(fmt, bad):
    out = convert("json", fmt, doc(para(link([image(ws("Valid XHTML"), "")], "http://v.example/"), SP,
                                        image(ws("alt only"), ""))))
    assert "Valid XHTML" in out and "alt only" in out and bad not in out, out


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
