#!/usr/bin/env bash
# scripts/check-module-includes.sh on a small tree: it passes the includes each module may use and
# fails, naming the file, a simulator file or a simulator test that includes a host module, and a
# host library that includes the simulator.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../check-module-includes.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE CONTENT...: a clean tree plus one file.
tree() {
  local dir="$work/$1"
  mkdir -p "$dir/sim/chip/tests" "$dir/sim/cpu" "$dir/link/tests" "$dir/simline" "$dir/app/core"
  printf '#include "sim/cpu/bus.h"\n#include <vector>\n' >"$dir/sim/chip/board.cpp"
  printf '#include "sim/chip/board.h"\n#include "link/port.h"\n' >"$dir/simline/sim_line.cpp"
  printf '#include "simline/sim_line.h"\n' >"$dir/link/tests/run_test.cpp"
  printf '#include "link/port.h"\n' >"$dir/app/core/send.cpp"
  if [ $# -gt 1 ]; then
    mkdir -p "$(dirname "$dir/$2")"
    printf '%s\n' "$3" >"$dir/$2"
  fi
  echo "$dir"
}

# expect NAME STATUS PATTERN: the check's status on tree NAME, and a line of its output.
expect() {
  local out status
  out=$(bash "$check" "$work/$1" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ] || ! grep -q -- "$3" <<<"$out"; then
    echo "FAIL $1: status $status, output:"
    echo "$out"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

tree clean >/dev/null
expect clean 0 "include only the modules they may use"
tree sim_uses_link sim/chip/line.h '#include "link/port.h"' >/dev/null
expect sim_uses_link 1 'FAIL sim/chip/line.h includes "link/port.h"'
tree sim_test_uses_link sim/chip/tests/line_test.cpp '  #  include "link/port.h"' >/dev/null
expect sim_test_uses_link 1 'FAIL sim/chip/tests/line_test.cpp'
tree cpu_uses_chip sim/cpu/cpu.cpp '#include "sim/chip/board.h"' >/dev/null
expect cpu_uses_chip 1 'FAIL sim/cpu/cpu.cpp includes "sim/chip/board.h"'
tree app_uses_sim app/core/send_command.cpp '#include "simline/sim_line.h"' >/dev/null
expect app_uses_sim 1 'FAIL app/core/send_command.cpp'
exit $((failures > 0))
