#pragma once
// The load of a raw binary file: the file's byte at offset i is the flash byte at address i.

#include <cstdint>
#include <string>

#include "image/load_ui.h"

namespace zq::image {

// Fills the image buffer from the binary file at `path` and returns the image length: the file's
// size (0 to 131072), or -1 on failure. The buffer is erased first, also when the file cannot be
// opened. The file is held without sharing while it is read. A file larger than the image shows
// "File Size too big!" in `error_box` and fails without being read; no other failure shows a
// message. A file whose size cannot be taken (a pipe) fails without a message and is not read.
std::int32_t LoadBinaryFile(const std::string& path, ErrorBox& error_box);

}  // namespace zq::image
