"""Builders of document-tree JSON values (blocks, inlines, tables) for writer
tests that need a tree no reader gives directly."""
from docjson import doc_json, words


def attr(ident="", classes=(), kvs=()):
    return [ident, list(classes), [list(kv) for kv in kvs]]


def s(text):
    return {"t": "Str", "c": text}


SP = {"t": "Space"}
SB = {"t": "SoftBreak"}
LB = {"t": "LineBreak"}


def ws(text):
    """Words of the text separated by Space inlines."""
    return words(*text.split(" "))


def plain(*inlines):
    return {"t": "Plain", "c": list(inlines)}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def p(text):
    return para(*ws(text))


def wrap(kind, *inlines):
    return {"t": kind, "c": list(inlines)}


def math(tex, display=False):
    return {"t": "Math", "c": [{"t": "DisplayMath" if display else "InlineMath"}, tex]}


def link(inlines, url, title="", a=None):
    return {"t": "Link", "c": [a or attr(), list(inlines), [url, title]]}


def image(inlines, url, title="", a=None):
    return {"t": "Image", "c": [a or attr(), list(inlines), [url, title]]}


def note(*blocks):
    return {"t": "Note", "c": list(blocks)}


def span(a, *inlines):
    return {"t": "Span", "c": [a, list(inlines)]}


def code(text, a=None):
    return {"t": "Code", "c": [a or attr(), text]}


def cite(ident, mode="NormalCitation", prefix=(), suffix=(), inlines=()):
    c = {"citationId": ident, "citationPrefix": list(prefix), "citationSuffix": list(suffix),
         "citationMode": {"t": mode}, "citationNoteNum": 1, "citationHash": 0}
    return {"t": "Cite", "c": [[c], list(inlines)]}


def header(level, inlines, a=None):
    return {"t": "Header", "c": [level, a or attr(), list(inlines)]}


def code_block(text, a=None):
    return {"t": "CodeBlock", "c": [a or attr(), text]}


def raw_block(fmt, text):
    return {"t": "RawBlock", "c": [fmt, text]}


def bullets(*items):
    return {"t": "BulletList", "c": [list(i) for i in items]}


def ordered(start, style, delim, *items):
    return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}], [list(i) for i in items]]}


def deflist(*items):
    """Items are (term inlines, [definition block lists])."""
    return {"t": "DefinitionList", "c": [[list(t), [list(d) for d in defs]] for t, defs in items]}


def quote(*blocks):
    return {"t": "BlockQuote", "c": list(blocks)}


def div(a, *blocks):
    return {"t": "Div", "c": [a, list(blocks)]}


def figure(caption_blocks, *blocks, a=None):
    return {"t": "Figure", "c": [a or attr(), [None, list(caption_blocks)], list(blocks)]}


HR = {"t": "HorizontalRule"}


def cell(*blocks, align="AlignDefault", rows=1, cols=1):
    return [attr(), {"t": align}, rows, cols, list(blocks)]


def row(*cells):
    return [attr(), [c if isinstance(c, list) else cell(plain(*ws(c))) for c in cells]]


def table(colspecs, head=(), body=(), foot=(), caption=()):
    """colspecs: (alignment, width or None); rows made with row()."""
    specs = [[{"t": al}, {"t": "ColWidth", "c": w} if w is not None else {"t": "ColWidthDefault"}]
             for al, w in colspecs]
    return {"t": "Table", "c": [attr(), [None, list(caption)], specs, [attr(), list(head)],
                                [[attr(), 0, [], list(body)]], [attr(), list(foot)]]}


def doc(*blocks, meta=None):
    return doc_json(blocks, meta=meta)
