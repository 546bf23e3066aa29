#!/usr/bin/env bash
# The one list of Debian packages this project needs on a fresh machine.
# Runs `apt-get update` once, then installs only what is missing. Needs root (or sudo).
set -euo pipefail

PACKAGES=(
  # build tools and test libraries
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # H8/300H cross assembler, linker and C compiler (writer program, test programs, examples)
  binutils-h8300-hms gcc-h8300-hms
  # the h8300-elf toolchain (binutils 2.40, GCC 12 with newlib, GDB 13) that
  # scripts/install-h8-toolchain.sh builds: Debian's sources and what building them takes
  binutils-source gcc-12-source newlib-source gdb-source
  libgmp-dev libmpfr-dev libmpc-dev zlib1g-dev libexpat1-dev libncurses-dev texinfo flex bison patch xz-utils
  # the flash benchmark's compression of an image (its physical limit)
  liblz4-dev
  # S-record peer for fixtures and benchmarks; pseudo-terminal plumbing
  srecord socat
  # desktop program and command line
  qt6-base-dev libgl-dev libcli11-dev
  # scenario files of the virtual board (YAML)
  libyaml-cpp-dev
  # Windows build (MinGW-w64, GoogleTest built from its sources) and its tests under Wine
  g++-mingw-w64-x86-64 googletest wine wine64
  # packages: the Debian package (dpkg-shlibdeps, file), the Windows installer, man page checks
  dpkg-dev file nsis groff-base
  # running and capturing the desktop program without a display
  xvfb xauth imagemagick fonts-dejavu-core
  # the desktop programs' window tests: a real window manager, X window tools; Wine with its fonts
  openbox x11-utils xdotool fonts-wine
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
