"""Field instructions (HYPERLINK, REF, PAGEREF, MACROBUTTON...) read alike
from Word packages and from RTF, as LibreOffice reads both."""
import html
import io
import json
import re
import subprocess
import urllib.parse
import zipfile

import pytest

import _velorin
from tools import need_program

W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
CONTENT_TYPES = (
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
PACKAGE_RELS = (
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Target="word/document.xml" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/></Relationships>')

# Instruction (as Word stores it) and the target of the link its field
# makes; None where the result stays plain text.
LINKS = [
    ('HYPERLINK "x.html"', "x.html"),
    ('HYPERLINK "x.html" \\l "sec2"', "x.html#sec2"),
    ('HYPERLINK \\l "sec3"', "#sec3"),
    ('HYPERLINK "" \\l "sec4"', "#sec4"),
    ('hyperlink "y.html"', "y.html"),
    ('HYPERLINK \\o "tip" "z.html"', "z.html"),
    ('HYPERLINK "u.html" \\o "c:\\\\x" \\t "_blank"', "u.html"),
    ('HYPERLINK "#\\addinfo"', "#\\addinfo"),
    ("HYPERLINK", None),
    ('HYPERLINK \\o "tip"', None),
    ("REF _Ref1 \\h", "#_Ref1"),
    ("PAGEREF _Ref1 \\H", "#_Ref1"),
    ("REF _Ref1", None),
    ("PAGE", None),
    ("SEQ Figure \\* ARABIC", None),
]
# Instructions of fields without a result, and the text they show.
PROMPTS = [
    ("MACROBUTTON None Click here", "Click here"),
    ("macrobutton None Lower case", "Lower case"),
    ("MACROBUTTON  X   spaced  text ", "spaced text"),
    ("MACROBUTTON NoName", None),
]


def docx(paragraphs):
    body = '<w:p><w:bookmarkStart w:id="0" w:name="_Ref1"/><w:r><w:t>target</w:t></w:r><w:bookmarkEnd w:id="0"/></w:p>'
    for instr, result in paragraphs:
        sep = '<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>%s</w:t></w:r>' % result if result else ""
        body += ('<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">'
                 f'{html.escape(instr, quote=False)}</w:instrText></w:r>{sep}'
                 '<w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>')
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", PACKAGE_RELS)
        z.writestr("word/document.xml", f"<w:document {W}><w:body>{body}</w:body></w:document>")
    return buf.getvalue()


def rtf(paragraphs, raw=False):
    out = r"{\rtf1\ansi{\*\bkmkstart _Ref1}target{\*\bkmkend _Ref1}\par" + "\n"
    for instr, result in paragraphs:
        if not raw:
            instr = instr.replace("\\", "\\\\")
        part = r"{\fldrslt %s}" % result if result else ""
        out += r"{\field{\*\fldinst %s}%s}\par" % (instr, part) + "\n"
    return (out + "}").encode("cp1252")


def links(fmt, data):
    """Per paragraph after the first: the link target, or the words."""
    doc = json.loads(_velorin.convert(fmt, "json", data))
    out = []
    for block in doc["blocks"][1:]:
        found = [i for i in block["c"] if i["t"] == "Link"]
        if found:
            out.append(found[0]["c"][2][0])
        else:
            out.append(" ".join("".join(i.get("c", " ") for i in block["c"]).split()))
    return out


@pytest.mark.parametrize("fmt,make", [("docx", docx), ("rtf", rtf)])
def test_links_and_prompts_alike_in_both_formats(fmt, make):
    fields = [(instr, "shown") for instr, _ in LINKS] + [(instr, None) for instr, _ in PROMPTS]
    expected = [target or "shown" for _, target in LINKS] + [text for _, text in PROMPTS if text]
    assert links(fmt, make(fields)) == expected


@pytest.mark.parametrize("instruction,target", [
    # the formatting of the instruction's runs is none of its text
    (r'{\rtlch\fcs1 \af0 \insrsid1  HYPERLINK "fmt.html" }', "fmt.html"),
    (r'{\rtlch\fcs1 \af0  HYPERLINK }{\rtlch\fcs1 \af0 "split.html"}', "split.html"),
    # a switch written as a control word is no switch
    (r'HYPERLINK \l "raw"', "raw"),
    # nor is the binary form of the link kept beside the instruction
    (r'HYPERLINK {\*\datafield 00d0c9ea79f9bace118c}"data.html"', "data.html"),
    (r'HYPERLINK "caf\'e9\u8212?.html"', "caf\u00e9\u2014.html"),
    (r'HYPERLINK "a\{b\}.html"', "a{b}.html"),
])
def test_rtf_instruction_text(instruction, target):
    assert links("rtf", rtf([(instruction, "shown")], raw=True)) == [target]


def libreoffice_links(tmp_path, name, data):
    soffice = need_program("soffice")
    src = tmp_path / name
    src.write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "fodt", "--outdir", str(tmp_path / "out"), str(src)], check=True, capture_output=True,
                   timeout=180)
    text = (tmp_path / "out" / src.with_suffix(".fodt").name).read_text(encoding="utf-8")
    out = []
    for para in re.findall(r"<text:p\b[^>]*>(.*?)</text:p>", text[text.index("<office:text"):], re.S)[1:]:
        href = re.search(r'xlink:href="(?:\.\./)?([^"]*)"', para)
        ref = re.search(r'<text:bookmark-ref[^>]*text:ref-name="([^"]*)"', para)
        out.append(urllib.parse.unquote(html.unescape(href.group(1))) if href else "#" + ref.group(1) if ref else None)
    return out


@pytest.mark.parametrize("fmt,make", [("docx", docx), ("rtf", rtf)])
def test_links_match_libreoffice(tmp_path, fmt, make):
    # LibreOffice shows every cross-reference as one, whether or not it asks
    # for a hyperlink: only those that ask are compared.
    cases = [(instr, target) for instr, target in LINKS if not instr.startswith(("REF", "PAGEREF")) or target]
    seen = libreoffice_links(tmp_path, f"fields.{fmt}", make([(instr, "shown") for instr, _ in cases]))
    assert seen == [target for _, target in cases]
