#!/usr/bin/env python3
"""DOCX -> HTML through convert against a python-docx text walk, and the
reader's growth on hostile shapes.

Generates a Word package whose document.xml reaches the given size (styles,
numbering and footnote parts; headings, paragraphs of bold, italic and
plain runs, hyperlinks, HYPERLINK fields, list items on two levels, quotes,
code lines and footnote references) and times in one run
`convert("docx", "html", data)` and a python-docx walk that opens the
package and collects the text of every run of every paragraph, printing the
ratio. With --hostile it instead times nested content controls, many
paragraphs, self-referencing notes and rising list levels at three sizes;
the last column is the time per doubling (about 2 means linear).

    PYTHONPATH=build/python python bench/docx_read.py [--mb 20] [--hostile]
"""

import argparse
import io
import random
import sys
import zipfile

import _velorin
from _common import best

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

CONTENT_TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                 '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                 '<Default Extension="xml" ContentType="application/xml"/>'
                 '<Override PartName="/word/document.xml" '
                 'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
                 '</Types>')
ROOT_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
             '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
             'Target="word/document.xml"/></Relationships>')
DOC_RELS = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" Target="numbering.xml"/>'
            '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>'
            '<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" '
            'Target="https://example.org/" TargetMode="External"/></Relationships>')
STYLES = (f'<w:styles {W}>'
          '<w:style w:type="paragraph" w:styleId="Normal"><w:name w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/><w:basedOn w:val="Normal"/></w:style>'
          '<w:style w:type="paragraph" w:styleId="SourceCode"><w:name w:val="Source Code"/></w:style>'
          '</w:styles>')
NUMBERING = (f'<w:numbering {W}><w:abstractNum w:abstractNumId="0">'
             '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>'
             '<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/><w:lvlText w:val="o"/></w:lvl>'
             '</w:abstractNum><w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>')
FOOTNOTES = (f'<w:footnotes {W}><w:footnote w:type="separator" w:id="-1"><w:p/></w:footnote>'
             '<w:footnote w:id="1"><w:p><w:r><w:t>A note.</w:t></w:r></w:p></w:footnote></w:footnotes>')

WORDS = ["alpha", "beta", "gamma", "delta", "café", "naïve", "epsilon", "zeta", "theta", "Ωmega", "lambda", "kappa"]


def run(text, props=""):
    return f'<w:r><w:rPr>{props}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>' if props else \
        f'<w:r><w:t xml:space="preserve">{text}</w:t></w:r>'


def para(content, style=None, ppr=""):
    props = (f'<w:pStyle w:val="{style}"/>' if style else "") + ppr
    return f"<w:p><w:pPr>{props}</w:pPr>{content}</w:p>" if props else f"<w:p>{content}</w:p>"


def body_chunk(rnd, n):
    kind = n % 12
    words = lambda k: " ".join(rnd.choice(WORDS) for _ in range(k))
    if kind == 0:
        return para(run(f"Section {n} {words(3)}"), "Heading1")
    if kind == 1:
        return para(run(words(4)), "Heading2")
    if kind in (2, 3):
        item_level = kind - 2
        return para(run(words(10)), ppr=f'<w:numPr><w:ilvl w:val="{item_level}"/><w:numId w:val="1"/></w:numPr>')
    if kind == 4:
        return para(run(words(20)), "Quote")
    if kind == 5:
        return para(run(f"let x{n} = f({n});"), "SourceCode")
    if kind == 6:
        return para(run(words(6) + " ") + '<w:hyperlink r:id="rId4"><w:r><w:t>a link</w:t></w:r></w:hyperlink>'
                    + '<w:r><w:fldChar w:fldCharType="begin"/></w:r>'
                    + '<w:r><w:instrText xml:space="preserve"> HYPERLINK "https://example.org/x" </w:instrText></w:r>'
                    + '<w:r><w:fldChar w:fldCharType="separate"/></w:r>' + run("field text")
                    + '<w:r><w:fldChar w:fldCharType="end"/></w:r>')
    runs = []
    for _ in range(8):
        props = rnd.choice(["", "", "<w:b/>", "<w:i/>", "<w:b/><w:i/>", '<w:u w:val="single"/>'])
        runs.append(run(words(5) + " ", props))
    if kind == 7:
        runs.append('<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteReference w:id="1"/></w:r>')
    return para("".join(runs))


def make_docx(mb):
    rnd = random.Random(5)
    parts = []
    size = 0
    n = 0
    while size < mb * 1_000_000:
        chunk = body_chunk(rnd, n)
        parts.append(chunk)
        size += len(chunk.encode("utf-8"))
        n += 1
    document = f'<?xml version="1.0" encoding="UTF-8"?><w:document {W} {R}><w:body>{"".join(parts)}</w:body></w:document>'
    return zip_package({"[Content_Types].xml": CONTENT_TYPES, "_rels/.rels": ROOT_RELS,
                        "word/_rels/document.xml.rels": DOC_RELS, "word/styles.xml": STYLES,
                        "word/numbering.xml": NUMBERING, "word/footnotes.xml": FOOTNOTES,
                        "word/document.xml": document}), len(document.encode("utf-8"))


def zip_package(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in files.items():
            z.writestr(name, text)
    return buf.getvalue()


def text_walk(data):
    import docx
    d = docx.Document(io.BytesIO(data))
    out = []
    for p in d.paragraphs:
        for r in p.runs:
            out.append(r.text)
    return out


def simple(body, footnotes=""):
    files = {"word/document.xml": f"<w:document {W} {R}><w:body>{body}</w:body></w:document>",
             "word/numbering.xml": NUMBERING}
    if footnotes:
        files["word/footnotes.xml"] = f"<w:footnotes {W}>{footnotes}</w:footnotes>"
    return zip_package(files)


def hostile(top):
    ref = '<w:r><w:footnoteReference w:id="1"/></w:r>'
    cases = {
        "nested sdt": lambda n: simple("<w:sdt><w:sdtContent>" * n + para(run("x")) + "</w:sdtContent></w:sdt>" * n),
        "paragraphs": lambda n: simple(para(run("p q")) * n),
        "self notes": lambda n: simple(para(ref * n), f'<w:footnote w:id="1"><w:p>{ref * 10}</w:p></w:footnote>'),
        "list levels": lambda n: simple("".join(
            para(run("x"), ppr=f'<w:numPr><w:ilvl w:val="{i}"/><w:numId w:val="1"/></w:numPr>') for i in range(n))),
        "hyperlinks": lambda n: simple(para("<w:hyperlink>" * n + run("x") + "</w:hyperlink>" * n)),
    }
    sizes = [top // 4, top // 2, top]
    print(f"{'case':<12}" + "".join(f"{'n=' + str(n):>12}" for n in sizes) + f"{'x per 2n':>10}")
    for name, make in cases.items():
        times = []
        for n in sizes:
            data = make(n)
            times.append(best(1, lambda: _velorin.convert("docx", "json", data)))
        growth = times[-1] / times[-2] if times[-2] > 0 else float("nan")
        print(f"{name:<12}" + "".join(f"{t:>11.3f}s" for t in times) + f"{growth:>10.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mb", type=float, default=20)
    ap.add_argument("--hostile", type=int, nargs="?", const=200_000, default=None)
    args = ap.parse_args()
    if args.hostile:
        hostile(args.hostile)
        return
    data, doc_bytes = make_docx(args.mb)
    mb = doc_bytes / 1e6
    ours = best(3, lambda: _velorin.convert("docx", "html", data))
    try:
        walk = best(1, lambda: text_walk(data))
    except ImportError:
        print("python-docx is not installed (pip install python-docx)", file=sys.stderr)
        walk = None
    line = f"document.xml {mb:.1f} MB: convert to html {ours:.2f}s ({mb / ours:.1f} MB/s)"
    if walk:
        line += f", python-docx text walk {walk:.2f}s, {walk / ours:.1f}x faster"
    print(line)


if __name__ == "__main__":
    main()
