#!/usr/bin/env python3
"""Notebooks and OPML feed lists written back in their own format by two
builds: what each round trip loses.

    python bench/nb_opml_roundtrip.py BEFORE_DIR AFTER_DIR [--count N] [--seed S]

Each directory holds a built `_velorin`; each build runs in a child process
of its own. Inputs: the machine's notebooks (every *.ipynb outside /proc
and /tmp) and N notebooks made by nbformat, format 4.0 to 4.5, with the
metadata that notebook front ends store (kernel and language details,
widget state, table-of-contents settings, cell timing, tags, collapsed
flags, Colab fields: integers, floats, booleans, null, nested objects and
arrays, strings that look like numbers); and N outline documents made by
lxml (folders, feeds of type rss with xmlUrl, htmlUrl, description,
language and version, links, outlines named only by a title, notes).

Notebook checks on convert("ipynb", "ipynb"): nbformat.validate of the
output as written; every metadata value (notebook, cell, output) present
with the same JSON type and value (numbers by value); code and raw sources
exact; markdown words kept; outputs per cell kept.
OPML checks on convert("opml", "opml", standalone): lxml parses the output
without recovery as OPML 2.0; each outline keeps its shown name (text, or
title when there is no text; a link in its HTML counts as the link's url),
its feed and site addresses, its link address and its note's words.
"""
import json
import os
import random
import subprocess
import sys

CHILD = r'''
import json, sys
import _velorin
out = []
for fmt, text in json.load(sys.stdin):
    try:
        out.append(["ok", _velorin.convert(fmt, fmt, text, standalone=True)])
    except Exception as e:
        out.append(["error", str(e)])
json.dump(out, sys.stdout)
'''

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa".split()


def jsonish(r, depth=0):
    kinds = ["int", "float", "bool", "null", "str", "numstr"] + (["list", "obj"] if depth < 3 else [])
    k = r.choice(kinds)
    if k == "int": return r.randint(-10**6, 10**12)
    if k == "float": return round(r.uniform(-1e3, 1e3), r.randint(0, 6))
    if k == "bool": return r.random() < 0.5
    if k == "null": return None
    if k == "str": return r.choice(WORDS + ["", "a b", "light", "auto"])
    if k == "numstr": return r.choice(["3", "4.5", "-3", "007", "1e5", "null", "true", "[1]", '{"a":1}', " 5 "])
    if k == "list": return [jsonish(r, depth + 1) for _ in range(r.randint(0, 3))]
    return {r.choice(WORDS) + str(i): jsonish(r, depth + 1) for i in range(r.randint(0, 3))}


def made_notebook(seed):
    import nbformat
    v4 = nbformat.v4
    r = random.Random(seed)
    minor = seed % 6
    meta = {
        "kernelspec": {"name": "python3", "display_name": "Python 3", "language": "python"},
        "language_info": {"name": "python", "version": "3.11.4", "file_extension": ".py",
                          "codemirror_mode": {"name": "ipython", "version": 3}, "mimetype": "text/x-python"},
        "toc": {"base_numbering": 1, "nav_menu": {}, "number_sections": True, "sideBar": True,
                "toc_cell": False, "toc_position": {"height": "calc(100% - 180px)", "left": "10px", "top": "150px",
                                                    "width": 165.0}, "toc_window_display": False},
        "colab": {"provenance": [], "collapsed_sections": [], "gpuType": "T4"},
        "widgets": {"application/vnd.jupyter.widget-state+json": {
            "version_major": 2, "version_minor": 0,
            "state": {"w%d" % i: {"model_name": "LayoutModel", "model_module": "@jupyter-widgets/base",
                                  "model_module_version": "1.2.0", "state": {"height": None, "flex": "1", "order": i}}
                      for i in range(3)}}},
        "orig_nbformat": 4, "extra": jsonish(r),
    }
    cells = []
    for i in range(r.randint(2, 8)):
        kind = r.choice(["markdown", "code", "code", "raw"])
        text = " ".join(r.choice(WORDS) for _ in range(r.randint(1, 12)))
        cmeta = {"tags": r.sample(WORDS, r.randint(0, 2)), "extra": jsonish(r)}
        if kind == "markdown":
            c = v4.new_markdown_cell("# " + text + "\n\nSome *" + r.choice(WORDS) + "* text.", metadata=cmeta)
        elif kind == "raw":
            cmeta["raw_mimetype"] = r.choice(["text/html", "text/latex", "text/x-python"])
            c = v4.new_raw_cell(text, metadata=cmeta)
        else:
            cmeta.update({"collapsed": r.random() < 0.5, "scrolled": r.choice([True, False, "auto"]),
                          "execution": {"iopub.execute_input": "2024-01-01T00:00:00.000Z"},
                          "colab": {"base_uri": "https://localhost:8080/", "height": r.randint(30, 900)},
                          "outputId": "abc-%d" % i, "jupyter": {"source_hidden": r.random() < 0.5}})
            n = r.randint(1, 50)
            c = v4.new_code_cell("x = %d\nprint(x)" % n, metadata=cmeta, execution_count=n)
            c.outputs = [v4.new_output("stream", name="stdout", text="%d\n" % n),
                         v4.new_output("execute_result", data={"text/plain": str(n)}, execution_count=n)]
        cells.append(c)
    nb = v4.new_notebook(cells=cells, metadata=meta)
    nb.nbformat_minor = minor
    if minor < 5:
        for c in nb.cells:
            c.pop("id", None)
    nbformat.validate(nb)
    return json.dumps(nb)  # as built: nbformat's writer drops orig_nbformat


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool) or a is None or b is None:
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return sorted(a) == sorted(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def leaves(value, path=()):
    if isinstance(value, dict):
        for k, v in value.items():
            yield from leaves(v, path + (k,))
    elif isinstance(value, list):
        for i, v in enumerate(value):
            yield from leaves(v, path + (i,))
    else:
        yield path, value


def lookup(value, path):
    for part in path:
        if isinstance(value, dict) and isinstance(part, str) and part in value: value = value[part]
        elif isinstance(value, list) and isinstance(part, int) and part < len(value): value = value[part]
        else: return KeyError
    return value


def notebook_losses(src, out):
    import nbformat
    loss = {"invalid": 0, "metadata values": 0, "metadata total": 0, "sources": 0, "outputs": 0}
    a, b = json.loads(src), json.loads(out)
    try:
        nbformat.validate(b)
    except Exception:
        loss["invalid"] += 1
    pairs = [(a.get("metadata", {}), b.get("metadata", {}))]
    cells_b = b.get("cells", [])
    kept = [c for c in a.get("cells", []) if c.get("cell_type") in ("markdown", "code", "raw")]
    for ca, cb in zip(kept, cells_b):
        ma = dict(ca.get("metadata", {}))
        if ca["cell_type"] == "raw":  # the writer gives the format as raw_mimetype
            ma.pop("format", None); ma.pop("raw_mimetype", None)
            cb = dict(cb, metadata={k: v for k, v in cb.get("metadata", {}).items() if k != "raw_mimetype"})
        pairs.append((ma, cb.get("metadata", {})))
        src_a, src_b = "".join(ca.get("source", "")), "".join(cb.get("source", ""))
        if ca["cell_type"] == "markdown":
            if sorted(w.strip("*#_") for w in src_a.split()) != sorted(w.strip("*#_") for w in src_b.split()):
                loss["sources"] += 1
        elif src_a != src_b:
            loss["sources"] += 1
        if len(ca.get("outputs", [])) != len(cb.get("outputs", [])):
            loss["outputs"] += 1
        for oa, ob in zip(ca.get("outputs", []), cb.get("outputs", [])):
            pairs.append((oa.get("metadata", {}), ob.get("metadata", {})))
    if len(kept) != len(cells_b):
        loss["sources"] += abs(len(kept) - len(cells_b))
    for ma, mb in pairs:
        for path, v in leaves(ma):
            loss["metadata total"] += 1
            if not same(lookup(mb, path), v):
                loss["metadata values"] += 1
    return loss


FEED_KEYS = ("xmlUrl", "htmlUrl", "url")


def made_opml(seed):
    from lxml import etree
    r = random.Random(seed)
    root = etree.Element("opml", version="2.0")
    etree.SubElement(etree.SubElement(root, "head"), "title").text = "Feeds %d" % seed
    body = etree.SubElement(root, "body")

    def words(n):
        return " ".join(r.choice(WORDS) for _ in range(n))

    def fill(parent, depth):
        for i in range(r.randint(1, 5)):
            kind = r.choice(["folder", "rss", "rss", "link", "titled", "noted"])
            a = {}
            if kind == "rss":
                a = {"type": "rss", "text": words(2), "xmlUrl": "https://%s.org/feed?n=%d&x=1" % (r.choice(WORDS), i)}
                if r.random() < 0.5: a["title"] = a["text"] if r.random() < 0.5 else words(3)
                if r.random() < 0.7: a["htmlUrl"] = "https://%s.org/" % r.choice(WORDS)
                if r.random() < 0.3: a["text"] = ""
                if r.random() < 0.3: a["description"] = words(5)
            elif kind == "link":
                a = {"type": "link", "text": words(2), "url": "https://%s.net/%d" % (r.choice(WORDS), i)}
            elif kind == "titled":
                a = {"title": words(2)}
            else:
                a = {"text": words(3)}
                if kind == "noted": a["_note"] = words(8)
            e = etree.SubElement(parent, "outline", **a)
            if kind == "folder" and depth < 3:
                fill(e, depth + 1)

    fill(body, 0)
    return etree.tostring(root, xml_declaration=True, encoding="UTF-8").decode()


def outline_facts(text):
    """Per outline: its shown name's words and its addresses; None when the
    text is no well-formed OPML 2.0."""
    from lxml import etree, html as lxml_html
    try:
        root = etree.fromstring(text.encode(), etree.XMLParser(recover=False))
    except etree.XMLSyntaxError:
        return None
    if root.tag != "opml" or root.get("version") != "2.0" or root.find("body") is None:
        return None
    facts = []
    for o in root.find("body").iter("outline"):
        # The shown name is HTML: its text, and a link in it leads where a
        # link outline's url does.
        shown = lxml_html.fragment_fromstring(o.get("text") or o.get("title") or "", create_parent="div")
        link = shown.find(".//a")
        fact = {"name": shown.text_content().split(), "note": (o.get("_note") or "").split(),
                **{k: o.get(k) for k in FEED_KEYS}}
        if fact["url"] is None and link is not None and not o.get("xmlUrl"):
            fact["url"] = link.get("href")
        facts.append(fact)
    return facts


def opml_losses(src, out):
    loss = {"invalid": 0, "names": 0, "notes": 0, "addresses": 0, "addresses total": 0, "outlines": 0}
    a, b = outline_facts(src), outline_facts(out)
    if b is None:
        loss["invalid"] += 1
        return loss
    if len(a) != len(b):
        loss["outlines"] += abs(len(a) - len(b))
    for fa, fb in zip(a, b):
        loss["names"] += fa["name"] != fb["name"]
        loss["notes"] += fa["note"] != fb["note"]
        for k in FEED_KEYS:
            if fa[k] is None: continue
            loss["addresses total"] += 1
            loss["addresses"] += fa[k] != fb[k]
    return loss


def run(build, jobs):
    env = dict(os.environ, PYTHONPATH=os.path.abspath(build))
    p = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps(jobs), capture_output=True, text=True,
                       env=env, check=True)
    return json.loads(p.stdout)


def main():
    args = sys.argv[1:]
    count = int(args[args.index("--count") + 1]) if "--count" in args else 120
    seed = int(args[args.index("--seed") + 1]) if "--seed" in args else 1
    builds = [a for a in args if not a.startswith("--") and os.path.isdir(a)]
    real = []
    for top, dirs, files in os.walk("/"):
        if top in ("/proc", "/sys", "/tmp", "/dev") or top.startswith(("/proc/", "/sys/", "/tmp/", "/work/wt-")):
            dirs[:] = []
            continue
        real += [os.path.join(top, f) for f in files if f.endswith(".ipynb")]
    notebooks = [open(f, encoding="utf-8").read() for f in sorted(real)]
    notebooks += [made_notebook(seed * 10000 + i) for i in range(count)]
    outlines = [made_opml(seed * 10000 + i) for i in range(count)]
    jobs = [("ipynb", t) for t in notebooks] + [("opml", t) for t in outlines]
    print(f"{len(real)} notebooks of the machine, {count} made notebooks, {count} made outline documents")
    for build in builds:
        results = run(build, jobs)
        nb_total, op_total, errors = {}, {}, 0
        for (fmt, src), (status, out) in zip(jobs, results):
            if status != "ok":
                errors += 1
                continue
            loss = notebook_losses(src, out) if fmt == "ipynb" else opml_losses(src, out)
            total = nb_total if fmt == "ipynb" else op_total
            for k, v in loss.items():
                total[k] = total.get(k, 0) + v
        print(f"\n{build}: {errors} errors")
        print("  ipynb -> ipynb: " + ", ".join(f"{k} {v}" for k, v in nb_total.items()))
        print("  opml -> opml:   " + ", ".join(f"{k} {v}" for k, v in op_total.items()))


if __name__ == "__main__":
    main()
