#!/bin/sh
# Builds and runs the XML parser and tree benchmark.
#   bench/xml_parse.sh [python] [MB]
set -e
. "$(dirname "$0")/build.sh"
bench_python "$1"
bench_target bench_xml_parse
build-bench/readers/bench_xml_parse "$python" ${2:-50}
