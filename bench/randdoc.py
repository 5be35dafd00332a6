"""Random documents for the consumer benchmarks, as document JSON texts.

Every block and inline kind appears: tables with row and column spans, set
and default column widths, notes inside notes, deep and wide structures, and
words in many scripts (or Latin only, for typesetting with pdflatex).

    import randdoc
    text = randdoc.document(seed, scripts="latin", image="pic.png")
    _velorin.convert("json", "latex", text, standalone=True)

The same seed always gives the same document.
"""
import json
import random

LATIN = ["alpha", "Bravo", "charlie", "délta", "écho", "Foxtrot", "golf", "hôtel", "India", "jüliet", "kilo",
         "Lima", "mike", "Novémber", "oscar", "papa", "quebec", "rómeo", "Sierra", "tango", "über", "vïctor",
         "whiskey", "x-ray", "yankee", "zulu", "Straße", "naïve", "œuvre", "æsir", "ﬁn", "señor", "ça",
         "50%", "#1", "a&b", "{x}", "~tilde", "^hat", "_under", "$5", "back\\slash", "<less>", "q\"uote",
         "it's", "--dash", "...", "a|b", "[br]", "per`cent"]
SCRIPTS = {
    "greek": ["άλφα", "βήτα", "γάμμα", "Δέλτα"],
    "cyrillic": ["привет", "мир", "Ёлка", "щука"],
    "cjk": ["漢字", "かな", "カタカナ", "한국어"],
    "arabic": ["مرحبا", "عالم", "שלום", "עולם"],
    "indic": ["नमस्ते", "বাংলা", "தமிழ்", "ไทย"],
    "symbols": ["😀", "∑x", "→", "𝔘𝔫𝔦", "♪", "€"],
}
FORMULAS = ["x^2", "a_i + b_j", r"\frac{1}{2}", r"\sqrt{x+1}", r"\alpha\beta", r"\sum_{i=1}^n i",
            r"e^{i\pi} = -1", r"\int_0^1 f(x)\,dx", r"\left(a\right)", r"\mathbf{v}"]

A0 = ["", [], []]


def attr(rng, ident_ok=True):
    ident = ""
    if ident_ok and rng.random() < 0.3:
        ident = rng.choice(["id", "1-update", "-dash", "x.y", "Über uns", "a:b", "sec"]) + str(rng.randrange(1000))
    classes = rng.sample(["c", "underline", "smallcaps", "unnumbered", "note", "x"], rng.randrange(3))
    kvs = [["k", "v"]] if rng.random() < 0.2 else []
    return [ident, classes, kvs]


class Gen:
    def __init__(self, seed, scripts, image, raw_html):
        self.rng = random.Random(seed)
        words = list(LATIN)
        if scripts != "latin":
            for ws in SCRIPTS.values():
                words += ws
        self.words = words
        self.image = image
        self.raw_html = raw_html
        self.budget = 0

    # ------------------------------------------------------------ inlines

    def word(self):
        return {"t": "Str", "c": self.rng.choice(self.words)}

    def text(self, n=None):
        rng = self.rng
        out = []
        for i in range(n if n is not None else rng.randrange(1, 8)):
            if i:
                out.append({"t": rng.choice(["Space", "Space", "Space", "SoftBreak"])})
            out.append(self.word())
        return out

    def inline(self, depth, note_depth):
        rng = self.rng
        self.budget -= 1
        if depth <= 0 or self.budget <= 0:
            return self.word()
        k = rng.randrange(22)
        inner = lambda: self.inlines(depth - 1, note_depth)
        if k < 6:
            return self.word()
        if k == 6:
            return {"t": rng.choice(["Emph", "Strong", "Underline", "Strikeout", "Superscript", "Subscript",
                                     "SmallCaps"]), "c": inner()}
        if k == 7:
            return {"t": "Quoted", "c": [{"t": rng.choice(["SingleQuote", "DoubleQuote"])}, inner()]}
        if k == 8:
            cite = {"citationId": "key", "citationPrefix": [], "citationSuffix": [],
                    "citationMode": {"t": "NormalCitation"}, "citationNoteNum": 1, "citationHash": 0}
            return {"t": "Cite", "c": [[cite], inner()]}
        if k == 9:
            return {"t": "Code", "c": [attr(rng), rng.choice(["x = {1}", "a % b", "#!sh", "`q`", "\\relax"])]}
        if k == 10:
            return {"t": "LineBreak"}
        if k == 11:
            return {"t": "Math", "c": [{"t": rng.choice(["InlineMath", "DisplayMath"])}, rng.choice(FORMULAS)]}
        if k == 12:
            fmt, raw = rng.choice(self.raw_html and [("html", "<b>bold</b>"), ("html", "<br>"),
                                                     ("html", "<i>open"), ("html", "</p>"), ("tex", "\\relax{}")]
                                  or [("html", "<b>x</b>"), ("tex", "\\relax{}")])
            return {"t": "RawInline", "c": [fmt, raw]}
        if k == 13:
            url = rng.choice(["https://example.com/a b", "#sec1", "mailto:x@example.com", "#missing", ""])
            return {"t": "Link", "c": [attr(rng), inner(), [url, rng.choice(["", "title"])]]}
        if k == 14 and self.image:
            return {"t": "Image", "c": [attr(rng), self.text(2), [self.image, ""]]}
        if k == 15 and note_depth < 3:
            return {"t": "Note", "c": self.blocks(min(depth, 2), note_depth + 1, rng.randrange(1, 3))}
        if k == 16:
            return {"t": "Span", "c": [attr(rng), inner()]}
        return self.word()

    def inlines(self, depth, note_depth, n=None):
        rng = self.rng
        out = []
        for i in range(n if n is not None else rng.randrange(1, 6)):
            if i:
                out.append({"t": "Space"})
            out.append(self.inline(depth, note_depth))
        return out

    # ------------------------------------------------------------- blocks

    def table(self, depth, note_depth):
        rng = self.rng
        cols = rng.randrange(1, 6)
        specs = []
        for _ in range(cols):
            align = {"t": rng.choice(["AlignLeft", "AlignRight", "AlignCenter", "AlignDefault"])}
            r = rng.random()
            width = ({"t": "ColWidthDefault"} if r < 0.5 else
                     {"t": "ColWidth", "c": rng.choice([0.1, 0.25, 0.5, 1.5, 1e16, 0.0001])})
            specs.append([align, width])

        def cell():
            rs = rng.choice([1, 1, 1, 2, 3])
            cs = rng.choice([1, 1, 1, 2, 9])
            content = (self.blocks(depth - 1, note_depth, rng.randrange(1, 3)) if rng.random() < 0.2
                       else [{"t": "Plain", "c": self.inlines(depth - 1, note_depth)}])
            return [attr(rng), {"t": "AlignDefault"}, rs, cs, content]

        def rows(n):
            return [[A0, [cell() for _ in range(rng.randrange(1, cols + 2))]] for _ in range(n)]

        caption = [None, [{"t": "Plain", "c": self.text(3)}] if rng.random() < 0.5 else []]
        return {"t": "Table", "c": [attr(rng), caption, specs, [A0, rows(rng.randrange(2))],
                                    [[A0, 0, rows(rng.randrange(2)), rows(rng.randrange(1, 4))]],
                                    [A0, rows(rng.randrange(2))]]}

    def block(self, depth, note_depth):
        rng = self.rng
        self.budget -= 1
        if depth <= 0 or self.budget <= 0:
            return {"t": "Para", "c": self.text()}
        k = rng.randrange(20)
        sub = lambda n=None: self.blocks(depth - 1, note_depth, n)
        if k < 4:
            return {"t": rng.choice(["Para", "Plain"]), "c": self.inlines(depth, note_depth)}
        if k == 4:
            lines = [self.inlines(1, note_depth) if rng.random() < 0.6 else
                     rng.choice([[], [{"t": "Space"}], [{"t": "Str", "c": ""}]]) for _ in range(rng.randrange(1, 5))]
            return {"t": "LineBlock", "c": lines}
        if k == 5:
            cls = rng.choice([[], ["python"], ["numberLines"], ["c", "numberLines"]])
            return {"t": "CodeBlock", "c": [[attr(rng)[0], cls, []], rng.choice(["x = 1\n", "a {\n  % b\n}", "\\end{verbatim}"])]}
        if k == 6:
            raw = rng.choice([("html", "<div>ok</div>"), ("html", "<p>unclosed"), ("html", "<hr>"),
                              ("latex", "\\medskip"), ("html", "<!-- c -->")] if self.raw_html
                             else [("latex", "\\medskip"), ("html", "<hr/>")])
            return {"t": "RawBlock", "c": list(raw)}
        if k == 7:
            return {"t": "BlockQuote", "c": sub()}
        if k == 8:
            style = rng.choice(["DefaultStyle", "Decimal", "LowerRoman", "UpperAlpha", "Example"])
            delim = rng.choice(["DefaultDelim", "Period", "OneParen", "TwoParens"])
            start = rng.choice([1, 1, 3, 0, -2, 100])
            return {"t": "OrderedList", "c": [[start, {"t": style}, {"t": delim}],
                                              [sub() for _ in range(rng.randrange(1, 4))]]}
        if k == 9:
            return {"t": "BulletList", "c": [sub() for _ in range(rng.randrange(1, 4))]}
        if k == 10:
            return {"t": "DefinitionList", "c": [[self.inlines(1, note_depth), [sub() for _ in range(rng.randrange(1, 3))]]
                                                 for _ in range(rng.randrange(1, 3))]}
        if k == 11:
            return {"t": "Header", "c": [rng.choice([1, 2, 3, 4, 5, 6, 7, 11, 12]), attr(rng),
                                         self.inlines(depth - 1, note_depth)]}
        if k == 12:
            return {"t": "HorizontalRule"}
        if k == 13:
            return self.table(depth, note_depth)
        if k == 14:
            content = ([{"t": "Plain", "c": [{"t": "Image", "c": [A0, self.text(2), [self.image, ""]]}]}]
                       if self.image else sub(1))
            return {"t": "Figure", "c": [attr(rng), [None, [{"t": "Plain", "c": self.text(3)}]], content]}
        if k == 15:
            return {"t": "Div", "c": [attr(rng), sub()]}
        return {"t": "Para", "c": self.inlines(depth, note_depth)}

    def blocks(self, depth, note_depth, n=None):
        return [self.block(depth, note_depth) for _ in range(n if n is not None else self.rng.randrange(1, 4))]


def tree(seed, scripts="all", image=None, raw_html=True, size=40, depth=5):
    """The document as JSON data: about `size` top-level blocks nested up to
    `depth` levels; some seeds add one deep and one wide structure."""
    g = Gen(seed, scripts, image, raw_html)
    g.budget = size * 12
    blocks = [g.block(depth, 0) for _ in range(size)]
    rng = g.rng
    if rng.random() < 0.2:
        deep = {"t": "Para", "c": g.text(2)}
        for _ in range(40):
            deep = rng.choice([{"t": "BlockQuote", "c": [deep]}, {"t": "BulletList", "c": [[deep]]},
                               {"t": "Div", "c": [A0, [deep]]}])
        blocks.append(deep)
    if rng.random() < 0.2:
        blocks.append({"t": "Para", "c": g.text(2000)})
    meta = {"title": {"t": "MetaInlines", "c": g.text(3)},
            "author": {"t": "MetaList", "c": [{"t": "MetaInlines", "c": g.text(2)}]},
            "abstract": {"t": "MetaBlocks", "c": [{"t": "Para", "c": g.text(6)}]}}
    return {"verodu-api-version": [1, 23, 1, 2], "meta": meta, "blocks": blocks}


def document(seed, **kw):
    return json.dumps(tree(seed, **kw), ensure_ascii=False)


def body_words(tree):
    """The words of a document tree's body text, for checking what a
    consumer shows: Str texts outside notes, pictures, code, math and raw
    content."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            t = x.get("t")
            if t == "Str":
                out.append(x["c"])
            elif t in ("Note", "Image", "Code", "Math", "RawInline", "RawBlock", "CodeBlock"):
                return
            else:
                walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                walk(y)

    walk(tree["blocks"])
    return out
