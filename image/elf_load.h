#pragma once
// The load of an ELF executable for the H8/300H (what h8300-elf-gcc links) into the image buffer.
//
// Recognised by its magic (0x7F "ELF"). The file must be 32-bit big-endian, for machine 46 (the
// H8/300 family) and an executable (e_type ET_EXEC); anything else fails with its own reason. What
// is stored is every PT_LOAD segment's file bytes (p_filesz) at its physical address (p_paddr), so
// .data's initial values land in flash where the start-up code copies them from, while .bss (no file
// bytes) adds nothing. A segment that reaches past the 128 KiB fails the load before any byte is
// stored, naming the segment and its addresses. The image length is one past the highest byte
// stored; a file without any such byte fails as holding no data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/load_options.h"

namespace zq::image {

// The largest ELF file the load reads: debug information makes files much larger than the image
// they hold, but not this large.
inline constexpr std::uint64_t kLargestElfFile = 64ull * 1024 * 1024;

// Fills the image buffer from the ELF file at `path` and returns the image length (1 to 131072) or
// -1. The buffer is erased first. The file is held open shared with other readers only while it is
// read. The reason for a failure goes to `options.report` (for kElfSegmentBeyond the segment's
// number and first and last physical address).
std::int32_t LoadElfFile(const std::string& path, const LoadOptions& options);

// The same load from the file's bytes in memory. Serves the fuzzer.
std::int32_t LoadElfBytes(std::span<const std::uint8_t> bytes, const LoadOptions& options);

}  // namespace zq::image
