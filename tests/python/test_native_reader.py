"""The native reader: constructor text back into the document tree, exactly
as the native writer wrote it, with each syntax error reported once."""
import json
import pathlib
import random

import pytest

import _velorin
from mdjson import blocks

DATA = pathlib.Path(__file__).parent / "data"


def read(text):
    return json.loads(_velorin.convert("native", "json", text))


def fails(text):
    with pytest.raises(Exception) as err:
        _velorin.convert("native", "json", text)
    return str(err.value)


EMPTY_TABLE = ('Table ("",[],[]) (Caption Nothing []) [] (TableHead ("",[],[]) []) []'
               ' (TableFoot ("",[],[]) [])')


@pytest.mark.parametrize("text, expected", [
    ('[Str "a",Space]', '[Plain "a "]'),
    ("[]", "[]"),
    ('Para [Str "x"]', '[Para "x"]'),
    ('Str "\\1234\\&5"', '[Plain "\u04d25"]'),
    ('Str "\\SOH"', '[Plain "\u0001"]'),
    ('Str "\\SO\\&H"', '[Plain "\u000eH"]'),
    ('Str "\\^A\\o101\\x41\\65\\DEL\\t\\   \\!"', '[Plain "\u0001AAA\u007f\t!"]'),
    ('Header (-2) ("",[],[]) []', '[Header -2 ""]'),
    ('RawBlock (Format "html") "x"', "[RawBlock html 'x']"),
    ('RawBlock Format "html" "x"', "[RawBlock html 'x']"),
])
def test_forms(text, expected):
    assert blocks(read(text)["blocks"]) == expected


@pytest.mark.parametrize("text, message", [
    ("", "input is not a recognized native document"),
    ("  \n", "input is not a recognized native document"),
    ("MetaBool true", "input is not a recognized native document"),
    ("Para [] Para []", "unexpected trailing input"),
    ("[[Para []]]", "unrecognized list element"),
    ("[", "unrecognized list element"),
    ('Str "\\x110000"', "invalid character code 1114112"),
    ('Str "\\xD800"', "invalid character code 55296"),
    ('Str "\\x1FFFFFFFF"', "character code out of range"),
    ('Str "\\^1"', "invalid control escape"),
    ('Str "\\^', "dangling control escape"),
    ('Str "\\o"', "empty numeric escape"),
    ('Str "\\ x\\"', "unterminated string gap"),
    ('Str "\\QQ"', "unknown control-code escape"),
    ('Str "\\q"', "unknown string escape '\\q'"),
    ('Str "a\\', "dangling escape at end of string"),
    ('Str "a', "unterminated string literal"),
    ("Str -", "expected a digit"),
    ("@", "unexpected character '@'"),
    ('Para [Str ', "unexpected end of input"),
    ('Header 1.0 ("",[],[]) []', "invalid integer '1.0': invalid digit found in string"),
    ('Header 2147483648 ("",[],[]) []',
     "invalid integer '2147483648': number too large to fit in target type"),
    ('Header 99999999999.5 ("",[],[]) []',
     "invalid integer '99999999999.5': number too large to fit in target type"),
    ('Header 1.5e99999999999 ("",[],[]) []',
     "invalid integer '1.5e99999999999': invalid digit found in string"),
    ('RawBlock "html" "x"', "expected 'Format', found Str(\"html\")"),
    ("Verodu Meta (fromList []) []", "expected LBrace, found LParen"),
    ('Verodu Meta {unMeta = fromList [("k",MetaBool true)]} []',
     "expected a boolean, found 'true'"),
    (EMPTY_TABLE.replace("[] (TableHead", "[(AlignDefault,ColWidth 1e)] (TableHead"),
     "invalid number '1e': invalid float literal"),
])
def test_messages(text, message):
    assert fails(text) == "I/O error: " + message


def test_tables_and_metadata():
    assert read(EMPTY_TABLE)["blocks"][0]["c"][2] == []
    tiny = read(EMPTY_TABLE.replace("[] (TableHead", "[(AlignLeft,ColWidth 1e-999)] (TableHead"))
    assert tiny["blocks"][0]["c"][2] == [[{"t": "AlignLeft"}, {"t": "ColWidth", "c": 0.0}]]
    doc = read('Verodu (Meta {unMeta = fromList [("b",MetaBool True),("a",MetaString "x"),'
               '("b",MetaList [MetaBool False,MetaInlines [Str "y"]])]}) []')
    assert list(doc["meta"]) == ["a", "b"]
    assert doc["meta"]["b"]["c"][0] == {"t": "MetaBool", "c": False}


# A random tree of every constructor, with text that needs every escape.
TEXT = ["a", "b c", "\"q\"", "back\\slash", "\u00e9\u4e2d", "tab\there", "\u0001\u007f",
        "\u200b\u0301", "1\n2", "\U0001F600", ""]


def gen(seed):
    r = random.Random(seed)

    def text():
        return r.choice(TEXT)

    def attr():
        return [r.choice(["", "id"]), r.sample(["x", "y"], r.randint(0, 2)),
                [[text(), text()] for _ in range(r.randint(0, 2))]]

    def inls(d):
        return [inline(d + 1) for _ in range(r.randint(0, 3))]

    def blks(d):
        return [block(d + 1) for _ in range(r.randint(0, 3))]

    def citation(d):
        return {"citationId": text(), "citationPrefix": inls(d), "citationSuffix": inls(d),
                "citationMode": {"t": r.choice(["AuthorInText", "SuppressAuthor",
                                                "NormalCitation"])},
                "citationNoteNum": r.randint(-5, 5), "citationHash": r.randint(0, 9)}

    def inline(d):
        if d > 4:
            return {"t": "Str", "c": text()}
        k = r.randrange(20)
        if k < 7:
            return {"t": ["Emph", "Underline", "Strong", "Strikeout", "Superscript",
                          "Subscript", "SmallCaps"][k], "c": inls(d)}
        if k == 7:
            return {"t": "Quoted", "c": [{"t": r.choice(["SingleQuote", "DoubleQuote"])},
                                          inls(d)]}
        if k == 8:
            return {"t": "Cite", "c": [[citation(d)], inls(d)]}
        if k == 9:
            return {"t": "Code", "c": [attr(), text()]}
        if k == 10:
            return {"t": r.choice(["Space", "SoftBreak", "LineBreak"])}
        if k == 11:
            return {"t": "Math", "c": [{"t": r.choice(["InlineMath", "DisplayMath"])}, text()]}
        if k == 12:
            return {"t": "RawInline", "c": [text(), text()]}
        if k in (13, 14):
            return {"t": "Link" if k == 13 else "Image", "c": [attr(), inls(d), [text(), text()]]}
        if k == 15:
            return {"t": "Note", "c": blks(d)}
        if k == 16:
            return {"t": "Span", "c": [attr(), inls(d)]}
        return {"t": "Str", "c": text()}

    def cell(d):
        return [attr(), {"t": r.choice(["AlignLeft", "AlignDefault"])}, r.randint(1, 3),
                r.randint(1, 2), blks(d)]

    def rows(d):
        return [[attr(), [cell(d) for _ in range(r.randint(0, 2))]] for _ in range(r.randint(0, 2))]

    def caption(d):
        return [r.choice([None, inls(d)]), blks(d)]

    def block(d):
        if d > 4:
            return {"t": "Plain", "c": [{"t": "Str", "c": text()}]}
        k = r.randrange(14)
        if k < 2:
            return {"t": ["Plain", "Para"][k], "c": inls(d)}
        if k == 2:
            return {"t": "LineBlock", "c": [inls(d) for _ in range(r.randint(0, 2))]}
        if k == 3:
            return {"t": "CodeBlock", "c": [attr(), text()]}
        if k == 4:
            return {"t": "RawBlock", "c": [text(), text()]}
        if k == 5:
            return {"t": "BlockQuote", "c": blks(d)}
        if k == 6:
            return {"t": "OrderedList", "c": [[r.randint(-3, 99), {"t": r.choice(
                ["Decimal", "LowerRoman", "UpperAlpha", "DefaultStyle", "Example"])},
                {"t": r.choice(["Period", "OneParen", "TwoParens", "DefaultDelim"])}],
                [blks(d) for _ in range(r.randint(0, 2))]]}
        if k == 7:
            return {"t": "BulletList", "c": [blks(d) for _ in range(r.randint(0, 2))]}
        if k == 8:
            return {"t": "DefinitionList", "c": [[inls(d), [blks(d)]] for _ in range(r.randint(0, 2))]}
        if k == 9:
            return {"t": "Header", "c": [r.randint(-1, 7), attr(), inls(d)]}
        if k == 10:
            return {"t": "HorizontalRule"}
        if k == 11:
            widths = [{"t": "ColWidthDefault"}, {"t": "ColWidth", "c": 0.25},
                      {"t": "ColWidth", "c": 1e-7}, {"t": "ColWidth", "c": 1 / 3}]
            return {"t": "Table", "c": [
                attr(), caption(d),
                [[{"t": "AlignRight"}, r.choice(widths)] for _ in range(r.randint(0, 3))],
                [attr(), rows(d)],
                [[attr(), r.randint(0, 2), rows(d), rows(d)] for _ in range(r.randint(0, 2))],
                [attr(), rows(d)]]}
        if k == 12:
            return {"t": "Figure", "c": [attr(), caption(d), blks(d)]}
        return {"t": "Div", "c": [attr(), blks(d)]}

    def meta(d):
        k = r.randrange(6)
        if d > 2 or k == 0:
            return {"t": "MetaString", "c": text()}
        if k == 1:
            return {"t": "MetaBool", "c": r.random() < 0.5}
        if k == 2:
            return {"t": "MetaList", "c": [meta(d + 1) for _ in range(r.randint(0, 2))]}
        if k == 3:
            return {"t": "MetaMap", "c": {text(): meta(d + 1) for _ in range(r.randint(0, 2))}}
        if k == 4:
            return {"t": "MetaInlines", "c": inls(d)}
        return {"t": "MetaBlocks", "c": blks(d)}

    return {"verodu-api-version": [1, 23, 1, 2],
            "meta": {text(): meta(0) for _ in range(r.randint(0, 3))},
            "blocks": [block(0) for _ in range(r.randint(1, 6))]}


def round_trip(doc_json):
    native = _velorin.convert("json", "native", doc_json)
    if not native.startswith("Verodu"):
        native = _velorin.convert("json", "native", doc_json, standalone=True)
    return _velorin.convert("native", "json", native)


def test_random_trees_round_trip():
    for seed in range(300):
        canonical = _velorin.convert("json", "json", json.dumps(gen(seed)))
        assert round_trip(canonical) == canonical, seed


@pytest.mark.parametrize("source, fmt", [
    (DATA / "writer_sample.md", "markdown"),
    (pathlib.Path(__file__).parents[1] / "cpp/highlight/data/samples/markdown.md", "markdown"),
    (pathlib.Path(__file__).parents[2] / "README.md", "gfm"),
])
def test_documents_round_trip(source, fmt):
    canonical = _velorin.convert(fmt, "json", source.read_text(encoding="utf-8"))
    assert round_trip(canonical) == canonical


def test_depth_limit_and_hostile_input():
    # 10,000 brackets open at once are read; one more is refused.
    ok = _velorin.convert("native", "json", "BlockQuote [" * 9999 + "Para [" + "]" * 10000)
    assert ok.count("BlockQuote") == 9999 and '"Para"' in ok
    too_deep = "BlockQuote [" * 10000 + "Para [" + "]" * 10001
    assert fails(too_deep) == "I/O error: nesting deeper than 10000 levels"
    assert fails("[" * 1_000_000) == "I/O error: nesting deeper than 10000 levels"
    assert fails("Emph [" * 200_000) == "I/O error: nesting deeper than 10000 levels"
