#!/usr/bin/env bash
# The bash completion file: options before the first switch, switches, and
# file names after /I and /O.
set -euo pipefail
source "$1/packaging/bash-completion/quillbox"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch callers.log callers.log.1.gz report.txt
fail() { echo "completion_test: $*" >&2; exit 1; }
complete_words() {  # the words typed so far, the last being completed
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _quillbox
  ((${#COMPREPLY[@]} == 0)) && return
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}
[[ $(complete_words quillbox --q) == "--quiet " ]] || fail "--q: $(complete_words quillbox --q)"
[[ $(complete_words quillbox -) == "--help --listing= --quiet --since= --until= --version -q " ]] || fail "-: $(complete_words quillbox -)"
[[ $(complete_words quillbox /) == "/I /M /O " ]] || fail "/: $(complete_words quillbox /)"
[[ $(complete_words quillbox /I call) == "callers.log callers.log.1.gz " ]] || fail "/I call"
[[ $(complete_words quillbox -q /i callers.log /o rep) == "report.txt " ]] || fail "/o rep"
[[ $(complete_words quillbox --listing=j) == "--listing=json " ]] || fail "--listing=j: $(complete_words quillbox --listing=j)"
# After a switch, no option is offered.
[[ $(complete_words quillbox /I callers.log -) == "" ]] || fail "after /I"
echo "completion_test: passed"
