#!/usr/bin/env python3
"""Whole code-page tables of the RTF reader against LibreOffice and Apple.

Page 936: every pair (lead 0x81 to 0xFE, trail 0x40 to 0xFE but 0x7F) is
written as "\\'" bytes, one paragraph per lead byte, named by the document
and by a font's character set; LibreOffice's text export of the file is the
judge, pair by pair. The Mac Arabic, Hebrew and Thai pages (10004, 10005,
10021): every byte from 0x80 against Apple's tables as Perl's Encode holds
them (less Apple's private-use rendering hints), and LibreOffice's reading
of the same file is shown beside it (it has no table for these pages).
Escaped line ends ("\\'0a", "\\'0d") alone, after an escaped lead byte and
after an unescaped one, in eleven pages: the paragraphs against
LibreOffice's.

    python bench/rtf_page_tables.py MODULE_DIR [--cache DIR]
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

TRAILS = [t for t in range(0x40, 0xFF) if t != 0x7F]
HINTS = {0xF86A, 0xF873, 0xF874, 0xF875, 0xF87F}
MAC = {10004: "MacArabic", 10005: "MacHebrew", 10021: "MacThai"}


def libreoffice_text(files, out_dir):
    missing = [f for f in files if not (out_dir / (f.stem + ".txt")).exists()]
    if missing:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{out_dir}/profile", "--headless", "--convert-to",
                        "txt:Text (encoded):UTF8", "--outdir", str(out_dir)] + [str(f) for f in missing],
                       capture_output=True, timeout=600)
    return {f.stem: (out_dir / (f.stem + ".txt")).read_text(encoding="utf-8-sig") for f in files}


def cells(text, tag_len, split):
    """The cells of each tagged line: {(tag, index): text}."""
    out = {}
    for line in text.split("\n"):
        if len(line) > tag_len and line[tag_len] == split:
            for i, c in enumerate(line[tag_len + 1:].split("|")[:-1]):
                out[(line[:tag_len], i)] = c
    return out


def apple(name, b):
    s = subprocess.run(["perl", "-MEncode", "-e", 'print join(",", map {ord} split //, decode($ARGV[0], chr($ARGV[1]), '
                        'Encode::FB_DEFAULT))', name, str(b)], capture_output=True, text=True).stdout
    chars = [int(x) for x in s.split(",") if x and int(x) not in HINTS]
    if chars == [0xFFFD]:
        chars = [b]  # a byte the table leaves undefined keeps its value
    if name == "MacHebrew" and b == 0x81:
        chars = [0xFB1F]  # yod yod patah, one character
    return "".join(map(chr, chars))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("module")
    ap.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "rtf_page_tables"))
    args = ap.parse_args()
    sys.path.insert(0, args.module)
    import _velorin
    out_dir = pathlib.Path(args.cache)
    out_dir.mkdir(parents=True, exist_ok=True)
    files = {}
    body = b"".join(b"%02X:" % lead + b"".join(b"\\'%02x\\'%02x|" % (lead, t) for t in TRAILS) + b"\\par\n"
                    for lead in range(0x81, 0xFF))
    files["gbk_document"] = b"{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 " + body + b"}"
    files["gbk_font"] = b"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 " + body + b"}"
    single = b"".join(b"%02X:\\'%02x|\\par\n" % (b, b) for b in range(0x80, 0x100))
    for page in MAC:
        files[f"mac{page}"] = b"{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl{\\f0 Times;}}\\f0 " % page + single + b"}"
    line_ends = {}
    for page, lead in ((1252, 0x41), (932, 0x82), (936, 0xB0), (949, 0xB0), (950, 0xA4), (10001, 0x82),
                       (10002, 0xA4), (10003, 0xB0), (10008, 0xB0), (1361, 0x88), (65001, 0xE4)):
        head = b"{\\rtf1\\ansi\\ansicpg%d\\deff0{\\fonttbl{\\f0 F;}}\\f0 " % page
        for end in (b"0a", b"0d"):
            line_ends[f"le{page}_esc_{end.decode()}"] = head + b"A\\'%02x\\'%sB\\par}" % (lead, end)
            line_ends[f"le{page}_raw_{end.decode()}"] = head + b"A" + bytes([lead]) + b"\\'%sB\\par}" % end
            line_ends[f"le{page}_none_{end.decode()}"] = head + b"A\\'%sB\\par}" % end
    files.update(line_ends)
    paths = []
    for name, data in files.items():
        p = out_dir / f"{name}.rtf"
        p.write_bytes(data)
        paths.append(p)
    theirs = libreoffice_text(paths, out_dir)
    for name in ("gbk_document", "gbk_font"):
        ours = cells(_velorin.convert("rtf", "plain", files[name], wrap="none"), 2, ":")
        lo = cells(theirs[name], 2, ":")
        agree = sum(1 for k, v in lo.items() if ours.get(k) == v)
        print(f"page 936 ({name}): {agree} of {len(lo)} pairs as LibreOffice reads them")
        for k, v in [(k, v) for k, v in lo.items() if ours.get(k) != v][:5]:
            print(f"  {k[0]}{TRAILS[k[1]]:02X}: LibreOffice {json.dumps(v)}, here {json.dumps(ours.get(k))}")
    def paragraphs(text):
        return [line.strip() for line in text.split("\n") if line.strip()]

    agree = [n for n in line_ends
             if paragraphs(_velorin.convert("rtf", "plain", line_ends[n])) == paragraphs(theirs[n])]
    print(f"escaped line ends: {len(agree)} of {len(line_ends)} files as LibreOffice reads them")
    print("  differ:", " ".join(sorted(set(line_ends) - set(agree))[:12]))

    def bytes_read(text):
        # One byte a line: its text is all between the tag and the last "|"
        # (the byte may read as a "|" itself).
        return {line[:2]: line[3:-1] for line in text.split("\n") if line[2:3] == ":" and line.endswith("|")}

    for page, name in MAC.items():
        ours = bytes_read(_velorin.convert("rtf", "plain", files[f"mac{page}"], wrap="none"))
        lo = bytes_read(theirs[f"mac{page}"])
        table = {b: apple(name, b) for b in range(0x80, 0x100)}
        agree = sum(1 for b in table if ours.get(f"{b:02X}", "").strip() == table[b].strip())
        lo_same = sum(1 for b in table if lo.get(f"{b:02X}", "").strip() == table[b].strip())
        print(f"page {page}: {agree} of 128 bytes as Apple's table; LibreOffice reads {lo_same} of them so")


main()
