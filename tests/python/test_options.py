"""Option building: the option errors, their order, and the highlighting
choices."""
import pytest

from _velorin import convert
from docjson import EMPTY


def error_of(**kwargs):
    with pytest.raises(RuntimeError) as e:
        convert("json", "json", EMPTY, **kwargs)
    assert type(e.value) is RuntimeError
    return str(e.value)


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"wrap": "AUTO"}, "Invalid wrap mode: AUTO"),
        ({"wrap": ""}, "Invalid wrap mode: "),
        # The message carries the whole text, an embedded NUL included.
        ({"wrap": "a\x00b"}, "Invalid wrap mode: a\x00b"),
        ({"math_method": "MathJax"}, "Invalid math method: MathJax"),
        ({"math_method": "bogus", "math_url": "u"}, "Invalid math method: bogus"),
        ({"wrap": "bogus", "math_method": "bogus"}, "Invalid wrap mode: bogus"),
        ({"math_method": "bogus", "highlight_style": "nosuch.theme"},
         "Invalid math method: bogus"),
        ({"highlight_style": "nosuch.theme"}, "Unknown highlight style: nosuch.theme"),
        ({"highlight_style": ""}, "Unknown highlight style: "),
    ],
)
def test_option_errors(kwargs, message):
    assert error_of(**kwargs) == message


def test_option_errors_come_before_format_errors():
    with pytest.raises(RuntimeError, match="^Invalid wrap mode: x$"):
        convert("nosuch", "nosuch", 42, wrap="x")


@pytest.mark.parametrize(
    "kwargs",
    [
        {"wrap": "auto"}, {"wrap": "none"}, {"wrap": "preserve"},
        {"math_method": "plain"}, {"math_method": "mathjax"}, {"math_method": "katex"},
        {"highlight_style": "tango"}, {"highlight_style": "Tango"},
        {"highlight_style": "BREEZEDARK"},
        {"no_highlight": True, "highlight_style": "nosuch.theme"},
        {"idiomatic_highlight": True, "highlight_style": "nosuch.theme"},
        {"no_highlight": True, "idiomatic_highlight": True},
    ],
)
def test_accepted_options(kwargs):
    assert convert("json", "json", EMPTY, **kwargs) == EMPTY


def test_every_builtin_theme_loads():
    for name in ["kate", "tango", "zenburn", "haddock", "pygments", "espresso", "monochrome",
                 "breezedark"]:
        assert convert("json", "json", EMPTY, highlight_style=name) == EMPTY


def test_theme_files(tmp_path):
    bad = tmp_path / "bad.theme"
    bad.write_text("{")
    assert error_of(highlight_style=str(bad)).startswith("invalid theme: ")
    good = tmp_path / "good.theme"
    good.write_text('{"text-color": null, "background-color": null, "text-styles": {}}')
    assert convert("json", "json", EMPTY, highlight_style=str(good)) == EMPTY
    # A directory is not a readable theme file.
    assert error_of(highlight_style=str(tmp_path)) == f"Unknown highlight style: {tmp_path}"
    # A path with a NUL names no file; the good file before the NUL is not read.
    assert error_of(highlight_style=f"{good}\x00x") == f"Unknown highlight style: {good}\x00x"


def test_theme_file_fails_even_when_output_never_highlights(tmp_path):
    bad = tmp_path / "t.json"
    bad.write_text("[1, 2")
    with pytest.raises(RuntimeError, match="^invalid theme: "):
        convert("json", "json", 42, highlight_style=str(bad))
