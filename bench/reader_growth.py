"""Growth of every reader on hostile input: each case is doubled three times
above its first size and converted to JSON in a fresh child process; the
report gives time and peak memory above the child's baseline per size, the
time factor per doubling, and whether the case stays within x2.5 per
doubling and 64 x input + 64 MB.

    PYTHONPATH=build/python python bench/reader_growth.py [case-substring]
"""
import io
import math
import json
import subprocess
import sys
import textwrap
import zipfile


def epub_book(paragraphs, repeats):
    """A book of one chapter of `paragraphs` short paragraphs, listed
    `repeats` times in the spine."""
    chapter = "<html xmlns='http://www.w3.org/1999/xhtml'><body>" + "<p>word word word word word</p>" * paragraphs + "</body></html>"
    opf = ("<?xml version='1.0'?><package xmlns='http://www.idpf.org/2007/opf' version='3.0'>"
           "<metadata xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>t</dc:title></metadata>"
           "<manifest><item id='c' href='c.xhtml' media-type='application/xhtml+xml'/></manifest><spine>"
           + "<itemref idref='c'/>" * repeats + "</spine></package>")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip")
        z.writestr("META-INF/container.xml",
                   "<?xml version='1.0'?><container version='1.0' xmlns='urn:oasis:names:tc:opendocument:xmlns:container'>"
                   "<rootfiles><rootfile full-path='content.opf' media-type='application/oebps-package+xml'/></rootfiles></container>")
        z.writestr("content.opf", opf)
        z.writestr("c.xhtml", chapter)
    return buf.getvalue()


def docx_numbering(levels, instances):
    """A document of one list paragraph whose numbering part has one
    definition of `levels` levels and `instances` numbering instances of
    it: each instance holds its own copy of the definition's levels."""
    w = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"
    numbering = ("<?xml version='1.0'?><w:numbering " + w + "><w:abstractNum w:abstractNumId='0'>"
                 + "".join("<w:lvl w:ilvl='%d'><w:numFmt w:val='decimal'/></w:lvl>" % i for i in range(levels))
                 + "</w:abstractNum>"
                 + "".join("<w:num w:numId='%d'><w:abstractNumId w:val='0'/></w:num>" % (i + 1) for i in range(instances))
                 + "</w:numbering>")
    document = ("<?xml version='1.0'?><w:document " + w + "><w:body><w:p><w:pPr><w:numPr><w:ilvl w:val='0'/>"
                "<w:numId w:val='1'/></w:numPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p></w:body></w:document>")
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   "<?xml version='1.0'?><Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                   "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
                   "<Default Extension='xml' ContentType='application/xml'/></Types>")
        z.writestr("_rels/.rels",
                   "<?xml version='1.0'?><Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument'"
                   " Target='word/document.xml'/></Relationships>")
        z.writestr("word/document.xml", document)
        z.writestr("word/numbering.xml", numbering)
    return buf.getvalue()


# name: (reader, python expression of n, first n)
CASES = {
    "jira line breaks":       ("jira", "'a\\n b ' * n", 50_000),
    "jira noformat line":     ("jira", "'{noformat}x{noformat} ' * n", 10_000),
    "jira quote line":        ("jira", "'a {quote}q{quote} ' * n", 10_000),
    "jira open quotes":       ("jira", "'{quote}' * n", 10_000),
    "jira panels":            ("jira", "'{panel}x{panel}' * n", 10_000),
    "markdown fenced divs":   ("markdown", "'::: {.cell}\\n```\\ncode\\n```\\n:::\\n\\n' * n", 2_000),
    "markdown nested quotes": ("markdown", "'> ' * n + 'x'", 10_000),
    "mediawiki open tag":     ("mediawiki", "'<a ' * n + '>'", 10_000),
    "mediawiki nested ref":   ("mediawiki", "'<ref>' * n + 'x' + '</ref>' * n", 20_000),
    "mediawiki nested sup":   ("mediawiki", "'<sup>' * n + 'x' + '</sup>' * n", 20_000),
    "rst nested directives":  ("rst", "''.join('   ' * i + '.. note::\\n\\n' for i in range(n)) + '   ' * n + 'x\\n'", 250),
    "rst indented quotes":    ("rst", "''.join(' ' * i + 'x\\n\\n' for i in range(n))", 1_000),
    "org cited footnote":     ("org", "'[fn:a] ' + '[cite:@k ' * 30 + 'w ' * n + ']' * 30 + '\\n\\n\\n' + 'x[fn:a] ' * n", 250),
    "csv wide header":        ("csv", "',' * n + '\\n' + 'a\\n' * 100", 50_000),
    "rtf cellx padding":      ("rtf", "'{\\\\rtf1 \\\\trowd' + '\\\\cellx100' * n + ' a\\\\cell\\\\row}'", 20_000),
    "rtf declared columns":   ("rtf", "'{\\\\rtf1 ' + ('\\\\trowd' + '\\\\cellx1' * 1000 + '\\\\intbl a\\\\cell\\\\row\\\\pard\\\\par ') * n + '}'", 400),
    # List levels: each list paragraph once gathered every level below its
    # own, and each list after a break got a holder for every deeper level.
    "rtf rising list levels": ("rtf", "''.join('\\\\ls1\\\\ilvl%d x\\\\par' % k for k in range(n))", 2_000),
    "rtf broken list levels": ("rtf", "''.join('\\\\ls1\\\\ilvl%d x\\\\par\\\\pard y\\\\par' % k for k in range(n))", 2_000),
    "epub repeated spine":    ("epub", "epub_book(150, n)", 1_000),
    "epub chapter of n KB":   ("epub", "epub_book(n * 32, 2000)", 64),
    "html nested tables":     ("html", "'<table><tr><td>' * n + 'x'", 10_000),
    "html nested lists":      ("html", "'<ul><li>' * n + 'x'", 10_000),
    "html anchors in an item": ("html", "'<ul><li>' + '<a name=\"x\"></a><p>a</p>' * n", 4_000),
    "man nested IP/RS":       ("man", "'.IP a\\n.RS\\n' * n + 'x\\n'", 10_000),
    "latex nested groups":    ("latex", "'{' * n + 'x' + '}' * n", 10_000),
    "latex nested lists":     ("latex", "'\\\\begin{itemize}\\\\item ' * n + 'x'", 2_000),
    "org nested lists":       ("org", "''.join(' ' * i + '- x\\n' for i in range(n))", 1_000),
    "dokuwiki nested lists":  ("dokuwiki", "''.join('  ' * (i + 1) + '* x\\n' for i in range(n))", 1_000),
    "opml nested outlines":   ("opml", "'<opml><body>' + '<outline text=\"a\">' * n + '</body></opml>'", 10_000),
    "native nested lists":    ("native", "'[BulletList [[' * n + 'Plain [Str \"x\"]' + ']]]' * n + ']'", 1_000),
    "ipynb many cells":       ("ipynb", "json.dumps({'nbformat': 4, 'nbformat_minor': 5, 'metadata': {}, 'cells': [{'cell_type': 'markdown', 'metadata': {}, 'source': 'x *y*'}] * n})", 10_000),
    "gfm nested emphasis":    ("gfm", "'*a ' * n + 'b' + ' c*' * n", 10_000),
    "commonmark brackets":    ("commonmark", "'[' * n + 'a' + '](b)' * n", 10_000),
    # Found by reading the readers: a numbering definition copied into
    # every instance (time and memory), and trees (or a reader's records of
    # them) dense enough that their cost per input byte passes the memory
    # bound at any size.
    "docx levels x instances": ("docx", "docx_numbering(n, n)", 1_000),
    "mediawiki italics":      ("mediawiki", "\"''a'' \" * n", 100_000),
    # Each list line, and each line a paragraph takes, once looked for the
    # next "<" of the whole text.
    "mediawiki list lines":   ("mediawiki", "'* a\\n' * n", 25_000),
    "mediawiki paragraph lines": ("mediawiki", "'a\\n' * n", 50_000),
    "markdown citations":     ("markdown", "'@a ' * n", 100_000),
    "markdown headings":      ("markdown", "'# a\\n' * n", 100_000),
    "csv one-cell rows":      ("csv", "'a\\n' * n", 200_000),
    "markdown marker lines":  ("markdown", "('- ' * 30 + 'a\\n\\n') * n", 5_000),
    "jira changing markers":  ("jira", "''.join('*#'[i % 2] * (i % 30 + 1) + ' a\\n' for i in range(n))", 20_000),
    # Metadata keys in descending order: each one is inserted at the front
    # of the sorted metadata map.
    "json meta descending":   ("json", "'{\"verodu-api-version\":[1,23,1,2],\"meta\":{' + ','.join('\"k%07d\":{\"t\":\"MetaBool\",\"c\":true}' % i for i in reversed(range(n))) + '},\"blocks\":[]}'", 2_500),
    "html meta descending":   ("html", "'<head>' + ''.join('<meta name=\"k%07d\" content=\"v\">' % i for i in reversed(range(n))) + '</head>'", 2_500),
    # Chains followed afresh at every use: custom roles based on one
    # another, and indirect targets naming one another.
    "rst role chain":         ("rst", "'.. role:: r0\\n\\n' + ''.join('.. role:: r%d(r%d)\\n\\n' % (i + 1, i) for i in range(n)) + (':r%d:`x` ' % n) * n", 500),
    "rst indirect targets":   ("rst", "''.join('.. _t%d: t%d_\\n' % (i, i + 1) for i in range(n)) + '.. _t%d: http://x\\n\\n' % n + 't0_ ' * n", 500),
    # Every new environment name searches the whole text for its end.
    "markdown raw tex names": ("markdown", "''.join('\\\\begin{x%d}' % i for i in range(n))", 1_000),
    # Expansion budgets counted in bytes or steps, fixed per page or a
    # multiple of the input: each byte expanded is 40 to 100 bytes of tree.
    "man long string":        ("man", "'.ds x ' + 'y ' * 5000 + '\\n' + '\\\\*x\\n' * n", 1_000),
    "man long macro":         ("man", "'.de M\\n' + 'y ' * 5000 + '\\n..\\n' + '.M\\n' * n", 1_000),
    "rst long substitution":  ("rst", "'.. |a| replace:: ' + 'x ' * 5000 + '\\n\\n' + '|a| ' * n", 8_000),
    "latex long macro":       ("latex", "'\\\\def\\\\a{' + 'x ' * 5000 + '}' + '\\\\a ' * n", 8_000),
    # A repeated column group: thousands of column specs a table.
    "latex repeated columns": ("latex", "'\\\\begin{tabular}{*{999999}{l}}a\\\\end{tabular}\\n' * n", 100),
}

CHILD = textwrap.dedent("""
    import json, resource, sys, time
    sys.path[:0] = {path!r}
    from reader_growth import docx_numbering, epub_book
    import _velorin
    n = {n}
    data = {expr}
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t = time.perf_counter()
    try:
        _velorin.convert({reader!r}, "json", data)
        status = "ok"
    except MemoryError:
        status = "MemoryError"
    except RuntimeError as e:
        status = "error: " + str(e)[:60]
    dt = time.perf_counter() - t
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base
    size = len(data)
    if isinstance(data, bytes):  # a package is measured by what it holds
        import io, zipfile
        size = sum(i.file_size for i in zipfile.ZipFile(io.BytesIO(data)).infolist())
    print(json.dumps([size, dt, peak * 1024, status]))
""")


def measure(reader, expr, n):
    code = CHILD.format(path=sys.path, n=n, expr=expr, reader=reader)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        return None, done.stderr.strip().splitlines()[-1:] or [f"exit {done.returncode}"]
    return json.loads(done.stdout), None


def main():
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    only = sys.argv[1] if len(sys.argv) > 1 else ""
    print(f"{'case':<24} {'bytes (largest)':>15} {'time per size (s)':>34} {'x/2n':>6} {'peak MB (largest)':>18} {'peak/input':>10}  verdict")
    for name, (reader, expr, first) in CASES.items():
        if only not in name:
            continue
        rows, failure = [], None
        for k in range(4):
            row, err = measure(reader, expr, first << k)
            if row is None:
                failure = err
                break
            rows.append(row)
        if failure:
            print(f"{name:<24} failed: {failure}")
            continue
        size, _, peak, status = rows[-1]
        times = [r[1] for r in rows]
        # Time factor per doubling of the input's size (some cases grow the
        # input faster than n); steps under 20 ms are noise.
        factor = max(((b[1] / a[1]) ** (1 / math.log2(b[0] / a[0])) if a[1] > 0.02 else 1.0)
                     for a, b in zip(rows, rows[1:]))
        ok = factor <= 2.5 and peak <= 64 * size + (64 << 20) and (status == "ok" or status.startswith("error"))
        cells = " ".join(f"{t:7.3f}" for t in times)
        print(f"{name:<24} {size:>15,} {cells:>34} {factor:>6.2f} {peak / 1e6:>18.1f} {peak / size:>10.1f}  "
              f"{'ok' if ok else 'OVER'}{'' if status == 'ok' else ' (' + status + ')'}")


if __name__ == "__main__":
    main()
