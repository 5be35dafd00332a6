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
    "python session": lambda n: ">>> x\n" * n,
    # Inline markup.
    "unclosed [": lambda n: "[" * n,
    "unclosed quotes": lambda n: "'a " * n,
    "unclosed backquotes": lambda n: "`a" * n,
    "unclosed *": lambda n: "*a" * n,
    "unclosed **": lambda n: "**a " * n,
    "bars": lambda n: "|a" * n,
    "nested quotes": lambda n: "\"a " * (n // 2) + "a\" " * (n // 2),
    "nested roles": lambda n: ":emphasis:`" * n + "x" + "`" * n,
    "role colons": lambda n: ":a" * n + " `x`",
    "long role names": lambda n: (":" + "a" * 100) * (n // 100) + ":`x`",
    "reference names": lambda n: "a_ " * n,
    "underscores": lambda n: "a" * n + "_ " * n,
    "bare URIs": lambda n: "(http://e.org/a) " * (n // 4),
    "address runs": lambda n: "{" * n + "a@b.c",
    "URI trailing": lambda n: "http://a" + ")" * n,
    "doubling substitutions": lambda n: "".join(f".. |s{k}| replace:: |s{k + 1}| |s{k + 1}|\n" for k in range(30))
    + "\n" + "|s0| " * (n // 1000 + 1),
    "footnotes citing each other": lambda n: "[1]_\n\n" + "".join(f".. [{k}] [{k + 1}]_ [{k + 1}]_\n"
                                                                    for k in range(1, n // 20 + 2)),
    "anonymous references": lambda n: "a__ " * (n // 4) + "\n\n" + "__ x\n" * (n // 4),
    # Tables.
    "grid table 300 wide": lambda n: grid_table(300, max(1, n // 300)),
    "grid without bottom": lambda n: "+---+\n" + "|   |\n" * n,
    "grid attempts": lambda n: "+ x\n| y\n" * (n // 2),
    "grid long top border": lambda n: "+" + "-+" * n + "\n" + "|" + " |" * n + "\n" + "+" + "-+" * (n // 2) + "\n",
    "simple table rows": lambda n: "=====  =====\n" + "a      b\n" * n + "=====  =====\n",
    "simple wide and long": lambda n: "= " * (n // 2) + "\n" + "x\n" * (n // 2) + "=\n",
    "simple continuations": lambda n: "= " * (n // 4) + "\n" + "x " * (n // 4) + "\n" + "  y\n" * (n // 4)
    + "x " * (n // 4) + "\n=\n",
    "'=' lines without bottom": lambda n: "====\nx\n\n" * n,
    "CSV fields": lambda n: ".. csv-table::\n\n   " + "a," * (10 * n) + "\n",
    "CSV ragged rows": lambda n: ".. csv-table::\n\n   " + "a," * n + "\n" + "   b\n" * n,
    "list table ragged rows": lambda n: ".. list-table::\n\n   * " + "- a\n     " * (n // 4) + "\n"
    + "   * - b\n" * (n // 4),
}


def grid_table(columns, rows):
    border = "+" + "---+" * columns + "\n"
    return border + ("|" + " x |" * columns + "\n" + border) * rows

FORMATS = ["rst", "rst+smart"]


def main():
    run(CASES, FORMATS, 24, 8)


if __name__ == "__main__":
    main()
