#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of the project:
#   1. installs the Debian packages (scripts/install-deps.sh),
#   2. a normal build and its tests,
#   3. a Release build (-O3, as users build) and its tests,
#   4. an AddressSanitizer + UndefinedBehaviorSanitizer build and its tests,
#   5. the Windows cross-build of the host core (compile check),
#   6. the fuzzers for a short time (FUZZ_SECONDS, 20 by default).
# Every build here treats warnings as errors (ZQ_WERROR); users' builds only show them.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
status=0

run_build() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DZQ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== normal build"
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests (normal build)"
ctest --test-dir build/release --output-on-failure -j "$JOBS" || status=1

echo "== Release build"
if run_build build/release-o3 -DCMAKE_BUILD_TYPE=Release; then
  echo "== tests (Release build)"
  ctest --test-dir build/release-o3 --output-on-failure -j "$JOBS" || status=1
else
  status=1
fi

echo "== sanitizer build (ASan + UBSan)"
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" || status=1

echo "== Windows cross-build of the host core"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  run_build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZQ_HOST_CORE_ONLY=ON \
    -DCMAKE_BUILD_TYPE=Release || status=1
else
  echo "mingw-w64 missing: install-deps.sh should have installed it"; status=1
fi

if [ -x bench/fuzz ]; then
  echo "== fuzzing for ${FUZZ_SECONDS} s each"
  bash bench/fuzz "$FUZZ_SECONDS" || status=1
fi

if [ "$status" -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit "$status"
