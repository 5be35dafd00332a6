#!/bin/sh
# Builds and runs the HTML writer benchmark against an existing build tree
# (default: build/ at the top of the source tree). The corpus is the one of
# markdown_to_html.py, read into trees once through convert.
#   bench/html_writer.sh [build-dir] [python] [MB]
set -e
. "$(dirname "$0")/build.sh"
build=${1:-$root/build}
bench_python "$2"
cmake --build "$build" -j4 --target velorin_writers _velorin >/dev/null
corpus="$build/bench_html_corpus.jsonl"
size=$(PYTHONPATH="$build/python:$here" "$python" -c "
import sys, _velorin, markdown_to_html as b
docs = b.corpus(float(sys.argv[1]))
with open(sys.argv[2], 'w') as f:
    for d in docs:
        f.write(_velorin.convert('markdown', 'json', d) + '\n')
print(sum(len(d.encode()) for d in docs))
" "${3:-8}" "$corpus")
out="$build/bench_html_writer"
bench_link "$out" html_writer.cpp "$build/writers/libvelorin_writers.a" \
  "$build/core/libvelorin_core.a" "$build/highlight/libvelorin_highlight.a" "$build/ast/libvelorin_ast.a" \
  $(pkg-config --libs libpcre2-8 libdeflate icu-i18n icu-uc) -lpthread
"$out" "$corpus" "$size"
