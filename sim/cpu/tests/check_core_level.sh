#!/usr/bin/env bash
# The optimisation level of the CPU core (sim/cpu/cpu.cpp) in a build's compile commands: a Release
# build compiles it at -O3, RelWithDebInfo at -O2, MinSizeRel at -Os, and a Debug build (or one with no
# build type) optimises it all the same (any level but -O0).
# Usage: check_core_level.sh COMPILE_COMMANDS.json BUILD_TYPE
set -euo pipefail
commands="$1"; type="$2"
level="$(python3 - "$commands" <<'PY'
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    if entry['file'].replace('\\', '/').endswith('sim/cpu/cpu.cpp'):
        words = shlex.split(entry['command']) if 'command' in entry else entry['arguments']
        levels = [w for w in words if w.startswith('-O')]
        print(levels[-1] if levels else 'none')
        break
else:
    print('missing')
PY
)"
case "$type" in
  Release) expect=-O3 ;;
  RelWithDebInfo) expect=-O2 ;;
  MinSizeRel) expect=-Os ;;
  *) expect=optimised ;;
esac
if [ "$level" = missing ]; then
  echo "sim/cpu/cpu.cpp is not in $commands"; exit 1
elif [ "$expect" = optimised ]; then
  case "$level" in none|-O0) echo "build type '$type': the core is compiled without optimisation ($level)"; exit 1 ;; esac
elif [ "$level" != "$expect" ]; then
  echo "build type '$type': the core is compiled at $level, not $expect"; exit 1
fi
echo "build type '$type': the core is compiled at $level"
