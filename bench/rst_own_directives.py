"""The reStructuredText reader against docutils on the documents that
rst_structure.py leaves out because they use directives docutils lacks
(Sphinx's toctree, versionadded, automodule, the documents' own...).

    PYTHONPATH=build/python .venv/bin/python bench/rst_own_directives.py [--docstrings] [--files] [--jobs N] [--list KIND] [--save DIR]

Each directive docutils does not know is registered with it as what our
reader makes of such a directive: a container holding the argument line as
a paragraph and the content parsed as blocks (options are read and
dropped); roles it lacks are code holding the text as written, as in
rst_structure.py. The documents are then compared kind by kind as there.
Documents still in error are counted apart."""

import hashlib
import multiprocessing
import os
import re
import sys

sys.path.insert(0, os.path.dirname(__file__))

import docutils.core  # noqa: E402
import docutils.nodes as N  # noqa: E402
import docutils.parsers.rst as R  # noqa: E402
import docutils.parsers.rst.directives  # noqa: E402
import docutils.parsers.rst.roles  # noqa: E402
from docutils.statemachine import StringList  # noqa: E402

from rst_corpus import ROLE_NAME, ROOTS, SOURCES, UNKNOWN, as_written, corpus, docstrings, doctree  # noqa: E402
from rst_structure import KINDS, compare, outside  # noqa: E402

DIRECTIVE_NAME = re.compile(r'Unknown directive type "([^"]+)"')
REGISTERED = set()
# A substitution whose text holds a role docutils lacks is an error until
# the role is registered.
RETRIED = UNKNOWN + ("Problematic content in substitution definition",)
OPTION = re.compile(r"^:(?!:)(.+?[^\\]|.):( |$)")


class AnyOption(dict):
    def __missing__(self, key):
        return docutils.parsers.rst.directives.unchanged


class AsOurs(R.Directive):
    """A directive read as our reader reads one it does not know."""
    optional_arguments = 1
    final_argument_whitespace = True
    has_content = True
    option_spec = AnyOption()

    def run(self):
        lines = self.block_text.split("\n")
        first = lines[0].split("::", 1)[1].strip() if "::" in lines[0] else ""
        rest = lines[1:]
        while rest and not rest[-1].strip():
            rest.pop()
        margin = min((len(x) - len(x.lstrip(" ")) for x in rest if x.strip()), default=0)
        rest = [x[margin:] for x in rest]
        body = ([first] if first else []) + rest
        k = 0
        arg = ""
        if body and body[0] and not OPTION.match(body[0]):
            arg, k = body[0], 1
        while k < len(body) and OPTION.match(body[k]):
            k += 1
            # Indented lines continue the option's value.
            while k < len(body) and body[k][:1] == " ":
                k += 1
        while k < len(body) and not body[k].strip():
            k += 1
        node = N.container()
        if arg.strip():
            inl, msgs = self.state.inline_text(arg.strip(), self.lineno)
            node += N.paragraph("", "", *inl)
            node += msgs
        self.state.nested_parse(StringList(body[k:]), self.content_offset, node)
        return [node]


def judge(item):
    where, text, level = item
    tree = doctree(text, docutils.core)
    if tree is None:
        return where, "error", None
    errors = [m.astext() for m in tree.findall(N.system_message) if m["level"] >= 3]
    lowered = text.lower()
    # A directive this process registered for an earlier document.
    borrowed = any(f".. {name}::" in lowered for name in REGISTERED)
    if not errors and not borrowed:
        return where, "known", None
    if not all(any(u in e for u in RETRIED) for e in errors):
        return where, "error", None
    if not borrowed and not any("Problematic content in substitution" in e for e in errors) and not any(DIRECTIVE_NAME.search(e) for e in errors):
        return where, "known", None
    for _ in range(4):
        for e in errors:
            for name in ROLE_NAME.findall(e):
                docutils.parsers.rst.roles.register_local_role(name.lower(), as_written)
            for name in DIRECTIVE_NAME.findall(e):
                docutils.parsers.rst.directives.register_directive(name.lower(), AsOurs)
                REGISTERED.add(name.lower())
        tree = doctree(text, docutils.core)
        if tree is None:
            return where, "error", None
        errors = [m.astext() for m in tree.findall(N.system_message) if m["level"] >= 3]
        if not errors:
            break
        if not all(any(u in e for u in RETRIED) for e in errors):
            return where, "error", None
    if errors:
        return where, "error", None
    why = outside(tree, level)
    return where, why or "compared", None if why else compare(text, tree)


def option(flag, default):
    return sys.argv[sys.argv.index(flag) + 1] if flag in sys.argv else default


def main():
    show = option("--list", None)
    save = option("--save", None)
    groups = []
    if "--docstrings" in sys.argv:
        seen = set()
        for name in SOURCES:
            groups.append((name, [(w, t, 3) for w, t in docstrings(SOURCES[name], seen)]))
    if "--files" in sys.argv or "--docstrings" not in sys.argv:
        items = []
        for name in sorted(ROOTS):
            for path in corpus(name):
                with open(path, encoding="utf-8", errors="replace") as fh:
                    items.append((path, fh.read(), 2))
        groups.append(("files", items))
    for name, items in groups:
        texts = dict((w, t) for w, t, _ in items)
        counts, agree, listed = {}, {k: 0 for k in KINDS + ("all",)}, []
        with multiprocessing.Pool(int(option("--jobs", "2"))) as pool:
            for where, verdict, diff in pool.imap(judge, items, chunksize=16):
                counts[verdict] = counts.get(verdict, 0) + 1
                if diff is None:
                    continue
                for k in KINDS:
                    agree[k] += k not in diff
                agree["all"] += not diff
                if show and (show in diff or (show == "all" and diff)):
                    listed.append((where, diff))
        print(f"{name}: {len(items)} documents, " + ", ".join(f"{v} {k}" for k, v in sorted(counts.items())))
        print("  " + ", ".join(f"{k} {agree[k]}" for k in KINDS + ("all",)))
        for where, diff in listed:
            print(f"  differs: {where}")
            for k in diff if show == "all" else [show]:
                got, expected = diff[k]
                print(f"    {k} ours:   {got}\n    {k} theirs: {expected}")
            if save:
                os.makedirs(save, exist_ok=True)
                with open(os.path.join(save, hashlib.sha1(where.encode()).hexdigest()[:10] + ".rst"), "w",
                          encoding="utf-8") as fh:
                    fh.write(texts[where])


if __name__ == "__main__":
    main()
