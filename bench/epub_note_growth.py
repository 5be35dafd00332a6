# Growth of the EPUB note handling: pages of N references and N notes,
# shown (fragments holding "%41") and kept (references in <pre>); run with
# PYTHONPATH=build/python from the work tree.
import sys, time
sys.path.insert(0, "tests/python")
from test_epub_reader import book
import _velorin
def page(n, kind):
    if kind == "used":
        return "".join(f'<p>x<a epub:type="noteref" href="#n%41{i}">1</a></p>' for i in range(n)) + \
               "".join(f'<aside epub:type="footnote" id="n%41{i}"><p>Body {i}.</p></aside>' for i in range(n))
    return "".join(f'<pre>x<a role="doc-noteref" href="#n{i}">1</a></pre><aside epub:type="endnote" id="n{i}"><p>B.</p></aside>' for i in range(n))
for kind in ("used", "kept"):
    prev = None
    for n in (20000, 40000, 80000):
        data = book({"ch.xhtml": page(n, kind)})
        t = time.perf_counter(); _velorin.convert("epub", "json", data); t = time.perf_counter() - t
        print(kind, n, f"{t:.3f}s", f"x{t/prev:.2f}" if prev else ""); prev = t
