#!/usr/bin/env bash
# scripts/wine-run.sh with a stand-in for wine: the program's status and both streams reach the
# caller unchanged, and a program is run a second time only when Wine failed it (its server dropped
# the connection or could not be reached, or a test program ended in error before its first word),
# saying so.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/prefix"
touch "$work/prefix/.zq-ready" "$work/prefix/system.reg"   # a prefix made earlier

# The stand-in: the first argument says how it behaves; it counts its runs.
cat >"$work/bin/wine" <<'WINE'
#!/usr/bin/env bash
runs=$(($(cat "$RUNS" 2>/dev/null || echo 0) + 1)); echo "$runs" >"$RUNS"
case "$1" in
  speaks-and-fails) echo "out"; echo "err" >&2; exit 1 ;;
  complains) echo "err only" >&2; exit 2 ;;
  passes) echo "fine"; exit 0 ;;
  silent-once) [ "$runs" -eq 1 ] && exit 3; echo "second"; exit 0 ;;
  silent-always) exit 4 ;;
  dropped-once) [ "$runs" -eq 1 ] && { echo "wine client error:0: recvmsg: Connection reset by peer" >&2; exit 1; }
                echo "second"; exit 0 ;;
  dropped-always) echo "wine client error:0: recvmsg: Connection reset by peer" >&2; exit 5 ;;
  unreached-once) [ "$runs" -eq 1 ] && { echo "wine: a wine server seems to be running, but I cannot connect to it." >&2; exit 1; }
                  echo "second"; exit 0 ;;
esac
WINE
chmod +x "$work/bin/wine"

fail=0
# program | option | status | runs | standard output | text standard error must hold ("" none)
while IFS='|' read -r program option status runs out err; do
  [ -n "$program" ] || continue
  export RUNS="$work/runs"; rm -f "$RUNS"
  got_out="$(PATH="$work/bin:$PATH" bash "$here/../wine-run.sh" $option "$work/prefix" "$program" 2>"$work/err")"
  got_status=$?
  got_err="$(cat "$work/err")"
  got_runs="$(cat "$RUNS")"
  what="$program ${option:-(no option)}"
  [ "$got_status" = "$status" ] || { echo "FAIL $what: status $got_status, not $status"; fail=1; }
  [ "$got_runs" = "$runs" ] || { echo "FAIL $what: run $got_runs times, not $runs"; fail=1; }
  [ "$got_out" = "$out" ] || { echo "FAIL $what: output [$got_out], not [$out]"; fail=1; }
  if [ -n "$err" ]; then
    grep -qF -- "$err" <<<"$got_err" || { echo "FAIL $what: no \"$err\" in [$got_err]"; fail=1; }
  elif grep -q "wine-run:" <<<"$got_err"; then
    echo "FAIL $what: said [$got_err]"; fail=1
  fi
done <<'CASES'
speaks-and-fails||1|1|out|err
speaks-and-fails|--test-program|1|1|out|err
complains|--test-program|2|1||err only
passes|--test-program|0|1|fine|
silent-once||3|1||
silent-once|--test-program|0|2|second|silent-once ended with status 3 before its first word; running it once more
silent-always|--test-program|4|2||silent-always ended with status 4 before its first word
dropped-once||0|2|second|Wine's server dropped the connection of dropped-once; running it once more
dropped-always|--test-program|5|2||wine client error:0
unreached-once||0|2|second|Wine could not reach its server for unreached-once; running it once more
CASES
[ "$fail" -eq 0 ] && echo "wine-run.sh: every case as expected"
exit "$fail"
