"""The Python face of `convert`: module shape, argument binding, value classes
and the conversion of `input_text`."""
import inspect

import pytest

import _velorin
from _velorin import convert
from docjson import EMPTY, doc_json, s

PARAMS = [
    "from_format", "to_format", "input_text", "wrap", "columns", "number_sections", "toc",
    "toc_depth", "math_method", "math_url", "standalone", "template", "template_dir",
    "variables", "metadata", "highlight_style", "no_highlight", "idiomatic_highlight",
    "greedy_paragraphs", "extensions", "epub_cover_image", "epub_metadata_xml",
    "epub_subdirectory", "epub_split_level", "epub_stylesheets", "docx_reference_doc",
]
FLAGS = {"number_sections", "toc", "standalone", "no_highlight", "idiomatic_highlight",
         "greedy_paragraphs"}


def test_module_shape():
    assert _velorin.__all__ == ["convert"]
    assert convert.__module__ == "_velorin"
    assert convert.__self__ is _velorin
    sig = inspect.signature(convert)
    assert list(sig.parameters) == PARAMS
    for name, p in sig.parameters.items():
        assert p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        if name in ("from_format", "to_format", "input_text"):
            assert p.default is inspect.Parameter.empty
        else:
            assert p.default is (False if name in FLAGS else None)


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        (("markdown", "html"), {},
         "convert() missing 1 required positional argument: 'input_text'"),
        (("markdown",), {},
         "convert() missing 2 required positional arguments: 'to_format' and 'input_text'"),
        ((), {},
         "convert() missing 3 required positional arguments: "
         "'from_format', 'to_format', and 'input_text'"),
        (("a",) * 27, {},
         "convert() takes from 3 to 26 positional arguments but 27 were given"),
        (("a", "b", "c"), {"foo": 1}, "convert() got an unexpected keyword argument 'foo'"),
        (("a", "b", "c"), {"from_format": "x"},
         "convert() got multiple values for argument 'from_format'"),
        # Binding is checked before any value: the bad keyword wins over the
        # bad flag value.
        (("a", "b", "c", None, None, 1), {"Toc": True},
         "convert() got an unexpected keyword argument 'Toc'"),
    ],
)
def test_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError) as e:
        convert(*args, **kwargs)
    assert str(e.value) == message
    assert not getattr(e.value, "__notes__", None)


@pytest.mark.parametrize(
    "kwargs, exc, message",
    [
        ({"columns": -1}, OverflowError, None),
        ({"columns": 2**64}, OverflowError, None),
        ({"toc_depth": 1.5}, TypeError, None),
        ({"number_sections": None}, TypeError, None),
        ({"number_sections": 1}, TypeError, None),
        ({"toc": "yes"}, TypeError, None),
        ({"wrap": 3}, TypeError, None),
        ({"wrap": "\ud800"}, UnicodeEncodeError, None),
        ({"extensions": "smart"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"extensions": 5}, TypeError, None),
        ({"extensions": ["smart", 5]}, TypeError, None),
        ({"epub_stylesheets": "body {}"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"variables": [("a", "b", "c")]}, ValueError,
         "expected tuple of length 2, but got tuple of length 3"),
        ({"metadata": [("a",)]}, ValueError,
         "expected tuple of length 2, but got tuple of length 1"),
        ({"variables": [["a", "b"]]}, TypeError, None),
        ({"variables": [("a", 1)]}, TypeError, None),
        ({"epub_cover_image": "abc"}, TypeError, "Can't extract `str` to `Vec`"),
        ({"epub_cover_image": [1, 256]}, OverflowError,
         "out of range integral type conversion attempted"),
        ({"docx_reference_doc": [-1]}, OverflowError,
         "out of range integral type conversion attempted"),
        # The same message for an item beyond any machine integer.
        ({"epub_cover_image": [2**70]}, OverflowError,
         "out of range integral type conversion attempted"),
        ({"docx_reference_doc": [-2**70]}, OverflowError,
         "out of range integral type conversion attempted"),
        ({"docx_reference_doc": 7}, TypeError, None),
    ],
)
def test_value_class_errors_carry_the_parameter_note(kwargs, exc, message):
    (name,) = kwargs
    with pytest.raises(exc) as e:
        convert("json", "json", EMPTY, **kwargs)
    assert type(e.value) is exc
    if message is not None:
        assert str(e.value) == message
    assert e.value.__notes__ == [f"while processing '{name}'"]


def test_first_failing_parameter_in_order_is_reported():
    # Keyword order does not matter; parameter order does.
    with pytest.raises(TypeError) as e:
        convert("json", "json", EMPTY, extensions="x", wrap=1, columns=-1)
    assert e.value.__notes__ == ["while processing 'wrap'"]
    with pytest.raises(TypeError) as e:
        convert(1, 2, EMPTY)
    assert e.value.__notes__ == ["while processing 'from_format'"]


class StrSub(str):
    pass


class TupleSub(tuple):
    pass


@pytest.mark.parametrize(
    "kwargs",
    [
        {"wrap": None, "columns": None, "math_method": None, "variables": None},
        {"columns": True, "toc_depth": 0, "epub_split_level": 2**64 - 1},
        {"extensions": ("smart",)},
        {"extensions": [StrSub("smart")]},
        {"variables": [TupleSub(("a", "b"))], "metadata": ()},
        {"variables": (("k", "v"),)},
        {"epub_cover_image": bytearray(b"\xff\xd8"), "docx_reference_doc": [0, 255]},
        {"epub_cover_image": b"", "epub_stylesheets": []},
        {"number_sections": False, "toc": True, "standalone": False},
    ],
)
def test_accepted_values(kwargs):
    assert convert("json", "json", EMPTY, **kwargs) == EMPTY


def test_numpy_style_boolean_is_a_flag():
    # A numpy boolean scalar is recognised by its type's module and name.
    bool_ = type("bool_", (), {"__bool__": lambda self: True, "__module__": "numpy"})
    assert convert("json", "json", EMPTY, toc=bool_()) == EMPTY
    other = type("bool_", (), {"__bool__": lambda self: True, "__module__": "numpyx"})
    with pytest.raises(TypeError):
        convert("json", "json", EMPTY, toc=other())


@pytest.mark.parametrize(
    "value",
    [EMPTY, EMPTY.encode(), bytearray(EMPTY.encode()), list(EMPTY.encode()),
     tuple(EMPTY.encode()), memoryview(EMPTY.encode()), StrSub(EMPTY)],
)
def test_input_text_forms(value):
    assert convert("json", "json", value) == EMPTY


@pytest.mark.parametrize("value", [42, "\ud800", [256], [-1], {"a": 1}, None, 1.5, ["a"]])
def test_input_text_refused(value):
    with pytest.raises(TypeError) as e:
        convert("json", "json", value)
    assert str(e.value) == "input must be str or bytes"
    assert not getattr(e.value, "__notes__", None)


def test_option_errors_come_before_input_errors():
    with pytest.raises(RuntimeError, match="^Invalid wrap mode: bogus$"):
        convert("json", "json", 42, wrap="bogus")
    # ... but value-class errors of later parameters still come first.
    with pytest.raises(TypeError) as e:
        convert("json", "json", 42, docx_reference_doc="x")
    assert e.value.__notes__ == ["while processing 'docx_reference_doc'"]


def test_errors_are_runtime_errors_with_the_message():
    with pytest.raises(RuntimeError) as e:
        convert("nosuch", "json", EMPTY)
    assert type(e.value) is RuntimeError
    assert str(e.value) == "unsupported format: nosuch"


def test_input_buffers_reused_across_calls_and_threads():
    # Non-ASCII inputs of falling sizes, on several threads at once: each
    # call reads its own text whatever buffer an earlier call left behind.
    import concurrent.futures

    def run(k):
        out = []
        for n in (5000, 300, 40, 1):
            words = " ".join(f"w{k}é{i}\u4e2d\U0001F600" for i in range(n))
            out.append(convert("html", "plain", words).split() == words.split())
        return all(out)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert all(pool.map(run, range(8)))


def test_stack_and_output_room_reused_across_calls_and_threads():
    # A thread's stack segment and the JSON encoder's output chunks serve
    # its next call: deep and shallow documents, and outputs smaller and
    # larger than what is kept, in turn on several threads.
    import concurrent.futures
    import json

    def run(k):
        ok = []
        for n in (250_000, 10, 1_000, 0):
            deep = "<div>" * (4000 + n % 7) + f"x{k}" + "</div>" * 10
            ok.append(convert("html", "plain", deep).strip() == f"x{k}")
            words = [f"w{k}_{i}" for i in range(n)]
            blocks = json.loads(convert("html", "json", " ".join(words)))["blocks"]
            got = [x["c"] for b in blocks for x in b["c"] if x["t"] == "Str"]
            ok.append(got == words)
        return all(ok)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        assert all(pool.map(run, range(6)))


@pytest.mark.parametrize("char", ["a", "é", "\u0436", "\U0001F600"])
def test_large_results_arrive_whole(char):
    # Results of several megabytes reach Python a slice at a time; words of
    # one to four bytes a character put multi-byte characters across every
    # slice boundary, and each kind of str (1, 2 and 4 bytes a character).
    import json

    words = [f"w{i % 7}{char * (1 + i % 5)}" for i in range(300_000)]
    out = convert("markdown", "json", " ".join(words))
    assert len(out.encode()) > 8 << 20
    para = json.loads(out)["blocks"][0]["c"]
    assert [x["c"] for x in para if x["t"] == "Str"] == words
    assert convert("json", "json", out) == out


@pytest.mark.parametrize("char", ["\x7f", "\x80", "\xff", "\u0100", "\u07ff", "\u0800", "\uffff",
                                  "\U00010000", "\U0010ffff"])
@pytest.mark.parametrize("ascii_before", [0, 5, 31, 3 << 20])
def test_result_str_takes_the_form_of_its_widest_character(char, ascii_before):
    # The result's form (1, 2 or 4 bytes a character) comes from its widest
    # character alone, on either side of each border, in a vector step or in
    # the tail, in a small result and in one filled a slice at a time. A str
    # in a wider form than it needs would compare unequal to the same text.
    text = doc_json([{"t": "Para", "c": [s("a" * ascii_before + char + "b")]}])
    out = convert("json", "json", text)
    assert len(out) == len(text)
    assert out == text


def test_large_bytes_result_arrives_whole():
    import base64
    import io
    import os
    import struct
    import zipfile
    import zlib

    # An incompressible picture keeps the package over the slicing size.
    w = h = 1300
    raw = b"".join(b"\x00" + os.urandom(w * 3) for _ in range(h))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))
    out = convert("markdown", "docx", f"![x](data:image/png;base64,{base64.b64encode(png).decode()})\n")
    assert len(out) > len(png) > 4 << 20
    with zipfile.ZipFile(io.BytesIO(out)) as z:
        assert z.testzip() is None
        assert png in (z.read(n) for n in z.namelist() if n.startswith("word/media/"))


@pytest.mark.parametrize(
    "chars",
    ["é" * 9 + "a", "\u4e2d" * 6 + "ж", "\U0001F600" * 7 + "é"],
    ids=["latin1", "bmp", "astral"],
)
def test_large_inputs_encoded_whole(chars):
    # Inputs whose worst-case UTF-8 size is past the point where they are
    # encoded step by step into room that grows: every kind of str, with
    # characters wider than the first room allows for.
    word = chars * 2
    n = (9 << 20) // len(word) + 1
    text = " ".join([word] * n)
    out = convert("commonmark", "html", text)
    assert out.startswith("<p>") and out.endswith("</p>")
    assert out[3:-4].split() == text.split()


@pytest.mark.parametrize("source, to", [("csv", "html"), ("csv", "json"), ("markdown", "html"),
                                        ("rst", "html")])
def test_input_copy_freed_after_reading_keeps_the_result(source, to):
    # A non-ASCII str is encoded into a copy the call frees as soon as the
    # reader is done (before the writer runs, on the streamed road and the
    # whole-tree road): the result matches the same input given as bytes,
    # which is read in place.
    rows = "\n".join(f"c{i} é\u4e2d,\"v{i}, \U0001F600\",{i}" for i in range(60_000))
    text = "a,b,c\n" + rows if source == "csv" else rows.replace(",", " ")
    assert convert(source, to, text) == convert(source, to, text.encode())


@pytest.mark.parametrize("char", ["\x7f", "\xe9", "\u0436", "\U0001F600"])
@pytest.mark.parametrize("dropped", ["", "\xff", "\u4e2d", "\U0001F680"])
@pytest.mark.parametrize("ascii_before", [0, 40, 300_000])
def test_json_result_in_a_form_other_than_the_input_s(char, dropped, ascii_before):
    # A JSON result is made in the input's form when its characters allow:
    # a reference gives a wider character than the input holds, and a
    # comment dropped with the widest character of the input leaves a
    # narrower text; each must still come out in the form of its own widest
    # character (a wider str compares unequal to the same text), also when
    # the wider character comes after the first slice of a large room.
    page = f"<!-- {dropped} --><p>{'a' * ascii_before}&#x{ord(char):x};b</p>"
    expected = doc_json([{"t": "Para", "c": [s("a" * ascii_before + char + "b")]}])
    assert convert("html", "json", page) == expected
    assert convert("html", "json", page.encode()) == expected


@pytest.mark.parametrize("source", ["<p>" + "a " * 300_000 + "</p>", "<p>" + "\u0436 " * 300_000 + "</p>"])
def test_json_result_growing_past_a_megabyte_from_a_small_input(source):
    # The text of a small input outgrows the room it was given and moves
    # into a large one while it is written.
    out = convert("html", "json", source)
    assert len(out.encode()) > 4 << 20
    assert out == convert("html", "json", source, standalone=True)
