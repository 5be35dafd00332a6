#!/usr/bin/env python3
"""Times jira -> JSON conversion of pathological markup.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/jira_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "unclosed {{x": lambda n: "{{x " * n,
    "unclosed ??a": lambda n: "??a " * n,
    "unclosed [a": lambda n: "[a " * n,
    "unclosed !a": lambda n: "!a " * n,
    "unclosed {color:red}": lambda n: "{color:red}" * n,
    "a* closers": lambda n: "a* " * n,
    "openers then closers": lambda n: "*a " * n + "a* " * n,
    "list through content": lambda n: "* " * n + "x",
    "list through markers": lambda n: "*" * n + " x",
    "table rows": lambda n: "|a|b|\n" * n,
    "wide row then rows": lambda n: "|" + "a|" * n + "\n" + "|b|\n" * n,
    "rows over lines": lambda n: "|a\nmore|b|\n" * n,
    "open row, lines after": lambda n: "|a|b\n" + "word\n" * n,
    "open rows, lines between": lambda n: ("|a\n" + "w\n" * 8) * n,
    "link tips": lambda n: "[a|http://x|tip] " * n,
    # rows whose code bodies close far away, and rows with bodies that close
    # but no closing bar after them
    "code rows, one far close": lambda n: "|{code:x}\n" * n + "{code}\n",
    "code rows, text after close": lambda n: "|{code}\nx|\n{code}\n" * n,
    "noformat rows, far close": lambda n: "|{noformat}\n" + "|a|\n" * n + "{noformat}\n",
    "list cell over item lines": lambda n: "|* a\n" + "* b\n" * n,
    # rows that leave a body open: unclosed, of two kinds in turn, closing
    # only past a blank line; and rows whose tags pair up on their line
    "rows, unclosed panels": lambda n: "|a|{panel:title=t}\n" * n,
    "rows, two kinds unclosed": lambda n: "|a|{panel:t=1}\n|b|{color:red}\n" * n,
    "rows, close past blank": lambda n: "|{code:x}\n" * n + "{code}\n\nend",
    "rows, paired tags": lambda n: "|run|{noformat}ok{noformat}\n" * n,
    # one row line of many tag openers, ended by one "}" or by none; rows
    # whose quote bodies run up to the next row, colour bodies to a blank
    "row of {color: openers": lambda n: "|a|" + "{color:" * n + "}|",
    "row of {code: openers": lambda n: "|a|" + "{code:" * n,
    "rows, quotes open to the next row": lambda n: "|a|{quote}\nx\n" * n,
    "rows, colours open to a blank": lambda n: "|a|{color:red}\n" + "{color:blue}\n" * n + "\n",
    # one row over many lines whose colours, opened inside lines, never
    # close, or close only at its end
    "row over lines, colours unclosed": lambda n: "|a|{color:red}x|y\n" + "b{color:blue}c|d\n" * n + "e|",
    "row over lines, one far colour close": lambda n: "|a|{color:red}x|y\n" + "b|c\n" * n + "{color}|",
    "cells, colour blocks over lines": lambda n: "|a|{color:red}\nx|y\n{color}|\n" * n,
    # colours opened in a row's line whose closes stand past a line that
    # ends the cell's paragraph
    "row's colours, paired line after": lambda n: "|a|" + "{color:red}x|" * n + "\n{color:blue}c{color}|",
    "row's colours, lines then a paired line": lambda n: "|a|{color:red}x|y\n" + "b|c\n" * n + "{color:blue}c{color}|",
    # colours nested in a row's colour left open, closed or not
    "row, closed colours in an open one": lambda n: "|a|{color:red}x|" + "{color:blue}b|c{color}" * n + "|",
    "row, colours nested deep": lambda n: "|a|" + "{color:red}x|" * n + "{color}" * (n // 2) + "|",
    # a colour opening at a row line's end whose body holds only escaped
    # and nested closes, open to the text's end
    "row, colour body of escaped closes": lambda n: "|a|{color:red}\n" + "b\\{color}|{color:blue}c{color}\n" * n,
    # colour bodies opening at row lines' ends, with colours nested over
    # their lines that close far away or not at all
    "row, nested colours over lines": lambda n: "|a|{color:red}\n" + "b {color:blue}c\n" * n + "d{color}|",
    "rows, colour bodies over lines": lambda n: "|a|{color:red}\n" + "b|{color:red}\n" * n + "{color}" * n + "|",
    # a colour body opening at a row line's end whose colour tags stand in
    # code and noformat bodies, closed or not
    "row, colour tags in bodies": lambda n: "|a|{color:red}\n" + "{noformat}{color:blue}{noformat}\n" * n + "b{color}|",
    "row, colour tags in unclosed bodies": lambda n: "|a|{color:red}\n" + "{code}{color}\n{noformat}{color}\n" * n,
    # ... and in code tags that open no body (text after parameters) or
    # whose close stands mid-line, and in code tags far from their "}"
    "row, colour tags after code tags": lambda n: "|a|{color:red}\n" + "{code:x}y{color}\n{code}z{code} w\n" * n,
    "row, code tags far from their brace": lambda n: "|a|{color:red}\n" + "{code:" * n + "}\nb{color}|",
    # ... and in code bodies a bar closes, as the cell's own rule does
    "row, colour tags in code closed by bars": lambda n: "|a|{color:red}\n" + "{code}\n{color}{code}|{code}\n" * n,
    "rows, colour and code closed by a bar": lambda n: "|a|{color:red}\n{code}\n{color}\n{code}|\n" * n,
    # ... while code the page reads outside a table closes by its own rule,
    # and many code tags all wait for one far close
    "page code, then colour rows": lambda n: "{code}\na{code}|b\n{code}\n\n|x|{color:red}\ny|\nz{color}|\n\n" * n,
    "row, code tags with one far close": lambda n: "|a|{color:red}\n" + "{code}x\n" * n + "{code}|",
    "unclosed {code:": lambda n: "{code:x\n" * n,
    "one run of hyphens": lambda n: "-" * n,
    "a macro inside each line": lambda n: "-{quote}\n" * n,
}


def main():
    run(CASES, ["jira"], 22, 6)


if __name__ == "__main__":
    main()
