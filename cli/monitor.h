#pragma once
// The serial monitor of zq5826-flash: after a flash (--monitor) or on its own (--monitor-only), the
// port becomes a terminal. The boards' bytes go to standard output (one board as they come; several
// as whole lines, each with its port's name in front), the keys typed (or the bytes of a pipe) go to
// every board, and the monitor ends when the user quits (Ctrl-] or Ctrl-C at a terminal, SIGINT,
// SIGTERM), when --monitor-until's text has come from every board, when --monitor-timeout's time
// is up, or when the last port is lost. The end of standard input does not end it.

#include <atomic>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/keyboard.h"
#include "link/port.h"

namespace zq::cli {

inline constexpr int kDefaultMonitorBitRate = 9600;

struct MonitorOptions {
  int bit_rate = kDefaultMonitorBitRate;
  bool raw = false;                 // the boards' bytes unchanged, no escapes
  std::string until;                // ends the monitor once it has come (empty: no such text)
  std::optional<double> timeout_s;  // ends the monitor after this long
  bool simulated = false;           // the in-process board, which has been reset into user mode already
  // The boards have just been programmed and their writer program still runs: once no further
  // frame comes it answers 'T' (its receive time-out, about two seconds after the last frame) and
  // halts. That byte is awaited at the rate the run left the line at and is not shown.
  bool writer_runs = false;
};

struct MonitoredPort {
  std::string port;
  link::PortHandle line;  // open, owned by the caller
};

enum class MonitorView {
  kText,   // the monitor's own lines on standard error
  kQuiet,  // only the boards' bytes and errors
  kJson,   // one JSON object per event and per line of a board on standard output
};

struct MonitorIo {
  std::ostream& out;
  std::ostream& err;
  Keyboard& keyboard;
  MonitorView view = MonitorView::kText;
  std::ostream* log = nullptr;  // --monitor-log: each line of a board with its time stamp
};

// Runs the monitor on `ports` (the line set to the monitor's rate first, 8N1) until it ends; the
// exit status: 0 when it ended as asked (the text came, or the user quit when no text was awaited),
// kCancelled when the user quit before the awaited text came, kMonitorTimeout when the time was up
// first, kPortLost when a port was lost, kPort when a port cannot take the rate; the worst of the
// boards' outcomes.
ExitCode RunMonitor(const std::vector<MonitoredPort>& ports, const MonitorOptions& options, MonitorIo& io,
                    const std::atomic<bool>& cancel);

}  // namespace zq::cli
