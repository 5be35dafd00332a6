"""Markdown to EPUB throughput: velorin against LibreOffice headless on the
same text.

Usage: PYTHONPATH=build/python python bench/epub.py [--mb N] [--runs R]

The corpus is the generated one of markdown_to_html.py; every document
becomes one book. velorin converts the markdown straight to `epub` (best of
the runs, in this process). LibreOffice gets the same text as standalone
HTML made by velorin's `html` writer and converts all files to EPUB in one
`soffice --headless --infilter="HTML (StarWriter)" --convert-to epub` call,
timed once, its start-up included, with a fresh profile of its own. A
missing soffice is reported and skipped.

`--raw-tables SEED N` instead writes N random raw HTML tables as EPUB 2 and
EPUB 3 and prints one digest of all their chapter pages, for comparing two
builds: well-formed trees of table parts, cells straight in tables and
sections, other elements, comments, CDATA and instructions, cut into raw
blocks at tag boundaries with markdown between some.
"""
import argparse
import hashlib
import io
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import random
import zipfile

import _velorin

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from _common import best  # noqa: E402
from markdown_to_html import corpus  # noqa: E402


def time_velorin(docs, runs):
    size = sum(len(_velorin.convert("markdown", "epub", d)) for d in docs)
    return best(runs, lambda: [_velorin.convert("markdown", "epub", d) for d in docs]), size


def time_soffice(soffice, docs):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        files = []
        for i, d in enumerate(docs):
            f = tmp / f"doc{i:03}.html"
            f.write_text(_velorin.convert("markdown", "html", d, standalone=True))
            files.append(str(f))
        out = tmp / "out"
        profile = (tmp / "profile").as_uri()
        cmd = [soffice, f"-env:UserInstallation={profile}", "--headless", "--infilter=HTML (StarWriter)",
               "--convert-to", "epub", "--outdir", str(out)] + files
        start = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        books = list(out.glob("*.epub"))
        if len(books) != len(files):
            sys.exit(f"soffice wrote {len(books)} books of {len(files)}")
        return seconds, sum(b.stat().st_size for b in books)


TABLE_NAMES = ["table", "thead", "tbody", "tfoot", "tr", "td", "th", "caption", "colgroup", "col", "div", "p", "b",
               "x-y"]


def table_tokens(rng, depth, parent):
    tokens = []
    for _ in range(rng.randint(0, 4 if depth < 4 else 1)):
        if rng.random() < 0.15:
            tokens.append(rng.choice(["text", " ", "<!-- c -->", "<![CDATA[ x ]]>", "<?pi x?>", "a &amp; b"]))
            continue
        name = rng.choice(TABLE_NAMES if parent != "table" else TABLE_NAMES[:8] + ["td", "th", "tr"] * 2)
        if rng.random() < 0.15 or depth >= 5:
            tokens.append(f"<{name}/>")
            continue
        attr = ' title="a>b"' if rng.random() < 0.1 else ""
        tokens.append(f"<{name}{attr}>")
        tokens += table_tokens(rng, depth + 1, name)
        tokens.append(f"</{name}>")
    return tokens


def raw_table_markdown(rng):
    out, piece = [], ""
    for t in ["<table>"] + table_tokens(rng, 1, "table") + ["</table>"]:
        piece += t
        if rng.random() < 0.25:
            out.append("```{=html}\n" + piece + "\n```\n\n")
            piece = ""
            if rng.random() < 0.3:
                out.append(rng.choice(["*md*\n\n", "para\n\n", "- item\n\n"]))
    if piece:
        out.append("```{=html}\n" + piece + "\n```\n\n")
    return "".join(out)


def raw_tables_digest(seed, n):
    rng = random.Random(seed)
    h = hashlib.sha256()
    for _ in range(n):
        src = raw_table_markdown(rng)
        for fmt in ("epub2", "epub3"):
            z = zipfile.ZipFile(io.BytesIO(_velorin.convert("markdown", fmt, src)))
            for name in sorted(z.namelist()):
                if name.startswith("EPUB/text/"):
                    h.update(z.read(name))
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=4)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--raw-tables", nargs=2, type=int, metavar=("SEED", "N"))
    args = ap.parse_args()
    if args.raw_tables:
        print(raw_tables_digest(*args.raw_tables))
        return
    docs = corpus(args.mb)
    total = sum(len(d.encode()) for d in docs)
    print(f"{len(docs)} documents, {total / 1e6:.2f} MB of markdown")
    v_sec, v_size = time_velorin(docs, args.runs)
    print(f"{'converter':<12}{'seconds':>10}{'MB/s':>10}{'output MB':>12}")
    print(f"{'velorin':<12}{v_sec:>10.3f}{total / 1e6 / v_sec:>10.1f}{v_size / 1e6:>12.2f}")
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        print("soffice: not installed, skipped")
        return
    s_sec, s_size = time_soffice(soffice, docs)
    print(f"{'soffice':<12}{s_sec:>10.3f}{total / 1e6 / s_sec:>10.2f}{s_size / 1e6:>12.2f}")
    print(f"ratio: {s_sec / v_sec:.1f}x")


if __name__ == "__main__":
    main()
