#!/usr/bin/env bash
# QUILLBOX instruction counts: one reader over a 64 MiB busy log (one
# thread, the report as text, the screen text into /dev/null), under
# valgrind's callgrind, which counts the same on a quiet machine as on a
# busy one. A change to the scan is compared by this figure before and
# after; nothing here passes or fails on it. (valgrind has no AVX-512: the
# field index is built with AVX2 here on any x86-64 processor.)
#
#   bench/count.sh [KERNEL]     (a field index kernel: plain, sse2, avx2,
#                                neon; default the widest valgrind runs)
#
# Prints the run's instructions and its ten costliest functions; the log
# and the callgrind output are kept in $BENCH_DIR (default
# /tmp/quillbox-bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
dir=${BENCH_DIR:-/tmp/quillbox-bench}
kernel=${1:-}
mkdir -p "$dir"
command -v valgrind >/dev/null || { echo "count: valgrind is missing (apt-get install valgrind)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j --target quillbox quillbox_make_log >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; exit 1; }

log=$dir/busy-64mib.log
[[ -s $log ]] || "$build/quillbox_make_log" $((64 << 20)) 200 50 1 >"$log"
out=$dir/callgrind.out
env QUILLBOX_THREADS=1 ${kernel:+QUILLBOX_TEST_INDEX_KERNEL=$kernel} \
  QUILLBOX_TEST_NOW=2026-12-26T04:30:00 \
  valgrind --tool=callgrind --callgrind-out-file="$out" \
  "$build/quillbox" /I "$log" /O "$dir/count-report.txt" >/dev/null 2>"$dir/count.err" ||
  { cat "$dir/count.err" >&2; exit 1; }
total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
echo "one reader, 64 MiB busy log${kernel:+, $kernel}: $total instructions ($(awk -v t="$total" 'BEGIN { printf "%.1f", t / 1e6 }') M)"
callgrind_annotate --inclusive=no "$out" 2>/dev/null | sed -n '/^-* *$/,$p' |
  grep -E '^ *[0-9,]+ ' | head -10
