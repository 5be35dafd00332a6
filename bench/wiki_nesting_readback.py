"""Nesting the wiki writers keep, read back by our own readers, and mixed
list prefixes read by our MediaWiki reader against wikitextparser.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_nesting_readback.py [--seed N] [--pages N]

Sources: the HTML manuals of this machine and its markdown files (at most
400 kB each). Per writer, over the documents whose tree holds the case:
- Jira: words in a quote inside a quote; read back, how many stand in a
  quote at all and how many in a quote inside a quote.
- MediaWiki: quotes inside a definition; read back, how many stand inside
  a definition list.
- DokuWiki: headings in a table cell; how many of their words read back
  in a cell, and how many cells read back with "=" runs as text.
Random quotes of one to three paragraphs in a quote (Jira, half of them in
a cell) and in a definition (MediaWiki), read back the same way.
MediaWiki lists: random pages of list lines whose prefixes mix "*#:;"
(the first line mixed too); a line agrees when wikitextparser takes it as
a list item and our reader sets its word as deep in lists as its prefix
is long.
"""
import argparse
import glob
import json
import random
import re

from _velorin import convert

LIMIT = 400_000


def sources():
    files = sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True))
    files += [("markdown", f) for f in sorted(glob.glob("/usr/share/**/*.md", recursive=True))]
    for f in files:
        fmt, path = f if isinstance(f, tuple) else ("html", f)
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        if len(text) <= LIMIT:
            yield fmt, text


def walk(x, path=()):
    """Each node with the kinds of the nodes above it."""
    if isinstance(x, dict):
        yield x, path
        t = x.get("t")
        for y in x.values():
            yield from walk(y, path + ((t,) if t else ()))
    elif isinstance(x, list):
        for y in x:
            yield from walk(y, path)


def cell_words(tree):
    """Words of each table cell, in order: a cell is a list of blocks under
    a Table node (its 5th element holds the bodies)."""
    out = []
    for x, _ in walk(tree):
        if x.get("t") == "Table":
            for bodies in x["c"][4]:
                for row in bodies[3]:
                    for cell in row[1]:
                        out.append([y["c"] for y, _ in walk(cell[4]) if y.get("t") == "Str"])
    return out


def jira_quotes(tree, back):
    def counts(t):
        inner = sum(1 for x, p in walk(t) if x.get("t") == "Str" and p.count("BlockQuote") >= 2)
        quoted = sum(1 for x, p in walk(t) if x.get("t") == "Str" and p.count("BlockQuote") >= 1)
        return inner, quoted
    want_inner, _ = counts(tree)
    if not want_inner:
        return None
    # words of the inner quotes: are they still quoted, still nested?
    words = [x["c"] for x, p in walk(tree) if x.get("t") == "Str" and p.count("BlockQuote") >= 2]
    quoted = {x["c"] for x, p in walk(back) if x.get("t") == "Str" and p.count("BlockQuote") >= 1}
    nested = {x["c"] for x, p in walk(back) if x.get("t") == "Str" and p.count("BlockQuote") >= 2}
    return len(words), sum(w in quoted for w in words), sum(w in nested for w in words)


def mw_quotes(tree, back):
    def n(t):
        return sum(1 for x, p in walk(t) if x.get("t") == "BlockQuote" and "DefinitionList" in p)
    want = n(tree)
    return (want, min(want, n(back))) if want else None


def dw_headings(tree, back):
    heads = [x for x, p in walk(tree) if x.get("t") == "Header" and "Table" in p]
    if not heads:
        return None
    # words, not the strings around them: a cell past the reader's budget
    # keeps its marks as text ("**Head**")
    words = [w for h in heads for y, _ in walk(h["c"][2]) if y.get("t") == "Str" for w in re.findall(r"\w+", y["c"])]
    in_cells = {w for c in cell_words(back) for s in c for w in re.findall(r"\w+", s)}
    marks = sum(1 for c in cell_words(back) if any(re.fullmatch(r"=+", w) for w in c))
    return len(words), sum(w in in_cells for w in words), marks


def depth_of(tree, word):
    for x, p in walk(tree):
        if x.get("t") == "Str" and x["c"] == word:
            return sum(k in ("BulletList", "OrderedList", "DefinitionList") for k in p)
    return 0


def mixed_lists(pages, rng):
    import wikitextparser as wtp
    lines = agree = 0
    for _ in range(pages):
        rows = []
        for k in range(rng.randint(1, 6)):
            prefix = "".join(rng.choice("*#:;") for _ in range(rng.randint(1, 4)))
            if k == 0 and len(set(prefix)) == 1:
                prefix += rng.choice([c for c in "*#:;" if c != prefix[0]])
            rows.append((prefix, f"w{k}x"))
        text = "\n".join(f"{p} {w}" for p, w in rows)
        tree = json.loads(convert("mediawiki", "json", text))
        items = [i for lst in wtp.parse(text).get_lists() for i in lst.fullitems]
        for p, w in rows:
            lines += 1
            # a ";" line's word is the term when it is the last marker
            agree += any(w in i for i in items) and depth_of(tree, w) == len(p)
    return lines, agree


def synthetic_quotes(pages, rng):
    """Quotes of one to three paragraphs inside a quote (Jira, half of them
    in a table cell) and inside a definition (MediaWiki): per writer, the
    inner quotes' words, and how many read back as deep in quotes as written
    (Jira) or in a quote inside the definition list (MediaWiki)."""
    jira = [0, 0, 0]
    mw = [0, 0]
    for n in range(pages):
        paras = "".join(f"<p>q{n}w{k}</p>" for k in range(rng.randint(1, 3)))
        quote = f"<blockquote><p>o{n}</p><blockquote>{paras}</blockquote><p>t{n}</p></blockquote>"
        if rng.random() < 0.5:
            quote = f"<table><tr><td>{quote}</td><td>z</td></tr></table>"
        back = json.loads(convert("jira", "json", convert("html", "jira", quote)))
        inner = {x["c"] for x, p in walk(back) if x.get("t") == "Str" and p.count("BlockQuote") >= 2}
        outer = {x["c"] for x, p in walk(back) if x.get("t") == "Str" and p.count("BlockQuote") == 1}
        words = re.findall(r"q\d+w\d", paras)
        jira[0] += len(words)
        jira[1] += sum(w in inner for w in words)
        jira[2] += (f"o{n}" in outer) + (f"t{n}" in outer)
        dl = f"<dl><dt>T{n}</dt><dd><p>d{n}</p><blockquote>{paras}</blockquote></dd></dl>"
        back = json.loads(convert("mediawiki", "json", convert("html", "mediawiki", dl)))
        mw[0] += 1
        mw[1] += any(x.get("t") == "BlockQuote" and "DefinitionList" in p for x, p in walk(back))
    return jira, mw


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--pages", type=int, default=2000)
    args = ap.parse_args()
    tally = {"jira": [0, 0, 0, 0], "mediawiki": [0, 0, 0], "dokuwiki": [0, 0, 0, 0]}
    for fmt, text in sources():
        try:
            tree = json.loads(convert(fmt, "json", text))
        except Exception:
            continue
        for writer, check in (("jira", jira_quotes), ("mediawiki", mw_quotes), ("dokuwiki", dw_headings)):
            try:
                back = json.loads(convert(writer, "json", convert("json", writer, json.dumps(tree))))
            except Exception:
                continue
            got = check(tree, back)
            if got:
                t = tally[writer]
                t[0] += 1
                for k, v in enumerate(got):
                    t[k + 1] += v
    j, m, d = tally["jira"], tally["mediawiki"], tally["dokuwiki"]
    print(f"jira       {j[0]} documents with a quote in a quote: {j[1]} words, {j[2]} read back quoted, {j[3]} nested")
    print(f"mediawiki  {m[0]} documents with a quote in a definition: {m[1]} quotes, {m[2]} read back in a definition")
    print(f"dokuwiki   {d[0]} documents with a heading in a cell: {d[1]} words, {d[2]} read back in cells, "
          f"{d[3]} cells with '=' marks as text")
    (jw, jn, jo), (mq, md) = synthetic_quotes(args.pages, random.Random(args.seed))
    print(f"jira       random quotes in quotes: {jw} inner words, {jn} read back two quotes deep, "
          f"{jo} of {2 * args.pages} outer words in the outer quote alone")
    print(f"mediawiki  random quotes in definitions: {mq} quotes, {md} read back in a definition")
    lines, agree = mixed_lists(args.pages, random.Random(args.seed))
    print(f"mediawiki lists: {lines} lines of mixed prefixes, {agree} items at their prefix's depth and a list "
          "item to wikitextparser")


if __name__ == "__main__":
    main()
