#!/usr/bin/env python3
"""DokuWiki's shipped pages read here and by DokuWiki's own parser.

Runs every page DokuWiki ships (Debian's `dokuwiki` package: the pages under
/var/lib/dokuwiki/data/pages and the help texts under /usr/share/dokuwiki)
through `dokuwiki_instructions.php`,
which prints the instruction list of DokuWiki's parser, and compares with
this reader: the heading levels in order, the number of lists and tables,
and the languages of code blocks. Prints the share of pages that agree on
their headings and on the whole shape, and the pages that do not.

    PYTHONPATH=build/python python bench/dokuwiki_pages.py [DIR...]
"""

import json
import pathlib
import shutil
import subprocess
import sys

import _velorin

ROOTS = [pathlib.Path(d) for d in (sys.argv[1:] or ["/var/lib/dokuwiki/data/pages", "/usr/share/dokuwiki"])]
SCRIPT = pathlib.Path(__file__).parent / "dokuwiki_instructions.php"


def shape_theirs(php, text):
    out = subprocess.run([php, str(SCRIPT)], input=text.encode(), capture_output=True, timeout=60).stdout
    ins = json.loads(out)
    return ([i[1][1] for i in ins if i[0] == "header"],
            sum(1 for i in ins if i[0] in ("listu_open", "listo_open")),
            sum(1 for i in ins if i[0] == "table_open"),
            [i[1][1] for i in ins if i[0] in ("code", "file") and i[1][1]])


def shape_ours(text):
    doc = json.loads(_velorin.convert("dokuwiki", "json", text))
    heads, langs, n = [], [], {"lists": 0, "tables": 0}

    def walk(bs):
        for b in bs:
            t, c = b["t"], b.get("c")
            if t == "Header":
                heads.append(c[0])
            elif t in ("BulletList", "OrderedList"):
                n["lists"] += 1
                for item in (c if t == "BulletList" else c[1]):
                    walk(item)
            elif t == "Table":
                n["tables"] += 1
            elif t == "CodeBlock" and c[0][1]:
                langs.append(c[0][1][0])
            elif t == "BlockQuote":
                walk(c)
    walk(doc["blocks"])
    return heads, n["lists"], n["tables"], langs


def main():
    php = shutil.which("php")
    pages = sorted(p for root in ROOTS for p in root.glob("**/*.txt"))
    if not php or not pages:
        print("needs php and DokuWiki's pages (apt-get install php-cli dokuwiki)")
        return
    heads_ok, all_ok, differ = 0, 0, []
    for page in pages:
        text = page.read_text(encoding="utf-8", errors="replace")
        ours, theirs = shape_ours(text), shape_theirs(php, text)
        heads_ok += ours[0] == theirs[0]
        all_ok += ours == theirs
        if ours != theirs:
            differ.append((page, "headings" if ours[0] != theirs[0] else "lists/tables/code"))
    n = len(pages)
    print(f"{n} pages: headings agree on {heads_ok} ({100 * heads_ok / n:.1f}%), "
          f"whole shape on {all_ok} ({100 * all_ok / n:.1f}%)")
    for page, what in differ:
        print(f"  differs ({what}): {page}")


if __name__ == "__main__":
    main()
