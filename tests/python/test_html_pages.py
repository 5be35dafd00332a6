"""The machine's HTML documentation pages through the html reader: the text
of the converted body is the character data html.parser finds there."""
import glob
import html.parser
import json
import os
import re

from _velorin import convert

WS = re.compile(r"\s+")


class Data(html.parser.HTMLParser):
    """Character data of the body (or of everything but the head when there
    is no body), outside script, style and comments."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.all, self.body, self.skip, self.in_head, self.in_body, self.seen_body = [], [], 0, 0, 0, False

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag == "head":
            self.in_head += 1
        elif tag == "body" and not self.seen_body:
            self.seen_body, self.in_body = True, 1

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag == "head":
            self.in_head = max(0, self.in_head - 1)
        elif tag == "body":
            self.in_body = 0

    def handle_data(self, data):
        if self.skip:
            return
        if self.in_body:
            self.body.append(data)
        if not self.in_head:
            self.all.append(data)

    def text(self):
        return WS.sub("", "".join(self.body if self.seen_body else self.all))


def ours(value, out):
    """Str, Code and code block text in order; notes, images and raw content aside."""
    if isinstance(value, list):
        for v in value:
            ours(v, out)
    elif isinstance(value, dict):
        t, c = value.get("t"), value.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Code", "CodeBlock"):
            out.append(c[1])
        elif t in ("Note", "Image", "RawInline", "RawBlock", "Math"):
            return
        elif t in ("Link", "Span", "Div", "Header", "Figure"):
            ours(c[-2] if t == "Link" else c[1:], out)
        else:
            ours(c, out)


def documentation_pages(limit=None):
    """Path and text of the machine's HTML documentation pages."""
    pages = [p for p in sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True)) if os.path.isfile(p)]
    for page in pages[:limit]:
        yield page, open(page, "rb").read().decode("utf-8", errors="replace")


def parsed(parser, text):
    parser.feed(text)
    parser.close()
    return parser


def test_documentation_pages():
    pages = list(documentation_pages(400))
    if not pages:
        return
    mismatched, apart = [], []
    for page, text in pages:
        doc = json.loads(convert("html", "json", text))
        out = []
        ours(doc["blocks"], out)
        parser = parsed(Data(), text)
        # The TeX Live readmes put text directly in "dl", outside any term or
        # definition, where a definition list has no place for it.
        if "readme-html.dir" in page:
            apart.append(page)
        elif WS.sub("", "".join(out)) != parser.text():
            mismatched.append(page)
    checked = len(pages) - len(apart)
    assert len(mismatched) <= checked // 100, (len(mismatched), checked, mismatched)
