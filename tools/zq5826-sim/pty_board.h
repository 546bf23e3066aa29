#pragma once
// The virtual board's session on its terminal: the host's bytes go onto the simulated line at the
// rate and format the host's terminal settings give, the chip's bytes come back on the terminal
// while a host holds it, and the board runs paced to wall time.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>

#include "sim/chip/board.h"
#include "tools/zq5826-sim/board_terminal.h"

namespace zq::sim::tool {

struct SessionOptions {
  double speed = 1.0;      // virtual seconds per wall second while paced
  bool fast = false;       // run unpaced while the board has work from the host
  bool trace = false;      // log each byte on the line to `log`
  bool run_after = false;  // reset into user mode once the downloaded program has halted
  BoardOptions board;
};

// Requests from signal handlers.
struct SessionRequests {
  volatile std::sig_atomic_t stop = 0;   // end the session
  volatile std::sig_atomic_t reset = 0;  // reset the board into boot mode (cleared when done)
};

// Runs `board` on `terminal` until `requests->stop` becomes non-zero. Chip bytes that the program
// sends after a reset into user mode are also written to `out`; events are logged to `log`.
class Session {
 public:
  Session(Board& board, BoardTerminal& terminal, const SessionOptions& options, std::FILE* out, std::FILE* log);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Run(SessionRequests* requests);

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
  // Logs when the terminal starts or stops reporting a hang-up.
  void NoteHangUp(bool hung_up);
  // Runs the board up to the wall clock (or a slice ahead while fast), passing the chip's bytes on.
  void RunBoard();
  // Logs the board's resets, its bus log lines and a stopped CPU once each.
  void ReportBoardEvents();
  // With --run-after: once the downloaded program sits in its halt loop on a quiet line, resets
  // the board into user mode.
  void ResetIntoUserModeOnceHalted();
  // Unpaced: while the host's bytes are on the wire and after them until the chip answers (for
  // at most the answer window).
  bool FastBusy() const;
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  Board& board_;
  BoardTerminal& terminal_;
  const SessionOptions& options_;
  std::FILE* out_;
  std::FILE* log_;

  bool host_holds_ = false;
  bool user_mode_ = false;
  bool chip_answered_ = true;  // the chip has sent something since the host's last byte
  States halt_seen_ = kNever;
  bool stop_reported_ = false;
  std::size_t resets_reported_ = 0;
  std::size_t bus_log_reported_ = 0;
  bool hung_up_ = false;  // the terminal reported a hang-up at the last look
  std::chrono::steady_clock::time_point anchor_wall_;
  States anchor_virtual_ = 0;
};

// True when the instruction at `pc` branches to itself (the halt loop of a program that is done).
bool IsHaltLoop(Bus& bus, Address pc);

}  // namespace zq::sim::tool
