"""Reading document JSON as text, for tests that compare read documents.

`blocks` gives a compact one-line form: Para "a b", Header 1{#id} "x",
BulletList [[Plain "a"], ...]; `inl` the same for an inline list."""


def inline_text(inlines):
    """Inlines as text: breaks become line feeds, code keeps its backticks,
    wrappers give their content, other inlines "<Kind>"."""
    out = []
    for i in inlines:
        t, c = i["t"], i.get("c")
        if t == "Str":
            out.append(c)
        elif t == "Space":
            out.append(" ")
        elif t in ("SoftBreak", "LineBreak"):
            out.append("\n")
        elif t == "Code":
            out.append("`" + c[1] + "`")
        elif t in ("Emph", "Strong", "Strikeout"):
            out.append(inline_text(c))
        elif t == "Quoted":
            out.append(inline_text(c[1]))
        else:
            out.append("<%s>" % t)
    return "".join(out)


def attr_text(attr):
    """Attributes as "{#id .class key=value}", or nothing when empty."""
    ident, classes, pairs = attr
    parts = ([f"#{ident}"] if ident else []) + [f".{c}" for c in classes] + [f"{k}={v}" for k, v in pairs]
    return "{" + " ".join(parts) + "}" if parts else ""


def inl(xs):
    out = []
    for x in xs:
        t, c = x["t"], x.get("c")
        if t == "Str":
            out.append(c)
        elif t == "Space":
            out.append(" ")
        elif t == "SoftBreak":
            out.append("\\n")
        elif t == "LineBreak":
            out.append("\\\\")
        elif t in ("Code", "Math", "RawInline"):
            out.append(f"<{t} {c[1]}>")
        elif t == "Note":
            out.append("<Note " + blocks(c) + ">")
        elif t in ("Link", "Image"):
            out.append(f"<{t}{attr_text(c[0])} {inl(c[1])} {c[2][0]}>")
        elif t in ("Span", "Quoted", "Cite"):
            out.append(f"<{t} {inl(c[1])}>")
        else:
            out.append(f"<{t} {inl(c)}>")
    return "".join(out)


def items(xs):
    return "[" + ", ".join(blocks(i) for i in xs) + "]"


def block(b):
    t, c = b["t"], b.get("c")
    if t in ("Para", "Plain"):
        return f'{t} "{inl(c)}"'
    if t == "Header":
        return f'Header {c[0]}{attr_text(c[1])} "{inl(c[2])}"'
    if t == "CodeBlock":
        return f"CodeBlock{attr_text(c[0])} {c[1]!r}"
    if t == "RawBlock":
        return f"RawBlock {c[0]} {c[1]!r}"
    if t == "BlockQuote":
        return "BlockQuote " + blocks(c)
    if t == "BulletList":
        return "BulletList " + items(c)
    if t == "OrderedList":
        (start, style, delim), its = c
        return f"OrderedList({start},{style['t']},{delim['t']}) " + items(its)
    if t == "DefinitionList":
        return "DefinitionList [" + ", ".join(f'"{inl(term)}": {items(defs)}' for term, defs in c) + "]"
    if t == "LineBlock":
        return "LineBlock [" + ", ".join(f'"{inl(line)}"' for line in c) + "]"
    if t == "HorizontalRule":
        return "HorizontalRule"
    if t == "Div":
        return f"Div{attr_text(c[0])} " + blocks(c[1])
    if t == "Figure":
        return f"Figure{attr_text(c[0])} " + blocks(c[1][1]) + " " + blocks(c[2])
    if t == "Table":
        a, caption, colspecs, head, bodies, foot = c
        cols = ",".join(s[0]["t"].replace("Align", "") for s in colspecs)
        rows = lambda rs: "[" + ", ".join("[" + ", ".join(blocks(cell[4]) for cell in r[1]) + "]" for r in rs) + "]"
        body = [r for bd in bodies for r in bd[3]]
        cap = " cap " + blocks(caption[1]) if caption[1] else ""
        return f"Table{attr_text(a)}({cols}){cap} head {rows(head[1])} body {rows(body)} foot {rows(foot[1])}"
    return t


def blocks(bs):
    return "[" + ", ".join(block(b) for b in bs) + "]"
