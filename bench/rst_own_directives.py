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

from rst_corpus import ROLE_NAME, UNKNOWN, as_written, doctree  # noqa: E402
import rst_structure  # noqa: E402
from rst_structure import compare, outside  # noqa: E402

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


if __name__ == "__main__":
    # rst_structure's run over the documents, with this judge.
    rst_structure.judge = judge
    rst_structure.main()
