#!/bin/sh
# Generates formulas of every construct (10,000 and 100,000 by default) and
# times parsing and each renderer of the math engine on them.
#   bench/math_render.sh [count ...]
set -e
. "$(dirname "$0")/build.sh"
bench_python
bench_target bench_math_render
formulas=$(mktemp)
trap 'rm -f "$formulas"' EXIT
for count in ${@:-10000 100000}; do
  "$python" "$here/math_formulas.py" "$count" >"$formulas"
  ./build-bench/writers/bench_math_render "$formulas"
done
