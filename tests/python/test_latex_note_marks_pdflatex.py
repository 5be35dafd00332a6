"""Notes that LaTeX cannot set where they stand, through pdflatex: a note
inside a note, notes in a float's body and in a caption longer than a line
(set twice to measure it), marks inside struck-out text. Every text must
print once, numbered as its mark, the float's on the float's page, and
every mark's link must reach its text."""
import json
import re
import subprocess

import pytest

import _velorin
from tools import need_program
from test_latex_pdflatex import _s as s, _words as words
from test_latex_tables import cell, cols, row, table


def note(*inlines):
    return {"t": "Note", "c": [{"t": "Para", "c": list(inlines)}]}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


FILLER = [para(*words(*(["filler"] * 60))) for _ in range(7)]
LONG_CAPTION = words(*"a caption long enough to take more than one line of the page so that it is set twice".split())
FIGURE = {"t": "Figure", "c": [
    ["fig", [], []],
    [None, [{"t": "Plain", "c": LONG_CAPTION + [note(s("capfirstnt")), s(" and"),
                                                  note(s("capsecondnt"), note(s("capinnernt")))]}]],
    # Taller than what is left of the first page: the figure floats on.
    [{"t": "LineBlock", "c": [[s("figline")]] * 30}, para(s("figbody"), note(s("bodynt")))]]}
NESTED = para(s("Nested"), note(s("outernt"), note(s("ionent"), note(s("jonent"))), s(" and"),
                                note(s("itwont"))))
# Once a table's caption has a note, its cells' notes leave marks too: one
# in a link in struck-out text.
LINKED = {"t": "Link", "c": [["", [], []], [s("link"), note(s("soulnt")), s("text")], ["https://example.com", ""]]}
SOUL_TABLE = table(cols(("AlignLeft", None)), bodies=[[row(cell({"t": "Strikeout", "c": [s("x"), LINKED]}))]],
                   caption=[{"t": "Plain", "c": [s("tabcap"), note(s("tabcapnt"))]}])
# \st takes a \footnote apart but not what follows it; a cell's note keeps
# the texts of its notes inside it, a line block's break included.
STRUCK = para({"t": "Strikeout", "c": [s("struck"), note(s("soulouternt"), note(s("soulinnernt")))]})
CELL_TABLE = table(cols(("AlignLeft", None)), bodies=[[row(cell(s("c"), {"t": "Note", "c": [
    {"t": "LineBlock", "c": [[s("cellouternt")], []]},
    para(s("more"), {"t": "Note", "c": [{"t": "LineBlock", "c": [[s("cellinnerword")], []]}]})]}))]])
DOC = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [
    para(s("Before"), note(s("beforent"))), *FILLER, FIGURE, para(s("After"), note(s("afternt"))), NESTED,
    SOUL_TABLE, para(s("Last"), note(s("lastnt"))), STRUCK, CELL_TABLE]}
# The numbers their marks show, in the order the marks are set.
NUMBERS = {"beforent": 1, "bodynt": 2, "capfirstnt": 3, "capsecondnt": 4, "capinnernt": 5, "afternt": 6,
           "outernt": 7, "ionent": 8, "itwont": 9, "jonent": 10, "tabcapnt": 11, "soulnt": 12, "lastnt": 13,
           "soulouternt": 14, "soulinnernt": 15, "cellouternt": 16}


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    out = tmp_path_factory.mktemp("notes")
    (out / "d.tex").write_text(_velorin.convert("json", "latex", json.dumps(DOC), standalone=True))
    for _ in range(2):
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=out,
                             capture_output=True, text=True, errors="replace", timeout=300)
        assert run.returncode == 0, run.stdout[-3000:]
    pages = []
    for page in range(1, 4):
        pages.append(subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), "d.pdf", "-"],
                                    cwd=out, capture_output=True, text=True).stdout)
    return (out / "d.log").read_text(errors="replace"), pages


def test_every_note_text_prints_once_numbered_as_its_mark(compiled):
    _, pages = compiled
    text = "\n".join(pages)
    found = {}
    for number, word in re.findall(r"(?m)^\s*(\d+)\s*([a-z]+nt)(?![a-z])", text):
        found.setdefault(word, []).append(int(number))
    assert found == {w: [n] for w, n in NUMBERS.items()}
    assert text.count("cellinnerword") == 1


def test_marks_link_to_their_texts(compiled):
    log, _ = compiled
    assert not re.search(r"has been referenced but does not exist|same identifier", log), \
        re.findall(r".*name{.*", log)


def test_a_floats_note_texts_print_on_its_page(compiled):
    _, pages = compiled
    figure_page = next(i for i, p in enumerate(pages) if "Figure 1" in p)
    assert figure_page > 0
    for word in ("bodynt", "capfirstnt", "capsecondnt", "capinnernt"):
        assert word in pages[figure_page]
    assert "beforent" in pages[0]
