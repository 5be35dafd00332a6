#!/usr/bin/env python3
"""List levels of paragraphs that do not restate them, judged by LibreOffice.

List words (`\\ls`, `\\ilvl`) carry over to the paragraphs after them until a
"\\pard" or new words: word processors often give them once for a run of items
(the "\\pard" inside each item's `\\listtext` group resets nothing outside
it), and editors and hand-made RTF leave them to groups and paragraph ends.
Each form below is one small document, after a top-level item (so deeper
paragraphs have an item above them) and before a body paragraph (LibreOffice
puts a document's last paragraph at its list's top level, whatever its words); it
reads them to flat ODT (one batch call) and the list depth of every paragraph
with text (0 outside a list) is compared with the tree's.

Two forms stay apart: LibreOffice drops a table cell whose paragraph opens a
list (by choice, the tree keeps it), and it takes a level given after a
paragraph's text for the paragraphs after it, where the tree passes over it.

    PYTHONPATH=build/python python bench/rtf_list_levels_libreoffice.py [-v]
"""
import json
import os
import subprocess
import sys
import tempfile

from lxml import etree

import _velorin

HEADER = "{\\rtf1\\ansi{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}\\fi-360\\li1440}{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'02.;}{\\levelnumbers\\'01;}\\fi-360\\li2160}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls2}}"

FORMS = [
    r"\pard a\pard\ls2\ilvl1 b\par c\par",
    r"\pard\ilvl1 b\par\ls2 c\par",
    r"\pard\ilvl1\ls2 b\par c\par",
    r"\pard\intbl\ls2\ilvl1 b\par c\cell\row\pard d\par",
    r"\pard\line\ls2\ilvl1 a\par b\par",
    r"\pard\ls2 a\pard\ls2\ilvl1 b\par c\par",
    r"\pard\ls2 a\pard\ls2\ilvl1\par c\par",
    r"\pard\ls2 b\ilvl1 x\par c\par",
    r"\pard\ls2\ilvl1 a\par\ilvl1 b\par c\par",
    r"\pard\ls2\ilvl1 b\line x\par c\par",
    r"\pard\ls2\ilvl1 b\par c\par",
    r"\pard\ls2\ilvl1 b\par\ilvl1 c\par d\par",
    r"\pard\ls2\ilvl1 b\par\ls2 c\par",
    r"\pard\ls2\ilvl1 b\par\ls2\ilvl1 c\par",
    r"\pard\ls2\ilvl1 b\par\pard\ls2 c\par",
    r"\pard\ls2\ilvl1 b{\par}c\par",
    r"\pard\ls2\ilvl1 {\b b\par} c\par",
    r"\pard\ls2\ilvl2 b\par\ilvl1 c\par d\par",
    r"\pard\ls2\line\ilvl1 a\par b\par",
    r"\pard{\b}\ilvl1 b\par\ls2 c\par",
    r"a\pard\ilvl1 b\par\ls2 c\par",
    r"a\pard\ls2{\b}\ilvl1 b\par c\par",
    r"a\pard{\b}\ilvl1 b\par\ls2 c\par",
    r"a\pard{\b}\ls2\ilvl1 b\par c\par",
    r"{\pard\ls2\ilvl1 b\par}c\par",
    # Levels that carry over the paragraphs after them, as word processors
    # and editors write lists.
    r"\pard\ls2\ilvl1 a\par b\par\pard\ls2 y\par",
    r"\pard\ls2\ilvl1 a\par b\par c\par",
    "\\pard\\plain\\ql\\fi-360\\li1440\\ls2\\ilvl1 {\\rtlch One\n\\par {\\listtext\\pard\\plain 1.\\tab}Two"
    "\n\\par {\\listtext\\pard\\plain 2.\\tab}Three\n\\par }",
    "\\pard\\li1440\\fi-1440\\ls2\\ilvl1 {\\listtext 1.\\tab}nested a\\\n"
    "{\\listtext 2.\\tab}nested b\\\n",
    r"\trowd\cellx3000\cellx6000\pard\plain\intbl\fi-360\li1440\ls2\ilvl1 {a\cell}{b\cell}"
    r"\pard\plain\intbl{\row}",
    r"\pard\ls2\ilvl1 a\par{\ilvl2 b\par}c\par",
    r"\pard\ls2\ilvl1 a\par{\pard\ls2\ilvl2 b\par}c\par",
    r"{\pard\ls2\ilvl1 a\par b\par}c\par",
]

# A top-level item before each form gives its deeper paragraphs a parent
# item (LibreOffice and the tree place a lone deeper paragraph apart), and a
# body paragraph after it keeps LibreOffice's reading of a document's last
# paragraph, always at the top level, out of the comparison.
LEAD = "\\pard\\ls2 z\\par\\pard "
TAIL = "\\pard Body\\par}\n"

T = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def office_levels(path):
    body = etree.parse(path).getroot().find(".//{urn:oasis:names:tc:opendocument:xmlns:office:1.0}text")
    out = []
    for p in body.iter("{%s}p" % T, "{%s}h" % T):
        text = "".join(p.itertext()).strip()
        if text:
            out.append((text, sum(1 for a in p.iterancestors() if a.tag == "{%s}list" % T)))
    return out


def tree_levels(rtf):
    doc = json.loads(_velorin.convert("rtf", "json", rtf))
    out = []

    def text(b):
        one = {**doc, "blocks": [b]}
        return _velorin.convert("json", "plain", json.dumps(one)).replace("\n", "").strip()

    def walk(blocks, depth):
        for b in blocks:
            if b["t"] in ("Para", "Plain"):
                if text(b):
                    out.append((text(b), depth))
            elif b["t"] == "BulletList":
                for item in b["c"]:
                    walk(item, depth + 1)
            elif b["t"] == "OrderedList":
                for item in b["c"][1]:
                    walk(item, depth + 1)
            elif b["t"] == "Table":
                for body in b["c"][4]:
                    for row in body[3]:
                        for cell in row[1]:
                            walk(cell[4], depth)
    walk(doc["blocks"], 0)
    return out


def main():
    verbose = "-v" in sys.argv
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i, body in enumerate(FORMS):
            names.append(os.path.join(work, f"f{i:02d}.rtf"))
            with open(names[-1], "w", encoding="ascii") as f:
                f.write(HEADER + "\n" + LEAD + body + TAIL)
        subprocess.run(["soffice", f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
                        "fodt", "--outdir", work, *names], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=600, check=False)
        agree = 0
        for body, name in zip(FORMS, names):
            fodt = name[:-4] + ".fodt"
            office = office_levels(fodt) if os.path.exists(fodt) else None
            ours = tree_levels(open(name).read())
            agree += office == ours
            if office != ours and verbose:
                print(f"{body}\n  LibreOffice {office}\n  tree        {ours}")
    print(f"list levels agree in {agree} of {len(FORMS)} forms")


if __name__ == "__main__":
    main()
