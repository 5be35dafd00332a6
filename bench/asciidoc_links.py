"""In-document links of real files through the AsciiDoc writer and asciidoctor.

Usage: python bench/asciidoc_links.py BUILD_DIR [--html N] [--markdown N]

Converts HTML manuals under /usr/share/doc and markdown files found on this
machine (bench/_corpus.py) to AsciiDoc, reads each output with asciidoctor
(one Ruby process for all) and counts, over all files: links within the
document (href="#...") reaching an element, those reaching nothing,
elements sharing one id, anchor syntax shown as text ("[[", "anchor:",
"pass:m"), and asciidoctor's warnings.
"""
import argparse
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _corpus import find_markdown_files  # noqa: E402
from asciidoc_phrases import RUBY  # noqa: E402  (each output's HTML and log)

def html_files(limit):
    found = []
    for dirpath, dirnames, filenames in os.walk("/usr/share/doc"):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".html", ".htm")):
                path = os.path.join(dirpath, name)
                if os.path.isfile(path) and 0 < os.path.getsize(path) <= 2_000_000:
                    found.append(path)
    return found[:limit]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("build")
    ap.add_argument("--html", type=int, default=200)
    ap.add_argument("--markdown", type=int, default=100)
    args = ap.parse_args()
    sys.path.insert(0, args.build)
    from _velorin import convert
    texts = []
    for reader, files in (("html", html_files(args.html)), ("markdown", find_markdown_files(args.markdown))):
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            try:
                texts.append(convert(reader, "asciidoc", data))
            except RuntimeError:
                continue
    run = subprocess.run(["ruby", "-e", RUBY], input=json.dumps(texts), capture_output=True, text=True, check=True)
    reach = miss = dup = shown = warn = 0
    for html, log in json.loads(run.stdout):
        ids = re.findall(r'\bid="([^"]*)"', html)
        known = set(ids)
        dup += len(ids) - len(known)
        for target in re.findall(r'href="#([^"]*)"', html):
            if target in known:
                reach += 1
            else:
                miss += 1
        text = re.sub(r"<[^>]+>", "", html)
        shown += len(re.findall(r"\[\[|anchor:|pass:m", text))
        warn += sum(1 for line in log.splitlines() if "WARN" in line or "ERROR" in line)
    print(f"{len(texts)} files: links reaching {reach}, reaching nothing {miss}; "
          f"duplicate ids {dup}; anchor syntax shown as text {shown}; warnings {warn}")


if __name__ == "__main__":
    main()
