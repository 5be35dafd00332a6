"""Written files checked by the programs that read them, over random
documents (bench/randdoc.py) and the real markdown files of this machine.

    PYTHONPATH=build/python python bench/consumers.py latex|beamer|office|epub [--random N | --seeds A,B] [--real N] [--keep DIR]

latex, beamer: pdflatex compiles every file (-halt-on-error, 4 at a time);
random documents hold Latin words, or those of every script with --scripts all.
office: LibreOffice headless converts every rtf, docx and odt to text, one
process per file with a timeout, and every word of the body text must show.
epub: epubcheck checks epub2 and epub3 books of the real files (errors other
than remote resources count).
Prints the share that passes and the files that fail, with the first error.
"""
import argparse
import concurrent.futures
import glob
import json
import gzip
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unicodedata
import zlib

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import randdoc  # noqa: E402

JOBS = 4


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + b"\x80\x20\x20" * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def real_files(limit):
    """READMEs and change logs of installed packages, smallest first among
    the plain and gzipped ones, at most `limit`."""
    found = []
    for pattern in ("/usr/share/doc/*/README.md", "/usr/share/doc/*/README.md.gz", "/usr/share/doc/*/*.md",
                    "/usr/share/doc/*/*.md.gz", "/usr/lib/python3/dist-packages/*/README.md",
                    "/work/main/.venv/lib/python3*/site-packages/*.dist-info/METADATA"):
        found += glob.glob(pattern)
    seen, out = set(), []
    for path in sorted(set(found)):
        try:
            data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
            text = data.decode("utf-8")
        except (OSError, UnicodeDecodeError):
            continue
        if path.endswith("METADATA"):
            # The long description follows the header block.
            text = text.partition("\n\n")[2]
        if len(text.strip()) < 200 or text in seen:
            continue
        seen.add(text)
        out.append((path, text))
    return out[:limit]


def inputs(args, scripts):
    items = [(f"random-{seed}", "json", lambda seed=seed, kw=None: randdoc.document(seed, scripts=scripts, **(kw or {})))
             for seed in (args.seeds if args.seeds is not None else range(args.random))]
    items += [(path, "markdown", lambda text=text, kw=None: text) for path, text in real_files(args.real)]
    return items


def first_error(log):
    m = re.search(r"^!.*(?:\n.*){0,3}", log, re.M)
    return m.group(0).replace("\n", " | ")[:200] if m else log.strip().splitlines()[-1:] or ["?"]


# ------------------------------------------------------------------ latex

def run_latex(args, to):
    pdflatex = shutil.which("pdflatex")
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix=f"consumers-{to}-"))
    work.mkdir(parents=True, exist_ok=True)
    (work / "pic.png").write_bytes(png(40, 20))
    items = inputs(args, args.scripts)

    def one(i, item):
        name, fmt, make = item
        src = make(kw={"image": "pic.png", "raw_html": False}) if fmt == "json" else make()
        try:
            tex = _velorin.convert(fmt, to, src, standalone=True)
        except Exception as e:  # a refused input is reported, not a consumer failure
            return name, f"convert: {e}"
        path = work / f"d{i}.tex"
        path.write_text(tex)
        try:
            run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", path.name], cwd=work,
                                 capture_output=True, text=True, errors="replace", timeout=300)
        except subprocess.TimeoutExpired:
            return name, "timeout"
        if run.returncode != 0:
            return name, first_error((work / f"d{i}.log").read_text(errors="replace"))
        return name, None

    report(to, run_pool(one, items))


def run_pool(fn, items):
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        return list(pool.map(lambda p: fn(*p), enumerate(items)))


def report(label, results):
    groups = {"random": [r for r in results if r[0].startswith("random-")],
              "real": [r for r in results if not r[0].startswith("random-")]}
    for kind, rs in groups.items():
        if not rs:
            continue
        ok = sum(1 for _, e in rs if e is None)
        print(f"{label} {kind}: {ok}/{len(rs)} pass ({100 * ok / len(rs):.1f}%)")
        for name, e in rs:
            if e is not None:
                print(f"  FAIL {name}: {e}")


# ----------------------------------------------------------------- office

def norm(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFC", text))




def run_office(args):
    soffice = shutil.which("soffice")
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="consumers-office-"))
    work.mkdir(parents=True, exist_ok=True)
    uri = "data:image/png;base64," + __import__("base64").b64encode(png(40, 20)).decode()
    items = inputs(args, "all")
    results = {f: [] for f in ("rtf", "docx", "odt")}

    def one(i, item):
        name, fmt, make = item
        src = make(kw={"image": uri}) if fmt == "json" else make()
        # The words of the tree as the library reads it: what the writers get.
        expected = randdoc.body_words(json.loads(_velorin.convert(fmt, "json", src)))
        out = []
        for to in ("rtf", "docx", "odt"):
            try:
                data = _velorin.convert(fmt, to, src, standalone=True)
            except Exception as e:
                out.append((to, name, f"convert: {e}"))
                continue
            path = work / f"d{i}.{to}"
            if isinstance(data, str):
                path.write_text(data, encoding="utf-8")
            else:
                path.write_bytes(data)
            outdir = work / f"out{i}-{to}"
            txt = outdir / f"d{i}.txt"
            if args.reuse and txt.exists():
                shown = norm(txt.read_text(errors="replace"))
                missing = [w for w in expected if norm(w) and norm(w) not in shown]
                out.append((to, name, f"{len(missing)} words missing: {missing[:5]}" if missing else None))
                continue
            try:
                run = subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{work}/profile{i % JOBS}-{to}",
                                      "--convert-to", "txt:Text (encoded):UTF8", "--outdir", str(outdir), str(path)],
                                     capture_output=True, text=True, errors="replace", timeout=240)
            except subprocess.TimeoutExpired:
                out.append((to, name, "timeout"))
                continue
            txt = outdir / f"d{i}.txt"
            if run.returncode != 0 or not txt.exists():
                out.append((to, name, f"not loaded (rc {run.returncode}) {run.stderr.strip()[-150:]}"))
                continue
            shown = norm(txt.read_text(errors="replace"))
            missing = [w for w in expected if norm(w) and norm(w) not in shown]
            out.append((to, name, f"{len(missing)} words missing: {missing[:5]}" if missing else None))
        return out

    # JOBS LibreOffice processes at a time, each with its own profile.
    for rows in run_pool(one, items):
        for to, name, e in rows:
            results[to].append((name, e))
    for to, rs in results.items():
        report(to, rs)


# ------------------------------------------------------------------- epub

def run_epub(args):
    jar = "/usr/share/java/epubcheck.jar"
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="consumers-epub-"))
    work.mkdir(parents=True, exist_ok=True)
    items = inputs(args, "all")
    results = {"epub2": [], "epub3": []}

    def one(i, item):
        name, fmt, make = item
        src = make() if fmt != "json" else make(kw={})
        out = []
        for to in ("epub2", "epub3"):
            try:
                data = _velorin.convert(fmt, to, src, variables=[("title", "T")])
            except Exception as e:
                out.append((to, name, f"convert: {e}"))
                continue
            path = work / f"d{i}.{to}.epub"
            path.write_bytes(data)
            run = subprocess.run(["java", "-jar", jar, "-q", str(path)], capture_output=True, text=True,
                                 errors="replace", timeout=300)
            errors = [line for line in (run.stdout + run.stderr).splitlines()
                      if line.startswith(("ERROR", "FATAL")) and "RSC-006" not in line]
            out.append((to, name, errors[0][:200] + f" (+{len(errors) - 1})" if errors else None))
        return out

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        for rows in pool.map(lambda p: one(*p), enumerate(items)):
            for to, name, e in rows:
                results[to].append((name, e))
                if e:
                    print(f"{to} {name}: {e}", file=sys.stderr, flush=True)
    for to, rs in results.items():
        report(to, rs)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("target", choices=["latex", "beamer", "office", "epub"])
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--real", type=int, default=0)
    p.add_argument("--seeds", type=lambda v: [int(x) for x in v.split(",")],
                   help="these random documents only (comma-separated seeds) instead of --random")
    p.add_argument("--scripts", default="latin", help="latex, beamer: words of random documents (latin or all)")
    p.add_argument("--keep")
    p.add_argument("--reuse", action="store_true", help="office: check the texts kept in --keep from an earlier run")
    args = p.parse_args()
    if args.target in ("latex", "beamer"):
        run_latex(args, args.target)
    elif args.target == "office":
        run_office(args)
    else:
        run_epub(args)


if __name__ == "__main__":
    main()
