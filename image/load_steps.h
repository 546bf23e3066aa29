#pragma once
// Steps that the loads share: the start (erase the image buffer, clear the report), a failure with
// its reason, and the file handling of the record loads.

#include <cstdint>
#include <string>
#include <string_view>

#include "image/file_access.h"
#include "image/image_buffer.h"
#include "image/line_reader.h"
#include "image/load_options.h"

namespace zq::image {

inline void BeginLoad(const LoadOptions& options) {
  EraseImageBuffer();
  if (options.report != nullptr) *options.report = {};
}

// The result -1, with the reason for a caller that asked for it.
inline std::int32_t FailLoad(const LoadOptions& options, LoadReport report) {
  if (options.report != nullptr) *options.report = report;
  return -1;
}

// A record load (S-records, Intel HEX) of the file at `path`: erases the buffer, opens the file shared
// with other readers only (waiting for a writer to let go), hands its pieces to `read_records`
// (PieceSource&, const LoadOptions&) -> image length or -1, and closes the file on every path (the
// destructor after a failure). An error on closing fails the load like a read error.
template <typename ReadRecords>
std::int32_t LoadRecordFile(const std::string& path, const LoadOptions& options, ReadRecords read_records) {
  BeginLoad(options);
  InputFile file;
  const LoadProblem opened = file.OpenWaiting(path, FileShare::kRead, options.lock_wait, options.path_text);
  if (opened != LoadProblem::kNone) {
    return FailLoad(options, {opened, 0, 0});
  }
  FilePieces pieces(file, options.piece_bytes);
  const std::int32_t length = read_records(pieces, options);
  if (!file.Close() && length >= 0) {
    return FailLoad(options, {LoadProblem::kReadError, 0, 0});
  }
  return length;
}

// The same record load from bytes in memory (the fuzz harnesses' input), read in the same pieces.
template <typename ReadRecords>
std::int32_t LoadRecordText(std::string_view bytes, const LoadOptions& options, ReadRecords read_records) {
  BeginLoad(options);
  MemoryPieces pieces(bytes, options.piece_bytes);
  return read_records(pieces, options);
}

}  // namespace zq::image
