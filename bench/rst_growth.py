"""Growth of the reStructuredText reader on deeply nested input.

    PYTHONPATH=build/python .venv/bin/python bench/rst_growth.py [top-bytes]

Each hostile form is doubled three times up to about top-bytes (default
8 MB) and converted to JSON in a child process; the time, the peak memory
(resident set) and its ratio to the input are printed per size, with the
time growth per doubling."""

import resource
import subprocess
import sys

CASES = {
    # Directives nested one in another, each three spaces deeper.
    "nested directives": lambda n: "".join("   " * i + ".. note::\n\n" for i in range(n)) + "   " * n + "x\n",
    # Block quotes one space deeper each.
    "deep block quotes": lambda n: "".join(" " * i + "p\n\n" for i in range(n)) + " " * n + "x\n",
    # Blank lines inside 130 nested quotes: a line each at every level.
    "blank lines deep": lambda n: "".join(" " * i + "p\n\n" for i in range(130)) + ("\n" * n + " " * 130 + "x\n") * 2,
    # Bullet items nested in one another.
    "nested items": lambda n: "".join("  " * i + "- a\n" for i in range(n)),
}

CHILD = r"""
import resource, sys, time, _velorin
text = sys.stdin.read()
start = time.perf_counter()
_velorin.convert("rst", "json", text)
took = time.perf_counter() - start
print(took, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
"""


def size_for(make, target):
    """The smallest parameter whose text reaches the target size."""
    n = 1
    while len(make(n)) < target:
        n *= 2
    lo, hi = n // 2, n
    while lo + 1 < hi:
        mid = (lo + hi) // 2
        if len(make(mid)) < target:
            lo = mid
        else:
            hi = mid
    return hi


def main():
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 8_000_000
    print(f"{'case':<20}{'input':>12}{'time':>10}{'peak':>10}{'peak/input':>12}{'x time':>8}")
    for name, make in CASES.items():
        last = None
        for target in (top // 8, top // 4, top // 2, top):
            text = make(size_for(make, target))
            run = subprocess.run([sys.executable, "-c", CHILD], input=text, capture_output=True, text=True)
            took, peak = run.stdout.split()
            took, peak = float(took), int(peak)
            growth = f"{took / last:.2f}" if last else ""
            last = took
            print(f"{name:<20}{len(text) / 1e6:>10.2f}MB{took:>9.2f}s{peak / 2**20:>8.0f}MB{peak / len(text):>12.1f}"
                  f"{growth:>8}")


if __name__ == "__main__":
    main()
