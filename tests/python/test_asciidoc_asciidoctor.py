"""AsciiDoc output read back by asciidoctor: no warning, and the text of the
source in its HTML."""
import html
import pathlib
import re
import subprocess

from _velorin import convert
from tools import need_program
from tree import bullets, cell, code_block, doc, p, plain, quote, row, s, table

ROOT = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = ROOT / "tests/python/data/writer_sample.md"
REAL = [ROOT / "tests/cpp/highlight/data/samples/markdown.md", ROOT / "bench/README.md", ROOT / "README.md"]


def html_text(path):
    return html.unescape(re.sub(r"<[^>]+>", "", path.read_text()))


def test_asciidoctor_reads_the_output(tmp_path):
    asciidoctor = need_program("asciidoctor")
    tree = doc(
        table([("AlignDefault", None)] * 3,
              head=[row("h1", "h2", "h3")],
              body=[row(cell(plain(s("span")), rows=2, cols=2, align="AlignCenter"), "c"),
                    row(cell(p("para one"), bullets([plain(s("item"))]))),
                    row("bar|in text", cell(code_block("x | y")), "last")]),
        quote(p("q1"), quote(p("q2"), quote(p("q3")))),
        code_block("|===\n____\n===="),
    )
    docs = {
        "sample": convert("markdown", "asciidoc", SAMPLE.read_text(), standalone=True,
                          metadata=[("title", "Sample"), ("author", "Ann")], toc=True),
        "tree": convert("json", "asciidoc", tree),
    }
    for i, path in enumerate(REAL):
        docs[f"real{i}"] = convert("markdown", "asciidoc", path.read_text())
    files = []
    for name, text in docs.items():
        f = tmp_path / f"{name}.adoc"
        f.write_text(text)
        files.append(str(f))
    run = subprocess.run([asciidoctor, "--failure-level=WARN", "-D", str(tmp_path / "out"), *files],
                         capture_output=True, text=True)
    assert run.returncode == 0 and run.stderr == "", run.stderr

    sample = html_text(tmp_path / "out/sample.html")
    for literal in ["a*b", "1+1", "[[x]]", "x_y_z", "code_with_*stars*", "{attr}", "a|b", "#hash",
                    "a+b=[c]", 'return "----"', "code in item", "The note text", "Nested tip.",
                    "and deeper", "long cell text here", "Sample", "Ann"]:
        assert literal in sample, literal
    levels = re.findall(r"<h(\d)", (tmp_path / "out/sample.html").read_text())
    assert levels[:2] == ["1", "2"]
    tree_html = html_text(tmp_path / "out/tree.html")
    for literal in ["span", "para one", "item", "bar|in text", "x | y", "last", "q3", "|===\n____\n===="]:
        assert literal in tree_html, literal
