#!/bin/sh
# Builds and runs the template engine benchmark against the libraries of an
# existing build tree (default: build/ at the top of the source tree).
set -e
. "$(dirname "$0")/build.sh"
build=${1:-$root/build}
cmake --build "$build" -j4 --target velorin_core >/dev/null
out="$build/bench_template"
bench_link "$out" template_bench.cpp \
  "$build/core/libvelorin_core.a" "$build/ast/libvelorin_ast.a" \
  $(pkg-config --libs icu-i18n icu-uc)
"$out"
