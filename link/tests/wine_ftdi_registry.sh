#!/usr/bin/env bash
# Plants FTDI adapters in the registry of a Wine prefix, as FTDI's driver keeps them, for the tests
# of the latency timer hint (ftdi_registry_test.cpp and the "ftdi" case of wine_end_to_end.sh):
#   wine_ftdi_registry.sh PREFIX
# The prefix is one of its own, so that no other test's COM5 meets a planted adapter. Whatever an
# earlier run planted under FTDIBUS and USB goes first, so the entries are exactly these:
#   COM5   FTDI, LatencyTimer REG_DWORD 16 (FTDI's default)
#   COM8   FTDI, LatencyTimer REG_SZ "16" (wrong type)
#   COM10  FTDI, LatencyTimer REG_DWORD 1
#   COM11  FTDI, LatencyTimer REG_BINARY of 2 bytes (wrong type and size)
#   COM12  not FTDI (a USB key of another vendor), LatencyTimer REG_DWORD 16
#   COM13  two FTDI adapters: one plugged in before without LatencyTimer, one with REG_DWORD 4
set -euo pipefail
prefix="$(realpath -m "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
wine_run=(bash "$here/../../scripts/wine-run.sh" "$prefix")
enum='HKLM\SYSTEM\CurrentControlSet\Enum'

"${wine_run[@]}"
for key in "$enum\\FTDIBUS" "$enum\\USB\\VID_1A86&PID_7523"; do
  "${wine_run[@]}" reg delete "$key" /f >/dev/null 2>&1 || true
done

plant() { # device-key port [type data]
  local key="$1\\0000\\Device Parameters"
  "${wine_run[@]}" reg add "$key" /v PortName /t REG_SZ /d "$2" /f >/dev/null
  [ $# -lt 4 ] || "${wine_run[@]}" reg add "$key" /v LatencyTimer /t "$3" /d "$4" /f >/dev/null
}
plant "$enum\\FTDIBUS\\VID_0403+PID_6001+A1B2C3D4" COM5 REG_DWORD 16
plant "$enum\\FTDIBUS\\VID_0403+PID_6015+B2C3D4E5A" COM8 REG_SZ 16
plant "$enum\\FTDIBUS\\VID_0403+PID_6010+C3D4E5F6A" COM10 REG_DWORD 1
plant "$enum\\FTDIBUS\\VID_0403+PID_6001+D4E5F6A7A" COM11 REG_BINARY 1000
plant "$enum\\USB\\VID_1A86&PID_7523" COM12 REG_DWORD 16
plant "$enum\\FTDIBUS\\VID_0403+PID_6001+E0000000A" COM13
plant "$enum\\FTDIBUS\\VID_0403+PID_6014+E1111111A" COM13 REG_DWORD 4

# What the tests will read, for the log.
"${wine_run[@]}" reg query "$enum\\FTDIBUS" /s
