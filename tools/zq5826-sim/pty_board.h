#pragma once
// The virtual board's session on its terminal: the host's bytes go onto the simulated line at the
// rate and format the host's terminal settings give, the chip's bytes come back on the terminal
// while a host holds it, and the board runs paced to wall time.

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "image/elf_file.h"
#include "sim/chip/board.h"
#include "tools/zq5826-sim/board_terminal.h"

namespace zq::sim::tool {

struct SessionOptions {
  double speed = 1.0;      // virtual seconds per wall second while paced
  bool fast = false;       // run unpaced while the board has work from the host
  bool trace = false;      // log each byte on the line to `log`
  bool run_after = false;  // reset into user mode once the downloaded program has halted
  // The board runs the firmware already in its flash: it starts, and a reset request resets it, in
  // user mode, and the session ends when the firmware comes to an end.
  bool run = false;
  // The firmware's run ends this many simulated seconds after the session put the board into user
  // mode (a watchdog reset does not count); with run_after, the firmware's end then also ends the
  // session.
  std::optional<double> stop_after_s;
  BoardOptions board;
  // The firmware's symbols (from an ELF file): the logs name the function beside each PC.
  const image::SymbolNames* symbols = nullptr;
};

// One line of --trace for a character a receiver completed on the line (Board::LineObserver's);
// with the firmware's symbols also where the CPU was then (TracePcText).
std::string LineTraceText(Board& board, Direction d, std::uint8_t byte, States at, bool framing_error,
                          const image::SymbolNames* symbols = nullptr);
// ", pc 0x000556 <sci1_put+0x6>": the instruction in progress, named, for a --trace line; empty
// without symbols.
std::string TracePcText(Board& board, const image::SymbolNames* symbols);

// How a session ended.
enum class SessionEnd {
  kStopRequested,  // requests->stop
  kHalted,         // the firmware sits in a branch to itself
  kAsleepForGood,  // the firmware is in SLEEP with nothing that could wake it
  kFault,          // the CPU stopped (an unknown instruction, a fetch from an unmapped address)
  kTimedOut,       // stop_after_s ran out
};

// Requests from signal handlers.
struct SessionRequests {
  volatile std::sig_atomic_t stop = 0;   // end the session
  volatile std::sig_atomic_t reset = 0;  // reset the board into boot mode (cleared when done)
};

// A debugger that holds the board between runs (the GDB stub). The session looks at it once a turn.
class SessionDebugger {
 public:
  virtual ~SessionDebugger() = default;
  // Descriptors the session's wait also watches (the debugger's connection, and where another
  // would come from), -1 for none.
  virtual std::array<int, 2> WaitFds() const = 0;
  // Takes what the debugger sent and reports a stop of the chip; never blocks for long.
  virtual void Service() = 0;
  // The debugger holds the chip: no virtual time passes, and pacing starts afresh when it runs on.
  virtual bool Halted() const = 0;
  // The firmware's run has come to its end (`exit_code`, as the simulator would exit): true when
  // the session may end now, false while the debugger still looks at the chip.
  virtual bool FirmwareEnded(int exit_code) = 0;
  // The debugger ended the run (kill, or its connection went and nothing waits for another).
  virtual bool EndRequested() const = 0;
};

// Runs `board` on `terminal` until `requests->stop` becomes non-zero or, in user mode with `run` or
// `stop_after_s`, the firmware comes to an end. Chip bytes that the program sends in user mode are
// also written to `out`; events are logged to `log`. With `run` the session powers the board on in
// user mode; otherwise the caller has powered it on in boot mode.
class Session {
 public:
  Session(Board& board, BoardTerminal& terminal, const SessionOptions& options, std::FILE* out, std::FILE* log);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Serial channel 0 on a second terminal, paced like the first (its far end takes the rate and
  // format that terminal's host sets). Without one, channel 0's line has nothing at its far end.
  void AttachSci0(BoardTerminal* terminal) { sci0_terminal_ = terminal; }
  // A debugger that holds and runs the chip (none: the board runs by itself).
  void AttachDebugger(SessionDebugger* debugger) { debugger_ = debugger; }

  SessionEnd Run(SessionRequests* requests);
  // The reset of a reset request, at once (the debugger's "monitor reset").
  void ResetNow() { Reset(); }
  // True once the board runs the programmed code (from power-on with `run`, or after the reset
  // that run_after makes).
  bool user_mode() const { return user_mode_; }
  // True once the log has said why the CPU of the present run stopped (the end need not repeat it).
  bool stop_reported() const { return stop_reported_; }

 private:
  // A reset request: the board in boot mode, nothing left queued on the terminal either way, and
  // the terminal free for any program to open.
  void Reset();
  // Follows the host's opens and closes; when the last host has gone, the bytes it did not read
  // are lost and its exclusive use ends, as with a serial port that is closed.
  void FollowHost();
  // Sleeps while paced until the host sends or the chip's next byte is due, and takes the host's
  // bytes; waits without spinning when the terminal reports a hang-up.
  void WaitAndTakeHostBytes();
  // Passes the bytes waiting on channel 0's terminal to its far end, and channel 0's bytes that
  // have arrived there to the terminal.
  void ExchangeSci0();
  // Logs when the terminal starts or stops reporting a hang-up.
  void NoteHangUp(bool hung_up);
  // Runs the board up to the wall clock (or a slice ahead while fast), passing the chip's bytes on.
  void RunBoard();
  // With the firmware's symbols, ", pc 0x... <function+offset>" for a --trace line: where the CPU
  // was when the byte went over the line; otherwise empty.
  std::string TracePc() const;
  // Logs the board's resets, its bus log lines and a stopped CPU once each.
  void ReportBoardEvents();
  // With --run-after: once the downloaded program sits in its halt loop on a quiet line, resets
  // the board into user mode.
  void ResetIntoUserModeOnceHalted();
  // Resets the board into user mode, where the firmware's run and its stop time start.
  void EnterUserMode();
  // The firmware's end, once it has come and the chip has sent all it had begun; or none.
  std::optional<SessionEnd> FirmwareEnd() const;
  // True when the chip is sending nothing and nothing is on its way to the host.
  bool LineQuiet() const;
  // Unpaced: while the host's bytes are on the wire and after them until the chip answers (for
  // at most the answer window).
  bool FastBusy() const;
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Board& board_;
  BoardTerminal& terminal_;
  BoardTerminal* sci0_terminal_ = nullptr;
  SessionDebugger* debugger_ = nullptr;
  const SessionOptions& options_;
  std::FILE* out_;
  std::FILE* log_;

  bool host_holds_ = false;
  bool user_mode_ = false;
  bool chip_answered_ = true;  // the chip has sent something since the host's last byte
  States halt_seen_ = kNever;
  States stop_at_ = kNever;  // when the firmware's run ends (stop_after_s)
  bool stop_reported_ = false;
  std::size_t resets_reported_ = 0;
  std::size_t bus_log_reported_ = 0;
  bool hung_up_ = false;  // the terminal reported a hang-up at the last look
  std::chrono::steady_clock::time_point anchor_wall_;
  States anchor_virtual_ = 0;
};

}  // namespace zq::sim::tool
