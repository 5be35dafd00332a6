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
