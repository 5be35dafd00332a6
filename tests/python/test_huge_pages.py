"""Large buffers written on huge pages leave no huge-page request behind.

The request marks an address range, and the C allocator reuses freed large
blocks for small ones: a mark left there makes later small allocations
fault whole 2 MiB pages. A fresh process converts, drops every result and
lists the areas of its memory still marked (VmFlags `hg` in smaps).
"""

import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent(
    """
    import gc
    import _velorin

    def marked():
        flags = [l for l in open("/proc/self/smaps") if l.startswith("VmFlags:")]
        return sum(" hg" in l for l in flags)

    # Non-ASCII, so the input is copied to UTF-8 as well.
    doc = ("para " + "word \\u00e9 " * 10 + "\\n\\n") * 60000
    for to in ("html", "html4", "json", "markdown"):
        for _ in range(3):
            out = _velorin.convert("markdown", to, doc)
            del out
            gc.collect()
    print(marked())
    """
)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/smaps")
def test_no_huge_page_request_outlives_its_buffer():
    run = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == ["0"]
