#!/usr/bin/env python3
"""Growth of the man reader on text that `.in` sets out of `.RS` blocks.

    PYTHONPATH=build/python python bench/man_set_out_growth.py

Each case repeats a short pattern n times (n = 16k, 32k, 64k, 128k) and
prints the best of three times and the ratio per doubling (2 is linear):
blocks that `.in 0` leaves and `.RE` never closes, two such blocks inside
each other, a list in a block left by its item's text, a block inside one
a paragraph macro took back, blocks nested deep that all leave at once, and
text that `.in` sets out of a block and back into it (also of blocks nested
in one another, and past many blocks left inside them).
"""
import time

import _velorin

HEAD = ".TH T 1\n.SH S\n"
CASES = {
    "unclosed": lambda n: HEAD + ".RS\nx\n.in 0\ny\n" * n,
    "nested unclosed": lambda n: HEAD + ".RS\n.RS\nx\n.in 0\ny\n" * n,
    "item in block": lambda n: HEAD + ".RS\n.IP a 4\nb\n.in 0\nm\n.IP c 4\nd\n.RE\n" * n,
    "taken back": lambda n: HEAD + ".IP a 4\nb\n" + ".RS\nr\n.in 0\nm\n.PP\nx\n.RS\ny\n.in 0\nz\n.RE\nw\n.RE\n" * n,
    "deep, left at once": lambda n: HEAD + ".RS\nx\n" * (n // 8) + ".in 0\ny\n" + ".RE\nz\n" * (n // 8),
    "out and back in": lambda n: HEAD + ".RS\nx\n" + ".in 0\ny\n.in\nz\n" * n + ".RE\n",
    "back in, unclosed": lambda n: HEAD + ".RS\nx\n.in 0\ny\n.in 14n\nz\n" * n,
    "nested, back in": lambda n: HEAD + ".RS\nx\n.RS\nx2\n.in 0\ny\n" + ".in 21n\nz\n.in 0\nw\n" * n,
    "nested left, back in": lambda n: HEAD + ".RS\n.RS\n" + ".RS\nx\n.in 24n\ny\n" * n + ".in 0\nw\n"
    + ".in 21n\nz\n.in 0\nq\n" * n,
}
SIZES = (16000, 32000, 64000, 128000)


def best(src):
    out = float("inf")
    for _ in range(3):
        t = time.perf_counter()
        _velorin.convert("man", "json", src)
        out = min(out, time.perf_counter() - t)
    return out


def main():
    for name, make in CASES.items():
        times = [best(make(n)) for n in SIZES]
        ratios = " ".join(f"{b / a:.2f}" for a, b in zip(times, times[1:]))
        print(f"{name:20}" + "".join(f"{t * 1000:9.1f}ms" for t in times) + f"  x/2n {ratios}")


if __name__ == "__main__":
    main()
