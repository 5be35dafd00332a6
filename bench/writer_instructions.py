"""Instructions of one writer, two builds side by side, under callgrind.

Usage: python bench/writer_instructions.py BEFORE_DIR AFTER_DIR [--case org-corpus,org-tables,typst-corpus,typst-tables,odt-math,odt-mathml,docx-math,docx-omml]
       python bench/writer_instructions.py BEFORE_DIR AFTER_DIR --case tables
       (--case may be repeated: --case docx-math --case tables)

Each case reads its documents into the document tree first, then writes
them; the figure is callgrind's inclusive count of the writer's entry
function (the writer and its callees, the tree reading left out). Counts
repeat exactly, unlike wall time on a shared machine.

- org-corpus: 1 MB of the generated markdown_to_html.py corpus, to org;
- org-tables: the tables document of text_writers_speed.py, written 20 times, to org;
- typst-corpus, typst-tables: the same two, to typst;
- odt-math: 6,000 formulas (math_formulas.py's mix) in one document, to odt;
- odt-mathml: the same, only the formulas' MathML rendering;
- rst-tables, markdown-tables, plain-tables: the tables document, 20 times;
- rst-chain-D, markdown-chain-D, plain-chain-D (D = 8000, 16000, 32000,
  64000): tables in table cells D deep, read from HTML in the same call (a
  tree that deep has no JSON form); "tables" names all of these.
- docx-math and docx-omml: the same formulas to docx, and only their Office Math.
- docx-tables, odt-tables: the tables document, 20 times, to docx and odt.
- docx-corpus: the corpus of org-corpus to docx.
- markdown-corpus, gfm-corpus, commonmark-corpus, plain-corpus,
  asciidoc-corpus: the corpus of org-corpus to each of these writers.
- latex-corpus, beamer-corpus: the same corpus to LaTeX and Beamer;
- latex-notes, beamer-notes: notes in notes 1,000 deep, each holding a
  paragraph, a block quote or a bullet list, read from native text in the
  same call (the JSON reader stops at 128 levels).
- asciidoc-quotes: quotes holding admonitions and "____" code, 3,000 deep;
  markdown-divs: fenced divs around block quotes, 3,000 deep.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from _common import two_builds  # noqa: E402

CHILD = r"""
import json, sys
from _velorin import convert
job = json.load(open(sys.argv[1]))
if job.get("direct"):
    for d in job["docs"]:
        convert(job["from"], job["to"], d)
else:
    trees = [convert(job["from"], "json", d) for d in job["docs"]]
    for _ in range(job["times"]):
        for t in trees:
            convert("json", job["to"], t)
"""


def jobs():
    from markdown_to_html import corpus
    from text_writers_speed import tables_document
    docs, size = [], 0
    for d in corpus(1):
        docs.append(d)
        size += len(d.encode())
        if size >= 1_000_000:
            break
    formulas = math_document()
    entries = {"rst": "RstWriter::write", "markdown": "DialectWriter::write", "plain": "PlainWriter::write"}
    tables = {}
    for w, entry in entries.items():
        tables[f"{w}-tables"] = {"from": "html", "to": w, "docs": [tables_document()], "times": 20, "entry": entry}
    for w, entry in entries.items():
        for d in (8000, 16000, 32000, 64000):
            tables[f"{w}-chain-{d}"] = {"from": "html", "to": w, "docs": ["<table><tr><td>a" * d], "times": 1,
                                        "entry": entry, "direct": True}
    return tables | {
        "org-corpus": {"from": "markdown", "to": "org", "docs": docs, "times": 1, "entry": "OrgWriter::write"},
        "org-tables": {"from": "html", "to": "org", "docs": [tables_document()], "times": 20, "entry": "OrgWriter::write"},
        "typst-corpus": {"from": "markdown", "to": "typst", "docs": docs, "times": 1, "entry": "TypstWriter::write"},
        "typst-tables": {"from": "html", "to": "typst", "docs": [tables_document()], "times": 20,
                         "entry": "TypstWriter::write"},
        "odt-math": {"from": "markdown", "to": "odt", "docs": [formulas], "times": 1, "entry": "write_odt("},
        # The same conversion, counting only the formulas' MathML (parse, lowering, tree, text).
        "odt-mathml": {"from": "markdown", "to": "odt", "docs": [formulas], "times": 1, "entry": "mathml::to_mathml["},
        "docx-math": {"from": "markdown", "to": "docx", "docs": [formulas], "times": 1, "entry": "DocxWriter::write"},
        "docx-tables": {"from": "html", "to": "docx", "docs": [tables_document()], "times": 20,
                        "entry": "DocxWriter::write"},
        "odt-tables": {"from": "html", "to": "odt", "docs": [tables_document()], "times": 20, "entry": "write_odt("},
        "docx-corpus": {"from": "markdown", "to": "docx", "docs": docs, "times": 1, "entry": "DocxWriter::write"},
        # The same conversion, counting only the formulas' Office Math.
        "docx-omml": {"from": "markdown", "to": "docx", "docs": [formulas], "times": 1, "entry": "omml::to_omml["},
        "markdown-corpus": {"from": "markdown", "to": "markdown", "docs": docs, "times": 1,
                            "entry": "DialectWriter::write"},
        "gfm-corpus": {"from": "markdown", "to": "gfm", "docs": docs, "times": 1, "entry": "DialectWriter::write"},
        "commonmark-corpus": {"from": "markdown", "to": "commonmark", "docs": docs, "times": 1,
                              "entry": "CommonmarkWriter::write"},
        "plain-corpus": {"from": "markdown", "to": "plain", "docs": docs, "times": 1, "entry": "PlainWriter::write"},
        "latex-corpus": {"from": "markdown", "to": "latex", "docs": docs, "times": 1, "entry": "LatexWriter::write"},
        "beamer-corpus": {"from": "markdown", "to": "beamer", "docs": docs, "times": 1, "entry": "BeamerWriter::write"},
        "latex-notes": {"from": "native", "to": "latex", "docs": nested_notes(1000), "times": 1,
                        "entry": "LatexWriter::write", "direct": True},
        "beamer-notes": {"from": "native", "to": "beamer", "docs": nested_notes(1000), "times": 1,
                         "entry": "BeamerWriter::write", "direct": True},

        "asciidoc-corpus": {"from": "markdown", "to": "asciidoc", "docs": docs, "times": 1,
                            "entry": "AsciidocWriter::write"},
        # Delimiters sized after the text: quotes holding admonitions and
        # delimiter-like code, and fenced divs around quotes, 3,000 deep.
        "asciidoc-quotes": {"from": "html", "to": "asciidoc", "times": 1, "entry": "AsciidocWriter::write",
                            "docs": ["<blockquote><pre>____</pre><div class=note><p>a</p>" * 3000], "direct": True},
        "markdown-divs": {"from": "html", "to": "markdown", "times": 1, "entry": "DialectWriter::write",
                          "docs": ["<div class=x><blockquote><p>a</p>" * 3000], "direct": True},
    }


def nested_notes(depth):
    bodies = [('Note [Para [Str "a",Space,', "]]"), ('Note [BlockQuote [Para [Str "a",Space,', "]]]"),
              ('Note [BulletList [[Para [Str "a",Space,', "]]]]")]
    return ['[Para [Str "a",' + o * depth + 'Str "end"' + c * depth + "]]" for o, c in bodies]


def math_document():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = subprocess.run([sys.executable, os.path.join(here, "math_formulas.py"), "6000"], check=True,
                           capture_output=True, text=True).stdout.split("\n")
    return "\n\n".join(f"Formula ${json.loads(x)}$ here." for x in lines if x)


def instructions(build, job_path, entry):
    env = dict(os.environ, PYTHONPATH=build)
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "cg.out")
        src = os.path.join(tmp, "child.py")
        with open(src, "w") as f:
            f.write(CHILD)
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", sys.executable, src,
                        job_path], env=env, check=True, capture_output=True)
        report = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", out],
                                check=True, capture_output=True, text=True).stdout
        for line in report.split("\n"):
            # The outermost frame: recursive frames carry a "'2" suffix.
            if entry in line and "'" not in line.split(entry, 1)[1].split("[")[0]:
                return int(line.split()[0].replace(",", ""))
        raise SystemExit(f"{entry} not found in the profile of {build}")


def main():
    ap = two_builds()
    ap.add_argument("--case", action="append", help="cases, comma-separated; may be repeated")
    args = ap.parse_args()
    all_jobs = jobs()
    names = []
    for given in args.case or ["org-corpus,org-tables,odt-math"]:
        for name in given.split(","):
            if name == "tables":
                names += [n for n in all_jobs if n.endswith("-tables") or "-chain-" in n]
            else:
                names.append(name)
    with tempfile.TemporaryDirectory() as tmp:
        for name in names:
            jp = os.path.join(tmp, name + ".json")
            json.dump(all_jobs[name], open(jp, "w"))
            row = []
            for build in (args.before, args.after):
                row.append(instructions(build, jp, all_jobs[name]["entry"]))
            b, a = row
            print(f"{name}: before {b / 1e6:.2f} M, after {a / 1e6:.2f} M, change {100 * (a - b) / b:+.2f}%",
                  flush=True)


if __name__ == "__main__":
    main()
