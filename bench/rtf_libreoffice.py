#!/usr/bin/env python3
"""The RTF reader on LibreOffice's RTF of installed HTML manuals, word for word.

Gathers HTML manuals under /usr/share/doc (every package, at most a quarter
of a large one's pages), has LibreOffice turn each into RTF, and reads that
RTF twice: with LibreOffice's own text export (`--convert-to txt`) and with
`convert("rtf", "json")`. The words of both, in order, are compared (the
reader's words are the text of its tree: Str, Code and the like, the
document's notes where LibreOffice puts them, at the end). Prints the share
of files whose words agree and, for each file that does not, the first
place they part. LibreOffice's files are cached in /tmp/rtf_libreoffice.

    PYTHONPATH=build/python python bench/rtf_libreoffice.py [--max-files N] [--show N]
"""
import argparse
import difflib
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

import _velorin

CACHE = os.path.join(tempfile.gettempdir(), "rtf_libreoffice")


def manuals(limit):
    by_package = {}
    for f in sorted(glob.glob("/usr/share/doc/**/*.html", recursive=True)):
        if os.path.isfile(f) and os.path.getsize(f) > 1500:
            by_package.setdefault(f.split("/")[4], []).append(f)
    rnd = random.Random(5)
    out = []
    for _, files in sorted(by_package.items()):
        rnd.shuffle(files)
        out += files[:max(2, len(files) // 4)] if len(files) > 8 else files
    return out[:limit]


def manual_copies(limit, html_dir):
    """The manuals copied into `html_dir` under unique names, each page once
    however many packages install it."""
    os.makedirs(html_dir, exist_ok=True)
    out, seen = [], set()
    for i, f in enumerate(manuals(limit)):
        digest = hashlib.sha1(open(f, "rb").read()).digest()
        if digest in seen:
            continue
        seen.add(digest)
        name = os.path.join(html_dir, f"{i:03d}-{f.split('/')[4]}-{os.path.basename(f)}")
        if not os.path.exists(name):
            shutil.copy(f, name)
        out.append(name)
    return out


def soffice(sources, target, outdir, timeout=120, infilter=None, cache=None):
    """`sources` converted by LibreOffice into `outdir` (those not yet there).
    Ten at a time; a batch that hangs is killed and its files tried one by
    one, and a file that hangs alone is left out, in later runs too. The
    LibreOffice profile lives in `cache` (this script's cache by default)."""
    os.makedirs(outdir, exist_ok=True)
    ext = target.split(":")[0]
    profile = "file://" + os.path.join(cache or CACHE, "profile")
    opts = [f"--infilter={infilter}"] if infilter else []

    def made(s):
        return os.path.join(outdir, os.path.splitext(os.path.basename(s))[0] + "." + ext)

    def missing(files):
        return [s for s in files if not os.path.exists(made(s)) and not os.path.exists(made(s) + ".failed")]

    def run(files):
        p = subprocess.Popen(["soffice", f"-env:UserInstallation={profile}", "--headless", *opts, "--convert-to", target,
                              "--outdir", outdir] + files, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        try:
            p.wait(timeout=timeout)
            return True
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            return False

    todo = missing(sources)
    for i in range(0, len(todo), 10):
        batch = todo[i:i + 10]
        if not run(batch):
            for f in missing(batch):
                if not run([f]):
                    open(made(f) + ".failed", "w").close()  # not tried again


BLOCKS = {"Para", "Plain", "Header", "CodeBlock", "RawBlock", "LineBlock", "BlockQuote", "OrderedList", "BulletList",
          "DefinitionList", "HorizontalRule", "Table", "Figure", "Div"}
# A list item's label, which LibreOffice's text writes at the start of the
# item's line and the tree holds as list structure.
LABEL = re.compile(r"^(?:[\u2022\u25e6\u25aa\u2023\u2043\u25cf\u25cb\u25a0\u2013-]|\(?[0-9]+[.)]|\(?[a-zA-Z][.)]|\(?[ivxlcIVXLC]+[.)])$")


def paragraph_words(text):
    """The words of a line, without the label of a list item: LibreOffice's
    text indents a label, the tree's words are given a label indented the
    same way (a word that only looks like a label starts no line with
    white space)."""
    words = text.split()
    if words and text[:1].isspace() and LABEL.match(words[0]):
        words = words[1:]
    return words


def tree_words(doc):
    """Words of a document tree in reading order, paragraph by paragraph,
    its notes at the end. A list item's first paragraph gets a label, as
    LibreOffice's text gives it one, so that both lose one alike."""
    words, notes, text = [], [], []
    label = [False]

    def flush():
        line = "".join(text)
        if label[0] and line.strip():
            line = "    \u2022 " + line.lstrip()
            label[0] = False
        words.extend(paragraph_words(line))
        text.clear()

    def walk(node):
        if isinstance(node, list):
            for n in node:
                walk(n)
            return
        if not isinstance(node, dict):
            return
        t, c = node.get("t"), node.get("c")
        if t in BLOCKS:
            flush()
        if t == "Str":
            text.append(c)
        elif t in ("Space", "SoftBreak"):
            text.append(" ")
        elif t == "LineBreak":
            flush()  # LibreOffice's text starts a line there
        elif t in ("Code", "CodeBlock"):
            text.append(c[1])
        elif t == "Note":
            notes.append(c)
        elif t in ("BulletList", "OrderedList"):
            for item in c if t == "BulletList" else c[1]:
                label[0] = True
                walk(item)
                flush()
        elif t != "Image":  # LibreOffice's text has no word for a picture
            walk(c)
        if t in BLOCKS:
            flush()

    walk(doc["blocks"])
    flush()
    for n in notes:
        walk(n)
        flush()
    return words


def text_words(text):
    return [w for line in text.splitlines() for w in paragraph_words(line)]


def norm(w):
    return w.replace("\u00a0", " ").replace("\u00ad", "")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max-files", type=int, default=200)
    ap.add_argument("--show", type=int, default=20)
    args = ap.parse_args()
    html_dir, rtf_dir, txt_dir = (os.path.join(CACHE, d) for d in ("html", "rtf", "txt"))
    sources = manual_copies(args.max_files, html_dir)
    soffice(sources, "rtf:Rich Text Format", rtf_dir)
    rtfs = [r for r in (os.path.join(rtf_dir, os.path.splitext(os.path.basename(h))[0] + ".rtf") for h in sources)
            if os.path.exists(r)]
    soffice(rtfs, "txt:Text (encoded):UTF8", txt_dir)
    agree, differ, total_bytes = 0, [], 0
    for r in rtfs:
        t = os.path.join(txt_dir, os.path.basename(r)[:-4] + ".txt")
        if not os.path.exists(t):
            continue
        data = open(r, "rb").read()
        total_bytes += len(data)
        ours = [norm(w) for w in tree_words(json.loads(_velorin.convert("rtf", "json", data)))]
        theirs = [norm(w) for w in text_words(open(t, encoding="utf-8-sig").read())]
        ours = " ".join(ours).split()
        theirs = " ".join(theirs).split()
        if ours == theirs:
            agree += 1
            continue
        sm = difflib.SequenceMatcher(None, theirs, ours, autojunk=False)
        ops = [op for op in sm.get_opcodes() if op[0] != "equal"]
        lost = sum(i2 - i1 for op, i1, i2, _, _ in ops if op in ("delete", "replace"))
        extra = sum(j2 - j1 for op, _, _, j1, j2 in ops if op in ("insert", "replace"))
        differ.append((os.path.basename(r), len(theirs), lost, extra, ops[0], theirs, ours))
    n = agree + len(differ)
    whole = agree + sum(1 for d in differ if d[2] == 0)
    print(f"{n} LibreOffice RTF files ({total_bytes / 1e6:.1f} MB): words agree in {agree} "
          f"({100 * agree / max(n, 1):.1f}%); no word of LibreOffice's text lost or moved in {whole} "
          f"({100 * whole / max(n, 1):.1f}%)")
    for name, count, lost, extra, (op, i1, i2, j1, j2), theirs, ours in differ[:args.show]:
        print(f"  {name}: of {count} words {lost} lost or moved, {extra} more; first {op}: "
              f"LibreOffice {' '.join(theirs[max(0, i1 - 3):i2 + 3])[:150]!r} / "
              f"ours {' '.join(ours[max(0, j1 - 3):j2 + 3])[:150]!r}")


if __name__ == "__main__":
    sys.exit(main())
