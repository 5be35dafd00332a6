"""The reStructuredText reader against docutils over the rst trees installed
on this machine (AWS CLI examples, the Google Cloud SDK, CMake help pages,
the .rst files of /usr/share/doc and the Python packages).

    PYTHONPATH=build/python .venv/bin/python bench/rst_corpus.py [--list] [TREE...]
    PYTHONPATH=build/python .venv/bin/python bench/rst_corpus.py --docstrings [--list] [--jobs N] [--save DIR]

Every file must read deterministically; of the files docutils reads without
a problem (report level 2), the share whose titles, paragraphs, literal
blocks, lists, definition lists, block quotes, tables and links agree is printed per tree, with the files
that differ (--list prints each with the facts that differ). The comparison
itself is the one of tests/python/test_rst_corpus.py.

--docstrings reads instead every module, class and function docstring of the
Python standard library and the installed packages (taken from the source
with ast, cleaned as inspect.cleandoc does, each text once). Docstrings where
docutils reports an error (report level 3) are left out; those whose only
errors are roles or directives docutils does not know are counted apart:
unknown roles are then registered in docutils as code holding the text as
written (what our reader makes of a role it does not know) and the docstring
is compared, unknown directives leave it out.
--save DIR writes each differing docstring to DIR for a closer look."""

import ast
import glob
import hashlib
import multiprocessing
import os
import re
import sys
import sysconfig

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))

import docutils.core  # noqa: E402
import docutils.nodes  # noqa: E402
import docutils.parsers.rst.roles  # noqa: E402
import docutils.utils  # noqa: E402

import _velorin  # noqa: E402
from test_rst_corpus import differences, doctree  # noqa: E402

ROOTS = {
    "awscli": [
        "/usr/lib/python3/dist-packages/awscli/examples",
        "/usr/local/lib/python3*/*-packages/awscli/examples",
        "/root/.pyenv/versions/*/lib/python3*/site-packages/awscli/examples",
    ],
    "gcloud": ["/usr/lib/google-cloud-sdk", "/usr/share/google-cloud-sdk", "/opt/google-cloud-sdk"],
    "cmake": ["/usr/share/cmake*/Help"],
    "docs": ["/usr/share/doc", "/usr/lib/python3/dist-packages", sysconfig.get_paths()["purelib"],
             sysconfig.get_paths()["stdlib"]],
}
# Trees read from every root that exists rather than the first.
MERGED = {"docs"}

# Docstring sources: the running interpreter's standard library and packages,
# and the system's packages.
SOURCES = {
    "stdlib": [sysconfig.get_paths()["stdlib"]],
    "packages": [sysconfig.get_paths()["purelib"], "/usr/lib/python3/dist-packages"],
}


def corpus(name):
    if name in MERGED:
        return sorted({f for root in ROOTS[name] for f in glob.glob(root + "/**/*.rst", recursive=True)})
    for pattern in ROOTS[name]:
        for root in sorted(glob.glob(pattern)):
            files = sorted(glob.glob(root + "/**/*.rst", recursive=True))
            if files:
                return files
    return []


def docstrings(roots, seen):
    """The new docstrings of the .py files under `roots`, with where each was
    found."""
    out = []
    for root in roots:
        for path in sorted(glob.glob(root + "/**/*.py", recursive=True)):
            if root == sysconfig.get_paths()["stdlib"] and "-packages/" in path:
                continue
            try:
                with open(path, encoding="utf-8", errors="replace") as f:
                    tree = ast.parse(f.read())
            except (SyntaxError, ValueError):
                continue
            for node in ast.walk(tree):
                if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                    text = ast.get_docstring(node, clean=True)
                    if text and text not in seen:
                        seen.add(text)
                        where = getattr(node, "name", "(module)")
                        out.append((f"{path}:{getattr(node, 'lineno', 1)} {where}", text + "\n"))
    return out


UNKNOWN = ("Unknown interpreted text role", "Unknown directive type", "No directive entry", "No role entry")
ROLE_NAME = re.compile(r'Unknown interpreted text role "([^"]+)"')
REGISTERED = set()


def as_written(name, rawtext, text, lineno, inliner, options=None, content=None):
    """A role docutils lacks read as our reader reads it: the text as
    written, backslashes kept, as code."""
    return [docutils.nodes.literal(rawtext, docutils.utils.unescape(text, restore_backslashes=True))], []


def judge(item):
    """(where, verdict, facts that differ) of one docstring: verdict is
    "error", "unknown" (roles or directives docutils lacks), "outside" or
    "compared"."""
    where, text = item
    deterministic = _velorin.convert("rst", "json", text) == _velorin.convert("rst", "json", text)
    tree = doctree(text, docutils.core)
    if tree is None:
        return where, "error", None, deterministic
    errors = [m.astext() for m in tree.findall(docutils.nodes.system_message) if m["level"] >= 3]
    if errors:
        if not all(any(u in e for u in UNKNOWN) for e in errors):
            return where, "error", None, deterministic
        # Roles docutils lacks are read as code and compared; directives it
        # lacks stay out.
        for e in errors:
            for name in ROLE_NAME.findall(e):
                docutils.parsers.rst.roles.register_local_role(name.lower(), as_written)
                REGISTERED.add(name.lower())
        tree = doctree(text, docutils.core)
        if tree is None or any(m["level"] >= 3 for m in tree.findall(docutils.nodes.system_message)):
            return where, "unknown", None, deterministic
        diff = differences(text, docutils.core, docutils.nodes, level=3, tree=tree)
        return where, "outside" if diff is None else "roles", diff, deterministic
    diff = differences(text, docutils.core, docutils.nodes, level=3, tree=tree)
    # A role registered for an earlier docstring of this process.
    lowered = text.lower()
    borrowed = any(f":{name}:`" in lowered or f"`:{name}:" in lowered for name in REGISTERED)
    return where, "outside" if diff is None else "roles" if borrowed else "compared", diff, deterministic


def main_docstrings(show, jobs, save):
    seen, total = set(), {}
    for name in SOURCES:
        items = docstrings(SOURCES[name], seen)
        counts = dict.fromkeys(("error", "unknown", "outside", "compared", "roles"), 0)
        mismatches, unstable = [], 0
        texts = dict(items)
        with multiprocessing.Pool(jobs) as pool:
            for where, verdict, diff, deterministic in pool.imap(judge, items, chunksize=64):
                counts[verdict] += 1
                unstable += not deterministic
                if diff:
                    mismatches.append((where, diff))
        counts["compared"] += counts["roles"]
        agree = counts["compared"] - len(mismatches)
        for k, v in (("compared", counts["compared"]), ("agree", agree)):
            total[k] = total.get(k, 0) + v
        share = 100.0 * agree / counts["compared"] if counts["compared"] else 0.0
        print(f"{name}: {len(items)} docstrings, {counts['error']} with docutils errors, {counts['unknown']} with"
              f" unknown directives, {counts['outside']} outside the comparison,"
              f" {counts['compared']} compared ({counts['roles']} with roles docutils lacks read as code), {agree} agree ({share:.2f}%), {unstable} not deterministic")
        for where, diff in mismatches:
            print(f"  differs: {where}" + (f" {diff}" if show else f" ({', '.join(sorted(diff))})"))
            if save:
                os.makedirs(save, exist_ok=True)
                name_hash = hashlib.sha1(where.encode()).hexdigest()[:10]
                with open(os.path.join(save, f"{name_hash}.rst"), "w", encoding="utf-8") as f:
                    f.write(texts[where])
    if total.get("compared"):
        print(f"all: {total['agree']} of {total['compared']} agree ({100.0 * total['agree'] / total['compared']:.2f}%)")


def option(flag, default):
    return sys.argv[sys.argv.index(flag) + 1] if flag in sys.argv else default


def main():
    show = "--list" in sys.argv
    if "--docstrings" in sys.argv:
        main_docstrings(show, int(option("--jobs", "2")), option("--save", None))
        return
    total_compared = total_agree = 0
    for name in [a for a in sys.argv[1:] if a in ROOTS] or sorted(ROOTS):
        files = corpus(name)
        if not files:
            print(f"{name}: no files on this machine")
            continue
        compared, mismatches, unstable = 0, [], []
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            first = _velorin.convert("rst", "json", text)
            if _velorin.convert("rst", "json", text) != first:
                unstable.append(path)
            diff = differences(text, docutils.core, docutils.nodes)
            if diff is None:
                continue
            compared += 1
            if diff:
                mismatches.append((path, diff))
        agree = compared - len(mismatches)
        total_compared += compared
        total_agree += agree
        share = 100.0 * agree / compared if compared else 0.0
        print(f"{name}: {len(files)} files, {compared} clean in docutils, {agree} agree ({share:.1f}%),"
              f" {len(unstable)} not deterministic")
        for path, diff in mismatches:
            print(f"  differs: {path}" + (f" {diff}" if show else f" ({', '.join(sorted(diff))})"))
    if total_compared:
        print(f"all: {total_agree} of {total_compared} agree ({100.0 * total_agree / total_compared:.1f}%)")


if __name__ == "__main__":
    main()
