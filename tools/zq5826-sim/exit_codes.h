#pragma once
// zq5826-sim's exit statuses: how the program ended, for scripts that run firmware on the board.

namespace zq::sim::tool {

enum class ExitCode : int {
  kDone = 0,      // ended by a signal, --help or --version; or the firmware halted
  kSetup = 1,     // the terminal, the link, the dump or the VCD file could not be made
  kUsage = 2,     // the command line is wrong
  kFile = 3,      // the --run file cannot be loaded, or the --stimulus file read
  kTimedOut = 4,  // --stop-after's time ran out
  kAsleep = 5,    // the firmware went to sleep with nothing that could wake it
  kCpuFault = 6,  // the CPU stopped on an unknown instruction or a fetch from an unmapped address
  // Scenarios and the checks of the command line (--scenario, --expect-text, --fail-text):
  kExpectation = 7,     // a step's expectation did not hold, or the firmware ended before a wait was met
  kFailText = 8,        // a fail text arrived on SCI1
  kCheckTimedOut = 9,   // a wait's time-out or the scenario's (--timeout) ran out
  kStoppedChecks = 10,  // Ctrl-C or SIGTERM ended the checks before they were done
};

inline int ToInt(ExitCode code) { return static_cast<int>(code); }

// The same, for the end of --help.
inline constexpr char kExitCodesHelp[] =
    "Exit codes: 0 ended by a signal, or the firmware halted (a branch to itself), 1 the terminal,\n"
    "link, dump or VCD file could not be made, 2 usage, 3 the --run or --stimulus file cannot be\n"
    "read, 4 timed out (--stop-after), 5 asleep for good (SLEEP with nothing to wake it), 6 the\n"
    "CPU stopped (an unknown instruction or a fetch from an unmapped address); with --scenario,\n"
    "--expect-text or --fail-text: 0 every step held, 3 also the scenario file cannot be read, 7 an\n"
    "expectation was not met, 8 a fail text arrived, 9 a wait or the whole run timed out, 10\n"
    "stopped by Ctrl-C or SIGTERM before the checks were done.";

}  // namespace zq::sim::tool
