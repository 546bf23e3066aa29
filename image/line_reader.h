#pragma once
// Splits a text into lines for the S-record load, taking it piece by piece from a file or from
// memory.
//
// Rules: a line ends at LF; every CR is removed from the line (a CR before LF belongs to the
// terminator, a lone CR is dropped and does not end the line, so CR-only files read as one line).
// The last line needs no terminator; bytes after the last LF form one more line, empty if they are
// only CRs. Nothing after the last LF means no further line. A Ctrl-Z (0x1A) as the first character
// of a line ends the input (CRs before it do not count, they are not part of the line). A Ctrl-Z
// anywhere else is an ordinary character: S-record files never hold one, and inside a field it makes
// the field invalid, which fails the load.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "image/file_access.h"

namespace zq::image {

// Where the lines come from: one piece of the input after the other.
class PieceSource {
 public:
  virtual ~PieceSource() = default;
  // The next piece (valid until the next call), empty at the end of the input, none on a read error.
  virtual std::optional<std::string_view> NextPiece() = 0;
};

// An open file, read in pieces of `piece_bytes` into a buffer of its own.
class FilePieces final : public PieceSource {
 public:
  FilePieces(InputFile& file, std::size_t piece_bytes);
  std::optional<std::string_view> NextPiece() override;

 private:
  InputFile& file_;
  std::vector<char> buffer_;
};

// Bytes in memory, handed out in place in pieces of at most `piece_bytes`.
class MemoryPieces final : public PieceSource {
 public:
  MemoryPieces(std::string_view bytes, std::size_t piece_bytes);
  std::optional<std::string_view> NextPiece() override;

 private:
  std::string_view rest_;
  std::size_t piece_bytes_;
};

class LineReader {
 public:
  enum class Status { kLine, kEnd, kReadError, kStopped };

  // Lines are delivered cut to their first `kept_chars` characters: a line has no length limit, but
  // the reader of the lines never looks further, so long lines cost no memory. `keep_going`, when
  // set, is asked before every piece after the first, so also inside a line that never ends; when it
  // says false the reading stops (kStopped).
  LineReader(PieceSource& source, std::size_t kept_chars, std::function<bool()> keep_going = {});

  // The next line (valid until the next call), or the end of the input, a read error or a stop.
  Status Next(std::string_view& line);

 private:
  // Takes the next piece; the status to end with when there is none.
  std::optional<Status> Refill();

  PieceSource& source_;
  std::size_t kept_chars_;
  std::function<bool()> keep_going_;
  bool first_piece_ = true;
  const char* pos_ = nullptr;
  const char* end_ = nullptr;
  std::vector<char> line_;  // a line that spans pieces or holds lone CRs, cut to kept_chars_
  bool ended_ = false;
};

}  // namespace zq::image
