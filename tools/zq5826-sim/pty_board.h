#pragma once
// The virtual board's session on a pseudo-terminal: the host's bytes go onto the simulated line at
// the rate and format the host's terminal settings give, the chip's bytes come back on the
// terminal, and the board runs paced to wall time.

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/chip/board.h"

namespace zq::sim::tool {

struct SessionOptions {
  double speed = 1.0;      // virtual seconds per wall second while paced
  bool fast = false;       // run unpaced while the board has work from the host
  bool trace = false;      // log each byte on the line to `log`
  bool run_after = false;  // reset into user mode once the downloaded program has halted
  BoardOptions board;
};

// A pseudo-terminal whose far end (the slave) is the board's port.
class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens the pair and sets the port raw, 9600 bit/s, 8N1; false with `error` set on failure.
  bool Open(std::string* error);
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // The host's current settings of the port: bit rate (0 if unknown) and character format.
  int HostBitRate() const;
  HostLineFormat HostFormat() const;

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open, so the master never sees a hang-up between host sessions
  std::string path_;
};

// Requests from signal handlers.
struct SessionRequests {
  volatile std::sig_atomic_t stop = 0;   // end the session
  volatile std::sig_atomic_t reset = 0;  // reset the board into boot mode (cleared when done)
};

// Runs the board on `pty` until `requests->stop` becomes non-zero. Chip bytes that the program sends
// after a reset into user mode are also written to `out`.
void RunSession(Board& board, Pty& pty, const SessionOptions& options, SessionRequests* requests,
                std::FILE* out, std::FILE* log);

// True when the instruction at `pc` branches to itself (the halt loop of a program that is done).
bool IsHaltLoop(Bus& bus, Address pc);

}  // namespace zq::sim::tool
