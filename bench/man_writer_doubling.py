#!/usr/bin/env python3
"""Growth of the man writer on items nested in divs: seconds per size and
the time per doubling.

    python bench/man_writer_doubling.py MODULE_DIR [CASE...]
"""
import sys, time
sys.path.insert(0, sys.argv[1])
import _velorin

CASES = {
    # A div's text after an open item at every level, one long paragraph last.
    "divs after items": lambda n: ("<ul><li>i</li></ul><div>x<ul><li>i</li></ul>" * n + "<p>" + "word " * (100 * n)
                                   + "</p>" + "</div>" * n),
    # Each item's tail opening with a line break, nested.
    "breaks after lists": lambda n: "<ul><li>x<ul><li>item</li></ul><br>tail" * n + "</li></ul>" * n,
    # Empty divs between an item and the text that ends it.
    "empty divs": lambda n: "<ul><li>i</li></ul>" + "<div>" * n + "</div>" * n + "<p>" + "w " * n + "</p>",
}
if len(sys.argv) > 2:
    CASES = {k: v for k, v in CASES.items() if k in sys.argv[2:]}
for name, make in CASES.items():
    row = []
    for n in (2000, 4000, 8000, 16000):
        text = make(n)
        best = min((lambda: (t := time.perf_counter(), _velorin.convert("html", "man", text),
                             time.perf_counter() - t)[2])() for _ in range(3))
        row.append(best)
    print(f"{name:20} " + " ".join(f"{t:7.3f}s" for t in row)
          + "  x/2n " + " ".join(f"{row[i + 1] / row[i]:.2f}" for i in range(3)))
