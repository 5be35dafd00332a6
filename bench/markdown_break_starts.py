"""Random paragraphs of block-marker words, spaces and hard breaks, written
by the markdown and CommonMark writers and read back by our readers.

Usage: PYTHONPATH=build/python python bench/markdown_break_starts.py [--count 2000] [--seed 1] [--show 5]

Each paragraph mixes words that open a block at a line start ("-", "==",
"1.", "~~~", "#", "-- --", ...) with letters, single and doubled spaces, hard breaks
and spans without attributes around a few words. It is written in every
dialect at several widths and with line breaks preserved, and read back by
the dialect's reader: the result must be one paragraph with the same text
(runs of spaces count as one, spaces at a hard break as none). Prints, by
dialect, how many writings come back otherwise, and the first few. With
--cmark-gfm the commonmark and gfm writings are also rendered by cmark-gfm,
which must make one paragraph of each.
"""
import argparse
import json
import random
import re
import subprocess

import _velorin

WORDS = ["a", "bb", "cccccccccc", "-", "--", "---", "+", "*", "=", "==", "===", "1.", "1)", "2.", "#",
         "##", "~~~", "```", ">", ":", "~", "|", "|-|", ":---", "- c", "1. c", "# c", "> c", "(1)", "a.",
         "-- --", "-- -", "- - -", "** *", "_ _ _"]
DIALECTS = ["commonmark", "gfm", "commonmark_x", "markdown", "markdown_strict", "markdown_phpextra",
            "markdown_mmd"]
WRITINGS = [{"columns": 3}, {"columns": 6}, {"columns": 12}, {"wrap": "preserve"}, {}]


def words_of(w):
    out = []
    for i, part in enumerate(w.split(" ")):
        if i:
            out.append({"t": "Space"})
        out.append({"t": "Str", "c": part})
    return out


def random_para(rng):
    # Now and then the paragraph opens with a marker word itself.
    inl = words_of(rng.choice(WORDS)) if rng.random() < 0.3 else [{"t": "Str", "c": "a"}]
    for _ in range(rng.randint(1, 6)):
        sep = rng.choice(["sp", "sp", "sp2", "lb", "lb_sp"])
        inl += {"sp": [{"t": "Space"}], "sp2": [{"t": "Space"}, {"t": "Space"}],
                "lb": [{"t": "LineBreak"}], "lb_sp": [{"t": "LineBreak"}, {"t": "Space"}]}[sep]
        w = words_of(rng.choice(WORDS))
        if rng.random() < 0.2:
            w = [{"t": "Span", "c": [["", [], []], w]}]
        inl += w
    return inl


def text_of(inlines):
    out = []

    def walk(xs):
        for x in xs:
            t = x["t"]
            if t == "Str":
                out.append(x["c"])
            elif t in ("Space", "SoftBreak"):
                out.append(" ")
            elif t == "LineBreak":
                out.append("\n")
            elif t == "Span":
                walk(x["c"][1])
            else:
                out.append("<%s>" % t)
    walk(inlines)
    s = re.sub(" +", " ", "".join(out))
    return re.sub(" ?\n ?", "\n", s).strip(" ")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--show", type=int, default=5)
    ap.add_argument("--cmark-gfm", action="store_true")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    paras = [random_para(rng) for _ in range(args.count)]
    for d in DIALECTS:
        bad, shown = 0, 0
        for inl in paras:
            doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {},
                              "blocks": [{"t": "Para", "c": inl}]})
            want = text_of(inl)
            for how in WRITINGS:
                md = _velorin.convert("json", d, doc, **how)
                back = json.loads(_velorin.convert(d, "json", md))["blocks"]
                ok = len(back) == 1 and back[0]["t"] == "Para" and text_of(back[0]["c"]) == want
                if not ok:
                    bad += 1
                    if shown < args.show:
                        shown += 1
                        print(f"  {d} {how}: {want!r} -> {md!r} -> {[b['t'] for b in back]}")
                    break
        print(f"{d}: {bad} of {len(paras)} paragraphs read back otherwise")
    if args.cmark_gfm:
        for d in ("commonmark", "gfm"):
            sources = []
            for inl in paras:
                doc = json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {},
                                  "blocks": [{"t": "Para", "c": inl}]})
                sources += [_velorin.convert("json", d, doc, **how) for how in WRITINGS]
            # One process for all: a rule keeps the writings apart.
            ext = ["-e", "table", "-e", "strikethrough"] if d == "gfm" else []
            out = subprocess.run(["cmark-gfm", *ext], capture_output=True,
                                 text=True, input="\n\n* * *\n\n".join(sources), check=True).stdout
            parts = out.split("<hr />\n")
            bad = sum(1 for part in parts if part.count("<p>") != 1 or re.search(r"<(h\d|ol|ul|pre|hr|table)", part))
            print(f"{d} through cmark-gfm: {bad} of {len(sources)} writings are not one paragraph")


if __name__ == "__main__":
    main()
