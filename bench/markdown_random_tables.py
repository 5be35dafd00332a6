"""Random tables written as markdown and read back.

Usage: PYTHONPATH=build/python python bench/markdown_random_tables.py [--count 500] [--seed 1]

Grid tables: random cells (words with wide and combining characters,
several paragraphs, bullet lists, code blocks), with and without row and
column spans, written by the markdown writer at 72 and at 20 columns. Each
is checked twice: our markdown reader must give the same cells with the
same spans, and docutils' grid-table parser must find the same cells with
the same spans and the same words.

Pipe, simple and multiline tables: random span-free tables of one-paragraph
cells, written with only that table form enabled, read back by our reader.

Prints the share of tables that agree for each check.
"""
import argparse
import json
import random

import _velorin

WORDS = ["a", "word", "漢字", "かな", "e\u0301t\u0301e\u0301", "ｆｕｌｌ", "x1", "naïve", "Ω", "long-word", "b"]
D = {"t": "AlignDefault"}


def attr():
    return ["", [], []]


def inlines(rng, n):
    out = []
    for i in range(n):
        if i:
            out.append({"t": "Space"})
        out.append({"t": "Str", "c": rng.choice(WORDS)})
    return out


def rich_blocks(rng):
    kind = rng.random()
    if kind < 0.15:
        return []
    if kind < 0.5:
        return [{"t": "Plain", "c": inlines(rng, rng.randint(1, 5))}]
    if kind < 0.65:
        return [{"t": "Para", "c": inlines(rng, rng.randint(1, 4))} for _ in range(2)]
    if kind < 0.85:
        return [{"t": "BulletList", "c": [[{"t": "Plain", "c": inlines(rng, rng.randint(1, 4))}]
                                          for _ in range(rng.randint(1, 3))]}]
    return [{"t": "CodeBlock", "c": [attr(), " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 6)))]}]


def simple_blocks(rng):
    return [] if rng.random() < 0.1 else [{"t": "Plain", "c": inlines(rng, rng.randint(1, 3))}]


def cell(blocks, rows=1, cols=1):
    return [attr(), D, rows, cols, blocks]


def regular_table(rng, make, head=True):
    ncols, nrows = rng.randint(1, 4), rng.randint(1, 4)

    def r():
        cells = [cell(make(rng)) for _ in range(ncols)]
        if all(not c[4] for c in cells):
            cells[0] = cell([{"t": "Plain", "c": inlines(rng, 1)}])
        return [attr(), cells]
    heads = [r()] if head else []
    return table(ncols, heads, [r() for _ in range(nrows)])


def spanning_table(rng):
    """A body whose cells cover a grid with some row and column spans. A
    column no cell starts in, or a row no cell starts in, has no border of
    its own in any drawing, so such grids are drawn again."""
    while True:
        t, starts_x, starts_y, ncols, nrows = spanning_candidate(rng)
        if starts_x == set(range(ncols)) and starts_y == set(range(nrows)):
            return t


def spanning_candidate(rng):
    ncols, nrows = rng.randint(2, 4), rng.randint(2, 4)
    starts_x, starts_y = set(), set()
    taken = [[False] * ncols for _ in range(nrows)]
    rows = []
    for y in range(nrows):
        cells = []
        for x in range(ncols):
            if taken[y][x]:
                continue
            w = 1
            while x + w < ncols and not taken[y][x + w] and rng.random() < 0.3:
                w += 1
            h = 1
            while y + h < nrows and rng.random() < 0.3 and not any(taken[y + h][x:x + w]):
                h += 1
            for yy in range(y, y + h):
                for xx in range(x, x + w):
                    taken[yy][xx] = True
            cells.append(cell(rich_blocks(rng) or [{"t": "Plain", "c": inlines(rng, 1)}], h, w))
            starts_x.add(x)
            starts_y.add(y)
        rows.append([attr(), cells])
    return table(ncols, [], rows), starts_x, starts_y, ncols, nrows


def table(ncols, head, body):
    return {"t": "Table", "c": [attr(), [None, []], [[D, {"t": "ColWidthDefault"}]] * ncols,
                                [attr(), head], [[attr(), 0, [], body]], [attr(), []]]}


def doc(*blocks):
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": list(blocks)})


def normal(x):
    return json.loads(json.dumps(x).replace('{"t": "SoftBreak"}', '{"t": "Space"}'))


def cells_of(t):
    c = t["c"]
    head = [r for r in c[3][1] if any(k[4] for k in r[1])]
    return normal([[k[4] for k in r[1]] for r in head + [r for b in c[4] for r in b[3]]])


def read_cells(fmt, text):
    tables = [b for b in json.loads(_velorin.convert(fmt, "json", text))["blocks"] if b["t"] == "Table"]
    return cells_of(tables[0]) if len(tables) == 1 else None


def block_spans(t):
    c = t["c"]
    return [[(k[2], k[3], normal(k[4])) for k in r[1]] for r in c[3][1] + [r for b in c[4] for r in b[3]]]


def read_spans(text):
    tables = [b for b in json.loads(_velorin.convert("markdown", "json", text))["blocks"] if b["t"] == "Table"]
    return block_spans(tables[0]) if len(tables) == 1 else None


def words(text):
    return " ".join(text.split())


def docutils_view(text):
    """Cells of the grid as docutils parses it: (row span, column span, the
    words of the cell), row by row. docutils takes the common indentation
    off a cell's lines, so the words are what can be compared."""
    from docutils.parsers.rst import tableparser
    from docutils.statemachine import StringList
    block = StringList(text.splitlines())
    # As docutils' own reader does before parsing a table: a wide
    # character takes two columns.
    pad = tableparser.TableParser.double_width_pad_char
    block.pad_double_width(pad)
    _, head, body = tableparser.GridTableParser().parse(block)
    return [[(c[0] + 1, c[1] + 1, words("\n".join(c[3]).replace(pad, ""))) for c in r if c is not None]
            for r in head + body]


def cell_words(blocks):
    """The words of a cell as the writer writes its blocks."""
    return words(_velorin.convert("json", "markdown", doc(*blocks), wrap="none"))


def spans_of(t):
    c = t["c"]
    return [[(k[2], k[3], cell_words(k[4])) for k in r[1]] for r in c[3][1] + [r for b in c[4] for r in b[3]]]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=500)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    try:
        import docutils  # noqa: F401
        have_docutils = True
    except ImportError:
        have_docutils = False
        print("docutils not installed: its checks are skipped")

    results = {}

    def tally(name, ok):
        good, total = results.get(name, (0, 0))
        results[name] = (good + bool(ok), total + 1)

    for _ in range(args.count):
        regular = regular_table(rng, rich_blocks, head=rng.random() < 0.7)
        spanning = spanning_table(rng)
        for cols in (72, 20):
            # Grids only: the writer draws the other forms where they fit.
            grid = "markdown-simple_tables-multiline_tables"
            text = _velorin.convert("json", grid, doc(regular), columns=cols)
            tally(f"grid, no spans, {cols} columns: our reader", read_cells("markdown", text) == cells_of(regular))
            spanned = _velorin.convert("json", grid, doc(spanning), columns=cols)
            tally(f"grid with spans, {cols} columns: our reader", read_spans(spanned) == block_spans(spanning))
            if have_docutils:
                try:
                    tally(f"grid, no spans, {cols} columns: docutils", docutils_view(text) == spans_of(regular))
                except Exception:  # noqa: BLE001 - a parse error is a finding
                    tally(f"grid, no spans, {cols} columns: docutils", False)
                text = _velorin.convert("json", grid, doc(spanning), columns=cols)
                try:
                    tally(f"grid with spans, {cols} columns: docutils", docutils_view(text) == spans_of(spanning))
                except Exception:  # noqa: BLE001
                    tally(f"grid with spans, {cols} columns: docutils", False)
        for form, exts in (("pipe", "-grid_tables-multiline_tables-simple_tables"),
                           ("simple", "-grid_tables-multiline_tables-pipe_tables"),
                           ("multiline", "-grid_tables-simple_tables-pipe_tables")):
            t = regular_table(rng, simple_blocks, head=rng.random() < 0.7)
            if form == "multiline":
                t["c"][2] = [[D, {"t": "ColWidth", "c": 0.2}]] * len(t["c"][2])
            text = _velorin.convert("json", "markdown" + exts, doc(t))
            if text.startswith("<table"):
                # The form cannot hold this table (one column under a
                # header, a row of empty cells): it is written as HTML.
                tally(f"{form}: written as HTML instead", True)
                continue
            tally(f"{form}: our reader", read_cells("markdown", text) == cells_of(t))

    for name, (good, total) in results.items():
        print(f"{name:42} {good} of {total} ({100 * good / total:.1f}%)")


if __name__ == "__main__":
    main()
