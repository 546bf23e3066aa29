#pragma once
// --sim --scenario: once the simulated board is programmed and its flash matches the image, the
// board is reset into user mode and a scenario runs on what was programmed.

#include <functional>
#include <string>

#include "cli/events.h"
#include "cli/flash_run.h"

namespace zq::sim {
class Board;
}

namespace zq::cli {

struct ScenarioRunOptions {
  std::string path;   // the scenario file
  std::string junit;  // where its JUnit report goes; empty: none
  bool json = false;  // its events as JSON lines on standard output
};

// Reads the scenario file for a board clocked at `clock_hz` and sets `then` to the run on the
// programmed board (its outcome: success, or the scenario's failure with the line that says how it
// ended; its end is also reported to `reporter` as a note). Returns why the file cannot be used, or
// empty.
std::string PrepareScenario(const ScenarioRunOptions& options, double clock_hz, Reporter& reporter,
                            std::function<BoardOutcome(sim::Board&)>* then);

}  // namespace zq::cli
