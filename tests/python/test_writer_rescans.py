"""Writers on trees that made them rescan what they had written or built:
links and images nested in their own text, quotes in quotes, one identifier
given to thousands of elements. Each case runs at a size the old writers
took seconds (or minutes) over; the output keeps every word, in order, and
stays in proportion to the tree."""
import io
import re
import subprocess
import zipfile

import pytest

from _velorin import convert
from tools import need_program


def nested_native(open_, close, n):
    """A paragraph of `n` nested inlines, `open_` formatted with the level."""
    return "[Para [" + "".join(open_.format(i=i) for i in range(n)) + 'Str "end"' + close * n + "]]"


def words_in_order(out, n):
    """w0 ... w{n-1} in order, the whole run perhaps more than once (a Typst
    link to a label writes its text for either outcome)."""
    found = [int(m) for m in re.findall(r"w(\d+)", out)]
    return len(found) % n == 0 and found == list(range(n)) * (len(found) // n) and found


LINK = 'Link ("",[],[]) [Str "w{i}",Space,'
QUOTED = 'Quoted DoubleQuote [Str "w{i}",Space,'
IMAGE = 'Image ("",[],[]) [Str "w{i}",Space,'


@pytest.mark.parametrize("writer", ["asciidoc", "org", "typst", "rst"])
@pytest.mark.parametrize("url", ["http://x", "#x"])
def test_links_nested_in_link_text(writer, url):
    # Each level turned the whole text inside it into plain text to see
    # whether the link was its own address (rst also moved the words of
    # every link inside once per level).
    n = 9000
    out = convert("native", writer, nested_native(LINK, '] ("%s","")' % url, n))
    assert words_in_order(out, n)
    assert len(out) < 80 * n


def test_rst_quotes_in_quotes():
    # The last word carries the closing marks of every level; the white
    # space ending it was looked for from its start at each level.
    n = 9000
    out = convert("native", "rst", nested_native(QUOTED, "]", n))
    assert words_in_order(out, n)
    assert out.rstrip().endswith("end" + "\u201d" * n)


def test_asciidoc_image_in_image_alt_is_its_text():
    # Images in an image's alternative text were macros, quoted once more
    # at every level: quadratic output, and minutes at this depth.
    n = 3000
    out = convert("native", "asciidoc", nested_native(IMAGE, '] ("x.png","t")', n))
    assert words_in_order(out, n)
    assert out.count("image:") == 1
    assert len(out) < 10 * n
    # asciidoctor takes the alternative text as it stands, quotes and all.
    small = nested_native('Image ("",[],[]) [Str "w{i}\\"q",Space,', '] ("x.png","t")', 3)
    page = subprocess.run([need_program("asciidoctor"), "-s", "-o", "-", "-"], input=convert("native", "asciidoc", small),
                          capture_output=True, text=True, check=True).stdout
    assert re.findall(r'<img src="([^"]*)" alt="([^"]*)"', page) == [("x.png", "w0&quot;q w1&quot;q w2&quot;q end")]


@pytest.mark.parametrize("to", ["epub3", "epub2"])
def test_epub_repeated_identifier_gets_numbered_names(to):
    # Each repeat probed the names -1, -2, ... from the start again.
    n = 12000
    book = convert("markdown", to, "[w]{#i} " * n)
    with zipfile.ZipFile(io.BytesIO(book)) as z:
        page = "".join(z.read(f).decode() for f in z.namelist() if f.endswith(".xhtml") and "/text/ch" in f)
    ids = re.findall(r'<span id="(i[^"]*)"', page)
    assert ids == ["i"] + ["i-%d" % k for k in range(1, n)]
