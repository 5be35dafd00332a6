"""The outside programs and packages that check written output.

scripts/test installs them (tests/deps/). Where one is missing, a test that
needs it is skipped on a developer machine and fails under CI, so a missing
install step cannot hide behind a green run.
"""
import importlib
import os
import shutil

import pytest


def _missing(what):
    msg = f"{what} is not installed (scripts/install-test-deps installs it)"
    if os.environ.get("CI"):
        pytest.fail(msg)
    pytest.skip(msg)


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
