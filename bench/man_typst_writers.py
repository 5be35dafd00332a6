"""man and Typst writer throughput on the same generated reStructuredText.

Usage: PYTHONPATH=build/python python bench/man_typst_writers.py [--docs N] [--runs R]

Each document is read once into the document tree (JSON), then written as a
man page and as Typst by convert("json", ...); docutils writes its man page
from the same reStructuredText through its man page writer, which includes
its own parsing, so its time is compared with convert("rst", "man") as well.
The goal for man is at least 20 times docutils.
"""
import argparse
import io
import sys
import time

import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from markdown_writers import best  # noqa: E402

import _velorin  # noqa: E402


def document(i):
    return f"""\
Section {i}
==========={'=' * len(str(i))}

Paragraph {i} with *emphasis*, **strong** text, ``code``, a link to
`example <https://example.com/{i}>`_ and a footnote [#]_. It goes on for a
while so that lines wrap: lorem ipsum dolor sit amet, consectetur adipiscing
elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.

- bullet one of {i}
- bullet two with ``literal-{i}``

  1. nested first
  2. nested second

term {i}
   Definition of the term, with *emphasis*.

::

   literal block {i}
   .starts with a dot

+--------+--------+
| head a | head b |
+========+========+
| cell 1 | cell 2 |
+--------+--------+

.. [#] Note of document {i}.
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--docs", type=int, default=400)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    docs = [document(i) for i in range(a.docs)]
    trees = [_velorin.convert("rst", "json", d) for d in docs]
    mb = sum(len(d.encode()) for d in docs) / 1e6

    rows = []
    for fmt in ("man", "typst"):
        out_mb = sum(len(_velorin.convert("json", fmt, t).encode()) for t in trees) / 1e6
        t = best(a.runs, lambda: [_velorin.convert("json", fmt, x) for x in trees])
        rows.append((f"json -> {fmt}", t, out_mb))
    t_rst_man = best(a.runs, lambda: [_velorin.convert("rst", "man", d) for d in docs])
    rows.append(("rst -> man", t_rst_man, None))
    rows.append(("rst -> typst", best(a.runs, lambda: [_velorin.convert("rst", "typst", d) for d in docs]), None))
    t_rst_json = best(a.runs, lambda: [_velorin.convert("rst", "json", d) for d in docs])
    rows.append(("rst -> json (reading alone)", t_rst_json, None))

    theirs = None
    try:
        from docutils.core import publish_string
    except ImportError:
        print("docutils is not installed: skipped")
    else:
        settings = {"report_level": 5, "halt_level": 5, "warning_stream": io.StringIO(), "_disable_config": True}
        theirs = best(1, lambda: [publish_string(d, writer_name="manpage", settings_overrides=settings)
                                  for d in docs])
        rows.append(("docutils rst -> man", theirs, None))

    print(f"{len(docs)} documents, {mb:.2f} MB of reStructuredText")
    print(f"{'run':<30}{'time':>10}{'in MB/s':>10}{'out MB/s':>10}")
    for name, t, out_mb in rows:
        out = f"{out_mb / t:>10.1f}" if out_mb else f"{'':>10}"
        print(f"{name:<30}{t:>9.3f}s{mb / t:>10.1f}{out}")
    if theirs:
        print(f"rst -> man against docutils: {theirs / t_rst_man:.0f} times as fast")


if __name__ == "__main__":
    sys.exit(main())
