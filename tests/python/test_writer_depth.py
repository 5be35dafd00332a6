"""Writers on deeply nested trees: the output stays in proportion to the tree
(what a writer adds for nesting draws on one allowance per conversion) and
every word of the content is still there, in order."""
import re

import pytest

from _velorin import convert


def words_in_order(out, n):
    """Whether w0 ... w{n-1} each appear, in this order."""
    found = [int(m) for m in re.findall(r"w(\d+)", out)]
    return found == list(range(n))


def bounded(src_format, src, out):
    tree = len(convert(src_format, "json", src).encode())
    size = len(out.encode()) if isinstance(out, str) else len(out)
    return size <= 16 * tree + (1 << 20)


def nested(open_tag, n, close=""):
    return "".join(open_tag.format(i=i) for i in range(n)) + close * n


# Each case nests far enough that the indentation or marker text of the
# old writers ran to tens or hundreds of megabytes.
CASES = [
    ("man", "<dl><dt>t</dt><dd>w{i} ", 8000, "</dd></dl>"),
    ("typst", "<dl><dt>t</dt><dd>w{i} ", 8000, "</dd></dl>"),
    ("typst", "<ol><li>w{i} ", 10000, ""),
    ("typst", "<ul><li>w{i} ", 10000, ""),
    ("rst", "<ul><li>w{i} ", 30000, ""),
    ("rst", "<ol><li>w{i} ", 30000, ""),
    ("org", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    ("org", "<ul><li>w{i} ", 30000, ""),
    ("asciidoc", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    ("asciidoc", "<ul><li>w{i} ", 30000, ""),
    ("asciidoc", "<ol><li>w{i} ", 30000, ""),
    ("native", "<ul><li>w{i} ", 20000, ""),
    ("jira", "<ul><li>w{i} ", 30000, ""),
    ("jira", "<ol><li>w{i} ", 30000, ""),
    ("mediawiki", "<ul><li>w{i} ", 30000, ""),
    ("dokuwiki", "<ul><li>w{i} ", 30000, ""),
    ("dokuwiki", "<blockquote><p>w{i}</p>", 30000, ""),
    ("dokuwiki", "<div>w{i} ", 30000, ""),
    ("asciidoc", "<blockquote><p>w{i}</p>", 30000, ""),
    ("latex", "<ol><li>w{i} ", 20000, ""),
    ("beamer", "<ul><li>w{i} ", 20000, ""),
    ("markdown", "<ul><li>w{i} ", 30000, ""),
    ("markdown", "<blockquote><p>w{i}</p>", 30000, ""),
    ("markdown", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    ("markdown", "<div class=c>w{i} ", 100000, ""),
    # Each div's fence was sized by rendering its body, again at every
    # level once a quote or a list stood between the divs.
    ("markdown", "<div><blockquote><p>w{i}</p>", 4000, ""),
    ("commonmark_x", "<div><blockquote><p>w{i}</p>", 4000, ""),
    ("markdown", "<div><ul><li>w{i} ", 4000, ""),
    # Task items were written apart and indented again at every level.
    ("gfm", "<ul><li>\u2610 w{i} ", 3000, ""),
    ("commonmark", "<ol><li>w{i} ", 30000, ""),
    ("commonmark", "<blockquote><p>w{i}</p>", 30000, ""),
    ("plain", "<ul><li>w{i} ", 30000, ""),
    ("plain", "<dl><dt>t</dt><dd>w{i} ", 30000, ""),
    # Tables in table cells redrew every inner table at each level.
    ("markdown", "<table><tr><td>w{i} ", 6400, ""),
    ("plain", "<table><tr><td>w{i} ", 6400, ""),
    ("rst", "<table><tr><td>w{i} ", 6400, ""),
    ("org", "<table><tr><td>w{i} ", 6400, ""),
    ("typst", "<table><tr><td>w{i} ", 6400, ""),
    ("latex", "<table><tr><td>w{i} ", 6400, ""),
    ("beamer", "<table><tr><td>w{i} ", 6400, ""),
    ("dokuwiki", "<table><tr><td>w{i} ", 6400, ""),
    ("asciidoc", "<table><tr><td>w{i} ", 6400, ""),
    ("native", "<p>" + "<em>w{i} <strong>", 10000, ""),
    ("rst", "<p>" + "<em>w{i} <strong>", 30000, ""),
]


@pytest.mark.parametrize("writer,open_tag,n,close", CASES, ids=lambda v: v if isinstance(v, str) and len(v) < 10 else None)
def test_deep_nesting_is_bounded_and_keeps_content(writer, open_tag, n, close):
    src = nested(open_tag, n, close)
    out = convert("html", writer, src)
    assert bounded("html", src, out)
    assert words_in_order(out, n)


def test_native_output_past_the_allowance_reads_back_the_same():
    # Lines whose indentation the allowance cannot pay start at column 0;
    # the native text still means the same tree.
    src = "<p>" + nested("<em>w{i} <strong>", 2400)
    native = convert("html", "native", src)
    assert re.search(r"\n(Str|,|\[|\])", native), "the allowance was not reached"
    assert convert("native", "json", native) == convert("html", "json", src)


def test_typst_list_indentation_stops_past_the_allowance():
    # The first levels keep their indentation; deeper items are written
    # without, so the text stays near the tree's size.
    out = convert("html", "typst", nested("<ul><li>w{i} ", 10000))
    lines = [line for line in out.split("\n") if line]
    assert lines[:3] == ["- w0", "  - w1", "    - w2"]
    assert max(len(line) for line in lines) < 3000
    # Past the depth Typst compiles, items are written flat.
    assert re.search(r"^ *• w9999$", out, re.M)


def test_asciidoc_markers_stop_growing_past_the_allowance():
    out = convert("html", "asciidoc", nested("<ul><li>w{i} ", 30000))
    assert out.startswith("* w0\n** w1\n*** w2\n")
    assert max(len(m) for m in re.findall(r"^\*+", out, re.M)) < 3000
    assert re.search(r"^\* w29999$", out, re.M)


def test_markdown_quote_markers_past_the_allowance():
    # Blank lines inside quotes keep their markers while the allowance
    # lasts; deeper lines lose the markers, never the text.
    src = nested("<blockquote><p>w{i}</p>", 3)
    assert convert("html", "markdown", src) == "> w0\n>\n> > w1\n> >\n> > > w2"
    out = convert("html", "markdown", nested("<blockquote><p>w{i}</p>", 30000))
    assert max(len(line) for line in out.split("\n")) < 3000


def test_fenced_divs_keep_their_fences_apart():
    # Each fence is longer than the fences inside it, found once per div.
    out = convert("html", "markdown", nested("<div class=c{i}>w{i} ", 3))
    assert out.split("\n")[0] == "::::: c0" and out.split("\n")[-1] == ":::::"
    assert "\n:::: c1\n" in out and "\n::: c2\n" in out


@pytest.mark.parametrize("between", ["<blockquote><p>w{i}</p>", "<ul><li>w{i} ", "<dl><dt>t</dt><dd>w{i} "])
def test_fences_of_divs_between_other_containers_read_back(between):
    # Within the allowance every div keeps fences that close it alone (an
    # item's text may read back as a paragraph: the same words).
    src = nested("<div class=c{i}>" + between, 24)
    md = convert("html", "markdown", src)
    def tree(fmt, text):
        return convert(fmt, "json", text).replace('"t":"Para"', '"t":"Plain"')
    assert tree("markdown", md) == tree("html", src)


def test_notes_in_fenced_divs_are_written_once():
    src = "::: x\n> a[^1]\n\nb[^2]\n:::\n\n[^1]: n\n[^2]: m\n"
    out = convert("markdown", "markdown", src)
    assert out.count("[^1]") == 2 and out.count("[^2]") == 2 and "[^3]" not in out


def test_note_opening_with_a_div_reads_back():
    # The paragraph after the div stays a paragraph of the note, not code.
    src = "text[^1]\n\n[^1]: ::: n\n    inner\n    :::\n\n    more\n"
    out = convert("markdown", "markdown", src)
    assert convert("markdown", "json", out) == convert("markdown", "json", src)


def test_tables_in_cells_keep_their_layout_while_the_allowance_lasts():
    src = "<table><tr><td>w0 <table><tr><td>w1</td><td>w2</td></tr></table></td></tr></table>"
    assert convert("html", "plain", src) == (
        "+-------------+\n| w0          |\n|             |\n|   ---- ---- |\n"
        "|   w1   w2   |\n|   ---- ---- |\n+-------------+")
    # Tables too high for the allowance are written as their cells' text,
    # in order, inside the outer table; the low ones keep their layout.
    out = convert("html", "plain", nested("<table><tr><td>w{i} ", 6400))
    lines = out.split("\n")
    assert lines[1].startswith("| w0 ") and lines[3].startswith("| w1 ")
    # At most the innermost 16 levels are boxes of their own.
    assert 1 <= sum(line.startswith("| +") for line in lines) <= 16
    assert all(f"w{i} " in out for i in range(6400))


def test_rst_tables_in_cells_written_as_their_cells_keep_their_place():
    # Thirteen levels around 4,000 rows: the allowance refuses to widen the
    # middle levels, which are written as their cells' blocks. Where those
    # cells only hold words and tables, the tables inside are read where
    # they are kept; a level under a caption's indentation is written once,
    # so the indentation is paid once, and the rows of the innermost table
    # all start at one column (written again per level, the allowance ran
    # out halfway and the rest lost the caption's indentation).
    rows = "".join(f"<tr><td>{'y' * (k % 60 + 1)}</td>{'<td>z</td>' if k % 5 == 0 else ''}</tr>"
                   for k in range(4000))
    src = f"<table>{rows}</table>"
    for i in range(13):
        cap = "<caption>cap</caption>" if i in (5, 7) else ""
        src = f"<table>{cap}<tr><td>w{12 - i} {src}</td></tr></table>"
    out = convert("html", "rst", src)
    assert bounded("html", src, out) and words_in_order(out, 13)
    # Both captions stay: a level drawn as a table under its directive, a
    # level written as its cells' blocks with its caption as text before them.
    assert out.count(".. table:: cap") + out.count("\n\ncap\n\n") == 2
    rows_at = {line.index("y") for line in out.split("\n") if "y" in line}
    assert len(rows_at) == 1


def test_ordinary_nesting_is_unchanged():
    # Nothing near the allowance: full indentation at every level.
    src = nested("<ul><li>w{i} ", 40)
    # Typst compiles 31 levels of lists: 24 keep their indentation, deeper
    # items are written flat.
    assert convert("html", "typst", src).split("\n")[46] == "  " * 23 + "- w23"
    assert convert("html", "asciidoc", src).split("\n")[39] == "*" * 40 + " w39"
    assert convert("html", "jira", src).split("\n")[39] == "*" * 40 + " w39"
    assert convert("html", "markdown", src).split("\n")[39] == "  " * 39 + "- w39"


def test_dokuwiki_padding_of_tables_in_cells_stays_bounded():
    # A header cell is padded to its column, which holds the nested table's
    # text: padded at every level, 16 levels once made gigabytes.
    src = '{| class="wikitable"\n|-\n! a\n! b\n|-\n|</span>\n= T =\n\n' * 64 + "x\n"
    out = convert("mediawiki", "dokuwiki", src)
    assert len(out) < (2 << 20) and out.count("T") == 64 and "x" in out


@pytest.mark.parametrize("writer", ["markdown", "plain"])
def test_long_lines_in_tables_in_cells_stay_bounded(writer):
    # Past 64 levels the reader keeps the rest as one long word, and every
    # laid-out level padded each of its lines to that word: megabytes from
    # 70 KB. Past the allowance those tables are their cells' blocks.
    src = '{| class="wikitable"\n|-\n! Name\n<pre>plain fenced code</pre>\n' * 1024 + "x\n"
    out = convert("mediawiki", writer, src)
    assert bounded("mediawiki", src, out)
    assert out.count("plain fenced code") == 1024 and "x" in out.split("fenced code")[-1]
    # A long word in an ordinary grid still widens its column.
    word = "w" * 300
    src = f"<table><tr><td>a <pre>{word}</pre></td></tr><tr><td>b</td></tr></table>"
    lines = convert("html", writer, src).split("\n")
    assert lines[0].startswith("+--") and any(word in line for line in lines)
    assert len({len(line) for line in lines}) == 1 and len(lines[0]) >= 304


def test_epub_navigation_label_of_a_deeply_styled_heading():
    # The label's wrappers were copied whole at every level to clean the
    # inside: quadratic in the depth.
    import io
    import zipfile

    n = 4000
    src = "<h1>" + "".join(f"<em>w{i} <strong>" for i in range(n)) + "</h1><p>x</p>"
    book = convert("html", "epub3", src)
    nav = zipfile.ZipFile(io.BytesIO(book)).read("EPUB/nav.xhtml").decode()
    label = re.search(r'toc-li-1"><a href="[^"]*">(.*?)</a>', nav, re.S).group(1)
    assert label.startswith("<em>w0 <strong><em>w1 <strong>")
    assert label.count("<em>") == label.count("</em>") == n
    assert words_in_order(label, n)
    assert len(nav) < 40 * len(src)


@pytest.mark.parametrize("writer", ["latex", "beamer"])
def test_latex_notes_in_notes_stay_bounded(writer):
    # Each note indented the lines of all the notes inside it again: 3.9 MB
    # from 2,000 levels. An inner note now leaves a mark and its text follows
    # the note around it, so nothing is indented by depth.
    n = 2000
    src = '[Para [Str "a",' + "".join(f'Note [Para [Str "w{i}",Space,' for i in range(n)) + 'Str "c"'
    src += "]]" * n + "]]"
    out = convert("native", writer, src)
    assert bounded("native", src, out)
    # A frame's notes cannot keep the counter in step: there the inner texts
    # follow the outer one inside its note.
    texts = out.count("\\footnote{") + out.count("\\footnotetext{") + out.count("\\footnote<")
    assert words_in_order(out, n) and texts == (n if writer == "latex" else 1)
    assert max(len(line) - len(line.lstrip(" ")) for line in out.split("\n")) <= 32
