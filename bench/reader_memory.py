"""Peak memory of every reader on real files of this machine, as a multiple
of the input's size.

    PYTHONPATH=build/python python bench/reader_memory.py [--mb 4] [reader-substring]

For each of the 26 readers a corpus of up to --mb megabytes is gathered
from files installed here (man pages, TeX Live sources, HTML and markdown
documentation, reStructuredText help, Org, DokuWiki and CSV files); a
format with no installed files is made by our own writers from the markdown
corpus, and DOCX, ODT and RTF by LibreOffice from installed HTML (cached in
/tmp). Text files of one format are joined with blank lines into one input.
Each input is converted to HTML and to JSON in a fresh interpreter; the
report gives the peak resident memory above the child's resident size once
the input is loaded (the kernel's high-water mark, restarted there) divided
by the input's size (a package's by what it holds unzipped), cold (the
first conversion in the child) and warm (after a conversion of the input's
first 4 KB). Beside them: the pages the module's first call faults in
(`1st MB`, HTML cold less warm); the pages of files (the module's code, the
Unicode library's tables) the cold HTML call maps in (`code MB`), shared
and reclaimable but part of the peak, much of the cold figure of a small
corpus; and each writer's result `str` alone (`str`, Python's size of it,
part of the peak: a tree-heavy input's JSON is several times its size, two
or four bytes a character when the text has any beyond U+00FF). One extra
row reads the word-dense RTF that `rtf_read.py` generates.

With --read, one more column gives the peak of reading alone (warm): the
child names an output format that does not exist, and a conversion looks
its writer up only after reading, so the call builds the whole tree, frees
it and fails. The JSON column less this one is what writing adds beside the
tree (or, when the result's `str` is larger, the `str` and what remains).
"""
import argparse
import csv
import glob
import gzip
import io
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _corpus import find_markdown_files  # noqa: E402

CACHE = pathlib.Path(tempfile.gettempdir()) / "reader_memory_cache"
MARKDOWN = ("markdown", "commonmark", "commonmark_x", "gfm", "markdown_strict", "markdown_github", "markdown_mmd",
            "markdown_phpextra")


def take(paths, limit, read):
    """Texts of `paths` in order until `limit` bytes are gathered."""
    out, total = [], 0
    for p in paths:
        try:
            t = read(p)
        except (OSError, UnicodeDecodeError, EOFError):
            continue
        if not t.strip():
            continue
        out.append(t)
        total += len(t.encode())
        if total >= limit:
            break
    return out


SKIP = ("/proc", "/sys", "/dev", "/run", "/tmp", "/work")


def installed(suffixes):
    """Installed files by suffix: {suffix: sorted paths}, in one walk."""
    out = {s: [] for s in suffixes}
    for root, dirs, names in os.walk("/"):
        if root in SKIP:
            dirs[:] = []
            continue
        dirs.sort()
        for n in names:
            ext = os.path.splitext(n)[1].lower()
            if ext == ".gz":
                ext = os.path.splitext(n[:-3])[1].lower() + ".gz"
            if ext in out:
                p = os.path.join(root, n)
                if os.path.isfile(p) and os.path.getsize(p) > 0:
                    out[ext].append(p)
    return {k: sorted(v) for k, v in out.items()}


def plain(p):
    data = open(p, "rb").read()
    return (gzip.decompress(data) if p.endswith(".gz") else data).decode("utf-8")


def man_page(p):
    data = open(p, "rb").read()
    if p.endswith(".gz"):
        data = gzip.decompress(data)
    return data.decode("utf-8", errors="replace")


def spread(paths, n=2000):
    """An even sample of a sorted list, so one package does not fill the
    corpus."""
    step = max(1, len(paths) // n)
    return paths[::step] + [p for i, p in enumerate(paths) if i % step]


def markdown_text(limit):
    return "\n\n".join(take(find_markdown_files(), limit, plain))


def soffice(html, fmt, limit):
    """`html` converted by LibreOffice to `fmt` (cached)."""
    CACHE.mkdir(exist_ok=True)
    out = CACHE / f"corpus-{limit}.{fmt}"
    if not out.exists():
        src = CACHE / f"corpus-{limit}.html"
        src.write_text(html)
        filters = {"docx": "docx:MS Word 2007 XML", "odt": "odt", "rtf": "rtf:Rich Text Format"}
        done = subprocess.run(["soffice", "--headless", "--convert-to", filters[fmt], "--outdir", str(CACHE), str(src)],
                              capture_output=True, timeout=900)
        if done.returncode or not out.exists():
            return None
    return out.read_bytes()


def html_pages(found, limit):
    paths = [p for p in found[".html"] if p.startswith(("/usr/share/doc", "/usr/share/texlive", "/usr/share/gtk-doc"))]
    return take(spread(paths), limit, lambda p: open(p, "rb").read().decode("utf-8", errors="replace"))


def html_bodies(pages):
    """The pages' bodies in one page: joined whole pages read as little
    more than the first page (a second `<html>` or what follows a page's
    end is not read as body), which would measure a tiny result."""
    bodies = []
    for page in pages:
        m = re.search(r"<body[^>]*>(.*?)(</body\s*>|</html\s*>|\Z)", page, re.S | re.I)
        bodies.append(m.group(1) if m else page)
    return "<!DOCTYPE html>\n<html><head><title>corpus</title></head><body>\n" + "\n".join(bodies) + "\n</body></html>\n"


def corpora(limit, convert):
    """(row name, reader, input) for every reader."""
    md = markdown_text(limit)
    for r in MARKDOWN:
        yield f"{r} (installed .md)", r, md
    found = installed((".csv", ".rst", ".org", ".org.gz", ".html", ".tex", ".txt"))
    csv_text = "\n".join(take(found[".csv"], limit, plain))
    yield "csv (installed .csv)", "csv", csv_text
    tsv = io.StringIO()
    csv.writer(tsv, delimiter="\t", lineterminator="\n").writerows(csv.reader(io.StringIO(csv_text)))
    yield "tsv (the .csv as tabs)", "tsv", tsv.getvalue()
    yield "rst (installed .rst)", "rst", "\n\n".join(take(spread(found[".rst"]), limit, plain))
    pages = sorted(glob.glob("/usr/share/man/man[1-8]/*"))
    yield "man (installed pages)", "man", "\n".join(take(spread(pages), limit, man_page))
    org = sorted(glob.glob("/usr/share/emacs/*/etc/ORG-NEWS")) + found[".org"] + found[".org.gz"]
    yield "org (installed .org, ORG-NEWS)", "org", "\n\n".join(take(org, limit, plain))
    yield "html (installed docs' bodies)", "html", html_bodies(html_pages(found, limit))
    yield "latex (TeX Live .tex)", "latex", "\n\n".join(take(spread(found[".tex"]), limit, plain))
    wiki = [p for p in found[".txt"] if p.startswith(("/var/lib/dokuwiki/data/pages", "/usr/share/dokuwiki"))]
    yield "dokuwiki (installed pages)", "dokuwiki", "\n\n".join(take(wiki, limit, plain))
    # Formats with no files here: our writers make them from the markdown.
    for fmt in ("json", "native", "jira", "mediawiki", "opml", "ipynb"):
        # An OPML body alone is outlines without the document around them,
        # which reads as nothing.
        yield f"{fmt} (written from .md)", fmt, convert("markdown", fmt, md, standalone=fmt == "opml")
    yield "epub (written from .md)", "epub", convert("markdown", "epub", md)
    html_small = "\n".join(html_pages(found, limit // 4))
    for fmt in ("docx", "odt", "rtf"):
        data = soffice(html_small, fmt, limit // 4)
        if data is not None:
            yield f"{fmt} (LibreOffice from docs)", fmt, data
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from rtf_read import make_rtf
    yield "rtf (word-dense, generated)", "rtf", make_rtf(limit / 1e6)


CHILD = r"""
import sys, json, io, zipfile
import _velorin
reader, writer, path, warm = sys.argv[1:5]
data = open(path, "rb").read()
if reader not in ("rtf", "odt", "docx", "epub"):
    data = data.decode("utf-8")
if warm == "1" and reader not in ("odt", "docx", "epub"):
    # A prefix ending at a line end: small enough that the pages it leaves
    # to the allocator do not matter.
    head = data[:4096]
    head = head[: head.rfind("\n" if isinstance(head, str) else b"\n") + 1] or head
    try:
        _velorin.convert(reader, writer, head)
    except Exception:
        pass
def status(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
# The high-water mark restarts here: ru_maxrss would carry the parent's.
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
base = status("VmRSS:")
base_file = status("RssFile:")
result = None
try:
    result = _velorin.convert(reader, writer, data)
    status_text = "ok"
except Exception as e:
    status_text = type(e).__name__ + ": " + str(e)[:50]
peak = status("VmHWM:") - base
result_size = sys.getsizeof(result) if result is not None else 0
size = len(data.encode()) if isinstance(data, str) else len(data)
if reader in ("odt", "docx", "epub"):
    size = sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist())
# Pages of files (the module's code, the Unicode tables' library) the
# call brought in: shared and reclaimable, but part of the peak above.
paged_in = status("RssFile:") - base_file
print(json.dumps([size, peak, status_text, result_size, paged_in]))
"""


def measure(reader, writer, path, warm):
    done = subprocess.run([sys.executable, "-c", CHILD, reader, writer, path, "1" if warm else "0"],
                          capture_output=True, text=True)
    if done.returncode:
        return None, (done.stderr.strip().splitlines() or [f"exit {done.returncode}"])[-1]
    return json.loads(done.stdout), None


def main():
    import _velorin
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=4)
    ap.add_argument("--read", action="store_true", help="add the peak of reading alone (warm)")
    ap.add_argument("only", nargs="?", default="")
    args = ap.parse_args()
    limit = int(args.mb * 1e6)
    print(f"{'reader (corpus)':<34} {'input MB':>9} {'html cold':>10} {'warm':>6} {'str':>5} {'1st MB':>6}"
          f" {'code MB':>7} {'json cold':>10} {'warm':>6} {'str':>5}" + (f" {'read':>5}" if args.read else "") +
          "   (x input; str: the result's; 1st MB: html cold - warm; code MB: file pages of html cold)")
    with tempfile.TemporaryDirectory() as tmp:
        for name, reader, data in corpora(limit, _velorin.convert):
            if args.only not in name:
                continue
            path = os.path.join(tmp, "input")
            with open(path, "wb") as f:
                f.write(data.encode() if isinstance(data, str) else data)
            cells = []
            size = None
            peaks = {}
            for writer in ("html", "json"):
                for warm in (False, True):
                    row, err = measure(reader, writer, path, warm)
                    width = 10 if not warm else 6
                    if row is None:
                        cells.append(f"{'failed: ' + err[:30]:>{width}}")
                        continue
                    size, peak, status, result_size, paged_in = row
                    peaks[writer, warm] = peak
                    note = "" if status == "ok" else f" ({status})"
                    cells.append(f"{peak / size:>{width}.1f}{note}")
                    if warm:
                        cells.append(f"{result_size / size:>5.1f}")
                    if writer == "html" and warm:
                        first = peaks.get(("html", False))
                        cells.append(f"{(first - peak) / 1e6:>6.2f}" if first is not None else f"{'-':>6}")
                        cells.append(f"{peaks.get('code', 0) / 1e6:>7.2f}")
                    if writer == "html" and not warm:
                        peaks["code"] = paged_in
            if args.read:
                # The unknown writer's error is the expected outcome.
                row, err = measure(reader, "no-such-writer", path, True)
                cells.append(f"{row[1] / row[0]:>5.1f}" if row else f"{'-':>5}")
            mb = f"{size / 1e6:9.2f}" if size else f"{'-':>9}"
            print(f"{name:<34} {mb} {' '.join(cells)}", flush=True)


if __name__ == "__main__":
    main()
