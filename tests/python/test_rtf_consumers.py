"""RTF written by the writer, read back: by our own RTF reader, and by
LibreOffice (one headless run, RTF to ODT)."""
import json
import re
import subprocess
import zipfile
from pathlib import Path

import _velorin
from test_rtf_writer import data_uri, png
from mdjson import blocks
from tools import need_program

convert = _velorin.convert

JPEG = (Path(__file__).resolve().parents[1] / "cpp" / "writers" / "data" / "images" / "baseline.jpg").read_bytes()

EVERY = f"""---
title: Every construct
author: Ann Author
date: Datum
---

# Heading one

Para with *emph*, **strong**, ~~strike~~, H~2~O, x^2^, `code{{}}`, "quoted", naïve café 漢字 😀 — dash,
[linktext](https://example.org/a b) and a note[^1].\\
After break.

- bullet one
- bullet two
    1. nested first
    2. nested second

term
:   definition

> quoted block

```
code line one
code line two
```

| left | right |
|:-----|------:|
| cellA | cellB |

: Table caption

---

| line one
| line two

![pic]({data_uri(png(20, 10, 3780))}) ![jpg]({data_uri(JPEG, 'image/jpeg')}) ![gone](missing.gif)

$E=mc^2$ ending `raw`{{=rtf}}

[^1]: footnote text
"""

WORDS = ["Every construct", "Ann Author", "Datum", "Heading one", "emph", "strong", "strike", "code{}",
         "quoted", "naïve", "café", "漢字", "\U0001F600", "\u2014 dash", "linktext", "footnote text",
         "After break", "bullet one", "bullet two", "nested first", "nested second", "term", "definition",
         "quoted block", "code line one", "code line two", "left", "right", "cellA", "cellB", "Table caption",
         "line one", "line two", "[image: missing.gif]", "ending raw"]


def every_rtf():
    return convert("markdown", "rtf", EVERY, standalone=True)


def test_own_reader_reads_back():
    shown = blocks(json.loads(convert("rtf", "json", every_rtf().encode()))["blocks"])
    for w in WORDS:
        assert w in shown, w
    for part in ['Header 1 "Heading one"', "<Strikeout strike>", "H<Subscript 2>O", "<Code code{}>",
                 "<Link linktext https://example.org/a%20b>", '<Note [Para "\u00a0footnote text"]>',
                 "CodeBlock 'code line one\\ncode line two'",
                 'body [[[Para "left"], [Para "right"]], [[Para "cellA"], [Para "cellB"]]]',
                 # 300 x 150 and 48 x 57 twips
                 "<Image{width=0.20833333333333334in height=0.10416666666666667in}",
                 "<Image{width=3.333333333333333e-2in height=3.958333333333333e-2in}",
                 # the formula as Unicode text: italic letters, spaced relation, superscript
                 "<Emph E>\u2004=\u2004<Emph mc><Superscript 2> ending raw"]:
        assert part in shown, part


def test_libreoffice_reads_every_construct(tmp_path):
    soffice = need_program("soffice")
    src = tmp_path / "every.rtf"
    src.write_text(every_rtf(), encoding="ascii")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(src)], check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "every.odt") as z:
        content = z.read("content.xml").decode()
        pictures = [n for n in z.namelist() if n.startswith("Pictures/")]
    text = re.sub(r"\s+", " ", re.sub(r"<[^>]+>", " ", content))
    text = text.replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    squeezed = text.replace(" ", "")
    for w in WORDS + ["E=mc2endingraw"]:
        assert w.replace(" ", "") in squeezed, w
    # Both pictures embedded at their goal sizes (300 x 150 and 48 x 57 twips).
    assert sorted(p.rsplit(".", 1)[1] for p in pictures) == ["jpg", "png"]
    frames = re.findall(r'<draw:frame [^>]*svg:width="([\d.]+)in" svg:height="([\d.]+)in"', content)
    assert sorted((round(float(w) * 1440), round(float(h) * 1440)) for w, h in frames) == [(48, 57), (300, 150)]
    assert 'xlink:href="https://example.org/a%20b"' in content
    assert "<text:note " in content and "<table:table " in content
    # The note holds its paragraph and no empty one at its foot.
    note = re.search(r"<text:note-body>(.*?)</text:note-body>", content, re.S).group(1)
    assert len(re.findall(r"<text:p\b", note)) == 1, note


def test_libreoffice_finds_bookmarks_of_divs_without_a_paragraph(tmp_path):
    # Empty, opening with a rule, only a raw block of another format, last.
    from test_odt_writer import DIV_MARKS, DIV_MARK_NAMES
    soffice = need_program("soffice")
    rtf = convert("markdown", "rtf", DIV_MARKS, standalone=True)
    # The empty Div's bookmark is not carried into the paragraph after it.
    assert re.search(r"\{\\\*\\bkmkend empty\}\\par\}\n\{\\pard[^}]*Next para", rtf), rtf
    (tmp_path / "marks.rtf").write_text(rtf, encoding="ascii")
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "odt", "--outdir", str(tmp_path), str(tmp_path / "marks.rtf")],
                   check=True, capture_output=True, timeout=180)
    with zipfile.ZipFile(tmp_path / "marks.odt") as z:
        saved = z.read("content.xml").decode()
    found = re.findall(r'<text:bookmark(?:-start)? text:name="([^"]+)"', saved)
    assert sorted(found) == sorted(DIV_MARK_NAMES), saved
