"""The reStructuredText reader against docutils over the rst trees installed
on this machine (AWS CLI examples, the Google Cloud SDK, CMake help pages).

    PYTHONPATH=build/python .venv/bin/python bench/rst_corpus.py [--list]

Every file must read deterministically; of the files docutils reads without
a problem (report level 2), the share whose titles, paragraphs, literal
blocks, lists, tables and links agree is printed per tree, with the files
that differ (--list prints each with the facts that differ). The comparison
itself is the one of tests/python/test_rst_corpus.py."""

import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import docutils.core  # noqa: E402
import docutils.nodes  # noqa: E402

import _velorin  # noqa: E402
from test_rst_corpus import differences  # noqa: E402

ROOTS = {
    "awscli": [
        "/usr/lib/python3/dist-packages/awscli/examples",
        "/usr/local/lib/python3*/*-packages/awscli/examples",
        "/root/.pyenv/versions/*/lib/python3*/site-packages/awscli/examples",
    ],
    "gcloud": ["/usr/lib/google-cloud-sdk", "/usr/share/google-cloud-sdk", "/opt/google-cloud-sdk"],
    "cmake": ["/usr/share/cmake*/Help"],
}


def corpus(name):
    for pattern in ROOTS[name]:
        for root in sorted(glob.glob(pattern)):
            files = sorted(glob.glob(root + "/**/*.rst", recursive=True))
            if files:
                return files
    return []


def main():
    show = "--list" in sys.argv
    total_compared = total_agree = 0
    for name in sorted(ROOTS):
        files = corpus(name)
        if not files:
            print(f"{name}: no files on this machine")
            continue
        compared, mismatches, unstable = 0, [], []
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            first = _velorin.convert("rst", "json", text)
            if _velorin.convert("rst", "json", text) != first:
                unstable.append(path)
            diff = differences(text, docutils.core, docutils.nodes)
            if diff is None:
                continue
            compared += 1
            if diff:
                mismatches.append((path, diff))
        agree = compared - len(mismatches)
        total_compared += compared
        total_agree += agree
        share = 100.0 * agree / compared if compared else 0.0
        print(f"{name}: {len(files)} files, {compared} clean in docutils, {agree} agree ({share:.1f}%),"
              f" {len(unstable)} not deterministic")
        for path, diff in mismatches:
            print(f"  differs: {path}" + (f" {diff}" if show else f" ({', '.join(sorted(diff))})"))
    if total_compared:
        print(f"all: {total_agree} of {total_compared} agree ({100.0 * total_agree / total_compared:.1f}%)")


if __name__ == "__main__":
    main()
