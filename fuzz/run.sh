#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan)
# and runs each one in turn on a copy of its seed corpus.
#
#   fuzz/run.sh [SECONDS_EACH]          (default 20)
#   fuzz/run.sh -runs=10000000          (a fixed number of executions)
#
# A finding stops the run with a non-zero status; the crashing input is left
# in $FUZZ_DIR (default build-fuzz/findings) to be kept as a regression test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
limit=${1:-20}
[[ $limit == -* ]] || limit=-max_total_time=$limit
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (apt-get install clang)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLBOX_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j --target fuzz_scan fuzz_command_line fuzz_keys fuzz_print >/dev/null

findings=${FUZZ_DIR:-$build/findings}
mkdir -p "$findings"
for target in scan command_line keys print; do
  corpus=$build/corpus/$target
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target/"* "$corpus/" 2>/dev/null || true
  echo "fuzz_$target ($limit)"
  status=0
  "$build/fuzz_$target" "$limit" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" >"$build/$target.out" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|SUMMARY|Done)" "$build/$target.out" || true
  if [[ $status -ne 0 ]]; then
    grep -E "ERROR|#[0-9]+ " "$build/$target.out" | head -20 >&2
    echo "fuzz_$target found a fault (status $status), see $build/$target.out" >&2
    exit 1
  fi
done
