"""The native writer through convert(..., "native", ...): the layout of the
constructor syntax, escapes, numbers and every node kind."""
import json

import pytest

import _velorin
from docjson import doc_json


def native(blocks, meta=None, **kw):
    return _velorin.convert("json", "native", doc_json(blocks, meta), **kw)


def test_short_and_broken_paragraphs():
    assert _velorin.convert("markdown", "native", "Hello world") == '[ Para [ Str "Hello" , Space , Str "world" ] ]'
    words = "The quick brown fox jumps over the lazy dog again"
    out = _velorin.convert("markdown", "native", words)
    lines = out.split("\n")
    assert lines[:5] == ["[ Para", '    [ Str "The"', "    , Space", '    , Str "quick"', "    , Space"]
    assert lines[-2:] == ["    ]", "]"]


def test_standalone_documents():
    assert _velorin.convert("markdown", "native", "", standalone=True) == "Verodu Meta { unMeta = fromList [] } []\n"
    out = _velorin.convert("markdown", "native", "---\ntitle: A title\n---\n\nHello\n", standalone=True)
    assert out == "\n".join([
        "Verodu", "  Meta", "    { unMeta =", "        fromList", '          [ ( "title"',
        '            , MetaInlines [ Str "A" , Space , Str "title" ]', "            )", "          ]", "    }",
        '  [ Para [ Str "Hello" ] ]']) + "\n"


STR = lambda s: {"t": "Str", "c": s}
ATTR = ["", [], []]

CASES = [
    ([{"t": "Para", "c": [STR("\u00e91"), STR("\u00e9x"), STR("\x0eH"), STR("\t\x7f")]}],
     '[ Para\n    [ Str "\\233\\&1"\n    , Str "\\233x"\n    , Str "\\SO\\&H"\n    , Str "\\t\\DEL"\n    ]\n]'),
    ([{"t": "Para", "c": [STR("a")]}, {"t": "HorizontalRule"}, {"t": "Para", "c": [STR("b")]}],
     '[ Para [ Str "a" ] , HorizontalRule , Para [ Str "b" ] ]'),
    ([{"t": "Header", "c": [-1, ATTR, []]}], '[ Header (-1) ( "" , [] , [] ) [] ]'),
    ([{"t": "OrderedList", "c": [[-1, {"t": "Decimal"}, {"t": "Period"}], []]}],
     "[ OrderedList ( -1 , Decimal , Period ) [] ]"),
    ([{"t": "RawBlock", "c": ["html", "<b>"]}], '[ RawBlock (Format "html") "<b>" ]'),
    ([{"t": "Para", "c": [{"t": "Cite", "c": [[{"citationId": "doe", "citationPrefix": [], "citationSuffix": [],
                                                 "citationMode": {"t": "NormalCitation"}, "citationNoteNum": -1,
                                                 "citationHash": 0}], []]}]}],
     '[ Para\n    [ Cite\n        [ Citation\n            { citationId = "doe"\n            , citationPrefix = []\n'
     '            , citationSuffix = []\n            , citationMode = NormalCitation\n'
     '            , citationNoteNum = -1\n            , citationHash = 0\n            }\n        ]\n        []\n    ]\n]'),
]


@pytest.mark.parametrize("blocks,expected", CASES)
def test_nodes(blocks, expected):
    assert native(blocks) == expected


def test_tables_and_metadata():
    table = {"t": "Table", "c": [ATTR, [None, []], [[{"t": "AlignLeft"}, {"t": "ColWidth", "c": 0.05}],
                                                    [{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]],
                                 [ATTR, []], [[ATTR, 0, [], [[ATTR, [[ATTR, {"t": "AlignDefault"}, 1, 1,
                                                                      [{"t": "Plain", "c": [STR("x")]}]]]]]]],
                                 [ATTR, []]]}
    out = native([table])
    assert "( AlignLeft , ColWidth 5.0e-2 )" in out
    flat = " ".join(out.split())
    assert 'Cell ( "" , [] , [] ) AlignDefault (RowSpan 1) (ColSpan 1) [ Plain [ Str "x" ] ]' in flat
    assert out.rstrip("]\n ").endswith('(TableFoot ( "" , [] , [] ) [])')
    meta = {"k": {"t": "MetaMap", "c": {"k": {"t": "MetaBool", "c": True}}}}
    assert 'MetaMap (fromList [ ( "k" , MetaBool True ) ])' in native([], meta, standalone=True)


def test_markdown_round_trip_is_stable():
    text = "# T\n\n- a *b* [c](d \"e\")\n- `f`\n\n> q\n\n1. x\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n"
    once = _velorin.convert("markdown", "native", text)
    assert once == _velorin.convert("markdown", "native", text)
    assert "\n" in once and once.isascii()


@pytest.mark.parametrize("depth", [9_000])
def test_deep_trees(depth):
    text = "> " * 1000 + "x"
    _velorin.convert("markdown", "native", text)
    nested = {"t": "Para", "c": [STR("x")]}
    for _ in range(depth):
        nested = {"t": "BlockQuote", "c": [nested]}
    # The document JSON format nests at most 128 levels, so the deep tree
    # comes from the man reader's indented blocks.
    out = _velorin.convert("man", "native", ".RS\n" * depth + "x\n")
    assert out.count("BlockQuote") == depth
