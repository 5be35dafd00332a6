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
    import base64, gc, os, struct, zlib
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
    # A bytes result past the huge-page size: an incompressible picture.
    w = h = 1300
    raw = b"".join(b"\\x00" + os.urandom(w * 3) for _ in range(h))
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    png = (b"\\x89PNG\\r\\n\\x1a\\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 0)) + chunk(b"IEND", b""))
    out = _velorin.convert("markdown", "docx", "![x](data:image/png;base64," + base64.b64encode(png).decode() + ")\\n")
    assert len(out) > 4 << 20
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
