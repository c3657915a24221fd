#!/usr/bin/env bash
# Sends pairs and triples of signals at random moments of a run, with
# standard output redirected and in a tmux terminal, and counts the runs
# that ended cleanly: status 128+n for one of the signals sent, the old
# report intact, no temporary file, and in tmux the terminal's modes as
# before with the cursor shown. Not part of the suite (it takes a while);
# its counts go in the notes of changes to the signal handling.
#
#   tests/signal_races.sh [RUNS_EACH] [BUILD_DIR]    (defaults: 20, build)
set -euo pipefail
runs=${1:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${2:-$root/build}
quillbox=$build/quillbox
work=$(mktemp -d /tmp/quillbox-races-XXXXXX)
trap 'tmux -S "$work/tmux" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# A log that takes a few hundred milliseconds to scan.
"$build/quillbox_make_log" $((256 << 20)) 200 50 7 >"$work/callers.log"

combos=("HUP TERM" "TERM TERM" "INT HUP" "TERM HUP INT" "USR1 TERM ALRM")

clean() {  # status signals...: exit 0 when the run ended cleanly
  local status=$1 sig ok=1
  shift
  for sig in "$@"; do
    [[ $status -eq $((128 + $(kill -l "$sig"))) ]] && ok=0
  done
  [[ $ok -eq 0 && $(cat "$work/r.txt") == "old report" ]] || return 1
  [[ -z $(find "$work" -maxdepth 1 -name '.*quillbox-*' -print -quit) ]]
}

# A random moment within the first two thirds of a run.
start=$(date +%s%N)
"$quillbox" /I "$work/callers.log" /O "$work/r.txt" >/dev/null
span_ms=$((($(date +%s%N) - start) / 1500000))
pause() { sleep "$(printf '0.%03d' $((RANDOM % span_ms)))"; }
echo "runs of $((span_ms * 3 / 2)) ms; signals within the first $span_ms ms"

echo "redirected:"
for combo in "${combos[@]}"; do
  good=0 early=0
  for ((i = 0; i < runs; ++i)); do
    echo "old report" >"$work/r.txt"
    find "$work" -maxdepth 1 -name '.*quillbox-*' -delete
    (cd "$work" && set -m && exec "$quillbox" /I callers.log /O r.txt >/dev/null) &
    pid=$!
    pause
    for sig in $combo; do kill -s "$sig" "$pid" 2>/dev/null || true; done
    status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    if [[ $status -eq 0 ]]; then
      early=$((early + 1))
    elif clean "$status" $combo; then
      good=$((good + 1))
    else
      echo "  $combo: status $status, report: $(head -c 20 "$work/r.txt")"
    fi
  done
  echo "  $combo: $good of $((runs - early)) clean ($early ended before the signals)"
done

command -v tmux >/dev/null || { echo "tmux: not installed, skipped"; exit 0; }
echo "in tmux (80x25):"
for combo in "${combos[@]}"; do
  good=0 early=0
  for ((i = 0; i < runs; ++i)); do
    echo "old report" >"$work/r.txt"
    find "$work" -maxdepth 1 -name '.*quillbox-*' -delete
    rm -f "$work/status" "$work/pid"
    cat >"$work/script" <<EOF
stty -g > before
sh -c 'echo \$\$ > pid; exec $quillbox /I callers.log /O r.txt'
echo \$? > status.tmp; stty -g > after; mv status.tmp status
exec sleep 600
EOF
    tmux -S "$work/tmux" -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
      "sh $work/script"
    until [[ -s $work/pid ]]; do sleep 0.01; done
    pause
    for sig in $combo; do kill -s "$sig" "$(cat "$work/pid")" 2>/dev/null || true; done
    until [[ -e $work/status ]]; do sleep 0.01; done
    cursor=$(tmux -S "$work/tmux" display -p -t 0 '#{cursor_flag}')
    tmux -S "$work/tmux" kill-server
    status=$(cat "$work/status")
    if [[ $status -eq 0 ]]; then
      early=$((early + 1))
    elif clean "$status" $combo &&
      cmp -s "$work/before" "$work/after" && [[ $cursor == 1 ]]; then
      good=$((good + 1))
    else
      echo "  $combo: status $status, cursor $cursor"
    fi
  done
  echo "  $combo: $good of $((runs - early)) restored and clean ($early ended before the signals)"
done
