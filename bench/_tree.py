"""What the structure benchmarks share about our JSON tree: the text of
inlines (each script saying which inlines count and how quotes show), the
rows of a table, and headings' levels as an outline nests them."""

SPACES = ("Space", "SoftBreak", "LineBreak")
STYLES = ("Emph", "Strong", "Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline")
# A pair of marks per kind of quote.
CURLY = {"DoubleQuote": "\u201c\u201d", "SingleQuote": "\u2018\u2019"}
STRAIGHT = {"DoubleQuote": '""', "SingleQuote": "''"}
BARE = {"DoubleQuote": ("", ""), "SingleQuote": ("", "")}
WRAPPERS = ("Span", "Cite", "Link", "Image")


def inline_text(xs, quotes=CURLY, wrappers=WRAPPERS, math=False, scripts="", other="", own=None):
    """The text of inlines: words, spaces, code, and the text inside styles,
    quotes (between the marks `quotes` gives) and `wrappers`. With `math`
    a formula shows its source; `scripts` stands on both sides of sub- and
    superscripts; `other` stands for any other inline (notes, raw markup,
    formulas). `own` maps kinds of inline to a function of their content
    giving their text, ahead of those rules."""
    def text(ys):
        return inline_text(ys, quotes, wrappers, math, scripts, other, own)

    out = []
    for x in xs:
        t, c = x["t"], x.get("c")
        if own and t in own:
            out.append(own[t](c))
        elif t == "Str":
            out.append(c)
        elif t in SPACES:
            out.append(" ")
        elif t == "Code" or (t == "Math" and math):
            out.append(c[1])
        elif t in ("Superscript", "Subscript"):
            out.append(scripts + text(c) + scripts)
        elif t in STYLES:
            out.append(text(c))
        elif t == "Quoted":
            q = quotes[c[0]["t"]]
            out.append(q[0] + text(c[1]) + q[1])
        elif t in wrappers:
            out.append(text(c[1]))
        else:
            out.append(other)
    return "".join(out)


def table_rows(c):
    """The rows of a table's content in order: head, each body's head and
    rows, foot."""
    _attr, _caption, _specs, head, bodies, foot = c
    return head[1] + [r for body in bodies for r in body[2] + body[3]] + foot[1]


def nested(headings):
    """(depth, text) of (level, text) headings, depth counting from 1: a
    level skipped in the source is one step down, as sections nest."""
    stack, out = [], []
    for level, text in headings:
        while stack and stack[-1] >= level:
            stack.pop()
        stack.append(level)
        out.append((len(stack), text))
    return out


def styles(blocks, text, names):
    """(name, words) of each style span in document order, notes in their
    place: `names` maps the kinds of inline counted to the name given, and
    `text` gives the text of inlines."""
    import re
    word = re.compile(r"[^\W_]+")
    out = []

    def walk(v):
        if isinstance(v, dict):
            t, c = v.get("t"), v.get("c")
            if t in names:
                out.append((names[t], tuple(w.lower() for w in word.findall(text(c)))))
            walk(c)
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(blocks)
    return out


def tally(results, held, agree):
    """Counts one document's results (kind -> True, False, or None where the
    document has none of the kind) into `held` and `agree`; returns the kinds
    that disagree."""
    bad = []
    for kind, ok in results.items():
        if ok is None:
            continue
        held[kind] += 1
        if ok:
            agree[kind] += 1
        else:
            bad.append(kind)
    return bad


def epub_spine(data, linear_only=False):
    """(path in the package, bytes) of an EPUB's spine documents, in
    reading order; with `linear_only`, without those marked linear="no"
    (documents read aside from the main flow)."""
    import io
    import posixpath
    import urllib.parse
    import zipfile
    from lxml import etree
    z = zipfile.ZipFile(io.BytesIO(data))
    container = etree.fromstring(z.read("META-INF/container.xml"))
    opf_path = next(e for e in container.iter() if str(e.tag).endswith("rootfile")).get("full-path")
    opf = etree.fromstring(z.read(opf_path))
    base = posixpath.dirname(opf_path)
    items = {e.get("id"): e.get("href") for e in opf.iter() if str(e.tag).endswith("}item")}
    out = []
    for ref in (e for e in opf.iter() if str(e.tag).endswith("}itemref")):
        if linear_only and ref.get("linear") == "no":
            continue
        path = posixpath.normpath(posixpath.join(base, urllib.parse.unquote(items[ref.get("idref")])))
        out.append((path, z.read(path)))
    return out


def italic_text(blocks, skip=("Code", "Math", "RawInline", "CodeBlock", "RawBlock")):
    """The text emphasis sets in italic, in document order and notes in
    their place, a space for everything else: emphasis inside emphasis is
    upright again."""
    chars = []

    def walk(v, odd):
        if isinstance(v, dict):
            t, c = v.get("t"), v.get("c")
            if t in skip:
                chars.append(" ")
            elif t == "Str":
                chars.append(c if odd else " ")
            elif t in SPACES:
                chars.append(" ")
            else:
                walk(c, not odd if t == "Emph" else odd)
                if t not in STYLES and t not in ("Emph", "Quoted", "Span"):
                    chars.append(" ")
        elif isinstance(v, list):
            for x in v:
                walk(x, odd)
    walk(blocks, False)
    return "".join(chars)
