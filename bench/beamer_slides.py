#!/usr/bin/env python3
"""Beamer decks of real documents, compiled by pdflatex, with the source's
own LaTeX taken out so that what fails is what the writer wrote.

    PYTHONPATH=build/python python bench/beamer_slides.py [--count 25]
        [--sources markdown,man,latex,html,rst,org] [--keep DIR] [--timeout 120]
        [--as-read] [--random N]

Documents: the samples of bench/consumers.py, --count of each source. Each
is read into the tree; unless --as-read, raw blocks and inlines and math
(which the source may spell with macros of its own packages) are removed,
and each deck is written standalone with every frame without overlays
allowed to break over pages, so that a long frame's end is shown. pdflatex runs
with -halt-on-error, three at a time, a timeout per file.

Prints the decks compiled, the refusals grouped by the first error's kind
(with a file and the error's context each) and the decks whose PDF text
lacks words of the tree (notes, pictures, code, math and raw content aside,
and the headings above the slide level, which a deck shows only in its
navigation), apart for decks whose log reports a frame taller than its
page.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402
import randdoc  # noqa: E402

JOBS = 3


def own_markup(node):
    """The tree without raw content and math."""
    if isinstance(node, list):
        return [own_markup(x) for x in node
                if not (isinstance(x, dict) and x.get("t") in ("RawInline", "RawBlock", "Math"))]
    if isinstance(node, dict):
        return {k: own_markup(v) for k, v in node.items()}
    return node


def shown_part(tree):
    """The tree without the headings above the slide level: those become
    sectioning commands, which a deck shows only in its navigation."""
    blocks = tree["blocks"]
    level = 6
    if len(blocks) >= 2:
        levels = [b["c"][0] for b, n in zip(blocks, blocks[1:]) if b["t"] == "Header" and n["t"] != "Header"]
        level = min(levels, default=6)
    kept = [b for b in blocks if not (b["t"] == "Header" and b["c"][0] < level)]
    return dict(tree, blocks=kept)


def kind(log):
    m = re.search(r"^! (.*)", log, re.M)
    if not m:
        return "no error line"
    first = m.group(1)
    first = re.sub(r"`[^']*'", "`X'", first)
    return first[:70]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--count", type=int, default=25)
    p.add_argument("--sources", default="markdown,man,latex,html,rst,org")
    p.add_argument("--keep")
    p.add_argument("--timeout", type=int, default=120)
    p.add_argument("--as-read", action="store_true")
    p.add_argument("--show", type=int, default=3)
    p.add_argument("--random", type=int, default=0, help="also this many random documents of Latin words (bench/randdoc.py)")
    args = p.parse_args()
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="beamer-slides-"))
    work.mkdir(parents=True, exist_ok=True)
    items = []
    for source in filter(None, args.sources.split(",")):
        items += consumers.real_sources(source, args.count)
    items += [(f"random-{seed}", "json", randdoc.document(seed, raw_html=False, scripts="latin")) for seed in range(args.random)]

    def one(i, item):
        path, fmt, text = item
        try:
            tree = json.loads(_velorin.convert(fmt, "json", text))
        except Exception as e:
            return path, "refused by reader", str(e)[:100], None
        if not args.as_read:
            tree = own_markup(tree)
        src = json.dumps(tree)
        try:
            tex = _velorin.convert("json", "beamer", src, standalone=True)
        except Exception as e:
            return path, "refused by writer", str(e)[:100], None
        name = f"d{i}"
        # Frames break over pages here, so that a long one's end is shown;
        # not those with overlays, which a breaking frame does not take.
        def breaking(m):
            end = tex.find("\n\\end{frame}", m.end())
            if "<+->" in tex[m.end():end]:
                return m.group(0)
            return "\\begin{frame}[" + ",".join(filter(None, [m.group(1), "allowframebreaks"])) + "]"
        broken = re.sub(r"^\\begin\{frame\}(?:\[([^\]\n]*)\])?", breaking, tex, flags=re.M)
        # A frame of more than the largest dimension cannot break: such a
        # deck is judged as written.
        for text in (broken, tex):
            (work / f"{name}.tex").write_text(text)
            try:
                run = subprocess.run(["pdflatex", "-halt-on-error", "-interaction=nonstopmode", f"{name}.tex"],
                                     cwd=work, capture_output=True, text=True, errors="replace", timeout=args.timeout)
            except subprocess.TimeoutExpired:
                return path, "timeout", "", None
            if run.returncode == 0:
                break
        log = (work / f"{name}.log").read_text(errors="replace")
        if run.returncode != 0:
            return path, kind(log), f"{name}: " + consumers.first_error(log), None
        shown = consumers.bare(consumers.pdf_text(work / f"{name}.pdf"))
        missing = consumers.missing_words(randdoc.body_words(shown_part(tree)), shown, consumers.bare)
        # A frame taller than its page (one with overlays, which does not
        # break) is cut at the page's foot: the deck's author shortens it.
        overflow = "Overfull \\vbox" in log
        return path, None, f"{name}: {len(missing)} missing {missing[:6]}" if missing else None, overflow

    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        results = list(pool.map(lambda a: one(*a), enumerate(items)))
    compiled = [r for r in results if r[1] is None]
    print(f"beamer: {len(results)} decks, {len(compiled)} compiled, "
          f"{sum(1 for r in compiled if r[2] is None)} with every word")
    groups = collections.defaultdict(list)
    for path, k, detail, _ in results:
        if k is not None:
            groups[k].append((path, detail))
    for k, rs in sorted(groups.items(), key=lambda kv: -len(kv[1])):
        print(f"  refused, {k}: {len(rs)}")
        for path, detail in rs[:args.show]:
            print(f"    {path}: {detail}")
    over = [(path, detail) for path, k, detail, o in results if k is None and detail and o]
    print(f"  words cut off with a frame taller than its page: {len(over)}")
    for path, detail in over[:args.show]:
        print(f"    {path}: {detail}")
    lost = [(path, detail) for path, k, detail, o in results if k is None and detail and not o]
    print(f"  words lost otherwise: {len(lost)}")
    for path, detail in lost[:args.show * 4]:
        print(f"    {path}: {detail}")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
