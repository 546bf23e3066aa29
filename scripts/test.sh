#!/usr/bin/env bash
# Sets up a fresh machine and runs every test of the project:
#   1. installs the Debian packages (scripts/install-deps.sh), checks the sources' format and installs
#      the h8300-elf toolchain (scripts/install-h8-toolchain.sh; built the first time),
#   2. a normal build and its tests,
#   3. a Release build (-O3, as users build) and its tests,
#   4. an AddressSanitizer + UndefinedBehaviorSanitizer build and its tests,
#   5. the Windows build (MinGW-w64) and its tests under Wine: unit tests, the Win32 port, registry and
#      file sharing, end-to-end runs of zq5826-flash.exe and of the desktop program zq5826-writer.exe
#      (on Xvfb) against zq5826-sim of the normal build, the zip and the installer, and the check that
#      every .exe imports only Windows' own DLLs,
#   6. the fuzzers (S-record, binary, Intel HEX, ELF, settings, COFF) for a short time (FUZZ_SECONDS in all, 20 by default),
#   7. a build of the programs with the H8/300H cross tools hidden,
#   8. the packages into build/packages: the Debian package and the Windows zip and installer (the
#      tests of steps 2 and 5 have already installed, run and removed them in throw-away roots).
# Every build here treats warnings as errors (ZQ_WERROR); users' builds only show them.
# Usage: bash scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
status=0

echo "== source format (.clang-format)"
bash scripts/check-format.sh || status=1

echo "== the h8300-elf toolchain (GCC 12, GDB 13): scripts/install-h8-toolchain.sh"
# Installed once per machine (by default into ~/.local/share/zq5826/h8300-elf), outside the clone, so
# later runs find it in place; the first run builds it from Debian's sources (about 12 minutes on 2
# cores). Prebuilt copies are an optional cache, used if those files exist (on the team's machines a
# tarball whose binutils serve, and a GDB).
H8_ELF_PREFIX="${ZQ_H8_TOOLCHAIN_PREFIX:-$HOME/.local/share/zq5826/h8300-elf}"
if [ -z "${ZQ_H8_TOOLCHAIN_TARBALL+set}" ] && [ -f ../shared/tools/h8300-elf-gcc12.tar.xz ]; then
  export ZQ_H8_TOOLCHAIN_TARBALL="$PWD/../shared/tools/h8300-elf-gcc12.tar.xz"
fi
if [ -z "${ZQ_H8_GDB_PREBUILT+set}" ] && [ -x ../shared/tools/h8300-elf-gdb ]; then
  export ZQ_H8_GDB_PREBUILT="$PWD/../shared/tools/h8300-elf-gdb"
fi
toolchain_start=$SECONDS
if JOBS="$JOBS" bash scripts/install-h8-toolchain.sh "$H8_ELF_PREFIX"; then
  echo "the h8300-elf toolchain is ready ($((SECONDS - toolchain_start)) s)"
else
  echo "the h8300-elf toolchain could not be installed"; status=1
fi
# Every build below needs it, and with it runs every test that needs GCC 12 or GDB (none skipped).
H8_ELF=(-DZQ_H8_ELF_ROOT="$H8_ELF_PREFIX" -DZQ_REQUIRE_H8_ELF=ON)

run_build() { # dir, cmake args...
  local dir="$1"; shift
  cmake -S . -B "$dir" -G Ninja -DZQ_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

echo "== normal build"
run_build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${H8_ELF[@]}"
echo "== tests (normal build)"
ctest --test-dir build/release --output-on-failure -j "$JOBS" || status=1

echo "== Release build"
if run_build build/release-o3 -DCMAKE_BUILD_TYPE=Release -DZQ_BUILD_BENCH=OFF "${H8_ELF[@]}"; then
  echo "== tests (Release build)"
  ctest --test-dir build/release-o3 --output-on-failure -j "$JOBS" || status=1
else
  status=1
fi

echo "== sanitizer build (ASan + UBSan)"
run_build build/asan -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" "${H8_ELF[@]}"
echo "== tests (sanitizer build)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$JOBS" || status=1

echo "== Windows build (MinGW-w64) and its tests under Wine"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  # Throw-away Wine prefixes (the tests' and the one with planted FTDI adapters), made afresh by the
  # first test of this run that uses each (scripts/wine-run.sh).
  rm -rf build/win64/wineprefix build/win64/wineprefix.lock build/win64/wineprefix-ftdi build/win64/wineprefix-ftdi.lock
  if run_build build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DZQ_HOST_SIM="$PWD/build/release/tools/zq5826-sim/zq5826-sim" "${H8_ELF[@]}"; then
    # The desktop program's end-to-end test under Wine is part of this build: without it the build
    # has no zq5826-writer.exe, or no virtual board to drive it against.
    if ! ctest --test-dir build/win64 -N -R '^zq_writer_wine_ui$' | grep -q '^Total Tests: 1$'; then
      echo "the Windows build has no test zq_writer_wine_ui (zq5826-writer.exe not built?)"; status=1
    fi
    ctest --test-dir build/win64 --output-on-failure -j "$JOBS" || status=1
  else
    status=1
  fi
else
  echo "mingw-w64 or wine missing: install-deps.sh should have installed them"; status=1
fi

if [ -x bench/fuzz ]; then
  echo "== fuzzing for ${FUZZ_SECONDS} s"
  bash bench/fuzz "$FUZZ_SECONDS" || status=1
fi

echo "== host-only build with the H8/300H cross tools hidden"
# Every cross tool named as a missing file: configure must say once what it leaves out, and the
# flasher, the desktop program and the simulator must build all the same.
hidden=()
for tool in AS LD OBJCOPY OBJDUMP GCC; do hidden+=("-DZQ_H8_${tool}=/nonexistent/h8300-hms-tool"); done
for tool in GCC GXX OBJCOPY GDB; do hidden+=("-DZQ_H8_ELF_${tool}=/nonexistent/h8300-elf-tool"); done
mkdir -p build
if cmake -S . -B build/no-cross -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_BUILD_TESTS=OFF \
     -DZQ_BUILD_BENCH=OFF "${hidden[@]}" >build/no-cross.log 2>&1; then
  notes="$(grep -c 'H8/300H cross tools not found' build/no-cross.log || true)"
  if [ "$notes" -ne 1 ]; then
    echo "configure without the cross tools said so $notes times, not once"; status=1
  fi
  if cmake --build build/no-cross --target help | grep -Eq '^(example_greeting|c_greeting|c_echo|c_greeting_elf|cpp_ticks):'; then
    echo "H8/300H programs are still part of the build without the cross tools"; status=1
  fi
  cmake --build build/no-cross -j "$JOBS" --target zq5826-flash zq5826-writer zq5826-sim || status=1
else
  cat build/no-cross.log; echo "configure failed without the cross tools"; status=1
fi

echo "== packages (build/packages)"
rm -rf build/packages
cpack --config build/release/CPackConfig.cmake -G DEB -B build/packages >/dev/null || status=1
if [ -f build/win64/CPackConfig.cmake ]; then
  cpack --config build/win64/CPackConfig.cmake -B build/packages >/dev/null || status=1
fi
ls -l build/packages/*.deb build/packages/*.zip build/packages/*.exe 2>/dev/null || true

if [ "$status" -eq 0 ]; then echo "ALL TESTS PASSED"; else echo "SOME TESTS FAILED"; fi
exit "$status"
