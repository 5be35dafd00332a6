#!/bin/sh
# Builds and runs the template engine benchmark against the libraries of an
# existing build tree (default: build/ at the top of the source tree).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
cmake --build "$build" -j4 --target velorin_core >/dev/null
out="$build/bench_template"
g++ -std=c++20 -O2 -I"$root" "$here/template_bench.cpp" \
  "$build/core/libvelorin_core.a" "$build/ast/libvelorin_ast.a" \
  $(pkg-config --libs icu-i18n icu-uc) -o "$out"
"$out"
