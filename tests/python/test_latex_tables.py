"""Tables in LaTeX and Beamer output, end to end through `convert` (JSON
tables where markdown cannot express them)."""
import json

import pytest

import _velorin
from docjson import doc_json, s

convert = _velorin.convert
A = ["", [], []]
SP = {"t": "Space"}
BR = {"t": "LineBreak"}


def cell(*inlines, align="AlignDefault", rs=1, cs=1, blocks=None):
    content = blocks if blocks is not None else [{"t": "Plain", "c": list(inlines)}]
    return [A, {"t": align}, rs, cs, content]


def row(*cells):
    return [A, list(cells)]


def cols(*spec):
    """(alignment, width or None) per column."""
    return [[{"t": a}, {"t": "ColWidthDefault"} if w is None else {"t": "ColWidth", "c": w}] for a, w in spec]


def table(colspecs, head=(), bodies=(), foot=(), caption=(), short=None, ident=""):
    return {"t": "Table", "c": [[ident, [], []], [short, list(caption)], colspecs, [A, list(head)],
                                [[A, 0, [], list(b)] for b in bodies], [A, list(foot)]]}


def para(*inlines):
    return {"t": "Para", "c": list(inlines)}


def latex(*blocks, fmt="latex", **kw):
    return convert("json", fmt, doc_json(blocks), **kw)


LR = cols(("AlignLeft", None), ("AlignRight", None))
DEMO = table(LR, head=[row(cell(s("Name")), cell(s("Size")))], bodies=[[row(cell(s("a")), cell(s("1")))]],
             caption=[{"t": "Plain", "c": [s("Demo")]}], ident="tbl")
DEMO_HEAD = "\\toprule\\noalign{}\nName & Size \\\\\n\\midrule\\noalign{}\n"
UNCAPTIONED = "{\\def\\LTcaptype{none} % do not increment counter\n"


def test_captioned_table():
    assert latex(DEMO) == (
        "\\begin{longtable}[]{@{}lr@{}}\n\\caption{Demo}\\label{tbl}\\tabularnewline\n"
        + DEMO_HEAD + "\\endfirsthead\n" + DEMO_HEAD + "\\endhead\n"
        "\\bottomrule\\noalign{}\n\\endlastfoot\na & 1 \\\\\n\\end{longtable}")


def test_beamer_puts_the_foot_after_the_body():
    t = table(LR, bodies=[[row(cell(s("a")), cell(s("1")))]], foot=[row(cell(s("f")), cell(s("2")))])
    # The frame would take the table's opening brace for its title.
    assert latex(t, fmt="beamer") == (
        "\\begin{frame}\n\\relax\n" + UNCAPTIONED + "\\begin{longtable}[]{@{}lr@{}}\n\\toprule\\noalign{}\n\\endhead\n"
        "a & 1 \\\\\n\\midrule\\noalign{}\nf & 2 \\\\\n\\bottomrule\\noalign{}\n\\end{longtable}\n}\n\\end{frame}")
    assert latex(t).endswith("\\endhead\n\\midrule\\noalign{}\nf & 2 \\\\\n\\bottomrule\\noalign{}\n"
                             "\\endlastfoot\na & 1 \\\\\n\\end{longtable}\n}")


def test_uncaptioned_table_is_wrapped_without_label():
    out = latex(table(LR, bodies=[[row(cell(s("a")), cell(s("1")))]], ident="tbl"))
    assert out.startswith(UNCAPTIONED + "\\begin{longtable}[]{@{}lr@{}}\n\\toprule\\noalign{}\n\\endhead\n")
    assert out.endswith("\\end{longtable}\n}")
    assert "label" not in out and "caption" not in out


@pytest.mark.parametrize(
    "caption, short, opening",
    [
        ([para(s("Long"), SP, s("one")), para(s("two"))], [], "\\caption[]{Long one\\\\\ntwo}\\tabularnewline"),
        ([{"t": "CodeBlock", "c": [A, "x"]}], [s("S"), SP, s("c")], "\\caption[S c]{}\\tabularnewline"),
    ],
)
def test_caption_forms(caption, short, opening):
    out = latex(table(LR, caption=caption, short=short))
    assert out.startswith("\\begin{longtable}[]{@{}lr@{}}\n" + opening + "\n\\toprule\\noalign{}\n\\endfirsthead\n")


def test_no_columns():
    assert "\\begin{longtable}[]{@{}l@{}}" in latex(table([], bodies=[[row()]]))


def test_explicit_widths_and_head_minipages():
    t = table(cols(("AlignLeft", 0.5), ("AlignRight", 0.25), ("AlignCenter", None)),
              head=[row(cell(blocks=[]), cell(s("b")), cell(s("c")))],
              bodies=[[row(cell(s("x")), cell(s("y")), cell(s("z")))]])
    assert latex(t) == UNCAPTIONED + (
        "\\begin{longtable}[]{@{}\n"
        "  >{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.5000}}\n"
        "  >{\\raggedleft\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.2500}}\n"
        "  >{\\centering\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * \\real{0.2500}}@{}}\n"
        "\\toprule\\noalign{}\n"
        "\\begin{minipage}[b]{\\linewidth}\\raggedright\n\\end{minipage} & "
        "\\begin{minipage}[b]{\\linewidth}\\raggedleft\nb\n\\end{minipage} & "
        "\\begin{minipage}[b]{\\linewidth}\\centering\nc\n\\end{minipage} \\\\\n"
        "\\midrule\\noalign{}\n\\endhead\n\\bottomrule\\noalign{}\n\\endlastfoot\n"
        "x & y & z \\\\\n\\end{longtable}\n}")


def test_two_paragraphs_make_paragraph_columns_and_line_breaks_make_boxes():
    t = table(cols(("AlignLeft", None), ("AlignRight", None), ("AlignCenter", None)),
              bodies=[[row(cell(blocks=[para(s("p1")), para(s("p2"))]), cell(s("x")), cell(s("y"), BR, s("z"), BR))]])
    out = latex(t)
    assert out.count("\\real{0.3333}}") == 3 and "(\\linewidth - 4\\tabcolsep)" in out
    assert "\\endlastfoot\np1\n\np2 & x & \\vtop{\\hbox{\\strut y}\\hbox{\\strut z}\\hbox{\\strut }} \\\\\n" in out
    assert "minipage" not in out


def test_spans():
    t = table(cols(("AlignLeft", None), ("AlignRight", None), ("AlignRight", None)),
              head=[row(cell(s("h"), cs=3))],
              bodies=[[row(cell(s("a")), cell(s("r"), rs=2, cs=2)), row(cell(s("b")))],
                      [row(cell(s("c"), rs=2, align="AlignCenter"), cell(s("d")), cell(s("e"))),
                       row(cell(s("f")), cell(s("g")))]])
    out = latex(t)
    assert "\\toprule\\noalign{}\n\\multicolumn{3}{@{}l@{}}{%\nh} \\\\\n" in out
    # A row span crosses into the next body; a covered first column starts with "& ".
    assert ("\\endlastfoot\na & \\multicolumn{2}{r@{}}{%\n\\multirow{2}{*}{\\raggedleft\\arraybackslash r}} \\\\\n"
            "b \\\\\n\\multirow{2}{*}{\\centering\\arraybackslash c} & d & e \\\\\n& f & g \\\\\n") in out


def test_spans_in_paragraph_columns():
    t = table(cols(("AlignLeft", 0.25), ("AlignCenter", 0.25), ("AlignRight", 0.5)),
              bodies=[[row(cell(s("a"), cs=2), cell(s("b"), rs=2)), row(cell(s("c")), cell(s("d")))]])
    out = latex(t)
    assert ("\\multicolumn{2}{@{}>{\\raggedright\\arraybackslash}p{(\\linewidth - 4\\tabcolsep) * "
            "\\real{0.5000} + 2\\tabcolsep}}{%\na} & \\multirow{2}{=}{\\raggedleft\\arraybackslash b} \\\\\n"
            "c & d \\\\\n") in out


def test_line_break_in_a_width_column_stays_inside_the_cell():
    t = table(cols(("AlignLeft", 0.5), ("AlignRight", 0.5)), bodies=[[row(cell(s("a"), BR, s("b")), cell(s("c")))]])
    assert "\\endlastfoot\n\\begin{minipage}[t]{\\linewidth}\\raggedright\na\\\\\nb\\strut\n\\end{minipage} & c \\\\\n" \
        in latex(t)


def deep_lines(depth, lines, fmt="latex", **kw):
    """Three rows, each with a cell's lines inside markup `depth` levels deep
    (native input: JSON nests less deep)."""
    text = ",".join(f'Str "line{i}",LineBreak' for i in range(lines))
    marked = "".join(("Emph [", "Strong [")[i % 2] for i in range(depth)) + text + "]" * depth
    c = 'Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [Plain [%s]]'
    r = 'Row ("",[],[]) [%s,%s]' % (c % marked, c % 'Str "next"')
    return convert("native", fmt, '[Table ("",[],[]) (Caption Nothing []) [(AlignLeft,ColWidthDefault),'
                   '(AlignLeft,ColWidthDefault)] (TableHead ("",[],[]) []) [TableBody ("",[],[]) (RowHeadColumns 0) '
                   '[] [%s]] (TableFoot ("",[],[]) [])]' % ",".join([r] * 3), **kw)


@pytest.mark.parametrize("depth, lines, boxes", [(60, 30, True), (120, 36, False)])
def test_lines_deep_in_markup_stay_linear(depth, lines, boxes):
    # Every line of a box opens the markup around it again: past a budget
    # of levels the cell's lines are set in a minipage with the markup once.
    out = deep_lines(depth, lines)
    assert ("\\vtop{" in out) == boxes
    assert out.count("\\begin{minipage}[t]{\\linewidth}\\raggedright\n") == (0 if boxes else 3)
    assert out.count("\\emph{") == (depth // 2) * (lines + 1 if boxes else 1) * 3


def test_lines_deep_in_markup_compile(tmp_path):
    from tools import need_program
    import subprocess
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    (tmp_path / "d.tex").write_text(deep_lines(120, 36, standalone=True))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp_path,
                         capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, run.stdout[-3000:]
    shown = subprocess.run(["pdftotext", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True).stdout.split()
    # Each row's lines in order, and the row's other cell after them.
    assert [w for w in shown if w.startswith("line") or w == "next"] == ([f"line{i}" for i in range(36)] + ["next"]) * 3


def test_row_ends():
    t = table(LR, bodies=[[row(cell(s("a")), cell(s("b"), SP)), row()]])
    assert "\\endlastfoot\na & b  \\\\\n \\\\\n\\end{longtable}" in latex(t)


@pytest.mark.parametrize("wrap, lines", [("auto", 2), ("none", 1), ("preserve", 1)])
def test_rows_wrap_only_in_auto_mode(wrap, lines):
    words = [s("word")] + [x for _ in range(20) for x in (SP, s("word"))]
    out = latex(table(LR, bodies=[[row(cell(*words), cell(s("x")))]]), wrap=wrap)
    body = out.split("\\endlastfoot\n")[1].split("\n\\end{longtable}")[0]
    assert len(body.split("\n")) == lines
    assert all(len(line) <= 72 for line in body.split("\n")) or wrap != "auto"


@pytest.mark.parametrize("columns, line", [(24, "x &\n\\multirow{2}{*}{yyyy} \\\\"),
                                           (28, "x & \\multirow{2}{*}{yyyy} \\\\")])
def test_a_span_prefix_and_the_row_end_wrap_with_their_word(columns, line):
    # The prefix alone would fit at 24 columns: the whole glued word does not.
    ll = cols(("AlignLeft", None), ("AlignLeft", None))
    t = table(ll, bodies=[[row(cell(s("x")), cell(s("yyyy"), rs=2)), row(cell(s("z")))]])
    assert latex(t, columns=columns).split("\\endlastfoot\n")[1].startswith(line + "\nz \\\\\n")


def test_pipe_table_from_markdown():
    out = convert("markdown", "latex", "| a | b |\n|:-:|--:|\n| 1 | 2 |\n\n: Cap {#t}\n")
    assert out.startswith("\\begin{longtable}[]{@{}cr@{}}\n\\caption{Cap}")


def test_large_tables_render():
    rows = "".join(f"| {i} | x |\n" for i in range(10_000))
    out = convert("markdown", "latex", "| a | b |\n|---|---|\n" + rows)
    assert out.count(" \\\\\n") == 10_001
    wide = table(cols(*[("AlignLeft", None)] * 2000), bodies=[[row(*[cell(s("c"))] * 2000)]])
    assert latex(wide).split("\\endlastfoot\n")[1].count("&") == 1999


def words(prefix, n):
    return [f"{prefix}{chr(ord('a') + k)}wd" for k in range(n)]


def spaced(ws):
    out = []
    for w in ws:
        out += [s(w), SP]
    return out[:-1]


# Tables whose widths come from the tree, each with words of its own. A
# column of no width lays its words over its neighbour's; columns wider
# than the line together run off the page.
WIDTH_CASES = {
    "default_beside_given": [("AlignLeft", 0.3), ("AlignLeft", 0.3), ("AlignLeft", None), ("AlignRight", None)],
    "default_beside_full_line": [("AlignLeft", 1.0), ("AlignCenter", None)],
    "given_past_the_line": [("AlignLeft", 0.8), ("AlignLeft", 0.8), ("AlignLeft", 0.8)],
    "defaults_beside_most": [("AlignLeft", 0.9)] + [("AlignLeft", None)] * 3,
    "three_defaults_beside_full_line": [("AlignLeft", 1.0)] + [("AlignLeft", None)] * 3,
    "nine_defaults_beside_full_line": [("AlignLeft", 1.0)] + [("AlignLeft", None)] * 9,
    "sliver_beside_half": [("AlignLeft", 0.01), ("AlignLeft", 0.5)],
}


def case_words(name, column):
    return words(chr(ord("p") + list(WIDTH_CASES).index(name)) + str(column), 4)


def width_case(name):
    columns = WIDTH_CASES[name]
    cells = [cell(*spaced(case_words(name, i))) for i in range(len(columns))]
    return table(cols(*columns), bodies=[[row(*cells)]])


# Cells past the table's columns (spans wider than the columns, rows longer
# than the rest) and cells of a row covered whole by row spans from above:
# their words join a placed cell, on the page.
LEFT_OUT = ["leftone", "lefttwo", "leftthree", "leftfour", "leftfive"]
JOINED = [words(f"j{k}", 8) for k in range(3)]
LEFT_OUT_CASES = {
    "words_past_one_column": (table(cols(("AlignLeft", None)), bodies=[[
        row(cell(s("leftone"), cs=2), cell(s("lefttwo"), cs=2)),
        row(cell(s("leftthree")), cell(s("leftfour")), cell(s("leftfive")))]]), LEFT_OUT),
    "blocks_past_two_columns": (table(cols(("AlignLeft", 0.5), ("AlignLeft", 0.5)), bodies=[[
        row(cell(s("leftone")), cell(s("lefttwo")),
            cell(blocks=[para(s("leftthree")), {"t": "BulletList", "c": [[{"t": "Plain", "c": [s("leftfour")]}]]}]),
            cell(s("leftfive")))]]), LEFT_OUT),
    "long_words_past_one_column": (table(cols(("AlignLeft", None)), bodies=[[
        row(cell(s("a")), *[cell(*spaced(ws)) for ws in JOINED])]]), [w for ws in JOINED for w in ws]),
    "row_covered_by_spans": (table(cols(("AlignLeft", None), ("AlignLeft", None)), bodies=[[
        row(cell(s("upone"), rs=2), cell(s("uptwo"), rs=2)), row(cell(s("coveredone")), cell(s("coveredtwo"))),
        row(cell(s("below")), cell(s("belowtoo")))]]), ["upone", "uptwo", "coveredone", "coveredtwo", "below"]),
}


def set_words(tmp, fmt, blocks):
    """The words of the document set by pdflatex, with their boxes, and the
    page's width."""
    from tools import need_program
    import re
    import subprocess
    pdflatex = need_program("pdflatex")
    need_program("pdftotext")
    (tmp / "d.tex").write_text(convert("json", fmt, doc_json(blocks), standalone=True))
    run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", "d.tex"], cwd=tmp,
                         capture_output=True, text=True, errors="replace", timeout=300)
    assert run.returncode == 0, run.stdout[-3000:]
    html = subprocess.run(["pdftotext", "-bbox", "d.pdf", "-"], cwd=tmp, capture_output=True, text=True).stdout
    page = float(re.search(r'<page width="([\d.]+)"', html).group(1))
    # Boxes carry their page, so that words of two pages never meet.
    found = [(w, (n, *map(float, box))) for n, page_html in enumerate(html.split("<page ")) for *box, w in
             re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>',
                        page_html)]
    return found, page


@pytest.fixture(scope="module")
def width_pdf(tmp_path_factory):
    """Every width case in one document."""
    blocks = []
    for name in WIDTH_CASES:
        blocks += [para(s(name.replace("_", ""))), width_case(name)]
    return set_words(tmp_path_factory.mktemp("widths"), "latex", blocks)


@pytest.fixture(scope="module", params=["latex", "beamer"])
def left_out_pdf(request, tmp_path_factory):
    """Every case of cells past the columns, a slide each in a deck."""
    blocks = []
    for name, (t, _) in LEFT_OUT_CASES.items():
        if request.param == "beamer":
            blocks.append({"t": "Header", "c": [1, A, [s("Slide")]]})
        blocks += [para(s(name.replace("_", ""))), t]
    return set_words(tmp_path_factory.mktemp("left_out"), request.param, blocks)


@pytest.mark.parametrize("name", list(WIDTH_CASES))
def test_widths_from_the_tree_show_every_word_on_the_page(width_pdf, name):
    found, page = width_pdf
    expected = [w for i in range(len(WIDTH_CASES[name])) for w in case_words(name, i)]
    shown = [w for w, _ in found]
    # Whole words: hyphenated or overprinted ones are not found.
    assert [w for w in expected if w not in shown] == []
    boxes = [(w, box) for w, box in found if w in expected]
    assert [w for w, box in boxes if box[3] > page] == []
    # No word is set over another (the boxes of two lines touch: a word over
    # another shares most of its height).
    overlaps = [(a, b) for i, (a, p) in enumerate(boxes) for b, q in boxes[i + 1:]
                if p[0] == q[0] and p[1] < q[3] and q[1] < p[3] and min(p[4], q[4]) - max(p[2], q[2]) > 4]
    assert overlaps == []


@pytest.mark.parametrize("name", list(LEFT_OUT_CASES))
def test_cells_past_the_columns_keep_their_words(left_out_pdf, name):
    found, page = left_out_pdf
    expected = LEFT_OUT_CASES[name][1]
    at = [w for w, _ in found].index(name.replace("_", ""))
    after = found[at + 1:at + 1 + 40]
    assert [w for w in expected if w not in [w for w, _ in after]] == []
    assert [w for w, box in after if w in expected and box[3] > page] == []
