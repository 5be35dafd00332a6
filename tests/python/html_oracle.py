"""What html.parser finds in a page, and the same read off a converted
document, for comparing the html reader with it: the character data of the
body, and the cells of every table. Used by the tests on small pages and by
bench/html_reader.py on the installed documentation."""
import collections
import html.parser
import re

WS = re.compile(r"\s+")
# Elements whose edges separate words for html.parser's side of the
# comparison, as block boundaries do on ours.
BREAKS = {
    "p", "div", "br", "li", "ul", "ol", "dl", "dt", "dd", "table", "tr", "td", "th", "caption", "thead", "tbody",
    "tfoot", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote", "hr", "section", "header", "footer", "nav",
    "aside", "article", "figure", "figcaption", "address", "main", "center", "form", "fieldset", "details",
    "summary", "menu", "img", "body", "html", "title", "head",
}


HEAD = {"base", "link", "meta", "noscript", "script", "style", "template", "title"}


class Data(html.parser.HTMLParser):
    """Character data of everything but the head (text outside the body
    shows in it), outside script and style, with a space at block edges."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.in_title = False
        self.all, self.skip, self.in_head = [], 0, 0
        # A figure's caption comes first in the document whatever its place
        # in the figure: where each open figure and caption began.
        self.figures, self.caption = [], None

    def handle_starttag(self, tag, attrs):
        if self.in_head and tag not in HEAD:
            self.in_head = 0  # a head left open ends at the page's content
        self.in_title = tag == "title"
        if tag in ("script", "style"):
            self.skip += 1
        elif tag == "head":
            self.in_head += 1
        if tag in BREAKS:
            self.handle_data(" ")
        if tag == "figure":
            self.figures.append(len(self.all))
        elif tag == "figcaption" and self.figures:
            self.caption = len(self.all)

    handle_startendtag = handle_starttag

    def handle_endtag(self, tag):
        self.in_title = False
        if tag == "figcaption" and self.caption and self.figures:
            at, start = self.figures[-1], self.caption
            caption = self.all[start:]
            del self.all[start:]
            self.all[at:at] = caption + [" "]
            self.caption = None
        elif tag == "figure" and self.figures:
            self.figures.pop()
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag == "head":
            self.in_head = max(0, self.in_head - 1)
        if tag in BREAKS:
            self.handle_data(" ")

    def handle_data(self, data):
        # A title is the page's name wherever it stands, never shown text.
        if self.skip or self.in_title:
            return
        if self.in_head and data.strip():
            self.in_head = 0
        if not self.in_head:
            self.all.append(data)

    def words(self):
        # Text before or after the body shows in it, as browsers place it.
        return "".join(self.all).split()

    def text(self):
        """The text with all white space taken out."""
        return "".join(self.words())


def ours(value, out):
    """Text of a converted document in order, a space at every break and
    block edge; notes, images and raw content left out."""
    if isinstance(value, list):
        for v in value:
            ours(v, out)
    elif isinstance(value, dict):
        t, c = value.get("t"), value.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Space", "SoftBreak", "LineBreak"):
            out.append(" ")
        elif t == "Code":
            out.append(c[1])
        elif t == "CodeBlock":
            out.extend((" ", c[1], " "))
        elif t in ("Note", "Image", "RawInline", "RawBlock", "Math"):
            return
        elif t == "DefinitionList":
            # A term is a block edge ("dt" breaks words on html.parser's side).
            for term, definitions in c:
                out.append(" ")
                ours(term, out)
                out.append(" ")
                ours(definitions, out)
        elif t in ("Link", "Span", "Div", "Header", "Figure"):
            out.append(" " if t in ("Div", "Header", "Figure") else "")
            ours(c[-2] if t == "Link" else c[1:], out)
            out.append(" " if t in ("Div", "Header", "Figure") else "")
        else:
            block = t not in ("Emph", "Strong", "Strikeout", "Underline", "Superscript", "Subscript", "SmallCaps",
                              "Quoted", "Cite")
            if block:
                out.append(" ")
            ours(c, out)
            if block:
                out.append(" ")


class Cells(html.parser.HTMLParser):
    """The text of every "td" and "th" of every table, per table in start
    order: cells end at the next cell or row of their table, or its end."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.levels, self.skip = [], [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        elif tag == "table":
            self.tables.append(collections.Counter())
            self.levels.append({"table": self.tables[-1], "cell": None})
        elif self.levels and tag in ("td", "th", "tr", "thead", "tbody", "tfoot", "caption"):
            self.close_cell()
            if tag in ("td", "th"):
                self.levels[-1]["cell"] = []

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        elif tag == "table" and self.levels:
            self.close_cell()
            self.levels.pop()
        elif self.levels and tag in ("td", "th", "tr", "thead", "tbody", "tfoot"):
            self.close_cell()

    def close_cell(self):
        level = self.levels[-1]
        if level["cell"] is not None:
            level["table"][WS.sub("", "".join(level["cell"]))] += 1
            level["cell"] = None

    def handle_data(self, data):
        if self.skip:
            return
        for level in self.levels:
            if level["cell"] is not None:
                level["cell"].append(data)


def our_tables(value, out):
    if isinstance(value, list):
        for v in value:
            our_tables(v, out)
    elif isinstance(value, dict):
        if value.get("t") == "Table":
            counter = collections.Counter()
            out.append(counter)
            _, _, _, head, bodies, foot = value["c"]
            for part in (head[1], bodies[0][3], foot[1]):
                for r in part:
                    for c in r[1]:
                        text = []
                        ours(c[4], text)
                        counter[WS.sub("", "".join(text))] += 1
        our_tables(value.get("c"), out)


def parsed(parser, text):
    parser.feed(text)
    parser.close()
    return parser
