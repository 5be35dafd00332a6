"""Seeded random markdown through every reader dialect into every served
writer: conversions either succeed or fail with the library's own error, json
output reads back unchanged, and XHTML output is well-formed XML."""
import random
import xml.dom.minidom

import pytest

from _velorin import convert

PIECES = [
    "*", "**", "_", "`", "```", "~~~", "[", "]", "(", ")", "![", "<", ">", "> ", "- ", "1. ", "#. ",
    "(a) ", "| a | b |\n|---|---|\n", "\n", "\n\n", "    ", "\t", "$", "$$", "\\", "^", "~", "~~",
    "{", "}", "{#i .c k=v}", "[s]{k>y=1 id=z k=2 k=3}", "`c`{.c class=d a'b=1}", ":::", "::: {.x}\n", "[^1]", "[^1]: note\n",
    "[@a; @b]", "<div>", "</div>", "<!--", "&amp;", "&#0;", "\u00e9", "\u4e2d", "\U0001F600",
    "\x00", "\x0b", "\x0c", "\r\n", "---\n", "===\n", "+---+\n| a |\n+===+\n", "term\n:   def\n",
    "| line\n", "<http://x.y>", "[l](u \"t\")", "- [ ] ", "# ", "word ", "text ",
]
READERS = ["markdown", "commonmark", "commonmark_x", "gfm", "markdown_strict", "markdown_github",
           "markdown_mmd", "markdown_phpextra"]
# Markdown-family dialects with raw HTML switched off: nothing passes through
# unescaped, so their XHTML must parse.
NO_RAW = {
    "markdown": "markdown-raw_html-raw_attribute-raw_tex-markdown_in_html_blocks"
                "-native_divs-native_spans",
    "markdown_strict": "markdown_strict-raw_html",
    "markdown_github": "markdown_github-raw_html",
    "markdown_mmd": "markdown_mmd-raw_html-raw_attribute-markdown_attribute",
    "markdown_phpextra": "markdown_phpextra-raw_html-markdown_attribute",
}


def options(r):
    o = {}
    if r.random() < 0.3:
        o["wrap"] = r.choice(["auto", "none", "preserve"])
    if r.random() < 0.3:
        o["columns"] = r.randint(0, 200)
    if r.random() < 0.3:
        o["standalone"] = True
        o["toc"] = r.random() < 0.5
    if r.random() < 0.2:
        o["number_sections"] = True
    if r.random() < 0.3:
        o["math_method"] = r.choice(["plain", "mathjax", "katex"])
    if r.random() < 0.2:
        o["highlight_style"] = r.choice(["kate", "tango", "zenburn"])
    return o


@pytest.mark.parametrize("seed", range(4))
def test_random_markdown(seed):
    r = random.Random(seed)
    for _ in range(100):
        text = "".join(r.choice(PIECES) for _ in range(r.randint(1, 60)))
        reader = r.choice(READERS)
        kwargs = options(r)
        if reader in NO_RAW:
            html4 = convert(NO_RAW[reader], "html4", text, **kwargs)
            xml.dom.minidom.parseString(html4 if kwargs.get("standalone") else f"<r>{html4}</r>")
        for to in ("html", "html4", "revealjs", "latex"):
            assert isinstance(convert(reader, to, text, **kwargs), str)
        doc = convert(reader, "json", text)
        assert convert("json", "json", doc) == doc
        assert convert("json", "html", doc, **kwargs) == convert(reader, "html", text, **kwargs)


def test_allocation_failure_is_memory_error_not_abort():
    # Under an address-space limit, a conversion that outgrows it must end in
    # MemoryError (or finish), on the calling and on the worker thread alike;
    # a C++ exception escaping would abort the interpreter.
    import subprocess
    import sys
    code = (
        "import resource\n"
        "resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))\n"
        "from _velorin import convert\n"
        "cases = [('html', w, '<dl><dt>t</dt><dd>' * 8000 + 'x' + '</dd></dl>' * 8000)\n"
        "         for w in ('man', 'typst', 'native', 'asciidoc')]\n"
        "cases += [('html', 'rst', '<ul><li>' * 30000 + 'x'), ('commonmark', 'html', 'x' * (300 << 20)),\n"
        "          ('html', 'docx', '<table><tr><td>' * 20000 + 'x')]\n"
        "for f, t, s in cases:\n"
        "    try:\n"
        "        convert(f, t, s)\n"
        "    except MemoryError:\n"
        "        pass\n"
        "print('ok')\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0 and done.stdout.strip() == "ok", done.stderr[-2000:]
