#!/usr/bin/env python3
"""Times org -> JSON conversion of pathological input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/org_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "nested x^{": lambda n: "x^{" * n,
    "nested closed x^{": lambda n: "x^{" * n + "}" * n,
    "nested [fn::": lambda n: "a [fn::" * n,
    "nested closed [fn::": lambda n: "a [fn::" * n + "]" * n,
    "dollar line": lambda n: "$a " * n,
    "angle line": lambda n: "<a " * n,
    "emphasis openers": lambda n: "*a " * n,
    "unclosed [[": lambda n: "[[a " * n,
    "unclosed \\(": lambda n: "\\(a " * n,
    "targets": lambda n: "<<a" * n,
    "radio targets": lambda n: "<<<a" * n,
    "URL: angle links": lambda n: "<URL:a:b> " * (n // 10),
    "link target over lines": lambda n: "[[a" + " \n a" * (n // 4) + "]]",
    "comma-protected block": lambda n: "#+begin_src\n" + ",,* a\n" * (n // 6) + "#+end_src\n",
    "logbook lines": lambda n: ":logbook:\n" * (n // 10),
    "unclosed drawers": lambda n: ":d:\n" * (n // 4),
    "headline lines": lambda n: "* h :a:b:\n" * (n // 10),
    "footnote definitions": lambda n: "[fn:1] a\n" * (n // 8),
    "bare urls": lambda n: "http://a." * (n // 9),
    "bare urls with unclosed (": lambda n: "http://a(" * (n // 9),
    "bare url then unclosed (": lambda n: "http://a/(" + "b/" * (n // 2),
    "nested #+begin_quote": lambda n: "#+begin_quote\n" * n + "x\n" + "#+end_quote\n" * n,
    "unclosed #+begin_xN": lambda n: "".join(f"#+begin_x{i}\n" for i in range(n)),
    "unclosed #+begin_comment": lambda n: "#+begin_comment\n" * n,
    "one line of - markers": lambda n: "- " * n,
    "indented list lines": lambda n: "".join(" " * (i % 200) + "- a\n" for i in range(n)),
    "table rows": lambda n: "| a | b |\n" * (2 * n),
    "table padding": lambda n: "|x" * n + "\n" + "|x\n" * n,
    "keyword lines": lambda n: "#+CAPTION: c\n#+latex_header: x\n#+FOO: y\n" * (n // 3),
    "unclosed [cite:": lambda n: "[cite:@a " * n,
    "backslash pairs before blanks": lambda n: ("\\\\" + " " * 30 + "x") * (n // 33),
    "script runs with entities": lambda n: "x_\\alpha." * (n // 10),
    "margin lines in nested notes": lambda n: "x [fn::\n" * 30 + "__a\n" * (n // 4) + "]" * 30,
}

SMART_CASES = {
    "quote line": lambda n: '"a ' * n,
    "apostrophe line": lambda n: "'a " * n,
}


def main():
    run(CASES, ["org"], 26, 10)
    run(SMART_CASES, ["org+smart"], 24, 10)


if __name__ == "__main__":
    main()
