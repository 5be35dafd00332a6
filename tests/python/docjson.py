"""Builders of document JSON texts for the front-end tests, and the message
of a failing call."""
import json

import pytest

from _velorin import convert


def doc_json(blocks=(), meta=None, version=(1, 23, 1, 2)):
    """The canonical document JSON text, as the json writer emits it."""
    return json.dumps(
        {"verodu-api-version": list(version), "meta": meta or {}, "blocks": list(blocks)},
        separators=(",", ":"),
        ensure_ascii=False,
    )


def words(*ws):
    """Inlines of words separated by spaces, as JSON data."""
    inlines = []
    for i, w in enumerate(ws):
        if i:
            inlines.append({"t": "Space"})
        inlines.append({"t": "Str", "c": w})
    return inlines


def s(text):
    """A Str inline, as JSON data."""
    return {"t": "Str", "c": text}


def attr(ident="", classes=(), kvs=()):
    """Attributes, as JSON data."""
    return [ident, list(classes), [list(kv) for kv in kvs]]


def para(*ws):
    """A paragraph of words separated by spaces, as JSON data."""
    return {"t": "Para", "c": words(*ws)}


def header(level, ident, *ws):
    return {"t": "Header", "c": [level, [ident, [], []], words(*ws)]}


def meta_str(s):
    return {"t": "MetaString", "c": s}


EMPTY = doc_json()


def error_of(*args, **kwargs):
    """The message of the RuntimeError that convert(*args, **kwargs) raises."""
    with pytest.raises(RuntimeError) as e:
        convert(*args, **kwargs)
    return str(e.value)
