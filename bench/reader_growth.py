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


def office_package(fmt, members):
    """A DOCX or ODT package of the given parts (name: XML text)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        if fmt == "odt":
            z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
        for name, text in members.items():
            z.writestr(name, text)
    return buf.getvalue()


W = "xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'"


def docx_body(body, **parts):
    """A document of `body` (the children of w:body), with optional styles,
    numbering and footnotes parts given as their children."""
    members = {"word/document.xml": "<w:document " + W + "><w:body>" + body + "</w:body></w:document>"}
    roots = {"styles": "w:styles", "numbering": "w:numbering", "footnotes": "w:footnotes"}
    for part, inner in parts.items():
        members["word/%s.xml" % part] = "<%s %s>%s</%s>" % (roots[part], W, inner, roots[part])
    return office_package("docx", members)


ODT = ("xmlns:office='urn:oasis:names:tc:opendocument:xmlns:office:1.0' "
       "xmlns:text='urn:oasis:names:tc:opendocument:xmlns:text:1.0' "
       "xmlns:style='urn:oasis:names:tc:opendocument:xmlns:style:1.0' "
       "xmlns:table='urn:oasis:names:tc:opendocument:xmlns:table:1.0' "
       "xmlns:fo='urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0'")


def odt_body(text, styles=""):
    """A document of `text` (the children of office:text) with automatic styles."""
    return office_package("odt", {"content.xml": "<office:document-content " + ODT + "><office:automatic-styles>"
                                  + styles + "</office:automatic-styles><office:body><office:text>" + text
                                  + "</office:text></office:body></office:document-content>"})


def odt_formula(frames, terms):
    """A paragraph of `frames` frames showing one formula object of `terms` terms."""
    obj = "<math xmlns='http://www.w3.org/1998/Math/MathML'><mrow>" + "<mi>x</mi><mo>+</mo>" * terms + "</mrow></math>"
    frame = ("<draw:frame xmlns:draw='urn:oasis:names:tc:opendocument:xmlns:drawing:1.0'><draw:object"
             " xmlns:xlink='http://www.w3.org/1999/xlink' xlink:href='./Object 1'/></draw:frame>")
    return office_package("odt", {"content.xml": "<office:document-content " + ODT + "><office:body><office:text>"
                                  "<text:p>" + frame * frames + "</text:p></office:text></office:body>"
                                  "</office:document-content>", "Object 1/content.xml": obj})


def docx_links(links, target):
    """A paragraph of `links` links through one relationship whose address
    is `target` bytes long."""
    r = "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'"
    rels = ("<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship Id='rId9'"
            " Target='http://x/" + "a" * target + "' TargetMode='External'/></Relationships>")
    return office_package("docx", {"word/document.xml": "<w:document " + W + " " + r + "><w:body><w:p>"
                                   + "<w:hyperlink r:id='rId9'><w:r><w:t>a</w:t></w:r></w:hyperlink>" * links
                                   + "</w:p></w:body></w:document>", "word/_rels/document.xml.rels": rels})


def ipynb(cells):
    return json.dumps({"nbformat": 4, "nbformat_minor": 5, "metadata": {}, "cells": cells})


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
    # A caption's identifier once wrapped the caption's blocks (a nested
    # table's whole tree) by copying them, at every level.
    "html nested captions":   ("html", "'<table><caption id=a>' * n + 'x' + '</caption><tr><td>1</td></tr></table>' * n", 2_000),
    "html anchors in an item": ("html", "'<ul><li>' + '<a name=\"x\"></a><p>a</p>' * n", 4_000),
    "man nested IP/RS":       ("man", "'.IP a\\n.RS\\n' * n + 'x\\n'", 10_000),
    "latex nested groups":    ("latex", "'{' * n + 'x' + '}' * n", 10_000),
    "latex nested lists":     ("latex", "'\\\\begin{itemize}\\\\item ' * n + 'x'", 2_000),
    # A command's style brace was looked for past the command's end.
    "org bare commands":      ("org", "'\\\\xyz ' * n", 100_000),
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
    # Each hyphen of a run that makes no dash counted the rest of the run.
    "jira hyphen run":        ("jira", "'-' * n", 25_000),
    # Each paragraph ended by a macro inside its first line took every
    # later line before looking for it.
    "jira macro in each line": ("jira", "'-{quote}\\n' * n", 10_000),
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
    # Each "_" in an address once walked back over the whole run of words.
    "rst address underscores": ("rst", "'http://x.org/' + 'a_' * n", 200_000),
    "latex long macro":       ("latex", "'\\\\def\\\\a{' + 'x ' * 5000 + '}' + '\\\\a ' * n", 8_000),
    # A repeated column group: thousands of column specs a table.
    "latex repeated columns": ("latex", "'\\\\begin{tabular}{*{999999}{l}}a\\\\end{tabular}\\n' * n", 100),
    # Hostile structure in the data and office readers.
    "csv one quoted field":   ("csv", "'\"' + 'a\"\"b,\\n' * n + '\"'", 200_000),
    "csv ragged rows":        ("csv", "'a' + ',' * n + '\\n' + 'a\\n' * n", 20_000),
    "csv empty cells":        ("csv", "(',' * 1000 + '\\n') * n", 200),
    "tsv empty cells":        ("tsv", "('\\t' * 1000 + '\\n') * n", 200),
    "opml many attributes":   ("opml", "'<opml><body><outline ' + ' '.join('a%d=\"x\"' % i for i in range(n)) + ' text=\"t\"/></body></opml>'", 20_000),
    "opml many outlines":     ("opml", "'<opml><body>' + '<outline text=\"a *b*\" _note=\"n\"/>' * n + '</body></opml>'", 20_000),
    "opml namespace scopes":  ("opml", "'<opml><body>' + ''.join('<outline xmlns:p%d=\"u\" text=\"a\">' % i for i in range(n)) + '</body></opml>'", 5_000),
    # An outline's text is read as HTML: each bare "&" once copied again
    # all the text since the last reference.
    "opml bare ampersands":   ("opml", "'<opml><body><outline text=\"' + 'A&amp;' * n + '\"/></body></opml>'", 50_000),
    "html bare ampersands":   ("html", "'<p>' + 'A&' * n", 100_000),
    # Raw HTML bound for EPUB is checked as XML: each attribute name was
    # compared with every one before it in its tag.
    "epub raw tag attributes": ("markdown>epub", "'a <b ' + ' '.join('a%d=\"x\"' % i for i in range(n)) + '>x</b>\\n'", 10_000),
    "ipynb many outputs":     ("ipynb", "ipynb([{'cell_type': 'code', 'metadata': {}, 'execution_count': 1, 'source': 'x', 'outputs': [{'output_type': 'stream', 'name': 'stdout', 'text': 'a\\n'}] * n}])", 10_000),
    "ipynb deep metadata":    ("ipynb", "'{\"nbformat\": 4, \"nbformat_minor\": 5, \"cells\": [], \"metadata\": {\"a\": ' + '[' * n + ']' * n + '}}'", 10_000),
    "ipynb long escapes":     ("ipynb", "ipynb([{'cell_type': 'markdown', 'metadata': {}, 'source': '\\u00e9\\n' * n}])", 50_000),
    "ipynb same-named attachments": ("ipynb", "ipynb([{'cell_type': 'markdown', 'metadata': {}, 'source': '![](attachment:image.png)', 'attachments': {'image.png': {'image/png': base64.b64encode(b'%d' % i).decode()}}} for i in range(n)])", 5_000),
    "opml CDATA sections":    ("opml", "'<opml><head><title>' + '<![CDATA[a > b]]>' * n + '</title></head><body/></opml>'", 20_000),
    "ipynb many attachments": ("ipynb", "ipynb([{'cell_type': 'markdown', 'metadata': {}, 'source': '![](attachment:a%d.png)' % i, 'attachments': {'a%d.png' % i: {'image/png': 'iVBORw0KGgo='}}} for i in range(n)])", 5_000),
    "native long string":     ("native", "'[Para [Str \"' + '\\\\n\\\\\"' * n + '\"]]'", 50_000),
    "native nested divs":     ("native", "'[Div (\"\",[],[]) [' * n + ']]' * n", 5_000),
    "rtf deep groups":        ("rtf", "'{\\\\rtf1 ' + '{' * n + 'x' + '}' * n + '}'", 10_000),
    "rtf bin data":           ("rtf", "'{\\\\rtf1 {\\\\pict\\\\pngblip\\\\bin%d ' % n + 'x' * n + '}}'", 500_000),
    "rtf huge bin count":     ("rtf", "'{\\\\rtf1 ' + '{\\\\bin999999999 x}' * n + '}'", 10_000),
    "rtf many fonts":         ("rtf", "'{\\\\rtf1{\\\\fonttbl' + ''.join('{\\\\f%d\\\\fmodern F%d;}' % (i, i) for i in range(n)) + '}' + ''.join('\\\\f%d x ' % i for i in range(n)) + '}'", 5_000),
    "rtf many colors":        ("rtf", "'{\\\\rtf1{\\\\colortbl;' + '\\\\red1\\\\green2\\\\blue3;' * n + '}' + ''.join('\\\\cf%d x ' % i for i in range(n)) + '}'", 5_000),
    "rtf style chain":        ("rtf", "'{\\\\rtf1{\\\\stylesheet' + ''.join('{\\\\s%d\\\\sbasedon%d\\\\b S%d;}' % (i + 1, i, i) for i in range(n)) + '}' + ('\\\\pard\\\\s%d x\\\\par ' % n) * n + '}'", 2_000),
    "rtf unicode skips":      ("rtf", "'{\\\\rtf1\\\\uc9 ' + '\\\\u233 ab' * n + '}'", 50_000),
    # What a package holds, not its size, is the measure: empty paragraphs
    # pack a thousandfold, and the tree costs 15 bytes per byte they hold.
    "docx empty paragraphs":  ("docx", "docx_body('<w:p/>' * n)", 500_000),
    "docx style chain":       ("docx", "docx_body('<w:p><w:pPr><w:pStyle w:val=\"s%d\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>' % n * n, styles=''.join('<w:style w:type=\"paragraph\" w:styleId=\"s%d\"><w:name w:val=\"S%d\"/><w:basedOn w:val=\"s%d\"/><w:rPr><w:b/></w:rPr></w:style>' % (i + 1, i + 1, i) for i in range(n)))", 1_000),
    "docx char style chain":  ("docx", "docx_body('<w:p>' + '<w:r><w:rPr><w:rStyle w:val=\"c%d\"/></w:rPr><w:t>a</w:t></w:r>' % n * n + '</w:p>', styles=''.join('<w:style w:type=\"character\" w:styleId=\"c%d\"><w:name w:val=\"C%d\"/><w:basedOn w:val=\"c%d\"/><w:rPr><w:i/></w:rPr></w:style>' % (i + 1, i + 1, i) for i in range(n)))", 4_000),
    "docx missing notes":     ("docx", "docx_body('<w:p>' + ''.join('<w:r><w:footnoteReference w:id=\"%d\"/></w:r>' % i for i in range(n)) + '</w:p>', footnotes='<w:footnote w:id=\"x\"><w:p><w:r><w:t>n</w:t></w:r></w:p></w:footnote>')", 10_000),
    "docx repeated note":     ("docx", "docx_body('<w:p>' + '<w:r><w:footnoteReference w:id=\"1\"/></w:r>' * n + '</w:p>', footnotes='<w:footnote w:id=\"1\">' + '<w:p><w:r><w:t>note text</w:t></w:r></w:p>' * 100 + '</w:footnote>')", 1_000),
    "docx huge spans":        ("docx", "docx_body('<w:tbl>' + '<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"100000\"/></w:tcPr><w:p/></w:tc></w:tr>' * n + '</w:tbl>')", 1_000),
    # Every link through one relationship held its own copy of the address.
    "docx long link target":  ("docx", "docx_links(n, 200_000)", 4_000),
    "docx merged rows":       ("docx", "docx_body('<w:tbl><w:tr><w:tc><w:tcPr><w:vMerge w:val=\"restart\"/></w:tcPr><w:p/></w:tc></w:tr>' + '<w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr>' * n + '</w:tbl>')", 5_000),
    "docx nested tables":     ("docx", "docx_body('<w:tbl><w:tr><w:tc>' * n + '<w:p/>' + '</w:tc></w:tr></w:tbl>' * n)", 1_000),
    "docx numbering links":   ("docx", "docx_body('<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>a</w:t></w:r></w:p>' * n, numbering=''.join('<w:abstractNum w:abstractNumId=\"%d\"><w:numStyleLink w:val=\"L%d\"/></w:abstractNum>' % (i, i + 1) for i in range(n)) + '<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>', styles=''.join('<w:style w:type=\"numbering\" w:styleId=\"L%d\"><w:pPr><w:numPr><w:numId w:val=\"%d\"/></w:numPr></w:pPr></w:style>' % (i, i) for i in range(n)))", 500),
    "odt nested lists":       ("odt", "odt_body('<text:list><text:list-item>' * n + '<text:p>x</text:p>' + '</text:list-item></text:list>' * n)", 1_000),
    "odt style chain":        ("odt", "odt_body('<text:p text:style-name=\"P%d\">x</text:p>' % n * n, ''.join('<style:style style:name=\"P%d\" style:family=\"paragraph\" style:parent-style-name=\"P%d\"><style:text-properties fo:font-weight=\"bold\"/></style:style>' % (i + 1, i) for i in range(n)))", 1_000),
    "odt nested spans":       ("odt", "odt_body('<text:p>' + '<text:span>' * n + 'x' + '</text:span>' * n + '</text:p>')", 5_000),
    "odt code spans in links": ("odt", "odt_body(('<text:p>' + '<text:span text:style-name=\"Verbatim_20_Char\"><text:a xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"u\">x' * n + '</text:a></text:span>' * n + '</text:p>') * 8, '<style:style style:name=\"Verbatim_20_Char\" style:family=\"text\"/>')", 180),
    "odt wide table":         ("odt", "odt_body('<table:table><table:table-row>' + '<table:table-cell table:number-columns-spanned=\"100000\"><text:p>a</text:p></table:table-cell>' + '</table:table-row>' + '<table:table-row><table:table-cell table:number-columns-repeated=\"100000\"/></table:table-row>' * n + '</table:table>')", 500),
    # Every frame of a formula object held its own copy of the TeX.
    "odt formula frames":     ("odt", "odt_formula(n, 20_000)", 16_000),
}

CHILD = textwrap.dedent("""
    import base64, json, resource, sys, time
    sys.path[:0] = {path!r}
    from reader_growth import docx_numbering, epub_book, docx_body, odt_body, odt_formula, docx_links, ipynb
    import _velorin
    n = {n}
    data = {expr}
    base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    t = time.perf_counter()
    try:
        _velorin.convert({reader!r}, {writer!r}, data)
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
    # "reader>writer" names a case that needs a writer other than JSON.
    reader, _, writer = reader.partition(">")
    code = CHILD.format(path=sys.path, n=n, expr=expr, reader=reader, writer=writer or "json")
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
