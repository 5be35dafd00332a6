"""Markdown to HTML renders blocks as the reader hands them out, and text
crosses between str and UTF-8 by the module's own loops: both must give what
the whole-document road and the interpreter's codecs give."""
import json
import subprocess
import sys

import pytest

from _velorin import convert

DOCS = {
    "notes and ids": "# A\n\nx[^1] and y[^2].\n\n# A\n\n[^1]: one\n\n    more\n\n[^2]: two\n\n## A {#a}\n",
    "references": "[x][r] and [A]\n\n# A\n\n[r]: /u 'T'\n",
    "empty blocks": "<!-- c -->\n\n\n<div>\n\n</div>\n\n- a\n\n  b\n\n---\n",
    "tables and code": "| a | b |\n|---|--:|\n| 1 | 2 |\n\n```py\nx = 1\n```\n\n> q\n",
    "raw and math": "<span>x</span> $a^2$\n\n$$b$$\n\n\\begin{x}\n\\end{x}\n",
    "long lines": ("word " * 60 + "\n") * 3,
    "only front matter": "---\ntitle: t\n---\n",
    "nothing": "",
    "example lists": "(@a) one\n(@b) two\n\nsee (@a)\n",
    # Written runs are freed last block first, a few levels down.
    "nested containers": "- a\n  > b\n  > 1. c\n  >    - d\n\n- e\n\n> f\n> - g\n" + "> " * 20 + "h\n" + "- " * 20 + "i\n",
}


@pytest.mark.parametrize("name", sorted(DOCS))
@pytest.mark.parametrize("dialect", ["markdown", "commonmark", "gfm", "markdown_strict", "commonmark_x"])
@pytest.mark.parametrize("writer", ["html", "html4", "html5"])
def test_streamed_body_equals_whole_document(name, dialect, writer):
    text = DOCS[name]
    whole = convert("json", writer, convert(dialect, "json", text))
    assert convert(dialect, writer, text) == whole


# Many top-level runs, each filled into the page as it comes: lines that
# wrap near a run's end, notes whose section follows the last run, and
# runs that write nothing between runs that do.
RUNS = ("a b c d e f g h i j k l m n o p q r s t u v w x y z[^n]\n\n<!-- c -->\n\n"
        "*emph* and `code` and **strong** words to fill the line\n\n- x y z\n- u v w\n\n") * 4 + "[^n]: the note\n"


@pytest.mark.parametrize("wrap,columns", [("auto", 7), ("auto", 30), ("preserve", 72), ("none", 72)])
@pytest.mark.parametrize("writer", ["html", "html4"])
def test_streamed_runs_fill_as_the_whole_body(wrap, columns, writer):
    whole = convert("json", writer, convert("markdown", "json", RUNS), wrap=wrap, columns=columns)
    assert convert("markdown", writer, RUNS, wrap=wrap, columns=columns) == whole


# Code keeps its tabs; CR and CR LF end lines.
@pytest.mark.parametrize("line", ["\tx", "a\tb\tc", "\u00e9\u00e9\tx", "\U0001f600\t\t|", "ab\r\tc\r\n\td", "x\t\r\n"])
def test_tabs_and_carriage_returns_in_code(line):
    out = convert("commonmark", "html", "```\n" + line + "\n```\n")
    code = line.replace("\r\n", "\n").replace("\r", "\n")
    assert out == "<pre><code>" + code + "</code></pre>"


def test_whole_document_road_still_taken_when_needed():
    text = "# A\n\n## B\n\ntext\n"
    numbered = convert("markdown", "html", text, number_sections=True)
    assert 'data-number="1"' in numbered
    page = convert("markdown", "html", text, standalone=True)
    assert page.startswith("<!DOCTYPE html>")


def test_html4_drops_control_characters_when_streamed():
    assert convert("markdown", "html4", "a\x01b\x0bc") == "<p>abc</p>"


# Characters of every width at positions around the 16-character blocks the
# loops work in.
CHARS = ["é", "\u00ff", "\u0100", "\u20ac", "\ufffd", "\U0001f600", "\U00010000", "\U0010fffd"]


@pytest.mark.parametrize("char", CHARS)
@pytest.mark.parametrize("at", [0, 1, 15, 16, 17, 31, 40])
def test_text_of_every_width_crosses_unchanged(char, at):
    body = "a" * at + char + "b" * 37 + char
    out = convert("commonmark", "html", "```\n" + body + "\n```\n")
    assert out == "<pre><code>" + body + "</code></pre>"
    # Bytes in, str out: the same text.
    assert convert("commonmark", "html", ("```\n" + body + "\n```\n").encode()) == out


def test_mixed_widths_in_one_text():
    body = "".join(c * k for k, c in enumerate(CHARS * 3, 1))
    assert convert("commonmark", "plain", body) == body


def test_lone_surrogate_is_refused():
    with pytest.raises(TypeError) as e:
        convert("commonmark", "html", "a\ud800b" + "é")
    assert str(e.value) == "input must be str or bytes"


def test_malformed_utf8_in_bytes_is_a_reader_error():
    with pytest.raises(RuntimeError):
        convert("commonmark", "html", b"ok \xff\xfe")


def test_json_road_keeps_astral_text():
    doc = json.loads(convert("commonmark", "json", "x \U0001f600 y"))
    assert doc["blocks"][0]["c"][2] == {"t": "Str", "c": "\U0001f600"}


def test_large_input_under_an_address_space_limit():
    # The allocator's reservation fails under such a limit and malloc serves
    # instead; twenty million blank lines must not ask for more than that.
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (3 << 30, 3 << 30))\n"
        "from _velorin import convert\n"
        "assert convert('commonmark', 'html', '\\n' * 20_000_000) == ''\n"
        "assert convert('markdown', 'html', '# A\\n\\n*b*\\n' * 1000).count('<em>') == 1000\n"
        "print('ok')\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert done.stdout.strip() == "ok", done.stderr


# A large body is made into its str slice by slice as it is written, in the
# kind its input suggests when that is one byte a character, widened on the
# first wider character and narrowed at the end when no character needed
# the kind; a wider body is gathered and made at the end. Each case is a run of
# paragraphs past the size where that starts, as (paragraph source, its
# HTML) pairs: the last pair closes the text.
A = ("plain words in a line", "plain words in a line")
LARGE_CASES = {
    "ascii": [A],
    "latin1": [("caf\u00e9 " * 8 + "!", "caf\u00e9 " * 8 + "!")],
    "astral at the end": [A, ("last \U0001f600", "last \U0001f600")],
    "bmp then astral": [A, ("euro \u20ac", "euro \u20ac"), A, ("x \U0010fffd", "x \U0010fffd")],
    # An unused reference's target is written nowhere.
    "latin1 input, ascii output": [A, ("[unused]: /\u00e9", "")],
    "astral input, ascii output": [A, ("[unused]: /\U0001f600", "")],
    "astral input, bmp output": [("a \u20ac", "a \u20ac"), ("[unused]: /\U0001f600", "")],
}


@pytest.mark.parametrize("name", sorted(LARGE_CASES))
def test_large_body_made_into_its_str_as_written(name):
    pairs = LARGE_CASES[name]
    # The last pair once, at the very end.
    body, last = (pairs[:-1], pairs[-1:]) if len(pairs) > 1 else (pairs, [])
    n = 1_300_000 // sum(len(md) for md, _ in body) + 1
    source = [md for md, _ in body] * n + [md for md, _ in last]
    html = [out for _, out in body] * n + [out for _, out in last]
    text = "\n\n".join(source) + "\n\n\n"
    want = "\n".join(f"<p>{h}</p>" for h in html if h)
    # Equal strs are of one kind: a result in a wider kind than its widest
    # character needs would compare unequal.
    assert convert("commonmark", "html", text) == want
    assert convert("commonmark", "html", text.encode()) == want


@pytest.mark.parametrize("writer", ["html", "html4"])
def test_large_body_of_every_block_equals_whole_document(writer):
    # Notes, lists, code, comments and wrapped lines across many slices, the
    # body ending in line feeds that are dropped.
    text = RUNS.replace("[^n]: the note\n", "") * 2000 + "\u00e9 \u20ac\n\n```\ncode\n```\n\n[^n]: the note\n\n\n"
    assert len(text) > 1 << 20
    whole = convert("json", writer, convert("gfm", "json", text))
    assert convert("gfm", writer, text) == whole


@pytest.mark.parametrize("dialect", ["markdown", "gfm", "commonmark_x"])
def test_nodes_kept_past_their_run_survive_many_later_runs(dialect):
    # Each run is written and released before the next is made; what
    # outlives a run (the metadata's inlines, the heading identifiers counted
    # across runs, each note's copy at its reference, the page's title) must
    # come out as the whole document gives it after thousands more.
    head = "---\ntitle: The *title* `t`\nabstract: Some **strong** [link](http://a.b/)\n---\n\n"
    body = "".join(f"# Head {i % 40} *x{i}*\n\nSee[^n{i % 5}] and <http://a.b/{i}> ~~s~~ **b** `c{i}`\n\n"
                   f"- item [link {i}](http://l/{i} \"t\")\n- two ![alt *{i}*](i{i}.png)\n\n> quote {i}\n\n"
                   for i in range(6000))
    notes = "".join(f"[^n{j}]: note {j} with *emph* and a [link](http://n/{j})\n" for j in range(5))
    text = head + body + notes
    for opts in ({}, {"standalone": True}):
        whole = convert("json", "html", convert(dialect, "json", text), **opts)
        assert convert(dialect, "html", text, **opts) == whole
