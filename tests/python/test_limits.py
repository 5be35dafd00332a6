"""Every bound of the library at and past its value, named as in core/limits.hpp.

The values are read from the header itself, so a case follows its bound when
the table changes. Each case shows what a conversion gives at the bound and
just past it, and that the output stays small; a bound that `convert` cannot
reach cheaply is listed in NOT_HERE with the reason.
"""
import io
import json
import pathlib
import re
import zipfile

import pytest

from _velorin import convert

HEADER = pathlib.Path(__file__).resolve().parents[2] / "core" / "limits.hpp"


def read_limits():
    """name -> value of every `inline constexpr ... kName = value;` in the header."""
    text = HEADER.read_text()
    found = {}
    for name, value in re.findall(r"inline constexpr [\w:]+ (k\w+) = ([^;]+);", text):
        value = re.sub(r"std::u?int\d+_t\{(\d+)\}|std::size_t\{(\d+)\}", lambda m: m.group(1) or m.group(2), value)
        value = value.replace("'", "").replace("ull", "")
        assert re.fullmatch(r"[\d\s<>()+-]+", value), (name, value)
        found[name] = eval(value, {})
    return found


LIMITS = read_limits()
CASES = {}


def case(*names):
    """Registers a check of the bounds `names`; it is called with their values."""
    def register(fn):
        CASES[names] = fn
        return fn
    return register


def js(fmt, text, **kw):
    return convert(fmt, "json", text, **kw)


def plain(fmt, text, **kw):
    return convert(fmt, "plain", text, **kw)


def columns(out):
    return out.count('{"t":"ColWidthDefault"}')


def small(out, limit=1 << 20):
    assert len(out) < limit
    return out


# ---------------------------------------------------------------------------
# Nesting of markup readers


@case("kMarkupNesting")
def _(n):
    html = lambda d: js("html", "<div>" * d + "deepest" + "</div>" * d)
    assert html(n).count('"t":"Div"') == n
    past = html(n + 50)
    assert past.count('"t":"Div"') == n and '"deepest"' in past
    man = lambda d: js("man", ".RS\n" * d + "deepest\n")
    assert man(n + 50).count("BlockQuote") == man(n).count("BlockQuote") >= n - 1
    assert '"deepest"' in man(n + 50)


@case("kNativeNesting")
def _(n):
    native = lambda d: "[Para [" + "Emph [" * (d - 2) + 'Str "x"' + "]" * (d - 2) + "]]"
    assert js("native", native(n)).count("Emph") == n - 2
    with pytest.raises(Exception, match="nesting deeper than 10000 levels"):
        js("native", native(n + 1))


@case("kJsonDepth")
def _(n):
    import json

    def quotes(d):  # the document object and its block list hold two levels, each quote two more
        b = {"t": "BlockQuote", "c": []}
        for _ in range(d - 1):
            b = {"t": "BlockQuote", "c": [b]}
        return json.dumps({"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [b]})
    at = (n - 2) // 2
    assert convert("json", "native", quotes(at)).count("BlockQuote") == at
    with pytest.raises(Exception, match="recursion limit exceeded"):
        convert("json", "native", quotes(at + 1))


@case("kNotebookJsonDepth")
def _(n):
    assert '"blocks":[]' in js("ipynb", "[" * n + "]" * n)
    with pytest.raises(Exception, match="recursion limit exceeded"):
        js("ipynb", "[" * (n + 1) + "]" * (n + 1))


@case("kMarkdownBlockDepth")
def _(n):
    quotes = lambda d: js("markdown", ">" * d + " x").count("BlockQuote")
    assert quotes(n + 1) == n + 1
    assert quotes(n + 50) == n + 1  # the remaining markers stay in the paragraph
    assert ">" * 49 in plain("markdown", ">" * (n + 50) + " x")


@case("kMarkdownInlineNesting")
def _(n):
    # A long top-level text pays for the re-reads of the nested notes.
    notes = lambda d: js("markdown", "^[" * d + "x" + "]" * d + " y" * 100000).count('"Note"')
    assert notes(n) == n
    assert notes(n + 20) == n


@case("kJiraNesting", "kMediaWikiNesting")
def _(jira, mediawiki):
    for fmt, n in (("jira", jira), ("mediawiki", mediawiki)):
        lists = lambda d: js(fmt, "*" * d + " deepest")
        assert lists(n).count("BulletList") == n
        past = lists(n + 8)
        assert past.count("BulletList") == n and "deepest" in past


@case("kDokuWikiNesting")
def _(n):
    doc = lambda d: "".join("  " * (k + 1) + f"* l{k}\n" for k in range(d))
    lists = lambda d: js("dokuwiki", doc(d)).count("BulletList")
    assert lists(n + 1) == n + 1  # depth counts from 0: one level past the limit still opens
    out = js("dokuwiki", doc(n + 8))
    assert out.count("BulletList") == n + 1 and f'"l{n + 7}"' in out


@case("kMediaWikiColSpan")
def _(n):
    table = lambda span: columns(js("mediawiki", f'{{|\n| colspan="{span}" | x\n|}}'))
    assert table(n) == n
    assert table(5 * n) == n


@case("kOrgBlockDepth")
def _(n):
    doc = lambda d: "#+begin_quote\n" * d + "deepest\n" + "#+end_quote\n" * d
    assert js("org", doc(n + 1)).count("BlockQuote") == n + 1  # the outermost block is at depth 0
    past = js("org", doc(n + 10))
    assert past.count("BlockQuote") == n + 1 and "deepest" in past


@case("kOrgInlineDepth")
def _(n):
    notes = lambda d: js("org", "[fn::" * d + "x" + "]" * d).count('"Note"')
    assert notes(n) == n
    assert notes(n + 8) <= n


@case("kRstNesting")
def _(n):
    doc = lambda d: "".join("  " * k + f"q{k}\n\n" for k in range(d))
    quotes = lambda d: js("rst", doc(d)).count("BlockQuote")
    assert quotes(n + 1) == n
    past = js("rst", doc(n + 40))
    assert past.count("BlockQuote") == quotes(n + 10) and f'"q{n + 39}"' in past


@case("kRtfGroupDepth")
def _(n):
    rtf = lambda d: r"{\rtf1 " + "{" * (d - 2) + "deepest" + "}" * (d - 2) + "}"
    assert "deepest" in plain("rtf", rtf(n))
    assert small(plain("rtf", rtf(n + 100))).strip() == ""  # deeper groups are dropped whole


@case("kRtfTableDepth")
def _(n):
    rtf = lambda d: r"{\rtf1 \intbl\itap%d x\nestcell\row}" % d
    assert js("rtf", rtf(n)).count('"Table"') == n
    assert small(js("rtf", rtf(n + 10))).count('"Table"') == n  # deeper tables are read at the deepest


@case("kRtfStyleChain")
def _(n):
    # Style k is based on style k + 1; only the last is a heading.
    def rtf(length):
        styles = "".join(r"{\s%d\sbasedon%d s;}" % (k, k + 1) for k in range(1, length + 1))
        return r"{\rtf1 {\stylesheet%s{\s%d\outlinelevel0 h;}}\s1 x\par}" % (styles, length + 1)
    assert '"Header"' in js("rtf", rtf(n))
    assert '"Header"' not in small(js("rtf", rtf(n + 1)))


# ---------------------------------------------------------------------------
# Expansion and copies


@case("kLatexExpansionDepth")
def _(n):
    assert plain("latex", "\\newcommand{\\a}{y\\a}\n\\a").count("y") == n


@case("kLatexExpansions")
def _(n):
    uses = lambda k: plain("latex", "\\newcommand{\\a}{y}\n" + "\\a " * k).count("y")
    assert uses(n) == n
    assert uses(n + 5) == n  # later uses are unknown commands, dropped


@case("kLatexChildDepth")
def _(n):
    notes = lambda d: js("latex", "\\footnote{" * d + "deepest" + "}" * d)
    assert "deepest" in notes(n)
    assert "deepest" not in notes(n + 1)  # the deepest group comes out empty


@case("kLatexSpecColumns")
def _(n):
    table = lambda k: columns(js("latex", "\\begin{tabular}{*{%d}{c}}x\\end{tabular}" % k))
    assert table(n) == n
    assert table(2 * n) == n


@case("kLatexSpecNesting")
def _(n):
    # a trailing column keeps the table from being widened to its one cell
    spec = lambda d: "*{1}{" * d + "c" + "}" * d + "c"
    table = lambda d: columns(js("latex", "\\begin{tabular}{%s}x\\end{tabular}" % spec(d)))
    assert table(n) == 2
    assert table(n + 1) == 1


@case("kManStringDepth")
def _(n):
    def chain(k):  # s_k interpolates s_{k-1} ... down to s0, which holds x
        # (escaped, so that each definition stores the reference)
        return (".ds s0 x\n" + "".join(f".ds s{i + 1} \\\\*[s{i}]\n" for i in range(k)) + f"\\*[s{k}]\n")
    assert plain("man", chain(n - 1)).strip() == "x"
    assert plain("man", chain(n)).strip() == ""


@case("kManExpansionLines")
def _(n):
    def macros(levels):  # each level calls the one below ten times
        s = ".de m0\nw\n..\n"
        for k in range(1, levels + 1):
            s += f".de m{k}\n" + f".m{k - 1}\n" * 10 + "..\n"
        return s + f".m{levels}\n"
    assert plain("man", macros(4)).count("w") == 10 ** 4
    assert plain("man", macros(6)).count("w") < n


@case("kManStringBytesInputDivisor", "kManExpandedBytesBase")
def _(divisor, base):
    body = "y " * 5000  # about 10,000 bytes an expansion
    string = lambda pad, uses: f'.\\" {"c" * pad}\n.ds x {body}\n' + "\\*x\n" * uses
    macro = lambda pad, uses: f'.\\" {"c" * pad}\n.de M\n{body}\n..\n' + ".M\n" * uses
    for page, share in ((string, divisor), (macro, 1)):  # strings: a share of the page; macros: all of it
        assert plain("man", page(0, 20)).count("y") == 20 * 5000
        for pad in (0, 2_000_000):  # the base alone, then the page's share on top
            uses = (base + pad // share) // len(body) + 50
            text = page(pad, uses)
            expected = (len(text) // share + base) // len(body)
            assert abs(plain("man", text).count("y") / 5000 - expected) <= 1


@case("kRstSubstitutionBytesInputDivisor", "kRstSubstitutionBytesBase")
def _(divisor, base):
    body = "word " * 2000  # about 10,000 bytes an expansion
    doc = lambda pad, uses: f"..\n   {'c' * pad}\n\n.. |a| replace:: {body}\n\n" + "|a| " * uses
    copies = lambda text: js("rst", text).count('"word"') / 2000
    assert copies(doc(0, 20)) == 20
    for pad in (0, 4_000_000):  # the base alone, then the document's share on top
        uses = (base + pad // divisor) // len(body) + 50
        text = doc(pad, uses)
        assert abs(copies(text) - (len(text) // divisor + base) // len(body)) <= 1


@case("kRstRoleChain")
def _(n):
    def chain(k):  # k custom roles, each based on the one before, the first on emphasis
        return ".. role:: r1(emphasis)\n" + "".join(f".. role:: r{i + 1}(r{i})\n" for i in range(1, k)) + f"\n:r{k}:`x`\n"
    assert '"Emph"' in js("rst", chain(n))
    past = js("rst", chain(n + 1))
    assert '"Emph"' not in past and '"Span"' in past and '"x"' in past


@case("kRstRoleClasses")
def _(n):
    use = lambda k: js("rst", ".. role:: big\n   :class: " + " ".join(f"k{i}" for i in range(k)) + "\n\n:big:`x`\n")
    assert use(n).count('"k') == n
    assert use(n + 10).count('"k') == n


@case("kMarkdownCopyCharsPerInputByte", "kMarkdownCopyCharsMinimum")
def _(per_byte, floor):
    note = "word " * 2000  # 10,000 characters a copy
    doc = lambda refs: "[^n]\n" * refs + "\n[^n]: " + note + "\n"
    assert js("markdown", doc(50)).count('"Note"') == 50
    refs = floor // len(note) + 50
    assert len(doc(refs)) * per_byte < floor  # the floor, not the scale, is what bounds here
    past = js("markdown", doc(refs))
    copies = past.count('"Note"')
    assert floor // (2 * len(note)) < copies < floor // len(note)
    assert past.count("[^n]") == refs - copies  # later references stay literal text


@case("kOrgCopyBytesPerInputByte", "kOrgCopyBytesMinimum")
def _(per_byte, floor):
    note = "word " * 2000
    doc = lambda refs: "x [fn:n]\n" * refs + "\n[fn:n] " + note + "\n"
    refs = 1000  # some 20 MB of encoded copies
    out = js("org", doc(refs))
    full = out.count("word")
    assert out.count('"Note"') == refs
    assert 0 < full < refs * 2000  # later notes are empty
    assert len(out) < 4 * floor


@case("kNoteCopiesPerDocument")
def _(n):
    refs = "".join('<w:r><w:footnoteReference w:id="1"/></w:r>' for _ in range(n + 4))
    data = docx(f"<w:p>{refs}</w:p>",
                footnotes='<w:footnote w:id="1"><w:p><w:r><w:t>note</w:t></w:r></w:p></w:footnote>')
    out = js("docx", data)
    assert out.count('"Note"') == out.count('"note"') == n  # later references give nothing
    chapter = "".join('<a epub:type="noteref" href="#n">1</a>' for _ in range(n + 4))
    chapter += '<aside epub:type="footnote" id="n"><p>note</p></aside>'
    out = js("epub", epub({"c.xhtml": f"<p>{chapter}</p>"}))
    assert out.count('"Note"') == n + 4 and out.count('"note"') == n


@case("kEpubSpineRepeats")
def _(n):
    spine = '<itemref idref="d0"/>' * (n + 5)
    out = js("epub", epub({"c.xhtml": "<p>chapter</p>"}, spine=spine))
    assert out.count('"chapter"') == n


@case("kFillerBytesPerInputByte", "kFillerMinimumBytes", "kFillerCellBytes")
def _(per_byte, floor, cell):
    cells = floor // cell  # the floor is what an input this small gets
    width = 4000
    rows = cells // (width - 1) + 5
    doc = "|" + "a|" * width + "\n|" + "-|" * width + "\n" + "|x|\n" * rows
    assert len(doc) * per_byte < floor
    out = convert("gfm", "native", doc)
    # Rows the budget padded are as wide as the header; later ones keep their one cell.
    row_cells = [r.count("Cell\n") for r in out.split("Row\n")[2:]]
    padded = sum(1 for c in row_cells if c == width)
    assert padded == cells // (width - 1)
    assert row_cells.count(1) == rows - padded
    assert len(out) < 64 << 20


@case("kHtmlEndnoteBase", "kHtmlEndnotePerNode")
def _(base, per_node):
    def doc(refs, words=1000):
        body = "<p>" + '<a role="doc-noteref" href="#n">1</a> ' * refs + "</p>"
        return js("html", body + '<section role="doc-endnotes"><ol><li id="n"><p>' + "w " * words
                  + "</p></li></ol></section>")
    assert doc(10).count('"w"') == 10 * 1000
    out = doc(100)
    copies = out.count('"w"') // 1000
    assert out.count('"Note"') == 100  # later references keep an empty note
    assert base // 2000 <= copies < 100  # a copy costs about two units a word (word and space)


@case("kRstIncludeDepth", "kRstIncludedFiles")
def _(depth, files):
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        self_ = pathlib.Path(d, "self.rst")
        self_.write_text(f"x\n\n.. include:: {self_}\n")
        assert plain("rst", self_.read_text()).count("x") == depth + 1
        one = pathlib.Path(d, "one.rst")
        one.write_text("y\n")
        assert plain("rst", f".. include:: {one}\n\n" * (files + 10)).count("y") == files


@case("kLatexTableLook")
def _(n):
    table = lambda spaces: js("latex", "{" + " " * spaces + "\\begin{tabular}{c}x\\end{tabular}}").count('"Table"')
    reach = n - len("\\begin{tabular}")  # the look starts past the brace
    assert table(reach) == 1
    assert table(reach + 1) == 0


@case("kLatexLineBreakArgument")
def _(n):
    text = lambda k: plain("latex", "a\\\\[" + "x" * k + "] b")
    assert "x" not in text(n - 2)  # "[", its text and "]" fill the reach
    assert "x" * (n - 1) in text(n - 1)


@case("kYamlDepth")
def _(n):
    meta = lambda d: js("markdown", "---\na: " + "[" * d + "]" * d + "\n---\n\nt")
    assert meta(n + 1).count("MetaList") == n + 1  # the mapping is level 0
    with pytest.raises(Exception, match="could not parse YAML metadata block"):
        meta(n + 2)


# ---------------------------------------------------------------------------
# Formulas


@case("kMathPrimes")
def _(n):
    text = lambda k: plain("markdown", "$x" + "'" * k + "$")
    assert text(n) == "x^(" + "⁗" * (n // 4) + "‴" + ")"  # four primes a character
    assert small(text(10 * n))


@case("kMathParseDepth")
def _(n):
    typst = lambda d: convert("markdown", "typst", "$" + "{" * d + "x" + "}" * d + "$")
    assert "{" * (n - 1) not in typst(n - 1)
    assert "{" * (n + 1) in typst(n + 1)


@case("kMathBarDepth")
def _(n):
    bars = lambda d: convert("markdown", "typst", "$" + "\\lVert " * d + "x" + " \\rVert" * d + "$")
    assert bars(n).count("lr(bar.v.double") == n
    assert bars(n + 5).count("lr(bar.v.double") == n  # deeper bars are plain symbols


@case("kMathExpansions")
def _(n):
    formula = lambda k: "$\\newcommand{\\a}{y}" + "\\a" * k + "$"
    assert "\\a" not in convert("markdown", "typst", formula(n))
    assert "\\a" in convert("markdown", "typst", formula(n + 1))


# ---------------------------------------------------------------------------
# Packages


def docx(body, footnotes=""):
    w = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("word/document.xml", f"<w:document {w}><w:body>{body}</w:body></w:document>")
        if footnotes:
            z.writestr("word/footnotes.xml", f"<w:footnotes {w}>{footnotes}</w:footnotes>")
    return buf.getvalue()


def epub(docs, spine=None, metadata=""):
    items = "".join(f'<item id="d{i}" href="{h}" media-type="application/xhtml+xml"/>' for i, h in enumerate(docs))
    spine = spine or "".join(f'<itemref idref="d{i}"/>' for i in range(len(docs)))
    opf = ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
           f"<metadata>{metadata}</metadata><manifest>{items}</manifest><spine>{spine}</spine></package>")
    container = ('<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container" '
                 'version="1.0"><rootfiles><rootfile full-path="content.opf" '
                 'media-type="application/oebps-package+xml"/></rootfiles></container>')
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip")
        z.writestr("META-INF/container.xml", container)
        z.writestr("content.opf", opf)
        for href, body in docs.items():
            z.writestr(href, '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" '
                             f'xmlns:epub="http://www.idpf.org/2007/ops"><body>{body}</body></html>')
    return buf.getvalue()


ODT_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')


def odt(body):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", f"<office:document-content {ODT_NS}><office:body><office:text>{body}"
                                  "</office:text></office:body></office:document-content>")
    return buf.getvalue()


@case("kPackageXmlDepth")
def _(n):
    # Each list level is two elements; the document, body and text elements three more, the
    # paragraph one.
    def lists(levels):
        return odt("<text:list><text:list-item>" * levels + "<text:p>deepest</text:p>"
                   + "</text:list-item></text:list>" * levels)
    fits = (n - 1 - 3 - 1) // 2
    assert "deepest" in js("odt", lists(fits))
    past = js("odt", lists(fits + 10))
    assert "deepest" not in past and past.count("BulletList") <= fits


@case("kOdtRepeatedColumns")
def _(n):
    t = 'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
    table = lambda span: columns(js("odt", odt(
        f'<table:table {t}><table:table-row><table:table-cell table:number-columns-spanned="{span}">'
        "<text:p>x</text:p></table:table-cell></table:table-row></table:table>")))
    assert table(n) == n
    assert table(2 * n) == n


@case("kAddedColumnCellsBase", "kAddedColumnCellsPerCell")
def _(base, per_cell):
    # One declared column, `rows` rows of one cell, and a last row of `wide`
    # cells: columns are added while the other rows can be padded to them.
    from docjson import doc_json, s
    from test_latex_tables import cell, cols, row, table
    rows = 2000

    def grid(wide):
        t = table(cols(("AlignDefault", None)), bodies=[[row(cell(s("x"))) for _ in range(rows)]
                                                        + [row(*[cell(s(f"w{i}")) for i in range(wide)])]])
        document = zipfile.ZipFile(io.BytesIO(convert("json", "docx", doc_json([t])))).read("word/document.xml")
        return document.decode().count("<w:gridCol "), document.decode()

    allowed = lambda wide: (base + per_cell * (rows + wide)) // (rows + 1)
    assert allowed(400) >= 399
    assert grid(400)[0] == 400
    n, text = grid(1000)
    assert n == 1 + allowed(1000) < 1000
    assert f">w{n - 1}<" in text and f">w{n}<" not in text


@case("kDocxContainerDepth")
def _(n):
    tracked = lambda d: js("docx", docx("<w:p>" + "<w:ins>" * d + "<w:r><w:t>deepest</w:t></w:r>" + "</w:ins>" * d
                                        + "</w:p>"))
    assert "deepest" in tracked(n + 1)  # depth counts from 0 at the paragraph
    assert "deepest" not in small(tracked(n + 2))  # deeper containers are dropped with their content


@case("kWordListLevels")
def _(n):
    def depth(x):  # lists nested in lists
        if isinstance(x, dict):
            return max(map(depth, x.values()), default=0) + (x.get("t") in ("BulletList", "OrderedList"))
        return max(map(depth, x), default=0) if isinstance(x, list) else 0
    table = (r"{\*\listtable{\list" + "".join(r"{\listlevel\levelnfc0{\leveltext\'02\'%02d.;}}" % k for k in range(n))
             + r"\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}}")
    rtf = lambda levels: (r"{\rtf1\ansi" + table + "".join(r"\pard\ls1\ilvl%d item%d\par" % (k, i)
                                                         for i, k in enumerate(levels)) + "}")
    assert depth(json.loads(js("rtf", rtf(range(n))))) == n
    # A deeper level is read as the last one, the choice the README states
    # (LibreOffice reads it as the first, which lifts a deep item out of the
    # list it continues).
    deeper = js("rtf", rtf([*range(n), n + 5]))
    assert depth(json.loads(deeper)) == n and f'"item{n}"' in deeper


@case("kDocxNoteDepth")
def _(n):
    def chain(k):  # note i refers to note i + 1
        notes = "".join(f'<w:footnote w:id="{i}"><w:p><w:r><w:t>n{i}</w:t></w:r>'
                        f'<w:r><w:footnoteReference w:id="{i + 1}"/></w:r></w:p></w:footnote>' for i in range(1, k + 1))
        return js("docx", docx('<w:p><w:r><w:footnoteReference w:id="1"/></w:r></w:p>', footnotes=notes))
    assert chain(n).count('"Note"') == n
    assert chain(n + 4).count('"Note"') == n


@case("kOdtSpaces")
def _(n):
    spaces = lambda c: js("odt", odt(f'<text:p>a<text:s text:c="{c}"/>b</text:p>')).count('{"t":"Space"}')
    assert spaces(n) == n
    assert spaces(1000 * n) == n


@case("kEpubXmlDepth")
def _(n):
    def book(k):  # k elements nested in the metadata, before the manifest and spine
        return js("epub", epub({"c.xhtml": "<p>chapter</p>"}, metadata="<x>" * k + "<y>t</y>" + "</x>" * k))
    # The parser's root, package, metadata and the innermost element take four.
    assert '"chapter"' in book(n - 4)
    # Past the bound end tags close the wrong elements, so the spine that follows is lost.
    assert '"chapter"' not in small(book(n - 3))


@case("kEpubRawHtmlDepth")
def _(n):
    def chapter(k):  # raw HTML k elements deep, then a paragraph
        doc = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [
            {"t": "RawBlock", "c": ["html", "<div>" * k + "deepest" + "</div>" * k]},
            {"t": "Para", "c": [{"t": "Str", "c": "after"}]}]}
        book = zipfile.ZipFile(io.BytesIO(convert("json", "epub3", json.dumps(doc))))
        return "".join(book.read(m).decode() for m in book.namelist() if m.endswith(".xhtml") and "ch" in m)
    assert chapter(n - 1).count("<div") == n - 1  # the checker's root takes one level
    past = chapter(n)
    assert "deepest" not in past and "after" in past  # too deep to check: left out, the rest kept


@case("kNotebookAttributeDepth")
def _(n):
    cell = lambda d: convert("markdown", "ipynb", '::: {.cell .markdown tags="' + "[" * d + "]" * d + '"}\nx\n:::\n')
    assert '"tags": [' in cell(n)  # written as JSON
    assert '"tags": "' + "[" * n in small(cell(n + 1))  # nested deeper: its string form


@case("kTypstNesting")
def _(n):
    quotes = lambda d: convert("markdown", "typst", "> " * d + "deepest")
    depth = n // 4  # a quote takes four units
    assert quotes(depth).count("#quote(") == depth
    past = quotes(depth + 1)
    assert past.count("#quote(") == depth and "deepest" in past  # the deepest written flat


# ---------------------------------------------------------------------------
# Templates


@case("kTemplateNesting")
def _(n):
    template = lambda d: "$if(a)$" * d + "x" + "$endif$" * d + "$body$"
    assert convert("markdown", "plain", "b", standalone=True, template=template(n), variables=[("a", "1")]) == "xb\n"
    with pytest.raises(Exception, match="nested too deeply"):
        convert("markdown", "plain", "b", standalone=True, template=template(n + 1))


@case("kTemplatePadding")
def _(n):
    padded = lambda w: convert("markdown", "plain", "b", standalone=True, template='$t/right %d "" ""$' % w,
                               variables=[("t", "1")])
    assert padded(n + 1) == " " * n + "1"
    with pytest.raises(Exception, match="too large"):
        padded(n + 2)


@case("kOrgSplitEmphasisDepth")
def _(n):
    def closed_before_code(d):
        levels = "".join(f'Str "w",Space,{"Strong" if i % 2 else "Emph"} [' for i in range(d))
        src = f'[Para [{levels}Str "v",Space,Code ("",[],[]) "a* b/ c",Space,Str "u"{"]" * d}]]'
        out = convert("native", "org", src)
        before = out.split(" =a* b/ c= ")[0]
        return len(before) - len(before.rstrip("*/"))
    assert closed_before_code(n) == n
    assert closed_before_code(n + 4) == n


@case("kOrgCheckedLinkHeight")
def _(n):
    # Code that would end the emphasis, inside links nested `d` deep: the
    # emphasis is split around the outermost link while the links in its
    # text nest at most `n` deep (links to no anchor are written as text).
    def split(d, url):
        s = 'Code ("",[],[]) "a/ b"'
        for i in range(d):
            s = f'Link ("",[],[]) [Str "w",Space,{s}] ("{url}{i}","")'
        return convert("native", "org", f'[Para [Emph [Str "v",Space,{s},Space,Str "u"]]]').startswith("/v/ ")
    for url in ("http://x", "#none"):
        assert split(n + 1, url)
        assert not split(n + 2, url)


@case("kOpmlIndentDepth")
def _(n):
    def indents(d):
        out = convert("native", "opml", "[" + ",".join(f'Header {i} ("",[],[]) [Str "h"]'
                                                        for i in range(1, d + 1)) + "]")
        return [len(line) - len(line.lstrip(" ")) for line in out.splitlines() if line.lstrip().startswith("<outline")]
    assert indents(n + 1)[-2:] == [2 * (n - 1), 2 * n]
    assert indents(n + 40)[n:] == [2 * n] * 40  # deeper ones start at the same indent


@case("kLatexCellReopenedMarkup")
def _(n):
    # A cell's 32 lines in a column of natural width, inside markup opened
    # again on the line after each break: boxes up to the bound, a minipage
    # past it. (A cell taller than a page would set the table as blocks.)
    lines = 32
    def cell(depth):
        text = ",".join('Str "w",LineBreak' for _ in range(lines))
        marked = "".join(("Emph [", "Strong [")[i % 2] for i in range(depth)) + text + "]" * depth
        c = 'Cell ("",[],[]) AlignDefault (RowSpan 1) (ColSpan 1) [Plain [%s]]'
        return convert("native", "latex", '[Table ("",[],[]) (Caption Nothing []) [(AlignLeft,ColWidthDefault)] '
                       '(TableHead ("",[],[]) []) [TableBody ("",[],[]) (RowHeadColumns 0) [] [Row ("",[],[]) [%s]]] '
                       '(TableFoot ("",[],[]) [])]' % (c % marked))
    depth = n // lines
    at, past = cell(depth), cell(depth + 1)
    assert "\\vtop{" in at and at.count("\\textbf{") == depth // 2 * (lines + 1)
    assert "\\begin{minipage}" in past and past.count("\\textbf{") == (depth + 1) // 2
    assert len(past) < 20 * (depth + lines)


# ---------------------------------------------------------------------------
# Bounds the suite does not reach through `convert`, and why.

STACK = "a stack size: deep trees run on it, nothing is refused"
WORK = ("a work budget: only pathological input spends it (its markup then stays text or the formula TeX); "
        "the adversarial benchmarks drive it")
BIG = "its floor takes more than a second of input or output to reach"
NOT_HERE = {
    "kDeepStackBytes": STACK, "kRenderStackBytes": STACK, "kWriterStackRedZone": STACK,
    "kWriterStackSegment": STACK,
    "kMadeUpUnitsMinimum": BIG, "kMediaWikiReparsePerInput": BIG, "kMediaWikiReparseMinimum": BIG,
    "kRstNestedBytesPerInputByte": BIG, "kRstNestedBytesBase": BIG, "kRstIncludeBytes": BIG,
    "kLatexPushedPerInputByte": BIG, "kLatexPushedBase": BIG, "kManExpandedBytesMaximum": BIG,
    "kLatexMadePerInputByte": "the LaTeX reader's doubling-macro cases drive it (test_latex_reader)",
    "kLatexMadeBase": "the LaTeX reader's doubling-macro cases drive it (test_latex_reader)",
    "kLatexChildCharsPerInputByte": "nested notes past it read in place (test_latex_reader, test_hostile_input)",
    "kLatexChildCharsBase": "nested notes past it read in place (test_latex_reader, test_hostile_input)",
    "kEpubRepeatMinimumBytes": BIG, "kNestingTextMinimum": BIG,
    "kNestingTextPerTreeUnit": BIG, "kRstNoteHoistVisits": BIG,
    "kGridWidenRounds": "each pass widens by all a row lacks; only chains of spans that each push the next show it",
    "kZipExpansionPerByte": BIG, "kZipExpansionFloor": BIG,
    "kZipExpansionCeiling": BIG, "kTemplateSteps": BIG, "kDocxMergeBase": BIG, "kDocxMergePerCell": BIG,
    "kMathListTokens": BIG, "kMathPassCeiling": BIG, "kMathGrowthPerToken": BIG,
    "kMathGrowthAllowance": BIG, "kMathCopyFactor": BIG,
    "kDeflateRatio": "no DEFLATE stream can pass it; it only keeps a declared size from sizing memory",
    "kMediaWikiRowSpan": "a span never reaches past the rows a table has: only a table of 65,535 rows shows it",
    "kMathRenderDepth": "the formula parser stops at 64 levels first; this guards trees built otherwise",
    "kDocxRawMarkupDepth": "raw Office markup 3,072 elements deep: past it elements read as empty, which only decides whether a separating paragraph is written",
    "kMathScriptChain": "scripts on scripts take a group each, so the parser's 64 levels come first",
    "kTableMeasureWidth": "a layout width: only a line of 100,000 columns shows it",
    "kOrgCellWidth": "a layout width: Org cells are never wrapped",
    "kDokuWikiReopenPerTreeUnit": "list cuts at every level past it are driven by test_dokuwiki_writer",
    "kDokuWikiReopenMinimum": "list cuts at every level past it are driven by test_dokuwiki_writer",
    "kTableMeasuredDepth": "layout: seven levels of grid tables share their width instead of measuring it",
    "kLaidOutTableHeight": "covered with the writers' nesting allowance by the writer depth tests",
    "kLaidOutTableCostPerSquare": "covered with the writers' nesting allowance by the writer depth tests",
    "kTemplatePartialDepth": "partials are read from files of a template directory",
    "kMathMLDepth": "HTML input nests at most 10,000 elements, so only a page of 8,192 nested formula "
                    "elements shows it",
    "kMathMLPaddingBase": WORK, "kMathMLPaddingPerCell": WORK, "kGridCorners": WORK, "kGridSlotsBase": WORK,
    "kGridSlotsPerCell": WORK, "kGridTraceStepsPerChar": WORK, "kRstGridStepsBase": WORK,
    "kRstGridStepsPerByte": WORK, "kRstInlineNesting": WORK, "kMarkdownNestedBytesBase": WORK,
    "kMarkdownNestedBytesPerByte": WORK, "kMarkdownMathScanPerByte": WORK, "kMarkdownLinkScanPerByte": WORK,
    "kMarkdownScanBase": WORK, "kMarkdownKeptTabsStepsPerByte": WORK, "kMarkdownKeptTabsStepsBase": WORK,
    "kScanStepsBase": WORK, "kScanStepsCap": WORK, "kScanStepsPerChar": WORK,
    "kPlainCompareBase": WORK, "kPlainComparePerByte": WORK, "kMathReadsBase": WORK,
    "kMathReadsPerToken": WORK, "kHighlightFirstWindow": WORK, "kHighlightScanPerByte": WORK,
    "kHighlightScanAllowance": WORK, "kHighlightStepsPerLine": WORK, "kHighlightIncludeDepth": WORK,
    "kHighlightMatchSteps": WORK, "kHighlightStallSteps": WORK,
    "kDocxListDepth": "list levels come from numbering definitions, which stop far below 255 levels",
    "kRtfListDepth": "list levels come from list tables, which stop far below 256 levels",
    "kDocxStyleChain": "ends loops of based-on styles, which give the same result at any bound",
    "kOdtStyleChain": "ends loops of parent styles, which give the same result at any bound",
    "kPackageCopyMinimumBytes": "copies of one formula object or relationship target past it are driven by "
                                "test_odt_reader and test_docx_reader",
}


def test_every_bound_has_a_case_or_a_reason():
    named = {name for names in CASES for name in names}
    assert set(LIMITS) - named - set(NOT_HERE) == set()
    assert named | set(NOT_HERE) <= set(LIMITS)


@pytest.mark.parametrize("names", list(CASES), ids=[",".join(n) for n in CASES])
def test_bound(names):
    CASES[names](*(LIMITS[n] for n in names))
