#!/bin/sh
# Builds and runs the fill benchmark in its own build directory, so that the
# normal build stays free of benchmark targets.
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BENCH=ON \
  -DVELORIN_TESTS=OFF ${PYTHON:+-DPython_EXECUTABLE=$PYTHON} >/dev/null
cmake --build build-bench -j4 --target bench_fill
./build-bench/writers/bench_fill "$@"
