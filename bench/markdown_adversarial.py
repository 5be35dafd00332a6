#!/usr/bin/env python3
"""Times markdown -> JSON conversion of pathological inline input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/markdown_adversarial.py [MAX_N]
"""

from _common import run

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
    "fenced div cells": lambda n: "::: {.cell}\n```python\nx = 1\n```\n:::\n\n" * (n // 36),
    "indented div cells": lambda n: "  ::: {.cell}\n  ```python\n  x = 1\n  ```\n  :::\n\n" * (n // 46),
}

FORMATS = ["commonmark_x", "markdown"]


def main():
    run(CASES, FORMATS, 24, 14)


if __name__ == "__main__":
    main()
