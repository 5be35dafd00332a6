#!/usr/bin/env python3
"""reStructuredText to HTML throughput: velorin against docutils, file by
file, on the reStructuredText files that come with the machine's packages
(AWS CLI examples, the Google Cloud SDK, CMake help pages).

Usage: PYTHONPATH=build/python python bench/rst_to_html.py [--max-files N]

Both converters read the same files in one run: velorin through
convert("rst", "html"), docutils through publish_string with its HTML writer
(errors reported into a buffer, file insertion off). Files that docutils
cannot convert are left out for both. Prints the rate of each and the ratio;
the goal is more than 50 times docutils.
"""
import argparse
import glob
import io
import sys
import time

import _velorin

ROOTS = [
    "/usr/lib/python3/dist-packages/awscli/examples",
    "/usr/local/lib/python3*/*-packages/awscli/examples",
    "/root/.pyenv/versions/*/lib/python3*/site-packages/awscli/examples",
    "/usr/lib/google-cloud-sdk",
    "/usr/share/cmake*/Help",
]


def corpus(max_files):
    files = []
    for pattern in ROOTS:
        for root in sorted(glob.glob(pattern)):
            files += sorted(glob.glob(root + "/**/*.rst", recursive=True))
    texts = []
    for path in files[:max_files] if max_files else files:
        with open(path, encoding="utf-8", errors="replace") as f:
            texts.append(f.read())
    return texts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-files", type=int, default=0)
    args = parser.parse_args()
    try:
        from docutils.core import publish_string
    except ImportError:
        sys.exit("docutils is not installed")
    texts = corpus(args.max_files)
    if not texts:
        sys.exit("no reStructuredText files found")
    settings = {"report_level": 5, "halt_level": 5, "warning_stream": io.StringIO(),
                "file_insertion_enabled": False, "raw_enabled": False, "_disable_config": True}

    kept, theirs = [], 0.0
    for text in texts:
        start = time.perf_counter()
        try:
            publish_string(text, writer_name="html", settings_overrides=settings)
        except Exception:
            continue
        theirs += time.perf_counter() - start
        kept.append(text)

    ours = 0.0
    for text in kept:
        start = time.perf_counter()
        _velorin.convert("rst", "html", text)
        ours += time.perf_counter() - start

    mb = sum(len(t.encode()) for t in kept) / 1e6
    print(f"{len(kept)} files, {mb:.2f} MB (of {len(texts)} files)")
    print(f"{'velorin':<10}{mb / ours:>10.2f} MB/s{len(kept) / ours:>12.0f} files/s")
    print(f"{'docutils':<10}{mb / theirs:>10.2f} MB/s{len(kept) / theirs:>12.0f} files/s")
    print(f"velorin is {theirs / ours:.0f} times as fast (goal: more than 50)")


if __name__ == "__main__":
    main()
