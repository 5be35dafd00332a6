"""The DOCX reader's list numbers against LibreOffice's, on the Word files
LibreOffice makes of our ODT.

    PYTHONPATH=build/python python bench/docx_numbering_libreoffice.py [--files N] [--cache DIR]

Markdown files of /usr/share with numbered lists are written as ODT by our
writer; LibreOffice saves them as DOCX (where a list that goes on after a
paragraph becomes another numbering instance of one definition) and as
text, whose indented decimal labels are the numbers it shows. The DOCX
read by the module of PYTHONPATH gives its decimal item numbers in
document order (an item that holds only a deeper list shows none); a file
agrees when both sequences are equal. LibreOffice runs batched, in a
private profile under the cache.
"""
import argparse
import glob
import json
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _velorin  # noqa: E402
from rtf_libreoffice import soffice  # noqa: E402

LABEL = re.compile(r"^\s+(\d+)\.\s", re.M)


def numbers(blocks, out):
    for b in blocks:
        t, c = b.get("t"), b.get("c")
        if t == "OrderedList":
            for k, item in enumerate(c[1]):
                if c[0][1]["t"] == "Decimal" and any(x.get("t") not in ("BulletList", "OrderedList") for x in item):
                    out.append(str(c[0][0] + k))
                numbers(item, out)
        elif t == "BulletList":
            for item in c:
                numbers(item, out)
        elif t in ("BlockQuote", "Div"):
            numbers(c if t == "BlockQuote" else c[1], out)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=60)
    p.add_argument("--cache", default="/tmp/docx-numbering-libreoffice")
    a = p.parse_args()
    odt_dir = os.path.join(a.cache, "odt")
    os.makedirs(odt_dir, exist_ok=True)
    random.seed(3)
    sources = sorted(glob.glob("/usr/share/**/*.md", recursive=True))
    random.shuffle(sources)
    made = []
    for f in sources:
        if len(made) >= a.files:
            break
        text = open(f, encoding="utf-8", errors="replace").read()
        if not re.search(r"^\s*\d+\. ", text, re.M):
            continue
        out = os.path.join(odt_dir, "%03d.odt" % len(made))
        if not os.path.exists(out):
            try:
                data = _velorin.convert("markdown", "odt", text)
            except Exception:
                continue
            open(out, "wb").write(data)
        made.append(out)
    profile = os.path.join(a.cache, "profile")
    soffice(made, "docx:MS Word 2007 XML", os.path.join(a.cache, "docx"), timeout=300, cache=profile)
    docx = [os.path.join(a.cache, "docx", os.path.basename(f)[:-4] + ".docx") for f in made]
    docx = [f for f in docx if os.path.exists(f)]
    soffice(docx, "txt:Text (encoded):UTF8", os.path.join(a.cache, "txt"), timeout=300, cache=profile)
    agree, differ = 0, []
    for f in docx:
        shown = LABEL.findall(open(os.path.join(a.cache, "txt", os.path.basename(f)[:-5] + ".txt"), encoding="utf-8-sig").read())
        ours = numbers(json.loads(_velorin.convert("docx", "json", open(f, "rb").read()))["blocks"], [])
        if shown == ours:
            agree += 1
        else:
            differ.append(os.path.basename(f))
    print(f"{agree} / {len(docx)} files number their items as LibreOffice shows them")
    if differ:
        print("differ:", " ".join(differ))


if __name__ == "__main__":
    main()
