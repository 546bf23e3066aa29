#include "image/line_reader.h"

#include <algorithm>
#include <cstring>

namespace zq::image {

namespace {
constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kEndOfInput = 0x1A;  // Ctrl-Z
}  // namespace

LineReader::LineReader(InputFile& file, std::size_t kept_chars, std::size_t chunk_bytes)
    : file_(file), kept_chars_(kept_chars), chunk_(std::max<std::size_t>(chunk_bytes, 1)) {
  line_.reserve(kept_chars_);
}

bool LineReader::Refill() {
  const auto got = file_.Read(reinterpret_cast<std::uint8_t*>(chunk_.data()), chunk_.size());
  if (!got) {
    return false;
  }
  pos_ = chunk_.data();
  end_ = chunk_.data() + *got;
  return true;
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
      if (!Refill()) {
        ended_ = true;
        return Status::kReadError;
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

    // The usual case: the whole line lies in the chunk and holds no CR but the one before its LF.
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
