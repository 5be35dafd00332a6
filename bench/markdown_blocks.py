#!/usr/bin/env python3
"""Times markdown -> JSON conversion of pathological block structure.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/markdown_blocks.py [MAX_N]
"""

from _common import run

CASES = {
    "> on one line": lambda n: ">" * n,
    "> lines": lambda n: "> a\n" * n,
    "nested bullets": lambda n: "- " * n + "x",
    "nested ordered": lambda n: "1. " * n + "x",
    "indented lists": lambda n: "".join(" " * (2 * (i % 200)) + "- a\n" for i in range(n // 8)),
    "::: fences": lambda n: "::: x\n" * (n // 2) + ":::\n" * (n // 2),
    "dash lines": lambda n: "-----\n" * n,
    "dash tables": lambda n: "-----\na\n\n" * n,
    "nested tables": lambda n: "> -----\n> a\n>\n" * n,
    "raw div openers": lambda n: "<div>\n" * n,
    "quoted div openers": lambda n: "> <div>\n" * n,
    "quoted fence openers": lambda n: "> ```a\n>\n" * n,
    "long first line": lambda n: "x" * (20 * n) + "\n" + "a\n" * n,
    "definitions": lambda n: "T\n: d\n\n" * n,
    "footnotes": lambda n: "[^a]: x\n" * n,
    "references, underlines": lambda n: "[a]: /u\n" * (n // 2) + "[x]\nb\n" + "===\n" * (n // 2),
    "raw tex openers": lambda n: "\\begin{" * n + "}",
    "div openers, one line": lambda n: "<div>" * n,
    "raw elements, one line": lambda n: "<div>a</div>" * n,
    "close tags, one line": lambda n: "</div>" * n,
    "raw tex, one line": lambda n: "\\begin{x}\\end{x}" * n,
    "caption of braces": lambda n: "| a |\n|---|\n\nTable: " + "{" * n + "}",
    "caption attr runs": lambda n: "| a |\n|---|\n\nTable: " + " {a=b" * n + " #}",
    "heading attr runs": lambda n: "# x" + " {a=b" * n + " #}",
    # Output that would grow with the product of two sizes of the input.
    "wide pipe, short rows": lambda n: "|" + "a|" * (n // 8) + "\n|" + "-|" * (n // 8) + "\n" + "|x|\n" * (n // 8),
    "wide simple, short rows": lambda n: "-- " * (n // 8) + "\n" + "x\n" * (n // 8) + "-- \n",
    "note copies": lambda n: "[^a]\n" * (n // 8) + "\n[^a]: " + "word " * (n // 16) + "\n",
    "reference copies": lambda n: "[a][r]\n" * (n // 8) + "\n[r]: /" + "u" * (n // 8) + "\n",
}

FORMATS = ["markdown", "markdown_strict", "commonmark"]


def main():
    run(CASES, FORMATS, 22, 16)


if __name__ == "__main__":
    main()
