"""A fixed-seed fuzzing run over every reader (tests/fuzz/fuzz.py): no crash,
hang, memory blow-up, foreign exception or result of the wrong type."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "fuzz"))
import fuzz  # noqa: E402


def test_fixed_seed_run_finds_nothing(tmp_path, capsys):
    rc = fuzz.main(["--cases", "40000", "--seed", "1", "--out", str(tmp_path)])
    printed = capsys.readouterr().out
    assert rc == 0, printed[-4000:]


def test_grammar_cases_short_run_finds_nothing(tmp_path, capsys):
    # A smoke run: crashes, hangs and memory only; speed is the bench's.
    import grammar
    rc = grammar.main(["--cases", "300", "--seed", "1", "--min-kb", "5", "--max-kb", "20", "--timeout", "30", "--slow", "30",
                       "--out", str(tmp_path)])
    assert rc == 0, capsys.readouterr().out[-4000:]
