"""Forms of real README and change-log files that the markdown reader once
read differently from cmark-gfm, each made small and read to the document
tree (compact form of mdjson.blocks)."""

import json

import pytest

import _velorin
from mdjson import blocks

TABLE_AB = 'Table(Default,Default) head [[[Plain "a"], [Plain "b"]]]'

CASES = [
    # A package at a version ("pkg@1.2.3" in change logs) is no mail
    # address: a mail domain ends in a letter.
    ("gfm", "update to pkg@1.2.3, x@1.2.3.4 and a@b.com.\n",
     '[Para "update to pkg@1.2.3, x@1.2.3.4 and <Link a@b.com mailto:a@b.com>."]'),
    ("markdown_github", "tcl-tk@8 and x@y.org.\n",
     '[Para "tcl-tk@8 and <Link{.email} x@y.org mailto:x@y.org>."]'),
    # A header row and its delimiter row end the paragraph above them.
    ("gfm", "Options:\n| a | b |\n|---|:-:|\n| 1 | 2 |\n",
     '[Para "Options:", Table(Default,Center) head [[[Plain "a"], [Plain "b"]]] '
     'body [[[Plain "1"], [Plain "2"]]] foot []]'),
    ("commonmark_x", "two\nlines\n| a | b |\n| - | - |\n",
     f'[Para "two\\nlines", {TABLE_AB} body [] foot []]'),
    ("gfm", "> q\n> a | b\n> --|--\n> 1|2\n",
     f'[BlockQuote [Para "q", {TABLE_AB} body [[[Plain "1"], [Plain "2"]]] foot []]]'),
    # ... only when the columns agree, and not in the markdown family, whose
    # tables start a paragraph.
    ("gfm", "p\na|b|c\n-|-\n", '[Para "p\\na|b|c\\n-|-"]'),
    ("markdown", "Options:\n| a | b |\n|---|---|\n| 1 | 2 |\n",
     '[Para "Options:\\n| a | b |\\n|—|—|\\n| 1 | 2 |"]'),
    # A table is no paragraph: in CommonMark mode an unquoted line after a
    # quoted table, or an unindented one after a table in a list item,
    # ends them rather than joining the table as a row.
    ("gfm", "> a|b\n> -|-\n> c|d\nx|y\n",
     f'[BlockQuote [{TABLE_AB} body [[[Plain "c"], [Plain "d"]]] foot []], Para "x|y"]'),
    ("gfm", "- a|b\n  -|-\nlazy\n", f'[BulletList [[{TABLE_AB} body [] foot []]], Para "lazy"]'),
    ("gfm", "> a\nb|c\n", '[BlockQuote [Para "a\\nb|c"]]'),
    # The indentation of a paragraph's continuation lines is no part of a
    # code span that crosses them (the markdown family keeps it).
    ("commonmark", "- x\n      `b\n      c`\n", '[BulletList [[Plain "x\\n<Code b c>"]]]'),
    ("gfm", "> a\n>     `b\n>     c`\n", '[BlockQuote [Para "a\\n<Code b c>"]]'),
    ("commonmark", "a\n\t\t` b\n\t\tc `\n", '[Para "a\\n<Code b c>"]'),
    ("markdown", "- x\n      `b\n      c`\n", '[BulletList [[Plain "x\\n<Code b     c>"]]]'),
    # Reference definitions at the end of the last item build nothing, so
    # the blank line before them leaves the list tight.
    ("commonmark", "* a\n* b\n\n  [x]: /u\n", '[BulletList [[Plain "a"], [Plain "b"]]]'),
    ("markdown", "* a\n* b\n\n  [x]: /u\n", '[BulletList [[Plain "a"], [Plain "b"]]]'),
    ("commonmark", "* a\n* b\n\n  [x]: /u\n\n  c\n", '[BulletList [[Para "a"], [Para "b", Para "c"]]]'),
    ("markdown", "- [a]: /a\n- b\n- [c]: /c\n\n* d\n", '[BulletList [[], [Plain "b"], []], BulletList [[Plain "d"]]]'),
]


@pytest.mark.parametrize("dialect,text,want", CASES)
def test_real_forms(dialect, text, want):
    assert blocks(json.loads(_velorin.convert(dialect, "json", text))["blocks"]) == want
