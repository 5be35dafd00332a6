#!/usr/bin/env python3
"""Times dokuwiki -> JSON conversion of pathological markup.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly.
Run from the repository root with the built module on the path:

    PYTHONPATH=build/python python bench/dokuwiki_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "unclosed [[": lambda n: "[[" * n,
    "unclosed {{": lambda n: "{{" * n,
    "unclosed ((": lambda n: "((" * n,
    "unclosed %%": lambda n: "%%a " * n,
    "unclosed <sub>": lambda n: "<sub>" * n,
    "unclosed $a": lambda n: "$a " * n,
    "unclosed $$": lambda n: "$$" * n,
    "unclosed ''a": lambda n: "''a " * n,
    "unclosed **a": lambda n: "**a " * n,
    "<code x lines": lambda n: "<code x\n" * n,
    "deep quote": lambda n: ">" * n + " x",
    "200,000-row table": lambda n: "|a|\n" * n,
    # A footnote opened in a list item runs on to its "))": lists between
    # paragraphs each look for one, and list lines of any indent.
    "lists with unclosed ((": lambda n: "    * a((x\np\n" * (n // 8),
    "items in one footnote": lambda n: "  * ((" * (n // 6) + "))",
    "unclosed '' in lists": lambda n: "  * ''a\np\n" * (n // 8),
    # Footnotes, links and media run on over the lines to their close, in
    # paragraphs and items alike.
    "paragraph lines in one footnote": lambda n: "a ((x\n== h ==\n\n" * (n // 16) + "))",
    "paragraph lines in one link": lambda n: "a [[x\n== h ==\n\n" * (n // 16) + "]]",
    "items in one link": lambda n: "  * a [[x\n" * (n // 11) + "]]",
    "paragraphs with unclosed {{": lambda n: "a {{x\n\n" * (n // 8),
    "footnotes holding code": lambda n: "a ((<code>x</code>)) " * (n // 21),
    "unclosed (( before code": lambda n: "((" * (n // 4) + "<code>x</code>" * (n // 28),
    "apostrophes in words, quotes": lambda n: "it's 'a " * (n // 8),
    "addresses ending at \\\\": lambda n: "http://a.org/x\\\\" * (n // 16),
    "items in one strong pair": lambda n: "  * a **b\n" * (n // 11) + "c**",
    "items with unclosed **": lambda n: "  * a **b\n" * (n // 11),
    # A note holds the table rows, items, quotes and indented code of its
    # later lines, whose "))" close nothing; a note opened on an item line
    # still closes there.
    "table rows in one footnote": lambda n: "a ((x\n^ )) ^\n" * (n // 12) + "))",
    "items with notes after a note": lambda n: "p ((q\n" + "  * a(( )) ((\n" * (n // 14),
    # Closers inside verbatim spans are passed over; spans run over lines.
    "strong closers in monospace": lambda n: "a **b ''x**''\n\n" * (n // 16),
    "spans over lines holding [[": lambda n: "a %%x\n[[y%% b\n\n" * (n // 16),
    # Refused links before one long run of "]", where a link would close.
    "[[| before a run of ]": lambda n: "[[|" * (n // 6) + "]" * (n // 2),
}

FORMATS = ["dokuwiki+tex_math_dollars", "dokuwiki-smart"]


def main():
    run(CASES, FORMATS, 31, 27)


if __name__ == "__main__":
    main()
