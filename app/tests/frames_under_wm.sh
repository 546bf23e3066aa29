#!/usr/bin/env bash
# The desktop program's windows under a real window manager (openbox on Xvfb): the outer rectangles,
# frames included, measured from outside the program with xwininfo, are those the program gives:
# main window 449,157 228x117; port selection dialog 500,200 194x200; progress window at 424,180
# with a client area of 220x82.
# Usage: frames_under_wm.sh SHOW_WINDOWS_PROGRAM
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid="" wm_pid="" shown_pid=""
finish() {
  for pid in "$shown_pid" "$wm_pid" "$xvfb_pid"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap finish EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done

mkfifo "$work/in"
# In the sanitizer build: the D-Bus library under Qt's X11 plugin keeps memory until exit.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(dirname "$(realpath "$0")")/x11_leaks.supp"
QT_QPA_PLATFORM=xcb "$program" <"$work/in" >"$work/out" 2>"$work/err" &
shown_pid=$!
exec 4>"$work/in"
for _ in $(seq 200); do grep -q READY "$work/out" 2>/dev/null && break; sleep 0.1; done
cat "$work/out"

# The outermost window below the root that holds `id`: the window manager's frame around it.
outer() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id/ {print $4}')
  while [ -n "$id" ]; do
    parent=$(xwininfo -id "$id" -tree 2>/dev/null | awk '/Parent window id/ {print $4}')
    [ -z "$parent" ] || [ "$parent" = "$root" ] && break
    id=$parent
  done
  echo "$id"
}
# "x,y wxh" of a window, its border included.
rectangle() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2}
    /Border width/ {b=$3} END {printf "%d,%d %dx%d\n", x-b, y-b, w+2*b, h+2*b}'
}
status=0
check() { # what, measured, expected
  if [ "$2" = "$3" ]; then echo "ok: $1 $2"; else echo "FAILED: $1 $2, expected $3"; status=1; fi
}
# The program's shown window with this caption.
id_of() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
for caption in RurorEravar "Select Com Port" "Flash Writer"; do
  [ -n "$(id_of "$caption")" ] || { echo "FAILED: no window \"$caption\""; exit 1; }
done
check "main window, outer" "$(rectangle "$(outer "$(id_of RurorEravar)")")" "449,157 228x117"
check "port selection dialog, outer" "$(rectangle "$(outer "$(id_of "Select Com Port")")")" "500,200 194x200"
progress_outer=$(rectangle "$(outer "$(id_of "Flash Writer")")")
check "progress window, outer corner" "${progress_outer% *}" "424,180"
progress_client=$(rectangle "$(id_of "Flash Writer")")
check "progress window, client area" "${progress_client#* }" "220x82"
echo >&4
if ! wait "$shown_pid"; then
  echo "FAILED: the program did not end cleanly:"; cat "$work/err"; status=1
fi
shown_pid=""
exit "$status"
