#!/usr/bin/env bash
# The main job: sets up the machine, builds, starts a simulated ZQ5826 board (zq5826-sim) on a
# pseudo-terminal, programs examples/greeting/greeting.mot into it with zq5826-flash through the
# POSIX serial backend, then lets the board run the programmed code: the flasher's monitor keeps the
# port and shows the greeting as it arrives. Ends by itself and stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# Its own build folder with only the modules the job needs: the flasher, the simulator and what they
# build on (no desktop program, tests or benchmarks).
BUILD=build/demo
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZQ_ONLY="image;target;link;sim;simline;cli;tools" -DZQ_BUILD_TESTS=OFF -DZQ_BUILD_BENCH=OFF >/dev/null

FLASH="$BUILD/cli/zq5826-flash"
SIM="$BUILD/tools/zq5826-sim/zq5826-sim"
IMAGE=examples/greeting/greeting.mot
GREETING="Hello from ZQ5826!"

targets=(zq5826-flash)
if cmake --build "$BUILD" --target help | grep -q '^zq5826-sim:'; then targets+=(zq5826-sim); fi
cmake --build "$BUILD" -j "$(nproc)" --target "${targets[@]}"

if [ ! -x "$SIM" ]; then
  # Without the pseudo-terminal board, program the in-process simulated board instead.
  echo "== zq5826-sim not built: programming the in-process simulated board"
  exec "$FLASH" --sim "$IMAGE" --monitor --monitor-until "$GREETING" --monitor-timeout 30 </dev/null
fi

workdir="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT

port="$workdir/zq5826"
echo "== starting the simulated board on a pseudo-terminal ($port)"
"$SIM" --link "$port" --run-after >"$workdir/board.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$workdir/board.log"; echo "zq5826-sim ended early"; exit 1; }
  sleep 0.1
done
[ -e "$port" ] || { cat "$workdir/board.log"; echo "zq5826-sim did not create $port"; exit 1; }

# --run-after above does what a user does with a real board once it is programmed: set its mode
# pins to user mode and reset it. The monitor shows what the programmed code sends and ends once
# the greeting has come (exit 13 if it has not within 30 s).
echo "== programming $IMAGE, then watching the board"
if ! "$FLASH" -p "$port" "$IMAGE" --monitor --monitor-until "$GREETING" --monitor-timeout 30 </dev/null; then
  cat "$workdir/board.log"
  echo "the board did not greet"
  exit 1
fi
echo "== the programmed board greeted; stopping the simulator"
