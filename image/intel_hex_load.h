#pragma once
// The load of an Intel HEX file into the image buffer.
//
// Record line: ":" then pairs of hexadecimal digits: the byte count n, a 16-bit offset, the record
// type, n data bytes and a checksum (the two's complement of the sum of all bytes before it). Every
// record is checked in full: the line holds exactly these 5 + n bytes and nothing else, and the
// checksum must match. Types:
//   00 data: stored at the base address + the offset (in segment mode the offset wraps within its
//      64 KiB segment, as the format defines);
//   01 end of file: ends the reading; a file without it fails (it may have been cut short);
//   02 extended segment address: base = its 16-bit value x 16 (segment mode);
//   04 extended linear address: base = its 16-bit value x 65536;
//   03 start segment address, 05 start linear address: not used (GNU objcopy writes 03).
// Any other type fails the load. So does a data byte outside the 128 KiB image, checked before any
// byte of its record is stored. The image length is one past the highest byte stored.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/load_options.h"

namespace zq::image {

// Fills the image buffer from the Intel HEX file at `path` and returns the image length (1 to
// 131072) or -1. The buffer is erased first. The file is held open shared with other readers only,
// as the S-record load holds it; `options.pump` is called after every line that does not end the
// reading, `options.keep_going` before every further piece of the file. The reason for a failure
// goes to `options.report` (the line number for a bad record).
std::int32_t LoadIntelHexFile(const std::string& path, const LoadOptions& options);

// The same records read from memory (the file's bytes), through the same line reader. Serves the
// fuzzer.
std::int32_t LoadIntelHexText(std::string_view bytes, const LoadOptions& options);

}  // namespace zq::image
