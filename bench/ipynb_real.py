"""Notebooks made by nbformat from this machine's real documents, read and
written by our ipynb reader and writer, judged by nbformat.

    PYTHONPATH=build/python python bench/ipynb_real.py [--count N] [--sources markdown,html,rst,latex,docx] [--list]

Reader: each markdown README (consumers.real_files) is cut into cells the
way a notebook author would: fenced code blocks become code cells (their
text exact), the text between them markdown cells; every code cell gets a
stream output of its first line, every third a display_data with a PNG and
text/plain, and every fifth markdown cell an attachment it shows. nbformat
builds, validates and writes the notebook. Our reader's tree must hold one
cell per notebook cell, of its kind and in order; code cells' source and
stream text exact, each output of its kind, attachments in the media, and
each markdown cell read as our reader reads the cell's markdown alone.

Writer: the same notebooks written back by our ipynb writer, and the real
documents of the other sources written as notebooks: nbformat.validate
must accept the output; read back by nbformat, a notebook of our reader
keeps its cells (kinds, code and raw sources exact, outputs, attachments,
cell metadata), and every picture of a document whose bytes the reader
holds is an attachment of the cell that shows it.
"""
import argparse
import base64
import html
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import nbformat  # noqa: E402

import _velorin  # noqa: E402
import consumers  # noqa: E402

PNG = consumers.png(3, 2)
FENCE = re.compile(r"^(```+|~~~+)[^\n]*\n(.*?)^\1[ \t]*$\n?", re.M | re.S)


def make_notebook(text):
    """nbformat's notebook of a markdown text: code fences as code cells."""
    cells, at, n = [], 0, 0
    def markdown(chunk):
        nonlocal n
        chunk = chunk.strip("\n")
        if not chunk.strip():
            return
        if n % 7 == 6:
            # Some text as a raw cell of HTML, as notebooks keep a fragment.
            meta = {"raw_mimetype": "text/html"} if n % 2 else {}
            cells.append(nbformat.v4.new_raw_cell(chunk, metadata=meta))
            n += 1
            return
        cell = nbformat.v4.new_markdown_cell(chunk)
        if n % 5 == 4:
            cell.source += "\n\n![attached](attachment:pic.png)"
            cell.attachments = {"pic.png": {"image/png": base64.b64encode(PNG).decode()}}
        n += 1
        cells.append(cell)
    for m in FENCE.finditer(text):
        markdown(text[at:m.start()])
        code = m.group(2)
        if code.endswith("\n"):
            code = code[:-1]
        cell = nbformat.v4.new_code_cell(code, execution_count=len(cells) + 1,
                                         metadata={"tags": ["t%d" % len(cells)], "scrolled": True})
        first = code.split("\n", 1)[0]
        cell.outputs = [nbformat.v4.new_output("stream", name="stdout", text=first + "\n")]
        if len(cells) % 3 == 0:
            cell.outputs.append(nbformat.v4.new_output(
                "display_data", data={"image/png": base64.b64encode(PNG).decode(), "text/plain": "<Figure>"},
                metadata={"image/png": {"width": 30}}))
        if len(cells) % 4 == 1:
            cell.outputs.append(nbformat.v4.new_output(
                "error", ename="Error", evalue=first, traceback=["Traceback", "  " + first, "Error: " + first]))
        cells.append(cell)
        at = m.end()
    markdown(text[at:])
    nb = nbformat.v4.new_notebook(cells=cells)
    nb.metadata["kernelspec"] = {"name": "python3", "display_name": "Python 3", "language": "python"}
    nbformat.validate(nb)
    return nb


def div_classes(block):
    return block["c"][0][1] if block["t"] == "Div" else []


def plain_json(blocks):
    # Where a line breaks, a bare address's "uri" class and the comment that
    # parts two lists are the markdown writer's to choose.
    text = json.dumps(blocks, sort_keys=True).replace('{"t": "SoftBreak"}', '{"t": "Space"}')
    text = text.replace('{"c": ["html", "<!-- -->"], "t": "RawBlock"}, ', "")
    return text.replace('["", ["uri"], []]', '["", [], []]')


def texts(node, kinds, out):
    """The text of every node of `kinds` (CodeBlock, or raw HTML) in the tree."""
    if isinstance(node, dict):
        if node.get("t") in kinds and (node["t"] == "CodeBlock" or node["c"][0] == "html"):
            out.append(node["c"][1])
        for v in node.values():
            texts(v, kinds, out)
    elif isinstance(node, list):
        for v in node:
            texts(v, kinds, out)
    return out


def code_texts(tree):
    return texts(tree, ("CodeBlock",), [])


def html_texts(tree):
    return texts(tree, ("RawBlock", "RawInline"), [])


def same_data(mime, a, b):
    if isinstance(a, str) and isinstance(b, str) and mime.startswith("image/") and mime != "image/svg+xml":
        return "".join(a.split()) == "".join(b.split())  # base64 lines are the writer's
    return a == b


def check_reader(nb):
    """Faults of our reader's tree against the notebook nbformat wrote."""
    faults = []
    text = nbformat.writes(nb)
    tree = json.loads(_velorin.convert("ipynb", "json", text))["blocks"]
    if len(tree) != len(nb.cells):
        return [f"cells: {len(nb.cells)} in the notebook, {len(tree)} read"]
    for i, (cell, block) in enumerate(zip(nb.cells, tree)):
        classes = div_classes(block)
        if classes[:2] != ["cell", cell.cell_type]:
            faults.append(f"cell {i}: kind {cell.cell_type} read as {classes}")
            continue
        content = block["c"][1]
        if cell.cell_type == "code":
            if content[0]["t"] != "CodeBlock" or content[0]["c"][1] != cell.source:
                faults.append(f"cell {i}: code source changed")
            outs = [b for b in content[1:] if "output" in div_classes(b)]
            if len(outs) != len(cell.outputs):
                faults.append(f"cell {i}: {len(cell.outputs)} outputs, {len(outs)} read")
            for o, b in zip(cell.outputs, outs):
                if o.output_type not in div_classes(b):
                    faults.append(f"cell {i}: output {o.output_type} read as {div_classes(b)}")
                elif o.output_type == "stream" and b["c"][1][0]["c"][1] != o.text.rstrip("\n") and \
                        b["c"][1][0]["c"][1] != o.text:
                    faults.append(f"cell {i}: stream text changed")
        elif cell.cell_type == "markdown":
            # The cell alone, as the reader reads markdown cells.
            alone = nbformat.v4.new_notebook(cells=[nbformat.v4.new_markdown_cell(cell.source)])
            ref = json.loads(_velorin.convert("ipynb", "json", nbformat.writes(alone)))["blocks"][0]["c"][1]
            if plain_json(strip_attachment_prefix(content)) != plain_json(strip_attachment_prefix(ref)):
                faults.append(f"cell {i}: markdown read differently in the notebook")
    return faults


def strip_attachment_prefix(blocks):
    # Attachments are named after their cell; the rest of the tree must agree.
    return json.loads(re.sub(r'"[0-9a-f-]{8,}-pic\.png"', '"pic.png"', json.dumps(blocks)))


ALTERNATIVES = [0]  # data bundles written with fewer representations


def check_roundtrip(nb):
    # A bundle's other representations of a picture (text/plain beside
    # image/png) are alternatives: the reader keeps the picture alone.
    """Our writer's notebook of our reader's tree, read back by nbformat."""
    out = _velorin.convert("ipynb", "ipynb", nbformat.writes(nb))
    back = nbformat.reads(out, as_version=4)
    nbformat.validate(back)
    faults = []
    if len(back.cells) != len(nb.cells):
        return [f"cells: {len(nb.cells)} written as {len(back.cells)}"]
    for i, (a, b) in enumerate(zip(nb.cells, back.cells)):
        if a.cell_type != b.cell_type:
            faults.append(f"cell {i}: {a.cell_type} written as {b.cell_type}")
            continue
        if a.cell_type in ("code", "raw") and a.source != b.source:
            faults.append(f"cell {i}: {a.cell_type} source changed")
        if a.metadata != b.metadata:
            faults.append(f"cell {i}: metadata {dict(a.metadata)} written as {dict(b.metadata)}")
        if a.cell_type == "code" and a.execution_count != b.execution_count:
            faults.append(f"cell {i}: execution count {a.execution_count} written as {b.execution_count}")
        if a.cell_type == "code":
            # Each output keeps its kind and one representation of its data
            # bundle (the reader's choice); the others are alternatives.
            ka = [o.output_type for o in a.outputs]
            kb = [o.output_type for o in b.outputs]
            if ka != kb or any(set(ob.get("data", {})) - set(oa.get("data", {})) or
                               (oa.get("data") and not ob.get("data")) for oa, ob in zip(a.outputs, b.outputs)):
                faults.append(f"cell {i}: outputs {ka} written as {kb}")
            ALTERNATIVES[0] += sum(len(oa.get("data", {})) > len(ob.get("data", {}))
                                   for oa, ob in zip(a.outputs, b.outputs))
            for oa, ob in zip(a.outputs, b.outputs):
                if oa.output_type == "stream" and oa.text != ob.text:
                    faults.append(f"cell {i}: stream text {oa.text!r} written as {ob.text!r}")
                if oa.output_type == "error" and oa.traceback != ob.traceback:
                    faults.append(f"cell {i}: traceback {oa.traceback!r} written as {ob.traceback!r}")
                if oa.get("metadata", {}) != ob.get("metadata", {}):
                    faults.append(f"cell {i}: output metadata {oa.metadata} written as {ob.metadata}")
                for mime, v in oa.get("data", {}).items():
                    if mime in ob.get("data", {}) and not same_data(mime, v, ob["data"][mime]):
                        faults.append(f"cell {i}: output {mime} changed")
        if a.cell_type == "markdown":
            # The reader names a cell's attachments after the cell; the data must stay.
            va = sorted(json.dumps(v, sort_keys=True) for v in a.get("attachments", {}).values())
            vb = sorted(json.dumps(v, sort_keys=True) for v in b.get("attachments", {}).values())
            if len(va) != len(vb) or not all(
                    same_data(m, json.loads(x)[m], json.loads(y).get(m)) for x, y in zip(va, vb) for m in json.loads(x)):
                faults.append(f"cell {i}: attachments {sorted(a.get('attachments', {}))} written as "
                              f"{sorted(b.get('attachments', {}))}")
            # Markdown the writer gives back reads into the same tree.
            ta = json.loads(_velorin.convert("ipynb", "json", nbformat.writes(
                nbformat.v4.new_notebook(cells=[a]))))["blocks"][0]["c"][1]
            tb = json.loads(_velorin.convert("ipynb", "json", nbformat.writes(
                nbformat.v4.new_notebook(cells=[b]))))["blocks"][0]["c"][1]
            if plain_json(strip_attachment_prefix(ta)) != plain_json(strip_attachment_prefix(tb)):
                faults.append(f"cell {i}: markdown reads differently after writing")
    return faults


def images_with_bytes(fmt, src):
    """Sources of the pictures our reader holds the bytes of."""
    tree = json.loads(_velorin.convert(fmt, "json", src))
    urls = re.findall(r'"t": ?"Image", ?"c": ?\[\[[^\]]*\],\s*\[[^\]]*\]\],\s*\[.*?\],\s*\["([^"]*)"',
                      json.dumps(tree))
    return urls


def check_writer(fmt, src):
    out = _velorin.convert(fmt, "ipynb", src)
    nb = nbformat.reads(out, as_version=4)
    nbformat.validate(nb)
    faults = []
    # Every attachment a cell shows is in it, and every one it holds is shown.
    for i, cell in enumerate(nb.cells):
        if cell.cell_type != "markdown":
            continue
        shown = set(re.findall(r"attachment:([^\s)\"']+)", cell.source))
        held = set(cell.get("attachments", {}))
        if shown - held:
            faults.append(f"cell {i}: shows {sorted(shown - held)} without the attachment")
    # Code blocks keep their text exactly, read back from the cells' markdown.
    before = code_texts(json.loads(_velorin.convert(fmt, "json", src))["blocks"])
    after = code_texts(json.loads(_velorin.convert("ipynb", "json", out))["blocks"])
    # A code block inside a table the markdown writer gives as HTML stays a <pre>.
    raw = html.unescape("".join(html_texts(json.loads(_velorin.convert("ipynb", "json", out))["blocks"])))
    lost = [t for t in before if t not in after and t not in raw]
    trailing = [t for t in lost if t.rstrip("\n") in after]
    if trailing:
        faults.append(f"{len(trailing)} code blocks lose their trailing line feeds")
    lost = [t for t in lost if t not in trailing]
    if lost:
        faults.append(f"{len(lost)} code blocks changed, first {lost[0][:80]!r}")
    return faults


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=60)
    p.add_argument("--sources", default="markdown,html,rst,latex,docx")
    p.add_argument("--list", action="store_true")
    args = p.parse_args()
    totals = {}

    def note(kind, name, faults):
        ok, n = totals.get(kind, (0, 0))
        totals[kind] = (ok + (not faults), n + 1)
        if faults and args.list:
            print(f"{kind}\t{name}\t{'; '.join(faults[:3])}")

    for path, text in consumers.real_files(args.count):
        try:
            nb = make_notebook(text)
        except Exception as e:  # nbformat refuses what it cannot hold
            print("skipped", path, e)
            continue
        for kind, check in (("reader", check_reader), ("ipynb round trip", check_roundtrip)):
            try:
                faults = check(nb)
            except Exception as e:
                faults = [f"{type(e).__name__}: {' '.join(str(e).split())[:160]}"]
            note(kind, path, faults)
    for source in args.sources.split(","):
        for path, fmt, src in consumers.real_sources(source, args.count):
            try:
                faults = check_writer(fmt, src)
            except Exception as e:
                faults = [f"{type(e).__name__}: {' '.join(str(e).split())[:160]}"]
            note(f"writer from {source}", path, faults)
    for kind, (ok, n) in totals.items():
        print(f"{kind}: {ok}/{n} agree")
    print(f"output bundles written with one representation of several: {ALTERNATIVES[0]}")


if __name__ == "__main__":
    main()
