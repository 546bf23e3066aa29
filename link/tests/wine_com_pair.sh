#!/usr/bin/env bash
# Two COM ports of a Wine prefix joined like a null-modem cable: socat joins two pseudo-terminals,
# and each becomes a COM port through a symbolic link in $WINEPREFIX/dosdevices.
#   wine_com_pair.sh start PREFIX DIR N M   (COMn and COMm)
#   wine_com_pair.sh stop  PREFIX DIR N M
set -euo pipefail
action="$1" prefix="$(realpath -m "$2")" dir="$(realpath -m "$3")" n="$4" m="$5"
here="$(cd "$(dirname "$0")" && pwd)"

stop() {
  if [ -f "$dir/socat.pid" ]; then
    kill "$(cat "$dir/socat.pid")" 2>/dev/null || true
    rm -f "$dir/socat.pid"
  fi
  rm -f "$prefix/dosdevices/com$n" "$prefix/dosdevices/com$m"
}

case "$action" in
  start)
    stop
    bash "$here/../../scripts/wine-run.sh" "$prefix"
    mkdir -p "$dir"
    rm -f "$dir/a" "$dir/b"
    # Own output files, so that CTest does not wait for socat to close the test's pipes.
    socat pty,rawer,link="$dir/a" pty,rawer,link="$dir/b" </dev/null >"$dir/socat.log" 2>&1 &
    echo $! >"$dir/socat.pid"
    for _ in $(seq 100); do
      [ -e "$dir/a" ] && [ -e "$dir/b" ] && break
      sleep 0.05
    done
    [ -e "$dir/a" ] && [ -e "$dir/b" ] || { echo "socat made no terminals"; cat "$dir/socat.log"; exit 1; }
    ln -sfn "$(readlink -f "$dir/a")" "$prefix/dosdevices/com$n"
    ln -sfn "$(readlink -f "$dir/b")" "$prefix/dosdevices/com$m"
    echo "COM$n -> $(readlink -f "$dir/a"), COM$m -> $(readlink -f "$dir/b")"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop PREFIX DIR N M" >&2; exit 2 ;;
esac
