#!/usr/bin/env bash
# Runs a Windows program under Wine in a throw-away prefix; CTest's emulator for the Windows build.
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#   scripts/wine-run.sh PREFIX            (only makes the prefix)
# The first caller makes the prefix (wineboot, once: later callers wait for it and then share it).
# Wine's own messages are off (WINEDEBUG=-all), and no Mono or Gecko installer is offered. Start-menu
# entries that a Windows installer makes stay inside the prefix: winemenubuilder, which would mirror
# them into the user's Linux menus, is off.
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
exec wine "$@"
