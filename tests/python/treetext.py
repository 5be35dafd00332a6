"""The text of a JSON document tree with its markup left out."""


def tree_text(x, para_gaps=False):
    """Str and Code as written, spaces and soft breaks as one space; with
    `para_gaps`, a space before each paragraph too, so that blocks do not
    run together (as docutils' astext() separates them)."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            t, c = x.get("t"), x.get("c")
            if t == "Str":
                out.append(c)
            elif t in ("Space", "SoftBreak"):
                out.append(" ")
            elif t == "Code":
                out.append(c[1])
            else:
                if para_gaps and t in ("Para", "Plain"):
                    out.append(" ")
                walk(c)
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(x)
    return "".join(out)


def kinds_in(x, names):
    """names[t] of every node of the JSON tree `x` whose type t is a key of
    `names`, in document order (outer nodes before the nodes they hold); a
    callable names[t] is given the node."""
    out = []

    def walk(y):
        if isinstance(y, dict):
            if y.get("t") in names:
                name = names[y["t"]]
                out.append(name(y) if callable(name) else name)
            for v in y.values():
                walk(v)
        elif isinstance(y, list):
            for v in y:
                walk(v)
    walk(x)
    return out
