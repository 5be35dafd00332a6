#!/bin/sh
# Builds and runs the document JSON codec benchmark against the ast library
# of an existing build tree (default: build/ at the top of the source tree).
#   bench/json_codec.sh [build-dir] [python] [target-MB]
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
python=${2:-${PYTHON:-$root/.venv/bin/python}}
[ -x "$python" ] || python=python3
cmake --build "$build" -j4 --target velorin_ast >/dev/null
out="$build/bench_json_codec"
g++ -std=c++20 -O2 -I"$root" "$here/json_codec.cpp" "$build/ast/libvelorin_ast.a" \
  $(pkg-config --libs icu-i18n icu-uc) -o "$out"
"$out" "$python" ${3:-40}
