#pragma once
// Exit status of zq5826-flash: one code per class of failure, so that a script or a production line
// can tell what went wrong without reading the message.

#include <string_view>

namespace zq::cli {

enum class ExitCode : int {
  kSuccess = 0,
  kInternal = 1,   // an unexpected failure of the program itself
  kUsage = 2,      // the command line is wrong
  kFile = 3,       // the file cannot be read (or the --sim-dump file cannot be written)
  kPort = 4,       // the port cannot be opened
  kHandshake = 5,  // the boot handshake failed
  kLoader = 6,     // the loader transfer failed
  kContents = 7,   // the flash contents transfer failed
  kVerify = 8,     // --sim: the simulated flash differs from the image after a completed run
  kCancelled = 9,  // Ctrl-C (SIGINT) or SIGTERM stopped the run (or quit the monitor before
                   // --monitor-until's text came)
  // --sim --scenario: the board was programmed and verified, then its scenario failed:
  kScenarioExpectation = 10,  // a step's expectation did not hold
  kScenarioFailText = 11,     // a fail text arrived on SCI1
  kScenarioTimedOut = 12,     // a wait's or the scenario's time-out ran out
  // --monitor, --monitor-only:
  kMonitorTimeout = 13,  // --monitor-timeout: the time was up before the monitor ended otherwise
  kPortLost = 14,        // the port went away while the monitor used it (a USB adapter pulled out)
};

inline int ToInt(ExitCode code) { return static_cast<int>(code); }

// A short name of the class, as the --json events and the summary give it ("handshake").
std::string_view ClassName(ExitCode code);

// With several boards the exit code reports the worst outcome. From least to most severe: success,
// port, handshake, loader, contents, verify, the scenario's failures (time-out, fail text,
// expectation), monitor timeout, port lost, cancelled, file, usage, internal. A failure that leaves a
// board partly programmed (contents) weighs more than one that never touched its flash (port,
// handshake); a cancel weighs more than any single board's failure, since the operator stopped all.
// The scenario's and the monitor's outcomes come after the board was programmed.
ExitCode Worst(ExitCode a, ExitCode b);

}  // namespace zq::cli
