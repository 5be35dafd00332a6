"""What markdown to HTML costs: instructions per byte, wall speed and peak
memory, on the markdown files of this machine.

Usage: PYTHONPATH=build/python python bench/markdown_cost.py [--mb 2] [--runs 3]
           [--dialects markdown,gfm,commonmark] [--no-callgrind] [--no-memory]
           [--peer-mb 10] [--peer-rounds 5] [--no-peer] [--cache-misses]
           [--before DIR] [--peer-only] [--warm N]

The corpus is gathered at run time (`_corpus.py`): distinct files in name
order until `--mb` megabytes. For each dialect, to `html`:

- instructions per byte: `valgrind --tool=callgrind` counts the instructions
  of a child that converts every file, minus those of the same child that
  reads the files and converts nothing (the interpreter's start-up and the
  file reading); counts repeat exactly, wall time on a shared machine does
  not;
- MB/s: the best of `--runs` timed passes over the files in one child;
- peak memory: the child's peak resident set minus its resident set before
  the call, converting the concatenation of every file found (all sizes).

cmark-gfm (with the table, strikethrough, autolink and tasklist
extensions) and cmark are measured the same way on the same bytes when they
are installed, and the ratios are printed last; without them their rows
say so.

Side by side with md4c (`md4c_driver.c`, built here with the system
compiler `cc` when pkg-config finds `md4c-html`; skipped with a note
otherwise): the first files up to `--peer-mb` megabytes, concatenated, are
converted to HTML by `gfm` and `commonmark` and by md4c with its GitHub
dialect and plain CommonMark, one conversion per fresh process, alternating,
`--peer-rounds` rounds, and once under callgrind for instructions per
byte (with `--cache-misses`, once more under cachegrind for first level
data cache misses per byte). Each process measures its one call: user and system
seconds and minor page faults (getrusage), wall seconds, and peak resident
memory above the resident set just before the call (the peak is reset
first). md4c appends
its output to a growing buffer, as a caller keeping the result would. For
velorin the result `str` is reported apart: it is part of the peak, and when
the text holds a character beyond the Basic Multilingual Plane it takes four
bytes per character. Medians are printed. With `--before DIR` (a directory
holding another build's `_velorin` module), that build's rows are measured in
the same rounds, alternating with the others, so that a change is compared
under the same load. With `--warm N`, the rounds are run once more with
each process converting the file N times: the median of its later calls
shows what a conversion costs once the process has converted before
(memory the module keeps for the thread's next call is then reused).
`--peer-only` runs the side-by-side comparison alone.
"""
import argparse
import os
import statistics
import re
import shutil
import subprocess
import sys
import tempfile
import time

from _corpus import concatenate, find_markdown_files

CHILD = r"""
import sys, time
from _velorin import convert
mode, dialect, listing = sys.argv[1], sys.argv[2], sys.argv[3]
texts = []
for path in open(listing, encoding="utf-8").read().split("\n"):
    if path:
        with open(path, encoding="utf-8") as f:
            texts.append(f.read())
if mode == "count":
    for t in texts:
        convert(dialect, "html", t)
elif mode == "time":
    best = float("inf")
    for _ in range(int(sys.argv[4])):
        start = time.perf_counter()
        for t in texts:
            convert(dialect, "html", t)
        best = min(best, time.perf_counter() - start)
    print(best)
elif mode == "memory":
    def rss(field):
        for line in open("/proc/self/status"):
            if line.startswith(field):
                return int(line.split()[1]) * 1024
    text = "".join(texts)
    del texts
    # Reset the peak so that it measures the call, not the reading before it.
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    base = rss("VmRSS:")
    convert(dialect, "html", text)
    print(len(text.encode()), rss("VmHWM:") - base)
"""

PEER_CHILD = r"""
import resource, sys, time
from _velorin import convert
dialect, path = sys.argv[1], sys.argv[2]
repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 1
with open(path, encoding="utf-8") as f:
    text = f.read()
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
convert(dialect, "html", "*warm* up")
for _ in range(repeats):
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    base = status("VmRSS:")
    r0 = resource.getrusage(resource.RUSAGE_SELF)
    w0 = time.perf_counter()
    out = convert(dialect, "html", text)
    w1 = time.perf_counter()
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    print(r1.ru_utime - r0.ru_utime, r1.ru_stime - r0.ru_stime, w1 - w0, status("VmHWM:") - base,
          len(out.encode()), sys.getsizeof(out), r1.ru_minflt - r0.ru_minflt, flush=True)
    del out
"""

MD4C_FLAGS = {"gfm": "gfm", "commonmark": "commonmark"}


def build_md4c_driver(tmp):
    """The md4c driver built with the system compiler, or None and why not."""
    if shutil.which("cc") is None or shutil.which("pkg-config") is None:
        return None, "no cc or pkg-config"
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "md4c-html"], capture_output=True, text=True)
    if flags.returncode != 0:
        return None, "md4c-html not installed (apt-get install libmd4c-dev libmd4c-html0-dev)"
    exe = os.path.join(tmp, "md4c_driver")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "md4c_driver.c")
    built = subprocess.run(["cc", "-O2", "-o", exe, src] + flags.stdout.split(), capture_output=True, text=True)
    if built.returncode != 0:
        return None, "md4c driver did not build:\n" + built.stderr
    return exe, None


def peer_instructions(driver, corpus, size, tmp, env, misses=False, before_env=None):
    """Instructions per input byte under callgrind, and with `misses` first
    level data cache misses per input byte under cachegrind's simulation:
    velorin's child converting the corpus once minus the same child only
    reading it; md4c's driver on the corpus minus the driver on an empty
    file."""
    listing, empty = os.path.join(tmp, "peer.list"), os.path.join(tmp, "empty.md")
    with open(listing, "w", encoding="utf-8") as f:
        f.write(corpus)
    open(empty, "wb").close()
    counters = [("ipb", callgrind_instructions)] + ([("d1", cachegrind_d1_misses)] if misses else [])
    out = {}
    builds = [("", env)] + ([(", before", before_env)] if before_env else [])
    for key, count in counters:
        base = count(child(["read", "gfm", listing], env), env)
        for dialect, md4c_flag in MD4C_FLAGS.items():
            for suffix, build_env in builds:
                n = count(child(["count", dialect, listing], build_env), build_env)
                out.setdefault(f"velorin {dialect}{suffix}", {})[key] = (n - base) / size
            if driver:
                n = count([driver, corpus, md4c_flag])
                n0 = count([driver, empty, md4c_flag])
                out.setdefault(f"md4c {dialect}", {})[key] = (n - n0) / size
    return out


def call_rows(stdout, warm):
    """The calls a child printed, a row each; with `warm`, the median of
    every call after the first (the process's later, warm calls)."""
    rows = [list(map(float, line.split())) for line in stdout.splitlines() if line.strip()]
    if warm:
        rows = rows[1:]
    return [statistics.median(col) for col in zip(*rows)]


def peer_comparison(files, mb, rounds, tmp, env, count, misses=False, before_env=None, warm=0):
    corpus = os.path.join(tmp, "peer.md")
    size = concatenate(files, mb, corpus)
    print(f"\nside by side with md4c: {size / 1e6:.2f} MB concatenated, {rounds} rounds, medians")
    driver, why = build_md4c_driver(tmp)
    if driver is None:
        print(f"  md4c skipped: {why}")
    builds = ([(", before", before_env)] if before_env else []) + [("", env)]
    counts = peer_instructions(driver, corpus, size, tmp, env, misses, before_env) if count else {}
    for repeats in ([1] + ([warm] if warm > 1 else [])):
        if repeats > 1:
            print(f"\nwarm calls: {repeats} conversions per process, the median of all but the first, "
                  f"then of the {rounds} rounds")
        med = peer_rounds(driver, corpus, rounds, builds, repeats)
        peer_table(med, counts if repeats == 1 else {}, size, misses, builds)


def peer_rounds(driver, corpus, rounds, builds, repeats):
    samples = {}
    warm = repeats > 1
    for _ in range(rounds):
        for dialect, md4c_flag in MD4C_FLAGS.items():
            for suffix, build_env in builds:
                done = subprocess.run([sys.executable, "-c", PEER_CHILD, dialect, corpus, str(repeats)],
                                      env=build_env, capture_output=True, text=True, check=True)
                user, system, wall, peak, out_bytes, str_bytes, faults = call_rows(done.stdout, warm)
                samples.setdefault(f"velorin {dialect}{suffix}", []).append(
                    (user, system, wall, peak, faults, str_bytes))
            if driver:
                done = subprocess.run([driver, corpus, md4c_flag, str(repeats)], capture_output=True, text=True,
                                      check=True)
                user, system, wall, peak, out_bytes, faults = call_rows(done.stdout, warm)
                samples.setdefault(f"md4c {dialect}", []).append((user, system, wall, peak, faults, 0.0))
    return {name: [statistics.median(col) for col in zip(*rows)] for name, rows in samples.items()}


def peer_table(med, counts, size, misses, builds):
    print(f"{'converter':<30}{'instr/byte':>11}{'D1 miss/B' if misses else '':>{10 if misses else 0}}{'user s':>9}{'sys s':>9}{'wall s':>9}{'faults':>8}{'peak MB':>10}"
          f"{'x input':>9}{'result str MB':>15}{'peak-str MB':>13}{'x input':>9}")
    for name, (user, system, wall, peak, faults, str_bytes) in med.items():
        ours = peak - str_bytes
        extra = (f"{str_bytes / 1e6:>15.1f}{ours / 1e6:>13.1f}{ours / size:>9.2f}" if str_bytes else "")
        instr = f"{counts[name]['ipb']:.1f}" if name in counts else "-"
        d1 = (f"{counts[name]['d1']:>10.3f}" if name in counts else f"{'-':>10}") if misses else ""
        print(f"{name:<30}{instr:>11}{d1}{user:>9.3f}{system:>9.3f}{wall:>9.3f}{faults:>8.0f}{peak / 1e6:>10.1f}"
              f"{peak / size:>9.2f}{extra}")
    for dialect in MD4C_FLAGS:
        for suffix, _ in builds:
            a, b = med.get(f"velorin {dialect}{suffix}"), med.get(f"md4c {dialect}")
            if a and b:
                # Warm md4c calls may touch no new page at all.
                ratio = lambda x, y, f: format(x / y, f) + "x" if y else "-"
                print(f"velorin {dialect}{suffix} / md4c: user {ratio(a[0], b[0], '.2f')}, "
                      f"wall {ratio(a[2], b[2], '.2f')}, peak {ratio(a[3], b[3], '.2f')}, "
                      f"page faults {ratio(a[4], b[4], '.1f')}")


CMARK = {
    "cmark-gfm": ["cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e", "tasklist"],
    "cmark": ["cmark"],
}


def cachegrind_d1_misses(cmd, env=None):
    """First level data cache misses of the command in cachegrind's
    simulation (repeatable, unlike hardware counters, which this kind of
    machine may not offer)."""
    full = ["valgrind", "--tool=cachegrind", "--cache-sim=yes", "--cachegrind-out-file=/dev/null"] + cmd
    done = subprocess.run(full, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    m = re.search(r"D1\s+misses:\s*([\d,]+)", done.stderr)
    if not m:
        sys.exit("no D1 miss count in cachegrind's report:\n" + done.stderr)
    return int(m.group(1).replace(",", ""))


def callgrind_instructions(cmd, env=None, stdin=None):
    """Instructions the command executes, counted by callgrind."""
    full = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd
    done = subprocess.run(full, env=env, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True, check=True)
    m = re.search(r"Collected\s*:\s*(\d+)", done.stderr)
    if not m:
        sys.exit("no instruction count in callgrind's report:\n" + done.stderr)
    return int(m.group(1))


def child(args, env):
    return [sys.executable, "-c", CHILD] + args


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=2.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--dialects", default="markdown,gfm,commonmark")
    ap.add_argument("--no-callgrind", action="store_true")
    ap.add_argument("--no-memory", action="store_true")
    ap.add_argument("--peer-mb", type=float, default=10.0)
    ap.add_argument("--peer-rounds", type=int, default=5)
    ap.add_argument("--no-peer", action="store_true")
    ap.add_argument("--peer-only", action="store_true", help="only the side-by-side comparison with md4c")
    ap.add_argument("--warm", type=int, default=0, metavar="N",
                    help="also convert the file N times per process and report the later calls")
    ap.add_argument("--before", metavar="DIR", help="another build's module directory, measured alongside")
    ap.add_argument("--cache-misses", action="store_true",
                    help="also count first level data cache misses of the side-by-side calls (cachegrind, slow)")
    args = ap.parse_args()

    every = find_markdown_files()
    env = dict(os.environ)
    before_env = dict(env, PYTHONPATH=os.path.abspath(args.before)) if args.before else None
    have_valgrind = shutil.which("valgrind") is not None and not args.no_callgrind
    if args.peer_only:
        peer_comparison(every, args.peer_mb, args.peer_rounds, tempfile.mkdtemp(), env, have_valgrind,
                        args.cache_misses, before_env, args.warm)
        return
    files, size = [], 0
    for f in every:
        if size >= args.mb * 1e6:
            break
        files.append(f)
        size += os.path.getsize(f)
    tmp = tempfile.mkdtemp()
    listing = os.path.join(tmp, "files")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("\n".join(files))
    all_listing = os.path.join(tmp, "all")
    with open(all_listing, "w", encoding="utf-8") as f:
        f.write("\n".join(every))
    corpus = os.path.join(tmp, "corpus.md")
    with open(corpus, "wb") as out:
        for p in files:
            with open(p, "rb") as inp:
                out.write(inp.read())
    print(f"corpus: {len(files)} files, {size / 1e6:.2f} MB; memory on {len(every)} files concatenated")

    rows = {}
    base_read = (callgrind_instructions(child(["read", "markdown", listing], env), env) if have_valgrind else 0)
    for d in args.dialects.split(","):
        row = {}
        if have_valgrind:
            n = callgrind_instructions(child(["count", d, listing], env), env)
            row["ipb"] = (n - base_read) / size
        out = subprocess.run(child(["time", d, listing, str(args.runs)], env), env=env, capture_output=True,
                             text=True, check=True)
        row["mbs"] = size / 1e6 / float(out.stdout)
        if not args.no_memory:
            out = subprocess.run(child(["memory", d, all_listing], env), env=env, capture_output=True, text=True,
                                 check=True)
            nbytes, peak = map(int, out.stdout.split())
            row["peak"] = peak / 1e6
            row["peak_ratio"] = peak / nbytes
        rows[f"velorin {d}"] = row

    for name, cmd in CMARK.items():
        if shutil.which(cmd[0]) is None:
            rows[name] = None
            continue
        row = {}
        if have_valgrind:
            with open(corpus, "rb") as inp:
                n = callgrind_instructions(cmd, stdin=inp)
            with open(os.devnull, "rb") as inp:
                n0 = callgrind_instructions(cmd, stdin=inp)
            row["ipb"] = (n - n0) / size
        best = float("inf")
        for _ in range(args.runs):
            with open(corpus, "rb") as inp:
                start = time.perf_counter()
                subprocess.run(cmd, stdin=inp, stdout=subprocess.DEVNULL, check=True)
                best = min(best, time.perf_counter() - start)
        row["mbs"] = size / 1e6 / best
        rows[name] = row

    print(f"{'converter':<22}{'instr/byte':>12}{'MB/s':>10}{'peak MB':>10}{'peak/input':>12}")
    for name, row in rows.items():
        if row is None:
            print(f"{name:<22}  (not installed)")
            continue
        ipb = f"{row['ipb']:.1f}" if "ipb" in row else "-"
        peak = f"{row['peak']:.1f}" if "peak" in row else "-"
        ratio = f"{row['peak_ratio']:.2f}" if "peak_ratio" in row else "-"
        print(f"{name:<22}{ipb:>12}{row['mbs']:>10.1f}{peak:>10}{ratio:>12}")
    print()
    for ours, theirs in (("velorin markdown", "cmark-gfm"), ("velorin gfm", "cmark-gfm"),
                         ("velorin commonmark", "cmark")):
        a, b = rows.get(ours), rows.get(theirs)
        if not a or not b:
            continue
        parts = []
        if "ipb" in a and "ipb" in b:
            parts.append(f"instructions {a['ipb'] / b['ipb']:.2f}x")
        parts.append(f"speed {a['mbs'] / b['mbs']:.2f}x")
        print(f"{ours} / {theirs}: " + ", ".join(parts))
    if not args.no_peer:
        peer_comparison(every, args.peer_mb, args.peer_rounds, tmp, env, have_valgrind, args.cache_misses,
                        before_env, args.warm)


if __name__ == "__main__":
    main()
