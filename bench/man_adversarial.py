#!/usr/bin/env python3
"""Times man -> JSON conversion of pathological pages.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/man_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "nested .RS": lambda n: ".RS\n" * n,
    "three backslashes": lambda n: "\\\\\\\n" * n,
    "one line of fonts": lambda n: "\\fB\\fIx" * n,
    "term-only .TP": lambda n: ".TP\nterm\n" * n,
    "chained .if n": lambda n: ".if n " * n + "x",
    "unclosed \\[": lambda n: "\\[" + "a" * n,
    "self strings": lambda n: ".ds x \\*x\\*x\\*x\\*x\n" + "\\*x\n" * (n // 100),
    "macro fan-out": lambda n: ".de a\n.b\n.b\n..\n.de b\n.a\nw\n..\n" + ".a\n" * (n // 100),
    "wide tbl format": lambda n: ".TS\n" + "l" * n + ".\n" + "a\n" * (n // 10) + ".TE\n",
    "unclosed T{": lambda n: ".TS\nl l.\n" + "a\tT{\n" * n,
    "wide column span": lambda n: ".TS\nl" + "s" * n + ".\n" + "a\n" * (n // 10) + ".TE\n",
    "wide row span": lambda n: ".TS\n" + "l" * n + "\n" + "^" * n + ".\n" + "a\n" * (n // 10) + ".TE\n",
    "nested motions": lambda n: "\\h'" * n + "x",
    "unended .ig": lambda n: ".ig\n" + "text\n" * n,
    "layout before terms": lambda n: (".TP\n" + ".PD 0\n" * 10 + ".if n .if t x\n") * (n // 10) + "term\n",
    "formatted link labels": lambda n: (".UR u\n.B b\n") * n,
    "register steps": lambda n: ".nr a 1 1\n" + "\\n+a" * n,
    "nested bracketed names": lambda n: "\\F[" + "\\n[" * n + "x",
    "no-fill paragraphs": lambda n: ".nf\n" + "a\\c\n.PP\n" * n + ".fi\n",
    "fonts across lines": lambda n: "\\fBx\nw \\fIy\n" * n,
}


def main():
    run(CASES, ["man"], 20, 6)


if __name__ == "__main__":
    main()
