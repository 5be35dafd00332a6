"""What the benchmarks share: the runner of the scaling benchmarks (each case
is converted to JSON at three sizes, and the last column is the time per
doubling of the input), best-of timing, and the arguments of the scripts
that compare two builds and what their child processes report for one
conversion."""

import argparse
import hashlib
import sys
import time


def measure(fmt, text):
    # Imported here: the scripts comparing two builds load each build's
    # module in a child process, never in their own.
    import _velorin
    start = time.perf_counter()
    _velorin.convert(fmt, "json", text)
    return time.perf_counter() - start


def best(runs, fn):
    """The shortest of `runs` timed calls of fn(), in seconds."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def run(cases, formats, case_width, format_width):
    """Times every case in every format up to the size given as the first
    argument (default 100000) and prints one row each."""
    top = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    sizes = [top // 4, top // 2, top]
    print(f"{'case':<{case_width}} {'format':<{format_width}}" + "".join(f"{'n=' + str(n):>12}" for n in sizes)
          + f"{'x per 2n':>10}")
    for name, make in cases.items():
        for fmt in formats:
            times = [measure(fmt, make(n)) for n in sizes]
            growth = times[-1] / times[-2] if times[-2] > 0 else float("nan")
            cells = "".join(f"{t:>11.3f}s" for t in times)
            print(f"{name:<{case_width}} {fmt:<{format_width}}{cells}{growth:>10.2f}")


def doubling_rows(cases, sizes, runs=3):
    """Prints one row per case, "name: t1/t2/t3": the best of `runs`
    conversions at each of `sizes`. A case is (from, to, make(n))."""
    import _velorin
    for name, (source, target, make) in cases.items():
        row = []
        for n in sizes:
            text = make(n)
            row.append(best(runs, lambda: _velorin.convert(source, target, text)))
        print(f"{name}: " + "/".join(f"{x:.3f}" for x in row))


def two_builds():
    """A parser holding BEFORE_DIR and AFTER_DIR, each a directory with a built
    `_velorin` module; the script adds its own options."""
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    return ap


def digest(result):
    """"ok " and the SHA-256 of a conversion's output (text or bytes)."""
    if isinstance(result, str):
        result = result.encode()
    return "ok " + hashlib.sha256(result).hexdigest()


def outcome(produce, finish=digest):
    """What a child process of a two-build comparison reports for one
    conversion: finish(produce()) (by default the digest of the output), or
    "error " and the start of the message when either raises."""
    try:
        return finish(produce())
    except Exception as e:
        return "error " + str(e)[:200]
