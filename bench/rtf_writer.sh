#!/bin/sh
# Builds and runs the RTF writer benchmark against an existing build tree
# (default: build/ at the top of the source tree). The corpus is the one of
# latex_writer.py, read into trees once through convert.
#   bench/rtf_writer.sh [build-dir] [python] [kB of markdown] [picture MB]
set -e
. "$(dirname "$0")/build.sh"
build=${1:-$root/build}
bench_python "$2"
cmake --build "$build" -j4 --target velorin_writers _velorin >/dev/null
corpus="$build/bench_rtf_corpus.jsonl"
size=$(PYTHONPATH="$build/python:$here" "$python" -c "
import sys, _velorin, latex_writer as b
gen = b.Gen(7)
docs = [gen.document(50_000)[0] for _ in range(max(1, int(sys.argv[1]) // 50))]
with open(sys.argv[2], 'w') as f:
    for d in docs:
        f.write(_velorin.convert('markdown', 'json', d) + '\n')
print(sum(len(d.encode()) for d in docs))
" "${3:-2000}" "$corpus")
out="$build/bench_rtf_writer"
bench_link "$out" rtf_writer.cpp "$build/writers/libvelorin_writers.a" \
  "$build/core/libvelorin_core.a" "$build/highlight/libvelorin_highlight.a" "$build/ast/libvelorin_ast.a" \
  $(pkg-config --libs libpcre2-8 libdeflate icu-i18n icu-uc) -lpthread
"$out" "$corpus" "$size" "${4:-20}"
