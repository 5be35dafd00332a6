"""Quotes of HTML manuals through the markdown writers and back.

Usage: python bench/markdown_quote_round_trip.py BEFORE AFTER [--max-files N]

The HTML manuals in /usr/share/doc are read (their straight quotes stay
straight), written in markdown dialects that read with smart punctuation,
and read again; a file agrees when the quote characters of its plain text,
in order, are the same both ways. BEFORE and AFTER are directories holding
`_velorin`; each is run in its own process.
"""
import argparse
import glob
import json
import subprocess
import sys

DIALECTS = ["markdown", "commonmark_x", "markdown_strict+smart"]

CHILD = r'''
import json, re, sys
sys.path.insert(0, sys.argv[1])
import _velorin as v
files, dialects = json.loads(sys.stdin.read())
quotes = re.compile("['\"\u2018\u2019\u201c\u201d]")
res = {}
for fmt in dialects:
    same = total = 0
    for f in files:
        try:
            tree = v.convert("html", "json", open(f, encoding="utf-8").read())
            a = v.convert("json", "plain", tree, wrap="none")
            b = v.convert(fmt, "plain", v.convert("json", fmt, tree), wrap="none")
        except Exception:
            continue
        total += 1
        same += quotes.findall(a) == quotes.findall(b)
    res[fmt] = [same, total]
print(json.dumps(res))
'''


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("before")
    ap.add_argument("after")
    ap.add_argument("--max-files", type=int, default=300)
    args = ap.parse_args()
    files = sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True))[: args.max_files]
    for label, build in (("before", args.before), ("after", args.after)):
        run = subprocess.run([sys.executable, "-c", CHILD, build], input=json.dumps([files, DIALECTS]),
                             capture_output=True, text=True, check=True)
        for fmt, (same, total) in json.loads(run.stdout).items():
            print(f"{label:6} {fmt:22} {same} of {total} keep their quotes")


if __name__ == "__main__":
    main()
