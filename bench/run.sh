#!/usr/bin/env bash
# QUILLBOX benchmark: times a full run against `grep -c Uploaded` on the same
# callers log, warm in the page cache, and reports peak memory and the time
# per byte of the variants. Benchmarks only: nothing here passes or fails on
# a figure.
#
#   bench/run.sh [SIZE_MIB] [RUNS]     (defaults: 1024 MiB, 5 runs)
#
# Logs are generated into $BENCH_DIR (default /tmp/quillbox-bench) and kept
# for the next run. Needs cmake, g++, /usr/bin/time; tmux for the terminal
# figure (skipped, with a note, without it).
set -euo pipefail

size_mib=${1:-1024}
runs=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
dir=${BENCH_DIR:-/tmp/quillbox-bench}
mkdir -p "$dir"

[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j --target quillbox quillbox_make_log >"$dir/build.log" 2>&1 ||
  { cat "$dir/build.log" >&2; exit 1; }
quillbox=$build/quillbox

bytes=$((size_mib * 1024 * 1024))
# name size callers upload_percent
variants=(
  "busy $bytes 200 50"
  "million $bytes 1000000 50"
  "none $bytes 200 0"
  "double $((bytes * 2)) 200 50"
)
for v in "${variants[@]}"; do
  read -r name size callers percent <<<"$v"
  log=$dir/$name-$size.log
  [[ -s $log ]] || "$build/quillbox_make_log" "$size" "$callers" "$percent" 1 >"$log"
done
log_of() { echo "$dir/$1-$2.log"; }

# Wall time of one run in seconds, standard output into a pipe.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" | cat >/dev/null
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
median_of() {
  for _ in $(seq "$runs"); do seconds "$@"; done | median
}
peak_mib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null |
    awk -F: '/Maximum resident/ {printf "%.1f", $2 / 1024}'
}

report=$dir/report.txt
busy=$(log_of busy "$bytes")
cat "$busy" >/dev/null  # warm the page cache

echo "QUILLBOX benchmark, $size_mib MiB logs, median of $runs runs ($(nproc) CPUs, $(uname -r))"
echo "default threads: QUILLBOX_THREADS unset (the CPUs this process may use, at most 8)"
q=$(median_of "$quillbox" /I "$busy" /O "$report")
g=$(median_of grep -c Uploaded "$busy")
printf '%-34s %8.3f s\n' "quillbox /I busy /O report" "$q"
printf '%-34s %8.3f s\n' "grep -c Uploaded busy" "$g"
printf '%-34s %8.2f x\n' "ratio quillbox / grep" "$(echo "$q / $g" | bc -l)"
printf '%-34s %8s MiB\n' "peak memory, busy log" "$(peak_mib "$quillbox" /I "$busy" /O "$report")"
none=$(log_of none "$bytes")
cat "$none" >/dev/null
printf '%-34s %8s MiB\n' "peak memory, log without uploads" "$(peak_mib "$quillbox" /I "$none" /O "$report")"

per_byte() {  # nanoseconds per byte of a run on a log
  local log=$1 t
  cat "$log" >/dev/null
  t=$(median_of "$quillbox" /I "$log" /O "$report")
  echo "scale=3; $t * 1000000000 / $(stat -c %s "$log")" | bc
}
base=$(echo "scale=3; $q * 1000000000 / $bytes" | bc)
million=$(per_byte "$(log_of million "$bytes")")
double=$(per_byte "$(log_of double $((bytes * 2)))")
printf '%-34s %8.3f ns\n' "per byte, 200 callers" "$base"
printf '%-34s %8.3f ns (%.2f x)\n' "per byte, a million callers" "$million" "$(echo "$million / $base" | bc -l)"
printf '%-34s %8.3f ns (%.2f x)\n' "per byte, log twice the size" "$double" "$(echo "$double / $base" | bc -l)"

# Wall and CPU time (user + system) of a full run with each thread count,
# against grep on the same file.
cpu_seconds() {  # output into a pipe, as for the wall times
  /usr/bin/time -o "$dir/cpu" -f "%U %S" "$@" | cat >/dev/null
  awk '{print $1 + $2}' "$dir/cpu"
}
echo "threads (QUILLBOX_THREADS), busy log:   wall        cpu     wall/grep"
for t in 1 2 4 8 $(nproc); do
  w=$(QUILLBOX_THREADS=$t median_of "$quillbox" /I "$busy" /O "$report")
  c=$(for _ in $(seq "$runs"); do
        QUILLBOX_THREADS=$t cpu_seconds "$quillbox" /I "$busy" /O "$report"
      done | median)
  printf '  %-34s %6.3f s %8.3f s %8.2f x\n' "$t" "$w" "$c" "$(echo "$w / $g" | bc -l)"
done
printf '  %-34s %6.3f s %8.3f s\n' "grep -c Uploaded" "$g" \
  "$(for _ in $(seq "$runs"); do cpu_seconds grep -c Uploaded "$busy"; done | median)"

if command -v tmux >/dev/null; then
  socket=quillbox-bench-$$
  times=$dir/tmux-times
  : >"$times"
  for i in $(seq "$runs"); do
    tmux -L "$socket" new-session -d -x 80 -y 25 \
      "s=\$(date +%s%N); '$quillbox' /I '$busy' /O '$report'; e=\$(date +%s%N); echo \"scale=4; (\$e - \$s) / 1000000000\" | bc >>'$times'"
    while [[ $(wc -l <"$times") -lt $i ]]; do sleep 0.05; done
  done
  tmux -L "$socket" kill-server 2>/dev/null || true
  t=$(median <"$times")
  printf '%-34s %8.3f s (%.2f x redirected)\n' "in tmux 80x25" "$t" "$(echo "$t / $q" | bc -l)"
else
  echo "in tmux 80x25: skipped, tmux is not installed"
fi
