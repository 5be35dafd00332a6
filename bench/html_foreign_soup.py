#!/usr/bin/env python3
"""Random soups of drawing, formula and page tags, read against html5lib.

Each case is 3 to 10 tags (start or end, drawn from TAGS) with a letter of
text after each; a case counts when the letters of the converted document
differ from those html5lib's body shows. Letters, not words: where the
blocks break is not compared. Text of script and style elements, which no
browser shows, is left out on html5lib's side.

    PYTHONPATH=build/python python bench/html_foreign_soup.py [--seeds 1,2,3] [--cases 3000] [--raw] [--show 5]

`--raw` adds style, script and textarea to the tags drawn.
"""

import argparse
import json
import random

import html5lib

from _velorin import convert

TAGS = ["svg", "math", "desc", "title", "annotation-xml", "mi", "foreignObject", "g", "a href=u", "div", "p",
        "b", "span", "table", "td"]
RAW_TAGS = ["style", "script", "textarea"]
UNSHOWN = {"script", "style"}


def our_letters(value, out):
    if isinstance(value, list):
        for v in value:
            our_letters(v, out)
    elif isinstance(value, dict):
        t, c = value.get("t"), value.get("c")
        if t == "Str":
            out.append(c)
        elif t in ("Code", "CodeBlock"):
            out.append(c[1])
        elif t in ("Note", "Image", "RawInline", "RawBlock", "Math"):
            return
        else:
            our_letters(c, out)


def html5lib_letters(element, out):
    if str(element.tag).rsplit("}", 1)[-1] in UNSHOWN:
        return
    out.append(element.text or "")
    for c in element:
        html5lib_letters(c, out)
        out.append(c.tail or "")


def squeeze(parts):
    return "".join("".join(parts).split())


def case(rng, tags):
    out = []
    for i in range(rng.randint(3, 10)):
        tag = rng.choice(tags)
        if rng.random() < 0.35:
            out.append("</%s>" % tag.split()[0])
        else:
            out.append("<%s>" % tag)
        out.append("abcdefghijklmnopqrstuvwxyz"[i])
    return "".join(out)


def differs(text):
    body = html5lib.parse(text, namespaceHTMLElements=False).find("body")
    theirs = []
    html5lib_letters(body, theirs)
    mine = []
    our_letters(json.loads(convert("html", "json", text))["blocks"], mine)
    return squeeze(mine) != squeeze(theirs), squeeze(mine), squeeze(theirs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seeds", default="1,2,3")
    parser.add_argument("--cases", type=int, default=3000)
    parser.add_argument("--raw", action="store_true", help="draw style, script and textarea too")
    parser.add_argument("--show", type=int, default=0, help="print this many differing cases per seed")
    args = parser.parse_args()
    tags = TAGS + (RAW_TAGS if args.raw else [])
    for seed in args.seeds.split(","):
        rng = random.Random(int(seed))
        count, shown = 0, 0
        for _ in range(args.cases):
            text = case(rng, tags)
            bad, mine, theirs = differs(text)
            if bad:
                count += 1
                if shown < args.show:
                    shown += 1
                    print("  %s\n    ours %r, html5lib %r" % (text, mine, theirs))
        print("seed %s: %d of %d cases differ" % (seed, count, args.cases))


if __name__ == "__main__":
    main()
