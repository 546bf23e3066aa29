#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away prefix; CTest's emulator for the Windows build.
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh PREFIX            (only makes the prefix)
# The first caller makes the prefix (wineboot, once: later callers wait for it and then share it).
# Wine's own messages are off (WINEDEBUG=-all), and no Mono or Gecko installer is offered. Start-menu
# entries that a Windows installer makes stay inside the prefix: winemenubuilder, which would mirror
# them into the user's Linux menus, is off.
# Now and then Wine's own server drops a program's connection ("wine client error:0: recvmsg:
# Connection reset by peer"), seen when many programs start and end in a row as the tests do. That is
# a fault of Wine, not of the program: the program is then run once more, with a line that says so.
set -euo pipefail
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

errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
for attempt in 1 2; do
  : >"$errors"
  # Standard error goes on to the caller as it comes, and into a copy; standard output is untouched.
  { wine "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-; rc="${PIPESTATUS[0]}"; } 3>&1 || true
  if [ "$rc" -ne 0 ] && [ "$attempt" -eq 1 ] && grep -q '^wine client error:' "$errors"; then
    echo "wine-run: Wine's server dropped the connection of $1; running it once more" >&2
    continue
  fi
  exit "$rc"
done
