#!/usr/bin/env bash
# Builds the 768-byte loader image from writer.s and writes it as the C++ constant that the host
# compiles (target/loader_image_data.cpp).
#
#   build_loader.sh            rebuild target/loader_image_data.cpp in place
#   build_loader.sh --check    rebuild into a scratch folder and fail if the committed file differs
#   build_loader.sh --out DIR  also keep the intermediate files (object, links, maps, raw binary) in DIR
#   build_loader.sh --extended the extended writer's first stage instead (writer.s assembled with
#                              EXTENDED defined): target/extended_image_data.cpp, code up to the
#                              full 768 bytes
#   build_loader.sh --second-stage  the extended writer's second stage (second_stage.s, linked at
#                              0xFFEF20): target/second_stage_data.cpp, its bytes without fill
#   build_loader.sh --all      all three (with --check: check all three)
#
# Steps: assemble (h8300-hms-as), link twice at two different bases and require identical bytes
# (the code must be position-independent), take the raw code bytes, fail if they do not fit in the
# 728-byte code region, fill with 0xFF to exactly 768 bytes, check the first instruction, write the
# constant. The second stage is linked once at its fixed address; its code must end below the
# address its source names CODE_END (its variables and stack follow). Needs only binutils-h8300-hms
# and coreutils.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
AS="${H8300_AS:-h8300-hms-as}"
LD="${H8300_LD:-h8300-hms-ld}"
OBJCOPY="${H8300_OBJCOPY:-h8300-hms-objcopy}"
OBJDUMP="${H8300_OBJDUMP:-h8300-hms-objdump}"
NM="${H8300_NM:-${OBJDUMP%objdump}nm}"

readonly IMAGE_SIZE=768     # what the host announces and sends
code_limit=728              # image offsets 0x000..0x2D7; 0x2D8..0x2FF stay 0xFF
readonly BASE_A=0xFFF300    # where the chip's boot program stores the program
readonly BASE_B=0xFFE000    # any other base, for the position-independence check
readonly FIRST_INSN="7a0700ffff00"   # mov.l #0xFFFF00,er7

mode=write
keep=""
extended=0
second=0
args=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
    --check) mode=check ;;
    --extended) extended=1 ;;
    --second-stage) second=1 ;;
    --all)
      # The three images one after the other, with the other arguments as given.
      rest=()
      for a in "${args[@]}"; do [ "$a" = --all ] || rest+=("$a"); done
      bash "${BASH_SOURCE[0]}" "${rest[@]}"
      bash "${BASH_SOURCE[0]}" "${rest[@]}" --extended
      exec bash "${BASH_SOURCE[0]}" "${rest[@]}" --second-stage
      ;;
    --out) keep="$2"; shift ;;
    *) echo "build_loader: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done

readonly STAGE_ADDRESS=0xFFEF20   # where the first stage loads the second stage and jumps

fail() { echo "build_loader: $*" >&2; exit 1; }

for tool in "$AS" "$LD" "$OBJCOPY" "$OBJDUMP" "$NM"; do
  command -v "$tool" >/dev/null || fail "$tool not found (Debian package binutils-h8300-hms)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Initialised or zeroed data would not travel with the image. no_data LINKED SOURCE
no_data() {
  local data_bytes=0 size
  while read -r size; do
    data_bytes=$((data_bytes + 16#$size))
  done < <("$OBJDUMP" -h "$1" | awk '$2==".data"||$2==".bss"{print $3}')
  [ "$data_bytes" -eq 0 ] || fail "$2 has $data_bytes bytes of .data/.bss; the image carries code only"
}

# The bytes of a raw binary as C++ initialiser lines, 16 a line. byte_lines BINARY
byte_lines() {
  od -An -v -tx1 -w16 "$1" | sed -E 's/^ +//; s/ +$//; s/([0-9a-f]{2})/0x\1,/g; s/,$/,/; s/^/    /'
}

# Keeps the intermediate files and a listing (--out), then writes the generated file or, with
# --check, compares it with the committed one. finish GENERATED LINKED SOURCE OPTION SUMMARY
finish() {
  local out="$1" linked="$2" source="$3" option="$4" summary="$5"
  local data_file
  data_file="$(basename "$out")"
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$work"/* "$keep"/
    "$OBJDUMP" -d "$linked" >"$keep/${source%.s}.lst"
  fi
  if [ "$mode" = check ]; then
    if ! cmp -s "$out" "$here/$data_file"; then
      diff -u "$here/$data_file" "$out" | head -40 >&2 || true
      fail "target/$data_file is out of date with $source: run target/build_loader.sh$option"
    fi
    echo "build_loader: $data_file matches $source ($code_size bytes of code)"
  else
    cp "$out" "$here/$data_file"
    echo "build_loader: wrote $here/$data_file ($summary)"
  fi
}

if [ "$second" -eq 1 ]; then
  # The second stage: linked at its one address, its bytes without fill.
  "$AS" -I "$here" -o "$work/second_stage.o" "$here/second_stage.s"
  "$LD" -T "$here/writer.ld" -Ttext "$STAGE_ADDRESS" -Map "$work/second_stage.map" \
    -o "$work/second_stage.out" "$work/second_stage.o"
  "$OBJCOPY" -O binary -j .text "$work/second_stage.out" "$work/second_stage.bin"
  no_data "$work/second_stage.out" second_stage.s
  code_size="$(stat -c %s "$work/second_stage.bin")"
  [ "$code_size" -gt 0 ] || fail "no code assembled"
  code_end="$("$NM" "$work/second_stage.out" | awk '$3=="CODE_END"{print $1}')"
  [ -n "$code_end" ] || fail "second_stage.s names no CODE_END"
  limit=$((16#$code_end - STAGE_ADDRESS))
  [ "$code_size" -le "$limit" ] ||
    fail "the second stage is $code_size bytes; its area has room for $limit below its variables and stack"
  out="$work/second_stage_data.cpp"
  {
    echo "// Generated by target/build_loader.sh --second-stage from target/second_stage.s (h8300-hms-as,"
    echo "// h8300-hms-ld at $STAGE_ADDRESS, h8300-hms-objcopy -O binary). Do not edit: change second_stage.s"
    echo "// and run target/build_loader.sh --second-stage."
    echo "// Code: $code_size bytes (room for $limit)."
    echo
    echo '#include "target/loader_image.h"'
    echo
    echo "namespace zq::target {"
    echo
    echo "namespace {"
    echo
    echo "constexpr std::array<std::uint8_t, $code_size> kSecondStageBytes = {"
    byte_lines "$work/second_stage.bin"
    echo "};"
    echo
    echo "}  // namespace"
    echo
    echo "const std::span<const std::uint8_t> kSecondStage{kSecondStageBytes};"
    echo
    echo "}  // namespace zq::target"
  } >"$out"
  finish "$out" "$work/second_stage.out" second_stage.s " --second-stage" \
    "$code_size bytes of code, room for $limit"
  exit 0
fi

# The default writer and the extended writer: one source, one symbol apart.
as_flags=()
data_file=loader_image_data.cpp
image_name=kLoaderImage
size_name=kLoaderCodeSize
if [ "$extended" -eq 1 ]; then
  as_flags=(--defsym EXTENDED=1)
  data_file=extended_image_data.cpp
  image_name=kExtendedImage
  size_name=kExtendedCodeSize
  code_limit=768             # the extended writer may fill the whole image
fi
readonly CODE_LIMIT=$code_limit

"$AS" -I "$here" "${as_flags[@]}" -o "$work/writer.o" "$here/writer.s"
for base in "$BASE_A" "$BASE_B"; do
  "$LD" -T "$here/writer.ld" -Ttext "$base" -Map "$work/writer-$base.map" \
    -o "$work/writer-$base.out" "$work/writer.o"
  "$OBJCOPY" -O binary -j .text "$work/writer-$base.out" "$work/code-$base.bin"
done

no_data "$work/writer-$BASE_A.out" writer.s

cmp -s "$work/code-$BASE_A.bin" "$work/code-$BASE_B.bin" ||
  fail "the code differs when linked at $BASE_A and at $BASE_B: it holds an absolute address of itself"

code_size="$(stat -c %s "$work/code-$BASE_A.bin")"
[ "$code_size" -gt 0 ] || fail "no code assembled"
[ "$code_size" -le "$CODE_LIMIT" ] ||
  fail "the code is $code_size bytes; the image has room for $CODE_LIMIT"

# Fill to the full image size with 0xFF.
cp "$work/code-$BASE_A.bin" "$work/loader.bin"
head -c $((IMAGE_SIZE - code_size)) /dev/zero | tr '\0' '\377' >>"$work/loader.bin"
[ "$(stat -c %s "$work/loader.bin")" -eq "$IMAGE_SIZE" ] || fail "image is not $IMAGE_SIZE bytes"

first="$(od -An -tx1 -N6 "$work/loader.bin" | tr -d ' \n')"
[ "$first" = "$FIRST_INSN" ] || fail "the image must start with mov.l #0xFFFF00,er7 (7A 07 00 FF FF 00), found $first"

# The constant: 16 bytes a line.
out="$work/$data_file"
{
  if [ "$extended" -eq 1 ]; then
    echo "// Generated by target/build_loader.sh --extended from target/writer.s (h8300-hms-as"
    echo "// --defsym EXTENDED=1, h8300-hms-ld, h8300-hms-objcopy -O binary, filled with 0xFF to $IMAGE_SIZE"
    echo "// bytes). Do not edit: change writer.s and run target/build_loader.sh --extended."
  else
  echo "// Generated by target/build_loader.sh from target/writer.s (h8300-hms-as, h8300-hms-ld,"
  echo "// h8300-hms-objcopy -O binary, filled with 0xFF to $IMAGE_SIZE bytes). Do not edit: change"
  echo "// writer.s and run target/build_loader.sh."
  fi
  echo "// Code: $code_size bytes; fill: $((IMAGE_SIZE - code_size)) bytes of 0xFF."
  echo
  echo '#include "target/loader_image.h"'
  echo
  echo "namespace zq::target {"
  echo
  echo "const std::size_t $size_name = $code_size;"
  echo
  echo "const std::array<std::uint8_t, kLoaderImageSize> $image_name = {"
  byte_lines "$work/loader.bin"
  echo "};"
  echo
  echo "}  // namespace zq::target"
} >"$out"

finish "$out" "$work/writer-$BASE_A.out" writer.s "${as_flags:+ --extended}" \
  "$code_size bytes of code, $((IMAGE_SIZE - code_size)) bytes of 0xFF"
