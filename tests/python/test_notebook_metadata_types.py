"""Notebook metadata keeps its JSON types through reading and writing a
notebook: numbers, null, booleans, nested values, and strings that look like
other values; raw cells keep their metadata."""
import json

import _velorin
from tools import need_module

# Strings that read like numbers, null, booleans or JSON must come back as
# strings, and the values they look like as themselves.
VALUES = {
    "int": 3, "neg": -7, "big": 12345678901234567890, "float": 0.25, "tiny": 0.001, "whole": 2.0,
    "null": None, "yes": True, "no": False, "empty": "",
    "s_int": "3", "s_float": "4.5", "s_neg": "-3", "s_null": "null", "s_true": "true", "s_list": "[1, 2]",
    "s_obj": '{"a": 1}', "s_quoted": '"q"', "s_lax": "007", "s_spaced": " 5 ", "s_word": "3 apples",
    # Texts that look like JSON but are not: they stay the same strings.
    "s_date": "2024-01-15", "s_version": "1.2.3", "s_exp": "1e5", "s_zeros": "[01]", "s_point": "-.5", "s_huge": "1e400",
    "s_ctrl": '"\x01"', "s_ctrl_list": '["\x01"]',
    "list": [1, 2.5, None, "1", "", [True]], "obj": {"x": 1, "y": {"z": None, "w": "2"}},
}


def make_notebook():
    nbformat = need_module("nbformat")
    v4 = nbformat.v4
    code = v4.new_code_cell("1+1", execution_count=4, metadata=dict(VALUES, collapsed=True, scrolled="auto"))
    code.outputs = [v4.new_output("execute_result", data={"text/plain": "2"}, execution_count=4)]
    md = v4.new_markdown_cell("*hi*", metadata={"tags": ["a", "1"], "n": 1.5})
    # Raw cells keep their metadata beside the type their block gives.
    raw = v4.new_raw_cell("\\x", metadata={"raw_mimetype": "text/latex", "tags": ["t"], "z": 0.5, "a": None})
    untyped = v4.new_raw_cell("x", metadata={"raw_mimetype": 5})
    nb = v4.new_notebook(cells=[md, code, raw, untyped], metadata=dict(
        VALUES, kernelspec={"name": "python3", "display_name": "Python 3", "language": "python"},
        language_info={"name": "python", "codemirror_mode": {"name": "ipython", "version": 3}},
        orig_nbformat=3))
    nbformat.validate(nb)
    return nb


def close(a, b):
    """Equal JSON values, numbers compared by value (2.0 == 2)."""
    if isinstance(a, bool) or isinstance(b, bool) or a is None or b is None:
        return a is b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return a == b
    if isinstance(a, dict) and isinstance(b, dict):
        return sorted(a) == sorted(b) and all(close(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(close(x, y) for x, y in zip(a, b))
    return type(a) is type(b) and a == b


def test_round_trip_keeps_metadata_types():
    nbformat = need_module("nbformat")
    nb = make_notebook()  # dumped as it is: nbformat's writer drops orig_nbformat
    out = json.loads(_velorin.convert("ipynb", "ipynb", json.dumps(nb)))
    # Validated as written: reading through nbformat would drop orig_nbformat.
    nbformat.validate(out)
    for key, want in nb.metadata.items():
        assert close(out["metadata"][key], want), key
    for before, after in zip(nb.cells, out["cells"]):
        assert sorted(after["metadata"]) == sorted(before["metadata"])
        for key, want in before["metadata"].items():
            assert close(after["metadata"][key], want), (before["cell_type"], key)
    # A second pass changes nothing.
    again = _velorin.convert("ipynb", "ipynb", json.dumps(out))
    assert json.loads(again) == out


NUMBERS = ["123456789012345678901234567890", "18446744073709551616", "-9223372036854775809", "-0", "0.0", "-0.0",
           "1.0", "1e2", "1E+2", "0.001", "2.50", "-3"]


def test_round_trip_keeps_number_text():
    # The same JSON number text, in the notebook's and in a cell's metadata,
    # so no digit and no type (whole or fraction) changes on the way.
    values = "{" + ",".join(f'"n{i:02}": {t}' for i, t in enumerate(NUMBERS)) + "}"
    nb = ('{"cells": [{"cell_type": "markdown", "id": "a", "metadata": %s, "source": "x"}],'
          ' "metadata": %s, "nbformat": 4, "nbformat_minor": 5}') % (values, values)
    out = _velorin.convert("ipynb", "ipynb", nb)
    numbers = lambda obj: [t for k, t in sorted(obj.items()) if k.startswith("n")]
    kept = json.loads(out, parse_float=str, parse_int=str)
    assert numbers(kept["metadata"]) == NUMBERS
    assert numbers(kept["cells"][0]["metadata"]) == NUMBERS


def test_attributes_quote_only_what_the_writer_reads_as_json():
    # Only strings that the notebook writer would read as another value get
    # quoted in the attributes other writers show.
    meta = {"date": "2024-01-15", "v": "1.2.3", "e": "1e5", "z": "007", "l": "[01]", "q": "q"}
    nb = {"cells": [{"cell_type": "markdown", "id": "a", "metadata": meta, "source": "hi"}],
          "metadata": {}, "nbformat": 4, "nbformat_minor": 5}
    html5lib = need_module("html5lib")
    html = _velorin.convert("ipynb", "html", json.dumps(nb))
    div = next(e for e in html5lib.parse(html, namespaceHTMLElements=False).iter("div") if e.get("id") == "a")
    assert {k: div.get("data-" + k) for k in meta} == dict(meta, e='"1e5"')


def test_other_writers_show_the_same_text():
    # A number-like string and a number read alike in templates.
    nb = {"cells": [], "metadata": {"a": 3, "b": "3", "c": None, "d": ""}, "nbformat": 4, "nbformat_minor": 5}
    out = _velorin.convert("ipynb", "markdown", json.dumps(nb), standalone=True)
    for line in ("a: 3", "b: 3"):
        assert line in out.replace("'", "").replace('"', "")


def test_metadata_from_other_formats_stays_text():
    # Metadata that no notebook reading made keeps its values as strings.
    doc = "---\njupyter:\n  nbformat: 4\n  nbformat_minor: 5\n  v: 3\n  e: ''\n---\n\nx\n"
    md = json.loads(_velorin.convert("markdown", "ipynb", doc))["metadata"]
    assert md == {"e": "", "v": "3"}
