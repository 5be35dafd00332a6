"""What docutils reports when it reads our reStructuredText output of the
machine's real documents: every warning and error (level 2 and up), grouped
by message, with the documents that raise it.

    PYTHONPATH=build/python .venv/bin/python bench/rst_writer_warnings.py \
        [--source markdown,html,latex,man,org,docx,odt,rst] [--limit N] [--list] [--cache DIR]

The sources and samples are those of text_writers_consumers.py (--limit per
source, 100 by default). Each document is read by our reader, written as
rst and parsed by docutils (`publish_doctree`, report level 2, raw and file
insertion as text_structure.py sets them). A document is clean when docutils
reports nothing. --list prints, per message, up to three documents with the
lines of our output the message points at.
"""

import collections
import io
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import text_writers_consumers as twc  # noqa: E402

import _velorin  # noqa: E402

NUMBER = re.compile(r'"[^"]*"|\d+')


def messages(text):
    import docutils.core
    import docutils.nodes as nodes
    tree = docutils.core.publish_doctree(text, settings_overrides={
        "report_level": 2, "halt_level": 5, "warning_stream": io.StringIO(), "file_insertion_enabled": False,
        "raw_enabled": True, "syntax_highlight": "none", "doctitle_xform": False})
    out = []
    for node in tree.findall(nodes.system_message):
        if node["level"] >= 2:
            first = node.children[0].astext() if node.children else ""
            out.append((node["level"], first.split("\n")[0], node.get("line")))
    return out


def main():
    args = sys.argv[1:]
    sources = (args[args.index("--source") + 1] if "--source" in args
               else "markdown,html,latex,man,org,docx,odt,rst").split(",")
    limit = int(args[args.index("--limit") + 1]) if "--limit" in args else 100
    if "--cache" in args:
        twc.CACHE_DIR[0] = args[args.index("--cache") + 1]
    show = "--list" in args
    for source in sources:
        reader, gather = twc.SOURCES[source]
        groups = collections.defaultdict(list)
        n = clean = 0
        for path, text in gather(limit):
            try:
                out = _velorin.convert("json", "rst", _velorin.convert(reader, "json", text))
            except Exception:  # noqa: BLE001 - a file our reader refuses is not a writer's case
                continue
            n += 1
            found = messages(out)
            clean += not found
            for level, msg, line in found:
                groups[(level, NUMBER.sub("N", msg))].append((path, msg, line, out))
        print(f"{source} -> rst: {n} documents, {clean} without a docutils message")
        for (level, key), hits in sorted(groups.items(), key=lambda kv: -len({h[0] for h in kv[1]})):
            docs = sorted({h[0] for h in hits})
            print(f"    level {level} x{len(hits)} in {len(docs)} documents: {key[:150]}")
            if show:
                for path, msg, line, out in hits[:3]:
                    lines = out.split("\n")
                    at = (line or 1) - 1
                    print(f"      {path}: {msg[:200]}")
                    for k in range(max(at - 3, 0), min(at + 2, len(lines))):
                        print(f"        {k + 1:5} {lines[k][:160]}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
