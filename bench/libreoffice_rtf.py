#!/usr/bin/env python3
"""LibreOffice's own Writer templates as RTF, read here, against LibreOffice's
text export of the same templates.

Every .ott under LibreOffice's template directory is exported by one batch
soffice call to RTF and another to plain text. For each template this prints
the share of the text export's words (as a multiset) that the reader's plain
text keeps (a template without words counts as kept), and checks that every picture of the RTF is named by the SHA-1 of
exactly the hex data of its \\pict group (nested groups such as shape
properties left out).

    PYTHONPATH=build/python python bench/libreoffice_rtf.py [TEMPLATE-DIR]
"""

import collections
import hashlib
import json
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import _velorin

ROOT = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/lib/libreoffice/share/template")


def pictures(rtf):
    """SHA-1 of the hex data at the top level of every \\pict group."""
    out = []
    for m in re.finditer(r"\{\\pict", rtf):
        depth, i, hexdata = 1, m.end(), []
        while i < len(rtf) and depth:
            c = rtf[i]
            if c == "\\":
                word = re.match(r"\\([a-zA-Z]+)(-?\d+)? ?|\\.", rtf[i:])
                i += word.end()
                continue
            if c == "{":
                depth += 1
            elif c == "}":
                depth -= 1
            elif depth == 1 and c in "0123456789abcdefABCDEF":
                hexdata.append(c)
            i += 1
        data = bytes.fromhex("".join(hexdata[: len(hexdata) // 2 * 2]))
        if data:
            out.append(hashlib.sha1(data).hexdigest())
    return out


def image_names(blocks):
    names = []

    def walk(x):
        if isinstance(x, dict):
            if x.get("t") == "Image":
                names.append(x["c"][2][0])
            for v in x.values():
                walk(v)
        elif isinstance(x, list):
            for v in x:
                walk(v)
    walk(blocks)
    return names


def words(text):
    return collections.Counter(re.findall(r"\w+", text))


def main():
    soffice = shutil.which("soffice")
    templates = sorted(ROOT.glob("**/*.ott"))
    if not soffice or not templates:
        print("needs soffice and LibreOffice's templates")
        return
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        # Names repeat across directories: copy them under unique names.
        src = out / "src"
        src.mkdir()
        for k, t in enumerate(templates):
            shutil.copy(t, src / f"{k:03d}-{t.stem}.ott")
        files = sorted(str(p) for p in src.iterdir())
        for fmt in ("rtf", "txt:Text (encoded):UTF8"):
            subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp}/profile", "--convert-to",
                            fmt, "--outdir", str(out), *files], capture_output=True, timeout=1800)
        worst, pics, bad_pics, rows = 1.0, 0, 0, []
        for f in files:
            stem = pathlib.Path(f).stem
            rtf_path, txt_path = out / (stem + ".rtf"), out / (stem + ".txt")
            if not rtf_path.exists() or not txt_path.exists():
                rows.append((stem, None))
                continue
            rtf = rtf_path.read_text(encoding="latin-1")
            # The text export shows placeholder fields as <text>; in the
            # document they are plain text, adjacent ones run together.
            ref_text = txt_path.read_text(encoding="utf-8-sig", errors="replace")
            ref = words(ref_text.replace("><", "").replace("<", " ").replace(">", " "))
            doc = json.loads(_velorin.convert("rtf", "json", rtf))
            ours = words(_velorin.convert("json", "plain", json.dumps(doc)))
            total = sum(ref.values())
            kept = sum(min(n, ours[w]) for w, n in ref.items()) / total if total else 1.0
            worst = min(worst, kept)
            expected = pictures(rtf)
            got = [n.rsplit(".", 1)[0] for n in image_names(doc["blocks"])]
            pics += len(got)
            bad_pics += sum(1 for n in got if n not in expected)
            rows.append((stem, kept))
    low = [(s, k) for s, k in rows if k is None or k < 0.97]
    print(f"{len(rows)} templates: worst word share {100 * worst:.1f}%, "
          f"{len(rows) - len(low)} at 97% or more; {pics} pictures, {bad_pics} not named by their bytes' SHA-1")
    for stem, kept in low:
        print(f"  {stem}: {'not exported' if kept is None else f'{100 * kept:.1f}%'}")


if __name__ == "__main__":
    main()
