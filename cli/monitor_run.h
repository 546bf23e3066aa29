#pragma once
// The serial monitor as zq5826-flash runs it: its log file, opened before any board is touched,
// the keyboard, the view that the output options choose, and the ports: those that the runs hand
// over after "Programing completed." (--monitor), opened here (--monitor-only), or the simulated
// board's line (--sim --monitor).

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli/events.h"
#include "cli/monitor.h"
#include "cli/options.h"
#include "link/port.h"

namespace zq::cli {

// What the command line asks of the monitor.
MonitorOptions MonitorOptionsOf(const Options& options);

// The --monitor-log file, opened for appending; when it cannot be, an error event says so ("Error
// writing " + file, with the system's reason) and `ok()` is false. Without the option it is ok and
// holds no file.
class MonitorLog {
 public:
  MonitorLog(const std::string& path, Reporter& reporter);
  bool ok() const { return ok_; }
  std::ostream* stream() { return file_.is_open() ? &file_ : nullptr; }

 private:
  std::ofstream file_;
  bool ok_ = true;
};

// The monitor on open lines (`lines[i]` on `ports[i]`; null entries are left out), with standard
// input, output and error.
ExitCode MonitorLines(const std::vector<std::string>& ports, const std::vector<link::SerialLine*>& lines,
                      const Options& options, MonitorLog& log, const std::atomic<bool>& cancel);

// --monitor-only: opens every port of `options` with the fixed line settings, then monitors them.
// A port that does not open is reported as a run's open failure is ("Error opening " + port, with
// the reason) and ends the program with the port code before any is monitored.
ExitCode MonitorOnly(const Options& options, Reporter& reporter, MonitorLog& log, const std::atomic<bool>& cancel);

}  // namespace zq::cli
