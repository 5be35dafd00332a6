"""Builders of document JSON texts for the front-end tests."""
import json


def doc_json(blocks=(), meta=None, version=(1, 23, 1, 2)):
    """The canonical document JSON text, as the json writer emits it."""
    return json.dumps(
        {"verodu-api-version": list(version), "meta": meta or {}, "blocks": list(blocks)},
        separators=(",", ":"),
        ensure_ascii=False,
    )


def para(*words):
    """A paragraph of words separated by spaces, as JSON data."""
    inlines = []
    for i, w in enumerate(words):
        if i:
            inlines.append({"t": "Space"})
        inlines.append({"t": "Str", "c": w})
    return {"t": "Para", "c": inlines}


def header(level, ident, *words):
    inlines = []
    for i, w in enumerate(words):
        if i:
            inlines.append({"t": "Space"})
        inlines.append({"t": "Str", "c": w})
    return {"t": "Header", "c": [level, [ident, [], []], inlines]}


def meta_str(s):
    return {"t": "MetaString", "c": s}


EMPTY = doc_json()
