#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of the project:
#   1. installs the Debian packages (scripts/install-deps.sh),
#   2. a normal build and its tests,
#   3. an AddressSanitizer + UndefinedBehaviorSanitizer build and its tests,
#   4. the Windows build (MinGW-w64) and its tests under Wine: unit tests, the Win32 port, registry and
#      file sharing, end-to-end runs of zq5826-flash.exe against zq5826-sim of the normal build, and
#      the check that every .exe imports only Windows' own DLLs,
#   5. the S-record fuzzer for a short time (FUZZ_SECONDS, 20 by default).
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
status=0

run_build() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== normal build"
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests (normal build)"
ctest --test-dir build/release --output-on-failure -j "$JOBS" || status=1

echo "== sanitizer build (ASan + UBSan)"
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" || status=1

echo "== Windows build (MinGW-w64) and its tests under Wine"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  # A throw-away Wine prefix, made afresh by the first test of this run (scripts/wine-run.sh).
  rm -rf build/win64/wineprefix build/win64/wineprefix.lock
  if run_build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DZQ_HOST_SIM="$PWD/build/release/tools/zq5826-sim/zq5826-sim"; then
    ctest --test-dir build/win64 --output-on-failure -j "$JOBS" || status=1
  else
    status=1
  fi
else
  echo "mingw-w64 or wine missing: install-deps.sh should have installed them"; status=1
fi

if [ -x bench/fuzz ]; then
  echo "== fuzzing the S-record load for ${FUZZ_SECONDS} s"
  bash bench/fuzz "$FUZZ_SECONDS" || status=1
fi

if [ "$status" -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit "$status"
