#!/usr/bin/env bash
# Installs the current H8/300H toolchain, target h8300-elf, into PREFIX:
#   binutils 2.40, GCC 12.2.0 (C and C++, freestanding C++ without libstdc++) with newlib 3.3.0,
#   GDB 13.1,
# built from Debian 12's own source packages (binutils-source, gcc-12-source, newlib-source,
# gdb-source; scripts/install-deps.sh installs them), with the patches in scripts/h8300-elf/:
#   GCC: call-frame information for the H8/300H prologue (without it GDB shows wrong locals and
#        backtraces), and only the H8/300H libraries (-mh, and -mh -mint32);
#   GDB: the return address of an exception without the CCR byte pushed above it (a backtrace and
#        `finish` from an interrupt handler).
#
# Usage: bash scripts/install-h8-toolchain.sh [PREFIX]
#   PREFIX defaults to ~/.local/share/zq5826/h8300-elf; the tools land in PREFIX/bin.
#   Nothing is done when PREFIX already holds these versions with these patches
#   (PREFIX/share/zq5826/toolchain.txt, checked against the tools themselves).
# Environment:
#   ZQ_H8_TOOLCHAIN_TARBALL  a prebuilt toolchain (.tar.xz unpacking to h8300-elf/) to use instead of
#                            building; it must hold the same versions. One that this script packed
#                            (ZQ_H8_PACK) is used whole; one without our GCC patches gives its binutils,
#                            and GCC with newlib is built.
#   ZQ_H8_GDB_PREBUILT       a prebuilt h8300-elf-gdb 13.1 to copy instead of building GDB (only
#                            while scripts/h8300-elf holds no GDB patch).
#   ZQ_H8_PACK               after installing, also pack PREFIX into this .tar.xz (for a cache).
#   ZQ_H8_BUILD_DIR          where to build (default ~/.cache/zq5826/h8300-elf-build; removed
#                            afterwards unless ZQ_H8_KEEP_BUILD=1).
#   JOBS                     parallel jobs (default: the number of processors).
set -euo pipefail

HERE="$(cd "$(dirname "$0")" && pwd)"
PATCHES="$HERE/h8300-elf"
PREFIX="${1:-$HOME/.local/share/zq5826/h8300-elf}"
case "$PREFIX" in /*) ;; *) PREFIX="$PWD/$PREFIX" ;; esac
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/zq5826"
BUILD="${ZQ_H8_BUILD_DIR:-$CACHE/h8300-elf-build}"
JOBS="${JOBS:-$(nproc)}"
TARGET=h8300-elf

BINUTILS_VERSION=2.40
GCC_VERSION=12.2.0
NEWLIB_VERSION=3.3.0
GDB_VERSION=13.1
BINUTILS_SRC=/usr/src/binutils/binutils-$BINUTILS_VERSION.tar.xz
GCC_SRC=/usr/src/gcc-12/gcc-$GCC_VERSION-dfsg.tar.xz
NEWLIB_SRC=/usr/src/newlib/newlib-$NEWLIB_VERSION.tar.xz
GDB_SRC=/usr/src/gdb.tar.xz

say() { echo "install-h8-toolchain: $*"; }
die() { echo "install-h8-toolchain: $*" >&2; exit 1; }

# The manifest: versions and the patches applied, as written into PREFIX/share/zq5826/toolchain.txt.
manifest() {
  echo "binutils $BINUTILS_VERSION"
  echo "gcc $GCC_VERSION"
  echo "newlib $NEWLIB_VERSION"
  echo "gdb $GDB_VERSION"
  local p
  for p in "$PATCHES"/gcc-*.patch "$PATCHES"/gdb-*.patch; do
    [ -f "$p" ] && echo "patch $(basename "$p") $(sha256sum "$p" | cut -c1-16)"
  done
  return 0
}
MANIFEST="$(manifest)"
patch_lines() { grep "^patch $1-" || true; } # tool (gcc, gdb); reads a manifest

# Versions as the tools in DIR report them: binutils, gcc, newlib, gdb (a word "none" where missing).
tool_versions() { # dir
  local d="$1" v
  v="$("$d/bin/$TARGET-as" --version 2>/dev/null | head -1 | awk '{print $NF}')" || true
  echo "binutils ${v:-none}"
  v="$("$d/bin/$TARGET-gcc" -dumpversion 2>/dev/null)" || true
  echo "gcc ${v:-none}"
  v="$(sed -n 's/^#define _NEWLIB_VERSION "\(.*\)"/\1/p' "$d/$TARGET/include/_newlib_version.h" 2>/dev/null)" || true
  echo "newlib ${v:-none}"
  v="$("$d/bin/$TARGET-gdb" --version 2>/dev/null | head -1 | awk '{print $NF}')" || true
  echo "gdb ${v:-none}"
}
expected_versions() { manifest | grep -v '^patch '; }

# A stage: its progress line, then its time.
stage_start=0
stage() { stage_name="$1"; stage_start=$SECONDS; say "$1 ..."; }
stage_done() { say "$stage_name done in $(((SECONDS - stage_start) / 60)) min $(((SECONDS - stage_start) % 60)) s"; }

run_logged() { # log, command...: the command's output goes to the log, shown in part on failure
  local log="$1"; shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    die "failed: $* (whole log: $log)"
  fi
}

if [ -f "$PREFIX/share/zq5826/toolchain.txt" ] &&
   [ "$(cat "$PREFIX/share/zq5826/toolchain.txt")" = "$MANIFEST" ] &&
   [ "$(tool_versions "$PREFIX")" = "$(expected_versions)" ]; then
  say "$PREFIX already holds binutils $BINUTILS_VERSION, GCC $GCC_VERSION, newlib $NEWLIB_VERSION, GDB $GDB_VERSION"
  exit 0
fi

total_start=$SECONDS
mkdir -p "$PREFIX"
need_binutils=1
need_gcc=1
need_gdb=1

# What PREFIX holds already and may keep: a tool of the right version, with the same patches as
# its manifest (PREFIX/share/zq5826/toolchain.txt) names; the rest is built.
keep_what_matches() {
  local have held=""
  have="$(tool_versions "$PREFIX")"
  [ -f "$PREFIX/share/zq5826/toolchain.txt" ] && held="$(cat "$PREFIX/share/zq5826/toolchain.txt")"
  grep -qx "binutils $BINUTILS_VERSION" <<<"$have" && need_binutils=0
  if grep -qx "gcc $GCC_VERSION" <<<"$have" && grep -qx "newlib $NEWLIB_VERSION" <<<"$have" &&
     [ "$(patch_lines gcc <<<"$held")" = "$(patch_lines gcc <<<"$MANIFEST")" ]; then
    need_gcc=0
  fi
  if grep -qx "gdb $GDB_VERSION" <<<"$have" && [ "$(patch_lines gdb <<<"$held")" = "$(patch_lines gdb <<<"$MANIFEST")" ]; then
    need_gdb=0
  fi
  return 0
}

if [ -n "${ZQ_H8_TOOLCHAIN_TARBALL:-}" ]; then
  [ -f "$ZQ_H8_TOOLCHAIN_TARBALL" ] || die "ZQ_H8_TOOLCHAIN_TARBALL: no file $ZQ_H8_TOOLCHAIN_TARBALL"
  stage "unpacking $ZQ_H8_TOOLCHAIN_TARBALL"
  unpack="$(mktemp -d "$PREFIX.unpack.XXXXXX")"
  trap 'rm -rf "$unpack"' EXIT
  tar -xJf "$ZQ_H8_TOOLCHAIN_TARBALL" -C "$unpack"
  [ -d "$unpack/$TARGET/bin" ] || die "$ZQ_H8_TOOLCHAIN_TARBALL does not unpack to $TARGET/bin"
  got="$(tool_versions "$unpack/$TARGET" | grep -v '^gdb ')"
  want="$(expected_versions | grep -v '^gdb ')"
  [ "$got" = "$want" ] ||
    die "$ZQ_H8_TOOLCHAIN_TARBALL holds $(echo $got), not $(echo $want)"
  # The tarball's manifest, or none: PREFIX's own no longer says what it holds.
  rm -f "$PREFIX/share/zq5826/toolchain.txt"
  cp -a "$unpack/$TARGET/." "$PREFIX/"
  rm -rf "$unpack"
  trap - EXIT
  stage_done
fi
keep_what_matches
[ "$need_binutils" = 0 ] && say "binutils $BINUTILS_VERSION: kept"
[ "$need_gcc" = 0 ] && say "GCC $GCC_VERSION with newlib $NEWLIB_VERSION and its patches: kept"
[ "$need_gcc" = 1 ] && [ "$need_binutils" = 0 ] && say "GCC lacks the patches of scripts/h8300-elf (or is missing): built"
[ "$need_gdb" = 0 ] && say "GDB $GDB_VERSION and its patches: kept"

if [ "$need_gdb" = 1 ] && [ -n "${ZQ_H8_GDB_PREBUILT:-}" ] && [ -n "$(echo "$MANIFEST" | patch_lines gdb)" ]; then
  say "ZQ_H8_GDB_PREBUILT is not used: GDB gets the patches of scripts/h8300-elf, so it is built"
elif [ "$need_gdb" = 1 ] && [ -n "${ZQ_H8_GDB_PREBUILT:-}" ]; then
  [ -x "$ZQ_H8_GDB_PREBUILT" ] || die "ZQ_H8_GDB_PREBUILT: no program $ZQ_H8_GDB_PREBUILT"
  v="$("$ZQ_H8_GDB_PREBUILT" --version 2>/dev/null | head -1 | awk '{print $NF}')" || true
  [ "$v" = "$GDB_VERSION" ] || die "$ZQ_H8_GDB_PREBUILT is GDB ${v:-(does not run)}, not $GDB_VERSION"
  mkdir -p "$PREFIX/bin"
  cp "$ZQ_H8_GDB_PREBUILT" "$PREFIX/bin/$TARGET-gdb"
  chmod 755 "$PREFIX/bin/$TARGET-gdb"
  say "GDB $GDB_VERSION copied from $ZQ_H8_GDB_PREBUILT"
  need_gdb=0
fi

if [ $((need_binutils + need_gcc + need_gdb)) -gt 0 ]; then
  for src in "$BINUTILS_SRC:binutils-source" "$GCC_SRC:gcc-12-source" "$NEWLIB_SRC:newlib-source" "$GDB_SRC:gdb-source"; do
    [ -f "${src%%:*}" ] || die "${src%%:*} missing: install ${src##*:} (bash scripts/install-deps.sh installs it)"
  done
  say "building in $BUILD with $JOBS jobs (on 2 cores: binutils about 1 minute, GCC with newlib 7, GDB 4)"
  rm -rf "$BUILD"
  mkdir -p "$BUILD"
fi
export PATH="$PREFIX/bin:$PATH"
common=(--target=$TARGET --prefix="$PREFIX" --disable-nls --disable-werror MAKEINFO=true)

if [ "$need_binutils" = 1 ]; then
  stage "binutils $BINUTILS_VERSION"
  tar -xJf "$BINUTILS_SRC" -C "$BUILD"
  mkdir -p "$BUILD/b-binutils"
  (cd "$BUILD/b-binutils" &&
    run_logged "$BUILD/binutils-configure.log" "../binutils-$BINUTILS_VERSION/configure" "${common[@]}" \
      --disable-gdb --disable-sim --disable-gprofng &&
    run_logged "$BUILD/binutils-make.log" make -j "$JOBS" MAKEINFO=true &&
    run_logged "$BUILD/binutils-install.log" make install-strip MAKEINFO=true)
  stage_done
fi

if [ "$need_gcc" = 1 ]; then
  stage "GCC $GCC_VERSION (C, C++) with newlib $NEWLIB_VERSION"
  tar -xJf "$GCC_SRC" -C "$BUILD"
  tar -xJf "$NEWLIB_SRC" -C "$BUILD" # unpacks to newlib-salsa/
  ln -s ../newlib-salsa/newlib "$BUILD/gcc-$GCC_VERSION/newlib"
  ln -s ../newlib-salsa/libgloss "$BUILD/gcc-$GCC_VERSION/libgloss"
  for p in "$PATCHES"/gcc-*.patch; do
    patch -s -d "$BUILD/gcc-$GCC_VERSION" -p1 <"$p" || die "patch $p does not apply"
  done
  mkdir -p "$BUILD/b-gcc"
  (cd "$BUILD/b-gcc" &&
    run_logged "$BUILD/gcc-configure.log" "../gcc-$GCC_VERSION/configure" "${common[@]}" \
      --enable-languages=c,c++ --with-newlib --disable-libssp --disable-threads --disable-shared \
      --disable-libstdcxx --disable-libquadmath --disable-lto --with-system-zlib &&
    run_logged "$BUILD/gcc-make.log" make -j "$JOBS" MAKEINFO=true all &&
    touch gcc/s-tm-texi && # Debian's -dfsg tarball lacks the documents that install would regenerate
    run_logged "$BUILD/gcc-install.log" make install-strip MAKEINFO=true)
  # The headers for GCC plugins (9 MB) serve nobody here.
  rm -rf "$PREFIX/share/man" "$PREFIX/share/info" "$PREFIX/lib/gcc/$TARGET/$GCC_VERSION/plugin"
  stage_done
fi

if [ "$need_gdb" = 1 ]; then
  stage "GDB $GDB_VERSION"
  mkdir -p "$BUILD/gdb-src"
  tar -xJf "$GDB_SRC" -C "$BUILD/gdb-src" # unpacks to gdb/
  for p in "$PATCHES"/gdb-*.patch; do
    [ -f "$p" ] || continue
    patch -s -d "$BUILD/gdb-src/gdb" -p1 <"$p" || die "patch $p does not apply"
  done
  mkdir -p "$BUILD/b-gdb"
  (cd "$BUILD/b-gdb" &&
    run_logged "$BUILD/gdb-configure.log" ../gdb-src/gdb/configure "${common[@]}" \
      --disable-gdbserver --disable-sim --disable-docs --with-python=no --without-guile \
      --without-debuginfod --without-babeltrace --without-xxhash --without-lzma --without-zstd \
      --disable-source-highlight &&
    run_logged "$BUILD/gdb-make.log" make -j "$JOBS" all-gdb MAKEINFO=true &&
    run_logged "$BUILD/gdb-install.log" make install-strip-gdb MAKEINFO=true)
  rm -rf "$PREFIX/share/man" "$PREFIX/share/info"
  stage_done
fi

got="$(tool_versions "$PREFIX")"
[ "$got" = "$(expected_versions)" ] || die "after installing, $PREFIX holds $(echo $got)"
mkdir -p "$PREFIX/share/zq5826"
echo "$MANIFEST" >"$PREFIX/share/zq5826/toolchain.txt"
if [ -d "$BUILD" ] && [ "${ZQ_H8_KEEP_BUILD:-0}" != 1 ]; then rm -rf "$BUILD"; fi
say "$PREFIX: binutils $BINUTILS_VERSION, GCC $GCC_VERSION, newlib $NEWLIB_VERSION, GDB $GDB_VERSION" \
  "($(du -sm "$PREFIX" | cut -f1) MB) in $(((SECONDS - total_start) / 60)) min $(((SECONDS - total_start) % 60)) s"
say "add $PREFIX/bin to PATH (CMake's builds of this project look there by themselves)"

if [ -n "${ZQ_H8_PACK:-}" ]; then
  stage "packing $ZQ_H8_PACK"
  tar -cJf "$ZQ_H8_PACK" -C "$(dirname "$PREFIX")" --transform "s|^$(basename "$PREFIX")|$TARGET|" "$(basename "$PREFIX")"
  stage_done
fi
