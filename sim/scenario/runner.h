#pragma once
// Runs a scenario on a board: drives its pins and serial lines through the board's own interfaces
// (Ports::Drive, the host's end of SCI1, SCI0's far end) and watches them at state resolution (a
// pin listener, each character as it arrives). Unpaced and deterministic: the same firmware and
// scenario give the same steps at the same times.
//
// The caller powers the board on (or resets it) in user mode first; the scenario's times count from
// the start of its first step. The hosts of both channels follow the rate and format the firmware
// sets. A wait-serial step matches in what arrived after the text that the channel's previous
// wait-serial matched (or after the last reset), so a text sent before the step started counts.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/scenario/scenario.h"

namespace zq::sim::scenario {

// How a run ended.
enum class Outcome {
  kPassed,    // every step held
  kFailed,    // a step's expectation did not hold (or the firmware ended before a wait was met)
  kFailText,  // a fail text arrived
  kTimedOut,  // a wait's own limit or the scenario's ran out
  kStopped,   // RunOptions::stopped said so (a signal) before the steps were done
};

struct StepResult {
  int number = 0;  // 1-based
  const Step* step = nullptr;
  States start = 0;  // since the scenario's start
  States end = 0;
  bool ok = false;
  std::string message;  // what it did or saw ("found after 12.5 ms"), or why it failed
};

struct RunResult {
  Outcome outcome = Outcome::kPassed;
  int failed_step = 0;  // the number of the step that failed, or 0
  // One line: what failed, where and what was seen ("step 3 (wait-serial: ...): waited ...").
  std::string message;
  States end = 0;  // the scenario's end, since its start
  std::vector<StepResult> steps;
  std::string output[2];  // what arrived on SCI1 and on SCI0
  std::string last_line;  // the last line SCI1 sent (without its line end)
  double clock_hz = 16e6;
  double Seconds(States states) const { return static_cast<double>(states) / clock_hz; }
};

// Told of a run as it goes (the tools' live output and reports).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void OnStepEnd(const StepResult&) {}
  // A character the firmware sent, at its arrival.
  virtual void OnSerial(Channel, std::uint8_t) {}
  // Called every `RunOptions::slice` of simulated time (pacing, a terminal beside the run).
  virtual void OnSlice() {}
};

struct RunOptions {
  RunObserver* observer = nullptr;
  // How often OnSlice is called, in states (0: every 10 ms of simulated time).
  States slice = 0;
  // Asked as often: true ends the run where it is (Ctrl-C).
  std::function<bool()> stopped;
};

RunResult Run(Board& board, const Scenario& scenario, const RunOptions& options = {});

// A text as messages show it: in double quotes, with \r, \n, \t, \", \\ and \xNN for other control
// bytes; beyond `limit` characters only the end is shown, after "...".
std::string Shown(std::string_view text, std::size_t limit = 80);

}  // namespace zq::sim::scenario
