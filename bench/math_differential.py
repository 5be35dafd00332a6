"""Guards the math engine's output while it is tuned: renders generated
formulas through the math probe (MathML inline and display, Office Math,
Typst, inlines) and stores, or compares against, one digest per formula.

    bench/math_differential.py save DIGESTS [count]
    bench/math_differential.py check DIGESTS [count]
"""
import hashlib
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROBE = ROOT / "build" / "tests" / "cpp" / "math_probe"


def digests(count):
    formulas = subprocess.run(
        [sys.executable, str(ROOT / "bench" / "math_formulas.py"), str(count)],
        check=True, capture_output=True, text=True).stdout
    out = subprocess.run([str(PROBE)], input=formulas, check=True,
                         capture_output=True, text=True).stdout
    lines = out.splitlines()
    sources = formulas.splitlines()
    if len(lines) != len(sources):
        sys.exit(f"probe gave {len(lines)} lines for {len(sources)} formulas")
    return sources, [hashlib.sha256(l.encode()).hexdigest()[:20] for l in lines]


def main():
    mode, path = sys.argv[1], Path(sys.argv[2])
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    sources, now = digests(count)
    if mode == "save":
        path.write_text("\n".join(now) + "\n")
        print(f"saved {len(now)} digests")
        return
    before = path.read_text().split()
    differ = [i for i, (a, b) in enumerate(zip(before, now)) if a != b]
    if len(before) != len(now):
        sys.exit(f"{len(before)} digests saved, {len(now)} now")
    for i in differ[:10]:
        print(f"differs: {sources[i]}")
    print(f"{len(now) - len(differ)} of {len(now)} identical")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
