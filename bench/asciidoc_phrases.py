"""Random nested phrases written to AsciiDoc and read back by asciidoctor.

Usage: python bench/asciidoc_phrases.py BUILD_DIR [--seeds N] [--first N] [--hard-ids] [-v]

Each document is one paragraph of numbered words inside random nests of
emphasis, strong, code, underline, strike-through, small caps, spans with
classes and identifiers (some holding "." or ","), anchors, links (out and
to the identifiers), superscripts and subscripts. asciidoctor (one Ruby
process for all) reads each output; a document is misread when a warning
is given, the words differ, a word's formatting (emphasis, code, link
target, script, roles) differs from the tree's, an identifier is missing
or doubled, or a link within the document reaches no identifier. With
--hard-ids the identifiers are also names whose "_", "--", "...", ":" or
"²" the processor could read as marks, typeset or not take.
Prints the count of misread documents (and each with -v).
"""
import argparse
import json
import os
import random
import subprocess
import sys

RUBY = r"""
require 'asciidoctor'
require 'json'
require 'logger'
require 'stringio'
out = []
JSON.parse($stdin.read).each do |src|
  log = StringIO.new
  Asciidoctor::LoggerManager.logger = Logger.new(log)
  html = Asciidoctor.convert(src, safe: :safe, standalone: false)
  out << [html, log.string]
end
puts JSON.generate(out)
"""

ROLES = {"Underline": "underline", "Strikeout": "line-through", "SmallCaps": "smallcaps"}
IDS = ["p", "q.r", "s,t", "u-v", "w_x", "y.z.a"]
HARD_IDS = ["_a", "b_", "c--d", "e...f", "g-_h", "i:j", "k\u00b2", "l_.m", "n__o"]


class Gen:
    def __init__(self, rng, names=IDS):
        self.rng, self.n, self.ids, self.names = rng, 0, [], names

    def word(self):
        self.n += 1
        return {"t": "Str", "c": f"w{self.n}"}

    def new_id(self):
        i = f"{self.rng.choice(self.names)}{len(self.ids)}"
        self.ids.append(i)
        return i

    def inlines(self, depth, count=None, inside=frozenset()):
        out = []
        for _ in range(count or self.rng.randrange(1, 4)):
            if out:
                out.append({"t": "Space"})
            out.append(self.one(depth, inside))
        return out

    def one(self, depth, inside):
        # No link in a link, no emphasis in its own kind, and in a script
        # words and role phrases of words only: what AsciiDoc can write.
        r = self.rng
        if depth == 0 or r.random() < 0.3:
            return self.word()
        kinds = ["Emph", "Strong", "Code", "Underline", "Strikeout", "SmallCaps", "Span", "Span", "IdSpan",
                 "Anchor", "Link", "Link", "Superscript", "Subscript"]
        if "script" in inside:
            kinds = ["Underline", "Strikeout", "SmallCaps", "Span"]
        k = r.choice([k for k in kinds if k not in inside])
        within = inside | {k}
        if k in ("Superscript", "Subscript"):
            within = within | {"script"}
            depth = 2
        if k == "Code":
            return {"t": "Code", "c": [["", [], []], " ".join(self.word()["c"] for _ in range(r.randrange(1, 3)))]}
        if k in ("Emph", "Strong", "Underline", "Strikeout", "SmallCaps", "Superscript", "Subscript"):
            return {"t": k, "c": self.inlines(depth - 1, inside=within)}
        if k == "Span":
            classes = r.choice([["c1"], ["c2", "c3"], []])
            return {"t": "Span", "c": [["", classes, [["title", "t"]]], self.inlines(depth - 1, inside=within)]}
        if k == "IdSpan":
            return {"t": "Span", "c": [[self.new_id(), r.choice([[], ["k"]]), []],
                                       self.inlines(depth - 1, inside=within)]}
        if k == "Anchor":
            return {"t": "Span", "c": [[self.new_id(), [], []], []]}
        url = r.choice(["http://e.x/p", "http://e.x/"]) if not self.ids or r.random() < 0.5 else "#" + r.choice(self.ids)
        # A word last: a link showing no text shows its target.
        text = self.inlines(depth - 1, inside=within) + [{"t": "Space"}, self.word()]
        return {"t": "Link", "c": [["", [], []], text, [url, ""]]}


def expected(xs, feats, out):
    """(word, formatting) of the tree's words in order."""
    for x in xs:
        t, c = x["t"], x.get("c")
        if t == "Str":
            out.append((c, frozenset(feats)))
        elif t == "Code":
            out.extend((w, frozenset(feats | {"code"})) for w in c[1].split())
        elif t in ("Emph", "Strong"):
            expected(c, feats | {{"Emph": "em", "Strong": "strong"}[t]}, out)
        elif t in ROLES:
            expected(c, feats | {"." + ROLES[t]}, out)
        elif t in ("Superscript", "Subscript"):
            expected(c, feats | {t[:3].lower()}, out)
        elif t == "Span":
            expected(c[1], feats | {"." + k for k in c[0][1]}, out)
        elif t == "Link":
            expected(c[1], feats | {"a"}, out)
    return out


def read_back(html):
    """(word, formatting) in asciidoctor's HTML, the ids in order with the
    first word at or after each, and the link targets."""
    from lxml import html as lxml_html
    root = lxml_html.fragment_fromstring(html, create_parent="div")
    words, ids, hrefs = [], [], []
    tags = {"em": "em", "strong": "strong", "code": "code", "sup": "sup", "sub": "sub", "mark": "mark"}

    # Tails belong to the parent's formatting.
    def walk(el, feats):
        f = set(feats)
        if el.get("id") is not None:
            ids.append((el.get("id"), len(words)))
        if el.tag in tags:
            f.add(tags[el.tag])
        if el.tag == "a" and el.get("href") is not None:
            f.add("a")
            hrefs.append(el.get("href"))
        if el.tag == "span" and el.get("class"):
            f |= {"." + k for k in el.get("class").split()}
        for w in (el.text or "").split():
            words.append((w, frozenset(f)))
        for ch in el:
            walk(ch, f)
            for w in (ch.tail or "").split():
                words.append((w, frozenset(f)))
    walk(root, set())
    return words, ids, hrefs


def links(xs, out):
    for x in xs:
        t, c = x["t"], x.get("c")
        if t == "Link":
            out.append(c[2][0])
            links(c[1], out)
        elif t == "Span":
            links(c[1], out)
        elif isinstance(c, list) and t != "Code":
            links(c, out)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--seeds", type=int, default=400)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--hard-ids", action="store_true")
    ap.add_argument("-v", action="store_true")
    args = ap.parse_args()
    sys.path.insert(0, args.build)
    from _velorin import convert
    docs = []
    for seed in range(args.first, args.first + args.seeds):
        g = Gen(random.Random(seed), IDS + HARD_IDS if args.hard_ids else IDS)
        xs = g.inlines(4, 3)
        tree = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [{"t": "Para", "c": xs}]}
        docs.append((seed, xs, g.ids, convert("json", "asciidoc", json.dumps(tree))))
    run = subprocess.run(["ruby", "-e", RUBY], input=json.dumps([d[3] for d in docs]), capture_output=True,
                         text=True, check=True)
    bad = 0
    for (seed, xs, ids, out), (html, log) in zip(docs, json.loads(run.stdout)):
        probs = []
        if log.strip():
            probs.append("warning: " + log.strip().splitlines()[0][-80:])
        exp = expected(xs, set(), [])
        got, got_ids, hrefs = read_back(html)
        if [w for w, _ in got] != [w for w, _ in exp]:
            probs.append("words: " + " ".join(w for w, _ in got))
        else:
            for (w, f), (_, e) in zip(got, exp):
                if f != e:
                    probs.append(f"{w}: {sorted(f)} for {sorted(e)}")
                    break
        names = [i for i, _ in got_ids]
        if len(names) != len(set(names)) or len(names) != len(ids):
            probs.append(f"ids: {names} for {ids}")
        # Every link within the document reaches an identifier.
        reached = {i for i, _ in got_ids}
        for href in hrefs:
            if href.startswith("#") and href[1:] not in reached:
                probs.append(f"link {href} reaches nothing")
                break
        if sum(1 for h in hrefs if h.startswith("#")) < len([t for t in links(xs, []) if t.startswith("#")]):
            probs.append("links within lost")
        if probs:
            bad += 1
            if args.v:
                print(json.dumps({"seed": seed, "adoc": out, "problems": probs}))
    print(f"misread {bad} of {len(docs)}")


if __name__ == "__main__":
    main()
