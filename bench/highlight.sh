#!/bin/sh
# Builds and runs the tokenizer benchmark: a few MB of Rust and TypeScript
# (the test samples repeated), printing MB/s. Extra arguments are passed on:
#   bench/highlight.sh [LANGUAGE FILE [MEGABYTES]]
set -e
. "$(dirname "$0")/build.sh"
bench_target bench_highlight
./build-bench/highlight/bench_highlight "$@"
