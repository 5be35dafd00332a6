#!/usr/bin/env python3
"""Counts the mixes of apostrophe runs and words that the MediaWiki reader
reads as the wiki's own apostrophe rules do.

Lines of words and runs of 2 to 7 apostrophes (one to three lines a mix)
are generated from a fixed seed. The wiki's rules (a run of four is an
apostrophe and a bold mark, a longer run than five its extra apostrophes
and a mark of five, one bold mark read as an italic one on a line with odd
counts of both, then the bold/italic/both state machine per line) give
tags; the reader's JSON gives a tree. A mix agrees when both give the same
spans (kind and text, blanks at their edges aside, empty ones dropped) and
the same visible text. With --judge, wikitextparser's spans are counted
against the rules too (words only, its own granularity).

    PYTHONPATH=build/python python bench/mediawiki_apostrophes.py [--count N] [--show K]
    python bench/mediawiki_apostrophes.py --module /work/before/build/python
"""

import argparse
import json
import random
import re
import sys

WORDS = ["alpha", "beta", "gamma", "x", "y", "l", "a b", "it's"]
SEPARATORS = ["", " ", " "]


def mixes(count, seed):
    rnd = random.Random(seed)

    def line():
        parts = []
        for _ in range(rnd.randint(1, 7)):
            parts.append("'" * rnd.randint(2, 7) if rnd.random() < 0.5 else rnd.choice(WORDS))
            parts.append(rnd.choice(SEPARATORS))
        return "".join(parts).strip()

    for _ in range(count):
        yield "\n".join(line() for _ in range(rnd.randint(1, 3)))


def wiki_line(text):
    """The wiki's tags for one line."""
    arr = re.split(r"(''+)", text)
    if len(arr) == 1:
        return text
    bold = italic = 0
    for i in range(1, len(arr), 2):
        n = len(arr[i])
        if n == 4:
            arr[i - 1] += "'"
            arr[i] = "'''"
        elif n > 5:
            arr[i - 1] += "'" * (n - 5)
            arr[i] = "'''''"
        n = len(arr[i])
        italic += n in (2, 5)
        bold += n in (3, 5)
    if bold % 2 and italic % 2:
        single = multi = space = -1
        for i in range(1, len(arr), 2):
            if len(arr[i]) != 3:
                continue
            x1 = arr[i - 1][-1:]
            x2 = arr[i - 1][-2:-1] if len(arr[i - 1]) >= 2 else arr[i - 1][:1]
            if x1 == " ":
                space = i if space == -1 else space
            elif x2 == " ":
                single = i
                break
            elif multi == -1:
                multi = i
        at = single if single > -1 else multi if multi > -1 else space
        if at > -1:
            arr[at] = "''"
            arr[at - 1] += "'"
    out, buf, st = "", "", ""
    for i, r in enumerate(arr):
        if i % 2 == 0:
            if st == "both":
                buf += r
            else:
                out += r
            continue
        n = len(r)
        if n == 2:
            out, st = {"i": (out + "</i>", ""), "bi": (out + "</i>", "b"), "ib": (out + "</b></i><b>", "b"),
                       "both": (out + "<b><i>" + buf + "</i>", "b")}.get(st, (out + "<i>", st + "i"))
        elif n == 3:
            out, st = {"b": (out + "</b>", ""), "bi": (out + "</i></b><i>", "i"), "ib": (out + "</b>", "i"),
                       "both": (out + "<i><b>" + buf + "</b>", "i")}.get(st, (out + "<b>", st + "b"))
        elif st == "":
            buf, st = "", "both"
        else:
            out += {"b": "</b><i>", "i": "</i><b>", "bi": "</i></b>", "ib": "</b></i>",
                    "both": "<i><b>" + buf + "</b></i>"}[st]
            st = {"b": "i", "i": "b"}.get(st, "")
    out += {"b": "</b>", "ib": "</b></i>", "i": "</i>", "bi": "</i></b>"}.get(st, "")
    if st == "both" and buf:
        out += "<b><i>" + buf + "</i></b>"
    return out


def wiki_spans(text):
    """(kind, text) of every non-empty element and the visible text."""
    html = "\n".join(wiki_line(line) for line in text.split("\n"))
    spans, stack, shown = [], [], ""
    for tok in re.split(r"(</?[bi]>)", html):
        m = re.fullmatch(r"<(/?)([bi])>", tok)
        if not m:
            shown += tok
            for s in stack:
                s[1] += tok
        elif m.group(1):
            for k in range(len(stack) - 1, -1, -1):
                if stack[k][0] == m.group(2):
                    spans.append(stack.pop(k))
                    break
        else:
            stack.append([m.group(2), ""])
    return sorted((k, " ".join(t.split())) for k, t in spans if t.strip()), " ".join(shown.split())


def tree_spans(doc):
    spans = []

    def text(v):
        if isinstance(v, list):
            return "".join(text(x) for x in v)
        if not isinstance(v, dict):
            return ""
        t, c = v.get("t"), v.get("c")
        if t == "Str":
            return c
        if t in ("Space", "SoftBreak"):
            return " "
        inner = text(c)
        if t in ("Emph", "Strong") and inner.strip():
            spans.append(("i" if t == "Emph" else "b", " ".join(inner.split())))
        return inner

    shown = " ".join(text(b.get("c")) for b in doc["blocks"])
    return sorted(spans), " ".join(shown.split())


def judge_spans(text):
    import wikitextparser as wtp
    words = re.compile(r"[^\W_]+")
    p = wtp.parse(text)
    found = [("b", tuple(words.findall(wtp.parse(b.text).plain_text()))) for b in p.get_bolds()]
    found += [("i", tuple(words.findall(wtp.parse(i.text).plain_text()))) for i in p.get_italics()]
    return sorted(x for x in found if x[1])


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--count", type=int, default=40_000)
    ap.add_argument("--seed", type=int, default=10)
    ap.add_argument("--show", type=int, default=0, help="print this many disagreeing mixes")
    ap.add_argument("--module", help="directory of the _velorin module to load first")
    ap.add_argument("--judge", action="store_true", help="also count wikitextparser against the rules")
    args = ap.parse_args()
    if args.module:
        sys.path.insert(0, args.module)
    import _velorin
    agree = judged = shown = 0
    for text in mixes(args.count, args.seed):
        want = wiki_spans(text)
        got = tree_spans(json.loads(_velorin.convert("mediawiki", "json", text)))
        if got == want:
            agree += 1
        elif shown < args.show:
            shown += 1
            print(repr(text), "\n  ours", got, "\n  wiki", want)
        if args.judge:
            words = re.compile(r"[^\W_]+")
            rules = sorted((k, tuple(words.findall(t))) for k, t in want[0])
            judged += judge_spans(text) == [x for x in rules if x[1]]
    print(f"agree {agree} of {args.count}")
    if args.judge:
        print(f"wikitextparser agrees with the rules on {judged} of {args.count}")


if __name__ == "__main__":
    main()
