"""The outside programs and packages that check written output.

scripts/test installs them (tests/deps/) and prints which it found, with
their versions. Where one is missing (a package the machine cannot install),
a test that needs it is skipped with the reason: the run then says what it
did not check, and a missing package never fails it for an unrelated reason.
"""
import importlib
import shutil

import pytest


def _missing(what):
    pytest.skip(f"{what} is not installed (scripts/install-test-deps installs it)")


def need_program(name):
    """Path of the program `name`, or skip/fail when it is not on PATH."""
    path = shutil.which(name)
    if path is None:
        _missing(f"program {name!r}")
    return path


def need_module(name):
    """The imported Python module `name`, or skip/fail when it is missing."""
    try:
        return importlib.import_module(name)
    except ImportError:
        _missing(f"Python module {name!r}")
