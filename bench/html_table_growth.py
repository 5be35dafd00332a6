#!/usr/bin/env python3
"""Times html -> JSON conversion of what a table holds outside its cells
(put before the table), cells outside rows, and links around blocks, at
doubling sizes: the last column stays near 2 when the work is linear.

    PYTHONPATH=build/python python bench/html_table_growth.py [MAX_N]
"""

from _common import run

CASES = {
    "text between rows": lambda n: "<table>" + "<tr><td>c</td>x" * n + "</table>",
    "paragraphs between rows": lambda n: "<table>" + "<p>y<tr><td>c" * n + "</table>",
    "bold left open between rows": lambda n: "<table>" + "<b>x<tr><td>c</td></tr>" * n + "</table>",
    "nested blocks ended by one row": lambda n: "<table>" + "<div>" * n + "x" + "<tr><td>c" * n + "</table>",
    "tables in tables outside cells": lambda n: "<table><tr><td>a</td></tr>" * n,
    "cells outside rows": lambda n: "<table>" + "<td>a" * n + "<tbody>" + "<td>b" * n + "</table>",
    "text in column groups": lambda n: "<table>" + "<colgroup><col>x" * n + "</table>",
    "nested tables, text before each": lambda n: "<table><tr><td>t" * (n // 4) + "x" + "</table>" * (n // 4),
    "links around headings": lambda n: "<a href=u>" + "<h2>T</h2>t" * n + "</a>",
    "bold ends around a fostered block": lambda n: "<table>" + "<b><p>x</b>y<tr><td>c" * n + "</table>",
    "tables in a caption": lambda n: "<table><caption><b>f" + "<table><tr><td>1</table>" * n + "<tr><td>a</table>",
    "blank links around blocks": lambda n: "<a href=u>\n<h3>T</h3>\n<br></a>" * n,
    "row end tags past a table": lambda n: "<table><tr><td><table><caption>" + "</tr></td>x" * n + "</table>",
}

if __name__ == "__main__":
    run(CASES, ["html"], 36, 8)
