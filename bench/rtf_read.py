#!/usr/bin/env python3
"""RTF -> JSON through convert against striprtf, and the peak memory.

Generates an RTF document of the given size (a font table, a stylesheet,
headings, paragraphs with bold and italic runs, hex and Unicode escapes,
list paragraphs, table rows) and times in one run `convert("rtf", "json",
data)` and striprtf's `rtf_to_text` on the same text, printing the ratio of
their throughputs. A child process then reports how much the conversion
raises its peak resident memory.

    PYTHONPATH=build/python python bench/rtf_read.py [--mb 50]
"""

import argparse
import random
import subprocess
import sys

import _velorin
from _common import best


def make_rtf(mb):
    rnd = random.Random(3)
    words = ["alpha", "beta", "gamma", "delta", r"caf\'e9", r"\u8212?", "epsilon", r"{\b bold}", r"{\i it}"]
    parts = [r"{\rtf1\ansi{\fonttbl{\f0\froman Serif;}{\f1\fmodern Mono;}}"
             r"{\stylesheet{\s0 Normal;}{\s1\b\outlinelevel0 heading 1;}}"]
    size = 0
    n = 0
    while size < mb * 1_000_000:
        kind = n % 10
        if kind == 0:
            chunk = r"\pard\s1 Heading " + str(n) + r"\par"
        elif kind == 7:
            chunk = r"\pard\ls1\ilvl0 " + " ".join(rnd.choice(words) for _ in range(8)) + r"\par"
        elif kind == 8:
            chunk = r"\trowd\cellx1000\cellx2000\pard\intbl a\cell b\cell\row"
        else:
            chunk = r"\pard " + " ".join(rnd.choice(words) for _ in range(40)) + r"\par"
        parts.append(chunk + "\n")
        size += len(chunk) + 1
        n += 1
    parts.append("}")
    return "".join(parts).encode("ascii")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=50)
    args = ap.parse_args()
    from striprtf.striprtf import rtf_to_text
    data = make_rtf(args.mb)
    text = data.decode("ascii")
    mb = len(data) / 1e6
    ours = best(3, lambda: _velorin.convert("rtf", "json", data))
    theirs = best(1, lambda: rtf_to_text(text))
    print(f"rtf {mb:.1f} MB: convert {ours:.2f}s ({mb / ours:.1f} MB/s), striprtf {theirs:.2f}s "
          f"({mb / theirs:.1f} MB/s), {theirs / ours:.1f}x its throughput")
    child = ("import sys, _velorin\n"
             "def kb(field):\n"
             "    for line in open('/proc/self/status'):\n"
             "        if line.startswith(field): return int(line.split()[1])\n"
             "d = sys.stdin.buffer.read()\n"
             "open('/proc/self/clear_refs', 'w').write('5')\n"
             "base = kb('VmRSS:')\n"
             "_velorin.convert('rtf', 'json', d)\n"
             "print(kb('VmHWM:') - base)\n")
    out = subprocess.run([sys.executable, "-c", child], input=data, capture_output=True, check=True)
    peak = int(out.stdout) * 1024
    print(f"peak memory growth {peak / 1e6:.0f} MB ({peak / len(data):.1f}x the input)")


if __name__ == "__main__":
    main()
