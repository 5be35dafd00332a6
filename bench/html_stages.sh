#!/bin/sh
# Builds and runs the HTML reader's stage benchmark against an existing
# build tree (default: build/ at the top of the source tree), on the pages
# html_reader.py gathers.
#   bench/html_stages.sh [build-dir] [python] [runs]
set -e
. "$(dirname "$0")/build.sh"
build=${1:-$root/build}
bench_python "$2"
cmake --build "$build" -j4 --target velorin_readers velorin_writers >/dev/null
pages="$build/bench_html_pages.bin"
PYTHONPATH="$build/python" "$python" "$here/html_reader.py" --dump "$pages"
out="$build/bench_html_stages"
bench_link "$out" html_stages.cpp "$build/readers/libvelorin_readers.a" "$build/writers/libvelorin_writers.a" \
  "$build/writers/libvelorin_math_symbols.a" "$build/core/libvelorin_core.a" "$build/highlight/libvelorin_highlight.a" \
  "$build/ast/libvelorin_ast.a" $(pkg-config --libs libpcre2-8 libdeflate icu-i18n icu-uc) -lpthread
"$out" "$pages" "${3:-5}"
