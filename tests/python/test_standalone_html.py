"""Standalone assembly with the HTML writers: HTML-style variables, the
highlighting style sheet, and the table of contents built before sections are
numbered."""
import pytest

from _velorin import convert
from docjson import doc_json, header, meta_str, para

CODE = {"t": "CodeBlock", "c": [["", ["rust"], []], "fn main() {\n    let x = 1;\n}\n"]}


def html(src, template, **kwargs):
    return convert("json", "html", src, template=template, **kwargs)


class TestHtmlStyleVariables:
    def test_title_date_and_authors(self):
        src = doc_json(meta={
            "title": meta_str("a<b"),
            "date": meta_str("2024"),
            "author": {"t": "MetaList", "c": [meta_str("Ann"), meta_str(""),
                                              {"t": "MetaBool", "c": True}, meta_str("Bo")]},
        })
        out = html(src, "$pagetitle$|$date-meta$|$for(author-meta)$[$author-meta$]$endfor$")
        assert out == "a&lt;b|2024|[Ann][Bo]"

    def test_no_title_no_pagetitle(self):
        out = html(doc_json(), "[$pagetitle$]$if(author-meta)$A$endif$")
        assert out == "[]"

    def test_highlighting_css_needs_a_theme_and_highlighted_code(self):
        t = "$if(highlighting-css)$CSS$endif$"
        assert html(doc_json([CODE]), t, highlight_style="tango") == "CSS"
        assert html(doc_json([para("x")]), t, highlight_style="tango") == ""
        assert html(doc_json([CODE]), t) == ""
        assert html(doc_json([CODE]), t, no_highlight=True, highlight_style="tango") == ""

    def test_highlighting_css_is_the_theme(self):
        a = html(doc_json([CODE]), "$highlighting-css$", highlight_style="tango")
        b = html(doc_json([CODE]), "$highlighting-css$", highlight_style="zenburn")
        assert a and b and a != b


class TestNumberingAndToc:
    SRC = doc_json([header(1, "a", "Alpha"), para("x"), header(2, "b", "Beta")])

    def test_standalone_toc_lists_numbered_entries(self):
        out = html(self.SRC, "$toc$|$body$", number_sections=True, toc=True)
        toc, body = out.split("|", 1)
        assert "Alpha" in toc and "Beta" in toc
        assert "1.1" in toc and "1.1" in body
        assert 'href="#a"' in toc

    def test_without_standalone_headers_are_numbered_and_no_toc(self):
        out = convert("json", "html", self.SRC, number_sections=True, toc=True)
        assert "1.1" in out
        assert 'href="#a"' not in out

    def test_json_output_is_never_numbered(self):
        assert convert("json", "json", self.SRC, number_sections=True) == self.SRC


def test_html_and_html5_are_one_writer():
    src = doc_json([header(1, "a", "A"), para("x"), CODE], meta={"title": meta_str("T")})
    kwargs = dict(standalone=True, toc=True, number_sections=True, highlight_style="kate")
    assert convert("json", "html", src, **kwargs) == convert("json", "html5", src, **kwargs)


def test_partial_extension_is_the_spec_name(tmp_path):
    (tmp_path / "p.html").write_text("html")
    (tmp_path / "p.html5").write_text("html5")
    for spec, out in [("html", "html"), ("html5", "html5"), ("html5+smart", "html5")]:
        assert convert("json", spec, doc_json(), template="$p()$",
                       template_dir=str(tmp_path)) == out


def test_default_template_is_used_when_standalone():
    out = convert("json", "html", doc_json([para("x")], meta={"title": meta_str("T")}),
                  standalone=True)
    assert "<title>T</title>" in out
    assert out.endswith("\n") and not out.endswith("\n\n")
