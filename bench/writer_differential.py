"""Compares every writer's output of two builds on ordinary documents.

Usage: python bench/writer_differential.py BEFORE_DIR AFTER_DIR [--max-files N] [--writers a,b]

BEFORE_DIR and AFTER_DIR each hold a built `_velorin` module. The documents
are the markdown files of this machine (`_corpus.py`) and the repository's
own `.md`, `.org`, `.rst` and `.txt` files; each is read as markdown and,
through the HTML writer, as an HTML tree, and converted to every writer by
both builds in child processes of their own. Outputs are compared by
digest; the package formats (EPUB, DOCX, ODT, whose archives carry times)
by a digest of their parts' names and contents. Prints every conversion that differs; exit status 1 when one does.
"""
import json
import os
import subprocess
import sys

from _common import two_builds
from _corpus import find_markdown_files

WRITERS = ["html", "html4", "json", "plain", "native", "latex", "commonmark", "markdown", "commonmark_x",
           "markdown_github", "markdown_phpextra", "markdown_mmd", "markdown_strict", "gfm", "rst", "mediawiki",
           "typst", "dokuwiki", "jira", "asciidoc", "man", "opml", "org", "beamer", "revealjs", "ipynb", "rtf",
           "epub", "docx", "odt"]
PACKAGES = ("epub", "docx", "odt")

CHILD = r"""
import hashlib, io, json, sys, zipfile
from _velorin import convert
from _common import digest, outcome
job = json.load(sys.stdin)
out = {}

def parts(archive):
    # Each part's name and bytes: the archive itself carries times.
    h = hashlib.sha256()
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for i in z.infolist():
            h.update(i.filename.encode() + b"\0" + z.read(i) + b"\0")
    return digest(h.digest())

for path in job["files"]:
    try:
        text = open(path, "rb").read().decode("utf-8")
    except Exception:
        continue
    sources = [("markdown", text)]
    try:
        sources.append(("html", convert("markdown", "html", text)))
    except Exception:
        pass
    for r, src in sources:
        for w in job["writers"]:
            out[f"{path}\t{r}\t{w}"] = outcome(lambda: convert(r, w, src),
                                                 parts if w in job["packages"] else digest)
json.dump(out, sys.stdout)
"""


def documents(limit):
    files = find_markdown_files(limit=limit)
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for dp, dn, fn in os.walk(root):
        dn[:] = [d for d in dn if not d.startswith(".") and d != "build"]
        files += [os.path.join(dp, f) for f in fn if f.endswith((".md", ".org", ".rst", ".txt"))]
    return sorted(set(files))


def run_build(module_dir, job, child=CHILD):
    """What `child` prints as JSON, run with the module of `module_dir` and
    the job as JSON on its standard input; the child imports `_common` from
    here."""
    bench = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.abspath(module_dir), bench]))
    done = subprocess.run([sys.executable, "-c", child], input=json.dumps(job), capture_output=True, text=True,
                          env=env)
    if done.returncode != 0:
        sys.exit(f"build in {module_dir} failed:\n{done.stderr[-2000:]}")
    return json.loads(done.stdout)


def compare(before_dir, after_dir, job, child=CHILD):
    """The results of both builds and the keys whose results differ."""
    before = run_build(before_dir, job, child)
    after = run_build(after_dir, job, child)
    return before, after, sorted(k for k in before.keys() | after.keys() if before.get(k) != after.get(k))


def report(before, after, differ, describe):
    """Prints each differing conversion (`describe` names it from its key)
    and the verdict; exits 1 when one differs."""
    for k in differ:
        print(f"DIFFERS {describe(k)}  ({before.get(k, 'missing')[:40]} / {after.get(k, 'missing')[:40]})")
    print("identical" if not differ else f"{len(differ)} conversions differ")
    sys.exit(1 if differ else 0)


def describe_file_key(key):
    path, r, w = key.split("\t")
    return f"{r} -> {w}: {path}"


def main():
    ap = two_builds()
    ap.add_argument("--max-files", type=int, default=400)
    ap.add_argument("--writers", default=",".join(WRITERS), help="comma-separated writers to compare")
    args = ap.parse_args()
    job = {"files": documents(args.max_files), "writers": args.writers.split(","), "packages": PACKAGES}
    before, after, differ = compare(args.before, args.after, job)
    print(f"{len(job['files'])} files, {len(before)} conversions per build")
    report(before, after, differ, describe_file_key)


if __name__ == "__main__":
    main()
