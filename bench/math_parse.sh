#!/bin/sh
# Generates 10,000 formulas of every construct, parses them with the math
# front end, and in the same run times latex2mathml's walker (parsing only) on
# the same formulas. Needs latex2mathml in the Python used (pip install
# latex2mathml).
#   bench/math_parse.sh [count] [python]
set -e
. "$(dirname "$0")/build.sh"
bench_python "$2"
bench_target bench_math_parse
formulas=$(mktemp)
trap 'rm -f "$formulas"' EXIT
"$python" "$here/math_formulas.py" "${1:-10000}" >"$formulas"
ours=$(./build-bench/writers/bench_math_parse "$formulas")
echo "$ours"
theirs=$("$python" "$here/math_parse_py.py" "$formulas")
echo "$theirs" | head -1
ms_ours=$(echo "$ours" | sed -n 's/.*parse, \([0-9.]*\) ms.*/\1/p')
ms_theirs=$(echo "$theirs" | tail -1)
"$python" -c "print(f'ratio: {$ms_theirs / $ms_ours:.1f} times faster')"
