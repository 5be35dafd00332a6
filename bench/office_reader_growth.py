"""Office readers on hostile structure at doubling sizes: time and peak memory.

Cases (each run in a child process of its own, so peak memory is its own):
- odt-chains: paragraphs of bold and superscript spans nested D deep beside
  italic spans nested D/2 deep around the same (a formatting brought out of a
  chain at every level);
- odt-forms: N table rows, each one cell of 50 empty paragraphs written once
  for 10,000 columns, and N paragraphs of ruby, number labels and macros;
- odt-repeats: N table rows, each a cell of 100,000 spaces written once for
  1,000 columns beside a cell holding tables of cells written once for 100
  columns, nested 4 deep;
- odt-heading-repeats: N tables nesting 4 deep a cell written once for 2
  columns that holds a numbered heading and the next table (each copy's
  headings numbered anew);
- odt-outline: N headings through all ten outline levels, each level
  numbered with every level above it between a 100 KB prefix and suffix;
- docx-runs: N runs of a character style with a 100 KB name;
- docx-fields: N nested field openings, each in a run of that style, read
  with +styles.

Usage: PYTHONPATH=BUILD python bench/office_reader_growth.py [--case NAME]
"""
import json
import subprocess
import sys
import time

from docx_read import zip_package

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
ODT_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def odt_chains(depth, paragraphs=100):
    props = {"I": 'fo:font-style="italic"', "N": 'fo:font-style="normal"', "B": 'fo:font-weight="bold"',
             "P": 'style:text-position="super 58%"'}
    auto = "".join(f'<style:style style:name="{n}" style:family="text"><style:text-properties {p}/></style:style>'
                   for n, p in props.items())

    def nest(names, inner):
        return "".join(f'<text:span text:style-name="{n}">' for n in names) + inner + "</text:span>" * len(names)
    para = nest("BP" * (depth // 2), "a") + nest("IN" * (depth // 4), nest("BP" * (depth // 2), "b"))
    content = (f'<office:document-content {ODT_NS}><office:automatic-styles>{auto}</office:automatic-styles>'
               f'<office:body><office:text>{f"<text:p>{para}</text:p>" * paragraphs}</office:text></office:body>'
               '</office:document-content>')
    return "odt", zip_package({"mimetype": "application/vnd.oasis.opendocument.text", "content.xml": content})


def odt_forms(n):
    ns = ODT_NS + (' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
                   ' xmlns:script="urn:oasis:names:tc:opendocument:xmlns:script:1.0"')
    row = ('<table:table-row><table:table-cell table:number-columns-repeated="10000">' + "<text:p/>" * 50 +
           '</table:table-cell></table:table-row>')
    para = ('<text:p><text:number>1.</text:number><text:ruby><text:ruby-base>base</text:ruby-base>'
            '<text:ruby-text>guide</text:ruby-text></text:ruby> <text:script>x()</text:script>w</text:p>')
    content = (f'<office:document-content {ns}><office:body><office:text><table:table>{row * n}</table:table>'
               f'{para * n}</office:text></office:body></office:document-content>')
    return "odt", zip_package({"mimetype": "application/vnd.oasis.opendocument.text", "content.xml": content})


def odt_repeats(n):
    ns = ODT_NS + ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'

    def repeated(times, inner):
        return f'<table:table-cell table:number-columns-repeated="{times}">{inner}</table:table-cell>'
    nested = "<text:p>a</text:p>"
    for _ in range(4):
        nested = f"<table:table><table:table-row>{repeated(100, nested)}</table:table-row></table:table>"
    row = ('<table:table-row>' + repeated(1000, '<text:p>a<text:s text:c="100000"/>b</text:p>') +
           f"<table:table-cell>{nested}</table:table-cell></table:table-row>")
    content = (f'<office:document-content {ns}><office:body><office:text><table:table>{row * n}</table:table>'
               '</office:text></office:body></office:document-content>')
    return "odt", zip_package({"mimetype": "application/vnd.oasis.opendocument.text", "content.xml": content})


def odt_heading_repeats(n):
    ns = ODT_NS + ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
    nested = ""
    for _ in range(4):
        nested = ('<table:table><table:table-row><table:table-cell table:number-columns-repeated="2">'
                  f'<text:h text:outline-level="1">H</text:h>{nested}</table:table-cell></table:table-row>'
                  '</table:table>')
    styles = (f'<office:document-styles {ODT_NS}><office:styles><text:outline-style style:name="O">'
              '<text:outline-level-style text:level="1" style:num-format="1" style:num-suffix="."/>'
              '</text:outline-style></office:styles></office:document-styles>')
    content = (f'<office:document-content {ns}><office:body><office:text>{nested * n}</office:text></office:body>'
               '</office:document-content>')
    return "odt", zip_package({"mimetype": "application/vnd.oasis.opendocument.text", "content.xml": content,
                               "styles.xml": styles})


def odt_outline(n):
    affix = "x" * 100_000
    levels = "".join(f'<text:outline-level-style text:level="{k}" style:num-format="{"1aAiI"[k % 5]}" '
                     f'style:num-prefix="{affix}" style:num-suffix="{affix}" text:display-levels="{k}"/>'
                     for k in range(1, 11))
    styles = (f'<office:document-styles {ODT_NS}><office:styles><text:outline-style style:name="O">{levels}'
              '</text:outline-style></office:styles></office:document-styles>')
    heads = "".join(f'<text:h text:outline-level="{i % 10 + 1}">h</text:h>' for i in range(n))
    content = (f'<office:document-content {ODT_NS}><office:body><office:text>{heads}</office:text></office:body>'
               '</office:document-content>')
    return "odt", zip_package({"mimetype": "application/vnd.oasis.opendocument.text", "content.xml": content,
                               "styles.xml": styles})


def docx(runs, styles=True):
    name = "S" + "x" * 100_000
    style = f'<w:styles {W}><w:style w:type="character" w:styleId="C"><w:name w:val="{name}"/></w:style></w:styles>'
    body = f'<w:document {W}><w:body><w:p>{runs}</w:p></w:body></w:document>'
    return ("docx+styles" if styles else "docx"), zip_package({"word/document.xml": body, "word/styles.xml": style})


STYLED = '<w:r><w:rPr><w:rStyle w:val="C"/></w:rPr>'
CASES = {
    "odt-chains": (lambda n: odt_chains(n), (500, 1000, 2000)),
    "odt-forms": (odt_forms, (2000, 4000, 8000)),
    "odt-repeats": (odt_repeats, (500, 1000, 2000)),
    "odt-heading-repeats": (odt_heading_repeats, (2000, 4000, 8000)),
    "odt-outline": (odt_outline, (20000, 40000, 80000)),
    "docx-runs": (lambda n: docx((STYLED + '<w:t>w</w:t></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r>') * n,
                                 styles=False), (4000, 8000, 16000)),
    "docx-fields": (lambda n: docx((STYLED + '<w:fldChar w:fldCharType="begin"/>'
                                    '<w:instrText>MACROBUTTON a b</w:instrText></w:r>') * n), (2000, 4000, 8000)),
}


def child(case, n):
    import resource
    import _velorin
    fmt, data = CASES[case][0](n)
    start = time.perf_counter()
    _velorin.convert(fmt, "json", data)
    took = time.perf_counter() - start
    print(json.dumps({"bytes": len(data), "s": took, "mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}))


def main():
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], int(sys.argv[3]))
        return
    only = sys.argv[sys.argv.index("--case") + 1] if "--case" in sys.argv else None
    print("| case | size | input bytes | seconds | peak MB |\n|---|---|---|---|---|")
    for case, (_, sizes) in CASES.items():
        if only and case != only:
            continue
        for n in sizes:
            out = subprocess.run([sys.executable, __file__, "--child", case, str(n)], capture_output=True, text=True,
                                 timeout=600)
            if out.returncode:
                print(f"| {case} | {n} | | failed: {out.stderr.strip().splitlines()[-1:]} | |")
                continue
            r = json.loads(out.stdout)
            print(f"| {case} | {n:,} | {r['bytes']:,} | {r['s']:.2f} | {r['mb']} |")


if __name__ == "__main__":
    main()
