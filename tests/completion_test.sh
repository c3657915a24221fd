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
[[ $(complete_words quillbox -) == "--follow --help --interval= --listing= --quiet --rotated --since= --state= --title= --until= --verbose --version --write= -q " ]] || fail "-: $(complete_words quillbox -)"
[[ $(complete_words quillbox /) == "/I /M /O " ]] || fail "/: $(complete_words quillbox /)"
[[ $(complete_words quillbox /I call) == "callers.log callers.log.1.gz " ]] || fail "/I call"
[[ $(complete_words quillbox -q /i callers.log /o rep) == "report.txt " ]] || fail "/o rep"
[[ $(complete_words quillbox --listing=j) == "--listing=json " ]] || fail "--listing=j: $(complete_words quillbox --listing=j)"
# As bash cuts a word at "=": the value alone.
[[ $(complete_words quillbox --listing = j) == "json " ]] || fail "--listing = j: $(complete_words quillbox --listing = j)"
[[ $(complete_words quillbox --listing =) == "ansi csv html json text " ]] || fail "--listing ="
[[ $(complete_words quillbox -q --since = y) == "yesterday " ]] || fail "--since = y"
[[ $(complete_words quillbox --until t) == "today " ]] || fail "--until t"
[[ $(complete_words quillbox --write=h) == "--write=html: " ]] || fail "--write=h: $(complete_words quillbox --write=h)"
[[ $(complete_words quillbox --write=csv:rep) == "--write=csv:report.txt " ]] || fail "--write=csv:rep: $(complete_words quillbox --write=csv:rep)"
[[ $(complete_words quillbox --state=rep) == "--state=report.txt " ]] || fail "--state=rep: $(complete_words quillbox --state=rep)"
[[ $(complete_words quillbox --state = rep) == "report.txt " ]] || fail "--state = rep"
# After a switch, no option is offered.
[[ $(complete_words quillbox /I callers.log -) == "" ]] || fail "after /I"

# In a real interactive bash, in tmux: what a person sees after Tab.
if command -v tmux >/dev/null; then
  socket="quillbox-completion-$$"
  tmux -L "$socket" -f /dev/null new-session -d -s c -x 100 -y 10 \
    "cd '$work' && bash --norc --noprofile -i"
  trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
  typed() {  # types the line and a Tab; the screen's last command line
    tmux -L "$socket" send-keys -t c C-u "$1" Tab
    local screen="" tries
    for ((tries = 0; tries < 50; tries++)); do
      sleep 0.1
      screen=$(tmux -L "$socket" capture-pane -p -t c | grep -a 'quillbox' | tail -1)
      [[ $screen == *"$2"* ]] && break
    done
    echo "$screen"
  }
  tmux -L "$socket" send-keys -t c "PS1='$ '; source '$1/packaging/bash-completion/quillbox'" Enter
  # (capture-pane drops the blank a completed word is followed by.)
  for pair in "quillbox --listing=j|quillbox --listing=json" \
    "quillbox --since=yes|quillbox --since=yesterday" \
    "quillbox --until=to|quillbox --until=today" \
    "quillbox --lis|quillbox --listing=" \
    "quillbox /I callers.log.1|quillbox /I callers.log.1.gz"; do
    line=$(typed "${pair%%|*}" "${pair#*|}")
    [[ $line == *"${pair#*|}" ]] || fail "in bash, ${pair%%|*} then Tab: '$line'"
  done
else
  echo "completion_test: tmux is not installed: the interactive bash is not tried"
fi
echo "completion_test: passed"
