#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away prefix; CTest's emulator for the Windows build.
#   scripts/wine-run.sh [--test-program] PREFIX PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh PREFIX            (only makes the prefix)
# The first caller makes the prefix (wineboot, once: later callers wait for it and then share it).
# Wine's own messages are off (WINEDEBUG=-all), and no Mono or Gecko installer is offered. Start-menu
# entries that a Windows installer makes stay inside the prefix: winemenubuilder, which would mirror
# them into the user's Linux menus, is off.
# Now and then Wine fails a program that has done nothing wrong, seen when many programs start and
# end in a row as the tests do: its server drops the program's connection ("wine client error:0:
# recvmsg: Connection reset by peer"), the program cannot reach the server that is still ending
# ("wine: a wine server seems to be running, but I cannot connect to it."), or the program ends with
# an error before its first word. The
# program is then run once more, with a line that says so. The second sign holds only for programs
# that always speak before they can fail, which --test-program says (GoogleTest programs, which CTest
# runs through this script, print a line as they start).
set -euo pipefail
test_program=0
if [ "${1:-}" = --test-program ]; then test_program=1; shift; fi
prefix="$(realpath -m "$1")"; shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=
if ! command -v wine >/dev/null; then
  echo "wine-run: wine is not installed (scripts/install-deps.sh installs it)" >&2
  exit 127
fi
mkdir -p "$(dirname "$prefix")"
{
  flock 9
  if [ ! -f "$prefix/.zq-ready" ]; then
    rm -rf "$prefix"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine-run: wineboot did not make the prefix $prefix" >&2
      exit 125
    fi
    touch "$prefix/.zq-ready"
  fi
} 9>"$prefix.lock"
[ $# -gt 0 ] || exit 0

copies="$(mktemp -d)"
trap 'rm -rf "$copies"' EXIT
for attempt in 1 2; do
  # Both streams go on to the caller as they come, and into copies; the program's status is kept
  # in a file, as the left side of a pipe runs in a shell of its own.
  { wine "$@" 2>&1 1>&3 3>&- | tee "$copies/errors" >&2 3>&-; echo "${PIPESTATUS[0]}" >"$copies/status"; } 3>&1 \
    | tee "$copies/output" || true
  rc="$(cat "$copies/status")"
  if [ "$rc" -ne 0 ] && [ "$attempt" -eq 1 ]; then
    reason=""
    if grep -q '^wine client error:' "$copies/errors"; then
      reason="Wine's server dropped the connection of $1"
    elif grep -q '^wine: a wine server seems to be running, but I cannot connect to it' "$copies/errors"; then
      reason="Wine could not reach its server for $1"
    elif [ "$test_program" -eq 1 ] && [ ! -s "$copies/errors" ] && [ ! -s "$copies/output" ]; then
      reason="$1 ended with status $rc before its first word"
    fi
    if [ -n "$reason" ]; then
      echo "wine-run: $reason; running it once more" >&2
      continue
    fi
  fi
  exit "$rc"
done
