#!/usr/bin/env bash
# tools/check_layers on a small tree of its own: a tree that keeps the
# README's table passes; an include the table does not allow, a row that
# names a folder below it, and a folder without a row each fail, named.
set -euo pipefail
tool=$1/tools/check_layers
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_layers_test: $*" >&2; exit 1; }

tree() {  # a fresh tree: the README's table as given, three folders
  rm -rf "$work/t"
  mkdir -p "$work/t/tools" "$work/t/src/base" "$work/t/src/log" "$work/t/src/run"
  cp "$tool" "$work/t/tools/"
  printf '# T\n\n## Layout\n\n| folder | holds | may include |\n|---|---|---|\n%s\n\n## After\n\n| `src/x/` | not read | run |\n' "$1" >"$work/t/README.md"
  echo '#include "base/a.h"' >"$work/t/src/log/l.cc"
  echo '#include "log/l.h"' >"$work/t/src/run/r.cc"
  echo '#include "run/r.h"' >"$work/t/src/main.cc"
}
rows='| `src/base/` | b | nothing of ours |
| `src/log/` | l | base |
| `src/run/` | r | base, log |
| `src/main.cc` | m | run |'

tree "$rows"
out=$("$work/t/tools/check_layers") || fail "a tree that keeps its layers failed: $out"

tree "$rows"
echo '#include "run/r.h"' >>"$work/t/src/log/l.cc"
out=$("$work/t/tools/check_layers") && fail "log/ including run/ passed"
[[ $out == *"src/log/l.cc:2: includes run/r.h"* ]] || fail "not named: $out"

tree "$rows"
echo '#include "log/l.h"' >"$work/t/src/main.cc"
out=$("$work/t/tools/check_layers") && fail "main.cc including log/ passed"
[[ $out == *"src/main.cc:1: includes log/l.h"* ]] || fail "not named: $out"

tree "${rows/'| b | nothing of ours |'/'| b | log |'}"
out=$("$work/t/tools/check_layers") && fail "a row naming a later one passed"
[[ $out == *"base may include log, which is not a row above it"* ]] || fail "not named: $out"

tree "$rows"
mkdir "$work/t/src/extra"
out=$("$work/t/tools/check_layers") && fail "a folder without a row passed"
[[ $out == *"src/extra/ has no row"* ]] || fail "not named: $out"
echo "check_layers_test: passed"
