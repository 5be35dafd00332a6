"""The markdown reader on this machine's markdown files, judged by cmark-gfm.

Usage: PYTHONPATH=build/python python bench/markdown_cmark.py [--max-files N]
           [--dialects gfm,commonmark] [--show N] [--file PATH]

Every markdown file found by `_corpus.py` is converted to HTML by us and by
cmark-gfm (`gfm` against `cmark-gfm --unsafe` with the table,
strikethrough, autolink, tasklist and footnotes extensions; `commonmark`
against `cmark-gfm --unsafe` without extensions). Both HTML outputs are
parsed with lxml and reduced to a stream of structure and text tokens, so
only what is style compares equal: heading ids, classes, roles and inline
styles (a cell's `text-align` becomes its `align`), the spelling of entities
and of percent-escapes in URLs, white space between blocks and runs of white
space in text, the markup of task-list items, note references and the note
section (the back links and the rule; a note met twice is two notes in our
tree, so note numbers are not compared and a repeated note body counts
once), emoji spans (compared as their `:alias:`), the line feeds at the
edges of code blocks, column groups, a missing `alt` (empty), the decimal
`type` of an ordered list, and the split our reader makes where a bullet
list changes between task items and others.

What our gfm reads on purpose beyond cmark-gfm (dollar math, alerts, YAML
front matter) is told apart: a file that differs is read again with those
extensions off, and when it agrees then it counts as agreeing on purpose.

The script prints, per dialect, the share of files that agree and, for each
file that does not, its first difference (a few tokens of context, then what
each side has). `--file` runs one file and prints the whole token diff.
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
from urllib.parse import unquote

import lxml.html
from lxml import etree

from _corpus import find_markdown_files

# What our gfm reads on purpose beyond cmark-gfm's extensions: a file that
# agrees once these are off counts as agreeing on purpose (emoji are
# compared as their aliases).
ON_PURPOSE = {"gfm": "gfm-tex_math_dollars-tex_math_gfm-alerts-yaml_metadata_block"}

CMARK_ARGS = {
    "gfm": ["--unsafe"] + sum((["-e", e] for e in ("table", "strikethrough", "autolink", "tasklist",
                                                   "footnotes")), []),
    "commonmark": ["--unsafe"],
}

BLOCKS = {
    "html", "body", "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre",
    "table", "thead", "tbody", "tfoot", "tr", "th", "td", "caption", "div", "section", "hr", "dl",
    "dt", "dd", "details", "summary", "figure", "figcaption", "br", "footnotes", "center", "nav",
    "header", "footer", "article", "aside", "main", "form", "fieldset", "legend", "address",
    "iframe", "menu", "script", "style", "textarea", "noscript", "picture", "source", "video",
    "input",  # a task item's box: the space after it is spelling
}
STYLE_ATTRS = {
    "id", "class", "role", "style", "disabled", "data-footnote-ref", "data-footnotes",
    "data-footnote-backref", "aria-label", "data-emoji",
}
SPACE = re.compile(r"[ \t\n\r\f]+")
ALIGN = re.compile(r"text-align:\s*(\w+)")


def classes(el):
    return (el.get("class") or "").split()


def canonical(html):
    """The token stream of an HTML fragment: ("open", tag, attrs),
    ("close", tag), ("text", str), ("comment", str)."""
    if not html.strip():
        return []
    root = lxml.html.document_fromstring("<html><body>" + html + "</body></html>")
    body = root.find("body")
    join_task_lists(body)
    out = []
    walk_children(body, out)
    return tidy(out)


def is_task_item(li):
    first = next(iter(li), None)
    while first is not None and first.tag in ("p", "label") and not (first.text or "").strip():
        first = next(iter(first), None)
    return first is not None and first.tag == "input" and first.get("type") == "checkbox"


def join_task_lists(body):
    """Our reader splits a bullet list where its items change between task
    items and others; such neighbours are joined again."""
    for ul in list(body.iter("ul")):
        nxt = ul.getnext()
        while (nxt is not None and nxt.tag == "ul" and not (ul.tail or "").strip() and len(ul) and len(nxt)
               and is_task_item(ul[-1]) != is_task_item(nxt[0])):
            for li in list(nxt):
                ul.append(li)
            ul.tail = nxt.tail
            nxt.getparent().remove(nxt)
            nxt = ul.getnext()


def walk_children(el, out):
    if el.text:
        out.append(("text", el.text))
    for child in el:
        walk(child, out)
        if child.tail:
            out.append(("text", child.tail))


def walk(el, out):
    if el.tag is etree.Comment:
        out.append(("comment", (el.text or "").strip()))
        return
    if not isinstance(el.tag, str):  # processing instructions, entities
        return
    tag = el.tag.lower()
    cls = classes(el)
    # Note references: ours <a class=footnote-ref><sup>n</sup></a>, theirs
    # <sup class=footnote-ref><a>n</a></sup>.
    # A note met twice is two notes in our tree and one in theirs: the
    # numbers are not compared, and repeated note bodies are dropped below.
    if "footnote-ref" in cls:
        out.append(("note-ref", ""))
        return
    if "footnote-back" in cls or "footnote-backref" in cls:
        return
    if tag == "section" and "footnotes" in cls:
        out.append(("open", "footnotes", ()))
        seen = set()
        for item in el.iter("li"):
            if item.getparent().getparent() is not el:
                continue
            body = []
            walk(item, body)
            key = tuple(tidy(body))
            if key not in seen:
                seen.add(key)
                out.extend(body)
        out.append(("close", "footnotes"))
        return
    if tag == "span" and "emoji" in cls and el.get("data-emoji"):
        out.append(("text", ":" + el.get("data-emoji") + ":"))
        return
    if tag in ("colgroup", "col"):
        return
    if tag in ("thead", "tbody") and not len(el):
        return
    if tag == "label" and len(el) and el[0].tag == "input" and el[0].get("type") == "checkbox":
        walk_children(el, out)  # ours wraps a task item's box and text in a label
        return
    attrs = {}
    for k, v in el.attrib.items():
        if k in STYLE_ATTRS:
            continue
        if k in ("href", "src"):
            v = unquote(v)
        if k == "type" and tag == "ol" and v == "1":
            continue  # ours spells out the decimal style
        attrs[k] = v
    if tag == "img" and "alt" not in attrs:
        attrs["alt"] = ""
    m = ALIGN.search(el.get("style") or "")
    if m and tag in ("th", "td"):
        attrs["align"] = m.group(1)
    if tag == "pre":
        lang = [c for c in cls if c not in ("sourceCode",)]
        code = el.find("code")
        if code is not None:
            lang += [c[len("language-"):] for c in classes(code) if c.startswith("language-")]
            lang += [c for c in classes(code) if not c.startswith("language-") and c != "sourceCode"]
        if lang:
            attrs["lang"] = lang[0]
        out.append(("open", "pre", tuple(sorted(attrs.items()))))
        out.append(("code", el.text_content().strip("\n")))
        out.append(("close", "pre"))
        return
    out.append(("open", tag, tuple(sorted(attrs.items()))))
    walk_children(el, out)
    out.append(("close", tag))


def tidy(tokens):
    """Merges text, collapses its white space and drops the white space that
    touches a block's edge. A task item's box is put ahead of its first
    paragraph."""
    merged = []
    for t in tokens:
        if t[0] == "text" and merged and merged[-1][0] == "text":
            merged[-1] = ("text", merged[-1][1] + t[1])
        else:
            merged.append(t)
    out = []
    for i, t in enumerate(merged):
        if t[0] != "text":
            out.append(t)
            continue
        s = SPACE.sub(" ", t[1])
        if i == 0 or edge(merged[i - 1]):
            s = s.lstrip(" ")
        if i + 1 == len(merged) or edge(merged[i + 1]):
            s = s.rstrip(" ")
        if s:
            out.append(("text", s))
    joined = []
    for t in out:
        if t == ("close", "input") and joined[-2:-1] == [("open", "p", ())] and joined[-1][:2] == ("open", "input"):
            joined[-2:] = [joined[-1], t, joined[-2]]
        else:
            joined.append(t)
    return joined


def edge(tok):
    return tok[0] in ("open", "close") and tok[1] in BLOCKS or tok[0] in ("comment", "code")


def show(tok):
    kind = tok[0]
    if kind == "open":
        attrs = "".join(f' {k}="{v}"' for k, v in tok[2])
        return f"<{tok[1]}{attrs}>"
    if kind == "close":
        return f"</{tok[1]}>"
    text = tok[1] if len(tok[1]) <= 160 else tok[1][:157] + "..."
    return f"{kind}: {text!r}"


def ours_html(dialect, text):
    import _velorin
    try:
        return _velorin.convert(dialect, "html", text), None
    except Exception as e:  # an error is a difference like any other
        return "", f"error: {e}"


def theirs_html(dialect, path):
    r = subprocess.run(["cmark-gfm"] + CMARK_ARGS[dialect] + [path], capture_output=True, timeout=120)
    return r.stdout.decode("utf-8", "replace")


def compare_file(dialect, path, theirs=None):
    """None when both agree, else (ours tokens, theirs tokens, index of the first difference)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    html, err = ours_html(dialect, text)
    if err:
        return [("error", err)], [], 0
    a = canonical(html)
    b = theirs if theirs is not None else canonical(theirs_html(dialect.split("-")[0], path))
    if a == b:
        return None
    i = next((k for k, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
    return a, b, i


def first_difference(a, b, i, context=3):
    lines = ["    ... " + show(t) for t in a[max(0, i - context):i]]
    lines += ["    ours:   " + " ".join(show(t) for t in a[i:i + 3]) or "(end)"]
    lines += ["    theirs: " + " ".join(show(t) for t in b[i:i + 3]) or "(end)"]
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-files", type=int, default=None)
    ap.add_argument("--dialects", default="gfm,commonmark")
    ap.add_argument("--show", type=int, default=1000, help="list at most N differing files per dialect")
    ap.add_argument("--file", help="compare one file and print the whole token diff")
    args = ap.parse_args()
    if not shutil.which("cmark-gfm"):
        sys.exit("cmark-gfm not found")
    dialects = args.dialects.split(",")

    if args.file:
        for d in dialects:
            res = compare_file(d, args.file)
            if res is not None and d in ON_PURPOSE:
                print(f"== {d}: differs; {ON_PURPOSE[d]}:")
                res = compare_file(ON_PURPOSE[d], args.file, theirs=res[1])
            print(f"== {d}: {'agree' if res is None else 'differ'}")
            if res:
                a, b = res[0], res[1]
                for line in difflib.unified_diff([show(t) for t in b], [show(t) for t in a],
                                                 "cmark-gfm", "ours", lineterm="", n=2):
                    print(line)
        return

    files = find_markdown_files(limit=args.max_files)
    total = sum(os.path.getsize(f) for f in files)
    print(f"{len(files)} files ({total / 1e6:.1f} MB)")
    for d in dialects:
        differ, purpose = [], 0
        for path in files:
            res = compare_file(d, path)
            if res is not None and d in ON_PURPOSE:
                # The first difference shown is the one left without the
                # extensions read on purpose.
                res = compare_file(ON_PURPOSE[d], path, theirs=res[1])
                purpose += res is None
            if res is not None:
                differ.append((path, res))
        agree = len(files) - len(differ) - purpose
        share = lambda n: f"{100.0 * n / max(1, len(files)):.1f}%"
        line = f"\n{d}: {agree} of {len(files)} files agree ({share(agree)})"
        if d in ON_PURPOSE:
            line += f", {purpose} more ({share(agree + purpose)}) read as {ON_PURPOSE[d]}"
        print(line + f"; {len(differ)} differ")
        for path, (a, b, i) in differ[:args.show]:
            print(f"  {path}")
            print(first_difference(a, b, i))


if __name__ == "__main__":
    main()
