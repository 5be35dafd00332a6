#!/usr/bin/env python3
"""The EPUB reader on books whose pages, container and package document
are stored in other encodings: the words of every spine page of the given
books, as lxml reads the books as given, against the words of the tree
`convert("epub", "json")` makes of each re-encoded copy.

    PYTHONPATH=build/python python bench/epub_reencoded_words.py --books DIR
        [--encodings utf-32,euc-jp,iso-2022-jp,iso-8859-10,iso-8859-14]

Characters an encoding cannot hold are written as character references.
UTF-32 copies carry a byte-order mark. Printed per encoding: the books
read, the share of the words kept, the books keeping less than 99% and
the books refused.
"""
import argparse
import glob
import io
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from epub_reader_words import epub_spine, judge  # noqa: E402

DECLARATION = r"""^(<\?xml[^>]*?)(\s+encoding\s*=\s*["'][^"']*["'])?(\s*\?>)"""


def reencoded(data, encoding):
    pages = {path for path, _ in epub_spine(data)}
    src = zipfile.ZipFile(io.BytesIO(data))
    package = re.search(r'full-path="([^"]*)"', src.read("META-INF/container.xml").decode("utf-8", "replace"))
    documents = pages | {"META-INF/container.xml", package and package.group(1)}
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as out:
        for info in src.infolist():
            raw = src.read(info)
            if info.filename in documents:
                text = raw.decode("utf-8-sig", "replace")
                if not text.startswith("<?xml"):
                    text = '<?xml version="1.0"?>' + text
                text = re.sub(DECLARATION, rf'\1 encoding="{encoding.upper()}"\3', text, count=1)
                raw = text.encode(encoding, "xmlcharrefreplace")
            out.writestr(info, raw)
    return buf.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--books", required=True)
    ap.add_argument("--encodings", default="utf-32,euc-jp,iso-2022-jp,iso-8859-10,iso-8859-14")
    args = ap.parse_args()
    books = [(os.path.basename(p), open(p, "rb").read()) for p in sorted(glob.glob(os.path.join(args.books, "*.epub")))]
    for encoding in args.encodings.split(","):
        total = lost = 0
        low, refused = [], []
        for name, data in books:
            r, err = judge(reencoded(data, encoding), data)
            if err:
                refused.append((name, err))
                continue
            n, m, first, _, _ = r
            total += n
            lost += m
            if n and m / n > 0.01:
                low.append((name, round(100 * (n - m) / n, 2), first))
        share = 100 * (total - lost) / total if total else 100.0
        print(f"{encoding}: {len(books) - len(refused)} books, {share:.2f}% of {total} words kept, "
              f"{len(low)} under 99%, {len(refused)} refused")
        for item in low[:5] + refused[:5]:
            print("   ", item)


if __name__ == "__main__":
    main()
