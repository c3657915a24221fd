#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the .deb, then checks
# that each holds a working quillbox and its manual page.
#   tests/install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_tree() {  # ROOT: bin/quillbox, its manual page, copyright, changelog,
               # the systemd examples, the bash completion
  local root=$1
  [[ -x $root/bin/quillbox ]] || { echo "no $root/bin/quillbox" >&2; exit 1; }
  [[ $("$root/bin/quillbox" --version) == "QUILLBOX 3.1"* ]] ||
    { echo "$root/bin/quillbox --version is wrong" >&2; exit 1; }
  zcat "$root/share/man/man1/quillbox.1.gz" | cmp - "$source/man/quillbox.1"
  # The manual, as man shows it on a terminal of 80 columns, fits them.
  if command -v man >/dev/null; then
    local wide
    wide=$(MANWIDTH=80 man -l "$source/man/quillbox.1" 2>/dev/null |
      python3 -c 'import sys; [print(l, end="") for l in sys.stdin if len(l.rstrip("\n")) > 80]')
    [[ -z $wide ]] || { echo "manual lines over 80 columns:" >&2; echo "$wide" >&2; exit 1; }
  fi
  local doc=$root/share/doc/quillbox
  head -1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    { echo "$doc/copyright is not in the machine-readable format" >&2; exit 1; }
  grep -q '^License: Expat$' "$doc/copyright"
  zcat "$doc/changelog.gz" | head -1 | grep -q '^quillbox (3.1) '
  grep -q '^ExecStart=/usr/bin/quillbox --quiet /I ' "$doc/examples/quillbox.service"
  grep -q '^complete -F _quillbox quillbox$' "$root/share/bash-completion/completions/quillbox"
  grep -q '^OnCalendar=' "$doc/examples/quillbox.timer"
  grep -q '^ExecStart=/usr/bin/quillbox --quiet --follow ' "$doc/examples/quillbox-follow.service"
  grep -q '^Restart=on-failure$' "$doc/examples/quillbox-follow.service"
  grep -q '^StateDirectory=quillbox$' "$doc/examples/quillbox-follow.service"

  (cd "$scratch" && "$root/bin/quillbox" /I "$source/examples/callers.log" \
    /O "$scratch/uploads.txt" >/dev/null)
  cmp "$scratch/uploads.txt" "$source/tests/golden/sample_report.txt"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

if command -v dpkg-deb >/dev/null; then
  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" \
    -B "$scratch/deb" >/dev/null)
  deb=$(ls "$scratch"/deb/quillbox_3.1*_*.deb)
  [[ $(dpkg-deb -f "$deb" Package) == quillbox ]]
  [[ $(dpkg-deb -f "$deb" Version) == 3.1* ]]
  dpkg-deb -f "$deb" Depends | grep -q libc6
  [[ $(dpkg-deb -f "$deb" Maintainer) != *@localhost* ]]
  dpkg -x "$deb" "$scratch/unpacked"
  check_tree "$scratch/unpacked/usr"
  if command -v lintian >/dev/null; then
    # Errors and warnings fail; the informational tags do not.
    lintian --allow-root --fail-on error,warning "$deb" >&2
  else
    echo "install test: lintian missing, the package is not linted" >&2
  fi
else
  echo "install test: dpkg-deb missing, the package is not checked" >&2
fi
echo "installed tree and package are sound"
