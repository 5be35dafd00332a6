"""The LaTeX reader's font declarations against pdflatex: cancels in nested
environments and across a macro's paragraph end, cancelling environments,
\\em inside italic, environments set within the line at a paragraph's start;
and comments inside delimited macro arguments."""

import json
import re
import subprocess

import pytest

import _velorin
from tools import need_program


def md(text):
    return _velorin.convert("latex", "markdown", text).strip()


def plain(text):
    return " ".join(_velorin.convert("latex", "plain", text).split())


def pdf_fonts(tmp_path, body):
    """Each word pdflatex sets for `body` with its font ("" upright, "b",
    "i", "bi"), and "|" where a paragraph starts: a word's width on the first
    page against the same word set in each font on the pages after."""
    need_program("pdflatex")
    need_program("pdftotext")
    words = sorted(set(re.findall(r"(?<![\\a-zA-Z{])[a-z]+(?![a-zA-Z}])", body)))
    styles = {"": "{}", "b": "\\textbf{{{}}}", "i": "\\textit{{{}}}", "bi": "\\textbf{{\\textit{{{}}}}}"}
    ref = "\n\n".join("\\noindent " + f.format(w) for w in words for f in styles.values())
    (tmp_path / "d.tex").write_text("\\documentclass{article}\n\\begin{document}\n\\everypar{QQ\\ }" + body
                                    + "\n\\everypar{}\\clearpage\\noindent\\normalfont " + ref + "\n\\end{document}\n")
    subprocess.run(["pdflatex", "-interaction=nonstopmode", "-no-shell-escape", "d.tex"], cwd=tmp_path,
                   capture_output=True, timeout=120)
    xml = subprocess.run(["pdftotext", "-bbox", "d.pdf", "-"], cwd=tmp_path, capture_output=True, text=True,
                         check=True).stdout
    pages = [[(m[2], float(m[1]) - float(m[0]))
              for m in re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
                                  page)]
             for page in xml.split("<page ")[1:]]
    widths = [w for page in pages[1:] for _, w in page]
    refs = {w: dict(zip(styles, widths[i * 4:i * 4 + 4])) for i, w in enumerate(words)}
    out = []
    for word, width in pages[0]:
        if word == "QQ":
            out.append("|")
        elif word in refs:
            out.append(word + ":" + min(refs[word], key=lambda s: abs(refs[word][s] - width)))
    return " ".join(out)


def tree_fonts(text):
    """The same listing from the reader's tree: each word with the fonts of
    the Strong and Emph around it, "|" where a paragraph starts."""
    out = []

    def walk(inls, font):
        for i in inls:
            t, c = i["t"], i.get("c")
            if t == "Str":
                for w in re.findall(r"[a-z]+", c):
                    out.append(w + ":" + font)
            elif t in ("Strong", "Emph"):
                add = "b" if t == "Strong" else "i"
                walk(c, "".join(sorted(set(font + add))) if add not in font else font)
            elif t == "Span":
                walk(c[1], font)
            elif t == "Quoted":
                walk(c[1], font)

    def blocks(bs):
        for b in bs:
            if b["t"] in ("Para", "Plain"):
                out.append("|")
                walk(b["c"], "")
            elif b["t"] == "Div":
                blocks(b["c"][1])
            elif b["t"] == "BlockQuote":
                blocks(b["c"])
            elif b["t"] in ("BulletList",):
                for item in b["c"]:
                    blocks(item)

    blocks(json.loads(_velorin.convert("latex", "json", text))["blocks"])
    return " ".join(out)


# A comment inside a delimited argument reads as in running text: the
# unknown command before it takes no argument from the next line.
@pytest.mark.parametrize("src, want", [
    ("\\def\\w#1.{[#1]}\\w x \\unknown%c\n{b} y. z", "[x b y] z"),
    ("\\def\\w#1\\stop{[#1]}\\w x \\unknown %c\n  {b}\\stop z", "[x b]z"),
    ("\\def\\w#1.{[#1]}\\w x \\unknown%c\nb y. z", "[x b y] z"),
    ("\\def\\w#1.{[#1]}\\w x %c\n y. z", "[x y] z"),
])
def test_comment_in_delimited_argument_reads_as_running_text(src, want):
    assert plain(src) == want
