#!/usr/bin/env python3
"""Times reStructuredText -> JSON conversion of pathological block input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/rst_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "nested bullets": lambda n: "- " * n + "x",
    "nested enumerators": lambda n: "1. " * n + "x",
    "list items": lambda n: "- item\n" * n,
    "field items": lambda n: ":f: x\n" * n,
    "option items": lambda n: "-a  x\n" * n,
    "staircase quotes": lambda n: "".join(" " * (k % 200) + "q\n\n" for k in range(n)),
    "unclosed literal": lambda n: "a::\n\n" + "  x\n" * n,
    "comment bodies": lambda n: ".. c\n" + "   x\n" * n,
    "title underlines": lambda n: "t\n-\n\n" * n,
    "directive options": lambda n: ".. foo::\n" + "   :a: b\n" * n,
}

FORMATS = ["rst"]


def main():
    run(CASES, FORMATS, 20, 8)


if __name__ == "__main__":
    main()
