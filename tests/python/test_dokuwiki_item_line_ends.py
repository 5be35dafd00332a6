import json

import pytest

import _velorin


def _item_with_code(code):
    # Code in an item of several blocks stands on the item's line.
    item = [
        {"t": "Plain", "c": [{"t": "Str", "c": "item"}, {"t": "Space"}, {"t": "Code", "c": [["", [], []], code]}]},
        {"t": "Para", "c": [{"t": "Str", "c": "para"}]},
    ]
    doc = {"verodu-api-version": [1, 23, 1, 2], "meta": {}, "blocks": [{"t": "BulletList", "c": [item]}]}
    return _velorin.convert("json", "dokuwiki", json.dumps(doc))


@pytest.mark.parametrize("end", ["\n", "\r\n", "\r"])
def test_code_on_item_line_keeps_one_line_feed_per_line_end(end):
    page = _item_with_code(f"a{end}b")
    assert "''%%a\nb%%''" in page
    assert "\r" not in page
