#!/bin/sh
# Builds and runs the document JSON codec benchmark against the ast library
# of an existing build tree (default: build/ at the top of the source tree).
#   bench/json_codec.sh [build-dir] [python] [target-MB]
#   bench/json_codec.sh [build-dir] [python] --pages [runs]
# With --pages it times the encoder alone on the documents of the HTML pages
# html_reader.py gathers (read once through the build's module), in ms per MB
# of HTML. The documents are kept in the build directory
# (bench_json_pages.bin); delete that file to read the pages again.
set -e
. "$(dirname "$0")/build.sh"
build=$(cd "${1:-$root/build}" && pwd)
bench_python "$2"
cmake --build "$build" -j4 --target velorin_ast >/dev/null
out="$build/bench_json_codec"
bench_link "$out" json_codec.cpp "$build/ast/libvelorin_ast.a" $(pkg-config --libs icu-i18n icu-uc)
if [ "$3" = --pages ]; then
  docs="$build/bench_json_pages.bin"
  if [ ! -s "$docs" ]; then
    PYTHONPATH="$build/python" "$python" "$here/html_reader.py" --dump "$docs.html"
    PYTHONPATH="$build/python" "$python" - "$docs.html" "$docs" <<'PY'
import sys, _velorin
src, dst = sys.argv[1:]
with open(src, "rb") as f, open(dst, "wb") as out:
    while head := f.read(8):
        html = f.read(int.from_bytes(head, "little"))
        doc = _velorin.convert("html", "json", html.decode()).encode()
        out.write(len(html).to_bytes(8, "little") + len(doc).to_bytes(8, "little") + doc)
PY
    rm -f "$docs.html"
  fi
  "$out" --pages "$docs" ${4:-7}
else
  "$out" "$python" ${3:-40}
fi
