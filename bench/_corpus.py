"""Real markdown files found on this machine, for the benchmarks that need
human-written input (READMEs, change logs, API documents). Nothing is copied
into the repository: the files are gathered at run time."""
import hashlib
import os

ROOTS = ("/usr/share", "/usr/lib", "/usr/local", "/opt", "/root", "/home", "/srv")
SUFFIXES = (".md", ".markdown")


def find_markdown_files(limit=None, max_bytes=2_000_000, roots=ROOTS):
    """Paths of distinct markdown files (by content), sorted, that decode
    as UTF-8 and are at most `max_bytes` long; at most `limit` of them."""
    seen = set()
    found = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.lower().endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                try:
                    if not os.path.isfile(path) or not 0 < os.path.getsize(path) <= max_bytes:
                        continue
                    with open(path, "rb") as f:
                        data = f.read()
                    data.decode("utf-8")
                except (OSError, UnicodeDecodeError):
                    continue
                digest = hashlib.sha256(data).digest()
                if digest in seen:
                    continue
                seen.add(digest)
                found.append(path)
    found.sort()
    return found[:limit] if limit else found


def concatenate(files, mb, path):
    """Writes the first of `files` to `path`, whole, until at least `mb`
    megabytes are in; returns the size written."""
    size = 0
    with open(path, "wb") as out:
        for p in files:
            if size >= mb * 1e6:
                break
            with open(p, "rb") as inp:
                data = inp.read()
            out.write(data)
            size += len(data)
    return size
