#include "cli/reporters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "cli/json.h"
#include "image/safe_text.h"
#include "cli/terminal.h"
#include "cli/texts.h"
#include "link/messages.h"
#include "link/step_info.h"

namespace zq::cli {

std::string FormatBytes(std::int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  return buffer;
}

std::string FormatRate(double bytes_per_second) {
  if (!(bytes_per_second > 0.0) || !std::isfinite(bytes_per_second)) return "-- B/s";
  char buffer[32];
  if (bytes_per_second < 1024.0) {
    std::snprintf(buffer, sizeof buffer, "%.0f B/s", bytes_per_second);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.1f KiB/s", bytes_per_second / 1024.0);
  }
  return buffer;
}

std::string FormatDuration(double seconds) {
  if (!(seconds >= 0.0) || !std::isfinite(seconds) || seconds > 359999.0) return "--:--";
  const long total = std::lround(seconds);
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

std::string ProgressBar(int percent, int width) {
  const int clamped = std::clamp(percent, 0, 100);
  const int filled = clamped * width / 100;
  // Appended in place: no temporaries for the optimiser to reason about (g++ 12 reports a false
  // -Wrestrict overlap for "[" + std::string(...) at -O3).
  std::string bar;
  bar.reserve(static_cast<std::size_t>(width) + 2);
  bar += '[';
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '-');
  bar += ']';
  return bar;
}

std::string PhaseName(Phase phase) { return std::string(link::InfoOf(phase).name); }

std::string CutToWidth(const std::string& text, int max_bytes) {
  if (max_bytes <= 0) return {};
  std::size_t end = static_cast<std::size_t>(max_bytes);
  if (text.size() <= end) return text;
  // Back to the first byte of the sequence that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string LiveLine(const std::string& prefix, const Event& tick, int columns) {
  constexpr int kFullBar = 24;
  constexpr int kNarrowestBar = 10;
  // The last column stays free: a line that fills it makes some terminals (Windows' console among
  // them) move to the next line already.
  const int limit = std::max(columns, 1) - 1;
  char head[64];
  std::snprintf(head, sizeof head, "%-9s ", PhaseName(tick.phase).c_str());
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3d%%", tick.percent);
  const std::string bytes = FormatBytes(tick.bytes) + " / " + FormatBytes(tick.total);
  const std::string rate = FormatRate(tick.rate);
  const std::string left = FormatDuration(tick.seconds_left) + " left";
  const std::string frames = tick.frame_bytes > 0 ? "frames of " + FormatBytes(tick.frame_bytes) : std::string();

  int bar = kFullBar;  // 0: no bar
  bool with_frames = !frames.empty();
  bool with_bytes = true;
  bool with_rate = true;
  bool with_left = true;
  const auto build = [&] {
    std::string line = prefix + head;
    if (bar > 0) line += ProgressBar(tick.percent, bar) + ' ';
    line += percent;
    if (with_bytes) line += "  " + bytes;
    if (with_rate) line += "  " + rate;
    if (with_left) line += "  " + left;
    if (with_frames) line += "  " + frames;
    return line;
  };
  const auto fits = [&](const std::string& line) { return static_cast<int>(line.size()) <= limit; };

  if (std::string line = build(); fits(line)) return line;
  with_frames = false;
  if (std::string line = build(); fits(line)) return line;
  with_rate = false;
  if (std::string line = build(); fits(line)) return line;
  with_bytes = false;
  if (std::string line = build(); fits(line)) return line;
  bar = 0;
  // What the line without a bar leaves for one: its brackets and the blank after it, then the cells.
  const int room = limit - static_cast<int>(build().size()) - 3;
  if (room >= kNarrowestBar) {
    bar = std::min(room, kFullBar);
    return build();
  }
  if (std::string line = build(); fits(line)) return line;
  with_left = false;
  return CutToWidth(build(), limit);
}

namespace {

std::string_view StartText(Phase phase) { return link::InfoOf(phase).begin_text; }

std::string LoadedText(const Event& e) {
  return "Loaded " + e.file + ": image length " + std::to_string(e.image_length) + " bytes, send length " +
         std::to_string(e.send_length) + " bytes";
}

std::string SummaryHeader(const Event& e) {
  return "Summary: " + std::to_string(e.boards) + " boards, " + std::to_string(e.failed) + " failed; exit code " +
         std::to_string(ToInt(e.code)) + " (" + std::string(ClassName(e.code)) + ")";
}

// The error stream's lines for an error event: the message and, when there is one, the reason
// below it; with several boards each names the board's port.
std::string ErrorLine(const Event& e, bool several) {
  const std::string prefix = several && e.board >= 0 ? e.port + ": " : std::string();
  return prefix + e.message + (e.reason.empty() ? std::string() : "\n" + prefix + e.reason);
}

// The event with every text that comes from outside (names, messages that hold an answer byte)
// made safe for a terminal.
Event ForTerminal(const Event& in) {
  Event e = in;
  e.message = image::TerminalText(in.message);
  e.reason = image::TerminalText(in.reason);
  e.file = image::TerminalText(in.file);
  e.port = image::TerminalText(in.port);
  return e;
}

// The result of each board, kept for the summary that follows them.
class ResultBook {
 public:
  void Keep(const Event& e) {
    if (e.board < 0) return;
    lines_.resize(std::max(lines_.size(), static_cast<std::size_t>(e.board) + 1));
    lines_[static_cast<std::size_t>(e.board)] =
        "  " + e.port + ": " +
        (e.code == ExitCode::kSuccess ? std::string("ok") : std::string(ClassName(e.code)) + ": " + e.message);
  }
  void Write(std::ostream& out, const Event& summary) const {
    out << SummaryHeader(summary) << '\n';
    for (const std::string& line : lines_) {
      if (!line.empty()) out << line << '\n';
    }
  }

 private:
  std::vector<std::string> lines_;
};

class PlainReporter final : public Reporter {
 public:
  PlainReporter(std::ostream& out, std::ostream& err, bool several) : out_(out), err_(err), several_(several) {}

  void Report(const Event& event) override {
    const std::lock_guard lock(mutex_);
    const Event e = ForTerminal(event);
    const std::string prefix = several_ && !e.port.empty() ? e.port + ": " : "";
    switch (e.kind) {
      case Event::Kind::kLoaded: out_ << LoadedText(e) << '\n'; break;
      case Event::Kind::kPhaseStart: out_ << prefix << StartText(e.phase) << '\n'; break;
      case Event::Kind::kProgress:
        if (e.phase == Phase::kContents) {
          out_ << prefix << link::text::Progress(e.percent) << '\n';
        } else {
          out_ << prefix << PhaseName(e.phase) << ' ' << e.percent << "% (" << e.bytes << '/' << e.total << " bytes)\n";
        }
        break;
      case Event::Kind::kError:
        out_.flush();
        err_ << ErrorLine(e, several_) << '\n';
        err_.flush();
        break;
      case Event::Kind::kNote: out_ << prefix << e.message << '\n'; break;
      case Event::Kind::kResult:
        book_.Keep(e);
        if (e.code == ExitCode::kSuccess) out_ << prefix << e.message << '\n';
        break;
      case Event::Kind::kSummary: book_.Write(out_, e); break;
      case Event::Kind::kPhaseEnd:
      case Event::Kind::kTick: break;
    }
    out_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  bool several_;
  ResultBook book_;
};

class QuietReporter final : public Reporter {
 public:
  QuietReporter(std::ostream& err, bool several) : err_(err), several_(several) {}
  void Report(const Event& e) override {
    if (e.kind != Event::Kind::kError) return;
    const std::lock_guard lock(mutex_);
    err_ << ErrorLine(ForTerminal(e), several_) << '\n';
    err_.flush();
  }

 private:
  std::mutex mutex_;
  std::ostream& err_;
  bool several_;
};

class JsonReporter final : public Reporter {
 public:
  JsonReporter(std::ostream& out, std::ostream& err, bool several) : out_(out), err_(err), several_(several) {}

  void Report(const Event& e) override {
    if (e.kind == Event::Kind::kTick) return;
    JsonLine line;
    switch (e.kind) {
      case Event::Kind::kLoaded:
        line.Text("event", "load")
            .Text("file", e.file)
            .Int("image_length", e.image_length)
            .Int("send_length", e.send_length);
        break;
      case Event::Kind::kPhaseStart:
        Board(line.Text("event", "phase_start"), e).Text("phase", PhaseName(e.phase)).Int("total", e.total);
        if (e.frame_bytes > 0) line.Int("frame_size", e.frame_bytes);
        break;
      case Event::Kind::kPhaseEnd:
        Board(line.Text("event", "phase_end"), e).Text("phase", PhaseName(e.phase)).Bool("ok", e.ok);
        break;
      case Event::Kind::kProgress:
        Board(line.Text("event", "progress"), e)
            .Text("phase", PhaseName(e.phase))
            .Int("percent", e.percent)
            .Int("bytes", e.bytes)
            .Int("total", e.total);
        break;
      case Event::Kind::kError:
        Board(line.Text("event", "error"), e).Text("message", e.message);
        // The code as one character reads as a letter of its own for bytes from 0x80 up ("\u00F1"
        // is "ñ"): the byte itself, in hexadecimal, beside it.
        if (e.answer_byte >= 0) line.Text("byte", link::text::HexByte(static_cast<std::uint8_t>(e.answer_byte)));
        if (!e.reason.empty()) line.Text("reason", e.reason);
        break;
      case Event::Kind::kNote: Board(line.Text("event", "note"), e).Text("message", e.message); break;
      case Event::Kind::kResult:
        Board(line.Text("event", "result"), e)
            .Bool("ok", e.code == ExitCode::kSuccess)
            .Int("exit_code", ToInt(e.code))
            .Text("class", ClassName(e.code))
            .Text("message", e.message);
        if (e.bit_rate > 0) line.Int("bit_rate", e.bit_rate);
        if (!e.verify.empty()) line.Text("verify", e.verify);
        if (e.frame_bytes > 0) line.Int("frame_size", e.frame_bytes);
        break;
      case Event::Kind::kSummary:
        line.Text("event", "summary")
            .Int("boards", e.boards)
            .Int("failed", e.failed)
            .Int("exit_code", ToInt(e.code))
            .Text("class", ClassName(e.code));
        break;
      case Event::Kind::kTick: return;
    }
    const std::lock_guard lock(mutex_);
    if (e.kind == Event::Kind::kError) {
      err_ << ErrorLine(ForTerminal(e), several_) << '\n';
      err_.flush();
    }
    out_ << line.str() << '\n';
    out_.flush();
  }

 private:
  static JsonLine& Board(JsonLine& line, const Event& e) {
    if (e.board >= 0) line.Int("board", e.board).Text("port", e.port);
    return line;
  }
  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  bool several_;
};

// The live display. One board: one line redrawn in place, errors printed as they come. Several
// boards: one line per board, redrawn in place; errors become part of the board's line and are
// printed in full once the display is finished, so that nothing scrolls the lines away.
class TerminalReporter final : public Reporter {
 public:
  TerminalReporter(std::ostream& out, std::ostream& err, std::vector<std::string> ports, std::function<int()> columns)
      : out_(out),
        err_(err),
        ports_(std::move(ports)),
        lines_(ports_.size()),
        columns_(columns ? std::move(columns) : std::function<int()>(TerminalColumns)) {}

  void Report(const Event& event) override {
    const std::lock_guard lock(mutex_);
    const Event e = ForTerminal(event);
    const bool board_event = e.board >= 0 && static_cast<std::size_t>(e.board) < lines_.size();
    switch (e.kind) {
      case Event::Kind::kLoaded: Print(LoadedText(e)); return;
      case Event::Kind::kNote:
        if (board_event && Several()) {
          notes_.push_back(e.port + ": " + e.message);
        } else {
          Print(e.message);
        }
        return;
      case Event::Kind::kError:
        if (board_event && Several()) {
          errors_.push_back(ErrorLine(e, true));
          Draw(e.board, e.port + ": FAILED: " + e.message);
        } else {
          ClearLive();
          out_.flush();
          err_ << ErrorLine(e, false) << '\n';
          err_.flush();
        }
        return;
      case Event::Kind::kResult:
        book_.Keep(e);
        if (!board_event) return;
        if (Several()) {
          Draw(e.board, e.port + ": " + (e.code == ExitCode::kSuccess ? e.message : "FAILED: " + e.message));
        } else if (e.code == ExitCode::kSuccess) {
          Print(e.message);
        }
        return;
      case Event::Kind::kSummary:
        FinishLocked();
        book_.Write(out_, e);
        out_.flush();
        return;
      case Event::Kind::kTick:
        if (board_event) Draw(e.board, LiveLine(Several() ? e.port + ": " : std::string(), e, columns_()));
        return;
      // The live line follows the bytes on the line (ticks, the first of them at the phase's start,
      // in the units the line shows); the phases' steps of ten add nothing.
      case Event::Kind::kPhaseStart:
      case Event::Kind::kProgress:
      case Event::Kind::kPhaseEnd: return;
    }
  }

  void Finish() override {
    const std::lock_guard lock(mutex_);
    FinishLocked();
  }

 private:
  bool Several() const { return lines_.size() > 1; }

  // Prints a whole line above the live display (one board) or before it exists (several).
  void Print(const std::string& line) {
    ClearLive();
    out_ << line << '\n';
    out_.flush();
  }

  // One board's live line is drawn and erased with a carriage return and blanks over what it
  // showed before, no escape sequence: consoles that take none (Wine's) show it the same way.
  void ClearLive() {
    if (!Several() && live_) {
      out_ << '\r' << std::string(BlanksFor(0), ' ') << '\r';
      live_ = false;
      live_size_ = 0;
    }
  }

  // Blanks that cover the rest of the live line shown now after `size` characters, within the width.
  std::size_t BlanksFor(std::size_t size) const {
    const int columns = columns_();
    const std::size_t shown = std::min(live_size_, static_cast<std::size_t>(std::max(columns - 1, 0)));
    return shown > size ? shown - size : 0;
  }

  // Draws a live line, cut to the terminal's width: a wrapped line would stay behind at the next
  // redraw and move the lines of several boards out of place.
  void Draw(int board, const std::string& full_text) {
    const std::string text = CutToWidth(full_text, columns_() - 1);
    if (!Several()) {
      out_ << '\r' << text << std::string(BlanksFor(text.size()), ' ');
      live_ = true;
      live_size_ = text.size();
      out_.flush();
      return;
    }
    if (!drawn_) {
      for (std::size_t i = 0; i < lines_.size(); ++i) out_ << ports_[i] << ": waiting\n";
      drawn_ = true;
    }
    const auto index = static_cast<std::size_t>(board);
    lines_[index] = text;
    const std::size_t up = lines_.size() - index;
    out_ << "\x1b[" << up << "A\r\x1b[2K" << text << "\x1b[" << up << "B\r";
    out_.flush();
  }

  void FinishLocked() {
    if (finished_) return;
    finished_ = true;
    if (live_) out_ << '\n';
    live_ = false;
    for (const std::string& note : notes_) out_ << note << '\n';
    out_.flush();
    for (const std::string& error : errors_) err_ << error << '\n';
    err_.flush();
  }

  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<std::string> ports_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
  std::vector<std::string> notes_;
  std::function<int()> columns_;
  ResultBook book_;
  bool live_ = false;
  std::size_t live_size_ = 0;  // characters of the live line shown now
  bool drawn_ = false;
  bool finished_ = false;
};

}  // namespace

std::unique_ptr<Reporter> MakeTerminalReporter(std::ostream& out, std::ostream& err, std::vector<std::string> ports,
                                               std::function<int()> columns) {
  return std::make_unique<TerminalReporter>(out, err, std::move(ports), std::move(columns));
}
std::unique_ptr<Reporter> MakePlainReporter(std::ostream& out, std::ostream& err, bool several_boards) {
  return std::make_unique<PlainReporter>(out, err, several_boards);
}
std::unique_ptr<Reporter> MakeQuietReporter(std::ostream& err, bool several_boards) {
  return std::make_unique<QuietReporter>(err, several_boards);
}
std::unique_ptr<Reporter> MakeJsonReporter(std::ostream& out, std::ostream& err, bool several_boards) {
  return std::make_unique<JsonReporter>(out, err, several_boards);
}

}  // namespace zq::cli
