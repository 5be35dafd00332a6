#!/bin/sh
# Builds and runs the document JSON codec benchmark against the ast library
# of an existing build tree (default: build/ at the top of the source tree).
#   bench/json_codec.sh [build-dir] [python] [target-MB]
set -e
. "$(dirname "$0")/build.sh"
build=${1:-$root/build}
bench_python "$2"
cmake --build "$build" -j4 --target velorin_ast >/dev/null
out="$build/bench_json_codec"
bench_link "$out" json_codec.cpp "$build/ast/libvelorin_ast.a" $(pkg-config --libs icu-i18n icu-uc)
"$out" "$python" ${3:-40}
