#!/usr/bin/env bash
# The nightly job against the real logrotate: a writer appends a board's
# lines to callers.log, a line at a time as a board does (and the same
# lines to truth.log), while logrotate rotates it in each setup a sysop
# may have (nocreate: the board makes its log again; logrotate's create
# would move a log the board made between its rename and its create to a
# .backup, and lose it at the second such instant of an hour); --rotated, with and without --since, then gives the listing of
# everything written. copytruncate loses what comes between its copy and
# its truncation, so there the listing is that of what is on disk. Also
# a board clock an hour ahead of the host's, and a last line half written.
# In each setup --follow runs beside the writer from its first line, and is
# stopped by SIGTERM once all is written: its listing is then the one of
# --rotated over the files logrotate left (and with copytruncate no upload
# twice, none that was not written). Two more boards: one that keeps its
# log open until logrotate's postrotate HUP and one that writes each line
# in two pieces; and a follower killed halfway and started again with
# --state.
#   tests/logrotate_test.sh QUILLBOX
# Exits 77 (skipped) where logrotate is not installed.
set -euo pipefail
quillbox=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
logrotate=$(command -v logrotate || echo /usr/sbin/logrotate)
if [[ ! -x $logrotate ]]; then
  echo "logrotate_test: logrotate is not installed; skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; [[ -n ${KEEP:-} ]] || rm -rf "$work"' EXIT
fail() { echo "logrotate_test: $*" >&2; exit 1; }
export QUILLBOX_TEST_NOW=2030-01-01T00:00:00  # the report's time, if asked
today=$(date +%m-%d-%Y) iso_today=$(date +%F)

# writer DIR SECONDS OPENING: a call (header, caller line, upload) at a
# time, each line appended on its own; OPENING=each writes an opening line
# into every log it finds empty or missing, as a board that opens a new log
# does, else only the first.
writer() {
  local dir=$1 end=$((SECONDS + $2)) opening=$3 k=0 seconds line
  put() {
    printf '%s\r\n' "$1" >>"$dir/callers.log"
    printf '%s\r\n' "$1" >>"$dir/truth.log"
  }
  [[ -s $dir/callers.log ]] ||
    put "This callers log was started $today 00:00:01 . <<<<<<<<<<<<"
  while ((SECONDS < end)); do
    k=$((k + 1))
    seconds=$((3600 + k * 7))
    printf -v line '%02d:%02d' $((seconds / 3600)) $((seconds % 3600 / 60))
    if [[ $opening == each && ! -s $dir/callers.log ]]; then
      put "This callers log was started $today $line:00 . <<<<<<<<<<<<"
    fi
    put "*** CALLER # $k on Node $((k % 4 + 1)) ***"
    put "Caller $((k % 37)) called at $line"
    put "     Uploaded FILE$k.ZIP at $line"
    sleep 0.002
  done
}

# held_writer DIR SECONDS HOW: the same calls from a board that keeps its
# log open, opening it again on SIGHUP (HOW=held), or that writes each line
# in two pieces a moment apart (HOW=pieces); its pid in DIR/writer.pid.
held_writer() {
  python3 - "$@" <<'PY'
import os, signal, sys, time
dir, seconds, how = sys.argv[1], float(sys.argv[2]), sys.argv[3]
path = os.path.join(dir, "callers.log")
with open(os.path.join(dir, "writer.pid"), "w") as f:
    f.write(str(os.getpid()))
reopen = [False]
signal.signal(signal.SIGHUP, lambda *_: reopen.__setitem__(0, True))
log = open(path, "ab", buffering=0)
truth = open(os.path.join(dir, "truth.log"), "ab", buffering=0)
def put(line):
    data = (line + "\r\n").encode()
    if how == "pieces":
        log.write(data[: len(data) // 2])
        time.sleep(0.003)
        log.write(data[len(data) // 2 :])
    else:
        log.write(data)
    truth.write(data)
end, k = time.time() + seconds, 0
while time.time() < end:
    if reopen[0]:
        reopen[0] = False
        log.close()
        log = open(path, "ab", buffering=0)
    k += 1
    s = 3600 + k * 7
    at = "%02d:%02d" % (s // 3600, s % 3600 // 60)
    put("*** CALLER # %d on Node %d ***" % (k, k % 4 + 1))
    put("Caller %d called at %s" % (k % 37, at))
    put("     Uploaded FILE%d.ZIP at %s" % (k, at))
    time.sleep(0.002)
PY
}

# follow DIR ARGS...: quillbox --follow in DIR from now, in the background
# (its pid in DIR/follow.pid), its outputs follow.txt and follow.csv.
follow() {
  local dir=$1
  shift
  (cd "$dir" && exec "$quillbox" --quiet --follow --interval=0.2 "$@" \
    --write=csv:follow.csv /I callers.log /O follow.txt 2>>follow.err) &
  echo $! >"$dir/follow.pid"
}

# stop DIR: the follower stopped by SIGTERM, ending 0.
stop() {
  local dir=$1 status=0
  kill -TERM "$(cat "$dir/follow.pid")"
  wait "$(cat "$dir/follow.pid")" || status=$?
  ((status == 0)) || fail "$dir: the follower ended $status: $(cat "$dir/follow.err")"
}

# followed NAME: the follower's listing against --rotated over the files
# left (found.txt); with copytruncate, its uploads each written, once.
followed() {
  local name=$1 dir=$work/$1
  if [[ $name == copytruncate ]]; then
    python3 - "$dir" <<'PY' || fail "copytruncate: the follower's uploads are not those written"
import csv, sys
dir = sys.argv[1]
written = [l.split()[1] for l in open(dir + "/truth.log", encoding="latin-1")
           if l.startswith("     Uploaded ")]
listed = [row["file"] for row in csv.DictReader(open(dir + "/follow.csv", encoding="utf-8"))]
order = {f: i for i, f in enumerate(written)}
assert len(listed) == len(set(listed)), "an upload listed twice"
assert all(f in order for f in listed), "an upload never written"
assert len(listed) > len(written) // 2, "most uploads lost: %d of %d" % (len(listed), len(written))
PY
    return
  fi
  cmp -s "$dir/follow.txt" "$dir/found.txt" ||
    fail "$name: the follower's listing is not --rotated's over the files left ($(grep found "$dir/follow.txt") against $(grep found "$dir/found.txt")): $(cat "$dir/follow.err")"
}

# rotate DIR CONFIG_BODY COUNT: logrotate forced COUNT times, a second and
# a bit apart (dated names of seconds differ), with its own state file.
rotate() {
  local dir=$1 body=$2 count=$3 i
  printf '%s {\n%s\n}\n' "$dir/callers.log" "$body" >"$dir/rotate.conf"
  chmod 644 "$dir/rotate.conf"
  for ((i = 0; i < count; i++)); do
    sleep 1.1
    "$logrotate" -f -s "$dir/state" "$dir/rotate.conf" 2>>"$dir/logrotate.err" || true
  done
}

# report DIR OUT ARGS...: quillbox in DIR, its status 0 and no diagnostic
# but the warnings `allowed` matches.
report() {
  local dir=$1 out=$2 err status=0
  shift 2
  err=$(cd "$dir" && "$quillbox" --quiet "$@" /O "$out" 2>&1) || status=$?
  ((status == 0)) || fail "$dir: quillbox $* ended $status: $err"
  if [[ -n $err && ! $err =~ ^(quillbox:[^$'\n']*warning: (it ends with a caller header|the last line|no such log)[^$'\n']*($'\n'|$))+$ ]]; then
    fail "$dir: quillbox $* said: $err"
  fi
}

setups=(
  "numbered|rotate 20
compress
delaycompress
nocreate"
  "epoch|rotate 20
dateext
dateformat -%Y%m%d-%s
compress
delaycompress
nocreate"
  "hourly|rotate 20
dateext
dateformat -%Y%m%d%H
nocreate"
  "daily|rotate 20
dateext
dateformat .%Y-%m-%d
compress
nocreate"
  "seconds|rotate 20
dateext
dateformat .%Y%m%d%H%M%S
delaycompress
compress
nocreate"
  "copytruncate|rotate 20
copytruncate
compress
delaycompress"
)
opening="This callers log was started $today 00:00:01 . <<<<<<<<<<<<"
boards=()  # the writers and logrotate runs, which the followers outlast
for setup in "${setups[@]}"; do
  name=${setup%%|*}
  mkdir -p "$work/$name"
  printf '%s\r\n' "$opening" | tee "$work/$name/truth.log" >"$work/$name/callers.log"
  follow "$work/$name"
  (writer "$work/$name" 4 first) &
  boards+=($!)
  (rotate "$work/$name" "${setup#*|}" 3) &
  boards+=($!)
done
# Boards that hold their log until logrotate's HUP, or write in pieces.
for how in held pieces; do
  dir=$work/$how
  mkdir -p "$dir"
  printf '%s\r\n' "$opening" | tee "$dir/truth.log" >"$dir/callers.log"
  follow "$dir"
  (held_writer "$dir" 4 "$how") &
  boards+=($!)
  (sleep 0.3 && rotate "$dir" "rotate 20
compress
delaycompress
nocreate
postrotate
  kill -HUP \$(cat $dir/writer.pid)
endscript" 3) &
  boards+=($!)
done
# A follower killed halfway, and started again with its state.
dir=$work/state
mkdir -p "$dir"
printf '%s\r\n' "$opening" | tee "$dir/truth.log" >"$dir/callers.log"
follow "$dir" --rotated --state=s.qb
(writer "$dir" 4 first) &
boards+=($!)
(rotate "$dir" "rotate 20
nocreate" 3) &
boards+=($!)
# A writing (and its state) asked for, since the board never goes quiet,
# then the kill; the state then holds a log since rotated, proven where
# it is now.
(sleep 1.7 && kill -USR1 "$(cat "$dir/follow.pid")" &&
  sleep 0.5 && kill -KILL "$(cat "$dir/follow.pid")") &
sleep 2.5
: >"$dir/follow.err"
follow "$dir" --rotated --state=s.qb --verbose
# A board clock an hour ahead, checked below: each log opens with today's
# date (a board that opens a new log).
mkdir -p "$work/ahead"
(writer "$work/ahead" 4 each) &
(rotate "$work/ahead" "rotate 20
dateext
dateformat -%Y%m%d-%s
compress
delaycompress
nocreate" 3) &
# Everything written and rotated: then the followers are stopped.
for pid in "${boards[@]}"; do wait "$pid"; done
sleep 1
for setup in "${setups[@]}" "held|" "pieces|" "state|"; do
  stop "$work/${setup%%|*}"
done
wait

for setup in "${setups[@]}"; do
  name=${setup%%|*}
  dir=$work/$name
  rotated=$(find "$dir" -name 'callers.log?*' | wc -l)
  ((rotated >= 1)) || fail "$name: logrotate made no rotated log: $(cat "$dir/logrotate.err")"
  report "$dir" found.txt --rotated /I callers.log
  report "$dir" since.txt --rotated --since="$iso_today" /I callers.log
  if [[ $name == copytruncate ]]; then
    # What is on disk, oldest first: the numbered logs, then the log, each
    # a log of its own (a caller line lost between a copy and its
    # truncation leaves a header at one's end, told of at the seam).
    truth=()
    for n in $(cd "$dir" && ls callers.log.* | sed -E 's/^callers\.log\.([0-9]+).*/\1/' | sort -rn); do
      truth+=(/I "$(cd "$dir" && ls callers.log."$n"*)")
    done
    truth+=(/I callers.log)
  else
    truth=(/I truth.log)
  fi
  report "$dir" truth.txt "${truth[@]}"
  report "$dir" truth_since.txt --since="$iso_today" "${truth[@]}"
  cmp -s "$dir/found.txt" "$dir/truth.txt" ||
    fail "$name: --rotated is not the listing of what was written ($(grep found "$dir/found.txt") against $(grep found "$dir/truth.txt"))"
  cmp -s "$dir/since.txt" "$dir/truth_since.txt" ||
    fail "$name: --rotated --since=$iso_today is not the listing of what was written"
  grep -q 'uploaded [1-9][0-9]* files' "$dir/found.txt" || fail "$name: an empty listing"
  followed "$name"
done
for how in held pieces state; do
  dir=$work/$how
  report "$dir" found.txt --rotated /I callers.log
  report "$dir" truth.txt /I truth.log
  cmp -s "$dir/found.txt" "$dir/truth.txt" ||
    fail "$how: --rotated is not the listing of what was written"
  followed "$how"
done
grep -q "^quillbox: reading callers.log.1 from byte " "$work/state/follow.err" ||
  fail "state: the follower started again did not take up its state: $(cat "$work/state/follow.err")"

# The board's clock an hour ahead: the host last wrote the rotated logs
# before its midnight, and they hold today's calls. They are read all the
# same.
dir=$work/ahead
find "$dir" -name 'callers.log-*' -exec touch -d "yesterday 23:30" {} +
report "$dir" since.txt --rotated --since="$iso_today" /I callers.log
report "$dir" truth.txt --since="$iso_today" /I truth.log
if ! cmp -s "$dir/since.txt" "$dir/truth.txt"; then
  (cd "$dir" && ls -l --time-style=full-iso && "$quillbox" --quiet --verbose --rotated \
    --since="$iso_today" /I callers.log /O again.txt; diff since.txt truth.txt) >&2 || true
  fail "ahead: a rotated log written just before the host's midnight was left out"
fi

# A last line half written, as a board's sector buffers leave it.
dir=$work/half
mkdir -p "$dir"
writer "$dir" 1 first
report "$dir" whole.txt /I callers.log
printf '     Uploaded HALF' >>"$dir/callers.log"
err=$(cd "$dir" && "$quillbox" --quiet /I callers.log /O half.txt 2>&1) ||
  fail "half: a half-written last line ended $?: $err"
[[ $err == *"warning: the last line has no line end yet"* ]] || fail "half: said '$err'"
cmp -s "$dir/half.txt" "$dir/whole.txt" || fail "half: the listing is not that of the whole lines"
echo "logrotate_test: every setup's listing holds what was written"
