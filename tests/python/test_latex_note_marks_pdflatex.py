"""Notes that LaTeX cannot set where they stand, through pdflatex: a note
inside a note, notes in a float's body and in a caption longer than a line
(set twice to measure it), in a table's caption, head, foot and body, in a
definition's term, marks inside struck-out text. Every text must print
once, numbered as its mark, the float's on the float's page, and every
mark's link must reach its text.

Each note's mark follows a word of its own, "x", and its text starts with
"xnt": the page shows "x3" and, at its foot, "3 xnt"."""
import json
import re
import subprocess

import pytest

import _velorin
from tools import need_program
from test_latex_pdflatex import _s as s, _words as words
from test_latex_tables import cell, cols, row, table

SP = {"t": "Space"}


def note(*inlines):
    return {"t": "Note", "c": [{"t": "Para", "c": list(inlines)}]}


def marked(name, *inner):
    """The word `name`, then a note whose text is "<name>nt" and `inner`."""
    return [s(name), note(s(name + "nt"), *([SP, *inner] if inner else []))]


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def plain(*inlines):
    return {"t": "Plain", "c": list(inlines)}


FILLER = [para(*words(*(["filler"] * 60))) for _ in range(7)]
LONG_CAPTION = words(*"a caption long enough to take more than one line of the page so that it is set twice".split())
FIGURE = {"t": "Figure", "c": [
    ["fig", [], []],
    [None, [plain(*LONG_CAPTION, SP, *marked("capfirst"), s(" and "), *marked("capsecond", *marked("capinner")))]],
    # Taller than what is left of the first page: the figure floats on.
    [{"t": "LineBlock", "c": [[s("figline")]] * 30}, para(*marked("body"))]]}
NESTED = para(*marked("outer", *marked("ione", *marked("jone")), s(" and "), *marked("itwo")))
ONE = cols(("AlignLeft", None))
# Once a table's caption has a note, its cells' notes leave marks too: one
# in a link in struck-out text, whose mark follows the struck-out text.
LINKED = {"t": "Link", "c": [["", [], []], [s("link"), SP, *marked("soul")], ["https://example.com", ""]]}
SOUL_TABLE = table(ONE, head=[row(cell(*marked("tabhead")))],
                   bodies=[[row(cell({"t": "Strikeout", "c": [s("x"), SP, LINKED]}))]],
                   foot=[row(cell(*marked("tabfoot")))], caption=[plain(*marked("tabcap"))])
# A table in a note is a box: its notes' texts follow the note's, in the
# order of their marks, the caption's first.
BOXED = para(s("boxed"), {"t": "Note", "c": [para(s("boxednt")), table(
    ONE, head=[row(cell(*marked("boxhead")))], bodies=[[row(cell(*marked("boxcell")))]],
    foot=[row(cell(*marked("boxfoot")))], caption=[plain(*marked("boxcap"))])]})
# \st and \ul take a \footnote apart but not what follows it: the texts
# of the notes inside it follow the marked text, after the notes there.
STRUCK = para({"t": "Strikeout", "c": [*marked("struck", *marked("soulinner")), SP, *marked("strand")]})
UNDERLINED = para({"t": "Underline", "c": [*marked("ula", *marked("ulb", *marked("ulc"))), SP, *marked("uld"),
                                           SP, *marked("ule", *marked("ulf"))]})
# A cell's note keeps the texts of its notes inside it, a line block's
# break included.
CELL_TABLE = table(ONE, bodies=[[row(cell(s("cellouter"), {"t": "Note", "c": [
    {"t": "LineBlock", "c": [[s("cellouternt")], []]},
    para(s("more"), {"t": "Note", "c": [{"t": "LineBlock", "c": [[s("cellinnerword")], []]}]})]}))]])
# A description's label is a box; a starred heading takes no short title.
TERMS = {"t": "DefinitionList", "c": [[[*marked("term", *marked("terminner"))], [[para(*marked("def"))]]]]}
UNNUMBERED = {"t": "Header", "c": [2, ["", ["unnumbered"], []], [s("Unnum"), SP, *marked("unnum")]]}
DOC = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [
    para(*marked("before")), *FILLER, FIGURE, para(*marked("after")), NESTED, SOUL_TABLE, para(*marked("last")),
    BOXED, STRUCK, UNDERLINED, CELL_TABLE, TERMS, UNNUMBERED, para(*marked("end"))]}
# The numbers their marks show, in the order the marks are set.
NUMBERS = {name: n + 1 for n, name in enumerate(
    "before body capfirst capsecond capinner after outer ione itwo jone tabcap tabhead tabfoot soul last "
    "boxed boxcap boxhead boxcell boxfoot struck soulinner strand ula ulb ulc uld ule ulf cellouter term "
    "terminner def unnum end".split())}


def compile_pages(tmp_path_factory, doc, pages):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    out = tmp_path_factory.mktemp("notes")
    (out / "d.tex").write_text(_velorin.convert("json", "latex", json.dumps(doc), standalone=True))
    for _ in range(2):
        run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=out,
                             capture_output=True, text=True, errors="replace", timeout=300)
        assert run.returncode == 0, run.stdout[-3000:]
    texts = [subprocess.run(["pdftotext", "-layout", "-f", str(page), "-l", str(page), "d.pdf", "-"],
                            cwd=out, capture_output=True, text=True).stdout for page in range(1, pages + 1)]
    return (out / "d.log").read_text(errors="replace"), texts


@pytest.fixture(scope="module")
def compiled(tmp_path_factory):
    return compile_pages(tmp_path_factory, DOC, 4)


def assert_printed_once_as_marked(pages, numbers):
    text = "\n".join(pages)
    marks, texts = {}, {}
    for word, number in re.findall(r"(?<![a-z])([a-z]+)(\d+)", text):
        if word in numbers:
            marks.setdefault(word, []).append(int(number))
    for number, word in re.findall(r"(?m)^\s*(\d+)\s*([a-z]+)nt(?![a-z])", text):
        texts.setdefault(word, []).append(int(number))
    assert marks == {w: [n] for w, n in numbers.items()}
    assert texts == marks
    # The texts on a page follow their marks.
    for page in pages:
        found = [int(n) for n in re.findall(r"(?m)^\s*(\d+)\s*[a-z]+nt(?![a-z])", page)]
        assert found == sorted(found), found


def test_every_note_prints_once_its_text_numbered_as_its_mark(compiled):
    _, pages = compiled
    assert_printed_once_as_marked(pages, NUMBERS)
    text = "\n".join(pages)
    assert text.count("cellinnerword") == 1
    assert "[Unnum" not in text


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


def numbered_words(count, stem):
    return words(*(f"{stem}{i}x" for i in range(count)))


# Notes too long for the foot of their float go to the foot of the page
# instead, where they may run on to the next.
TALL_FIGURES = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [
    {"t": "Figure", "c": [["", [], []], [None, [plain(s("cap"), note(*numbered_words(700, "long")))]],
                          [{"t": "LineBlock", "c": [[s("figline")]] * 30}]]},
    {"t": "Figure", "c": [["", [], []], [None, [plain(*[x for i in range(100) for x in
                                                      (s(f"c{i}"), note(s(f"short{i}x")), SP)])]],
                          [para(s("body"))]]},
    para(*marked("last"))]}


def test_notes_too_long_for_a_float_are_all_printed(tmp_path_factory):
    log, pages = compile_pages(tmp_path_factory, TALL_FIGURES, 8)
    text = "\n".join(pages)
    for stem, count in (("long", 700), ("short", 100)):
        assert sorted(int(n) for n in re.findall(stem + r"(\d+)x", text)) == list(range(count))
    assert re.search(r"last102\b", text) and re.search(r"(?m)^\s*102\s*lastnt", text)
    assert "too large" not in log
    assert not re.search(r"has been referenced but does not exist|same identifier", log)


# A float is a box: a table in it is set in place, its caption's, head's,
# foot's and cells' notes joining the figure's, and its foot kept.
TWO = cols(("AlignLeft", 0.4), ("AlignLeft", 0.4))
FIGURED_TABLE = table(TWO, head=[row(cell(*marked("thead")), cell(s("h")))],
                      bodies=[[row(cell(*marked("tcell", *marked("tinner"))),
                                   cell(blocks=[para(*marked("tpara")), para(s("more"))]))]],
                      foot=[row(cell(*marked("tfoot")), cell(s("footrow")))], caption=[plain(*marked("tcap"))])


def figure(lines, *blocks, caption=()):
    body = [{"t": "LineBlock", "c": [[s("figline")]] * lines}] if lines else []
    return {"t": "Figure", "c": [["", [], []], [None, [plain(s("cap"), SP, *caption)]], body + list(blocks)]}


def doc(*blocks):
    return {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": list(blocks)}


FLOATS = [
    # A captioned table with notes in a figure.
    (doc(para(s("before")), figure(0, para(*marked("fbody")), FIGURED_TABLE,
                                         table(ONE, bodies=[[row(cell(*marked("ucell")))]]),
                                         caption=marked("fcap")),
         para(*marked("after"))),
     "fbody tcap thead tcell tpara tfoot ucell fcap tinner after", ["footrow"], False),
    # A body nearly a page tall: short notes no longer fit at its foot.
    (doc(para(s("before")), figure(42, para(*marked("bodya"), SP, *marked("bodyb")), caption=marked("capa")),
         para(*marked("after"))),
     "bodya bodyb capa after", [], False),
    # Many short notes fit at the foot of a figure that floats on.
    (doc(para(s("before")), *FILLER, figure(30, para(*[x for w in "na nb nc nd ne nf ng nh ni nj nk nl".split()
                                                   for x in (*marked(w), SP)])),
         para(*marked("after"))),
     "na nb nc nd ne nf ng nh ni nj nk nl after", [], True),
]


@pytest.mark.parametrize("document, order, shown, on_its_page", FLOATS)
def test_a_floats_notes_print_once_and_fit(tmp_path_factory, document, order, shown, on_its_page):
    log, pages = compile_pages(tmp_path_factory, document, 2)
    assert_printed_once_as_marked(pages, {w: n + 1 for n, w in enumerate(order.split())})
    for word in shown:
        assert word in "\n".join(pages)
    assert "too large" not in log
    figure_page = next(p for p in pages if "Figure 1" in p)
    if on_its_page:
        assert figure_page != pages[0]
        assert all(w + "nt" in figure_page for w in order.split() if w != "after")
