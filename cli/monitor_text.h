#pragma once
// What the serial monitor makes of one board's bytes: a stream for a terminal, whole lines for the
// log, several boards and --json, the watch for --monitor-until's text, and the log's time stamps.
// A line ends at CR, LF, CR LF or LF CR (boards send any of them). Unless raw, every byte that is no
// printable text is shown as an escape (image/safe_text.h); line ends are shown as line ends.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::cli {

// Tells which bytes end a line: CR or LF, and the other one of the pair right after it belongs to
// the same line end.
class LineEnds {
 public:
  enum class Role { kText, kLineEnd, kPairedEnd };
  Role Classify(std::uint8_t byte);

 private:
  std::uint8_t last_end_ = 0;  // CR or LF when the byte before ended a line, else 0
};

// One board's bytes for a terminal, as they come (one board: no line waits for its end).
class StreamText {
 public:
  explicit StreamText(bool raw) : raw_(raw) {}
  void Add(std::uint8_t byte);
  // What to write now. Escaped: line ends become '\n' and the start of a UTF-8 sequence whose other
  // bytes have not come yet is held back; raw: the bytes as they came.
  std::string Take();
  // Also what was held back (the monitor's end, or a pause on the line).
  std::string TakeAll();
  // True when the text written so far does not end with a line end.
  bool MidLine() const { return mid_line_; }
  // The text written so far has been ended by the caller (a line end of its own).
  void LineEnded() { mid_line_ = false; }

 private:
  bool raw_;
  LineEnds ends_;
  std::string ready_;    // text to write
  std::string pending_;  // bytes of the line not yet escaped into ready_
  bool mid_line_ = false;
};

using WallTime = std::chrono::system_clock::time_point;

// One line of a board: its bytes as they came, without the line end, and when its first byte came.
struct BoardLine {
  std::string bytes;
  WallTime at;
};

// One board's bytes as whole lines.
class LineText {
 public:
  // Adds a byte that came at `at`; returns the line it ended, if it ended one.
  std::optional<BoardLine> Add(std::uint8_t byte, WallTime at);
  // The unfinished line as it stands (a prompt that waits for input, the monitor's end), or none;
  // what follows starts a new line.
  std::optional<BoardLine> TakeUnfinished();
  bool Unfinished() const { return !bytes_.empty(); }

 private:
  LineEnds ends_;
  std::string bytes_;
  WallTime started_{};
};

// Watches a board's bytes for a text (--monitor-until), also when it arrives split over reads.
class TextWatch {
 public:
  explicit TextWatch(std::string text) : text_(std::move(text)) {}
  // True once the bytes added so far end with the text (from then on, always).
  bool Add(std::uint8_t byte);
  bool Seen() const { return seen_; }

 private:
  std::string text_;
  std::string tail_;
  bool seen_ = false;
};

// "2027-01-03T17:57:00.123Z": the time in UTC to the millisecond, as the log's lines start.
std::string LogTimeStamp(WallTime at);

// The length of the longest start of `bytes` that ends with no unfinished UTF-8 sequence: what can
// be escaped now without cutting a character whose last bytes are still on their way.
std::size_t CompleteUtf8Length(std::string_view bytes);

}  // namespace zq::cli
