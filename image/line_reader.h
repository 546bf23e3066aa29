#pragma once
// Splits a text file into lines for the S-record load, reading it in large chunks.
//
// Rules: a line ends at LF; every CR is removed from the line (a CR before LF belongs to the
// terminator, a lone CR is dropped and does not end the line, so CR-only files read as one line).
// The last line needs no terminator; bytes after the last LF form one more line, empty if they are
// only CRs. Nothing after the last LF means no further line. A Ctrl-Z (0x1A) as the first character
// of a line ends the input (CRs before it do not count, they are not part of the line). A Ctrl-Z
// anywhere else is an ordinary character: S-record files never hold one, and inside a field it makes
// the field invalid, which fails the load.

#include <cstddef>
#include <string_view>
#include <vector>

#include "image/file_access.h"

namespace zq::image {

class LineReader {
 public:
  static constexpr std::size_t kDefaultChunkBytes = 256 * 1024;

  enum class Status { kLine, kEnd, kReadError };

  // Lines are delivered cut to their first `kept_chars` characters: a line has no length limit, but
  // the reader of the lines never looks further, so long lines cost no memory.
  LineReader(InputFile& file, std::size_t kept_chars, std::size_t chunk_bytes = kDefaultChunkBytes);

  // The next line (valid until the next call), or the end of the input, or a read error.
  Status Next(std::string_view& line);

 private:
  bool Refill();

  InputFile& file_;
  std::size_t kept_chars_;
  std::vector<char> chunk_;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::vector<char> line_;  // a line that spans chunks or holds lone CRs, cut to kept_chars_
  bool ended_ = false;
};

}  // namespace zq::image
