"""DOCX output: velorin against python-docx building the same document.

Usage: PYTHONPATH=build/python python bench/docx_writer.py [--sections N] [--runs R]

One generator makes a document of sections: a heading, paragraphs of words
with bold and italic runs, and a bullet list. velorin converts its JSON tree
with `convert("json", "docx", ...)` (JSON decoding and the whole package
included); python-docx builds the same headings, runs and list paragraphs
with its API on its default template and saves the package to memory. Best
of the runs each, and the ratio.

python-docx is installed into the venv for the tests (tests/deps/office.pip).
"""
import argparse
import io
import json
import os
import random
import sys

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from csv_read import best  # noqa: E402

WORDS = ("the of and to in is that for it as with was on be by this are or from at which an have not "
         "data system value function result process table model user file code output input format "
         "document section parser writer reader tree node block inline list item header link").split()


def make(sections, seed=7):
    """The document as a list of (kind, payload): heading text, a paragraph
    as (text, bold, italic) runs, or a list item text."""
    r = random.Random(seed)
    words = lambda n: " ".join(r.choice(WORDS) for _ in range(n))  # noqa: E731
    out = []
    for s in range(sections):
        out.append(("heading", f"Section {s} " + words(3)))
        for _ in range(4):
            runs = []
            for k in range(6):
                runs.append((words(r.randint(3, 12)), k % 3 == 1, k % 3 == 2))
            out.append(("para", runs))
        for _ in range(4):
            out.append(("item", words(r.randint(3, 8))))
    return out


def inlines(text):
    res = []
    for i, w in enumerate(text.split(" ")):
        if i:
            res.append({"t": "Space"})
        res.append({"t": "Str", "c": w})
    return res


def to_json(doc):
    blocks, items = [], []

    def flush():
        if items:
            blocks.append({"t": "BulletList", "c": [[{"t": "Plain", "c": inlines(t)}] for t in items]})
            items.clear()

    for kind, payload in doc:
        if kind == "item":
            items.append(payload)
            continue
        flush()
        if kind == "heading":
            blocks.append({"t": "Header", "c": [1, ["", [], []], inlines(payload)]})
        else:
            content = []
            for text, bold, italic in payload:
                if content:
                    content.append({"t": "Space"})
                node = inlines(text)
                if bold:
                    node = [{"t": "Strong", "c": node}]
                elif italic:
                    node = [{"t": "Emph", "c": node}]
                content.extend(node)
            blocks.append({"t": "Para", "c": content})
    flush()
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


def python_docx(doc):
    import docx
    d = docx.Document()
    for kind, payload in doc:
        if kind == "heading":
            d.add_heading(payload, level=1)
        elif kind == "item":
            d.add_paragraph(payload, style="List Bullet")
        else:
            p = d.add_paragraph()
            for i, (text, bold, italic) in enumerate(payload):
                r = p.add_run((" " if i else "") + text)
                r.bold = bold or None
                r.italic = italic or None
    out = io.BytesIO()
    d.save(out)
    return out.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sections", type=int, default=400)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    doc = make(args.sections)
    text = to_json(doc)
    size = len(_velorin.convert("json", "docx", text))
    ours = best(lambda: _velorin.convert("json", "docx", text), args.runs)
    theirs = best(lambda: python_docx(doc), args.runs)
    print(f"{args.sections} sections, {len(text) / 1e6:.1f} MB of JSON, package {size / 1e3:.0f} kB")
    print(f"velorin convert    {ours * 1000:9.1f} ms")
    print(f"python-docx        {theirs * 1000:9.1f} ms")
    print(f"ratio              {theirs / ours:9.1f}x")


if __name__ == "__main__":
    main()
