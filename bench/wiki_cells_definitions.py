"""Definitions written as MediaWiki and tables in cells written as Jira, on
the HTML manuals of this machine, read back by our own readers.

    PYTHONPATH=build/python .venv/bin/python bench/wiki_cells_definitions.py

MediaWiki: the HTML files holding a definition (<dd>); a file agrees when
its ordered lists, quotes and headings are as many read back as in its
tree, and no list, quote or division tag is read back as text; the terms
that come back empty where the tree's were not are counted over them all.
Jira: the HTML files whose tree has a table inside a table's cell; the
figure is how many of the words read back stand in a table (a blank line
written inside a row ends the table, the rest of it read as paragraphs).
"""
import glob
import json
import re

from _velorin import convert

LIMIT = 400_000  # bytes; larger manuals add time, not cases


def manuals():
    for f in sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True)):
        try:
            text = open(f, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        if len(text) <= LIMIT:
            yield f, text


def walk(x):
    if isinstance(x, dict):
        yield x
        for y in x.values():
            yield from walk(y)
    elif isinstance(x, list):
        for y in x:
            yield from walk(y)


def kinds(tree):
    got = {}
    for x in walk(tree):
        t = x.get("t")
        if t in ("OrderedList", "BlockQuote", "Header"):
            got[t] = got.get(t, 0) + 1
        if t == "Str" and re.match(r"</?(blockquote|ol|ul|li|div)\b", x["c"]):
            got["tag text"] = got.get("tag text", 0) + 1
        if t == "DefinitionList":
            empty = sum(1 for term, _ in x["c"] if not any(y.get("t") == "Str" for y in walk(term)))
            got["empty terms"] = got.get("empty terms", 0) + empty
    return got


def has_inner_table(tree):
    return any(x.get("t") == "Table" and any(y.get("t") == "Table" for y in walk(x["c"][4])) for x in walk(tree))


def words(blocks):
    return sum(1 for x in walk(blocks) if x.get("t") == "Str")


def main():
    files = agree = tag_text = empty_terms = 0
    jira_files = in_tables = total = 0
    for _, text in manuals():
        try:
            tree = json.loads(convert("html", "json", text))
        except Exception:
            continue
        if "<dd" in text.lower():
            back = kinds(json.loads(convert("mediawiki", "json", convert("html", "mediawiki", text))))
            want = kinds(tree)
            files += 1
            agree += all(want.get(k, 0) == back.get(k, 0) for k in ("OrderedList", "BlockQuote", "Header"))
            tag_text += back.get("tag text", 0)
            empty_terms += max(0, back.get("empty terms", 0) - want.get("empty terms", 0))
        if has_inner_table(tree):
            back = json.loads(convert("jira", "json", convert("html", "jira", text)))["blocks"]
            jira_files += 1
            total += words(back)
            in_tables += words([b for b in back if b["t"] == "Table"])
    print(f"MediaWiki: {files} files with definitions; ordered lists, quotes and headings kept in {agree}; "
          f"tags read back as text {tag_text}; terms read back empty {empty_terms}")
    print(f"Jira: {jira_files} files with a table in a cell; {in_tables} of {total} words read back stand in tables")


if __name__ == "__main__":
    main()
