#!/usr/bin/env bash
# scripts/install-h8-toolchain.sh with stand-in tools in prebuilt tarballs (nothing is built): a
# tarball that holds the right versions and names our patches is used whole and PREFIX records it,
# a second run then does nothing; a tarball of another version is refused with both versions named
# and leaves no record.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
script="$here/../install-h8-toolchain.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

# A tarball of stand-in tools reporting the given versions; with "patched", the manifest names the
# patches of scripts/h8300-elf as the script writes them.
make_tarball() { # file, binutils, gcc, newlib, gdb, [patched]
  local root="$work/t/h8300-elf"
  rm -rf "$work/t"
  mkdir -p "$root/bin" "$root/h8300-elf/include" "$root/share/zq5826"
  printf '#!/bin/sh\necho "GNU assembler (GNU Binutils) %s"\n' "$2" >"$root/bin/h8300-elf-as"
  printf '#!/bin/sh\necho %s\n' "$3" >"$root/bin/h8300-elf-gcc"
  printf '#define _NEWLIB_VERSION "%s"\n' "$4" >"$root/h8300-elf/include/_newlib_version.h"
  printf '#!/bin/sh\necho "GNU gdb (GDB) %s"\n' "$5" >"$root/bin/h8300-elf-gdb"
  chmod +x "$root/bin/"*
  if [ "${6:-}" = patched ]; then
    {
      echo "binutils $2"; echo "gcc $3"; echo "newlib $4"; echo "gdb $5"
      for p in "$here"/../h8300-elf/gcc-*.patch "$here"/../h8300-elf/gdb-*.patch; do
        [ -f "$p" ] && echo "patch $(basename "$p") $(sha256sum "$p" | cut -c1-16)"
      done
    } >"$root/share/zq5826/toolchain.txt"
  fi
  tar -cJf "$1" -C "$work/t" h8300-elf
}

export ZQ_H8_BUILD_DIR="$work/build" HOME="$work/home"

make_tarball "$work/good.tar.xz" 2.40 12.2.0 3.3.0 13.1 patched
out="$(ZQ_H8_TOOLCHAIN_TARBALL="$work/good.tar.xz" bash "$script" "$work/prefix" 2>&1)" || fail "the good tarball: $out"
grep -q "GDB 13.1 and its patches: kept" <<<"$out" || fail "the good tarball's GDB was not kept: $out"
[ -d "$work/build" ] && fail "something was built from the good tarball: $out"
[ -f "$work/prefix/share/zq5826/toolchain.txt" ] || fail "no record of what PREFIX holds"
out="$(bash "$script" "$work/prefix" 2>&1)" || fail "the second run: $out"
grep -q "already holds binutils 2.40, GCC 12.2.0, newlib 3.3.0, GDB 13.1" <<<"$out" || fail "the second run did something: $out"

make_tarball "$work/old.tar.xz" 2.39 12.2.0 3.3.0 13.1 patched
out="$(ZQ_H8_TOOLCHAIN_TARBALL="$work/old.tar.xz" bash "$script" "$work/other" 2>&1)" && fail "an old tarball was taken: $out"
grep -q "holds binutils 2.39 gcc 12.2.0 newlib 3.3.0, not binutils 2.40 gcc 12.2.0 newlib 3.3.0" <<<"$out" ||
  fail "the refusal does not name both versions: $out"
[ -f "$work/other/share/zq5826/toolchain.txt" ] && fail "a refused tarball left a record"

out="$(ZQ_H8_TOOLCHAIN_TARBALL="$work/missing.tar.xz" bash "$script" "$work/other" 2>&1)" && fail "a missing tarball: $out"
grep -q "no file $work/missing.tar.xz" <<<"$out" || fail "a missing tarball is not named: $out"

[ "$status" -eq 0 ] && echo "install-h8-toolchain: prebuilt tarballs taken, refused and recorded as expected"
exit "$status"
