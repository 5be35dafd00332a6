#!/usr/bin/env python3
"""ODT writing: velorin against docutils' ODT writer on the same generated
reStructuredText (sections, paragraphs with emphasis, strong text, literals
and links, bullet and enumerated lists, literal blocks, simple tables and
footnotes).

Usage: PYTHONPATH=build/python python bench/odt_writer.py [--kb 500]

One run each, reading included: velorin through convert("rst", "odt"),
docutils through publish_string with its "odt" writer (errors reported into
a buffer). Prints both times and the ratio; the goal is at least 20 times
docutils.
"""
import argparse
import io
import sys
import time

import _velorin

WORDS = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "naïve", "café"]


def word(i):
    return WORDS[i % len(WORDS)]


def section(n):
    title = f"Section {n} {word(n)}"
    parts = [title, "=" * len(title), ""]
    for p in range(4):
        words = [word(n * 7 + p * 3 + k) for k in range(40)]
        words[3] = f"*{words[3]}*"
        words[9] = f"**{words[9]}**"
        words[15] = f"``{words[15]}``"
        words[21] = f"`{words[21]} <https://example.org/{n}/{p}>`_"
        words[30] = f"{words[30]} [#]_"
        parts += [" ".join(words), ""]
    parts += [f".. [#] Note {n} {word(n + 1)} {word(n + 2)}.", ""]
    parts += [f"- item {word(n + k)} with a few words" for k in range(5)] + [""]
    parts += [f"#. step {word(n + k)} to take" for k in range(4)] + [""]
    parts += ["::", ""] + [f"    line {k} = {word(n + k)}(x, y)" for k in range(6)] + [""]
    parts += ["=====  =====  ======", "A      B      C", "=====  =====  ======"]
    parts += [f"{word(n + r):<5}  {r:<5}  {word(n + r + 1):<6}" for r in range(5)]
    parts += ["=====  =====  ======", ""]
    return "\n".join(parts)


def document(kb):
    sections, size, n = [], 0, 0
    while size < kb * 1000:
        s = section(n)
        sections.append(s)
        size += len(s.encode())
        n += 1
    return "\n".join(sections)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kb", type=int, default=500)
    args = parser.parse_args()
    try:
        from docutils.core import publish_string
    except ImportError:
        sys.exit("docutils is not installed")
    text = document(args.kb)
    settings = {"report_level": 5, "halt_level": 5, "warning_stream": io.StringIO(), "_disable_config": True}

    start = time.perf_counter()
    ours = _velorin.convert("rst", "odt", text)
    t_ours = time.perf_counter() - start

    start = time.perf_counter()
    theirs = publish_string(text, writer_name="odt", settings_overrides=settings)
    t_theirs = time.perf_counter() - start

    mb = len(text.encode()) / 1e6
    print(f"{mb:.2f} MB of reStructuredText")
    print(f"{'velorin':<10}{t_ours:>9.3f} s{len(ours) / 1e3:>10.0f} kB package")
    print(f"{'docutils':<10}{t_theirs:>9.3f} s{len(theirs) / 1e3:>10.0f} kB package")
    print(f"velorin is {t_theirs / t_ours:.0f} times as fast (goal: at least 20)")


if __name__ == "__main__":
    main()
