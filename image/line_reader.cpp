#include "image/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zq::image {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfInput = 0x1A;  // Ctrl-Z
}  // namespace

FilePieces::FilePieces(InputFile& file, std::size_t piece_bytes)
    : file_(file), buffer_(std::max<std::size_t>(piece_bytes, 1)) {}

std::optional<std::string_view> FilePieces::NextPiece() {
  const auto got = file_.Read(reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size());
  if (!got) {
    return std::nullopt;
  }
  return std::string_view(buffer_.data(), *got);
}

MemoryPieces::MemoryPieces(std::string_view bytes, std::size_t piece_bytes)
    : rest_(bytes), piece_bytes_(std::max<std::size_t>(piece_bytes, 1)) {}

std::optional<std::string_view> MemoryPieces::NextPiece() {
  const std::string_view piece = rest_.substr(0, piece_bytes_);
  rest_.remove_prefix(piece.size());
  return piece;
}

LineReader::LineReader(PieceSource& source, std::size_t kept_chars, std::function<bool()> keep_going)
    : source_(source), kept_chars_(kept_chars), keep_going_(std::move(keep_going)) {
  line_.reserve(kept_chars_);
}

std::optional<LineReader::Status> LineReader::Refill() {
  if (!first_piece_ && keep_going_ && !keep_going_()) {
    return Status::kStopped;
  }
  first_piece_ = false;
  const std::optional<std::string_view> piece = source_.NextPiece();
  if (!piece) {
    return Status::kReadError;
  }
  pos_ = piece->data();
  end_ = piece->data() + piece->size();
  return std::nullopt;
}

LineReader::Status LineReader::Next(std::string_view& line) {
  if (ended_) {
    return Status::kEnd;
  }
  line_.clear();
  bool started = false;      // some byte of this line (a CR included) has been consumed
  bool has_content = false;  // the line has a first character (CRs are not characters of it)
  for (;;) {
    if (pos_ == end_) {
      if (const std::optional<Status> failed = Refill()) {
        ended_ = true;
        return *failed;
      }
      if (pos_ == end_) {  // end of the file
        ended_ = true;
        if (!started) {
          return Status::kEnd;
        }
        line = std::string_view(line_.data(), line_.size());
        return Status::kLine;
      }
    }
    const char* const begin = pos_;
    const auto* lf = static_cast<const char*>(std::memchr(begin, kLineFeed, static_cast<std::size_t>(end_ - begin)));

    // The usual case: the whole line lies in the piece and holds no CR but the one before its LF.
    // It is delivered in place, without a copy.
    if (!started && lf != nullptr) {
      auto length = static_cast<std::size_t>(lf - begin);
      if (length > 0 && begin[length - 1] == kCarriageReturn) {
        --length;
      }
      if (std::memchr(begin, kCarriageReturn, length) == nullptr) {
        if (length > 0 && *begin == kEndOfInput) {
          ended_ = true;
          return Status::kEnd;
        }
        pos_ = lf + 1;
        line = std::string_view(begin, std::min(length, kept_chars_));
        return Status::kLine;
      }
    }

    // Otherwise gather the line in line_, dropping every CR.
    started = true;
    const char* const stop = lf != nullptr ? lf : end_;
    for (const char* p = begin; p < stop; ++p) {
      const char c = *p;
      if (c == kCarriageReturn) {
        continue;
      }
      if (!has_content) {
        if (c == kEndOfInput) {
          ended_ = true;
          return Status::kEnd;
        }
        has_content = true;
      }
      if (line_.size() == kept_chars_) {
        break;  // the rest of this segment is dropped: CRs and characters past the kept part
      }
      line_.push_back(c);
    }
    if (lf != nullptr) {
      pos_ = lf + 1;
      line = std::string_view(line_.data(), line_.size());
      return Status::kLine;
    }
    pos_ = end_;
  }
}

}  // namespace zq::image
