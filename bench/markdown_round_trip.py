"""Real markdown files read, written and read again.

Usage: PYTHONPATH=build/python python bench/markdown_round_trip.py [--max-files N] [--dialects markdown,gfm,commonmark_x]

Every markdown file of this machine (`_corpus.py`: READMEs, change logs,
issue templates and API documents of installed packages) is read in each
dialect, written in the same dialect twice (line breaks preserved, and
wrapped at 20 columns), and read again; the two trees are compared after
normalising only what the writers change on purpose: soft breaks written as
spaces or line ends, table column widths and alignments, the classes of
autolinks, curly quotes written as ASCII quotes, the line feeds at the edges
of code blocks, the list separator comment, the attributes of inline code,
list number styles, headings deeper than six, divs and spans that gfm
writes as HTML, and the metadata (not written without a template). For gfm
the written text is also rendered by cmark-gfm, when installed, and compared
with the rendering of the original (files with notes are left out there:
cmark-gfm without its note extension shows their renumbering).

Prints, per dialect and wrapping, the share of files that agree and the
files that do not.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _corpus import find_markdown_files  # noqa: E402

import _velorin  # noqa: E402

QUOTES = {"DoubleQuote": ("\u201c", "\u201d"), "SingleQuote": ("\u2018", "\u2019")}


def merge_strs(items):
    out = []
    for e in items:
        if out and isinstance(e, dict) and e.get("t") == "Str" and out[-1].get("t") == "Str":
            out[-1] = {"t": "Str", "c": out[-1]["c"] + e["c"]}
        else:
            out.append(e)
    return out


def unquote(items):
    out = []
    for e in items:
        if isinstance(e, dict) and e.get("t") == "Quoted":
            a, b = QUOTES[e["c"][0]["t"]]
            out.append({"t": "Str", "c": a})
            out.extend(unquote(e["c"][1]))
            out.append({"t": "Str", "c": b})
        else:
            out.append(e)
    return out


def normal(x, gfm):
    if isinstance(x, dict):
        t, c = x.get("t"), x.get("c")
        if t == "SoftBreak":
            return {"t": "Space"}
        if t == "Code":
            return {"t": "Code", "c": [["", [], []], c[1]]}
        if t in ("CodeBlock", "RawBlock"):
            return {"t": t, "c": [normal(c[0], gfm), c[1].strip("\n")]}
        if t == "Header" and c[0] > 6:
            return {"t": t, "c": [6] + normal(c[1:], gfm)}
        if t == "Link":
            ident, classes, kv = c[0]
            classes = [k for k in classes if k not in ("uri", "email")]
            return {"t": t, "c": [[ident, classes, kv]] + normal(c[1:], gfm)}
        if t == "OrderedList":
            start, style, delim = c[0]
            example = style["t"] == "Example"
            style = "Decimal" if style["t"] in ("DefaultStyle", "Example") else style["t"]
            delim = "Period" if delim["t"] == "DefaultDelim" else delim["t"]
            return {"t": t, "c": [[1 if example else start, style, delim], normal(c[1], gfm)]}
        if t == "Table":
            specs = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}] for _ in c[2]]
            return {"t": t, "c": [normal(c[0], gfm), normal(c[1], gfm), specs] + normal(c[3:], gfm)}
        if t == "Cell":
            return x
        if t in ("AlignLeft", "AlignRight", "AlignCenter"):
            return {"t": "AlignDefault"}
        if t == "Div":
            return {"t": t, "c": [c[0], [{"t": "Para", "c": normal(b["c"], gfm)} if b["t"] == "Plain"
                                         else normal(b, gfm) for b in c[1]]]}
        return {k: normal(v, gfm) for k, v in x.items()}
    if isinstance(x, list):
        out = []
        for e in x:
            if isinstance(e, dict) and e.get("t") == "RawBlock" and e["c"][1].strip() == "<!-- -->":
                continue
            if gfm and isinstance(e, dict) and e.get("t") in ("Div", "Span"):
                out.extend(normal(e["c"][1], gfm))
                continue
            if gfm and isinstance(e, dict) and e.get("t") in ("RawBlock", "RawInline") and \
                    re.match(r"</?(div|span)\b", e["c"][1]):
                continue
            out.append(normal(e, gfm))
        if out and all(isinstance(e, dict) for e in out):
            return merge_strs(unquote(out))
        return out
    return x


def tree(fmt, text):
    return normal(json.loads(_velorin.convert(fmt, "json", text))["blocks"], fmt == "gfm")


def cmark_html(cmark, text):
    args = [cmark, "--unsafe"] + sum((["-e", e] for e in ("table", "strikethrough", "autolink", "tasklist")), [])
    out = subprocess.run(args, input=text.encode(), capture_output=True, check=True).stdout.decode()
    return re.sub(r"\s+", " ", out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-files", type=int, default=None)
    ap.add_argument("--dialects", default="markdown,gfm,commonmark_x")
    ap.add_argument("--list", type=int, default=20, help="failing files listed per run")
    args = ap.parse_args()
    files = find_markdown_files(args.max_files)
    texts = {}
    for p in files:
        with open(p, encoding="utf-8") as f:
            texts[p] = f.read()
    print(f"{len(files)} files, {sum(len(t) for t in texts.values()) / 1e6:.2f} MB")
    cmark = shutil.which("cmark-gfm")
    for fmt in args.dialects.split(","):
        for label, kw in (("preserve", {"wrap": "preserve"}), ("20 columns", {"columns": 20})):
            bad, errors = [], []
            for p, text in texts.items():
                try:
                    first = tree(fmt, text)
                    written = _velorin.convert(fmt, fmt, text, **kw)
                    if tree(fmt, written) != first:
                        bad.append(p)
                except Exception as e:  # noqa: BLE001 - a failure is a finding
                    errors.append((p, str(e)[:80]))
            n = len(texts)
            ok = n - len(bad) - len(errors)
            print(f"{fmt:13} {label:11} {ok} of {n} agree ({100 * ok / max(n, 1):.1f}%)")
            for p in bad[:args.list]:
                print(f"    differs: {p}")
            for p, e in errors[:args.list]:
                print(f"    error:   {p}: {e}")
        if fmt == "gfm" and cmark:
            bad = []
            checked = 0
            for p, text in texts.items():
                if "[^" in text:
                    continue
                checked += 1
                if cmark_html(cmark, text) != cmark_html(cmark, _velorin.convert("gfm", "gfm", text, wrap="preserve")):
                    bad.append(p)
            print(f"gfm via cmark-gfm       {checked - len(bad)} of {checked} render the same "
                  f"({100 * (checked - len(bad)) / max(checked, 1):.1f}%)")
            for p in bad[:args.list]:
                print(f"    differs: {p}")


if __name__ == "__main__":
    main()
