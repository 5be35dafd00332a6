"""The road of a call: format specs, registries, the json reader and writer,
error order, deep input and concurrent calls."""
import json
import threading

import pytest

from _velorin import convert
from docjson import EMPTY, doc_json, error_of, header, meta_str, para

READERS = ["markdown", "commonmark", "commonmark_x", "gfm", "markdown_strict",
           "markdown_github", "markdown_mmd", "markdown_phpextra", "csv", "tsv", "rst", "man",
           "org", "json", "html", "opml", "jira", "ipynb", "latex", "native", "dokuwiki",
           "mediawiki", "rtf", "odt", "docx", "epub"]
WRITERS = ["html", "html5", "html4", "json", "plain", "native", "latex", "commonmark",
           "markdown", "commonmark_x", "markdown_github", "markdown_phpextra", "markdown_mmd",
           "markdown_strict", "gfm", "rst", "mediawiki", "typst", "dokuwiki", "jira",
           "asciidoc", "man", "opml", "org", "beamer", "revealjs", "ipynb", "rtf", "epub",
           "epub3", "epub2", "docx", "odt"]
BYTE_WRITERS = {"epub", "epub3", "epub2", "docx", "odt"}


RICH = doc_json(
    [
        header(1, "intro", "Intro", "é"),
        para("tab\there", "quote\"back\\slash", "ctl\x01\x1b", "/slash", "\u2028"),
        {"t": "CodeBlock", "c": [["", ["python"], [["k", "v"], ["k", "v"]]], "print(1)\n"]},
        {"t": "BulletList", "c": [[para("a")], [{"t": "Plain", "c": [{"t": "Str", "c": "b"}]}]]},
        {"t": "OrderedList", "c": [[3, {"t": "LowerRoman"}, {"t": "TwoParens"}], [[para("x")]]]},
        {"t": "Div", "c": [["d", ["c1", "c1"], []], [{"t": "HorizontalRule"}]]},
        {"t": "Para", "c": [
            {"t": "Emph", "c": [{"t": "Strong", "c": [{"t": "Str", "c": "x"}]}]},
            {"t": "Math", "c": [{"t": "DisplayMath"}, "a^2"]},
            {"t": "Link", "c": [["", [], []], [{"t": "Str", "c": "l"}], ["http://x", "t"]]},
            {"t": "Note", "c": [para("n")]},
            {"t": "Cite", "c": [[{"citationId": "k", "citationPrefix": [],
                                  "citationSuffix": [], "citationMode": {"t": "AuthorInText"},
                                  "citationNoteNum": -1, "citationHash": 0}], []]},
        ]},
    ],
    meta={"a": {"t": "MetaList", "c": [meta_str("x"), {"t": "MetaBool", "c": True}]},
          "b": {"t": "MetaMap", "c": {"k": {"t": "MetaInlines", "c": []}}},
          "title": {"t": "MetaBlocks", "c": [para("T")]}},
    version=(1, 22, 7),
)


class TestJson:
    def test_round_trip_is_byte_identical(self):
        assert convert("json", "json", RICH) == RICH
        assert convert("json", "json", RICH.encode()) == RICH

    def test_options_have_no_effect_on_json(self):
        out = convert("json", "json", RICH, extensions=["smart"], greedy_paragraphs=True,
                      columns=10, wrap="none", standalone=True, toc=True,
                      number_sections=True)
        assert out == RICH

    def test_non_canonical_input_is_written_canonically(self):
        src = ' { "blocks" : [ ] , "verodu-api-version" : [ 1 , 2 ] } '
        assert convert("json", "json", src) == doc_json(version=(1, 2))

    def test_bad_json_is_a_json_error(self):
        assert error_of("json", "json", "") .startswith("JSON error: ")
        assert error_of("json", "json", "{}").startswith(
            "JSON error: missing field `verodu-api-version`")

    def test_deep_nesting_fails_cleanly(self):
        depth = 50_000
        text = ('{"verodu-api-version":[1,23,1,2],"meta":{},"blocks":['
                + '{"t":"BlockQuote","c":[' * depth + ']}' * depth + "]}")
        assert error_of("json", "json", text).startswith("JSON error: ")
        # A nesting the decoder accepts comes back unchanged.
        depth = 60
        text = ('{"verodu-api-version":[1,23,1,2],"meta":{},"blocks":['
                + '{"t":"BlockQuote","c":[' * depth + ']}' * depth + "]}")
        assert convert("json", "json", text) == text


class TestRegistry:
    @pytest.mark.parametrize("name", READERS)
    def test_every_input_name_is_recognised(self, name):
        try:
            convert(name, "json", b"")
        except RuntimeError as e:
            assert not str(e).startswith("unsupported format")

    @pytest.mark.parametrize("name", WRITERS)
    def test_every_output_name_is_recognised(self, name):
        try:
            out = convert("json", name, EMPTY)
        except RuntimeError as e:
            assert not str(e).startswith("unsupported format")
        else:
            assert isinstance(out, bytes if name in BYTE_WRITERS else str)

    @pytest.mark.parametrize(
        "frm, to, message",
        [
            ("HTML", "json", "unsupported format: HTML"),
            (" json", "json", "unsupported format:  json"),
            ("", "json", "unsupported format: "),
            ("html5", "json", "unsupported format: html5"),
            ("epub3", "json", "unsupported format: epub3"),
            ("plain", "json", "unsupported format: plain"),
            ("json", "csv", "unsupported format: csv"),
            ("json", "tsv", "unsupported format: tsv"),
            ("json", "JSON", "unsupported format: JSON"),
            ("foo+smart", "json", "unsupported format: foo"),
            ("js\x00on", "json", "unsupported format: js\x00on"),
        ],
    )
    def test_unknown_names(self, frm, to, message):
        assert error_of(frm, to, EMPTY) == message

    def test_not_enabled_message(self):
        # A name that is recognised but has no implementation yet in this
        # build says so; every name ends up either served or saying this.
        for name in READERS:
            try:
                convert(name, "json", b"")
            except RuntimeError as e:
                if "not enabled" in str(e):
                    assert str(e) == (f"format '{name}' is recognized but not enabled "
                                      "in this build")


def not_supported(ext, fmt):
    return (f"The extension '{ext}' is not supported for {fmt}.\n"
            f"Use --list-extensions={fmt} to list supported extensions.")


class TestFormatSpecs:
    @pytest.mark.parametrize(
        "spec, message",
        [
            ("gfm+bogus", not_supported("bogus", "gfm")),
            ("gfm+raw_tex", not_supported("raw_tex", "gfm")),
            ("gfm-backtick_code_blocks", not_supported("backtick_code_blocks", "gfm")),
            ("commonmark_x-header_attributes", not_supported("header_attributes",
                                                             "commonmark_x")),
            ("markdown+", not_supported("", "markdown")),
            ("markdown++smart", not_supported("", "markdown")),
            ("markdown+attributes", not_supported("attributes", "markdown")),
            ("json+smart", not_supported("smart", "json")),
            ("latex+emoji", not_supported("emoji", "latex")),
            ("foo+bogus", "unknown extension: bogus"),
            ("-", "unknown extension: "),
            ("Markdown+Smart", "unknown extension: Smart"),
        ],
    )
    def test_spec_errors_verbatim(self, spec, message):
        assert error_of(spec, "json", EMPTY) == message
        # The output side gives the same errors, after the input is read.
        assert error_of("json", spec, EMPTY) == message

    @pytest.mark.parametrize(
        "spec",
        ["json+east_asian_line_breaks", "json-east_asian_line_breaks",
         "json+east_asian_line_breaks-east_asian_line_breaks"],
    )
    def test_supported_switches_parse(self, spec):
        assert convert(spec, spec, EMPTY) == EMPTY

    @pytest.mark.parametrize(
        "fmt, allowed, refused",
        [
            ("markdown", ["smart", "emoji", "mark", "abbreviations"], ["attributes", "styles"]),
            ("ipynb", ["raw_markdown", "smart"], ["attributes"]),
            ("plain", ["raw_html", "latex_macros"], ["raw_markdown"]),
            ("gfm", ["attributes", "tex_math_gfm", "wikilinks_title_before_pipe"],
             ["raw_tex", "backtick_code_blocks"]),
            ("html4", ["literate_haskell", "empty_paragraphs", "tex_math_single_backslash"],
             ["emoji"]),
            ("epub2", ["native_divs"], ["citations"]),
            ("beamer", ["latex_macros", "raw_tex"], ["raw_html"]),
            ("docx", ["styles", "citations", "native_numbering"], ["smart"]),
            ("odt", ["native_numbering"], ["styles", "citations"]),
            ("org", ["fancy_lists", "citations"], ["raw_html"]),
            ("dokuwiki", ["tex_math_dollars", "raw_html"], ["citations"]),
            ("rst", ["literate_haskell"], ["raw_html"]),
            ("mediawiki", ["smart"], ["literate_haskell"]),
            ("asciidoc", ["ascii_identifiers"], ["smart"]),
            ("typst", ["citations"], ["auto_identifiers"]),
            ("revealjs", ["east_asian_line_breaks"], ["smart"]),
            ("tsv", ["east_asian_line_breaks"], ["smart"]),
        ],
    )
    def test_supported_sets(self, fmt, allowed, refused):
        # As an input spec the switch is judged before the name is looked up,
        # so output-only names show their sets too.
        for ext in allowed:
            for sign in "+-":
                try:
                    convert(f"{fmt}{sign}{ext}", "json", b"")
                except RuntimeError as e:
                    assert "extension" not in str(e)
        for ext in refused:
            assert error_of(f"{fmt}+{ext}", "json", EMPTY) == not_supported(ext, fmt)

    def test_spec_parsed_before_registry(self):
        assert error_of("+smart", "json", EMPTY) == "unsupported format: "
        assert error_of("nosuch+smart", "json", EMPTY) == "unsupported format: nosuch"

    def test_extension_entries_are_never_errors(self):
        out = convert("json", "json", EMPTY,
                      extensions=["smart", "bogus", "", "+", "-", "-smart", "+attributes"])
        assert out == EMPTY


class TestErrorOrder:
    def test_input_spec_before_everything(self):
        assert error_of("gfm+bogus", "nosuch", b"\xff") == not_supported("bogus", "gfm")

    def test_input_name_before_reading(self):
        assert error_of("nosuch", "json", b"\xff") == "unsupported format: nosuch"

    def test_utf8_before_reader(self):
        assert error_of("json", "nosuch", b"ab\xff") == (
            "input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 2")
        assert error_of("json", "json", b"a\xe2\x82") == (
            "input is not valid UTF-8: incomplete utf-8 byte sequence from index 1")
        assert error_of("json", "json", b"\xed\xa0\x80") == (
            "input is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0")

    def test_reader_errors_before_output_spec(self):
        assert error_of("json", "nosuch", "{}").startswith("JSON error: ")
        assert error_of("json", "gfm+bogus", "{}").startswith("JSON error: ")

    def test_output_errors_after_reading(self):
        assert error_of("json", "nosuch", EMPTY) == "unsupported format: nosuch"


def test_concurrent_calls_match_sequential_ones():
    # Half the calls go json -> json through a template, half markdown -> HTML
    # with highlighted code, so every shared table is read at once.
    calls = []
    for i in range(10):
        if i % 2:
            src = "\n\n".join([f"# Head {i}", "```rust\nfn main() { let x = %d; }\n```" % i]
                                + [f"para *{j}* [link](http://x/{j})" for j in range(i * 20)])
            calls.append(("markdown", "html", src,
                          dict(standalone=True, toc=True, number_sections=True,
                               highlight_style=["tango", "kate", "zenburn"][i % 3])))
        else:
            src = doc_json([header(1, f"h{i}", "Head", str(i))]
                           + [para("w", str(j)) for j in range(i * 50)],
                           meta={"i": meta_str(str(i))})
            calls.append(("json", "json", src,
                          dict(template="$i$|$meta-json$|$body$", variables=[("v", str(i))])))
    expected = [convert(f, t, src, **kw) for f, t, src, kw in calls]
    results = [None] * 10
    barrier = threading.Barrier(10)

    def work(i):
        f, t, src, kw = calls[i]
        barrier.wait()
        for _ in range(20):
            out = convert(f, t, src, **kw)
            if out != expected[i]:
                results[i] = out
                return
        results[i] = expected[i]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == expected
    assert len(set(expected)) == 10


class TestReaderOptions:
    """How the format spec's switches, the option list and the greedy flag reach the
    reader (seen through the markdown reader)."""

    @staticmethod
    def first_block(frm, text, **kwargs):
        return json.loads(convert(frm, "json", text, **kwargs))["blocks"]

    @pytest.mark.parametrize(
        "frm, kwargs, smart",
        [
            ("markdown", {}, True),
            # The option list only adds to the format's defaults ...
            ("markdown", {"extensions": ["-smart"]}, True),
            # ... while a switch of the format spec removes.
            ("markdown-smart", {}, False),
            ("commonmark", {}, False),
            ("commonmark", {"extensions": ["smart"]}, True),
            ("commonmark", {"extensions": ["+smart", "-smart"]}, False),
            ("commonmark+smart", {}, True),
        ],
    )
    def test_extension_sets(self, frm, kwargs, smart):
        blocks = self.first_block(frm, '"a"', **kwargs)
        assert (blocks[0]["c"][0]["t"] == "Quoted") is smart

    def test_each_call_reads_its_own_format_strings(self):
        # Parsed format strings are remembered from one call to the next on a
        # thread: a changed one, an invalid one and a return to the first must
        # each give what they give alone.
        def outcome(frm, to):
            try:
                return convert(frm, to, '"a"')
            except RuntimeError as e:
                return "error: " + str(e)

        pairs = [("markdown", "json"), ("markdown-smart", "json"), ("markdown", "json"),
                 ("markdown+bogus", "json"), ("markdown", "markdown-smart"), ("markdown", "markdown"),
                 ("markdown", "gfm+bogus"), ("commonmark+smart", "html"), ("commonmark", "html")]
        forward = [outcome(*p) for p in pairs]
        backward = [outcome(*p) for p in reversed(pairs)][::-1]
        assert forward == backward
        assert forward[0] == forward[2] != forward[1]
        assert forward[3].startswith("error: The extension 'bogus' is not supported")
        assert forward[4] != forward[5] and forward[7] != forward[8]

    @pytest.mark.parametrize(
        "frm, kwargs, greedy",
        [
            ("markdown", {}, True),
            ("markdown+smart", {}, True),
            ("markdown_strict", {}, True),
            ("markdown_phpextra", {}, True),
            ("gfm", {}, False),
            ("commonmark_x", {}, False),
            ("gfm", {"greedy_paragraphs": True}, True),
        ],
    )
    def test_greedy_paragraphs(self, frm, kwargs, greedy):
        blocks = self.first_block(frm, "a\n- b\n", **kwargs)
        assert (len(blocks) == 1) is greedy

    def test_deeply_nested_input_does_not_overflow_the_stack(self):
        # Reading and writing run with a large stack, whatever nesting the
        # reader keeps.
        for text in ("> " * 100_000 + "x\n", "- " * 50_000 + "x\n", "[" * 100_000 + "x"):
            out = convert("markdown", "json", text)
            assert out.startswith('{"verodu-api-version":[1,23,1,2],"meta":{},"blocks":[')
