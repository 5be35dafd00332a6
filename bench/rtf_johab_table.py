"""Johab, the Korean page of composed Hangul, pair by pair against
LibreOffice: every escaped lead byte 0x84 to 0xF9 with every trail byte
0x31 to 0x7E and 0x81 to 0xFE, each in a paragraph of its own. Prints the
number of pairs read otherwise and a few of them by lead byte.

Usage: python bench/rtf_johab_table.py MODULE_DIR [--cache DIR]
"""
import argparse, collections, json, pathlib, shutil, subprocess, sys, tempfile

parser = argparse.ArgumentParser()
parser.add_argument("module")
parser.add_argument("--cache", help="keeps LibreOffice's reading here")
args = parser.parse_args()
sys.path.insert(0, args.module)
import _velorin

PAIRS = [(lead, trail) for lead in range(0x84, 0xFA) for trail in [*range(0x31, 0x7F), *range(0x81, 0xFF)]]
DOC = (rb"{\rtf1\ansi\ansicpg1361\deff0{\fonttbl{\f0 Gulim;}}"
       + b"".join(b"[\\'%02x\\'%02x ]\\par " % pair for pair in PAIRS) + b"}")


def theirs():
    cache = pathlib.Path(args.cache or tempfile.mkdtemp()) / "johab.txt"
    if not cache.exists():
        work = pathlib.Path(tempfile.mkdtemp())
        (work / "johab.rtf").write_bytes(DOC)
        subprocess.run([shutil.which("soffice"), "--headless", f"-env:UserInstallation=file://{work}/profile",
                        "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(work), str(work / "johab.rtf")],
                       check=True, capture_output=True, timeout=600)
        cache.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(work / "johab.txt", cache)
    lines = [l for l in cache.read_text(encoding="utf-8-sig").splitlines() if l.startswith("[")]
    return [l[1:l.rindex("]")].rstrip(" ") for l in lines]


def ours():
    blocks = json.loads(_velorin.convert("rtf", "json", DOC))["blocks"]
    out = []
    for b in blocks:
        text = "".join(i["c"] if i["t"] == "Str" else " " for i in b["c"])
        out.append(text[1:text.rindex("]")].rstrip(" "))
    return out


a, b = theirs(), ours()
assert len(a) == len(b) == len(PAIRS), (len(a), len(b))
differ = collections.defaultdict(list)
for (lead, trail), x, y in zip(PAIRS, a, b):
    if x != y:
        differ[lead].append((trail, x, y))
print(f"{sum(map(len, differ.values()))} of {len(PAIRS)} pairs read otherwise than LibreOffice")
for lead, rows in sorted(differ.items()):
    shown = ", ".join(f"{t:02X}: {x!r} / {y!r}" for t, x, y in rows[:3])
    print(f"  lead {lead:02X}: {len(rows)} ({shown}{', ...' if len(rows) > 3 else ''})")
