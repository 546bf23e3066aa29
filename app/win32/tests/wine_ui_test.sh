#!/usr/bin/env bash
# End to end under Xvfb and Wine: zq5826-writer.exe, started with an empty settings key, is driven by
# zq5826-writer-uitest.exe (port chosen through the dialog as COM5, a Wine COM port linked to
# zq5826-sim's terminal; File > Send; the open dialog; "Programing completed."; Quit); a second
# program run quits half way through the transfer; a third one chooses the fast writer at 38400 bit/s
# in Settings > "Fast and verified..." and sends with it (the verify's text shown); a fourth one sends
# once an FTDI adapter with a 16 ms latency timer on COM5 is planted in the registry (the completion
# box has the hint on its second line); a fifth one runs at 144 DPI, started with the image as its
# argument, and sends it with File > Send Again. Then the board's
# flash dump must equal the image, and the registry must hold "Port" and "LastFile" as REG_SZ and
# "FastWriter" and "BitRate" as REG_DWORD. Pictures of the windows and boxes are kept as PNG files (win32_*.png) in PICTURE_DIR.
#
# Usage: wine_ui_test.sh WINDOWS_BUILD_DIR ZQ5826_SIM [PICTURE_DIR]
#   PICTURE_DIR defaults to WINDOWS_BUILD_DIR/screenshots. KEEP=1 keeps the Wine prefix and logs.
set -euo pipefail

build=$(realpath "$1")
sim=$(realpath "$2")
pictures=$(realpath -m "${3:-$build/screenshots}")
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
image="$source_dir/examples/greeting/greeting.mot"
image_binary="$source_dir/examples/greeting/greeting.bin"
writer="$build/app/win32/zq5826-writer.exe"
driver="$build/app/win32/tests/zq5826-writer-uitest.exe"
key='HKCU\Software\VB and VBA Settings\ZQ5826VevurOd\Startup'

work=$(mktemp -d "$build/wine-ui.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid="" sim_pid="" pictures_pid=""
finish() {
  [ -n "$pictures_pid" ] && kill "$pictures_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  # Every Wine process ends before its X server does (one that loses its display mid-way crashes).
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap finish EXIT

# A screen of our own; Xvfb picks a free display number.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"

echo "== Wine prefix (wineboot)"
wineboot -i >"$work/wineboot.log" 2>&1
# Wine draws the windows' frames itself on a virtual desktop, as Windows does; so the outer sizes and
# the pictures are those of a Windows desktop.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
# The settings key, present and empty.
wine reg add "$key" /f >/dev/null 2>&1
# The desktop of this Wine session was made without the setting; the next session uses it.
wineserver -w
# The session's server, kept until the end, with its messages in a log: it opens the COM port's
# terminal and so gets its hang-up when the board is reset, on which it lists all its objects.
wineserver -p 2>"$work/wineserver.log"

echo "== zq5826-sim on COM5"
dump="$work/flash.bin"
# Paced at a quarter of a real board's speed, so that the progress window is still on the screen
# when its picture is taken during the contents transfer.
"$sim" --speed 0.25 --dump "$dump" --link "$WINEPREFIX/dosdevices/com5" >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -L "$WINEPREFIX/dosdevices/com5" ] && break; sleep 0.1; done

echo "== zq5826-writer.exe, driven"
mkdir -p "$pictures"
rm -f "$pictures"/win32_*.png "$pictures"/*.request
# Takes the pictures that the driver asks for: NAME.request holds "X Y WIDTH HEIGHT" on the screen.
(
  while :; do
    for request in "$pictures"/*.request; do
      [ -e "$request" ] || continue
      read -r x y w h <"$request"
      import -window root -crop "${w}x${h}+${x}+${y}" +repage "${request%.request}.png" 2>/dev/null || true
      rm -f "$request"
    done
    sleep 0.05
  done
) &
pictures_pid=$!
status=0
wine "$driver" "$(winepath -w "$writer")" "$(winepath -w "$image")" COM5 "$(winepath -w "$pictures")" || status=1

echo "== zq5826-writer.exe again, Quit during the run"
# The board back in boot mode, as after a power cycle.
kill -HUP "$sim_pid"
wine "$driver" "$(winepath -w "$writer")" "$(winepath -w "$image")" COM5 "$(winepath -w "$pictures")" \
  quit-during-run || status=1

echo "== zq5826-writer.exe again, the fast writer chosen and sent"
# The board back in boot mode, as after a power cycle.
kill -HUP "$sim_pid"
wine "$driver" "$(winepath -w "$writer")" "$(winepath -w "$image")" COM5 "$(winepath -w "$pictures")" \
  fast-writer || status=1

echo "== zq5826-writer.exe again, COM5 on an FTDI adapter with a 16 ms latency timer"
parameters='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1B2C3D4\0000\Device Parameters'
wine reg add "$parameters" /v PortName /t REG_SZ /d COM5 /f >/dev/null 2>&1
wine reg add "$parameters" /v LatencyTimer /t REG_DWORD /d 16 /f >/dev/null 2>&1
kill -HUP "$sim_pid"
wine "$driver" "$(winepath -w "$writer")" "$(winepath -w "$image")" COM5 "$(winepath -w "$pictures")" \
  adapter-hint || status=1

echo "== zq5826-writer.exe again, at 144 DPI (a 150 % display), started with the image as its argument"
wine reg delete 'HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1B2C3D4' /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
wine reg add 'HKEY_CURRENT_CONFIG\Software\Fonts' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
kill -HUP "$sim_pid"
wine "$driver" "$(winepath -w "$writer")" "$(winepath -w "$image")" COM5 "$(winepath -w "$pictures")" \
  dpi-144 || status=1

kill "$pictures_pid"; pictures_pid=""
kill -TERM "$sim_pid"; wait "$sim_pid" || true; sim_pid=""
if python3 - "$dump" "$image_binary" <<'PY'
import sys
dump = open(sys.argv[1], 'rb').read()
image = open(sys.argv[2], 'rb').read()
sys.exit(0 if dump == image + b'\xff' * (0x20000 - len(image)) else 1)
PY
then echo "ok: the flash dump equals the image"; else echo "FAILED: the flash dump equals the image"; status=1; fi

settings=$(wine reg query "$key" 2>/dev/null | tr -d '\r')
echo "$settings"
expect() { # value name, its data
  if grep -Eq "^ +$1 +REG_SZ +$(printf '%s' "$2" | sed 's/[][\.*^$]/\\&/g')\$" <<<"$settings"; then
    echo "ok: $1 is REG_SZ \"$2\""
  else
    echo "FAILED: $1 is REG_SZ \"$2\""; status=1
  fi
}
expect Port COM5
expect LastFile "$(winepath -w "$image")"
# The fast writer's two values, as the dialog's OK stored them.
for value in "FastWriter 0x1" "BitRate 0x9600"; do
  set -- $value
  if grep -Eq "^ +$1 +REG_DWORD +$2\$" <<<"$settings"; then
    echo "ok: $1 is REG_DWORD $2"
  else
    echo "FAILED: $1 is REG_DWORD $2"; status=1
  fi
done

echo "pictures in $pictures"
[ "$status" -eq 0 ] && echo "WINE UI TEST PASSED" || echo "WINE UI TEST FAILED"
exit "$status"
