"""Words that would open a block when a wrap or a hard break puts them at a
line start, reached through spans: the markdown and CommonMark writers keep
them off line starts or escape them, so the text reads back as one paragraph."""
import json
import re

import pytest

import _velorin
from tree import LB, SB, SP, attr, bullets, deflist, doc, p, para, plain, quote, s, span, wrap

convert = _velorin.convert

LONG = s("a" * 66)


def span_end(word):
    # The span ends with the space that a wrap may break at.
    return [LONG, SP, span(attr(), s("b"), SP), s(word), SP, s("c")]


def span_start(word):
    return [LONG, SP, span(attr(), s(word), SP, s("c"))]


CASES = [
    ("span ends before -", span_end, "-"),
    ("span ends before +", span_end, "+"),
    ("span ends before rule", lambda w: [LONG, SP, span(attr(), s("b"), SP), s(w)], "---"),
    ("span ends before ===", span_end, "=="),
    ("span starts with -", span_start, "-"),
    ("span starts with 1.", span_start, "1."),
    ("hard break, span starts with -", lambda w: [s("a"), LB, span(attr(), s(w), SP, s("c"))], "-"),
    ("hard break, span starts with 1.", lambda w: [s("a"), LB, span(attr(), s(w), SP, s("c"))], "1."),
]


@pytest.mark.parametrize("fmt", ["commonmark", "markdown", "gfm"])
@pytest.mark.parametrize("name,make,word", CASES, ids=[c[0] for c in CASES])
def test_block_markers_stay_text(fmt, name, make, word):
    inlines = make(word)
    plain = convert("json", "plain", doc(para(*inlines)), wrap="none")
    for width in range(60, 76):
        out = convert("json", fmt, doc(para(*inlines)), columns=width)
        blocks = json.loads(convert(fmt, "json", out))["blocks"]
        assert [b["t"] for b in blocks] == ["Para"], (width, out)
        assert convert(fmt, "plain", out, wrap="none") == plain, (width, out)


DIALECTS = ["commonmark", "gfm", "commonmark_x", "markdown", "markdown_strict", "markdown_phpextra",
            "markdown_mmd"]


def words(*ws):
    out = []
    for w in ws:
        if out:
            out.append(SP)
        out.append(s(w) if isinstance(w, str) else w)
    return out


# Hard breaks and doubled spaces before a marker word, at widths that put
# each word on a line of its own, with line breaks kept and at the default.
BREAK_CASES = [
    ("== after a break, --- wrapped", [s("a"), LB, *words("==", "---"), LB, s("x")]),
    ("== after a break", [s("a"), LB, s("==")]),
    ("== and --- between breaks", [s("a"), LB, s("=="), LB, s("---"), LB, s("x")]),
    ("-- after a break", [s("a"), LB, s("--")]),
    ("= after a break and a space", [s("a"), LB, SP, s("=")]),
    ("- after a break and a space", [s("a"), LB, SP, s("-")]),
    ("~~~ after a break", [s("a"), LB, s("~~~")]),
    ("span of ~~~ after a break", [s("a"), LB, span(attr(), *words("~~~", "c"))]),
    ("- before a break", [*words("a", "-"), LB, s("x")]),
    *[(f"two spaces before {w}", [*words("aaaa", "b"), SP, SP, *words(*w.split(), "cccccccccc")])
      for w in ["==", "-", "- c", "1. c"]],
]


@pytest.mark.parametrize("fmt", DIALECTS)
@pytest.mark.parametrize("name,inlines", BREAK_CASES, ids=[c[0] for c in BREAK_CASES])
def test_marker_words_after_breaks_and_spaces_stay_text(fmt, name, inlines):
    plain = convert("json", "plain", doc(para(*inlines)), wrap="none")
    for how in [{"columns": 3}, {"columns": 6}, {"wrap": "preserve"}, {}]:
        out = convert("json", fmt, doc(para(*inlines)), **how)
        blocks = json.loads(convert(fmt, "json", out))["blocks"]
        assert [b["t"] for b in blocks] == ["Para"], (how, out)
        assert convert(fmt, "plain", out, wrap="none") == plain, (how, out)


# A run of rule characters with spaces between is a rule wherever it
# stands: at a paragraph's start, after a hard break, in an item or a quote.
# (the last two are rules where a wrap ends the line before the word)
SPACED_RULES = ["-- --", "-- -", "- - -", "** *", "_ _ _", "- -- -", "-- -- bbbbbbbb", "_ _ _ bbbbbbbb"]
SPACED_PLACES = {
    "paragraph": lambda w: [para(*words(*w.split()))],
    "after a paragraph": lambda w: [p("x"), para(*words(*w.split()))],
    "after a break": lambda w: [para(s("a"), LB, *words(*w.split()))],
    "in an item": lambda w: [bullets([para(*words(*w.split()))])],
    "in a quote": lambda w: [quote(para(*words(*w.split())))],
    # a wrap puts the run at a line start inside the paragraph
    "after a word": lambda w: [para(s("bb"), SP, *words(*w.split()))],
    "in a span after a word": lambda w: [para(s("bb"), SP, span(attr(), *words(*w.split())))],
    "in spans after a word": lambda w: [para(s("=="), SP, *[span(attr(), *words(*w.split())), SP] * 2)],
    # a soft break is written as a space where it may not end the line
    "soft breaks between": lambda w: [para(*[x if x is not SP else SB for x in words(*w.split())])],
}


@pytest.mark.parametrize("fmt", DIALECTS)
@pytest.mark.parametrize("place", SPACED_PLACES)
@pytest.mark.parametrize("rule", SPACED_RULES)
def test_spaced_rule_lines_stay_text(fmt, place, rule):
    blocks = SPACED_PLACES[place](rule)
    want = convert("json", "json", doc(*blocks))
    for how in [{"columns": 3}, {"wrap": "preserve"}, {}]:
        out = convert("json", fmt, doc(*blocks), **how)
        back = convert(fmt, "json", out)
        assert "HorizontalRule" not in back, (how, out)
        assert ([b["t"] for b in json.loads(back)["blocks"]] == [b["t"] for b in json.loads(want)["blocks"]]), out
        assert (convert(fmt, "plain", out, wrap="none").split() ==
                convert("json", "plain", doc(*blocks), wrap="none").split()), (how, out)


# A line written right under another line of text: a plain block after a
# plain block, or the next line of a line block written with hard breaks
# (markdown writes its line blocks with bars).
SHAPES = {
    "plain after plain": lambda line: [plain(s("a")), plain(*line)],
    "line block": lambda line: [{"t": "LineBlock", "c": [[s("a")], line]}],
    "plain after plain in an item": lambda line: [bullets([plain(s("a")), plain(*line)])],
    # without a definition syntax the term ends in a hard break
    "definition under its term": lambda line: [deflist(([s("a")], [[plain(*line)]]))],
}
UNDER_A_LINE = [(shape, fmt) for shape in SHAPES for fmt in DIALECTS
                if not (shape == "line block" and fmt == "markdown")
                and not (shape == "definition under its term" and fmt not in ("commonmark", "gfm", "markdown_strict"))]


@pytest.mark.parametrize("word", ["==", "--", "-", "- c", "1. c"])
@pytest.mark.parametrize("shape,fmt", UNDER_A_LINE)
def test_marker_words_under_a_line_stay_text(fmt, word, shape):
    line = words(*word.split())
    blocks = SHAPES[shape](line)
    out = convert("json", fmt, doc(*blocks))
    back = convert(fmt, "json", out)
    kinds = set(re.findall(r'"t":"(\w+)"', back)) - {"Str", "Space", "SoftBreak", "LineBreak"}
    made = set(re.findall(r'"t":"(\w+)"', convert("json", "json", doc(*blocks))))
    assert kinds <= {"Para", "Plain", "LineBlock"} | (made & {"BulletList", "DefinitionList"}), out
    assert back.count('"BulletList"') == convert("json", "json", doc(*blocks)).count('"BulletList"'), out
    assert (convert(fmt, "plain", out, wrap="none").split() ==
            convert("json", "plain", doc(*blocks), wrap="none").split()), out


# Where no line of text stands above (a paragraph's first line after a blank
# line or a marker) a run of "=" underlines nothing, and a run followed by
# more text in the same word ("=" then "x") is no underline anywhere: they
# are written as they are.
UNESCAPED = [
    ("paragraph after a blank line", [p("x"), p("=== 2.1.0 / 2010-07-17")], "=== 2.1.0 / 2010-07-17"),
    ("first paragraph", [p("=== 2.1.0")], "=== 2.1.0"),
    ("run then text in two inlines", [para(s("="), s("x"))], "=x"),
    ("after a hard break, run then text", [para(s("a"), LB, s("=="), s("x"))], "==x"),
    ("in a quote", [quote(p("==="))], "> ==="),
    ("in an item", [bullets([plain(s("==="))])], "- ==="),
]


@pytest.mark.parametrize("fmt", DIALECTS)
@pytest.mark.parametrize("name,blocks,line", UNESCAPED, ids=[c[0] for c in UNESCAPED])
def test_runs_that_underline_nothing_stay_unescaped(fmt, name, blocks, line):
    out = convert("json", fmt, doc(*blocks))
    assert line in out.splitlines(), out
    assert convert(fmt, "json", out) == convert("json", "json", doc(*blocks)).replace(
        '{"t":"Str","c":"="},{"t":"Str","c":"x"}', '{"t":"Str","c":"=x"}').replace(
        '{"t":"Str","c":"=="},{"t":"Str","c":"x"}', '{"t":"Str","c":"==x"}'), out


# A hard break inside a line of a line block ends a line of the text as the
# lines' own breaks do (a bar line holds none: the break parts the line);
# its mark never shows as text.
@pytest.mark.parametrize("fmt", DIALECTS)
@pytest.mark.parametrize("line", [[s("a"), LB, s("b")], [s("a"), LB, SP, s("==")],
                                  [wrap("Emph", s("a"), LB, s("b"))]], ids=["break", "break before ==", "in emphasis"])
def test_hard_break_in_a_line_block_line(fmt, line):
    block = {"t": "LineBlock", "c": [line, [s("c")]]}
    out = convert("json", fmt, doc(block))
    back = convert(fmt, "plain", out, wrap="none")
    words = convert("json", "plain", doc(para(*line)), wrap="none").split()
    nested = line[0]["t"] == "Emph"
    assert back.splitlines() == ([" ".join(words), "c"] if nested and fmt == "markdown" else [*words, "c"]), out
