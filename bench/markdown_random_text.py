"""Random one-paragraph texts written as markdown and read back.

Usage: PYTHONPATH=build/python python bench/markdown_random_text.py [--count 3000] [--seed 1]

Each text (letters, digits, the punctuation markdown gives meaning to,
URL and address fragments, wide and combining characters) becomes one
paragraph of Str and Space inlines. Its gfm output is rendered by
`cmark-gfm` (with the autolink, strike-through and table extensions) and the
visible text of the HTML compared with the input; its markdown_strict output
is read back by our markdown_strict reader and its plain text compared.
Prints the share that agrees for each and the first few texts that do not.
"""
import argparse
import html.parser
import json
import os
import random
import shutil
import subprocess
import sys

import _velorin

PIECES = (list("abcxyzAIVX019") * 3 + list("*_`[]()<>!#&~^|$@\\:;.-+=\"'/{}%?,") +
          ["http://x.org", "www.a.com", "a@b.co", "https://e.x/p?q=1", "&amp;", "&#38;", "1.", "a.",
           "iv.", "(a)", "#.", "---", "***", "漢字", "é", "e\u0301", "<b>", "</i>", "<!--", "-->", "`x`",
           "[a](b)", "![a](b)", "**", "__", "~~", ":::", "```", "|a|", "\\*", "&copy;", "@key", "^x^",
           "~y~", "$x$", "[^1]", "<http://x>", "www.x.org/a_b", "x_y_z", "2 > 1"])


def random_text(rng):
    words = []
    for _ in range(rng.randint(1, 12)):
        words.append("".join(rng.choice(PIECES) for _ in range(rng.randint(1, 4))))
    return " ".join(words)


def document(text):
    inlines = []
    for i, w in enumerate(text.split(" ")):
        if i:
            inlines.append({"t": "Space"})
        inlines.append({"t": "Str", "c": w})
    return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {},
                       "blocks": [{"t": "Para", "c": inlines}]})


class TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def visible(html_text):
    p = TextOf()
    p.feed(html_text)
    p.close()
    return " ".join("".join(p.parts).split())


def squash(text):
    return " ".join(text.split())


def cmark_gfm_texts(sources):
    """Each source rendered by cmark-gfm in one process; the texts are kept
    apart by a thematic break between them."""
    sep = "\n\n* * *\n\n"
    out = subprocess.run(["cmark-gfm", "-e", "autolink", "-e", "strikethrough", "-e", "table"],
                         input=sep.join(sources), capture_output=True, text=True, check=True).stdout
    return [visible(part) for part in out.split("<hr />")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    texts = [random_text(rng) for _ in range(args.count)]
    docs = [document(t) for t in texts]

    if shutil.which("cmark-gfm"):
        gfm = [_velorin.convert("json", "gfm", d) for d in docs]
        rendered = cmark_gfm_texts(gfm)
        bad = [(t, g, r) for t, g, r in zip(texts, gfm, rendered) if squash(t) != r]
        if len(rendered) != len(texts):
            print("cmark-gfm output did not split into one part per text")
        print(f"gfm -> cmark-gfm: {len(texts) - len(bad)} of {len(texts)} agree "
              f"({100 * (len(texts) - len(bad)) / len(texts):.2f}%)")
        for t, g, r in bad[:8]:
            print(f"  text {t!r}\n  gfm  {g!r}\n  seen {r!r}")
    else:
        print("cmark-gfm not found: gfm part skipped")

    bad = []
    for t, d in zip(texts, docs):
        written = _velorin.convert("json", "markdown_strict", d)
        back = _velorin.convert("markdown_strict", "plain", written, wrap="none")
        if squash(back) != squash(t):
            bad.append((t, written, back))
    print(f"markdown_strict -> markdown_strict: {len(texts) - len(bad)} of {len(texts)} agree "
          f"({100 * (len(texts) - len(bad)) / len(texts):.2f}%)")
    for t, w, b in bad[:8]:
        print(f"  text {t!r}\n  out  {w!r}\n  back {b!r}")


if __name__ == "__main__":
    main()
