"""What a browser makes of written HTML: the tree our markup spells out
(each start tag opening an element that its end tag closes) against the
tree of a conforming HTML5 parser (html5lib), both as the same list of
events. Used by the HTML writer tests and by bench/html_writer_parse.py on
real documents."""
import html
import re

import html5lib

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr",
        "param", "keygen", "basefont", "bgsound", "frame"}
RAWTEXT = {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"}

TOKEN = re.compile(r"<!--.*?(?:-->|\Z)|<![^>]*>|<\?[^>]*>|</([A-Za-z][^\s/>]*)\s*>|<([A-Za-z][^\s/>]*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>",
                   re.S)
ATTR = re.compile(r"([^\s\"'>/=]+)(?:\s*=\s*(?:\"([^\"]*)\"|'([^']*)'|([^\s>]+)))?")


class Events:
    """Element starts, collapsed text and element ends, each with the name
    of the element it stands in."""

    def __init__(self):
        self.items = []
        self.text = []

    def flush(self, parent):
        t = " ".join("".join(self.text).split())
        self.text = []
        if t:
            self.items.append(("text", t, parent))

    def start(self, tag, attrs, parent):
        self.flush(parent)
        self.items.append(("start", tag, tuple(sorted(attrs.items())), parent))

    def end(self, tag, parent):
        self.flush(tag)
        self.items.append(("end", tag, parent))


def norm_name(name):
    return name.rsplit("}", 1)[-1].lower()


def ours(markup, malformed):
    """Events of the tree our markup spells out; `malformed` collects end
    tags that close nothing or close more than their own element."""
    ev = Events()
    stack = ["#root"]
    pos = 0
    for m in TOKEN.finditer(markup):
        if m.start() > pos:
            ev.text.append(html.unescape(markup[pos:m.start()]))
        pos = m.end()
        whole = m.group(0)
        if whole.startswith("<!") or whole.startswith("<?"):
            continue
        if m.group(1):
            tag = m.group(1).lower()
            if tag not in stack:
                malformed.append(f"stray </{tag}> in <{stack[-1]}>")
                continue
            if stack[-1] != tag:
                malformed.append(f"</{tag}> closes <{stack[-1]}>")
            while stack[-1] != tag:
                ev.end(stack.pop(), stack[-2])
            ev.end(stack.pop(), stack[-1])
            continue
        tag = m.group(2).lower()
        body = m.group(3)
        attrs = {}
        for a in ATTR.finditer(body.rstrip("/")):
            name = a.group(1).lower()
            if name not in attrs:
                value = next((g for g in a.group(2, 3, 4) if g is not None), "")
                attrs[name] = html.unescape(value)
        ev.start(tag, attrs, stack[-1])
        if tag in VOID or body.rstrip().endswith("/"):
            ev.end(tag, stack[-1])
            continue
        stack.append(tag)
        if tag in RAWTEXT:
            close = re.compile(r"</%s\s*>" % re.escape(tag), re.I).search(markup, pos)
            end = close.start() if close else len(markup)
            ev.text.append(markup[pos:end] if tag != "title" and tag != "textarea" else html.unescape(markup[pos:end]))
            pos = end
    if pos < len(markup):
        ev.text.append(html.unescape(markup[pos:]))
    while len(stack) > 1:
        ev.end(stack.pop(), stack[-1])
    ev.flush(stack[-1])
    return ev.items


def parsed(markup, whole_page):
    if whole_page:
        root = html5lib.parse(markup, treebuilder="etree", namespaceHTMLElements=False)
        top = [root]
    else:
        root = html5lib.parseFragment(markup, container="body", treebuilder="etree", namespaceHTMLElements=False)
        top = None
    ev = Events()

    def walk(el, parent):
        if not isinstance(el.tag, str):  # comments
            if el.tail:
                ev.text.append(el.tail)
            return
        tag = norm_name(el.tag)
        ev.start(tag, {norm_name(k): v for k, v in el.attrib.items()}, parent)
        if el.text:
            ev.text.append(el.text)
        for c in el:
            walk(c, tag)
        ev.end(tag, parent)
        if el.tail:
            ev.text.append(el.tail)

    if top is None:
        if root.text:
            ev.text.append(root.text)
        for c in root:
            walk(c, "#root")
    else:
        for c in top:
            walk(c, "#root")
    ev.flush("#root")
    return ev.items


def describe(item):
    if item is None:
        return "end of document"
    if item[0] == "text":
        return f"text in <{item[2]}>"
    if item[0] == "start":
        return f"<{item[1]}> in <{item[3]}>"
    return f"</{item[1]}> in <{item[2]}>"


def compare(markup, whole_page):
    """None when the browser keeps our tree, else the form of the first
    difference."""
    malformed = []
    a = ours(markup, malformed)
    b = parsed(markup, whole_page)
    if a == b and not malformed:
        return None
    if malformed:
        return malformed[0]
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            if x[0] == y[0] == "start" and x[1] == y[1] and x[3] == y[3]:
                names = sorted(set(dict(x[2]).items()) ^ set(dict(y[2]).items()))
                return f"attributes of <{x[1]}> ({', '.join(sorted({n for n, _ in names}))})"
            return f"{describe(x)} (parser: {describe(y)})"
    shorter = len(a) < len(b)
    return f"{describe(None if shorter else a[len(b)])} (parser: {describe(b[len(a)] if shorter else None)})"
