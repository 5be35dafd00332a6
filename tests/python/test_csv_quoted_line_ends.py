"""Line ends inside quoted CSV fields, judged by Python's csv module: every
form a record may end with (LF, CR LF, a lone CR) separates the field's
lines; none may run two words together."""
import csv
import io
import json

import pytest

import _velorin


def cell_lines(text):
    doc = json.loads(_velorin.convert("csv", "json", text))
    table = doc["blocks"][0]["c"]
    cell = table[4][0][3][0][1][0]
    words, line = [], []
    for x in cell[4][0]["c"] if cell[4] else []:
        if x["t"] == "LineBreak":
            words.append(" ".join(line))
            line = []
        elif x["t"] == "Str":
            line.append(x["c"])
    return words + [" ".join(line)]


@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"])
@pytest.mark.parametrize("field", ["one\x00two", "one\x00\x00two", "first line\x00second line\x00third"])
def test_quoted_line_ends_are_breaks(end, field):
    field = field.replace("\x00", end)
    text = f'head{end}"{field}"{end}'
    py = list(csv.reader(io.StringIO(text, newline="")))[1][0]
    assert cell_lines(text) == py.splitlines() == field.replace(end, "\n").split("\n")
