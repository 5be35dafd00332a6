"""Org and RTF written to HTML a block at a time against the whole tree.

Seeds are our own writers' Org and RTF from installed markdown files (and
ORG-NEWS when installed); each case inserts syntax pieces into a seed and
cuts spans out of it, then converts it to HTML directly (the road that
writes each block as the reader finishes it) and through JSON (a road that
holds the whole tree). Prints the number of cases and of differences; the
differing inputs are saved in the current directory.

    PYTHONPATH=build/python python bench/stream_differential.py [--seconds 120] [--seed 1]
"""
import argparse
import glob
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
from _corpus import find_markdown_files  # noqa: E402

PIECES = {
    "org": ["\n* ", "[fn:1]", "[fn:1] x\n", "\n#+CAPTION: c\n", "\n| a | b |\n", "\n- ", "\n#+begin_quote\n",
            "\n#+end_quote\n", ":PROPERTIES:\n", ":END:\n", "\n\n", "*", "/", "[[", "]]", "\r\n", "#+TITLE: t\n",
            "\n-----\n", ": x\n"],
    "rtf": ["\\par ", "\\pard ", "\\intbl ", "\\cell ", "\\row ", "\\trowd\\cellx100 ", "{\\footnote x}",
            "\\ls1\\ilvl1 ", "{\\b ", "}", "{", "\\outlinelevel0 ", "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt r}}",
            "{\\*\\bkmkstart b}", "{\\*\\bkmkend b}", "\\line ", "\\f1 ", "{\\pict\\pngblip 00}", "\\'e9", "\\u8212?"],
}


def seeds(rnd):
    out = {"org": [], "rtf": []}
    files = find_markdown_files()
    rnd.shuffle(files)
    for f in files[:150]:
        try:
            text = open(f, encoding="utf-8").read()[:20000]
        except (OSError, UnicodeDecodeError):
            continue
        for fmt in out:
            try:
                out[fmt].append(_velorin.convert("markdown", fmt, text))
            except Exception:
                pass
    for f in glob.glob("/usr/share/emacs/*/etc/ORG-NEWS"):
        out["org"].append(open(f, encoding="utf-8").read()[:30000])
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=float, default=120)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rnd = random.Random(args.seed)
    pool = seeds(rnd)
    cases = differ = 0
    end = time.time() + args.seconds
    while time.time() < end:
        fmt = rnd.choice(sorted(pool))
        text = list(rnd.choice(pool[fmt]))
        for _ in range(rnd.randint(1, 8)):
            at = rnd.randrange(len(text) + 1)
            if rnd.random() < 0.7:
                text.insert(at, rnd.choice(PIECES[fmt]))
            else:
                del text[at:at + rnd.randint(1, 50)]
        text = "".join(text)
        data = text.encode("latin-1", "replace") if fmt == "rtf" else text
        try:
            direct = _velorin.convert(fmt, "html", data)
            whole = _velorin.convert("json", "html", _velorin.convert(fmt, "json", data))
        except Exception:
            continue
        cases += 1
        if direct != whole:
            differ += 1
            with open(f"stream-differs-{differ}.{fmt}", "wb") as f:
                f.write(data if isinstance(data, bytes) else data.encode())
    print(f"{cases} cases, {differ} differ")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
