#pragma once
// zq5826-sim's checks of firmware: the command line's --expect-text and --fail-text as a scenario,
// the exit status of a scenario's outcome, and what runs beside a scenario (SCI0 on a terminal,
// pacing to wall time).

#include <chrono>
#include <string>
#include <vector>

#include "sim/chip/board.h"
#include "sim/scenario/runner.h"
#include "sim/scenario/scenario.h"
#include "tools/zq5826-sim/board_terminal.h"
#include "tools/zq5826-sim/exit_codes.h"

namespace zq::sim::tool {

// A wait-serial step on SCI1 per expected text, in order; with fail texts alone one step that lets
// the firmware run until it ends or the time is up. `timeout` bounds the whole run.
scenario::Scenario CommandLineChecks(const std::vector<std::string>& expect, const std::vector<std::string>& fail,
                                     States timeout);

ExitCode ExitCodeFor(scenario::Outcome outcome);

// Beside a scenario: what the firmware sends on SCI0 goes to `sci0` (when given) and what a host
// writes there goes to the chip; with `speed` the run is held to wall time (simulated seconds per
// wall second).
class BesideScenario final : public scenario::RunObserver {
 public:
  BesideScenario(Board& board, BoardTerminal* sci0, double speed);
  void OnSerial(scenario::Channel channel, std::uint8_t byte) override;
  void OnSlice() override;
  // How often OnSlice should come.
  States Slice() const;

 private:
  Board& board_;
  BoardTerminal* sci0_;
  double speed_;
  States start_;
  std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace zq::sim::tool
