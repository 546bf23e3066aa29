#pragma once
// A scenario's run as the programs give it: the steps on the board, the firmware's SCI1 output as
// it arrives (or JSON events) and the one line on the log that says how it ended. zq5826-sim and
// zq5826-flash --sim share it; the JUnit report of the runs is report.h's.

#include <cstdio>
#include <functional>
#include <string>

#include "sim/chip/board.h"
#include "sim/scenario/runner.h"

namespace zq::sim::scenario {

struct SessionOptions {
  std::FILE* out = stdout;  // the firmware's SCI1 output, or the JSON events
  std::FILE* log = stderr;  // the line that says how the run ended (null: not written)
  const char* program = "zq5826-sim";
  bool json = false;
  // The program's exit status for an outcome (it goes into the JSON result).
  std::function<int(Outcome)> status;
  // Also told of the run (a terminal on SCI0, pacing), with its slice; may be null.
  RunObserver* also = nullptr;
  States slice = 0;
  std::function<bool()> stopped;  // RunOptions::stopped
};

struct SessionResult {
  RunResult run;
  int status = 0;
};

SessionResult RunSession(Board& board, const Scenario& scenario, const SessionOptions& options);

}  // namespace zq::sim::scenario
