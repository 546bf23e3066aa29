#pragma once
// The load of a Motorola S-record file into the image buffer.
//
// Record line (1-based character positions; a = number of address bytes: 2, 3 or 4 for S1, S2, S3):
//   1 "S", 2 the type digit, 3-4 count (hex: bytes after it), 5..4+2a address (hex),
//   then count-a-1 data bytes of two hex digits each; the checksum and anything after the data are
//   never read. Fields are cut short by the end of the line (a field starting behind it is empty).
// Types: 0 header, 4 reserved, 5 and 6 record counts are skipped; 1, 2, 3 are stored; 7, 8, 9 end
// the reading at once. The address is the image index itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/load_options.h"
#include "image/load_ui.h"

namespace zq::image {

// The value of a hexadecimal field: 1 to 8 digits 0-9, A-F, a-f and nothing else (no sign, space or
// prefix). Empty on any other text.
std::optional<std::uint32_t> ParseHexField(std::string_view text);

// Stores one data record with `address_bytes` (2, 3 or 4) address bytes into the image buffer and
// yields its record end: address + (count - address_bytes - 1), one past its last data byte, computed
// in 64 bits (it may be below the address when the count leaves no data bytes). Empty when the
// record fails: a count of 0, an empty or invalid count, address or data byte field (a data byte the
// count claims but the line lacks is an empty field), or a record end above 131072. The bound is
// checked before any byte is stored; each data byte is stored as soon as it has been read.
std::optional<std::int64_t> StoreDataRecord(std::string_view line, int address_bytes);

// Fills the image buffer from the S-record file at `path` and returns the image length: the
// greatest record end of all data records, 1 to 131072, or -1 on failure. The buffer is erased first.
// The file is held open shared with other readers only. `pump` is called after every line that does
// not end the reading. No message is shown: every failure is the result -1. Later records overwrite
// earlier ones; bytes no record covers stay 0xFF; checksums are not compared.
std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump);

// The same load, reading the file in pieces of `chunk_bytes`. Where the file is cut into pieces
// changes nothing; the tests and the fuzzer use small pieces to check exactly that.
std::int32_t LoadSRecordFile(const std::string& path, const MessagePump& pump, std::size_t chunk_bytes);

// The same load with all options: the pump, the test that may stop the load between pieces of the
// file, the piece size, how long to wait for a file that another program holds, and the report of
// why a load failed. Only regular files are loaded.
std::int32_t LoadSRecordFile(const std::string& path, const LoadOptions& options);

// The same records read from memory (the file's bytes), through the same line reader: every rule
// of the file load applies, only the file itself is left out. Serves the fuzzer.
std::int32_t LoadSRecordText(std::string_view bytes, const LoadOptions& options);

}  // namespace zq::image
