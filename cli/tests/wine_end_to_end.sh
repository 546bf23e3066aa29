#!/usr/bin/env bash
# zq5826-flash.exe under Wine against zq5826-sim (the Linux build's virtual board) on a
# pseudo-terminal that a COM port of the Wine prefix names, as a Windows user's board would be.
#   wine_end_to_end.sh CASE PREFIX SIM FLASH_EXE WORK_DIR EXAMPLES_DIR [SIM_OPTIONS...]
# Cases:
#   greeting   the greeting example (.mot, typed as a /-rooted path) through COM5; dump = greeting.bin;
#              no latency timer hint (no FTDI adapter in this prefix)
#   random     a 128 KiB random image (.bin, typed as a Z:\ path) through COM12; dump = image
#   xonxoff    a 4 KiB random image through COM7 after the port's earlier user left XON/XOFF on
#   missing    COM9, which names no device: "Error opening COM9" with the reason "No such port.", exit 4
#   lost       a 128 KiB random image through COM16 at the board's own pace; the board's terminal goes
#              away during the contents (as when the adapter is unplugged): the contents' time-out
#              message with the reason that the port stopped working, exit 7, at once
#   ftdi       the greeting example through COM5 of a prefix in which wine_ftdi_registry.sh has planted an
#              FTDI adapter with a 16 ms latency timer on COM5: the hint once before the run, then the
#              board programmed; again as \\.\COM5 with --json, the hint as one note event
#   unicode    the greeting example as "Ωmega.mot" (outside code page 1252) and "café.mot" through COM14,
#              each loaded and named as typed; a missing "Ωmissing.mot" is named as typed too, exit 3
#   monitor    the echo example through COM6 with --monitor: the board (reset into it by --run-after)
#              says it is ready, a line written to the flasher's standard input comes back,
#              --monitor-until ends it with exit 0 and the log has both lines with time stamps; then
#              the greeting with standard input at its end (NUL) and --monitor-timeout: exit 13; then
#              --monitor-only on the echo already running, whose terminal goes away: exit 14
# Prints the time of the flasher's run. SIM_OPTIONS default to --fast.
set -uo pipefail
case_name="$1" prefix="$(realpath -m "$2")" sim="$3" flash="$4" work="$(realpath -m "$5")/$1" examples="$6"
shift 6
sim_options=("$@")
[ ${#sim_options[@]} -gt 0 ] || sim_options=(--fast)
here="$(cd "$(dirname "$0")" && pwd)"
wine_run=(bash "$here/../../scripts/wine-run.sh" "$prefix")

fail() { echo "FAIL: $*"; [ -f "$work/sim.log" ] && { echo "--- zq5826-sim:"; tail -20 "$work/sim.log"; }; exit 1; }

if [ ! -x "$sim" ]; then
  echo "zq5826-sim not found at $sim: configure with -DZQ_HOST_SIM=<Linux build>/tools/zq5826-sim/zq5826-sim"
  exit 1
fi
"${wine_run[@]}" || fail "no Wine prefix"
rm -rf "$work"
mkdir -p "$work"

sim_pid=""
com=""
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=""
  fi
  [ -z "$com" ] || rm -f "$prefix/dosdevices/$com"
}
trap stop_sim EXIT

# Starts the board and makes COMn name its terminal.
start_board() { # n [more sim options]
  com="com$1"
  "$sim" --link "$work/port" --dump "$work/flash.bin" "${sim_options[@]}" "${@:2}" </dev/null >"$work/sim.out" 2>"$work/sim.log" &
  sim_pid=$!
  for _ in $(seq 200); do [ -e "$work/port" ] && break; sleep 0.05; done
  [ -e "$work/port" ] || fail "zq5826-sim made no terminal"
  ln -sfn "$(readlink -f "$work/port")" "$prefix/dosdevices/$com"
}

# Runs the flasher; sets $code, $out, $err. Prints the time it took.
flash_it() { # args...
  local start end
  start=$(date +%s.%N)
  "${wine_run[@]}" "$flash" "$@" >"$work/out.txt" 2>"$work/err.txt"
  code=$?
  end=$(date +%s.%N)
  out=$(cat "$work/out.txt") err=$(cat "$work/err.txt")
  printf 'zq5826-flash.exe %s: exit %d after %s s\n' "$*" "$code" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')"
}

# The dump equals the image file followed by erased flash.
expect_dump() { # image
  stop_sim
  [ -f "$work/flash.bin" ] || fail "no flash dump"
  local size
  size=$(stat -c %s "$1")
  cmp -n "$size" "$1" "$work/flash.bin" || fail "the flash differs from the image"
  [ "$(tail -c +"$((size + 1))" "$work/flash.bin" | tr -d '\377' | wc -c)" -eq 0 ] \
    || fail "flash beyond the image is not erased"
  echo "flash dump equals the image ($size bytes)"
}

windows_path() { echo "Z:${1//\//\\}"; }

case "$case_name" in
  greeting)
    start_board 5
    flash_it "$examples/greeting/greeting.mot" -p COM5
    [ "$code" -eq 0 ] || fail "exit $code: $out $err"
    grep -q "Programing completed." <<<"$out" || fail "no completion message: $out"
    ! grep -q "latency timer" <<<"$out$err" || fail "a latency timer hint without an FTDI adapter: $out $err"
    expect_dump "$examples/greeting/greeting.bin"
    ;;
  random | xonxoff)
    size=131072 n=12
    if [ "$case_name" = xonxoff ]; then size=4096 n=7; fi
    head -c "$size" /dev/urandom >"$work/random.bin"
    start_board "$n"
    if [ "$case_name" = xonxoff ]; then
      # What an earlier user of the port might leave: XON/XOFF both ways.
      stty -F "$(readlink -f "$work/port")" ixon ixoff || fail "stty"
    fi
    flash_it "$(windows_path "$work/random.bin")" -p "COM$n"
    [ "$code" -eq 0 ] || fail "exit $code: $out $err"
    expect_dump "$work/random.bin"
    ;;
  unicode)
    for name in "Ωmega.mot" "café.mot"; do
      cp "$examples/greeting/greeting.mot" "$work/$name"
      start_board 14
      flash_it "$(windows_path "$work/$name")" -p COM14
      [ "$code" -eq 0 ] || fail "$name: exit $code: $out $err"
      grep -qF "$name" <<<"$out" || fail "$name is not named as typed: $out"
      expect_dump "$examples/greeting/greeting.bin"
    done
    flash_it "$(windows_path "$work/Ωmissing.mot")" -p COM14
    [ "$code" -eq 3 ] || fail "exit $code, expected 3: $out $err"
    grep -qF "Error reading $(windows_path "$work/Ωmissing.mot")" <<<"$out$err" || fail "not named as typed: $out $err"
    grep -q "No such file." <<<"$out$err" || fail "no reason line \"No such file.\": $out $err"
    ;;
  ftdi)
    hint="The USB adapter's latency timer is 16 ms"
    start_board 5
    flash_it "$examples/greeting/greeting.mot" -p COM5
    [ "$code" -eq 0 ] || fail "exit $code: $out $err"
    [ "$(printf '%s\n%s\n' "$out" "$err" | grep -c "$hint")" -eq 1 ] || fail "not one hint line: $out $err"
    hint_line=$(grep -n "$hint" <<<"$out" | cut -d: -f1)
    start_line=$(grep -n "Boot handshake" <<<"$out" | head -1 | cut -d: -f1)
    [ -n "$hint_line" ] && [ -n "$start_line" ] && [ "$hint_line" -lt "$start_line" ] \
      || fail "the hint does not come before the run: $out"
    grep -q "Programing completed." <<<"$out" || fail "no completion message: $out"
    expect_dump "$examples/greeting/greeting.bin"
    start_board 5
    flash_it "$examples/greeting/greeting.mot" -p '\\.\COM5' --json
    [ "$code" -eq 0 ] || fail "--json: exit $code: $out $err"
    [ "$(grep -c "\"event\":\"note\".*$hint" <<<"$out")" -eq 1 ] || fail "--json: not one note with the hint: $out"
    grep -q '"event":"result".*"ok":true' <<<"$out" || fail "--json: no successful result: $out"
    expect_dump "$examples/greeting/greeting.bin"
    ;;
  monitor)
    start_board 6 --run-after
    # The line is typed once the board has said it is ready, and the flasher's standard input (a pipe)
    # ends right after it: that does not end the monitor, the text coming back does.
    start=$(date +%s.%N)
    { for _ in $(seq 600); do grep -q "Echo ready" "$work/out.txt" 2>/dev/null && break; sleep 0.1; done
      printf 'typed back\r'; } \
      | "${wine_run[@]}" "$flash" "$examples/echo/echo.mot" -p COM6 --monitor --monitor-until "typed back" \
          --monitor-timeout 120 --monitor-log "$(windows_path "$work/board.log")" >"$work/out.txt" 2>"$work/err.txt"
    code=${PIPESTATUS[1]}
    out=$(cat "$work/out.txt") err=$(cat "$work/err.txt")
    printf 'zq5826-flash.exe --monitor: exit %d after %s s\n' "$code" \
      "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')"
    [ "$code" -eq 0 ] || fail "exit $code: $out $err"
    grep -q "Programing completed." <<<"$out" || fail "no completion message: $out"
    [ "$(tr -d '\r' <<<"$out" | sed -n '/^Programing completed\.$/,$p')" = "$(printf 'Programing completed.\nEcho ready\ntyped back')" ] \
      || fail "not the board's lines after the completion: $out"
    grep -qF "Monitor on COM6 at 9600 bit/s, 8N1. Set the board to user mode and reset it." <<<"$err" \
      || fail "no monitor line: $err"
    [ "$(tr -d '\r' <"$work/board.log" | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\.[0-9]{3}Z //')" \
      = "$(printf 'Echo ready\ntyped back')" ] || fail "the log: $(cat "$work/board.log")"
    stop_sim
    rm -f "$work/port"
    start_board 6 --run-after
    flash_it "$examples/greeting/greeting.mot" -p COM6 --monitor --monitor-timeout 5 </dev/null
    [ "$code" -eq 13 ] || fail "--monitor-timeout: exit $code, expected 13: $out $err"
    grep -q "Hello from ZQ5826!" <<<"$out" || fail "no greeting before the time-out: $out"
    grep -q "Monitor timeout: 5 s passed" <<<"$err" || fail "no time-out line: $err"
    # --monitor-only on a board that runs the echo already; its terminal goes away: exit 14, said so.
    stop_sim
    rm -f "$work/port"
    start_board 6 --run "$examples/echo/echo.mot" --wait-for-host
    "${wine_run[@]}" "$flash" --monitor-only -p COM6 --monitor-timeout 60 </dev/null >"$work/out.txt" 2>"$work/err.txt" &
    flash_pid=$!
    for _ in $(seq 600); do grep -q "Echo ready" "$work/out.txt" && break; sleep 0.05; done
    grep -q "Echo ready" "$work/out.txt" || fail "--monitor-only: the board did not say it was ready: $(cat "$work/err.txt")"
    kill -KILL "$sim_pid"
    sim_pid=""
    wait "$flash_pid"
    code=$?
    err=$(cat "$work/err.txt")
    [ "$code" -eq 14 ] || fail "a lost port: exit $code, expected 14: $err"
    grep -q "The port was lost during the monitor." <<<"$err" || fail "no lost port line: $err"
    ;;
  lost)
    head -c 131072 /dev/urandom >"$work/random.bin"
    sim_options=()
    start_board 16
    "${wine_run[@]}" "$flash" "$(windows_path "$work/random.bin")" -p COM16 --json >"$work/out.txt" 2>"$work/err.txt" &
    flash_pid=$!
    for _ in $(seq 600); do grep -q '"event":"phase_start".*"phase":"contents"' "$work/out.txt" && break; sleep 0.05; done
    grep -q '"phase":"contents"' "$work/out.txt" || fail "the contents did not start: $(cat "$work/out.txt" "$work/err.txt")"
    sleep 1
    kill -KILL "$sim_pid"
    gone=$(date +%s.%N)
    wait "$flash_pid"
    code=$?
    took=$(awk -v a="$gone" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
    sim_pid=""
    out=$(cat "$work/out.txt") err=$(cat "$work/err.txt")
    echo "zq5826-flash.exe ended ${took} s after the board's terminal went away, exit $code"
    [ "$code" -eq 7 ] || fail "exit $code, expected 7: $out $err"
    grep -q "Flash Programming Error (Timeout)" <<<"$err" || fail "no time-out message: $err"
    grep -q "the serial port stopped working: the adapter may have been unplugged" <<<"$err" \
      || fail "no reason line for the lost port: $err"
    awk -v t="$took" 'BEGIN { exit !(t < 4.0) }' || fail "the flasher took ${took} s to notice"
    ;;
  missing)
    rm -f "$prefix/dosdevices/com9"
    flash_it "$examples/greeting/greeting.mot" -p COM9
    [ "$code" -eq 4 ] || fail "exit $code, expected 4: $out $err"
    grep -q "Error opening COM9" <<<"$out$err" || fail "no \"Error opening COM9\": $out $err"
    grep -q "No such port." <<<"$out$err" || fail "no reason line \"No such port.\": $out $err"
    ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS $case_name"
