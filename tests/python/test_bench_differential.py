"""The child processes of the two-build comparisons in bench/: each reports a
digest per conversion, or the error, through the one helper they share.
Run here with this build on both sides, on a small fixture."""
import os
import sys

import _velorin

BENCH = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "bench")
sys.path.insert(0, BENCH)

import asciidoc_differential  # noqa: E402
import differential  # noqa: E402
import typst_fill_differential  # noqa: E402
import writer_differential  # noqa: E402
from _common import digest  # noqa: E402

BUILD = os.path.dirname(_velorin.__file__)


def test_children_report_digests_and_errors(tmp_path):
    doc = tmp_path / "doc.md"
    doc.write_text("# T\n\nSome *text*.\n")
    job = {"files": [str(doc)], "writers": ["gfm", "docx", "nosuchformat"], "packages": ["docx"]}
    before, after, differ = writer_differential.compare(BUILD, BUILD, job)
    assert differ == []
    key = f"{doc}\tmarkdown\t"
    assert before[key + "gfm"].startswith("ok ") and before[key + "docx"].startswith("ok ")
    assert before[key + "nosuchformat"].startswith("error ")
    # A package is digested by its parts, so two runs agree despite the
    # archive's times; the text writer's digest is its output's.
    assert before[key + "gfm"] == digest(_velorin.convert("markdown", "gfm", doc.read_text()))

    job = {"files": [str(doc)], "readers": ["commonmark"], "writers": ["html"]}
    before, _, differ = differential.compare(BUILD, BUILD, job, differential.CHILD)
    assert not differ and list(before.values())[0].startswith("ok ")

    for module, job in ((typst_fill_differential, {"seeds": 2, "compile": False}),
                        (asciidoc_differential, {"seeds": 2})):
        before, _, differ = writer_differential.compare(BUILD, BUILD, job, module.CHILD)
        assert len(before) == 8 and not differ
        assert all(v.startswith(("ok ", "error ")) for v in before.values())
