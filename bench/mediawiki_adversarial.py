#!/usr/bin/env python3
"""Times mediawiki -> JSON conversion of pathological input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/mediawiki_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "unclosed {{a": lambda n: "{{a " * n,
    "unclosed {{a, one line": lambda n: "x{{a" * n,
    "<span> then one </span>": lambda n: "<span>a " * n + "</span>",
    "unclosed <a '": lambda n: "<a '" * n,
    "unclosed <!--": lambda n: "<!--" * n,
    "unclosed <pre>": lambda n: "<pre>" * n,
    "nested <span>": lambda n: "<span>" * n + "a" + "</span>" * n,
    "nested <ref>": lambda n: "<ref>" * n + "a" + "</ref>" * n,
    "nested <sup>": lambda n: "<sup>" * n + "a" + "</sup>" * n,
    "paragraph after open <ref>": lambda n: "<ref>\n" + "line\n" * n,
    "alternating '' and '''": lambda n: "a'' b''' " * (n // 2),
    "unmatched ''": lambda n: "''a " * n,
    "heading lines": lambda n: "=a\n" * n,
    "heading region": lambda n: "== a\n" + "b {{x|=}} c\n" * n,
    "bare URLs": lambda n: "http://a.org/" + ")" * n,
    "templates in braces": lambda n: "{" * n + "a" + "}" * n,
    "entities": lambda n: "&" + "a" * 40 + " " * (n // 40),
    "smart quotes": lambda n: '"a ' * n,
    "nested tables": lambda n: "{|\n|\n" * n + "|}\n" * n,
    "nested <blockquote>": lambda n: "<blockquote>" * n + "a" + "</blockquote>" * n,
    "nested <ul><li>": lambda n: "<ul><li>" * n + "a",
    "table rows": lambda n: "{|\n" + "|-\n| a || b\n" * n + "|}",
    "cell of unclosed refs": lambda n: "{|\n| " + "<ref>a || " * n + "\n|}",
    "cell of closed refs": lambda n: "{|\n| " + "<ref>a || b</ref> || " * n + "\n|}",
    "caption attributes": lambda n: "{|\n|+ " + "a=b " * n + "| c\n|}",
    "cells of templates over lines": lambda n: "{|\n" + "| a {{cite\n|url=u\n|t=T}} b || c\n|-\n" * n + "|}",
    "one template over all rows": lambda n: "{|\n| {{t\n" + "| a || b\n" * n + "}}\n|}",
    "unclosed openers in cells": lambda n: "{|\n" + "| {{ {{ <ref> <nowiki>\n" * n + "|}",
    "braces inside verbatim in cells": lambda n: "{|\n" + "| <nowiki>{{</nowiki> <pre>{{</pre> || <math>}}</math>\n" * n + "|}",
    "verbatim over all rows": lambda n: "{|\n| <nowiki>{{\n" + "| a || b\n" * n + "</nowiki>\n|}",
    "padding": lambda n: "{|\n" + "| colspan=1000 | a\n" * 1000 + "|-\n" * n + "|}",
    "row spans": lambda n: "{|\n" + "".join(f"| rowspan={65534 - k % 2} | a\n" for k in range(1000)) + "|-\n| b\n" * n + "|}",
    "unclosed [[a|": lambda n: "[[a|" * n,
    "unclosed [a": lambda n: "[a" * n,
    "unclosed [http:": lambda n: "[http:x" * n + "]a",
    "nested link labels": lambda n: "[[a|" * n + "]]" * n,
    "list levels": lambda n: "".join("*" * (k % 70 + 1) + " a\n" for k in range(n)),
    "term colons": lambda n: "; " + "a" * n + ":",
}

FORMATS = ["mediawiki", "mediawiki+smart"]


def main():
    run(CASES, FORMATS, 28, 16)


if __name__ == "__main__":
    main()
