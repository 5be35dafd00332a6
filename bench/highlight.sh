#!/bin/sh
# Builds and runs the tokenizer benchmark: a few MB of Rust and TypeScript
# (the test samples repeated), printing MB/s. Extra arguments are passed on:
#   bench/highlight.sh [LANGUAGE FILE [MEGABYTES]]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BENCH=ON \
  -DVELORIN_TESTS=OFF ${PYTHON:+-DPython_EXECUTABLE=$PYTHON} >/dev/null
cmake --build build-bench -j4 --target bench_highlight
./build-bench/highlight/bench_highlight "$@"
