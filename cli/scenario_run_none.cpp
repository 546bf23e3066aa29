#include "cli/scenario_run.h"

#include "cli/texts.h"

namespace zq::cli {

// The Windows build has no scenario engine (it needs the simulator's tools, built for Linux).
std::string PrepareScenario(const ScenarioRunOptions&, double, Reporter&, std::function<BoardOutcome(sim::Board&)>*) {
  return std::string(text::kScenarioNotInThisBuild);
}

}  // namespace zq::cli
