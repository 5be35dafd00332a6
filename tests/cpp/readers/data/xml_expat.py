"""What Python's expat reports for well-formed XML files, as canonical dumps.

Usage: xml_expat.py WORKDIR [FILE...]
Without FILE arguments, the XML files under /usr/share are sampled. When
python-docx is installed a DOCX is made, and when LibreOffice is installed an
ODT; their XML parts are extracted into WORKDIR and checked as well. Prints
"MISSING <what>" lines for absent makers, then "FILE <path>" followed by the
dump of each file that expat accepts as plain UTF-8 XML.
"""
import glob
import os
import re
import subprocess
import sys
import xml.parsers.expat
import zipfile


def esc(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def norm_text(s):
    return s.replace("\r\n", "\n").replace("\r", "\n")


def norm_attr(s):
    return re.sub(r"[\t\n\r]", " ", s.replace("\r\n", "\n"))


class Skip(Exception):
    pass


def dump(path):
    data = open(path, "rb").read()
    try:
        head = data[:200].decode("utf-8")
    except UnicodeDecodeError:
        head = ""
    try:
        data.decode("utf-8")
    except UnicodeDecodeError:
        raise Skip()
    m = re.match(r'\s*<\?xml[^>]*encoding=["\']([^"\']+)', head.lstrip("\ufeff"))
    if m and m.group(1).lower() not in ("utf-8", "utf8", "us-ascii", "ascii"):
        raise Skip()
    if re.search(rb"<!DOCTYPE[^>\[]*\[", data):
        raise Skip()
    out = []
    text = []

    def flush():
        if text:
            out.append("T " + esc(norm_text("".join(text))))
            text.clear()

    def start(name, attrs):
        flush()
        out.append("S " + esc(name))
        for i in range(0, len(attrs), 2):
            out.append("A " + esc(attrs[i]) + "=" + esc(norm_attr(attrs[i + 1])))

    def end(name):
        flush()
        out.append("E")

    def skipped(name, is_param):
        raise Skip()

    p = xml.parsers.expat.ParserCreate()
    p.ordered_attributes = True
    p.StartElementHandler = start
    p.EndElementHandler = end
    p.CharacterDataHandler = text.append
    p.SkippedEntityHandler = skipped
    try:
        p.Parse(data, True)
    except xml.parsers.expat.ExpatError:
        raise Skip()
    return out


def package_parts(workdir):
    made = []
    try:
        import docx
    except ImportError:
        print("MISSING python-docx")
    else:
        d = docx.Document()
        d.add_heading("Title & more", 1)
        para = d.add_paragraph("Plain text with ")
        para.add_run("bold").bold = True
        para.add_run(" and <angle> \"quotes\" and 'apostrophes'.")
        d.add_paragraph("An item", style="List Bullet")
        t = d.add_table(rows=2, cols=2)
        t.cell(0, 0).text = "a\tb"
        d.core_properties.title = "Test ü"
        path = os.path.join(workdir, "made.docx")
        d.save(path)
        made.append(path)
    soffice = next((p for p in ("soffice", "libreoffice") if subprocess.run(
        ["sh", "-c", "command -v " + p], capture_output=True).returncode == 0), None)
    if soffice is None:
        print("MISSING libreoffice")
    else:
        src = os.path.join(workdir, "made.html")
        with open(src, "w", encoding="utf-8") as f:
            f.write("<html><body><h1>Title &amp; more</h1><p>Text <b>bold</b> &lt;x&gt; ü</p>"
                    "<ul><li>one</li></ul><table><tr><td>a</td></tr></table></body></html>")
        subprocess.run([soffice, "--headless", "--convert-to", "odt:writer8", "--outdir", workdir, src],
                       capture_output=True, timeout=180,
                       env=dict(os.environ, HOME=workdir))
        path = os.path.join(workdir, "made.odt")
        if os.path.exists(path):
            made.append(path)
        else:
            print("MISSING odt-output")
    parts = []
    for pkg in made:
        with zipfile.ZipFile(pkg) as z:
            for name in z.namelist():
                if name.endswith(".xml") or name.endswith(".rels"):
                    target = os.path.join(workdir, os.path.basename(pkg) + "_" + name.replace("/", "_"))
                    with open(target, "wb") as f:
                        f.write(z.read(name))
                    parts.append(target)
    return parts


def main():
    workdir = sys.argv[1]
    files = sys.argv[2:]
    if not files:
        found = sorted(glob.glob("/usr/share/**/*.xml", recursive=True))
        found = [f for f in found if os.path.isfile(f) and os.path.getsize(f) <= 2_000_000]
        step = max(1, len(found) // 300)
        files = found[::step] + package_parts(workdir)
    for f in files:
        try:
            lines = dump(f)
        except (Skip, OSError):
            continue
        print("FILE " + f)
        for line in lines:
            print(line)


main()
