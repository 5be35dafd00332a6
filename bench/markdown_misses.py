"""Where markdown to HTML misses the first level data cache: cachegrind's
simulation of one `convert` call, split by the phase the misses fall in.

Usage: PYTHONPATH=build/python python bench/markdown_misses.py [--mb 3] [--dialects gfm,commonmark]
           [--keep DIR]

The first markdown files of this machine (`_corpus.py`, name order) up to
`--mb` megabytes are concatenated, as `markdown_cost.py` does for its
side-by-side rounds. For each dialect a child converts the text to `html`
once under `valgrind --tool=callgrind --cache-sim=yes`; the same child
converting a two-word text stands for the interpreter, the file reading
and the module's loading. `callgrind_annotate --inclusive=yes` then gives
each phase's data misses (reads and writes), first level instruction
misses and instructions per input byte, a phase being the function it runs
in (the inclusive cost of its entry point, callees counted). Phases nest:
the block phase holds the reference definitions, the reader holds the HTML
writer's stream (the reader hands each resolved block to it). The rows'
names come from the build's symbols: a build that inlines an entry point
loses its row (printed as "-"); a RelWithDebInfo build keeps them all.
Counts repeat exactly from run to run. `--keep DIR` leaves the callgrind
files there for `callgrind_annotate`.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from _corpus import concatenate, find_markdown_files

CHILD = r"""
import sys
from _velorin import convert
dialect, path, real = sys.argv[1], sys.argv[2], sys.argv[3] == "1"
text = open(path, encoding="utf-8").read()
convert(dialect, "html", "*warm* up")
if real:
    convert(dialect, "html", text)
"""

# (row, the function whose inclusive cost it is)
PHASES = [
    ("the whole call", "velorin::python::run_convert("),
    ("binding: the input's UTF-8", "velorin::python::input_to_bytes("),
    ("binding: the result str", "velorin::python::utf8_to_str("),
    ("reader, the writer's stream within", "commonmark::(anonymous namespace)::read_into("),
    ("  block phase: lines and arena", "commonmark::block::Parser::parse("),
    ("    reference definitions", "commonmark::block::Parser::extract_refs("),
    ("  tree build: arena to blocks", "commonmark::block::Parser::build_next("),
    ("  inline phase", "commonmark::parse_inlines("),
    ("  heading identifiers", "heading_ids::ViewTable::probe("),
    ("  freeing the tree", "velorin::ast::Block::~Block()"),
    ("  HTML writer's stream", "HtmlBodyStream::add("),
]

COST = r"([\d,]+|\.)\s*(?:\([^)]*\))?\s+"
ROW = re.compile(r"^\s*" + COST * 4 + r"(\S.*)$")


def number(s):
    return 0 if s == "." else int(s.replace(",", ""))


def inclusive(out_file):
    """Function name -> (D1 read misses, D1 write misses, first level
    instruction misses, instructions), inclusive of callees; a recursive
    function's outermost entry."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--show=D1mr,D1mw,I1mr,Ir", "--threshold=100",
                           out_file], capture_output=True, text=True, check=True)
    costs = {}
    for line in done.stdout.splitlines():
        m = ROW.match(line)
        if not m or "=>" in line:
            continue
        name = re.sub(r"\s*\[/.*$", "", m.group(5))
        costs.setdefault(name, tuple(number(m.group(k)) for k in range(1, 5)))
    return costs


def run(dialect, corpus, real, out_file):
    cmd = ["valgrind", "--tool=callgrind", "--cache-sim=yes", f"--callgrind-out-file={out_file}",
           sys.executable, "-c", CHILD, dialect, corpus, "1" if real else "0"]
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return inclusive(out_file)


def total(costs):
    """The program's totals: the largest inclusive row (the interpreter's main)."""
    return max(costs.values(), key=lambda c: c[3])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=3.0)
    ap.add_argument("--dialects", default="gfm,commonmark")
    ap.add_argument("--keep", metavar="DIR")
    args = ap.parse_args()
    if shutil.which("valgrind") is None or shutil.which("callgrind_annotate") is None:
        sys.exit("valgrind and callgrind_annotate are needed")
    tmp = args.keep or tempfile.mkdtemp()
    os.makedirs(tmp, exist_ok=True)
    corpus = os.path.join(tmp, "corpus.md")
    size = concatenate(find_markdown_files(), args.mb, corpus)
    print(f"{size / 1e6:.2f} MB concatenated; per input byte: D1 read misses, write misses, both, "
          "I1 misses, instructions")
    for dialect in args.dialects.split(","):
        base = total(run(dialect, corpus, False, os.path.join(tmp, f"{dialect}.base.out")))
        costs = run(dialect, corpus, True, os.path.join(tmp, f"{dialect}.out"))
        whole = total(costs)
        print(f"\n{dialect}: the process minus the same process converting nothing: "
              f"{(whole[0] + whole[1] - base[0] - base[1]) / size:.3f} misses, "
              f"{(whole[2] - base[2]) / size:.3f} instruction misses, "
              f"{(whole[3] - base[3]) / size:.1f} instructions a byte")
        print(f"{'phase':<40}{'D1 rd':>8}{'D1 wr':>8}{'D1':>8}{'I1':>8}{'instr':>8}")
        for row, fn in PHASES:
            found = next((c for name, c in costs.items() if fn in name), None)
            if found is None:
                print(f"{row:<40}" + f"{'-':>8}" * 5)
                continue
            rd, wr, i1, ir = found
            print(f"{row:<40}{rd / size:>8.4f}{wr / size:>8.4f}{(rd + wr) / size:>8.4f}{i1 / size:>8.4f}"
                  f"{ir / size:>8.1f}")


if __name__ == "__main__":
    main()
