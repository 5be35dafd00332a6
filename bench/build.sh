# Build steps the benchmark scripts share; sourced by them, not run.
# Sets `here` (this directory) and `root` (the top of the source tree).
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# Builds TARGET in build-bench, a build directory of its own with the
# benchmark targets on, so that the normal build stays free of them; then
# stays at the top of the tree, where the benchmark runs.
bench_target() {
  cd "$root"
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELORIN_BENCH=ON \
    -DVELORIN_TESTS=OFF ${PYTHON:+-DPython_EXECUTABLE=$PYTHON} >/dev/null
  cmake --build build-bench -j4 --target "$1"
}

# Sets `python`: the argument, else $PYTHON, else the tree's venv, else python3.
bench_python() {
  python=${1:-${PYTHON:-$root/.venv/bin/python}}
  [ -x "$python" ] || python=python3
}

# Compiles bench/SOURCE into OUT; the further arguments are the libraries
# and link flags.
bench_link() {
  out=$1
  src=$2
  shift 2
  g++ -std=c++20 -O2 -I"$root" "$here/$src" "$@" -o "$out"
}
