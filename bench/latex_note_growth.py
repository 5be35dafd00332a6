"""Time of the LaTeX and Beamer writers on notes nested in notes, each note
holding a paragraph, a block quote, a bullet list, a heading or struck-out
text, per doubling of depth; and of width: struck-out text, a figure's
caption and a definition's term holding that many notes, each holding one.

Usage (from the repository root):
  .venv/bin/python bench/latex_note_growth.py BUILD_PYTHON_DIR [BUILD_PYTHON_DIR...]

Each build runs in a child process of its own; times are the median of
five conversions from the native reader (which takes up to 10,000
brackets, so the depths stop below that), output size in KB beside them.
"""
import subprocess
import sys

CHILD = r"""
import statistics, sys, time
from _velorin import convert
KINDS = {
    "para": ('Note [Para [Str "a",Space,', "]]", [500, 1000, 2000, 4000]),
    "quote": ('Note [BlockQuote [Para [Str "a",Space,', "]]]", [300, 600, 1200, 2400]),
    "list": ('Note [BulletList [[Para [Str "a",Space,', "]]]]", [300, 600, 1200, 2400]),
    "heading": ('Note [Header 1 ("",[],[]) [Str "a",Space,', "]]", [400, 800, 1600, 3200]),
    "struck": ('Strikeout [Str "a",Note [Para [Str "a",Space,', "]]]", [300, 600, 1200, 2400]),
}
NOTE = 'Str "a",Note [Para [Str "b",Note [Para [Str "c"]]]],Space,'
WIDE = {
    "struck": lambda n: "[Para [Strikeout [" + NOTE * n + 'Str "end"]]]',
    "figure": lambda n: '[Figure ("",[],[]) (Caption Nothing [Plain [' + NOTE * n + 'Str "end"]]) [Para [Str "x"]]]',
    "term": lambda n: "[DefinitionList [([" + NOTE * n + 'Str "end"],[[Para [Str "d"]]])]]',
}


def timed(writer, src):
    times = []
    for _ in range(5):
        t = time.process_time()
        out = convert("native", writer, src)
        times.append(time.process_time() - t)
    return statistics.median(times), out


for writer in ("latex", "beamer"):
    for kind, (open_, close, depths) in KINDS.items():
        prev = None
        for d in depths:
            src = '[Para [Str "a",' + open_ * d + 'Str "end"' + close * d + "]]"
            t, out = timed(writer, src)
            growth = "x%.2f" % (t / prev) if prev else ""
            print("%-7s %-6s %6d %9.4f %8d %s" % (writer, kind, d, t, len(out) // 1024, growth))
            prev = t
for kind, make in WIDE.items():
    prev = None
    for n in (2000, 4000, 8000, 16000):
        t, out = timed("latex", make(n))
        growth = "x%.2f" % (t / prev) if prev else ""
        print("%-7s %-6s %6d %9.4f %8d %s" % ("latex", "w-" + kind, n, t, len(out) // 1024, growth))
        prev = t
"""

for build in sys.argv[1:]:
    print("==", build)
    print("%-7s %-6s %6s %9s %8s %s" % ("writer", "kind", "size", "s", "out KB", "per doubling"))
    sys.stdout.flush()
    subprocess.run([sys.executable, "-c", CHILD], env={"PYTHONPATH": build}, check=True)
