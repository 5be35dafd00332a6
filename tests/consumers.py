"""Prints the programs and Python packages that check written output, with
their versions, or why one is missing. Tests that need a missing one skip
with the same reason."""
import importlib.metadata
import os
import shutil
import subprocess

PROGRAMS = [
    ("pdflatex", ["--version"]), ("pdftotext", ["-v"]), ("groff", ["--version"]),
    ("asciidoctor", ["--version"]), ("soffice", ["--version"]), ("java", ["-version"]),
    ("php", ["--version"]), ("emacs", ["--version"]), ("cmark-gfm", ["--version"]),
    ("node", ["--version"]),
]
MODULES = ["docutils", "lxml", "python-docx", "odfpy", "nbformat", "typst", "ebooklib", "html5lib",
           "mwparserfromhell", "wikitextparser", "orgparse", "PyYAML", "ziamath", "striprtf"]
EPUBCHECK = "/usr/share/java/epubcheck.jar"


def first_line(cmd):
    try:
        done = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"does not run ({e.__class__.__name__})"
    text = (done.stdout or done.stderr).strip().splitlines()
    return text[0] if text else f"exit {done.returncode}"


def main():
    print("consumers found:")
    for name, args in PROGRAMS:
        path = shutil.which(name)
        print(f"  {name}: {first_line([path, *args]) if path else 'missing (its tests skip)'}")
    java = shutil.which("java")
    if java and os.path.exists(EPUBCHECK):
        print(f"  epubcheck: {first_line([java, '-jar', EPUBCHECK, '--version'])}")
    else:
        print("  epubcheck: missing (its tests skip)")
    for mod in MODULES:
        try:
            version = importlib.metadata.version(mod)
        except importlib.metadata.PackageNotFoundError:
            version = "missing (its tests skip)"
        print(f"  {mod}: {version}")


if __name__ == "__main__":
    main()
