"""EPUB books of many real and random documents judged by epubcheck in a
few Java processes (one process checks many books), rejected books counted
by error kind, and the body words of each tree looked for in the text of the
book's spine pages.

    PYTHONPATH=build/python python bench/epub_epubcheck_batch.py
        [--source markdown,html,rst,man,latex,org,dokuwiki,docx,odt,epub]
        [--real N] [--random N] [--office DIR] [--jvms K] [--keep DIR]

Every document becomes four books: epub2 and epub3, each plain and with
options (a table of contents, numbered sections, split level 2, a cover
picture, metadata with markup in the title, several authors, a date and a
language, and a metadata XML holding a creator and an identifier).
--office names a folder holding docx/, odt/ and epub/ subfolders of files
LibreOffice made (the docx, odt and epub sources read them). Errors about
remote resources (RSC-006) are left out, as the books point at pictures on
the web by design. Prints, per version and option set, the books rejected,
the error kinds with their counts and an example, and the books whose pages
lack words of the tree.
"""
import argparse
import collections
import glob
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import threading

import _velorin

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402
import randdoc  # noqa: E402

JAR = "/usr/share/java/epubcheck.jar"
CHECKER = r"""
import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.*;

public class EpubBatch {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in));
        String line;
        while ((line = in.readLine()) != null) {
            if (line.isEmpty()) continue;
            try {
                new EpubCheck(new File(line), new DefaultReportImpl(line)).validate();
            } catch (Throwable t) {
                System.out.println("FATAL(JAVA): " + line + ": " + t);
            }
            System.out.println("@@DONE " + line);
            System.out.flush();
        }
    }
}
"""

OPTIONS = {
    "plain": {},
    "full": dict(
        toc=True, number_sections=True, epub_split_level=2,
        metadata=[("title", "A *Book* & <more>"), ("author", "Ann Author"), ("date", "2024-05-01"),
                  ("lang", "de-DE"), ("subtitle", "Its _sub_ title")],
        epub_cover_image=consumers.png(30, 40),
        epub_metadata_xml='<dc:creator opf:role="edt">Ed &amp; Itor</dc:creator>'
                          '<dc:identifier opf:scheme="ISBN-13">978-3-16-148410-0</dc:identifier>'
                          '<dc:subject>Tests</dc:subject>'),
}


def compile_checker(work):
    src = work / "EpubBatch.java"
    src.write_text(CHECKER)
    subprocess.run(["javac", "-cp", JAR, "-d", str(work), str(src)], check=True)


def epubcheck_many(work, paths, jvms):
    """{path: [error lines]} for every book, `jvms` Java processes side by side."""
    out = {}
    lock = threading.Lock()

    def run(chunk):
        proc = subprocess.run(["java", "-cp", f"{JAR}:{work}", "EpubBatch"], input="\n".join(chunk) + "\n",
                              capture_output=True, text=True, errors="replace")
        errors = collections.defaultdict(list)
        for line in (proc.stdout + proc.stderr).splitlines():
            if not line.startswith(("ERROR", "FATAL")) or "RSC-006" in line:
                continue
            for p in chunk:
                if p in line:
                    errors[p].append(line)
                    break
        with lock:
            for p in chunk:
                out[p] = errors.get(p, [])

    chunks = [paths[k::jvms] for k in range(jvms)]
    threads = [threading.Thread(target=run, args=(c,)) for c in chunks if c]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return out


def kind(line):
    """The error code and its message without the places and names that
    differ from book to book."""
    m = re.match(r"(\w+\([\w-]+\)):\s*\S+?\.epub(?:/\S*?)?(?:\(-?\d+,-?\d+\))?:\s*(.*)", line)
    if not m:
        return line[:120]
    msg = re.sub(r'"[^"]*"', '"…"', m.group(2))
    return f"{m.group(1)} {msg[:110]}"


def sources(args):
    items = [(f"random-{s}", "json", randdoc.document(s)) for s in range(args.random)]
    for source in args.source.split(","):
        if source in ("docx", "odt", "epub"):
            paths = sorted(glob.glob(os.path.join(args.office, source, f"*.{source}")))[:args.real]
            items += [(p, source, pathlib.Path(p).read_bytes()) for p in paths]
        elif source:
            items += consumers.real_sources(source, args.real)
    return items


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", default="markdown,html,rst,man,latex,org,dokuwiki,docx,odt,epub")
    p.add_argument("--real", type=int, default=20)
    p.add_argument("--random", type=int, default=40)
    p.add_argument("--office", default="/tmp/epubrw/office")
    p.add_argument("--jvms", type=int, default=3)
    p.add_argument("--keep")
    args = p.parse_args()
    work = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="epub-batch-"))
    work.mkdir(parents=True, exist_ok=True)
    compile_checker(work)

    books = []  # (path, version, option set, name, expected words)
    refused = collections.Counter()
    here = os.getcwd()
    for i, (name, fmt, src) in enumerate(sources(args)):
        try:
            expected = consumers.expected_words(fmt, src)
        except Exception:
            refused["reader"] += 1
            continue
        if not isinstance(src, bytes) and os.path.isfile(name):
            os.chdir(os.path.dirname(name))  # rst includes are relative to the file
        for opt, kw in OPTIONS.items():
            for to in ("epub2", "epub3"):
                try:
                    data = _velorin.convert(fmt, to, src, **kw)
                except Exception as e:
                    refused[f"{to} {opt}: {str(e)[:80]}"] += 1
                    continue
                path = work / f"d{i:04}.{opt}.{to}.epub"
                path.write_bytes(data)
                books.append((str(path), to, opt, name, expected))
        os.chdir(here)

    errors = epubcheck_many(work, [b[0] for b in books], args.jvms)
    for to in ("epub2", "epub3"):
        for opt in OPTIONS:
            group = [b for b in books if b[1] == to and b[2] == opt]
            bad = [b for b in group if errors[b[0]]]
            kinds = collections.Counter()
            example = {}
            for b in bad:
                for k in sorted({kind(e) for e in errors[b[0]]}):
                    kinds[k] += 1
                    example.setdefault(k, b[3])
            lost = []
            for b in group:
                if errors[b[0]]:
                    continue
                miss = consumers.kept(b[4], consumers.norm(consumers.spine_text(b[0])))
                if miss:
                    lost.append((b[3], miss))
            print(f"{to} {opt}: rejected {len(bad)}/{len(group)}, words lost in {len(lost)}")
            for k, n in kinds.most_common():
                print(f"  {n:4} {k}  (e.g. {example[k]})")
            for name, miss in lost[:10]:
                print(f"  WORDS {name}: {miss}")
    for k, n in refused.items():
        print(f"refused {n}: {k}")


if __name__ == "__main__":
    main()
