"""Reading document JSON of the markdown tests as plain text."""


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
