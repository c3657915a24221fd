#!/usr/bin/env bash
# QUILLBOX benchmark: times a full run against `grep -c Uploaded` on the same
# callers log, warm in the page cache, and against the job's I/O floor (the
# run's own screen text copied into a pipe, its report copied to a file and
# synced: the function `floor` below); then each thread count and a run
# pinned to two CPUs, peak memory (a stalled reader of the screen text
# too), the time per upload of the variants, and a run on an 80x25 tmux
# terminal. Every figure is measured in the same run as those it is set
# against. Benchmarks only: nothing here passes or fails on a figure.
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
# What one core must pay at least for the scan (read(2), AVX2 masks of the
# marker bytes, a compare per candidate), where it and AVX2 are here.
limit_source=$root/../shared/bench/onecore_limit.c
limit=""
if [[ -f $limit_source ]] && grep -q avx2 /proc/cpuinfo 2>/dev/null &&
  cc -O3 -mavx2 -o "$dir/onecore_limit" "$limit_source" 2>>"$dir/build.log"; then
  limit=$dir/onecore_limit
fi

bytes=$((size_mib * 1024 * 1024))
# name size callers upload_percent [dates]
variants=(
  "busy $bytes 200 50"
  "million $bytes 1000000 50"
  "none $bytes 200 0"
  "double $((bytes * 2)) 200 50"
  "scattered $bytes 200 50 scattered"
)
for v in "${variants[@]}"; do
  read -r name size callers percent dates <<<"$v"
  log=$dir/$name-$size.log
  [[ -s $log ]] || "$build/quillbox_make_log" "$size" "$callers" "$percent" 1 $dates >"$log"
done
log_of() { echo "$dir/$1-$2.log"; }
# The busy log with one line of 80,001 bytes without a CR (fields of "x,")
# put in just before its first MiB: the second block's start is missed.
long=$dir/longline-$bytes.log
if [[ ! -s $long ]]; then
  busy_log=$(log_of busy "$bytes")
  cut=$(head -c $((1048576 - 1000)) "$busy_log" | grep -boa $'\r' | tail -1 | cut -d: -f1)
  { head -c $((cut + 2)) "$busy_log"
    head -c 80000 /dev/zero | tr '\0' 'x' | sed 's/xx/x,/g'; printf '\r\n'
    tail -c +$((cut + 3)) "$busy_log"; } >"$long"
fi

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
none=$(log_of none "$bytes")
million=$(log_of million "$bytes")
scattered=$(log_of scattered "$bytes")
cat "$busy" "$none" "$million" "$scattered" >/dev/null  # warm the page cache

# The job's I/O floor: what any program that writes these bytes pays, the
# run's own screen text copied into a pipe, then its report copied to a
# file and synced to the disk.
"$quillbox" /I "$busy" /O "$report" >"$dir/screen.txt"
floor() { sh -c 'cat "$1"; cat "$2" >"$3"; sync "$3"' sh "$dir/screen.txt" "$report" "$dir/copy.txt"; }

echo "QUILLBOX benchmark, $size_mib MiB logs, median of $runs runs ($(nproc) CPUs, $(uname -r))"
echo "default threads: QUILLBOX_THREADS unset (the CPUs this process may use, at most 8)"
# The three in turn, run after run, so that a busy moment of the machine
# falls on all of them alike.
for _ in $(seq "$runs"); do
  echo "g $(seconds grep -c Uploaded "$busy")"
  echo "f $(seconds floor)"
  echo "q $(seconds "$quillbox" /I "$busy" /O "$report")"
  [[ -z $limit ]] || echo "l $(seconds taskset -c 0 "$limit" "$busy")"
done >"$dir/turns"
g=$(awk '$1 == "g" {print $2}' "$dir/turns" | median)
f=$(awk '$1 == "f" {print $2}' "$dir/turns" | median)
q=$(awk '$1 == "q" {print $2}' "$dir/turns" | median)
ratio() { echo "$1 / $2" | bc -l; }
printf '%-34s %8.3f s\n' "grep -c Uploaded busy" "$g"
printf '%-34s %8.3f s (%.2f x grep)\n' "I/O floor (bench/run.sh floor)" "$f" "$(ratio "$f" "$g")"
printf '%-34s %8.3f s (%.2f x grep, %.2f x floor)\n' "quillbox /I busy /O report" "$q" \
  "$(ratio "$q" "$g")" "$(ratio "$q" "$f")"
if [[ -n $limit ]]; then
  l=$(awk '$1 == "l" {print $2}' "$dir/turns" | median)
  printf '%-34s %8.3f s (%.2f x grep; quillbox %.2f x it)\n' "one core's limit (onecore_limit.c)" \
    "$l" "$(ratio "$l" "$g")" "$(ratio "$q" "$l")"
else
  l=""
  echo "one core's limit: ../shared/bench/onecore_limit.c or AVX2 is not here"
fi

# Wall and CPU time (user + system) of a full run with each thread count,
# and pinned to two CPUs, against grep and the floor on the same file.
cpu_seconds() {  # output into a pipe, as for the wall times
  /usr/bin/time -o "$dir/cpu" -f "%U %S" "$@" | cat >/dev/null
  awk '{print $1 + $2}' "$dir/cpu"
}
row() {  # label, then the command
  local label=$1 w c
  shift
  w=$(median_of "$@")
  c=$(for _ in $(seq "$runs"); do cpu_seconds "$@"; done | median)
  printf '  %-26s %7.3f s %7.3f s %8.2f x %8.2f x %8s\n' "$label" "$w" "$c" \
    "$(ratio "$w" "$g")" "$(ratio "$w" "$f")" "${l:+$(printf '%.2f x' "$(ratio "$w" "$l")")}"
}
echo "busy log                          wall       cpu    vs grep  vs floor  vs limit"
for t in 1 2 4 8 $(nproc); do
  row "QUILLBOX_THREADS=$t" env QUILLBOX_THREADS=$t "$quillbox" /I "$busy" /O "$report"
done
if command -v taskset >/dev/null && (($(nproc) >= 2)); then
  row "pinned to 2 CPUs" taskset -c 0,1 "$quillbox" /I "$busy" /O "$report"
fi
row "grep -c Uploaded" grep -c Uploaded "$busy"

# A window of days that holds every upload, and the listings (JSON, the
# web page, the bulletin), against the text run, one thread and the
# default, run after run; each listing also against the text run plus its
# own floor: what it writes copied by cat into a file and synced, as the
# run's report is.
forms="json html ansi"
for form in $forms; do
  "$quillbox" --quiet --listing=$form /I "$busy" /O "$dir/listing.$form"
done
copy_listing() { sh -c 'cat "$1" >"$2"; sync "$2"' sh "$dir/listing.$1" "$dir/copy.$1"; }
for t in 1 ""; do
  for _ in $(seq "$runs"); do
    echo "t $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" /I "$busy" /O "$report")"
    echo "w $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" --since=1980-01-01 /I "$busy" /O "$report")"
    # A window over calls dated 1980 to 2079 out of the log's order, against
    # the text run of the same log.
    echo "st $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" /I "$scattered" /O "$report")"
    echo "sw $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" --since=2000-01-01 /I "$scattered" /O "$report")"
    for form in $forms; do
      echo "l:$form $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" --listing=$form /I "$busy" /O "$dir/listing.$form")"
      echo "c:$form $(seconds copy_listing $form)"
    done
    # Every form from one reading (--write), against the text run plus the
    # floors of all it writes.
    echo "a $(seconds env ${t:+QUILLBOX_THREADS=$t} "$quillbox" $(for form in $forms; do
      echo "--write=$form:$dir/all.$form"; done) /I "$busy" /O "$report")"
  done >"$dir/turns"
  tt=$(awk '$1 == "t" {print $2}' "$dir/turns" | median)
  tw=$(awk '$1 == "w" {print $2}' "$dir/turns" | median)
  label=${t:+QUILLBOX_THREADS=$t}
  printf '%-34s %8.3f s\n' "text report, ${label:-default threads}" "$tt"
  printf '%-34s %8.3f s (%.2f x the text run)\n' "  --since (every upload in it)" "$tw" "$(ratio "$tw" "$tt")"
  st=$(awk '$1 == "st" {print $2}' "$dir/turns" | median)
  sw=$(awk '$1 == "sw" {print $2}' "$dir/turns" | median)
  printf '%-34s %8.3f s (%.2f x its text run, %.3f s)\n' "  --since, days out of order" "$sw" "$(ratio "$sw" "$st")" "$st"
  for form in $forms; do
    tl=$(awk -v k="l:$form" '$1 == k {print $2}' "$dir/turns" | median)
    tc=$(awk -v k="c:$form" '$1 == k {print $2}' "$dir/turns" | median)
    printf '%-34s %8.3f s (%.2f x text + its floor, %.3f s)\n' "  --listing=$form" "$tl" \
      "$(ratio "$tl" "$(echo "$tt + $tc" | bc -l)")" "$tc"
  done
  ta=$(awk '$1 == "a" {print $2}' "$dir/turns" | median)
  floors=$(for form in $forms; do awk -v k="c:$form" '$1 == k {print $2}' "$dir/turns" | median; done |
    paste -sd+ | bc -l)
  printf '%-34s %8.3f s (%.2f x text + their floors, %.3f s; %.2f x grep%s)\n' \
    "  text and --write=${forms// /,}" "$ta" "$(ratio "$ta" "$(echo "$tt + $floors" | bc -l)")" \
    "$floors" "$(ratio "$ta" "$g")" "${l:+, $(printf '%.2f' "$(ratio "$ta" "$l")") x limit}"
done

printf '%-34s %8s MiB\n' "peak memory, --since (every upload)" "$(peak_mib "$quillbox" --since=1980-01-01 /I "$busy" /O "$report")"
for form in $forms; do
  printf '%-34s %8s MiB (%s uploads, %s MB)\n' "peak memory, --listing=$form" \
    "$(peak_mib "$quillbox" --listing=$form /I "$busy" /O "$dir/listing.$form")" \
    "$(grep -c Uploaded "$busy")" "$(($(stat -c %s "$dir/listing.$form") / 1000000))"
done
printf '%-34s %8s MiB\n' "peak memory, busy log" "$(peak_mib "$quillbox" /I "$busy" /O "$report")"
printf '%-34s %8s MiB\n' "peak memory, log without uploads" "$(peak_mib "$quillbox" /I "$none" /O "$report")"
# A reader of standard output that stalls for 3 s holds the run back: its
# memory stays that of a run that is not held back.
stalled=$( (/usr/bin/time -f "%M" -o "$dir/rss" "$quillbox" /I "$busy" /O "$report" |
  (sleep 3; cat >/dev/null)) && awk '{printf "%.1f", $1 / 1024}' "$dir/rss")
printf '%-34s %8s MiB\n' "peak memory, stdout stalled 3 s" "$stalled"

per_upload() {  # nanoseconds per upload of a run on a log
  local log=$1 t n
  t=$(median_of "$quillbox" /I "$log" /O "$report")
  n=$(grep -c Uploaded "$log")
  echo "scale=3; $t * 1000000000 / $n" | bc
}
base=$(per_upload "$busy")
many=$(per_upload "$million")
double=$(per_upload "$(log_of double $((bytes * 2)))")
printf '%-34s %8.1f ns\n' "per upload, 200 callers" "$base"
printf '%-34s %8.1f ns (%.2f x)\n' "per upload, a million callers" "$many" "$(ratio "$many" "$base")"
printf '%-34s %8.1f ns (%.2f x)\n' "per upload, log twice the size" "$double" "$(ratio "$double" "$base")"

# A missed block start costs that block alone: the same log with the long
# line, against the busy log, run after run.
for _ in $(seq "$runs"); do
  echo "b $(seconds "$quillbox" /I "$busy" /O "$report")"
  echo "l $(seconds "$quillbox" /I "$long" /O "$report")"
done >"$dir/turns"
b=$(awk '$1 == "b" {print $2}' "$dir/turns" | median)
l=$(awk '$1 == "l" {print $2}' "$dir/turns" | median)
printf '%-34s %8.3f s (%.2f x the busy log)\n' "busy log with an 80 KB line" "$l" "$(ratio "$l" "$b")"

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
  printf '%-34s %8.3f s (%.2f x redirected)\n' "in tmux 80x25" "$t" "$(ratio "$t" "$q")"
else
  echo "in tmux 80x25: skipped, tmux is not installed"
fi
