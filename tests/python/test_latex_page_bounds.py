"""Text that must stay on the page when pdflatex sets it: words longer than a
line (addresses, paths and dotted names written as text), a table row
taller than a page (a layout table holding a whole page), and the Unicode
spaces. Checked by the words pdftotext finds in the PDF."""
import re
import subprocess

import pytest

import _velorin
from tools import need_program

LONG_WORDS = [
    "https://github.com/ruby/ruby/blob/master/doc/maintainers.rdoc#label-Platform+Maintainers",
    "s/STRING_TO_JSVAL/JS::StringValue/",
    "projects/{project_id}/locations/{location_id}/backupCollections/{backup_collection_id}/backups",
    "com.ibm.icu.util.Output<java.lang.Double>)",
    "NAT_EXTERNAL_DRAIN_IP_POOL_AND_TCP_ESTABLISHED_IDLE_TIMEOUT",
]

# Code lines longer than the page's: written as is, and broken where they
# pass the page's edge (whole words or none); tabs reach their stops.
LONG_CODE = ['curl -fsLo "/path/to/nodejs-keyring.kbx" "https://github.com/nodejs/release-keys/raw/HEAD/gpg/pubring.kbx"',
             "x" * 150, "short   line", "int\tname\t\t(arg);"]

SPACES = "Lesung am 11.\u200611.\u20062011, 5\u202fkm, a\u2009b\u2003c\u3000d\u200be."


def tall_row_html(paragraphs=90):
    body = "".join(f"<p>Paragraph number{k} of the page body, long enough to take a line of its own.</p>"
                   for k in range(paragraphs))
    return ("<table><tr><td><b>Main Menu</b><ul><li><a href='a.html'>Home</a></li></ul></td>"
            f"<td><table><tr><td>{body}<p>finalword</p></td></tr></table></td></tr></table>")


# A manual's navigation bar: linked pictures that are not there show their
# names, which fill the line with no text of the cells to say so.
NAV_PICTURES = [f"../../images/navigation-picture-of-the-manual-{k}.png" for k in ("home", "up", "next")]
NAV_HTML = "<table><tr>" + "".join(f"<td><a href='{k}.html'><img src='{u}'></a></td>" for k, u in
                                   enumerate(NAV_PICTURES)) + "<td>Reference Manual</td></tr></table>"


# Past LaTeX's list depth (quotes count) a definition list is written as
# paragraphs led by their terms.
DEEP_TERM = "COMMENTS_ENABLED_FOR_EXTERNAL_CONTRIBUTORS_ONLY_IN_A_DEEP_LIST"


def document(writer):
    md = "Words: " + " and ".join(LONG_WORDS) + ".\n\n" + SPACES + "\n\n"
    md += f"> > > > > > {DEEP_TERM}\n> > > > > > :   Its definition.\n"
    md += "\n```\n" + "\n".join(LONG_CODE) + "\n```\n\n```python\n" + LONG_CODE[0] + "\n```\n"
    tex = _velorin.convert("markdown", writer, md, standalone=True)
    if writer == "latex":
        table = _velorin.convert("html", "latex", tall_row_html()) + _velorin.convert("html", "latex", NAV_HTML)
        tex = tex.replace("\\end{document}", table + "\n\\end{document}")
    return tex


@pytest.fixture(scope="module", params=["latex", "beamer"])
def compiled(request, tmp_path_factory):
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    tmp = tmp_path_factory.mktemp(request.param)
    (tmp / "d.tex").write_text(document(request.param))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp,
                         capture_output=True, text=True, errors="replace", timeout=600)
    log = (tmp / "d.log").read_text(errors="replace")
    assert run.returncode == 0, log[-3000:]
    text = subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp, capture_output=True, text=True).stdout
    # The layout keeps to the page: what passes its edge is not there.
    layout = subprocess.run(["pdftotext", "-layout", "-fixed", "5.25", "d.pdf", "-"], cwd=tmp, capture_output=True,
                            text=True).stdout
    return request.param, text, log, layout


def letters(text):
    return re.sub(r"[^0-9A-Za-z]", "", text)


def test_words_longer_than_a_line_stay_on_the_page(compiled):
    writer, text, _, _ = compiled
    shown = letters(text)
    for word in LONG_WORDS + [DEEP_TERM]:
        assert letters(word) in shown, word


def test_code_lines_longer_than_the_page_stay_on_it(compiled):
    writer, _, _, layout = compiled
    if writer != "latex":
        pytest.skip("a slide cuts what passes its foot")
    # Broken lines go on after a mark; the code's own spaces stay.
    shown = "".join(line.strip().removeprefix(",→").strip().rstrip("⌋").strip() for line in layout.splitlines())
    for line in LONG_CODE:
        assert line.expandtabs(8) in shown, line
    assert shown.count(LONG_CODE[0]) == 2


def test_unicode_spaces_are_set_as_spaces(compiled):
    _, text, log, _ = compiled
    assert "[U+" not in text and "has no glyph" not in log
    assert "11. 11. 2011" in " ".join(text.split())


def test_a_row_taller_than_a_page_keeps_every_paragraph(compiled):
    writer, text, _, _ = compiled
    if writer != "latex":
        pytest.skip("a slide cuts what passes its foot")
    shown = letters(text)
    for k in range(90):
        assert f"number{k}of" in shown, k
    assert "finalword" in shown and "MainMenu" in shown


def test_missing_pictures_named_in_a_table_stay_on_the_page(compiled):
    writer, text, _, _ = compiled
    if writer != "latex":
        pytest.skip("the table is in the LaTeX document only")
    shown = letters(text)
    for name in NAV_PICTURES + ["Reference Manual"]:
        assert letters(name) in shown, name
    # A picture with a description counts as its description.
    described = "<table><tr>" + "<td><img src='../../images/navigation-picture-x.png' alt='Up'></td>" * 3 + "</tr></table>"
    assert "@{}llll@{}" not in _velorin.convert("html", "latex", NAV_HTML)
    assert "@{}lll@{}" in _velorin.convert("html", "latex", described)


def test_long_words_get_break_points_and_short_ones_none():
    out = _velorin.convert("markdown", "latex", "see s/STRING_TO_JSVAL/JS::StringValue/ and a/b.c_d here")
    assert "s/\\allowbreak{}STRING\\_\\allowbreak{}TO\\_\\allowbreak{}JSVAL/\\allowbreak{}JS::\\allowbreak{}" \
           "StringValue/" in out
    assert "a/b.c\\_d" in out
    # Headings are left whole: their text also goes to bookmarks.
    heading = _velorin.convert("markdown", "latex", "# s/STRING_TO_JSVAL/JS::StringValue/")
    assert "allowbreak" not in heading


def test_only_tables_with_a_row_taller_than_a_page_are_unrolled():
    tall = _velorin.convert("html", "latex", tall_row_html())
    assert "longtable" not in tall and "minipage" not in tall
    assert tall.index("Main Menu") < tall.index("number0") < tall.index("finalword")
    short = _velorin.convert("html", "latex", tall_row_html(paragraphs=3))
    assert "\\begin{longtable}" in short
    # Many short rows break between rows: the table stays one.
    rows = "".join(f"<tr><td>name{k}</td><td>value {k}</td><td><em>note</em> {k}</td></tr>" for k in range(3000))
    data = _velorin.convert("html", "latex", f"<table>{rows}</table>")
    assert data.count("\\begin{longtable}") == 1 and "name2999 & value 2999" in data


PLAIN_PREAMBLE = "\\documentclass{article}\n\\begin{document}\n"


@pytest.mark.parametrize("options", [{}, {"standalone": True, "template": PLAIN_PREAMBLE + "$body$\n\\end{document}\n"}],
                         ids=["body", "template"])
def test_long_code_lines_compile_in_a_preamble_of_the_callers(options, tmp_path):
    # Only the built-in template loads what breaks long code lines: a body
    # for another preamble keeps the environment every preamble has.
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    tex = _velorin.convert("markdown", "latex", "```\n" + "\n".join(LONG_CODE) + "\n```\n", **options)
    if not options:
        tex = PLAIN_PREAMBLE + tex + "\n\\end{document}\n"
    (tmp_path / "d.tex").write_text(tex)
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp_path,
                         capture_output=True, text=True, errors="replace", timeout=600)
    assert run.returncode == 0, run.stdout[-3000:]
    text = subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True).stdout
    assert letters(LONG_CODE[2]) in letters(text) and letters(LONG_CODE[3]) in letters(text)


def pdflatex_run(tex, tmp_path):
    pdflatex = need_program("pdflatex")
    (tmp_path / "d.tex").write_text(tex)
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp_path,
                         capture_output=True, text=True, errors="replace", timeout=600)
    log = (tmp_path / "d.log").read_text(errors="replace")
    assert run.returncode == 0, log[-3000:]
    return log


def test_long_code_lines_stay_on_a_slide(tmp_path):
    need_program("pdftotext")
    md = "# Slide\n\n```\n" + "\n".join(LONG_CODE) + "\n```\n"
    pdflatex_run(_velorin.convert("markdown", "beamer", md, standalone=True), tmp_path)
    # What passes the frame's edge is not in the text.
    shown = letters(subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True).stdout)
    for line in LONG_CODE:
        assert letters(line) in shown, line


# Headings that skip levels: the outline (hyperref's .out file, which the
# PDF's bookmarks are made from) nests them as the headings nest; a first
# heading below the top level keeps its level, as hyperref leaves it.
def test_bookmarks_of_headings_that_skip_levels(tmp_path):
    md = "## L\n\n# A\n\n### B\n\n### C\n\n#### D\n\n### E {.unnumbered}\n\n# F\n\n## G\n\n### H\n"
    log = pdflatex_run(_velorin.convert("markdown", "latex", md, standalone=True), tmp_path)
    assert "between bookmark levels" not in log
    marks = re.findall(r"\\BOOKMARK \[(\d)\]\[-\]\{[^}]*\}\{\\376\\377\\000(\w)\}",
                       (tmp_path / "d.out").read_text(errors="replace"))
    assert marks == [("2", "L"), ("1", "A"), ("2", "B"), ("2", "C"), ("2", "E"), ("1", "F"), ("2", "G"), ("3", "H")]
