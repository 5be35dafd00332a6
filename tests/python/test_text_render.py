"""Text writers that write nested blocks in place: tables laid out inside
tables are drawn once per width and kept, which must not disturb the
numbering of notes met inside them."""
import re

import pytest

from _velorin import convert

# A chain of grid tables, a note at every level, and one after them.
NESTED = """\
+---------------------+
| a^[n1]              |
|                     |
| +-----------------+ |
| | b^[n2]          | |
| |                 | |
| | +-------------+ | |
| | | c^[n3]      | | |
| | +-------------+ | |
| +-----------------+ |
+---------------------+

After^[n4].
"""


@pytest.mark.parametrize("writer,first_note", [("plain", "[1] "), ("markdown", "[^1]: ")])
@pytest.mark.parametrize("copies", [1, 2])
def test_notes_in_nested_tables_keep_their_numbers(writer, first_note, copies):
    out = convert("markdown", writer, "\n".join([NESTED] * copies))
    n = 4 * copies
    body, sep, notes = out.partition("\n\n" + first_note)
    assert sep
    assert [int(m) for m in re.findall(r"\[\^?(\d+)\]", body)] == list(range(1, n + 1))
    listed = re.findall(r"^\[\^?(\d+)\]:? (n\d)$", first_note + notes, re.M)
    assert listed == [(str(i), f"n{(i - 1) % 4 + 1}") for i in range(1, n + 1)]
