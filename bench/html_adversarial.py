#!/usr/bin/env python3
"""Times html -> JSON conversion of pathological input.

Each case is converted at several sizes; the last column is the time per
doubling of the input, which stays near 2 when the work grows linearly. At
the default size the table case has 10,000 rows of 100 cells.

    PYTHONPATH=build/python python bench/html_adversarial.py [MAX_N]
"""

from _common import run

CASES = {
    "unclosed ' before words": lambda n: "<p>" + " 'a" * n + "</p>",
    "double quotes": lambda n: "<p>" + '"' * n + "</p>",
    "quotes in code": lambda n: "<code>" + " 'a \"b" * n + "</code>",
    "$ then escaped $": lambda n: "<p>$" + "\\$" * n + "</p>",
    "unclosed \\(": lambda n: "<p>" + "\\(a" * n + "</p>",
    "table rows x 100 cells": lambda n: "<table>" + ("<tr>" + "<td>x" * 100) * (n // 10) + "</table>",
    "row spans over many rows": lambda n: "<table><tr>" + "".join(
        f"<th rowspan={65534 - i % 2}>h" for i in range(n // 10)) + "<tr><td>x" * (n // 10) + "</table>",
    "column spans": lambda n: "<table><tr>" + "<td colspan=1000>x" * (n // 10) + "</table>",
    # Formatting end tags around open blocks: each moves the formatting into
    # the block, eight rounds at most, within a budget of the input's size.
    "b around nested divs, many </b>": lambda n: "<b>" + "<div>" * n + "x" + "</b>" * n,
    "b around a div of paragraphs": lambda n: "<b><div>" + "<p>y" * n + "</b>" * n,
    "nested formatting, then a block": lambda n: "<b><i><u><s>" * (n // 4) + "<p>x" + "</b></i></u></s>" * (n // 4),
    "misnested </i> </b>": lambda n: "<p>" + "<i>a<b>b</i>c</b>" * n,
    "blocks inside b, many </b>": lambda n: "<b>" + "<blockquote>" * 1000 + "<p>x " * n + "</b>" * 1000,
    "</span> behind deep spans": lambda n: "<span><div>" + "<span>" * 50 + "</span>" * n,
    # </b> over thousands of open spans: a stray row (no block), a row or a
    # caption of a table open inside the b (the end tag is ignored).
    "</b> over spans, stray <tr>": lambda n: "<b>" + "<span>" * 9000 + "<tr>" + "</b>" * n,
    "</b> over spans, table row": lambda n: "<b>" + "<span>" * 9000 + "<table><tr>" + "</b>" * n,
    "</b> over spans, caption": lambda n: "<b>" + "<span>" * 9000 + "<table><caption>" + "</b>" * n,
    # End tags of what opened outside a table, inside its cell (ignored
    # there): with many open outside, and with spans open in the cell.
    "</div> into a cell": lambda n: "<div>" * 9000 + "<table><tr><td>" + "</div>x" * n,
    "</div> over spans in a cell": lambda n: "<div><table><tr><td>" + "<span>" * 60 + "</div>x" * n,
    "blank paragraphs in links": lambda n: "<a href=u><p><br></p></a>" * n,
    "captions of one table": lambda n: "<table>" + "<caption>x</caption>" * n + "<tr><td>y</table>",
    "</div> over deep spans in a cell": lambda n: "<div><table><tr><td>" + "<span>" * 200 + "</div>x" * n,
    "spans past a bound": lambda n: "<div><table><tr><td>" + "<span>" * n + "</div>x" * n,
    "</p> in objects": lambda n: "<p>" + "<object>a</p>b</object>" * n,
    "links around inputs": lambda n: "<a href=u><p><input type=text></p></a>" * n,
    "</div> into drawings' descriptions": lambda n: "<div><svg>" + "<desc>a</div>x</desc>" * n,
    "</div> into drawings' titles": lambda n: "<div><svg>" + "<title>a</div>x<b>y</b></title>" * n,
    "</div> into annotations": lambda n: "<div><math>" + "<annotation-xml>a</div>x</annotation-xml>" * n,
    "page tags in drawings": lambda n: ("<svg>" + "<g><a href=u>" * 20 + "<p>x") * (n // 20),
    "style, textarea in drawings": lambda n: "<svg>" + "<style>a<textarea>b</textarea>c</style>" * (n // 2),
    "drawings' end tags after page tags": lambda n: "<svg><g><a href=u>x<p>y</a></g></svg>" * (n // 4),
    "formulas in drawings, page tags": lambda n: ("<svg><math><mi>" * 10 + "a<div>b</mi>") * (n // 10),
    "html elements nested, text beside": lambda n: "x<html>" * (n // 2) + "y</html>" * (n // 2),
    "bodies and titles outside the head": lambda n: "<html><head></head>" + "<title>t</title><body>a</body>b" * (n // 4),
    "pages one after another, NULs": lambda n: "<html><body>a</body></html>\n\0 \0" * (n // 4),
    "NULs in text runs": lambda n: "<p>a\0b &amp;\0" * (n // 4),
}

FORMATS = ["html", "html+smart+tex_math_dollars+tex_math_single_backslash"]


def main():
    run(CASES, FORMATS, 26, 54)


if __name__ == "__main__":
    main()
