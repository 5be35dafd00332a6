#!/bin/sh
# Builds and runs the fill benchmark in its own build directory, so that the
# normal build stays free of benchmark targets.
set -e
. "$(dirname "$0")/build.sh"
bench_target bench_fill
./build-bench/writers/bench_fill "$@"
