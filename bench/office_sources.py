"""consumers.py and office_structure.py over more real documents: Org files
(those of text_writers_consumers.py: /usr/share's *.org and Emacs's NEWS
files) and DokuWiki's own pages (/var/lib/dokuwiki/data/pages), beside the
sources those scripts know, man pages written with the BSD document
macros (those of mdoc_pages.py), EPUB books (those LibreOffice made from
the installed HTML manuals for office_read_structure.py, in
/tmp/odt_read/epub) and Jupyter notebooks (the machine holds none: our
notebook writer's text of the markdown documents).

    PYTHONPATH=build/python python bench/office_sources.py consumers office|epub --real N --source org|dokuwiki|mdoc|epub|ipynb
    PYTHONPATH=build/python python bench/office_sources.py structure --source org,dokuwiki,mdoc [--real N] [...]
    PYTHONPATH=build/python python bench/office_sources.py libraries --source man,mdoc,... [--real N]

Every other option is the named script's own. "libraries" opens every DOCX
written with python-docx and every ODT with odfpy, walks their paragraphs,
tables and text, and prints the files either refuses with the first error.
"""
import argparse
import glob
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import consumers  # noqa: E402

_known = consumers.real_sources


def real_sources(source, limit):
    if limit <= 0:
        return []
    if source == "org":
        from text_writers_consumers import org_paths
        return [(p, "org", t) for p, t in consumers.sample(org_paths(), limit, consumers.read_utf8)]
    if source == "dokuwiki":
        paths = glob.glob("/var/lib/dokuwiki/data/pages/**/*.txt", recursive=True)
        return [(p, "dokuwiki", t) for p, t in consumers.sample(paths, limit, consumers.read_utf8, lo=200)]
    if source == "mdoc":
        import mdoc_pages
        return [(p, "man", t) for p, t in consumers.sample([str(p) for p in mdoc_pages.mdoc_pages()], limit, consumers.man_text)]
    if source == "epub":
        from office_read_structure import ODT_CACHE
        paths = consumers.hashed(glob.glob(ODT_CACHE + "/epub/*.epub"))[:limit]
        return [(p, "epub", open(p, "rb").read()) for p in paths]
    if source == "ipynb":
        import _velorin
        return [(p, "ipynb", _velorin.convert("gfm-raw_html", "ipynb", t)) for p, t in consumers.real_files(limit)]
    return _known(source, limit)


def docx_walk(data):
    import docx
    d = docx.Document(io.BytesIO(data))
    n = sum(len(p.text) for p in d.paragraphs)
    for t in d.tables:
        for row in t.rows:
            n += sum(len(c.text) for c in row.cells)
    for s in d.sections:
        n += len(s.header.paragraphs)
    d.core_properties.title
    return n


def odt_walk(data):
    from odf import opendocument, teletype, text
    d = opendocument.load(io.BytesIO(data))
    return sum(len(teletype.extractText(p)) for p in d.getElementsByType(text.P) + d.getElementsByType(text.H))


def libraries(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--source", default="markdown,html,rst,man,latex,org,dokuwiki,mdoc")
    p.add_argument("--real", type=int, default=30)
    args = p.parse_args(argv)
    import _velorin
    here = os.getcwd()
    for source in args.source.split(","):
        counts = {"docx": [0, 0], "odt": [0, 0]}
        for path, fmt, text in real_sources(source, args.real):
            os.chdir(os.path.dirname(path))
            for to, walk in (("docx", docx_walk), ("odt", odt_walk)):
                try:
                    data = _velorin.convert(fmt, to, text, standalone=True)
                except Exception:
                    continue  # a refused input is not the writers' concern
                counts[to][1] += 1
                try:
                    walk(data)
                    counts[to][0] += 1
                except Exception as e:
                    print(f"  FAIL {to} {path}: {type(e).__name__}: {str(e)[:200]}")
            os.chdir(here)
        for to, (ok, n) in counts.items():
            print(f"{source} {to}: opened {ok}/{n}")


class _Parser(argparse.ArgumentParser):
    def add_argument(self, *names, **kw):
        if "--source" in names:
            kw.pop("choices", None)
        return super().add_argument(*names, **kw)


def main():
    which = sys.argv.pop(1) if len(sys.argv) > 1 else ""
    consumers.real_sources = real_sources
    if which == "consumers":
        consumers.argparse = argparse.Namespace(ArgumentParser=_Parser)
        sys.argv[0] = "consumers.py"
        consumers.main()
    elif which == "libraries":
        libraries(sys.argv[1:])
    elif which == "structure":
        import office_structure
        sys.argv[0] = "office_structure.py"
        office_structure.main()
    else:
        print(__doc__)


if __name__ == "__main__":
    main()
