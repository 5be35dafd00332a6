"""Times the parsing stage (tokenizing and walking, no MathML output) of the
PyPI package latex2mathml over a formula file, for comparison with
bench_math_parse. Prints the best of three runs in milliseconds."""
import json
import sys
import time

from latex2mathml.walker import walk


def main():
    formulas = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
    best = None
    failed = 0
    for _ in range(3):
        failed = 0
        t0 = time.perf_counter()
        for f in formulas:
            try:
                walk(f)
            except Exception:
                failed += 1
        t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    print(f"latex2mathml walk: {len(formulas)} formulas, {failed} fail, {best * 1e3:.1f} ms")
    print(f"{best * 1e3:.3f}")


if __name__ == "__main__":
    main()
