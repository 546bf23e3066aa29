#pragma once
// The load of a raw binary file: the file's byte at offset i is the flash byte at address i.

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/load_options.h"
#include "image/load_ui.h"

namespace zq::image {

// Fills the image buffer from the binary file at `path` and returns the image length: the file's
// size (0 to 131072), or -1 on failure. The buffer is erased first, also when the file cannot be
// opened. The file is held without sharing while it is read. A file larger than the image shows
// "File Size too big!" in `error_box` and fails without being read; no other failure shows a
// message. A file whose size cannot be taken (a pipe) fails without a message and is not read.
std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box);

// The same load with options: how long to wait for a file that another program holds, and the
// report of why a load failed (the pump and the stop test are not used: the file is read at once).
// Only regular files are loaded: a device or a pipe has no true size.
std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box, const LoadOptions& options);

// The same load from the file's bytes in memory (serves the fuzzer): the same size rule and message.
std::int32_t LoadBinaryBytes(const std::uint8_t* bytes, std::size_t size, ErrorBox& error_box,
                             const LoadOptions& options);

}  // namespace zq::image
