"""reveal.js pages read by a conforming HTML5 parser and OPML outlines read
by lxml: no parse error, and the words of the document in what they show."""
import html
import pathlib
import re

import pytest

from _velorin import convert
from tools import need_module

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = (ROOT / "tests/python/data/writer_sample.md").read_text()
# Slides from headings of several levels, with what a slide holds around them:
# text before the first heading, rules, notes, tables, code and math.
SLIDES = """% Deck

Opening words.

# One

## Two a

- item & more
- <b>not</b> raw

Text[^n] with `a < b` and $x^2$.

[^n]: The note.

---

After the rule.

## Two b

| h | k |
|---|---|
| c | d |

```
code <here>
```
"""


def words(fmt, text):
    # Prose words only: markup punctuation is each writer's own.
    plain = convert(fmt, "plain", text, wrap="none")
    return [w for w in re.findall(r"[A-Za-z]{3,}", plain)]


@pytest.mark.parametrize("source", [SAMPLE, SLIDES], ids=["sample", "slides"])
def test_revealjs_page_parses_and_keeps_the_words(source):
    html5lib = need_module("html5lib")
    page = convert("markdown-raw_html", "revealjs", source, standalone=True)
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    tree = parser.parse(page)
    alts = [e.get("alt") or "" for e in tree.iter("img")]
    shown = "".join(tree.itertext()) + " " + " ".join(alts)
    missing = [w for w in words("markdown-raw_html", source) if w not in shown]
    assert not missing, missing[:10]


@pytest.mark.parametrize("source", [SAMPLE, SLIDES], ids=["sample", "slides"])
def test_opml_outline_is_well_formed_and_keeps_the_words(source):
    etree = need_module("lxml.etree")
    out = convert("markdown-raw_html", "opml", source, standalone=True)
    root = etree.fromstring(out.encode())
    outlines = list(root.iter("outline"))
    assert outlines
    shown = html.unescape(" ".join((o.get("text") or "") + " " + (o.get("_note") or "") for o in outlines))
    shown = re.sub(r"[*_~^`\\]", "", shown)
    # What comes before the first heading has no outline to go in.
    body = source.split("\n# ", 1)[1] if "\n# " in source else source
    missing = [w for w in words("markdown-raw_html", "# " + body) if w not in shown]
    assert not missing, missing[:10]
