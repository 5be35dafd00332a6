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


def libreoffice_words(tmp_path, documents, suffix):
    """The words of LibreOffice's text export of each document (bytes), in
    order, written under `tmp_path` with `suffix`."""
    import subprocess
    soffice = need_program("soffice")
    sources = []
    for i, data in enumerate(documents):
        sources.append(tmp_path / f"doc{i}{suffix}")
        sources[-1].write_bytes(data)
    subprocess.run([soffice, "--headless", f"-env:UserInstallation=file://{tmp_path}/profile", "--convert-to",
                    "txt:Text (encoded):UTF8", "--outdir", str(tmp_path)] + [str(s) for s in sources],
                   check=True, capture_output=True, timeout=300)
    return [s.with_suffix(".txt").read_text(encoding="utf-8-sig").split() for s in sources]
