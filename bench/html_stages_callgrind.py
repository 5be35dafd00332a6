"""Instructions a byte of one html -> json `convert` call, counted by
callgrind over a sample of the pages `html_reader.py --dump` writes, for
one or more builds (directories holding a `_velorin` module).

The process is counted twice, once converting the sample and once only
loading it (the module imported both times), and the difference taken:
the conversion runs on a stack of its own, which callgrind's collection
by function does not follow. So the figure is the module's whole work for
a call: the arguments, the reader, the JSON text and its `str`.

    python bench/html_stages_callgrind.py pages.bin BUILD_DIR [BUILD_DIR ...] [--pages 200]
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile


def load(path):
    out = []
    with open(path, "rb") as f:
        while head := f.read(8):
            (n,) = struct.unpack("<Q", head)
            out.append(f.read(n).decode("utf-8"))
    return out


def sample(pages, count):
    if count <= 0 or count >= len(pages):
        return pages
    step = len(pages) / count
    return [pages[int(i * step)] for i in range(count)]


def child(args):
    import _velorin
    texts = sample(load(args.pages_file), args.pages)
    if args.child == "convert":
        for t in texts:
            _velorin.convert("html", "json", t)


def count(build, args, mode):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        env = dict(os.environ, PYTHONPATH=os.path.abspath(build), PYTHONHASHSEED="0")
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        sys.executable, os.path.abspath(__file__), args.pages_file,
                        "--pages", str(args.pages), "--child", mode],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out) as f:
            for line in f:
                if m := re.match(r"(?:summary|totals): (\d+)", line):
                    return int(m.group(1))
    raise RuntimeError("no total in callgrind's output")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pages_file")
    ap.add_argument("builds", nargs="*")
    ap.add_argument("--pages", type=int, default=200, help="evenly spread sample; 0 for every page")
    ap.add_argument("--child", choices=["convert", "load"], help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        return child(args)
    texts = sample(load(args.pages_file), args.pages)
    size = sum(len(t.encode("utf-8")) for t in texts)
    print(f"{len(texts)} pages, {size:,} bytes")
    for build in args.builds:
        total = count(build, args, "convert") - count(build, args, "load")
        print(f"{build}: {total:,} instructions, {total / size:.2f} a byte")


if __name__ == "__main__":
    main()
