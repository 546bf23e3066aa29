/*
 * Turns a board's bytes, added one at a time, into text for the terminal, into whole lines with
 * their start time, and into the answer whether an awaited text has come. StreamText and LineText
 * both classify line ends first, so CR, LF and either pairing count as one end. TextWatch compares
 * the bytes as they are, line ends included.
 */
#include "cli/monitor_text.h"

#include <cstdio>
#include <ctime>

#include "image/safe_text.h"

namespace zq::cli {
namespace {

constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kLf = '\n';

// How many bytes the UTF-8 sequence that `lead` starts has (1 for a byte that starts none).
std::size_t SequenceLength(std::uint8_t lead) {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

LineEnds::Role LineEnds::Classify(std::uint8_t byte) {
  const std::uint8_t last = last_end_;
  // Forgotten first, so that a pair uses up both bytes: CR LF CR LF gives two line ends, and so
  // does LF LF.
  last_end_ = 0;
  if (byte != kCr && byte != kLf) return Role::kText;
  if (last != 0 && last != byte) return Role::kPairedEnd;
  last_end_ = byte;
  return Role::kLineEnd;
}

std::size_t CompleteUtf8Length(std::string_view bytes) {
  // Back over at most three continuation bytes to the sequence's first byte.
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto b = static_cast<std::uint8_t>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // E2 82 needs three bytes and has two, so the length stops before E2; with AC added, all three
    // count.
    return SequenceLength(b) > back ? n - back : n;
  }
  // Empty input, or four continuation bytes in a row: no sequence is left to wait for.
  return n;
}

void StreamText::Add(std::uint8_t byte) {
  const LineEnds::Role role = ends_.Classify(byte);
  if (raw_) {
    ready_ += static_cast<char>(byte);
    mid_line_ = role == LineEnds::Role::kText;
    return;
  }
  switch (role) {
    case LineEnds::Role::kText: pending_ += static_cast<char>(byte); break;
    case LineEnds::Role::kLineEnd:
      // A sequence cut off by the line end can no longer be completed, so all of pending_ goes
      // out.
      ready_ += image::TerminalText(pending_);
      ready_ += '\n';
      pending_.clear();
      mid_line_ = false;
      break;
    case LineEnds::Role::kPairedEnd: break;
  }
}

std::string StreamText::Take() {
  const std::size_t complete = CompleteUtf8Length(pending_);
  if (complete > 0) {
    ready_ += image::TerminalText(std::string_view(pending_).substr(0, complete));
    pending_.erase(0, complete);
    // Set only when text was taken, so a call straight after a line end leaves it false.
    mid_line_ = true;
  }
  std::string out;
  out.swap(ready_);
  return out;
}

std::string StreamText::TakeAll() {
  std::string out = Take();
  if (!pending_.empty()) {
    out += image::TerminalText(pending_);
    pending_.clear();
    mid_line_ = true;
  }
  return out;
}

std::optional<BoardLine> LineText::Add(std::uint8_t byte, WallTime at) {
  switch (ends_.Classify(byte)) {
    case LineEnds::Role::kText:
      if (bytes_.empty()) started_ = at;
      bytes_ += static_cast<char>(byte);
      return std::nullopt;
    case LineEnds::Role::kLineEnd: {
      // An empty line is a line too; it starts where it ends.
      if (bytes_.empty()) started_ = at;
      BoardLine line{bytes_, started_};
      bytes_.clear();
      return line;
    }
    case LineEnds::Role::kPairedEnd: break;
  }
  return std::nullopt;
}

std::optional<BoardLine> LineText::TakeUnfinished() {
  // Nothing since the last line end is not a line, so a pause there adds no empty one.
  if (bytes_.empty()) return std::nullopt;
  BoardLine line{bytes_, started_};
  bytes_.clear();
  return line;
}

bool TextWatch::Add(std::uint8_t byte) {
  if (seen_) return true;
  if (text_.empty()) return false;
  tail_ += static_cast<char>(byte);
  // The tail slides instead of starting over, so "OOK" still matches "OK": the tail goes "O",
  // "OO", "OK".
  if (tail_.size() > text_.size()) tail_.erase(0, tail_.size() - text_.size());
  seen_ = tail_ == text_;
  return seen_;
}

std::string LogTimeStamp(WallTime at) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  // 61234 ms splits into 61 s and 234 ms, which ends the stamp as 00:01:01.234Z.
  const std::time_t seconds = static_cast<std::time_t>(since_epoch.count() / 1000);
  const int millis = static_cast<int>(since_epoch.count() % 1000);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

}  // namespace zq::cli
