"""html -> json through `convert` on a generated corpus of HTML pages,
against Python's html.parser (and lxml.html when installed) parsing the same
pages in the same run. Prints MB/s and the ratios.

    PYTHONPATH=build/python .venv/bin/python bench/html_reader.py [--mb 8] [--runs 3]
"""
import argparse
import html.parser
import random
import time

import _velorin

WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "caf&eacute;", "na&iuml;ve", "&lt;tag&gt;", "x&amp;y",
         "conversion", "documents", "\u00fcber", "\u2014", "tree"]


def sentence(rng, n):
    out = []
    for _ in range(n):
        w = rng.choice(WORDS)
        r = rng.random()
        if r < 0.05:
            w = f"<em>{w}</em>"
        elif r < 0.08:
            w = f"<strong>{w} {rng.choice(WORDS)}</strong>"
        elif r < 0.10:
            w = f'<a href="https://example.org/{w}?a=1&amp;b=2" title="t">{w}</a>'
        elif r < 0.12:
            w = f"<code>{w}()</code>"
        out.append(w)
    return " ".join(out)


def page(rng, n_blocks):
    parts = ["<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Page</title>"
             "<meta name=\"author\" content=\"A. Writer\"><style>body{margin:0}</style></head><body>\n"]
    for i in range(n_blocks):
        k = i % 8
        if k == 0:
            parts.append(f"<h{1 + i % 3} id=\"s{i}\">{sentence(rng, 4)}</h{1 + i % 3}>\n")
        elif k == 1:
            items = "".join(f"<li>{sentence(rng, 8)}</li>\n" for _ in range(4))
            parts.append(f"<ul class=\"list\">\n{items}</ul>\n")
        elif k == 2:
            parts.append("<pre><code class=\"language-python\">def f(x):\n    return x &lt; 2\n</code></pre>\n")
        elif k == 3:
            parts.append(f"<blockquote><p>{sentence(rng, 20)}</p></blockquote>\n")
        elif k == 4:
            parts.append(f"<div class=\"note\"><p>{sentence(rng, 15)}</p><p>{sentence(rng, 10)}</p></div>\n")
        elif k == 5:
            parts.append(f"<dl><dt>{sentence(rng, 2)}</dt><dd>{sentence(rng, 12)}</dd></dl>\n")
        else:
            parts.append(f"<p>{sentence(rng, 50)}<br>\n{sentence(rng, 20)}</p>\n")
    parts.append("<script>var x = 1 < 2;</script></body></html>\n")
    return "".join(parts)


def best(runs, f):
    t = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - start)
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=8)
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    rng = random.Random(7)
    pages, size = [], 0
    while size < args.mb * 1e6:
        p = page(rng, rng.randint(40, 200))
        pages.append(p)
        size += len(p.encode())
    mb = size / 1e6

    def ours():
        for p in pages:
            _velorin.convert("html", "json", p)

    def stdlib():
        for p in pages:
            parser = html.parser.HTMLParser()
            parser.feed(p)
            parser.close()

    t_ours = best(args.runs, ours)
    t_std = best(args.runs, stdlib)
    print(f"corpus: {len(pages)} pages, {mb:.2f} MB")
    print(f"convert html->json  {t_ours * 1e3:8.1f} ms  {mb / t_ours:7.1f} MB/s")
    print(f"html.parser         {t_std * 1e3:8.1f} ms  {mb / t_std:7.1f} MB/s   convert is {t_std / t_ours:.1f}x faster")
    try:
        import lxml.html
    except ImportError:
        print("lxml.html           not installed")
        return
    t_lxml = best(args.runs, lambda: [lxml.html.document_fromstring(p) for p in pages])
    print(f"lxml.html           {t_lxml * 1e3:8.1f} ms  {mb / t_lxml:7.1f} MB/s   ratio convert/lxml time {t_ours / t_lxml:.2f}")


main()
