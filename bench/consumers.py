"""Written files checked by the programs that read them, over random
documents (bench/randdoc.py) and real documents of this machine.

    PYTHONPATH=build/python python bench/consumers.py latex|beamer|typst|office|epub|ipynb
        [--random N | --seeds A,B] [--real N]
        [--source markdown|html|rst|man|latex|org|dokuwiki|mediawiki|docx|odt|rtf]
        [--keep DIR] [--cache DIR]

--source picks the real documents (a fixed sample: the smallest README and
change-log markdown files; for the others, files ordered by a hash of their
path): markdown, installed HTML manuals (/usr/share/doc/**/*.html), rst
(AWS CLI examples and CMake help, half each), man pages (sections 1 to 8),
TeX Live LaTeX documents, org (the machine's Org files with Emacs's
NEWS and TODO files), dokuwiki (the pages and help texts DokuWiki ships),
mediawiki and jira (the machine holds none: our MediaWiki or Jira
writer's text of the markdown documents), csv (the machine's CSV and TSV files); docx, odt, rtf: office documents that LibreOffice
headless makes from its Writer templates, installed HTML manuals and the
machine's Word and flat ODT files (templates count as ODT as they are),
cached in --cache. Each is read by our reader and written in the
target; "accepted" counts files the consumer takes, "kept" those whose shown
text holds every body word of the tree (words in notes, pictures, code,
math and raw content aside).

latex, beamer: pdflatex (-halt-on-error, 4 at a time), words of pdftotext;
random documents hold Latin words, or those of every script with --scripts all.
typst: the typst package compiles (a process per file), words of pdftotext;
the package's own panics and crashes are counted apart.
office: LibreOffice headless converts every rtf, docx and odt to text (random
documents one process per file with a timeout, real ones in batches with a
file alone again when its batch fails).
epub: epubcheck on epub2 and epub3 (errors other than remote resources
count), words of the spine's pages.
ipynb: nbformat validates the notebook, words of its cells.
Prints the share that passes and the files that fail, with the first error.
"""
import argparse
import concurrent.futures
import glob
import hashlib
import html.parser
import io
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
import urllib.parse
import zipfile
import zlib

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import randdoc  # noqa: E402

JOBS = 4
LO_PROFILE = "/tmp/lo-wtypeset"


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


def hashed(paths):
    return sorted(set(paths), key=lambda p: hashlib.sha1(p.encode()).hexdigest())


def sample(paths, limit, decode, lo=1_000, hi=60_000):
    """The first `limit` of `paths` (in hash order) whose text `decode`
    gives, between `lo` and `hi` characters long, each text once."""
    seen, out = set(), []
    for p in hashed(paths):
        if len(out) >= limit:
            break
        try:
            if not os.path.isfile(p) or os.path.getsize(p) > hi * 4:
                continue
            text = decode(p)
        except (OSError, UnicodeDecodeError, EOFError):
            continue
        if text is None or not lo <= len(text) <= hi or text in seen:
            continue
        seen.add(text)
        out.append((p, text))
    return out


def read_utf8(p):
    data = pathlib.Path(p).read_bytes()
    return (gzip.decompress(data) if p.endswith(".gz") else data).decode("utf-8")


def man_text(p):
    text = read_utf8(p)
    # Pages that only source another page hold no text of their own.
    return None if re.match(r"\A(?:[.'][ \t]*\\\".*\n)*[.'][ \t]*so[ \t]", text) else text


def real_sources(source, limit):
    """(path, reader format, text) of the real documents of `source`."""
    if limit <= 0:
        return []
    if source == "markdown":
        return [(p, "markdown", t) for p, t in real_files(limit)]
    if source == "html":
        paths = glob.glob("/usr/share/doc/**/*.html", recursive=True)
        return [(p, "html", t) for p, t in sample(paths, limit, read_utf8)]
    if source == "rst":
        aws = [p for root in ("/usr/lib/python3/dist-packages", "/usr/local/lib/python3*/*-packages",
                              "/root/.pyenv/versions/*/lib/python3*/site-packages")
               for p in glob.glob(root + "/awscli/examples/**/*.rst", recursive=True)]
        cmake = glob.glob("/usr/share/cmake*/Help/**/*.rst", recursive=True)
        half = limit // 2
        picked = sample(aws, half, read_utf8, lo=300) + sample(cmake, limit - half, read_utf8)
        return [(p, "rst", t) for p, t in picked]
    if source == "man":
        paths = [p for s in range(1, 9) for p in glob.glob(f"/usr/share/man/man{s}/*")]
        return [(p, "man", t) for p, t in sample(paths, limit, man_text)]
    if source == "latex":
        import latex_real
        out = []
        for p, t in latex_real.candidates():
            if len(out) >= limit:
                break
            if len(t) <= 60_000:
                out.append((p, "latex", t))
        return out
    if source == "org":
        from text_writers_consumers import org_paths
        return [(p, "org", t) for p, t in sample(org_paths(), limit, read_utf8, lo=200, hi=400_000)]
    if source == "dokuwiki":
        from wiki_read_structure import DOKU_ROOTS
        pages = [str(p) for root in DOKU_ROOTS for p in pathlib.Path(root).glob("**/*.txt")]
        return [(p, "dokuwiki", t) for p, t in sample(pages, limit, read_utf8, lo=200)]
    if source == "mediawiki":
        return [(p, "mediawiki", _velorin.convert("gfm-raw_html", "mediawiki", t)) for p, t in real_files(limit)]
    if source == "jira":
        return [(p, "jira", _velorin.convert("gfm-raw_html", "jira", t)) for p, t in real_files(limit)]
    if source == "csv":
        from csv_real import machine_files
        paths = machine_files()
        picked = sample(paths, limit, read_utf8, lo=1, hi=400_000)
        return [(p, "tsv" if p.endswith(".tsv") else "csv", t) for p, t in picked]
    if source in ("docx", "odt", "rtf"):
        return [(p, source, pathlib.Path(p).read_bytes()) for p in hashed(office_files(source, limit))[:limit]]
    raise ValueError(source)


OFFICE_CACHE = os.path.join(tempfile.gettempdir(), "consumers-office-sources")


def office_files(source, limit):
    """Office documents of `source` made by LibreOffice (see odt_read.py,
    whose sources and batches these are), cached in OFFICE_CACHE."""
    import odt_read
    odt_read.CACHE = OFFICE_CACHE
    if source == "docx":
        return odt_read.docx_files(limit)
    if source == "odt":
        return odt_read.odt_files(limit)
    return odt_read.made_from(odt_read.html_sources(limit) + odt_read.office_sources() + odt_read.templates(), "rtf")


def inputs(args, scripts):
    items = [(f"random-{seed}", "json", lambda seed=seed, kw=None: randdoc.document(seed, scripts=scripts, **(kw or {})))
             for seed in (args.seeds if args.seeds is not None else range(args.random))]
    items += [(path, fmt, lambda text=text, kw=None: text) for path, fmt, text in real_sources(args.source, args.real)]
    return items


def first_error(log):
    m = re.search(r"^!.*(?:\n.*){0,3}", log, re.M)
    return m.group(0).replace("\n", " | ")[:200] if m else log.strip().splitlines()[-1:] or ["?"]


# ------------------------------------------------------------------ words

def norm(text):
    return re.sub(r"\s+", "", unicodedata.normalize("NFC", text))


def loose(text):
    """Letters and digits only: typesetting turns quotes, dashes and
    hyphens at line ends into other characters, and breaks lines anywhere."""
    text = unicodedata.normalize("NFKC", text)
    # Modifier letters stand for the accents and carets of the source.
    return "".join(c for c in text if unicodedata.category(c)[0] in "LNM" and unicodedata.category(c) != "Lm")


def bare(text):
    """loose() without accents: pdflatex sets an accent its font lacks on
    the letter as a mark of its own, which pdftotext gives apart or not at
    all."""
    text = unicodedata.normalize("NFKD", text)
    return loose("".join(c for c in text if not unicodedata.combining(c)))


def missing_words(expected, shown, key=norm):
    """The words of `expected` that the shown text lacks. Each is looked
    for after the previous one first, as they mostly come in order."""
    missing, at = [], 0
    for w in expected:
        k = key(w)
        if not k:
            continue
        i = shown.find(k, at)
        if i < 0:
            i = shown.find(k)
        if i < 0:
            missing.append(w)
        else:
            at = i + len(k)
    return missing


def expected_words(fmt, src):
    # The words of the tree as the library reads it: what the writers get.
    return randdoc.body_words(json.loads(_velorin.convert(fmt, "json", src)))


def kept(expected, shown, key=norm):
    missing = missing_words(expected, shown, key)
    return f"{len(missing)} words missing: {missing[:5]}" if missing else None


def pdf_text(path, folios=False):
    run = subprocess.run(["pdftotext", "-q", str(path), "-"], capture_output=True, timeout=120)
    text = run.stdout.decode("utf-8", "replace")
    if folios:
        # The page number at a page's foot would stand between the halves
        # of a word hyphenated across the page break.
        # pdftotext may put it on the page's last line, so that number (the
        # page's own) is taken off the page's end, when it stands alone: a
        # last word ending in those digits ("x21" on page 21) keeps them.
        pages = text.split("\f")
        for k, page in enumerate(pages):
            page, folio = page.rstrip(), str(k + 1)
            alone = page.endswith(folio) and (len(page) == len(folio) or page[-len(folio) - 1].isspace())
            pages[k] = page[:-len(folio)] if alone else page
        text = "\f".join(pages)
    return text


# ------------------------------------------------------------------ report

def run_pool(fn, items):
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        return list(pool.map(lambda p: fn(*p), enumerate(items)))


def report(label, results):
    """`results`: (name, accepted, error): accepted files with no error
    keep every word."""
    groups = {"random": [r for r in results if r[0].startswith("random-")],
              "real": [r for r in results if not r[0].startswith("random-")]}
    for kind, rs in groups.items():
        if not rs:
            continue
        acc = sum(1 for _, a, _ in rs if a)
        ok = sum(1 for _, a, e in rs if a and e is None)
        n = len(rs)
        print(f"{label} {kind}: accepted {acc}/{n} ({100 * acc / n:.1f}%), kept {ok}/{n} ({100 * ok / n:.1f}%)")
        for name, a, e in rs:
            if e is not None:
                print(f"  {'WORDS' if a else 'FAIL'} {name}: {e}")


def write(path, data):
    if isinstance(data, str):
        path.write_text(data, encoding="utf-8")
    else:
        path.write_bytes(data)


# ------------------------------------------------------------------ latex

def rtf_pictures(src):
    """SHA-1 -> bytes of the pictures of an RTF file (the hex data of each
    \\pict group, its nested groups aside), the names the reader gives."""
    text, out = src.decode("latin-1") if isinstance(src, bytes) else src, {}
    for m in re.finditer(r"\\pict\b", text):
        depth, i, own = 0, m.end(), []
        while i < len(text) and (depth or text[i] != "}"):
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            if not depth and text[i] not in "{}":
                own.append(text[i])
            i += 1
        digits = re.sub(r"[^0-9a-fA-F]", "", re.sub(r"\\[a-z]+-?\d* ?", "", "".join(own)))
        data = bytes.fromhex(digits[:len(digits) // 2 * 2])
        out[hashlib.sha1(data).hexdigest()] = data
    return out


def own_directory(work, i, fmt, src, source=None):
    """`work` itself, or for an office document a directory of its own
    holding the document's pictures where the tree names them (media/...,
    Pictures/..., an RTF picture's digest), as a user unpacking the
    document would; linked files stay absent. With `source`, the path of
    a text document, the output goes where the document stands, mirrored
    under work/d<i> with the pictures it names by relative address that
    exist beside it (an HTML manual's icons, `../x.png`), as a user
    converting the document in place would."""
    if fmt not in ("docx", "odt", "rtf"):
        if not (source and os.path.isfile(source)):
            return work
        root = work / f"d{i}"
        for url in picture_urls(json.loads(_velorin.convert(fmt, "json", src))):
            url = urllib.parse.unquote(url.split("#")[0].split("?")[0])
            if not url or re.match(r"[A-Za-z][A-Za-z0-9+.-]*:|/", url):
                continue
            picture = os.path.normpath(os.path.join(os.path.dirname(source), url))
            if os.path.isfile(picture):
                target = root / picture.lstrip("/")
                target.parent.mkdir(parents=True, exist_ok=True)
                shutil.copyfile(picture, target)
        where = root / os.path.dirname(source).lstrip("/")
        where.mkdir(parents=True, exist_ok=True)
        return where
    where = work / f"d{i}"
    where.mkdir(exist_ok=True)
    if fmt == "rtf":
        pictures = rtf_pictures(src)
        for url in picture_urls(json.loads(_velorin.convert(fmt, "json", src))):
            stem = os.path.splitext(os.path.basename(url))[0]
            if stem in pictures and "/" not in url:
                (where / url).write_bytes(pictures[stem])
        return where
    with zipfile.ZipFile(io.BytesIO(src)) as z:
        for name in z.namelist():
            if name.startswith(("word/media/", "Pictures/")) and not name.endswith("/") and ".." not in name:
                target = where / name.removeprefix("word/")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(z.read(name))
    return where


def picture_urls(node):
    if isinstance(node, dict):
        if node.get("t") == "Image":
            yield node["c"][2][0]
        for v in node.values():
            yield from picture_urls(v)
    elif isinstance(node, list):
        for v in node:
            yield from picture_urls(v)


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
            return name, False, f"convert: {e}"
        where = own_directory(work, i, fmt, src)
        path = where / f"d{i}.tex"
        path.write_text(tex)
        try:
            run = subprocess.run([pdflatex, "-halt-on-error", "-interaction=nonstopmode", path.name], cwd=where,
                                 capture_output=True, text=True, errors="replace", timeout=300)
        except subprocess.TimeoutExpired:
            return name, False, "timeout"
        if run.returncode != 0:
            return name, False, first_error((where / f"d{i}.log").read_text(errors="replace"))
        return name, True, kept(expected_words(fmt, src), bare(pdf_text(where / f"d{i}.pdf", folios=True)), bare)

    report(to, run_pool(one, items))


# ------------------------------------------------------------------ typst

def run_typst(args):
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="consumers-typst-"))
    work.mkdir(parents=True, exist_ok=True)
    (work / "pic.png").write_bytes(png(40, 20))
    items = inputs(args, args.scripts)

    def one(i, item):
        name, fmt, make = item
        src = make(kw={"image": "pic.png"}) if fmt == "json" else make()
        try:
            out = _velorin.convert(fmt, "typst", src, standalone=True)
        except Exception as e:
            return name, False, f"convert: {e}"
        where = own_directory(work, i, fmt, src, name)
        path = where / f"d{i}.typ"
        path.write_text(out)
        root = work / f"d{i}" if where != work else work
        error = typst_compile(path, root, where / f"d{i}.pdf")
        if error is not None:
            return name, False, error
        return name, True, kept(expected_words(fmt, src), loose(pdf_text(where / f"d{i}.pdf", folios=True)), loose)

    results = run_pool(one, items)
    report("typst", results)
    # The package's own faults (panics, a process that dies or runs out of
    # memory or time) are counted apart from the refusals of the output.
    faults = [r for r in results if r[2] and r[2].startswith(PACKAGE_FAULT)]
    if faults:
        print(f"typst: {len(faults)} of the refusals are faults of the package itself")


PACKAGE_FAULT = "package fault: "
TYPST_COMPILE = """
import sys, typst
try:
    data = typst.compile(sys.argv[1], root=sys.argv[2])
except BaseException as e:  # the package's panics derive from BaseException
    hints = " ".join(getattr(e, "hints", None) or [])
    panic = (type(e).__name__ == "PanicException" or "panicked" in str(e) or "internal error" in str(e)
             or "report this as a bug" in hints)
    print(("P" if panic else "E") + " ".join(str(e).split())[:200])
    sys.exit(0)
open(sys.argv[3], "wb").write(data)
"""


def typst_compile(path, root, pdf, memory=4 << 30, timeout=300):
    """None when the typst package compiles `path` into `pdf`, else its
    message. Each file compiles in a process of its own, bounded in memory
    and time, as some outputs drive the package's PDF tagging into a panic
    or into taking all memory."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    try:
        run = subprocess.run([sys.executable, "-c", TYPST_COMPILE, str(path), str(root), str(pdf)],
                             capture_output=True, text=True, errors="replace", timeout=timeout, preexec_fn=limit)
    except subprocess.TimeoutExpired:
        return PACKAGE_FAULT + "timeout"
    out = run.stdout.strip()
    if run.returncode != 0:
        return PACKAGE_FAULT + f"process died ({run.returncode})"
    if out.startswith("P"):
        return PACKAGE_FAULT + out[1:]
    if out.startswith("E"):
        return out[1:]
    return None


# ----------------------------------------------------------------- office

def soffice(paths, outdir, profile, timeout, target):
    """LibreOffice headless converts `paths` to `target` in `outdir`, in one
    process with its own profile."""
    try:
        subprocess.run([shutil.which("soffice"), "--headless", f"-env:UserInstallation=file://{profile}",
                        "--convert-to", target, "--outdir", str(outdir)] + [str(p) for p in paths],
                       capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pass


def soffice_text(paths, outdir, profile, timeout):
    """LibreOffice's text of each of `paths` (None where it gave none)."""
    soffice(paths, outdir, profile, timeout, "txt:Text (encoded):UTF8")
    out = []
    for p in paths:
        txt = outdir / (p.stem + ".txt")
        out.append(txt.read_text(errors="replace") if txt.exists() else None)
        if txt.exists():
            txt.unlink()
    return out


def run_office(args):
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="consumers-office-"))
    work.mkdir(parents=True, exist_ok=True)
    uri = "data:image/png;base64," + __import__("base64").b64encode(png(40, 20)).decode()
    items = inputs(args, "all")
    results = {f: [] for f in ("rtf", "docx", "odt")}
    files = []  # (to, name, path, expected)
    for i, (name, fmt, make) in enumerate(items):
        src = make(kw={"image": uri}) if fmt == "json" else make()
        try:
            expected = expected_words(fmt, src)
        except Exception as e:  # a refused input is reported, not a consumer failure
            for to in ("rtf", "docx", "odt"):
                results[to].append((name, False, f"convert: {e}"))
            continue
        for to in ("rtf", "docx", "odt"):
            try:
                data = _velorin.convert(fmt, to, src, standalone=True)
            except Exception as e:
                results[to].append((name, False, f"convert: {e}"))
                continue
            path = work / f"d{i}-{to}.{to}"
            write(path, data)
            files.append((to, name, path, expected))

    # Random documents are hostile: one process each. Real ones go in
    # batches, and a file whose batch gave no text is tried alone.
    batches = [[f] if f[1].startswith("random-") else None for f in files]
    real = [f for f in files if not f[1].startswith("random-")]
    batches = [b for b in batches if b] + [real[k:k + 20] for k in range(0, len(real), 20)]

    def one(k, batch):
        outdir = work / f"out{k}"
        outdir.mkdir(exist_ok=True)
        profile = f"{LO_PROFILE}-{k % JOBS}"
        texts = soffice_text([f[2] for f in batch], outdir, profile, 240 * len(batch))
        rows = []
        for f, text in zip(batch, texts):
            if text is None and len(batch) > 1:
                text = soffice_text([f[2]], outdir, profile, 240)[0]
            if text is None:
                rows.append((f[0], f[1], False, "not loaded"))
            else:
                rows.append((f[0], f[1], True, kept(f[3], norm(text))))
        return rows

    # JOBS LibreOffice processes at a time, each with its own profile.
    for rows in run_pool(one, batches):
        for to, name, acc, e in rows:
            results[to].append((name, acc, e))
    for to, rs in results.items():
        report(to, rs)


# ------------------------------------------------------------------- epub

class _Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts = []

    def handle_data(self, data):
        self.parts.append(data)


def spine_text(path):
    with zipfile.ZipFile(path) as z:
        container = z.read("META-INF/container.xml").decode()
        opf_name = re.search(r'full-path="([^"]+)"', container).group(1)
        opf = z.read(opf_name).decode()
        base = os.path.dirname(opf_name)
        hrefs = {m.group(1): m.group(2) for m in re.finditer(r'<item\b[^>]*\bid="([^"]+)"[^>]*\bhref="([^"]+)"', opf)}
        hrefs.update({m.group(2): m.group(1) for m in re.finditer(r'<item\b[^>]*\bhref="([^"]+)"[^>]*\bid="([^"]+)"', opf)})
        parser = _Text()
        for idref in re.findall(r'<itemref\b[^>]*\bidref="([^"]+)"', opf):
            parser.feed(z.read(os.path.join(base, hrefs[idref]) if base else hrefs[idref]).decode())
        return "".join(parser.parts)


def run_epub(args):
    jar = "/usr/share/java/epubcheck.jar"
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="consumers-epub-"))
    work.mkdir(parents=True, exist_ok=True)
    items = inputs(args, "all")
    results = {"epub2": [], "epub3": []}

    def one(i, item):
        name, fmt, make = item
        src = make() if fmt != "json" else make(kw={})
        try:
            expected = expected_words(fmt, src)
        except Exception as e:
            return [(to, name, False, f"convert: {e}") for to in ("epub2", "epub3")]
        out = []
        for to in ("epub2", "epub3"):
            try:
                data = _velorin.convert(fmt, to, src, variables=[("title", "T")])
            except Exception as e:
                out.append((to, name, False, f"convert: {e}"))
                continue
            path = work / f"d{i}.{to}.epub"
            path.write_bytes(data)
            run = subprocess.run(["java", "-jar", jar, "-q", str(path)], capture_output=True, text=True,
                                 errors="replace", timeout=300)
            errors = [line for line in (run.stdout + run.stderr).splitlines()
                      if line.startswith(("ERROR", "FATAL")) and "RSC-006" not in line]
            if errors:
                out.append((to, name, False, errors[0][:200] + f" (+{len(errors) - 1})"))
            else:
                out.append((to, name, True, kept(expected, norm(spine_text(path)))))
        return out

    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        for rows in pool.map(lambda p: one(*p), enumerate(items)):
            for to, name, acc, e in rows:
                results[to].append((name, acc, e))
    for to, rs in results.items():
        report(to, rs)


# ------------------------------------------------------------------ ipynb

def run_ipynb(args):
    import nbformat
    results = []
    for name, fmt, make in inputs(args, "all"):
        src = make(kw={}) if fmt == "json" else make()
        try:
            out = _velorin.convert(fmt, "ipynb", src)
            nb = nbformat.reads(out, as_version=4)
            nbformat.validate(nb)
        except Exception as e:
            results.append((name, False, " ".join(str(e).split())[:200]))
            continue
        text = "".join("".join(c.source) for c in nb.cells)
        results.append((name, True, kept(expected_words(fmt, src), loose(text), loose)))
    report("ipynb", results)


def main():
    global OFFICE_CACHE
    p = argparse.ArgumentParser()
    p.add_argument("target", choices=["latex", "beamer", "typst", "office", "epub", "ipynb"])
    p.add_argument("--random", type=int, default=0)
    p.add_argument("--real", type=int, default=0)
    p.add_argument("--source", choices=["markdown", "html", "rst", "man", "latex", "org", "dokuwiki", "mediawiki",
                                        "jira", "csv",
                                        "docx", "odt", "rtf"],
                   default="markdown", help="the real documents of --real")
    p.add_argument("--cache", help="docx, odt, rtf sources: LibreOffice's files (default %s)" % OFFICE_CACHE)
    p.add_argument("--seeds", type=lambda v: [int(x) for x in v.split(",")],
                   help="these random documents only (comma-separated seeds) instead of --random")
    p.add_argument("--scripts", default="latin", help="latex, beamer, typst: words of random documents (latin or all)")
    p.add_argument("--keep")
    args = p.parse_args()
    if args.cache:
        OFFICE_CACHE = args.cache
    if args.target in ("latex", "beamer"):
        run_latex(args, args.target)
    elif args.target == "typst":
        run_typst(args)
    elif args.target == "office":
        run_office(args)
    elif args.target == "epub":
        run_epub(args)
    else:
        run_ipynb(args)


if __name__ == "__main__":
    main()
