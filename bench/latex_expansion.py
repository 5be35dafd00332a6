"""Peak memory of LaTeX macros that double: each macro calls the one before
twice, the first gives a short text (words, quotes, citations, notes,
table rows, formulas...). A few hundred bytes of such macros ask for
millions of expansions; the reader's allowances decide what they build.

    python bench/latex_expansion.py BUILD_DIR [BUILD_DIR...] [--to json]

For each build and each text, a fresh interpreter converts the document
and reports the output's size and the peak resident memory above its size
before the conversion (the kernel's high-water mark, restarted there).

With --cell-chain N,N,... the text is instead a chain of N tabular cells,
each redefining the macro whose argument holds the next table (the shape
the grammar fuzzer found): time and peak for each N.
"""
import argparse
import json
import subprocess
import sys

LEAVES = {
    "words": "x " * 20,
    "quotes": "` " * 20,
    "groups": "{x}" * 13,
    "citations": "\\cite{x}" * 4,
    "line breaks": "\\\\" * 16,
    "formulas": "$x$" * 10,
    "notes": "\\footnote{x x x x x}" * 3,
    "nested notes": "\\footnote{" * 8 + "x x x x x" + "}" * 8,
    "items": "\\begin{itemize}\\item x\\item y\\end{itemize}",
    "table rows": "\\begin{tabular}{ll}x&y\\\\x&y\\end{tabular}",
    "sections": "\\section{x}" * 4,
}

CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import _velorin
src, to = json.loads(sys.stdin.read())
_velorin.convert("latex", to, "x")
def status(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])
base = status("VmRSS")
open("/proc/self/clear_refs", "w").write("5")
import time
t0 = time.perf_counter()
out = _velorin.convert("latex", to, src)
print(json.dumps([len(out), status("VmHWM") - base, time.perf_counter() - t0]))
"""


def doubling(leaf, levels=24):
    names = [chr(ord("A") + i) for i in range(levels)]
    defs = ["\\def\\%s{%s}" % (names[0], leaf)]
    defs += ["\\def\\%s{\\%s\\%s}" % (names[i], names[i - 1], names[i - 1]) for i in range(1, levels)]
    return "\n".join(defs) + "\n\\" + names[-1] + "\n"


def cell_chain(n):
    opening = r"\newcommand{\m}[1]{#1\newcommand{\m}[1]{#1a}\m{word}}\m{\begin{tabular}{lc}x1 & "
    return opening * n + r"}\\\end{tabular}}" * n


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("builds", nargs="+")
    ap.add_argument("--to", default="json")
    ap.add_argument("--cell-chain")
    args = ap.parse_args()
    if args.cell_chain:
        print("| cells | input bytes | " + " | ".join(f"{b}: s, peak MB" for b in args.builds) + " |")
        print("|---|---|" + "---|" * len(args.builds))
        for n in map(int, args.cell_chain.split(",")):
            src = cell_chain(n)
            cells = []
            for b in args.builds:
                r = subprocess.run([sys.executable, "-c", CHILD, b], input=json.dumps([src, args.to]),
                                   capture_output=True, text=True)
                _, peak_kb, secs = json.loads(r.stdout)
                cells.append(f"{secs:.2f}, {peak_kb / 1024:.0f}")
            print(f"| {n} | {len(src)} | " + " | ".join(cells) + " |")
        return
    print("| text | input bytes | " + " | ".join(f"{b}: output MB, peak MB" for b in args.builds) + " |")
    print("|---|---|" + "---|" * len(args.builds))
    for name, leaf in LEAVES.items():
        src = doubling(leaf)
        cells = []
        for b in args.builds:
            r = subprocess.run([sys.executable, "-c", CHILD, b], input=json.dumps([src, args.to]),
                               capture_output=True, text=True)
            if r.returncode:
                cells.append("error")
                continue
            size, peak_kb, _ = json.loads(r.stdout)
            cells.append(f"{size / 1e6:.1f}, {peak_kb / 1024:.1f}")
        print(f"| {name} | {len(src)} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
