#!/usr/bin/env python3
"""Times markdown -> JSON conversion of pathological inline input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/markdown_adversarial.py [MAX_N]
"""

import sys
import time

import _velorin

CASES = {
    "unmatched [": lambda n: "[" * n,
    "unmatched *": lambda n: "*a" * n,
    "unmatched _": lambda n: "_a " * n,
    "unmatched backticks": lambda n: "`a" * n + "``",
    "backtick runs 1..k": lambda n: " ".join("`" * (k % 50 + 1) for k in range(n // 25)),
    "nested [": lambda n: "[" * n + "a" + "]" * n,
    "nested ^[": lambda n: "^[" * n + "a" + "]" * n,
    "nested *": lambda n: "*a " * n + " a*" * n,
    "nested <span>": lambda n: "<span>" * n + "a" + "</span>" * n,
    "unclosed <span>": lambda n: "<span title='&amp;'>" * n,
    "nested citations": lambda n: "[@a " * n + "]" * n,
    "failing link targets": lambda n: "[a](x" * n,
    "failing link titles": lambda n: "[a](x (" * n + ")y",
    "unclosed span attributes": lambda n: '[a]{k="' * n,
    "unclosed link attributes": lambda n: '[a](u){k="' * n,
    "unclosed comments": lambda n: "<!--" * n,
    "unclosed attributes": lambda n: "<a b='" * n,
    "raw tex groups": lambda n: "\\a{" * n + "}",
    "raw tex environments": lambda n: "\\begin{x}" * n + "\\end{x}",
    "short scripts": lambda n: "x^" * n,
    "dollar math": lambda n: "$a " * n,
    "entities": lambda n: "&" + "a" * 40 + " " * (n // 40),
}

FORMATS = ["commonmark_x", "markdown"]


def measure(fmt, text):
    start = time.perf_counter()
    _velorin.convert(fmt, "json", text)
    return time.perf_counter() - start


def main():
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    sizes = [top // 4, top // 2, top]
    print(f"{'case':<24} {'format':<14}" + "".join(f"{'n=' + str(n):>12}" for n in sizes) + f"{'x per 2n':>10}")
    for name, make in CASES.items():
        for fmt in FORMATS:
            times = [measure(fmt, make(n)) for n in sizes]
            growth = times[-1] / times[-2] if times[-2] > 0 else float("nan")
            cells = "".join(f"{t:>11.3f}s" for t in times)
            print(f"{name:<24} {fmt:<14}{cells}{growth:>10.2f}")


if __name__ == "__main__":
    main()
