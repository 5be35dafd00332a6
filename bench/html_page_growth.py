"""Doubling check of the HTML reader on what a browser reads outside the
page's plain flow: titles inside the body, styles and scripts in formulas,
noscripts in tables and in the head, selects and captions in cells, end
tags met in formulas and drawings, scripts in preformatted text. Best of 3
conversions to JSON at each of 25k, 50k, 100k and 200k repeats (or the
sizes given).
Usage: html_page_growth.py MODULE_DIR [N ...]"""
import sys
sys.path.insert(0, sys.argv[1])
from _common import doubling_rows


def html(make):
    return ("html", "json", make)


cases = {
    "paragraphs each holding a title": html(lambda n: "<p>a <title>t</title>b</p>" * n),
    "styles nested in a formula": html(lambda n: "<math>" + "w <style>" * n),
    "scripts in a formula": html(lambda n: "<math>" + "<mi>x</mi><script>w</script>" * n + "</math>"),
    "noscripts left open in a table": html(lambda n: "<table>" + "<noscript>w " * n),
    "noscripts between rows": html(lambda n: "<table>" + "<noscript>w</noscript><tr><td>c</td></tr>" * n + "</table>"),
    "selects and captions in a cell": html(lambda n: "<table><tr><td>" + "<select><caption>c" * n),
    "formulas ended inside their text": html(lambda n: "<math>" * n + "<mi></math><title>w" * n),
    "drawings ended inside their descriptions": html(lambda n: "<svg>" * n + "<desc></svg>w" * n),
    "noscripts in heads ended by text": html(lambda n: "<head><noscript>w</noscript></head>" * n),
    "stray end tags under a deep drawing": html(lambda n: "<svg>" + "<g>" * 5000 + "</x>" * n),
    "stray end tags under a deep formula": html(lambda n: "<math>" + "<mrow>" * 5000 + "</x>" * n),
    "scripts in preformatted text": html(lambda n: "<pre>" + "a<script>w</script>\n" * n + "</pre>"),
    "TeX scripts in formulas": html(lambda n: ("<math><script type=math/tex>x^2</script></math>") * n),
}
sizes = tuple(int(a) for a in sys.argv[2:]) or (25_000, 50_000, 100_000, 200_000)
doubling_rows(cases, sizes)
