#!/bin/sh
# html -> json on the large pages of the machine's HTML documentation (256 KB
# or more, as json_str_cost.py takes them), each build in a child process
# under `perf stat`, the builds taking turns: CPU time and the page faults
# taken as traps. Faults made resident by a system call ahead of use
# (MADV_POPULATE_WRITE) are not traps and do not count here, while getrusage
# counts them alike; CPU time is the figure that holds when the machine is
# loaded, where wall time waits for a processor.
# The figures include the children's start and their reading of the pages;
# the difference between builds is the conversions'.
#   [PYTHON=...] bench/html_large_faults.sh ROUNDS PASSES BUILD_DIR [BUILD_DIR ...]
#   PYTHON=.venv/bin/python bench/html_large_faults.sh 3 4 /tmp/before/python build/python
set -e
. "$(dirname "$0")/build.sh"
bench_python
rounds=$1
passes=$2
shift 2
pages=$(find /usr/share/doc /usr/share/texlive /usr/share/gtk-doc \( -name '*.html' -o -name '*.htm' \) \
  -size +256k -type f 2>/dev/null | sort)
echo "$(echo "$pages" | wc -l) pages, $(cat $pages | wc -c) bytes, $passes passes a child"
child='
import sys, _velorin
texts = [open(p, "rb").read().decode("utf-8", errors="replace") for p in sys.argv[2:]]
for _ in range(int(sys.argv[1])):
    for t in texts:
        _velorin.convert("html", "json", t)
'
i=0
while [ "$i" -lt "$rounds" ]; do
  for build in "$@"; do
    printf '%s ' "$build"
    PYTHONPATH="$build" perf stat -x, -e task-clock,page-faults "$python" -c "$child" "$passes" $pages 2>&1 \
      | awk -F, '$3 == "task-clock" { printf "cpu %.0f ms ", $1 } $3 == "page-faults" { printf "traps %d", $1 } END { print "" }'
  done
  i=$((i + 1))
done
