"""DOCX output: velorin against python-docx building the same document.

Usage: PYTHONPATH=build/python python bench/docx_writer.py [--sections N] [--runs R]

One generator makes a document of sections: a heading, paragraphs of words
with bold and italic runs, a bullet list, a table of 3 columns and 4 rows and
a picture (a small PNG, a data URI for velorin, the same bytes for
python-docx's `add_picture`). velorin converts its JSON tree
with `convert("json", "docx", ...)` (JSON decoding and the whole package
included); python-docx builds the same headings, runs and list paragraphs
with its API on its default template and saves the package to memory. Best
of the runs each, and the ratio.

With --scale, velorin alone writes a 10,000-row table, 1,000 pictures and one
50 MB picture, and their doubles: the time of the double should stay near
twice the time (time proportional to output).

python-docx is installed into the venv for the tests (tests/deps/office.pip).
"""
import argparse
import base64
import io
import struct
import json
import os
import random
import sys
import time
import zlib

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import best  # noqa: E402

WORDS = ("the of and to in is that for it as with was on be by this are or from at which an have not "
         "data system value function result process table model user file code output input format "
         "document section parser writer reader tree node block inline list item header link").split()


def png(width, height, noise=0):
    """A greyscale PNG; `noise` random bytes per row make it incompressible."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    r = random.Random(1)
    rows = b"".join(b"\0" + (r.randbytes(width) if noise else b"\x80" * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 0 if noise else 6)) + chunk(b"IEND", b""))


PICTURE = png(64, 32)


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
        out.append(("table", [[words(r.randint(1, 4)) for _ in range(3)] for _ in range(4)]))
        out.append(("picture", PICTURE))
    return out


def inlines(text):
    res = []
    for i, w in enumerate(text.split(" ")):
        if i:
            res.append({"t": "Space"})
        res.append({"t": "Str", "c": w})
    return res


def cell_json(text):
    return [["", [], []], {"t": "AlignDefault"}, 1, 1, [{"t": "Plain", "c": inlines(text)}]]


def table_json(rows):
    cols = len(rows[0])
    specs = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * cols
    body = [[["", [], []], [cell_json(t) for t in row]] for row in rows]
    return {"t": "Table", "c": [["", [], []], [None, []], specs, [["", [], []], []],
                                [[["", [], []], 0, [], body]], [["", [], []], []]]}


def picture_json(data):
    url = "data:image/png;base64," + base64.b64encode(data).decode()
    return {"t": "Image", "c": [["", [], []], [{"t": "Str", "c": "picture"}], [url, ""]]}


def document_json(blocks):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": blocks})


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
        elif kind == "table":
            blocks.append(table_json(payload))
        elif kind == "picture":
            blocks.append({"t": "Para", "c": [picture_json(payload)]})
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
    return document_json(blocks)


def python_docx(doc):
    import docx
    d = docx.Document()
    for kind, payload in doc:
        if kind == "heading":
            d.add_heading(payload, level=1)
        elif kind == "item":
            d.add_paragraph(payload, style="List Bullet")
        elif kind == "table":
            t = d.add_table(rows=len(payload), cols=len(payload[0]))
            for row, texts in zip(t.rows, payload):
                for c, text in zip(row.cells, texts):
                    c.text = text
        elif kind == "picture":
            d.add_picture(io.BytesIO(payload))
        else:
            p = d.add_paragraph()
            for i, (text, bold, italic) in enumerate(payload):
                r = p.add_run((" " if i else "") + text)
                r.bold = bold or None
                r.italic = italic or None
    out = io.BytesIO()
    d.save(out)
    return out.getvalue()


def scale():
    def timed(blocks):
        text = document_json(blocks)
        return best(3, lambda: _velorin.convert("json", "docx", text)), len(_velorin.convert("json", "docx", text))

    def pair(name, make_blocks, n):
        (one, size), (two, _) = timed(make_blocks(n)), timed(make_blocks(2 * n))
        print(f"{name:22} package {size / 1e6:7.1f} MB  {one * 1000:8.1f} ms, doubled {two * 1000:8.1f} ms"
              f"  ({two / one:.2f}x)")

    pair("10,000 table rows", lambda n: [table_json([[f"r{i}", "x y", "z"] for i in range(n)])], 10_000)
    pair("1,000 pictures", lambda n: [{"t": "Para", "c": [picture_json(png(64, 32, i)) for i in range(n)]}], 1_000)
    pair("one 50 MB picture", lambda mb: [{"t": "Para", "c": [picture_json(png(int((mb * 1e6) ** 0.5),
                                                                            int((mb * 1e6) ** 0.5), 1))]}], 50)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sections", type=int, default=400)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--scale", action="store_true")
    args = ap.parse_args()
    if args.scale:
        scale()
        return
    doc = make(args.sections)
    text = to_json(doc)
    size = len(_velorin.convert("json", "docx", text))
    ours = best(args.runs, lambda: _velorin.convert("json", "docx", text))
    theirs = best(args.runs, lambda: python_docx(doc))
    print(f"{args.sections} sections, {len(text) / 1e6:.1f} MB of JSON, package {size / 1e3:.0f} kB")
    print(f"velorin convert    {ours * 1000:9.1f} ms")
    print(f"python-docx        {theirs * 1000:9.1f} ms")
    print(f"ratio              {theirs / ours:9.1f}x")


if __name__ == "__main__":
    main()
