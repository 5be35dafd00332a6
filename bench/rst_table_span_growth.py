"""Growth of the reStructuredText writer on tables whose row spans pile up.

    PYTHONPATH=build/python .venv/bin/python bench/rst_table_span_growth.py [top-rows]

Each table is built at a quarter, half and all of top-rows (default 16000)
rows and written to reStructuredText in this process; the time per size
and its growth per doubling are printed. The cells must be placed on the
grid before it is drawn: a cursor that crosses the spans from above one at
a time makes row r cost r steps."""

import json
import sys
import time

import _velorin

ATTR = ["", [], []]


def cell(text, rows=1):
    return [ATTR, {"t": "AlignDefault"}, rows, 1, [{"t": "Plain", "c": [{"t": "Str", "c": text}]}]]


def table(columns, rows):
    specs = [[{"t": "AlignDefault"}, {"t": "ColWidthDefault"}]] * columns
    body = [[ATTR, cells] for cells in rows]
    return {"t": "Table", "c": [ATTR, [None, []], specs, [ATTR, []], [[ATTR, 0, [], body]], [ATTR, []]]}


CASES = {
    # Two declared columns; each row's first cell spans every row below, so
    # each row starts one column further right.
    "staircase": lambda n: table(2, [[cell("a", 10**9), cell("b")] for _ in range(n)]),
    # The same within n declared columns (nothing is added past them).
    "staircase, n columns": lambda n: table(n, [[cell("a", 10**9), cell("b")] for _ in range(n)]),
    # n cells spanning n rows in the first row, n one-cell rows below.
    "wide row over short rows": lambda n: table(2, [[cell("a", n) for _ in range(n)]] + [[cell("b")]] * n),
}


def main():
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 16000
    print(f"{'case':<28}{'rows':>8}{'time':>9}{'x time':>8}")
    for name, make in CASES.items():
        last = None
        for n in (top // 4, top // 2, top):
            text = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [make(n)]})
            start = time.perf_counter()
            _velorin.convert("json", "rst", text)
            took = time.perf_counter() - start
            growth = f"{took / last:.2f}" if last and last > 0.005 else ""
            last = took
            print(f"{name:<28}{n:>8}{took:>8.2f}s{growth:>8}")


if __name__ == "__main__":
    main()
