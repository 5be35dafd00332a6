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
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=4)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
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
