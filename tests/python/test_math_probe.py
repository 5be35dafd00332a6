"""The math probe: formulas as JSON strings in, one JSON object per line out."""
import json
import pathlib
import subprocess

import pytest

PROBE = pathlib.Path(__file__).resolve().parents[2] / "build" / "tests" / "cpp" / "math_probe"


def run(data):
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is not built (scripts/test builds it)")
    out = subprocess.run([str(PROBE)], input=data, capture_output=True, check=True, timeout=120)
    return [json.loads(line) for line in out.stdout.decode().splitlines()]


def probe(formulas):
    return run("".join(json.dumps(f) + "\n" for f in formulas).encode())


def test_each_formula_gets_one_answer():
    formulas = [
        "x^2+1=y",
        "\\frac{a}{b}",
        "\\frac{a",
        "",
        "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
        "\\text{caf\u00e9 $x$}",
        "a}",
        "\\newcommand\\a{\\a x}\\a",
        "\\sqrt[" * 60,
        "{" * 100000,
    ]
    assert probe(formulas) == [
        {"parses": True},
        {"parses": True},
        {"parses": False},
        {"parses": True},
        {"parses": True},
        {"parses": True},
        {"parses": False},
        {"parses": True},
        {"parses": False},
        {"parses": False},
    ]


def test_a_line_that_is_no_json_string_is_reported():
    assert run(b"x^2\n\"ok\"\n") == [
        {"error": "not a JSON string"},
        {"parses": True},
    ]
