#!/usr/bin/env python3
"""The man reader by structure: installed pages as groff shows them against
our tree, kind by kind.

    PYTHONPATH=build/python .venv/bin/python bench/manorg_structure.py \
        [--sections 1,5,8] [--limit N] [--jobs 2] [--list] [--pages PATH,...]
        [--all [--gcloud-step 30]] [--cache DIR]

For an even sample of the installed pages (--limit of each section, 400 by
default; with --all every page under /usr/share/man, translations
included, and one generated gcloud page in --gcloud-step; pages that only
source another and mdoc pages left out; --cache keeps groff's text), groff's
terminal text (`-man -t -Tutf8`, overstrike kept) is read as
`text_structure.py` reads it and compared with `convert("man", "json")`:

- headings: the titles groff sets in bold at the margin (`.SH`) or three
  columns in (`.SS`), with their level, against the tree's headings;
- code: each code block of the tree stands as consecutive lines of groff's
  text with their relative indentation (`.nf`/`.fi`, `.EX`/`.EE`);
- links: each web or mail address of the tree is printed by groff
  (`.UR`/`.MT` put it in angle brackets after the text);
- lists: the items of the tree's numbered lists carry those numbers in
  groff's text ("1.", "1)", "(1)", "[1]" or the bare number), in a run;
- strong, emph: the tree's bold and italic words are among the words groff
  sets bold or italic, and groff's styled words outside headings are among
  the tree's styled words, as collections (`.B`, `.I`, `.BR`, `\\fB`...;
  at most 2% of them missing where grotty styles spaces or a
  thin-space glyph splits a word; words groff styles inside code blocks
  count as styled in the tree, which holds code as plain text).

Tables are compared by words in `man_pages.py`. The Org side is
`org_real.py`.
"""

import collections
import hashlib
import json
import multiprocessing
import os
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _tree  # noqa: E402
import man_pages  # noqa: E402
import text_structure as ts  # noqa: E402

import _velorin  # noqa: E402

MDOC = re.compile(r"^\.(Dd|Sh)\b", re.M)
GROFF = ["groff", "-man", "-t", "-Kutf8", "-rHY=0", "-rLL=300n", "-Tutf8", "-P", "-c"]
WORD = man_pages.WORD
URL = re.compile(r"(?i)(https?|ftp|mailto):")


def every_page(gcloud_step):
    """Every page under /usr/share/man: all sections, the translated ones
    too; of the 16,000 generated gcloud pages, one in `gcloud_step`."""
    root = pathlib.Path("/usr/share/man")
    paths = sorted(p for p in root.glob("**/man*/*") if p.is_file())
    gcloud = [p for p in paths if p.name.startswith("gcloud")]
    return [p for p in paths if not p.name.startswith("gcloud")] + gcloud[::gcloud_step]


def sample(sections, limit):
    out = []
    for s in sections:
        paths = [p for p in man_pages.page_paths([s])]
        step = max(1, len(paths) // limit) if limit else 1
        out.extend(paths[::step][:limit] if limit else paths)
    return out


def styled_words(lines, which):
    """The words of `lines` set bold (which=0) or italic (which=1). An
    italic "_" overstrikes as a bold one: words are taken without it."""
    out = []
    for line in lines:
        chars = [ts.cell(m) for m in ts.CELL.finditer(line)]
        out.append(" ".join("".join(c if styled[which] else " " for c, *styled in chars).split()))
    return WORD.findall(" ".join(out))


def groff_output(path, text, cache):
    """groff's terminal text of a page, kept in `cache` (by path,
    modification time and options) between runs."""
    key = None
    if cache:
        st = path.stat()
        key = pathlib.Path(cache) / hashlib.sha1(f"{path}:{st.st_mtime_ns}:{' '.join(GROFF)}".encode()).hexdigest()
        if key.exists():
            return key.read_text()
    out = subprocess.run(GROFF, input=text.encode(), capture_output=True, timeout=120).stdout.decode(errors="replace")
    if key:
        key.write_text(out)
    return out


def groff_facts(text, rendered=None):
    if rendered is None:
        rendered = subprocess.run(GROFF, input=text.encode(), capture_output=True, timeout=120).stdout.decode(
            errors="replace")
    raw = rendered.split("\n")
    lines = [ts.plain(x) for x in raw]
    f = collections.defaultdict(list)
    # Header and footer are the first and last non-empty lines.
    full = [i for i, x in enumerate(lines) if x.strip()]
    body = set(full[1:-1])
    keep_raw = []
    for i in range(len(lines)):
        if i not in body:
            keep_raw.append("")
            continue
        r, p = raw[i], lines[i]
        stripped = p.strip()
        indent = len(p) - len(p.lstrip(" "))
        first = ts.CELL.match(r.lstrip(" "))
        # Titles stand at the margin or three columns in, set bold (or
        # italic: `.SS` followed by `.I TITLE`).
        if indent in (0, 3) and first and (ts.cell(first)[1] or ts.cell(first)[2]):
            f["headings"].append((1 if indent == 0 else 2, ts.norm(stripped)))
            keep_raw.append("")
            continue
        keep_raw.append(r)
        m = re.match(r"\s+(\u2022|\d+[.)]|[a-z][.)])\s", p)
        if m and indent > 3:
            f["marks"].append(m.group(1))
    f["_lines"] = [lines[i] if i in body else "" for i in range(len(lines))]
    f["_text"] = "\n".join(f["_lines"])
    f["_bold"] = styled_words(keep_raw, 0)
    f["_italic"] = styled_words(keep_raw, 1)
    body_raw = [raw[i] if i in body else "" for i in range(len(raw))]
    f["_all_bold"] = styled_words(body_raw, 0)
    f["_all_italic"] = styled_words(body_raw, 1)
    return f


def tree_styled(doc):
    """Bold and italic words of the tree outside headings, as groff sets
    them: a word in both kinds counts in both."""
    out = {"strong": [], "emph": [], "all_strong": [], "all_emph": [], "terms": [], "code": []}

    def inl(xs, style=(), heading=False):
        for x in xs:
            t, c = x["t"], x.get("c")
            if t in ("Emph", "Strong"):
                inl(c, style + ("strong" if t == "Strong" else "emph",), heading)
            elif t in ("Str", "Code"):
                for s in set(style):
                    words = WORD.findall(c if t == "Str" else c[1])
                    out["all_" + s].extend(words)
                    if not heading:
                        out[s].extend(words)
            elif t in ("Quoted", "Cite", "Span", "Link"):
                inl(c[1], style, heading)
            elif t in ("Strikeout", "Superscript", "Subscript", "SmallCaps", "Underline"):
                inl(c, style, heading)

    def blk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t in ("Para", "Plain"):
                inl(c)
            elif t == "CodeBlock":
                words = WORD.findall(c[1])
                out["strong"].extend(words)
                out["emph"].extend(words)
            elif t == "Header":
                inl(c[2], heading=True)
            elif t == "LineBlock":
                for line in c:
                    inl(line)
            elif t == "BlockQuote":
                blk(c)
            elif t == "Div":
                blk(c[1])
            elif t in ("BulletList", "OrderedList"):
                for it in (c if t == "BulletList" else c[1]):
                    blk(it)
            elif t == "DefinitionList":
                for term, defs in c:
                    out["terms"].append(ts.norm(ts.inline_text(term)))
                    inl(term)
                    for d in defs:
                        blk(d)
            elif t == "Table":
                for r in ts._tree.table_rows(c):
                    for cell in r[1]:
                        blk(cell[4])

    blk(doc["blocks"])
    return out


def mostly_among(want, have, slack=0.02):
    """Whether all but `slack` of `want` are among `have`, counted as
    collections (in order the many repeated words of a page make a greedy
    match stray and a full one too slow)."""
    return len(missing_from(want, have)) <= len(want) * slack


def missing_from(want, have):
    left = collections.Counter(have)
    missing = []
    for w in want:
        if left[w] > 0:
            left[w] -= 1
        else:
            missing.append(w)
    return missing


def ordered_lists(blocks):
    """(start, style, delimiter, items) of every ordered list of the tree."""
    out = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "OrderedList":
                (start, style, delim), items = x["c"]
                out.append((start, style["t"], delim["t"], len(items)))
            walk(x.get("c"))
        elif isinstance(x, list):
            for y in x:
                walk(y)
    walk(blocks)
    return out


MARK_FORMS = {"Period": "{}.", "OneParen": "{})", "TwoParens": "({})"}
MARK_VALUES = {"LowerAlpha": "[a-z]", "UpperAlpha": "[A-Z]", "LowerRoman": "[ivxlcdm]+", "UpperRoman": "[IVXLCDM]+"}


def mark_run_in(leading, start, style, delim, n):
    """Whether the marks of a list's items, as groff prints them ("3.",
    "b)", "(iv)", or a bare number), stand in a run among the first words
    of groff's lines that look like marks of that kind."""
    form = MARK_FORMS.get(delim)
    value = MARK_VALUES.get(style, r"\d+")
    if form:
        shape = re.compile(re.escape(form).replace(re.escape("{}"), value).replace("{}", value) + "$")
        want = [form.format(man_pages.item_number(start + k, style)) for k in range(n)]
    else:
        # a bare number may stand in any bracket groff's text shows
        shape = re.compile(r"[(\[]?(" + value + r")[.)\]]?$")
        want = [man_pages.item_number(start + k, style) for k in range(n)]
        leading = [shape.match(w).group(1) if shape.match(w) else w for w in leading]
        shape = re.compile(value + "$")
    seen = [w for w in leading if shape.match(w)]
    return any(seen[k:k + n] == want for k in range(len(seen) - n + 1))


def compare(doc, tree, styled, ours):
    out, show = {}, {}
    th = [(1 if lv == 1 else 2, t) for lv, t in tree["headings"]]
    oh = ours["headings"]
    out["headings"] = None if not th and not oh else [t for _, t in th] == [t for _, t in oh] and th == oh
    show["headings"] = (th, oh)
    lines = ours["_lines"]
    # groff sets tab stops every five columns from the block's indentation.
    # The thin spaces of "\\|" and "\\^" print as nothing on a terminal, the
    # digit space of "\\0" as a space.
    codes = [c.replace("\u2006", "").replace("\u200a", "").replace("\u2007", " ") for c in tree["code"]]
    lost = [c for c in codes if not ts.code_in(lines, c) and not ts.code_in(lines, c.expandtabs(5))]
    out["code"] = None if not tree["code"] else not lost
    show["code"] = (lost[:2], None)
    flat = ours["_text"].replace(" ", "").replace("\n", "")
    urls = [u.replace(" ", "").removeprefix("mailto:") for u in tree["links"] if URL.match(u)]
    missing = [u for u in urls if u not in flat]
    out["links"] = None if not urls else not missing
    show["links"] = (missing[:3], None)
    leading = re.findall(r"(?m)^\s*(\S+)", ours["_text"])
    bad = [m for m in ordered_lists(doc["blocks"]) if not mark_run_in(leading, *m)]
    out["lists"] = None if not bad and not ours["marks"] and not tree["lists"] else not bad
    show["lists"] = (bad, ours["marks"][:10])
    for kind, key in (("strong", "_bold"), ("emph", "_italic")):
        # Headings count on both sides here: groff sets them bold.
        ok_a = mostly_among(styled["all_" + kind], ours["_all" + key]) if styled["all_" + kind] else True
        ok_b = mostly_among(ours[key], styled[kind]) if ours[key] else True
        out[kind] = None if not styled[kind] and not ours[key] else ok_a and ok_b
        show[kind] = ("tree-in-groff" if not ok_a else "", "groff-in-tree" if not ok_b else "")
    return out, show


def one(job):
    path, cache = job
    try:
        text = man_pages.read_page(path)
    except (OSError, EOFError):
        return None
    if man_pages.SOURCE_ONLY.match(text) or MDOC.search(text):
        return None
    try:
        j = _velorin.convert("man", "json", text)
    except Exception as e:  # noqa: BLE001
        return str(path), {"error": False}, {"error": (str(e)[:200], None)}
    doc = json.loads(j)
    tree = ts.tree_facts(doc)
    styled = tree_styled(doc)
    try:
        ours = groff_facts(text, groff_output(path, text, cache))
    except Exception as e:  # noqa: BLE001
        return str(path), {}, {"groff": (str(e), None)}
    res, show = compare(doc, tree, styled, ours)
    return str(path), res, show


def main():
    args = sys.argv[1:]
    sections = (args[args.index("--sections") + 1] if "--sections" in args else "1,5,8").split(",")
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 400
    jobs = int(args[args.index("--jobs") + 1]) if "--jobs" in args else 2
    listing = "--list" in args
    cache = args[args.index("--cache") + 1] if "--cache" in args else None
    if cache:
        os.makedirs(cache, exist_ok=True)
    if "--pages" in args:
        paths = [pathlib.Path(p) for p in args[args.index("--pages") + 1].split(",")]
    elif "--all" in args:
        paths = every_page(int(args[args.index("--gcloud-step") + 1]) if "--gcloud-step" in args else 30)
    else:
        paths = sample(sections, limit)
    held, agree, n, whole = collections.Counter(), collections.Counter(), 0, 0
    with multiprocessing.Pool(jobs) as pool:
        for got in pool.imap(one, [(p, cache) for p in paths], chunksize=8):
            if got is None:
                continue
            path, res, show = got
            n += 1
            bad = _tree.tally(res, held, agree)
            whole += not bad
            if bad and listing:
                for kind in bad:
                    a, b = show[kind]
                    print(f"    {path} {kind}: {str(a)[:400]} | {str(b)[:300]}")
    print(f"man: {n} pages, {whole} agree on every kind")
    for kind in sorted(held):
        print(f"    {kind:9} {agree[kind]}/{held[kind]}")


if __name__ == "__main__":
    main()
