#include "cli/monitor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "cli/json.h"
#include "cli/monitor_text.h"
#include "image/safe_text.h"
#include "cli/texts.h"

namespace zq::cli {
namespace {

using Clock = std::chrono::steady_clock;

// The longest wait for a board's byte while nothing happens: keys typed meanwhile reach the board
// within about this long, and the time-out and the cancel flag are looked at as often.
constexpr int kIdleWaitMs = 10;
// The most bytes taken from one board before the keyboard and the other boards are looked at again.
constexpr int kBytesPerTurn = 256;
// A line that has not ended after this long without a byte (a prompt that waits for input) is
// written as it stands wherever whole lines are written (several boards, --json, the log).
constexpr auto kUnfinishedLineAfter = std::chrono::milliseconds(500);

// How long after the monitor's start the writer program's last answer may still come: its receive
// time-out of 2.06 s at 16 MHz runs from the last frame, which came before the run ended.
constexpr auto kWriterEndWithin = std::chrono::milliseconds(3000);
// The writer program's answer when no frame came within its receive time-out.
constexpr std::uint8_t kWriterTimeoutAnswer = 'T';

// How a board's monitor ended.
enum class BoardEnd { kRunning, kTextCame, kLost };

struct BoardState {
  BoardState(const MonitoredPort& p, const MonitorOptions& options)
      : port(p.port), safe_port(image::TerminalText(p.port)), line(p.line), stream(options.raw), watch(options.until) {}
  std::string port;
  std::string safe_port;  // for the terminal
  link::PortHandle line;
  StreamText stream;
  LineText lines;
  TextWatch watch;
  BoardEnd end = BoardEnd::kRunning;
  Clock::time_point last_byte = Clock::now();
};

// One byte of a board within `wait_ms`, or none; `lost` once its port has gone away.
struct BoardRead {
  std::optional<std::uint8_t> byte;
  bool lost = false;
};

BoardRead ReadBoard(link::PortHandle line, int wait_ms) {
  const std::optional<std::uint8_t> byte = link::ReceiveWaitingByte(line, wait_ms);
  return {byte, !byte && link::PortLost(line)};
}

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

class Monitor {
 public:
  Monitor(const std::vector<MonitoredPort>& ports, const MonitorOptions& options, MonitorIo& io)
      : options_(options), io_(io), several_(ports.size() > 1) {
    for (const MonitoredPort& p : ports) boards_.emplace_back(p, options);
    streaming_ = !several_ && io_.view != MonitorView::kJson;
    whole_lines_ = several_ || io_.view == MonitorView::kJson || io_.log != nullptr;
  }

  ExitCode Run(const std::atomic<bool>& cancel) {
    // The time-out counts from the monitor's start; without one the deadline never comes.
    const Clock::time_point deadline = options_.timeout_s
                                           ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                std::chrono::duration<double>(*options_.timeout_s))
                                           : Clock::time_point::max();
    Start();
    if (options_.writer_runs) AwaitWriterEnd(cancel, deadline);
    for (BoardState& b : boards_) {
      if (b.end != BoardEnd::kRunning) continue;
      if (link::PortBitRate(b.line) != options_.bit_rate && !link::SetPortBitRate(b.line, options_.bit_rate)) {
        Error(b, std::string(text::kMonitorRateRefused) + std::to_string(options_.bit_rate) +
                     std::string(text::kBitRateUnit));
        return ExitCode::kPort;
      }
    }
    bool quit = false;
    bool timed_out = false;
    std::size_t turn = 0;
    for (;;) {
      if (cancel.load(std::memory_order_relaxed)) {
        quit = true;
        break;
      }
      if (PassKeys()) {
        quit = true;
        break;
      }
      bool any = false;
      for (BoardState& b : boards_) {
        if (b.end == BoardEnd::kRunning) any |= TakeBytes(b, 0);
      }
      if (AllEnded()) break;
      if (Clock::now() >= deadline) {
        timed_out = true;
        break;
      }
      if (!any) {
        // Nothing waiting anywhere: wait on the boards in turn, never past the deadline.
        int wait = kIdleWaitMs;
        if (deadline != Clock::time_point::max()) {
          const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
          wait = static_cast<int>(std::clamp<long long>(left, 0, kIdleWaitMs));
        }
        for (std::size_t tried = 0; tried < boards_.size(); ++tried) {
          BoardState& b = boards_[turn++ % boards_.size()];
          if (b.end != BoardEnd::kRunning) continue;
          TakeBytes(b, wait);
          break;
        }
        WriteUnfinishedLines(false);
      }
      Flush();
      // The reader of standard output has gone (a closed pipe): there is no one left to show to.
      if (!io_.out) {
        quit = true;
        break;
      }
    }
    return Finish(quit, timed_out);
  }

 private:
  void Start() {
    std::string ports;
    for (const BoardState& b : boards_) ports += (ports.empty() ? "" : ", ") + b.safe_port;
    std::string line = std::string(text::kMonitorOn) + ports + std::string(text::kMonitorAt) +
                       std::to_string(options_.bit_rate) + std::string(text::kMonitorFormat);
    // The simulated board has been reset into user mode already; a real one only its user can.
    if (!options_.simulated) line += several_ ? text::kMonitorResetSeveral : text::kMonitorResetOne;
    line += io_.keyboard.Interactive() ? text::kMonitorQuitKeys : text::kMonitorQuitSignal;
    switch (io_.view) {
      case MonitorView::kText: io_.err << line << '\n' << std::flush; break;
      case MonitorView::kQuiet: break;
      case MonitorView::kJson:
        for (std::size_t i = 0; i < boards_.size(); ++i) {
          io_.out
              << BoardEvent(text::kEventMonitorStart, i).Int("bit_rate", options_.bit_rate).Text("message", line).str()
              << '\n';
        }
        io_.out.flush();
        break;
    }
  }

  // A --json event of board `i`.
  JsonLine BoardEvent(std::string_view event, std::size_t i) const {
    JsonLine line;
    line.Text("event", event).Int("board", static_cast<std::int64_t>(i)).Text("port", boards_[i].port);
    return line;
  }

  // The writer program's 'T' on each board, at the rate the run left the line at: the first byte
  // that comes within kWriterEndWithin is that answer when it is a 'T'; any other is the board's
  // (reset already into the programmed code) and shown. Keys typed meanwhile wait for the monitor.
  void AwaitWriterEnd(const std::atomic<bool>& cancel, Clock::time_point deadline) {
    const Clock::time_point end = std::min(Clock::now() + kWriterEndWithin, deadline);
    for (BoardState& b : boards_) {
      for (;;) {
        if (cancel.load(std::memory_order_relaxed)) return;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        const BoardRead read = ReadBoard(b.line, static_cast<int>(std::min<long long>(left, kIdleWaitMs)));
        if (read.lost) {
          Lost(b);
          break;
        }
        if (!read.byte) continue;
        if (*read.byte != kWriterTimeoutAnswer) Take(b, *read.byte);
        break;
      }
    }
  }

  // Sends what standard input holds to every board still running; true when a person at a
  // terminal pressed a quit key (the keys before it are sent).
  bool PassKeys() {
    const KeyboardInput input = io_.keyboard.Read();
    std::string_view keys = input.bytes;
    bool quit = false;
    if (io_.keyboard.Interactive()) {
      constexpr char kQuitKeys[] = {kQuitKey, kInterruptKey};
      const std::size_t at = keys.find_first_of(std::string_view(kQuitKeys, sizeof kQuitKeys));
      if (at != std::string_view::npos) {
        keys = keys.substr(0, at);
        quit = true;
      }
    }
    if (!keys.empty()) {
      for (BoardState& b : boards_) {
        if (b.end != BoardEnd::kRunning) continue;
        link::SendBytes(b.line, reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size());
      }
    }
    return quit;
  }

  // Takes a board's bytes: the first within `first_wait_ms`, then those already waiting, up to a
  // turn's share. True when there was any.
  bool TakeBytes(BoardState& b, int first_wait_ms) {
    bool any = false;
    for (int i = 0; i < kBytesPerTurn && b.end == BoardEnd::kRunning; ++i) {
      const BoardRead read = ReadBoard(b.line, i == 0 ? first_wait_ms : 0);
      if (read.lost) {
        Lost(b);
        break;
      }
      if (!read.byte) break;
      any = true;
      Take(b, *read.byte);
    }
    return any;
  }

  void Take(BoardState& b, std::uint8_t byte) {
    b.last_byte = Clock::now();
    if (streaming_) b.stream.Add(byte);
    if (whole_lines_) {
      if (std::optional<BoardLine> line = b.lines.Add(byte, std::chrono::system_clock::now())) WriteLine(b, *line);
    }
    if (!options_.until.empty() && b.watch.Add(byte)) {
      b.end = BoardEnd::kTextCame;
      EndOfBoard(b);
    }
  }

  // A whole line of a board where whole lines are written.
  void WriteLine(const BoardState& b, const BoardLine& line) {
    const std::size_t i = static_cast<std::size_t>(&b - boards_.data());
    if (io_.view == MonitorView::kJson) {
      io_.out
          << BoardEvent(text::kEventMonitorLine, i).Text("time", LogTimeStamp(line.at)).Text("text", line.bytes).str()
          << '\n';
    } else if (several_) {
      io_.out << b.safe_port << ": " << (options_.raw ? line.bytes : image::TerminalText(line.bytes)) << '\n';
    }
    if (io_.log != nullptr) {
      *io_.log << LogTimeStamp(line.at) << ' ' << (several_ ? b.safe_port + ": " : std::string())
               << image::TerminalText(line.bytes) << '\n';
      io_.log->flush();
    }
  }

  // Lines that have not ended: after a pause on their board, or (`all`) at the end.
  void WriteUnfinishedLines(bool all) {
    const Clock::time_point now = Clock::now();
    for (BoardState& b : boards_) {
      if (streaming_ && (all || now - b.last_byte >= kUnfinishedLineAfter)) io_.out << b.stream.TakeAll();
      if (!whole_lines_ || !b.lines.Unfinished()) continue;
      if (all || now - b.last_byte >= kUnfinishedLineAfter) {
        if (std::optional<BoardLine> line = b.lines.TakeUnfinished()) WriteLine(b, *line);
      }
    }
  }

  void Flush() {
    for (BoardState& b : boards_) {
      if (streaming_) io_.out << b.stream.Take();
    }
    io_.out.flush();
  }

  bool AllEnded() const {
    return std::all_of(boards_.begin(), boards_.end(), [](const BoardState& b) { return b.end != BoardEnd::kRunning; });
  }

  // A board's monitor has ended: what it sent so far is written out.
  void EndOfBoard(BoardState& b) {
    if (streaming_) io_.out << b.stream.TakeAll();
    if (whole_lines_) {
      if (std::optional<BoardLine> line = b.lines.TakeUnfinished()) WriteLine(b, *line);
    }
  }

  void Lost(BoardState& b) {
    b.end = BoardEnd::kLost;
    EndOfBoard(b);
    Error(b, std::string(text::kMonitorPortLost), std::string(text::kReasonPortLost));
  }

  // A failure's message on standard error, with the line that says why below it, if any.
  void Error(const BoardState& b, const std::string& message, const std::string& reason = {}) {
    EndStreamLine();
    const std::string prefix = several_ ? b.safe_port + ": " : std::string();
    io_.err << prefix << image::TerminalText(message) << '\n';
    if (!reason.empty()) io_.err << prefix << image::TerminalText(reason) << '\n';
    io_.err.flush();
  }

  void Note(const std::string& message) {
    if (io_.view != MonitorView::kText) return;
    EndStreamLine();
    io_.err << message << '\n' << std::flush;
  }

  // The board's text on a terminal ends with a line end before the monitor's own line follows.
  void EndStreamLine() {
    if (!streaming_ || options_.raw) return;
    for (BoardState& b : boards_) {
      io_.out << b.stream.TakeAll();
      if (b.stream.MidLine()) {
        io_.out << '\n';
        b.stream.LineEnded();
      }
    }
    io_.out.flush();
  }

  ExitCode Finish(bool quit, bool timed_out) {
    WriteUnfinishedLines(true);
    Flush();
    ExitCode worst = ExitCode::kSuccess;
    for (std::size_t i = 0; i < boards_.size(); ++i) {
      BoardState& b = boards_[i];
      ExitCode code = ExitCode::kSuccess;
      std::string message;
      switch (b.end) {
        case BoardEnd::kTextCame: message = std::string(text::kMonitorTextCame) + '"' + options_.until + '"'; break;
        case BoardEnd::kLost:
          code = ExitCode::kPortLost;
          message = std::string(text::kMonitorPortLost);
          break;
        case BoardEnd::kRunning:
          if (timed_out) {
            code = ExitCode::kMonitorTimeout;
            message = std::string(text::kMonitorTimedOut) + Seconds(*options_.timeout_s) +
                      std::string(text::kMonitorSecondsPassed);
            if (!options_.until.empty())
              message += std::string(text::kMonitorTimedOutBefore) + '"' + options_.until + '"';
          } else if (quit && !options_.until.empty()) {
            code = ExitCode::kCancelled;
          }
          break;
      }
      worst = Worst(worst, code);
      if (io_.view == MonitorView::kJson) {
        JsonLine line = BoardEvent(text::kEventMonitorEnd, i);
        line.Bool("ok", code == ExitCode::kSuccess).Int("exit_code", ToInt(code)).Text("class", ClassName(code));
        if (!message.empty()) line.Text("message", message);
        if (b.end == BoardEnd::kLost) line.Text("reason", text::kReasonPortLost);
        io_.out << line.str() << '\n';
      }
      if (message.empty() || b.end == BoardEnd::kLost) continue;  // a lost port has said so already
      const std::string prefix = several_ ? b.safe_port + ": " : std::string();
      if (code == ExitCode::kSuccess) {
        Note(prefix + image::TerminalText(message));
      } else {
        Error(b, message);
      }
    }
    EndStreamLine();
    io_.out.flush();
    return worst;
  }

  const MonitorOptions& options_;
  MonitorIo& io_;
  bool several_;
  bool streaming_ = false;    // one board's bytes written as they come
  bool whole_lines_ = false;  // lines are also written whole (several boards, --json, the log)
  std::vector<BoardState> boards_;
};

}  // namespace

ExitCode RunMonitor(const std::vector<MonitoredPort>& ports, const MonitorOptions& options, MonitorIo& io,
                    const std::atomic<bool>& cancel) {
  if (ports.empty()) return ExitCode::kSuccess;
  Monitor monitor(ports, options, io);
  return monitor.Run(cancel);
}

}  // namespace zq::cli
