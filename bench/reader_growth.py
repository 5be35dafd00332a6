#!/usr/bin/env python3
"""Time and peak memory of hostile inputs to the wiki, Org, CSV, RTF and EPUB
readers, doubled three times.

Each case is converted to JSON in a fresh interpreter (so the peak is the
conversion's own) at sizes n, 2n, 4n and 8n. A row prints, per size, the
input size (an EPUB's uncompressed size), the time and the peak resident
memory, then the largest time ratio of one
doubling, and whether every peak stays within 64 x input + 64 MB.

    PYTHONPATH=build/python python bench/reader_growth.py [SCALE] [CASE...]

SCALE (default 1) multiplies every starting size.
"""

import io
import json
import os
import subprocess
import sys
import zipfile

MB = 1 << 20

CHILD = r"""
import sys, time
from _velorin import convert
fmt = sys.argv[1]
data = sys.stdin.buffer.read()
text = data if fmt in ("epub", "docx", "odt") else data.decode()
start = time.perf_counter()
out = convert(fmt, "json", text)
took = time.perf_counter() - start
hwm = next(int(l.split()[1]) for l in open("/proc/self/status") if l.startswith("VmHWM:"))
print(took, hwm * 1024, len(out))
"""

CONTAINER = ('<?xml version="1.0"?><container version="1.0" '
             'xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             '<rootfile full-path="content.opf" media-type="application/oebps-package+xml"/>'
             '</rootfiles></container>')


def epub_repeated_chapter(n):
    """One chapter of n KB listed 2,000 times in the spine."""
    page = ('<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body>'
            + "<p>word word word word word</p>" * (n * 1024 // 32) + "</body></html>")
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
           '<metadata/><manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/>'
           '</manifest><spine>' + '<itemref idref="c"/>' * 2000 + '</spine></package>')
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/epub+zip")
        z.writestr("META-INF/container.xml", CONTAINER)
        z.writestr("content.opf", opf)
        z.writestr("c.xhtml", page)
    return buf.getvalue()


# name: (format, make(n), starting n)
CASES = {
    "mediawiki unknown tag left open": ("mediawiki", lambda n: "<a " * n + ">", 10_000),
    "mediawiki nested <ref>": ("mediawiki", lambda n: "<ref>" * n + "x" + "</ref>" * n, 40_000),
    "mediawiki nested <sup>": ("mediawiki", lambda n: "<sup>" * n + "x" + "</sup>" * n, 40_000),
    "org note of nested citations": (
        "org", lambda n: "[fn:a] " + "[cite:@k " * 30 + "w " * n + "]" * 30 + "\n\n\n" + "x[fn:a] " * n, 1_000),
    "csv wide header, short rows": ("csv", lambda n: "," * n + "\n" + "a\n" * 100, 100_000),
    "rtf declared columns": (
        "rtf", lambda n: "{\\rtf1 " + ("\\trowd" + "\\cellx1" * 1000 + "\\intbl a\\cell\\row\\pard\\par ") * n + "}", 400),
    "epub chapter listed 2,000 times (n KB)": ("epub", epub_repeated_chapter, 64),
}


def measure(fmt, data):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", CHILD, fmt], input=data, capture_output=True, env=env)
    if done.returncode != 0:
        return None
    took, peak, out = done.stdout.split()
    return float(took), int(peak), int(out)


def main():
    args = sys.argv[1:]
    scale = float(args.pop(0)) if args and args[0].replace(".", "", 1).isdigit() else 1.0
    chosen = {k: v for k, v in CASES.items() if not args or any(a in k for a in args)}
    print(f"{'case':<40} {'input':>10} {'time':>8} {'peak':>8} {'output':>10}")
    for name, (fmt, make, start) in chosen.items():
        times, ok = [], True
        for k in range(4):
            n = int(start * scale) << k
            data = make(n)
            if isinstance(data, str):
                data = data.encode()
            got = measure(fmt, data)
            if got is None:
                print(f"{name:<40} {len(data):>10} failed")
                ok = False
                break
            took, peak, out = got
            times.append(took)
            size = len(data)
            if fmt == "epub":
                # A package is measured by what it holds, not its compressed size.
                with zipfile.ZipFile(io.BytesIO(data)) as z:
                    size = sum(i.file_size for i in z.infolist())
            within = peak <= 64 * size + 64 * MB
            ok = ok and within
            print(f"{name:<40} {size:>10} {took:>7.2f}s {peak / MB:>7.0f}M {out:>10}"
                  + ("" if within else "  over 64 x input + 64 MB"))
        ratios = [b / a for a, b in zip(times, times[1:]) if a > 0.02]
        worst = max(ratios) if ratios else float("nan")
        print(f"{'':<40} time per doubling at most {worst:.2f}; memory bound {'met' if ok else 'NOT met'}")


if __name__ == "__main__":
    main()
