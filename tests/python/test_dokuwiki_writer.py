"""DokuWiki output as the wiki's own parser reads it: items of several
blocks and notes inside quotes keep their text and their lists."""
import json
import os
import subprocess

import pytest

import _velorin
from tools import need_program

PARSER = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "dokuwiki_instructions.php")


def instructions(page):
    need_program("php")
    if not os.path.isdir("/usr/share/dokuwiki"):
        pytest.skip("needs DokuWiki's parser")
    run = subprocess.run(["php", PARSER], input=page.encode(), capture_output=True, check=True)
    return json.loads(run.stdout)


def flat(ins):
    for name, args, *_ in ins:
        if name == "nest":
            yield from flat(args[0])
        else:
            yield name, args


# Markdown source, then per instruction what the page must hold: the
# words of each list item (nested ones apart), the items' nesting levels,
# and the code.
@pytest.mark.parametrize("source,items,code", [
    # Paragraphs of one item stay in it, apart by forced breaks.
    ("- a\n\n  b\n- c\n", [["a", "b"], ["c"]], []),
    # Text after a nested list goes on an item after it; code stays in the
    # item with its lines.
    ("- a\n\n  b\n\n  - n\n\n  c\n\n  ```\n  x\n  y\n  ```\n", [["a", "b"], ["n"], ["c"]], ["x\ny"]),
    # A quote in an item: its text on the item's line, its list nested.
    ("- x\n\n  > q\n  >\n  > - m\n", [["x", "q"], ["m"]], []),
    # Definitions of several blocks.
    ("T\n: a\n\n  b\n", [["T", "a", "b"]], []),
    # A list in a note in a quote is a list of the note, not quoted text.
    ("> a[^1] tail\n\n[^1]: x\n\n    - i1\n    - i2\n\n    p2\n", [["i1"], ["i2"]], []),
])
def test_items_read_back(source, items, code):
    page = _velorin.convert("markdown+definition_lists+footnotes", "dokuwiki", source)
    assert "WRAP" not in page
    got, stack, codes, words = [], [], [], []
    for name, args in flat(instructions(page)):
        if name == "listitem_open":
            got.append([])
            stack.append(got[-1])
        elif name == "listitem_close":
            stack.pop()
        elif name == "cdata" and stack:
            stack[-1].extend(args[0].split())
        elif name == "code":
            codes.append(args[0].strip("\n"))
        if name == "cdata":
            words.extend(args[0].split())
    assert got == items
    assert codes == code
    # No quote marker of the outer quote in the note's text.
    assert ">" not in words
